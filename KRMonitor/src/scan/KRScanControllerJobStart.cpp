// The scan job's start (doScan) and the save-folder checks.
//
// doScan runs on the main thread. A new job (m_bScanCanceled clear) loads the
// partner profiles, tells the plug-in, sends the batch-begin command and
// resets the job's state; a continuation appends a batch to the interrupted
// job. Both then open the configuration, build and write the device
// properties, check the save folder, open the scan window, start the OCR
// controller for searchable PDFs and finally start the device controller's
// scan thread. Every refusal ends in one common end, which clears
// m_bScanOrProcessing and offers the device-add notice.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "KRConfigKinds.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRExtAppConfigController.h"
#include "KRLocalizedString.h"
#include "KRMVBundleController.h"
#include "KRMsgNotify.h"
#include "KRNotificationCenter.h"
#include "KROCRProcess.h"
#include "KRPartnerProfiles.h"
#include "KRScanController.h"
#include "KRScanControllerJobStartTestSeam.h"
#include "KRScanControllerSaveCopy.h"
#include "KRTempFile.h"
#include "KrBundleCore.h"
#include "KrPrefsInteger.h"
#include "KrSvcPDFMaker.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

namespace kind = kr::config::kind;

namespace {

// Scan error numbers the job start shows.
constexpr int32_t kErrBatchBegin = 35;
constexpr int32_t kErrFolderFull = 38;
constexpr int32_t kErrPagesWritten = 39;
constexpr int32_t kErrNotConnected = 54;
constexpr int32_t kErrMobileOccupied = 55;
constexpr int32_t kErrLongPageModel = 98;
constexpr int32_t kErrCustSizeNone = 100;
constexpr int32_t kErrCustSizeOnce = 101;
constexpr int32_t kErrLongPage600 = 102;
constexpr int32_t kErrPartnerMissing = 4161;
constexpr int16_t kPlugInPartnerMissing = -1006;
constexpr uint32_t kNetworkScannerLost = 0x10003;

// File-system statuses of the save-folder probe.
constexpr int kDupFNErr = -48;
constexpr int kDskFulErr = -34;
constexpr int kDirFulErr = -33;
constexpr int kCannotMakeURL = 0xECA0;

// Configuration kinds read here that have no named constant.
constexpr unsigned long kKindDoMarkerOCR = 21;
// Extension-application settings kinds.
constexpr unsigned kExtCompression = 10;
constexpr unsigned kExtCardMode = 11;
constexpr unsigned kExtSearchable = 12;
constexpr unsigned kExtMarkerOCR = 15;
constexpr unsigned kExtScanSide = 19;

// The probe file's creation: 0, or the errno of the failed attempt.
int defaultCreateStep(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}
std::atomic<KRSaveProbeCreateStep> g_createStep{&defaultCreateStep};

// The file system's status for an errno of the probe's creation.
int fileSystemStatus(int err) {
  switch (err) {
    case 0: return 0;
    case EEXIST: return kDupFNErr;
    case ENOSPC:
    case EDQUOT: return kDskFulErr;
    case EMLINK: return kDirFulErr;
    case ENOENT:
    case ENOTDIR: return -43;  // fnfErr
    case EROFS: return -46;    // vLckdErr
    case EACCES:
    case EPERM: return -54;  // permErr
    default: return -36;     // ioErr
  }
}

// Writes and removes "CheckFolderValid%.10u" in `folder` with the first free n.
int probeFolder(const QString& folder) {
  for (unsigned n = 0;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "CheckFolderValid%.10u", n);
    const QString path = folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                         QString::fromLatin1(name);
    const QByteArray encoded = QFile::encodeName(path);
    if (folder.isEmpty() || encoded.isEmpty()) return kCannotMakeURL;
    const int status = fileSystemStatus(g_createStep.load()(encoded.constData()));
    if (status == 0) {
      ::unlink(encoded.constData());
      return 0;
    }
    if (status == kDupFNErr) {
      if (n == 0xFFFFFFFFu) return kDupFNErr;
      continue;
    }
    if (status == kDskFulErr || status == kDirFulErr) return kErrFolderFull;
    return status;
  }
}

int readInt(const QVariantMap& map, const char* key) {
  return kr::prefs::readInteger(map.value(QString::fromLatin1(key)), kr::prefs::IntegerMode::LowWordOrText)
      .value_or(0);
}

// The extension application's settings file at a popup position: the
// location with its relative settings path, else the installed settings path.
QString extAppSettingsPath(int popupIndex) {
  const long position = popupIndex - NConfigMethods::GetAppListCount(true);
  if (position < 1 || position > NConfigMethods::GetExtensionAppListCount()) return QString();
  QString location, relative, installed;
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldLocation, &location);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldPlistLocation, &relative);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldPlistInstallLocation, &installed);
  if (!location.isEmpty() && !relative.isNull())
    return location + (relative.startsWith(QLatin1Char('/')) ? relative : QLatin1Char('/') + relative);
  return installed;
}

}  // namespace

void KRSetSaveProbeCreateStep(KRSaveProbeCreateStep step) {
  g_createStep.store(step ? step : &defaultCreateStep);
}

// ----- save folders -------------------------------------------------------------------------

uint32_t KRScanController::checkSaveAsFolder() {
  if (!m_DeviceCtl) return 0;
  const KR_SCAN_SETTINGS& settings = m_DeviceCtl->GetScanSettings();
  const QString folder =
      QString::fromUtf8(settings.SAVE_FOLDER, static_cast<int>(strnlen(settings.SAVE_FOLDER, sizeof settings.SAVE_FOLDER)));
  if (folder.isEmpty()) return 0;
  return static_cast<uint32_t>(probeFolder(folder));
}

int32_t KRScanController::checkSaveFolder() {
  QString folder;
  if (getSaveFolder(&folder) != 0) return -50;
  return probeFolder(folder);
}

int KRScanController::getSaveFolder(QString* path) {
  if (!path) return -50;
  path->clear();
  // An extension-application job: the application's own folder when its
  // settings name one.
  bool extensionJob = false;
  if (m_bExtAppScan) {
    extensionJob = m_siExtAppOrder != 0;
  } else {
    long applicationID = 0;
    NConfigMethods::GetConfig(kind::ApplicationID, &applicationID);
    extensionJob = applicationID >= 200 && applicationID <= 299;
  }
  QString folder;
  if (extensionJob && m_ctrlExtAppConfig) m_ctrlExtAppConfig->getStringConfig(0, &folder);
  if (folder.isEmpty()) NConfigMethods::GetConfig(kind::SaveFolder, &folder);
  if (folder.isEmpty()) return -50;
  *path = folder;
  return 0;
}

// ----- the job start ------------------------------------------------------------------------

namespace {

// Whether a job needs the OCR engine: a searchable PDF can come out of its
// scan mode (the document profile's switch, as the job settings take it), or
// the extension application asks for searchable PDFs or marker OCR.
bool jobAsksForOCR(const QVariantList& profiles, KRExtAppConfigController* extConfig) {
  const int mode = getMavlorinScanMode();
  auto profile = [&profiles](int index) { return index < profiles.size() ? profiles.at(index).toMap() : QVariantMap(); };
  const bool searchableMode =
      mode == 0 || mode == 1 || (mode == 4 && readInt(profile(kKRProfileIndexReceipt), "File Format") == 1);
  if (searchableMode && readInt(profile(kKRProfileIndexDocument), "PDFSearchable") != 0) return true;
  if (extConfig && extConfig->getConfigDictionary()) {
    int searchable = 0, marker = 0;
    extConfig->getIntConfig(kExtSearchable, &searchable);
    extConfig->getIntConfig(kExtMarkerOCR, &marker);
    if (searchable == 1 || marker == 1) return true;
  }
  return false;
}

}  // namespace

uint32_t KRScanController::doScan(uint32_t scanType, bool isContinue) {
  KRUIControllerBase* hub = m_pUIController;
  auto setStatus = [hub](uint32_t s) {
    if (hub) hub->m_MonitorStatus.store(s);
  };
  auto dockMenu = [hub] {
    if (hub) hub->updateDockMenu();
  };
  auto plugIn = [hub]() -> KRMVBundleController* { return hub ? hub->getMavlorinBundle() : nullptr; };
  auto launchedOCR = [this] { return m_ocrProcess && m_ocrProcess->getOCRProcessIsLaunch(); };

  const bool newJob = !m_bScanCanceled.load();
  // Whether a batch-begin end was owed before this call: only the end this
  // start began is paid when the start is given up.
  const bool endOwedBefore = m_bJobStarting.load();

  // The common end of every refusal; `error` > 0 is shown.
  auto commonEnd = [&](int32_t error, uint32_t deviceCode) -> uint32_t {
    if (hub) hub->closeContinueScanWindow();
    if (error != 0) {
      setStatus(kKRMonitorStatusError);
      if (hub) hub->doWithError(error, deviceCode);
      dockMenu();
    }
    m_bScanOrProcessing.store(false);
    if (checkCanDeviceAdd())
      KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("AddDeviceByController"), nullptr);
    return static_cast<uint32_t>(error);
  };
  // A start that failed after the configuration was opened (`cleanup`) or
  // while opening it: close what was opened and alert with the pending error.
  // A new job is given up, with the batch end it owes; a continuation stays
  // interrupted with its pages and goes back to the continue-scan dialog,
  // whose stop delivers them.
  auto failedStart = [&](uint32_t pending, bool cleanup) -> uint32_t {
    if (cleanup) {
      if (hub) {
        hub->closeScanWindow();
        hub->closeContinueScanWindow();
      }
      NConfigMethods::CloseConfig();
      NExtAppConfigMethods::CloseConfig();
      m_ctrlExtAppConfig->closeConfig();
    }
    if (hub) hub->closeContinueScanWindow();
    setStatus(kKRMonitorStatusIdle);
    dockMenu();
    m_bScanCanceled.store(!newJob);
    if (newJob && !endOwedBefore) jobEnd();
    if ((pending >> 16) == 0xC000u)
      MsgAlertWithErrCode(KRLocalizedString(QStringLiteral("OpenConfigurationFailed")),
                          KRLocalizedString(QStringLiteral("ProgramEnvironmentExceptionally")),
                          static_cast<int32_t>(pending));
    else
      MsgAlert("Scanning Starting failed!", "General Error Occured!", 0);
    commonEnd(0, 0);
    if (!newJob && hub) {
      hub->m_MonitorStatus.store(kKRMonitorStatusError);
      hub->m_bIsScanning = false;
      hub->openContinueScanWindow(kErrPagesWritten, 0);
    }
    return pending;
  };

  // A batch is still being scanned (an interrupted one feeds to its end): a
  // start now would reset the sheet records and counters its threads use and
  // run a second scan thread. The batch's end brings its dialog back.
  if (const KRDevCtl* running = g_pobjActiveDeviceCtl; running && running->GetScanRunning()) return 0;
  // A job is scanning: a new start would reset the state its threads use.
  if (newJob && hub && hub->m_MonitorStatus.load() == kKRMonitorStatusScanning) return 0;
  // The last job's searchable PDFs are still being made: a new job would free
  // the page entries and reset the flags its thread uses. Its end finishes
  // that job, and the next press starts.
  if (newJob && KRSearchablePDFThreadRuns(*this)) return 0;
  if (!m_ctrlExtAppConfig) m_ctrlExtAppConfig = std::make_unique<KRExtAppConfigController>();

  if (hub) {
    hub->m_bAppLaunched = false;
    hub->m_bAppFrontSet = true;
  }
  m_iFaceOrBackErr.store(0);
  const uint8_t hw = hardwareType();

  // A new job: profiles, plug-in, batch begin, output state.
  if (newJob) {
    m_errSendMavlorin = 0;
    m_arrAllDifferentSetting.clear();
    if (hub) {
      hub->getDocuJpgArrayWhenAutoMode().clear();
      hub->getRecordMissingIndex().clear();
      hub->getDocumentFiles().clear();
      hub->m_bDocumentJpgInAutoMode = false;
    }
    if (!createMavlorinSetting(&m_arrAllDifferentSetting) || m_arrAllDifferentSetting.isEmpty()) {
      ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, "The plist for Korrivan Manager Mavlorin Edition is not exist");
      return commonEnd(0, 0);
    }
    if (KRMVBundleController* p = plugIn()) p->ScanStart();
    m_u32PageCnt = 0;
    m_u32PDFPageCnt = 0;
    m_bJobStarting.store(true);
    if ((hw >= 16 && hw <= 19) || (hw >= 23 && hw <= 29)) sentJobEndCommandForNorlai(true);
    if (hw == kKRHardwareTypeEdition) {
      const uint32_t rc = sentJobEndCommandForGorsk(true);
      if (rc != 0) return commonEnd(kErrBatchBegin, rc);
    }
    g_sFormat = 2;
    g_u64FaceDocType = 0xFFFFFFFFull;
    g_nLastPDFFileType = 0;
    m_nScanPageIndex.store(0);
    m_arrSavedFiles.clear();
    takeUnsavedFiles();
    m_bDoOcr = false;
  }

  // The edition's scanner is held by a mobile device, or the
  // batch-begin command did not take.
  if (hw == kKRHardwareTypeEdition && m_GorskDevCtl && m_GorskDevCtl->GetDeviceConnectStatus() &&
      (isMobileOccupy() || !m_GorskDevCtl->GetBatchMode()))
    return commonEnd(kErrMobileOccupied, 0);

  // A job with no pages yet: the application-launch flags start clear.
  if (m_u32PageCnt == 0 && hub) {
    hub->m_bAcrobatNeednotLaunch = false;
    hub->m_bAcrobatCannotLaunch = false;
  }

  // Only an idle monitor with an active controller starts; a new job given up
  // here pays the batch end it began.
  KRDevCtl* active = g_pobjActiveDeviceCtl;
  if (!active || (hub && hub->m_MonitorStatus.load() != kKRMonitorStatusIdle)) {
    if (newJob && !endOwedBefore) jobEnd();
    return commonEnd(0, 0);
  }
  setStatus(kKRMonitorStatusScanning);

  // The mobile model's scan button finished a half sheet: drop its image.
  if (m_iScanButtonClickedStatusKiber == 2) {
    m_iScanFinishFlag.store(0);
    releaseA3Image();
  }
  m_iScanButtonClickedStatusKiber = 0;

  if (!newJob) {
    // A continuation: the new batch's sheets follow those of the batch before.
    m_DFCKStartIndex += m_nLastestScanCount.load();
  } else {
    // A new job: its files, sheet indexes, flags and OCR state start empty.
    active->m_bJobPending.store(true);
    m_ArrayFilesURL.clear();
    m_aFileURL.clear();
    m_arrBizTempFile.clear();
    m_nExtAppIndex = 0;
    m_bBriskoHasBigPage.store(false);
    m_bCropCombined = false;
    m_bCroped = false;
    m_DFCKStartIndex = 0;
    m_DFCKScanCount = 0;
    m_nLenkImgIndex = 0;
    m_nCropAppCommand = 0;
    m_bQuitCropDoFinishScan = false;
    m_bCropHasOpened = false;
    m_bNotSupportCustSizeErr = false;
    releaseThumbNailImg();

    m_bCombineDFCKFileErr = false;
    m_bDoSearchablePDFEnd = false;
    m_bLongPageSizeScan = false;
    m_bIsTimerScan = false;
    m_u32ScanFileSize = 0;
    m_bAllWhitePageErr = false;
    m_bThumbNailBlank = false;
    m_iSupportCustSize = 0;
    m_bCustSizeAlertOpened = false;
    m_BizCardPropInfo = KRBizCardPropInfo{};
    m_iScanFinishFlag.store(0);
    releaseA3Image();
    if ((hw >= 30 && hw <= 39) || hw == 170) KRDevCtl::ResetKiberA3Flag(active);

    m_uiScannedPaperCount.store(0);
    m_siSearchPDFError = 0;
    m_bFinishSearchablePDF = true;
    m_arrSheetImgResultFilesPath.clear();
    if (hub) hub->resetTimerScanInterval();
    if (m_ocrProcess) m_ocrProcess->resetOCRProcessParameter();
    m_bCreatePDFThreadFinish.store(false);
    m_bCreatePDFThreadCancel.store(false);
    m_bOCRForDelete = false;
    m_bOCRForDFCKValidate = false;
    m_bOCRForLaunchApp = false;
    m_iNotificationForOCR = 0;

    if (hub) {
      hub->setNeedOpenMultiFeedWindow(true);
      hub->initOCRWindow();
      hub->resetScanWindowWhenStartScan();
    }
    if (!m_arrPDFInfoForOCR.empty()) KROCRProcess::releaseStructPDFOCRInfo(m_arrPDFInfoForOCR);
    KrSvcPDFFreeFramework();

    // Without the partner application files can only go to a folder.
    QVariantMap common;
    createMavlorinCommonSetting(&common);
    KRMVBundleController* p = plugIn();
    const bool partnerPresent = p && p->checkMavlorinApplication();
    if (hub) hub->m_bCheckMavlorinExistBeforeSend = partnerPresent;
    if (!partnerPresent && readInt(common, "Should Save to Folder") == 0) {
      m_errSendMavlorin = kPlugInPartnerMissing;
      if (hub) hub->openErrorWindow(kErrPartnerMissing, 0, false);
      return commonEnd(0, 0);
    }
  }

  // Every batch: its own face counter and sheet records.
  active->m_ulFaceCount.store(0);
  m_nDFCKSaveImageError = 0;
  cleanSheetArray();
  m_nLastestScanCount.store(0);
  m_lastScanType = scanType;
  m_lastKRReturn = 0;

  if (const int rc = NConfigMethods::OpenConfig(hw); rc != 0) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "NConfigMethods::OpenConfig(m_ucHardWareType) in doScan:isContinue: of KRScanController failed. "
                  "code(0x%08X)",
                  static_cast<unsigned>(rc));
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(rc), line);
    return failedStart(static_cast<uint32_t>(rc), false);
  }

  const bool pickPaneOff = hub && hub->m_bPickPane == 0;
  long applicationID = 0;
  if (newJob) {
    // Registered by an extension application: the job is its scan.
    if (hub && hub->isRegisterByExtApp()) {
      m_bExtAppScan = true;
      m_siExtAppOrder = NConfigMethods::GetAppListPopupButtonIndex(hub->registerApplicationID());
    }
    KRSVC_A3_PAGE_SIZE_PROPERTY pageSize{};
    changeLocalPaperSizeParam(&pageSize);
    m_A3PageSizeProperty = pageSize;

    // The application to launch is chosen anew.
    m_bActiveScan = false;
    m_nActiveAppID = 0;
    m_strAppBundleID.clear();
    if (hub) hub->clearLaunchingProcess();
    // The front process is the manager itself: its bundle must be found.
    if (kr::bundle::mainBundle().path().empty() || NConfigMethods::GetKeyString(kind::ExtensionAppList).isNull())
      return failedStart(kKRScanErrMissing, true);
    NConfigMethods::SetConfig(kind::ApplicationID, 0L);
    NConfigMethods::SaveApplicationID();
    if (hub) hub->getApplicationNameWithIndex(m_bExtAppScan ? m_siExtAppOrder : 0);

    // The OCR engine, asked only when the job can make searchable PDFs.
    NConfigMethods::GetConfig(kind::ApplicationID, &applicationID);
    KRExtAppConfigController engineConfig;
    if (m_bExtAppScan)
      engineConfig.openExtAppConfigWithAppIndex(m_siExtAppOrder);
    else if (pickPaneOff)
      engineConfig.openExtAppConfigWithAppIndex(NConfigMethods::GetAppListPopupButtonIndex(applicationID));
    if (hub && jobAsksForOCR(m_arrAllDifferentSetting, &engineConfig)) {
      if (const uint32_t rc = hub->checkOCREngineExistWithExtAppConfig(&engineConfig); rc != 0) {
        m_lastKRReturn = rc;
        engineConfig.closeConfig();
        return commonEnd(static_cast<int32_t>(rc), 0);
      }
    }
    engineConfig.closeConfig();
    if (hub) hub->initOCREngin();
  }

  // A job for an extension application reads its settings file.
  NConfigMethods::GetConfig(kind::ApplicationID, &applicationID);
  const bool extensionApp = m_bExtAppScan || (pickPaneOff && applicationID >= 200 && applicationID <= 299);
  if (extensionApp && !isContinue) {
    const int popupIndex =
        m_bExtAppScan ? m_siExtAppOrder : NConfigMethods::GetAppListPopupButtonIndex(applicationID);
    const QString settings = extAppSettingsPath(popupIndex);
    const QUrl url = settings.isEmpty() ? QUrl() : QUrl::fromLocalFile(settings);
    m_ctrlExtAppConfig->closeConfig();
    if (url.isEmpty() || NExtAppConfigMethods::OpenConfig(url) != 0 || m_ctrlExtAppConfig->openConfig(url) != 0 ||
        !m_ctrlExtAppConfig->getConfigDictionary()) {
      ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRScanErrMissing,
                      "m_ctrlExtAppConfig_Failed to get configurations in doScan:isContinue: of KRScanController "
                      "failed");
      return failedStart(kKRScanErrMissing, true);
    }
    if (hub) hub->setExtAppConfigToCropWnd(m_ctrlExtAppConfig.get());
    m_nExtAppIndex = popupIndex;
    int cardMode = 0;
    m_ctrlExtAppConfig->getIntConfig(kExtCardMode, &cardMode);
    if (cardMode == 1) {
      std::string cardFolder;
      if (GetTempFolder(cardFolder, "CardModeFiles") != 0) {
        ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRScanErrMissing,
                        "m_ctrlExtAppConfig_Failed to get configurations in doScan:isContinue: of KRScanController "
                        "failed");
        return failedStart(kKRScanErrMissing, true);
      }
      NConfigMethods::SetConfig(kind::SaveFolder, QString::fromStdString(cardFolder));
      NConfigMethods::SetConfig(kind::FileNamingMethod, 1L);
      NConfigMethods::SetConfig(kind::PDFSearchable, 0L);
      NConfigMethods::SetConfig(kKindDoMarkerOCR, 0L);
      int compression = 0;
      m_ctrlExtAppConfig->getIntConfig(kExtCompression, &compression);
      m_BizCardPropInfo.CARD_MODE_VALID = 1;
      m_BizCardPropInfo.COMPRESS_LEVEL =
          compression >= 1 && compression <= 5 ? static_cast<uint8_t>(51 * compression) : 0;
    }
  }

  // A new job counts its pages and names its files from the configured start.
  if (newJob) {
    m_u32PageCnt = 0;
    m_u32PDFPageCnt = 0;
    long first = 1;
    NConfigMethods::GetConfig(kind::FileIndexStart, &first);
    m_s32FNameNum = static_cast<int32_t>(first - 1);
  }

  // No scanner to scan with.
  if (!m_IsDeviceConnected.load()) {
    setStatus(kKRMonitorStatusError);
    active->m_ulSheetCount.store(0);
    if (hub) {
      if (isMobileOccupy()) {
        hub->doWithError(kErrMobileOccupied, 0);
      } else if (hub->m_bDeviceWifiDisconnect) {
        hub->doWithError(kErrBatchBegin, kNetworkScannerLost);
        hub->m_bDeviceWifiDisconnect = false;
      } else {
        hub->doWithError(kErrNotConnected, 0);
      }
    }
    dockMenu();
    return commonEnd(0, 0);
  }

  // A long-page continuation on a model without long pages.
  if (m_bLongPageSizeScan && !((hw >= 14 && hw <= 19) || (hw >= 22 && hw <= 29) || (hw >= 30 && hw <= 39))) {
    if (m_DeviceCtl) changeActiveDevice(m_DeviceCtl->GetDeviceType());
    return commonEnd(kErrLongPageModel, 0);
  }

  // The scan side: the extension application's, else the configured one.
  uint32_t type = scanType;
  if (type == 0) {
    if (m_ctrlExtAppConfig->getConfigDictionary()) {
      int side = 0;
      m_ctrlExtAppConfig->getIntConfig(kExtScanSide, &side);
      type = static_cast<uint32_t>(side);
    } else {
      long side = 0;
      NConfigMethods::GetConfig(kind::ButtonDefination, &side);
      type = static_cast<uint32_t>(side);
    }
  }
  if ((hw >= 30 && hw <= 39) || hw == 170 || (hw >= 40 && hw <= 149)) type = 2;

  m_bScanOrProcessing.store(true);

  // The job's device properties (a continuation writes them again).
  if (newJob) {
    uint8_t count = 0;
    const uint32_t rc = makePropertyArray(m_arrJobProps.data(), type, &count, isContinue);
    if (rc != 0) {
      MsgAlert("Failed to collect properties for scanning!", "General Error!", 0);
      if (launchedOCR()) m_ocrProcess->cancelOCR(2);
      return failedStart(rc, true);
    }
    m_u8JobPropCount = count;
    setScanningSettingsForKRCrop(m_arrJobProps.data(), m_u8JobPropCount);
    getOCRLanguageIDAndSetOCRInfoForCrop();
  }

  // The OCR window's page mode and the multi-feed window.
  const KRScanningSettingForKRCrop& crop = m_ScanningSettingForKRCrop;
  if (hub) {
    hub->setOCRSettingPageMode(crop.iSearchablePDFMode, crop.iPageCntSplit, 9999);
    if (crop.iCheckMultiFeed == 2 && !hub->isNeedOpenMultiFeedWindow()) hub->setNeedOpenMultiFeedWindow(true);
  }

  // The custom-size check of scanners that report their support.
  if (m_iSupportCustSize != 0) {
    int mixed = -1;
    for (uint8_t i = 0; i < m_u8JobPropCount; ++i)
      if (m_arrJobProps[i].id == kKRPropMixedPaperSizeSupport)
        mixed = m_arrJobProps[i].value.data[0] | (m_arrJobProps[i].value.data[1] << 8);
    const bool none = mixed == 0;
    if (none || !m_bNotSupportCustSizeErr) {
      if (!none) m_bNotSupportCustSizeErr = true;
      if (hub) hub->m_bIsScanning = false;
      m_bScanCanceled.store(true);
      setStatus(kKRMonitorStatusError);
      if (hub) hub->openErrorWindow(none ? kErrCustSizeNone : kErrCustSizeOnce, 0, false);
      return commonEnd(0, 0);
    }
  }

  if (const int rc = active->WriteProps(m_arrJobProps.data(), m_u8JobPropCount); rc != 0) {
    MsgAlert("Failed to write properties to scanner!", "General Error!", 0);
    if (launchedOCR()) m_ocrProcess->cancelOCR(2);
    return failedStart(static_cast<uint32_t>(rc), true);
  }

  // The save folder must take a file.
  if (const uint32_t rc = checkSaveAsFolder(); rc != 0) {
    const int32_t error = kr::savecopy::saveErrorNumber(rc == static_cast<uint32_t>(kErrFolderFull));
    if (!isContinue) {
      m_u32PageCnt = 0;
      m_u32PDFPageCnt = 0;
      m_ulScannedPaperCount.store(0);
    }
    active->m_ulSheetCount.store(0);
    return commonEnd(error, 0);
  }

  // The scan window, the long-page check, the OCR process, then the scanner.
  if (hub) {
    if (const int rc = hub->openScanWindow(static_cast<int>(type)); rc != 0)
      return failedStart(static_cast<uint32_t>(rc), true);
  }
  m_nowScanType = type;
  const KR_SCAN_SETTINGS& settings = active->GetScanSettings();
  if (settings.PAGES_SIZE_CODE == 0x8003 && settings.SCAN_RES_X == 600) {
    if (hub) {
      hub->closeScanWindow();
      hub->m_bIsScanning = false;
    }
    m_bScanCanceled.store(true);
    setStatus(kKRMonitorStatusError);
    if (hub) {
      hub->openErrorWindow(kErrLongPage600, 0, false);
      if (m_u32PageCnt > 0) hub->openErrorWindow(kErrPagesWritten, 0, false);
    }
    return commonEnd(0, 0);
  }
  if (m_ocrProcess && !m_ocrProcess->getOCRProcessIsLaunch() && m_ocrProcess->getOCRCanceledMode() == 0 &&
      m_ocrProcess->checkIsDoOCR()) {
    m_ocrProcess->setOcrTotalTime(0);
    m_ocrProcess->setOCRProcessIsLaunch(m_ocrProcess->launchOCRProcess());
    if (m_ocrProcess->getOCRProcessIsLaunch()) {
      if (m_ocrProcess->sendScanStartToOCRProcess(type, hub ? hub->getLastOCRLanguages() : 0) != 0)
        ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, "sendScanStartToOCRProcess failed.");
      if (m_ocrProcess->createPDFForOCRThread() != 0)
        ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, "createPDFForOCRThread failed.");
    }
    if (hub) hub->startOCRTimerAction();
  }
  m_bScanCanceled.store(false);
  if (const int rc = active->Start(); rc != 0) {
    if (launchedOCR()) m_ocrProcess->cancelOCR(2);
    return failedStart(static_cast<uint32_t>(rc), true);
  }
  dockMenu();
  return 0;
}
