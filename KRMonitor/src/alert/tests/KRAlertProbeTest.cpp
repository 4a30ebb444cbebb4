// krprobe alert, run as a program.
#include <gtest/gtest.h>

#include <chrono>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

std::string runProbe(const std::vector<std::string>& args, int* status) {
  return kr::test::runToEnd(KR_PROBE_BIN, args, status, {{"KR_MANAGER_APP", kr::test::managerApp().string()}});
}

TEST(KRAlertProbe, AnAlertHoldsWindowType20AndRestoresTheEarlierType) {
  int status = 0;
  std::string out = runProbe({"alert", "msg", "yesno", "--type", "5", "--press", "No"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("window type before 5\nwindow type during 20\n"), std::string::npos) << out;
  EXPECT_NE(out.find("button \"Yes\"\nbutton \"No\"\npress \"No\"\nresult 0\nwindow type after 5\n"),
            std::string::npos)
      << out;
  out = runProbe({"alert", "msg", "alert", "--type", "6"}, &status);
  EXPECT_NE(out.find("text \"krprobe\" \"MsgAlert\nError Code: ffff8001\""), std::string::npos) << out;
  EXPECT_NE(out.find("window type after 6\n"), std::string::npos) << out;
}

TEST(KRAlertProbe, FrameHelpAndText) {
  int status = 0;
  EXPECT_EQ(runProbe({"alert", "frame", "0", "0", "100", "100", "50", "100"}, &status), "frame 0 25 100 50\n");
  EXPECT_EQ(runProbe({"alert", "help", "a.html"}, &status),
            "open https://www.korrivan.com/support/mavlorin-edition/help/a.html\nstatus 0\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(runProbe({"alert", "help"}, &status), "status -43\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(runProbe({"alert", "text", "T", "0x10000"}, &status), "T\n");
  EXPECT_EQ(runProbe({"alert", "text", "T", "0x8001"}, &status), "T\nError Code: ffff8001\n");
}

}  // namespace
