// The user-interface hub as the foundation, the configuration store and the
// scan controller see it: the base of the full hub `KRUIController`
// (KRUIController.h, Qt Widgets), which derives from it, keeps these members
// and overrides the virtual calls with the windows' behaviour. The base opens
// no window: its calls of the scan job either do nothing or answer 0, so the
// scan controller runs the same with no hub behind it.
//
// `g_pUIController` points to the single hub; construct() sets it, the
// destructor clears it when it still points to the object being destroyed.
// The window type is read from any thread (the scan controller's threads ask
// whether a scan runs) and written on the main thread, so it is atomic; the
// other fields are main-thread state that the configuration store reads and
// sets directly. Qt Core only (the job's file lists), no widgets.
#pragma once

#include <QList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KRDevValueMap.h"

class KRExtAppConfigIface;
class KRMVBundleController;

// Values of the window type (getScanIntValueWithType(11)) that the foundation uses.
constexpr int32_t kKRWindowTypeScanning = 6;
constexpr int32_t kKRWindowTypeSkipButtonPoll = 17;
constexpr int32_t kKRWindowTypeCommonAlert = 20;

constexpr int32_t kKRWindowTypeErrorWindow = 1;
constexpr int32_t kKRWindowTypeCautionWindow = 2;
constexpr int32_t kKRWindowTypeConsumables = 7;
constexpr int32_t kKRWindowTypeScanWindow = 14;
constexpr int32_t kKRWindowTypePCWifi = 23;  // kUIPCWifiWindow

// The type numbers of getScanIntValueWithType: the current device type and the window type.
constexpr int kKRScanIntValueDeviceType = 0;
constexpr int kKRScanIntValueWindowType = 11;

// Monitor status values (m_MonitorStatus).
constexpr uint32_t kKRMonitorStatusIdle = 0;
constexpr uint32_t kKRMonitorStatusPCWifi = 5;
constexpr uint32_t kKRMonitorStatusScanning = 6;  // EStatusScanning
constexpr uint32_t kKRMonitorStatusError = 7;
constexpr uint32_t kKRMonitorStatusBusy = 11;

// The automatic connection's target (getAutoConnectInfo): the scanner's
// information dictionary ("Name", the MAC and IP address texts) when the
// user settings name one, its Wi-Fi password from the keychain (empty when
// none; kept in memory only, never logged), SpecifiedIP and AutoConnect.
struct KRAutoConnectInfo {
  std::optional<KRDevValueMap> scannerInfo;  // "AutoConnectInfo_ScannerInfo"
  std::string password;
  int32_t specifiedIP = 0;
  int32_t autoConnect = 1;
};

// Keys of the USB device dictionary handed to deviceChangeForUSB.
inline constexpr char kKRUSBDeviceInfoHardwareType[] = "HardWare Type";
inline constexpr char kKRUSBDeviceInfoDeviceConnect[] = "Device Connect";
inline constexpr char kKRUSBDeviceInfoOccupyStatus[] = "Occupy Status";

class KRUIControllerBase {
 public:
  KRUIControllerBase() = default;
  virtual ~KRUIControllerBase();
  KRUIControllerBase(const KRUIControllerBase&) = delete;
  KRUIControllerBase& operator=(const KRUIControllerBase&) = delete;

  // Second-stage start-up: makes this object the process's hub. The full hub
  // also reads the quick-launch mode and the extension-application list here.
  virtual void construct();

  // Type 11: the current window type; type 0: the current device type (here
  // the scan controller's m_ucHardWareType, 0 without one). Other types
  // belong to the full hub; here they read 0.
  virtual int getScanIntValueWithType(int type) const;
  // Stores the window type of the window (or alert) being opened.
  virtual void setWindowTypeWhenWindowOpen(int type);

  // True from an extension application's registration of the manager until
  // that registration is released.
  virtual bool isRegisterByExtApp() const { return m_bRegisterByExtApp; }

  // ----- what the scan controller asks of the hub (main thread unless noted) -----
  // Recomputes m_MonitorStatus. The base has no windows of its own: 7 while
  // the scan controller's m_bAbsoluteErr is set or the window type is the
  // error window, the caution window or a common alert; 5 while the PC Wi-Fi
  // window is open; 11 while a job scans or processes or the quick-launch
  // menu was launched; else 0. Any thread.
  virtual void updateMonitorStatus();
  // A USB scanner was attached or released: the dictionary {"HardWare Type",
  // "Device Connect" (1 attached), "Occupy Status"}. The base keeps the
  // occupy status and the last connected device type; returns 0.
  virtual int32_t deviceChangeForUSB(const KRDevValueMap& info);
  // A network scanner connected, left, was occupied or lost
  // (KRWifiDeviceChangeInfo: "DeviceInfo_HardwareType", "DeviceInfo_DeviceConnect",
  // "DeviceInfo_Status", "DeviceInfo_NetworkKorrivanName", "DeviceInfo_ScannerInfo",
  // "Wifi_Auto_Connected_Mode"). The base keeps nothing; returns 0.
  virtual uint32_t deviceChangeWifi(const QVariantMap& /*info*/) { return 0; }
  // Brings the manager to the front once (the base has no windows: nothing).
  virtual void setFrontProcess() {}
  // Applies the power-off setting to a newly attached scanner of hardware
  // type 16 or 23 (the base: nothing).
  virtual void setAutoSleepWhenDeviceConnectForMavlorin() {}
  // The automatic connection's target; nullopt when the user settings cannot
  // be had. The base knows no settings: no scanner, SpecifiedIP 0, AutoConnect 1.
  virtual std::optional<KRAutoConnectInfo> getAutoConnectInfo() { return KRAutoConnectInfo{}; }
  // The scanners on which Wi-Fi scanning was enabled, one target each
  // (SpecifiedIP 0, AutoConnect 1); nullopt when there is no such list. The
  // base has none.
  virtual std::optional<std::vector<KRAutoConnectInfo>> getEnabledScannerList() { return std::nullopt; }
  // The scanner the Wi-Fi setup tool has just configured (the automatic
  // connection's tool mode), or none. The base holds none.
  virtual std::optional<KRAutoConnectInfo> getWifiToolScannerInfo() { return std::nullopt; }
  virtual void setWifiToolScannerInfo(const std::optional<KRAutoConnectInfo>& /*info*/) {}
  // The error window is open / it can continue the scan (the base: no window).
  virtual bool isErrorWindowOpenning() { return false; }
  virtual bool canDoContinueScan() { return false; }
  // Opens the error window of a scanner that went to sleep or was switched
  // off (the base has no windows: nothing).
  virtual void openErrorWindowWhenSleepOrPowerOff() {}
  // Whether the multi-feed window is to be opened when a double feed stops a
  // job (the job's property 8 asks the scanner to stop then).
  virtual bool isNeedOpenMultiFeedWindow() const { return m_bNeedOpenMultiFeedWindow; }
  virtual void setNeedOpenMultiFeedWindow(bool need) { m_bNeedOpenMultiFeedWindow = need; }

  // ----- the scan job's calls of the hub (main thread unless noted) ---------------
  // The dialogs of a job: the partner error dialog (0 when it is shown), the
  // continue-scan dialog, the scan state, the error router (0, or 0xf0000001
  // when the error could not be shown), the alert after a failed ScanEnd,
  // the "continue" choice of the error dialog, the crop window and the
  // rename save panel for the job's files.
  virtual int32_t openErrorWindow(int32_t /*errorNumber*/, uint32_t /*detailCode*/, bool /*isCaution*/) { return 0; }
  virtual int32_t openContinueScanWindow(int32_t /*errorNumber*/, uint32_t /*detailCode*/) { return 0; }
  virtual void closeContinueScanWindow() {}
  // 0 when the scan state could be shown.
  virtual int openScanWindow(int /*scanType*/ = 0) { return 0; }
  virtual void closeScanWindow() {}
  virtual int32_t doWithError(int32_t /*errorNumber*/, uint32_t /*detailCode*/) { return 0; }
  virtual void openScanEndMavlorinError(int /*error*/) {}
  virtual void setCanContinueScan(bool /*enabled*/) {}
  virtual void openCropWindow() {}
  virtual uint32_t openSavePanelAndRenameFiles(const QList<QUrl>& /*files*/) { return 0; }
  // The OCR progress window of a searchable-PDF job and the OCR engine.
  virtual void initOCRWindow() {}
  virtual void startOCRTimerAction() {}
  virtual void setOCRSettingPageMode(int /*pageMode*/, int /*pageCountSplit*/, int /*pageSplitCount*/) {}
  virtual void openSearchablePDFWindow() {}
  virtual void closeSearchablePDFWindow() {}
  // 0 when the OCR engine of the chosen language is installed, else 151.
  virtual uint32_t checkOCREngineExistWithExtAppConfig(KRExtAppConfigIface* /*config*/) { return 0; }
  virtual uint32_t initOCREngin() { return 0; }
  virtual int getLastOCRLanguages() const { return m_iLastOCRLanguage; }
  // The end of a job's status, the Dock, the scan status codes and the
  // timer scan's end.
  virtual void statusEndNotify() {
    m_MonitorStatus.store(kKRMonitorStatusIdle);
    updateDockMenu();
  }
  virtual void updateDockMenu() {}
  virtual void updateDockIcon() {}
  virtual void updateRegisterStatusAfterScan() {}
  virtual void doUpdateScanStatus(uint32_t /*code*/) {}
  virtual void doScanFinishForKiber() {}
  virtual void timerScanStoped() {}
  // Stops the timer-scan countdown timers (nothing while none runs).
  virtual void timerScanStopTimer() {}
  // The settings file of the extension application the hub launched (empty: none).
  virtual QString getExtAppPlistPath() const { return {}; }
  virtual void resetTimerScanInterval() {}
  virtual void resetScanWindowWhenStartScan() {}
  // A preview image dictionary of the device layer ("ScanPreviewHandle",
  // "ScanPreviewHandleSize"; any thread). The receiver owns the handle: with
  // no scan window to show it in, the base disposes of it at once.
  virtual void addScanPreviewImage(const QVariantMap& preview);
  // Extension applications, the quick-launch viewer and the crop tool.
  virtual int registerApplicationID() const { return m_iRegisterExtAppID; }
  // Sets the hub's application name for a position of the application list.
  virtual void getApplicationNameWithIndex(int /*index*/) {}
  virtual void setExtAppConfigToCropWnd(KRExtAppConfigIface* /*config*/) {}
  virtual bool bSelectCrop() { return false; }
  // 0 when the crop tool took the sheets.
  virtual uint32_t setInfoToCrop(uint32_t /*sheetIndex*/, uint32_t /*selectIndex*/, uint32_t /*scanCount*/) { return 1; }
  // Sets m_iDetectDocTypeInfo from the job's first sheet.
  virtual void getDetectDocTypeInfoValue() {}
  // Forgets the process the hub is launching.
  virtual void clearLaunchingProcess() {}
  // The partner plug-in's principal object (null until it is loaded).
  virtual KRMVBundleController* getMavlorinBundle() const { return nullptr; }

  // The job's file records waiting for the finish, the indexes of
  // announcements not yet delivered, and the document JPEG pages of
  // automatic mode held as one run (main thread, and the posting thread of
  // "Receive Scan Data"; one at a time).
  QVariantList& getDocumentFiles() { return m_arrDocumentFiles; }
  QVariantList& getRecordMissingIndex() { return m_arrRecordMissingIndex; }
  QVariantList& getDocuJpgArrayWhenAutoMode() { return m_arrStoreDocumentJpgInAutoMode; }

  // Maps a delivery result of the partner plug-in, by its low 16 bits read
  // as a signed number, to a scan error number: -1006 → 4161, -1005 → 4165,
  // -1004 and -1001 → 4164, -1002 → 4163, else 0.
  static int setUIMavlorinError(int deliveryResult);

  // 1 while quick-launch mode is on.
  uint8_t m_bPickPane = 1;
  // 0 none, 1 the custom quick-launch settings, 2 to 4 a predefined one.
  int32_t m_iPickPane = 0;
  bool m_bRegisterByExtApp = false;
  // Set by the configuration store before it ends the application for an
  // inaccessible Preferences folder: the termination is an error exit.
  bool m_bAppExitError = false;
  // Highest custom page-size ID stored since start (ordinary and overhead set).
  int32_t m_iLastestCustomPageID = 0;
  int32_t m_iLastestCustomPageIDLenk = 0;
  // The monitor status as last computed (updateMonitorStatus) or set; read
  // by the scan controller's threads.
  std::atomic<uint32_t> m_MonitorStatus{kKRMonitorStatusIdle};
  // The quick-launch menu was launched.
  bool m_bQMLaunched = false;
  // From the last deviceChangeForUSB: "Occupy Status" and, of an attach, the hardware type.
  int32_t m_iOccupyStatus = 0;
  bool m_bNeedOpenMultiFeedWindow = false;
  int32_t m_iLastConnectedDeviceType = -1;
  // The job's flags the scan controller reads and writes: the chosen
  // application was launched, the manager is (to be) brought to the front,
  // no launch is needed, the launch is impossible, a scan job shows its
  // state, the network scanner was lost during the job, the partner
  // application is present (files go to the plug-in), document JPEG pages
  // of automatic mode are pending.
  bool m_bAppLaunched = false;
  bool m_bAppFrontSet = true;
  bool m_bAcrobatNeednotLaunch = false;
  bool m_bAcrobatCannotLaunch = false;
  bool m_bIsScanning = false;
  bool m_bDeviceWifiDisconnect = false;
  bool m_bCheckMavlorinExistBeforeSend = true;
  bool m_bDocumentJpgInAutoMode = false;
  QVariantList m_arrDocumentFiles;
  QVariantList m_arrRecordMissingIndex;
  QVariantList m_arrStoreDocumentJpgInAutoMode;
  // The registered extension application's list position, the last OCR
  // language (0 after a failure) and the job's detected document type.
  int32_t m_iRegisterExtAppID = 0;
  int32_t m_iLastOCRLanguage = 0;
  int32_t m_iDetectDocTypeInfo = 0;

 protected:
  std::atomic<int32_t> m_iWindowType{0};
};

extern KRUIControllerBase* g_pUIController;

// Runs the common-alert bracket: reads the hub's window type, sets 20, runs
// `body`, sets the value read. Without a hub `body` runs alone.
template <typename Body>
auto KRRunWithCommonAlertWindowType(Body&& body) -> decltype(body()) {
  KRUIControllerBase* hub = g_pUIController;
  const int previous = hub ? hub->getScanIntValueWithType(kKRScanIntValueWindowType) : 0;
  if (hub) hub->setWindowTypeWhenWindowOpen(kKRWindowTypeCommonAlert);
  struct Restore {
    KRUIControllerBase* hub;
    int previous;
    ~Restore() {
      if (hub) hub->setWindowTypeWhenWindowOpen(previous);
    }
  } restore{hub, previous};
  return body();
}
