// Sheet-image bookkeeping: the job's sheet records, their files and the
// temporary folders, the job thumbnail and the held A3 half.
//
// A sheet record names its files by path; "deleting" a file removes it from
// disk unless DELETE_FILE_MODE is set, "forgetting" it only clears the path.
// Position records are malloc'd by the crop processing and freed here. The
// records themselves belong to m_arrSheetImage, whose removal deletes them.
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "KRAppGlobals.h"
#include "KRLog.h"
#include "KRScanController.h"
#include "KRTempFile.h"
#include "KrSvcImgFrmwk.h"

namespace {

namespace fs = std::filesystem;

// The temporary subfolders a batch end removes, in this order. "CardModeFiles"
// is not among them: it outlives the batch.
constexpr const char* kBatchTempFolders[] = {"ScanFiles",          "DFCKFiles",      "ResultFiles", "CardModeResultFiles",
                                             "SearchablePDFFiles", "MarkerOCRFiles", "Mavlorin"};

void forgetFile(fs::path& file) { file.clear(); }

// Removes the file (a link is removed itself, never followed) unless
// DELETE_FILE_MODE keeps files, then forgets it. A file already gone is no error.
void deleteFile(fs::path& file) {
  if (!file.empty() && DELETE_FILE_MODE == 0) {
    std::error_code ec;
    fs::remove(file, ec);
  }
  file.clear();
}

void freePosition(void*& position) {
  std::free(position);
  position = nullptr;
}

// Deletes every card's three files, frees its position record and the card.
void deleteCards(KR_SHEET_IMG& sheet) {
  for (KR_MULTICROP_PIECE& card : sheet.arrPieces) {
    for (fs::path& file : card.url) deleteFile(file);
    freePosition(card.pCropPosition);
  }
  sheet.arrPieces.clear();
}

// Deletes all eight files of a sheet (original, temporary, card-mode and
// result files, front before back), both position records and its cards.
void deleteSheetFiles(KR_SHEET_IMG& sheet) {
  deleteFile(sheet.urlResultFront[2]);
  deleteFile(sheet.urlResultBack[2]);
  deleteFile(sheet.urlPageFront);
  deleteFile(sheet.urlPageBack);
  deleteFile(sheet.urlResultFront[1]);
  deleteFile(sheet.urlResultBack[1]);
  deleteFile(sheet.urlResultFront[0]);
  deleteFile(sheet.urlResultBack[0]);
  freePosition(sheet.pCropPositionFront);
  freePosition(sheet.pCropPositionBack);
  deleteCards(sheet);
}

void appendPresent(QList<QUrl>* files, const fs::path& file) {
  if (!file.empty()) files->append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace

uint32_t KRScanController::getSheetIMGFilesURL(QList<QUrl>* files, uint32_t type) {
  if (!files) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRScanErrMissing,
                    "getSheetIMGFilesURL fail,arrFilePath is nil or sheet Image count < 0");
    return kKRScanErrMissing;
  }
  for (KR_SHEET_IMG* sheet : m_arrSheetImage.snapshot()) {
    if (!sheet) continue;
    if (sheet->ucMultiCrop == 0) {
      switch (type) {
        case 0:
          appendPresent(files, sheet->urlResultFront[0]);
          appendPresent(files, sheet->urlResultBack[0]);
          break;
        case 1:
          appendPresent(files, sheet->urlPageFront);
          appendPresent(files, sheet->urlPageBack);
          break;
        case 2:
          appendPresent(files, sheet->urlResultFront[1]);
          appendPresent(files, sheet->urlResultBack[1]);
          if (sheet->bFrontBigPage || sheet->bBackBigPage) m_bBriskoHasBigPage.store(true);
          break;
        default:
          break;
      }
    } else if (sheet->ucMultiCrop == 1) {
      for (const KR_MULTICROP_PIECE& card : sheet->arrPieces) {
        switch (type) {
          case 0: appendPresent(files, card.url[2]); break;
          case 1: appendPresent(files, card.url[0]); break;
          case 2:
            appendPresent(files, card.url[1]);
            if (card.bBigPage) m_bBriskoHasBigPage.store(true);
            break;
          default: break;
        }
      }
    } else {
      return kKRScanErrMissing;
    }
  }
  return kKRScanResultOK;
}

void KRScanController::countDFCKOccurPages(uint32_t* heldBack, uint32_t* continued, uint32_t* repeated,
                                           uint32_t scanCount) {
  const std::vector<KR_SHEET_IMG*> sheets = m_arrSheetImage.snapshot();
  if (sheets.empty()) return;
  uint32_t held = 0, cont = 0, again = 0;
  for (const KR_SHEET_IMG* sheet : sheets) {
    if (!sheet) continue;
    if (sheet->siDFCKStatus == kKRSheetDoubleFeed) ++held;
    const bool inBatch = scanCount == 0 || static_cast<uint32_t>(sheet->siDFCKScanCount) == scanCount;
    if (!inBatch) continue;
    if (sheet->siDFCKStatus == kKRSheetRescan) ++cont;
    if (sheet->siDFCKStatus == kKRSheetScannedAgain) ++again;
  }
  if (heldBack) *heldBack = held;
  if (continued) *continued = cont;
  if (repeated) *repeated = again;
}

void KRScanController::setSheetIMGStatusWhenContinueScan() {
  for (KR_SHEET_IMG* sheet : m_arrSheetImage.snapshot())
    if (sheet) sheet->siDFCKStatus = kKRSheetKeptForContinue;
}

// The transfer thread's removal of a sheet whose image processing failed:
// only the record removed is touched, and it is removed by identity, since the
// scan thread may insert records before it meanwhile.
void KRScanController::removeSheetImageWithIndex(long index) {
  KR_SHEET_IMG* sheet = m_arrSheetImage.at(index);
  if (!sheet) return;
  forgetFile(sheet->urlResultFront[2]);
  forgetFile(sheet->urlResultBack[2]);
  forgetFile(sheet->urlPageFront);
  forgetFile(sheet->urlPageBack);
  forgetFile(sheet->urlResultFront[0]);
  forgetFile(sheet->urlResultBack[0]);
  deleteFile(sheet->urlResultFront[1]);
  deleteFile(sheet->urlResultBack[1]);
  freePosition(sheet->pCropPositionFront);
  freePosition(sheet->pCropPositionBack);
  for (KR_MULTICROP_PIECE& card : sheet->arrPieces) {
    for (fs::path& file : card.url) forgetFile(file);
    freePosition(card.pCropPosition);
  }
  sheet->arrPieces.clear();
  m_arrSheetImage.remove(sheet);
}

void KRScanController::cleanSheetArray() {
  for (long i = 0; static_cast<size_t>(i) < m_arrSheetImage.count();) {
    KR_SHEET_IMG* sheet = m_arrSheetImage.at(i);
    const bool empty = sheet && sheet->urlPageFront.empty() && sheet->urlPageBack.empty() &&
                       !sheet->bFrontBlank && !sheet->bBackBlank;
    if (!empty) {
      ++i;
      continue;
    }
    deleteSheetFiles(*sheet);
    m_arrSheetImage.remove(sheet);  // the next sheet moves up to position i
  }
}

void KRScanController::releaseSheetArray(bool removeFolders) {
  while (m_arrSheetImage.count() > 0) {
    KR_SHEET_IMG* sheet = m_arrSheetImage.at(0);
    if (!sheet) {
      m_arrSheetImage.removeAt(0);
      continue;
    }
    deleteSheetFiles(*sheet);
    m_arrSheetImage.remove(sheet);
  }
  if (!removeFolders) return;
  for (const char* folder : kBatchTempFolders) {
    // The folder is made when missing, as the temporary-folder service does
    // for every look-up; DELETE_FILE_MODE keeps it.
    std::string path;
    if (GetTempFolder(path, folder) != 0 || DELETE_FILE_MODE != 0) continue;
    if (const int st = DeleteTempFolder(folder); st != 0)
      ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st), "remove temporary folder failed");
  }
}

void KRScanController::removeAndReleaseSheetImgForCombineCard(KR_SHEET_IMG* sheet) {
  if (!sheet) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRScanErrMissing,
                    "removeAndReleaseSheetImgForCombineCard fail, sheet Image is nil.");
    return;
  }
  // Card-mode files outlive the combination only in quick-launch mode without
  // an extension application (without a hub the edition's quick-launch mode is on).
  const uint8_t pickPane = m_pUIController ? m_pUIController->m_bPickPane : 1;
  const bool deleteCardMode = pickPane != 1 || m_bExtAppScan || m_nExtAppIndex != 0;

  deleteFile(sheet->urlPageFront);
  deleteFile(sheet->urlPageBack);
  if (deleteCardMode) {
    deleteFile(sheet->urlResultFront[1]);
    deleteFile(sheet->urlResultBack[1]);
  } else {
    forgetFile(sheet->urlResultFront[1]);
    forgetFile(sheet->urlResultBack[1]);
  }
  // The result files are the delivered output: kept.
  forgetFile(sheet->urlResultFront[0]);
  forgetFile(sheet->urlResultBack[0]);
  deleteFile(sheet->urlResultFront[2]);
  deleteFile(sheet->urlResultBack[2]);
  freePosition(sheet->pCropPositionFront);
  freePosition(sheet->pCropPositionBack);
  for (KR_MULTICROP_PIECE& card : sheet->arrPieces) {
    deleteFile(card.url[0]);
    forgetFile(card.url[1]);
    forgetFile(card.url[2]);
    freePosition(card.pCropPosition);
  }
  sheet->arrPieces.clear();
}

void KRScanController::releaseThumbNailImg() {
  fs::path file;
  {
    std::lock_guard<std::mutex> lock(m_thumbNailLock);
    if (m_urlThumbNail.isEmpty()) return;
    file = m_urlThumbNail.toLocalFile().toStdString();
    m_urlThumbNail.clear();
    m_urlThumbNailForErrWnd.clear();
  }
  deleteFile(file);
}

void KRScanController::setA3Image(KRIMG* image, ImageDescriptionHandle description) {
  if (m_pImgPreviousFace && m_pImgPreviousFace != image) KrSvcDisposeKRIMG(m_pImgPreviousFace);
  m_pImgPreviousFace = image;
  // Copied before the held one goes, so a caller handing back the held handle
  // still gets a copy of it.
  ImageDescriptionHandle copy = description ? KrSvcCopyImageDescription(description) : nullptr;
  if (copy) KrSvcHLock(copy);
  if (m_hPreviousFace) {
    KrSvcHUnlock(m_hPreviousFace);
    KrSvcDisposeHandle(m_hPreviousFace);
  }
  m_hPreviousFace = copy;
}

void KRScanController::releaseA3Image() {
  if (m_pImgPreviousFace) KrSvcDisposeKRIMG(m_pImgPreviousFace);
  m_pImgPreviousFace = nullptr;
  if (m_hPreviousFace) {
    KrSvcHUnlock(m_hPreviousFace);
    KrSvcDisposeHandle(m_hPreviousFace);
  }
  m_hPreviousFace = nullptr;
}
