// The hub's status methods and window openers.
#include "KRUIController.h"

#include "KRAlertWindowController.h"
#include "KRCropMessageWndController.h"
#include "KrFourCC.h"
#include "KRMonitorSend.h"
#include "KRScanControllerIface.h"

namespace {

// The monitor command code of the error path, 'soer' ("OcurError").
constexpr uint32_t kKRMonitorCodeOcurError = kr::fourCC("soer");

}  // namespace

void KRUIController::statusEndNotify() {
  m_MonitorStatus = EStatusIdle;
  updateDockMenu();
}

void KRUIController::openMainWindow() {
  if (m_MonitorStatus != EStatusIdle) return;
  m_MonitorStatus = EStatusMainWindow;
  // Only the 10.8 branch had a transparent helper window to order out; the
  // manager behaves as the newest branch, which has none.
}

int KRUIController::openScanWindow(int) {
  m_bIsScanning = true;
  // The job goes on: the continue-scan dialog it waited in gives way.
  if (isContinueScanWindowOpenning()) {
    closeContinueScanWindow();
    m_MonitorStatus = EStatusScanning;
    updateDockMenu();
  }
  return 0;
}

void KRUIController::closeScanWindow() { m_bIsScanning = false; }

void KRUIController::doScanCancel() {
  updateMonitorStatus();
  KRScanControllerIface* scan = g_pScanController;
  if (scan) scan->m_bScanCanceled = true;
  closeScanWindow();
  m_MonitorStatus = EStatusError;
  if (scan) {
    scan->flushScanPapeNumber();
    scan->m_lastKRReturn = static_cast<uint32_t>(int32_t{scan->m_errSendMavlorin});
  }
  // The error path shows what stopped the job.
  SendNotificationQueueToMonitor(kKRMonitorCodeOcurError, 2);
  updateDockMenu();
  updateDockIcon();
}

int32_t KRUIController::openAlertWindowWithErrorCode(int32_t errorNumber) {
  if (!m_pAlertWnd) return static_cast<int32_t>(kKRShellGeneralFailure);
  if (m_pAlertWnd->isWindowOpenning()) m_pAlertWnd->closeWindow();
  return m_pAlertWnd->openWindowWithErrorCode(errorNumber);
}

void KRUIController::setExtAppConfigToCropWnd(KRExtAppConfigIface* config) {
  if (m_pCropMsgWnd) m_pCropMsgWnd->setExtAppConfigCtrl(config);
}

void KRUIController::openCropWindow() {
  // The finish resumes when the window closes. A window that is missing or
  // cannot open (it reports its own failure) would never close: the job's
  // hand-over goes on at once, as after a close.
  if (m_pCropMsgWnd && m_pCropMsgWnd->openWindow() == 0) return;
  cropMsgWindowCloseCallBack();
}

