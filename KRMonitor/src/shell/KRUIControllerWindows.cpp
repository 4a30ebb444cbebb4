// The hub's status methods and window openers.
#include "KRUIController.h"

#include "KRAlertWindowController.h"
#include "KRCropMessageWndController.h"

void KRUIController::statusEndNotify() {}
void KRUIController::openMainWindow() {}
int KRUIController::openScanWindow(int) { return 0; }
void KRUIController::closeScanWindow() {}
void KRUIController::doScanCancel() {}
int32_t KRUIController::openAlertWindowWithErrorCode(int32_t) { return 0; }
void KRUIController::setExtAppConfigToCropWnd(KRExtAppConfigIface*) {}
void KRUIController::openCropWindow() {}
void KRUIController::cropMsgWindowCloseCallBack() {}
