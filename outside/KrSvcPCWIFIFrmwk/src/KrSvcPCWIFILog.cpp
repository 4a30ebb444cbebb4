/*
 * Appends time-stamped lines to one log file shared by the whole process and rolls it over by
 * size. configure() sets the path, limit and level under a mutex. write() tests the atomic level
 * without that mutex, formats on the stack, and locks only for the size check, the rename and the
 * write.
 */
#include "KrSvcPCWIFILog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "KrSvcPCWIFIFrmwk.h"
#include "KrSvcPCWIFISocket.h"

namespace krpcwifi::log {

namespace {
struct State {
  std::mutex m;
  std::string path;
  Fd fd;
  int64_t maxBytes = 0;
  std::atomic<int> level{0};
};

State& state() {
  static State s;
  return s;
}

// Opens the file for appending (the caller holds the lock).
void openLocked(State& s) {
  s.fd.reset(::open(s.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
}
}  // namespace

void configure(const std::string& path, int32_t level, int32_t maxKB) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  s.fd.reset();
  s.path = path;
  s.maxBytes = maxKB > 0 ? int64_t(maxKB) * 1024 : 0;
  // Level 0 turns off levels 1 to 3, so write() returns before it formats anything.
  s.level = path.empty() ? 0 : level;
  if (!path.empty()) openLocked(s);
}

bool enabled(int level) { return level <= state().level.load(); }

void write(int level, const char* format, ...) {
  if (!enabled(level)) return;
  char text[768];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);

  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char line[900];
  const int n = std::snprintf(line, sizeof line, "%s.%03ld [%ld] %d %s\n", stamp, ts.tv_nsec / 1000000,
                              static_cast<long>(::syscall(SYS_gettid)), level, text);
  if (n <= 0) return;
  const size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;

  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  // Checked again under the lock, because configure() may have closed the file since the level
  // test.
  if (!s.fd.valid()) return;
  struct stat st {};
  // With maxKB 1 the limit is 1024 bytes: a file of 1000 bytes and a line of 60 would make 1060,
  // so the file is rolled first.
  if (s.maxBytes > 0 && ::fstat(s.fd.get(), &st) == 0 && st.st_size + int64_t(len) > s.maxBytes && st.st_size > 0) {
    ::rename(s.path.c_str(), (s.path + ".1").c_str());
    // The old descriptor still follows the renamed file, so the path has to be opened again.
    openLocked(s);
    if (!s.fd.valid()) return;
  }
  ssize_t w = ::write(s.fd.get(), line, len);
  (void)w;
}

}  // namespace krpcwifi::log

void KrSvcPCWIFIFrmwk::setLogInfo(const std::string& path, int32_t level, int32_t maxFileKBSize) {
  krpcwifi::log::configure(path, level, maxFileKBSize);
}
