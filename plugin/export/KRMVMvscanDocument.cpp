/*
 * Builds one XML export file out of scanned JPEG and PDF files and then hands it to the partner
 * application or leaves it in the export folder. Each adding call of saveMvscan checks its records
 * and appends one note; the first note also creates the file and writes its head. The finishing
 * call writes the end text, closes the file and starts the hand-over. Appends to the export go
 * through strHandle, and a note that fails halfway is cut back to where it began, so the earlier
 * notes stay intact. Once finished, the object takes no more notes, because its handle stays set
 * but closed.
 */
#include "KRMVMvscanDocument.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KRMVCommonFuc.h"
#include "KRMVMvscanFormat.h"
#include "KRMVPdfPageCount.h"
#include "KRMVSettingsInfo.h"
#include "KrClock.h"
#include "KrLaunch.h"

using krmv::KRMVNSLog;
namespace fmt = krmv::mvscan;

KRMVMvscanDocument* g_MvscanDocument = nullptr;

namespace {

// Files are read and encoded in pieces of this size (a multiple of 3, so the
// Base64 of the pieces joins into the Base64 of the whole file).
constexpr qint64 kPieceBytes = 3 * 64 * 1024;

// The returned temporary lives until the end of the full expression, so its constData() may be
// passed straight to a log call but not kept.
QByteArray utf8(const QString& s) { return s.toUtf8(); }

// Reads up to `max` bytes, fewer only at the end of the file. False on a read error.
bool readPiece(QFile& file, qint64 max, QByteArray* out) {
  // A single read may return less than was asked for, so the loop goes on until the piece is full
  // or the file ends. A short piece in mid-file would put Base64 padding in the middle of the
  // text.
  out->resize(max);
  qint64 got = 0;
  while (got < max) {
    const qint64 n = file.read(out->data() + got, max - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += n;
  }
  out->resize(got);
  return true;
}

// The MD5 digest of a file's bytes as 32 lower-case hexadecimal digits.
bool md5HexOfFile(const QString& path, QByteArray* hex) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash md5(QCryptographicHash::Md5);
  QByteArray piece;
  for (;;) {
    if (!readPiece(file, kPieceBytes, &piece)) return false;
    if (piece.isEmpty()) break;
    md5.addData(piece);
  }
  *hex = md5.result().toHex();
  return true;
}

// Compares only the last suffix, in lower case: "page 1.JPG" matches "jpg", "page.jpeg" does not.
// The caller passes the extension in lower case and without a dot.
bool hasExtension(const QString& path, const QString& lowerExt) {
  return QFileInfo(path).suffix().toLower() == lowerExt;
}

// Base64 length of `n` bytes with padding.
qint64 base64Length(qint64 n) { return (n + 2) / 3 * 4; }

// Goes on after partial writes and after an interrupting signal; a write that returns zero counts
// as a failure, so the loop cannot spin.
bool writeAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

// Creates the shared document on first use. The destructor clears the global pointer, so a call
// after deletion builds a new document with a newly requested file name and creation time.
KRMVMvscanDocument* KRMVMvscanDocument::defaultMvscanDocument() {
  if (g_MvscanDocument == nullptr) g_MvscanDocument = new KRMVMvscanDocument();
  return g_MvscanDocument;
}

// struct tm counts years from 1900 and months from 0: March 2014 arrives as 114 and 2 and is
// passed on as 2014 and 3.
QString KRMVMvscanDocument::stringForCreateTime() {
  const struct tm t = kr::clock::localNow();
  return fmt::exportDateText(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Only the path and the creation time are settled here. Nothing is created on disk until the first
// note calls writeHeadOfMvscanFile.
KRMVMvscanDocument::KRMVMvscanDocument()
    : filePath(QStringLiteral("%1/%2").arg(KRMVCommonFuc::tempCacheFolderPath(), KRMVCommonFuc::mvscanFileName())),
      createTime(stringForCreateTime()) {}

KRMVMvscanDocument::~KRMVMvscanDocument() {
  if (g_MvscanDocument == this) g_MvscanDocument = nullptr;
}

// With adding true, appends one note made from the given files; with false, files is ignored and
// the export is finished. The end is written before the partner is looked up, so
// kKRMVExportNoPartnerApp still leaves a complete, closed file. Finishing without any head written
// returns kKRMVExportWriteFailed, as there is no handle to write through.
int KRMVMvscanDocument::saveMvscan(const QVariantList* files, int /*scanMode*/, bool adding) {
  if (!adding) {
    // Finishing: end element, close, hand over to the partner application.
    if (!createKorrivanFolder()) {
      KRMVNSLog("Error: Create folder failed %s", utf8(KRMVCommonFuc::tempCacheFolderPath()).constData());
      return kKRMVExportFolderFailed;
    }
    if (!writeEndOfMvscanFile()) return kKRMVExportWriteFailed;
    // Saving to a folder only needs no partner application: the file stays
    // in the export folder, and the look-up is made only for a hand-over.
    const bool folderOnly = savesToFolderOnly();
    if (!folderOnly &&
        krmv::FindApplicationForInfo(0, fmt::partnerBundleIdentifier(), QString(), nullptr, nullptr) != 0)
      return kKRMVExportNoPartnerApp;
    return handOver(folderOnly) ? kKRMVExportOk : kKRMVExportOpenFailed;
  }

  if (!createKorrivanFolder()) {
    KRMVNSLog("Error: Create folder failed %s", utf8(KRMVCommonFuc::tempCacheFolderPath()).constData());
    return kKRMVExportFolderFailed;
  }
  if (files == nullptr || files->isEmpty()) return kKRMVExportBadArgument;

  // Every record is checked before anything is written.
  QStringList paths;
  int64_t totalSize = 0;
  for (const QVariant& record : *files) {
    if (!checkFileDictionary(record)) return kKRMVExportBadArgument;
    const QVariantMap info = record.toMap();
    paths << info.value(kKRMVFileKeyDocumentPath).toString();
    totalSize += info.value(kKRMVFileKeyFileSize).toLongLong();
  }
  if (krmv::CheckDiskSize(KRMVCommonFuc::tempCacheFolderPath(), static_cast<uint64_t>(totalSize)))
    return kKRMVExportDiskFull;

  // The last record's document type and file type decide for all paths of this call, so one call
  // should carry files of one kind.
  return makeMvscanNoteFile(paths, files->last().toMap());
}

// File type 1 selects PDF unless the document type is 1 or 3. Document type 2 with file type 1
// goes to savePDFMvscanfiles; document type 1 with file type 1 goes to saveJPEGMvscanfiles, which
// refuses it if the first path ends in ".pdf".
int KRMVMvscanDocument::makeMvscanNoteFile(const QStringList& paths, const QVariantMap& lastRecord) {
  const int documentType = lastRecord.value(kKRMVFileKeyDocumentType).toInt();
  const QString typeWord = fmt::typeWordForDocumentType(documentType);
  // Business cards and photographs are always JPEG pages.
  const bool pdf = documentType != 1 && documentType != 3 && lastRecord.value(kKRMVFileKeyFileType).toInt() == 1;
  const bool ok = pdf ? savePDFMvscanfiles(paths, typeWord) : saveJPEGMvscanfiles(paths, typeWord);
  return ok ? kKRMVExportOk : kKRMVExportWriteFailed;
}

// The offset where the next append will land, or -1 without an open handle; cutBackTo ignores the
// -1.
qint64 KRMVMvscanDocument::currentEnd() const {
  return strHandle && strHandle->isOpen() ? strHandle->size() : -1;
}

// Takes back a half-written note. It only ever shortens the file, and a failed cut is logged but
// not reported to the caller.
void KRMVMvscanDocument::cutBackTo(qint64 offset) {
  if (offset < 0 || !strHandle || !strHandle->isOpen()) return;
  if (strHandle->size() > offset && !strHandle->resize(offset))
    KRMVNSLog("Error: cannot cut %s back to %lld", utf8(filePath).constData(), static_cast<long long>(offset));
}

// Adds the tag only after the whole file has been digested, so tags is unchanged on failure.
bool KRMVMvscanDocument::appendMediaTag(const QString& path, const char* mime, QByteArray* tags) {
  QByteArray hex;
  if (!md5HexOfFile(path, &hex)) return false;
  *tags += fmt::mediaTag(mime, hex);
  return true;
}

// Encodes piece by piece, so memory use does not grow with the file. An empty file adds nothing
// and succeeds. After a failure, pieces already appended remain until the caller cuts the note
// back.
bool KRMVMvscanDocument::appendBase64OfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray piece;
  for (;;) {
    if (!readPiece(file, kPieceBytes, &piece)) return false;
    if (piece.isEmpty()) return true;
    if (!writeNoteBytestoFile(piece.toBase64())) return false;
  }
}

// Makes one note from the first path only; further paths are ignored. The Base64 text is completed
// in a temporary file before the note's head is appended, so the returns before that append have
// nothing to cut back.
bool KRMVMvscanDocument::savePDFMvscanfiles(const QStringList& paths, const QString& typeWord) {
  if (!strHandle && !writeHeadOfMvscanFile()) return false;
  // Taken after the head has been written, so cutting back removes this note but keeps the head
  // and earlier notes.
  const qint64 noteStart = currentEnd();

  if (paths.isEmpty() || paths.first().isEmpty()) {
    KRMVNSLog("Error for init strURL for PDF");
    return false;
  }
  const QString path = paths.first();
  if (!hasExtension(path, QStringLiteral("pdf"))) return false;

  QFile source(path);
  if (!source.open(QIODevice::ReadOnly)) {
    KRMVNSLog("Error for init data for PDF");
    return false;
  }
  // This size is the yardstick for the disk check and for the length of the text read back later.
  const qint64 size = source.size();
  source.close();

  const int pageCount = fmt::pdfPageCount(path);
  QByteArray tags;
  if (!appendMediaTag(path, fmt::kMimePdf, &tags)) {
    KRMVNSLog("Error for init data for PDF");
    return false;
  }
  const QByteArray head = fmt::noteAttributesHead(fmt::noteTitleForPath(path), fmt::contentText(tags), typeWord,
                                                  pageCount) +
                          "<resource><data encoding=\"base64\">\r\n";

  // The Base64 text goes through a hidden temporary file in the export folder
  // before it is appended.
  const QString folder = KRMVCommonFuc::tempCacheFolderPath();
  const QString tempName =
      QStringLiteral(".%1.txt").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  const QString tempPath = folder + u'/' + tempName;
  // Deletes the temporary file on every return from here on. It is declared before the QFile that
  // reads the text back, so that file is closed first. The ".part" staging file is not covered;
  // writePdfBase64ThroughTempFile unlinks it itself.
  struct TempRemover {
    QString path;
    ~TempRemover() {
      if (QFileInfo::exists(path)) QFile::remove(path);
    }
  } remover{tempPath};

  if (krmv::CheckDiskSize(folder, static_cast<uint64_t>(base64Length(size)))) {
    KRMVNSLog("%s file is too large,disk not enough!", utf8(tempName).constData());
    return false;
  }
  if (QFileInfo::exists(tempPath) && !QFile::remove(tempPath)) {
    KRMVNSLog("Delete %s file failured!", utf8(tempName).constData());
    return false;
  }
  if (!writePdfBase64ThroughTempFile(path, tempPath, tempName)) return false;

  // Read the text back and append the note: head, Base64, resource end, note end.
  QFile temp(tempPath);
  if (!temp.open(QIODevice::ReadOnly)) {
    KRMVNSLog("Read %s file to NSMutableString failured!", utf8(tempName).constData());
    return false;
  }
  bool ok = writeNoteBytestoFile(head);
  qint64 copied = 0;
  QByteArray piece;
  while (ok) {
    if (!readPiece(temp, kPieceBytes, &piece)) {
      KRMVNSLog("Read %s file to NSMutableString failured!", utf8(tempName).constData());
      ok = false;
      break;
    }
    if (piece.isEmpty()) break;
    copied += piece.size();
    ok = writeNoteBytestoFile(piece);
  }
  // A PDF of 10 bytes must give (10 + 2) / 3 * 4 = 16 characters, with integer division; any other
  // count drops the note.
  if (ok && copied != base64Length(size)) {
    // The file changed under us: the text read back is not the file's Base64.
    KRMVNSLog("Read %s file to NSMutableString failured!", utf8(tempName).constData());
    ok = false;
  }
  ok = ok && writeNoteBytestoFile(QByteArray("\r\n") + fmt::resourceEnd(fmt::kMimePdf) + fmt::noteEnd());
  if (!ok) {
    KRMVNSLog("Error for save mvscan file!");
    cutBackTo(noteStart);
    return false;
  }
  // Counted only once the note end is written, so a note that was cut back never counts.
  ++noteCount;
  return true;
}

// Leaves either the complete Base64 text under tempPath or nothing new there: every failure after
// the staging file is opened unlinks it.
bool KRMVMvscanDocument::writePdfBase64ThroughTempFile(const QString& path, const QString& tempPath,
                                                       const QString& tempName) {
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly)) {
    KRMVNSLog("Error for init base64data for PDF");
    return false;
  }
  // Written atomically: the text goes to a private (0600) staging file that
  // takes the temporary file's name only when complete.
  const QString stagingPath = tempPath + QStringLiteral(".part");
  const QByteArray staging = QFile::encodeName(stagingPath);
  const int fd = krmv::openPrivateFile(stagingPath, true);
  if (fd < 0) {
    KRMVNSLog("Write base64Data to %s file failured!", utf8(tempName).constData());
    return false;
  }
  bool ok = true;
  QByteArray piece;
  for (;;) {
    if (!readPiece(source, kPieceBytes, &piece)) {
      KRMVNSLog("Error for init base64data for PDF");
      ::close(fd);
      ::unlink(staging.constData());
      return false;
    }
    if (piece.isEmpty()) break;
    if (!writeAll(fd, piece.toBase64())) {
      ok = false;
      break;
    }
  }
  // close comes first in the expression so that the descriptor is released even after a failed
  // write. Its own result counts too, since a write error may show only at closing, and the rename
  // must not publish such a file.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(staging.constData(), QFile::encodeName(tempPath).constData()) == 0;
  if (!ok) {
    ::unlink(staging.constData());
    KRMVNSLog("Write base64Data to %s file failured!", utf8(tempName).constData());
    return false;
  }
  return true;
}

// Makes one note with one resource per path, titled after the first path and with the number of
// paths as page count. The files are read twice because the digests stand in the note's head,
// ahead of the data.
bool KRMVMvscanDocument::saveJPEGMvscanfiles(const QStringList& paths, const QString& typeWord) {
  if (!strHandle && !writeHeadOfMvscanFile()) return false;
  const qint64 noteStart = currentEnd();
  // Lets each later step undo the note and return false in one expression.
  auto fail = [&] {
    cutBackTo(noteStart);
    return false;
  };

  if (paths.isEmpty() || !hasExtension(paths.first(), QStringLiteral("jpg"))) return false;

  // First pass: one digest per file, each file read alone.
  QByteArray tags;
  for (const QString& path : paths) {
    if (!appendMediaTag(path, fmt::kMimeJpeg, &tags)) return fail();
  }
  if (!writeNoteBytestoFile(fmt::noteAttributesHead(fmt::noteTitleForPath(paths.first()), fmt::contentText(tags),
                                                    typeWord, static_cast<int>(paths.size()))))
    return fail();

  // Second pass: each file's Base64 appended as it is encoded.
  for (const QString& path : paths) {
    if (!writeNoteBytestoFile(fmt::resourceDataStart())) return fail();
    if (!appendBase64OfFile(path)) return fail();
    if (!writeNoteBytestoFile(fmt::resourceEnd(fmt::kMimeJpeg))) return fail();
  }
  if (!writeNoteBytestoFile(fmt::noteEnd())) return fail();
  ++noteCount;
  return true;
}

// Runs when the first note finds no handle. On success strHandle is open and the head is in the
// file; on failure strHandle is empty, so the next note tries again.
bool KRMVMvscanDocument::writeHeadOfMvscanFile() {
  // An empty file of this user, 0600 whatever the umask: it carries the
  // user's scans. A head that was cut short earlier is emptied the same way.
  const int fd = krmv::openPrivateFile(filePath, false);
  // A negative result carries the errno value, hence the sign change for strerror.
  if (fd < 0) {
    krmv::KRMVConsoleLog("Error: cannot create the export file %s: %s", utf8(filePath).constData(),
                         std::strerror(-fd));
    return false;
  }
  if (!checkFileIsExist()) {
    ::close(fd);
    KRMVNSLog("Error with code %d,Failure to Write File.", kKRMVExportWriteFailed);
    return false;
  }
  auto file = std::make_unique<QFile>();
  // AutoCloseHandle passes the descriptor to the QFile, so only the paths before a successful open
  // close it by hand. Unbuffered makes a failed write show at the write call itself rather than at
  // a later flush.
  if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    KRMVNSLog("Error with code %d,Failure to Write File.", kKRMVExportWriteFailed);
    return false;
  }
  // Must be set before the head is written, because writeNoteBytestoFile writes through strHandle.
  strHandle = std::move(file);
  if (!writeNoteBytestoFile(fmt::headText(createTime))) {
    // A head cut short would stay under every later note: start over next time.
    strHandle->resize(0);
    strHandle.reset();
    return false;
  }
  return true;
}

bool KRMVMvscanDocument::writeNoteStringtoFile(const QString& text) { return writeNoteBytestoFile(text.toUtf8()); }

// The path is checked as well as the handle, because an open descriptor would go on accepting
// bytes after the file had been deleted. A short write counts as a failure, and the part already
// written is left for the caller to cut back.
bool KRMVMvscanDocument::writeNoteBytestoFile(const QByteArray& bytes) {
  if (!checkFileIsExist() || !strHandle || !strHandle->isOpen()) {
    KRMVNSLog("Error with code %d,Failure to Write File.", kKRMVExportWriteFailed);
    return false;
  }
  if (!strHandle->seek(strHandle->size())) return false;
  return strHandle->write(bytes) == bytes.size();
}

bool KRMVMvscanDocument::writeEndOfMvscanFile() {
  if (!writeNoteBytestoFile(fmt::endText())) return false;
  // Closed but not reset: handOver still sees that an export was written, while any further append
  // is refused.
  strHandle->close();
  return true;
}

bool KRMVMvscanDocument::openMvscanFile() { return handOver(savesToFolderOnly()); }

// True only if both switches are 1. If the settings cannot be had, the answer is false and the
// batch goes to the partner application.
bool KRMVMvscanDocument::savesToFolderOnly() {
  // "Common" read afresh, as the user may have changed it during the batch.
  std::unique_ptr<KRMVSettingsInfo> settings = KRMVSettingsInfo::create();
  const KRMVCommonSettingsInfo* common = settings ? settings->commonSettings() : nullptr;
  return common != nullptr && common->shouldSaveToFolder() == 1 && common->notUploadToMavlorin() == 1;
}

// Needs a file on disk and a handle from an earlier head. The application is looked up here even
// after saveMvscan's own check, because openMvscanFile comes without one and openWith needs the
// entry found.
bool KRMVMvscanDocument::handOver(bool folderOnly) {
  if (!checkFileIsExist() || !strHandle) return false;
  if (folderOnly) return true;

  kr::launch::KrDesktopEntry partner;
  if (kr::launch::findApplicationByBundleId(fmt::partnerBundleIdentifier(), &partner) != 0) return false;
  return kr::launch::openWith(partner, QStringList{QFileInfo(filePath).absoluteFilePath()}) == 0;
}

bool KRMVMvscanDocument::checkFileIsExist() {
  const QFileInfo info(filePath);
  return info.exists() && info.isFile();
}

// Accepts a record only if it is a non-empty map with three numeric fields and a string path that
// passes isPathExists. A missing path yields an invalid QVariant and fails the type test.
bool KRMVMvscanDocument::checkFileDictionary(const QVariant& record) {
  if (record.typeId() != QMetaType::QVariantMap) return false;
  const QVariantMap info = record.toMap();
  if (info.isEmpty()) return false;
  if (!KRMVIsNumber(info.value(kKRMVFileKeyDocumentType)) || !KRMVIsNumber(info.value(kKRMVFileKeyFileType)) ||
      !KRMVIsNumber(info.value(kKRMVFileKeyFileSize)))
    return false;
  const QVariant path = info.value(kKRMVFileKeyDocumentPath);
  if (path.typeId() != QMetaType::QString) return false;
  return KRMVCommonFuc::isPathExists(path.toString(), 1);
}

// Returns true only for error 0. EPERM gets its own console message; other errors are left to the
// caller's log line.
bool KRMVMvscanDocument::createKorrivanFolder() {
  const QString folder = KRMVCommonFuc::tempCacheFolderPath();
  const int err = krmv::ensurePrivateFolder(folder);
  if (err == EPERM)
    krmv::KRMVConsoleLog("Error: the export folder %s is refused: it is a link, not a folder, or another user's",
                         utf8(folder).constData());
  return err == 0;
}

// Closes the handle, then deletes the export. Failure is silent: nothing is returned or logged.
void KRMVMvscanDocument::removeMvscanFile() {
  if (strHandle && strHandle->isOpen()) strHandle->close();
  if (!checkFileIsExist()) return;
  if (QFile::remove(filePath)) return;
  // An immutable file cannot be removed until that mark is cleared.
  const QByteArray local = QFile::encodeName(filePath);
  // O_NOFOLLOW makes the open fail if the path is a symbolic link, so the flags of a link's target
  // are never changed.
  const int fd = ::open(local.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  bool cleared = false;
  // The flags are read first and only the immutable bit is cleared, which keeps the others. If
  // that bit was not set, something else prevented the removal and no second attempt is made.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
    flags &= ~FS_IMMUTABLE_FL;
    cleared = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  if (cleared) QFile::remove(filePath);
}
