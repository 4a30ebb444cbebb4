#include "KRMVBundleControllerImpl.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "KRMVCommonFuc.h"
#include "KRMVMessage.h"
#include "KRMVMvscanDocument.h"
#include "KRMVMvscanFormat.h"
#include "KRMVSettingsInfo.h"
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
  if (openSettingObserver_ != 0) center().removeObserver(openSettingObserver_);
  // Destroying the context drops the hand-overs and timers still pending.
  context_.reset();
}

bool KRMVBundleControllerImpl::loadNib() {
  bQuitThread_ = false;
  bConnect_ = false;
  viewType_ = 0;
  setBScanning(false);

  KRMVSettingsInfo::updatePlistFormat();
  settingsInfo_ = KRMVSettingsInfo::create();
  if (!settingsInfo_) return false;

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
  return true;
}

void KRMVBundleControllerImpl::setBScanning(bool scanning) {
  bScanning_ = scanning;
  settingsWindow_.isScanning = scanning;
  const QVariantMap flags{{kKRMVKeyResetButtonEnable, bConnect_ && !bScanning_},
                          {kKRMVKeySetWiFiWindowButtonsEnable, bScanning_}};
  center().postNotificationName(QString::fromLatin1(kKRMVNoteSetResetEnable), nullptr, flags);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteSetWiFiButtonsEnable), nullptr, flags);
  settingsWindow_.scanningFlags = flags;
}

void KRMVBundleControllerImpl::ScanStart() {
  bQuitThread_ = false;
  setBScanning(true);
  viewType_ = 1;
  if (settingsInfo_) scanModeOfJob_ = settingsInfo_->scanMode().value_or(kKRMVScanModeAuto);
  QTimer::singleShot(200, context_.get(), [this] { switchThePopoverView(); });
}

void KRMVBundleControllerImpl::switchThePopoverView() {
  popover_.progressText = localized("IDS_SCANNED_PAGE_ZERO");
  popover_.scanning = bScanning_;
  popover_.mode = viewType_;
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

  int result = kKRMVExportOk;
  KRMVMvscanDocument* document = KRMVMvscanDocument::defaultMvscanDocument();
  if (cancelled) {
    document->removeMvscanFile();
  } else if (document->getNoteCount() != 0) {
    result = document->saveMvscan(nullptr, scanModeOfJob_.load(), false);
  }

  popover_.scanning = false;
  popover_.progressText = QString();
  viewType_ = 0;
  popover_.mode = 0;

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
  });
}

void KRMVBundleControllerImpl::refreshInfo(const QVariantMap& progressInfo, int mode) {
  if (progressInfo.isEmpty()) return;
  if (viewType_ != 1) {
    popover_.mode = 1;
    viewType_ = 1;
  }
  const QString text = progressText(progressInfo, mode);
  if (!text.isNull()) popover_.progressText = text;
}

void KRMVBundleControllerImpl::wifiScanningIsSucceed(const QVariant& code, const QString& password) {
  QVariantMap info{{kKRMVKeyWiFiSettingFinishedErrcode, code.isValid() ? code : QVariant(0)}};
  if (!password.isNull()) info.insert(kKRMVKeyScannerPassword, password);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteWiFiSettingFinished), nullptr, info);
}

void KRMVBundleControllerImpl::deviceIsFoundInNet(bool found) {
  onMainThread([this, found] { settingsWindow_.deviceFoundInNet = found; });
}

void KRMVBundleControllerImpl::resetRollerCount(bool done) {
  if (done) {
    // The window shows 0 at once; the kept state changes with the next count update.
    QVariantMap state = deviceInfoDic_;
    QVariantMap info = state.value(kKRMVKeyDeviceInfo).toMap();
    info.insert(kKRMVKeyRollerSetCount, 0);
    state.insert(kKRMVKeyDeviceInfo, info);
    settingsWindow_.deviceState = state;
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
  });
}

void KRMVBundleControllerImpl::setSettingsWndEnabled(bool enabled) { settingsWindow_.enabled = enabled; }

void KRMVBundleControllerImpl::closeMainWindow() {
  if (settingsInfo_) settingsInfo_->saveInfoPlist();
}

void KRMVBundleControllerImpl::openSettingWindow() {
  // The window itself comes with the settings window's class; the manager
  // reads the counts it shows.
  settingsWindow_.deviceState = deviceInfoDic_;
  center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdatePageRollerCount), nullptr);
}
