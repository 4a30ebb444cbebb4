/*
 * Reads a property-list file afresh for each look-up and turns edits into a locked read, change
 * and whole-file write. Look-ups take no lock: value() goes through copyValue() to read(). The
 * setters check their arguments first, then pass a small edit function to change(), which makes
 * the folder, takes the process mutex and then the file lock, loads the old domain if needed and
 * writes the result. remove() takes the same two locks in the same order but unlinks the file.
 */
#include "KrPrefs.h"

#include <atomic>
#include <chrono>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

#include "KrFolders.h"
#include "KrPlistQt.h"

namespace kr::prefs {
namespace {

using kr::plist::PlistStatus;

// Serialises the writers of this process; flock serialises the processes.
std::mutex g_writeMutex;

PrefsStatus fromPlist(PlistStatus s) {
  switch (s) {
    case PlistStatus::Ok: return PrefsStatus::Ok;
    case PlistStatus::NotFound: return PrefsStatus::NotFound;
    case PlistStatus::Unreadable: return PrefsStatus::Unreadable;
    case PlistStatus::Damaged: return PrefsStatus::Damaged;
    case PlistStatus::WriteFailed: return PrefsStatus::WriteFailed;
  }
  // Reached only by a value outside the enumerators. Reporting Unreadable makes change() stop
  // before it writes.
  return PrefsStatus::Unreadable;
}

// Atomic because one thread may set it while another starts waiting. Each FileLock reads it once,
// so a new value affects later waits only.
std::atomic<int> g_lockTimeoutMs{kr::prefs::kDefaultLockTimeoutMs};

// An exclusive flock on "<domain file>.lock", held for the object's life. The
// wait is bounded: a stopped process holding the lock must not hang a writer.
class FileLock {
 public:
  // The lock lives on a separate file because remove() unlinks the domain file: a lock on that
  // file would stay with the old inode while the next writer locked a new one. O_CLOEXEC keeps a
  // program started meanwhile from inheriting the descriptor and holding the lock on.
  explicit FileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
    // LOCK_NB returns at once, so the loop retries about every 2 ms. The attempt comes before the
    // deadline test, so a timeout of 0 still gets one try.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
        ::close(fd_);
        // Makes held() false and keeps the destructor from closing the same descriptor number
        // again.
        fd_ = -1;
        return;
      }
      ::usleep(2000);
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  }
  // A copy would close the descriptor twice and could drop the lock early.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// "a.plist" gives ".", "/a.plist" gives "/" and "/x/y/a.plist" gives "/x/y". Without the root case
// the result would be an empty string.
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A trial conversion: the node is built only to see whether it can be, and is freed here.
bool representable(const QVariant& v, kr::plist::PlistFormat f) {
  plist_t node = kr::plist::toPlistNode(v, f);
  if (!node) return false;
  plist_free(node);
  return true;
}

}  // namespace

// A slash or ".." could lead out of the Preferences folder, and a NUL would cut the path short in
// the system calls.
bool KrPrefsDomain::isValidName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1String("..")) &&
         !name.contains(QChar(0));
}

KrPrefsDomain::KrPrefsDomain(const QString& name) {
  // Leaves path_ empty, which is what isValid() tests.
  if (!isValidName(name)) return;
  named_ = true;
  path_ = QString::fromStdString(kr::folders::path(kr::folders::Folder::UserPreferences)) + QLatin1Char('/') + name +
          QLatin1String(".plist");
}

KrPrefsDomain KrPrefsDomain::atPath(const QString& filePath) {
  KrPrefsDomain d;
  // A trailing slash names a folder, not a file, so such a path also leaves the domain invalid.
  if (!filePath.isEmpty() && !filePath.contains(QChar(0)) && !filePath.endsWith(QLatin1Char('/'))) d.path_ = filePath;
  return d;
}

PrefsStatus KrPrefsDomain::read(QVariantMap* out) const {
  QVariantMap m;
  PrefsStatus st = isValid() ? fromPlist(kr::plist::readPlistDictionary(path_, &m)) : PrefsStatus::ParamErr;
  if (out) *out = st == PrefsStatus::Ok ? m : QVariantMap();
  return st;
}

PrefsStatus KrPrefsDomain::copyValue(const QString& key, QVariant* out) const {
  // Cleared first so that the early returns below cannot leave an old value in `out`.
  if (out) *out = QVariant();
  if (key.isEmpty()) return PrefsStatus::ParamErr;
  QVariantMap m;
  PrefsStatus st = read(&m);
  if (st != PrefsStatus::Ok) return st;
  auto it = m.constFind(key);
  if (it == m.constEnd()) return PrefsStatus::NotFound;
  if (out) *out = it.value();
  return PrefsStatus::Ok;
}

std::optional<QVariant> KrPrefsDomain::value(const QString& key) const {
  QVariant v;
  if (copyValue(key, &v) != PrefsStatus::Ok) return std::nullopt;
  return v;
}

// Runs one whole-domain change under both locks. `edit` gets the current
// domain (empty when `needsOld` is false or the file is missing) and returns
// false when nothing changed, in which case nothing is written.
template <typename Edit>
PrefsStatus KrPrefsDomain::change(bool needsOld, Edit edit) {
  if (!isValid()) return PrefsStatus::ParamErr;
  const std::string path = path_.toStdString();
  // Must come before the lock: the lock file sits in this folder and cannot be created without it.
  int dirErr = named_ ? kr::folders::ensure(kr::folders::Folder::UserPreferences)
                      : kr::folders::makeDirs(parentOf(path), 0700);
  if (dirErr != 0) return PrefsStatus::WriteFailed;

  // Held from here through the write. The mutex is shared by all domains and is not recursive, so
  // `edit` must not call another writing method. Time spent waiting for it does not count against
  // the file lock's timeout.
  std::lock_guard<std::mutex> inProcess(g_writeMutex);
  FileLock betweenProcesses(path + ".lock");
  if (!betweenProcesses.held()) return PrefsStatus::WriteFailed;

  QVariantMap domain;
  if (needsOld) {
    PrefsStatus st = read(&domain);
    if (st != PrefsStatus::Ok && st != PrefsStatus::NotFound) return st;  // never overwrite what we cannot read
  }
  if (!edit(domain)) return PrefsStatus::Ok;
  return kr::plist::writePlistFile(path_, domain, format_, 0600) == PlistStatus::Ok ? PrefsStatus::Ok
                                                                                    : PrefsStatus::WriteFailed;
}

PrefsStatus KrPrefsDomain::setValue(const QString& key, const QVariant& value) {
  // The one-entry map tests the key and the value together, before any folder or lock is touched.
  if (key.isEmpty() || !representable(QVariantMap{{key, value}}, format_)) return PrefsStatus::ParamErr;
  return change(true, [&](QVariantMap& d) {
    d.insert(key, value);
    return true;
  });
}

PrefsStatus KrPrefsDomain::removeValue(const QString& key) {
  if (key.isEmpty()) return PrefsStatus::ParamErr;
  if (!isValid()) return PrefsStatus::ParamErr;
  // Checked before change(), which would create the folder and the lock file even with nothing to
  // remove.
  if (::access(path_.toStdString().c_str(), F_OK) != 0 && errno == ENOENT) return PrefsStatus::Ok;  // nothing to remove
  return change(true, [&](QVariantMap& d) { return d.remove(key) > 0; });
}

PrefsStatus KrPrefsDomain::merge(const QVariantMap& values, const QStringList& removeKeys) {
  if (!representable(values, format_)) return PrefsStatus::ParamErr;
  return change(true, [&](QVariantMap& d) {
    // Removals come first, so a key in both arguments ends up with its new value: removing "a"
    // while storing a = 1 leaves a = 1.
    for (const QString& k : removeKeys) d.remove(k);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) d.insert(it.key(), it.value());
    return true;
  });
}

PrefsStatus KrPrefsDomain::replace(const QVariantMap& values) {
  if (!representable(values, format_)) return PrefsStatus::ParamErr;
  // False skips the read, so damaged old contents cannot stop the write.
  return change(false, [&](QVariantMap& d) {
    d = values;
    return true;
  });
}

PrefsStatus KrPrefsDomain::remove() {
  if (!isValid()) return PrefsStatus::ParamErr;
  const std::string path = path_.toStdString();
  // Without the folder the lock could not be made, and the answer would be WriteFailed instead of
  // NotFound.
  if (::access(parentOf(path).c_str(), F_OK) != 0) return PrefsStatus::NotFound;
  std::lock_guard<std::mutex> inProcess(g_writeMutex);
  FileLock betweenProcesses(path + ".lock");
  if (!betweenProcesses.held()) return PrefsStatus::WriteFailed;
  if (::unlink(path.c_str()) == 0) return PrefsStatus::Ok;
  return errno == ENOENT ? PrefsStatus::NotFound : PrefsStatus::WriteFailed;
}

// A negative value restores the default; 0 is kept and means a single attempt.
void setLockTimeoutMs(int ms) { g_lockTimeoutMs.store(ms < 0 ? kDefaultLockTimeoutMs : ms); }

}  // namespace kr::prefs
