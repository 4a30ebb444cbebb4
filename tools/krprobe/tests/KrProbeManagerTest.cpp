// krprobe manager menu / dock-icon / button against the staged manager,
// started in the test's sandbox root (no scanner attached).
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "KRLocalizedString.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrProbeTestSupport.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using krprobetest::probe;

namespace {

class KrProbeManager : public ::testing::Test {
 protected:
  void TearDown() override {
    if (manager_.running()) {
      EXPECT_EQ(manager_.stop(SIGTERM, 20s), 0) << manager_.stderrText();
    }
  }

  // Starts the staged manager and waits until it answers events.
  void startManager() {
    const fs::path exe = kr::test::managerApp() / "Contents/MacOS/Korrivan Manager Mavlorin Edition";
    ASSERT_TRUE(manager_.start(exe));
    const fs::path socket =
        fs::path(kr::folders::path(kr::folders::Folder::Runtime)) / (std::to_string(manager_.pid()) + ".sock");
    ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(socket) || !manager_.running(); }, 20s))
        << manager_.stderrText();
    ASSERT_TRUE(manager_.running()) << manager_.stderrText();
  }

  kr::test::KrTestProcess manager_;
};

struct MenuLine {
  std::string state, title;
};

// The "NAME enabled|disabled TITLE" lines of a menu listing, by name.
std::map<std::string, MenuLine> menuLines(const krprobetest::ProbeRun& r) {
  std::map<std::string, MenuLine> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name, state, title;
    words >> name >> state;
    if (state != "enabled" && state != "disabled") continue;
    std::getline(words >> std::ws, title);
    lines[name] = {state, title};
  }
  return lines;
}

}  // namespace

TEST_F(KrProbeManager, MenuListsTheValidatedActionsPressesOnlyEnabledOnesAndButtonsClick) {
  const krprobetest::ProbeRun none = probe({"manager", "menu"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("no manager"), std::string::npos) << none.out;

  startManager();
  const krprobetest::ProbeRun listing = probe({"manager", "menu"});
  ASSERT_EQ(listing.status, 0) << listing.out << listing.err;
  EXPECT_EQ(listing["status"], "0");
  std::map<std::string, MenuLine> lines = menuLines(listing);
  for (const char* name : {"aboutAction", "preferencesAction", "openMainWindowSettingAction",
                           "openProfileManagerSettingAction", "usePPAction", "selectProfileAction", "quitAction",
                           "duplexScanAction", "simplexScanAction", "LenkScanAction", "openPCWifiWndAction",
                           "openMainpAction", "helpAction", "helpTroubleAction", "clickFAQAction", "establishAction",
                           "onlineUpdateAction"})
    EXPECT_EQ(lines.count(name), 1u) << name << "\n" << listing.out;
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  EXPECT_EQ(lines["aboutAction"].title, KRLocalizedString(QStringLiteral("MenuAbout")).toStdString());
  // Idle, no modal window: About, Quit and Help are enabled.
  EXPECT_EQ(lines["aboutAction"].state, "enabled");
  EXPECT_EQ(lines["quitAction"].state, "enabled");
  EXPECT_EQ(lines["helpAction"].state, "enabled");

  // The profile manager follows the quick-launch flag, which the quick-launch
  // item toggles; in whichever state it is disabled, pressing it is refused.
  int refusals = 0;
  const auto pressRefused = [&] {
    ++refusals;
    const krprobetest::ProbeRun refused = probe({"manager", "menu", "--press", "openProfileManagerSettingAction"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused["status"], "-50");
    EXPECT_EQ(refused["press"], krprobetest::kMissing);
  };
  const std::string before = lines["openProfileManagerSettingAction"].state;
  if (before == "disabled") pressRefused();
  const krprobetest::ProbeRun pressed = probe({"manager", "menu", "--press", "usePPAction"});
  ASSERT_EQ(pressed.status, 0) << pressed.out << pressed.err;
  EXPECT_EQ(pressed["press"], "usePPAction");
  const std::string after = menuLines(probe({"manager", "menu"}))["openProfileManagerSettingAction"].state;
  EXPECT_NE(after, before);
  if (after == "disabled") pressRefused();
  EXPECT_EQ(refusals, 1);
  ASSERT_EQ(probe({"manager", "menu", "--press", "usePPAction"}).status, 0);  // the flag as it was

  // About opens from the menu and closes with its button; then it is enabled again.
  const auto aboutState = [] { return menuLines(probe({"manager", "menu"}))["aboutAction"].state; };
  ASSERT_EQ(probe({"manager", "menu", "--press", "aboutAction"}).status, 0);
  ASSERT_TRUE(kr::test::waitUntil([&] { return aboutState() == "disabled"; }, 20s));
  const krprobetest::ProbeRun closed = probe({"manager", "button", "closeButton", "--window", "AboutWindow"});
  ASSERT_EQ(closed.status, 0) << closed.out << closed.err;
  EXPECT_EQ(closed["window"], "AboutWindow");
  EXPECT_TRUE(kr::test::waitUntil([&] { return aboutState() == "enabled"; }, 20s));
  const krprobetest::ProbeRun noButton = probe({"manager", "button", "closeButton", "--window", "AboutWindow"});
  EXPECT_EQ(noButton.status, 1);
  EXPECT_EQ(noButton["status"], "-1728");

  const krprobetest::ProbeRun unknown = probe({"manager", "menu", "--press", "noSuchAction"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown["status"], "-1728");
  // Option names are matched whole.
  EXPECT_EQ(probe({"manager", "menu", "-pid", "1"}).status, 2);
  EXPECT_EQ(probe({"manager", "button", "closeButton", "--win", "AboutWindow"}).status, 2);
  EXPECT_TRUE(manager_.running());
}

TEST_F(KrProbeManager, DockIconIsWrittenAsAPngOfTheSizeItReports) {
  EXPECT_EQ(probe({"manager", "dock-icon"}).status, 2);  // --out is required

  startManager();
  const fs::path out = kr::test::freshDir("dock") / "icon.png";
  const krprobetest::ProbeRun r = probe({"manager", "dock-icon", "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<double> size = r.numbers("size");
  ASSERT_EQ(size.size(), 2u) << r.out;
  const QImage image(QString::fromStdString(out.string()), "PNG");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), size[0]);
  EXPECT_EQ(image.height(), size[1]);
  EXPECT_GT(image.width(), 0);
  // No scanner is attached: the type the hub reports for that (0).
  EXPECT_EQ(r["type"], "0");

  // A folder that does not exist cannot take the file.
  const krprobetest::ProbeRun bad = probe({"manager", "dock-icon", "--out", (out.parent_path() / "no/icon.png").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad["status"], "-50");
}
