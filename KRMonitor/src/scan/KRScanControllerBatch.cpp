// Batch commands, power settings, carrier-sheet settings and menu scans.
#include "KRScanController.h"

uint32_t KRScanController::sentJobEndCommandForGorsk(bool) { return 0; }
void KRScanController::sentJobEndCommandForNorlai(bool) {}
void KRScanController::sentJobEndCommandForKiber() {}
void KRScanController::sentJobEndCommandForLenk() {}
uint32_t KRScanController::ResetPowerOffTimer() { return 0; }
uint32_t KRScanController::setDeviceShouldSleep(bool, unsigned long) { return 0; }
int KRScanController::writeCurrentCarrierSheetSettings(int, int, int, bool) { return 1; }
int KRScanController::readCurrentCarrierSheetSettings(int*, int*, int*) { return 1; }
void KRScanController::sendCommondToMonitor(uint32_t) {}
void KRScanController::DoScanCancelForKiber() {}
