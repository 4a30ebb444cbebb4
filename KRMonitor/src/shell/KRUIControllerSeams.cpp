// construct's creation hooks for the windows and bridges that later parts of
// the manager build; until then they create nothing and succeed.
#include "KRUIController.h"

bool KRUIController::createContinueScanWindow() { return true; }
bool KRUIController::createAboutWindow() { return true; }

// ----- calls of the dispatcher and the delegate that later parts of the manager build ---
void KRUIController::doScanClick(const QVariantMap&) {}
void KRUIController::doScanError() {}
void KRUIController::doUpdateScanStatus(uint32_t) {}
void KRUIController::startFeedingWithScanningSide(int) {}
void KRUIController::doScanFinishForKiber() {}
void KRUIController::openOccupyErrWindow() {}
void KRUIController::openErrorWindow(int, int, bool) {}
bool KRUIController::isContinueScanWindowOpenning() { return false; }
void KRUIController::closeContinueScanWindow() {}
void KRUIController::refreshSearchablePDFWindow(const QVariantMap&) {}
int KRUIController::OCRAlertReturnCode() const { return 0; }
void KRUIController::resetOCRAlertReturnCode() {}
void KRUIController::refreshOCRWindow() {}
uint32_t KRUIController::initOCREngin() { return 0; }
void KRUIController::doDeviceChange() {}
bool KRUIController::scannerIsBootStatus() { return false; }
void KRUIController::updateMavlorinBundle() {}
void KRUIController::resetMavlorinPowerSaving() {}
void KRUIController::updateWifiInfoWhenReceiveNotificationWithUserInfo(const std::optional<QVariantMap>&) {}
void KRUIController::doWifiAutoConnected(const QVariantMap&) {}
uint32_t KRUIController::disconnectWithSpecialDevice(const QVariantMap&) { return 0; }
void KRUIController::continueScanWhenCropIsOpenning() {}
void KRUIController::timerScanCountdownStart() {}
void KRUIController::cancelTimerScan() {}
void KRUIController::LenkScanCountdownStart() {}
void KRUIController::setOriginalImagePreviewForLenk(const KRNotification&) {}
void KRUIController::doCropActive() {}
void KRUIController::setPickPaneActive() {}
void KRUIController::setExtAppActive() {}
