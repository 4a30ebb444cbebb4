// What the Wi-Fi pane's tests share: a stand-in network ("Home", WPA2
// personal, its password stored), an in-memory keychain, answered alerts and
// credential prompts, recordings of what the pane posts, a settings model
// with a host identifier, and helpers that post what the principal object
// posts. The pane is made on first use, as the window makes it, after one poll.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVMessage.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KRMVWiFiSettingController.h"
#include "KRMVWindowTestSupport.h"
#include "KRNotificationCenter.h"
#include "KrKeychainRecording.h"
#include "KrScreenGeometry.h"
#include "KrWiFiSource.h"

namespace krmv::wifipane_test {

using namespace std::chrono_literals;
using namespace kr::wifi;

constexpr char kScannerMac[] = "0a:11:22:33:44:5f";  // as the manager reports it
constexpr char kScannerMacUpper[] = "0A:11:22:33:44:5F";
constexpr char kScannerIP[] = "192.168.1.20";
constexpr char kHostID[] = "aa:bb:cc:dd:ee:0f";
constexpr char kHostIDAsRequested[] = "aabbccddee0f0000";

inline QString tr(const char* key) { return KRMVCommonFuc::localizedString(QString::fromLatin1(key)); }
inline QString text(const char* key, const QVariantList& args = {}) { return krmv::formatMessage(tr(key), args); }

inline KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

// Every post of one notification name, optionally answered.
class PostRecorder {
 public:
  explicit PostRecorder(const char* name)
      : token_(center().addObserver(QString::fromLatin1(name), nullptr, [this](const KRNotification& n) {
          posts.push_back(n);
          if (onPost) onPost(n);
        })) {}
  ~PostRecorder() { center().removeObserver(token_); }
  PostRecorder(const PostRecorder&) = delete;
  PostRecorder& operator=(const PostRecorder&) = delete;

  std::vector<KRNotification> posts;
  std::function<void(const KRNotification&)> onPost;

 private:
  KRObserverToken token_;
};

// The settings window as the pane sees it.
class FakeWindow : public KRMVWiFiSettingDelegate {
 public:
  void wifiIsSetting(bool setting) override {
    history.push_back(setting);
    threads.push_back(QThread::currentThread());
  }
  bool settingWndStatus() const override { return inFront; }
  std::vector<bool> history;
  std::vector<QThread*> threads;
  bool inFront = false;
};

// The scanner's Wi-Fi facts in a device information.
inline QVariantMap sameSetUp() {
  // The computer identifier in another case than the model's: compared upper-cased.
  return {{"Scanner IP", kScannerIP}, {"Computer Mac Address", "AA:bb:CC:dd:EE:0f"}, {"Wi-Fi ssid", "Home"},
          {"Wi-Fi Security", "WPA2"}, {"Scanner Password", "scan-old"}};
}
inline QVariantMap otherNetwork() {
  QVariantMap m = sameSetUp();
  m.insert("Wi-Fi ssid", "Office");
  return m;
}
inline QVariantMap ipOnly() { return {{"Scanner IP", kScannerIP}, {"Wi-Fi ssid", ""}, {"Wi-Fi Security", ""}}; }

class WiFiPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    krmv::test::useStagedBundles();
    kr::keychain::setDefaultKeychain(keychain_);
    KRMVMessage::setAlertPresenter([this](const KRMVAlertRequest& r) {
      alerts_.push_back(r);
      if (r.kind == KRMVAlertRequest::Kind::Sheet && r.didEnd) r.didEnd(sheetAnswer_);
      return sheetAnswer_;
    });
    KRMVWiFiSettingController::setCredentialPromptPresenter([this](const KRMVWiFiCredentialPrompt& p) {
      prompts_.push_back(p);
      EXPECT_TRUE(p.accessoryView->password()->text().isEmpty()) << "fields are emptied before a prompt";
      return answerPrompt_ ? answerPrompt_(p) : kKRMVAlertAlternateReturn;
    });
    KRMVWiFiSettingController::setSuccessBlockDuration(0ms);
    model_ = KRMVSettingsInfo::create();
    ASSERT_NE(model_, nullptr);
    model_->setComputerMacAdd(QString::fromLatin1(kHostID));
    setNetwork("Home", kKrWiFiSecurityWpa2Personal);
    wifi_->personal = {kKrWiFiCredentialsFound, {}, "home-pw"};
  }
  void TearDown() override {
    pane_.reset();
    KRMVMessage::setAlertPresenter({});
    KRMVWiFiSettingController::setCredentialPromptPresenter({});
    KRMVWiFiSettingController::setSuccessBlockDuration(-1ms);
    KRMVWiFiSettingController::setHoldDuration(-1ms);
    KRMVWiFiSettingController::setCommandRunner({});
    KRMVWiFiSettingController::setNetworkSettingsCommand({});
    krmv::setHelpOpener({});
    kr::keychain::setDefaultKeychain(nullptr);
  }

  void setNetwork(const QString& ssid, int64_t security) {
    wifi_->network = {true, ssid, ssid.toUtf8(), security, "wlan0"};
    wifi_->forSsid = ssid.toUtf8();
  }
  // The scanner counts as enabled: its Wi-Fi password item exists.
  void storeScannerItem(const QString& password = "scan-old") {
    ASSERT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername(kScannerMacUpper, password), 0);
  }
  // The secrets of the items labelled `label`.
  std::vector<std::string> itemSecrets(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& s : keychain_->items())
      if (s.item.label == label) out.emplace_back(reinterpret_cast<const char*>(s.secret.data()), s.secret.size());
    return out;
  }

  // The pane, made on first use as the window makes it, after one poll.
  KRMVWiFiSettingController& pane() {
    if (!pane_) {
      pane_ = std::make_unique<KRMVWiFiSettingController>(&parent_);
      pane_->setWifiDelegate(&window_);
      pane_->setSettingsInfo(model_.get());
      pane_->pollWiFiSettings();
    }
    return *pane_;
  }
  KRMVWiFiSettingView& view() { return *pane().settingView(); }
  // A new pane (the old one and what it recorded go).
  void freshPane() {
    pane_.reset();
    window_ = FakeWindow();
  }

  // A new pane with a keychain of its own: the computer on the network "Home"
  // of `security` (or on none), the scanner enabled or not and found on the
  // network or not.
  void freshPaneFor(bool onNetwork, int64_t security, bool enabled, bool found) {
    freshPane();
    keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain_);
    if (onNetwork)
      setNetwork("Home", security);
    else
      wifi_->network = {};
    if (enabled) storeScannerItem();
    pane().setScannerFoundInWifiNet(found);
  }

  // "Update device info" as the principal object posts it.
  void deviceInfo(int connectedType, const QVariantMap& facts = {}, bool connected = true, int32_t firmware = 0) {
    QVariantMap info = facts;
    info.insert("Connected Type", connectedType);
    info.insert("Scanner Mac Address", kScannerMac);
    info.insert("Should update firmware version", firmware);
    center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdateDeviceInfo), nullptr,
                                  QVariantMap{{kKRMVKeyDeviceInfo, info}, {kKRMVKeyDeviceConnectInfo, connected}});
  }
  void disconnected() {
    center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdateDeviceInfo), nullptr,
                                  QVariantMap{{kKRMVKeyDeviceInfo, QVariantMap()}, {kKRMVKeyDeviceConnectInfo, false}});
  }
  // "Wi-Fi Setting finished" as the principal object posts it.
  void finished(const std::optional<QVariantMap>& userInfo) {
    center().postNotificationName(QString::fromLatin1(kKRMVNoteWiFiSettingFinished), nullptr, userInfo);
  }
  void answer(qlonglong code, const std::optional<QString>& scannerPassword = std::nullopt) {
    QVariantMap info{{kKRMVKeyWiFiSettingFinishedErrcode, code}};
    if (scannerPassword) info.insert(kKRMVKeyScannerPassword, *scannerPassword);
    finished(info);
  }
  // Clicks Enable (or Reconfigure) and waits for the request it posts.
  QVariantMap enableAndWaitForRequest(QPushButton* button = nullptr) {
    const size_t before = requests_.posts.size();
    (button ? button : view().enableWifiScanningBtn())->click();
    EXPECT_TRUE(krmv::test::spinUntil([&] { return requests_.posts.size() > before; }));
    if (requests_.posts.size() <= before) return {};
    return requests_.posts.back().userInfo.value_or(QVariantMap{});
  }

  kr::wifi::ScopedWiFiStandIn wifi_;
  std::shared_ptr<kr::keychain::KrKeychainRecording> keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
  std::unique_ptr<KRMVSettingsInfo> model_;
  QWidget parent_;
  FakeWindow window_;
  std::unique_ptr<KRMVWiFiSettingController> pane_;
  std::vector<KRMVAlertRequest> alerts_;
  int sheetAnswer_ = kKRMVAlertDefaultReturn;
  std::vector<KRMVWiFiCredentialPrompt> prompts_;
  std::function<int(const KRMVWiFiCredentialPrompt&)> answerPrompt_;
  PostRecorder requests_{kKRMVNoteEnableWiFiScanning};
  PostRecorder disables_{kKRMVNoteDisableWiFiScanning};
  PostRecorder scannerInfoAsks_{kKRMVNoteGetScannerInfo};
};

constexpr int64_t kWpa2 = kKrWiFiSecurityWpa2Personal;

}  // namespace krmv::wifipane_test
