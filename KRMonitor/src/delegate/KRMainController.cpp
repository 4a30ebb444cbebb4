// The application delegate's start-up stages and its shutdown.
#include "KRMainController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLocale>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "KRAlert.h"
#include "KRAppGlobals.h"
#include "KRAppLocale.h"
#include "KRCommonOCR.h"
#include "KRConsoleLog.h"
#include "KRCriticalRegion.h"
#include "KRHostId.h"
#include "KRLocalizedString.h"
#include "KRLog.h"
#include "KRMVBundleController.h"
#include "KRMainConfig.h"
#include "KRMsgNotify.h"
#include "KROCRMainHandlers.h"
#include "NConfigMethods.h"
#include "KRScanControllerIface.h"
#include "KRStartupGlobals.h"
#include "KRUIController.h"
#include "KrBundleQt.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrPrefsInteger.h"
#include "KrProcessRegistry.h"
#include "KrSvcOCRFrmwk.h"

void* gIPPDylib_MiniDriver = nullptr;

namespace {

// Configuration kind 87, "Wifi Info": the network scanner connected last.
constexpr int kKRConfigKindWifiInfo = 87;

void logLine(uint16_t line, const char* function, const QString& text, uint32_t code = 0) {
  ConsoleLogPrint(line, __FILE__, function, code, text.toUtf8().constData());
}

// Every alert the delegate shows is also written to the trace log, by its
// keys, so that what a user was told can be found afterwards.
void traceAlert(const char* function, const QString& titleKey, const QString& messageKey) {
  if (!(dwTrcOnOffFlg & 0x80000601)) return;
  const QString text = QStringLiteral("Alert \"%1\" / \"%2\"").arg(titleKey, messageKey);
  WriteLog(0, function, 0, 0, text.toUtf8().constData());
}

// A modal alert that is up runs an event loop of its own, which the
// application's quit does not end while the main loop has not started: the
// alerts are closed, so that the call that showed one returns and the
// start-up winds down.
void closeModalDialogs() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal()) dialog->reject();
}

// The manager's information dictionary, read afresh; false when there is none.
bool readInfoDictionary(QVariantMap* info) {
  return kr::plist::readPlistDictionary(kr::bundle::mainBundleQt().infoPlistPath(), info) ==
         kr::plist::PlistStatus::Ok;
}

// A text parsed as hexadecimal with "0x" put in front: the leading hex
// digits, 0 when there are none (a text that already starts with "0x" thus
// reads as 0), all ones when they overflow 64 bits.
uint64_t parseHostIDText(const QString& text) {
  const std::string s = "0x" + text.toStdString();
  return std::strtoull(s.c_str(), nullptr, 16);
}

// The hardware address of the interface that stands for "en0" as twelve
// lower-case hex digits, the way the wireless interface reports it without
// its colons; empty when it has none.
QString firstInterfaceAddressText(KRNetInterfaceList& list) {
  std::vector<KRNetInterfaceEntry> entries;
  if (!list.entries(&entries)) return QString();
  for (const KRNetInterfaceEntry& e : entries) {
    if (e.family != kKRLinkLevelFamily || e.name.rfind("en0", 0) != 0 || e.address.size() < 6) continue;
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", e.address[0], e.address[1], e.address[2],
                  e.address[3], e.address[4], e.address[5]);
    return QString::fromLatin1(text);
  }
  return QString();
}

}  // namespace

KRMainController::KRMainController(KRUIController* hub, KRScanControllerIface* scanController)
    : m_pUIController(hub), m_pScanController(scanController) {
  // init: the process-wide critical region the image pipeline enters.
  if (gCriticalSectionRegist == 0) gCriticalSectionRegist = KRCreateCriticalRegion();
}

KRMainController::~KRMainController() {
  joinEnableThread();
  releaseTimersAndTasks();
  removeObservers();
  closeImageFilterLibrary();
  releaseProcessResources();
  m_strScannerPassword.clear();
  if (g_pMainController == this) g_pMainController = nullptr;
}

// ----- stage 1 -----------------------------------------------------------------------

void KRMainController::awakeFromNib() {
  // No empty thread is started first: Qt needs none to run threads safely.
  if (!m_pUIController || !m_pUIController->openMavlorinBundle()) {
    traceAlert(__func__, QStringLiteral("Error Occured"), QStringLiteral("Mavlorin bundle is not exist."));
    KRAlert::openAlertWithTitle(KRLocalizedString(QStringLiteral("Error Occured")),
                                KRLocalizedString(QStringLiteral("Mavlorin bundle is not exist.")), QString());
    terminate();
    return;
  }
  m_errCode = construct();
}

// ----- stage 2 -----------------------------------------------------------------------

uint32_t KRMainController::construct() {
  // 1. The delegate, the language and the locale.
  g_pMainController = this;
  g_bIsEnglishLanguageVersion = checkManagerVersion();
  g_strLocaleID = QLocale::system().name();

  // 2. The Wi-Fi setup tool: ten passes; only the last one's mark counts.
  bool wifiToolSeen = false;
  for (int pass = 0; pass < kKRWifiToolWaitPasses; ++pass) {
    kr::process::KrRegistryEntry entry;
    wifiToolSeen = kr::process::findByBundleId(KR_WIFITOOL_BUNDLE_ID, &entry) == 0;
    if (wifiToolSeen) std::this_thread::sleep_for(std::chrono::milliseconds(kKRWifiToolWaitPauseMs));
  }

  // 3. The setup tool or the log collector still runs: the manager quits.
  if (wifiToolSeen || checkIfTrawlkitRunning()) {
    traceAlert(__func__, QStringLiteral("QorKrMon"), QStringLiteral("AlertWifiToolLaunched"));
    MsgNotifyHasHelp(KRLocalizedString(QStringLiteral("QorKrMon")),
                     KRLocalizedString(QStringLiteral("AlertWifiToolLaunched")),
                     QStringLiteral("AlertWifiToolLaunchedURL"));
    if (terminate()) return kKRShellGeneralFailure;
  }

  // 4. The OCR engine library; without it the manager runs on.
  if (!g_StructOCRParam.bIsLoadLibrary && KrSvcOCRLoadLibrary(&g_StructOCRParam) != 0)
    logLine(__LINE__, __func__, QStringLiteral("[KrSvcOCRLoadLibrary]:Load libaray failed!"));

  // 5. The switches of the Info.plist and the support-tool list.
  if (KRReadStartupSwitches(kr::bundle::mainBundleQt()) != 0) {
    logLine(__LINE__, __func__, QStringLiteral("Can not find KorrivanManager info.plist"));
    return kKRShellGeneralFailure;
  }

  // 6. The hub (its construct starts the helper applications and makes the
  // live dialogs; it reports no failure), then the scan controller.
  if (!m_pUIController || !m_pScanController) return kKRShellGeneralFailure;
  m_pUIController->m_bHasWidePageKit = true;
  m_pUIController->construct();
  if (m_pScanController->construct() != 0) return kKRShellGeneralFailure;

  // 7. The network framework's log settings, the Dock icon and menu.
  m_pScanController->setWifiLogInfo();
  m_pUIController->updateDockIcon();
  m_pUIController->updateDockMenu();

  // 8. The observers. Bridge notifications of the worker threads are queued
  // for the main thread, so none is delivered before they exist.
  registerObservers();

  // 9. The OCR controller's two events.
  if (m_pMessageServer) {
    if (!m_ocrHandlers) m_ocrHandlers = std::make_unique<KROCRMainHandlers>();
    m_ocrHandlers->install(m_pMessageServer);
  }

  // 10. The configuration must open for the scan controller's hardware type.
  // There is no shared user-defaults controller to switch to deferred
  // writes: the preferences are written by their owners at once.
  if (const int st = NConfigMethods::OpenConfig(m_pScanController->m_ucHardWareType); st != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Open user config error(errorcode=%ld)",
                  static_cast<long>(static_cast<uint32_t>(st)));
    logLine(__LINE__, __func__, QString::fromLatin1(text), static_cast<uint32_t>(st));
    return kKRShellGeneralFailure;
  }
  NConfigMethods::CloseConfig();
  return 0;
}

// ----- stage 3 -----------------------------------------------------------------------

uint16_t KRMainController::openReceptionPort() {
  if (!m_pScanController) return 0;
  int start = kKRDefaultReceptionPort;
  if (const std::optional<QVariant> stored = KRManagerUserDefaults().value(QStringLiteral("PortID"))) {
    const std::optional<int32_t> port = kr::prefs::readInteger(*stored, kr::prefs::IntegerMode::LowWordOrText);
    if (port && *port >= 1 && *port <= 65535) start = *port;
  }
  // A start below 54220 passes 54220 on its way up, so "comes round again"
  // is told by the ports tried, not by the start alone.
  std::vector<bool> tried(65536, false);
  uint16_t port = static_cast<uint16_t>(start);
  while (!tried[port]) {
    tried[port] = true;
    if (m_pScanController->setScannerCanConnectCallBackWithPort(port) == 0) {
      if (m_pUIController) m_pUIController->m_nPortNO = port;
      return port;
    }
    port = port == 65535 ? kKRDefaultReceptionPort : static_cast<uint16_t>(port + 1);
  }
  logLine(__LINE__, __func__,
          QStringLiteral("No reception port could be opened: every port from %1 was refused").arg(start));
  return 0;
}

void KRMainController::determineHostID() {
  g_uiHostID = 0;
  QString text;
  QVariantMap info;
  if (!readInfoDictionary(&info)) {
    logLine(__LINE__, __func__, QStringLiteral("Can not find KorrivanManager info.plist"));
  } else if (info.contains(QStringLiteral("HostID"))) {
    text = info.value(QStringLiteral("HostID")).toString();
  } else if (KRManagerUserDefaults().value(QStringLiteral("WiFi"))) {
    QVariantMap wizard;
    if (readWizardPlist(&wizard) == 0 && wizard.contains(QStringLiteral("Wifi_ManagerID")))
      text = wizard.value(QStringLiteral("Wifi_ManagerID")).toString();
  }
  if (!text.isEmpty()) g_uiHostID = parseHostIDText(text);

  if (g_uiHostID == 0) {
    KRSysNetInterfaceList kernel;
    KRNetInterfaceList& list = m_pNetInterfaceList ? *m_pNetInterfaceList : kernel;
    const QString address = firstInterfaceAddressText(list);
    if (!address.isEmpty()) {
      text = address + QStringLiteral("0000");
      g_uiHostID = parseHostIDText(text);
    } else {
      g_uiHostID = getHostId(list);
      text = QString::fromStdString(hostIdText(g_uiHostID));
    }
  }
  m_strHostIDText = text;
}

void KRMainController::showStartupErrorAlert(uint32_t code) {
  traceAlert(__func__, QStringLiteral("OpenConfigurationFailed"), QStringLiteral("ProgramEnvironmentExceptionally"));
  MsgAlertWithErrCode(KRLocalizedString(QStringLiteral("OpenConfigurationFailed")),
                      KRLocalizedString(QStringLiteral("ProgramEnvironmentExceptionally")),
                      static_cast<int32_t>(code));
}

void KRMainController::applicationDidFinishLaunching() {
  if (m_bTerminated) return;
  // 1-2. The reception port of the network scanner's power-on notices.
  openReceptionPort();
  // 3. This computer's host identifier.
  determineHostID();
  // 4. A failed construct, or else a failed OCR engine, is shown.
  if (m_errCode != 0) {
    showStartupErrorAlert(m_errCode);
  } else if (m_pUIController) {
    if (const uint32_t st = m_pUIController->initOCREngin(); st != 0) showStartupErrorAlert(st);
  }
  if (m_bTerminated) return;
  // 5. The wizard property list, unless another computer holds the scanner.
  bool isWizard = false;
  if (m_pScanController && !m_pScanController->getIsDevOtherUsedErrOccur())
    isWizard = updateWizardPlistAtLaunch(m_strHostIDText);
  // 6. A scanner on USB needs no network connection.
  if (!isWizard && m_pUIController && m_pUIController->getScannnerConnectStatusUSBorWIFI() == 1) return;
  // 7. The automatic connection, unless the Info.plist switches it off.
  if (KRReadInfoPlistNumber(QStringLiteral("DisableWiFi")).value_or(0) != 1) autoConnect(isWizard);
}

// ----- termination ------------------------------------------------------------------

bool KRMainController::applicationShouldTerminate() {
  if (!m_pUIController) return true;
  m_pUIController->closeClickMenu();
  m_pUIController->updateMonitorStatus();
  return m_pUIController->m_MonitorStatus.load() == kKRMonitorStatusIdle || m_pUIController->m_bAppExitError;
}

void KRMainController::applicationWillTerminate() {
  // 1. The network scanner connected last is disconnected.
  {
    KRMainConfig config;
    const int type = m_pUIController ? m_pUIController->getScanIntValueWithType(kCurrentDeviceType) : 0;
    if (config.openConfig(type) != 0) {
      logLine(__LINE__, __func__, QStringLiteral("applicationWillTerminate_Failed to open KRMainConfig."));
    } else {
      const QVariant wifi = config.readObjectValueForKey(kKRConfigKindWifiInfo);
      if (wifi.isValid() && !wifi.isNull() &&
          (!m_pUIController || m_pUIController->disconnectWithSpecialDevice(wifi.toMap()) != 0))
        logLine(__LINE__, __func__, QStringLiteral("applicationWillTerminate_Failed to disconnect wifi scanner."));
    }
    config.closeConfig();
  }
  // 2. The plug-in saves its settings.
  if (m_pUIController)
    if (KRMVBundleController* plugIn = m_pUIController->getMavlorinBundle()) plugIn->closeMainWindow();
  // 3. The device type and the quick-launch mode.
  if (m_pScanController) NConfigMethods::SetDeviceType(m_pScanController->m_ucHardWareType);
  if (m_pUIController) NConfigMethods::SetPickPaneMode(m_pUIController->m_bPickPane, m_pUIController->m_iPickPane);
  // 4. The image-filter library.
  closeImageFilterLibrary();
  // 5. The devices, the OCR engine and its library.
  // No refresh starts from here on, and the running ones end before the
  // scan controller they read goes.
  if (m_pUIController) m_pUIController->stopDeviceInfoRefresh();
  // A Wi-Fi enable request still talking to the scanner ends first.
  joinEnableThread();
  if (m_pScanController) m_pScanController->releaseScanObserver();
  KRFreeEngine();
  if (g_StructOCRParam.bIsLoadLibrary) KrSvcOCRUnLoadLibrary(&g_StructOCRParam);
  // 6. The two helper message applications.
  if (m_pUIController) {
    m_pUIController->closeDeviceMessageWindow();
    m_pUIController->closeCheckScanMessageWindow();
  }
  // 7. The watch timers and the tasks.
  releaseTimersAndTasks();
  // 8. The observers (no Apple-event handler of the settings applications is
  // installed in this edition, so there is none of those to remove).
  removeObservers();
  // 9. The critical region, the OCR event handlers and the locale.
  releaseProcessResources();
  KRReleaseStartupGlobals();
}

bool KRMainController::terminate() {
  if (m_bTerminated) return true;
  if (!applicationShouldTerminate()) return false;
  m_bTerminated = true;
  applicationWillTerminate();
  QCoreApplication::quit();
  closeModalDialogs();
  return true;
}

void KRMainController::releaseTimersAndTasks() {
  for (QTimer** timer : {&m_timerCheckWizardRunning, &m_timerCheckWizardRunningForFirmUp,
                         &m_timerCheckFirmUpRunningForWifi}) {
    if (!*timer) continue;
    (*timer)->stop();
    delete *timer;
    *timer = nullptr;
  }
  // Destroying a QProcess kills its child; a sibling tool that still runs
  // must outlive the manager, so its object is let go instead.
  for (QProcess** task : {&m_taskWizard, &m_taskFirmUp}) {
    if (!*task) continue;
    if ((*task)->state() == QProcess::NotRunning) delete *task;
    *task = nullptr;
  }
}

void KRMainController::closeImageFilterLibrary() {
  if (!gIPPDylib_MiniDriver) return;
  dlclose(gIPPDylib_MiniDriver);
  gIPPDylib_MiniDriver = nullptr;
}

void KRMainController::releaseProcessResources() {
  if (gCriticalSectionRegist != 0) {
    KRDeleteCriticalRegion(gCriticalSectionRegist);
    gCriticalSectionRegist = 0;
  }
  if (m_ocrHandlers) {
    m_ocrHandlers->remove();
    m_ocrHandlers.reset();
  }
}

// ----- the application's other questions ----------------------------------------------

bool KRMainController::applicationShouldHandleReopen(bool) {
  if (m_pUIController) {
    m_pUIController->updateDockMenu();
    m_pUIController->updateDockIcon();
  }
  return false;
}

void KRMainController::applicationWillBecomeActive() {
  if (!m_pUIController) return;
  m_pUIController->doCropActive();
  m_pUIController->setPickPaneActive();
  m_pUIController->setExtAppActive();
}

void KRMainController::applicationWillResignActive() {
  if (m_pUIController) m_pUIController->closeClickMenu();
}

void KRMainController::applicationDidHide() {
  if (m_pUIController) m_pUIController->closeClickMenu();
}

bool KRMainController::checkManagerVersion() { return KRCheckManagerVersion(kr::bundle::mainBundleQt()); }
