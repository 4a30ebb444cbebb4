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
// "Receive Scan Data" (the plug-in's SendFileToMavlorin runs there too).
// construct sets `g_pMainController` and registers the observers before any
// worker thread posts; the destructor removes whatever is still registered.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "KRMainControllerIface.h"
#include "KRNotificationCenter.h"

class KRUIController;
class KRScanControllerIface;
class KrMessageServer;
class KROCRMainHandlers;
class QProcess;
class QTimer;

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

  // ----- delivery of finished files and the plug-in's requests (KRMainControllerDelivery.cpp)
  // "Receive Scan Data" (KRScanDataInfo): records built, held or sent.
  void receiveDataAfterScan(const KRNotification& notification);
  // A new KRPartnerFileInfo of the front file (or of "BackImagePath" when
  // `bAddBackInfo`), std::nullopt when one of its values cannot be had.
  std::optional<QVariantMap> createDictionaryForSend(const QVariantMap& scanDataInfo, int nFileType,
                                                     bool bAddBackInfo);
  // Appends that record to `array` when its file exists.
  void createSingleFileInfo(const QVariantMap& scanDataInfo, bool bAddBackInfo, QVariantList* array, int nFileType);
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
  // The image-filter library of the bundle's PlugIns folder (dlopen, global); null when missing.
  void* loadDylib_MiniDriver();

  // ----- calls that later parts of the manager build (KRMainControllerSeams.cpp) ------
  // The wizard property list: 0 and *list filled, or non-zero when it has no
  // path or cannot be read.
  int readWizardPlist(QVariantMap* list);
  // Brings the wizard property list up to date at launch (host identifiers,
  // the scanner password moved to the keychain); true when it holds "Wifi_IPaddr".
  bool updateWizardPlistAtLaunch(const QString& hostIDText);
  void autoConnect(bool isWizard);
  // The Wi-Fi requests of the plug-in and the network scanner's presence.
  void clickEnableWifiButton(const KRNotification& notification);
  void clickDisableWifiButton(const KRNotification& notification);
  void getSpecifyScannerExist(const KRNotification& notification);
  // The settings applications and the quick-launch menu's end.
  void handleApplicationSettingDidLaunch(const KRNotification& notification) override;
  void handleApplicationSettingDidTermainal(const KRNotification& notification) override;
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
  QString m_strScannerPassword;
  int32_t m_nWifiSettingReturnCode = 0;

 private:
  KrMessageServer* m_pMessageServer = nullptr;
  // The OCR controller's two event handlers (installed on m_pMessageServer).
  std::unique_ptr<KROCRMainHandlers> m_ocrHandlers;
  std::vector<KRObserverToken> m_observers;
  bool m_bTerminated = false;
};

// This computer's 64-bit host identifier (applicationDidFinishLaunching).
extern uint64_t g_uiHostID;
