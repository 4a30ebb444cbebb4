// The searchable-PDF finishing and its file moves.
//
// A job that made searchable PDFs keeps two lists, position by position:
// m_aFileURL, the plain PDFs the per-face output wrote into the temporary
// folder "SearchablePDFFiles", and m_ArrayFilesURL, the names of the
// searchable files the searchable-PDF thread writes. The finish steps call
// this file to repair the name list, to report an OCR error and deliver the
// plain files that have no searchable copy, to put plain files under the
// searchable names, to delete the plain files and their folder, and to end
// the job. Main thread only; the searchable-PDF thread has ended by then,
// except when the OCR progress window cannot open (DoCreatThreadError, which
// reads the name list under g_OCRResultLock) and for the user's stop
// (DoCancelSearchablePDF, which only signals the thread).
//
// No file operation stops the finishing: a failure is logged and the next
// file is handled. Where a plain file takes the place of a searchable one
// and no copy can be made (no room, for one), the plain file itself is
// renamed to that name: both live in the manager's temporary folder, so the
// rename needs no room and no page is lost. DELETE_FILE_MODE keeps every
// file and folder this file would delete.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QVariantList>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "KRAppGlobals.h"
#include "KRCommonFiles.h"
#include "KRConsoleLog.h"
#include "KRLocalizedString.h"
#include "KRMVBundleController.h"
#include "KRMonitorSend.h"
#include "KRMsgNotify.h"
#include "KROCRProcess.h"
#include "KRPlugInSendTrace.h"
#include "KRScanController.h"
#include "KRScanControllerSaveCopy.h"
#include "KRScanControllerSearchableTestSeam.h"
#include "KRTempFile.h"
#include "KrFourCC.h"
#include "KrStringFormat.h"
#include "KrSvcPDFMaker.h"

namespace {

namespace fs = std::filesystem;

// OCR errors with a message of their own.
constexpr uint32_t kOCRErrorEngineStart = 148;
constexpr uint32_t kOCRErrorNoSpace = 149;
// The error the combiner reports for a multi-feed file it could not make.
constexpr uint32_t kCombineDFCKFileError = 83;
// What the engine alert shows when the searchable job recorded no code.
constexpr int kSearchPDFErrorDefault = -51;

const QString kTitleKey = QStringLiteral("QorKrMon");
const QString kEngineErrorKey = QStringLiteral("FailToInitOCREngine");
const QString kNoSpaceKey = QStringLiteral("AlertWindowContext_OCRError");
const QString kUnknownErrorKey = QStringLiteral("OCRErrorUnknowContext");
const QString kHelpKey = QStringLiteral("AlertFailToInitOCREngineURL");

bool realCopy(const QString& from, const QString& to) { return QFile::copy(from, to); }
KRSearchableCopyStep g_copyStep = realCopy;

void logLine(int line, const char* function, const QString& text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text.toUtf8().constData());
}

void postOcurError() { SendNotificationQueueToMonitor(kr::fourCC("soer"), 2); }

bool deleteFileMode() { return DELETE_FILE_MODE != 0; }

// A file (or a link) of that path.
bool pathExists(const QString& path) {
  std::error_code ec;
  return !path.isEmpty() && fs::exists(fs::symlink_status(path.toStdString(), ec));
}

// Removes the file at `path` when it exists, logging a failure.
void removeLogged(const QString& path, int line, const char* function) {
  if (!pathExists(path)) return;
  QFile file(path);
  if (!file.remove())
    logLine(line, function, QStringLiteral("delete file %1 failed, error object:%2").arg(path, file.errorString()));
}

// Removes the temporary folder "SearchablePDFFiles" with what is left in it,
// unless DELETE_FILE_MODE keeps it.
void removePlainFolder() {
  if (deleteFileMode()) return;
  std::string base;
  if (GetTempFolder(base, nullptr) != 0 || base.empty()) return;
  const fs::path folder = fs::path(base) / "SearchablePDFFiles";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return;
  fs::remove_all(folder, ec);
  if (ec)
    logLine(__LINE__, __func__, QStringLiteral("delete foler %1 failed").arg(QString::fromStdString(folder.string())));
}

// Puts the plain file `plain` under `name` (which no longer exists, or could
// not be deleted): a copy, or, when no copy can be made, the plain file
// itself renamed. False (logged) when neither worked.
bool putPlainFileAtName(const QString& plain, const QString& name) {
  if (g_copyStep(plain, name)) return true;
  std::error_code ec;
  fs::rename(plain.toStdString(), name.toStdString(), ec);
  if (!ec) {
    logLine(__LINE__, __func__, QStringLiteral("copy file %1 to %2 failed, moved instead").arg(plain, name));
    return true;
  }
  logLine(__LINE__, __func__,
          QStringLiteral("move file %1 failed, error object:%2").arg(plain, QString::fromStdString(ec.message())));
  return false;
}

// The creation time of a file (its birth time, or the modification time on
// file systems that keep none); null when neither is known.
QDateTime creationTime(const struct statx& attributes) {
  const bool birth = (attributes.stx_mask & STATX_BTIME) != 0;
  if (!birth && (attributes.stx_mask & STATX_MTIME) == 0) return {};
  const struct statx_timestamp& t = birth ? attributes.stx_btime : attributes.stx_mtime;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

// A copy of the job's output names. The window's failure to open ends the job
// here while the searchable-PDF thread still runs and may rename an entry;
// the thread and the transfer thread touch the list under g_OCRResultLock.
QList<QUrl> outputNames(const KRScanController& sc) {
  std::unique_lock<std::mutex> lock;
  if (g_OCRResultLock) lock = std::unique_lock<std::mutex>(*g_OCRResultLock);
  return sc.m_ArrayFilesURL;
}

QString fixedText(const char* field, size_t size) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size)));
}

}  // namespace

void KRSetSearchableCopyStepForTesting(KRSearchableCopyStep step) { g_copyStep = step ? step : realCopy; }

void KRScanController::validateSearchablePDFNameArray(QList<QUrl>* names) {
  if (!names || names->isEmpty()) return;
  QList<QUrl> result;
  result.reserve(names->size());
  for (qsizetype i = 0; i < names->size();) {
    const QString first = names->at(i).toLocalFile();
    result.append(names->at(i));
    qsizetype repeats = 0;
    // Only names directly after it count; an empty entry stays as it is.
    while (!first.isEmpty() && i + 1 + repeats < names->size() &&
           names->at(i + 1 + repeats).toLocalFile().compare(first, Qt::CaseInsensitive) == 0)
      ++repeats;
    const QString stem = first.left(first.size() - 4);
    for (qsizetype k = 0; k < repeats; ++k)
      result.append(QUrl::fromLocalFile(stem + QString::asprintf("%.3d.pdf", static_cast<int>(k))));
    i += 1 + repeats;
  }
  *names = result;
}

void KRScanController::OCRErrorOccurred(uint32_t code) {
  const QString title = KRLocalizedString(kTitleKey);
  QString message;
  if (code == kOCRErrorEngineStart) {
    const uint32_t recorded = m_ocrProcess ? m_ocrProcess->getOCRProcessErrorCode() : code;
    message = kr::bundle::formatLocalized(KRLocalizedString(kEngineErrorKey), {static_cast<qlonglong>(recorded)});
  } else if (code == kOCRErrorNoSpace) {
    // The text names the folder the plain files went to and the job's size,
    // as the alert window fills it.
    QString folder = fixedText(m_ScanningSettingForKRCrop.charSavePath, sizeof m_ScanningSettingForKRCrop.charSavePath);
    if (folder.isEmpty()) getSaveFolder(&folder);
    const QString megabytes = QString::number(m_u32ScanFileSize / (1u << 20) + 1);
    message = kr::bundle::formatLocalized(KRLocalizedString(kNoSpaceKey), {folder, megabytes});
  } else {
    message = KRLocalizedString(kUnknownErrorKey);
  }
  const QString help = KRLocalizedString(kHelpKey);
  // The full disk's message asks whether to keep the plain files: OK keeps
  // and delivers them, Cancel deletes them and delivers nothing (as the alert
  // window's answers to the same question do).
  bool keep = true;
  if (!title.isEmpty() && !message.isEmpty() && !help.isEmpty()) {
    if (code == kOCRErrorNoSpace)
      keep = MsgNotifyOKOrCancelQuestionWithHelp(title, message, help) == 1;
    else
      MsgNotifyOKOrCancelWithHelp(title, message, help);
    if (keep) moveAndSendFilesWithoutOCR();
  }
  if (m_ocrProcess) m_ocrProcess->setOCRProcessErrorCode(0);
  removePlainFiles();
  finishScan(!keep, true, false);
}

void KRScanController::moveAndSendFilesWithoutOCR() {
  const int32_t start = g_nCurPDFIndex.load();
  if (start < 0 || start >= m_aFileURL.size()) {
    logLine(__LINE__, __func__, QStringLiteral("moveAndSendFilesWithoutOCR_g_nCurPDFIndex is wrong."));
    return;
  }
  sendFilesToMavlorinFrom(m_aFileURL, start);
}

void KRScanController::sendFilesToMavlorinFrom(const QList<QUrl>& files, qsizetype start) {
  const QString copyFolder =
      fixedText(m_ScanningSettingForKRCrop.charSavePath, sizeof m_ScanningSettingForKRCrop.charSavePath);
  KRUIControllerBase* hub = m_pUIController;
  const QVariantList missing = hub ? hub->getRecordMissingIndex() : QVariantList();
  KRMVBundleController* plugIn = hub ? hub->getMavlorinBundle() : nullptr;

  int scannedIndex = 0;
  for (qsizetype i = start < 0 ? 0 : start; i < files.size(); ++i) {
    const QString path = files.at(i).toLocalFile();
    if (path.isEmpty()) continue;
    if (!copyFolder.isEmpty()) {
      // Under the file's own name or the next free one, as the announcements copy.
      int error = 0;
      if (kr::savecopy::copyIntoFolder(path, copyFolder, &error).isEmpty()) {
        logLine(__LINE__, "moveAndSendFilesWithoutOCR",
                QStringLiteral("moveAndSendFilesWithoutOCR_Failed to copy file %1 to %2").arg(path, copyFolder));
        if (hub && !hub->m_bCheckMavlorinExistBeforeSend) recordUnsavedFile(path, error);
      }
    }
    // One missing announcement index per file not delivered yet; past the
    // list's end a file takes the previous file's index.
    const qsizetype offset = i - start;
    if (offset < missing.size()) {
      const QVariant& element = missing.at(offset);
      if (element.isNull()) {
        logLine(__LINE__, "moveAndSendFilesWithoutOCR",
                QStringLiteral("moveAndSendFilesWithoutOCR_Failed to getRecordMissingIndex."));
        continue;
      }
      scannedIndex = element.toInt();
    }
    const std::optional<QVariantMap> record = createFileInfoSendToMavlorin(path, scannedIndex);
    if (!record) {
      logLine(__LINE__, "moveAndSendFilesWithoutOCR",
              QStringLiteral("moveAndSendFilesWithoutOCR_Failed to create dictFileData."));
      continue;
    }
    if (!plugIn) continue;
    const QVariantList single{*record};
    const int result = plugIn->SendFileToMavlorin(single);
    tracePlugInSend(single, result);
    if (result != 0) {
      const int error = KRUIControllerBase::setUIMavlorinError(result);
      m_errSendMavlorin = static_cast<int16_t>(error);
      m_lastKRReturn = static_cast<uint32_t>(error);
      postOcurError();
      return;
    }
  }
}

std::optional<QVariantMap> KRScanController::createFileInfoSendToMavlorin(const QString& path, int scannedIndex) {
  if (path.isEmpty()) return std::nullopt;
  KrSvcPDFSourceRef source = nullptr;
  if (KrSvcPDFOpenDocumentWithURL(path.toStdString(), &source) != 0 || !source) return std::nullopt;
  const int32_t pages = KrSvcPDFGetPageCount(source);
  KrSvcPDFReleaseDocument(source);

  struct statx attributes {};
  const QByteArray native = QFile::encodeName(path);
  if (statx(AT_FDCWD, native.constData(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &attributes) != 0 ||
      (attributes.stx_mask & STATX_SIZE) == 0)
    return std::nullopt;
  const QDateTime created = creationTime(attributes);
  if (!created.isValid()) return std::nullopt;

  return QVariantMap{{QStringLiteral("Document Path"), path},
                     {QStringLiteral("Document Type"), 0},
                     {QStringLiteral("File Type"), 1},
                     {QStringLiteral("Page Count"), static_cast<int>(pages)},
                     {QStringLiteral("File Size"), static_cast<qlonglong>(attributes.stx_size)},
                     {QStringLiteral("Create Time"), created},
                     {QStringLiteral("ScannedIndex"), scannedIndex}};
}

void KRScanController::removeFileAndMoveSearchableFileWhenIndicateCancel(QList<QUrl>* names,
                                                                         const QList<QUrl>& plainFiles, int first) {
  if (!names || names->isEmpty() || plainFiles.isEmpty() || first >= names->size()) return;
  for (qsizetype i = first < 0 ? 0 : first; i < names->size() && i < plainFiles.size(); ++i) {
    const QUrl name = names->at(i);
    if (name.isEmpty()) continue;
    DeleteFileAsURL(name);  // up to 50 tries 20 ms apart
    putPlainFileAtName(plainFiles.at(i).toLocalFile(), name.toLocalFile());
  }
}

void KRScanController::removePlainFiles() {
  if (!deleteFileMode())
    for (const QUrl& plain : m_aFileURL) removeLogged(plain.toLocalFile(), __LINE__, "deleteTempFileAndFinishSearchablePDF");
  removePlainFolder();
  m_aFileURL.clear();
}

void KRScanController::deleteTempFileAndFinishSearchablePDF(bool launchApp) {
  removePlainFiles();
  finishScan(false, true, launchApp);
}

void KRScanController::DoSearchablePDFFinish() {
  const QList<QUrl> names = outputNames(*this);
  for (qsizetype i = 0; i < names.size() && i < m_aFileURL.size(); ++i) {
    const QString plain = m_aFileURL.at(i).toLocalFile();
    const QString name = names.at(i).toLocalFile();
    if (!deleteFileMode()) removeLogged(plain, __LINE__, __func__);
    if (plain.isEmpty() || name.isEmpty()) continue;
    // A file named like the plain file beside the searchable name takes that name.
    const QString moved = QFileInfo(name).path() + QLatin1Char('/') + QFileInfo(plain).fileName();
    // The searchable file itself bears the plain file's name: it stays.
    if (QFileInfo(moved).absoluteFilePath() == QFileInfo(name).absoluteFilePath()) continue;
    if (!pathExists(moved)) continue;
    removeLogged(name, __LINE__, __func__);
    QFile file(moved);
    if (!file.rename(name))
      logLine(__LINE__, __func__, QStringLiteral("move file %1 failed, error object:%2").arg(moved, file.errorString()));
  }
  removePlainFolder();
  m_aFileURL.clear();
  finishScan(false, true, false);
}

void KRScanController::DoCreatThreadError() {
  if (m_pUIController) m_pUIController->closeSearchablePDFWindow();
  logLine(__LINE__, __func__, QStringLiteral("Create SearchablePDF Thread Error!"));
  QString folder;
  getSaveFolder(&folder);
  KRMoveFiles(outputNames(*this), folder);
  DoSearchablePDFFinish();
}

void KRScanController::DoSearchablePDFError() {
  if (m_pUIController) m_pUIController->closeSearchablePDFWindow();
  if (m_lastKRReturn.load() == kCombineDFCKFileError) {
    m_bCombineDFCKFileErr = true;
    postOcurError();
    return;
  }
  const int code = m_siSearchPDFError != 0 ? m_siSearchPDFError : kSearchPDFErrorDefault;
  MsgNotifyHasHelp(KRLocalizedString(kTitleKey),
                   kr::bundle::formatLocalized(KRLocalizedString(kEngineErrorKey), {code}),
                   KRLocalizedString(kHelpKey));
  QString folder;
  getSaveFolder(&folder);
  KRMoveFiles(outputNames(*this), folder);
  DoSearchablePDFFinish();
}

void KRScanController::KRMoveFiles(const QList<QUrl>& urls, const QString& folder) {
  if (folder.isEmpty()) return;
  for (const QUrl& url : urls) {
    const QString path = url.toLocalFile();
    if (path.isEmpty()) continue;
    // Never over a file of that name; across volumes QFile copies and removes.
    QFile::rename(path, folder + QLatin1Char('/') + QFileInfo(path).fileName());
  }
}

void KRScanController::DoCancelSearchablePDF() {
  if (m_ocrProcess) m_ocrProcess->cancelOCR(1);
}

void KRScanController::moveSearchablePDF2SaveFolder() {
  for (qsizetype i = 0; i < m_aFileURL.size() && i < m_ArrayFilesURL.size(); ++i) {
    const QString plain = m_aFileURL.at(i).toLocalFile();
    const QString name = m_ArrayFilesURL.at(i).toLocalFile();
    if (plain.isEmpty() || name.isEmpty()) continue;
    removeLogged(name, __LINE__, __func__);
    if (!putPlainFileAtName(plain, name)) logLine(__LINE__, __func__, QStringLiteral("%1 move failed!").arg(plain));
  }
  m_aFileURL.clear();
}

uint32_t KRScanController::FinishMakeSearchablePDF() {
  sendCommondToMonitor(kr::fourCC("Comp"));
  return 0;
}

uint32_t KRScanController::InitSearchablePDFError() {
  sendCommondToMonitor(kr::fourCC("InEr"));
  return 0;
}
