// The scan-result file for the receiving application and the quick-launch
// menu: its settings file, its task and its watch.
//
// The menu ("PickPane.app/Contents/MacOS/PickPane" in the manager's Resources
// folder) runs as a child task with two arguments, the scan-result file and
// the settings file. While it runs the hub keeps m_bPPLaunched set and the
// monitor status 11, and a repeating timer watches it; when it ends by itself
// "PPCLOSE" {"PPREOPENERROR": 0} tells the application delegate. A restart
// that does not end with a running menu posts "PPCLOSE" {"PPREOPENERROR":
// 0x10000001}, so the delegate always hears of a menu that is gone.
#include "KRUIController.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <exception>
#include <string>

#include "KRCommonFiles.h"
#include "KRConfigHooks.h"
#include "KRConsoleLog.h"
#include "KRDevChangeMessageController.h"
#include "KRExtAppDiscovery.h"
#include "KRExtAppScanResultFileController.h"
#include "KRExtAppSettingsLists.h"
#include "KRScanControllerIface.h"
#include "KRTempFile.h"
#include "KRUIControllerPickPaneTestSeam.h"
#include "KrBundleQt.h"
#include "KrMessageClient.h"
#include "NConfigMethods.h"

// The quick-launch parameter record: what the settings file tells the menu.
struct KRPickPaneParam {
  uint8_t ucDeleteFiles = 0;
  uint8_t ucShowPPNextTime = 0;
  uint8_t ucDeviceNumber = 0;
  uint8_t ucSizeLargerThanBiz = 0;
  uint8_t ucDoubleScan = 0;
  int32_t iResolution = 0;
  QList<QStringList> arrBizTempFile;  // one list of paths per business card
};

namespace {

namespace kind = kr::config::kind;

constexpr int32_t kFailure = static_cast<int32_t>(kKRShellGeneralFailure);
// "PPREOPENERROR" of a restart that could not be made.
constexpr int kPPReopenError = 0x10000001;
constexpr unsigned long kKindCSProcessMode = 36;   // "CS Process Mode"
constexpr unsigned long kKindCSPageSizeCode = 37;  // "CS Page Size Code"

const char kPickPaneExecutable[] = "PickPane.app/Contents/MacOS/PickPane";
const char kSettingFileName[] = "PickPaneSettingFileFromKRInfo.plist";

KRPickPaneTiming g_timing;

void logLine(const char* function, int line, const QString& text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text.toUtf8().constData());
}

// The menu's executable in the Resources folder; a null QString when there is
// no Resources folder (logged) or no executable menu in it.
QString pickPaneExecutable(const char* function) {
  const QString resources = kr::bundle::mainBundleQt().resourcesPath();
  if (resources.isEmpty() || !QFileInfo(resources).isDir()) {
    logLine(function, __LINE__, QStringLiteral("Failed to get resource path"));
    return QString();
  }
  const QString path = resources + QLatin1Char('/') + QLatin1String(kPickPaneExecutable);
  const QFileInfo exe(path);
  if (!exe.isFile() || !exe.isExecutable()) {
    logLine(function, __LINE__, QStringLiteral("The quick-launch menu is missing: %1").arg(path));
    return QString();
  }
  return path;
}

QProcess* makeTask(const QString& executable, const QVariantList& arguments) {
  auto* task = new QProcess();
  task->setProgram(executable);
  QStringList args;
  for (const QVariant& a : arguments) args.append(a.toString());
  task->setArguments(args);
  task->setStandardInputFile(QProcess::nullDevice());
  task->setProcessChannelMode(QProcess::ForwardedChannels);
  return task;
}

// Up to the launch checks, each ending as soon as the task runs; false at once
// when the start has failed.
bool checkRunning(QProcess* task) {
  for (int i = 0; i < g_timing.launchChecks; ++i) {
    if (task->state() == QProcess::Running) return true;
    if (task->state() == QProcess::NotRunning) return false;
    task->waitForStarted(g_timing.launchCheckIntervalMs);
  }
  return task->state() == QProcess::Running;
}

// Not for the timer whose timeout runs now (handleCheckPickPaneRunning lets that one go later).
void stopTimer(QTimer*& timer) {
  delete timer;
  timer = nullptr;
}

// The menu runs: the repeating watch, the launched flag, monitor status 11 and the manager in front.
void startWatching(KRUIController& hub) {
  stopTimer(hub.m_timerCheckPPRunning);
  hub.m_bPPLaunched = true;
  hub.m_MonitorStatus.store(EStatusAppRunning);
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, timer, [&hub] { hub.handleCheckPickPaneRunning(); });
  timer->start(g_timing.watchIntervalMs);
  hub.m_timerCheckPPRunning = timer;
  hub.setFrontProcess();
}

// Starts the menu as the hub's task with `arguments`: watched once it runs,
// else logged and ended. Whether it runs.
bool startPickPaneTask(KRUIController& hub, const QString& executable, const QVariantList& arguments,
                       const char* function) {
  QProcess* task = makeTask(executable, arguments);
  task->start();
  hub.m_taskPickPane = task;
  if (checkRunning(task)) {
    startWatching(hub);
    return true;
  }
  logLine(function, __LINE__, QStringLiteral("Fail to launch PickPane.app"));
  KREndTask(hub.m_taskPickPane);
  return false;
}

}  // namespace

void KRSetPickPaneTimingForTest(const KRPickPaneTiming* timing) { g_timing = timing ? *timing : KRPickPaneTiming{}; }

// ----- the scan-result file --------------------------------------------------------------

int16_t KRUIController::createScanResultFile(QUrl* resultFile, const QList<QUrl>& scanFiles,
                                             const QString& settingFile) {
  if (!resultFile) return kKRScanResultFileFailed;
  *resultFile = QUrl();
  KRScanControllerIface* sc = g_pScanController;
  auto setting = [sc](int32_t which) { return sc ? sc->getScanSettingValueForExtApp(which) : 0; };
  KRExtAppScanResultFileController controller;
  controller.createScanResultDictionaryWithScanFiles(scanFiles);
  controller.setExtAppSettingFileDesc();
  controller.setExtAppSettingVersion();
  controller.setExtAppSettingApplication();
  if (!settingFile.isEmpty()) controller.setExtAppSettingAppSetting(settingFile);
  controller.setExtAppSettingScannerName(createDeviceName(getScanIntValueWithType(kDeviceType)));
  controller.setExtAppSettingColorMode(setting(11));
  controller.setExtAppSettingLaunchMode(m_bPickPane != 0);
  controller.setExtAppSettingScanMode(setting(10));
  controller.setExtAppSettingScanSide(setting(9));
  controller.setExtAppSettingPaperSize(setting(12));
  return static_cast<int16_t>(controller.saveDictionaryToFile(resultFile));
}

// ----- the quick-launch menu -------------------------------------------------------------

bool KRUIController::isPickPaneRunning() const {
  return m_taskPickPane && m_taskPickPane->state() == QProcess::Running;
}

QUrl KRUIController::createScanSettingFileToPickPane() {
  if (!m_pPPParam) return {};
  long csProcessMode = 0, csPageSizeCode = 0;
  NConfigMethods::GetConfig(kKindCSProcessMode, &csProcessMode);
  NConfigMethods::GetConfig(kKindCSPageSizeCode, &csPageSizeCode);
  bool a3Scanned = false;
  if (KRScanControllerIface* sc = g_pScanController)
    for (const KR_SHEET_IMG* sheet : sc->m_arrSheetImage.snapshot()) a3Scanned = a3Scanned || (sheet && sheet->bCarrierSheet);
  QVariantList bizFiles;
  // One inner array per card (append would splice a list into the outer one).
  for (const QStringList& card : m_pPPParam->arrBizTempFile) bizFiles.push_back(QVariant(QVariant(card).toList()));

  const QVariantMap settings{
      {QStringLiteral("bDeleteFiles"), m_pPPParam->ucDeleteFiles != 0},
      {QStringLiteral("bShowPPNextTime"), m_pPPParam->ucShowPPNextTime != 0},
      {QStringLiteral("bSizeLagerThanBiz"), m_pPPParam->ucSizeLargerThanBiz != 0},
      {QStringLiteral("bDoubleScan"), m_pPPParam->ucDoubleScan != 0},
      {QStringLiteral("DeviceNumber"), static_cast<int>(m_pPPParam->ucDeviceNumber)},
      {QStringLiteral("nResolution"), m_pPPParam->iResolution},
      {QStringLiteral("arrBizTempFile"), bizFiles},
      {QStringLiteral("Result Size"), m_iDetectDocTypeInfo},
      {QStringLiteral("A3 Separate"), csProcessMode == 1},
      {QStringLiteral("A3 Card"), csPageSizeCode == 18 || csPageSizeCode == 19},
      {QStringLiteral("A3 Scanned"), a3Scanned},
  };
  std::string temp;
  if (GetTempFolder(temp, kKRExtAppTempSubfolder) != 0 || GenerateFolderAsPath(QString::fromStdString(temp)) != 0)
    return {};
  const QUrl file = QUrl::fromLocalFile(QString::fromStdString(temp) + QLatin1Char('/') + QLatin1String(kSettingFileName));
  if (WritePropertyListToFile(QVariant(settings), file) != 0) return {};
  return file;
}

int32_t KRUIController::lauchPickPane() {
  if (!NConfigMethods::IsPreferenceFolderAccessible()) {
    // The alert, the error exit and the application's end with the OCR engine released.
    kr::config::reportInaccessiblePreferencesFolder(true);
    return kFailure;
  }
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return kFailure;
  long resolution = 0;
  NConfigMethods::GetConfig(kind::Resolutions, &resolution);
  AddExtAppList();

  if (!m_pPPParam) m_pPPParam = new KRPickPaneParam();
  m_pPPParam->arrBizTempFile.clear();
  for (const auto& card : sc->m_arrBizTempFile.groups()) {
    QStringList paths;
    for (const auto& file : card) paths.append(QString::fromStdString(file.string()));
    m_pPPParam->arrBizTempFile.append(paths);
  }
  m_pPPParam->ucDeleteFiles = 0;
  m_pPPParam->ucShowPPNextTime = 1;
  m_pPPParam->ucDeviceNumber = sc->hardwareType();
  m_pPPParam->ucSizeLargerThanBiz = sc->m_bBriskoHasBigPage.load() ? 1 : 0;
  m_pPPParam->ucDoubleScan = sc->m_bLastDoubleScan.load() ? 1 : 0;
  m_pPPParam->iResolution = static_cast<int32_t>(resolution);

  int32_t result = kFailure;
  try {
    if (isPickPaneRunning()) {
      logLine(__func__, __LINE__, QStringLiteral("Pick Pane task is Running"));
      return kFailure;
    }
    delete m_taskPickPane;
    m_taskPickPane = nullptr;

    if (createScanResultFile(&m_urlScanResultFilePath, sc->getResultFileURLs(), QString()) != 0) return kFailure;
    const QUrl settingFile = createScanSettingFileToPickPane();
    if (settingFile.isEmpty()) return kFailure;
    m_arrScanFilesToPP = QVariantList{m_urlScanResultFilePath.toLocalFile(), settingFile.toLocalFile()};

    if (gPropertyList) {
      const QString ppKey = KRConfigKeyString(kind::PickpaneSettings);
      const QVariant stored = gPropertyList->value(ppKey);
      if (stored.typeId() != QMetaType::QVariantMap) {
        logLine(__func__, __LINE__, QStringLiteral("lauchPickPane_There are no Pickpane Settings."));
        return kFailure;
      }
      QVariantMap pickPaneSettings = stored.toMap();
      QString folderName;
      NConfigMethods::GetConfig(kind::AppSettingsFolder, &folderName, &pickPaneSettings);
      // Only a name of five digits is a folder of the settings root (a stored
      // name could otherwise lead anywhere); any other counts as absent.
      if (kr::config::extapps::isAppSettingsFolderName(folderName)) {
        const QString folder = getAppSettingsFolderPrefix() + QLatin1Char('/') + folderName;
        if (!QFileInfo(folder).isDir() && GenerateFolderAsPath(folder) != 0)
          logLine(__func__, __LINE__, QStringLiteral("lauchPickPane_Failed to create %1.").arg(folder));
      } else {
        const QString folder = getAppSettingsFolder();
        if (folder.isNull()) return kFailure;
        NConfigMethods::SetConfig(kind::AppSettingsFolder, QFileInfo(folder).fileName(), &pickPaneSettings);
        gPropertyList->insert(ppKey, pickPaneSettings);
        NConfigMethods::SaveConfig(kind::PickpaneSettings);
      }
    }

    const QString executable = pickPaneExecutable(__func__);
    if (executable.isNull()) return kFailure;
    result = 0;
    startPickPaneTask(*this, executable, m_arrScanFilesToPP, __func__);
  } catch (const std::exception& e) {
    logLine(__func__, __LINE__, QString::fromUtf8(e.what()));
  }
  return result;
}

void KRUIController::reOpenPickPane() {
  stopTimer(m_timerCheckPPRunning);
  KREndTask(m_taskPickPane);
  bool running = false;
  try {
    const QUrl settingFile = createScanSettingFileToPickPane();
    const QString executable = m_arrScanFilesToPP.size() == 2 ? pickPaneExecutable(__func__) : QString();
    if (!settingFile.isEmpty() && !executable.isNull()) {
      m_arrScanFilesToPP.last() = settingFile.toLocalFile();
      running = startPickPaneTask(*this, executable, m_arrScanFilesToPP, __func__);
    }
  } catch (const std::exception& e) {
    logLine(__func__, __LINE__, QString::fromUtf8(e.what()));
  }
  // The delegate ends the quick-launch state when no menu came back.
  if (!running)
    KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("PPCLOSE"), this,
                                                               QVariantMap{{QStringLiteral("PPREOPENERROR"), kPPReopenError}});
}

void KRUIController::handleCheckPickPaneRunning() {
  // waitForFinished(0) takes in an end that the event loop has not delivered yet.
  if (m_taskPickPane && m_taskPickPane->state() != QProcess::NotRunning && !m_taskPickPane->waitForFinished(0)) return;
  if (m_timerCheckPPRunning) {
    // This runs inside the timer's timeout: it goes once that has returned.
    m_timerCheckPPRunning->stop();
    m_timerCheckPPRunning->deleteLater();
    m_timerCheckPPRunning = nullptr;
  }
  delete m_taskPickPane;
  m_taskPickPane = nullptr;
  KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("PPCLOSE"), this,
                                                             QVariantMap{{QStringLiteral("PPREOPENERROR"), 0}});
  logLine(__func__, __LINE__,
          QStringLiteral("[- (void)handleCheckPickPaneRunning:(id)sender] is invoked, PickPane may be crashed or force quit"));
}

void KRUIController::makePickPaneTaskTerminate() {
  m_bPPLaunched = false;
  stopTimer(m_timerCheckPPRunning);
  KREndTask(m_taskPickPane);
  if (m_arrScanFilesToPP.size() == 2) DeleteFileAsURL(QUrl::fromLocalFile(m_arrScanFilesToPP.at(1).toString()));
}

void KRUIController::setPickPaneActive() {
  if (m_bPPLaunched && isPickPaneRunning()) kr::messages::sendActivate(static_cast<pid_t>(m_taskPickPane->processId()));
}

void KRUIController::releasePickPane() {
  stopTimer(m_timerCheckPPRunning);
  KREndTask(m_taskPickPane);
  delete m_pPPParam;
  m_pPPParam = nullptr;
}
