// The delegate's calls into parts of the manager that are built later: the
// wizard property list and the automatic Wi-Fi connection, the plug-in's
// Wi-Fi requests, the settings applications and the quick-launch menu.
#include "KRMainController.h"

int KRMainController::readWizardPlist(QVariantMap*) { return -43; }
bool KRMainController::updateWizardPlistAtLaunch(const QString&) { return false; }
void KRMainController::autoConnect(bool) {}
void KRMainController::clickEnableWifiButton(const KRNotification&) {}
void KRMainController::clickDisableWifiButton(const KRNotification&) {}
void KRMainController::getSpecifyScannerExist(const KRNotification&) {}
void KRMainController::handleApplicationSettingDidLaunch(const KRNotification&) {}
void KRMainController::handleApplicationSettingDidTermainal(const KRNotification&) {}
void KRMainController::PPNotification(const KRNotification&) {}
