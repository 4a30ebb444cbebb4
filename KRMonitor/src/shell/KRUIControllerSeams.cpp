// construct's creation hooks for the windows and bridges that later parts of
// the manager build; until then they create nothing and succeed.
#include "KRUIController.h"

bool KRUIController::createHelperBridges() { return true; }
bool KRUIController::createContinueScanWindow() { return true; }
bool KRUIController::createAboutWindow() { return true; }
