// The delegate's launchers: the firmware updater started for "Update
// firmware" and watched every second, the Wi-Fi setup tool started after it
// (unless the wizard property list says the tool has run), the setup-tool
// watches, and the image-filter library. The stand-in program plays the
// updater and the tool inside a private copy of the manager bundle.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <QProcess>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include <filesystem>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "KRConsoleLines.h"
#include "KRConsoleLog.h"
#include "KRMainController.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFolders.h"
#include "KrPlistQt.h"
#include "KrProcInfo.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KrStandinRecord;

const char kUpdaterInContents[] = "Resources/QorKrFirmwareUpdate.app/Contents/MacOS/QorKrFirmwareUpdate";
const char kToolBesideBundle[] = "QorKrWifiTool.app/Contents/MacOS/QorKrWifiTool";
constexpr auto kWait = std::chrono::seconds(20);

// The hub calls the launchers make.
class RefreshCountingHub : public KRUIController {
 public:
  void updateMonitorStatus() override { ++monitorStatus; }
  void updateDockMenu() override { ++dockMenu; }
  void updateDockIcon() override { ++dockIcon; }
  int monitorStatus = 0, dockMenu = 0, dockIcon = 0;
};


fs::path wizardPlistPath() {
  return fs::path(kr::folders::path(kr::folders::Folder::UserApplicationSupport)) /
         "QOR/Korrivan/Korrivan Manager Mavlorin Edition/Wizard/QorKrWizard.plist";
}

QVariantMap readWizardPlist() {
  QVariantMap list;
  kr::plist::readPlistDictionary(QString::fromStdString(wizardPlistPath().string()), &list);
  return list;
}

struct BundleParts {
  bool updater = true;
  bool tool = true;
};

class KRMainControllerLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("KR_STANDIN_RECORD", QByteArray::fromStdString(record_.file().string()));
    qputenv("KR_STANDIN_BUNDLE_ID", "");  // no registration: nothing here looks the tool up
    updaterEndsAfter(-1);
    useBundle({});
  }

  // A fresh bundle copy with or without the updater and the tool.
  void useBundle(BundleParts parts) {
    kr::test::KrManagerBundleOptions options;
    if (parts.updater) options.replace[kUpdaterInContents] = kr::test::standinProgram();
    if (parts.tool) options.beside[kToolBesideBundle] = kr::test::standinProgram();
    bundle_ = kr::test::makeManagerBundleCopy(options);
    kr::bundle::setMainBundlePath(bundle_.app.string());
  }

  void TearDown() override {
    delegate_.reset();
    QTest::qWait(0);  // timers released with deleteLater
    // Every stand-in started detached that still runs ends here (none is this
    // process's child); a pid is only signalled while it runs a program of
    // this test's sandbox, never another process that got the pid later.
    const std::string root = fs::weakly_canonical(kr::test::sandboxRoot()).string() + "/";
    for (const kr::test::KrStandinLine& l : record_.linesOf(0, "start")) {
      kr::process::KrProcInfo info;
      if (kr::process::readProcInfo(l.pid, &info) == 0 && info.executable.rfind(root, 0) == 0) ::kill(l.pid, SIGKILL);
    }
    kr::bundle::setMainBundlePath("");
  }

  // The stand-ins started from now on end by themselves after `ms` (never for -1).
  static void updaterEndsAfter(int ms) {
    if (ms < 0)
      qunsetenv("KR_STANDIN_EXIT_AFTER_MS");
    else
      qputenv("KR_STANDIN_EXIT_AFTER_MS", QByteArray::number(ms));
  }

  QString updaterPath() const { return QString::fromStdString((bundle_.contents / kUpdaterInContents).string()); }
  std::string toolPath() const { return (bundle_.app.parent_path() / kToolBesideBundle).string(); }

  std::vector<pid_t> started(const std::string& name) const { return record_.started(name); }
  std::vector<std::string> argvOfOnly(const std::string& name) const {
    const auto pids = started(name);
    EXPECT_EQ(pids.size(), 1u) << name;
    return pids.empty() ? std::vector<std::string>{} : record_.argvOf(pids.front());
  }
  bool waitStarted(const std::string& name) const {
    return QTest::qWaitFor([&] { return !started(name).empty(); }, static_cast<int>(kWait.count() * 1000));
  }
  // Whether a process runs the tool of this test's bundle now.
  bool toolRuns() const {
    const fs::path tool = fs::weakly_canonical(toolPath());
    for (const auto& p : kr::process::findByName("QorKrWifiTool"))
      if (fs::path(p.executable) == tool) return true;
    return false;
  }
  // The wizard list as it stands when the firmware update is asked for: the
  // manager's launch update made it (launch steps 3 and 5), the setup tool
  // then added `toolKeys` to it as it does (the whole list read, the keys
  // set, written back), and the manager's next launch updated it again.
  void useLaunchList(const QVariantMap& toolKeys) {
    std::error_code ec;
    fs::remove(wizardPlistPath(), ec);
    delegate_->determineHostID();
    ASSERT_FALSE(delegate_->hostIDText().isEmpty());
    EXPECT_FALSE(delegate_->updateWizardPlistAtLaunch(delegate_->hostIDText()));
    QVariantMap list = readWizardPlist();
    ASSERT_EQ(list.value("Wifi_ManagerID"), delegate_->hostIDText());
    for (auto it = toolKeys.begin(); it != toolKeys.end(); ++it) list.insert(it.key(), it.value());
    ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString(wizardPlistPath().string()), list,
                                        kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
    EXPECT_FALSE(delegate_->updateWizardPlistAtLaunch(delegate_->hostIDText()));
    EXPECT_EQ(readWizardPlist(), list);
  }

  // Waits until the updater's watch has seen it end and let its task go.
  bool waitUpdaterWatchDone() {
    return QTest::qWaitFor([&] { return !delegate_->m_taskFirmUp && !delegate_->m_timerCheckFirmUpRunningForWifi; },
                           static_cast<int>(kWait.count() * 1000));
  }

  kr::test::KrFakeScanController scan_;
  RefreshCountingHub hub_;
  std::unique_ptr<KRMainController> delegate_ = std::make_unique<KRMainController>(&hub_, &scan_);
  kr::test::KrManagerBundleCopy bundle_;
  KrStandinRecord record_{kr::test::freshDir("record") / "record.txt"};
};

// "Update firmware", then the setup tool according to the wizard list's "WiFiTool".
struct ToolCase {
  const char* label;
  bool hasList;                 // false: no list at all
  std::optional<int> wifiTool;  // the tool's key in the manager's list; std::nullopt: none
  bool toolStarts;
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.label; }

class KRMainControllerFirmwareFlow : public KRMainControllerLaunch,
                                     public ::testing::WithParamInterface<ToolCase> {};

TEST_P(KRMainControllerFirmwareFlow, UpdaterWithDeviceType17ThenTheToolUnlessItHasRun) {
  const ToolCase& c = GetParam();
  if (c.hasList) useLaunchList(c.wifiTool ? QVariantMap{{"WiFiTool", *c.wifiTool}} : QVariantMap{});
  updaterEndsAfter(300);

  delegate_->launchFirmwareTool(KRNotification{QStringLiteral("Update firmware"), nullptr, std::nullopt});
  ASSERT_NE(delegate_->m_taskFirmUp, nullptr);
  ASSERT_NE(delegate_->m_timerCheckFirmUpRunningForWifi, nullptr);
  EXPECT_EQ(delegate_->m_timerCheckFirmUpRunningForWifi->interval(), 1000);
  EXPECT_EQ(hub_.monitorStatus, 1);
  EXPECT_EQ(hub_.dockMenu, 1);
  EXPECT_EQ(hub_.dockIcon, 1);
  updaterEndsAfter(-1);  // the tool, when started, runs until the test ends it

  ASSERT_TRUE(waitStarted("QorKrFirmwareUpdate"));
  EXPECT_EQ(argvOfOnly("QorKrFirmwareUpdate"), (std::vector<std::string>{updaterPath().toStdString(), "DeviceType17"}));

  ASSERT_TRUE(waitUpdaterWatchDone());
  EXPECT_EQ(hub_.monitorStatus, 2);
  EXPECT_EQ(hub_.dockMenu, 2);
  EXPECT_EQ(hub_.dockIcon, 2);
  if (c.toolStarts) {
    ASSERT_TRUE(waitStarted("QorKrWifiTool"));
    EXPECT_EQ(argvOfOnly("QorKrWifiTool"), (std::vector<std::string>{toolPath(), "-w"}));
  } else {
    // The tool would have been started, detached, before the watch let its task go.
    EXPECT_FALSE(toolRuns());
    EXPECT_TRUE(started("QorKrWifiTool").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(WizardList, KRMainControllerFirmwareFlow,
                         ::testing::Values(ToolCase{"NoList", false, std::nullopt, true},
                                           ToolCase{"TheManagersListOnly", true, std::nullopt, true},
                                           ToolCase{"Zero", true, 0, true}, ToolCase{"One", true, 1, false},
                                           ToolCase{"Two", true, 2, true}, ToolCase{"Three", true, 3, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(KRMainControllerLaunch, AMissingUpdaterStartsNothing) {
  useBundle({.updater = false});
  kr::test::KRConsoleLines console;
  delegate_->launchFirmwareTool(KRNotification{QStringLiteral("Update firmware"), nullptr, std::nullopt});
  EXPECT_TRUE(console.contains("Flashwright.app does not exist"));
  EXPECT_EQ(delegate_->m_taskFirmUp, nullptr);
  EXPECT_EQ(delegate_->m_timerCheckFirmUpRunningForWifi, nullptr);
  EXPECT_EQ(hub_.monitorStatus, 0);
}

// A path that cannot be started fails at once: were the five checks waited
// for, the ten-minute pause between them would hold the test far beyond its
// time-out. No timer is left, so the tool cannot follow either.
TEST_F(KRMainControllerLaunch, AnUpdaterThatCannotStartFailsAtOnce) {
  delegate_->m_nFlashwrightCheckIntervalMs = 10 * 60 * 1000;
  const fs::path notExecutable = kr::test::freshDir("plain") / "QorKrFirmwareUpdate";
  kr::test::writeFile(notExecutable, "not a program\n");
  kr::test::KRConsoleLines console;
  for (const QString& path : {QString::fromStdString(notExecutable.string()), QStringLiteral("/nonexistent/updater")}) {
    EXPECT_EQ(delegate_->launchFlashwright(path, std::nullopt), 0xf0000001u) << path.toStdString();
    EXPECT_EQ(delegate_->m_timerCheckFirmUpRunningForWifi, nullptr);
  }
  EXPECT_TRUE(console.contains("Fail to launch Flashwright.app"));
  EXPECT_EQ(hub_.monitorStatus, 0);

  EXPECT_EQ(delegate_->launchFlashwright(QString(), QVariantMap{}), 0xf0000001u);
  EXPECT_TRUE(console.contains("strFlashwrightPath is nil."));
}

// The single argument: the dictionary's "ForceFirmwareUpdate", else "KRType9".
TEST_F(KRMainControllerLaunch, TheUpdatersArgumentComesFromTheDictionary) {
  updaterEndsAfter(200);
  const struct {
    std::optional<QVariantMap> argument;
    const char* expected;
  } cases[] = {
      {std::nullopt, "KRType9"},
      {QVariantMap{}, "KRType9"},
      {QVariantMap{{"Other", "DeviceType17"}}, "KRType9"},
      {QVariantMap{{"ForceFirmwareUpdate", "DeviceType5"}}, "DeviceType5"},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(delegate_->launchFlashwright(updaterPath(), c.argument), 0u);
    ++n;
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("QorKrFirmwareUpdate").size() == n; }, 20000));
    const pid_t pid = started("QorKrFirmwareUpdate").back();
    EXPECT_EQ(record_.argvOf(pid), (std::vector<std::string>{updaterPath().toStdString(), c.expected}))
        << c.expected;
  }
}

// The updater outlives the manager: letting the delegate, its task and its
// timer go does not stop it.
TEST_F(KRMainControllerLaunch, TheUpdaterOutlivesTheDelegate) {
  ASSERT_EQ(delegate_->launchFlashwright(updaterPath(), std::nullopt), 0u);
  const pid_t pid = delegate_->m_firmUpProcess.pid;
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitStarted("QorKrFirmwareUpdate"));
  EXPECT_EQ(started("QorKrFirmwareUpdate").front(), pid);
  delegate_.reset();
  EXPECT_TRUE(kr::process::isRunning(pid));
  EXPECT_TRUE(record_.linesOf(pid, "signal").empty());
  EXPECT_TRUE(record_.linesOf(pid, "exit").empty());
}

TEST_F(KRMainControllerLaunch, TheUpdatersWatchWaitsWhileItRuns) {
  ASSERT_EQ(delegate_->launchFlashwright(updaterPath(), std::nullopt), 0u);
  const pid_t pid = delegate_->m_firmUpProcess.pid;
  ASSERT_TRUE(waitStarted("QorKrFirmwareUpdate"));
  delegate_->handleCheckFirmUpRunning();
  EXPECT_NE(delegate_->m_taskFirmUp, nullptr);
  EXPECT_NE(delegate_->m_timerCheckFirmUpRunningForWifi, nullptr);
  EXPECT_TRUE(started("QorKrWifiTool").empty());
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !kr::process::isRunning(pid); }, 20000));
  ASSERT_TRUE(waitUpdaterWatchDone());
  ASSERT_TRUE(waitStarted("QorKrWifiTool"));
}

// While the common modal alert is up the watch's ticks pass without effect;
// the setup tool follows once the alert is gone.
TEST_F(KRMainControllerLaunch, TheUpdatersWatchWaitsWhileAModalAlertIsUp) {
  ASSERT_EQ(delegate_->launchFlashwright(updaterPath(), std::nullopt), 0u);
  const pid_t pid = delegate_->m_firmUpProcess.pid;
  hub_.setWindowTypeWhenWindowOpen(kKRWindowTypeCommonAlert);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !kr::process::isRunning(pid); }, 20000));
  int ticks = 0;
  QObject::connect(delegate_->m_timerCheckFirmUpRunningForWifi, &QTimer::timeout, [&] { ++ticks; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 20000));
  EXPECT_NE(delegate_->m_taskFirmUp, nullptr);
  EXPECT_TRUE(started("QorKrWifiTool").empty());

  hub_.setWindowTypeWhenWindowOpen(0);
  ASSERT_TRUE(waitUpdaterWatchDone());
  ASSERT_TRUE(waitStarted("QorKrWifiTool"));
}

// A second "Update firmware" while the updater runs replaces the task and
// the watch of the first: the end of the first updater (which goes on
// running) is not watched, the end of the second starts the tool, once.
TEST_F(KRMainControllerLaunch, ASecondUpdateFirmwareReplacesTheWatchOfTheFirst) {
  useLaunchList({});
  const KRNotification request{QStringLiteral("Update firmware"), nullptr, std::nullopt};
  delegate_->launchFirmwareTool(request);
  const pid_t first = delegate_->m_firmUpProcess.pid;
  ASSERT_GT(first, 0);
  delegate_->launchFirmwareTool(request);
  const pid_t second = delegate_->m_firmUpProcess.pid;
  ASSERT_GT(second, 0);
  ASSERT_NE(first, second);
  EXPECT_TRUE(kr::process::isRunning(first));
  ASSERT_NE(delegate_->m_timerCheckFirmUpRunningForWifi, nullptr);

  ::kill(first, SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !kr::process::isRunning(first); }, 20000));
  int ticks = 0;
  QObject::connect(delegate_->m_timerCheckFirmUpRunningForWifi, &QTimer::timeout, [&] { ++ticks; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 20000));
  EXPECT_NE(delegate_->m_taskFirmUp, nullptr);
  EXPECT_TRUE(started("QorKrWifiTool").empty());

  ::kill(second, SIGKILL);
  ASSERT_TRUE(waitUpdaterWatchDone());
  ASSERT_TRUE(waitStarted("QorKrWifiTool"));
  EXPECT_EQ(argvOfOnly("QorKrWifiTool"), (std::vector<std::string>{toolPath(), "-w"}));
}

TEST_F(KRMainControllerLaunch, AMissingToolIsLogged) {
  useBundle({.tool = false});
  kr::test::KRConsoleLines console;
  delegate_->launchWifiTool();
  EXPECT_TRUE(console.contains("applicationDidFinishLaunching_LSOpenApplication err = -43"));
}

// The watch of a setup-tool task: once the task has ended, the tool is
// started again with "-w" only while "ConnectionWizard" is 1 or 3 and
// "WiFiTool" is neither.
TEST_F(KRMainControllerLaunch, TheSetupToolWatchRestartsTheToolOnlyMidWizard) {
  const struct {
    std::optional<QVariantMap> list;
    bool toolStarts;
  } cases[] = {
      {std::nullopt, false},
      {QVariantMap{{"ConnectionWizard", 1}}, true},
      {QVariantMap{{"ConnectionWizard", 3}, {"WiFiTool", 2}}, true},
      {QVariantMap{{"ConnectionWizard", 3}, {"WiFiTool", 3}}, false},
      {QVariantMap{{"ConnectionWizard", 2}}, false},
      {QVariantMap{{"WiFiTool", 0}}, false},
  };
  size_t expectedStarts = 0;
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(wizardPlistPath(), ec);
    if (c.list) useLaunchList(*c.list);
    // A task that runs keeps the watch waiting.
    delegate_->m_taskWizard = new QProcess;
    delegate_->m_taskWizard->start(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(delegate_->m_taskWizard->waitForStarted());
    delegate_->m_timerCheckWizardRunning = new QTimer;
    delegate_->handleCheckWizardRunning();
    EXPECT_NE(delegate_->m_taskWizard, nullptr);
    EXPECT_NE(delegate_->m_timerCheckWizardRunning, nullptr);

    delegate_->m_taskWizard->kill();
    ASSERT_TRUE(delegate_->m_taskWizard->waitForFinished());
    const int refreshes = hub_.monitorStatus;
    delegate_->handleCheckWizardRunning();
    EXPECT_EQ(delegate_->m_taskWizard, nullptr);
    EXPECT_EQ(delegate_->m_timerCheckWizardRunning, nullptr);
    EXPECT_EQ(hub_.monitorStatus, refreshes + 1);
    if (c.toolStarts) ++expectedStarts;
    if (c.toolStarts) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return started("QorKrWifiTool").size() == expectedStarts; }, 20000));
      EXPECT_EQ(record_.argvOf(started("QorKrWifiTool").back()), (std::vector<std::string>{toolPath(), "-w"}));
    } else {
      EXPECT_EQ(started("QorKrWifiTool").size(), expectedStarts);
    }
  }
}

// The setup-tool watch that starts the updater afterwards passes the timer's
// argument dictionary on, but only while its timer is still valid.
TEST_F(KRMainControllerLaunch, TheWatchForTheUpdaterPassesTheTimersArgument) {
  const QVariantMap argument{{"ForceFirmwareUpdate", "DeviceType17"}};
  delegate_->m_timerCheckWizardRunningForFirmUp = new QTimer;
  delegate_->handleCheckWizardRunningForFirmUp(argument);
  EXPECT_EQ(delegate_->m_timerCheckWizardRunningForFirmUp, nullptr);
  ASSERT_TRUE(waitStarted("QorKrFirmwareUpdate"));
  EXPECT_EQ(argvOfOnly("QorKrFirmwareUpdate"), (std::vector<std::string>{updaterPath().toStdString(), "DeviceType17"}));

  delegate_->handleCheckWizardRunningForFirmUp(argument);  // no valid timer now
  ASSERT_TRUE(QTest::qWaitFor([&] { return started("QorKrFirmwareUpdate").size() == 2; }, 20000));
  EXPECT_EQ(record_.argvOf(started("QorKrFirmwareUpdate").back()),
            (std::vector<std::string>{updaterPath().toStdString(), "KRType9"}));
  // The second request replaced the first one's task; the first updater goes on.
  EXPECT_TRUE(kr::process::isRunning(started("QorKrFirmwareUpdate").front()));

  useBundle({.updater = false});
  kr::test::KRConsoleLines console;
  delegate_->handleCheckWizardRunningForFirmUp(argument);
  EXPECT_TRUE(console.contains("Flashwright.app does not exist"));
}

// The image-filter library of the bundle's PlugIns folder, opened with its
// symbols visible to later libraries; the handle is not kept for the filters.
TEST_F(KRMainControllerLaunch, TheImageFilterLibraryLoadsGlobally) {
  EXPECT_EQ(delegate_->loadDylib_MiniDriver(), nullptr);

  kr::test::KrManagerBundleOptions options;
  options.replace["PlugIns/libIppFilterExt.dylib"] = KR_TEST_FILTER_LIBRARY;
  bundle_ = kr::test::makeManagerBundleCopy(options);
  kr::bundle::setMainBundlePath(bundle_.app.string());
  void* handle = delegate_->loadDylib_MiniDriver();
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(dlsym(RTLD_DEFAULT, "krTestFilterLibraryMark"), nullptr);
  EXPECT_EQ(gIPPDylib_MiniDriver, nullptr);
  dlclose(handle);
}

}  // namespace
