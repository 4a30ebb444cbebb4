// The bridges to the two helper message applications, in this process: the
// hub's construct hook starts each helper once with the manager's bundle
// identifier, closing ends it (SIGTERM, SIGKILL after the bound), a missing
// helper fails at once, and the device-message and check-scan events reach
// the helper with their payloads. The stand-in program plays both helpers.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QVariantMap>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KRConsoleLines.h"
#include "KRCheckScanMessageController.h"
#include "KRConsoleLog.h"
#include "KRDevChangeMessageController.h"
#include "KRMainConfig.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrProcInfo.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrStandinRecord;

constexpr auto kWait = 20s;

class HookHub : public KRUIController {
 public:
  using KRUIController::createHelperBridges;
};


// Runs the event loop until `pred` holds or `timeout` passes.
template <typename Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds timeout) {
  return kr::test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return pred();
      },
      timeout);
}

class KRHelperMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = std::make_unique<KrStandinRecord>(kr::test::freshDir("record") / "helpers.txt");
    setenv("KR_STANDIN_RECORD", record_->file().c_str(), 1);
    // The manager's preferences domain is named after the main bundle.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }
  void TearDown() override {
    unsetenv("KR_STANDIN_RECORD");
    unsetenv("KR_STANDIN_IGNORE_SIGTERM");
    unsetenv("KR_STANDIN_TERM_DELAY_MS");
    KRHelperTask::setTerminateWaitMs(0);
  }

  // A Resources folder holding the stand-in as the helpers that are asked for.
  static QString resources(bool deviceMessage, bool checkScan) {
    const fs::path dir = kr::test::freshDir("Resources");
    auto put = [&dir](const char* rel) {
      fs::create_directories((dir / rel).parent_path());
      fs::create_hard_link(kr::test::standinProgram(), dir / rel);
    };
    if (deviceMessage) put(kKRDeviceMessageExecutable);
    if (checkScan) put(kKRCheckScanMessageExecutable);
    return QString::fromStdString(dir.string());
  }

  // Sets the "Connect Message" kind as the bridge reads it.
  static void setConnectMessage(const KRUIController& hub, int on) {
    KRMainConfig config;
    ASSERT_EQ(config.openConfig(hub.getScanIntValueWithType(kDeviceType)), 0u);
    config.saveConfigValue(on, kKRConfigKindConnectMessage);
    config.closeConfig();
  }

  bool ended(pid_t pid) const {
    return !kr::process::isRunning(pid) && !record_->linesOf(pid, "start").empty();
  }

  std::unique_ptr<KrStandinRecord> record_;
};

}  // namespace

// The construct hook starts each helper once, from the main bundle's
// Resources folder, with the manager's bundle identifier as its only
// argument; closing sends SIGTERM and returns once the helper has ended;
// closing again only releases; the hub's end ends helpers still running.
TEST_F(KRHelperMessagesTest, TheHubStartsEachHelperOnceAndClosingEndsIt) {
  const kr::test::KrManagerBundleCopy bundle = kr::test::makeManagerBundleCopy({.helpers = true});
  kr::bundle::setMainBundlePath(bundle.app.string());
  setenv("KR_STANDIN_TERM_DELAY_MS", "200", 1);  // a close that did not wait would return first
  pid_t deviceHelper = 0, checkScanHelper = 0;
  {
    HookHub hub;
    ASSERT_TRUE(hub.createHelperBridges());
    ASSERT_NE(hub.devChangeMessageController(), nullptr);
    ASSERT_NE(hub.checkScanMessageController(), nullptr);
    EXPECT_EQ(hub.devChangeMessageController()->executablePath().toStdString(),
              (bundle.resources() / kKRDeviceMessageExecutable).string());

    ASSERT_TRUE(record_->waitFor(hub.devChangeMessageController()->helperPid(), "ready", "", kWait));
    ASSERT_TRUE(record_->waitFor(hub.checkScanMessageController()->helperPid(), "ready", "", kWait));
    for (const char* name : {"KRDeviceMessage", "KRCheckScanMessage"}) {
      SCOPED_TRACE(name);
      const std::vector<pid_t> pids = record_->started(name);
      ASSERT_EQ(pids.size(), 1u);
      const std::vector<std::string> argv = record_->argvOf(pids[0]);
      ASSERT_EQ(argv.size(), 2u);
      EXPECT_EQ(argv[1], KR_MANAGER_BUNDLE_ID);
    }
    deviceHelper = record_->started("KRDeviceMessage")[0];
    checkScanHelper = record_->started("KRCheckScanMessage")[0];
    EXPECT_EQ(hub.devChangeMessageController()->helperPid(), deviceHelper);
    EXPECT_EQ(hub.checkScanMessageController()->helperPid(), checkScanHelper);

    hub.closeDeviceMessageWindow();
    EXPECT_TRUE(ended(deviceHelper));
    EXPECT_FALSE(hub.devChangeMessageController()->isHelperRunning());
    const std::vector<kr::test::KrStandinLine> lines = record_->linesOf(deviceHelper);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].kind + " " + lines[lines.size() - 2].details, "signal SIGTERM");
    EXPECT_EQ(lines.back().kind + " " + lines.back().details, "exit 0");

    const size_t before = record_->lines().size();
    hub.closeDeviceMessageWindow();  // not running: nothing is sent anywhere
    EXPECT_EQ(record_->lines().size(), before);
    EXPECT_TRUE(kr::process::isRunning(checkScanHelper));
  }
  // The hub's end deleted the check-scan bridge, which ended its helper.
  EXPECT_TRUE(ended(checkScanHelper));
  EXPECT_EQ(record_->linesOf(checkScanHelper, "signal").size(), 1u);
}

// A helper whose executable is missing fails at once: logged, no task, no
// waiting through the start checks; the other helper is not affected.
TEST_F(KRHelperMessagesTest, AMissingHelperFailsAtOnce) {
  kr::test::KRConsoleLines console;
  const QString res = resources(false, true);
  KRDevChangeMessageController device(nullptr, res);
  const auto t0 = std::chrono::steady_clock::now();
  device.launchDevcieChangeMessageApplication();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kKRHelperLaunchCheckIntervalMs));
  EXPECT_FALSE(device.isHelperRunning());
  EXPECT_EQ(device.helperPid(), 0);
  EXPECT_TRUE(console.contains("launch path not accessible: " + device.executablePath().toStdString()));
  EXPECT_FALSE(console.contains("Device message can't be launched"));
  device.closeDeviceMessageWindow();

  KRCheckScanMessageController checkScan(nullptr, res);
  checkScan.launchCheckScanMessageApplication();
  ASSERT_TRUE(checkScan.isHelperRunning());
  ASSERT_TRUE(record_->waitFor(checkScan.helperPid(), "ready", "", kWait));
  EXPECT_EQ(record_->started("KRDeviceMessage").size(), 0u);
  EXPECT_EQ(record_->started("KRCheckScanMessage").size(), 1u);
}

// A helper that ignores SIGTERM is killed once the bound has passed, and
// close still returns with the helper ended.
TEST_F(KRHelperMessagesTest, AHelperThatIgnoresSigtermIsKilledAfterTheBound) {
  setenv("KR_STANDIN_IGNORE_SIGTERM", "1", 1);
  KRHelperTask::setTerminateWaitMs(200);
  KRDevChangeMessageController device(nullptr, resources(true, false));
  device.launchDevcieChangeMessageApplication();
  const pid_t pid = device.helperPid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(record_->waitFor(pid, "ready", "", kWait));
  device.closeDeviceMessageWindow();
  EXPECT_TRUE(ended(pid));
  EXPECT_EQ(record_->linesOf(pid, "signal").size(), 1u);
  EXPECT_TRUE(record_->linesOf(pid, "exit").empty());  // killed, not ended by itself
}

// "Connect Message" 0: the open starts the helper and sends nothing; 1: the
// device message arrives as 'Krdm'/'opwd' whose 'para' decodes to {"code": message}.
TEST_F(KRHelperMessagesTest, TheDeviceMessageIsSentOnlyWithConnectMessageOn) {
  KRUIController hub;
  KRDevChangeMessageController device(&hub, resources(true, false));
  setConnectMessage(hub, 0);
  device.openDeviceChangeMessageWithRecievedData(QVariantMap{{"content", "zero"}});
  ASSERT_TRUE(device.isHelperRunning());  // started by the open
  const pid_t pid = device.helperPid();
  ASSERT_TRUE(record_->waitFor(pid, "ready", "bundle=\"" KR_DEVICE_MESSAGE_BUNDLE_ID "\"", kWait));

  // With the helper registered now, the switch alone decides.
  device.openDeviceChangeMessageWithRecievedData(QVariantMap{{"content", "first"}, {"linkID", 1001}});
  setConnectMessage(hub, 1);
  device.openDeviceChangeMessageWithRecievedData(QVariantMap{{"content", "second"}, {"linkID", 1002}});
  ASSERT_TRUE(record_->waitFor(pid, "event", "Krdm opwd", kWait));
  // Events of one sender arrive in order: "first" was never sent.
  EXPECT_EQ(record_->events(pid), std::vector<std::string>{"Krdm opwd from=" + std::to_string(getpid()) +
                                                           " para={code={content=\"second\",linkID=1002}}"});
  EXPECT_EQ(record_->started("KRDeviceMessage").size(), 1u);  // the running helper was not started again

  device.openDeviceChangeMessageWithRecievedData(std::nullopt);  // no message: nothing
  EXPECT_EQ(record_->started("KRDeviceMessage").size(), 1u);
}

// The check-scan status goes out after the delay and marks the hub's
// check-scan message open; an open with "Active" YES while the helper is the
// front process (made so by setCheckScanMessageActive) sends nothing; an
// active open brings the manager forward, so the helper is no longer front.
TEST_F(KRHelperMessagesTest, TheCheckScanStatusIsSentAfterTheDelayUnlessTheHelperIsInFront) {
  KRUIController hub;
  KRCheckScanMessageController checkScan(&hub, resources(false, true));
  const QVariantMap status{{"Active", true}, {"Title", "Korrivan Manager Mavlorin Edition"}, {"Message", "one"}};

  checkScan.openCheckScanMessageWithRecievedData(status);  // starts the helper
  const pid_t pid = checkScan.helperPid();
  ASSERT_GT(pid, 0);
  // Ready before the loop runs the delayed send.
  ASSERT_TRUE(record_->waitFor(pid, "ready", "bundle=\"" KR_CHECKSCAN_MESSAGE_BUNDLE_ID "\"", kWait));
  EXPECT_FALSE(hub.checkScanMassageOpenning());
  ASSERT_TRUE(spinUntil([&] { return hub.checkScanMassageOpenning(); }, kWait));
  EXPECT_FALSE(checkScan.isHelperFront());

  checkScan.setCheckScanMessageActive();
  ASSERT_TRUE(record_->waitFor(pid, "event", "misc actv", kWait));
  EXPECT_TRUE(checkScan.isHelperFront());
  QVariantMap two = status;
  two["Message"] = "two";
  checkScan.openCheckScanMessageWithRecievedData(two);  // the helper is in front: nothing
  QVariantMap three = status;
  three["Active"] = false;
  three["Message"] = "three";
  checkScan.openCheckScanMessageWithRecievedData(three);
  ASSERT_TRUE(spinUntil([&] { return record_->events(pid, "krcs opcs").size() >= 2; }, kWait));

  const std::string prefix = "krcs opcs from=" + std::to_string(getpid()) + " cspk={ManagerStatus={Active=";
  EXPECT_EQ(record_->events(pid, "krcs opcs"),
            (std::vector<std::string>{
                prefix + "true,Message=\"one\",Title=\"Korrivan Manager Mavlorin Edition\"}}",
                prefix + "false,Message=\"three\",Title=\"Korrivan Manager Mavlorin Edition\"}}"}));
  EXPECT_EQ(record_->started("KRCheckScanMessage").size(), 1u);
}
