// Combining the job's result files at the finish: the open PDF closed and,
// for a card-mode job of an extension application, the output rebuilt from
// the sheets' card files (one file per sheet); the card lists of the card
// application, the creator helper of the combiners, and the registered
// application's scan start with its helpers.
//
// The keyword writing into finished PDFs and the marker OCR of a finished
// file have no caller and are not part of this build.
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "KRCommonPaths.h"
#include "KRConfigKinds.h"
#include "KRLog.h"
#include "KROCRProcess.h"
#include "KRPDFWriter.h"
#include "KRScanController.h"
#include "KRScanControllerCombineTestSeam.h"
#include "KRScanControllerFinishSteps.h"
#include "KRTempFile.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;
using namespace kr::finish;

constexpr int kErrFileTooLarge = 36;
constexpr int kErrDiskFull = 38;
constexpr int kErrPageLimit = 40;
constexpr int kErrKeywordDiskFull = 85;
constexpr int kErrSearchableKeywordDiskFull = 83;
constexpr int kErrKeywordDiskFullPlain = 81;
constexpr int kErrCombineFailed = static_cast<int>(0xd0040028u);
constexpr char kCreatorProduct[] = "Korrivan Manager";

std::optional<uint64_t> g_freeSpaceForTesting;
std::optional<uint64_t> g_sizeLimitForTesting;

void consoleLine(int line, const char* function, int code, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, static_cast<uint32_t>(code), text);
}

QUrl urlOf(const fs::path& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  return QUrl::fromLocalFile(QString::fromStdString((ec ? file : absolute).string()));
}

bool existsOnDisk(const fs::path& file) {
  std::error_code ec;
  return !file.empty() && fs::exists(file, ec);
}

int freeSpaceOf(const QString& folder, uint64_t* freeBytes) {
  if (g_freeSpaceForTesting) {
    *freeBytes = *g_freeSpaceForTesting;
    return 0;
  }
  QUrl url = QUrl::fromLocalFile(folder);
  return GetVolumeInfo(&url, freeBytes);
}

uint64_t sizeLimit() { return g_sizeLimitForTesting.value_or(kKRPDFSizeLimit); }

// The file being rebuilt from one sheet's card files.
struct CardFile {
  KrSvcPDFDocRef doc = nullptr;
  int pages = 0;
  uint64_t size = 0;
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

int KRScanController::getBriskoFilesForPP() {
  const std::vector<KR_SHEET_IMG*> sheets = m_arrSheetImage.snapshot();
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
      if (!faces.empty()) m_arrBizTempFile.addGroup(std::move(faces));
    }
  }
  return 0;
}

int KRScanController::combineScanResultFiles() {
  std::string resultFolder;
  const bool haveResultFolder = GetTempFolder(resultFolder, "ResultFiles") == 0;
  if ((!haveResultFolder || m_arrSheetImgResultFilesPath.isEmpty()) && m_arrSheetImage.count() == 0) return 0;

  const bool extensionJob = isExtensionJob(*this);
  const long cards = cardMode(extensionJob);
  long firstIndex = 0;
  NConfigMethods::GetConfig(kr::config::kind::FileIndexStart, &firstIndex);
  m_s32FNameNum = static_cast<int32_t>(firstIndex - 1);

  // A job that ended on a PDF page has its file closed. (The page split,
  // colour and marker settings serve only the keyword paths.)
  bool searchable = false;
  QString searchableFolder;
  int err = 0;
  if (g_sFormat == 1) {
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
    if (last && last->urlPageFront == thumbnail) last->urlPageFront.clear();
    if (last && last->urlPageBack == thumbnail) last->urlPageBack.clear();
  }
  releaseSheetArray(false);
  return err;
}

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
  if (!QFileInfo(saveFolder).isDir()) {
    releaseSheetArray(false);
    return 0;
  }
  const QString freeFolder = searchable ? searchableFolder : saveFolder;
  const bool pdfJob = g_sFormat == 1;

  int err = 0;
  CardFile file;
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
      const int pagesPerFile = isTwoSidedSheet(*sheet) ? 2 : 1;
      for (const fs::path& face : {sheet->urlResultFront[1], sheet->urlResultBack[1]}) {
        if (err != 0 || !existsOnDisk(face)) continue;
        uint64_t freeBytes = 0;
        if ((err = freeSpaceOf(freeFolder, &freeBytes)) != 0) break;
        std::error_code ec;
        const uint64_t faceSize = fs::file_size(face, ec);
        KrSvcPDFSourceRef source = nullptr;
        if (KrSvcPDFOpenDocumentWithURL(face.string(), &source) != 0) continue;  // not a PDF: skipped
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
          if (const KrSvcErr st = KrSvcPDFAddPDFPageWithQuartz(file.doc, source, 0, nullptr, 0); st != 0) {
            char text[80];
            std::snprintf(text, sizeof text, "KrSvcPDFAddPDFPageWithQuartz return errno code %d", st);
            consoleLine(__LINE__, __func__, st, text);
          }
        }
        KrSvcPDFReleaseDocument(source);
        if (err != 0) break;
        ++file.pages;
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
    removeAndReleaseSheetImgForCombineCard(sheet);
    m_arrSheetImage.remove(sheet);
  }
  file.close();
  return err;
}

void KRScanController::redoPDFCreator(const QUrl& pdf, QVariantMap* dict, QString* creator) {
  if (pdf.isEmpty() || !dict || !creator) {
    consoleLine(__LINE__, __func__, 0, "redoPDFCreator fail");
    return;
  }
  KROCRProcess::redoPDFCreator(pdf.toLocalFile(), creator);
  dict->insert(QString::fromLatin1(kKrSvcPDFContextCreator), *creator);
}

uint32_t KRScanController::doExtAppScan(const KRAssociatedAPPParam&, const QString& bundleID) {
  if (bundleID.isEmpty()) return 153;
  if (!m_IsDeviceConnected.load()) return 6;
  // The registered application is looked up in the extension-application
  // list, which this manager does not search yet: it is not found.
  return 5;
}

void KRScanController::removeBizTempFileWithURL(const QUrl& url) {
  const fs::path target = url.toLocalFile().toStdString();
  if (target.empty()) return;
  m_arrBizTempFile.removeFirstGroupIf([&](const fs::path& file) {
    std::error_code ec;
    return fs::equivalent(file, target, ec);
  });
}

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
