// The hub's scan click, its monitor status, the scan error path with the
// device-code conversion, the sleep and occupied-scanner errors, the error
// router, the front process and the multi-feed window's end. The message
// alert of scan errors 144 and 145 is in KRUIControllerScanAlert.cpp.
#include "KRUIController.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <iterator>

#include "KRAlertWindowController.h"
#include "KRConsoleLog.h"
#include "KRContinueScanWndControllerForMavlorin.h"
#include "KRCropMessageWndController.h"
#include "KRDevCtl.h"
#include "KRErrorMessageWndControllerForMavlorin.h"
#include "KRMainControllerIface.h"
#include "KRScanControllerIface.h"
#include "NExtAppConfigMethods.h"

namespace {

// Scan error numbers the hub produces itself.
constexpr int kScanErrConnectionLost = 35;
constexpr int kScanErrDisconnected = 54;
constexpr int kScanErrOccupiedStatus = 55;  // the stored occupy status is non-zero
constexpr int kScanErrOccupied = 56;
constexpr int kScanErrSleep = 128;
constexpr int kScanErrUnknown = 113;
// The detail code shown with 35 after a network disconnection.
constexpr uint32_t kDetailNetworkLost = 0x10004;
// The device error code a multi-feed save error stands for when it is not reported as it is.
constexpr uint32_t kDeviceErrSaveFace = 0xd0040028;

// Hardware types of the overhead model start here.
constexpr int kOverheadHardwareType = 40;
// The multi-feed window's window type.
constexpr int32_t kWindowTypeMultiFeed = 18;

void logLine(const char* function, int line, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text);
}

// Device error codes and values that are scan error numbers as they stand.
constexpr uint32_t kSameNumbers[] = {9,   36,  38,  40,  48,  54,  55,  56,  81,   82,   83,   84,   86,  87,
                                     98,  99,  100, 101, 102, 128, 144, 145, 152, 4161, 4163, 4164, 4165};

// Ranges of device error codes (first and last included) and their scan error number.
struct KRCodeRange {
  uint32_t first;
  uint32_t last;
  int number;
};
constexpr KRCodeRange kCodeRanges[] = {
    {0x10001, 0x10004, 35},         {0x20001, 0x20002, 35},         {0x30001, 0x30003, 35},
    {0x30005, 0x30007, 35},         {0xd0040010, 0xd0040014, 35},   {0xd0040016, 0xd0040016, 35},
    {0xd0000001, 0xd0000001, 112},  {0xd0010005, 0xd0010005, 112},  {0xd0020005, 0xd0020005, 112},
    {0xd0020008, 0xd0020008, 112},  {0xd0040008, 0xd0040008, 112},  {0xd004000b, 0xd004000b, 112},
    {0xd0040017, 0xd0040018, 112},  {0xd004001b, 0xd004001b, 112},  {0xd0010003, 0xd0010003, 54},
    {0xd0040041, 0xd0040041, 54},   {0xd0020001, 0xd0020004, 32},   {0xd0040004, 0xd0040004, 1},
    {0xd0040005, 0xd0040005, 21},   {0xd0040006, 0xd0040006, 2},    {0xd0040007, 0xd0040007, 4},
    {0xd004000d, 0xd004000e, 7},    {0xd004000f, 0xd004000f, 16},   {0xd0040019, 0xd0040019, 18},
    {0xd0040040, 0xd0040040, 18},   {0xd004001a, 0xd004001a, 19},   {0xd0040026, 0xd0040026, 17},
    {0xd0040027, 0xd0040027, 8},    {0xd004002b, 0xd004002b, 41},   {0xd0040031, 0xd0040031, 49},
    {0xd0040050, 0xd0040050, 42},   {0xd0040060, 0xd0040060, 5},    {0xd0040070, 0xd0040070, 50},
    {0xd0040080, 0xd0040080, 51},   {0xd00400a2, 0xd00400a2, 57},
};

// The controller of the scan controller's slots whose address the click
// carries. The address comes from a queued message: a controller that left
// its slot since the press (the scanner was removed) is not used.
KRDevCtl* pressedController(const QVariantMap& info, const KRScanControllerIface* sc) {
  const qulonglong address = info.value(QStringLiteral("Device Pointer")).toULongLong();
  if (!address || !sc) return nullptr;
  for (KRDevCtl* ctl : {sc->m_DeviceCtl, sc->m_DeviceCtl2})
    if (ctl && reinterpret_cast<quintptr>(ctl) == address) return ctl;
  return nullptr;
}

// The pressed device becomes the active one.
void makeActiveDevice(KRScanControllerIface* sc, KRDevCtl* ctl) {
  g_pobjActiveDeviceCtl = ctl;
  sc->setHardwareType(ctl->GetDeviceType());
}

// The window that stands for the manager when it is brought to the front: the
// modal alert when one is up, else a visible dialog, else any visible window.
QWidget* frontCandidate() {
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
  QWidget* any = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isWindow() || !w->isVisible()) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::ToolTip || type == Qt::Popup || type == Qt::SplashScreen) continue;
    if (type == Qt::Dialog || type == Qt::Sheet) return w;
    if (!any) any = w;
  }
  return any;
}

}  // namespace

// ----- scan click and monitor status ---------------------------------------------------------

void KRUIController::doScanClick(const QVariantMap& scanClickInfo) {
  KRScanControllerIface* sc = g_pScanController;
  if (scanClickInfo.value(QStringLiteral("Device Pointer")).toULongLong() == 0) return;
  if (!sc || !sc->m_IsDeviceConnected.load()) return;
  KRDevCtl* pressed = pressedController(scanClickInfo, sc);
  if (!pressed) {
    logLine(__func__, __LINE__, "the pressed device is no longer attached");
    return;
  }
  const int pressedType = pressed->GetDeviceType();
  const int window = m_iWindowType.load();
  if (pressedType != getCurrentDeviceType() && (window == kWindowTypeMultiFeed || window == kKRWindowTypeContinueScan))
    return;
  if (sc->isTimerScan() && pressedType < kOverheadHardwareType) return;

  updateMonitorStatus();
  switch (m_MonitorStatus.load()) {
    case EStatusMultiFeed:
      if (m_pErrMsgWnd) m_pErrMsgWnd->continueScan();
      return;
    case EStatusError:
      if (isErrorWindowOpenning()) {
        if (isCurrentDeviceConnecting(getCurrentDeviceType())) {
          if (m_pErrMsgWnd) m_pErrMsgWnd->continueScan();
        } else if (isMobileOccupy()) {
          openErrorWindow(m_iOccupyStatus != 0 ? kScanErrOccupiedStatus : kScanErrOccupied, 0, false);
        } else if (m_bDeviceWifiDisconnect) {
          m_bDeviceWifiDisconnect = false;
          openErrorWindow(kScanErrConnectionLost, kDetailNetworkLost, false);
        } else {
          openErrorWindow(kScanErrDisconnected, 0, false);
        }
      } else if (m_pContinueScanMsgWnd && isContinueScanWindowOpenning()) {
        makeActiveDevice(sc, pressed);
        m_pContinueScanMsgWnd->continueScan();
      }
      return;
    case EStatusMainWindow:
      closeClickMenu();
      updateDockMenu();
      updateMonitorStatus();
      if (m_MonitorStatus.load() == EStatusMainWindow) return;
      break;
    case EStatusIdle:
      break;
    default:
      return;
  }
  // A new job from the button.
  sc->m_bScanCanceled = false;
  sc->m_ulScannedPaperCount = 0;
  m_bAppLaunched = false;
  m_bAppFrontSet = true;
  makeActiveDevice(sc, pressed);
  sc->doScan(0, false);
  updateDockMenu();
  updateDockIcon();
}

void KRUIController::updateMonitorStatus() {
  const KRScanControllerIface* sc = g_pScanController;
  const int32_t window = m_iWindowType.load();
  const KRMonitorWndController* about = getWindowController(kKRWindowTypeAbout);
  uint32_t status = EStatusIdle;
  if (sc && sc->m_bAbsoluteErr.load())
    status = EStatusError;
  else if (g_pMainController && g_pMainController->isWizardTaskRunning())
    status = EStatusMainWindow;
  else if (m_bIsScanning)
    status = EStatusScanning;
  else if (about && about->isWindowOpenning())
    status = EStatusAboutWindow;
  else if (window == kKRWindowTypePCWifi)
    status = EStatusPCWifiWindow;
  else if (isErrorWindowOpenning() || (m_pContinueScanMsgWnd && isContinueScanWindowOpenning()) ||
           (m_pAlertWnd && m_pAlertWnd->isWindowOpenning()))
    status = EStatusError;
  else if (m_pCropMsgWnd && m_pCropMsgWnd->isWindowOpenning())
    status = EStatusCropMessage;
  else if (m_iExtAppWaiting != 0 || (sc && sc->m_bScanOrProcessing.load()) || m_bPPLaunched)
    status = EStatusAppRunning;
  else if (window == kKRWindowTypeCommonAlert)
    status = EStatusError;
  m_MonitorStatus.store(status);
}

bool KRUIController::checkCanScan() {
  updateMonitorStatus();
  switch (m_MonitorStatus.load()) {
    case EStatusIdle:
    case EStatusReady: return true;
    case EStatusError: return isErrorWindowOpenning() && canDoContinueScan();
    case EStatusMultiFeed: return !isErrorWindowOpenning();
    default: return false;
  }
}

// ----- the scan error path ---------------------------------------------------------------------

void KRUIController::doScanError() {
  updateMonitorStatus();
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return;
  if (m_MonitorStatus.load() != EStatusScanning) {
    const uint32_t last = sc->m_lastKRReturn;
    const bool reported = sc->m_bCombineDFCKFileErr || sc->m_nDFCKSaveImageError != 0 || sc->m_bAllWhitePageErr ||
                          getCropErrorCode() != 0 || last == 54 || last == 55 || last == 56 || last == 128 ||
                          last == kDetailNetworkLost || sc->m_errSendMavlorin != 0;
    // Otherwise the job's own path reports what happened.
    if (!reported) return;
  }
  sc->m_bScanCanceled = true;
  m_MonitorStatus = EStatusError;
  int number = kScanErrUnknown;
  convertErrcode(sc->m_lastKRReturn, &number);
  closeScanWindow();
  doWithError(number, sc->m_lastKRReturn);
  updateDockMenu();
  updateDockIcon();
}

void KRUIController::convertErrcode(uint32_t deviceErrorCode, int* scanErrorNumber) const {
  if (!scanErrorNumber) return;
  int number = kScanErrUnknown;
  if (deviceErrorCode == 97) {
    number = getCurrentDeviceType() < kOverheadHardwareType ? 97 : 99;
  } else if (deviceErrorCode == kDeviceErrSaveFace) {
    number = gIntApplicationType == 1 ? 88 : 22;
  } else if (std::find(std::begin(kSameNumbers), std::end(kSameNumbers), deviceErrorCode) != std::end(kSameNumbers)) {
    number = static_cast<int>(deviceErrorCode);
  } else {
    for (const KRCodeRange& r : kCodeRanges)
      if (deviceErrorCode >= r.first && deviceErrorCode <= r.last) {
        number = r.number;
        break;
      }
  }
  *scanErrorNumber = number;
}

void KRUIController::openErrorWindowWhenSleepOrPowerOff() {
  if (isContinueScanWindowOpenning()) closeContinueScanWindow();
  closeScanWindow();
  KRScanControllerIface* sc = g_pScanController;
  if (sc) sc->m_bScanCanceled = true;
  m_MonitorStatus = EStatusError;
  if (sc && (sc->m_bIsDeviceSleep.load() || sc->m_bDeviceNotConnectBySleep.load())) {
    openErrorWindow(kScanErrSleep, 0, false);
    return;
  }
  // A scanner still there, or several scanners attached: the device change reports it.
  if (g_pobjActiveDeviceCtl && g_pobjActiveDeviceCtl->GetDeviceConnectStatus()) return;
  if (sc && sc->getBIsMultiDevError() > 0) return;
  if (m_bDeviceWifiDisconnect) {
    m_bDeviceWifiDisconnect = false;
    openErrorWindow(kScanErrConnectionLost, kDetailNetworkLost, false);
  } else {
    openErrorWindow(kScanErrDisconnected, 0, false);
  }
}

void KRUIController::openOccupyErrWindow() {
  if (!isMobileOccupy()) return;
  const int number = m_iOccupyStatus != 0 ? kScanErrOccupiedStatus : kScanErrOccupied;
  if (m_MonitorStatus.load() == EStatusError) {
    if (isErrorWindowOpenning() && m_pErrMsgWnd)
      m_pErrMsgWnd->closeWindow();
    else if (isContinueScanWindowOpenning())
      closeContinueScanWindow();
    openErrorWindow(number, 0, false);
  }
  if (m_MonitorStatus.load() == EStatusMultiFeed) {
    closeMultiFeedWindow();
    openErrorWindow(number, 0, false);
  }
}

void KRUIController::doScanFinishForKiber() {
  if (!m_pContinueScanMsgWnd || !isContinueScanWindowOpenning()) return;
  // The mobile model still owes the second half of an A3 sheet.
  if (isKiberA3Half()) return;
  if (const KRScanControllerIface* sc = g_pScanController; sc && sc->isKiberHalfSheetPending()) return;
  m_pContinueScanMsgWnd->stopAction();
}

// ----- the error router ------------------------------------------------------------------------

int32_t KRUIController::doWithError(int32_t errorNumber, uint32_t detailCode) {
  KRScanControllerIface* sc = g_pScanController;
  if (sc) sc->flushScanPapeNumber();
  int32_t result = 0;
  if (errorNumber == 22)
    result = openErrorWindowWithoutHelp(errorNumber, detailCode, false);
  else if (errorNumber >= 81 && errorNumber <= 84)
    result = openAlertWindowWithErrorCode(errorNumber);
  else if (errorNumber == 97 || errorNumber == 99)
    result = openErrorWindow(errorNumber, detailCode, true);
  else if (errorNumber == 144 || errorNumber == 145)
    result = openMsgAlertWindowWithErrorCode(errorNumber);
  else
    result = openErrorWindow(errorNumber, detailCode, false);
  if (result == 0) return 0;
  statusEndNotify();
  if (sc) sc->m_bScanOrProcessing = false;
  return static_cast<int32_t>(kKRShellGeneralFailure);
}

void KRUIController::setFrontProcess() {
  // The manager is in front while one of its windows is the active one.
  const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (widgets && QApplication::activeWindow()) return;
  if (QWidget* window = widgets ? frontCandidate() : nullptr) {
    window->raise();
    window->activateWindow();
  }
  // Set also when there was no window to bring forward.
  m_bAppFrontSet = true;
}

void KRUIController::closeMultiFeedWindow() {
  statusEndNotify();
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return;
  const int32_t saveError = sc->m_nDFCKSaveImageError;
  if (saveError == 0) return;
  const bool asItIs = saveError == 9 || saveError == 36 || saveError == 38 || saveError == 40 || saveError == 42 ||
                      saveError == 48;
  sc->occurScanError(asItIs ? static_cast<unsigned long>(saveError) : kDeviceErrSaveFace);
}
