// The principal object of the plug-in: the manager's calls (see
// include/KRMVBundleController.h), the settings model it owns, the batch's
// note-export document, and the state its windows show.
//
// The status item, the popover and the settings window come with their own
// classes; until then this object keeps what it would hand them (the
// popover's mode, scanning flag and progress text; the settings window's
// device state, scanning flags, enabled flag and network-search result), so
// they can take it over unchanged.
//
// The object must be made on the main thread: it hands the work of calls
// that arrive on other threads (device information, network search, counts)
// to that thread without waiting, and delayed steps run there too. Pending
// hand-overs are dropped when the object is destroyed.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "KRMVBundleController.h"
#include "KRNotificationCenter.h"

class KRMVSettingsInfo;

// What the status-bar popover shows.
struct KRMVPopoverState {
  int mode = 0;              // 0 the scan-mode chooser, 1 progress
  bool scanning = false;
  QString progressText;      // null: no progress text
};

// What the settings window is given.
struct KRMVSettingsWindowState {
  std::optional<QVariantMap> deviceState;    // KRPartnerDeviceState (setDicDeviceInfo:)
  std::optional<QVariantMap> scanningFlags;  // KRPartnerScanningFlags (setDicScanningFlag:), nullopt when cleared
  bool isScanning = false;                   // setIsScanning:
  bool enabled = true;                       // setEnable:
  std::optional<bool> deviceFoundInNet;      // deviceIsFoundInNet:
};

class KRMVBundleControllerImpl final : public KRMVBundleController {
 public:
  KRMVBundleControllerImpl();
  ~KRMVBundleControllerImpl() override;
  KRMVBundleControllerImpl(const KRMVBundleControllerImpl&) = delete;
  KRMVBundleControllerImpl& operator=(const KRMVBundleControllerImpl&) = delete;

  bool loadNib() override;
  void ScanStart() override;
  bool checkMavlorinApplication() override;
  int SendFileToMavlorin(const QVariantList& files) override;
  int16_t ScanEnd(bool cancelled) override;
  void updateDeviceInfo(const std::optional<QVariantMap>& deviceInfo, bool connected) override;
  void refreshInfo(const QVariantMap& progressInfo, int mode) override;
  void wifiScanningIsSucceed(const QVariant& code, const QString& password) override;
  void deviceIsFoundInNet(bool found) override;
  void resetRollerCount(bool done) override;
  void updatePageCountAndRollerCount(const std::optional<QVariantMap>& counts) override;
  void setSettingsWndEnabled(bool enabled) override;
  void closeMainWindow() override;

  // Observer of "Open the setting window".
  void openSettingWindow();
  void setBScanning(bool scanning);

  // State for the windows and for tests (main thread).
  KRMVSettingsInfo* settingsInfo() const { return settingsInfo_.get(); }
  const QVariantMap& deviceInfoDic() const { return deviceInfoDic_; }
  const KRMVPopoverState& popoverState() const { return popover_; }
  const KRMVSettingsWindowState& settingsWindowState() const { return settingsWindow_; }
  bool isConnected() const { return bConnect_; }
  bool isScanning() const { return bScanning_; }
  int viewType() const { return viewType_; }
  bool quitAnimationRequested() const { return bQuitThread_.load(); }

 private:
  // Runs `work` on the main thread: at once when called there, else handed over without waiting.
  void onMainThread(std::function<void()> work);
  void switchThePopoverView();

  std::unique_ptr<QObject> context_;  // lives on the main thread; receives hand-overs and timers
  std::unique_ptr<KRMVSettingsInfo> settingsInfo_;
  QVariantMap deviceInfoDic_;
  KRMVPopoverState popover_;
  KRMVSettingsWindowState settingsWindow_;
  std::atomic<bool> bQuitThread_{false};
  bool bConnect_ = false;
  bool bScanning_ = false;
  int viewType_ = 0;
  // The job's scan mode, read from the settings at ScanStart for the delivery
  // calls, which may run on another thread than the settings model.
  std::atomic<int> scanModeOfJob_{0};
  KRObserverToken openSettingObserver_ = 0;
};
