// The scan job's finish after the last page (doScanFinish), cancel, continue,
// the job end, the sheet classification of the combiners, and the steps that
// doScanFinish and finishScan (KRScanControllerFinishScan.cpp) share.
#include <fcntl.h>
#include <stdio.h>

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QVariantList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "KRCommonFiles.h"
#include "KRConfigKinds.h"
#include "KRDevCtl.h"
#include "KRExtAppConfigController.h"
#include "KRLog.h"
#include "KRLocalizedString.h"
#include "KRMVBundleController.h"
#include "KRMonitorSend.h"
#include "KRMsgNotify.h"
#include "KRPlugInSendTrace.h"
#include "KRNotificationCenter.h"
#include "KROCRProcess.h"
#include "KRScanController.h"
#include "KRScanControllerFinishSteps.h"
#include "KRScanControllerSaveCopy.h"
#include "KRTempFile.h"
#include "KrFourCC.h"
#include "KrStringFormat.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

namespace kr::finish {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPowerHasPoweredOn = 0xE0000300;
constexpr unsigned long kExtCardMode = 11;

// The busy cursor while a PDF is written on the main thread (only where the
// application has a screen).
class BusyCursor {
 public:
  BusyCursor() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (on_) QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  }
  ~BusyCursor() {
    if (on_) QGuiApplication::restoreOverrideCursor();
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  bool on_;
};

void consoleLine(int line, const char* function, uint32_t code, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text);
}

// Moves `file` into `folder` under its own name or the first free serial
// one, never over anything: the path it has now, or empty.
QString moveUnder(const QString& file, const QString& folder) {
  const QByteArray from = QFile::encodeName(file);
  for (int serial = -1; serial < kr::savecopy::kSerialNameLimit; ++serial) {
    const QString to = kr::savecopy::nameInFolder(file, folder, serial);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
      return to;
    if (errno != EEXIST) break;
  }
  return {};
}

// The files the save folder refused leave the job's temporary folders, which
// the end removes, for the temporary folder itself.
void keepUnsavedFiles(KRScanController& sc, bool cancelled) {
  const QStringList files = sc.takeUnsavedFiles();
  std::string top;
  if (cancelled || files.isEmpty() || GetTempFolder(top, nullptr) != 0 || top.empty()) return;
  const QString folder = QString::fromStdString(top);
  for (const QString& file : files) {
    if (QFileInfo(file).path() == folder || !QFileInfo::exists(file)) continue;
    const QString kept = moveUnder(file, folder);
    const std::string line = kept.isEmpty() ? "The unsaved file " + file.toStdString() + " could not be kept"
                                            : "The unsaved file " + file.toStdString() + " is kept as " +
                                                  kept.toStdString();
    consoleLine(__LINE__, __func__, 0, line.c_str());
  }
}

}  // namespace

bool raiseUnsavedCopyError(KRScanController& sc) {
  qsizetype files = 0;
  int error = 0;
  {
    std::lock_guard<std::mutex> lock(sc.m_unsavedLock);
    if (sc.m_arrUnsavedFiles.isEmpty() || sc.m_bUnsavedErrorShown) return false;
    sc.m_bUnsavedErrorShown = true;
    files = sc.m_arrUnsavedFiles.size();
    error = sc.m_iUnsavedCopyError;
  }
  const int32_t number = kr::savecopy::saveErrorNumber(kr::savecopy::isFolderFull(error));
  const std::string line = std::to_string(files) + " scanned file(s) could not be saved in the save folder: " +
                           std::strerror(error) + "; they are kept in the temporary folder";
  consoleLine(__LINE__, __func__, static_cast<uint32_t>(number), line.c_str());
  sc.m_lastKRReturn = static_cast<uint32_t>(number);
  sc.m_bScanCanceled.store(true);
  if (KRUIControllerBase* hub = sc.m_pUIController) {
    hub->m_MonitorStatus.store(kKRMonitorStatusError);
    hub->doWithError(number, 0);
    hub->updateDockMenu();
    hub->updateDockIcon();
  }
  return true;
}

void reportPagesWithoutText(KRScanController& sc) {
  KROCRProcess* ocr = sc.m_ocrProcess;
  const int32_t pages = ocr ? ocr->getPagesWithoutTextCount() : 0;
  if (pages <= 0) return;
  ocr->setPagesWithoutTextCount(0);
  const std::string line = "Pages of the searchable PDF without text (their recognition was given up): " +
                           std::to_string(pages);
  consoleLine(__LINE__, __func__, 0, line.c_str());
  sc.m_bAbsoluteErr.store(true);
  if (sc.m_pUIController) sc.m_pUIController->setFrontProcess();
  MsgNotify(KRLocalizedString(QStringLiteral("QorKrMon")),
            kr::bundle::formatLocalized(KRLocalizedString(QStringLiteral("OCRPagesWithoutText")), {pages}));
  sc.m_bAbsoluteErr.store(false);
}

void postOcurError() { SendNotificationQueueToMonitor(kr::fourCC("soer"), 2); }

bool isMobileModel(uint8_t type) { return (type >= 30 && type <= 39) || type == 170; }

bool isTwoSidedSheet(const KR_SHEET_IMG& sheet) {
  return !sheet.urlPageBack.empty() || !sheet.urlResultBack[0].empty() || !sheet.urlResultBack[1].empty();
}

bool isExtensionJob(const KRScanController& sc) {
  if (sc.m_bExtAppScan && IsExtensionApp(sc.m_siExtAppOrder)) return true;
  long id = 0;
  NConfigMethods::GetConfig(kr::config::kind::ApplicationID, &id);
  return id >= 200 && id <= 299;
}

long readSetting(bool extensionJob, unsigned long extKind, unsigned long kind) {
  long value = 0;
  if (extensionJob && NExtAppConfigMethods::GetConfig(extKind, &value) == 0) return value;
  NConfigMethods::GetConfig(kind, &value);
  return value;
}

long cardMode(bool extensionJob) {
  long value = 0;
  if (extensionJob && NExtAppConfigMethods::GetConfig(kExtCardMode, &value) != 0) value = 0;
  return value;
}

void closeOpenPDF(KRScanController& sc) {
  if (!sc.m_pdfContext) return;
  const BusyCursor busy;
  sc.PDF_End();
}

bool closeAndAnnounceOpenPDF(KRScanController& sc, bool stopOnRefusal) {
  if (!sc.m_pdfContext) return true;
  closeOpenPDF(sc);
  // Only a plain PDF has its path here; a searchable one is announced by the
  // searchable finishing under its output name.
  if (!sc.m_PDFFilePath.isEmpty()) sc.sendMavlorinNotifyAndSaveCopy(++sc.m_nScanPageIndex, g_nLastPDFFileType);
  if (stopOnRefusal && sc.m_errSendMavlorin != 0) return false;
  sc.m_pdfContext = nullptr;
  sc.m_u32ScanFileSize += static_cast<uint32_t>(sc.m_ulPDFSimilarSize.load());
  return true;
}

bool collectResultFiles(KRScanController& sc) {
  if (!sc.m_arrSheetImgResultFilesPath.isEmpty()) return true;
  QList<QUrl> files;
  if (sc.getSheetIMGFilesURL(&files, 0) != 0) return false;
  for (const QUrl& file : files) sc.m_arrSheetImgResultFilesPath.append(file.toLocalFile());
  return true;
}

bool combineForFinish(KRScanController& sc) {
  sc.cleanSheetArray();
  if (sc.m_pUIController) sc.m_pUIController->getDetectDocTypeInfoValue();
  sc.getBriskoFilesForPP();
  const int result = sc.combineScanResultFiles();
  if (result == 0) return true;
  sc.m_lastKRReturn = result == 38 ? kErrCombineDiskFull : static_cast<uint32_t>(result);
  postOcurError();
  return false;
}

bool ocrCancelMode(KRScanController& sc, bool deliverFiles) {
  KROCRProcess* ocr = sc.m_ocrProcess;
  if (!ocr || ocr->getOCRCanceledMode() != 1) return true;
  sc.validateSearchablePDFNameArray(&sc.m_ArrayFilesURL);
  if (const uint32_t code = ocr->getOCRProcessErrorCode(); code != 0) {
    sc.m_bDoSearchablePDFEnd = true;
    sc.m_bAbsoluteErr.store(true);
    if (sc.m_pUIController) sc.m_pUIController->setFrontProcess();
    sc.OCRErrorOccurred(code);
    sc.m_bAbsoluteErr.store(false);
    ocr->setOCRProcessErrorCode(0);
    sc.jobEnd();
    return false;
  }
  // The files the thread wrote whole keep their text; the names after them
  // take the plain copies.
  sc.removeFileAndMoveSearchableFileWhenIndicateCancel(&sc.m_ArrayFilesURL, sc.m_aFileURL,
                                                       std::max(0, g_nWrittenPDFCount.load()));
  // The searchable names the thread did not announce go to the plug-in here.
  // Only positions with a plain file count (a job whose OCR never started
  // announced its files as it wrote them).
  const int32_t announced = g_nCurPDFIndex.load();
  if (deliverFiles && announced >= 0) {
    QList<QUrl> copies = sc.m_ArrayFilesURL.mid(0, sc.m_aFileURL.size());
    for (qsizetype i = 0; i < copies.size(); ++i)
      if (sc.m_aFileURL.at(i).isEmpty()) copies[i] = QUrl();
    if (announced < copies.size()) sc.sendFilesToMavlorinFrom(copies, announced);
  }
  return true;
}

Sweep sweepEmptyFiles(KRScanController& sc) {
  for (qsizetype i = 0; i < sc.m_ArrayFilesURL.size();) {
    const QString path = sc.m_ArrayFilesURL[i].toLocalFile();
    if (path.isEmpty()) return Sweep::NilEntry;
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0) {
      ++i;
      continue;
    }
    if (info.exists()) {
      std::error_code ec;
      fs::remove(path.toStdString(), ec);
    }
    sc.m_ArrayFilesURL.removeAt(i);
    if (i < sc.m_aFileURL.size()) sc.m_aFileURL.removeAt(i);
  }
  return sc.m_ArrayFilesURL.isEmpty() ? Sweep::Empty : Sweep::Kept;
}

void showNotice(KRScanController& sc, const QString& messageKey) {
  sc.m_bAbsoluteErr.store(true);
  if (sc.m_pUIController) sc.m_pUIController->setFrontProcess();
  MsgNotify(KRLocalizedString(QStringLiteral("QorKrMon")), KRLocalizedString(messageKey));
  sc.m_bAbsoluteErr.store(false);
}

bool deliverHubFiles(KRScanController& sc) {
  KRUIControllerBase* hub = sc.m_pUIController;
  if (!hub) return true;
  KRMVBundleController* plugIn = hub->getMavlorinBundle();
  auto send = [&](QVariantList& files) {
    const int result = plugIn ? plugIn->SendFileToMavlorin(files) : 0;
    if (plugIn) tracePlugInSend(files, result);
    if (result == 0) return true;
    files.clear();
    const int error = KRUIControllerBase::setUIMavlorinError(result);
    sc.m_errSendMavlorin = static_cast<int16_t>(error);
    sc.m_lastKRReturn = static_cast<uint32_t>(error);
    postOcurError();
    return false;
  };
  QVariantList& documents = hub->getDocumentFiles();
  if (!documents.isEmpty()) {
    if (hub->m_bCheckMavlorinExistBeforeSend && !send(documents)) return false;
    documents.clear();
  }
  QVariantList& autoJpegs = hub->getDocuJpgArrayWhenAutoMode();
  if (hub->m_bDocumentJpgInAutoMode && !autoJpegs.isEmpty()) {
    const bool sent = send(autoJpegs);
    autoJpegs.clear();
    hub->m_bDocumentJpgInAutoMode = false;
    if (!sent) return false;
  }
  return true;
}

bool handToCropOrRename(KRScanController& sc, bool renameFiles, bool busyWhileRenaming) {
  KRUIControllerBase* hub = sc.m_pUIController;
  if (g_pobjActiveDeviceCtl) g_pobjActiveDeviceCtl->m_bJobPending.store(true);
  if (sc.m_sCropReport != 0 && sc.isCropFailed() == 1) {
    if (hub) hub->openCropWindow();
    return true;
  }
  sc.jobEnd();
  if (renameFiles && hub) {
    if (busyWhileRenaming) hub->m_MonitorStatus.store(kKRMonitorStatusBusy);
    hub->openSavePanelAndRenameFiles(sc.m_ArrayFilesURL);
    if (busyWhileRenaming) hub->m_MonitorStatus.store(kKRMonitorStatusIdle);
  }
  return false;
}

void endJob(KRScanController& sc, bool cancelled, bool keepFiles, bool fromFinishScan) {
  KRUIControllerBase* hub = sc.m_pUIController;
  KRMVBundleController* plugIn = hub ? hub->getMavlorinBundle() : nullptr;
  const int16_t result = plugIn ? plugIn->ScanEnd(cancelled) : 0;
  if (hub && !fromFinishScan) {
    hub->updateMonitorStatus();
    hub->updateDockIcon();
  }
  const int mapped = KRUIControllerBase::setUIMavlorinError(result);
  if (result != 0 && mapped != sc.m_errSendMavlorin) {
    if (hub) hub->setCanContinueScan(false);
    sc.m_errSendMavlorin = static_cast<int16_t>(mapped);
    if (hub) hub->openScanEndMavlorinError(mapped);
    sc.m_errSendMavlorin = 0;
  }
  NConfigMethods::CloseConfig();
  NExtAppConfigMethods::CloseConfig();
  // Closed, never released: the holder serves every later job.
  if (sc.m_ctrlExtAppConfig) sc.m_ctrlExtAppConfig->closeConfig();
  keepUnsavedFiles(sc, cancelled);
  const bool menuLaunched = hub && hub->m_bQMLaunched;
  if (!keepFiles && !menuLaunched) {
    sc.m_ArrayFilesURL.clear();
    sc.m_arrBizTempFile.clear();
    sc.m_aFileURL.clear();
  }
  sc.releaseThumbNailImg();
  sc.releaseSheetArray(true);
  sc.m_bExtAppScan = false;
  sc.m_bScanOrProcessing.store(false);
  if (hub) {
    hub->statusEndNotify();
    if (!fromFinishScan) {
      hub->updateDockMenu();
      hub->updateDockIcon();
    }
    hub->updateRegisterStatusAfterScan();
  }
  sc.jobEnd();
  if (sc.m_bDeviceNotConnectBySleep.exchange(false)) sc.m_bIsNeedDoDeviceChangeByManyScanner = true;
  if (sc.checkCanDeviceAdd())
    KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("AddDeviceByController"), nullptr);
  if (fromFinishScan) {
    sc.m_bIsTimerScan = false;
    if (hub) hub->resetTimerScanInterval();
  }
  // The job's delivery error has been shown and kept in m_lastKRReturn; the
  // next job must not read it as a refusal of its own files.
  sc.m_errSendMavlorin = 0;
}

}  // namespace kr::finish

using namespace kr::finish;

void KRScanController::jobEnd() {
  if (!m_bJobStarting.exchange(false)) return;
  const uint8_t type = hardwareType();
  if ((type >= 16 && type <= 19) || (type >= 23 && type <= 29)) sentJobEndCommandForNorlai(false);
  if (type == 16) sentJobEndCommandForGorsk(false);
}

void KRScanController::doScanFinish() {
  KRUIControllerBase* hub = m_pUIController;
  // Only a scanning job, or one whose OCR controller runs, is finished.
  if (hub) hub->updateMonitorStatus();
  const uint32_t status = hub ? hub->m_MonitorStatus.load() : kKRMonitorStatusIdle;
  const bool ocrLaunched = m_ocrProcess && m_ocrProcess->getOCRProcessIsLaunch();
  if (status != kKRMonitorStatusScanning && !ocrLaunched) return;

  m_bScanCanceled.store(false);
  const bool extensionJob = isExtensionJob(*this);

  // Continue-scan pause: the job waits for the next batch or the stop.
  if (m_ScanningSettingForKRCrop.iContinueScan == 1 && m_u32PageCnt != 0) {
    m_bScanCanceled.store(true);
    if (g_pobjActiveDeviceCtl)
      m_ulScannedPaperCount.fetch_add(static_cast<int32_t>(g_pobjActiveDeviceCtl->m_ulSheetCount.load()));
    if (hub) {
      hub->m_MonitorStatus.store(kKRMonitorStatusError);
      hub->m_bIsScanning = false;
      hub->openContinueScanWindow(static_cast<int32_t>(kErrContinueScan), 0);
    }
    return;
  }

  // The scan window closes; the mobile and overhead models end their job.
  if (hub) hub->closeScanWindow();
  const uint8_t type = hardwareType();
  if (isMobileModel(type)) sentJobEndCommandForKiber();
  if (type >= 40) sentJobEndCommandForLenk();

  // Searchable PDFs still being made: the OCR thread finishes first and asks
  // again ('vosf'). The code is stored before the thread's flag is read once:
  // a thread that ends meanwhile either posts it, or leaves it here to be
  // taken back and the finish goes on.
  if (ocrLaunched) {
    m_iNotificationForOCR.store(2);
    const bool threadActive = m_ocrProcess->getOCRProcessThreadActive();
    // Ended after the store, it took the code: its 'vosf' brings this step back.
    if (!threadActive && m_iNotificationForOCR.exchange(0) == 0) return;
    if (threadActive) {
      jobEnd();
      if (hub) hub->openSearchablePDFWindow();
      if (const int st = m_ocrProcess->sendScanFinishToOCRProcess(false); st != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Send Scan Finished is failed,Error is %d", st);
        consoleLine(__LINE__, __func__, static_cast<uint32_t>(st), text);
      }
      m_bCreatePDFThreadFinish.store(true);
      return;
    }
  }

  if (hub) hub->closeSearchablePDFWindow();
  if (m_ocrProcess) m_ocrProcess->disconnectWithOCRCtrl();

  // The chosen application cannot be launched: shown as a caution.
  if (hub && hub->m_bAcrobatCannotLaunch) {
    hub->m_bAcrobatCannotLaunch = false;
    hub->m_MonitorStatus.store(kKRMonitorStatusError);
    if (g_pobjActiveDeviceCtl)
      m_ulScannedPaperCount.fetch_add(static_cast<int32_t>(g_pobjActiveDeviceCtl->m_ulSheetCount.load()));
    hub->openErrorWindow(static_cast<int32_t>(kErrAppCannotLaunch), 0, true);
    m_bExtAppScan = false;
    m_bScanOrProcessing.store(false);
    return;
  }

  // Overhead-model sheets handed to the crop tool: its return ends the job.
  if (hub && hub->bSelectCrop()) {
    uint32_t index = 0, selectIndex = 0, scanCount = 0;
    if (getLenkSheetImgIndexAndCount(&index, &selectIndex, &scanCount) &&
        hub->setInfoToCrop(index, selectIndex, scanCount) == 0) {
      jobEnd();
      return;
    }
  }

  long cropReport = 0;
  NConfigMethods::GetCropReport(&cropReport);
  m_sCropReport = static_cast<int32_t>(cropReport);

  // The open PDF; a refusal of it by the plug-in has started the cancel path.
  if (!closeAndAnnounceOpenPDF(*this, true)) return;

  bool keepFiles = false;
  auto finish = [&] { endJob(*this, false, keepFiles, false); };

  // Combining.
  if (!collectResultFiles(*this)) return finish();
  if (!combineForFinish(*this)) return;

  // The card mode and the OCR cancel mode.
  const long cards = cardMode(extensionJob);
  if (!ocrCancelMode(*this, true)) return;

  // Empty-file sweep.
  const bool cardFiles = m_arrBizTempFile.count() > 0;
  if ((m_u32PageCnt != 0 && cards == 0) || (cards != 0 && cardFiles)) {
    const Sweep swept = sweepEmptyFiles(*this);
    if (swept == Sweep::NilEntry) return finish();
    if (swept == Sweep::Empty) {
      showNotice(*this, QStringLiteral("DiskFull"));
      return finish();
    }
  }

  // The end settings: marker OCR and renaming.
  const long markerOCR = readSetting(extensionJob, 15, 21);
  const long rename = readSetting(extensionJob, 34, 41);
  const bool filesExist = !m_ArrayFilesURL.isEmpty();

  // Nothing written: every page was blank.
  if (m_u32PageCnt == 0 || (cards != 0 && !cardFiles)) {
    if (cards != 0 && extensionJob && !m_bAllWhitePageErr) {
      showNotice(*this, QStringLiteral("BriskoNoImg"));
      return finish();
    }
    m_bAllWhitePageErr = true;
    m_lastKRReturn = kErrAllPagesBlank;
    postOcurError();
    return;
  }

  // The searchable finishing ends the job itself.
  if ((m_bDoOcr || markerOCR != 0) && filesExist) {
    m_extApp_ManagerSettings.iPDFPages = static_cast<int32_t>(m_u32PageCnt);
    m_bDoSearchablePDFEnd = true;
    deleteTempFileAndFinishSearchablePDF(true);
    return;
  }

  const uint8_t pickPane = hub ? hub->m_bPickPane : 1;
  if (pickPane != 1 || extensionJob || !filesExist || m_nExtAppIndex != 0) {
    // The files go to the crop window or the rename panel.
    m_extApp_ManagerSettings.iPDFPages = static_cast<int32_t>(m_u32PageCnt);
    m_u32PageCnt = 0;
    keepFiles = handToCropOrRename(*this, rename == 1 && cards == 0, false);
  } else {
    // This edition: the files go to the partner plug-in.
    m_extApp_ManagerSettings.iPDFPages = static_cast<int32_t>(m_u32PageCnt);
    m_u32PageCnt = 0;
    if (g_pobjActiveDeviceCtl) g_pobjActiveDeviceCtl->m_bJobPending.store(true);
    if (!deliverHubFiles(*this)) return;
  }
  // Files the save folder refused: the save error, not a finished job.
  if (raiseUnsavedCopyError(*this)) return;
  finish();
}

void KRScanController::cancelScan() {
  // The hub's status reads the main thread's flags; elsewhere the 'sccl'
  // handler recomputes it.
  const QCoreApplication* app = QCoreApplication::instance();
  if (m_pUIController && app && QThread::currentThread() == app->thread()) m_pUIController->updateMonitorStatus();
  if (isMobileModel(hardwareType()) && g_pobjActiveDeviceCtl)
    KRDevCtl::ResetKiberA3FlagWhenStopScan(g_pobjActiveDeviceCtl);
  SendNotificationQueueToMonitor(kr::fourCC("sccl"), 2);
}

void KRScanController::continueScan() {
  cleanSheetArray();
  KRDevCtl* active = g_pobjActiveDeviceCtl;
  if ((m_IsDeviceConnected.load() || isMobileOccupy()) && active && active->GetSystemSleeping())
    SystemPowerCallback(nullptr, 0, kPowerHasPoweredOn, nullptr);
  doScan(m_lastScanType, true);
}

int KRScanController::checkIsAllLenkAndFenxFiles(const std::vector<KR_SHEET_IMG*>& sheets) {
  if (sheets.empty()) return 3;
  bool overhead = false, other = false;
  for (const KR_SHEET_IMG* sheet : sheets) {
    if (!sheet) continue;
    if (static_cast<uint8_t>(sheet->iHardwareType) == 40) {
      overhead = true;
    } else {
      if (!sheet->bFrontBlank || (isTwoSidedSheet(*sheet) && !sheet->bBackBlank)) other = true;
    }
  }
  if (overhead && other) return 2;
  if (overhead) return 0;
  if (other) return 1;
  return 3;
}
