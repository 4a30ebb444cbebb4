// The timer-scan countdown, extension-application registration and the
// look-up of running applications.
#include <QTimer>

#include "KRUIController.h"

void KRUIController::startFeedingWithScanningSide(int) {}
void KRUIController::timerScanCountdownStart() {}
void KRUIController::LenkScanCountdownStart() {}
void KRUIController::countDownStartWithSecounds(int) {}
void KRUIController::timerFireMethod() {}
void KRUIController::cancelTimerScan() {}

void KRUIController::timerScanStopTimer() {
  for (QTimer* timer : {m_timerScanCountDown, m_timerLightCountDown})
    if (timer && timer->isActive()) timer->stop();
}

void KRUIController::timerScanStoped() {}
uint32_t KRUIController::registerMainWindowWithSettings(const QString&) { return 2; }
uint32_t KRUIController::releaseMainWindowWithSettings(const QString&) { return 4; }
void KRUIController::updateRegisterStatusAfterScan() {}
QString KRUIController::getAppSign(const QString&) { return {}; }
bool KRUIController::isAppLaunched(const QString&, KRProcessSerialNumber*) { return false; }
void KRUIController::setExtAppActive() {}
void KRUIController::setOriginalImagePreviewForLenk(const KRNotification&) {}
