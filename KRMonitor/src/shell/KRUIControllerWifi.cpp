// The hub's connection data of the network scanner (placeholder bodies until
// they are built).
#include "KRUIController.h"

std::optional<KRAutoConnectInfo> KRUIController::getAutoConnectInfo() {
  {
    std::lock_guard<std::mutex> lock(m_diagAutoConnectLock);
    if (m_diagAutoConnectTarget) return m_diagAutoConnectTarget;
  }
  return KRUIControllerBase::getAutoConnectInfo();
}
void KRUIController::setDiagnosticAutoConnectTarget(const std::optional<KRAutoConnectInfo>& target) {
  std::lock_guard<std::mutex> lock(m_diagAutoConnectLock);
  m_diagAutoConnectTarget = target;
}
std::optional<std::vector<KRAutoConnectInfo>> KRUIController::getEnabledScannerList() { return std::nullopt; }
KRAutoConnectInfo KRUIController::convertUSBConnectingScannerWifiInfoWithDeviceInfo(const QVariantMap&) {
  return KRAutoConnectInfo{};
}
void KRUIController::setWifiToolScannerInfo(const std::optional<KRAutoConnectInfo>& info) {
  m_dictWifiToolScannerInfo = info;
}
std::optional<KRAutoConnectInfo> KRUIController::getWifiToolScannerInfo() { return m_dictWifiToolScannerInfo; }
void KRUIController::doWifiAutoConnected(const QVariantMap&) {}
void KRUIController::setAutoConnectScannerInfo(const std::optional<QVariantMap>&) {}
void KRUIController::setScannerInfo(const std::optional<QVariantMap>&) {}
uint32_t KRUIController::connectToSpecialDevice(const QVariantMap&, const QString&) { return 0; }
uint32_t KRUIController::disconnectWithSpecialDevice(const QVariantMap&) { return 0; }
int32_t KRUIController::getWifiScannerIntensity() const { return -1; }
void KRUIController::doStopAutoConnectWifiScanner() {}
uint32_t KRUIController::startSearchWifiScanner(int, const QString&, double, int, bool) { return 0; }
std::optional<QVariantList> KRUIController::getWifiScannerListByScanController() { return QVariantList(); }
void KRUIController::wndPCWifiPSWDidEnd(int, const QString&) {}
