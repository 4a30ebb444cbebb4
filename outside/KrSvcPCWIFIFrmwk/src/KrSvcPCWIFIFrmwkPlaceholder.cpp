// Placeholder bodies until the protocol is implemented: every call answers "not supported".
#include "KrSvcPCWIFIFrmwk.h"

// Holds nothing, because no finder method below keeps anything between calls.
struct KrSvcPCWIFIDeviceFinder::Impl {};
// Defined ahead of the constructors and the destructor, since a std::unique_ptr to Impl can be
// destroyed only where Impl is a complete type.
struct KrSvcPCWIFIFrmwk::Impl {};

KrSvcPCWIFIDeviceFinder::KrSvcPCWIFIDeviceFinder() = default;
KrSvcPCWIFIDeviceFinder::~KrSvcPCWIFIDeviceFinder() = default;
void KrSvcPCWIFIDeviceFinder::setSearchDestination(const std::string&, uint16_t) {}
// The callback is dropped without being stored, so it is not called from here; the failure tells
// the caller not to wait for a notification.
int32_t KrSvcPCWIFIDeviceFinder::setScannerPowerOnNotificationWithPort(uint16_t, KrSvcPCWIFIPowerOnCallback) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIDeviceFinder::startScannerPowerOnNotification() { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
// Stopping answers 0 although starting fails: nothing can be running, so a caller's clean-up sees
// success. cancelSearchScanner and deleteSearchScanner follow the same rule.
int32_t KrSvcPCWIFIDeviceFinder::stopScannerPowerOnNotification() { return 0; }
int32_t KrSvcPCWIFIDeviceFinder::searchScanner(int32_t, const std::string&, double, int32_t, bool) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
// Reports success with an empty list. Clearing the vector keeps entries from before the call from
// passing as search results; a null pointer is accepted and also gives 0.
int32_t KrSvcPCWIFIDeviceFinder::getSearchScanner(std::vector<KrSvcPCWIFIScannerInfo>* s) { if (s) s->clear(); return 0; }
int32_t KrSvcPCWIFIDeviceFinder::cancelSearchScanner() { return 0; }
int32_t KrSvcPCWIFIDeviceFinder::deleteSearchScanner() { return 0; }

// The finder is neither stored nor used, so objects from both constructors behave alike.
KrSvcPCWIFIFrmwk::KrSvcPCWIFIFrmwk(KrSvcPCWIFIDeviceFinder*) {}
KrSvcPCWIFIFrmwk::KrSvcPCWIFIFrmwk() = default;
KrSvcPCWIFIFrmwk::~KrSvcPCWIFIFrmwk() = default;
void KrSvcPCWIFIFrmwk::setLogInfo(const std::string&, int32_t, int32_t) {}
void KrSvcPCWIFIFrmwk::closeScannerCtrlConnection() {}
// No body here allocates an image buffer, so there is nothing to free and clearing the caller's
// pointer is the whole job. A null p is skipped.
void KrSvcPCWIFIFrmwk::deleteImageData(char** p) { if (p) *p = nullptr; }
int32_t KrSvcPCWIFIFrmwk::reserveScanner(const KrSvcPCWIFIScannerInfo&, const std::string&, uint8_t, KrSvcPCWIFIEventCallback, uint64_t) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
// Unlike the finder's stop and cancel calls, this one reports a failure even with nothing
// reserved.
int32_t KrSvcPCWIFIFrmwk::releaseScanner(bool) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
// Output arguments stay unwritten here and in the commands below, so a caller must test the result
// before reading a buffer, a length or a scanner status. A status variable holding 5 before
// startJob still holds 5 after it.
int32_t KrSvcPCWIFIFrmwk::inquiry(uint8_t, uint8_t*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::requestSense(uint8_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::getHardwareStatus(uint8_t*, int32_t*, bool) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::getImageInfo(uint8_t, uint8_t*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::setParams(uint32_t, const uint8_t*, const _KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::setPreReadMode(const uint8_t*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::startJob(int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::endJob(int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::startPaper(int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::resetConsumablesInfo(int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::cancelScan(uint8_t, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::getImageData(uint8_t, char**, uint32_t*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::getImageDataForMutualTransfer(char**, uint32_t*, char**, uint32_t*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::getConsumablesInfo(uint32_t*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::getPowerInfo(uint8_t*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::setPowerInfo(const uint8_t*, int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
int32_t KrSvcPCWIFIFrmwk::getWifiStatus(int32_t*) { return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT; }
