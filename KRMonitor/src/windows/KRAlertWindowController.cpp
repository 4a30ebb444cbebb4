#include "KRAlertWindowController.h"

KRAlertWindowController::KRAlertWindowController() : KRMonitorWndController(QStringLiteral("KRAlertWindow")) {}
int32_t KRAlertWindowController::openWindowWithErrorCode(int32_t) { return -50; }
int32_t KRAlertWindowController::closeWindow() { return 0; }
