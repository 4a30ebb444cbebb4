// Finished-file notification: each finished file is announced with "Receive
// Scan Data" on the default centre, synchronously on the calling thread (the
// delegate hands it to the partner plug-in before the call returns), then
// copied into slot 1's save folder when one is set.
//
// A copy never replaces or follows what is in the save folder: it is made
// exclusively under the file's own name or, when that name is taken, the
// first free serial name, and m_arrSavedFiles lists the name it took (an
// empty entry for a copy that could not be made, so that the list keeps one
// position per announced file and names nothing of somebody else's). A copy
// that cannot be made is logged with its reason on the console; when the
// partner application takes no file in this job the copy was the file's only
// lasting place, so the file is also recorded as unsaved: the finish keeps it
// and ends the job with the save error.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "KRCommonFiles.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRNotificationCenter.h"
#include "KRPartnerProfiles.h"
#include "KRScanController.h"
#include "KRScanControllerSaveCopy.h"
#include "KRUIControllerBase.h"
#include "NExtAppConfigMethods.h"

namespace {

const QString kReceiveScanData = QStringLiteral("Receive Scan Data");
// Application type whose save errors have a number of their own.
constexpr int kApplicationTypeOwnSaveError = 1;
constexpr int32_t kErrSaveFolderFull = 38;
constexpr int32_t kErrSaveAsAppType1 = 88;
constexpr int32_t kErrSaveAs = 22;

QString pageText(const char (&field)[256]) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, sizeof field)));
}

void announce(const QVariantMap& info) {
  KRNotificationCenter::defaultCenter().postNotificationName(kReceiveScanData, nullptr, info);
}

// Copies the open file `in` into `out`: 0, or the errno of the step that failed.
int copyContents(int in, int out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// The save folder of slot 1's controller; empty when none is set.
QString saveFolderOf(const KRDevCtl* ctl) {
  if (!ctl) return {};
  const char* folder = ctl->GetScanSettings().SAVE_FOLDER;
  return QString::fromUtf8(folder, static_cast<qsizetype>(strnlen(folder, sizeof ctl->GetScanSettings().SAVE_FOLDER)));
}

// Whether the partner application takes the job's files (the job start's check).
bool partnerTakesFiles(const KRScanController& sc) {
  return !sc.m_pUIController || sc.m_pUIController->m_bCheckMavlorinExistBeforeSend;
}

void saveCopies(KRScanController& sc, std::initializer_list<QString> files) {
  const QString folder = saveFolderOf(sc.m_DeviceCtl);
  if (folder.isEmpty()) return;
  for (const QString& file : files) {
    if (file.isEmpty()) continue;
    int error = 0;
    const QString destination = kr::savecopy::copyIntoFolder(file, folder, &error);
    sc.m_arrSavedFiles.append(destination);
    if (destination.isEmpty() && !partnerTakesFiles(sc)) sc.recordUnsavedFile(file, error);
  }
}

}  // namespace

namespace kr::savecopy {

bool isFolderFull(int error) { return error == ENOSPC || error == EDQUOT || error == EMLINK; }

int32_t saveErrorNumber(bool folderFull) {
  if (folderFull) return kErrSaveFolderFull;
  return gIntApplicationType == kApplicationTypeOwnSaveError ? kErrSaveAsAppType1 : kErrSaveAs;
}

QString nameInFolder(const QString& file, const QString& folder, int serial) {
  const QFileInfo info(file);
  const QString own = folder + QLatin1Char('/') + info.fileName();
  if (serial < 0) return own;
  const QString suffix = info.suffix();
  if (suffix.isEmpty()) return KRSerialFileName(own, serial, QString());
  return KRSerialFileName(own.left(own.size() - suffix.size() - 1), serial, QLatin1Char('.') + suffix);
}

QString copyIntoFolder(const QString& file, const QString& folder, int* error) {
  int err = 0;
  QString taken;
  const int in = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) err = errno;
  for (int serial = -1; in >= 0 && serial < kSerialNameLimit; ++serial) {
    const QString candidate = nameInFolder(file, folder, serial);
    const QByteArray path = QFile::encodeName(candidate);
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
      err = errno;
      if (err == EEXIST) continue;  // a file or a link of that name: the next name
      break;
    }
    err = copyContents(in, out);
    if (::close(out) != 0 && err == 0) err = errno;
    if (err != 0)
      ::unlink(path.constData());  // the partial copy, which this call created
    else
      taken = candidate;
    break;
  }
  if (in >= 0) ::close(in);
  if (taken.isEmpty()) {
    const std::string line = "Copying " + file.toStdString() + " into " + folder.toStdString() +
                             " failed: " + std::strerror(err);
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(err), line.c_str());
  }
  if (error) *error = taken.isEmpty() ? err : 0;
  return taken;
}

}  // namespace kr::savecopy

void KRScanController::recordUnsavedFile(const QString& file, int error) {
  std::lock_guard<std::mutex> lock(m_unsavedLock);
  if (m_arrUnsavedFiles.isEmpty()) m_iUnsavedCopyError = error;
  if (!m_arrUnsavedFiles.contains(file)) m_arrUnsavedFiles.append(file);
}

QStringList KRScanController::takeUnsavedFiles() {
  std::lock_guard<std::mutex> lock(m_unsavedLock);
  QStringList files;
  files.swap(m_arrUnsavedFiles);
  m_iUnsavedCopyError = 0;
  m_bUnsavedErrorShown = false;
  return files;
}

int KRScanController::sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG* sheet, KR_SCAN_PAGE_INFO* pageInfo, int pageIndex) {
  QString front, preview, back, backThumb;
  if (pageInfo) {
    front = pageText(pageInfo->szDocumentPath);
    preview = pageText(pageInfo->szPreviewPath);
    back = pageText(pageInfo->szBackImagePath);
    backThumb = pageText(pageInfo->szBackThumbPath);
  }
  announce({{QStringLiteral("Document Path"), front},
            {QStringLiteral("Preview Path"), preview},
            {QStringLiteral("BackImagePath"), back},
            {QStringLiteral("BackThumbPath"), backThumb},
            {QStringLiteral("Document Type"), profileIndexForSheet(m_ScanningSettingForKRCrop.iScanType, sheet)},
            {QStringLiteral("ScannedIndex"), pageIndex}});
  saveCopies(*this, {front, back});
  return 0;
}

void KRScanController::sendMavlorinNotifyAndSaveCopy(int pageIndex, int fileType) {
  announce({{QStringLiteral("Document Path"), m_PDFFilePath},
            {QStringLiteral("Preview Path"), m_PDFThumbFilePath},
            {QStringLiteral("Document Type"), fileType},
            {QStringLiteral("ScannedIndex"), pageIndex}});
  saveCopies(*this, {m_PDFFilePath});
  // The next PDF records its own paths.
  m_PDFFilePath.clear();
  m_PDFThumbFilePath.clear();
}

void KRScanController::sendMavlorinNotifyAndSaveCopy(const QString& path, int pageIndex, int fileType) {
  announce({{QStringLiteral("Document Path"), path},
            {QStringLiteral("Preview Path"), path},
            {QStringLiteral("Document Type"), fileType},
            {QStringLiteral("ScannedIndex"), pageIndex}});
  saveCopies(*this, {path});
}
