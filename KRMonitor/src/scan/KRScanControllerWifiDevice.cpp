// Placeholder of the network scanner's attach, release and events: nothing is attached yet.
#include "KRScanController.h"

#include "KRDevCtl.h"

uint32_t KRScanController::deviceChangeForWifi(bool, const KRDevValueMap*, const std::string*) {
  return kKRScanNotAvailable;
}
void KRScanController::closeWifiConnection() {}
int32_t KRScanController::getWifiScannerIntensity() { return -1; }
void KRScanController::setWifiLogInfo() {}

// Closes the scanner and, when asked, the control connection of a network controller.
void KRScanController::releaseWifiController(KRDevCtl* controller, bool closeConnection) {
  if (!controller) return;
  if (controller->GetDeviceConnectStatus()) controller->ReleaseDevice();
  if (closeConnection)
    if (KRDevCtlYumboWifiOps* ops = controller->YumboWifiOps()) ops->CloseConnection();
}

void KRWifiDeviceConnectCallback(const KrSvcPCWIFIScannerInfo&, int32_t) {}
