// krprobe config answers the store's alert and end request by printing them:
// with an unusable Preferences folder it prints what the store asks for here,
// in-process, through the same hooks, and the open's code, instead of aborting.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "KRAppGlobals.h"
#include "KRConfigHooks.h"
#include "KRConfigKinds.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const QString& s) {
  EXPECT_FALSE(s.contains('"') || s.contains('\\')) << s.toStdString();
  return "\"" + s.toStdString() + "\"";
}

// The store's requests and the open's result, as the probe prints them.
std::string openInProcess() {
  std::string seen;
  KRConfigSetAlertHook([&](const QString& title, const QString& message, const QString& helpKey) {
    seen += "alert title " + quoted(title) + "\nalert message " + quoted(message) + "\nalert help " +
            quoted(helpKey) + "\n";
  });
  KRConfigSetTerminateHook(
      [&](bool releaseEngine) { seen += "end request release engine " + std::to_string(releaseEngine) + "\n"; });
  const int rc = NConfigMethods::OpenConfig(16);
  char line[64];
  std::snprintf(line, sizeof line, "open 0x%08X set %s\n", static_cast<unsigned>(rc),
                !gPropertyList ? "none" : gPropertyList == gPropertyListLenk ? "overhead" : "ordinary");
  seen += line;
  NConfigMethods::CloseConfig();
  KRConfigSetAlertHook({});
  KRConfigSetTerminateHook({});
  return seen;
}

krprobetest::ProbeRun probeOpen() {
  return krprobetest::probe({"config", "--device", "16", "open"},
                            krprobetest::Env{{"KR_MANAGER_APP", kr::test::managerApp().string()}});
}

TEST(KrProbeConfigHooks, AnUnusablePreferencesFolderPrintsTheAlertTheEndRequestAndTheCode) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  KRUIControllerBase hub;
  hub.construct();
  const fs::path folder = kr::folders::path(kr::folders::Folder::UserPreferences);
  std::error_code ec;
  fs::remove_all(folder, ec);
  kr::test::writeFile(folder, "not a folder");  // no user, root included, can use it

  const std::string want = openInProcess();
  const krprobetest::ProbeRun failed = probeOpen();
  EXPECT_EQ(failed.out, want);
  EXPECT_EQ(failed.status, 1);
  // The store's side: one alert carrying the code, one end request, then the code.
  const size_t message = want.find("\nalert message \"");
  ASSERT_NE(message, std::string::npos) << want;
  EXPECT_LT(want.find("0xC0000003"), want.find('\n', message + 1)) << want;
  EXPECT_NE(want.find("\nend request release engine 0\nopen 0xC0000003 set none\n"), std::string::npos) << want;

  // A usable folder: no alert, no end request.
  fs::remove(folder, ec);
  const std::string usable = openInProcess();
  const krprobetest::ProbeRun opened = probeOpen();
  EXPECT_EQ(opened.out, usable);
  EXPECT_EQ(usable.rfind("open 0x00000000 set ordinary\n", 0), 0u) << usable;
  EXPECT_EQ(opened.status, 0);
}

}  // namespace
