// The crop tool hand-off and the end of the crop message.
//
// The crop tool is a separate program in the manager's Resources folder,
// started as a task and watched every 2 seconds. Its pages travel in the
// crop information file "CropInfo.plist" of the temporary folder; the hub
// tells the tool about them with events of class 'krtc' sent through the
// message layer to the tool's bundle identifier (KR_CROP_BUNDLE_ID), without
// waiting for a reply. The end of the crop message hands the job's files to
// the quick-launch menu, the rename panel or the chosen extension application.
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevChangeMessageController.h"
#include "KRDevCtl.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRScanControllerIface.h"
#include "KRTempFile.h"
#include "KRUIController.h"
#include "KRUIControllerTimerScanTestSeam.h"
#include "KrBundleCore.h"
#include "KrFourCC.h"
#include "KrMessageClient.h"
#include "KrProcessRegistry.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

#ifndef KR_CROP_BUNDLE_ID
#error "KR_CROP_BUNDLE_ID must be defined by the build"
#endif

namespace {

using std::chrono::milliseconds;

constexpr uint32_t kCropEventClass = kr::fourCC("krtc");
constexpr uint32_t kQuitCropEventId = kr::fourCC("rqqt");
constexpr uint32_t kQuitCropKeyword = kr::fourCC("scn1");
constexpr uint32_t kSetInfoEventId = kr::fourCC("stcp");
constexpr uint32_t kPathKeyword = kr::fourCC("path");
constexpr uint32_t kCropCreator = kr::fourCC("CROP");

// setInfoToCrop sets this window type once the tool has been sent its page, and doCropActive does
// nothing under any other type.
constexpr int32_t kWindowTypeCropTool = 21;
constexpr int kCropWatchIntervalMs = 2000;
constexpr int kLaunchChecks = 5;
constexpr milliseconds kDefaultNotRunningPause{5000};
constexpr milliseconds kDefaultLaunchCheckInterval{1000};
constexpr int32_t kHardwareTypeOverhead = 40;
constexpr char kCropInfoFileName[] = "CropInfo.plist";
constexpr char kCropToolPath[] = "/KRCrop.app/Contents/MacOS/KRCrop";

// Configuration kinds: the overhead set's "Page Size Code", "Multi crop",
// "Rename", "Application ID"; of the extension application's settings its
// own rename switch and kind 11 (card mode).
constexpr unsigned long kKindPageSizeCodeLenk = 27;
constexpr unsigned long kKindMultiCrop = 30;
constexpr unsigned long kKindRename = 41;
constexpr unsigned long kKindApplicationID = 1;
constexpr unsigned long kExtKindRename = 34;
constexpr unsigned long kExtKindCardMode = 11;

milliseconds g_notRunningPause = kDefaultNotRunningPause;
milliseconds g_launchCheckInterval = kDefaultLaunchCheckInterval;
// Set while the watch timer delivers a tick (main thread only).
bool g_inCropWatchTick = false;

void logLine(const char* function, int line, const char* text, uint32_t code = 0) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text);
}

// A task that is still starting counts as running; a null task does not. launchCrop and cropClosed
// rely on this to leave a live QProcess undeleted.
bool isRunning(const QProcess* task) { return task && task->state() != QProcess::NotRunning; }

// "<temporary folder>/CropInfo.plist"; empty when the folder cannot be had.
QString cropInfoPath() {
  std::string folder;
  if (GetTempFolder(folder, nullptr) != 0 || folder.empty()) return {};
  return QString::fromStdString(folder) + QLatin1Char('/') + QLatin1String(kCropInfoFileName);
}

// Adds a slash only when `relative` does not begin with one: "/A/B.app" with "C/s.plist" gives
// "/A/B.app/C/s.plist". An empty part gives an empty result, which openExtAppSettings takes as no
// path to try.
QString joinedPath(const QString& location, const QString& relative) {
  if (location.isEmpty() || relative.isEmpty()) return {};
  return location + (relative.startsWith(QLatin1Char('/')) ? relative : QLatin1Char('/') + relative);
}

// Opens the settings file of the extension application `applicationID`
// (NExtAppConfigMethods): the location joined with the entry's settings path,
// then the entry's own settings path. The application type is recorded in
// gIntApplicationType first. False when the entry or its settings cannot be had.
bool openExtAppSettings(long applicationID) {
  // Taking the application list's count off the popup index leaves a position counted from 1 among
  // the extension applications. With an index of 7 and a count of 5 the position is 2; an index of
  // 5 or less gives 0 or below and is refused.
  const long position =
      NConfigMethods::GetAppListPopupButtonIndex(applicationID) - NConfigMethods::GetAppListCount(true);
  if (position < 1 || position > NConfigMethods::GetExtensionAppListCount()) return false;
  QString location, relative, installed;
  long type = 0;
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldLocation, &location);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldPlistLocation, &relative);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldPlistInstallLocation, &installed);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldType, &type);
  // The type stays recorded even when neither settings file opens.
  gIntApplicationType = static_cast<int32_t>(type);
  const QString settings = joinedPath(location, relative);
  // A failure of this first attempt is silent; only a failure of the fallback path is logged.
  if (!settings.isEmpty() && NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(settings)) == 0) return true;
  if (installed.isEmpty()) return false;
  const int st = NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(installed));
  if (st != 0)
    logLine("cropMsgWindowCloseCallBack", __LINE__, "Failed to open the extension application's settings",
            static_cast<uint32_t>(st));
  return st == 0;
}

}  // namespace

// A true answer leaves the settings open, and closing them with NExtAppConfigMethods::CloseConfig
// is then up to the caller, as cropMsgWindowCloseCallBack does for its own opening.
bool KRUIController::openExtAppSettingsForApplication(long applicationID) { return openExtAppSettings(applicationID); }

// A value of zero or less brings that wait's default back, so 0 ms and 50 ms give a pause of 5000
// ms and a launch check of 50 ms. The values are file-wide and stay until the next call.
void KRSetCropWaitsForTest(milliseconds notRunningPause, milliseconds launchCheckInterval) {
  g_notRunningPause = notRunningPause.count() > 0 ? notRunningPause : kDefaultNotRunningPause;
  g_launchCheckInterval = launchCheckInterval.count() > 0 ? launchCheckInterval : kDefaultLaunchCheckInterval;
}

bool KRUIController::bSelectCrop() {
  if (!gPropertyList) {
    logLine(__func__, __LINE__, "gPropertyList is NULL");
    return false;
  }
  // Both values start at 0, so a setting that GetConfig leaves untouched counts as crop not
  // selected. Page size code 2 with multi-crop 1 gives true; code 3 with multi-crop 1 gives false.
  long pageSize = 0, multiCrop = 0;
  NConfigMethods::GetConfig(kKindPageSizeCodeLenk, &pageSize);
  NConfigMethods::GetConfig(kKindMultiCrop, &multiCrop);
  return (pageSize == 1 || pageSize == 2) && multiCrop == 1;
}

// ----- the crop tool's task ----------------------------------------------------------------

void KRUIController::launchCrop(uint32_t, uint32_t, uint32_t) {
  // Starts the crop tool with two arguments, the OCR language number and 1 or 0 for the English
  // version, then sets up the watch that reports its end through cropClosed. A tool already
  // running is left alone. With no scan controller the language argument is empty and the launch
  // goes on.
  try {
    if (isRunning(m_taskCropTask)) {
      logLine(__func__, __LINE__, "CropTask is Running");
      return;
    }
    KRScanControllerIface* sc = g_pScanController;
    QString languageID;
    if (sc)
      languageID = QString::number(sc->getOCRLanguageIDAndSetOCRInfoForCrop());
    else
      logLine(__func__, __LINE__, "Failed to get strOCRLanguageID");
    const QString resourceID = QString::number(g_bIsEnglishLanguageVersion ? 1 : 0);

    // The check above has shown that this task is not running, which matters because destroying a
    // QProcess kills a process that still runs.
    delete m_taskCropTask;
    m_taskCropTask = new QProcess(QCoreApplication::instance());
    const std::string resources =
        kr::bundle::mainBundle().path().empty() ? std::string() : kr::bundle::mainBundle().resourcesPath();
    if (resources.empty()) {
      logLine(__func__, __LINE__, "Failed to get resource path");
      return;
    }
    m_taskCropTask->setProgram(QString::fromStdString(resources) + QLatin1String(kCropToolPath));
    m_taskCropTask->setArguments({languageID, resourceID});
    m_taskCropTask->start();

    bool running = false;
    // Up to 5 waits of g_launchCheckInterval each, so about 5 seconds at the defaults, with the
    // calling thread blocked. The first success ends the loop, and for a process that has already
    // failed to start waitForStarted returns at once.
    for (int i = 0; i < kLaunchChecks && !running; ++i)
      running =
          m_taskCropTask->waitForStarted(static_cast<int>(g_launchCheckInterval.count())) || isRunning(m_taskCropTask);
    if (!running) {
      logLine(__func__, __LINE__, "Fail to launch KRCrop.app");
      return;
    }
    delete m_timerCheckCropRunning;
    m_timerCheckCropRunning = new QTimer(QCoreApplication::instance());
    m_timerCheckCropRunning->setInterval(kCropWatchIntervalMs);
    QObject::connect(m_timerCheckCropRunning, &QTimer::timeout, m_timerCheckCropRunning, [this] {
      const bool outer = g_inCropWatchTick;  // a nested event loop may tick again
      // The earlier value is put back afterwards, not false, so that the end of a nested tick does
      // not hide the outer one still on the stack; cropClosed reads the flag to choose how the
      // timer is deleted.
      g_inCropWatchTick = true;
      handleCheckCropRunning();
      g_inCropWatchTick = outer;
    });
    m_timerCheckCropRunning->start();
    setFrontProcess();
  } catch (const std::exception& e) {
    logLine(__func__, __LINE__, e.what());
  }
}

// Hands one sheet to the crop tool: it records the sheet index, writes the crop information file,
// sends the file's path and brings the tool forward. The first step that fails ends the hand-off
// with its status. A result of 0 means the path was sent, not that the tool has read it.
uint32_t KRUIController::setInfoToCrop(uint32_t sheetIndex, uint32_t selectIndex, uint32_t scanCount) {
  if (!isRunning(m_taskCropTask)) {
    logLine(__func__, __LINE__, "CropTask is not Running");
    // The pause blocks the calling thread, 5 seconds by default, and the hand-off then goes on
    // without a second look at the task.
    QThread::msleep(static_cast<unsigned long>(g_notRunningPause.count()));
  }
  const QString path = cropInfoPath();
  if (path.isEmpty()) {
    logLine(__func__, __LINE__, "Fail to create temp folder", kKRShellGeneralFailure);
    return kKRShellGeneralFailure;
  }
  KRScanControllerIface* sc = g_pScanController;
  if (sc) sc->setLenkImgIndex(static_cast<int32_t>(sheetIndex));
  uint32_t st = setSettingToKRCropPlist(path, sheetIndex, selectIndex, 0, scanCount, true);
  if (st != 0) {
    logLine(__func__, __LINE__, "Failed to create the KRCropInfo.plist", st);
    return st;
  }
  st = sendAEPathToCrop(path, kSetInfoEventId, kPathKeyword);
  if (st != 0) {
    logLine(__func__, __LINE__, "Failed to sendAEPathToCrop", st);
    return st;
  }
  // doCropActive returns early unless the window type is already the crop tool's, so this must
  // come first.
  setWindowTypeWhenWindowOpen(kWindowTypeCropTool);
  doCropActive();
  if (sc) {
    // Set only after a successful hand-off: cropClosed finishes the scan when it finds this flag
    // set, so a failed hand-off must not raise it.
    sc->setQuitCropDoFinishScan(true);
    sc->setCropHasOpened(true);
  }
  return 0;
}

// This only asks the tool to quit. Its actual end is noticed by the watch timer or by
// waitCropExit, and both lead to cropClosed.
void KRUIController::quitCrop() {
  if (sendAEDataToCrop(0, kQuitCropEventId, kQuitCropKeyword) != 0)
    logLine(__func__, __LINE__, "Failed to sendAEDataToCrop");
}

void KRUIController::handleCheckCropRunning() {
  if (!isRunning(m_taskCropTask)) cropClosed();
}

// Blocks without a time limit until the tool exits, then cleans up directly instead of leaving
// that to the next tick of the watch.
void KRUIController::waitCropExit() {
  if (isRunning(m_taskCropTask)) {
    m_taskCropTask->waitForFinished(-1);
    cropClosed();
  }
}

// Clears up after the tool has ended: the watch goes first, then the task, and then the scan job
// is finished if setInfoToCrop asked for that. Both pointers are already null when finishScan
// runs, so code reached from there does not meet a dead task.
void KRUIController::cropClosed() {
  if (isRunning(m_taskCropTask)) return;
  if (m_timerCheckCropRunning) {
    m_timerCheckCropRunning->stop();
    // Closed from inside its own tick, the timer goes once that tick has returned.
    if (g_inCropWatchTick)
      m_timerCheckCropRunning->deleteLater();
    else
      delete m_timerCheckCropRunning;
    m_timerCheckCropRunning = nullptr;
  }
  delete m_taskCropTask;
  m_taskCropTask = nullptr;
  KRScanControllerIface* sc = g_pScanController;
  if (sc && sc->getQuitCropDoFinishScan()) {
    sc->finishScan(false, false, true);
    // With the flag cleared, a later cropClosed does not finish the same job again.
    sc->setQuitCropDoFinishScan(false);
  }
}

void KRUIController::doCropActive() {
  if (getScanIntValueWithType(kWindowType) != kWindowTypeCropTool || !isRunning(m_taskCropTask)) return;
  // The tool is looked up by creator code and the first match is activated; with no match nothing
  // happens.
  for (const kr::process::KrRegistryEntry& entry : KRRunningProcesses()) {
    if (entry.creator != kCropCreator) continue;
    kr::messages::sendActivate(entry.pid);
    return;
  }
}

// ----- events to the crop tool -----------------------------------------------------------

uint32_t KRUIController::sendAEDataToCrop(int32_t value, uint32_t eventID, uint32_t keyword) {
  // A zero event or keyword code is refused before anything is sent. Otherwise the message layer's
  // status is passed back, and the callers read 0 as success.
  if (eventID == 0 || keyword == 0) return kKRShellGeneralFailure;
  kr::messages::KrAppleEvent event(kCropEventClass, eventID);
  event.setParam(keyword, value);
  return static_cast<uint32_t>(kr::messages::sendEventToBundle(KR_CROP_BUNDLE_ID, event));
}

uint32_t KRUIController::sendAEPathToCrop(const QString& path, uint32_t eventID, uint32_t keyword) {
  if (path.isEmpty() || eventID == 0 || keyword == 0) return kKRShellGeneralFailure;
  kr::messages::KrAppleEvent event(kCropEventClass, eventID);
  event.setParam(keyword, path);
  return static_cast<uint32_t>(kr::messages::sendEventToBundle(KR_CROP_BUNDLE_ID, event));
}

// ----- the crop information file ---------------------------------------------------------

uint32_t KRUIController::setSettingToKRCropPlist(const QString& path, uint32_t arrIndex, uint32_t scanIndex,
                                                 uint32_t cropIndex, uint32_t scanCount, bool isFace) {
  KRScanControllerIface* sc = g_pScanController;
  // The scan controller writes the file, so setInfoToCrop fails here when there is none, although
  // its earlier steps accept a null controller.
  if (!sc || path.isEmpty()) return kKRShellGeneralFailure;
  return sc->setSettingToKRCropPlist(QUrl::fromLocalFile(path), static_cast<long>(arrIndex),
                                     static_cast<int>(scanIndex), static_cast<int>(cropIndex),
                                     static_cast<int>(scanCount), isFace);
}

// Moves the controller's current sheet, writes the crop information file for it and returns the
// file's path, or an empty text on failure. Direction 2 picks the first overhead sheet, 1 the next
// and 0 the previous; when there is none, or for another direction, the current sheet stays.
QString KRUIController::createCropPlistPathWithBeforeOrNextPage(int direction) {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return {};
  const std::vector<KR_SHEET_IMG*> sheets = sc->m_arrSheetImage.snapshot();
  // Checked up front because `overhead` dereferences the entries it is given; one null entry stops
  // the move before any state changes.
  for (const KR_SHEET_IMG* sheet : sheets) {
    if (!sheet) {
      logLine(__func__, __LINE__, "pSheetIMGPtr is NULL");
      return {};
    }
  }
  auto overhead = [&sheets](long i) { return sheets[static_cast<size_t>(i)]->iHardwareType == kHardwareTypeOverhead; };
  const long count = static_cast<long>(sheets.size());
  long current = sc->getLenkImgIndex();
  if (direction == 2) {
    sc->setCropAppCommand(2);
    sc->setCroped(true);
    for (long i = 0; i < count; ++i)
      if (overhead(i)) {
        current = i;
        break;
      }
  } else if (direction == 1) {
    // With overhead sheets at 0, 2 and 5 and a current index of 2, this search stops at 5 and the
    // backward one below stops at 0.
    for (long i = current + 1; i < count; ++i)
      if (overhead(i)) {
        current = i;
        break;
      }
  } else if (direction == 0) {
    // The cap keeps the index inside the list when it holds fewer sheets than the current index
    // implies: an index of 6 with 4 sheets starts the search at 3.
    for (long i = std::min(current, count) - 1; i >= 0; --i)
      if (overhead(i)) {
        current = i;
        break;
      }
  }
  // Stored before the remaining steps, so a failure below returns an empty path with the
  // controller already on the new sheet.
  sc->setLenkImgIndex(static_cast<int32_t>(current));

  const QString path = cropInfoPath();
  if (path.isEmpty()) {
    logLine(__func__, __LINE__, "Crop plist file path is null");
    return {};
  }
  uint32_t first = 0, selectIndex = 0, scanCount = 0;
  if (!sc->getLenkSheetImgIndexAndCount(&first, &selectIndex, &scanCount)) return {};
  const uint32_t st = setSettingToKRCropPlist(path, static_cast<uint32_t>(current), selectIndex, 0, scanCount, true);
  if (st != 0) {
    // A path is handed over only with a file the crop tool can read.
    logLine(__func__, __LINE__, "Failed to create the KRCropInfo.plist", st);
    return {};
  }
  return path;
}

// Ends the work on the current sheet: a nonzero flag removes it, while zero reads the settings
// back from the same crop information file that was written for the tool.
void KRUIController::doCropFinishedWithDeleteOrNot(int deleteFlag) {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return;
  const long index = sc->getLenkImgIndex();
  if (deleteFlag != 0) {
    const size_t before = sc->m_arrSheetImage.count();
    sc->removeSheetImageForKRCrop(index, true);
    // The count tells whether a sheet really went; if none did, the start index and the counters
    // below must stay as they are.
    if (sc->m_arrSheetImage.count() >= before) return;
    // Removing a sheet before the start index only shifts that index: with a start of 3, removing
    // sheet 1 makes it 2 and leaves the scan counts alone. Removing sheet 3 or a later one lowers
    // the counts and keeps the start.
    if (index < sc->m_DFCKStartIndex) {
      --sc->m_DFCKStartIndex;
      return;
    }
    // The counters never go below zero: a sheet removed twice must not wrap them.
    if (sc->m_nLastestScanCount.load() > 0) --sc->m_nLastestScanCount;
    if (KRDevCtl* active = g_pobjActiveDeviceCtl; active && active->m_ulSheetCount.load() > 0) --active->m_ulSheetCount;
    return;
  }
  const QString path = cropInfoPath();
  if (path.isEmpty()) {
    logLine(__func__, __LINE__, "Crop plist file path is null");
    return;
  }
  sc->getSettingFromKRCropPlist(QUrl::fromLocalFile(path), index, true);
}

void KRUIController::continueScanWhenCropIsOpenning() {}

// ----- the end of the crop message --------------------------------------------------------

void KRUIController::cropMsgWindowCloseCallBack() {
  // Works in stages: make sure the configuration is open, pass the files on, report a failure,
  // then release what was opened and what the job held. `failed` links them: it skips the hand-off
  // when the configuration cannot be opened, and it selects the alert.
  KRScanControllerIface* sc = g_pScanController;
  bool openedConfig = false;
  bool openedExtApp = false;
  bool failed = false;

  if (!gPropertyList) {
    failed = NConfigMethods::OpenConfig(sc ? sc->hardwareType() : 0) != 0;
    openedConfig = !failed;
  }
  if (!failed) {
    if (sc && sc->m_sCropReport == 0) NConfigMethods::SetCropReport(0);
    const bool extAppJob = sc && sc->m_bExtAppScan;
    const int32_t extAppIndex = sc ? sc->getExtAppPopupIndex() : 0;
    const bool hasFiles = sc && !sc->getResultFileURLs().isEmpty();
    // The quick-launch menu needs a job that no extension application started, files to show and
    // popup index 0. With index 0 and another condition unmet, the next branch runs and only the
    // rename setting counts.
    if (m_bPickPane == 1 && !extAppJob && hasFiles && extAppIndex == 0) {
      sc->modifySerialNumberForArray();
      lauchPickPane();
    } else if (extAppIndex == 0) {
      if (sc) sc->modifySerialNumberForArray();
      long rename = 0;
      NConfigMethods::GetConfig(kKindRename, &rename);
      if (rename == 1 && sc) openSavePanelAndRenameFiles(sc->getResultFileURLs());
    } else {
      long applicationID = 0;
      // A job of an extension application, or any job while one is registered, takes the
      // registered ID in place of the configured one.
      if (extAppJob || m_bRegisterByExtApp)
        applicationID = m_iRegisterExtAppID;
      else
        NConfigMethods::GetConfig(kKindApplicationID, &applicationID);
      // This changes the open configuration only; unlike the failure branch below, no SaveConfig
      // follows here.
      if (sc && sc->isActiveScan()) NConfigMethods::SetConfig(kKindApplicationID, applicationID);
      // A non-null gDict is taken as settings already open. openedExtApp then stays false, so this
      // call does not close what it did not open.
      bool settingsOpen = gDict != nullptr;
      if (!settingsOpen) {
        settingsOpen = openExtAppSettings(applicationID);
        openedExtApp = settingsOpen;
      }
      if (settingsOpen) {
        long rename = 0, cardMode = 0;
        // The application's own rename switch wins, and the general setting is read only when that
        // read fails. With the switch at 0 and the general setting at 1, no panel opens.
        if (NExtAppConfigMethods::GetConfig(kExtKindRename, &rename) != 0)
          NConfigMethods::GetConfig(kKindRename, &rename);
        NExtAppConfigMethods::GetConfig(kExtKindCardMode, &cardMode);
        if (sc) sc->modifySerialNumberForArray();
        if (rename == 1 && cardMode != 1 && sc) openSavePanelAndRenameFiles(sc->getResultFileURLs());
      } else {
        failed = true;
      }
    }
  }

  if (failed) {
    // Held true across the alert and the clean-up of the failed launch, and dropped at the end of
    // this block.
    if (sc) sc->m_bAbsoluteErr = true;
    setFrontProcess();
    MsgNotifyHasHelp(KRLocalizedString(QStringLiteral("QorKrMon")),
                     KRLocalizedString(QStringLiteral("LaunchInvalidApp")), QStringLiteral("AlertLaunchInvalidAppURL"));
    if (!(sc && sc->m_bExtAppScan)) {
      // The configured application is reset to 0 and saved, except for a job that an extension
      // application started, whose ID came from the registration and not from the configuration.
      NConfigMethods::SetConfig(kKindApplicationID, 0L);
      NConfigMethods::SaveConfig(kKindApplicationID);
    }
    DeleteTempFolder("CardModeFiles");
    if (sc) sc->m_bAbsoluteErr = false;
  }

  // What this call opened is closed on every path, so that a failure does
  // not leave the configuration open behind the job.
  if (openedConfig) NConfigMethods::CloseConfig();
  if (openedExtApp) NExtAppConfigMethods::CloseConfig();
  // The quick-launch menu now started works on the job's files: they stay.
  if (!failed && !m_bQMLaunched && !m_bPPLaunched && sc) {
    // A failed hand-off also keeps the files and sheets, because the condition asks for success as
    // well as for no launched menu.
    sc->clearResultFiles();
    sc->releaseSheetArray(true);
  }
  // Reached after success and failure alike.
  addDeviceByController();
}

// The hub's end: the watch stops and a running crop tool is ended without
// finishing the job (the hub that would finish it is going).
void KRUIController::releaseCropTool() {
  // The timer goes first so that no tick can reach cropClosed, which might call finishScan. The
  // task's signals are then disconnected before KREndTask ends it, so its end calls no slot.
  delete m_timerCheckCropRunning;
  m_timerCheckCropRunning = nullptr;
  if (m_taskCropTask) m_taskCropTask->disconnect();
  KREndTask(m_taskCropTask);
}
