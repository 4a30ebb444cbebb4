// Finished-file notification: each finished file is announced with "Receive
// Scan Data" on the default centre, synchronously on the calling thread (the
// delegate hands it to the partner plug-in before the call returns), then
// copied into slot 1's save folder when one is set.
//
// A copy never replaces a file of that name in the save folder: it is made
// exclusively, and a copy that cannot be made is logged with its reason on the
// console. The destination path is listed in m_arrSavedFiles either way, so
// the list keeps one position per announced file.
#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>
#include <QString>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <string>

#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRNotificationCenter.h"
#include "KRPartnerProfiles.h"
#include "KRScanController.h"

namespace {

const QString kReceiveScanData = QStringLiteral("Receive Scan Data");

QString pageText(const char (&field)[256]) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, sizeof field)));
}

void announce(const QVariantMap& info) {
  KRNotificationCenter::defaultCenter().postNotificationName(kReceiveScanData, nullptr, info);
}

// Copies `source` to `destination`, which must not exist (nor be a link):
// 0, or the errno of the step that failed. A partial copy is removed.
int copyExclusive(const std::string& source, const std::string& destination) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  int err = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err != 0) break;
  }
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  if (err != 0) ::unlink(destination.c_str());
  return err;
}

// The save folder of slot 1's controller; empty when none is set.
QString saveFolderOf(const KRDevCtl* ctl) {
  if (!ctl) return {};
  const char* folder = ctl->GetScanSettings().SAVE_FOLDER;
  return QString::fromUtf8(folder, static_cast<qsizetype>(strnlen(folder, sizeof ctl->GetScanSettings().SAVE_FOLDER)));
}

void saveCopies(KRScanController& sc, std::initializer_list<QString> files) {
  const QString folder = saveFolderOf(sc.m_DeviceCtl);
  if (folder.isEmpty()) return;
  for (const QString& file : files) {
    if (file.isEmpty()) continue;
    const QString destination = folder + QLatin1Char('/') + QFileInfo(file).fileName();
    if (const int err = copyExclusive(file.toStdString(), destination.toStdString()); err != 0) {
      const std::string line = "Copying " + file.toStdString() + " to " + destination.toStdString() +
                               " failed: " + std::strerror(err);
      ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(err), line.c_str());
    }
    sc.m_arrSavedFiles.append(destination);
  }
}

}  // namespace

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
