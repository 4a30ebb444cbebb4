// The scanner's Wi-Fi settings over USB: reading its network settings for the
// plug-in's Wi-Fi pane and writing the Wi-Fi scanning setup.
#include "KRScanController.h"

int32_t KRScanController::getMavlorinScannerInfo(tag_mavlorin_scannerinfo_st*, bool) {
  return static_cast<int32_t>(0xD0010003u);
}

int32_t KRScanController::setWifiScanningInfo(const QVariantMap&, int32_t, char*) {
  return static_cast<int32_t>(0xD0010003u);
}
