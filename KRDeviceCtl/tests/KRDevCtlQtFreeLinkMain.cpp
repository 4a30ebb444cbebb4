// A program of the device layer alone: every object of krdevctl, the
// standalone scan controller and nothing of the manager. Its link fails when
// a device-layer object needs a symbol only Qt (or the manager) defines; the
// test beside it also checks that no Qt library is among its needed libraries.
// Run, it checks the configuration reads without a store: every kind 0.
#include <cstdio>

#include "KRDevConfig.h"
#include "KRScanControllerDevice.h"
#include "KRStandaloneScanController.h"

int main() {
  KRStandaloneScanController scan;
  g_pScanControllerDevice = &scan;
  long value = -1;
  const int rc = KRDevConfigGetInt(53, &value);
  g_pScanControllerDevice = nullptr;
  if (rc != 0 || value != 0) {
    std::fprintf(stderr, "without the configuration store kind 53 read %ld (status %d)\n", value, rc);
    return 1;
  }
  return 0;
}
