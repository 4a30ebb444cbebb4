/*
 * Wraps POSIX calls and Qt's file classes for the manager and turns their failures into error
 * numbers, booleans or zero sizes. Functions that take a URL first reduce it to a local path, and
 * an empty path then ends the call as a missing argument or file. Deletions go through one
 * replaceable removal step, the only state the functions share, which is atomic so that threads
 * can use and change it together. MoveFile's fallback across volumes is the exception: it removes
 * files through Qt directly.
 */
#include "KRCommonFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "KRLog.h"
#include "KrFourCC.h"
#include "KrPlistQt.h"
#include "KrSvcImgFrmwk.h"

namespace {

constexpr int kNotFound = -43;
constexpr int kParamErr = -50;
constexpr int kDuplicate = -48;
constexpr int kCannotMake = -4960;
constexpr int kCantFindHandler = -2003;

// The caller passes its own __LINE__ and __func__, because inside this helper both would name the
// helper instead.
void console(int line, const char* function, uint32_t code, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text);
}

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

// lstat does not follow links, so a link whose target is gone still exists here: it can be
// deleted, and it blocks its name for MoveFile.
bool lexists(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::atomic<KRRemoveStep> g_removeStep{nullptr};

// The pointer is loaded once, so the null test and the call see the same step even if another
// thread replaces it in between.
int removeOnce(const char* path) {
  const KRRemoveStep step = g_removeStep.load();
  return step ? step(path) : ::remove(path);
}

// A failed try still counts as success when the path has vanished meanwhile, since its absence is
// the result wanted. A sleep follows each failure, so a file that cannot be removed holds the
// calling thread for at least 50 * 20 ms, one second.
bool removeWithTries(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  for (int i = 0; i < kKRDeleteTries; ++i) {
    if (removeOnce(p.constData()) == 0 || !lexists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kKRDeleteRetryMs));
  }
  return false;
}

}  // namespace

int GenerateFolderAsPath(const QString& path) {
  if (path.isEmpty()) return kKRFolderFailed;
  if (QFileInfo(path).isDir()) return 0;
  const QString clean = QDir::cleanPath(path);
  const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return kKRFolderFailed;
  // An absolute "/a/b" is built up as "/a", then "/a/b"; a relative "a/b" as "./a", then "./a/b",
  // which keeps it under the working directory.
  QString cur = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("") : QStringLiteral(".");
  for (const QString& part : parts) {
    cur += QLatin1Char('/') + part;
    struct stat st {};
    const QByteArray p = QFile::encodeName(cur);
    if (stat(p.constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return kKRFolderFailed;
      continue;
    }
    // EEXIST is no failure, because another thread or process may make the folder between the stat
    // and this call. The umask still reduces the 0777.
    if (mkdir(p.constData(), 0777) != 0 && errno != EEXIST) return kKRFolderFailed;
  }
  return 0;
}

int64_t GetFileSize(const QUrl& url) {
  struct stat st {};
  const QString p = localPath(url);
  if (p.isEmpty() || stat(QFile::encodeName(p).constData(), &st) != 0) {
    console(__LINE__, __func__, 0, "get file size failed!");
    return 0;
  }
  return static_cast<int64_t>(st.st_size);
}

int64_t GetFreeDiskSize(const QString& path) {
  struct statvfs v {};
  if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &v) != 0) {
    console(__LINE__, __func__, 0, "get disk free size failed!");
    return 0;
  }
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000.
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

int CheckFolderAccessProperty(const QString& path) {
  if (path.isNull()) return 0;
  const QByteArray p = QFile::encodeName(path);
  int bits = 0;
  if (access(p.constData(), R_OK) == 0) bits |= 1;
  if (access(p.constData(), W_OK) == 0) bits |= 2;
  return bits;
}

int CheckFileExistence(const QUrl& url) {
  const QString p = localPath(url);
  if (p.isEmpty()) return kParamErr;
  const QFileInfo fi(p);
  // A path ending in "/" has an empty file name and is refused here, so a folder URL written that
  // way gives -50 even if the folder exists.
  if (fi.fileName().isEmpty()) return kParamErr;
  if (!QFileInfo(fi.path()).isDir()) return kNotFound;
  return lexists(p) ? 0 : kNotFound;
}

int CreateFile(const QUrl& url, QString* outSpec) {
  const QString p = localPath(url);
  if (p.isEmpty() || QFileInfo(p).fileName().isEmpty()) return kParamErr;
  if (!QFileInfo(QFileInfo(p).path()).isDir()) return kNotFound;
  // O_EXCL makes the existence test and the creation one step, so of two callers racing for a name
  // one gets 0 and the other -48.
  const int fd = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? kDuplicate : kCannotMake;
  ::close(fd);
  if (outSpec) *outSpec = p;
  return 0;
}

int DeleteFileAsURL(const QUrl& url) {
  const QString p = localPath(url);
  if (!lexists(p)) return kNotFound;
  return removeWithTries(p) ? 0 : kNotFound;
}

void KRSetRemoveStep(KRRemoveStep step) { g_removeStep.store(step); }

void DeleteFile(QUrl* ioUrl) {
  if (!ioUrl) return;
  const QString p = localPath(*ioUrl);
  if (lexists(p)) removeWithTries(p);
  *ioUrl = QUrl();
}

// The source path is copied out before *ioSource is cleared, so a caller that wants to retry after
// a failure must have kept its own copy of the URL.
int MoveFile(QUrl* ioSource, const QUrl& destination) {
  if (!ioSource) return kParamErr;
  const QString src = localPath(*ioSource);
  *ioSource = QUrl();
  const QString dst = localPath(destination);
  if (src.isEmpty() || dst.isEmpty() || QFileInfo(dst).fileName().isEmpty()) return kParamErr;
  if (!lexists(src) || !QFileInfo(QFileInfo(dst).path()).isDir()) return kNotFound;
  // This test must come before rename, which would silently replace an existing file.
  if (lexists(dst)) return kDuplicate;
  if (::rename(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData()) == 0) return 0;
  // EXDEV means that source and destination lie on different file systems, where rename cannot
  // work; that case alone goes on to copy and remove.
  if (errno != EXDEV) return kCannotMake;
  if (!QFile::copy(src, dst)) return kCannotMake;
  // If the source cannot be removed, the new copy is deleted again, so that a failed move does not
  // leave the file in both places.
  if (!QFile::remove(src)) {
    QFile::remove(dst);
    return kCannotMake;
  }
  return 0;
}

bool deleteAppSettingsFile(const QString& path) {
  if (path.isEmpty()) {
    console(__LINE__, __func__, 0, "deleteAppSettingsFile_strSettingFileFullPath is NULL.");
    return false;
  }
  if (!lexists(path)) {
    const QByteArray text = ("deleteAppSettingsFile_" + path + " does not exist.").toUtf8();
    console(__LINE__, __func__, 0, text.constData());
    return false;
  }
  // A single try without the retry loop, so errno still describes this failure when it is logged.
  if (removeOnce(QFile::encodeName(path).constData()) != 0) {
    console(__LINE__, __func__, static_cast<uint32_t>(errno), "deleteAppSettingsFile_Failed to delete path.");
    return false;
  }
  return true;
}

bool ConvertFileAndDirectoryPermission(const QString& path, int mode) {
  if (path.isEmpty() || mode < 0) return false;
  // The callers write the octal digits as a decimal number (777).
  unsigned requested = 0;
  // Reads the decimal digits as octal: 755 becomes 7, then 61, then 493, which is 0755. A digit 8
  // or 9 is refused.
  for (const char c : std::to_string(mode)) {
    if (c < '0' || c > '7') return false;
    requested = requested * 8 + static_cast<unsigned>(c - '0');
  }
  if (requested > 07777) return false;
  requested &= 0777;  // no set-id or sticky bits through this helper
  const QByteArray p = QFile::encodeName(path);
  // O_PATH needs no read right on the object itself, and with O_NOFOLLOW a link is opened as the
  // link, which then fails both type tests below.
  const int fd = ::open(p.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = false;
  if (fstat(fd, &st) == 0) {
    unsigned wanted = 0;
    // Masking can take rights away but not add them: 777 gives a file 0644, while 600 stays 0600.
    if (S_ISREG(st.st_mode)) wanted = requested & 0644u;
    else if (S_ISDIR(st.st_mode)) wanted = requested;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
      // chmod through the descriptor's /proc name: the object opened above, never a link.
      const std::string viaFd = "/proc/self/fd/" + std::to_string(fd);
      ok = ::chmod(viaFd.c_str(), static_cast<mode_t>(wanted)) == 0;
    }
  }
  ::close(fd);
  return ok;
}

int WritePropertyListToFile(const QVariant& list, const QUrl& url) {
  const QString p = localPath(url);
  if (!list.isValid() || p.isEmpty()) return kParamErr;
  const kr::plist::PlistStatus st = kr::plist::writePlistFile(p, list, kr::plist::PlistFormat::Xml, 0644);
  if (st != kr::plist::PlistStatus::Ok) {
    // The printed number is the property-list writer's own status, not the -4960 that the caller
    // receives.
    std::printf("WritePropertyListToFile failed:%d\n", static_cast<int>(st));
    return kCannotMake;
  }
  return 0;
}

QString KRSerialFileName(const QString& stem, int serial, const QString& extension) {
  // Three digits are a minimum: 7 gives "007", while 1000 gives "1000".
  return stem + QString::asprintf("%.3d", serial) + extension;
}

QUrl KRCreateURLFromStringAppendingPathComponent(const QString& path, const QString& component, bool isFolder) {
  if (path.isNull() || component.isNull()) return QUrl();
  QString full = path;
  if (!full.endsWith(QLatin1Char('/'))) full += QLatin1Char('/');
  full += component;
  if (isFolder && !full.endsWith(QLatin1Char('/'))) full += QLatin1Char('/');
  return QUrl::fromLocalFile(full);
}

int ReadImageFileInfo(ImageDescription* out, const QString& path) {
  if (!out || path.isNull()) return 0;
  if (!QFileInfo(path).isFile()) return kNotFound;
  QImageReader reader(path);
  const QByteArray format = reader.format();
  const QImage img = reader.read();
  // *out is written only at the very end, so this and the earlier returns leave the caller's
  // description as it was.
  if (img.isNull()) return kCantFindHandler;
  ImageDescription d{};
  d.idSize = sizeof(ImageDescription);
  // Codes are cut or padded with spaces to exactly four characters: "png" becomes "png ". Both
  // JPEG spellings share one code.
  QByteArray code = (format == "jpeg" || format == "jpg") ? QByteArray("jpeg") : format.left(4);
  while (code.size() < 4) code.append(' ');
  kr::fourCCFromString(std::string_view(code.constData(), 4), &d.cType);
  d.version = 1;
  d.width = static_cast<int16_t>(img.width());
  d.height = static_cast<int16_t>(img.height());
  // The importer gives 16.16 fixed-point resolutions; they are kept as whole dpi.
  auto dpi = [](int dotsPerMeter) {
    // Converts dots per metre to dots per inch, rounding to the nearest: 11811 * 0.0254 + 0.5 is
    // about 300.5, cut to 300. A result of zero or less becomes 72.
    const int v = static_cast<int>(dotsPerMeter * 0.0254 + 0.5);
    return v > 0 ? v : 72;
  };
  d.hRes = dpi(img.dotsPerMeterX());
  d.vRes = dpi(img.dotsPerMeterY());
  d.frameCount = 1;
  // The name is stored as a length byte plus at most 31 characters, so it takes up to 32 bytes.
  const QByteArray name = format.toUpper().left(31);
  d.name[0] = static_cast<char>(name.size());
  std::memcpy(d.name + 1, name.constData(), static_cast<size_t>(name.size()));
  // The order decides: the grey test comes before the alpha test, so an image found to be grey
  // gets 8 even with an alpha channel.
  if (img.depth() == 1) d.depth = 1;
  else if (img.isGrayscale()) d.depth = 8;
  else d.depth = img.hasAlphaChannel() ? 32 : 24;
  d.clutID = -1;
  *out = d;
  return 0;
}

void AppendComment(QString* io, const QString& text) {
  if (!io || io->isNull() || text.isNull()) return;
  // This is a substring test, so text that occurs inside a longer comment is not added again, and
  // empty text is never added.
  if (!io->contains(text)) io->append(text);
}

QByteArray ConvertCToPascalString(const char* text) {
  if (!text) return {};
  const size_t n = std::strlen(text);
  QByteArray out;
  out.append(static_cast<char>(n & 0xff));
  out.append(text, static_cast<qsizetype>(n));
  return out;
}
