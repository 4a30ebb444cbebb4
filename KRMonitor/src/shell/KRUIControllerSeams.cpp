// The calls of the dispatcher and the delegate that later parts of the manager
// build: each does nothing and answers 0 until then.
#include <QTimer>

#include "KRUIController.h"

// ----- calls of the dispatcher and the delegate that later parts of the manager build ---
void KRUIController::startFeedingWithScanningSide(int) {}
void KRUIController::continueScanWhenCropIsOpenning() {}
void KRUIController::timerScanCountdownStart() {}
void KRUIController::cancelTimerScan() {}

void KRUIController::timerScanStopTimer() {
  for (QTimer* timer : {m_timerScanCountDown, m_timerLightCountDown})
    if (timer && timer->isActive()) timer->stop();
}
void KRUIController::LenkScanCountdownStart() {}
void KRUIController::setOriginalImagePreviewForLenk(const KRNotification&) {}
void KRUIController::doCropActive() {}
void KRUIController::setPickPaneActive() {}
void KRUIController::setExtAppActive() {}

// The application list's names come with the quick-launch viewer lookup; until
// then the name stays as it is.
void KRUIController::getApplicationNameWithIndex(int) {}
