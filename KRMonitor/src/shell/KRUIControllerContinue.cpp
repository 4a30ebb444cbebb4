// The hub's side of the partner continue-scan dialog, made once at start-up.
#include "KRUIController.h"

#include "KRContinueScanWndControllerForMavlorin.h"
#include "KRTraceRing.h"

bool KRUIController::createContinueScanWindow() {
  m_pContinueScanMsgWnd = std::make_unique<KRContinueScanWndControllerForMavlorin>();
  return m_pContinueScanMsgWnd != nullptr;
}

// Both arguments are ignored, and the answer is 0 even when no dialog object exists.
int32_t KRUIController::openContinueScanWindow(int32_t, uint32_t) {
  if (dwTrcOnOffFlg & 0x80000601) WriteLog(0, __func__, 0, 0, "Continue-scan window");
  if (m_pContinueScanMsgWnd) {
    // The dialog is constructed without a hub, so it gets one before each opening.
    m_pContinueScanMsgWnd->setUIController(this);
    m_pContinueScanMsgWnd->openContinueScanWindow();
  }
  return 0;
}

bool KRUIController::isContinueScanWindowOpenning() {
  return m_pContinueScanMsgWnd && m_pContinueScanMsgWnd->isWindowOpenning();
}

void KRUIController::closeContinueScanWindow() {
  // isContinueScanWindowOpenning also tests the pointer for null, which is what allows the
  // dereference here.
  if (isContinueScanWindowOpenning()) m_pContinueScanMsgWnd->closeWindow();
}

void KRUIController::refreshContinueScanWindow() {
  if (m_pContinueScanMsgWnd) m_pContinueScanMsgWnd->refreshContinueScanWindow();
}
