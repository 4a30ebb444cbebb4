// System sleep, wake and user switching (placeholder bodies until built).
#include "KRScanController.h"

// System sleep and wake are not watched yet: no run loop to run or stop, and
// the callback has nothing to wake.
void KRScanController::CreateSystemPowerThread() {}
void KRScanController::stopSystemPowerThread() {}
void SystemPowerCallback(void*, uint32_t, uint32_t, void*) {}

