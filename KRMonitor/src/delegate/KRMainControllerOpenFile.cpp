// Extension-application settings files opened with the manager, and the login item.
#include "KRMainController.h"

bool KRMainController::application(const QString&) { return false; }
void KRMainController::addLaunchWhenWindowStart() {}
void KRMainController::removeLaunchWhenWindowStart() {}
