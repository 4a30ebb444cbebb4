/*
 * Creates, reads and deletes scan files below the temporary-items folder and reports failures as
 * int statuses, with 0 for success. The two scan writers clear the caller's output path, check
 * their arguments, prepare the folder and open the file exclusively. They then pass the descriptor
 * through writeAll and finishFile, which removes a file that could not be completed. Subfolder
 * names are checked before they are joined to a path. The writers open and write through a
 * replaceable pair of functions, while reading calls the system directly.
 */
#include "KRTempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include "KRLog.h"
#include "KRTempFileTestSeam.h"
#include "KrClock.h"
#include "KrFolders.h"

namespace fs = std::filesystem;

namespace kr::tempfile {
namespace {

constexpr uint32_t kWriteLogGuard = 0x80000601;
constexpr const char* kWriterName = "WriteScanTempFile()";
constexpr const char* kCreateName = "CreateFileWithUrl()";
constexpr const char* kConvName = "Common/ConvAvailCFURL2FSSpec()";

// Any one bit shared by the trace flag and the guard is enough to switch the lines on.
void traceLine(const char* function, const char* text) {
  if (dwTrcOnOffFlg & kWriteLogGuard) WriteLog(0, function, 0, 0, text);
}
void traceError(const char* function, int status, const char* text) {
  if (dwTrcOnOffFlg & kWriteLogGuard) WriteLog(3, function, 2, status, text);
}

// The system's open takes a variable argument list, so this wrapper gives it the fixed signature
// that the function table needs.
int realOpen(const char* path, int flags, unsigned mode) { return ::open(path, flags, static_cast<mode_t>(mode)); }
ssize_t realWrite(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
const KRTempFileIo kRealIo{realOpen, realWrite};
// Holds a pointer and no copy, so a table set from outside must stay alive for as long as it is in
// use.
std::atomic<const KRTempFileIo*> gIo{&kRealIo};

const KRTempFileIo& io() { return *gIo.load(); }

// A plain name: one path component, not "." or "..".
bool isPlainName(const char* name) {
  return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// A subfolder name that stays inside its folder: relative, and no ".."
// component. Absolute names are refused too rather than read as relative.
bool isInsideName(const char* rel) {
  // An empty name passes, because its first character is the terminator; null must be ruled out by
  // the caller. As an example, a/../b is split into a, .. and b and is refused at the second part.
  if (rel[0] == '/') return false;
  for (const char* part = rel;;) {
    const char* slash = std::strchr(part, '/');
    const size_t len = slash ? static_cast<size_t>(slash - part) : std::strlen(part);
    // The length is checked as well, so names such as ..x or a..b, which merely contain two dots,
    // are accepted.
    if (len == 2 && part[0] == '.' && part[1] == '.') return false;
    if (!slash) return true;
    part = slash + 1;
  }
}

// Creates `rel` (components separated by "/") below `base`, each created folder
// 0755. `rel` must satisfy isInsideName (the callers check it first).
int makeProductDirs(const std::string& base, const std::string& rel) {
  // Returns an errno value and not a status, so callers translate it. Empty parts are skipped:
  // a//b and a/b/ both create a and then a/b.
  std::string cur = base;
  size_t start = 0;
  while (start <= rel.size()) {
    const size_t slash = rel.find('/', start);
    const std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) {
      cur += "/" + part;
      // Creating first and looking only after EEXIST means that a folder made by another process
      // in the meantime is accepted. An existing folder keeps its mode, and something else under
      // that name gives ENOTDIR.
      if (::mkdir(cur.c_str(), 0755) == 0) {
        ::chmod(cur.c_str(), 0755);  // whatever the umask
      } else if (errno != EEXIST) {
        return errno;
      } else {
        struct stat st {};
        if (::stat(cur.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      }
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return 0;
}

enum class FolderStage { None, Name, Lookup, Create };

// GetTempFolder with the stage that failed, for the writer's trace texts.
int tempFolder(std::string& out, const char* subfolder, FolderStage* failed) {
  *failed = FolderStage::None;
  // Checked before any folder is created, so a refused name leaves nothing behind on disk.
  if (subfolder && !isInsideName(subfolder)) {
    *failed = FolderStage::Name;
    return -50;
  }
  std::string items;
  if (int err = kr::folders::ensure(kr::folders::Folder::TemporaryItems, &items)) {
    *failed = FolderStage::Lookup;
    return statusFromErrno(err);
  }
  // A failure to create the product folder is reported as -4960 whatever the cause, while a
  // subfolder failure below keeps the status of its own errno.
  if (makeProductDirs(items, kKRTempFolderName) != 0) {
    *failed = FolderStage::Create;
    return -4960;
  }
  std::string path = items + "/" + kKRTempFolderName;
  if (subfolder && *subfolder) {
    if (int err = makeProductDirs(path, subfolder)) {
      *failed = FolderStage::Create;
      return statusFromErrno(err);
    }
    path += "/";
    path += subfolder;
  }
  // Assigned only on success; after a failure the caller's string is as it was before.
  out = path;
  return 0;
}

// With the base name page, 5 March 2024 at 14:07:09 local time gives page20240305140709. Two files
// made within one second share this stem, so WriteScanTempFile has to add a serial number.
std::string pageFileStem(const char* baseName) {
  const struct tm t = kr::clock::localNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%d%.2d%.2d%.2d%.2d%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return std::string(baseName) + stamp;
}

// Writes all of `data` to `fd`; 0 or a status (-4960 for a write that stops short).
int writeAll(int fd, const uint8_t* data, size_t length) {
  // A length of 0 skips the loop and succeeds, which leaves an empty file.
  size_t done = 0;
  while (done < length) {
    const ssize_t r = io().write(fd, data + done, length - done);
    if (r < 0) {
      // An interrupted call has written nothing, so the same range is tried again.
      if (errno == EINTR) continue;
      return statusFromErrno(errno);
    }
    // Without this check a write that makes no progress would keep the loop running for ever.
    if (r == 0) return -4960;
    done += static_cast<size_t>(r);
  }
  return 0;
}

// Closes a file the writer made; on `status` != 0 (or a failing close) removes it.
int finishFile(int fd, const std::string& path, int status) {
  // Closing can report a write error that was held back until then, so its result counts. An
  // earlier status wins, because it names the first failure.
  if (::close(fd) != 0 && status == 0) status = statusFromErrno(errno);
  if (status != 0) ::unlink(path.c_str());
  return status;
}

}  // namespace

// Errors not listed are treated like EIO and become -36, which mapWriteStatus in turn makes 38. A
// full disk goes from ENOSPC to -34 and then to 38, and a read-only volume from EROFS to -5000 and
// then to 152.
int statusFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOSPC:
    case EDQUOT:
      return -34;
    case EIO:
      return -36;
    case EACCES:
    case EPERM:
    case EROFS:
      return -5000;
    case ENOENT:
      return -43;
    case ENOTDIR:
      return -120;
    case EEXIST:
      return -48;
    case EMFILE:
    case ENFILE:
      return -42;
    case ENAMETOOLONG:
      return -37;
    case ENOMEM:
      return -108;
    default:
      return -36;
  }
}

int mapWriteStatus(int status) {
  if (status == -34 || status == -33 || status == -36) return 38;
  if (status == -5000) return 152;
  return status;
}

// Null puts the real system calls back, which a test should do before its own table goes away.
void setIoForTesting(const KRTempFileIo* io) { gIo.store(io ? io : &kRealIo); }

}  // namespace kr::tempfile

using kr::tempfile::mapWriteStatus;
using kr::tempfile::statusFromErrno;

// A null or empty subfolder gives the product folder itself. Asking for the path also creates the
// folders that are missing.
int GetTempFolder(std::string& outPath, const char* subfolder) {
  kr::tempfile::FolderStage stage;
  return kr::tempfile::tempFolder(outPath, subfolder, &stage);
}

// GetTempFolder creates what is missing, so deleting a folder that was not there succeeds. A null
// or empty subfolder removes the whole product folder with everything in it.
int DeleteTempFolder(const char* subfolder) {
  std::string path;
  if (int st = GetTempFolder(path, subfolder)) return st;
  if (path.empty()) return -50;
  std::error_code ec;
  fs::remove_all(path, ec);
  return ec ? statusFromErrno(ec.value()) : 0;
}

// Status 0 means that something exists under the name and -43 that nothing does. The input path is
// emptied in both cases, so a caller that still needs it has to pass a copy.
int ConvAvailCFURL2FSSpec(fs::path* ioUrl, fs::path* outSpec) {
  using namespace kr::tempfile;
  traceLine(kConvName, "Enter Function");
  if (!ioUrl) return -50;
  struct stat st {};
  // lstat looks at the entry itself, so a link whose target is gone still counts as a name in use.
  const bool exists = !ioUrl->empty() && ::lstat(ioUrl->c_str(), &st) == 0;
  // The test for an empty path comes first because lstat was not called then and errno would hold
  // an unrelated value.
  const int status = exists ? 0 : (ioUrl->empty() || errno == ENOENT || errno == ENOTDIR ? -43 : statusFromErrno(errno));
  if (exists && outSpec) *outSpec = *ioUrl;
  ioUrl->clear();
  traceLine(kConvName, "Exit Function");
  return status;
}

// Creates an empty file and fails with -48 if the name is taken. The output path is set only on
// success.
int CreateFileWithUrl(const fs::path& url, fs::path* outSpec) {
  using namespace kr::tempfile;
  traceLine(kCreateName, "Enter Function");
  if (!outSpec) {
    traceError(kCreateName, -50, "FSSpec point is NULL");
    return -50;
  }
  if (url.empty()) {
    traceError(kCreateName, -50, "Url point is NULL");
    return -50;
  }
  // A path that ends in a slash has no file name and is refused here, as are the two dot names.
  if (!url.has_filename() || url.filename() == "." || url.filename() == "..") return -4960;
  struct stat st {};
  // A bare name such as page.jpg has no parent path, so the current folder is checked in its
  // place.
  const fs::path folder = url.has_parent_path() ? url.parent_path() : fs::path(".");
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -43;
  const int fd = io().open(url.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return statusFromErrno(errno);
  ::close(fd);
  *outSpec = url;
  traceLine(kCreateName, "Exit Function");
  return 0;
}

// Names the file from the stem, a serial number and an extension, and tries serials from 0 upwards
// until one is free. The output path is set before the file is opened, so after a failure it can
// name a file that does not exist; the return value decides.
int WriteScanTempFile(const void* data, int length, fs::path* outUrl, const char* subfolder, const char* baseName,
                      int fileType) {
  using namespace kr::tempfile;
  traceLine(kWriterName, "Enter Function");
  if (!outUrl) {
    traceError(kWriterName, -50, "Url handle is NULL");
    return -50;
  }
  outUrl->clear();
  if (!data) {
    traceError(kWriterName, -50, "Data pointer is NULL");
    return -50;
  }
  if (!baseName) {
    traceError(kWriterName, -50, "strTempFileName is NULL");
    return -50;
  }
  if (length < 0) {
    traceError(kWriterName, -50, "Data length is negative");
    return -50;
  }

  std::string folder;
  FolderStage stage;
  if (int st = tempFolder(folder, subfolder, &stage)) {
    traceError(kWriterName, st,
               stage == FolderStage::Name     ? "Subfolder leaves the temp folder."
               : stage == FolderStage::Lookup ? "Can't find folder."
                                              : "Can't create temp folder.");
    // Folder failures go through the mapping, while the argument checks above return a plain -50.
    return mapWriteStatus(st);
  }

  const std::string stem = folder + "/" + pageFileStem(baseName);
  const char* extension = fileType == 1 ? ".pdf" : ".jpg";
  int fd = -1;
  std::string path;
  for (int n = 0;; ++n) {
    // Stops before the increment could overflow the serial number.
    if (n == INT_MAX) {
      traceError(kWriterName, -4960, "FSOpenFork() failed.");
      return -4960;
    }
    char serial[16];
    // Pads to at least three digits: 7 becomes 007, and 1000 stays 1000. Sixteen bytes hold the
    // longest int this loop can reach.
    std::snprintf(serial, sizeof serial, "%.3d", n);
    path = stem + serial + extension;
    // The check below empties the path it is given, so it gets a copy.
    fs::path probe = path;
    // Only status 0 skips the name. On any other answer, including a failed look-up, the exclusive
    // open decides.
    if (ConvAvailCFURL2FSSpec(&probe, nullptr) == 0) continue;
    *outUrl = path;
    // Exclusive and never through a link: a name that appeared since the test moves on.
    fd = io().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) break;
    if (errno == EEXIST || errno == ELOOP) continue;  // ELOOP: a link appeared under that name
    const int st = statusFromErrno(errno);
    traceError(kWriterName, st, "FSOpenFork() failed.");
    return mapWriteStatus(st);
  }

  int st = writeAll(fd, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
  st = finishFile(fd, path, st);
  if (st != 0) {
    traceError(kWriterName, st, "FSWriteFork Failed.");
    return mapWriteStatus(st);
  }
  traceLine(kWriterName, "Exit Function");
  return 0;
}

// The size works both ways: 0 asks for the whole file and is replaced by its length, while another
// value must match exactly. Asking for 100 bytes of a 120-byte file gives -4960 and an empty
// buffer.
int ReadScanTempFile(const fs::path& url, std::vector<uint8_t>* outBuffer, int* ioSize) {
  if (outBuffer) outBuffer->clear();
  if (url.empty() || !outBuffer || !ioSize) return -50;
  const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return statusFromErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int status = statusFromErrno(errno);
    ::close(fd);
    return status;
  }
  const long long size = st.st_size;
  // The length is handed back as an int, so larger files are refused, and so are folders and
  // devices.
  if (!S_ISREG(st.st_mode) || size > INT_MAX || (*ioSize != 0 && *ioSize != size)) {
    ::close(fd);
    return -4960;
  }
  if (*ioSize == 0) *ioSize = static_cast<int>(size);
  int status = 0;
  try {
    outBuffer->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    // Turned into a status so that control still reaches the close and the clean-up below.
    status = -4960;
  }
  size_t done = 0;
  while (status == 0 && done < static_cast<size_t>(size)) {
    const ssize_t r = ::pread(fd, outBuffer->data() + done, static_cast<size_t>(size) - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 before the expected length means that the file became shorter after fstat;
    // that is an error and not a short success.
    if (r <= 0) status = -4960;
    else done += static_cast<size_t>(r);
  }
  ::close(fd);
  if (status != 0) {
    outBuffer->clear();
    // clear() keeps the memory reserved, so this asks for it to be given back after a failed read.
    outBuffer->shrink_to_fit();
  }
  return status;
}

// Deletes one entry by name. A missing folder or entry counts as success, and a null name has its
// own status, apart from the -50 for a name that is not plain.
int deleteExtAppSettingFiles(const char* name) {
  if (!name) return static_cast<int>(0xF0000001u);
  if (!kr::tempfile::isPlainName(name)) return -50;
  std::string top;
  if (int st = GetTempFolder(top, nullptr)) return st;
  std::error_code ec;
  const fs::path folder = fs::path(top) / kKRExtAppTempSubfolder;
  if (!fs::exists(fs::symlink_status(folder, ec))) return 0;
  // The folder itself must not lead elsewhere through a link.
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return statusFromErrno(ec.value());
  // The top folder is resolved too, because the path to it may itself contain links. If the
  // subfolder is a link to another place, its resolved path differs from this one and nothing is
  // deleted.
  const fs::path expected = fs::canonical(top, ec) / kKRExtAppTempSubfolder;
  if (ec || real != expected) return -50;
  const fs::path target = real / name;
  if (target.parent_path() != real) return -50;
  if (!fs::exists(fs::symlink_status(target, ec))) return 0;
  // remove_all removes a link itself, never what it points to.
  fs::remove_all(target, ec);
  return ec ? statusFromErrno(ec.value()) : 0;
}

// Writes under a fixed name directly below the temporary-items folder, without the product folder
// in between, and replaces the previous preview. When both are given, source is used and data is
// ignored.
int WriteScanningPreviewFile(const void* data, int length, fs::path* outUrl, const char* subfolder,
                             const char* fileName, const fs::path* source) {
  using namespace kr::tempfile;
  traceLine(kWriterName, "Enter Function");
  if (!outUrl) {
    traceError(kWriterName, -50, "Url handle is NULL");
    return -50;
  }
  outUrl->clear();
  if (!data && !source) {
    traceError(kWriterName, -50, "Data pointer is NULL");
    return -50;
  }
  if (!fileName) {
    traceError(kWriterName, -50, "strTempFileName is NULL");
    return -50;
  }
  if (!isPlainName(fileName) || length < 0) return -50;
  if (subfolder && !isInsideName(subfolder)) {
    traceError(kWriterName, -50, "Subfolder leaves the temp folder.");
    return -50;
  }
  // Differs from mapWriteStatus in one point: -5000 is returned unchanged and does not become 152.
  auto mapped = [](int st) { return st == -34 || st == -33 || st == -36 ? 38 : st; };

  std::string folder;
  if (int err = kr::folders::ensure(kr::folders::Folder::TemporaryItems, &folder)) {
    const int st = statusFromErrno(err);
    traceError(kWriterName, st, "Can't find folder.");
    return mapped(st);
  }
  if (subfolder && *subfolder) {
    if (int err = makeProductDirs(folder, subfolder)) {
      const int st = statusFromErrno(err);
      traceError(kWriterName, st, "Can't create temp folder.");
      return mapped(st);
    }
    folder += "/";
    folder += subfolder;
  }
  const std::string path = folder + "/" + fileName;
  *outUrl = path;
  // The old entry has to go first, since the exclusive open below fails on an existing name.
  // Removing a link here leaves its target untouched, and a missing file is no error.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int st = statusFromErrno(errno);
    traceError(kWriterName, st, "FSOpenFork() failed.");
    return mapped(st);
  }
  const int fd = io().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int st = statusFromErrno(errno);
    traceError(kWriterName, st, "FSOpenFork() failed.");
    return mapped(st);
  }
  int st = 0;
  if (source) {
    std::vector<uint8_t> bytes;
    // Zero asks ReadScanTempFile for the whole file, whatever its length.
    int size = 0;
    st = ReadScanTempFile(*source, &bytes, &size);
    if (st == 0) st = writeAll(fd, bytes.data(), bytes.size());
  } else {
    st = writeAll(fd, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
  }
  // Also called after a failed read of the source, so the empty file opened above is closed and
  // removed.
  st = finishFile(fd, path, st);
  if (st != 0) {
    traceError(kWriterName, st, "FSWriteFork Failed.");
    return mapped(st);
  }
  traceLine(kWriterName, "Exit Function");
  return 0;
}

// Leaves an empty file with a unique name and returns its path. An empty folder argument stands
// for the temporary-items folder, and the output path stays empty on failure.
int CreateTmpFile(const fs::path& folder, fs::path* outUrl) {
  if (!outUrl) return -50;
  outUrl->clear();
  std::string dir = folder.string();
  if (dir.empty()) {
    if (int err = kr::folders::ensure(kr::folders::Folder::TemporaryItems, &dir)) return statusFromErrno(err);
  }
  // mkstemp writes the chosen letters over the six X characters in place, so they must end the
  // string and the buffer must be writable.
  std::string templ = dir + "/tmpXXXXXX";
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) return statusFromErrno(errno);
  ::close(fd);
  *outUrl = templ;
  return 0;
}
