// The hub's side of the two helper message applications: the bridges that
// construct makes and the shutdown that ends both helpers.
#include "KRUIController.h"

bool KRUIController::createHelperBridges() { return true; }
void KRUIController::closeDeviceMessageWindow() {}
void KRUIController::closeCheckScanMessageWindow() {}
