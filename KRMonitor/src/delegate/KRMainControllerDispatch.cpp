// The main-thread command dispatcher and construct's observer table.
//
// Worker threads, the device layer, the scan controller and the windows post
// monitor command codes through the bridge (KRMonitorBridge.h); the bridge's
// queue delivers them here on the main thread. Each code has one row below:
// its condition (deferred, skipped or dropped) and its handler on the hub,
// the scan controller, the partner plug-in or the delegate itself.
#include "KRMainController.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

#include "KRDevCtl.h"
#include "KRDevErrorCodes.h"
#include "KRLocalizedString.h"
#include "KRLogHelpers.h"
#include "KRMVBundleController.h"
#include "KRMonitorBridge.h"
#include "KRMonitorObservers.h"
#include "KRMsgNotify.h"
#include "KRScanControllerIface.h"
#include "KRScanControllerValues.h"
#include "KRUIController.h"
#include "KrFourCC.h"

namespace {

using kr::fourCC;

// The scan error number of the error dialog opened when a second scanner
// arrives while the continue-scan dialog is open.
constexpr int kMultiDeviceErrorNumber = 24;
// The hub's monitor status while the multi-feed window is open.
constexpr uint32_t kMonitorStatusMultiFeed = 10;
// The hardware type whose model name fills the "used by another computer" message.
constexpr int kDeviceUsedNameType = 16;

// The active device controller runs a scan (a plain read of a flag that the
// controller's threads write).
bool deviceBusy() {
  KRDevCtl* ctl = g_pobjActiveDeviceCtl;
  return ctl && ctl->GetScanRunning();
}

// "AddDeviceByController" with a nil object on the main thread's queue, as
// soon as possible; it comes back through the 'Adbc' row.
void enqueueAddDeviceByController() {
  KRNotification n;
  n.name = QStringLiteral("AddDeviceByController");
  KRNotificationQueue::defaultQueue().enqueueNotification(
      n, KRPostASAP, KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender);
}

}  // namespace

// ----- the dispatcher ------------------------------------------------------------------------

void KRMainController::QueueNotification(const KRNotification& notification) {
  const uint32_t code = GetCommandIDFromNotificationName(notification.name);
  // A code whose re-post still waits: this one folds into it, as the queue
  // folds a notification into one of the same name that waits.
  if (code != 0 && std::find(m_deferredCodes.begin(), m_deferredCodes.end(), code) != m_deferredCodes.end()) return;

  KRUIController* hub = m_pUIController;
  // While a common alert is open every code waits, and nothing else happens
  // (posted again plainly: user info is lost, and the codes the bridge posts
  // only with user info are dropped).
  if (code != 0 && isModalAlertUp()) {
    repostLater(code, std::nullopt);
    return;
  }
  if (code != 0) runCommand(code, notification);

  if (hub) {
    hub->updateDockMenu();
    hub->updateDockIcon();
  }
}

void KRMainController::runCommand(uint32_t code, const KRNotification& notification) {
  KRUIController* hub = m_pUIController;
  KRScanControllerIface* scan = m_pScanController;
  const std::optional<QVariantMap>& info = notification.userInfo;
  // Commands that touch the device wait while it scans.
  const auto deferWhileBusy = [&](bool withUserInfo = false) {
    if (!deviceBusy()) return false;
    repostLater(code, withUserInfo ? info : std::nullopt);
    return true;
  };
  const auto ocrAnswerPending = [&] {
    if (!hub || hub->OCRAlertReturnCode() != 1) return false;
    SendNotificationQueueToMonitor(code, 2);
    hub->resetOCRAlertReturnCode();
    return true;
  };

  switch (code) {
    case fourCC("Adbc"):
      if (scan && scan->checkCanDeviceAdd()) scan->needAddDeviceByController();
      break;
    case fourCC("Comp"):
      if (scan) scan->DoSearchablePDFFinish();
      break;
    case fourCC("Eass"):
      if (KRMVBundleController* bundle = hub ? hub->getMavlorinBundle() : nullptr) {
        int32_t result = 0;
        QString password;
        {
          std::lock_guard<std::mutex> lock(m_wifiResultLock);
          result = m_nWifiSettingReturnCode;
          password = m_strScannerPassword;
        }
        bundle->wifiScanningIsSucceed(QVariant(result), password);
      }
      break;
    case fourCC("Enps"):
      if (!deferWhileBusy() && hub) hub->resetMavlorinPowerSaving();
      break;
    case fourCC("InEr"):
      if (scan) scan->DoSearchablePDFError();
      break;
    case fourCC("Lalo"):
      if (!deferWhileBusy() && hub) hub->setLaunchAtLogOn();
      break;
    case fourCC("LoPa"):
      if (hub) hub->startFeedingWithScanningSide(scan && scan->getLastScanType() == 2 ? 1 : 2);
      break;
    case fourCC("OnCS"):
      if (scan) scan->changeActiveDevice(info ? info->value(QStringLiteral("Device type")).toInt() : 0);
      if (hub) hub->continueScanWhenCropIsOpenning();
      break;
    case fourCC("Rsrc"):
      if (!deferWhileBusy() && hub) hub->resetRollerCount();
      break;
    case fourCC("Stop"):
      if (scan) {
        scan->m_bFinishSearchablePDF = false;
        scan->DoCancelSearchablePDF();
      }
      break;
    case fourCC("Uaws"):
      if (!deferWhileBusy() && hub && !hub->scannerIsBootStatus())
        hub->startRefreshThread([hub] { hub->refreshScannerInfo(); });
      break;
    case fourCC("Uwfi"):
      if (!deferWhileBusy(true) && hub) hub->updateWifiInfoWhenReceiveNotificationWithUserInfo(info);
      break;
    case fourCC("bacs"):
      if (hub && !(scan && scan->isTimerScan())) hub->doScanFinishForKiber();
      break;
    case fourCC("baip"):
      if (scan) scan->DoScanCancelForKiber();
      break;
    case fourCC("bapo"):
    case fourCC("deas"):
      break;  // the Dock refresh only
    case fourCC("dcoc"):
      if (hub) hub->deviceChangeForUSB(KRDevValueMapFromVariantMap(info.value_or(QVariantMap())));
      break;
    case fourCC("dvcg"):
      if (!deferWhileBusy() && hub) hub->doDeviceChange();
      break;
    case fourCC("oerr"):
      if (hub) hub->openOccupyErrWindow();
      break;
    case fourCC("rspw"):
      if (hub && hub->OCRAlertReturnCode() != 1) hub->refreshSearchablePDFWindow(info.value_or(QVariantMap()));
      break;
    case fourCC("sccl"):
      if (hub) hub->doScanCancel();
      break;
    case fourCC("scfn"):
      if (scan) scan->doScanFinish();
      enqueueAddDeviceByController();
      break;
    case fourCC("sclk"):
      if (info && hub && !hub->getResetScannerSheetOpenStatus()) hub->doScanClick(*info);
      break;
    case fourCC("soer"):
      if (hub) hub->doScanError();
      if (scan && scan->checkCanDeviceAdd()) enqueueAddDeviceByController();
      break;
    case fourCC("krsc"):
    case fourCC("krih"):
    case fourCC("krcs"):
    case fourCC("kras"):
    case fourCC("krso"):
    case fourCC("udss"):
    case fourCC("ussc"):
      if (hub) hub->doUpdateScanStatus(code);
      break;
    case fourCC("sude"):
      if (scan) scan->terminateAppWhenUSBDriverError();
      break;
    case fourCC("tscd"):
      if (hub) hub->timerScanCountdownStart();
      break;
    case fourCC("vcds"):
      if (hub) hub->LenkScanCountdownStart();
      break;
    case fourCC("tscp"):
    case fourCC("vcdc"):
      if (hub && scan && scan->isTimerScan()) hub->cancelTimerScan();
      break;
    case fourCC("vofs"):
      if (!ocrAnswerPending()) doOCRNotificationForFinishScan();
      break;
    case fourCC("vosf"):
      if (!ocrAnswerPending()) doOCRNotificationForDoScanFinish();
      break;
    case fourCC("wiac"):
      if (info && hub) hub->doWifiAutoConnected(*info);
      break;
    default:
      break;  // a bridge code without a row: the Dock refresh only
  }
}

void KRMainController::repostLater(uint32_t code, const std::optional<QVariantMap>& userInfo) {
  // Only what the bridge can post again waits; the rest is dropped here.
  const KRMonitorCommand* row = KRMonitorFindCommand(code);
  const unsigned sender = userInfo ? KRMonitorInfo : KRMonitorPlain;
  if (!row || !(row->senders & sender)) return;
  m_deferredCodes.push_back(code);
  if (!m_repostContext) m_repostContext = std::make_shared<QObject>();
  // The bridge's queue would hand a code posted again from its own observer
  // back at the next turn of the loop; the delay keeps a long deferral from
  // spinning the main thread.
  QTimer::singleShot(kKRRepostDelayMs, m_repostContext.get(), [this, code, userInfo] {
    m_deferredCodes.erase(std::remove(m_deferredCodes.begin(), m_deferredCodes.end(), code), m_deferredCodes.end());
    if (userInfo)
      SendNotificationQueueToMonitorToUSerInfo(code, 2, &*userInfo);
    else
      SendNotificationQueueToMonitor(code, 2);
  });
}

void KRMainController::doOCRNotificationForFinishScan() {
  if (KRScanControllerIface* scan = m_pScanController)
    scan->finishScan(scan->m_bOCRForDelete, scan->m_bOCRForDFCKValidate, scan->m_bOCRForLaunchApp);
}

void KRMainController::doOCRNotificationForDoScanFinish() {
  if (KRScanControllerIface* scan = m_pScanController) scan->doScanFinish();
}

// ----- the device-error alerts -----------------------------------------------------------

void KRMainController::handleErrorQueue(const KRNotification& notification) {
  KRUIController* hub = m_pUIController;
  KRScanControllerIface* scan = m_pScanController;
  if (!hub || !scan) return;
  const uint32_t code = notification.userInfo
                            ? static_cast<uint32_t>(
                                  notification.userInfo->value(QString::fromLatin1(kKRErrorCodeKeystring)).toInt())
                            : 0;

  const bool multiDevice = scan->getBIsMultiDevError() > 0;
  if (multiDevice && hub->isContinueScanWindowOpenning()) {
    hub->closeContinueScanWindow();
    hub->openErrorWindow(kMultiDeviceErrorNumber, 0, false);
    return;
  }
  if (multiDevice && (hub->isErrorWindowOpenning() || hub->m_MonitorStatus.load() == kMonitorStatusMultiFeed)) return;

  QString message;
  QString helpKey;
  switch (code) {
    case kKRDevErrAlreadyOpened:
      message = KRLocalizedString(QStringLiteral("MoreThanOneScanner"));
      helpKey = QStringLiteral("AlertMoreThanOneScannerURL");
      break;
    case kKRDevErrOpenArrivingDevice:
      message = KRLocalizedString(QStringLiteral("FailToCreateDevice"));
      helpKey = QStringLiteral("AlertFailToCreateDeviceURL");
      break;
    case kKRDevErrUsedByOtherHost:
      message = KRLocalizedString(QStringLiteral("DeviceUsed"));
      helpKey = QStringLiteral("AlertDeviceUsedURL");
      break;
    case kKRDevErrUsedByOtherHostType16: {
      const std::string name = KRUIController::creatDeviceNameByNameFormat(kDeviceUsedNameType).toStdString();
      message = QString::fromStdString(
          kr::log::fillTemplate(KRLocalizedString(QStringLiteral("DeviceUsedYumbo")).toStdString(), {name, name}));
      helpKey = QStringLiteral("AlertDeviceUsedYumboURL");
      break;
    }
    default:
      return;
  }
  // A text that names the device error code (the scan controller's message
  // of the same key does) shows it.
  if (code != kKRDevErrUsedByOtherHostType16)
    message = KRFormatErrCodeText(message, static_cast<int32_t>(code)).value_or(message);

  if (isModalAlertUp()) return;
  scan->m_bAbsoluteErr = true;
  hub->setFrontProcess();
  MsgNotifyHasHelp(KRLocalizedString(QStringLiteral("QorKrMon")), message, helpKey);
  scan->m_bAbsoluteErr = false;
}

// ----- construct's observer table --------------------------------------------------------

namespace {

struct KRDelegateObserver {
  const char* name;
  KRMainController::KRObserverHandler handler;
};

// The observers of construct that are not the bridge's (KRAddMonitorObservers
// registers those), in construct's order around them: "PPCLOSE" before,
// the rest after.
constexpr KRDelegateObserver kBeforeBridge[] = {
    {"PPCLOSE", &KRMainController::PPNotification},
};
constexpr KRDelegateObserver kAfterBridge[] = {
    {"RefreshWindowNotification", &KRMainController::refreshOCRWindow},
    // The partner plug-in's notifications.
    {"Energy saver changed", &KRMainController::bundlePowerSavingNotification},
    {kKRMVNoteUpdatePageRollerCount, &KRMainController::bundleUpdatePageRollerCount},
    {"Reset roller count", &KRMainController::bundleResetRollCountNotification},
    {kKRMVNoteExitKorrivan, &KRMainController::bundleQuitTheApplication},
    // Posted synchronously by the scan controller on the thread that finished
    // the page; the delivery runs there.
    {"Receive Scan Data", &KRMainController::receiveDataAfterScan},
    {"open reset_window notification", &KRMainController::openResetScannerInfoSheet},
    {"Enable WiFi Scanning", &KRMainController::clickEnableWifiButton},
    {"Disable Wi-Fi Scanning", &KRMainController::clickDisableWifiButton},
    {kKRMVNoteGetScannerInfo, &KRMainController::updateWifiViewInfo},
    {"Update firmware", &KRMainController::launchFirmwareTool},
    {"CheckSpecifyScannerExist_Yes", &KRMainController::getSpecifyScannerExist},
    {"CheckSpecifyScannerExist_No", &KRMainController::getSpecifyScannerExist},
};

}  // namespace

void KRMainController::registerObservers() {
  if (!m_observers.empty()) return;
  KRNotificationCenter& center = KRNotificationCenter::defaultCenter();
  // Every observer runs on the posting thread (the centre calls it there).
  const auto add = [&](const KRDelegateObserver& o) {
    m_observers.push_back(center.addObserver(QString::fromLatin1(o.name), nullptr,
                                             [this, h = o.handler](const KRNotification& n) { runObserver(h, n); }));
  };
  for (const KRDelegateObserver& o : kBeforeBridge) add(o);
  for (KRObserverToken t : KRAddMonitorObservers(this)) m_observers.push_back(t);
  for (const KRDelegateObserver& o : kAfterBridge) add(o);
}

void KRMainController::removeObservers() {
  KRRemoveMonitorObservers(m_observers);
  m_observers.clear();
}

void KRMainController::setOriginalImagePreviewForLenk(const KRNotification& notification) {
  if (m_pUIController) m_pUIController->setOriginalImagePreviewForLenk(notification);
}

void KRMainController::refreshOCRWindow(const KRNotification&) {
  if (m_pUIController) m_pUIController->refreshOCRWindow();
}
