// A recording user-interface hub (tests only; never linked into the manager):
// every hub call the scan controller makes is recorded with its arguments and
// the thread it ran on, and the answers are settable. construct() (inherited)
// makes it `g_pUIController`.
//
// The monitor status is what the test sets (setMonitorStatus); by default
// updateMonitorStatus keeps it as it is, and with computeMonitorStatus(true)
// it runs the base hub's computation instead. Safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRDevValueMap.h"
#include "KRUIControllerBase.h"

namespace kr::test {

class KrRecordingUIController : public KRUIControllerBase {
 public:
  struct Call {
    std::string method;
    KRDevValueMap args;  // the dictionary of deviceChangeForUSB; empty for the others
    std::thread::id thread;
  };

  KrRecordingUIController() = default;

  void setMonitorStatus(uint32_t status) { m_MonitorStatus.store(status); }
  void setWindowType(int32_t type) { setWindowTypeWhenWindowOpen(type); }
  void computeMonitorStatus(bool on) { compute_ = on; }
  void setAutoConnectInfo(std::optional<KRAutoConnectInfo> info);
  // What getEnabledScannerList answers (nullopt by default) and the setup
  // tool's scanner getWifiToolScannerInfo answers (none by default; the
  // recorded setWifiToolScannerInfo replaces it).
  void setEnabledScannerList(std::optional<std::vector<KRAutoConnectInfo>> list);
  void setWifiToolScannerInfoForTest(std::optional<KRAutoConnectInfo> info);
  // The dictionaries deviceChangeWifi got, in order (its call is recorded too).
  std::vector<QVariantMap> wifiReports() const;
  // The result deviceChangeWifi returns (0 by default).
  void setDeviceChangeWifiResult(uint32_t result) { deviceChangeWifiResult_ = result; }
  void setErrorWindowOpen(bool open, bool canContinue);
  // The result deviceChangeForUSB returns (0 by default).
  void setDeviceChangeResult(int32_t result) { deviceChangeResult_ = result; }
  // The extension application's settings file getExtAppPlistPath answers (empty by default).
  void setExtAppPlistPath(const QString& path) { extAppPlistPath_ = path; }
  QString getExtAppPlistPath() const override { return extAppPlistPath_; }

  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& method) const;
  size_t countOf(const std::string& method) const { return callsOf(method).size(); }
  void clear();
  // Waits until `method` has been called at least `count` times in all.
  bool waitFor(const std::string& method, size_t count, std::chrono::milliseconds timeout) const;

  void updateMonitorStatus() override;
  int32_t deviceChangeForUSB(const KRDevValueMap& info) override;
  void setFrontProcess() override;
  void setAutoSleepWhenDeviceConnectForMavlorin() override;
  std::optional<KRAutoConnectInfo> getAutoConnectInfo() override;
  std::optional<std::vector<KRAutoConnectInfo>> getEnabledScannerList() override;
  std::optional<KRAutoConnectInfo> getWifiToolScannerInfo() override;
  void setWifiToolScannerInfo(const std::optional<KRAutoConnectInfo>& info) override;
  uint32_t deviceChangeWifi(const QVariantMap& info) override;
  bool isErrorWindowOpenning() override;
  bool canDoContinueScan() override;

  // ----- the scan job's calls: each recorded under its name with its integer
  // arguments as "a0", "a1", ... (a file list as its count under "files");
  // the answer set with setAnswer (0 by default; bSelectCrop false,
  // setInfoToCrop 1). The base's effects stay: statusEndNotify sets the
  // monitor status to 0.
  void setAnswer(const std::string& method, int64_t answer);
  // The plug-in getMavlorinBundle answers (null by default; not owned).
  void setMavlorinBundle(KRMVBundleController* plugIn) { plugIn_ = plugIn; }
  // The file lists openSavePanelAndRenameFiles got, in order.
  std::vector<QList<QUrl>> renamePanelFiles() const;

  int32_t openErrorWindow(int32_t errorNumber, uint32_t detailCode, bool isCaution) override;
  int32_t openContinueScanWindow(int32_t errorNumber, uint32_t detailCode) override;
  void closeContinueScanWindow() override;
  int openScanWindow(int scanType) override;
  void closeScanWindow() override;
  int32_t doWithError(int32_t errorNumber, uint32_t detailCode) override;
  void openScanEndMavlorinError(int error) override;
  void setCanContinueScan(bool enabled) override;
  void openCropWindow() override;
  uint32_t openSavePanelAndRenameFiles(const QList<QUrl>& files) override;
  void initOCRWindow() override;
  void startOCRTimerAction() override;
  void setOCRSettingPageMode(int pageMode, int pageCountSplit, int pageSplitCount) override;
  void openSearchablePDFWindow() override;
  void closeSearchablePDFWindow() override;
  uint32_t checkOCREngineExistWithExtAppConfig(KRExtAppConfigIface* config) override;
  uint32_t initOCREngin() override;
  void statusEndNotify() override;
  void updateDockMenu() override;
  void updateDockIcon() override;
  void updateRegisterStatusAfterScan() override;
  void doUpdateScanStatus(uint32_t code) override;
  void doScanFinishForKiber() override;
  void timerScanStoped() override;
  void timerScanStopTimer() override;
  void resetTimerScanInterval() override;
  void resetScanWindowWhenStartScan() override;
  void addScanPreviewImage(const QVariantMap& preview) override;
  void getApplicationNameWithIndex(int index) override;
  void setExtAppConfigToCropWnd(KRExtAppConfigIface* config) override;
  bool bSelectCrop() override;
  uint32_t setInfoToCrop(uint32_t sheetIndex, uint32_t selectIndex, uint32_t scanCount) override;
  void getDetectDocTypeInfoValue() override;
  void clearLaunchingProcess() override;
  KRMVBundleController* getMavlorinBundle() const override { return plugIn_; }

 private:
  void record(const char* method, const KRDevValueMap& args = {});
  void recordInts(const char* method, std::initializer_list<int64_t> values);
  int64_t answer(const std::string& method, int64_t fallback = 0) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  bool compute_ = false;
  std::optional<KRAutoConnectInfo> autoConnect_ = KRAutoConnectInfo{};
  std::optional<std::vector<KRAutoConnectInfo>> enabledList_;
  std::optional<KRAutoConnectInfo> toolInfo_;
  std::vector<QVariantMap> wifiReports_;
  uint32_t deviceChangeWifiResult_ = 0;
  bool errorWindowOpen_ = false;
  bool canContinue_ = false;
  int32_t deviceChangeResult_ = 0;
  QString extAppPlistPath_;
  std::map<std::string, int64_t> answers_;
  std::vector<QList<QUrl>> renameFiles_;
  KRMVBundleController* plugIn_ = nullptr;
};

}  // namespace kr::test
