// The scan job's start (doScan) and the save-folder checks.
#include "KRScanController.h"

uint32_t KRScanController::doScan(uint32_t, bool) { return kKRScanNotAvailable; }
uint32_t KRScanController::checkSaveAsFolder() { return 0; }
int32_t KRScanController::checkSaveFolder() { return -50; }
int KRScanController::getSaveFolder(QString* path) {
  if (path) path->clear();
  return -50;
}
