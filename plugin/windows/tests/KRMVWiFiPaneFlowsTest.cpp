// The Wi-Fi pane's operations: the enable request for each kind of network
// and its credential prompts, the inputs that must post nothing, the
// manager's answers (errors, success, the reconfiguration's keychain order,
// answers without their information) and disabling.
#include "KRMVWiFiPaneFixture.h"

using namespace krmv::wifipane_test;

namespace {

// ---- The enable request ---------------------------------------------------------

TEST_F(WiFiPaneTest, TheEnableRequestDescribesTheNetworkByItsSecurity) {
  const QVariantMap scanner{{"Scanner Mac Address", kScannerMacUpper}, {"Scanner IP", kScannerIP},
                            {"Scanner Password", "scan-old"}};
  auto personalRequest = [&](const char* sec, const char* enc, const char* pw) {
    QVariantMap m = scanner;
    m.insert({{"Wi-Fi ssid", "Home"}, {"Computer Mac Address", kHostIDAsRequested}, {"Wi-Fi Security", sec},
              {"Wi-Fi Enctype", enc}, {"Wi-Fi Password", pw}});
    return m;
  };
  auto enterpriseRequest = [&](const char* user, const char* pw) {
    QVariantMap m = scanner;
    m.insert({{"Wi-Fi ssid", "Home"}, {"Computer Mac Address", kHostIDAsRequested}, {"Wi-Fi Security", ""},
              {"Wi-Fi Enctype", ""}, {"Wi-Fi 8021X UserId", user}, {"Wi-Fi 8021X Password", pw},
              {"Wi-Fi 8021X anonymous", ""}, {"Wi-Fi 8021X check s32", true}});
    return m;
  };
  // Types into the prompt's fields; `reveal` clicks the check box in between.
  auto typing = [](const char* user, const char* secure, bool reveal, const char* plain) {
    return [=](const KRMVWiFiCredentialPrompt& p) {
      if (user) p.accessoryView->userName()->setText(user);
      p.accessoryView->password()->setText(secure);
      if (reveal) {
        p.accessoryView->unhideButton()->click();
        EXPECT_EQ(p.accessoryView->showPassword()->text(), QString::fromLatin1(secure));
        p.accessoryView->showPassword()->setText(plain);
      }
      return kKRMVAlertDefaultReturn;
    };
  };
  const KrWiFiCredentials none{};
  const struct {
    const char* name;
    int64_t security;
    KrWiFiCredentials personal, enterprise;
    std::function<int(const KRMVWiFiCredentialPrompt&)> prompt;
    QVariantMap expected;
    int personalLookups, enterpriseLookups;
    std::vector<KRMVWiFiCredentialPrompt::Kind> prompts;
  } cases[] = {
      {"open", kKrWiFiSecurityNone, none, none, {}, personalRequest("OPEN", "NONE", ""), 0, 0, {}},
      {"WEP", kKrWiFiSecurityWep, {0, {}, "wep-pw"}, none, {}, personalRequest("SHARED", "WEP", "wep-pw"), 1, 0, {}},
      {"WPA", kKrWiFiSecurityWpaPersonal, {0, {}, "wpa-pw"}, none, {}, personalRequest("WPA", "TKIP", "wpa-pw"), 1, 0, {}},
      {"WPA mixed", kKrWiFiSecurityWpaPersonalMixed, {0, {}, "wpa-pw"}, none, {}, personalRequest("WPA", "TKIP", "wpa-pw"),
       1, 0, {}},
      {"WPA2", kWpa2, {0, {}, "home-pw"}, none, {}, personalRequest("WPA2", "AES", "home-pw"), 1, 0, {}},
      {"WPA2 typed", kWpa2, none, none, typing(nullptr, "typed", false, nullptr), personalRequest("WPA2", "AES", "typed"), 1,
       0, {KRMVWiFiCredentialPrompt::Kind::Personal}},
      {"WPA2 typed, revealed", kWpa2, none, none, typing(nullptr, "typ", true, "typed-plain"),
       personalRequest("WPA2", "AES", "typed-plain"), 1, 0, {KRMVWiFiCredentialPrompt::Kind::Personal}},
      {"dynamic WEP", kKrWiFiSecurityDynamicWep, none, {0, "alice", "ent-pw"}, {}, enterpriseRequest("alice", "ent-pw"), 0,
       1, {}},
      {"WPA2 enterprise", kKrWiFiSecurityWpa2Enterprise, none, {0, "alice", "ent-pw"}, {},
       enterpriseRequest("alice", "ent-pw"), 0, 1, {}},
      {"WPA enterprise typed", kKrWiFiSecurityWpaEnterprise, none, none, typing("bob", "bob-pw", false, nullptr),
       enterpriseRequest("bob", "bob-pw"), 0, 1, {KRMVWiFiCredentialPrompt::Kind::Enterprise}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshPane();
    prompts_.clear();
    setNetwork("Home", c.security);
    wifi_->personal = c.personal;
    wifi_->enterprise = c.enterprise;
    wifi_->personalLookups = wifi_->enterpriseLookups = 0;
    answerPrompt_ = c.prompt;
    pane();
    deviceInfo(1, sameSetUp());
    const QVariantMap request = enableAndWaitForRequest();
    EXPECT_EQ(request, c.expected);
    EXPECT_EQ(wifi_->personalLookups, c.personalLookups);
    EXPECT_EQ(wifi_->enterpriseLookups, c.enterpriseLookups);
    ASSERT_EQ(prompts_.size(), c.prompts.size());
    for (size_t i = 0; i < prompts_.size(); ++i) {
      EXPECT_EQ(prompts_[i].kind, c.prompts[i]);
      const char* key = c.prompts[i] == KRMVWiFiCredentialPrompt::Kind::Personal ? "IDS_WIFI_ENTER_PASSWORD"
                                                                                  : "IDS_WIFI_ENTER_USERNAME_PASSWORD";
      EXPECT_EQ(prompts_[i].message, text(key, {"Home"}));
      EXPECT_EQ(prompts_[i].defaultButton, tr("IDS_BUTTON_MSG_YES"));
      EXPECT_EQ(prompts_[i].alternateButton, tr("IDS_BUTTON_MSG_CANCEL"));
    }
    // The operation runs until the answer.
    EXPECT_TRUE(pane().isBusy());
    EXPECT_EQ(pane().progressText(), tr("IDS_STATUS_ENABLE_WIFI_PROGRESS"));
    EXPECT_EQ(pane().statusImage(), KRMVWiFiLight::Busy);
    EXPECT_EQ(pane().scanningButtonClicked(), KRMVWiFiSettingController::kOperationEnable);
    EXPECT_EQ(window_.history, std::vector<bool>{true});
  }
}

TEST_F(WiFiPaneTest, TheDefaultPromptIsAModalDialogDuringWhichThePollWaits) {
  KRMVWiFiSettingController::setCredentialPromptPresenter({});
  wifi_->personal = {};
  KRMVWiFiSettingController& p = pane();
  deviceInfo(1, sameSetUp());
  bool pollWaited = false;
  QTimer::singleShot(0, qApp, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no modal prompt is up";
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
      return;
    }
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(p.personalAuthView()->isVisible());
    EXPECT_EQ(p.personalAuthView()->window(), dialog);
    // The network goes away meanwhile: the poll does not look until the prompt is answered.
    wifi_->network = {};
    p.pollWiFiSettings();
    pollWaited = p.hasWiFiConnection();
    wifi_->network = {true, "Home", "Home", kWpa2, "wlan0"};
    p.personalAuthView()->password()->setText("typed-in-dialog");
    dialog->accept();
  });
  const QVariantMap request = enableAndWaitForRequest();
  EXPECT_TRUE(pollWaited);
  EXPECT_EQ(request.value("Wi-Fi Password"), QVariant(QStringLiteral("typed-in-dialog")));
  // The accessory view is the pane's again, out of the dialog and emptied.
  EXPECT_EQ(p.personalAuthView()->parentWidget(), nullptr);
  EXPECT_TRUE(p.personalAuthView()->password()->text().isEmpty());
}

TEST_F(WiFiPaneTest, WithoutAHostIdTheRequestCarriesAnEmptyComputerAddress) {
  model_->setComputerMacAdd(QString());
  pane();
  const QVariantMap request = enableAndWaitForRequest();
  EXPECT_EQ(request.value("Computer Mac Address"), QVariant(QStringLiteral("")));
  // Nothing of the scanner is known: none of its keys.
  EXPECT_FALSE(request.contains("Scanner Mac Address"));
  EXPECT_FALSE(request.contains("Scanner IP"));
  EXPECT_FALSE(request.contains("Scanner Password"));
}

TEST_F(WiFiPaneTest, UnavailableCredentialsPostNothingAndLeaveThePaneAsItWas) {
  const struct {
    const char* name;
    KrWiFiNetwork network;
    KrWiFiCredentials personal, enterprise;
    int promptAnswer;
  } cases[] = {
      {"no network", {}, {}, {}, kKRMVAlertDefaultReturn},
      {"no raw name", {true, "Home", {}, kWpa2, "wlan0"}, {0, {}, "pw"}, {}, kKRMVAlertDefaultReturn},
      {"personal, unspecified", {true, "Home", "Home", kKrWiFiSecurityPersonal, "wlan0"}, {0, {}, "pw"}, {},
       kKRMVAlertDefaultReturn},
      {"other enterprise", {true, "Home", "Home", kKrWiFiSecurityEnterprise, "wlan0"}, {}, {0, "u", "p"},
       kKRMVAlertDefaultReturn},
      {"WPA3", {true, "Home", "Home", kKrWiFiSecurityWpa3Personal, "wlan0"}, {0, {}, "pw"}, {},
       kKRMVAlertDefaultReturn},
      {"unknown", {true, "Home", "Home", kKrWiFiSecurityUnknown, "wlan0"}, {0, {}, "pw"}, {}, kKRMVAlertDefaultReturn},
      {"password prompt cancelled", {true, "Home", "Home", kWpa2, "wlan0"}, {}, {}, kKRMVAlertAlternateReturn},
      {"802.1X prompt cancelled", {true, "Home", "Home", kKrWiFiSecurityWpa2Enterprise, "wlan0"}, {}, {},
       kKRMVAlertAlternateReturn},
      {"802.1X stored without a user name", {true, "Home", "Home", kKrWiFiSecurityWpa2Enterprise, "wlan0"}, {},
       {0, {}, "p"}, kKRMVAlertDefaultReturn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshPane();
    requests_.posts.clear();
    setNetwork("Home", kWpa2);
    KRMVWiFiSettingController& p = pane();
    deviceInfo(1, sameSetUp());
    const std::string row = p.displayRow();
    const QString detail = p.detailText();
    wifi_->network = c.network;
    wifi_->personal = c.personal;
    wifi_->enterprise = c.enterprise;
    answerPrompt_ = [&](const KRMVWiFiCredentialPrompt&) { return c.promptAnswer; };
    view().enableWifiScanningBtn()->click();
    EXPECT_EQ(window_.history, (std::vector<bool>{true, false}));
    EXPECT_FALSE(p.isBusy());
    EXPECT_TRUE(p.progressText().isNull());
    EXPECT_EQ(p.scanningButtonClicked(), KRMVWiFiSettingController::kOperationNone);
    EXPECT_EQ(p.displayRow(), row);
    EXPECT_EQ(p.detailText(), detail);
    // A good attempt afterwards posts the only request, its own.
    setNetwork("Home", kWpa2);
    wifi_->personal = {0, {}, "home-pw"};
    const QVariantMap request = enableAndWaitForRequest();
    ASSERT_EQ(requests_.posts.size(), 1u);
    EXPECT_EQ(request.value("Wi-Fi Password"), QVariant(QStringLiteral("home-pw")));
  }
}

// ---- Answers ----------------------------------------------------------------------

TEST_F(WiFiPaneTest, EachFailureCodeShowsItsMessageAndEndsTheOperation) {
  const struct {
    qlonglong code;
    const char* personal;
    const char* enterprise;
  } cases[] = {
      {16, "IDS_WIFI_SETTING_PASSWORD_WRONG_ERROR", "IDS_WIFI_SETTING_USERNAME_PASSWORD_WRONG_ERROR"},
      {4096, "IDS_WIFI_SETTING_PASSWORD_WRONG_ERROR", "IDS_WIFI_SETTING_USERNAME_PASSWORD_WRONG_ERROR"},
      {4100, "IDS_WIFI_SETTING_PASSWORD_WRONG_ERROR", "IDS_WIFI_SETTING_USERNAME_PASSWORD_WRONG_ERROR"},
      {4102, "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR", "IDS_WIFI_SETTING_USERNAME_PASSWORD_WRONG_ERROR"},
      {128, "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR", "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR"},
      {255, "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR", "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR"},
      {-805240829, "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR", "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR"},
      // The same code as the device layer's unsigned 32-bit value.
      {0xD0010003LL, "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR", "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR"},
      {129, "IDS_WIFI_SETTING_WIFISW_OFF_ERROR", "IDS_WIFI_SETTING_WIFISW_OFF_ERROR"},
      {4097, "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR", "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR"},
      {-805306367, "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR", "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR"},
      {1, "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR", "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR"},
  };
  wifi_->enterprise = {0, "alice", "ent-pw"};
  for (const auto& c : cases) {
    for (const int64_t security : {kWpa2, kKrWiFiSecurityWpa2Enterprise}) {
      const char* key = security == kWpa2 ? c.personal : c.enterprise;
      SCOPED_TRACE(std::to_string(c.code) + " " + key);
      freshPane();
      alerts_.clear();
      setNetwork("Home", security);
      pane();
      deviceInfo(1, sameSetUp());
      enableAndWaitForRequest();
      answer(c.code, QStringLiteral("scan-new"));
      ASSERT_EQ(alerts_.size(), 1u);
      const KRMVAlertRequest& sheet = alerts_.front();
      EXPECT_EQ(sheet.kind, KRMVAlertRequest::Kind::Sheet);
      EXPECT_EQ(sheet.title, tr("IDS_ALERT_MSG_TITLE"));
      EXPECT_EQ(sheet.informativeText, tr(key));
      EXPECT_EQ(sheet.defaultButton, tr("IDS_BUTTON_MSG_OK"));
      EXPECT_TRUE(sheet.alternateButton.isEmpty());
      EXPECT_EQ(pane().scanningButtonClicked(), KRMVWiFiSettingController::kOperationNone);
      EXPECT_FALSE(pane().isBusy());
      EXPECT_EQ(window_.history, (std::vector<bool>{true, false}));
      EXPECT_FALSE(pane().wiFiScanningEnabled());
      EXPECT_TRUE(itemSecrets(kScannerMacUpper).empty());
    }
  }
}

TEST_F(WiFiPaneTest, ASuccessStoresThePasswordAndTheScannerOnceItsInformationArrives) {
  KRMVWiFiSettingController& p = pane();
  QVariantMap facts = sameSetUp();
  facts.insert("PortID", 54221);
  deviceInfo(1, facts);
  ASSERT_STREQ(p.displayRow(), "B5");
  enableAndWaitForRequest();
  answer(0, QStringLiteral("scan-new"));
  EXPECT_EQ(itemSecrets(kScannerMacUpper), std::vector<std::string>{"scan-new"});
  EXPECT_TRUE(p.wiFiScanningEnabled());
  ASSERT_EQ(scannerInfoAsks_.posts.size(), 1u);
  EXPECT_EQ(scannerInfoAsks_.posts[0].userInfo, (QVariantMap{{"Enable WIFI Scanning Button", true}}));
  // Still busy until the scanner's information arrives; choosing the pane again restarts the spinner.
  EXPECT_TRUE(p.isBusy());
  p.ProgressIndicatorView()->stopAnimation();
  p.setSettingsInfo(model_.get());
  EXPECT_TRUE(krmv::test::spinUntil([&] { return p.ProgressIndicatorView()->isAnimating(); }));

  // The manager answers from its worker thread.
  std::thread worker([&] { deviceInfo(1, sameSetUp()); });
  worker.join();
  ASSERT_TRUE(krmv::test::spinUntil([&] { return !p.isBusy(); }));
  EXPECT_EQ(window_.history, (std::vector<bool>{true, false}));
  EXPECT_EQ(window_.threads.back(), QCoreApplication::instance()->thread());
  EXPECT_EQ(p.scanningButtonClicked(), KRMVWiFiSettingController::kOperationNone);
  EXPECT_EQ(model_->wifiSettings()->scannerMacAdd(), QString::fromLatin1(kScannerMacUpper));
  EXPECT_EQ(model_->wifiSettings()->scannerIP(), QString::fromLatin1(kScannerIP));
  const QVariantList listed{QVariantMap{{"Scanner Mac Address", kScannerMacUpper}, {"Scanner IP", kScannerIP}}};
  EXPECT_EQ(model_->arrWiFiEnabled(), listed);
  QVariantMap stored;
  ASSERT_EQ(KRMVSettingsInfo::preferencesDomain().read(&stored), kr::prefs::PrefsStatus::Ok);
  EXPECT_EQ(stored.value("WiFi Enabled").toList(), listed);
  EXPECT_EQ(stored.value("PortID").toInt(), 54221);
}

TEST_F(WiFiPaneTest, AReconfigurationReplacesTheItemOnlyWithANewPassword) {
  const struct {
    const char* name;
    std::optional<QString> password;
    bool replaced;
  } cases[] = {
      {"new password", QStringLiteral("scan-new"), true},
      {"no password", std::nullopt, false},
      {"empty password", QStringLiteral(""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshPane();
    scannerInfoAsks_.posts.clear();
    keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain_);
    storeScannerItem("scan-old");
    KRMVWiFiSettingController& p = pane();
    deviceInfo(1, otherNetwork());
    ASSERT_STREQ(p.displayRow(), "B10");
    enableAndWaitForRequest(view().reconfigureWifiScanningBtn());
    EXPECT_EQ(p.progressText(), tr("IDS_STATUS_RECONFIGUR_WIFI_SETTING_PROGRESS"));
    const size_t before = keychain_->calls().size();
    answer(0, c.password);
    std::vector<std::string> calls = keychain_->calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    auto first = [&](const char* op) {
      for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(op, 0) == 0) return static_cast<int>(i);
      return -1;
    };
    if (c.replaced) {
      ASSERT_GE(first("remove"), 0);
      EXPECT_LT(first("remove"), first("create"));
      EXPECT_EQ(itemSecrets(kScannerMacUpper), std::vector<std::string>{"scan-new"});
      EXPECT_EQ(scannerInfoAsks_.posts.size(), 1u);
    } else {
      EXPECT_EQ(first("remove"), -1);
      EXPECT_EQ(first("create"), -1);
      EXPECT_EQ(itemSecrets(kScannerMacUpper), std::vector<std::string>{"scan-old"});
      EXPECT_TRUE(scannerInfoAsks_.posts.empty());
    }
    // Either way the next device information ends the operation, the scanner still enabled.
    EXPECT_TRUE(p.isBusy());
    deviceInfo(1, otherNetwork());
    EXPECT_FALSE(p.isBusy());
    EXPECT_TRUE(p.wiFiScanningEnabled());
    EXPECT_EQ(window_.history, (std::vector<bool>{true, false}));
  }
}

TEST_F(WiFiPaneTest, AnAnswerWithoutItsInformationEndsOnlyWhatIsNotAnEnable) {
  const std::optional<QVariantMap> answers[] = {
      std::nullopt,
      QVariantMap(),
      QVariantMap{{kKRMVKeyScannerPassword, "scan-new"}},
      QVariantMap{{kKRMVKeyWiFiSettingFinishedErrcode, "0"}},
  };
  for (size_t i = 0; i < std::size(answers); ++i) {
    SCOPED_TRACE(i);
    const std::optional<QVariantMap>& a = answers[i];
    // During an enable: nothing happens, the pane waits for its answer.
    freshPane();
    keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain_);
    pane();
    deviceInfo(1, sameSetUp());
    enableAndWaitForRequest();
    finished(a);
    EXPECT_TRUE(pane().isBusy());
    EXPECT_EQ(pane().scanningButtonClicked(), KRMVWiFiSettingController::kOperationEnable);
    EXPECT_EQ(window_.history, std::vector<bool>{true});
    EXPECT_TRUE(itemSecrets(kScannerMacUpper).empty());

    // During a disable: the operation ends, the scanner's item stays.
    freshPane();
    keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain_);
    storeScannerItem();
    pane();
    deviceInfo(2);
    view().disableWifiScanningBtn()->click();
    ASSERT_TRUE(pane().isBusy());
    finished(a);
    EXPECT_FALSE(pane().isBusy());
    EXPECT_EQ(window_.history, (std::vector<bool>{true, false}));
    EXPECT_EQ(itemSecrets(kScannerMacUpper).size(), 1u);
    EXPECT_TRUE(pane().wiFiScanningEnabled());
  }
}

// ---- Disable ----------------------------------------------------------------------

TEST_F(WiFiPaneTest, DisablingAnUnknownScannerSendsTheAllFAddress) {
  KRMVWiFiSettingController& p = pane();
  p.disableWiFiScanning();
  ASSERT_EQ(alerts_.size(), 1u);
  const KRMVAlertRequest& sheet = alerts_.front();
  EXPECT_EQ(sheet.kind, KRMVAlertRequest::Kind::Sheet);
  EXPECT_EQ(sheet.title, tr("IDS_STATUS_ALERT_TITLE"));
  EXPECT_EQ(sheet.informativeText, tr("IDS_STATUS_ALERT_HELP_INFO"));
  EXPECT_EQ(sheet.defaultButton, tr("IDS_STATUS_ALERT_OK_BUTTON_TITLE"));
  EXPECT_EQ(sheet.alternateButton, tr("IDS_BUTTON_MSG_CANCEL"));
  EXPECT_EQ(p.progressText(), tr("IDS_STATUS_DISABLE_WIFI_SCANNING_PROGRESS"));
  ASSERT_TRUE(krmv::test::spinUntil([&] { return !disables_.posts.empty(); }));
  EXPECT_EQ(disables_.posts.front().userInfo, (QVariantMap{{"Scanner Mac Address", "FF:FF:FF:FF:FF:FF"}}));
}

TEST_F(WiFiPaneTest, ASuccessfulDisableForgetsTheScanner) {
  storeScannerItem();
  const QVariantMap other{{"Scanner Mac Address", "0A:99:99:99:99:99"}, {"Scanner IP", "192.168.1.99"}};
  model_->addArrWiFiEnabledItems(other);
  model_->addArrWiFiEnabledItems({{"Scanner Mac Address", kScannerMacUpper}, {"Scanner IP", kScannerIP}});
  model_->wifiSettings()->setScannerMacAdd(kScannerMacUpper);
  model_->wifiSettings()->setScannerIP(kScannerIP);
  KRMVWiFiSettingController& p = pane();
  deviceInfo(2);
  ASSERT_STREQ(p.displayRow(), "B7");
  view().disableWifiScanningBtn()->click();
  ASSERT_TRUE(krmv::test::spinUntil([&] { return !disables_.posts.empty(); }));
  EXPECT_EQ(disables_.posts.front().userInfo, (QVariantMap{{"Scanner Mac Address", kScannerMacUpper}}));
  answer(0);
  EXPECT_TRUE(itemSecrets(kScannerMacUpper).empty());
  EXPECT_FALSE(p.wiFiScanningEnabled());
  EXPECT_EQ(model_->arrWiFiEnabled(), QVariantList{other});
  EXPECT_TRUE(model_->wifiSettings()->scannerMacAdd().isNull());
  EXPECT_TRUE(model_->wifiSettings()->scannerIP().isNull());
  QVariantMap stored;
  ASSERT_EQ(KRMVSettingsInfo::preferencesDomain().read(&stored), kr::prefs::PrefsStatus::Ok);
  EXPECT_EQ(stored.value("WiFi Enabled").toList(), QVariantList{other});
  EXPECT_FALSE(stored.contains("WiFi"));
  EXPECT_EQ(p.scanningButtonClicked(), KRMVWiFiSettingController::kOperationNone);
  EXPECT_FALSE(p.isBusy());
  EXPECT_EQ(window_.history, (std::vector<bool>{true, false}));
  EXPECT_STREQ(p.displayRow(), "B6");
}

TEST_F(WiFiPaneTest, CancellingTheDisableConfirmationChangesNothing) {
  storeScannerItem();
  KRMVWiFiSettingController& p = pane();
  deviceInfo(2);
  ASSERT_STREQ(p.displayRow(), "B7");
  sheetAnswer_ = kKRMVAlertAlternateReturn;
  view().disableWifiScanningBtn()->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(disables_.posts.empty());
  EXPECT_EQ(window_.history, (std::vector<bool>{true, false}));
  EXPECT_FALSE(p.isBusy());
  EXPECT_STREQ(p.displayRow(), "B7");
  EXPECT_EQ(itemSecrets(kScannerMacUpper).size(), 1u);
  EXPECT_TRUE(p.wiFiScanningEnabled());
}

}  // namespace
