// Combining the job's result files at the finish: the open PDF closed and,
// for a card-mode job of an extension application, the output rebuilt from
// the sheets' card files (one file per sheet); the output rebuilt from the
// crop tool's edited result files; the card lists of the card application,
// the creator helper of the combiners, and the registered application's scan
// start with its helpers.
//
// The keyword writing into finished PDFs and the marker OCR of a finished
// file have no caller and are not part of this build.
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "KRCommonPaths.h"
#include "KRConfigKinds.h"
#include "KRLog.h"
#include "KROCRProcess.h"
#include "KRPDFWriter.h"
#include "KRScanController.h"
#include "KRScanControllerCombineTestSeam.h"
#include "KRScanControllerFaceOutputInternal.h"
#include "KRScanControllerFinishSteps.h"
#include "KRTempFile.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;
using namespace kr::finish;

// Job errors of the two combiners. combineScanResultFiles passes 36, 38 and 40 through unchanged;
// 48 is set in combineCropResultFiles, whose result goes back to its caller without that mapping.
constexpr int kErrFileTooLarge = 36;
constexpr int kErrDiskFull = 38;
constexpr int kErrPageLimit = 40;
constexpr int kErrJobTooLarge = 48;
// A page setting from 1 to 9998 splits the output. 0, a negative value and 9999 or more mean one
// unsplit file, which combineCropResultFiles ends with kErrPageLimit when a page after the 1000th
// is due.
constexpr int kPagesWithoutSplit = 9999;
constexpr int kPageLimitWithoutSplit = 1000;
// Bytes added to the size estimate of a searchable page on top of its source file, see
// combineCropResultFiles.
constexpr uint64_t kSearchableReserve = 102400;
constexpr int kErrKeywordDiskFull = 85;
constexpr int kErrSearchableKeywordDiskFull = 83;
constexpr int kErrKeywordDiskFullPlain = 81;
// The value does not fit a positive int and becomes -805044184; the cast back to uint32_t at the
// end of combineCropResultFiles restores 0xd0040028.
constexpr int kErrCombineFailed = static_cast<int>(0xd0040028u);
constexpr char kCreatorProduct[] = "Korrivan Manager";

// Overrides for tests. While one is empty, the real volume, the built-in limit or doScan is used.
std::optional<uint64_t> g_freeSpaceForTesting;
std::optional<uint64_t> g_sizeLimitForTesting;
std::function<void(uint32_t, bool)> g_extAppScanStartForTesting;

void consoleLine(int line, const char* function, int code, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, static_cast<uint32_t>(code), text);
}

// Makes the path absolute first, because a relative path gives a relative URL that depends on the
// working directory. If that fails, the path is used as it was given.
QUrl urlOf(const fs::path& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  return QUrl::fromLocalFile(QString::fromStdString((ec ? file : absolute).string()));
}

// An empty path and a failed look-up both count as "not there", so callers can pass unset sheet
// paths without a check of their own.
bool existsOnDisk(const fs::path& file) {
  std::error_code ec;
  return !file.empty() && fs::exists(file, ec);
}

// Returns 0 on success, otherwise the code of GetVolumeInfo. A test value is answered before the
// folder is looked at, so the folder need not exist then.
int freeSpaceOf(const QString& folder, uint64_t* freeBytes) {
  if (g_freeSpaceForTesting) {
    *freeBytes = *g_freeSpaceForTesting;
    return 0;
  }
  QUrl url = QUrl::fromLocalFile(folder);
  return GetVolumeInfo(&url, freeBytes);
}

uint64_t sizeLimit() { return g_sizeLimitForTesting.value_or(kKRPDFSizeLimit); }

// Empty URLs are skipped and a file that cannot be removed is passed over, since the error code is
// dropped.
void removeFiles(const QList<QUrl>& files) {
  for (const QUrl& file : files) {
    std::error_code ec;
    if (!file.isEmpty()) fs::remove(file.toLocalFile().toStdString(), ec);
  }
}

// Moves `from` to `to`, copying across file systems.
bool moveFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Just the cross-device error leads to the copy; any other rename failure would hit the copy too
  // or hide the real cause.
  if (ec != std::errc::cross_device_link) return false;
  // Unlike rename, a copy without options fails when the target exists. combineCropResultFiles
  // deletes the earlier outputs before it reuses their names, which keeps the targets free.
  if (!fs::copy_file(from, to, fs::copy_options::none, ec)) return false;
  // The copy is complete at this point, so a source that cannot be removed still counts as moved.
  fs::remove(from, ec);
  return true;
}

// The file being rebuilt from one sheet's card files.
struct CardFile {
  // Owned by this struct and null while no file is open; close() ends it.
  KrSvcPDFDocRef doc = nullptr;
  int pages = 0;
  // Sum of the source files' sizes, an estimate made before the pages are written, not the size of
  // the output on disk.
  uint64_t size = 0;
  // Can be called repeatedly: the second call finds no document and just resets the counters. The
  // rebuild relies on this, closing after the last page, after the sheet and once more at the end.
  void close() {
    if (doc) ::PDF_End(&doc);
    doc = nullptr;
    pages = 0;
    size = 0;
  }
};

}  // namespace

void KRSetCombineFreeSpaceForTesting(std::optional<uint64_t> freeBytes) { g_freeSpaceForTesting = freeBytes; }
void KRSetCombineSizeLimitForTesting(std::optional<uint64_t> limit) { g_sizeLimitForTesting = limit; }
void KRSetExtAppScanStartForTesting(std::function<void(uint32_t, bool)> start) {
  g_extAppScanStartForTesting = std::move(start);
}

// Rebuilds m_arrBizTempFile from the card-mode files (index 1) of the sheets. A sheet cropped into
// cards gives one group per card, another sheet one group with its front and back together. With 3
// cards on one sheet and a two-sided second sheet the list gets 4 groups.
int KRScanController::getBriskoFilesForPP() {
  const std::vector<KR_SHEET_IMG*> sheets = m_arrSheetImage.snapshot();
  // Without sheets the existing list is left as it is; it is cleared after this test.
  if (sheets.empty()) return 0;
  m_arrBizTempFile.clear();
  for (const KR_SHEET_IMG* sheet : sheets) {
    if (!sheet) continue;
    if (sheet->ucMultiCrop == 1) {
      for (const KR_MULTICROP_PIECE& card : sheet->arrPieces)
        if (!card.url[1].empty()) m_arrBizTempFile.addGroup({fs::absolute(card.url[1])});
    } else if (sheet->ucMultiCrop == 0) {
      std::vector<fs::path> faces;
      for (const fs::path& face : {sheet->urlResultFront[1], sheet->urlResultBack[1]})
        if (existsOnDisk(face)) faces.push_back(fs::absolute(face));
      // A sheet with neither face on disk adds no group, so the list holds no empty ones.
      if (!faces.empty()) m_arrBizTempFile.addGroup(std::move(faces));
    }
  }
  return 0;
}

// Finish step for card mode. It closes the open PDF, has rebuildCardModeFiles write the output
// anew from the sheets' card files, and turns that function's errors into the codes the finish
// reports. On an error the remaining sheets are released here; on success they are left to the
// caller or were already consumed by the rebuild.
int KRScanController::combineScanResultFiles() {
  std::string resultFolder;
  const bool haveResultFolder = GetTempFolder(resultFolder, "ResultFiles") == 0;
  // There is work when sheets exist, or when edited results exist and the result folder can be
  // had. Otherwise the job ends without an error.
  if ((!haveResultFolder || m_arrSheetImgResultFilesPath.isEmpty()) && m_arrSheetImage.count() == 0) return 0;

  const bool extensionJob = isExtensionJob(*this);
  const long cards = cardMode(extensionJob);
  long firstIndex = 0;
  NConfigMethods::GetConfig(kr::config::kind::FileIndexStart, &firstIndex);
  // The counter stands one below the configured start: a start of 5 gives 4, a start of 0 gives
  // -1.
  m_s32FNameNum = static_cast<int32_t>(firstIndex - 1);

  // A job that ended on a PDF page has its file closed. (The page split,
  // colour and marker settings serve only the keyword paths.)
  bool searchable = false;
  QString searchableFolder;
  int err = 0;
  if (g_sFormat == 1) {
    // Closed before the rebuild, which deletes the files listed so far; the open one may be among
    // them.
    closeOpenPDF(*this);
    searchable = readSetting(extensionJob, 12, 23) != 0;
    if (searchable) {
      std::string folder;
      err = GetTempFolder(folder, "SearchablePDFFiles");
      searchableFolder = QString::fromStdString(folder);
    }
  }

  // Card mode: the output is rebuilt from the card files.
  if (err == 0 && cards != 0) err = rebuildCardModeFiles(searchable, searchableFolder);

  // The combiners' errors as the finish reports them.
  switch (err) {
    // These codes mean the same to the finish as to the rebuild and pass unchanged. Codes from the
    // folder, name, volume and PDF_Start calls have no meaning of their own there and fall to the
    // default, which folds them into kErrCombineFailed.
    case 0:
    case kErrFileTooLarge:
    case kErrDiskFull:
    case kErrPageLimit:
      break;
    case kErrKeywordDiskFull:
      err = searchable && m_bDoSearchablePDFEnd ? kErrSearchableKeywordDiskFull : kErrKeywordDiskFullPlain;
      break;
    default:
      err = kErrCombineFailed;
      break;
  }
  if (err == 0) return 0;
  m_bCombineDFCKFileErr = true;
  // The thumbnail outlives the sheets it came from.
  if (const size_t count = m_arrSheetImage.count(); count > 0 && !m_urlThumbNail.isEmpty()) {
    KR_SHEET_IMG* last = m_arrSheetImage.at(static_cast<long>(count) - 1);
    const fs::path thumbnail = m_urlThumbNail.toLocalFile().toStdString();
    // Clearing the path that equals the thumbnail makes the sheet forget that file before
    // releaseSheetArray runs below. The comparison is by path text, so both must be spelled alike.
    if (last && last->urlPageFront == thumbnail) last->urlPageFront.clear();
    if (last && last->urlPageBack == thumbnail) last->urlPageBack.clear();
  }
  releaseSheetArray(false);
  return err;
}

// Replaces the output with files made from the card files, consuming the sheets from the front of
// the list. Cards and JPEG faces are listed as they are, PDF faces are joined into one file per
// sheet. Of the two lists, m_ArrayFilesURL gets the file written here; in a searchable job that
// lies in the temporary folder and m_aFileURL gets its later name in the save folder.
int KRScanController::rebuildCardModeFiles(bool searchable, const QString& searchableFolder) {
  for (const QList<QUrl>* list : {&m_ArrayFilesURL, &m_aFileURL})
    for (const QUrl& file : *list) {
      std::error_code ec;
      fs::remove(file.toLocalFile().toStdString(), ec);
    }
  m_ArrayFilesURL.clear();
  m_aFileURL.clear();

  QString saveFolder;
  if (const int st = getSaveFolder(&saveFolder); st != 0) return st;
  // A save folder that is missing or no directory ends the rebuild with 0 and empty lists, after
  // the sheets are released.
  if (!QFileInfo(saveFolder).isDir()) {
    releaseSheetArray(false);
    return 0;
  }
  // Free space is measured on the volume that receives the PDF: the temporary folder for
  // searchable output, the save folder otherwise.
  const QString freeFolder = searchable ? searchableFolder : saveFolder;
  const bool pdfJob = g_sFormat == 1;

  int err = 0;
  CardFile file;
  // Each round takes entry 0 and removes it, null entries included, so the loop ends when the list
  // is empty. An error stops it after the current sheet, and the sheets behind that one stay for
  // combineScanResultFiles to release.
  while (err == 0 && m_arrSheetImage.count() > 0) {
    KR_SHEET_IMG* sheet = m_arrSheetImage.at(0);
    if (!sheet) {
      m_arrSheetImage.removeAt(0);
      continue;
    }
    if (sheet->ucMultiCrop == 1) {
      for (const KR_MULTICROP_PIECE& card : sheet->arrPieces)
        if (!card.url[1].empty()) m_ArrayFilesURL.append(urlOf(card.url[1]));
    } else if (!pdfJob) {
      // A JPEG job hands the card files on as they are; the sheet forgets
      // them, so that its release below keeps them.
      for (fs::path* face : {&sheet->urlResultFront[1], &sheet->urlResultBack[1]}) {
        if (!existsOnDisk(*face)) continue;
        m_ArrayFilesURL.append(urlOf(*face));
        face->clear();
      }
    } else {
      // Front and back of a two-sided sheet share one file. If just one face yields a page, the
      // file is closed after the loop with that single page.
      const int pagesPerFile = isTwoSidedSheet(*sheet) ? 2 : 1;
      for (const fs::path& face : {sheet->urlResultFront[1], sheet->urlResultBack[1]}) {
        if (err != 0 || !existsOnDisk(face)) continue;
        uint64_t freeBytes = 0;
        if ((err = freeSpaceOf(freeFolder, &freeBytes)) != 0) break;
        std::error_code ec;
        const uint64_t faceSize = fs::file_size(face, ec);
        KrSvcPDFSourceRef source = nullptr;
        // The skip leaves file.pages unchanged, so when the front cannot be opened the back still
        // starts the file.
        if (KrSvcPDFOpenDocumentWithURL(face.string(), &source) != 0) continue;  // not a PDF: skipped
        // No page yet means no file is open: names are fetched, the space is checked and the
        // document is started. Each step runs only while err is 0, and the lists are extended
        // last, so a file that could not be started is not listed.
        if (file.pages == 0) {
          QUrl saveName, target;
          if ((err = getFileName(&saveName, QUrl::fromLocalFile(saveFolder), false)) == 0 && searchable)
            err = getFileName(&target, QUrl::fromLocalFile(searchableFolder), true);
          if (err == 0 && !searchable) target = saveName;
          file.size += faceSize;
          if (err == 0 && file.size > freeBytes) err = kErrDiskFull;
          if (err == 0) err = PDF_Start(&target, &file.doc);
          if (err == 0) {
            m_ArrayFilesURL.append(target);
            if (searchable)
              m_aFileURL.append(saveName);
            else
              m_strMutableComment = QString::fromLatin1(kCreatorProduct);
            redoPDFCreator(urlOf(face), &m_dicPDFCreator, &m_strMutableComment);
            KrSvcPDFSetPDFAttributeWithQuartz(file.doc, kKrSvcPDFContextCreator, m_strMutableComment.toStdString());
          }
        } else {
          file.size += faceSize;
          if (file.size > freeBytes) err = kErrDiskFull;
        }
        if (err == 0) {
          // A page that cannot be added is logged and the rebuild goes on with err still 0,
          // whereas combineCropResultFiles ends with kErrCombineFailed in that case.
          if (const KrSvcErr st = KrSvcPDFAddPDFPageWithQuartz(file.doc, source, 0, nullptr, 0); st != 0) {
            char text[80];
            std::snprintf(text, sizeof text, "KrSvcPDFAddPDFPageWithQuartz return errno code %d", st);
            consoleLine(__LINE__, __func__, st, text);
          }
        }
        // Released before err is looked at, so the source is freed on the error path as well.
        KrSvcPDFReleaseDocument(source);
        if (err != 0) break;
        ++file.pages;
        // Tested after the page went in. Under a limit of 1 GiB, faces of 600 and 500 MiB pass the
        // first round and end with kErrFileTooLarge in the second.
        if (file.size > sizeLimit()) {
          err = kErrFileTooLarge;
          break;
        }
        if (file.pages >= pagesPerFile)
          file.close();
        else
          --m_s32FNameNum;
      }
      // Every sheet becomes its own file.
      file.close();
    }
    // The breaks above leave just the face loop, so this also runs for the sheet that failed.
    removeAndReleaseSheetImgForCombineCard(sheet);
    m_arrSheetImage.remove(sheet);
  }
  file.close();
  return err;
}

// The crop tool's edited result files (m_arrSheetImgResultFilesPath, in
// order) become the job's output again: the earlier output files are deleted
// and their names reused, PDF pages are drawn into files of the split size,
// JPEG files are moved to their output names.
uint32_t KRScanController::combineCropResultFiles() {
  // Set before any early return, so it records that the step was reached, not that files were
  // written.
  m_bCropCombined = true;
  // No edited result is left, so the whole output goes, with both lists and the groups for later
  // processing.
  if (m_arrSheetImgResultFilesPath.isEmpty()) {
    removeFiles(m_ArrayFilesURL);
    removeFiles(m_aFileURL);
    m_ArrayFilesURL.clear();
    m_aFileURL.clear();
    m_arrBizTempFile.clear();
    return 0;
  }
  const bool extensionJob = isExtensionJob(*this);
  if (extensionJob && cardMode(extensionJob) != 0) return 0;

  {
    // The lock covers just the assignment; m_urlThumbNailForErrWnd is written under it here, in
    // the loop below and in modifySheetImgFromIndexToEnd.
    std::lock_guard<std::mutex> lock(m_thumbNailLock);
    m_urlThumbNailForErrWnd = QUrl();
  }
  // The earlier output goes; its names are reused in order.
  const QList<QUrl> earlier = m_ArrayFilesURL;
  // Copies, because m_ArrayFilesURL grows during the loop and is replaced at its end, while the
  // old names must stay available by index.
  const QList<QUrl> earlierCompanions = m_aFileURL;
  removeFiles(earlier);
  m_u32ScanFileSize = 0;

  const bool pdfJob = g_sFormat == 1;
  // JPEG keeps these values, so each source becomes an output file of its own.
  int pagesPerFile = 1;
  bool split = true;
  if (pdfJob) {
    long pages = 0;
    if (extensionJob) {
      int value = 0;
      if (KRExtAppConfigIface* config = extAppConfig(); config && config->getIntConfig(kr::scan::faceout::kExtAppKindSplitPages, &value) == 0)
        pages = value;
    } else {
      long fileSplit = 0;
      NConfigMethods::GetConfig(kr::config::kind::FileSplit, &fileSplit);
      if (fileSplit != 0) NConfigMethods::GetConfig(kr::config::kind::SplitPageNumber, &pages);
    }
    // A setting of 25 starts a new file at the 26th page. With 0 the file is unsplit, and the page
    // limit ends the job long before 9999 pages are reached.
    split = pages > 0 && pages < kPagesWithoutSplit;
    pagesPerFile = split ? static_cast<int>(pages) : kPagesWithoutSplit;
  }
  const bool searchable = pdfJob && readSetting(extensionJob, 12, kr::config::kind::PDFSearchable) != 0;
  long pageOCR = 0;
  NConfigMethods::GetConfig(kr::config::kind::PDFPageOcr, &pageOCR);

  QList<QUrl> temporaries;
  getSheetIMGFilesURL(&temporaries, 1);
  // The list is emptied and filled again as the sources are handled, so after an error it names
  // just those that made it into the output.
  const QStringList results = m_arrSheetImgResultFilesPath;
  m_arrSheetImgResultFilesPath.clear();

  QList<QUrl> outputs, companions;
  KrSvcPDFDocRef doc = nullptr;
  int pagesInFile = 0;
  uint64_t fileSize = 0, jobSize = 0;
  // Index of the next earlier name to reuse; once it reaches the end of the list, getFileName
  // supplies new names.
  qsizetype reuse = 0;
  qsizetype handled = 0;
  // True from the start of an output file until its first page is in. An error in between means
  // the file is empty and is removed after the loop.
  bool justStarted = false;
  int err = 0;

  QString saveFolder, outFolder;
  err = getSaveFolder(&saveFolder);
  if (err == 0 && searchable) {
    std::string folder;
    err = GetTempFolder(folder, "SearchablePDFFiles");
    outFolder = QString::fromStdString(folder);
  } else {
    outFolder = saveFolder;
  }

  // A break skips the increment, so handled is then the number of sources completed: if the third
  // one fails, it is 2, which becomes m_u32PageCnt.
  for (; err == 0 && handled < results.size(); ++handled) {
    const fs::path source = results[handled].toStdString();
    justStarted = false;
    if (pdfJob && !split && pagesInFile >= kPageLimitWithoutSplit) {
      err = kErrPageLimit;
      break;
    }
    // A full file is closed when the next source arrives, not after its last page. The last file
    // is therefore closed after the loop.
    if (pagesInFile >= pagesPerFile) {
      if (doc) ::PDF_End(&doc);
      doc = nullptr;
      pagesInFile = 0;
      fileSize = 0;
    }
    if (pagesInFile == 0) {
      QUrl target, companion;
      if (reuse < earlier.size()) {
        target = earlier[reuse];
        if (searchable && reuse < earlierCompanions.size()) companion = earlierCompanions[reuse];
        ++reuse;
      } else if ((err = getFileName(&target, QUrl::fromLocalFile(outFolder), searchable)) != 0) {
        break;
      }
      if (searchable && companion.isEmpty()) {
        // Listed for the name look-up until the lists are replaced below.
        m_ArrayFilesURL.append(target);
        if ((err = getFileName(&companion, QUrl::fromLocalFile(saveFolder), false)) != 0) break;
      }
      if (pdfJob) {
        if ((err = PDF_Start(&target, &doc)) != 0) break;
        m_strMutableComment = QString::fromLatin1(kCreatorProduct);
      }
      outputs.append(target);
      if (searchable) companions.append(companion);
      justStarted = true;
      if (!pdfJob) m_ArrayFilesURL.append(target);  // taken for the next JPEG name
    }

    std::error_code ec;
    uint64_t size = fs::file_size(source, ec);
    // On failure file_size returns the largest value of its type, which would wrap the sums; the
    // source counts as 0 instead.
    if (ec) size = 0;
    // With pageOCR at 0 each page gets the reserve, otherwise just the first page of a file. A
    // three-page file then counts 307200 or 102400 bytes extra.
    if (searchable && (pageOCR == 0 || pagesInFile == 0)) size += kSearchableReserve;
    fileSize += size;
    jobSize += size;
    // The file is tested before the job, both against the same limit. With 1 GiB, a single file of
    // 1100 MiB gives kErrFileTooLarge, while two split files of 600 MiB give kErrJobTooLarge at
    // the second.
    if (fileSize > sizeLimit()) {
      err = kErrFileTooLarge;
      break;
    }
    if (jobSize > sizeLimit()) {
      err = kErrJobTooLarge;
      break;
    }
    uint64_t freeBytes = 0;
    // A failed space query counts as too little space. Searchable output needs the room twice, in
    // the temporary folder and in the save folder.
    bool enough = freeSpaceOf(outFolder, &freeBytes) == 0 && freeBytes >= fileSize;
    if (enough && searchable) enough = freeSpaceOf(saveFolder, &freeBytes) == 0 && freeBytes >= fileSize;
    if (!enough) {
      consoleLine(__LINE__, __func__, kErrDiskFull, "combineCropResultFiles is fail,Disk space is not enough");
      err = kErrDiskFull;
      break;
    }

    const QUrl output = outputs.last();
    if (pdfJob) {
      redoPDFCreator(urlOf(source), &m_dicPDFCreator, &m_strMutableComment);
      KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, m_strMutableComment.toStdString());
      KrSvcPDFSourceRef page = nullptr;
      if (KrSvcPDFOpenDocumentWithURL(source.string(), &page) != 0 || !page) {
        err = kErrCombineFailed;
        break;
      }
      const KrSvcErr st = KrSvcPDFAddPDFPageWithQuartz(doc, page, 0, nullptr, 0);
      KrSvcPDFReleaseDocument(page);
      if (st != 0) {
        err = kErrCombineFailed;
        break;
      }
      m_arrSheetImgResultFilesPath.append(results[handled]);
    } else {
      if (!moveFile(source, output.toLocalFile().toStdString())) {
        err = kErrCombineFailed;
        break;
      }
      // The source is gone after the move, so the list takes the output's path; PDF sources stay
      // where they are and keep their entry.
      m_arrSheetImgResultFilesPath.append(output.toLocalFile());
    }
    justStarted = false;
    ++pagesInFile;
    // temporaries runs parallel to the results by index. If it is shorter, the last thumbnail
    // stays.
    if (handled < temporaries.size()) {
      std::lock_guard<std::mutex> lock(m_thumbNailLock);
      m_urlThumbNailForErrWnd = temporaries[handled];
    }
    // jobSize has passed the size check, 1 GiB by default, so the narrowing keeps its value.
    m_u32ScanFileSize = static_cast<uint32_t>(jobSize);
  }

  // Ended before an empty file is removed below, so the document is not open on a deleted file.
  if (doc) ::PDF_End(&doc);
  if (err != 0 && justStarted && !outputs.isEmpty()) {
    // The file started for the page that failed holds nothing.
    removeFiles({outputs.last()});
    outputs.removeLast();
    if (searchable && !companions.isEmpty()) companions.removeLast();
  }
  // Replaced on failure too, which leaves the lists naming the files that were really written.
  m_ArrayFilesURL = outputs;
  if (searchable) m_aFileURL = companions;
  if (err == 0) return 0;
  m_u32PageCnt = static_cast<uint32_t>(handled);  // the files handled before the one that failed
  consoleLine(__LINE__, __func__, err, "combineCropResultFiles is failed,end");
  return static_cast<uint32_t>(err);
}

// KROCRProcess rewrites the creator in place from the given PDF; the result is then stored in the
// dictionary as well, so text and dictionary agree. With an empty URL or a null argument both stay
// unchanged.
void KRScanController::redoPDFCreator(const QUrl& pdf, QVariantMap* dict, QString* creator) {
  if (pdf.isEmpty() || !dict || !creator) {
    consoleLine(__LINE__, __func__, 0, "redoPDFCreator fail");
    return;
  }
  KROCRProcess::redoPDFCreator(pdf.toLocalFile(), creator);
  dict->insert(QString::fromLatin1(kKrSvcPDFContextCreator), *creator);
}

// Starts a scan for a registered application after a chain of checks, each with its own code: 153
// no identifier, 4 settings file of another application, 6 no device, 5 application not found or
// unknown scan kind, 1 monitor not idle. 0 means the start was requested, not that the scan
// succeeded.
uint32_t KRScanController::doExtAppScan(const KRAssociatedAPPParam& param, const QString& bundleID) {
  if (bundleID.isEmpty()) return 153;
  // The hub's settings file is named after the application it launched:
  // "<bundle identifier>.<kind>.<extension>".
  QString name = m_pUIController ? QFileInfo(m_pUIController->getExtAppPlistPath()).fileName() : QString();
  // Drops the last two dotted parts: "com.example.app.kind.plist" becomes "com.example.app". A dot
  // at position 0 is not cut, so a name never becomes empty this way.
  for (int i = 0; i < 2; ++i)
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0) name.truncate(dot);
  // Also catches a missing UI controller: the name is empty then and bundleID is not, so
  // m_pUIController can be used without a check below.
  if (name != bundleID) return 4;
  if (!m_IsDeviceConnected.load()) return 6;
  uint32_t index = 0;
  if (!checkExAppLocat(param, &index, bundleID) || index == 0) return 5;
  // The status is refreshed first, so the test sees the present state and not the one of the last
  // update.
  m_pUIController->updateMonitorStatus();
  if (m_pUIController->m_MonitorStatus.load() != kKRMonitorStatusIdle) return 1;
  if (param.second >= 2) return 5;
  // Reset after the last refusal, so a rejected request leaves the flag and the paper count of a
  // running job alone.
  m_bScanCanceled.store(false);
  m_ulScannedPaperCount.store(0);
  // A second value of 0 gives scan type 0 and a value of 1 gives type 2; higher values were
  // refused above.
  const uint32_t scanType = param.second == 1 ? 2 : 0;
  if (g_extAppScanStartForTesting)
    g_extAppScanStartForTesting(scanType, false);
  else
    doScan(scanType, false);
  return 0;
}

void KRScanController::removeBizTempFileWithURL(const QUrl& url) {
  const fs::path target = url.toLocalFile().toStdString();
  if (target.empty()) return;
  // fs::equivalent compares the files themselves, so links and other spellings match. It reports
  // an error and false for a missing file, so this must run while the file still exists.
  m_arrBizTempFile.removeFirstGroupIf([&](const fs::path& file) {
    std::error_code ec;
    return fs::equivalent(file, target, ec);
  });
}

// Uses just the file name of the source: "/a/b/scan.pdf" gives "scan.pdf" in the .Korrivan folder
// of the home directory. A file already there is deleted, so sources with the same name from
// different folders share one path and the later call clears it.
int KRScanController::GetMakeSearchableFileName(QUrl* out, const QUrl& source) {
  if (!out) return 0;
  QString home;
  CreateUserHomeFolderPath(&home);
  const QString path = home + QStringLiteral("/.Korrivan/") + QFileInfo(source.toLocalFile()).fileName();
  std::error_code ec;
  fs::remove(path.toStdString(), ec);
  *out = QUrl::fromLocalFile(path);
  return 0;
}
