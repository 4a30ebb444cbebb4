// Device change and the partner's device information.
#include "KRUIController.h"

int32_t KRUIController::deviceChangeForUSB(const KRDevValueMap& info) { return KRUIControllerBase::deviceChangeForUSB(info); }
uint32_t KRUIController::deviceChangeWifi(const QVariantMap&) { return 0; }
uint32_t KRUIController::deviceChange(int) { return kKRShellGeneralFailure; }
void KRUIController::doDeviceChange() {}
std::optional<QVariantMap> KRUIController::getConnectedScannerInfo(const std::vector<KRDevCtl*>&) const {
  return std::nullopt;
}
bool KRUIController::scannerIsBootStatus() { return false; }
void KRUIController::updateWifiInfoWhenReceiveNotificationWithUserInfo(const std::optional<QVariantMap>&) {}
void KRUIController::updateDeviceInfoThread(const std::optional<QVariantMap>&) {}
void KRUIController::updateMavlorinBundle() {}
void KRUIController::createDeviceInfoListWhenDeviceChange() {}
QVariantList KRUIController::createDeviceInfoListForAboutWindow() const { return {}; }
void KRUIController::ResetResolutions() {}
uint32_t KRUIController::getScanNumberFromDevices(const std::vector<KRDevCtl*>*, int) { return 0; }
int KRUIController::getScannerTypeFromDevices(const std::vector<KRDevCtl*>*, int) const { return -1; }
uint16_t KRUIController::getUSBTypeFromDevices(const std::vector<KRDevCtl*>*, int) { return 0; }
int KRUIController::getPowerTypeFromDevices(const std::vector<KRDevCtl*>*, int) { return -1; }
QString KRUIController::createVendorNameFromDevices(const std::vector<KRDevCtl*>*, int) { return QString(); }
QString KRUIController::createFirmwareVerFromDevices(const std::vector<KRDevCtl*>*, int) { return QString(); }
void KRUIController::waitForDeviceInfoRefresh() {}
