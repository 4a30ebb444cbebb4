// The face savers: one processed face becomes a JPEG file (the face's result
// file in "ResultFiles" and its output file, both from one compression) or a
// page of the job's open PDF (with the page as a one-page PDF result file).
//
// Both savers run one body: saveImage2Mavlorin with the partner profile of the
// face's sheet (per-sheet document kinds, the page record, announcements of
// closed PDFs, the save-folder space check), saveImage with the manager's
// configuration (its output folder, its file splitting). The page counters
// are raised first and given back on every failure.
#include <QFile>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "KRAppGlobals.h"
#include "KRConfigKinds.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KROCRProcess.h"
#include "KRPDFWriter.h"
#include "KRScanController.h"
#include "KRScanControllerFaceOutputInternal.h"
#include "KRTempFile.h"
#include "KrSvcImgFrmwk.h"
#include "NConfigMethods.h"

using namespace kr::scan::faceout;

namespace {

constexpr int kErrNoSheet = 1;
constexpr int kErrNoFolder = 9;
constexpr int kErrDiskFull = 38;
constexpr int kErrPageLimit = 40;
constexpr int kErrJobTooLarge = 48;
constexpr int kErrOCRStart = 152;
constexpr int kErrMissing = static_cast<int>(kKRScanErrMissing);

constexpr int kFormatPDF = 1;
constexpr uint32_t kPagesPerPDF = 9999;
// From this PDF page of a job on the saver answers 40 (the page is written);
// no page after the last one is written.
constexpr uint32_t kPDFPageWarn = 1000;
constexpr uint32_t kPDFPageLast = 1001;
// A job's files may not reach this many bytes (more than 1 GiB).
constexpr uint64_t kJobSizeLimit = 0x40000001u;
// Room reserved in the PDF estimate for a page's text layer.
constexpr uint64_t kTextLayerReserve = 102400;

constexpr const char kAppComment[] = "Korrivan Manager";

// The output-name list is read and renamed by the searchable-PDF thread while
// this thread extends it: both touch it under g_OCRResultLock.
std::unique_lock<std::mutex> lockOutputNames() {
  return g_OCRResultLock ? std::unique_lock<std::mutex>(*g_OCRResultLock) : std::unique_lock<std::mutex>();
}

// The compression table: the profile's "QTbl" (or the configured level)
// chooses a stored rate; a stored value above 1024 gives way to the fallback.
struct RateRow {
  int key;
  unsigned long kind;
  int fallback;
};
constexpr RateRow kRatesByQTbl[] = {{51, 53, 788}, {102, 54, 450}, {153, 55, 389}, {204, 56, 286}, {255, 57, 0}};
constexpr RateRow kRatesByLevel[] = {{1, 53, 788}, {2, 54, 450}, {4, 56, 286}, {5, 57, 0}};
constexpr RateRow kDefaultRate = {0, 55, 389};

template <size_t N>
int compressionRate(const RateRow (&table)[N], int64_t key) {
  RateRow row = kDefaultRate;
  for (const RateRow& r : table)
    if (r.key == key) row = r;
  long stored = row.fallback;
  NConfigMethods::GetConfig(row.kind, &stored);
  return static_cast<uint32_t>(stored) > 1024 ? row.fallback : static_cast<int>(stored);
}

// The file-system codes of a JPEG write that mean a full disk become 38; an
// access refusal of the first write becomes 152.
int mapJPEGWriteError(int rc, bool firstWrite) {
  if (rc == -43 || rc == -34 || rc == -33) return kErrDiskFull;
  if (rc == -5000 && firstWrite) return kErrOCRStart;
  return rc;
}

int writeJPEG(KrSvcHandle* jpeg, uint32_t size, uint16_t imageType, const QUrl& url, const std::string& comment,
              bool firstWrite) {
  KrSvcURL path = url.toLocalFile().toStdString();
  return mapJPEGWriteError(KrSvcSaveJPEGImgFile(jpeg, size, imageType, &path, comment.c_str()), firstWrite);
}

int tempFolderURL(const char* name, QUrl* out) {
  std::string path;
  if (const int rc = GetTempFolder(path, name); rc != 0) return rc;
  if (path.empty()) return kErrNoFolder;
  *out = QUrl::fromLocalFile(QString::fromStdString(path));
  return 0;
}

// How one saver call writes its face.
struct SaveRules {
  int quality = 389;
  int format = 2;
  uint32_t pagesPerFile = kPagesPerPDF;
  bool pageLimit = true;           // the job-wide PDF page limit applies
  QUrl outFolder;                  // where output files go (empty: "Mavlorin")
  bool byDocumentKind = true;      // automatic mode starts a PDF per change of kind
  bool announceClosedPDF = true;
  bool checkSaveFolderSpace = true;
  bool reserveFirstPageOnly = false;  // only a file's first page reserves the text layer
};

}  // namespace

namespace {

// The shared body of both savers.
int saveFace(KRScanController& sc, KR_FACE_COMPRESS* face, const SaveRules& rules, KR_SCAN_PAGE_INFO* pageInfo) {
  if (!face) return kErrMissing;
  const bool pdf = rules.format == kFormatPDF;
  bool pdfCounted = false;
  KrSvcHandle jpeg = nullptr;
  auto fail = [&](int rc) {
    if (sc.m_u32PageCnt > 0) --sc.m_u32PageCnt;
    // Only a page that was counted is given back: a refused page leaves the
    // count at the limit, so every later page is refused too.
    if (pdfCounted && sc.m_u32PDFPageCnt > 0) --sc.m_u32PDFPageCnt;
    KrSvcDisposeHandle(jpeg);
    return rc;
  };

  // The page and its sheet.
  ++sc.m_u32PageCnt;
  KR_SHEET_IMG* sheet = currentSheet(sc);
  if (!sheet) return fail(kErrNoSheet);
  const int scanMode = sc.m_ScanningSettingForKRCrop.iScanType;
  const uint64_t kind = sheet->ullDocumentKind;

  // A JPEG face or a new document kind ends the open PDF.
  const bool kindChanged = pdf && rules.byDocumentKind && scanMode == 0 && kind != g_u64FaceDocType;
  if ((!pdf || kindChanged) && sc.m_pdfContext) {
    sc.PDF_End();
    if (rules.announceClosedPDF && !(sc.m_ocrProcess && sc.m_ocrProcess->checkIsDoOCR()))
      sc.sendMavlorinNotifyAndSaveCopy(sc.m_nScanPageIndex.fetch_add(1) + 1, g_nLastPDFFileType);
    sc.m_u32ScanFileSize += static_cast<uint32_t>(sc.m_ulPDFSimilarSize.load());
  }

  // Whether this face starts a PDF, and the state for the next face. With no
  // PDF open (the page that started one failed) the next page starts it again
  // as the page that failed would have.
  const bool noOpenPDF = pdf && !sc.m_pdfContext;
  sc.m_bPDFFirstPage =
      pdf && (g_sFormat == 2 || kindChanged || (noOpenPDF && (rules.byDocumentKind || sc.m_u32PDFPageCnt == 0)));
  g_u64FaceDocType = kind;
  g_sFormat = static_cast<int16_t>(rules.format);

  // The job-wide PDF page limit.
  const uint32_t perFile = pdf ? rules.pagesPerFile : 1;
  if (pdf) {
    if (rules.pageLimit && sc.m_u32PDFPageCnt >= kPDFPageLast) return fail(kErrPageLimit);
    ++sc.m_u32PDFPageCnt;
    pdfCounted = true;
  }
  const uint32_t pageNumber = sc.m_u32PDFPageCnt;

  // Folders and the face's result file.
  const bool searchable = sc.m_ocrProcess && sc.m_ocrProcess->checkIsDoOCR(rules.format);
  QUrl resultFolder, plainFolder, outFolder = rules.outFolder;
  if (const int rc = tempFolderURL("ResultFiles", &resultFolder); rc != 0) return fail(rc);
  if (searchable)
    if (const int rc = tempFolderURL("SearchablePDFFiles", &plainFolder); rc != 0) return fail(rc);
  if (outFolder.isEmpty())
    if (const int rc = tempFolderURL("Mavlorin", &outFolder); rc != 0) return fail(rc);
  QUrl resultFile;
  if (const int rc = sc.getFileName(&resultFile, resultFolder, true); rc != 0) return fail(rc);

  // A new output file.
  const bool newFile = perFile == 1 || pageNumber % perFile == 1 || sc.m_bPDFFirstPage || noOpenPDF;
  QUrl plainFile, outFile;
  if (newFile) {
    if (searchable) {
      sc.getFileName(&plainFile, plainFolder, true);
      sc.m_bDoOcr = true;
    }
    sc.getFileName(&outFile, outFolder, true);
  }

  if (pdf) {
    // The new PDF.
    QUrl started;
    if (newFile) {
      if (pageNumber > 1 && sc.m_pdfContext) {
        sc.PDF_End();
        sc.m_u32ScanFileSize += static_cast<uint32_t>(sc.m_ulPDFSimilarSize.load());
      }
      started = searchable ? plainFile : outFile;
      if (started.isEmpty()) return fail(kErrMissing);
      const int rc = PDF_Start(&started, &sc.m_pdfContext);
      if (sc.m_pdfContext) g_nLastPDFFileType = (scanMode == 4 || (scanMode == 0 && kind == 1)) ? 2 : 0;
      if ((rc & 0xFFFF) != 0) return fail(searchable ? kErrOCRStart : rc);
      sc.m_ulPDFSimilarSize.store(0);
      sc.m_ulPDFSimilarDiskSize = 0;
      if (searchable) {
        {
          std::unique_lock<std::mutex> names = lockOutputNames();
          sc.m_ArrayFilesURL.append(outFile);
        }
        sc.m_aFileURL.append(started);
      } else {
        {
          std::unique_lock<std::mutex> names = lockOutputNames();
          sc.m_ArrayFilesURL.append(started);
        }
        sc.m_PDFFilePath = started.toLocalFile();
      }
    }

    // The page.
    const KRScanningSettingForKRCrop& crop = sc.m_ScanningSettingForKRCrop;
    uint8_t options[4] = {0, 0, 0, 0};
    if (crop.iIsDoSearchablePDF == 1) {
      options[kKRPDFOptionSearchable] = 1;
      if (!rules.reserveFirstPageOnly || newFile) sc.m_ulPDFSimilarSize.fetch_add(kTextLayerReserve);
      if (rules.reserveFirstPageOnly) options[kKRPDFOptionOnePageReserve] = 1;
    }
    options[kKRPDFOptionSystemDisk] = sc.checkFileIsInSystemDisk(outFolder) ? 1 : 0;
    uint64_t similar = sc.m_ulPDFSimilarSize.load();
    QUrl folder = outFolder;
    QUrl onePage = resultFile;
    const int rc = PDF_AddImage(sc.m_pdfContext, face, rules.quality, &similar, sc.m_u32ScanFileSize,
                                &sc.m_ulPDFSimilarDiskSize, &folder, &onePage, options, static_cast<int>(pageNumber));
    sc.m_ulPDFSimilarSize.store(similar);
    if (rc != 0) {
      if (!started.isEmpty()) {
        // The file this page started goes with its list entries.
        sc.PDF_End();
        QFile::remove(started.toLocalFile());
        if (std::unique_lock<std::mutex> names = lockOutputNames(); !sc.m_ArrayFilesURL.isEmpty())
          sc.m_ArrayFilesURL.removeLast();
        if (searchable && !sc.m_aFileURL.isEmpty()) sc.m_aFileURL.removeLast();
        if (!searchable) sc.m_PDFFilePath.clear();
      }
      return fail(rc);
    }

    // The page's entry for the OCR controller.
    if (sc.m_ocrProcess && sc.m_ocrProcess->getOCRProcessIsLaunch()) {
      auto* entry = new KR_OCR_PAGE_INFO();
      entry->nFileIndex = static_cast<int32_t>(pageNumber);
      entry->urlOnePagePDF = resultFile.toLocalFile();
      // In the first-page-only mode only a job's first page is recognised.
      const bool preDone = pageNumber % perFile != 1 && perFile != 1 && crop.iSearchablePDFMode != 0;
      if (preDone) entry->markDone();
      entry->bFirstPage = sc.m_bPDFFirstPage ? 1 : 0;
      if (sc.m_bPDFFirstPage) entry->nScanPageIndex = sc.m_nScanPageIndex.fetch_add(1) + 1;
      entry->nFileType = g_nLastPDFFileType;
      {
        std::unique_lock<std::mutex> lock;
        if (g_OCRResultLock) lock = std::unique_lock<std::mutex>(*g_OCRResultLock);
        sc.m_arrPDFInfoForOCR.push_back(entry);
      }
      if (!preDone) {
        const int marker = crop.iIsDoMarkerOCR == 0 ? 0 : (crop.iOCRMode == 1 ? 2 : 1);
        if (const int sent = sc.m_ocrProcess->sendScanPageInfoToOCRProcess(
                resultFile.toLocalFile(), static_cast<int>(pageNumber), marker, crop.iIsDoSearchablePDF != 0);
            sent != 0) {
          char line[64];
          std::snprintf(line, sizeof line, "Send Scan page failed,Error is %d", sent);
          ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(sent), line);
        }
      }
    }
  } else {
    // The JPEG face: compressed once, written twice.
    if (outFile.isEmpty()) return fail(kErrMissing);
    const uint64_t start = getCurrentTimes();
    if (const int rc = KrSvcCompressJPEG(face->theKRIMG, face->hDesc, static_cast<uint32_t>(rules.quality),
                                         face->uiImageType, &jpeg);
        rc != 0)
      return fail(rc);
    if (LOG_MODE == 1) {
      char line[96];
      std::snprintf(line, sizeof line, "   : Compress time is %fs.\n",
                    static_cast<double>(CalculateIntervalTimes(getCurrentTimes() - start)) / 1000000.0);
      WriteLogToFile(line);
      WriteLogToFile("\n");
    }
    const uint32_t size = face->hDesc && *face->hDesc ? static_cast<uint32_t>((*face->hDesc)->dataSize) : 0;
    if (static_cast<uint64_t>(size) + sc.m_u32ScanFileSize >= kJobSizeLimit) return fail(kErrJobTooLarge);
    const std::string comment = std::string(kAppComment) + GetCommentWithHardWareType(nullptr);
    if (const int rc = writeJPEG(&jpeg, size, face->uiImageType, resultFile, comment, true); rc != 0) return fail(rc);
    if (const int rc = writeJPEG(&jpeg, size, face->uiImageType, outFile, comment, false); rc != 0) return fail(rc);

    // Room for the copy in the save folder.
    if (rules.checkSaveFolderSpace && sc.m_DeviceCtl) {
      const char* saveFolder = sc.m_DeviceCtl->GetScanSettings().SAVE_FOLDER;
      const size_t length = strnlen(saveFolder, sizeof sc.m_DeviceCtl->GetScanSettings().SAVE_FOLDER);
      if (length != 0) {
        QUrl folder = QUrl::fromLocalFile(QString::fromUtf8(saveFolder, static_cast<qsizetype>(length)));
        uint64_t freeBytes = 0;
        if (const int rc = GetVolumeInfo(&folder, &freeBytes); rc != 0) return fail(rc);
        if (freeBytes < size) return fail(kErrDiskFull);
      }
    }
    sc.m_u32ScanFileSize += size;
    {
      std::unique_lock<std::mutex> names = lockOutputNames();
      sc.m_ArrayFilesURL.append(outFile);
    }
    if (pageInfo) copyPathText(face->bFront ? pageInfo->szDocumentPath : pageInfo->szBackImagePath, outFile.toLocalFile());
  }

  // The result file in the sheet record.
  (face->bFront ? sheet->urlResultFront[0] : sheet->urlResultBack[0]) = resultFile.toLocalFile().toStdString();
  ++sheet->iFaceCount;

  // The job thumbnail: a duplex job's back face shows its back page, and
  // so does its front face when the controller's thumbnail flags say so.
  KRDevCtl* active = g_pobjActiveDeviceCtl;
  const bool backSource =
      sc.m_bLastDoubleScan.load() && (!face->bFront || (active && active->m_bImageFlag1 && !active->m_bImageFlag2));
  std::filesystem::path source;
  if (backSource) {
    source = sheet->urlPageBack;
  } else if (frontThumbnailAllowed(*sheet, sc.hardwareType())) {
    source = sheet->urlPageFront;
  }
  if (!source.empty()) {
    setThumbnail(sc, source, backSource ? sheet->bBackBlank : sheet->bFrontBlank);
    const QString path = QString::fromStdString(source.string());
    if (!pdf && pageInfo) copyPathText(face->bFront ? pageInfo->szPreviewPath : pageInfo->szBackThumbPath, path);
    if (pdf && sc.m_PDFThumbFilePath.isEmpty()) sc.m_PDFThumbFilePath = path;
  }

  // The last queued face of the batch is saved: the job no longer waits. The
  // face counter counts both faces of a duplex page and one face of a
  // single-face page.
  if (active) {
    const int64_t n = static_cast<int64_t>(sc.m_nLastestScanCount.load()) + sc.m_DFCKStartIndex;
    const int64_t faces = active->m_ulFaceCount.load();
    const bool duplex = active->GetScanSettings().SCAN_FACE == 3;
    const int64_t lastFace = duplex ? 2 * n + (face->bFront ? 1 : 2) : n + 1;
    if (lastFace == faces) active->m_bJobPending.store(false);
  }

  // Done; PDF pages from the 1000th on are answered 40.
  KrSvcDisposeHandle(jpeg);
  if (pdf && rules.pageLimit && sc.m_u32PDFPageCnt >= kPDFPageWarn) {
    sc.m_ulScannedPaperCount.fetch_add(1);
    return kErrPageLimit;
  }
  return 0;
}

}  // namespace

int KRScanController::saveImage2Mavlorin(KR_FACE_COMPRESS* face, const KRDevValueMap* settings,
                                         KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) {
  SaveRules rules;
  rules.quality = compressionRate(kRatesByQTbl, settings ? settings->getInt("QTbl", -1) : -1);
  rules.format = fileFormat == kFormatPDF ? kFormatPDF : 2;
  return saveFace(*this, face, rules, pageInfo);
}

int KRScanController::saveImage(KR_FACE_COMPRESS* face) {
  SaveRules rules;
  KRExtAppConfigIface* extApp = m_bExtAppScan ? extAppConfig() : nullptr;
  auto extInt = [&](unsigned kind, long fallback) {
    int value = 0;
    return extApp && extApp->getIntConfig(kind, &value) == 0 ? static_cast<long>(value) : fallback;
  };
  long level = 0, format = 0;
  if (extApp) {
    level = extInt(kExtAppKindCompression, 0);
    format = extInt(kExtAppKindFormat, 0);
  } else {
    NConfigMethods::GetConfig(kr::config::kind::MMR2, &level);
    NConfigMethods::GetFileFormatConfig(&format);
  }
  rules.quality = compressionRate(kRatesByLevel, level);
  rules.format = format == kFormatPDF ? kFormatPDF : 2;

  long split = 0;
  NConfigMethods::GetConfig(kr::config::kind::FileSplit, &split);
  if (split != 0) {
    long pages = 0;
    NConfigMethods::GetConfig(kr::config::kind::SplitPageNumber, &pages);
    rules.pagesPerFile = pages > 0 ? static_cast<uint32_t>(pages) : kPagesPerPDF;
    rules.pageLimit = false;
  }

  if (extApp && extInt(kExtAppKindCardMode, 0) == 1) {
    if (const int rc = tempFolderURL("CardModeResultFiles", &rules.outFolder); rc != 0) return rc;
  } else {
    QString folder;
    if (getSaveFolder(&folder) != 0 || folder.isEmpty()) return kErrNoFolder;
    rules.outFolder = QUrl::fromLocalFile(folder);
  }
  long pageOCR = 0;
  NConfigMethods::GetConfig(kr::config::kind::PDFPageOcr, &pageOCR);
  rules.reserveFirstPageOnly = pageOCR == 1;
  rules.byDocumentKind = false;
  rules.announceClosedPDF = false;
  rules.checkSaveFolderSpace = false;
  return saveFace(*this, face, rules, nullptr);
}
