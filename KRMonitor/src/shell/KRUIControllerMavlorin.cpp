// The hub's side of the partner plug-in: loading it, the roller-counter
// reset, the count refresh, the login item, the delivery-error alert.
#include "KRUIController.h"

#include "KRScanControllerIface.h"

bool KRUIController::openMavlorinBundle() { return false; }
void KRUIController::resetRollerCount() {}
void KRUIController::refreshScannerInfo() {}
void KRUIController::setLaunchAtLogOn() {}
void KRUIController::openScanEndMavlorinError() {}
bool KRUIController::alertShowHelp() { return true; }
std::optional<QVariantList> KRUIController::getFilesForMavlorin(const std::optional<QVariantList>& files) {
  return files;
}
int KRUIController::getScannnerConnectStatusUSBorWIFI() const {
  KRScanControllerIface* sc = g_pScanController;
  return sc ? sc->getScannnerConnectStatusUSBorWIFI() : 0;
}
