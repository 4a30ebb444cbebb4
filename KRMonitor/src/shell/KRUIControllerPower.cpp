// The hub's device messages and the scanner's automatic power-off
// (placeholder bodies until they are built).
#include "KRUIController.h"

void KRUIController::setAutoSleepWhenDeviceConnectForMavlorin() {}
void KRUIController::resetMavlorinPowerSaving() {}
void KRUIController::setAutoSleepWhenDeviceConnect() {}
int KRUIController::getSleepWaitFlagFromInfoPlist(int) const { return -1; }
int KRUIController::getSleepWaitTimeFromInfoPlist(int) const { return -1; }
int KRUIController::getSleepWaitTimeFromV10L10Plist(int) const { return 0; }
std::optional<QVariantMap> KRUIController::createDeviceChangeMessage(const QString&, int) const { return std::nullopt; }
std::optional<QVariantMap> KRUIController::createDeviceSleepMessage() const { return std::nullopt; }
void KRUIController::openDeviceSleepMessage() {}
std::optional<QVariantMap> KRUIController::getCheckScanMessage(bool) { return std::nullopt; }
void KRUIController::openCheckScanMessageWithRecievedData(const QVariantMap&) {}
std::optional<QVariantMap> KRUIController::getPPStatus() { return std::nullopt; }
