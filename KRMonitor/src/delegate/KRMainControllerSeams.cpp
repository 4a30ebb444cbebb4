// The delegate's calls into parts of the manager that are built later: the
// settings applications and the quick-launch menu.
#include "KRMainController.h"

void KRMainController::handleApplicationSettingDidLaunch(const KRNotification&) {}
void KRMainController::handleApplicationSettingDidTermainal(const KRNotification&) {}
void KRMainController::PPNotification(const KRNotification&) {}
