// krprobe errdlg: the keys and texts of an error, and the dialog opened and answered.
#include <gtest/gtest.h>

#include <string>

#include "KrBundleCore.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

krprobetest::ProbeRun errdlg(const std::vector<std::string>& args) {
  return krprobetest::probe(krprobetest::joined({"errdlg"}, args));
}

// The shipped text of a key as the dialog shows a text without arguments.
std::string shown(const std::string& key) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  std::string text = kr::bundle::mainBundle().localizedStringOrKey(key);
  for (size_t at = 0; (at = text.find("%%", at)) != std::string::npos; ++at) text.erase(at, 1);
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
  return "\"" + text + "\"";
}

}  // namespace

TEST(KrProbeErrDlg, KeysAndTextsOfAnError) {
  const krprobetest::ProbeRun p = errdlg({"keys", "2", "--hw", "25", "--pages", "0"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p["key title"], "00001002");
  EXPECT_EQ(p["key message"], "00000202");
  EXPECT_EQ(p["key help"], "00000202_ErrorHelpURL");
  EXPECT_EQ(p["key button"], "MultiFeedFinishScan");
  EXPECT_EQ(p["continue"], "1");
  EXPECT_EQ(p["title"], shown("00001002"));
  EXPECT_EQ(p["status"], "0 (0x00000000)");

  const krprobetest::ProbeRun unknown = errdlg({"keys", "34", "--detail", "0x12ab"});
  EXPECT_EQ(unknown["key title"], "UNKNOWERRHEAD UNKNOWERRTAIL");
  EXPECT_EQ(unknown["key button"], "ErrWndCloseButtonTitle");
  EXPECT_NE(unknown["title"].find("0x000012ab"), std::string::npos) << unknown.out;

  // A size error of a model without a name: the failure alert and its status.
  const krprobetest::ProbeRun failed = errdlg({"keys", "100", "--hw", "99"});
  EXPECT_EQ(failed["alert"], "\"Form Openning Failed!\" \"System Error Occured!\"");
  EXPECT_EQ(failed["status"], "-268435455 (0xf0000001)");

  EXPECT_EQ(errdlg({"keys", "2", "--hw", "300"}).status, 2);
}

TEST(KrProbeErrDlg, OpensTheDialogAndPressesAButton) {
  const std::string shot = (kr::test::freshDir("shot") / "dialog.png").string();
  const krprobetest::ProbeRun finish = errdlg({"open", "97", "--pages", "2", "--shot", shot});
  ASSERT_EQ(finish.status, 0) << finish.err;
  EXPECT_EQ(finish["window open"], "1, window type 1");
  EXPECT_EQ(finish["help"], "1");
  EXPECT_EQ(finish["button"], shown("MultiFeedFinishScan"));
  EXPECT_EQ(finish["shot"], "1");
  EXPECT_EQ(finish["finishScan"], "delete 0 validate 0 launch 0");
  EXPECT_EQ(finish["next error"], krprobetest::kMissing);

  // Continuing with no scanner there opens the error that says so.
  const krprobetest::ProbeRun resume = errdlg({"open", "22"});
  EXPECT_EQ(resume["help"], "0");
  const krprobetest::ProbeRun cont = errdlg({"open", "5"});
  EXPECT_EQ(cont["press"], shown("SheetWindowContinueScanText"));
  EXPECT_EQ(cont["next error"], "54 detail 0x00000000");
  EXPECT_EQ(cont["finishScan"], krprobetest::kMissing);
}
