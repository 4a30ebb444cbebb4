// Finished-file notification: "Receive Scan Data" and the save-folder copies.
#include "KRScanController.h"

int KRScanController::sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG*, KR_SCAN_PAGE_INFO*, int) { return 0; }
void KRScanController::sendMavlorinNotifyAndSaveCopy(int, int) {}
void KRScanController::sendMavlorinNotifyAndSaveCopy(const QString&, int, int) {}
