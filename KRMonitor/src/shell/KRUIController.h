// The manager's user-interface hub: one object on the main thread that every
// part of the manager asks for the device type, the device pair, the window
// type and the monitor status, and that holds one controller per live window.
//
// It derives from the Qt-free base (KRUIControllerBase.h), whose members and
// `g_pUIController` (a base pointer: what the configuration store and the
// scan controller see) it keeps; KRTheUIController() gives the full hub.
// construct() creates the windows; windows that later parts of the manager
// build are created through the protected create… hooks (KRUIControllerSeams.cpp),
// which succeed without a window until those windows exist.
//
// The hub reads the scan controller through KRScanControllerIface
// (`g_pScanController`); without one, value queries read 0 or their
// documented fallback and forwards do nothing. Main thread only, except the
// device-list readers (createCurrentDeviceList and the value queries), which
// the refresh threads also call. Owns its windows; copying is deleted by the base.
#pragma once

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "KRNotificationCenter.h"
#include "KRUIControllerBase.h"

class KRDevCtl;
class KRSheetImageList;
class KRMVBundleController;
class QProcess;
class QSystemTrayIcon;
class QTimer;
struct KRPickPaneParam;
class KRScanControllerIface;
class KRExtAppConfigIface;
class KRMonitorWndController;
class KRAlertWindowController;
class KRCropMessageWndController;
class KRMainWindow;
// Windows and bridges built by later parts of the manager (created through the hooks).
class KRErrorMessageWndControllerForMavlorin;
class KRContinueScanWndControllerForMavlorin;
class KRSearchablePDFWndController;
class KRAboutWndController;
class KRDevChangeMessageController;
class KRCheckScanMessageController;

// Value types of getScanIntValueWithType.
enum KRScanIntValueType : int {
  kDeviceType = 0,
  kCurrentDeviceType = 1,
  kFirstDeviceType = 2,
  kSecondDeviceType = 3,
  kDeviceCount = 4,
  kLastConnectedDeviceType = 5,
  kScanFinishFlag = 6,
  kPageCount = 7,
  kPDFSimilarSize = 8,
  kScannedPaperCount = 9,
  kScanCount = 10,
  kWindowType = 11,
  kDockIconType = 12,
};

// Monitor status values (m_MonitorStatus).
enum KRMonitorStatus : uint32_t {
  EStatusIdle = 0,
  EStatusMainWindow = 1,
  EStatusManipulateWindow = 3,
  EStatusAboutWindow = 4,
  EStatusPCWifiWindow = 5,
  EStatusScanning = 6,
  EStatusError = 7,
  EStatusCropMessage = 8,
  EStatusReady = 9,
  EStatusMultiFeed = 10,
  EStatusAppRunning = 11,
};

// The window types this part of the manager names (the rest: KRUIControllerBase.h).
constexpr int32_t kKRWindowTypeNone = 0;
constexpr int32_t kKRWindowTypeCropMessage = 3;
constexpr int32_t kKRWindowTypeAbout = 6;
constexpr int32_t kKRWindowTypeOCRProgress = 9;
constexpr int32_t kKRWindowTypeOCRAlert = 10;
constexpr int32_t kKRWindowTypeAlertWindow = 13;
constexpr int32_t kKRWindowTypeContinueScan = 16;

// A launched application's process number as the Mac gives it (high, low):
// on Linux the pid's upper and lower 32 bits.
struct KRProcessSerialNumber {
  uint32_t highLongOfPSN = 0;
  uint32_t lowLongOfPSN = 0;
};

// The general failure status of the shell's operations.
constexpr uint32_t kKRShellGeneralFailure = 0xf0000001u;

class KRUIController : public KRUIControllerBase {
 public:
  KRUIController();
  ~KRUIController() override;

  // ----- lifecycle ------------------------------------------------------------------
  // Registers the help book, creates the delivery array, the helper bridges,
  // the continue-scan dialog, the crop message window, the About window and
  // the alert window (the first that cannot be created stops the chain and
  // is logged); when all exist sets `g_pUIController`, reads the quick-launch
  // mode and loads the extension-application list; records the default last
  // connected device. Needs a QApplication.
  void construct() override;
  // Observes "ScanPreview" (getPreviewImages) until unRegisterNotification
  // or the hub's end. Called by the settings windows only.
  void registerNotification();
  void unRegisterNotification();
  // Reads the preview dictionary {"ScanPreviewHandle", "ScanPreviewHandleSize"};
  // no preview is shown, so nothing else happens.
  void getPreviewImages(const QVariantMap& preview);

  // ----- value and flag queries -----------------------------------------------------
  // Value types 0 to 12 (KRScanIntValueType) over the current device list;
  // -1 for any other type.
  int getScanIntValueWithType(int type) const override;
  // 0 the scan controller's device-connected flag, 1 its long-page flag,
  // 2 m_bIsScanning; NO for any other type or without a scan controller.
  bool getBoolValueWithType(int type) const;
  // The device controllers of slots 1 and 2 that exist and report their
  // device opened (GetDeviceConnectStatus), slot 1 first.
  std::vector<KRDevCtl*> createCurrentDeviceList() const;
  // Null list: the active hardware type; empty: the last connected device
  // type; one: its hardware type; two: their combined type; more: the active type.
  int getDeviceTypeForDeviceList(const std::vector<KRDevCtl*>* list) const;
  // Kind 78 of the main configuration opened for the active hardware type;
  // a stored -1 gives the active hardware type; -1 when it cannot be opened.
  int getLastConnectDeviceType() const;
  // Stores DEFAULT_DEVICE_TYPE in kind 78 when it holds -1 (construct).
  void setLastConnectDeviceTypeWhenDeviceChange();
  // Stores `type` (a connect) or the remaining list's device type (a
  // disconnect) in kind 78 of the configuration of the active hardware type.
  void setLastConnectDeviceTypeWhenDeviceChange(int type, bool isConnect);
  static int getDevice1TypeForDeviceType(int deviceType);
  static int getDevice2TypeForDeviceType(int deviceType);
  static int getMultiDeviceTypeWithDevice1(int device1, int device2);
  // The model name of a hardware type; a null QString when it has none.
  static QString createDeviceName(int hardwareType);
  // Below 150 the model name; from 150 "MultiDeviceNameFormat" with both names; null on failure.
  static QString creatDeviceNameByNameFormat(int type);
  // Slot 1 holds a connected controller of that type and the network
  // scanner is not occupied, or slot 2 holds one.
  bool isCurrentDeviceConnecting(int hardwareType) const;
  // 0 slot 1, 1 slot 2: makes that slot's controller, when there is one, the
  // active device (the scan controller's changeActiveDevice). Returns 0.
  int setActiveDevice(int slot);
  // Front and back page files that exist, over the sheet records that are
  // not multi-feed sheets.
  int getScanCount() const;
  // The Dock icon type: 7 when slot 1 is connected over the network, else 0
  // while the network scanner is occupied, else the sum over the device
  // information list (3 per bus-powered entry of a model other than the
  // mobile one, 1 per other entry): 0 while the list is empty.
  int getDockIconType() const;

  // ----- windows --------------------------------------------------------------------
  // The controller that stands for a window type (null for the others): 1
  // and 2 the error dialog, 3 the crop message window, 9 and 10 the OCR
  // progress window, 13 the alert window, 14 and 16 the continue-scan
  // dialog; 6 the About window.
  KRMonitorWndController* getWindowController(int windowType) const;
  // When that window is open: its cover (setEnable) and its close button.
  void setKorrivanWindow(int windowType, bool enable);
  void setWindowTypeWhenWindowClose();
  // Monitor status 3 / 5, each only from status 0; no window opens.
  void openManipulateWindow();
  void openPCWifiWindow();

  // Status methods and openers (KRUIControllerWindows.cpp).
  void statusEndNotify() override;
  void openMainWindow();
  int openScanWindow(int ignored = 0) override;
  void closeScanWindow() override;
  virtual void doScanCancel();
  int32_t openAlertWindowWithErrorCode(int32_t errorNumber);
  void setExtAppConfigToCropWnd(KRExtAppConfigIface* config) override;
  // The job engine's hub calls: the timer-scan interval read again at the
  // next countdown, the launching process forgotten, the job's detected
  // document type (m_iDetectDocTypeInfo from the first sheet with a page
  // file), the application name of a list position (KRUIControllerSeams.cpp).
  void resetTimerScanInterval() override { m_iTimerScanInterval = -1; }
  void clearLaunchingProcess() override { m_psnLaunching = {}; }
  void getDetectDocTypeInfoValue() override;
  void getApplicationNameWithIndex(int index) override;
  void openCropWindow() override;
  // The crop message window closed (the crop hand-off carries on with the finish).
  virtual void cropMsgWindowCloseCallBack();

  // ----- the About window (KRUIControllerAbout.cpp) ------------------------------------
  // Only from monitor status 0: sets status 4, reads the first device's
  // firmware text, USB release, power version and the scan counter, and
  // opens the window with them.
  virtual void openAboutWinndow();
  KRAboutWndController* aboutWindow() const { return m_pAboutWindow.get(); }

  // ----- the Dock icon (KRUIControllerDock.cpp) -----------------------------------------
  // The picture of the current Dock icon type, with the job's page count in a
  // badge while a job runs (unless "Show Scan Window" is set), made the
  // window icon and the tray icon. A picture that cannot be loaded keeps the
  // previous icon.
  void updateDockIcon() override;
  // The file name in KRPicturesFolder() of a Dock icon type (the type-0 rule
  // reads the scan controller's connected and occupy states).
  QString dockIconPictureName(int iconType) const;
  // The picture of the current Dock icon type without a badge; a null image
  // when the bundle or the picture cannot be read.
  QImage copyIconImage() const;
  // "KorrivanMavlorin.icns" from the same folder; null when unreadable.
  QImage copyCheckScanMessageIcon() const;
  // Draws the page-count badge (a capsule in the top-right corner, the
  // digits in bold white) into `image`. Nothing for a null image.
  static void drawDockBadge(QImage* image, const QString& text);
  // The image last handed to the window icon and the tray icon (null before the first).
  const QImage& dockIconImage() const { return m_dockIconImage; }
  // The tray icon (null where the desktop has no system tray) and its menu,
  // kept so that a tray made later (the panel started after the manager) gets it too.
  QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
  void setDockTileMenu(QMenu* menu);
  // Whether the desktop has a system tray now (Qt's answer, or the test seam's).
  bool hasSystemTray() const;
  // The manager's name (the bundle's CFBundleName, else the application's
  // display name): the tray icon's tooltip and the popover window's title.
  QString managerName() const;
  // Runs after each Dock menu refresh (updateDockMenu): the menu controller
  // validates its items there, since not every tray host announces that a
  // menu is about to show.
  void setDockMenuRefresh(std::function<void()> refresh) { m_dockMenuRefresh = std::move(refresh); }
  void updateDockMenu() override {
    if (m_dockMenuRefresh) m_dockMenuRefresh();
  }
  // The quick-launch menu's task runs (KRUIControllerPickPane.cpp).
  virtual bool isPickPaneRunning() const;

  KRAlertWindowController* alertWindow() const { return m_pAlertWnd.get(); }
  KRCropMessageWndController* cropMessageWindow() const { return m_pCropMsgWnd.get(); }
  KRMainWindow* transWindow() const { return m_pTransWindow.get(); }

  // ----- the partner plug-in (KRUIControllerMavlorin.cpp) -----------------------------
  // Loads "Contents/PlugIns/KorrivanMavlorinEdition.bundle" of the manager's
  // bundle, makes its principal object and answers its loadNib(); NO when the
  // bundle, its library or its factory is missing. Called once at start-up.
  virtual bool openMavlorinBundle();
  // The plug-in's principal object (null until it is loaded). Not owned by
  // callers; it lives for the rest of the process.
  KRMVBundleController* getMavlorinBundle() const override { return m_mavlorinBundle; }
  // 'Rsrc': resets the first slot's roller counter; the plug-in is told, or
  // the "DeviceDisconnect" alert shown.
  virtual void resetRollerCount();
  // 'Uaws' (on its own thread): the page and roller counts to the plug-in.
  virtual void refreshScannerInfo();
  // 'Lalo': follows the partner setting "Launch At Start" (login item).
  virtual void setLaunchAtLogOn();
  // The job's delivery to the partner failed: the modal alert of its error number.
  void openScanEndMavlorinError(int error = 0) override;
  // The help button of that alert: opens the help page of the stored key. YES.
  bool alertShowHelp();
  // Copies of the JPEG records under type-prefixed names; std::nullopt for
  // no list. No caller in this edition.
  std::optional<QVariantList> getFilesForMavlorin(const std::optional<QVariantList>& files);

  // ----- the helper message applications (KRUIControllerHelpers.cpp) ------------------
  // Terminate the two helpers (shutdown); nothing for a bridge not made.
  virtual void closeDeviceMessageWindow();
  virtual void closeCheckScanMessageWindow();
  KRDevChangeMessageController* devChangeMessageController() const { return m_pDevChangeMessageController; }
  KRCheckScanMessageController* checkScanMessageController() const { return m_pCheckScanMessageController; }

  // ----- scan click, scan errors and monitor status (KRUIControllerScan.cpp) ----------
  // The scanner's button ('sclk'): starts a job, continues one waiting in a
  // dialog, or ignores the press, by the monitor status.
  virtual void doScanClick(const QVariantMap& scanClickInfo);
  // The monitor status by the full hub's rules (the first that holds wins).
  void updateMonitorStatus() override;
  // Whether a scan may start now.
  bool checkCanScan();
  // The error path ('soer'): the job's recorded error to its dialog.
  virtual void doScanError();
  // Device error code to scan error number (113 for every code not listed).
  void convertErrcode(uint32_t deviceErrorCode, int* scanErrorNumber) const;
  // Sleep or power-off during a job; a network scanner occupied by another party ('oerr').
  void openErrorWindowWhenSleepOrPowerOff() override;
  virtual void openOccupyErrWindow();
  // The message alert of scan errors 144 and 145: the alert's result, or
  // 0xf0000001 when its texts cannot be made.
  virtual int32_t openMsgAlertWindowWithErrorCode(int32_t errorNumber);
  int32_t openOKOrCancelAlertWithError(int32_t errorNumber, int* item);
  void handleAlertButton(int item, int32_t errorNumber);
  // The job's save folder as a path: 0, or 0xf0000001 (the scan controller's
  // failure is passed through).
  int32_t getSaveFolderPath(QString* out);
  // The mobile model's finish ('bacs').
  void doScanFinishForKiber() override;
  // The error router: the dialog, the alert window or the message alert of
  // a scan error number; 0, or 0xf0000001 when it could not be shown.
  int32_t doWithError(int32_t errorNumber, uint32_t detailCode) override;
  // Makes the manager the front process (notes it in m_bAppFrontSet). 0.
  void setFrontProcess() override;
  // The multi-feed window's end: reports the scan controller's multi-feed save error.
  void closeMultiFeedWindow();

  // ----- the partner error dialog (KRUIControllerErrorWindow.cpp) ----------------------
  // A new dialog for the error (the previous one released): its result, 9
  // when it cannot be created. The caution flag is not used.
  int32_t openErrorWindow(int32_t errorNumber, uint32_t detailCode, bool isCaution) override;
  virtual int32_t openErrorWindowWithoutHelp(int32_t errorNumber, uint32_t detailCode, bool isCaution);
  bool isErrorWindowOpenning() override;
  bool canDoContinueScan() override;
  void setCanContinueScan(bool enabled) override;
  KRErrorMessageWndControllerForMavlorin* errorMessageWindow() const { return m_pErrMsgWnd.get(); }

  // ----- the partner continue-scan dialog (KRUIControllerContinue.cpp) -----------------
  // Shows the dialog made at start-up (both arguments unused). 0.
  int32_t openContinueScanWindow(int32_t errorNumber, uint32_t detailCode) override;
  virtual bool isContinueScanWindowOpenning();
  void closeContinueScanWindow() override;
  void refreshContinueScanWindow();
  KRContinueScanWndControllerForMavlorin* continueScanWindow() const { return m_pContinueScanMsgWnd.get(); }

  // ----- the OCR progress window and the OCR engine (KRUIControllerOCR.cpp) ------------
  void initOCRWindow() override;
  void setOCRSettingPageMode(int pageMode, int pageCountSplit, int pageSplitCount) override;
  void startOCRTimerAction() override;
  void openSearchablePDFWindow() override;
  // The multi-file form: {PDF file URLs, source file URLs} and the make-page type.
  void openSearchablePDFWindow(const QVariantList& files, int makePageType);
  // 'rspw': {"FinishedPage", "TotalPage", "TotalTime", "MaxProcessNumber"}.
  virtual void refreshSearchablePDFWindow(const QVariantMap& ocrProgressInfo);
  void closeSearchablePDFWindow() override;
  virtual void refreshOCRWindow();
  virtual int OCRAlertReturnCode() const;
  virtual void resetOCRAlertReturnCode();
  void setOCRProcessFinished(bool finished);
  // The OCR engine for the partner language: 0 or the engine's error.
  uint32_t initOCREngin() override;
  // 0 when the engine of the chosen language is installed, else 151 (the argument is unused).
  uint32_t checkOCREngineExistWithExtAppConfig(KRExtAppConfigIface* ignored) override;
  // The check behind them: one language number against an engine-ID mask (0 or 151).
  static uint32_t checkOCREngineForLanguage(int language, int32_t engineMask);
  // The scan status codes ('kras', 'krcs', 'krih', 'krsc', 'krso', 'udss', 'ussc').
  void doUpdateScanStatus(uint32_t code) override;
  // Pre-launches the chosen viewer during a PDF scan (KRUIControllerViewer.cpp): 0 or 0xF0000001.
  virtual uint32_t launchAcrobat();
  KRSearchablePDFWndController* searchablePDFWindow() const { return m_pSearchablePDFWnd.get(); }

  // ----- device change and the partner's device information (KRUIControllerDevice.cpp) ---
  // A USB change (KRDevValueMap form of KRDeviceChangeInfo): the device
  // lists, the last connected type and the plug-in's KRPartnerDeviceInfo;
  // 0xf0000001 for an empty dictionary before anything changes, else
  // deviceChange's result.
  int32_t deviceChangeForUSB(const KRDevValueMap& info) override;
  // A network change (KRWifiDeviceChangeInfo): 0xf0000001 for an empty
  // dictionary, or a connection without scanner information or its "Ip",
  // before anything changes; else deviceChange's result.
  uint32_t deviceChangeWifi(const QVariantMap& info) override;
  // Resets the resolutions of a model's first connection, tells an open
  // About window the active type and posts 'dvcg': 0; 0xf0000001 (nothing
  // done) while m_bAppExitError is set.
  uint32_t deviceChange(int hardwareType);
  // 'dvcg': reconciles an open dialog or a running job with the change.
  virtual void doDeviceChange();
  // The device-list part of KRPartnerDeviceInfo from the list's first
  // device; nullopt for an empty list.
  std::optional<QVariantMap> getConnectedScannerInfo(const std::vector<KRDevCtl*>& list) const;
  // A device is attached and the first one's firmware revision begins "00".
  virtual bool scannerIsBootStatus();
  // 'Uwfi': runs updateDeviceInfoThread on a thread of its own (startRefreshThread).
  virtual void updateWifiInfoWhenReceiveNotificationWithUserInfo(const std::optional<QVariantMap>& userInfo);
  // Runs `work` on a new thread the hub keeps until it is joined (the
  // scanner-information and count refreshes); false, and nothing runs, once
  // stopDeviceInfoRefresh has closed the gate.
  bool startRefreshThread(std::function<void()> work);
  // The refresh: the scanner's Wi-Fi information over USB to the plug-in
  // (or kept for updateMavlorinBundle while a network search runs).
  void updateDeviceInfoThread(const std::optional<QVariantMap>& request);
  // The network search ended: the kept dictionary to the plug-in.
  virtual void updateMavlorinBundle();
  // Waits until the refreshes started through startRefreshThread have ended;
  // new ones may still start (the shutdown uses stopDeviceInfoRefresh).
  void waitForDeviceInfoRefresh();
  // Closes the gate for new refreshes, then waits as waitForDeviceInfoRefresh
  // (the delegate's shutdown and the hub's end).
  void stopDeviceInfoRefresh();
  // m_arrDeviceInfoList from the attached controllers ("USB Type",
  // "Hardware Type", "Power Type").
  void createDeviceInfoListWhenDeviceChange();
  // Per device also "Firmware Type", "Vendor Name" and "Page Count".
  QVariantList createDeviceInfoListForAboutWindow() const;
  // The first connection of a model: quick-launch index and resolutions.
  void ResetResolutions();
  // The per-device readers (the list and an index into it).
  static uint32_t getScanNumberFromDevices(const std::vector<KRDevCtl*>* list, int index);
  int getScannerTypeFromDevices(const std::vector<KRDevCtl*>* list, int index) const;
  static uint16_t getUSBTypeFromDevices(const std::vector<KRDevCtl*>* list, int index);
  static int getPowerTypeFromDevices(const std::vector<KRDevCtl*>* list, int index);
  static QString createVendorNameFromDevices(const std::vector<KRDevCtl*>* list, int index);
  static QString createFirmwareVerFromDevices(const std::vector<KRDevCtl*>* list, int index);

  // ----- what the command dispatcher and the application delegate call that
  // later parts of the manager build (KRUIControllerSeams.cpp: each does
  // nothing, answers 0 / NO, until then) ------------------------------------------------
  // Crop tool, timer scan, quick-launch menu and extension application: see
  // the sections below.
  // Connection kind of slot 1 (the scan controller's): 0 none, 1 USB, 2 network.
  int getScannnerConnectStatusUSBorWIFI() const;

  // ----- the network scanner's connection data (KRUIControllerWifi.cpp) -----------------
  // The automatic connection's target from the user default "WiFi" (its
  // "Scanner info dictionary" when that has "MacAddress", else "Scanner Mac
  // Address" with "Scanner IP", else no scanner), the password from the
  // scanner's Wi-Fi password keychain item (empty when "PassWordExist" is 0 or
  // no item can be read), SpecifiedIP 0, AutoConnect 0 when the Info.plist
  // has "DisableWiFi" 1, else 1; nullopt when the user defaults cannot be
  // had. While the manager's diagnostic 'kdia'/'wifi' try has set a target
  // (KRShellDiag.h), that target instead. Any thread.
  std::optional<KRAutoConnectInfo> getAutoConnectInfo() override;
  void setDiagnosticAutoConnectTarget(const std::optional<KRAutoConnectInfo>& target);
  // One target per "WiFi Enabled" entry with "Scanner Mac Address" ("Ip" its
  // "Scanner IP", else "0.0.0.0"; the keychain password, else empty;
  // AutoConnect 1); nullopt without "WiFi Enabled" or the user defaults.
  std::optional<std::vector<KRAutoConnectInfo>> getEnabledScannerList() override;
  // The target of a scanner read over USB (a KRPartnerDeviceInfo): a scanner
  // entry (always set) with "Ip" from "Scanner IP" and "MacAddress" from
  // "Scanner Mac Address", each when present; the password from "Scanner
  // Password" (else empty); SpecifiedIP 0, AutoConnect 1. Any thread.
  static KRAutoConnectInfo convertUSBConnectingScannerWifiInfoWithDeviceInfo(const QVariantMap& deviceInfo);
  // The scanner the Wi-Fi setup tool handed over (set at start-up by the
  // delegate; cleared on a refused password); nullopt clears it. Any thread.
  void setWifiToolScannerInfo(const std::optional<KRAutoConnectInfo>& info) override;
  std::optional<KRAutoConnectInfo> getWifiToolScannerInfo() override;
  // 'wiac': the outcome of an automatic connection (KRAutoConnectResult).
  virtual void doWifiAutoConnected(const QVariantMap& autoConnectResult);
  // nullopt removes configuration kind 87; a dictionary stores its
  // "DeviceInfo_ScannerInfo" under kind 87 and, in mode 2, 1 under kind 90.
  void setAutoConnectScannerInfo(const std::optional<QVariantMap>& info);
  // The connected network scanner's information (a copy with
  // "ConnectStatus1" 1 and "DeviceStatus" 4), or cleared by nullopt.
  void setScannerInfo(const std::optional<QVariantMap>& info);
  const QVariantMap& getScannerInfo() const { return m_dictScannerInfo; }
  // The scan controller's deviceChangeForWifi with YES and the password / NO
  // and no password, for a scanner entry ("MacAddress", "Ip", "Name").
  virtual uint32_t connectToSpecialDevice(const QVariantMap& scannerInfo, const QString& password);
  virtual uint32_t disconnectWithSpecialDevice(const QVariantMap& scannerInfo);
  // Forwards to the scan controller (-1 / nothing / 0xf0000001 without one).
  int32_t getWifiScannerIntensity() const;
  void doStopAutoConnectWifiScanner();
  uint32_t startSearchWifiScanner(int mode, const QString& ipAddress, double sendTimeInterval, int sendCount,
                                  bool clearDeviceList);
  // m_arrWifiScannerList refilled from the scan controller's found list
  // (empty when the scan controller fails or there is none; never nullopt).
  std::optional<QVariantList> getWifiScannerListByScanController();
  // The end of the PC Wi-Fi password sheet (nothing opens it in this
  // edition): with return code 1 connects the user's chosen scanner
  // (getAutoConnectInfo) with the typed password; then ends the window's status.
  void wndPCWifiPSWDidEnd(int returnCode, const QString& typedPassword);

  // ----- device messages and the scanner's automatic power-off (KRUIControllerPower.cpp) --
  // The power-off setting to a newly connected scanner, then the scanner's
  // power-off timer reset (the scan controller's setDeviceShouldSleep and
  // ResetPowerOffTimer): the Info.plist "PowerOff" switch with its
  // "AutoPowerOff" minutes (-1 when absent, which leaves the scanner's time
  // as it is), logged; without "PowerOff" the user default "Common"/"PowerOff"
  // (0 off, 1 60 minutes, 2 120, 8 480, any other value or none 240, on).
  void setAutoSleepWhenDeviceConnectForMavlorin() override;
  // 'Enps': the user default "Common"/"PowerOff" to the scanner (no timer reset).
  virtual void resetMavlorinPowerSaving();
  // The same as a connection from the main configuration of the device list's
  // type: kind 80 the switch, kind 81 the minutes (240 when it holds none),
  // both replaced by the Info.plist's when it has "PowerOff"; nothing is sent
  // when the configuration cannot be opened. No caller in this edition.
  void setAutoSleepWhenDeviceConnect();
  // Info.plist "PowerOff" / "AutoPowerOff" (-1 when absent); kind 81 of the
  // main configuration (-1 when it holds none, 0 when it cannot be opened).
  // The arguments are unused.
  int getSleepWaitFlagFromInfoPlist(int unused = 0) const;
  int getSleepWaitTimeFromInfoPlist(int unused = 0) const;
  int getSleepWaitTimeFromV10L10Plist(int unused = 0) const;
  // The device-message application's dictionaries: "bundleID" (the manager's,
  // KR_MANAGER_BUNDLE_ID), "icon" (copyIconImage as PNG data; absent when the
  // picture cannot be read), "title", "content", "linkContent" (empty and
  // "linkID" 0 while the monitor status is not idle; else 1001) and "linkID";
  // the sleep message always has its link and 1002. nullopt when a text or
  // the device name is missing. An empty `deviceName` takes the device
  // list's name; mode 1 is the password message.
  std::optional<QVariantMap> createDeviceChangeMessage(const QString& deviceName, int mode) const;
  std::optional<QVariantMap> createDeviceSleepMessage() const;
  void openDeviceSleepMessage();
  // The check-scan message: "Active", "Icon" (copyCheckScanMessageIcon as PNG
  // data; absent when unreadable), "Title", "Message". While the quick-launch
  // application was launched (m_bPPLaunched) it is asked for its status
  // (getPPStatus, which blocks up to the message layer's time-out).
  std::optional<QVariantMap> getCheckScanMessage(bool active);
  void openCheckScanMessageWithRecievedData(const QVariantMap& message);
  // The quick-launch menu's status dictionary: the question 'krcs'/'ppcs' to
  // the process registered as KR_PICKPANE_BUNDLE_ID, the object "PickPaneStatus"
  // of the reply's keyed archive 'pppk'; nullopt, logged, when it cannot be had.
  std::optional<QVariantMap> getPPStatus();

  // ----- the scan-result file and the quick-launch menu (KRUIControllerPickPane.cpp) ----
  // Writes the scan-result file of `scanFiles` (with `settingFile` as
  // "AppSetting" when not empty) as a new file in the temporary
  // "Extension/temp" folder: *resultFile is cleared first and then names
  // that file (KRExtAppScanResultFileController.h). The save status: 0,
  // 4097, or the folder or write failure; a failure asks whether to keep the files.
  int16_t createScanResultFile(QUrl* resultFile, const QList<QUrl>& scanFiles, const QString& settingFile);
  // Starts the quick-launch menu for the job's result files: 0 (also when it
  // never ran), 0xF0000001 on a failure.
  int32_t lauchPickPane();
  // Restarts the quick-launch menu with a fresh settings file.
  void reOpenPickPane();
  // Writes "PickPaneSettingFileFromKRInfo.plist"; its URL, empty on failure.
  QUrl createScanSettingFileToPickPane();
  // Stops the quick-launch task and deletes its settings file.
  void makePickPaneTaskTerminate();
  // Brings the running quick-launch menu to the front.
  virtual void setPickPaneActive();
  // The watch timer's action: an ended task posts "PPCLOSE" {"PPREOPENERROR": 0}.
  void handleCheckPickPaneRunning();
  // The hub's end: stops the watch, ends the task and frees the parameter record.
  void releasePickPane();

  // ----- the viewer, extension applications and the PDF-to-image plug-in
  // (KRUIControllerViewer.cpp) ------------------------------------------------------------
  // Hands the finished files to the chosen application: 0, -34, 144 or 0xF0000001.
  int32_t showDoc();
  // Calls the entry point of the extension application's "Bundle" with
  // `argument`: 0 or 0xF0000001.
  uint32_t launchApplicationWithBundle(void* argument);
  // Converts PDFs to images through the PDF-to-image plug-in: 0, 80 or 222.
  int convertPDF(const QList<QUrl>& pdfs, QList<QUrl>* images);
  // The label of the extension application that registered the manager.
  QString getRegisterApplicationName();

  // ----- the rename save panel (KRUIControllerRename.cpp) -----------------------------------
  // Runs the save panel over `files` until the scan controller accepts a name; 0.
  uint32_t openSavePanelAndRenameFiles(const QList<QUrl>& files) override;
  // The panel's confirmation of a typed name: the name to use. `chosenURL` is
  // the file the panel would save to.
  QString panelUserEnteredFilename(const QUrl& chosenURL, const QString& filename, bool confirmed);

  // ----- the crop tool hand-off and the crop message's end (KRUIControllerCrop.cpp) ----------
  // "Page Size Code" 1 or 2 with "Multi crop" 1 (NO, logged, without an open configuration).
  bool bSelectCrop() override;
  uint32_t setInfoToCrop(uint32_t sheetIndex, uint32_t selectIndex, uint32_t scanCount) override;
  void launchCrop(uint32_t sheetIndex, uint32_t selectIndex, uint32_t scanCount);
  void quitCrop();
  void cropClosed();
  void handleCheckCropRunning();
  void waitCropExit();
  // Opens (NExtAppConfigMethods) the settings file of the extension
  // application with that "Application ID", recording its application type;
  // false when its entry or settings cannot be had.
  static bool openExtAppSettingsForApplication(long applicationID);
  // Ends the crop tool and its watch without finishing the job (the hub's end).
  void releaseCropTool();
  virtual void doCropActive();
  uint32_t sendAEDataToCrop(int32_t value, uint32_t eventID, uint32_t keyword);
  uint32_t sendAEPathToCrop(const QString& path, uint32_t eventID, uint32_t keyword);
  uint32_t setSettingToKRCropPlist(const QString& path, uint32_t arrIndex, uint32_t scanIndex, uint32_t cropIndex,
                                   uint32_t scanCount, bool isFace);
  // 0 previous, 1 next, 2 first overhead sheet: the crop information file
  // written for it, empty when there is none.
  QString createCropPlistPathWithBeforeOrNextPage(int direction);
  // Non-zero: the current sheet's face is deleted; 0: the crop tool's result is taken back.
  void doCropFinishedWithDeleteOrNot(int deleteFlag);
  virtual void continueScanWhenCropIsOpenning();

  // ----- timer scan, extension-application registration and application look-up
  // (KRUIControllerTimerScan.cpp) ----------------------------------------------------------
  virtual void startFeedingWithScanningSide(int side);
  virtual void timerScanCountdownStart();
  virtual void LenkScanCountdownStart();
  void countDownStartWithSecounds(int seconds);
  void timerFireMethod();
  virtual void cancelTimerScan();
  void timerScanStopTimer() override;
  void timerScanStoped() override;
  // Results as registerMainWindowWithSettings / releaseMainWindowWithSettings document them.
  uint32_t registerMainWindowWithSettings(const QString& bundleID);
  uint32_t releaseMainWindowWithSettings(const QString& name);
  void updateRegisterStatusAfterScan() override;
  void releaseRegistration();
  // The bundle's Info.plist "CFBundleSignature", empty when it cannot be read.
  QString getAppSign(const QString& bundlePath);
  bool isAppLaunched(const QString& bundlePath, KRProcessSerialNumber* psn);
  virtual void setExtAppActive();
  virtual void setOriginalImagePreviewForLenk(const KRNotification& notification);

  // ----- plain accessors and forwards ------------------------------------------------
  void setCropErrorCode(int code) { m_iCropErrorCode = code; }
  int getCropErrorCode() const { return m_iCropErrorCode; }
  int getCurrentDeviceType() const;
  bool isKiberA3Half() const;
  int getDisconnectDeviceType() const { return m_iDisconnectDeviceType; }
  void setScanWindowStatus(int status) { m_iScanWindowStatus = status; }
  int scanWindowStatus() const { return m_iScanWindowStatus; }
  QString getApplicationName() const { return m_strApplicationName; }
  const QStringList& getExtAppSettingFile() const { return m_arrExtAppSettingFile; }
  const QStringList& getNewExtAppSettingFile() const { return m_arrNewExtAppSettingFile; }
  void setMultiFeedNeedDeleteFile(bool on) { m_bMultiFeedDeleteFile = on; }
  bool multiFeedNeedDeleteFile() const { return m_bMultiFeedDeleteFile; }
  void setCheckScanMassageOpenning(bool on) { m_bCheckMsgWindowOpenning = on; }
  bool checkScanMassageOpenning() const { return m_bCheckMsgWindowOpenning; }
  QString getExtAppPlistPath() const override { return m_strExtAppPlistPath; }
  void setDeviceWifiDisconnect(bool on) { m_bDeviceWifiDisconnect = on; }
  bool getDeviceWifiDisconnect() const { return m_bDeviceWifiDisconnect; }
  bool getResetScannerSheetOpenStatus() const { return m_bResetScannerSheetOpened; }
  void setResetScannerSheetOpen(bool on) { m_bResetScannerSheetOpened = on; }
  // Posts "AddDeviceByController" on the default centre when the scan
  // controller allows adding a device (the alert window's close posts it too).
  static void addDeviceByController();
  // Queues "AddDeviceByController" on the default queue to post as soon as
  // possible (coalesced by name and sender): a partner dialog opened, so a
  // scanner that arrived during the job may be added now.
  static void enqueueAddDeviceByController();
  // Enables or disables the partner plug-in's settings window (nothing while
  // the plug-in is not loaded); the live dialogs disable it while they are up.
  void setMavlorinSettingsWndEnabled(bool enabled);
  bool isCarrierSheetWindowOpenning() const { return false; }
  const std::vector<QVariantMap>& getDeviceInfoListOfDeviceList() const { return m_arrDeviceInfoList; }

  // Forwards to the scan controller (nothing, 0 or NO without one).
  KRSheetImageList* getSheetImageArray() const;
  void setScanControllerContinueScanWindow(int value);
  void setIsNeedDoDeviceChangeByManyScanner(bool need);
  int notificationTypeForOCR() const;
  int getFaceOrBackOccurError() const;
  int getBIsMultiDevError() const;
  bool isMobileOccupy() const;
  bool isWIFIOccupy() const;
  bool isTimerScan() const;
  void setTimerScanStopFlag(int flag);

  // Calls this edition answers with no effect.
  void closeClickMenu() {}
  void openClickMenu() {}
  void openManagerSettingWinndow() {}
  void openWaitMacOCRWindow(int) {}
  void closeWaitMacOCRWindow() {}
  void closeMainWindow() {}
  void setScanWindowScanCancelStatus(bool) {}
  void timerScanPaused() {}
  void openPSWMessage() {}

  // ----- fields (the base keeps m_iWindowType, m_MonitorStatus, m_bPickPane, ...) -----
  std::vector<QVariantMap> m_arrDeviceInfoList;
  int32_t m_iDisconnectDeviceType = 0;
  int32_t m_iTimerScanCountdownTime = 0;
  int32_t m_iCropErrorCode = 0;
  int32_t m_iScanWindowStatus = 0;
  int32_t m_iTimerScanInterval = -1;
  QString m_strExtAppLocation;
  QString m_strApplicationName;
  bool m_bMultiFeedDeleteFile = false;
  bool m_bCheckMsgWindowOpenning = false;
  bool m_bNeedDoExtAppRelease = false;
  bool m_bMavlorinSettingViewShowed = false;
  int32_t m_iExtAppWaiting = 0;
  bool m_bAppSetWndLaunched = false;
  bool m_bPPLaunched = false;
  bool m_bHasWidePageKit = false;
  QString m_strExtAppPlistPath;
  QString m_strExtAppName;
  QStringList m_arrExtAppSettingFile;
  QStringList m_arrNewExtAppSettingFile;
  QVariantList m_arrWifiScannerList;
  QVariantMap m_dictScannerInfo;
  std::optional<KRAutoConnectInfo> m_dictWifiToolScannerInfo;
  bool m_bResetScannerSheetOpened = false;
  int32_t m_nPortNO = 54220;
  QString m_strHelpLinkKey;
  QVariantMap m_dictForBundle;
  bool m_bDeviceChange = false;
  // Made, owned and released by the parts that use them (timer scan,
  // quick-launch menu, crop tool, scan-result file, partner plug-in); null
  // or empty until then.
  QTimer* m_timerScanCountDown = nullptr;
  QTimer* m_timerLightCountDown = nullptr;
  QVariantList m_arrScanFilesToPP;
  QProcess* m_taskPickPane = nullptr;
  QTimer* m_timerCheckPPRunning = nullptr;
  KRProcessSerialNumber m_psnLaunching;
  KRPickPaneParam* m_pPPParam = nullptr;
  QProcess* m_taskCropTask = nullptr;
  QTimer* m_timerCheckCropRunning = nullptr;
  QUrl m_urlScanResultFilePath;
  KRMVBundleController* m_mavlorinBundle = nullptr;

 protected:
  // Creation hooks of construct for the windows and bridges that later parts
  // build: each creates its object and returns false when it cannot; until
  // the object exists they create nothing and return true.
  virtual bool createHelperBridges();
  virtual bool createContinueScanWindow();
  virtual bool createAboutWindow();
  // The crop message window and the alert window (false when not made).
  virtual bool createCropMessageWindow();
  virtual bool createAlertWindow();

  // Windows (owned). Null until construct creates them.
  std::unique_ptr<KRCropMessageWndController> m_pCropMsgWnd;
  std::unique_ptr<KRAlertWindowController> m_pAlertWnd;
  std::unique_ptr<KRMainWindow> m_pTransWindow;  // only on the 10.8 branch: never made here
  // The dialog of the last error, the OCR progress window of the last job and
  // the continue-scan dialog (owned); the About window and the helper bridges.
  std::unique_ptr<KRErrorMessageWndControllerForMavlorin> m_pErrMsgWnd;
  std::unique_ptr<KRSearchablePDFWndController> m_pSearchablePDFWnd;
  std::unique_ptr<KRContinueScanWndControllerForMavlorin> m_pContinueScanMsgWnd;
  std::unique_ptr<KRAboutWndController> m_pAboutWindow;
  KRDevChangeMessageController* m_pDevChangeMessageController = nullptr;
  KRCheckScanMessageController* m_pCheckScanMessageController = nullptr;

  // The Dock icon: the image last set and the tray icon (made by construct
  // where the desktop has a system tray).
  QImage m_dockIconImage;
  std::unique_ptr<QSystemTrayIcon> m_trayIcon;
  // The scanner-information refreshes still running or not yet joined.
  std::mutex m_refreshThreadsLock;
  std::vector<std::thread> m_refreshThreads;
  bool m_bRefreshClosed = false;  // under m_refreshThreadsLock
  QPointer<QMenu> m_dockTileMenu;
  std::function<void()> m_dockMenuRefresh;

 private:
  uint64_t m_previewObserver = 0;  // the "ScanPreview" observer token, 0 when none
  std::mutex m_diagAutoConnectLock;
  std::optional<KRAutoConnectInfo> m_diagAutoConnectTarget;  // under m_diagAutoConnectLock
};

// The full hub, or null when `g_pUIController` is not one (or not set).
KRUIController* KRTheUIController();
