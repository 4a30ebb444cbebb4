// krprobe contdlg: the continue-scan dialog opened offscreen, answered with
// either button, and the job calls each answer makes by device type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KrProbeTestSupport.h"

namespace {

krprobetest::ProbeRun contdlg(const std::vector<std::string>& args) {
  return krprobetest::probe(krprobetest::joined({"contdlg", "open"}, args));
}

bool has(const krprobetest::ProbeRun& r, const std::string& line) {
  return r.out.find(line + "\n") != std::string::npos;
}

TEST(KrProbeContDlg, ContinueKeepsTheDialogOpenAndFinishEndsTheJob) {
  // The default press is the first button, continue.
  const krprobetest::ProbeRun first = contdlg({});
  ASSERT_EQ(first.status, 0) << first.err << first.out;
  EXPECT_EQ(first["device type"], "16");
  EXPECT_EQ(first["open"], "0");
  EXPECT_EQ(first["help button"], "0");
  EXPECT_EQ(first["modeless"], "1");
  EXPECT_EQ(first["before:"], "dialog open 1, window type 0, monitor status 0, continue-window word 1");
  const std::string continueText = first["button 1000"], finishText = first["button 1001"];
  ASSERT_NE(continueText, krprobetest::kMissing);
  ASSERT_NE(finishText, krprobetest::kMissing);
  EXPECT_EQ(first["press"], continueText);
  EXPECT_TRUE(has(first, "continueScan"));
  EXPECT_EQ(first.out.find("finishScan"), std::string::npos);
  EXPECT_EQ(first["after:"], "dialog open 1, window type 0, monitor status 0, continue-window word 1");

  // Finish on the mobile and overhead pair: both job-end commands, then the finish.
  const krprobetest::ProbeRun finish = contdlg({"--type", "170", "--press", finishText});
  ASSERT_EQ(finish.status, 0) << finish.err << finish.out;
  EXPECT_EQ(finish["device type"], "170");
  EXPECT_TRUE(has(finish, "sentJobEndCommandForKiber"));
  EXPECT_TRUE(has(finish, "sentJobEndCommandForLenk"));
  EXPECT_TRUE(has(finish, "finishScan delete 0 validate 0 launch 1"));
  EXPECT_EQ(finish.out.find("continueScan"), std::string::npos);
  EXPECT_EQ(finish["after:"], "dialog open 0, window type 0, monitor status 0, continue-window word 0");

  // A text no button has is refused.
  const krprobetest::ProbeRun none = contdlg({"--press", "No Such Button"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(has(none, "no button \"No Such Button\""));
}

}  // namespace
