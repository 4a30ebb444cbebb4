// The hub's side of the partner error dialog: one dialog per error.
#include "KRUIController.h"

#include <cstdio>
#include <new>

#include "KRConsoleLog.h"
#include "KRErrorMessageWndControllerForMavlorin.h"
#include "KRScanControllerIface.h"
#include "KRTraceRing.h"

namespace {

using Dialog = KRErrorMessageWndControllerForMavlorin;

// Status of an error dialog that could not be made.
constexpr int32_t kKRErrorWindowNotCreated = 9;

// Releases the hub's dialog. One that is still opening or handling its
// answer (whose answer opens this next error) deletes itself once that
// handling has returned.
void releaseDialog(std::unique_ptr<Dialog>& slot) {
  std::unique_ptr<Dialog> old = std::move(slot);
  if (old && old->isBusy()) old.release()->deleteWhenIdle();
}

int32_t openNewDialog(KRUIController* hub, std::unique_ptr<Dialog>& slot, int32_t errorNumber, uint32_t detailCode,
                      bool showsHelp) {
  // What the user is shown goes to the trace log as well (found afterwards).
  if (dwTrcOnOffFlg & 0x80000601) {
    char text[96];
    std::snprintf(text, sizeof text, "Error window %d detail 0x%x", static_cast<int>(errorNumber), detailCode);
    WriteLog(0, __func__, 0, 0, text);
  }
  releaseDialog(slot);
  slot.reset(new (std::nothrow) Dialog(hub));
  if (!slot) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, "m_pErrMsgWnd is nil");
    return kKRErrorWindowNotCreated;
  }
  KRScanControllerIface* scan = g_pScanController;
  slot->setErrorWindowMembers(errorNumber, scan ? scan->m_u32PageCnt : 0,
                              scan ? static_cast<int16_t>(scan->scannedPaperCount()) : int16_t{0}, detailCode,
                              scan ? scan->getThumbNailImgForErrWnd() : QUrl());
  // The dialog may be released while it opens (its failure alert runs the
  // event loop); a busy dialog outlives the call either way.
  Dialog* dialog = slot.get();
  return showsHelp ? dialog->openErrorWindow(errorNumber, detailCode)
                   : dialog->openErrorWindowWithoutHelp(errorNumber, detailCode);
}

}  // namespace

int32_t KRUIController::openErrorWindow(int32_t errorNumber, uint32_t detailCode, bool) {
  return openNewDialog(this, m_pErrMsgWnd, errorNumber, detailCode, true);
}

int32_t KRUIController::openErrorWindowWithoutHelp(int32_t errorNumber, uint32_t detailCode, bool) {
  return openNewDialog(this, m_pErrMsgWnd, errorNumber, detailCode, false);
}

bool KRUIController::isErrorWindowOpenning() { return m_pErrMsgWnd && m_pErrMsgWnd->isWindowOpenning(); }
bool KRUIController::canDoContinueScan() { return m_pErrMsgWnd && m_pErrMsgWnd->canContinueScan(); }
void KRUIController::setCanContinueScan(bool enabled) {
  if (m_pErrMsgWnd) m_pErrMsgWnd->setCanContinueScan(enabled);
}
