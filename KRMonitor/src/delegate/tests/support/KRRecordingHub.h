// Test stand-ins for the application delegate's tests (never linked into the
// manager): a full user-interface hub that records every call of its virtual
// seams instead of doing the work, and a recording partner plug-in.
//
// KRRecordingHub records each action (name, argument, thread) in order; the
// queries the dispatcher consults (OCRAlertReturnCode, scannerIsBootStatus,
// isContinueScanWindowOpenning, isErrorWindowOpenning) answer settable values
// and are not recorded, so that a test sees exactly the actions. The Dock
// refreshes are recorded too. resetOCRAlertReturnCode sets the answer to 0,
// as the hub does. g_pUIController is not set (construct is not run): a
// test that needs it sets it. Safe to call from any thread (refreshScannerInfo
// runs on a thread of its own).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRMVBundleController.h"
#include "KRUIController.h"

namespace kr::test {

// One recorded call: the method's name, its argument (an invalid QVariant for
// none; a QVariantMap for a dictionary or a missing one given as
// std::nullopt, which records as an invalid QVariant), and the calling thread.
struct KRRecordedCall {
  std::string method;
  QVariant arg;
  std::thread::id thread;
};

// The calls of one recorder, kept under a lock.
class KRCallLog {
 public:
  // Runs after each recorded call, on the calling thread, with the method's
  // name (for example to look at other state at that moment). Set it before
  // the calls begin.
  std::function<void(const std::string& method)> onCall;

  void record(const char* method, QVariant arg = QVariant());
  std::vector<KRRecordedCall> calls() const;
  // The method names in order.
  std::vector<std::string> names() const;
  std::vector<KRRecordedCall> callsOf(const std::string& method) const;
  size_t countOf(const std::string& method) const { return callsOf(method).size(); }
  void clear();
  // Waits (without running the event loop) until `method` was called `count` times in all.
  bool waitFor(const std::string& method, size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<KRRecordedCall> calls_;
};

class KRRecordingHub : public KRUIController, public KRCallLog {
 public:
  // The answers of the queries and of the calls with a result.
  std::atomic<int> ocrAlertReturnCode{0};
  std::atomic<bool> bootStatus{false};
  std::atomic<bool> continueScanWindowOpen{false};
  std::atomic<bool> errorWindowOpen{false};
  std::atomic<bool> mavlorinBundleResult{true};
  std::atomic<uint32_t> initOCREnginResult{0};
  std::atomic<uint32_t> disconnectResult{0};
  std::atomic<int32_t> deviceChangeResult{0};
  void setWindowType(int type) { setWindowTypeWhenWindowOpen(type); }

  // Queries (not recorded).
  int OCRAlertReturnCode() const override { return ocrAlertReturnCode.load(); }
  bool scannerIsBootStatus() override { return bootStatus.load(); }
  bool isContinueScanWindowOpenning() override { return continueScanWindowOpen.load(); }
  bool isErrorWindowOpenning() override { return errorWindowOpen.load(); }

  // Actions (recorded).
  void resetOCRAlertReturnCode() override;
  void doScanClick(const QVariantMap& scanClickInfo) override { record("doScanClick", scanClickInfo); }
  void doScanError() override { record("doScanError"); }
  void doUpdateScanStatus(uint32_t code) override { record("doUpdateScanStatus", code); }
  void startFeedingWithScanningSide(int side) override { record("startFeedingWithScanningSide", side); }
  void doScanFinishForKiber() override { record("doScanFinishForKiber"); }
  void openOccupyErrWindow() override { record("openOccupyErrWindow"); }
  int32_t openErrorWindow(int32_t errorNumber, uint32_t unknownCode, bool isCaution) override;
  void closeContinueScanWindow() override { record("closeContinueScanWindow"); }
  void refreshSearchablePDFWindow(const QVariantMap& info) override { record("refreshSearchablePDFWindow", info); }
  void refreshOCRWindow() override { record("refreshOCRWindow"); }
  uint32_t initOCREngin() override;
  void doDeviceChange() override { record("doDeviceChange"); }
  void updateMavlorinBundle() override { record("updateMavlorinBundle"); }
  void resetMavlorinPowerSaving() override { record("resetMavlorinPowerSaving"); }
  void updateWifiInfoWhenReceiveNotificationWithUserInfo(const std::optional<QVariantMap>& userInfo) override;
  void doWifiAutoConnected(const QVariantMap& result) override { record("doWifiAutoConnected", result); }
  uint32_t disconnectWithSpecialDevice(const QVariantMap& scannerInfo) override;
  void continueScanWhenCropIsOpenning() override { record("continueScanWhenCropIsOpenning"); }
  void timerScanCountdownStart() override { record("timerScanCountdownStart"); }
  void cancelTimerScan() override { record("cancelTimerScan"); }
  void LenkScanCountdownStart() override { record("LenkScanCountdownStart"); }
  void setOriginalImagePreviewForLenk(const KRNotification& n) override;
  void doCropActive() override { record("doCropActive"); }
  void setPickPaneActive() override { record("setPickPaneActive"); }
  void setExtAppActive() override { record("setExtAppActive"); }
  void doScanCancel() override { record("doScanCancel"); }
  void updateDockIcon() override { record("updateDockIcon"); }
  void updateDockMenu() override { record("updateDockMenu"); }
  bool openMavlorinBundle() override;
  void resetRollerCount() override { record("resetRollerCount"); }
  void refreshScannerInfo() override { record("refreshScannerInfo"); }
  void setLaunchAtLogOn() override { record("setLaunchAtLogOn"); }
  void openScanEndMavlorinError(int) override { record("openScanEndMavlorinError"); }
  void closeDeviceMessageWindow() override { record("closeDeviceMessageWindow"); }
  void closeCheckScanMessageWindow() override { record("closeCheckScanMessageWindow"); }
  void cropMsgWindowCloseCallBack() override { record("cropMsgWindowCloseCallBack"); }
  // The base's seams: deviceChangeForUSB records the dictionary as a QVariantMap.
  int32_t deviceChangeForUSB(const KRDevValueMap& info) override;
  void setFrontProcess() override { record("setFrontProcess"); }
};

// A partner plug-in that records every call (set it as the hub's m_mavlorinBundle).
class KRRecordingBundle : public KRMVBundleController, public KRCallLog {
 public:
  std::atomic<bool> loadNibResult{true};
  std::atomic<int> sendFileResult{0};
  std::atomic<int> scanEndResult{0};
  std::atomic<bool> mavlorinApplicationFound{true};

  bool loadNib() override;
  void ScanStart() override { record("ScanStart"); }
  bool checkMavlorinApplication() override;
  int SendFileToMavlorin(const QVariantList& files) override;
  int16_t ScanEnd(bool cancelled) override;
  void updateDeviceInfo(const std::optional<QVariantMap>& deviceInfo, bool connected) override;
  void refreshInfo(const QVariantMap& progressInfo, int mode) override;
  // Recorded with [code, password] (the password a null QString when none).
  void wifiScanningIsSucceed(const QVariant& code, const QString& password) override;
  void deviceIsFoundInNet(bool found) override { record("deviceIsFoundInNet", found); }
  void resetRollerCount(bool done) override { record("resetRollerCount", done); }
  void updatePageCountAndRollerCount(const std::optional<QVariantMap>& counts) override;
  void setSettingsWndEnabled(bool enabled) override { record("setSettingsWndEnabled", enabled); }
  void closeMainWindow() override { record("closeMainWindow"); }
};

}  // namespace kr::test
