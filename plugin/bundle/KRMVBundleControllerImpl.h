// The principal object of the plug-in: the manager's calls (see
// include/KRMVBundleController.h), the settings model it owns, the batch's
// note-export document, and the state its windows show.
//
// The status item, the popover and the settings window have their own
// classes. This object keeps what it hands them (the popover's mode,
// scanning flag and progress text; the settings window's device state,
// scanning flags, enabled flag and network-search result) and the windows
// follow that state.
//
// The object must be made on the main thread: it hands the work of calls
// that arrive on other threads (device information, network search, counts)
// to that thread without waiting, and delayed steps run there too. Pending
// hand-overs are dropped when the object is destroyed.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "KRMVBundleController.h"
#include "KRMVPopoverWndController.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVStatusBarView.h"
#include "KRNotificationCenter.h"

class KRMVSettingsInfo;
class KRMVTrayItem;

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

class KRMVBundleControllerImpl final : public KRMVBundleController,
                                       public KRMVStatusBarViewDelegate,
                                       public KRMVPopoverWndDelegate {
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
  void setSystemTrayAvailable(bool available) override;
  void setManagerMenu(const QString& name, QMenu* menu) override;
  void showPopover() override;

  // Observer of "Open the setting window".
  void openSettingWindow();

  // The status item and its popover. They exist only in a program with a
  // QApplication (widgets); elsewhere the object keeps their state alone.
  // The status view's press: opens the popover under the item, or closes it.
  void showPopoverAction(KRMVStatusBarView* sender) override;
  // The idle pictures by state (nothing while connected and scanning, where the animation draws).
  void changeStatusIconImage();
  void changeStatusIconBeforeWndClosed() override;
  // The scan animation of the status view, one frame every 0.2 s until bQuitThread_.
  void startAnimateIconThread();
  KRMVPopoverWndController* popoverWndCtrl() const { return popoverWndCtrl_.get(); }
  KRMVTrayItem* statusBarItem() const { return statusBarItem_.get(); }
  KRMVStatusBarView* statusBarView() const;
  // True from the animation thread's start until it has left its loop.
  bool animationRunning() const { return animationRunning_.load(); }
  void setBScanning(bool scanning);

  // State for the windows and for tests (main thread).
  KRMVSettingsInfo* settingsInfo() const { return settingsInfo_.get(); }
  const QVariantMap& deviceInfoDic() const { return deviceInfoDic_; }
  const KRMVPopoverState& popoverState() const { return popover_; }
  const KRMVSettingsWindowState& settingsWindowState() const { return settingsWindow_; }
  // The settings window controller (made by loadNib; its window at the first showing).
  KRMVSettingWndCtroller* settingWndController() const { return settingWndController_.get(); }
  bool isConnected() const { return bConnect_; }
  bool isScanning() const { return bScanning_; }
  int viewType() const { return viewType_; }
  bool quitAnimationRequested() const { return bQuitThread_.load(); }

 private:
  // Runs `work` on the main thread: at once when called there, else handed over without waiting.
  void onMainThread(std::function<void()> work);
  void switchThePopoverView();
  void construct();
  void animateIconThread();
  void showAnimationFrame(int index);

  std::unique_ptr<QObject> context_;  // lives on the main thread; receives hand-overs and timers
  std::unique_ptr<KRMVSettingWndCtroller> settingWndController_;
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

  // Status item, popover and the status pictures (16 x 16 points).
  std::unique_ptr<KRMVPopoverWndController> popoverWndCtrl_;
  std::unique_ptr<KRMVTrayItem> statusBarItem_;
  QPixmap imgDong_[4];
  QPixmap imgHighLightDing_[4];
  QPixmap imgConnected_, imgDisConnected_, imgConnectHighLight_, imgDisConnectHighLight_;
  std::thread threadAnimation_;
  std::atomic<bool> animationRunning_{false};
};
