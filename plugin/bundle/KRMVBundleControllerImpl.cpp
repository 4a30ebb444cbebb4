#include "KRMVBundleControllerImpl.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "KRMVCommonFuc.h"
#include "KRMVImages.h"
#include "KRMVMessage.h"
#include "KRMVMvscanDocument.h"
#include "KRMVMvscanFormat.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingsInfo.h"
#include "KRMVTrayItem.h"
#include "KrBundleCore.h"

namespace {

KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

// A stored value of the number type, as an integer.
std::optional<qlonglong> numberValue(const QVariantMap& dic, const char* key) {
  const QVariant v = dic.value(QString::fromLatin1(key));
  if (!KRMVIsNumber(v)) return std::nullopt;
  return v.toLongLong();
}

QString localized(const char* key) { return KRMVCommonFuc::localizedString(QString::fromLatin1(key)); }

QString pageWord(qlonglong count) { return localized(count <= 1 ? "IDS_PAGE_SINGULAR" : "IDS_PAGE_PLURAL"); }

// The popover's progress text for one progress report; null when the report lacks a value.
QString progressText(const QVariantMap& info, int mode) {
  if (mode == 0) {
    const auto n = numberValue(info, "Scanning page num");
    if (!n) return {};
    return krmv::formatMessage(localized("IDS_SCANNED_PAGE_FORMAT"), {*n, pageWord(*n)});
  }
  if (mode != 1) return {};
  const auto p = numberValue(info, "Processed page num");
  const auto t = numberValue(info, "Total page count");
  const auto s = numberValue(info, "Total time info");
  if (!p || !t || !s) return {};
  const QString pages = pageWord(*t);
  if (*s <= 0) return krmv::formatMessage(localized("IDS_OCR_PROCESS_INFO_ZERO"), {*p, *t, pages});
  qlonglong value = *s;
  QString unit;
  if (*s >= 60) {
    value = *s / 60;
    unit = localized(*s < 120 ? "IDS_OCR_MINUTE_SINGULAR" : "IDS_OCR_MINUTE_PLURAL");
  } else if (*s >= 2) {
    unit = localized("IDS_OCR_SECOND_PLURAL");
  } else {
    unit = localized("IDS_OCR_SECOND_SINGULAR");
  }
  return krmv::formatMessage(localized("IDS_OCR_PROCESS_INFO_FORMAT"), {*p, *t, pages, value, unit});
}

}  // namespace

KRMVBundleControllerImpl::KRMVBundleControllerImpl() : context_(std::make_unique<QObject>()) {}

KRMVBundleControllerImpl::~KRMVBundleControllerImpl() {
  bQuitThread_ = true;
  if (threadAnimation_.joinable()) threadAnimation_.join();
  popoverWndCtrl_.reset();
  statusBarItem_.reset();
  // Before the model, which the settings window only points to.
  settingWndController_.reset();
  if (openSettingObserver_ != 0) center().removeObserver(openSettingObserver_);
  // Destroying the context drops the hand-overs and timers still pending.
  context_.reset();
}

bool KRMVBundleControllerImpl::loadNib() {
  bQuitThread_ = false;
  bConnect_ = false;
  viewType_ = 0;
  setBScanning(false);

  if (!settingWndController_)
    settingWndController_ = std::make_unique<KRMVSettingWndCtroller>(QStringLiteral("SettingWindow"));
  KRMVSettingsInfo::updatePlistFormat();
  settingsInfo_ = KRMVSettingsInfo::create();
  if (!settingsInfo_) {
    settingWndController_.reset();
    return false;
  }

  // The log switch: the truth value of "KRMVLogOn" when it is a number.
  bool logOn = false;
  if (const kr::bundle::KrBundle* bundle = krmv::pluginBundle()) {
    if (const auto v = bundle->infoNumber("KRMVLogOn")) logOn = *v != 0;
  }
  krmv::g_LogOn = logOn;

  if (openSettingObserver_ == 0) {
    openSettingObserver_ = center().addObserver(QString::fromLatin1(kKRMVNoteOpenSettingWindow), nullptr,
                                                [this](const KRNotification&) { openSettingWindow(); });
  }
  construct();
  return true;
}

void KRMVBundleControllerImpl::construct() {
  // Windows need a widget application; a program without one (a headless
  // host) keeps the state only.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  const QSize points(KRMVStatusBarView::kSize, KRMVStatusBarView::kSize);
  const auto image = [&points](const QString& name) { return krmv::pluginImage(name, points); };
  for (int i = 0; i < 4; ++i) {
    imgDong_[i] = image(QStringLiteral("korrivan_icon_anim_%1").arg(i + 1));
    imgHighLightDing_[i] = image(QStringLiteral("korrivan_icon_anim_white_%1").arg(i + 1));
  }
  imgConnected_ = image(QStringLiteral("korrivan_icon_on"));
  imgDisConnected_ = image(QStringLiteral("korrivan_icon_off"));
  imgConnectHighLight_ = image(QStringLiteral("korrivan_icon_white_on"));
  imgDisConnectHighLight_ = image(QStringLiteral("korrivan_icon_white_off"));

  if (!popoverWndCtrl_) {
    popoverWndCtrl_ = std::make_unique<KRMVPopoverWndController>();
    popoverWndCtrl_->setDelegate(this);
    // A click in the settings window closes the popover.
    popoverWndCtrl_->setSettingsWindowTest([this](const QWidget* window) {
      return settingWndController_ && window != nullptr &&
             window == static_cast<const QWidget*>(settingWndController_->window());
    });
  }
  if (!statusBarItem_) statusBarItem_ = std::make_unique<KRMVTrayItem>();
  KRMVStatusBarView* view = statusBarItem_->view();
  view->setImage(imgDisConnected_);
  view->setDarkModeImage(imgDisConnectHighLight_);
  view->setDelegate(this);

  // Both views loaded and laid out once.
  popoverWndCtrl_->setSettingsInfo(settingsInfo_.get());
  popoverWndCtrl_->setProcessMode(0);
  popoverWndCtrl_->setProcessMode(1);
}

KRMVStatusBarView* KRMVBundleControllerImpl::statusBarView() const {
  return statusBarItem_ ? statusBarItem_->view() : nullptr;
}

void KRMVBundleControllerImpl::showPopoverAction(KRMVStatusBarView*) {
  if (!popoverWndCtrl_) return;
  if (popoverWndCtrl_->bPopoverShow()) {
    popoverWndCtrl_->closeWindow();
    return;
  }
  popoverWndCtrl_->setSettingsInfo(settingsInfo_.get());
  popoverWndCtrl_->setStatusBtnFrame(statusBarItem_ ? statusBarItem_->statusWindowFrame() : kr::geometry::MacRect{});
  popoverWndCtrl_->setProcessMode(viewType_);
  popoverWndCtrl_->showWindow();
  if (!bScanning_) changeStatusIconImage();
}

void KRMVBundleControllerImpl::setSystemTrayAvailable(bool available) {
  if (!statusBarItem_ || !popoverWndCtrl_) return;
  statusBarItem_->setTrayShown(available);
  // A popover opened the other way closes; the next showPopover opens it this way.
  using Presentation = KRMVPopoverWndController::Presentation;
  popoverWndCtrl_->setPresentation(available ? Presentation::UnderStatusItem : Presentation::Window);
  if (!bScanning_) changeStatusIconImage();
}

void KRMVBundleControllerImpl::setManagerMenu(const QString& name, QMenu* menu) {
  if (popoverWndCtrl_) popoverWndCtrl_->setManagerMenu(name, menu);
}

void KRMVBundleControllerImpl::showPopover() {
  if (!popoverWndCtrl_ || !statusBarItem_) return;
  using Presentation = KRMVPopoverWndController::Presentation;
  const bool inTray = statusBarItem_->trayIcon() != nullptr;
  popoverWndCtrl_->setPresentation(inTray ? Presentation::UnderStatusItem : Presentation::Window);
  popoverWndCtrl_->setSettingsInfo(settingsInfo_.get());
  if (inTray) popoverWndCtrl_->setStatusBtnFrame(statusBarItem_->updateStatusWindowFrame());
  popoverWndCtrl_->setProcessMode(viewType_);
  popoverWndCtrl_->showWindow();
  if (!bScanning_) changeStatusIconImage();
}

void KRMVBundleControllerImpl::changeStatusIconImage() {
  if (bConnect_ && bScanning_) return;
  if (bConnect_) bQuitThread_ = true;
  KRMVStatusBarView* view = statusBarView();
  if (view == nullptr) return;
  const QPixmap& white = bConnect_ ? imgConnectHighLight_ : imgDisConnectHighLight_;
  const bool shown = popoverWndCtrl_ && popoverWndCtrl_->bPopoverShow();
  view->setImage(shown ? white : (bConnect_ ? imgConnected_ : imgDisConnected_));
  view->setDarkModeImage(white);
  view->setBHighLight(shown);
}

void KRMVBundleControllerImpl::changeStatusIconBeforeWndClosed() {
  if (bScanning_) return;
  KRMVStatusBarView* view = statusBarView();
  if (view == nullptr) return;
  view->setImage(bConnect_ ? imgConnected_ : imgDisConnected_);
  view->setDarkModeImage(bConnect_ ? imgConnectHighLight_ : imgDisConnectHighLight_);
  view->setBHighLight(false);
}

void KRMVBundleControllerImpl::startAnimateIconThread() {
  if (animationRunning_.load()) return;
  // A thread that has left its loop is joined before the next one starts.
  if (threadAnimation_.joinable()) threadAnimation_.join();
  animationRunning_ = true;
  threadAnimation_ = std::thread([this] { animateIconThread(); });
}

void KRMVBundleControllerImpl::animateIconThread() {
  for (int i = 0; !bQuitThread_.load(); i = (i + 1) % 4) {
    QMetaObject::invokeMethod(context_.get(), [this, i] { showAnimationFrame(i); }, Qt::QueuedConnection);
    krmv::SleepWithFlag(0.2, &bQuitThread_);
  }
  animationRunning_ = false;
}

void KRMVBundleControllerImpl::showAnimationFrame(int index) {
  // A frame handed over just before the stop must not cover the idle picture.
  KRMVStatusBarView* view = statusBarView();
  if (bQuitThread_.load() || view == nullptr) return;
  const bool shown = popoverWndCtrl_ && popoverWndCtrl_->bPopoverShow();
  view->setImage(shown ? imgHighLightDing_[index] : imgDong_[index]);
  view->setDarkModeImage(imgHighLightDing_[index]);
  view->setBHighLight(shown);
}

void KRMVBundleControllerImpl::setBScanning(bool scanning) {
  bScanning_ = scanning;
  settingsWindow_.isScanning = scanning;
  if (settingWndController_) settingWndController_->setIsScanning(scanning);
  if (popoverWndCtrl_) popoverWndCtrl_->setBScanning(scanning);
  const QVariantMap flags{{kKRMVKeyResetButtonEnable, bConnect_ && !bScanning_},
                          {kKRMVKeySetWiFiWindowButtonsEnable, bScanning_}};
  center().postNotificationName(QString::fromLatin1(kKRMVNoteSetResetEnable), nullptr, flags);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteSetWiFiButtonsEnable), nullptr, flags);
  settingsWindow_.scanningFlags = flags;
  if (settingWndController_) settingWndController_->setDicScanningFlag(flags);
}

void KRMVBundleControllerImpl::ScanStart() {
  bQuitThread_ = false;
  setBScanning(true);
  viewType_ = 1;
  if (settingsInfo_) scanModeOfJob_ = settingsInfo_->scanMode().value_or(kKRMVScanModeAuto);
  startAnimateIconThread();
  QTimer::singleShot(200, context_.get(), [this] { switchThePopoverView(); });
}

void KRMVBundleControllerImpl::switchThePopoverView() {
  popover_.progressText = localized("IDS_SCANNED_PAGE_ZERO");
  popover_.scanning = bScanning_;
  popover_.mode = viewType_;
  if (popoverWndCtrl_) {
    popoverWndCtrl_->updateProcessInfo(popover_.progressText);
    popoverWndCtrl_->setBScanning(popover_.scanning);
    popoverWndCtrl_->setProcessMode(popover_.mode);
  }
}

bool KRMVBundleControllerImpl::checkMavlorinApplication() {
  return krmv::FindApplicationForInfo(0, krmv::mvscan::partnerBundleIdentifier(), QString(), nullptr, nullptr) == 0;
}

int KRMVBundleControllerImpl::SendFileToMavlorin(const QVariantList& files) {
  KRMVMvscanDocument* document = KRMVMvscanDocument::defaultMvscanDocument();
  if (document == nullptr) return kKRMVExportBadArgument;
  return static_cast<int16_t>(document->saveMvscan(&files, scanModeOfJob_.load(), true));
}

int16_t KRMVBundleControllerImpl::ScanEnd(bool cancelled) {
  bQuitThread_ = true;
  setBScanning(false);
  changeStatusIconImage();

  int result = kKRMVExportOk;
  KRMVMvscanDocument* document = KRMVMvscanDocument::defaultMvscanDocument();
  if (cancelled) {
    document->removeMvscanFile();
    if (popoverWndCtrl_) popoverWndCtrl_->dismissPopover();
  } else if (document->getNoteCount() != 0) {
    result = document->saveMvscan(nullptr, scanModeOfJob_.load(), false);
  }

  popover_.scanning = false;
  popover_.progressText = QString();
  viewType_ = 0;
  popover_.mode = 0;
  if (popoverWndCtrl_) {
    popoverWndCtrl_->setBScanning(false);
    popoverWndCtrl_->updateProcessInfo(popover_.progressText);
    popoverWndCtrl_->setProcessMode(0);
  }

  // The next delivery starts a new batch with a new file.
  delete document;
  return static_cast<int16_t>(result);
}

void KRMVBundleControllerImpl::onMainThread(std::function<void()> work) {
  if (QThread::currentThread() == context_->thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void KRMVBundleControllerImpl::updateDeviceInfo(const std::optional<QVariantMap>& deviceInfo, bool connected) {
  onMainThread([this, deviceInfo, connected] {
    bConnect_ = connected;
    changeStatusIconImage();

    // A network scanner that has just connected becomes the one to connect to automatically.
    if (deviceInfo && settingsInfo_) {
      const QVariant scanner = deviceInfo->value(QString::fromLatin1(kKRMVKeyScannerInfoDictionary));
      if (scanner.typeId() == QMetaType::QVariantMap && !scanner.toMap().isEmpty()) {
        KRMVWiFiSettingsInfo* wifi = settingsInfo_->wifiSettings();
        wifi->setScannerInfoDic(scanner.toMap());
        wifi->setScannerIP(QString());
        wifi->setScannerMacAdd(QString());
        settingsInfo_->saveInfoPlist();
      }
    }

    deviceInfoDic_ = deviceInfo ? QVariantMap{{kKRMVKeyDeviceInfo, *deviceInfo}, {kKRMVKeyDeviceConnectInfo, connected}}
                                : QVariantMap();
    center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdateDeviceInfo), this, deviceInfoDic_);
    settingsWindow_.deviceState = deviceInfoDic_;
    settingsWindow_.scanningFlags.reset();
    if (settingWndController_) {
      settingWndController_->setDicDeviceInfo(deviceInfoDic_);
      settingWndController_->setDicScanningFlag(std::nullopt);
    }
  });
}

void KRMVBundleControllerImpl::refreshInfo(const QVariantMap& progressInfo, int mode) {
  if (progressInfo.isEmpty()) return;
  if (viewType_ != 1) {
    popover_.mode = 1;
    viewType_ = 1;
    if (popoverWndCtrl_) popoverWndCtrl_->setProcessMode(1);
  }
  const QString text = progressText(progressInfo, mode);
  if (text.isNull()) return;
  popover_.progressText = text;
  if (popoverWndCtrl_) popoverWndCtrl_->updateProcessInfo(text);
}

void KRMVBundleControllerImpl::wifiScanningIsSucceed(const QVariant& code, const QString& password) {
  QVariantMap info{{kKRMVKeyWiFiSettingFinishedErrcode, code.isValid() ? code : QVariant(0)}};
  if (!password.isNull()) info.insert(kKRMVKeyScannerPassword, password);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteWiFiSettingFinished), nullptr, info);
}

void KRMVBundleControllerImpl::deviceIsFoundInNet(bool found) {
  onMainThread([this, found] {
    settingsWindow_.deviceFoundInNet = found;
    if (settingWndController_) settingWndController_->deviceIsFoundInNet(found);
  });
}

void KRMVBundleControllerImpl::resetRollerCount(bool done) {
  if (done) {
    // The window shows 0 at once; the kept state changes with the next count update.
    QVariantMap state = deviceInfoDic_;
    QVariantMap info = state.value(kKRMVKeyDeviceInfo).toMap();
    info.insert(kKRMVKeyRollerSetCount, 0);
    state.insert(kKRMVKeyDeviceInfo, info);
    settingsWindow_.deviceState = state;
    if (settingWndController_) settingWndController_->setDicDeviceInfo(state);
  }
  center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdateRollerCount), this,
                                QVariantMap{{kKRMVKeyRollerSetCount, done}});
}

void KRMVBundleControllerImpl::updatePageCountAndRollerCount(const std::optional<QVariantMap>& counts) {
  if (!counts || counts->isEmpty()) return;
  onMainThread([this, counts] {
    // Only the counts the manager read: a key it left out keeps its value
    // (QVariantMap::value() of a missing key would store an empty value).
    QVariantMap info = deviceInfoDic_.value(kKRMVKeyDeviceInfo).toMap();
    for (const char* key : {kKRMVKeyTotalPageCount, kKRMVKeyRollerSetCount}) {
      const auto found = counts->constFind(QString::fromLatin1(key));
      if (found != counts->constEnd() && found->isValid()) info.insert(found.key(), *found);
    }
    deviceInfoDic_.insert(kKRMVKeyDeviceInfo, info);
    settingsWindow_.deviceState = deviceInfoDic_;
    if (settingWndController_) settingWndController_->setDicDeviceInfo(deviceInfoDic_);
  });
}

void KRMVBundleControllerImpl::setSettingsWndEnabled(bool enabled) {
  settingsWindow_.enabled = enabled;
  if (settingWndController_) settingWndController_->setEnable(enabled);
}

void KRMVBundleControllerImpl::closeMainWindow() {
  // An open settings window closes first, so its frame is kept with the settings.
  if (settingWndController_) settingWndController_->closeSettingsWnd();
  if (settingsInfo_) settingsInfo_->saveInfoPlist();
}

void KRMVBundleControllerImpl::openSettingWindow() {
  if (settingWndController_ && settingWndController_->bWndShow()) return;
  settingsWindow_.deviceState = deviceInfoDic_;
  if (settingWndController_) {
    settingWndController_->setSettingsInfo(settingsInfo_.get());
    settingWndController_->setDicDeviceInfo(deviceInfoDic_);
  }
  if (popoverWndCtrl_) popoverWndCtrl_->dismissPopover();
  if (settingWndController_) settingWndController_->showSettingsWnd();
  // The manager reads the counts the window shows.
  center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdatePageRollerCount), nullptr);
}
