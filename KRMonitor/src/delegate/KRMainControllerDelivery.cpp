// Delivery of finished files to the partner plug-in, and the plug-in's requests.
#include "KRMainController.h"

void KRMainController::receiveDataAfterScan(const KRNotification&) {}
std::optional<QVariantMap> KRMainController::createDictionaryForSend(const QVariantMap&, int, bool) {
  return std::nullopt;
}
void KRMainController::createSingleFileInfo(const QVariantMap&, bool, QVariantList*, int) {}
void KRMainController::bundlePowerSavingNotification(const KRNotification&) {}
void KRMainController::bundleUpdatePageRollerCount(const KRNotification&) {}
void KRMainController::bundleResetRollCountNotification(const KRNotification&) {}
void KRMainController::bundleQuitTheApplication(const KRNotification&) {}
void KRMainController::openResetScannerInfoSheet(const KRNotification&) {}
void KRMainController::updateWifiViewInfo(const KRNotification&) {}
