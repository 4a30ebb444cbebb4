#include "KRUIController.h"

#include "KRAlertWindowController.h"
#include "KRCropMessageWndController.h"
#include "KRMainWindow.h"

KRUIController::KRUIController() { m_bNeedOpenMultiFeedWindow = true; }
KRUIController::~KRUIController() = default;

KRUIController* KRTheUIController() { return dynamic_cast<KRUIController*>(g_pUIController); }

void KRUIController::construct() { KRUIControllerBase::construct(); }
void KRUIController::registerNotification() {}
void KRUIController::unRegisterNotification() {}
int KRUIController::getScanIntValueWithType(int type) const { return KRUIControllerBase::getScanIntValueWithType(type); }
bool KRUIController::getBoolValueWithType(int) const { return false; }
std::vector<KRDevCtl*> KRUIController::createCurrentDeviceList() const { return {}; }
int KRUIController::getDeviceTypeForDeviceList(const std::vector<KRDevCtl*>*) const { return -1; }
int KRUIController::getLastConnectDeviceType() const { return -1; }
void KRUIController::setLastConnectDeviceTypeWhenDeviceChange() {}
void KRUIController::setLastConnectDeviceTypeWhenDeviceChange(int, bool) {}
int KRUIController::getDevice1TypeForDeviceType(int deviceType) { return deviceType; }
int KRUIController::getDevice2TypeForDeviceType(int) { return -1; }
int KRUIController::getMultiDeviceTypeWithDevice1(int device1, int device2) { return device1 + device2 + 100; }
QString KRUIController::createDeviceName(int) { return {}; }
QString KRUIController::creatDeviceNameByNameFormat(int) { return {}; }
bool KRUIController::isCurrentDeviceConnecting(int) const { return false; }
int KRUIController::setActiveDevice(int) { return 0; }
int KRUIController::getScanCount() const { return 0; }
int KRUIController::getDockIconType() const { return 0; }
KRMonitorWndController* KRUIController::getWindowController(int) const { return nullptr; }
void KRUIController::setKorrivanWindow(int, bool) {}
void KRUIController::setWindowTypeWhenWindowOpen(int type) { KRUIControllerBase::setWindowTypeWhenWindowOpen(type); }
void KRUIController::setWindowTypeWhenWindowClose() { KRUIControllerBase::setWindowTypeWhenWindowOpen(0); }
void KRUIController::openManipulateWindow() {}
void KRUIController::openPCWifiWindow() {}
int KRUIController::getCurrentDeviceType() const { return 0; }
bool KRUIController::isKiberA3Half() const { return false; }
void KRUIController::addDeviceByController() {}
