// Serial renaming of same-second PDF files, result-file renaming through the
// rename panel, and the scan controller's small file operations.
//
// Moves never replace a file: a name is taken when anything (a dangling link
// too) stands there, and the move itself refuses an existing target, falling
// back to a copy into a new file when the target lies on another volume.
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "KRConfigKinds.h"
#include "KRLocalizedString.h"
#include "KRLog.h"
#include "KRLogHelpers.h"
#include "KRMsgNotify.h"
#include "KRScanController.h"
#include "KRScanControllerRename.h"
#include "KrClock.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;

// Settings of an extension application read here (its own kind numbers).
constexpr unsigned kExtAppFileFormat = 3;
constexpr unsigned kExtAppFileNamingMethod = 21;
constexpr unsigned long kFileNamingMethod = 3;  // "File naming method"

std::string localPath(const QString& path) { return path.toStdString(); }

// Whether anything stands at `path`; a link counts as itself.
bool pathTaken(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::lstat(localPath(path).c_str(), &st) == 0;
}

// The same file-system object at both paths.
bool sameFile(const QString& a, const QString& b) {
  if (a == b) return true;
  struct stat sa {}, sb {};
  if (::lstat(localPath(a).c_str(), &sa) != 0 || ::lstat(localPath(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copies a regular file into a new file (never through a link), then removes
// the source; a failure leaves the source and no target.
bool copyAcrossVolumes(const std::string& src, const std::string& dst) {
  const int in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (ok && ::unlink(src.c_str()) != 0) ok = false;
  if (!ok) ::unlink(dst.c_str());
  return ok;
}

// Moves a file to a name where nothing stands; false, with everything as it
// was, when the target exists or the move fails.
bool moveFile(const QString& source, const QString& target) {
  const std::string src = localPath(source), dst = localPath(target);
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: a hard link refuses an
    // existing target as well.
    if (::link(src.c_str(), dst.c_str()) == 0) {
      if (::unlink(src.c_str()) == 0) return true;
      ::unlink(dst.c_str());
      return false;
    }
    err = errno;
  }
  return err == EXDEV && copyAcrossVolumes(src, dst);
}

// A stamp pattern filled with year, month, day, hour, minute and second. The
// pattern comes from a string table, so it is never handed to printf whole:
// only integer conversions ("%d" or "%i" with flags, a width and precision
// below 100 and an optional "l") and "%%" are taken, at most six of them.
std::optional<QString> formatStamp(const QString& pattern, const struct tm& t) {
  const int fields[6] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  const std::string p = pattern.toStdString();
  std::string out;
  int used = 0;
  auto digits = [&](size_t& j, std::string& conversion) {
    for (int n = 0; j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) && n < 2; ++n) conversion += p[j++];
  };
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') {
      out += p[i];
      continue;
    }
    size_t j = i + 1;
    if (j < p.size() && p[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    std::string conversion = "%";
    while (j < p.size() && p[j] != '\0' && std::strchr("-+ 0#", p[j])) conversion += p[j++];
    digits(j, conversion);
    if (j < p.size() && p[j] == '.') {
      conversion += p[j++];
      digits(j, conversion);
    }
    if (j < p.size() && p[j] == 'l') ++j;
    if (j >= p.size() || (p[j] != 'd' && p[j] != 'i') || used >= 6) return std::nullopt;
    conversion += 'd';
    char buf[128];
    std::snprintf(buf, sizeof buf, conversion.c_str(), fields[used++]);
    out += buf;
    i = j;
  }
  return QString::fromStdString(out);
}

QString baseNameOf(const QUrl& url) { return QFileInfo(url.toLocalFile()).completeBaseName(); }
QString folderOf(const QUrl& url) { return QFileInfo(url.toLocalFile()).path(); }

// Whether the job was asked for by an extension application: one registered
// through the manager and named by its list position, or configured as the
// job's application.
bool isExtensionApplicationJob(const KRScanController& sc) {
  if (sc.m_bExtAppScan && IsExtensionApp(sc.m_siExtAppOrder)) return true;
  long id = 0;
  NConfigMethods::GetConfig(kr::config::kind::ApplicationID, &id);
  return id >= 200 && id <= 299;
}

QString alertTitle() { return KRLocalizedString(QStringLiteral("QorKrMon")); }

// Removes a file; false with the reason in `why`.
bool removeFile(const QString& path, std::string* why) {
  std::error_code ec;
  if (fs::remove(localPath(path), ec) || !ec) return true;
  *why = ec.message();
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Serial renaming.

void KRScanController::modifySerialNumberForArray() {
  const bool extJob = isExtensionApplicationJob(*this);
  KRExtAppConfigIface* ext = extJob ? extAppConfig() : nullptr;

  long format = 0;
  int extValue = 0;
  if (ext && ext->getIntConfig(kExtAppFileFormat, &extValue) == 0)
    format = extValue;
  else if (extJob)
    NConfigMethods::GetConfig(kr::config::kind::FileFormat, &format);
  else
    NConfigMethods::GetFileFormatConfig(&format);
  if (format == 2) return;  // JPEG output keeps its names

  long method = 0;
  if (ext && ext->getIntConfig(kExtAppFileNamingMethod, &extValue) == 0)
    method = extValue;
  else
    NConfigMethods::GetConfig(kFileNamingMethod, &method);
  QString pattern;
  switch (method) {
    case 1: pattern = KRLocalizedString(QStringLiteral("LocalFileNamePattern")); break;
    case 2: pattern = QStringLiteral("%d%.2d%.2d%.2d%.2d%.2d"); break;
    case 4: pattern = QStringLiteral("%d-%.2d-%.2d-%.2d-%.2d-%.2d"); break;
    default: return;
  }
  const std::optional<QString> now = formatStamp(pattern, kr::clock::localNow());
  if (!now || now->isEmpty()) return;
  const int length = static_cast<int>(now->size());

  QString previous;
  QList<QUrl> batch;
  for (int i = static_cast<int>(m_ArrayFilesURL.size()) - 1; i >= 0; --i) {
    const QUrl url = m_ArrayFilesURL.at(i);
    if (url.isEmpty()) continue;
    const QString name = baseNameOf(url);
    if (name.size() < length) continue;
    const QString stamp = name.left(length);
    if (name.size() > length) {
      // A numbered file: it joins the batch of its stamp.
      if (stamp != previous) {
        updateSerialNumber(batch, 1, length, i);
        batch.clear();
        previous = stamp;
      }
      batch.prepend(url);
    } else if (stamp == previous) {
      // The bare stamp that opened the batch's second: it takes the first free
      // number, the batch the numbers after it.
      if (batch.isEmpty()) continue;
      const QString folder = folderOf(url);
      long number = 1;
      QString target;
      for (;; ++number) {
        target = folder + QLatin1Char('/') + name + QString::asprintf("_%.3ld.pdf", number);
        if (!pathTaken(target)) break;
      }
      if (moveFile(url.toLocalFile(), target)) m_ArrayFilesURL[i] = QUrl::fromLocalFile(target);
      updateSerialNumber(batch, static_cast<int>(number + 1), length, i);
      batch.clear();
    } else {
      previous = stamp;
      if (!batch.isEmpty()) {
        updateSerialNumber(batch, 1, length, i);
        batch.clear();
      }
    }
  }
  updateSerialNumber(batch, 1, length, -1);
}

void KRScanController::updateSerialNumber(const QList<QUrl>& files, int first, int length, int index) {
  if (files.isEmpty()) return;
  const QString base = folderOf(files.first()) + QLatin1Char('/') + baseNameOf(files.first()).left(length);
  long number = first;
  for (qsizetype pos = 0; pos < files.size(); ++pos) {
    const QUrl& old = files.at(pos);
    QString target;
    do {
      target = base + QString::asprintf("_%.3ld.pdf", number++);
    } while (pathTaken(target));
    if (!moveFile(old.toLocalFile(), target)) continue;  // the numbering goes on
    // The batch's entries follow `index` in the list; should the list hold
    // another file there, the entry that names the moved file is replaced.
    const qsizetype expected = index + 1 + pos;
    qsizetype at = expected >= 0 && expected < m_ArrayFilesURL.size() && m_ArrayFilesURL.at(expected) == old
                       ? expected
                       : m_ArrayFilesURL.indexOf(old);
    if (at >= 0) m_ArrayFilesURL[at] = QUrl::fromLocalFile(target);
  }
}

// ---------------------------------------------------------------------------
// The rename panel.

uint32_t KRScanController::savePanelDidEnd(const KRSavePanelState* panel, int32_t returnCode, int32_t digitValue,
                                           QList<QUrl>* files) {
  if (returnCode == 0) {
    // Cancelled: the user may delete the job's files instead.
    if (!files || files->isEmpty()) return kKRScanResultOK;
    const QString format = KRLocalizedString(QStringLiteral("RenameContextCancel"));
    const QString text = QString::fromStdString(
        kr::log::fillTemplate(format.toStdString(), {folderOf(files->first()).toStdString()}));
    if (MsgNotifyYESOrNO(alertTitle(), text) == 1) {
      for (const QUrl& url : *files) {
        std::string why;
        if (!removeFile(url.toLocalFile(), &why)) {
          const std::string line = "delete file " + url.toLocalFile().toStdString() + " failed, error object:" + why;
          ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRScanErrMissing, line.c_str());
        }
      }
      files->clear();
    }
    return kKRScanResultOK;
  }

  if (!panel || !files || panel->url.isEmpty()) return kKRScanErrMissing;
  const QString path = panel->url.toLocalFile();
  if (path.isEmpty() || !panel->nameFieldStringValue) return kKRScanErrMissing;
  const QFileInfo chosen(path);
  const QString extension = chosen.suffix();
  const QString folder = chosen.path();
  QString base = *panel->nameFieldStringValue;
  if (panel->extensionShown) {
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) base.truncate(dot);
  }

  const qsizetype count = files->size();
  // More digits than a name may have characters are refused by the length
  // check all the same: the count is capped before any text is made of it.
  const int digits = std::clamp<int32_t>(digitValue, 0, 256);
  const bool numbered = count > 1 && digits > 0;
  const QString nameToCheck = numbered ? base + QString(digits, QLatin1Char('0')) : base;
  if (!checkFileNameValid(nameToCheck, extension)) return kKRScanErrMissing;

  const QString dottedExtension = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
  auto candidate = [&](long number) {
    if (count == 1) return folder + QLatin1Char('/') + base + dottedExtension;
    if (numbered)
      return folder + QLatin1Char('/') + base + QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0')) +
             dottedExtension;
    return folder + QLatin1Char('/') + base + (number == 0 ? QString() : QString::number(number)) + dottedExtension;
  };

  QList<QUrl> renamed;
  long number = numbered ? 1 : 0;
  for (qsizetype i = 0; i < count; ++i) {
    const QUrl source = files->at(i);
    const QString sourcePath = source.toLocalFile();
    QString target = candidate(number);
    if (count > 1) {
      while (pathTaken(target) && !sameFile(target, sourcePath)) target = candidate(++number);
      ++number;
    }
    const QUrl targetUrl = QUrl::fromLocalFile(target);
    if (saveFiles(source, targetUrl) == 0) {
      // The files moved so far are listed where they are now.
      for (qsizetype k = 0; k < renamed.size(); ++k) (*files)[k] = renamed.at(k);
      return kKRScanErrMissing;
    }
    renamed.append(targetUrl);
  }
  *files = renamed;
  return kKRScanResultOK;
}

bool KRScanController::checkFileNameValid(const QString& name, const QString& extension) {
  QString reason;
  if (name.trimmed().isEmpty())
    reason = KRLocalizedString(QStringLiteral("InputFileName"));
  else if (name.size() + extension.size() > 239 || name.toUtf8().size() + extension.size() > 254)
    reason = KRLocalizedString(QStringLiteral("RenameContextLength"));
  else if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
    reason = KRLocalizedString(QStringLiteral("RenameContextNameError"));
  if (reason.isNull()) return true;
  MsgNotify(alertTitle(), reason);
  return false;
}

int KRScanController::saveFiles(const QUrl& source, const QUrl& target) {
  const QString from = source.toLocalFile(), to = target.toLocalFile();
  auto fail = [] {
    MsgNotify(alertTitle(), KRLocalizedString(QStringLiteral("CanNotSaveFile")));
    return 0;
  };
  if (from.isEmpty() || to.isEmpty()) return fail();
  if (pathTaken(to)) {
    if (sameFile(to, from)) return 1;
    std::string why;
    if (!removeFile(to, &why)) return fail();
  }
  return moveFile(from, to) ? 2 : fail();
}

// ---------------------------------------------------------------------------
// File operations.

void KRScanController::deleteSaveFile() {
  auto deleteIfPresent = [](const QString& path) {
    if (!pathTaken(path)) return;
    std::string why;
    if (removeFile(path, &why)) return;
    const std::string line = "delete file " + path.toStdString() + " failed, error object:" + why;
    ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, line.c_str());
  };
  for (qsizetype i = 0; i < m_ArrayFilesURL.size(); ++i) {
    deleteIfPresent(m_ArrayFilesURL.at(i).toLocalFile());
    if (i < m_arrSavedFiles.size()) {
      const QVariant& saved = m_arrSavedFiles.at(i);
      deleteIfPresent(saved.typeId() == QMetaType::QUrl ? saved.toUrl().toLocalFile() : saved.toString());
    }
  }
}

bool KRScanController::fileManager(const QVariantMap& errorInfo) {
  const std::string line = "NSFileManager operation error: " +
                           errorInfo.value(QStringLiteral("Error")).toString().toStdString() +
                           " with file: " + errorInfo.value(QStringLiteral("Path")).toString().toStdString() + ".";
  ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, line.c_str());
  return false;
}
