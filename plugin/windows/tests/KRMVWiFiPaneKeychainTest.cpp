// Enabling Wi-Fi scanning the whole way through: the principal object, its
// settings window and the Wi-Fi pane, a stand-in network ("Home", WPA2
// personal, its password stored) and a stand-in manager that answers the
// pane's notifications as the real one does, against a real Secret Service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "KRMVBundleControllerImpl.h"
#include "KRMVCommonFuc.h"
#include "KRMVMessage.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KRMVWiFiSettingController.h"
#include "KRMVWindowTestSupport.h"
#include "KRNotificationCenter.h"
#include "KrKeychain.h"
#include "KrScreenGeometry.h"
#include "KrTestKeyring.h"
#include "KrWiFiSource.h"

using namespace std::chrono_literals;

namespace {

constexpr char kScannerIP[] = "192.168.1.20";
constexpr char kHostID[] = "aa:bb:cc:dd:ee:0f";

KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

// The secrets of the keychain items labelled `label`.
std::vector<std::string> secretsOf(const QString& label) {
  auto keychain = kr::keychain::defaultKeychain();
  kr::keychain::KcAttributes query;
  query.label = label.toStdString();
  std::vector<kr::keychain::KcItem> items;
  std::vector<std::string> out;
  if (keychain->search(query, &items) != kr::keychain::KcStatus::Ok) return out;
  for (const auto& item : items) {
    kr::keychain::KcSecret secret;
    if (keychain->read(item, &secret) == kr::keychain::KcStatus::Ok)
      out.emplace_back(reinterpret_cast<const char*>(secret.data()), secret.size());
  }
  return out;
}

class WiFiPaneKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = kr::test::ensureTestKeyring();
    ASSERT_TRUE(reason.empty()) << reason;
    mac_ = QString::fromStdString(kr::test::freshKeychainIdentity());
    krmv::test::useStagedBundles();
    KRMVWiFiSettingController::setSuccessBlockDuration(0ms);
    KRMVWiFiSettingController::setCredentialPromptPresenter([this](const KRMVWiFiCredentialPrompt&) {
      ++prompts_;
      return kKRMVAlertAlternateReturn;
    });
    KRMVMessage::setAlertPresenter([this](const KRMVAlertRequest&) {
      ++alerts_;
      return kKRMVAlertDefaultReturn;
    });
    wifi_->network = {true, "Home", "Home", kr::wifi::kKrWiFiSecurityWpa2Personal, "wlan0"};
    wifi_->forSsid = "Home";
    wifi_->personal = {kr::wifi::kKrWiFiCredentialsFound, {}, "home-pw"};
    ASSERT_TRUE(principal_.loadNib());
    principal_.settingsInfo()->setComputerMacAdd(QString::fromLatin1(kHostID));

    // The manager: it writes the network into the scanner and answers with the
    // scanner's password; asked for the scanner's information, it reads it
    // (after an enable, the scanner is on the computer's network and found there).
    observers_.push_back(center().addObserver(QString::fromLatin1(kKRMVNoteEnableWiFiScanning), nullptr,
                                              [this](const KRNotification& n) {
                                                requests_.push_back(n.userInfo.value_or(QVariantMap{}));
                                                QTimer::singleShot(0, qApp, [this] {
                                                  enabledOnScanner_ = true;
                                                  principal_.wifiScanningIsSucceed(0, QStringLiteral("scanner-pw"));
                                                });
                                              }));
    observers_.push_back(center().addObserver(
        QString::fromLatin1(kKRMVNoteGetScannerInfo), nullptr, [this](const KRNotification& n) {
          const bool afterEnable = n.userInfo && n.userInfo->value(kKRMVKeyEnableWIFIScanningButton).toBool();
          QTimer::singleShot(0, qApp, [this, afterEnable] {
            if (afterEnable) principal_.deviceIsFoundInNet(true);
            principal_.updateDeviceInfo(scanner(), true);
          });
        }));
  }
  void TearDown() override {
    for (KRObserverToken t : observers_) center().removeObserver(t);
    if (!mac_.isEmpty()) {
      KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername(mac_.toUpper());
      KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername(mac_);
    }
    principal_.closeMainWindow();
    KRMVWiFiSettingController::setSuccessBlockDuration(-1ms);
    KRMVWiFiSettingController::setCredentialPromptPresenter({});
    KRMVMessage::setAlertPresenter({});
  }

  // What the manager reads from the scanner over USB.
  QVariantMap scanner() const {
    return {{"Connected Type", 1},
            {"Scanner Mac Address", mac_},
            {"Scanner IP", kScannerIP},
            {"Wi-Fi ssid", enabledOnScanner_ ? "Home" : "Office"},
            {"Wi-Fi Security", "WPA2"},
            {"Scanner Password", enabledOnScanner_ ? "scanner-pw" : ""},
            {"Computer Mac Address", enabledOnScanner_ ? kHostID : ""},
            {"Get Scanner info succeed", true},
            {"Should update firmware version", 0},
            {"PortID", 54220}};
  }

  kr::geometry::ScopedScreenGeometry screen_{{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
  kr::wifi::ScopedWiFiStandIn wifi_;
  QString mac_;
  KRMVBundleControllerImpl principal_;
  std::vector<KRObserverToken> observers_;
  std::vector<QVariantMap> requests_;
  bool enabledOnScanner_ = false;
  int prompts_ = 0;
  int alerts_ = 0;
};

}  // namespace

TEST_F(WiFiPaneKeychainTest, EnablingStoresTheScannersPasswordAndListsTheScanner) {
  principal_.updateDeviceInfo(scanner(), true);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteOpenSettingWindow), nullptr);
  KRMVSettingWndCtroller* ctl = principal_.settingWndController();
  ASSERT_NE(ctl->window(), nullptr);
  ctl->toolbarItemClicked(ctl->window()->toolbarItemWithTag(KRMVSettingWndCtroller::kPaneWiFi));
  KRMVWiFiSettingController* pane = ctl->wifiSettingCtl();
  pane->pollWiFiSettings();
  ASSERT_TRUE(krmv::test::spinUntil([&] { return std::string(pane->displayRow()) == "B5" && !ctl->isAnimating(); }));
  EXPECT_FALSE(pane->wiFiScanningEnabled());
  krmv::test::saveArtifact(ctl->window(), QStringLiteral("wifi-pane-before-enable"));

  pane->settingView()->enableWifiScanningBtn()->click();
  EXPECT_TRUE(ctl->isWiFiSetting());
  ASSERT_TRUE(krmv::test::spinUntil([&] { return !requests_.empty() && !pane->isBusy(); }, 30s));

  // The request holds exactly these keys (the scanner reported no password yet).
  const QString upper = mac_.toUpper();
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0], (QVariantMap{{"Wi-Fi ssid", "Home"},
                                       {"Computer Mac Address", "aabbccddee0f0000"},
                                       {"Wi-Fi Security", "WPA2"},
                                       {"Wi-Fi Enctype", "AES"},
                                       {"Wi-Fi Password", "home-pw"},
                                       {"Scanner Mac Address", upper},
                                       {"Scanner IP", kScannerIP}}));
  EXPECT_EQ(wifi_->personalLookups, 1);
  EXPECT_EQ(prompts_, 0);
  EXPECT_EQ(alerts_, 0);

  // The keychain holds the scanner's item (labelled with its upper-case address) with its password.
  EXPECT_EQ(secretsOf(upper), std::vector<std::string>{"scanner-pw"});
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(mac_), -25300);
  // "WiFi Enabled" lists the scanner, in the model and in the stored settings.
  const QVariantList listed{QVariantMap{{"Scanner Mac Address", upper}, {"Scanner IP", kScannerIP}}};
  EXPECT_EQ(principal_.settingsInfo()->arrWiFiEnabled(), listed);
  QVariantMap stored;
  ASSERT_EQ(KRMVSettingsInfo::preferencesDomain().read(&stored), kr::prefs::PrefsStatus::Ok);
  EXPECT_EQ(stored.value("WiFi Enabled").toList(), listed);

  // The operation is over: the window may leave the pane, which shows the scanner ready.
  EXPECT_FALSE(ctl->isWiFiSetting());
  EXPECT_TRUE(pane->wiFiScanningEnabled());
  EXPECT_STREQ(pane->displayRow(), "B8");
  krmv::test::saveArtifact(ctl->window(), QStringLiteral("wifi-pane-after-enable"));
}
