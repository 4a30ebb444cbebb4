// The scan controller's search and automatic connection against the real hub
// and delegate: the targets come from the user defaults ("WiFi", "WiFi
// Enabled"), the scanners' Wi-Fi password keychain items (the recording
// keychain) and the Info.plist, the setup tool's request from a wizard
// property list through the delegate's autoConnect(true), and the outcome
// ('wiac') reaches the hub's doWifiAutoConnected through the delegate's
// dispatcher. Virtual time (the fake timer service) and a recording finder,
// whose found scanners of another product are refused without a network;
// the refused and accepted passwords against the simulated scanner's network
// side on loopback with the real finder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRDevCtlYumboWifi.h"
#include "KRKeychain.h"
#include "KRMainConfig.h"
#include "KRMainController.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRUIController.h"
#include "KRWindowTestSupport.h"
#include "KrBundleCore.h"
#include "KrFakeRunLoopTimers.h"
#include "KrKeychainRecording.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrRecordingFinder.h"
#include "KrSvcPCWIFIFrmwk.h"
#include "KrTestNetSim.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
using kr::test::KrFakeRunLoopTimers;
using kr::test::KrRecordingFinder;
using kr::test::runUntil;

constexpr uint64_t kHost = 0x0123456789ABCDEFull;
constexpr uint64_t kOtherHost = 0x1111222233334444ull;
constexpr char kOtherProduct[] = "OtherProduct    ";
constexpr char kWiac[] = "WifiAutoConnectedNotification";
// Configuration kind 87, "Wifi Info".
constexpr int kKindWifiInfo = 87;

constexpr char kUserMac[] = "00:80:17:AA:BB:01";
constexpr char kUserIp[] = "127.0.0.21";
constexpr char kUserPassword[] = "user-pass-7";
constexpr char kEnabledMac[] = "00:80:17:AA:BB:02";
constexpr char kEnabledIp[] = "127.0.0.30";
constexpr char kEnabledPassword[] = "enabled-pass";
constexpr char kToolMac[] = "00:80:17:CC:DD:05";
constexpr char kToolIp[] = "127.0.0.55";
constexpr char kToolPassword[] = "tool-pass";

// The hub with its error dialog and Dock refreshes off the screen.
class WifiTestHub : public KRUIController {
 public:
  int32_t openErrorWindow(int32_t, uint32_t, bool) override { return 0; }
  void updateDockIcon() override {}
  void updateDockMenu() override {}
};

kr::prefs::KrPrefsDomain userDefaults() {
  return kr::prefs::KrPrefsDomain(QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID)));
}

// A scanner entry as the plug-in keeps it under "Scanner info dictionary".
QVariantMap scannerDictionary(const char* mac, const char* ip, std::optional<int> passWordExist = std::nullopt) {
  QVariantMap m{{"Name", "Desk scanner"}, {"MacAddress", mac}, {"Ip", ip}};
  if (passWordExist) m.insert("PassWordExist", *passWordExist);
  return m;
}
// "WiFi" as the plug-in writes it for a chosen network scanner.
QVariantMap wifiDefault(const char* mac, const char* ip, std::optional<int> passWordExist = std::nullopt) {
  return {{"Scanner info dictionary", scannerDictionary(mac, ip, passWordExist)},
          {"Scanner Mac Address", mac},
          {"Scanner IP", ip}};
}
// One "WiFi Enabled" entry.
QVariantMap enabledEntry(const char* mac, const char* ip) {
  QVariantMap m{{"Scanner Mac Address", mac}};
  if (ip) m.insert("Scanner IP", ip);
  return m;
}

// The wizard property list as the setup tool leaves it for a configured scanner.
QVariantMap toolList(const char* mac, const char* ip) {
  return {{"Wifi_ManagerID", "0123456789ABCDEF"},
          {"Wifi_ManagerID_Additional", "0000000000000000"},
          {"Wifi_ScannerName", "Front desk"},
          {"Wifi_MACaddr", mac},
          {"Wifi_IPaddr", ip},
          {"WiFiTool", 1}};
}

KrSvcPCWIFIScannerInfo found(const std::string& mac, const std::string& ip, uint64_t host = kHost, int32_t status = 1,
                             const std::string& product = kOtherProduct) {
  return kr::test::foundScannerRecord(mac, ip, host, status, product, "Found scanner");
}

KRAutoConnectInfo diagnosticTarget(const char* mac, const char* ip, int specifiedIP, const char* password) {
  KRDevValueMap scanner;
  scanner.setString(kKRFoundScannerName, "");
  scanner.setString(kKRFoundScannerMacAddress, mac);
  scanner.setString(kKRFoundScannerIp, ip);
  KRAutoConnectInfo t;
  t.scannerInfo = scanner;
  t.password = password;
  t.specifiedIP = specifiedIP;
  t.autoConnect = 1;
  return t;
}

class WifiHub : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHost_ = g_uiHostID;
    savedInterval_ = g_WifiTimerSendBroadcastTimeInterval;
    savedLogMode_ = LOG_MODE;
    savedDefaultType_ = DEFAULT_DEVICE_TYPE;
    // The staged manager bundle: its identifier names the user defaults, and
    // the network controller's set-up reads its resources.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    g_uiHostID = kHost;
    g_WifiTimerSendBroadcastTimeInterval = 180;
    LOG_MODE = 0;
    DEFAULT_DEVICE_TYPE = kKRHardwareTypeEdition;
    keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain_);
    hub_.m_mavlorinBundle = &plugIn_;
    g_pUIController = &hub_;

    sc_ = std::make_unique<KRScanController>(&hub_);
    auto timers = std::make_unique<KrFakeRunLoopTimers>();
    timers_ = timers.get();
    sc_->setRunLoopTimersForTest(std::move(timers));
    auto finder = std::make_unique<KrRecordingFinder>(timers_);
    finder_ = finder.get();
    sc_->setPCWifiDeviceFinderForTest(std::move(finder));
    if (!g_Lock) g_Lock = &ownLock_;
    g_pScanController = sc_.get();
    g_pScanControllerDevice = sc_.get();

    // The delegate: its autoConnect, its wizard list and its dispatcher.
    delegate_ = std::make_unique<KRMainController>(&hub_, sc_.get());
    g_pMainController = delegate_.get();
    delegate_->registerObservers();

    for (const char* key : {"WiFi", "WiFi Enabled"}) setDefault(key, std::nullopt);
    std::filesystem::remove(wizardPath());
  }
  void TearDown() override {
    sc_->doStopAutoConnectWifiScanner();
    hub_.setDiagnosticAutoConnectTarget(std::nullopt);
    hub_.setWifiToolScannerInfo(std::nullopt);
    kr::test::pumpNotifications();
    delegate_.reset();
    hub_.waitForDeviceInfoRefresh();
    sc_->releaseScanObserver();
    sc_.reset();
    g_pScanController = nullptr;
    g_pScanControllerDevice = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
    g_pUIController = nullptr;
    if (g_Lock == &ownLock_) g_Lock = nullptr;
    kr::keychain::setDefaultKeychain(nullptr);
    g_uiHostID = savedHost_;
    g_WifiTimerSendBroadcastTimeInterval = savedInterval_;
    LOG_MODE = savedLogMode_;
    DEFAULT_DEVICE_TYPE = savedDefaultType_;
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  static void setDefault(const char* key, const std::optional<QVariant>& value) {
    if (value)
      ASSERT_EQ(userDefaults().setValue(QString::fromLatin1(key), *value), kr::prefs::PrefsStatus::Ok);
    else
      ASSERT_EQ(userDefaults().removeValue(QString::fromLatin1(key)), kr::prefs::PrefsStatus::Ok);
  }
  static void storePassword(const char* mac, const std::string& password) {
    ASSERT_EQ(savePassword(QString::fromStdString(password), mac, mac), 0);
  }
  static std::filesystem::path wizardPath() { return KRMainController::getWizardPlistPath().toStdString(); }
  static void writeWizardList(const QVariantMap& list) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(KRMainController::getWizardPlistPath()).path()));
    ASSERT_EQ(kr::plist::writePlistFile(KRMainController::getWizardPlistPath(), list, kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
  }
  static QVariantMap wizardList() {
    QVariantMap list;
    kr::plist::readPlistDictionary(KRMainController::getWizardPlistPath(), &list);
    return list;
  }
  static void storeWifiInfo(const QVariantMap& scanner) {
    KRMainConfig config;
    ASSERT_EQ(config.openConfig(kKRHardwareTypeEdition), 0u);
    config.saveObjectConfigValue(scanner, kKindWifiInfo);
    config.closeConfig();
  }
  static bool wifiInfoStored() {
    KRMainConfig config;
    if (config.openConfig(kKRHardwareTypeEdition) != 0) return false;
    const bool stored = config.readObjectValueForKey(kKindWifiInfo).isValid();
    config.closeConfig();
    return stored;
  }
  // A bundle of the test's own whose Info.plist has "DisableWiFi" 1.
  static std::string disabledBundle() {
    return kr::test::makeOwnBundle("nowifi",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   "<key>CFBundleIdentifier</key><string>" KR_MANAGER_BUNDLE_ID "</string>"
                                   "<key>DisableWiFi</key><integer>1</integer></dict></plist>\n")
        .string();
  }

  size_t wiacCount() {
    kr::test::pumpNotifications();
    return wiac_.count();
  }
  QVariantMap lastWiac() const { return wiac_.seen().back().userInfo.value_or(QVariantMap()); }
  std::vector<std::string> searchIps() const {
    std::vector<std::string> ips;
    for (const KrRecordingFinder::Search& s : finder_->searches) ips.push_back(s.ip);
    return ips;
  }
  void restartSearches() {
    sc_->doStopAutoConnectWifiScanner();
    std::lock_guard<std::mutex> lock(finder_->m_);
    finder_->searches.clear();
  }
  // What the plug-in was told of the network scanner, in order.
  std::vector<std::pair<QVariantMap, bool>> deviceInfos() const {
    std::vector<std::pair<QVariantMap, bool>> out;
    for (const auto& c : plugIn_.callsOf("updateDeviceInfo")) {
      const QVariantList args = c.arg.toList();
      out.emplace_back(args.value(0).toMap(), args.value(1).toBool());
    }
    return out;
  }

  uint64_t savedHost_ = 0;
  int32_t savedInterval_ = 0;
  int32_t savedLogMode_ = 0;
  uint8_t savedDefaultType_ = 0;
  std::mutex ownLock_;
  kr::test::KRWindowTestPlugIn plugIn_;
  std::shared_ptr<kr::keychain::KrKeychainRecording> keychain_;
  kr::test::Observed wiac_{kWiac};
  WifiTestHub hub_;
  std::unique_ptr<KRScanController> sc_;
  std::unique_ptr<KRMainController> delegate_;
  KrFakeRunLoopTimers* timers_ = nullptr;
  KrRecordingFinder* finder_ = nullptr;
};

// ----- the ordinary cycle -----------------------------------------------------------------------

// What the hub answers from "WiFi", the keychain and the Info.plist decides
// whether a cycle runs, where it searches, and which password is tried.
TEST_F(WifiHub, TheUserDefaultsNameTheTargetAndTheKeychainItsPassword) {
  storePassword(kUserMac, kUserPassword);
  const char* noItemMac = "00:80:17:AA:BB:0A";
  const QVariantMap addressOnly{{"Scanner Mac Address", kUserMac}, {"Scanner IP", kUserIp}};
  const QVariantMap macOnly{{"Scanner Mac Address", kUserMac}};
  struct Case {
    const char* what;
    std::optional<QVariantMap> wifi;
    bool disabled;  // Info.plist "DisableWiFi" 1
    std::optional<KRAutoConnectInfo> diagnostic;
    const char* mac;  // the scanner found (and tried)
    const char* ip;   // where the cycle searches; null: no cycle
    std::string password;
  };
  const Case cases[] = {
      {"the scanner info dictionary", wifiDefault(kUserMac, kUserIp), false, std::nullopt, kUserMac, kUserIp,
       kUserPassword},
      {"PassWordExist 1", wifiDefault(kUserMac, kUserIp, 1), false, std::nullopt, kUserMac, kUserIp, kUserPassword},
      {"PassWordExist 0", wifiDefault(kUserMac, kUserIp, 0), false, std::nullopt, kUserMac, kUserIp, ""},
      {"address only", addressOnly, false, std::nullopt, kUserMac, kUserIp, kUserPassword},
      {"no keychain item", wifiDefault(noItemMac, "127.0.0.22"), false, std::nullopt, noItemMac, "127.0.0.22", ""},
      {"MAC address only", macOnly, false, std::nullopt, kUserMac, nullptr, ""},
      {"no WiFi", std::nullopt, false, std::nullopt, kUserMac, nullptr, ""},
      {"DisableWiFi", wifiDefault(kUserMac, kUserIp), true, std::nullopt, kUserMac, nullptr, ""},
      {"the diagnostic target wins", wifiDefault(kUserMac, kUserIp), false,
       diagnosticTarget(kEnabledMac, "127.0.0.61", 0, "diag-pass"), kEnabledMac, "127.0.0.61", "diag-pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kr::bundle::setMainBundlePath(c.disabled ? disabledBundle() : kr::test::managerApp().string());
    setDefault("WiFi", c.wifi ? std::optional<QVariant>(*c.wifi) : std::nullopt);
    hub_.setDiagnosticAutoConnectTarget(c.diagnostic);
    restartSearches();
    finder_->setFound({found(c.mac, "127.0.0.99")});
    const size_t before = wiacCount();

    // The scan controller's own start of a later cycle asks the hub for the target.
    KRScanController::classMethodStartAutoConnectWifiScanner();
    if (!c.ip) {
      EXPECT_TRUE(finder_->searches.empty());
      EXPECT_EQ(timers_->validTimerCount(), 0u);
      timers_->advance(2);
      EXPECT_EQ(wiacCount(), before);
      continue;
    }
    ASSERT_EQ(finder_->searches.size(), 1u);
    EXPECT_EQ(finder_->searches[0].ip, c.ip);
    EXPECT_EQ(finder_->searches[0].kind, 2);
    // The first poll tries the found scanner (refused as another product) and reports it.
    timers_->advance(1);
    ASSERT_TRUE(runUntil([&] { return wiac_.count() == before + 1; }, 10s));
    const QVariantMap result = lastWiac();
    EXPECT_EQ(result.value("Wifi_Auto_Connected_Device_Info").toMap().value("MacAddress").toString(), c.mac);
    EXPECT_EQ(result.value("Wifi_Auto_Connected_PassWord").toString().toStdString(), c.password);
    EXPECT_EQ(result.value("Wifi_Auto_Connected_Mode").toInt(), 0);
  }
}

// Only a scanner registered to this computer is tried: the user's scanner
// first, then those of "WiFi Enabled" with their own keychain passwords; a
// target at a specified address takes only the scanner found there.
TEST_F(WifiHub, OnlyAScannerRegisteredHereAtTheRightAddressIsTried) {
  const char* noIpMac = "00:80:17:AA:BB:03";
  storePassword(kUserMac, kUserPassword);
  storePassword(kEnabledMac, kEnabledPassword);
  storePassword(noIpMac, "no-ip-pass");
  setDefault("WiFi", wifiDefault(kUserMac, kUserIp));
  setDefault("WiFi Enabled", QVariantList{enabledEntry(kEnabledMac, kEnabledIp), enabledEntry(noIpMac, nullptr)});
  struct Case {
    const char* what;
    std::optional<KRAutoConnectInfo> diagnostic;
    std::vector<KrSvcPCWIFIScannerInfo> found;
    std::string mac;  // the scanner tried, empty none
    std::string password;
  };
  const Case cases[] = {
      {"the user's scanner anywhere", std::nullopt, {found(kUserMac, "127.0.0.99")}, kUserMac, kUserPassword},
      {"the user's scanner of another host, an enabled one here",
       std::nullopt,
       {found(kUserMac, kUserIp, kOtherHost), found(kEnabledMac, kEnabledIp)},
       kEnabledMac,
       kEnabledPassword},
      {"an enabled scanner without a stored address", std::nullopt, {found(noIpMac, "127.0.0.31")}, noIpMac,
       "no-ip-pass"},
      {"nothing registered here",
       std::nullopt,
       {found(kUserMac, kUserIp, kOtherHost), found(kEnabledMac, kEnabledIp, kOtherHost)},
       "",
       ""},
      {"a scanner nobody chose", std::nullopt, {found("00:80:17:AA:BB:09", kUserIp)}, "", ""},
      {"specified address elsewhere", diagnosticTarget(kUserMac, kUserIp, 1, "diag-pass"),
       {found(kUserMac, "127.0.0.99")}, "", ""},
      {"specified address", diagnosticTarget(kUserMac, kUserIp, 1, "diag-pass"), {found(kUserMac, kUserIp)}, kUserMac,
       "diag-pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hub_.setDiagnosticAutoConnectTarget(c.diagnostic);
    restartSearches();
    finder_->setFound(c.found);
    const size_t before = wiacCount();
    KRScanController::classMethodStartAutoConnectWifiScanner();
    timers_->advance(1);
    if (c.mac.empty()) {
      EXPECT_EQ(wiacCount(), before);
      EXPECT_GT(timers_->validTimerCount(), 0u) << "the cycle goes on";
      continue;
    }
    ASSERT_TRUE(runUntil([&] { return wiac_.count() == before + 1; }, 10s));
    const QVariantMap result = lastWiac();
    EXPECT_EQ(result.value("Wifi_Auto_Connected_Device_Info").toMap().value("MacAddress").toString().toStdString(),
              c.mac);
    EXPECT_EQ(result.value("Wifi_Auto_Connected_PassWord").toString().toStdString(), c.password);
  }
}

// ----- the setup tool's scanner -------------------------------------------------------------------

// autoConnect(true) hands the hub the wizard list's scanner with its keychain
// password; the tool mode ends after its one attempt or at the fifth poll,
// clears the hub's request and is followed by the user's cycle. Only a
// finished attempt ('wiac' in mode 2) removes the list's address.
TEST_F(WifiHub, ToolModeFromTheWizardListEndsAfterOneAttemptOrAtTheFifthPoll) {
  storePassword(kToolMac, kToolPassword);
  storePassword(kUserMac, kUserPassword);
  setDefault("WiFi", wifiDefault(kUserMac, kUserIp));
  struct Case {
    const char* what;
    std::vector<KrSvcPCWIFIScannerInfo> found;
    double endsAt;  // the poll that ends the tool mode
    bool tried;
  };
  const Case cases[] = {
      {"never found", {}, 5, false},
      {"found busy", {found(kToolMac, kToolIp, kHost, 2)}, 1, false},
      {"found registered elsewhere", {found(kToolMac, kToolIp, kOtherHost)}, 5, false},
      {"one failed attempt", {found(kToolMac, kToolIp)}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restartSearches();
    writeWizardList(toolList(kToolMac, kToolIp));
    finder_->setFound(c.found);
    const double start = timers_->now();
    const size_t before = wiacCount();

    delegate_->autoConnect(true);
    const std::optional<KRAutoConnectInfo> request = hub_.getWifiToolScannerInfo();
    ASSERT_TRUE(request && request->scannerInfo);
    EXPECT_EQ(request->scannerInfo->getString(kKRFoundScannerMacAddress), kToolMac);
    EXPECT_EQ(request->scannerInfo->getString(kKRFoundScannerIp), kToolIp);
    EXPECT_EQ(request->scannerInfo->getString(kKRFoundScannerName), "Front desk");
    EXPECT_EQ(request->password, kToolPassword);
    EXPECT_EQ(sc_->m_iAutoConnectWifiStatus.load(), 2);
    ASSERT_EQ(searchIps(), std::vector<std::string>{kToolIp});

    timers_->advance(c.endsAt - 0.5);
    EXPECT_TRUE(hub_.getWifiToolScannerInfo().has_value());
    timers_->advance(0.5);
    EXPECT_FALSE(hub_.getWifiToolScannerInfo().has_value());
    EXPECT_EQ(sc_->m_iAutoConnectWifiStatus.load(), 0);
    if (c.tried) {
      ASSERT_TRUE(runUntil([&] { return wiac_.count() == before + 1; }, 10s));
      EXPECT_EQ(lastWiac().value("Wifi_Auto_Connected_Mode").toInt(), 2);
      EXPECT_EQ(lastWiac().value("Wifi_Auto_Connected_PassWord").toString(), kToolPassword);
    } else {
      EXPECT_EQ(wiacCount(), before);
    }
    // The hub removed the setup tool's address from the list after the attempt only.
    EXPECT_EQ(wizardList().contains("Wifi_IPaddr"), !c.tried) << wizardList().keys().join(' ').toStdString();
    EXPECT_EQ(wizardList().value("Wifi_MACaddr").toString(), kToolMac);

    // The user's later cycle follows: searched now and then every interval.
    timers_->advance(200);
    std::vector<double> at;
    std::vector<std::string> ips;
    for (size_t i = 1; i < finder_->searches.size(); ++i) {
      at.push_back(finder_->searches[i].at - start);
      ips.push_back(finder_->searches[i].ip);
    }
    EXPECT_EQ(at, (std::vector<double>{c.endsAt, c.endsAt + 180}));
    EXPECT_EQ(ips, (std::vector<std::string>{kUserIp, kUserIp}));
  }
}

// ----- the power-on notice ------------------------------------------------------------------------

TEST_F(WifiHub, PowerOnNoticeSearchesForTheEnabledOrToolScannerItNames) {
  storePassword(kUserMac, kUserPassword);
  storePassword(kToolMac, kToolPassword);
  setDefault("WiFi", wifiDefault(kUserMac, kUserIp));
  const QVariantList enabled{enabledEntry("00:80:17:AA:BB:07", "127.0.0.31"), enabledEntry(kEnabledMac, kEnabledIp)};
  struct Case {
    const char* what;
    std::optional<QVariantList> enabled;
    bool tool;      // the setup tool's scanner handed over
    bool disabled;  // Info.plist "DisableWiFi" 1
    const char* mac;
    int32_t kind;  // the search made, -1 none
    std::string ip;
  };
  const Case cases[] = {
      {"an enabled scanner", enabled, false, false, "00:80:17:aa:bb:02", 1, "127.0.0.40"},
      {"a scanner not enabled", enabled, false, false, kUserMac, -1, ""},
      {"no WiFi Enabled", std::nullopt, false, false, kEnabledMac, -1, ""},
      {"DisableWiFi", enabled, false, true, kEnabledMac, -1, ""},
      {"the tool's scanner", enabled, true, false, "00:80:17:cc:dd:05", 2, kToolIp},
      {"tool mode, an enabled scanner", enabled, true, false, kEnabledMac, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kr::bundle::setMainBundlePath(c.disabled ? disabledBundle() : kr::test::managerApp().string());
    setDefault("WiFi Enabled", c.enabled ? std::optional<QVariant>(*c.enabled) : std::nullopt);
    hub_.setWifiToolScannerInfo(std::nullopt);
    if (c.tool) {
      writeWizardList(toolList(kToolMac, kToolIp));
      delegate_->autoConnect(true);
      ASSERT_TRUE(hub_.getWifiToolScannerInfo().has_value());
    }
    restartSearches();
    // The framework calls in on its own thread; the work is the main thread's.
    std::thread framework([&] { KRWifiDeviceCanConnectNotificationCallback("127.0.0.40", c.mac); });
    framework.join();
    timers_->runPosted();
    if (c.kind < 0) {
      EXPECT_TRUE(finder_->searches.empty());
    } else {
      ASSERT_EQ(finder_->searches.size(), 1u);
      EXPECT_EQ(finder_->searches[0].kind, c.kind);
      EXPECT_EQ(finder_->searches[0].ip, c.ip);
      EXPECT_TRUE(finder_->searches[0].clear);
    }
    EXPECT_EQ(timers_->validTimerCount(), 0u) << "a notice never starts a cycle";
  }
}

// ----- the cycle against the simulated scanner on loopback --------------------------------------------

// A refused password is reported once; the hub then forgets the scanner it
// was meant for (mode 0: the connected scanner's information and kind 87;
// mode 2: the setup tool's request and the wizard list's address). With the
// right password in the keychain item the next cycle attaches the scanner and
// the plug-in is told; a connection handed over by the setup tool removes the
// list's address too.
TEST_F(WifiHub, OverLoopbackAWrongKeychainPasswordIsRefusedAndTheRightOneAttaches) {
  struct Case {
    const char* what;
    bool fromTool;  // the wizard list (mode 2) or the user defaults (mode 0)
  };
  const Case cases[] = {{"the user's scanner", false}, {"the setup tool's scanner", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kr::test::KrTestNetSim sim;
    ASSERT_TRUE(sim.start(std::string("wifi-hub-") + (c.fromTool ? "tool" : "user")));
    ASSERT_TRUE(sim.control("set scanner-password right-pass-1"));
    ASSERT_TRUE(sim.control("set netsetup hostid add 0123456789ABCDEF"));
    ASSERT_TRUE(sim.control(std::string("set netsetup mac ") + kUserMac));
    auto real = std::make_unique<KrSvcPCWIFIDeviceFinder>();
    real->setSearchDestination("127.0.0.1", sim.searchPort());
    sc_->setPCWifiDeviceFinderForTest(std::move(real));
    setDefault("WiFi", c.fromTool ? std::nullopt : std::optional<QVariant>(wifiDefault(kUserMac, "127.0.0.1")));
    storeWifiInfo(scannerDictionary(kUserMac, "127.0.0.1"));
    hub_.setScannerInfo(scannerDictionary(kUserMac, "127.0.0.1"));
    plugIn_.clear();

    for (const std::string& password : std::vector<std::string>{"wrong-pass", "right-pass-1"}) {
      SCOPED_TRACE(password);
      const bool right = password == "right-pass-1";
      storePassword(kUserMac, password);
      if (c.fromTool) writeWizardList(toolList(kUserMac, "127.0.0.1"));
      const size_t before = wiacCount(), reserves = sim.count("RESERVE");
      delegate_->autoConnect(c.fromTool);
      ASSERT_TRUE(runUntil(
          [&] {
            std::vector<KRDevValueMap> list;
            return sc_->getWifiScannerList(&list) == 0 && !list.empty();
          },
          15s));
      timers_->advance(1);
      EXPECT_EQ(sim.count("RESERVE"), reserves + 1);
      EXPECT_EQ(timers_->validTimerCount(), 0u) << "the cycle ended";
      EXPECT_FALSE(hub_.getWifiToolScannerInfo().has_value());
      if (!right) {
        ASSERT_TRUE(runUntil([&] { return wiac_.count() == before + 1; }, 10s));
        kr::test::pumpNotifications();
        EXPECT_EQ(lastWiac().value("Wifi_Auto_Connected_Error_Code").toLongLong(),
                  static_cast<qlonglong>(KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD));
        EXPECT_EQ(lastWiac().value("Wifi_Auto_Connected_Mode").toInt(), c.fromTool ? 2 : 0);
        EXPECT_FALSE(sim.reserved());
        // What the hub forgot, by mode.
        EXPECT_EQ(hub_.getScannerInfo().isEmpty(), !c.fromTool);
        EXPECT_EQ(wifiInfoStored(), c.fromTool);
        if (c.fromTool) {
          EXPECT_FALSE(wizardList().contains("Wifi_IPaddr"));
        }
        // Not asked again.
        timers_->advance(400);
        EXPECT_EQ(sim.count("RESERVE"), reserves + 1);
        EXPECT_EQ(wiacCount(), before + 1);
      } else {
        EXPECT_TRUE(sim.reserved());
        ASSERT_NE(sc_->m_DeviceCtl, nullptr);
        EXPECT_TRUE(sc_->m_DeviceCtl->GetDeviceConnectStatus());
        EXPECT_EQ(wiacCount(), before);
        ASSERT_FALSE(deviceInfos().empty());
        EXPECT_TRUE(deviceInfos().back().second);
        EXPECT_EQ(deviceInfos().back().first.value("Scanner Mac Address").toString().toUpper(), kUserMac);
        EXPECT_EQ(deviceInfos().back().first.value("Connected Type").toInt(), 2);
        // A connection handed over by the setup tool: its address leaves the list.
        if (c.fromTool) {
          EXPECT_FALSE(wizardList().contains("Wifi_IPaddr"));
        }
        std::vector<KRDevValueMap> list;
        ASSERT_EQ(sc_->getWifiScannerList(&list), 0u);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(sc_->deviceChangeForWifi(false, &list[0], nullptr), 0u);
        EXPECT_TRUE(runUntil([&] { return !sim.reserved(); }, 10s));
      }
    }
    // No password reached the scanner's records.
    for (const char* secret : {"wrong-pass", "right-pass-1"})
      EXPECT_EQ(sim.ask("get net log").find(secret), std::string::npos);
    sc_->m_DeviceCtl = nullptr;
  }
}

}  // namespace
