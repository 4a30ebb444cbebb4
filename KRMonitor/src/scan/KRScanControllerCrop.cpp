// The crop tool's exchange and the crop combination (placeholder bodies until built).
#include "KRScanController.h"

// The crop tool's exchange is built later: no automatic crop has failed, no
// overhead-model sheet waits for it and nothing is combined.
int KRScanController::isCropFailed() { return 0; }
bool KRScanController::getLenkSheetImgIndexAndCount(uint32_t*, uint32_t*, uint32_t*) { return false; }
uint32_t KRScanController::combineCropResultFiles() { return 0; }

