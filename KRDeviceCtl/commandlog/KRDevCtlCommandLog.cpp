#include "KRDevCtlCommandLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "KRLog.h"
#include "KrClock.h"
#include "KrFolders.h"

namespace {

constexpr const char* kLogName = "/DeviceLog.log";
constexpr const char* kRotatedStem = "/DeviceLog_";
constexpr const char* kContinuation = "\n                  :  ";

constexpr const char* kHeads[] = {
    "[Command] :  %s\n",
    "        CDB       :  ",
    "        Status    :  %d\n",
    "        Data [Receive]\n                  :  ",
    "        Data [Send]\n                  :  ",
    "        TickTime1 :  %lldms\n",
    "        TickTime2 :  %lldms\n",
    "        Err       :  %d\n",
    "%s\n",
};

// Entries of this process never interleave, and two threads cannot both
// rename the same oversized file (the second would put the new small file in
// the place of the first's renamed one).
std::mutex gLogLock;

// Renames without ever replacing `to`: two rotations within one second would
// otherwise put the second large file in the place of the first. False (the
// large file stays in use) when `to` exists or the rename fails.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool pathLocked(std::string& out) {
  const std::string folder = kr::log::logFolderPath();
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (kr::folders::makeDirs(folder, 0700) != 0) return false;
  }
  out = folder + kLogName;
  if (::stat(out.c_str(), &st) == 0 && st.st_size > kKRDevLogMaxSize) {
    const tm t = kr::clock::localNow();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d%.2d%.2d%.2d%.2d%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    const std::string rotated = folder + kRotatedStem + stamp + ".log";
    renameNoReplace(out, rotated);  // on failure the entry goes into the large file
  }
  return true;
}

FILE* openLog(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
  FILE* f = ::fdopen(fd, "a+");
  if (!f) ::close(fd);
  return f;
}

void dump(FILE* f, const char* head, const uint8_t* data, int32_t count) {
  std::fputs(head, f);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && i % 16 == 0) std::fputs(kContinuation, f);
    std::fprintf(f, "%.2X ", data[i]);
  }
  std::fputc('\n', f);
}

void write(const LOG_VALUE& v, unsigned long kind, bool redact) {
  if (kind > kKRDevLogText) return;
  const bool needsText = kind == kKRDevLogCommand || kind == kKRDevLogText;
  const bool needsData = kind == kKRDevLogCDB || kind == kKRDevLogReceive || kind == kKRDevLogSend;
  if (needsText && (!v.strText || !kr::log::isValidUtf8(v.strText))) return;
  if (needsData && !v.pData) return;

  std::lock_guard<std::mutex> lock(gLogLock);
  std::string path;
  if (!pathLocked(path)) return;
  FILE* f = openLog(path);
  if (!f) return;
  switch (kind) {
    case kKRDevLogCommand:
    case kKRDevLogText:
      std::fprintf(f, kHeads[kind], v.strText);
      break;
    case kKRDevLogStatus:
    case kKRDevLogError:
      std::fprintf(f, kHeads[kind], v.iCount);
      break;
    case kKRDevLogTickTime1:
    case kKRDevLogTickTime2:
      std::fprintf(f, kHeads[kind], static_cast<long long>(getCurrentTimes() / 1000));
      break;
    case kKRDevLogReceive:
    case kKRDevLogSend:
      if (redact) {
        std::fputs(kHeads[kind], f);
        std::fprintf(f, "%d bytes <redacted>\n", v.iCount > 0 ? v.iCount : 0);
        break;
      }
      dump(f, kHeads[kind], v.pData, v.iCount);
      break;
    default:
      dump(f, kHeads[kind], v.pData, v.iCount);
      break;
  }
  std::fclose(f);
}

}  // namespace

void KRDevCtlCommandLog::WriteToDeviceLog(LOG_VALUE value, unsigned long kind) { write(value, kind, false); }

void KRDevCtlCommandLog::WriteToDeviceLogRedacted(LOG_VALUE value, unsigned long kind) { write(value, kind, true); }

void KRDevCtlCommandLog::GetLogFilePath(char** path) {
  if (!path) return;
  *path = nullptr;
  std::lock_guard<std::mutex> lock(gLogLock);
  std::string p;
  if (!pathLocked(p)) return;
  *path = static_cast<char*>(std::malloc(p.size() + 1));
  if (*path) std::memcpy(*path, p.c_str(), p.size() + 1);
}

const char* KRDevCtlCommandLog::GetLogFormatString(unsigned long kind) {
  return kind <= kKRDevLogText ? kHeads[kind] : nullptr;
}
