// The scan-result file for the receiving application and the quick-launch
// menu: its settings file, its task and its watch.
#include "KRUIController.h"

bool KRUIController::isPickPaneRunning() const { return false; }
int16_t KRUIController::createScanResultFile(QUrl*, const QList<QUrl>&, const QString&) { return 4097; }
int32_t KRUIController::lauchPickPane() { return static_cast<int32_t>(0xF0000001u); }
void KRUIController::reOpenPickPane() {}
QUrl KRUIController::createScanSettingFileToPickPane() { return {}; }
void KRUIController::makePickPaneTaskTerminate() {}
void KRUIController::setPickPaneActive() {}
void KRUIController::handleCheckPickPaneRunning() {}
