#include "KRMVWiFiSettingController.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>

#include <climits>
#include <mutex>
#include <thread>
#include <utility>

#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVMessage.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KRNotificationCenter.h"
#include "KrWiFiSource.h"

namespace {

constexpr int kPollIntervalMs = 500;
constexpr int kPostRequestDelayMs = 100;
constexpr int kRefreshSpinnerDelayMs = 250;
constexpr int kScannerInfoDelayMs = 300;
constexpr std::chrono::milliseconds kDefaultSuccessBlock{1000};
constexpr std::chrono::milliseconds kDefaultHold{15000};

KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

QString localized(const char* key) {
  const QString text = KRMVCommonFuc::localizedString(QString::fromLatin1(key));
  return text.isNull() ? QString::fromLatin1(key) : text;
}

// Process-wide seams and settings.
struct PaneSettings {
  std::mutex mutex;
  KRMVWiFiCredentialPromptPresenter presenter;
  QStringList networkSettingsCommand;
  KRMVWiFiCommandRunner runner;
  std::chrono::milliseconds successBlock = kDefaultSuccessBlock;
  std::chrono::milliseconds hold = kDefaultHold;
};
PaneSettings& settings() {
  static PaneSettings s;
  return s;
}

// The text under `key` when it is a string of length > 0; else null.
QString knownText(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QString::fromLatin1(key));
  if (v.typeId() != QMetaType::QString) return {};
  const QString s = v.toString();
  return s.isEmpty() ? QString() : s;
}

// Null and non-null texts differ; two non-null ones compare by content.
bool sameText(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

QByteArray utf8(const QString& s) { return s.toUtf8(); }

// A text that was given, even an empty one, is never null.
QString given(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// The modal prompt: the message, the accessory view and the two buttons.
int dialogPrompt(const KRMVWiFiCredentialPrompt& prompt) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || prompt.accessoryView == nullptr) {
    // No window system: nothing can be asked, so nothing counts as confirmed.
    krmv::KRMVConsoleLog("no window system for the credential prompt");
    return kKRMVAlertAlternateReturn;
  }
  QDialog dialog;
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setWindowTitle(localized("IDS_ALERT_MSG_TITLE"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* message = new QLabel(prompt.message, &dialog);
  message->setWordWrap(true);
  layout->addWidget(message);
  if (!prompt.informativeText.isEmpty()) layout->addWidget(new QLabel(prompt.informativeText, &dialog));
  layout->addWidget(prompt.accessoryView);
  prompt.accessoryView->show();
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* yes = buttons->addButton(prompt.defaultButton, QDialogButtonBox::AcceptRole);
  buttons->addButton(prompt.alternateButton, QDialogButtonBox::RejectRole);
  yes->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  const int rc = dialog.exec() == QDialog::Accepted ? kKRMVAlertDefaultReturn : kKRMVAlertAlternateReturn;
  // The accessory view belongs to the pane, not to the dialog.
  layout->removeWidget(prompt.accessoryView);
  prompt.accessoryView->setParent(nullptr);
  return rc;
}

bool startDetached(const QStringList& command) {
  if (command.isEmpty()) return false;
  return QProcess::startDetached(command.first(), command.mid(1));
}

}  // namespace

KRMVWiFiSettingController::KRMVWiFiSettingController(QWidget* viewParent)
    : KRMVPaneController(new KRMVWiFiSettingView(viewParent), QStringLiteral("Wi-Fi"), kViewHeight),
      view_(static_cast<KRMVWiFiSettingView*>(view())),
      personalAuthView_(std::make_unique<KRMVWiFiAuthView>(false)),
      enterpriseAuthView_(std::make_unique<KRMVWiFiAuthView>(true)) {
  KRMVWiFiSettingView* v = view_;
  connect(v->enableWifiScanningBtn(), &QPushButton::clicked, this,
          [this, v] { enableWiFiScanning(v->enableWifiScanningBtn()); });
  connect(v->reconfigureWifiScanningBtn(), &QPushButton::clicked, this,
          [this, v] { enableWiFiScanning(v->reconfigureWifiScanningBtn()); });
  connect(v->disableWifiScanningBtn(), &QPushButton::clicked, this, [this] { disableWiFiScanning(); });
  connect(v->networkSettingBtn(), &QPushButton::clicked, this, [this] { showNetworkSettings(); });
  connect(v->helpBtn(), &QPushButton::clicked, this, [this] { helpAction(); });
  connect(v->firmUpdate(), &QPushButton::clicked, this, [this] { updateFirmware(); });
  for (KRMVWiFiAuthView* auth : {personalAuthView_.get(), enterpriseAuthView_.get()})
    connect(auth->unhideButton(), &QCheckBox::clicked, this, [this](bool on) { unhidePassword(on); });

  observe(kKRMVNoteSetWiFiButtonsEnable, &KRMVWiFiSettingController::setWindowButtonsEnabled);
  observe(kKRMVNoteUpdateDeviceInfo, &KRMVWiFiSettingController::setUpUSBMonitoring);
  observe(kKRMVNoteWiFiSettingFinished, &KRMVWiFiSettingController::wifiSettingDidFinished);

  isSupportNetWork_ = getSupportNetWorkSecurityType();
  pollTimer_.setInterval(kPollIntervalMs);
  connect(&pollTimer_, &QTimer::timeout, this, [this] { pollWiFiSettings(); });
  pollTimer_.start();
  updateTimer_.setSingleShot(true);
  connect(&updateTimer_, &QTimer::timeout, this, [this] { update(); });
  update();
}

KRMVWiFiSettingController::~KRMVWiFiSettingController() {
  for (KRObserverToken token : observers_) center().removeObserver(token);
}

void KRMVWiFiSettingController::observe(const char* name,
                                        void (KRMVWiFiSettingController::*handler)(const std::optional<QVariantMap>&)) {
  observers_.push_back(center().addObserver(QString::fromLatin1(name), nullptr, [this, handler](const KRNotification& n) {
    if (QThread::currentThread() == thread()) {
      (this->*handler)(n.userInfo);
      return;
    }
    // Device information may come from a worker thread; the pane is the main thread's.
    QMetaObject::invokeMethod(this, [this, handler, info = n.userInfo] { (this->*handler)(info); },
                              Qt::QueuedConnection);
  }));
}

// ---- Seams and settings -------------------------------------------------------

void KRMVWiFiSettingController::setCredentialPromptPresenter(KRMVWiFiCredentialPromptPresenter presenter) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().presenter = std::move(presenter);
}

void KRMVWiFiSettingController::setNetworkSettingsCommand(const QStringList& command) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().networkSettingsCommand = command;
}

QStringList KRMVWiFiSettingController::networkSettingsCommand() {
  {
    std::lock_guard<std::mutex> lock(settings().mutex);
    if (!settings().networkSettingsCommand.isEmpty()) return settings().networkSettingsCommand;
  }
  if (!QStandardPaths::findExecutable(QStringLiteral("nm-connection-editor")).isEmpty())
    return {QStringLiteral("nm-connection-editor")};
  return {QStringLiteral("gnome-control-center"), QStringLiteral("wifi")};
}

void KRMVWiFiSettingController::setCommandRunner(KRMVWiFiCommandRunner runner) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().runner = std::move(runner);
}

void KRMVWiFiSettingController::setSuccessBlockDuration(std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().successBlock = duration.count() < 0 ? kDefaultSuccessBlock : duration;
}

void KRMVWiFiSettingController::setHoldDuration(std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().hold = duration.count() < 0 ? kDefaultHold : duration;
}

// ---- Display ------------------------------------------------------------------

void KRMVWiFiSettingController::settingsInfoChanged() {
  // The window stopped the spinner when another pane was chosen; it turns again if still busy.
  QTimer::singleShot(kRefreshSpinnerDelayMs, this, [this] { updateProgressIndicatorView(); });
}

void KRMVWiFiSettingController::update() {
  if (!progressText_.isNull()) {
    statusImage_ = KRMVWiFiLight::Busy;
    status_ = progressText_;
    displayRow_ = "";
    if (view_) view_->showStatus(statusImage_, status_, detailText_);
  } else if (hasWiFiConnection_) {
    updateWithWiFiConnection();
  } else {
    updateWithNoWiFiConnection();
  }
  setKeyViewLoop();
}

void KRMVWiFiSettingController::updateWithNoWiFiConnection() {
  KRMVWiFiDisplayInput in;
  in.hasWiFiConnection = false;
  in.enabled = wiFiScanningEnabled_;
  in.onUSB = scannerConnectedViaUSB_;
  in.onWiFi = scannerConnectedViaWiFi_;
  in.shouldUpdateFirmware = shouldUpdateFirmware_;
  in.previousEnable = shown_.enable;
  showDisplay(KRMVWiFiDisplayFor(in));
}

void KRMVWiFiSettingController::updateWithWiFiConnection() {
  const kr::wifi::KrWiFiNetwork network = kr::wifi::wifiSource().current();
  KRMVWiFiDisplayInput in;
  in.hasWiFiConnection = true;
  in.enabled = wiFiScanningEnabled_;
  in.onUSB = scannerConnectedViaUSB_;
  in.onWiFi = scannerConnectedViaWiFi_;
  in.shouldUpdateFirmware = shouldUpdateFirmware_;
  in.security = isSupportNetWork_;
  in.macSsid = network.present && !network.ssid.isEmpty() ? network.ssid : QString();
  in.scannerIP = strScannerIP_;
  in.scannerSsid = strWiFiSsid_;
  in.computerIdFromScanner = strComputerMacAddressFromScanner_;
  in.modelComputerMac = settingsInfo() ? settingsInfo()->computerMacAdd() : QString();
  in.scannerFoundInWifiNet = scannerFoundInWifiNet_;
  in.enterpriseSecurity = strEnterpriseSecurity_;
  in.previousEnable = shown_.enable;
  showDisplay(KRMVWiFiDisplayFor(in));
}

void KRMVWiFiSettingController::showDisplay(const KRMVWiFiDisplay& display) {
  statusImage_ = display.light;
  status_ = localized(display.statusKey);
  shown_ = display.buttons;
  displayRow_ = display.row;
  if (view_) {
    view_->showButtons(shown_);
    view_->showStatus(statusImage_, status_, view_->detailTextView()->text());
  }
  setDetailText(krmv::formatMessage(localized(display.detailKey), display.detailArgs));
  applyButtonsEnabled();
}

void KRMVWiFiSettingController::setKeyViewLoop() {
  if (!view_) return;
  for (KRMVWiFiButton b : {KRMVWiFiButton::Enable, KRMVWiFiButton::Disable, KRMVWiFiButton::NetworkSettings,
                           KRMVWiFiButton::Help, KRMVWiFiButton::FirmUpdate})
    view_->button(b)->setProperty("tag", 0);
  std::vector<QWidget*> loop;
  for (KRMVWiFiButton b : KRMVWiFiKeyViewLoop(shown_)) loop.push_back(view_->button(b));
  // Tag 10 marks the control the settings window focuses when it shows the pane.
  loop.front()->setProperty("tag", 10);
  initialFirstResponder_ = loop.front();
  view_->setKeyViewLoop(loop);
}

QWidget* KRMVWiFiSettingController::nextKeyView(QWidget* button) const {
  if (!view_) return nullptr;
  const std::vector<QWidget*> loop = view_->keyViewLoop();
  for (size_t i = 0; i < loop.size(); ++i)
    if (loop[i] == button) return loop[(i + 1) % loop.size()];
  return nullptr;
}

void KRMVWiFiSettingController::applyButtonsEnabled() {
  if (!view_) return;
  // The scanner's actions wait while a scan or an operation runs.
  const bool actions = !enableButton_ && !isBusy_;
  view_->enableWifiScanningBtn()->setEnabled(actions);
  view_->reconfigureWifiScanningBtn()->setEnabled(actions);
  view_->firmUpdate()->setEnabled(actions);
  view_->disableWifiScanningBtn()->setEnabled(actions && disableButtonEnabled_);
}

int KRMVWiFiSettingController::requiredPaneHeight() const {
  if (detailText_.isEmpty() || !view_) return kViewHeight;
  const QLabel* field = view_->detailTextView();
  const QFontMetrics metrics(field->font());
  const QRect bounds = metrics.boundingRect(QRect(0, 0, field->width() - 4, INT_MAX / 2),
                                            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, detailText_);
  return std::max(kViewHeight, bounds.height() + KRMVWiFiSettingView::kChromeHeight);
}

void KRMVWiFiSettingController::setDetailText(const QString& text) {
  if (sameText(text, detailText_)) return;
  detailText_ = text;
  if (view_ == nullptr) return;
  view_->detailTextView()->setText(text);
  resizeWiFiPaneFrame();
}

void KRMVWiFiSettingController::resizeWiFiPaneFrame() {
  if (!view_) return;
  const int height = requiredPaneHeight();
  // Qt's origin is the top left corner, so a new height keeps the top edge in place.
  if (view_->height() != height) view_->resize(view_->width(), height);
  // The pane that is shown is the only one not hidden: the window is fitted to it.
  if (delegate_ && !view_->isHidden()) delegate_->switchToView(view_, false);
}

void KRMVWiFiSettingController::setProgressText(const QString& text) {
  if (sameText(text, progressText_)) return;
  progressText_ = text;
  setIsBusy(!text.isNull());
}

void KRMVWiFiSettingController::setIsBusy(bool busy) {
  isBusy_ = busy;
  updateProgressIndicatorView();
  update();
  applyButtonsEnabled();
}

void KRMVWiFiSettingController::updateProgressIndicatorView() {
  KRMVProgressIndicator* spinner = ProgressIndicatorView();
  if (isBusy_) {
    statusImage_ = KRMVWiFiLight::Busy;
    status_ = progressText_;
    if (view_) view_->showStatus(statusImage_, status_, detailText_);
    if (spinner) {
      spinner->show();
      spinner->startAnimation();
    }
  } else if (spinner) {
    spinner->stopAnimation();
    spinner->hide();
  }
}

// ---- Network poll and device information ---------------------------------------

int64_t KRMVWiFiSettingController::getSupportNetWorkSecurityType() const {
  return kr::wifi::wifiSource().current().security;
}

bool KRMVWiFiSettingController::checkIsSupportNetWork() {
  const kr::wifi::KrWiFiNetwork network = kr::wifi::wifiSource().current();
  if (!network.present || network.ssid.isEmpty()) return false;
  if (network.security >= kr::wifi::kKrWiFiSecurityNone && network.security <= kr::wifi::kKrWiFiSecurityWpa2Personal)
    return true;
  if (const char* key = KRMVWiFiEnterpriseSecurityKey(network.security)) strEnterpriseSecurity_ = localized(key);
  return false;
}

void KRMVWiFiSettingController::pollWiFiSettings() {
  // The poll waits while an application-modal prompt is up (Qt's timers fire
  // in its nested loop): the enable flow reads the network's kind meanwhile.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->windowModality() == Qt::ApplicationModal)
    return;
  const kr::wifi::KrWiFiNetwork network = kr::wifi::wifiSource().current();
  const bool has = network.present && !network.ssid.isEmpty();
  if (has == hasWiFiConnection_ && (!has || network.ssid == strTempWiFiSsid_)) return;
  hasWiFiConnection_ = has;
  strTempWiFiSsid_ = has ? network.ssid : QString();
  if (has) isSupportNetWork_ = network.security;
  if (has && scannerConnectedViaUSB_) {
    // Fresh device information redraws the pane.
    QTimer::singleShot(kScannerInfoDelayMs, this, [this] { getScannerInfo(); });
    return;
  }
  update();
}

void KRMVWiFiSettingController::getScannerInfo() {
  center().postNotificationName(QString::fromLatin1(kKRMVNoteGetScannerInfo), nullptr);
}

void KRMVWiFiSettingController::setWindowButtonsEnabled(const std::optional<QVariantMap>& userInfo) {
  if (!userInfo || userInfo->isEmpty()) return;
  enableButton_ = userInfo->value(QString::fromLatin1(kKRMVKeySetWiFiWindowButtonsEnable)).toBool();
  applyButtonsEnabled();
}

void KRMVWiFiSettingController::setUpUSBMonitoring(const std::optional<QVariantMap>& userInfo) {
  if (!userInfo || userInfo->isEmpty()) {
    update();
    return;
  }
  const bool connected = userInfo->value(QString::fromLatin1(kKRMVKeyDeviceConnectInfo)).toBool();
  if (connected) {
    const QVariantMap info = userInfo->value(QString::fromLatin1(kKRMVKeyDeviceInfo)).toMap();
    shouldUpdateFirmware_ = info.value(QString::fromLatin1(kKRMVKeyShouldUpdateFirmwareVersion)).toInt();
    const QVariant type = info.value(QString::fromLatin1(kKRMVKeyConnectedType));
    const int connectedType = KRMVIsNumber(type) ? type.toInt() : -1;
    if (connectedType == 1 || connectedType == 2) {
      scannerConnectedViaUSB_ = connectedType == 1;
      scannerConnectedViaWiFi_ = connectedType == 2;
    } else {
      krmv::KRMVNSLog("Unknow connected type for scanner!");
    }
    strScannerIP_ = knownText(info, kKRMVKeyScannerIP);
    strScannerWiFiSecurity_ = knownText(info, kKRMVKeyWiFiSecurity);
    strWiFiSsid_ = knownText(info, kKRMVKeyWiFiSsid);
    strScannerPassword_ = knownText(info, kKRMVKeyScannerPassword);
    strComputerMacAddressFromScanner_ = knownText(info, kKRMVKeyComputerMacAddress);
    const QString mac = knownText(info, kKRMVKeyScannerMacAddress);
    if (!mac.isNull()) {
      strScannerMacAdd_ = mac.toUpper();
      strTempScannerMacAdd_ = strScannerMacAdd_;
      wiFiScanningEnabled_ = KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(strScannerMacAdd_) == 0;
    } else {
      strScannerMacAdd_.clear();
      strTempScannerMacAdd_.clear();
      wiFiScanningEnabled_ = false;
    }
    const QVariant port = info.value(QString::fromLatin1(kKRMVKeyPortID));
    if (KRMVIsNumber(port)) numPortID_ = port.toInt();
    const QVariant succeed = info.value(QString::fromLatin1(kKRMVKeyGetScannerInfoSucceed));
    if (KRMVIsNumber(succeed) && !succeed.toBool()) {
      krmv::KRMVNSLog("error --- Get scanner info failed");
    } else if (wifiDelegate_ && wifiDelegate_->settingWndStatus() && scannerConnectedViaUSB_ &&
               strScannerIP_.isNull() && strScannerWiFiSecurity_.isNull() && strWiFiSsid_.isNull()) {
      // The pane is in front and knows nothing of the scanner's Wi-Fi yet: ask for it.
      QTimer::singleShot(kScannerInfoDelayMs, this, [this] { getScannerInfo(); });
      return;
    }
  } else {
    shouldUpdateFirmware_ = 0;
    scannerConnectedViaUSB_ = false;
    scannerConnectedViaWiFi_ = false;
    numPortID_.reset();
    strScannerIP_.clear();
    strScannerWiFiSecurity_.clear();
    strWiFiSsid_.clear();
    strScannerMacAdd_.clear();  // the second copy stays for the disable bookkeeping
    strScannerPassword_.clear();
    strComputerMacAddressFromScanner_.clear();
  }

  if (scanningButtonClicked_ == kOperationEnable) {
    // An enable is finishing: the scanner's address goes into the model.
    KRMVSettingsInfo* model = settingsInfo();
    if (!strScannerMacAdd_.isNull() && !strScannerIP_.isNull() && model != nullptr) {
      KRMVWiFiSettingsInfo* wifi = model->wifiSettings();
      wifi->setScannerInfoDic(std::nullopt);
      wifi->setScannerMacAdd(strScannerMacAdd_);
      wifi->setScannerIP(strScannerIP_);
      model->addArrWiFiEnabledItems(QVariantMap{{QString::fromLatin1(kKRMVKeyScannerMacAddress), strTempScannerMacAdd_},
                                                {QString::fromLatin1(kKRMVKeyScannerIP), strScannerIP_}});
      model->saveInfoPlist();
    } else {
      krmv::KRMVNSLog("scanner mac address or scanner ip is nil,failed to save scanner info.");
    }
    endOperation();
    return;
  }

  if (connected || !wiFiScanningEnabled_ || !hasWiFiConnection_ || shown_.reconfigure) {
    if (connected) {
      disableButtonEnabled_ = true;
      applyButtonsEnabled();
      if (updateTimer_.isActive()) {
        // The scanner is back before the hold ran out: the hold ends now.
        updateTimer_.stop();
        update();
        return;
      }
    }
    update();
    return;
  }
  // The scanner has just gone away (unplugged to be used over Wi-Fi): the
  // display holds, with Disable greyed, until it comes back or the hold ends.
  std::chrono::milliseconds hold;
  {
    std::lock_guard<std::mutex> lock(settings().mutex);
    hold = settings().hold;
  }
  updateTimer_.start(static_cast<int>(hold.count()));
  disableButtonEnabled_ = false;
  applyButtonsEnabled();
}

void KRMVWiFiSettingController::endOperation() {
  scanningButtonClicked_ = kOperationNone;
  setProgressText(QString());
  setWifiIsSetting(false);
}

void KRMVWiFiSettingController::setWifiIsSetting(bool setting) {
  if (wifiDelegate_) wifiDelegate_->wifiIsSetting(setting);
}

// ---- Enable and reconfigure ----------------------------------------------------

void KRMVWiFiSettingController::enableWiFiScanning(QObject* sender) {
  setWifiIsSetting(true);
  const kr::wifi::KrWiFiNetwork network = kr::wifi::wifiSource().current();
  const QString ssid = network.present ? network.ssid : QString();
  if (!getWiFiCredentials(network)) {
    krmv::KRMVNSLog("enable wifi scanning error ,get wifi credetials failed");
    strwifiUserName_.clear();
    strwifiPassword_.clear();
    strwifiSecurity_.clear();
    strwifiEncType_.clear();
    setWifiIsSetting(false);
    return;
  }
  scanningButtonClicked_ = kOperationEnable;

  // KRWifiEnableRequest. The pane's copies of the credentials go into it.
  QVariantMap request;
  if (!ssid.isNull()) request.insert(QString::fromLatin1(kKRMVKeyWiFiSsid), ssid);
  const QString computer = settingsInfo() ? settingsInfo()->computerMacAdd() : QString();
  if (computer.isEmpty()) krmv::KRMVNSLog("computer mac address is empty string");
  request.insert(QString::fromLatin1(kKRMVKeyComputerMacAddress), KRMVWiFiRequestComputerAddress(computer));
  if (!strwifiSecurity_.isNull()) request.insert(QString::fromLatin1(kKRMVKeyWiFiSecurity), std::exchange(strwifiSecurity_, {}));
  if (!strwifiEncType_.isNull()) request.insert(QString::fromLatin1(kKRMVKeyWiFiEnctype), std::exchange(strwifiEncType_, {}));
  if (isSupportNetWork_ < kr::wifi::kKrWiFiSecurityDynamicWep) {
    if (!strwifiPassword_.isNull())
      request.insert(QString::fromLatin1(kKRMVKeyWiFiPassword), std::exchange(strwifiPassword_, {}));
  } else {
    if (!strwifiUserName_.isNull())
      request.insert(QString::fromLatin1(kKRMVKeyWiFi8021XUserId), std::exchange(strwifiUserName_, {}));
    if (!strwifiPassword_.isNull())
      request.insert(QString::fromLatin1(kKRMVKeyWiFi8021XPassword), std::exchange(strwifiPassword_, {}));
    request.insert(QString::fromLatin1(kKRMVKeyWiFi8021XAnonymous), QStringLiteral(""));
    request.insert(QString::fromLatin1(kKRMVKeyWiFi8021XCheckS32), true);
  }
  strwifiUserName_.clear();
  strwifiPassword_.clear();
  if (request.isEmpty()) {
    krmv::KRMVNSLog("enable wifi scanning error , enable scanner dictionary is nil");
    setWifiIsSetting(false);
    return;
  }

  const bool fromEnable = sender != nullptr && view_ && sender == view_->enableWifiScanningBtn();
  setProgressText(fromEnable ? localized("IDS_STATUS_ENABLE_WIFI_PROGRESS")
                             : localized("IDS_STATUS_RECONFIGUR_WIFI_SETTING_PROGRESS"));
  if (!strScannerMacAdd_.isNull()) request.insert(QString::fromLatin1(kKRMVKeyScannerMacAddress), strScannerMacAdd_);
  if (!strScannerIP_.isNull()) request.insert(QString::fromLatin1(kKRMVKeyScannerIP), strScannerIP_);
  if (!strScannerPassword_.isNull()) request.insert(QString::fromLatin1(kKRMVKeyScannerPassword), strScannerPassword_);
  QTimer::singleShot(kPostRequestDelayMs, this, [this, request] { postSetWiFiEnableScanning(request); });
}

void KRMVWiFiSettingController::postSetWiFiEnableScanning(const QVariantMap& request) {
  center().postNotificationName(QString::fromLatin1(kKRMVNoteEnableWiFiScanning), nullptr, request);
}

bool KRMVWiFiSettingController::getWiFiCredentials(const kr::wifi::KrWiFiNetwork& network) {
  if (!network.present || network.ssidData.isEmpty()) return false;
  const KRMVWiFiSecurityStrings strings = KRMVWiFiSecurityFor(network.security);
  switch (strings.kind) {
    case KRMVWiFiSecurityStrings::Kind::Open:
      strwifiSecurity_ = QString::fromLatin1(strings.security);
      strwifiEncType_ = QString::fromLatin1(strings.encType);
      strwifiPassword_ = QStringLiteral("");
      return true;
    case KRMVWiFiSecurityStrings::Kind::Personal:
      strwifiSecurity_ = QString::fromLatin1(strings.security);
      strwifiEncType_ = QString::fromLatin1(strings.encType);
      return getPersonalPassword(network);
    case KRMVWiFiSecurityStrings::Kind::Enterprise:
      strwifiSecurity_ = QStringLiteral("");
      strwifiEncType_ = QStringLiteral("");
      return getEnterpriseUsernameAndPassword(network);
    case KRMVWiFiSecurityStrings::Kind::Unsupported:
      break;
  }
  return false;
}

bool KRMVWiFiSettingController::runCredentialPrompt(KRMVWiFiCredentialPrompt::Kind kind, const char* messageKey,
                                                    const QString& ssid) {
  KRMVWiFiAuthView* auth =
      kind == KRMVWiFiCredentialPrompt::Kind::Personal ? personalAuthView_.get() : enterpriseAuthView_.get();
  auth->clearFields();
  KRMVWiFiCredentialPrompt prompt;
  prompt.kind = kind;
  prompt.message = krmv::formatMessage(localized(messageKey), {ssid});
  prompt.informativeText = QStringLiteral("");
  prompt.defaultButton = localized("IDS_BUTTON_MSG_YES");
  prompt.alternateButton = localized("IDS_BUTTON_MSG_CANCEL");
  prompt.accessoryView = auth;
  KRMVWiFiCredentialPromptPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(settings().mutex);
    presenter = settings().presenter;
  }
  const int rc = presenter ? presenter(prompt) : dialogPrompt(prompt);
  for (KRMVWiFiAuthView* v : {personalAuthView_.get(), enterpriseAuthView_.get()}) {
    if (v->parentWidget() != nullptr) v->setParent(nullptr);
    v->hide();
  }
  return rc == kKRMVAlertDefaultReturn;
}

bool KRMVWiFiSettingController::getPersonalPassword(const kr::wifi::KrWiFiNetwork& network) {
  kr::wifi::KrWiFiSource& source = kr::wifi::wifiSource();
  const kr::wifi::KrWiFiCredentials stored = source.personalPassword(network.ssidData);
  if (stored.status == kr::wifi::kKrWiFiCredentialsFound) {
    strwifiPassword_ = given(stored.password);
    return true;
  }
  krmv::KRMVNSLog("could not get credentials from keychain: %s (error %ld)",
                  utf8(source.statusText(stored.status)).constData(), static_cast<long>(stored.status));
  const bool confirmed =
      runCredentialPrompt(KRMVWiFiCredentialPrompt::Kind::Personal, "IDS_WIFI_ENTER_PASSWORD", network.ssid);
  if (confirmed) strwifiPassword_ = given(personalAuthView_->enteredPassword());
  personalAuthView_->clearFields();
  return confirmed;
}

bool KRMVWiFiSettingController::getEnterpriseUsernameAndPassword(const kr::wifi::KrWiFiNetwork& network) {
  kr::wifi::KrWiFiSource& source = kr::wifi::wifiSource();
  const kr::wifi::KrWiFiCredentials stored = source.enterpriseCredentials(network.ssidData);
  QString userName;
  QString password;
  bool found = stored.status == kr::wifi::kKrWiFiCredentialsFound;
  if (found) {
    userName = stored.userName;
    password = stored.password;
  } else {
    krmv::KRMVConsoleLog("could not get credentials from keychain: %s (error %ld)",
                         utf8(source.statusText(stored.status)).constData(), static_cast<long>(stored.status));
    found = runCredentialPrompt(KRMVWiFiCredentialPrompt::Kind::Enterprise, "IDS_WIFI_ENTER_USERNAME_PASSWORD",
                                network.ssid);
    if (found) {
      // Confirmed fields count as given, even when left empty.
      userName = given(enterpriseAuthView_->userName()->text());
      password = given(enterpriseAuthView_->enteredPassword());
    }
    enterpriseAuthView_->clearFields();
  }
  if (!found || userName.isNull() || password.isNull()) return false;
  strwifiUserName_ = userName;
  strwifiPassword_ = password;
  return true;
}

// ---- The manager's answer --------------------------------------------------------

void KRMVWiFiSettingController::wifiSettingDidFinished(const std::optional<QVariantMap>& userInfo) {
  const QVariant code =
      userInfo ? userInfo->value(QString::fromLatin1(kKRMVKeyWiFiSettingFinishedErrcode)) : QVariant();
  if (!userInfo || userInfo->isEmpty() || !KRMVIsNumber(code)) {
    if (userInfo && !userInfo->isEmpty()) krmv::KRMVNSLog("Wi-Fi wifi setting did finished notification isSucceed is nil");
    // An enable waits for its own answer; any other operation ends here.
    if (scanningButtonClicked_ == kOperationEnable) return;
    setProgressText(QString());
    setWifiIsSetting(false);
    return;
  }
  const long long errcode = code.toLongLong();
  if (errcode != 0) {
    krmv::KRMVNSLog("enable wifi scanning failed !(Errcode %d)", static_cast<int>(errcode));
    KRMVAlertRequest sheet;
    sheet.kind = KRMVAlertRequest::Kind::Sheet;
    sheet.title = localized("IDS_ALERT_MSG_TITLE");
    sheet.informativeText = localized(KRMVWiFiErrorMessageKey(errcode, isSupportNetWork_));
    sheet.defaultButton = localized("IDS_BUTTON_MSG_OK");
    sheet.window = view_ ? view_->window() : nullptr;
    KRMVMessage::showAlert(sheet);
    endOperation();
    return;
  }
  switch (scanningButtonClicked_) {
    case kOperationEnable:
      enableFinished(*userInfo);
      break;
    case kOperationDisable:
      disableFinished();
      break;
    default:
      setProgressText(QString());
      setWifiIsSetting(false);
      break;
  }
}

void KRMVWiFiSettingController::enableFinished(const QVariantMap& userInfo) {
  const QString password = knownText(userInfo, kKRMVKeyScannerPassword);
  // A reconfiguration replaces the scanner's item, but only with a new
  // password in hand: an answer without one keeps the old item.
  if (wiFiScanningEnabled_ && !password.isNull()) {
    const int st = KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername(strScannerMacAdd_);
    if (st != 0) krmv::KRMVNSLog("error for delete user info from keychain ! %ld", static_cast<long>(st));
  }
  wiFiScanningEnabled_ = true;
  if (KRMVSettingsInfo* model = settingsInfo(); model && numPortID_ && model->portID() != numPortID_)
    model->setPortID(numPortID_);
  if (password.isNull()) {
    // Still busy: the next device information ends the operation.
    krmv::KRMVNSLog("Wi-Fi wifi setting did finished notification scanner password is nil");
    return;
  }
  strScannerPassword_ = password;
  const int st = KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername(strScannerMacAdd_, password);
  if (st != 0) krmv::KRMVNSLog("error for set keychain Failure ! %ld", static_cast<long>(st));
  std::chrono::milliseconds block;
  {
    std::lock_guard<std::mutex> lock(settings().mutex);
    block = settings().successBlock;
  }
  // The scanner applies its new settings before it is asked about them.
  std::this_thread::sleep_for(block);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteGetScannerInfo), nullptr,
                                QVariantMap{{QString::fromLatin1(kKRMVKeyEnableWIFIScanningButton), true}});
}

// ---- Disable ---------------------------------------------------------------------

void KRMVWiFiSettingController::disableWiFiScanning() {
  scanningButtonClicked_ = kOperationDisable;
  setWifiIsSetting(true);
  KRMVAlertRequest sheet;
  sheet.kind = KRMVAlertRequest::Kind::Sheet;
  sheet.title = localized("IDS_STATUS_ALERT_TITLE");
  sheet.informativeText = localized("IDS_STATUS_ALERT_HELP_INFO");
  sheet.defaultButton = localized("IDS_STATUS_ALERT_OK_BUTTON_TITLE");
  sheet.alternateButton = localized("IDS_BUTTON_MSG_CANCEL");
  sheet.window = view_ ? view_->window() : nullptr;
  QPointer<KRMVWiFiSettingController> self(this);
  sheet.didEnd = [self](int result) {
    if (self) self->disableSheetDidEnd(result);
  };
  KRMVMessage::showAlert(sheet);
}

void KRMVWiFiSettingController::disableSheetDidEnd(int returnCode) {
  if (returnCode != kKRMVAlertDefaultReturn) {
    setWifiIsSetting(false);
    return;
  }
  setProgressText(localized("IDS_STATUS_DISABLE_WIFI_SCANNING_PROGRESS"));
  QTimer::singleShot(0, this, [this] { disableWiFiScanningEnd(); });
}

void KRMVWiFiSettingController::disableWiFiScanningEnd() {
  QString mac = strScannerMacAdd_;
  if (mac.isEmpty()) {
    krmv::KRMVNSLog("error for disable wifi scan scanner mac add is nil");
    mac = QString::fromLatin1(kKRMVUnknownScannerMacAddress);
  }
  center().postNotificationName(QString::fromLatin1(kKRMVNoteDisableWiFiScanning), nullptr,
                                QVariantMap{{QString::fromLatin1(kKRMVKeyScannerMacAddress), mac}});
}

void KRMVWiFiSettingController::disableFinished() {
  wiFiScanningEnabled_ = false;
  const int st = KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername(strTempScannerMacAdd_);
  if (st != 0) krmv::KRMVNSLog("error for delete user info from keychain ! %ld", static_cast<long>(st));
  if (KRMVSettingsInfo* model = settingsInfo()) {
    KRMVWiFiSettingsInfo* wifi = model->wifiSettings();
    wifi->setScannerInfoDic(std::nullopt);
    wifi->setScannerMacAdd(QString());
    wifi->setScannerIP(QString());
    if (!strTempScannerMacAdd_.isNull())
      model->deleteArrWiFiEnabledItem(QVariantMap{{QString::fromLatin1(kKRMVKeyScannerMacAddress), strTempScannerMacAdd_}});
    else
      krmv::KRMVNSLog("error for disable wifi scan temp scanner mac address is nil!");
    model->saveInfoPlist();
  }
  endOperation();
}

// ---- Other actions ---------------------------------------------------------------

void KRMVWiFiSettingController::unhidePassword(bool on) {
  personalAuthView_->reveal(on);
  enterpriseAuthView_->reveal(on);
  personalAuthView_->unhideButton()->setChecked(on);
  enterpriseAuthView_->unhideButton()->setChecked(on);
}

void KRMVWiFiSettingController::helpAction() {
  const QString page = KRMVCommonFuc::localizedString(QStringLiteral("TabWiFiHelp"));
  if (!page.isEmpty()) krmv::LocateHelpPage(page);
}

void KRMVWiFiSettingController::showNetworkSettings() {
  const QStringList command = networkSettingsCommand();
  KRMVWiFiCommandRunner runner;
  {
    std::lock_guard<std::mutex> lock(settings().mutex);
    runner = settings().runner;
  }
  const bool started = runner ? runner(command) : startDetached(command);
  if (!started) krmv::KRMVNSLog("open the network settings failed: %s", utf8(command.join(u' ')).constData());
}

void KRMVWiFiSettingController::updateFirmware() {
  center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdateFirmware), nullptr);
}
