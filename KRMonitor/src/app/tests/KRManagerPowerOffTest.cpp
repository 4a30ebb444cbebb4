// The scanner's automatic power-off end to end: the real manager program (the
// staged bundle, or a private copy whose Info.plist has the power-off switch)
// with the simulated scanner on USB. When the scanner connects, the manager
// writes the power-off time the user's "Common"/"PowerOff" choice or the
// Info.plist gives ("SET POWOFF TIME ") and then restarts the scanner's
// power-off timer (a batch begin and end); what the scanner was left with is
// read back from the simulator ("get poweroff": the value byte, bit 7 set when
// the scanner never powers off, and the second byte).
#include <gtest/gtest.h>

#include <QString>
#include <QVariantMap>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "KRManagerTestJob.h"
#include "KRUSBSimSupport.h"
#include "KrPartnerSettings.h"
#include "KrPrefs.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrTestProcess;
using namespace kr::test::job;

namespace {

// The user's "Common" as the plug-in stores it, with the power-off choice `choice`.
void storeChoice(int choice) {
  kr::test::storeHandOverSwitches(0, 0);
  kr::prefs::KrPrefsDomain domain(QStringLiteral(KR_MANAGER_BUNDLE_ID));
  QVariantMap common = domain.value(QStringLiteral("Common")).value_or(QVariant()).toMap();
  ASSERT_FALSE(common.isEmpty());
  common.insert(QStringLiteral("PowerOff"), choice);
  ASSERT_EQ(domain.setValue(QStringLiteral("Common"), common), kr::prefs::PrefsStatus::Ok);
}

// A bundle copy whose Info.plist has the entries `moreInfo`; its executable.
fs::path bundleWithInfo(const std::string& moreInfo) {
  std::string info = kr::test::readFile(kr::test::managerApp() / "Contents/Info.plist");
  const size_t dict = info.find("<dict>");
  EXPECT_NE(dict, std::string::npos);
  info.insert(dict + 6, moreInfo);
  const fs::path file = kr::test::freshDir("info") / "Info.plist";
  kr::test::writeFile(file, info);
  return kr::test::makeManagerBundleCopy({.replace = {{"Info.plist", file}}}).executable;
}

// One connection: a scanner of its own name and the manager; both end with it.
class Connection {
 public:
  ~Connection() {
    if (manager_.running()) {
      EXPECT_EQ(manager_.stop(SIGTERM, 30s), 0) << manager_.stderrText();
    }
    sim_.stop();
  }

  // Starts the scanner `name` and the manager `exe`; waits until the manager
  // has written the power-off time and restarted the timer after it. The
  // simulator's "get poweroff" answer then.
  std::string readPowerOffAfterConnecting(const std::string& name, const fs::path& exe) {
    if (!sim_.start(name)) return "no simulator";
    if (!manager_.start(exe)) return "no manager";
    const bool written = kr::test::waitUntil([&] { return powerOffSetupEnd(sim_.frameLog()) >= 0; }, 60s);
    if (!written) return "not written: " + manager_.stderrText();
    // Written once per connection.
    EXPECT_EQ(countLines(sim_.frameLog(), kSetPowerOff), 1u);
    return sim_.ask("get poweroff");
  }

 private:
  kr::test::KRUSBSim sim_;
  KrTestProcess manager_;
};

}  // namespace

// The user's choice reaches the scanner when it connects: 120 minutes (8
// units of 15, powering off), and "off" (bit 7: never; the scanner keeps its
// time, 4 units, as 0 minutes is no time it knows).
TEST(KRManagerPowerOff, TheUsersChoiceReachesTheScannerWhenItConnects) {
  const struct {
    int choice;
    const char* expected;
  } cases[] = {{2, "ok 08 1e"}, {0, "ok 84 1e"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    storeChoice(c.choice);
    Connection connection;
    EXPECT_EQ(connection.readPowerOffAfterConnecting("poweroff-" + std::to_string(c.choice), managerExe()),
              c.expected);
  }
}

// An Info.plist "PowerOff" 0 switches the power-off off whatever the user
// chose, with its own "AutoPowerOff" minutes (30: 2 units).
TEST(KRManagerPowerOff, AnInfoPlistSwitchOfZeroTurnsThePowerOffOff) {
  storeChoice(8);
  const fs::path exe = bundleWithInfo(
      "\n\t<key>PowerOff</key>\n\t<integer>0</integer>\n\t<key>AutoPowerOff</key>\n\t<integer>30</integer>");
  Connection connection;
  EXPECT_EQ(connection.readPowerOffAfterConnecting("poweroff-info", exe), "ok 82 1e");
}
