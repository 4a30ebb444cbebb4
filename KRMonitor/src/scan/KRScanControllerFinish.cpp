// The scan job's finish, cancel and continue.
#include "KRScanController.h"

void KRScanController::doScanFinish() {}
void KRScanController::finishScan(bool, bool, bool) {}
void KRScanController::cancelScan() {}
void KRScanController::continueScan() {}
int KRScanController::checkIsAllLenkAndFenxFiles(const std::vector<KR_SHEET_IMG*>&) { return 3; }
void KRScanController::jobEnd() {}
