// The crop tool hand-off and the end of the crop message.
#include "KRUIController.h"

bool KRUIController::bSelectCrop() { return false; }
uint32_t KRUIController::setInfoToCrop(uint32_t, uint32_t, uint32_t) { return 1; }
void KRUIController::launchCrop(uint32_t, uint32_t, uint32_t) {}
void KRUIController::quitCrop() {}
void KRUIController::cropClosed() {}
void KRUIController::handleCheckCropRunning() {}
void KRUIController::waitCropExit() {}
void KRUIController::doCropActive() {}
uint32_t KRUIController::sendAEDataToCrop(int32_t, uint32_t, uint32_t) { return 0xF0000001u; }
uint32_t KRUIController::sendAEPathToCrop(const QString&, uint32_t, uint32_t) { return 0xF0000001u; }
uint32_t KRUIController::setSettingToKRCropPlist(const QString&, uint32_t, uint32_t, uint32_t, uint32_t, bool) {
  return 0xF0000001u;
}
QString KRUIController::createCropPlistPathWithBeforeOrNextPage(int) { return {}; }
void KRUIController::doCropFinishedWithDeleteOrNot(int) {}
void KRUIController::continueScanWhenCropIsOpenning() {}
void KRUIController::cropMsgWindowCloseCallBack() {}
