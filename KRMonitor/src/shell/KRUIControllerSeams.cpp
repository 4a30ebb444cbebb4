// The calls of the dispatcher and the delegate that later parts of the manager
// build: each does nothing and answers 0 until then.
#include "KRUIController.h"

// ----- calls of the dispatcher and the delegate that later parts of the manager build ---
void KRUIController::startFeedingWithScanningSide(int) {}
void KRUIController::resetMavlorinPowerSaving() {}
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

// The user settings do not name the user's network scanner yet: the target
// set from outside stands in for it.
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

// The application list's names come with the quick-launch viewer lookup; until
// then the name stays as it is.
void KRUIController::getApplicationNameWithIndex(int) {}
