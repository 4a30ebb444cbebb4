// The plug-in's Wi-Fi pane with the scanner on USB, end to end in one process
// as the manager runs it: the application delegate (its observers and command
// dispatcher), the user-interface hub with the staged plug-in loaded through
// openMavlorinBundle, the scan controller with the simulated scanner attached
// over USB (its network side on loopback, where the hub's search after an
// enable finds it), a stand-in for the computer's wireless network
// ("KR-Office", WPA2 personal, its password stored) and the test Secret
// Service. The pane is worked as a user works it: the settings window opened,
// its Wi-Fi item and the pane's buttons clicked, the sheets answered; what it
// shows is read from its widgets. What the scanner holds is read from the
// simulator, the keychain item and the plug-in's settings from their stores.
// Cases: enable then disable; a network the scanner does not list (the scan
// controller's error reaching the pane); a scanner enabled before and set up
// since for another network (shown so, then reconfigured).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "KRConsoleLines.h"
#include "KRDevCtl.h"
#include "KRHostId.h"
#include "KRKeychain.h"
#include "KRMVBundleController.h"
#include "KRMainController.h"
#include "KRNotificationCenter.h"
#include "KRScanController.h"
#include "KRTraceRing.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrKeychain.h"
#include "KrPrefs.h"
#include "KrStringFormat.h"
#include "KrTestKeyring.h"
#include "KrTestNetSim.h"
#include "KrTestSandbox.h"
#include "KrWiFiSource.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The computer's network, one of the access points the simulated scanner lists.
constexpr char kNetwork[] = "KR-Office";
constexpr char kNetworkKey[] = "office-key-1";
// This computer's wireless address (the plug-in's "Host ID") and the host
// identifier the manager makes of it and registers on the scanner.
constexpr char kHostMac[] = "aa:bb:cc:dd:ee:0f";
constexpr char kHostMacAsScannerHoldsIt[] = "AA:BB:CC:DD:EE:0F";
constexpr char kHostIdText[] = "aabbccddee0f0000";
constexpr char kScannerPassword[] = "Pane-Pass-7";
// The scanner's address once it has joined a network (its network side listens on loopback).
constexpr char kScannerAddress[] = "127.0.0.1";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

// A text value of a dictionary (readable in a failure message).
std::string text(const QVariantMap& map, const char* key) {
  return map.value(QString::fromLatin1(key)).toString().toStdString();
}

// Runs the main loop until `done` holds; false when `timeout` passes first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// A text of the plug-in's string table, as the pane shows it (a detail text
// is formatted with its arguments, a status line is not).
QString plugInText(const char* key) {
  static const kr::bundle::KrBundle bundle((kr::test::managerApp() / kKRMVPlugInBundleRelativePath).string());
  return QString::fromStdString(bundle.localizedStringOrKey(key));
}
QString plugInDetail(const char* key, const QVariantList& args = {}) {
  return kr::bundle::formatLocalized(plugInText(key), args);
}

// This computer's interfaces as the host identifier reads them: "en0" with its wireless address.
class Interfaces final : public KRNetInterfaceList {
 public:
  bool entries(std::vector<KRNetInterfaceEntry>* out) override {
    *out = {{"en0", kKRLinkLevelFamily, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f}}};
    return true;
  }
};

// The hub without the helper message applications (programs of their own,
// which the pane does not reach).
class Hub final : public KRUIController {
 protected:
  bool createHelperBridges() override { return true; }
};

// The device information the plug-in hands its panes ("Update device info"),
// in order. The plug-in posts it on the main thread.
class DeviceInfoSeen {
 public:
  DeviceInfoSeen()
      : token_(center().addObserver(QString::fromLatin1(kKRMVNoteUpdateDeviceInfo), nullptr,
                                    [this](const KRNotification& n) {
                                      const QVariantMap state = n.userInfo.value_or(QVariantMap());
                                      if (!state.value(QString::fromLatin1(kKRMVKeyDeviceConnectInfo)).toBool()) return;
                                      std::lock_guard<std::mutex> lock(mutex_);
                                      infos_.push_back(state.value(QString::fromLatin1(kKRMVKeyDeviceInfo)).toMap());
                                    })) {}
  ~DeviceInfoSeen() { center().removeObserver(token_); }
  DeviceInfoSeen(const DeviceInfoSeen&) = delete;
  DeviceInfoSeen& operator=(const DeviceInfoSeen&) = delete;

  // The last connected scanner's information with `key` set to `value` (empty when none yet).
  QVariantMap lastWith(const char* key, const QVariant& value) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = infos_.rbegin(); it != infos_.rend(); ++it)
      if (it->value(QString::fromLatin1(key)) == value) return *it;
    return {};
  }

 private:
  KRObserverToken token_;
  mutable std::mutex mutex_;
  std::vector<QVariantMap> infos_;
};

// What the pane shows: its status line, detail text, spinner and buttons.
struct Shown {
  QString status;
  QString detail;
  bool busy = false;
  bool enable = false;
  bool disable = false;
  bool reconfigure = false;
  bool operator==(const Shown& o) const {
    return status == o.status && detail == o.detail && busy == o.busy && enable == o.enable &&
           disable == o.disable && reconfigure == o.reconfigure;
  }
};
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "status \"" << s.status.toStdString() << "\" detail \"" << s.detail.toStdString() << "\""
      << (s.busy ? " busy" : "") << (s.enable ? " [Enable]" : "") << (s.disable ? " [Disable]" : "")
      << (s.reconfigure ? " [Reconfigure]" : "");
}

// Wi-Fi scanning off, the scanner on USB and the computer on `network`: Enable is offered.
Shown offOnUSB(const char* network = kNetwork) {
  return {plugInText("IDS_STATUS_WIFI_SCAN_OFF"),
          plugInDetail("IDS_STATUS_SCANNER_WIFI_OFF_DETAIL", {QString::fromLatin1(network)}), false, true, false,
          false};
}
// Wi-Fi scanning on: the scanner is set up for this computer and its network
// and was found there; it may be unplugged. Disable is offered.
Shown onAndFound() {
  return {plugInText("IDS_STATUS_WIFI_SCAN_ON"), plugInDetail("IDS_STATUS_UNPULG_USB_DETAIL"), false, false, true,
          false};
}

class WifiPaneHandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager's trace log, as its main() starts it first.
    InitLog();
    const std::string reason = kr::test::ensureTestKeyring();
    ASSERT_TRUE(reason.empty()) << reason;
    // A MAC address of this run (runs share the keyring), as the scanner reports it.
    mac_ = upper(kr::test::freshKeychainIdentity());
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    // The computer is on a wireless network (the manager's reachability follows this file).
    const fs::path reachable = kr::test::freshDir("pane") / "reachable";
    kr::test::writeFile(reachable, "1\n");
    ASSERT_EQ(setenv("KR_REACHABILITY_FILE", reachable.c_str(), 1), 0);

    // The scanner: on USB (the watched folder) and on loopback, not yet set up for Wi-Fi scanning.
    kr::test::KrTestNetSimOptions options;
    options.usb = true;
    options.notifyPort = kr::test::freeUdpPort();  // its power-on notices go to nobody
    ASSERT_TRUE(sim_.start("pane-sim", options));
    for (const std::string& line : {"set netsetup mac " + mac_, std::string("set netsetup address ") + kScannerAddress,
                                    std::string("set scanner-password ") + kScannerPassword})
      ASSERT_TRUE(sim_.control(line));
    ASSERT_EQ(sim_.ask("get netsetup wifi"), "ok none");

    // The user defaults: this computer's address as the plug-in keeps it, the
    // reception port to start from and where the network searches go.
    kr::prefs::KrPrefsDomain defaults = domain();
    ASSERT_EQ(defaults.setValue(QStringLiteral("Host ID"), QString::fromLatin1(kHostMac)), kr::prefs::PrefsStatus::Ok);
    ASSERT_EQ(defaults.setValue(QStringLiteral("PortID"), int(kr::test::freeUdpPort())), kr::prefs::PrefsStatus::Ok);
    ASSERT_EQ(defaults.setValue(QStringLiteral("WifiSearchDestination"),
                                QString::fromStdString(sim_.searchDestination())),
              kr::prefs::PrefsStatus::Ok);

    wifi_->network = {true, kNetwork, kNetwork, kr::wifi::kKrWiFiSecurityWpa2Personal, "wlan0"};
    wifi_->forSsid = kNetwork;
    wifi_->personal = {kr::wifi::kKrWiFiCredentialsFound, {}, kNetworkKey};

    // The three objects of the main nib, started as the manager starts them.
    hub_ = std::make_unique<Hub>();
    scan_ = std::make_unique<KRScanController>(hub_.get());
    delegate_ = std::make_unique<KRMainController>(hub_.get(), scan_.get());
    delegate_->setNetInterfaceList(&interfaces_);
    delegate_->awakeFromNib();
    ASSERT_FALSE(delegate_->hasTerminated());
    ASSERT_EQ(delegate_->errCode(), 0u);
    ASSERT_NE(hub_->getMavlorinBundle(), nullptr);
    // The launch steps this path needs: the reception port and the host identifier.
    port_ = delegate_->openReceptionPort();
    ASSERT_NE(port_, 0);
    delegate_->determineHostID();
    ASSERT_EQ(delegate_->hostIDText(), kHostIdText);

    // The scanner arrives over USB and the plug-in is told.
    ASSERT_TRUE(pumpUntil([&] {
      return scan_->m_DeviceCtl && scan_->m_DeviceCtl->GetDeviceConnectStatus() &&
             !devices_.lastWith(kKRMVKeyConnectedType, 1).isEmpty();
    }, 30s));
  }

  void TearDown() override {
    if (delegate_ && !delegate_->hasTerminated()) delegate_->applicationWillTerminate();
    delegate_.reset();
    scan_.reset();
    hub_.reset();
    sim_.stop();
    unsetenv("KR_REACHABILITY_FILE");
    TerminateLog();
    // An item a failed case left behind.
    if (!mac_.empty())
      for (const kr::keychain::KcItem& item : scannerItems()) kr::keychain::defaultKeychain()->remove(item);
  }

  static kr::prefs::KrPrefsDomain domain() {
    return kr::prefs::KrPrefsDomain(QString::fromStdString(kr::bundle::mainBundleIdentifierOr("")));
  }
  static QVariant userDefault(const char* key) {
    return domain().value(QString::fromLatin1(key)).value_or(QVariant());
  }

  static QWidget* settingsWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("SettingWindow")) return w;
    return nullptr;
  }
  template <class T>
  static T* paneChild(const char* name) {
    QWidget* window = settingsWindow();
    return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  static QPushButton* button(const char* name) { return paneChild<QPushButton>(name); }

  // The keychain items labelled with the scanner's address, and their secrets.
  std::vector<kr::keychain::KcItem> scannerItems() const {
    kr::keychain::KcAttributes query;
    query.label = mac_;
    std::vector<kr::keychain::KcItem> items;
    if (kr::keychain::defaultKeychain()->search(query, &items) != kr::keychain::KcStatus::Ok) items.clear();
    return items;
  }
  std::vector<std::string> scannerItemSecrets() const {
    std::vector<std::string> out;
    for (const kr::keychain::KcItem& item : scannerItems()) {
      kr::keychain::KcSecret secret;
      if (kr::keychain::defaultKeychain()->read(item, &secret) == kr::keychain::KcStatus::Ok)
        out.emplace_back(reinterpret_cast<const char*>(secret.data()), secret.size());
    }
    return out;
  }

  // The settings window opened (as the plug-in's popover opens it) on its Wi-Fi pane.
  void openWifiPane() {
    center().postNotificationName(QString::fromLatin1(kKRMVNoteOpenSettingWindow), nullptr);
    ASSERT_TRUE(pumpUntil([] { return settingsWindow() && settingsWindow()->isVisible(); }, 10s));
    auto* item = paneChild<QToolButton>("Wi-Fi");
    ASSERT_NE(item, nullptr);
    item->click();
    ASSERT_NE(button("enableWifiScanningBtn"), nullptr);
  }

  static Shown shown() {
    Shown s;
    QPushButton* enable = button("enableWifiScanningBtn");
    if (!enable) return s;
    QWidget* view = enable->parentWidget();
    const auto label = [view](const char* name) {
      const QLabel* l = view->findChild<QLabel*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
      return l ? l->text() : QString();
    };
    s.status = label("status");
    s.detail = label("detailTextView");
    const QWidget* spinner = view->findChild<QWidget*>(QStringLiteral("ProgressIndicatorView"));
    s.busy = spinner && !spinner->isHidden();
    s.enable = !enable->isHidden();
    s.disable = !button("disableWifiScanningBtn")->isHidden();
    s.reconfigure = !button("reconfigureWifiScanningBtn")->isHidden();
    return s;
  }
  // Waits until the pane shows `expected`; the last display otherwise.
  ::testing::AssertionResult waitShown(const Shown& expected, std::chrono::milliseconds timeout = 60s) {
    if (pumpUntil([&] { return shown() == expected; }, timeout)) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "the pane shows ";
    PrintTo(shown(), &out);
    out << "; expected ";
    PrintTo(expected, &out);
    ::testing::AssertionResult failure = ::testing::AssertionFailure() << out.str();
    if (QMessageBox* box = visibleSheet()) failure << "; an alert is up: " << box->informativeText().toStdString();
    return failure;
  }

  // The alert sheet up on the settings window (null when none).
  static QMessageBox* visibleSheet() {
    QWidget* window = settingsWindow();
    if (!window) return nullptr;
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
      if (box->isVisible()) return box;
    return nullptr;
  }

  // Clicks a pane button from the event loop, as a user's click comes.
  static void click(const char* name) {
    QPushButton* b = button(name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(!b->isHidden() && b->isEnabled()) << name;
    QTimer::singleShot(0, b, [b] { b->click(); });
  }

  std::string mac_;
  uint16_t port_ = 0;
  kr::test::KrTestNetSim sim_;
  kr::wifi::ScopedWiFiStandIn wifi_;
  Interfaces interfaces_;
  DeviceInfoSeen devices_;
  std::unique_ptr<Hub> hub_;
  std::unique_ptr<KRScanController> scan_;
  std::unique_ptr<KRMainController> delegate_;
};

TEST_F(WifiPaneHandOver, EnableWritesTheNetworkIntoTheScannerOverUSBAndDisableForgetsIt) {
  kr::test::KRConsoleLines console;
  ASSERT_NO_FATAL_FAILURE(openWifiPane());

  // The refresh ("Get Scanner Info", 'Uwfi', the hub's thread reading the
  // scanner over USB) reaches the pane through the plug-in's device information.
  const QString mac = QString::fromStdString(mac_);
  ASSERT_TRUE(pumpUntil([&] { return !devices_.lastWith("Scanner Mac Address", mac).isEmpty(); }));
  const QVariantMap read = devices_.lastWith("Scanner Mac Address", mac);
  EXPECT_EQ(text(read, "Scanner Name"), "KorrivanYumboMV");
  EXPECT_EQ(read.value(kKRMVKeyConnectedType).toInt(), 1);
  EXPECT_EQ(read.value("PortID").toInt(), port_);
  // On no network yet: no address, no access point, no computer registered.
  EXPECT_EQ(text(read, "Scanner IP"), "0.0.0.0");
  EXPECT_EQ(text(read, "Wi-Fi ssid"), "");
  EXPECT_EQ(text(read, "Computer Mac Address"), "");
  ASSERT_TRUE(waitShown(offOnUSB()));
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(mac), -25300);

  // Enable: the delegate's enable thread writes the setup over USB, 'Eass'
  // answers the plug-in, the pane stores the scanner's password and asks for
  // the scanner again, the hub finds it on the network.
  ASSERT_NO_FATAL_FAILURE(click("enableWifiScanningBtn"));
  ASSERT_TRUE(pumpUntil([] { return shown().busy; }, 10s));
  ASSERT_TRUE(waitShown(onAndFound()));

  // The scanner holds the access point with its key, this computer's host
  // identifier and the reception port.
  EXPECT_EQ(sim_.ask("get netsetup wifi"),
            std::string("ok ssid=") + kNetwork + " auth=WPA2 cipher=AES key=" + kNetworkKey);
  EXPECT_EQ(sim_.ask("get netsetup hostids"), std::string("ok ") + kHostIdText + ":0000000000000000");
  EXPECT_EQ(sim_.ask("get netsetup port"), "ok " + std::to_string(port_));
  EXPECT_EQ(sim_.ask("get netsetup session"), "ok free");
  // Read back over USB after the enable: the scanner on this computer's network, registered to it.
  const QVariantMap after = devices_.lastWith("Wi-Fi ssid", kNetwork);
  EXPECT_EQ(text(after, "Computer Mac Address"), kHostMacAsScannerHoldsIt);
  EXPECT_EQ(text(after, "Scanner IP"), kScannerAddress);

  // The scanner's password in its Wi-Fi password item, read as the manager reads it.
  QString stored;
  EXPECT_EQ(copyPassword(&stored, mac, mac), 0);
  EXPECT_EQ(stored.toStdString(), kScannerPassword);
  // The scanner's address in "WiFi" and "WiFi Enabled" of the user defaults.
  const QVariantMap entry{{"Scanner Mac Address", mac}, {"Scanner IP", kScannerAddress}};
  EXPECT_EQ(userDefault("WiFi").toMap(), entry);
  EXPECT_EQ(userDefault("WiFi Enabled").toList(), QVariantList{entry});

  // Disable, confirmed in the pane's sheet.
  ASSERT_NO_FATAL_FAILURE(click("disableWifiScanningBtn"));
  QMessageBox* sheet = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (sheet = visibleSheet()) != nullptr; }, 10s));
  EXPECT_EQ(sheet->informativeText().toStdString(), plugInText("IDS_STATUS_ALERT_HELP_INFO").toStdString());
  ASSERT_NE(sheet->defaultButton(), nullptr);
  EXPECT_EQ(sheet->defaultButton()->text().toStdString(), plugInText("IDS_STATUS_ALERT_OK_BUTTON_TITLE").toStdString());
  sheet->defaultButton()->click();
  ASSERT_TRUE(waitShown(offOnUSB()));

  // The item and the entries are gone.
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(mac), -25300);
  EXPECT_EQ(copyPassword(&stored, mac, mac), kKRKeychainItemAbsent);
  const QVariantMap wifi = userDefault("WiFi").toMap();
  EXPECT_FALSE(wifi.contains("Scanner Mac Address"));
  EXPECT_FALSE(wifi.contains("Scanner IP"));
  EXPECT_EQ(userDefault("WiFi Enabled").toList(), QVariantList{});

  // Neither the scanner's password nor the network's key reached a console line.
  for (const std::string& line : console.lines()) {
    EXPECT_EQ(line.find(kScannerPassword), std::string::npos) << line;
    EXPECT_EQ(line.find(kNetworkKey), std::string::npos) << line;
  }
}

TEST_F(WifiPaneHandOver, ANetworkTheScannerDoesNotListEndsWithTheManagersErrorAndNothingEnabled) {
  // The computer is on a network the scanner cannot see.
  constexpr char kElsewhere[] = "KR-Elsewhere";
  wifi_->network = {true, kElsewhere, kElsewhere, kr::wifi::kKrWiFiSecurityWpa2Personal, "wlan0"};
  wifi_->forSsid = kElsewhere;
  ASSERT_NO_FATAL_FAILURE(openWifiPane());
  const QString mac = QString::fromStdString(mac_);
  ASSERT_TRUE(pumpUntil([&] { return !devices_.lastWith("Scanner Mac Address", mac).isEmpty(); }));
  ASSERT_TRUE(waitShown(offOnUSB(kElsewhere)));

  ASSERT_NO_FATAL_FAILURE(click("enableWifiScanningBtn"));
  // The scan controller's 4097 comes back through 'Eass' as the pane's error sheet.
  QMessageBox* sheet = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (sheet = visibleSheet()) != nullptr; }));
  EXPECT_EQ(sheet->informativeText().toStdString(),
            plugInText("IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR").toStdString());
  ASSERT_NE(sheet->defaultButton(), nullptr);
  sheet->defaultButton()->click();
  EXPECT_TRUE(waitShown(offOnUSB(kElsewhere)));

  // The scanner took this computer's registration and nothing else.
  EXPECT_EQ(sim_.ask("get netsetup hostids"), std::string("ok ") + kHostIdText + ":0000000000000000");
  EXPECT_EQ(sim_.ask("get netsetup wifi"), "ok none");
  EXPECT_NE(sim_.ask("get netsetup port"), "ok " + std::to_string(port_));
  EXPECT_EQ(sim_.ask("get netsetup session"), "ok free");
  // Nothing counts as enabled.
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(mac), -25300);
  EXPECT_FALSE(userDefault("WiFi").toMap().contains("Scanner Mac Address"));
  EXPECT_EQ(userDefault("WiFi Enabled").toList(), QVariantList{});
}

TEST_F(WifiPaneHandOver, AScannerEnabledForAnotherNetworkShowsThatNetworkAndReconfigureReplacesItsItem) {
  // Enabled before (its item holds the password of then), and set up since for
  // another of the access points it lists, still registered to this computer.
  const QString mac = QString::fromStdString(mac_);
  ASSERT_EQ(savePassword(QStringLiteral("pass-of-then"), mac, mac), 0);
  ASSERT_TRUE(sim_.control("set netsetup wifi KR-Guest OPEN NONE"));
  ASSERT_TRUE(sim_.control(std::string("set netsetup hostid add ") + kHostIdText));
  ASSERT_NO_FATAL_FAILURE(openWifiPane());

  // The scanner's own network, read over USB, is what the pane names.
  ASSERT_TRUE(pumpUntil([&] { return !devices_.lastWith("Wi-Fi ssid", "KR-Guest").isEmpty(); }));
  const QVariantMap read = devices_.lastWith("Wi-Fi ssid", "KR-Guest");
  EXPECT_EQ(text(read, "Wi-Fi Security"), "OPEN");
  EXPECT_EQ(text(read, "Scanner IP"), kScannerAddress);
  EXPECT_EQ(text(read, "Computer Mac Address"), kHostMacAsScannerHoldsIt);
  const Shown otherNetwork{plugInText("IDS_STATUS_CONNECT_SCANNER_FAILED"),
                           plugInDetail("IDS_STATUS_USB_ON_WIFI_OFF_DETAIL", {QStringLiteral("KR-Guest")}),
                           false, false, true, true};
  ASSERT_TRUE(waitShown(otherNetwork));

  // Reconfigure: the computer's network goes into the scanner, the item of
  // then is replaced by one with the scanner's password.
  ASSERT_NO_FATAL_FAILURE(click("reconfigureWifiScanningBtn"));
  ASSERT_TRUE(waitShown(onAndFound()));
  EXPECT_EQ(sim_.ask("get netsetup wifi"),
            std::string("ok ssid=") + kNetwork + " auth=WPA2 cipher=AES key=" + kNetworkKey);
  EXPECT_EQ(scannerItemSecrets(), std::vector<std::string>{kScannerPassword});
}

}  // namespace
