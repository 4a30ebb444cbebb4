// Per-face output: the face dispatch of the transfer thread (save, keep a
// held-back face, take a dropped face's thumbnail, end the batch), the error
// record of the scan threads and the job's free file names. The savers
// themselves are in KRScanControllerFaceOutputSave.cpp.
#include <sys/stat.h>

#include <QFile>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "KRConfigKinds.h"
#include "KRDevCtl.h"
#include "KRMonitorSend.h"
#include "KRScanController.h"
#include "KRScanControllerFaceOutputInternal.h"
#include "KrClock.h"
#include "KrSvcPDFMaker.h"
#include "NConfigMethods.h"

int16_t g_sFormat = 2;
uint64_t g_u64FaceDocType = 0xFFFFFFFFu;
int32_t g_nLastPDFFileType = 0;

namespace kr::scan::faceout {

uint32_t fourCC(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

QUrl fileURL(const std::filesystem::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

void copyPathText(char (&field)[256], const QString& path) {
  const QByteArray bytes = path.toUtf8();
  const size_t n = std::min(static_cast<size_t>(bytes.size()), sizeof field - 1);
  std::memcpy(field, bytes.constData(), n);
  field[n] = '\0';
}

bool frontThumbnailAllowed(const KR_SHEET_IMG& sheet, uint8_t hardwareType) {
  return sheet.siDFCKStatus != kKRSheetDoubleFeed || hardwareType == kHardwareTypeKiber;
}

void setThumbnail(KRScanController& sc, const std::filesystem::path& source, bool blank) {
  const QUrl url = fileURL(source);
  {
    std::lock_guard<std::mutex> lock(sc.m_thumbNailLock);
    sc.m_urlThumbNail = url;
    sc.m_urlThumbNailForErrWnd = url;
  }
  sc.m_bThumbNailBlank = blank;
}

KR_SHEET_IMG* currentSheet(KRScanController& sc) {
  return sc.m_arrSheetImage.at(static_cast<long>(sc.m_nLastestScanCount.load()) + sc.m_DFCKStartIndex);
}

}  // namespace kr::scan::faceout

using namespace kr::scan::faceout;

namespace {

// Monitor status of a running scan.
constexpr uint32_t kMonitorScanning = 6;
constexpr uint32_t kMultiFeedError = 0xD0040050u;
constexpr auto kErrorSettleTime = std::chrono::milliseconds(500);
// A name that cannot be made.
constexpr int kNoURL = -4960;

// Held back after a multi-feed: the face (image and description) waits for
// the user's choice in the multi-feed dialog.
void keepHeldBackFace(KRScanController& sc, const KR_FACE_COMPRESS& face) {
  KR_FACE_COMPRESS& kept = face.bFront ? sc.m_faceCompress : sc.m_backCompress;
  kept.uiImageType = face.uiImageType;
  kept.theKRIMG = face.theKRIMG;
  kept.hDesc = face.hDesc;
  kept.bFront = face.bFront;
}

// A face dropped as blank still shows its sheet's page as the job thumbnail.
void takeDroppedFaceThumbnail(KRScanController& sc, bool front) {
  KR_SHEET_IMG* sheet = currentSheet(sc);
  if (!sheet) return;
  if (front) {
    if (!sheet->urlPageFront.empty() && frontThumbnailAllowed(*sheet, sc.hardwareType()))
      setThumbnail(sc, sheet->urlPageFront, sheet->bFrontBlank);
    sc.m_bThumbNailBlank = sheet->bFrontBlank;
  } else {
    if (!sheet->urlPageBack.empty()) setThumbnail(sc, sheet->urlPageBack, sheet->bBackBlank);
    sc.m_bThumbNailBlank = sheet->bBackBlank;
  }
}

// The end of a batch: the command that starts the finish or the cancel.
void endBatch(KRScanController& sc) {
  const int32_t finishFlag = sc.m_iScanFinishFlag.load();
  if (sc.hardwareType() == kHardwareTypeKiber && (finishFlag == 1 || finishFlag == 2)) {
    const long previous = static_cast<long>(sc.m_nLastestScanCount.load()) + sc.m_DFCKStartIndex - 1;
    if (KR_SHEET_IMG* sheet = sc.m_arrSheetImage.at(previous); sheet && !sheet->urlPageFront.empty()) {
      const QUrl url = fileURL(sheet->urlPageFront);
      std::lock_guard<std::mutex> lock(sc.m_thumbNailLock);
      sc.m_urlThumbNail = url;
    }
    sc.m_bThumbNailBlank = false;
  }
  const uint32_t finish = fourCC("scfn");
  const uint32_t cancel = fourCC("sccl");
  const int32_t stop = sc.m_iTimerScanStopFlag;
  if (!sc.m_bScanCanceled.load() || stop == 2) {
    SendNotificationQueueToMonitor(finish, 2);
  } else if (!sc.isTimerScan()) {
    SendNotificationQueueToMonitor(cancel, 2);
  } else if (stop == 3) {
    SendNotificationQueueToMonitor(cancel, 2);
    SendNotificationQueueToMonitor(finish, 2);
  } else if (stop == 1) {
    if (sc.m_pUIController) sc.m_pUIController->timerScanStoped();
  } else {
    SendNotificationQueueToMonitor(finish, 2);
  }
  if (sc.m_pUIController) sc.m_pUIController->updateDockMenu();
}

// The face dispatch shared by both entry points; `save` is the saver.
template <typename Save>
int dispatchFace(KRScanController& sc, KR_FACE_COMPRESS* face, bool lastPage, Save save) {
  if (!sc.m_pUIController || sc.m_pUIController->m_MonitorStatus.load() != kMonitorScanning) return 0;
  int result = 0;
  if (face && !lastPage) {
    if (face->siDFCKStatus == kKRSheetDoubleFeed) {
      keepHeldBackFace(sc, *face);
    } else if (face->theKRIMG) {
      result = save();
      if (result == 0 && face->bFront && sc.m_nowScanType == 1) SendNotificationQueueToMonitor(fourCC("udss"), 2);
    } else {
      takeDroppedFaceThumbnail(sc, face->bFront);
    }
  }
  if (lastPage) endBatch(sc);
  return result;
}

}  // namespace

int KRScanController::scanComplete2mavlorin(KR_FACE_COMPRESS* face, bool lastPage, const KRDevValueMap* settings,
                                            KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) {
  return dispatchFace(*this, face, lastPage, [&] { return saveImage2Mavlorin(face, settings, pageInfo, fileFormat); });
}

int KRScanController::scanComplete(KR_FACE_COMPRESS* face, bool lastPage) {
  return dispatchFace(*this, face, lastPage, [&] { return saveImage(face); });
}

int KRScanController::occurScanError(unsigned long code) {
  // The scan thread reports its error after the dialogs of the batch had
  // their moment to come up.
  std::this_thread::sleep_for(kErrorSettleTime);
  if (m_pUIController) m_pUIController->updateMonitorStatus();
  const uint32_t status = m_pUIController ? m_pUIController->m_MonitorStatus.load() : 0;
  if (status != kMonitorScanning && m_nDFCKSaveImageError == 0) return 0;
  // The first error of a job stands, except a multi-feed stop that a failed
  // save of the held-back sheet follows; an error the main thread records
  // meanwhile stands too.
  uint32_t previous = m_lastKRReturn.load();
  if (previous != 0 && !(previous == kMultiFeedError && m_nDFCKSaveImageError != 0)) return 0;
  uint32_t recorded = static_cast<uint32_t>(code);
  if (recorded == kMultiFeedError) {
    if (KRDevCtl* active = g_pobjActiveDeviceCtl; active && active->GetImageThreadError() != 0)
      recorded = active->GetImageThreadError();
  }
  if (!m_lastKRReturn.compare_exchange_strong(previous, recorded)) return 0;
  SendNotificationQueueToMonitor(fourCC("soer"), 2);
  return 0;
}

void KRScanController::addScanPreviewImage(const QVariantMap& preview) {
  if (m_pUIController) m_pUIController->addScanPreviewImage(preview);
}

int KRScanController::getFileName(QUrl* outURL, const QUrl& folder, bool /*isTempFolder*/) {
  if (!outURL) return kNoURL;
  *outURL = QUrl();
  QString dir = folder.toLocalFile();
  if (dir.isEmpty()) return kNoURL;
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
  const struct tm t = kr::clock::localNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%d%.2d%.2d%.2d%.2d%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  const char* extension = g_sFormat == 1 ? ".pdf" : ".jpg";
  const QString base = dir + QLatin1Char('/') + QString::fromLatin1(stamp);
  // A name that exists in any form (a dangling link too) is taken, and so is
  // one the job has listed: a searchable PDF is listed before it is written.
  // The searchable-PDF thread may rename a listed name meanwhile (g_OCRResultLock).
  auto taken = [this](const QString& path) {
    struct stat st;
    if (::lstat(path.toLocal8Bit().constData(), &st) == 0) return true;
    std::unique_lock<std::mutex> names;
    if (g_OCRResultLock) names = std::unique_lock<std::mutex>(*g_OCRResultLock);
    return m_ArrayFilesURL.contains(QUrl::fromLocalFile(path));
  };
  QString candidate = base + QString::fromLatin1(extension);
  for (int serial = 0; taken(candidate); ++serial) {
    if (serial > 999999) return kNoURL;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%.3d%s", serial, extension);
    candidate = base + QString::fromLatin1(suffix);
  }
  *outURL = QUrl::fromLocalFile(candidate);
  return outURL->isValid() ? 0 : kNoURL;
}

bool KRScanController::checkPDF(bool flag) {
  if (m_ArrayFilesURL.isEmpty()) return false;
  const QString last = m_ArrayFilesURL.last().toLocalFile();
  KrSvcPDFSourceRef source = nullptr;
  if (KrSvcPDFOpenDocumentWithURL(last.toStdString(), &source) != 0 || !source) return false;
  const int32_t pages = KrSvcPDFGetPageCount(source);
  KrSvcPDFReleaseDocument(source);

  int split = 9999;
  if (m_bExtAppScan) {
    int value = 0;
    if (KRExtAppConfigIface* config = extAppConfig(); config && config->getIntConfig(kExtAppKindSplitPages, &value) == 0)
      split = value;
  } else {
    long fileSplit = 0;
    NConfigMethods::GetConfig(kr::config::kind::FileSplit, &fileSplit);
    if (fileSplit != 0) {
      long pagesPerFile = 0;
      NConfigMethods::GetConfig(kr::config::kind::SplitPageNumber, &pagesPerFile);
      split = static_cast<int>(pagesPerFile);
    }
  }
  if (split <= 0) split = 9999;
  int64_t pageCount = m_u32PageCnt;
  if (flag && pageCount > 0) --pageCount;
  int64_t expected = pageCount % split;
  if (expected == 0) expected = split;
  if (pages == expected) return true;

  QFile::remove(last);
  m_ArrayFilesURL.removeLast();
  if (!m_aFileURL.isEmpty()) m_aFileURL.removeLast();
  return false;
}
