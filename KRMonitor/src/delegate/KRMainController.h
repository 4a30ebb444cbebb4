// The manager's application delegate: start-up in three stages (awakeFromNib,
// construct, applicationDidFinishLaunching), the shutdown, the answers to the
// application's questions (may it quit, reopen, become active), the import of
// extension-application settings files opened with the manager, the login
// item, the main-thread command dispatcher (QueueNotification,
// handleErrorQueue), the delivery of finished files to the partner plug-in,
// the plug-in's requests, and the launchers of the firmware updater and the
// Wi-Fi setup tool with the running-tool checks.
//
// One instance lives for the whole process, next to the user-interface hub
// and the scan controller it is given (neither owned). Everything runs on the
// main thread except receiveDataAfterScan, which runs on the thread that posts
// "Receive Scan Data" (the plug-in's SendFileToMavlorin runs there too), and
// enableThread, which runs on the Wi-Fi enable request's own thread.
// construct sets `g_pMainController` and registers the observers before any
// worker thread posts; the destructor removes whatever is still registered.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRMainControllerIface.h"
#include "KrAppleEvent.h"
#include "KRNotificationCenter.h"

class KRUIController;
class KRScanControllerIface;
class KrMessageServer;
class KROCRMainHandlers;
class QProcess;
class QTimer;
class KRNetInterfaceList;
class QObject;

// The reception port tried first when the partner settings name none.
constexpr uint16_t kKRDefaultReceptionPort = 54220;

class KRMainController : public KRMainControllerIface {
 public:
  // init: the non-outlet fields cleared. `hub` and `scanController` are the
  // two outlets (not owned; both must outlive this object).
  KRMainController(KRUIController* hub, KRScanControllerIface* scanController);
  ~KRMainController() override;
  KRMainController(const KRMainController&) = delete;
  KRMainController& operator=(const KRMainController&) = delete;

  // The message server the OCR event handlers are installed on (construct
  // step 9) and removed from at shutdown. Set before awakeFromNib; may be null.
  void setMessageServer(KrMessageServer* server) { m_pMessageServer = server; }

  // ----- start-up and shutdown (KRMainController.cpp) ---------------------------------
  // Stage 1: loads the partner plug-in through the hub; without it shows
  // "Error Occured" / "Mavlorin bundle is not exist." and terminates; else
  // runs construct into m_errCode.
  void awakeFromNib();
  // Stage 2: 0, or 0xf0000001.
  uint32_t construct();
  // Stage 3: the reception port, the host identifier, the OCR engine, the
  // wizard property list and the automatic Wi-Fi connection.
  void applicationDidFinishLaunching();
  // True (terminate now) only while the monitor status is idle or the hub's
  // m_bAppExitError is set; false cancels the termination.
  bool applicationShouldTerminate();
  // The shutdown steps, in order.
  void applicationWillTerminate();
  // The application's terminate: asks applicationShouldTerminate; when it
  // allows it, runs applicationWillTerminate once and ends the event loop.
  // True when the application is ending.
  virtual bool terminate();
  // Dock icon clicked: refreshes the Dock; NO.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  void applicationWillBecomeActive();
  void applicationWillResignActive();
  void applicationDidHide();
  // An extension-application settings file opened with the manager (a path
  // on the command line or handed over by a second start): YES when imported.
  bool application(const QString& openFile);
  // False only when Contents/version.plist says "InstallType" = "JP".
  static bool checkManagerVersion();
  // The manager's bundle as the last login item / removed from them.
  void addLaunchWhenWindowStart() override;
  void removeLaunchWhenWindowStart() override;
  uint32_t errCode() const { return m_errCode; }
  bool hasTerminated() const { return m_bTerminated; }
  // Launch steps 1 and 2: the reception port, tried from the partner
  // settings' "PortID" (kKRDefaultReceptionPort when absent or not a port)
  // upward, 54220 after 65535, until one opens; it is stored in the hub's
  // m_nPortNO. The search ends, with a log line, at the first port that
  // comes round again: 0 then.
  uint16_t openReceptionPort();
  // Launch step 3: g_uiHostID and its text (hostIDText).
  void determineHostID();
  // The host identifier's text found at launch (empty before).
  const QString& hostIDText() const { return m_strHostIDText; }
  // The interface list the host identifier falls back on (not owned; null,
  // the default, reads the kernel's interfaces).
  void setNetInterfaceList(KRNetInterfaceList* list) { m_pNetInterfaceList = list; }
  // The passes of construct's wait for the Wi-Fi setup tool and the pause
  // after a pass that sees it.
  static constexpr int kKRWifiToolWaitPasses = 10;
  static constexpr int kKRWifiToolWaitPauseMs = 500;

 private:
  // Shutdown steps shared with the destructor: the watch timers and tasks
  // released, the image-filter library closed, the critical region deleted
  // and the OCR event handlers removed (each once).
  void releaseTimersAndTasks();
  void closeImageFilterLibrary();
  void releaseProcessResources();
  // The alert of a failed start-up step (launch step 4).
  void showStartupErrorAlert(uint32_t code);
  QString m_strHostIDText;
  KRNetInterfaceList* m_pNetInterfaceList = nullptr;

 public:

  // ----- the command dispatcher (KRMainControllerDispatch.cpp) ------------------------
  void QueueNotification(const KRNotification& notification) override;
  void handleErrorQueue(const KRNotification& notification) override;
  void doOCRNotificationForFinishScan();
  void doOCRNotificationForDoScanFinish();
  // construct's observer table (step 8), on the default centre with a nil
  // object; removeObservers takes every one off again.
  void registerObservers();
  void removeObservers();
  void setOriginalImagePreviewForLenk(const KRNotification& notification) override;
  // "RefreshWindowNotification": the hub's refreshOCRWindow.
  void refreshOCRWindow(const KRNotification& notification);
  // A command deferred while the device is busy or a common alert is up is
  // posted again after this delay, so that a deferral never spins the main
  // loop; a code arriving while its re-post waits is folded into it.
  static constexpr int kKRRepostDelayMs = 5;
  // True while a deferred command waits for its re-post.
  bool hasDeferredCommands() const { return !m_deferredCodes.empty(); }
  // A handler of construct's observer table (every observer but the bridge's).
  using KRObserverHandler = void (KRMainController::*)(const KRNotification&);

  // ----- delivery of finished files and the plug-in's requests (KRMainControllerDelivery.cpp)
  // "Receive Scan Data" (KRScanDataInfo): records built, held or sent.
  void receiveDataAfterScan(const KRNotification& notification);
  // A new KRPartnerFileInfo of the front file (or of "BackImagePath" when
  // `bAddBackInfo`), std::nullopt when one of its values cannot be had.
  std::optional<QVariantMap> createDictionaryForSend(const QVariantMap& scanDataInfo, int nFileType,
                                                     bool bAddBackInfo);
  // Appends that record to `array` when its file exists.
  void createSingleFileInfo(const QVariantMap& scanDataInfo, bool bAddBackInfo, QVariantList* array, int nFileType);
  // The "Create Time" of a record from the file's statx attributes: its
  // birth time, or its modification time where the file system keeps none.
  static QDateTime createTimeOfFile(const struct statx& attributes);
  void bundlePowerSavingNotification(const KRNotification& notification);
  void bundleUpdatePageRollerCount(const KRNotification& notification);
  void bundleResetRollCountNotification(const KRNotification& notification);
  void bundleQuitTheApplication(const KRNotification& notification);
  void openResetScannerInfoSheet(const KRNotification& notification);
  void updateWifiViewInfo(const KRNotification& notification);

  // ----- launchers and running-tool checks (KRMainControllerLaunch.cpp) ---------------
  // "Update firmware": the firmware updater with "DeviceType17".
  void launchFirmwareTool(const KRNotification& notification);
  // 0 when the updater runs (watched every second), else 0xf0000001.
  uint32_t launchFlashwright(const QString& path, const std::optional<QVariantMap>& argument);
  void handleCheckFirmUpRunning();
  // The Wi-Fi setup tool with "-w".
  void launchWifiTool();
  void handleCheckWizardRunning();
  void handleCheckWizardRunningForFirmUp(const std::optional<QVariantMap>& argument);
  // A process whose command name is "Trawlkit" runs (any user's; zombies skipped).
  static bool checkIfTrawlkitRunning();
  // The same walk for any command name (up to ten reads of the process list).
  static bool isCommandRunningForAnyUser(const std::string& commandName);
  // The image-filter library of the bundle's PlugIns folder (dlopen, global); null when missing.
  // The handle is the caller's: it is not kept in gIPPDylib_MiniDriver.
  void* loadDylib_MiniDriver();
  // A program started detached, so that it outlives the manager (a QProcess's
  // own child is killed when the QProcess is destroyed): its pid and start
  // time, which tell it from a later process with the same pid. pid 0: none.
  struct KRDetachedProcess {
    pid_t pid = 0;
    uint64_t startTime = 0;
    bool isRunning() const;
  };
  // A task runs while its QProcess child runs or its detached process does;
  // a null task does not.
  static bool isTaskRunning(const QProcess* task, const KRDetachedProcess& detached);
  // m_taskWizard runs.
  bool isWizardTaskRunning() const override;
  // The processes of m_taskFirmUp and m_taskWizard.
  KRDetachedProcess m_firmUpProcess;
  KRDetachedProcess m_wizardProcess;
  // launchFlashwright's wait for the updater to run: the checks and the pause
  // between them (tests shorten the pause).
  static constexpr int kFlashwrightRunChecks = 5;
  int m_nFlashwrightCheckIntervalMs = 1000;

  // ----- the wizard property list, the automatic connection and the plug-in's
  // Wi-Fi requests (KRMainControllerWifi.cpp) ---------------------------------------------
  // The wizard property list: 0 and *list filled, or non-zero when it has no
  // path, no file or cannot be read as a dictionary.
  static constexpr int kKRWizardPlistNoPath = -50;
  static constexpr int kKRWizardPlistNoFile = -43;
  static constexpr int kKRWizardPlistUnreadable = -36;
  int readWizardPlist(QVariantMap* list);
  // The wizard property list's path in the user's Application Support folder
  // (the file need not exist); empty, with a log line, when it cannot be made.
  static QString getWizardPlistPath();
  // Brings the wizard property list up to date at launch (the two host
  // identifier keys; a list that cannot be read replaced by them; a scrambled
  // password moved into the scanner's keychain item); true when it holds "Wifi_IPaddr".
  bool updateWizardPlistAtLaunch(const QString& hostIDText);
  // The "Wifi_Password" digit triples descrambled (at most 31 bytes; a
  // trailing group of one or two digits ignored); nullopt for no text, one of
  // more than 93 digits (logged by its length only) or bytes that are not UTF-8.
  static std::optional<QString> getPSWDecryption(const std::optional<QString>& text);
  // Removes "Wifi_IPaddr" from the wizard property list (atomic rewrite).
  void deleteWizardPlistKey() override;
  // The automatic connection: from the wizard property list (true) or from
  // the partner settings (false).
  void autoConnect(bool isWizard);
  // The Wi-Fi requests of the plug-in and the network scanner's presence.
  // An enable request with user info runs enableThread on m_enableThread
  // (the previous request's thread joined first); without it reports
  // 0xd0000001 to the plug-in at once.
  void clickEnableWifiButton(const KRNotification& notification);
  // The enable request's body (its own thread): the scan controller's
  // setWifiScanningInfo, the result and password kept, then 'Eass'.
  void enableThread(const QVariantMap& request);
  void clickDisableWifiButton(const KRNotification& notification);
  void getSpecifyScannerExist(const KRNotification& notification);
  // Waits for the enable request's thread, if one was started (the next
  // request, the shutdown and the destructor call it; main thread).
  void joinEnableThread();
  std::thread m_enableThread;
  // ----- the companion programs' handlers and the settings-application watch
  // (KRMainControllerHandlers.cpp) --------------------------------------------------------
  // The event handlers of the quick-launch menu, the check-scan message, the
  // extension applications and the crop tool take the message layer's event
  // and reply (null for an event without one) and answer 0, so that they can
  // be installed on a KrMessageServer as they stand; none is installed in this
  // edition. The sender of an event is its senderPid; an extension
  // application is known by its bundle: /proc/<pid>/exe inside
  // ".../X.app/Contents/MacOS/", that bundle's "CFBundleIdentifier".
  using KrAppleEvent = kr::messages::KrAppleEvent;
  // ('PPAE','PPRe'): the hub's reOpenPickPane.
  int handleReopenPickPaneAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  // ('PPAE','PPCl'): 'PPPa' holds the keyed archive {"PPCloseData": {"PPREOPENERROR",
  // "PPReturnCode"}}. The files deleted for codes 17, 34 and 65544 are those
  // listed under "FILES" in the scan-result file that are also the job's own
  // result files: the receiving application can edit that file, and nothing
  // else of the user's is deleted on its word.
  int handlePickPaneTerminateAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  // ('krcs','cscl'): the check-scan message closed.
  int checkScanMessageClosedCallbak(const KrAppleEvent& event, KrAppleEvent* reply);
  // ('krcs','clcs'): 'csrk' gets the keyed archive {"ManagerStatus": 0 or 1}.
  int checkCanScanAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  // ('krec','krid'): 'aapk' holds 8 bytes, the command and the value as two
  // 32-bit integers in this computer's byte order; 'rcpk' gets the result:
  // the command's own, 4 (768 while no extension application registered the
  // manager), 5 (no 'aapk', or an unknown command) or 153 (the sender's
  // bundle identifier cannot be had, or the data is not 8 bytes).
  static constexpr uint32_t kKRExtAppCommandRegister = 256;
  static constexpr uint32_t kKRExtAppCommandRelease = 512;
  static constexpr uint32_t kKRExtAppCommandScan = 768;
  int staticAEEventHandlerCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  // ('sfec','sfid'): an extension application of another maker has ended.
  int staticAEEventHandlerFor3rdExtAppCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  // ('krec','krwt'): an extension application finished its check.
  int ExtAppCheckFinishedAECallback(const KrAppleEvent& event, KrAppleEvent* reply);
  // The crop tool: it opened; it quit with 'rsl2'; it asks for the crop
  // information file of the page in direction 'gtdx' (reply 'path'); it
  // finished the page, deleting it when 'kdif' is non-zero (reply 'rsl1': 0,
  // or 113 without the temporary folder).
  int handleCropOpenIndicatorAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  int handleCropQuitAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  int handleGetInfoAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  int handleCropFinishAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply);
  // The start and the end of an application, as the launch layer's table of
  // started processes reports them: the dictionary of KRCommonApps
  // ("NSApplicationProcessSerialNumberHigh"/"Low", "NSApplicationPath");
  // std::nullopt is the handlers' call without a notice. Not registered in
  // this edition.
  void noteApplicationDidLaunch(const std::optional<QVariantMap>& application);
  void noteApplicationDidTermainal(const std::optional<QVariantMap>& application);
  // The settings application of such a dictionary has ended (also YES for a
  // missing dictionary or process number) / runs and was started by this process.
  static bool applicationSettingTerminal(const std::optional<QVariantMap>& dictUserInfo);
  static bool applicationSettingLaunchedByKorrivan(const std::optional<QVariantMap>& dictAppInfo);
  // "AppSettingDidLaunchNotification" / "AppSettingDidTerminalNotification"
  // (posted through 'asdl' / 'asdt' by KRCheckApplicationSettingStatus).
  void handleApplicationSettingDidLaunch(const KRNotification& notification) override;
  void handleApplicationSettingDidTermainal(const KRNotification& notification) override;
  // "PPCLOSE" {"PPREOPENERROR", "PPReturnCode"}: the quick-launch menu ended;
  // codes 17, 34 and 65544 delete the job's result files.
  void PPNotification(const KRNotification& notification);

  // ----- fields (in the declaration order of the delegate) --------------------------------
  KRUIController* m_pUIController = nullptr;
  KRScanControllerIface* m_pScanController = nullptr;
  uint32_t m_errCode = 0;
  QProcess* m_taskWizard = nullptr;
  QTimer* m_timerCheckWizardRunning = nullptr;
  QProcess* m_taskFirmUp = nullptr;
  QTimer* m_timerCheckWizardRunningForFirmUp = nullptr;
  QTimer* m_timerCheckFirmUpRunningForWifi = nullptr;
  // The last Wi-Fi request's result and scanner password, written by the
  // enable request's thread and read on the main thread, under m_wifiResultLock.
  QString m_strScannerPassword;
  int32_t m_nWifiSettingReturnCode = 0;
  std::mutex m_wifiResultLock;

 private:
  KrMessageServer* m_pMessageServer = nullptr;
  // The OCR controller's two event handlers (installed on m_pMessageServer).
  std::unique_ptr<KROCRMainHandlers> m_ocrHandlers;
  std::vector<KRObserverToken> m_observers;
  bool m_bTerminated = false;
  // The dispatcher's deferred codes (each waits once) and the owner of their
  // timers (destroying it cancels what still waits).
  std::vector<uint32_t> m_deferredCodes;
  std::shared_ptr<QObject> m_repostContext;
  void repostLater(uint32_t code, const std::optional<QVariantMap>& userInfo);
  void runCommand(uint32_t code, const KRNotification& notification);

  // The launchers' own steps (KRMainControllerLaunch.cpp): the hub's monitor
  // status, Dock menu and Dock icon refreshed after a task ended or started;
  // the setup tool opened with "-w" (0 or a launch-layer status).
  void refreshHubAfterTask();
  int openWifiTool();
  // The common modal alert is up (window type 20): the watch timers and the
  // dispatcher wait.
  bool isModalAlertUp() const;

 protected:
  // Runs one handler of construct's observer table, on the posting thread
  // (tests watch the table through it).
  virtual void runObserver(KRObserverHandler handler, const KRNotification& notification) {
    (this->*handler)(notification);
  }
};

// This computer's 64-bit host identifier (applicationDidFinishLaunching).
extern uint64_t g_uiHostID;
// The image-filter library's handle (dlopen) that the overhead scanner's
// filters check and the shutdown closes; null in this edition, as nothing
// stores a handle in it (loadDylib_MiniDriver gives its handle to the caller).
extern void* gIPPDylib_MiniDriver;
