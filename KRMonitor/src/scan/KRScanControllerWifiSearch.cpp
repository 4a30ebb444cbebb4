// Placeholder of the network scanner's search and automatic connection:
// nothing is searched or started yet.
#include "KRScanController.h"

int KRScanController::setScannerCanConnectCallBackWithPort(uint16_t) { return 0; }
uint32_t KRScanController::startSearchWifiScanner(int32_t, const std::string*, double, int32_t, bool) {
  return kKRScanErrMissing;
}
uint32_t KRScanController::getWifiScannerList(std::vector<KRDevValueMap>* out) {
  if (out) out->clear();
  return kKRScanErrMissing;
}
uint32_t KRScanController::cancelSearchWifiScanner() { return kKRScanErrMissing; }
uint32_t KRScanController::deleteSearchWifiScanner() { return kKRScanErrMissing; }
uint32_t KRScanController::sendBroadCast(const std::optional<KRAutoConnectInfo>&) { return kKRScanErrMissing; }
uint32_t KRScanController::doTryAutoConnectWifiScanner(const std::optional<KRAutoConnectInfo>&, bool, int32_t) {
  return 0;
}
uint32_t KRScanController::getSpecifyIPAndMacAdressToConnect(const KRAutoConnectInfo&) { return 0; }
void KRScanController::doStopAutoConnectWifiScanner() {}
void KRScanController::releaseAndInvaildNSTimer(KRRunLoopTimers::TimerId* timer) {
  if (timer) *timer = 0;
}
void KRScanController::classMethodStopAutoConnectWifiScanner() {}
void KRScanController::classMethodStartAutoConnectWifiScanner() {}
void KRScanController::startReachabilityMonitor() {}
void KRScanController::stopReachabilityMonitor() {}
void KRScanController::updateInterfaceWithReachability(KRNetworkReachability*) {}
uint32_t KRScanController::doCheckSpecifyScannerExist(const KRAutoConnectInfo&) { return kKRScanErrMissing; }
uint32_t KRScanController::checkSpecifyScannerExist(const KRAutoConnectInfo&) { return 0; }
void KRScanController::wifiConnectmobileOccupyChangeIcon() {}
void KRWifiDeviceCanConnectNotificationCallback(const char*, const char*) {}

void KRScanController::setPCWifiDeviceFinderForTest(std::unique_ptr<KrSvcPCWIFIDeviceFinder> finder) {
  m_pPCWifiDevFinder = std::move(finder);
}
void KRScanController::setRunLoopTimersForTest(std::unique_ptr<KRRunLoopTimers> timers) {
  m_runLoopTimers = std::move(timers);
}
void KRScanController::setNetworkReachabilityForTest(std::unique_ptr<KRNetworkReachability> monitor) {
  m_internetReach = std::move(monitor);
}
KRRunLoopTimers& KRScanController::runLoopTimers() {
  if (!m_runLoopTimers) m_runLoopTimers = KRMakeMainRunLoopTimers();
  return *m_runLoopTimers;
}
