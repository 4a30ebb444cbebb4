// krprobe alert, run as a program.
#include <gtest/gtest.h>

#include <chrono>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

// Each call starts the probe as a new process, so no window type or other state carries over
// between calls. The environment variable points the probe at the manager's test bundle.
std::string runProbe(const std::vector<std::string>& args, int* status) {
  return kr::test::runToEnd(KR_PROBE_BIN, args, status, {{"KR_MANAGER_APP", kr::test::managerApp().string()}});
}

TEST(KRAlertProbe, AnAlertHoldsWindowType20AndRestoresTheEarlierType) {
  int status = 0;
  std::string out = runProbe({"alert", "msg", "yesno", "--type", "5", "--press", "No"}, &status);
  EXPECT_EQ(status, 0);
  // The two lines are matched as one piece, so nothing may be printed between them.
  EXPECT_NE(out.find("window type before 5\nwindow type during 20\n"), std::string::npos) << out;
  EXPECT_NE(out.find("button \"Yes\"\nbutton \"No\"\npress \"No\"\nresult 0\nwindow type after 5\n"),
            std::string::npos)
      << out;
  // The expected suffix shows a code whose low half is 0x8001, sign-extended to 32 bits.
  out = runProbe({"alert", "msg", "alert", "--type", "6"}, &status);
  EXPECT_NE(out.find("text \"krprobe\" \"MsgAlert\nError Code: ffff8001\""), std::string::npos) << out;
  EXPECT_NE(out.find("window type after 6\n"), std::string::npos) << out;
}

TEST(KRAlertProbe, FrameHelpAndText) {
  int status = 0;
  // The last two numbers are the image's height and then its width. A 100 by 50 image fills the
  // width of the 100 by 100 frame and leaves 50 of height, split as 25 above and 25 below.
  EXPECT_EQ(runProbe({"alert", "frame", "0", "0", "100", "100", "50", "100"}, &status), "frame 0 25 100 50\n");
  EXPECT_EQ(runProbe({"alert", "help", "a.html"}, &status),
            "open https://www.korrivan.com/support/mavlorin-edition/help/a.html\nstatus 0\n");
  EXPECT_EQ(status, 0);
  // Without a page the probe prints the status and also ends with exit status 1, unlike the
  // successful call above.
  EXPECT_EQ(runProbe({"alert", "help"}, &status), "status -43\n");
  EXPECT_EQ(status, 1);
  // The low 16 bits of 0x10000 are 0, so the text comes back without an error line.
  EXPECT_EQ(runProbe({"alert", "text", "T", "0x10000"}, &status), "T\n");
  EXPECT_EQ(runProbe({"alert", "text", "T", "0x8001"}, &status), "T\nError Code: ffff8001\n");
}

// Each row is one run of the probe with its own arguments, covering windows that open and are
// answered, a press that names no button, and windows that do not open.
TEST(KRAlertProbe, TheAlertWindowShowsItsChoiceAndFinishesTheJobAsPressed) {
  struct Row {
    std::vector<std::string> args;
    std::string expected;  // lines that must appear, in this order
    int exitStatus;
  };
  // In the rows that do not open a window, the printed code is the low half of the status:
  // 0xf0000001 gives "Error Code: 1", and -50 gives "ffffffce".
  const Row rows[] = {
      {{"83", "--folder", "/srv/scans", "--size", "3145728", "--press", "Yes"},
       "window open 1, window type 6\ntext \"Text recognition could not be completed. The scanned files were saved "
       "without searchable text in \"/srv/scans\" (4 MB). Do you want to keep them?\"\nbutton \"No\" default\n"
       "button \"Yes\"\npress \"Yes\"\nfinishScan delete 0 validate 1 launch 0\nwindow open 0\n"
       "window type after 6\nstatus 0 (0x00000000)\n",
       0},
      // Without --press the default button answers: for 82 its only button, OK.
      {{"82"}, "button \"OK\" default\npress \"OK\"\nfinishScan delete 1 validate 1 launch 0\n", 0},
      {{"81", "--press", "No"}, "button \"No\"\nbutton \"Yes\" default\npress \"No\"\nfinishScan delete 0 validate 1", 0},
      {{"81", "--press", "Maybe"}, "no button \"Maybe\"\nwindow open 0\n", 1},
      {{"85", "--type", "3"},
       "window type before 3\nalert \"Alert Window Failed to Open!\" \"System Error Occured!\\nError Code: 1\"\n"
       "window type during 20\nwindow type after 3\nstatus -268435455 (0xf0000001)\n",
       0},
      {{"83"}, "window type during 20\nwindow type after 6\nstatus -268435455 (0xf0000001)\n", 0},  // no save folder
      {{"0"}, "Error Code: ffffffce\"\nwindow type during 20\nwindow type after 6\nstatus -50 (0xffffffce)\n", 0},
  };
  for (const Row& r : rows) {
    std::vector<std::string> args{"alert", "window"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    // The first two arguments are the same for every row, so the third, the row's own first
    // argument, names it in a failure.
    SCOPED_TRACE(args[2]);
    int status = -1;
    const std::string out = runProbe(args, &status);
    EXPECT_EQ(status, r.exitStatus) << out;
    EXPECT_NE(out.find(r.expected), std::string::npos) << out;
    // "finishScan" must appear exactly when the row expects it. This catches a job that was
    // finished although the window failed to open or no button was pressed, which a search for the
    // expected lines alone would miss.
    EXPECT_EQ(out.find("finishScan") != std::string::npos, r.expected.find("finishScan") != std::string::npos) << out;
  }
}

}  // namespace
