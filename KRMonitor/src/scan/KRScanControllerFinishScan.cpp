// The finish with three switches (finishScan): the end the dialogs, the OCR
// finishing and the crop paths choose for a job: cancel it (its files
// deleted), stop it without delivery, or deliver its files.
#include <QFile>

#include <cstdio>

#include "KRDevCtl.h"
#include "KRLog.h"
#include "KRNotificationCenter.h"
#include "KROCRProcess.h"
#include "KRScanController.h"
#include "KRScanControllerFinishSteps.h"
#include "NConfigMethods.h"

using namespace kr::finish;

void KRScanController::finishScan(bool isDelete, bool isDFCKValidate, bool isLaunchApp) {
  KRUIControllerBase* hub = m_pUIController;

  // Searchable PDFs still being made: the OCR thread ends first and the
  // call is replayed with these switches ('vofs'). The code is stored before
  // the thread's flag is read once: a thread that ends meanwhile either posts
  // it, or leaves it here to be taken back and the finish goes on.
  if (m_ocrProcess && m_ocrProcess->getOCRProcessIsLaunch()) {
    m_iNotificationForOCR.store(1);
    const bool threadActive = m_ocrProcess->getOCRProcessThreadActive();
    if (threadActive || m_iNotificationForOCR.exchange(0) == 0) {
      m_bOCRForDelete = isDelete;
      m_bOCRForDFCKValidate = isDFCKValidate;
      m_bOCRForLaunchApp = isLaunchApp;
      // Ended after the store, it took the code: its 'vofs' replays this call.
      if (!threadActive) return;
      jobEnd();
      m_bCreatePDFThreadCancel.store(isDelete);
      if (!isDelete && hub) {
        hub->m_MonitorStatus.store(kKRMonitorStatusBusy);
        hub->openSearchablePDFWindow();
      }
      if (const int st = m_ocrProcess->sendScanFinishToOCRProcess(isDelete); st != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Send Cancel is failed,Error is %d", st);
        ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st), text);
      }
      m_bCreatePDFThreadFinish.store(true);
      return;
    }
  }

  if (hub) {
    hub->closeSearchablePDFWindow();
    hub->m_MonitorStatus.store(kKRMonitorStatusIdle);
  }
  if (m_ocrProcess) m_ocrProcess->disconnectWithOCRCtrl();
  long cropReport = 0;
  NConfigMethods::GetCropReport(&cropReport);
  m_sCropReport = static_cast<int32_t>(cropReport);
  m_bScanCanceled.store(false);

  const bool extensionJob = isExtensionJob(*this);
  const bool deliver = !isDelete && isLaunchApp;
  long cards = 0;
  auto finish = [&](bool keepFiles) { endJob(*this, isDelete, keepFiles, true); };

  // What the OCR finishing has not done already.
  if (!m_bDoSearchablePDFEnd) {
    // The chosen application cannot be launched: shown as a caution.
    if (deliver && hub && hub->m_bAcrobatCannotLaunch) {
      hub->m_bAcrobatCannotLaunch = false;
      hub->m_MonitorStatus.store(kKRMonitorStatusError);
      hub->openErrorWindow(static_cast<int32_t>(kErrAppCannotLaunch), 0, true);
      m_bExtAppScan = false;
      m_bScanOrProcessing.store(false);
      return;
    }
    closeAndAnnounceOpenPDF(*this, false);
    // Sheets were scanned but every page was blank.
    if (deliver && m_ulScannedPaperCount.load() >= 1 && m_u32PageCnt == 0 && !m_bCropCombined &&
        m_arrSheetImage.count() > 0) {
      m_lastKRReturn = kErrAllPagesBlank;
      m_bAllWhitePageErr = true;
      postOcurError();
      return;
    }
    if (m_arrSheetImgResultFilesPath.isEmpty() && !m_bCropCombined && !collectResultFiles(*this))
      return finish(false);
    // Crop results: the crop combiner reads the edited files from
    // m_arrSheetImgResultFilesPath.
    if (m_bCroped && !m_bCropCombined) {
      m_arrBizTempFile.clear();
      m_bBriskoHasBigPage.store(false);
      QList<QUrl> cropFiles;
      getSheetIMGFilesURL(&cropFiles, 2);
      m_arrSheetImgResultFilesPath.clear();
      for (const QUrl& file : cropFiles) m_arrSheetImgResultFilesPath.append(file.toLocalFile());
      if (const uint32_t st = combineCropResultFiles(); st != 0) {
        m_lastKRReturn = st;
        m_bCombineDFCKFileErr = true;
        postOcurError();
        return;
      }
    }
    if (deliver && !combineForFinish(*this)) return;
    // A card-mode job without output files.
    cards = cardMode(extensionJob);
    if (cards != 0 && m_ArrayFilesURL.isEmpty() && m_u32PageCnt != 0 && deliver)
      showNotice(*this, QStringLiteral("BriskoNoImg"));
    if (!ocrCancelMode(*this, !isDelete)) return;
    // Empty-file sweep.
    const bool cardFiles = m_arrBizTempFile.count() > 0;
    if (!isDelete && ((m_u32PageCnt != 0 && cards == 0) || (cards != 0 && cardFiles))) {
      const Sweep swept = sweepEmptyFiles(*this);
      if (swept == Sweep::NilEntry) return finish(false);
      if (swept == Sweep::Empty && !m_bCombineDFCKFileErr) {
        showNotice(*this, QStringLiteral("DiskFull"));
        return finish(false);
      }
    }
  } else {
    cards = cardMode(extensionJob);
  }

  const long rename = readSetting(extensionJob, 34, 41);
  bool keepFiles = false;
  const uint8_t pickPane = hub ? hub->m_bPickPane : 1;
  if (isDelete) {
    // Cancelled: the files go.
    m_u32PageCnt = 0;
    m_u32PDFPageCnt = 0;
    for (const QUrl& file : m_ArrayFilesURL) QFile::remove(file.toLocalFile());
  } else if (pickPane != 1 || extensionJob || m_ArrayFilesURL.isEmpty() || m_nExtAppIndex != 0 || !isLaunchApp) {
    // The crop window or the rename panel, unless nothing is launched.
    if (isLaunchApp && !(hub && hub->m_bAcrobatNeednotLaunch)) {
      m_extApp_ManagerSettings.iPDFPages = static_cast<int32_t>(m_u32PageCnt);
      keepFiles = handToCropOrRename(*this, rename == 1 && cards == 0, true);
      m_u32PageCnt = 0;
      m_u32PDFPageCnt = 0;
    }
  } else {
    // This edition: the files go to the partner plug-in.
    m_extApp_ManagerSettings.iPDFPages = static_cast<int32_t>(m_u32PageCnt);
    m_u32PageCnt = 0;
    m_u32PDFPageCnt = 0;
    if (g_pobjActiveDeviceCtl) g_pobjActiveDeviceCtl->m_bJobPending.store(true);
    if (!deliverHubFiles(*this)) return;
  }

  // Files the save folder refused: the save error, not a finished job.
  if (!isDelete && raiseUnsavedCopyError(*this)) return;
  finish(keepFiles);
  // Pages given up by the OCR are told of once their files are delivered.
  if (!isDelete) reportPagesWithoutText(*this);
}
