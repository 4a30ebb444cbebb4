#include "KRMenuController.h"

KRMenuController::KRMenuController(KRUIController*, KRScanControllerIface*) {}
KRMenuController::~KRMenuController() = default;
