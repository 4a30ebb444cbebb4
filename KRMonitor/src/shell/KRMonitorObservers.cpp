/*
 * Subscribes one receiver to a fixed list of notification names and hands back the tokens that
 * undo it. The names come from a local table, cut into index ranges, and from the bridge's error
 * table; each is bound to a member function through a small lambda. The tokens are the only record
 * kept of the registrations, so the caller must hold them until removal.
 */
#include "KRMonitorObservers.h"

#include <QStringList>

#include <array>

#include "KRMonitorBridge.h"

namespace {

// The 39 names QueueNotification observes: 30 before the error names, 8
// after the preview name, and "Device Change Occupy" last.
constexpr size_t kFirstGroup = 30;
constexpr size_t kSecondGroup = 8;
constexpr std::array<const char*, 39> kDispatched = {
    "DevChange", "DevSleep", "ScanClick", "ScanFinish", "ScanCancel", "OcurError", "StatusScanning",
    "StatusImageHandling", "StatusCarrierSheet", "StatusAppStarting", "ScanPaperOver", "UpdateScanStatus",
    "kUpdateScanSheetCount", "ScanButtonAtContinueScanWndOpenning", "ScanButtonAtImageProcessing",
    "ScanButtonAtPaperOut", "Scan Start and Load Paper", "Scan on Crop window", "OccupyError",
    "TerminateAppWhenUSBError", "SearchablePDFDoFinish", "SearchablePDFInitError", "CancelDoSearchablePDF",
    "RefreshSearchablePDFWindow", "AddDeviceByController", "Resetrollcount", "Launchatlogon", "MavlorinPowerSaving",
    "UpdateScannerInfo", "EnableScannerInThread",
    // the second group
    "Timer Scan Countdown Start", "Timer Scan Pause", "Lenk Scan Countdown Start", "Lenk Scan Countdown Canel",
    "Scan Finish For OCR", "Do Scan Finish For OCR", "UpdateWifiInfoWhenReceiveNotifi",
    "WifiAutoConnectedNotification",
    // last
    "Device Change Occupy",
};
// 30 + 8 + 1 = 39. The check sees the array's length only: a name dropped while 39 stays would
// leave a null last entry and still compile.
static_assert(kFirstGroup + kSecondGroup + 1 == kDispatched.size());

}  // namespace

std::vector<KRObserverToken> KRAddMonitorObservers(KRMainControllerIface* receiver) {
  std::vector<KRObserverToken> tokens;
  // The empty list returned here is harmless to pass to KRRemoveMonitorObservers.
  if (!receiver) return tokens;
  KRNotificationCenter& center = KRNotificationCenter::defaultCenter();
  const auto add = [&](const QString& name, void (KRMainControllerIface::*handler)(const KRNotification&)) {
    // The callback outlives this call, so it copies the receiver pointer and the handler; it does
    // not keep the receiver alive.
    tokens.push_back(center.addObserver(name, nullptr,
                                        [receiver, handler](const KRNotification& n) { (receiver->*handler)(n); }));
  };
  const auto dispatch = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      add(QString::fromLatin1(kDispatched[i]), &KRMainControllerIface::QueueNotification);
  };

  dispatch(0, kFirstGroup);
  // "DeviceIsUsed" stands for two codes; each name is observed once.
  QStringList errorNames;
  // A second observer under the same name would run handleErrorQueue twice for one post.
  for (const KRMonitorErrorName& e : KRMonitorErrorTable())
    if (!errorNames.contains(QLatin1String(e.name))) errorNames.append(QString::fromLatin1(e.name));
  for (const QString& name : errorNames) add(name, &KRMainControllerIface::handleErrorQueue);
  add(QStringLiteral("Set Original Image Preview for Lenk"), &KRMainControllerIface::setOriginalImagePreviewForLenk);
  dispatch(kFirstGroup, kSecondGroup);
  add(QStringLiteral("AppSettingDidLaunchNotification"), &KRMainControllerIface::handleApplicationSettingDidLaunch);
  add(QStringLiteral("AppSettingDidTerminalNotification"), &KRMainControllerIface::handleApplicationSettingDidTermainal);
  // Index 30 + 8 = 38, the table's last entry.
  dispatch(kFirstGroup + kSecondGroup, 1);
  return tokens;
}

void KRRemoveMonitorObservers(const std::vector<KRObserverToken>& tokens) {
  // The caller's list is left unchanged and still holds the spent tokens.
  for (KRObserverToken t : tokens) KRNotificationCenter::defaultCenter().removeObserver(t);
}
