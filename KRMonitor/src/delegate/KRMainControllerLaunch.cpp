// The firmware updater and the Wi-Fi setup tool, and the running-tool checks.
#include "KRMainController.h"

void KRMainController::launchFirmwareTool(const KRNotification&) {}
uint32_t KRMainController::launchFlashwright(const QString&, const std::optional<QVariantMap>&) {
  return 0xf0000001u;
}
void KRMainController::handleCheckFirmUpRunning() {}
void KRMainController::launchWifiTool() {}
void KRMainController::handleCheckWizardRunning() {}
void KRMainController::handleCheckWizardRunningForFirmUp(const std::optional<QVariantMap>&) {}
bool KRMainController::checkIfTrawlkitRunning() { return false; }
void* KRMainController::loadDylib_MiniDriver() { return nullptr; }
