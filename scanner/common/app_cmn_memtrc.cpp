/*
 * Keeps recent trace lines in a fixed ring in memory and writes them out as text on request.
 * app_cmn_init_trc() must come first, as it sets the paths and allocates the ring that the other
 * functions share through the globals. app_cmn_put_trc() fills the entry at the counter and moves
 * on, overwriting the oldest line once the ring is full. app_cmn_write_trc() formats the entries
 * into a temporary file, renames it to the log path and starts the ring afresh.
 */
#include "app_cmn_memtrc.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "scn_root.h"

tag_cmn_trc_st* app_cmn_trc_gpst = nullptr;
int app_cmn_max_size_gi = 0;
int app_cmn_counter_gi = 0;
char app_cmn_file_path_gcz[APP_CMN_PATH_SIZE];
char app_cmn_temp_file_path_gcz[APP_CMN_PATH_SIZE];
int app_cmn_level_gn = 0;

namespace {

constexpr const char* kLogDir = "/var/scanner/app/log/";
constexpr size_t kFormatMax = 79;   // longer formats are stored literally
constexpr size_t kTextMax = 78;     // characters kept of a line
constexpr size_t kLineSize = 160;   // one written line
constexpr mode_t kTraceFileMode = 0644;

// Accepts just a whole decimal number from 0 to 3: "2" gives 2, while "2x" stops at the x and "4"
// is out of range, so both give 0.
int readLevel() {
  const char* env = std::getenv("APP_DEBUG");
  if (env == nullptr || *env == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(env, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > 3) return 0;
  return static_cast<int>(v);
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write() may take fewer bytes than asked, so the next round goes on after those already
    // taken.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

__attribute__((weak)) int app_cmn_init_trc(int entries, const char* log_name) {
  app_cmn_file_path_gcz[0] = '\0';
  app_cmn_temp_file_path_gcz[0] = '\0';
  if (entries <= 0 || log_name == nullptr || *log_name == '\0' || std::strchr(log_name, '/') != nullptr)
    return -EINVAL;
  // Twice the path limit: a very long name is cut to 255 characters here, still above 127, so
  // scn_root_path() refuses it instead of accepting a shortened name.
  char fixed[APP_CMN_PATH_SIZE * 2];
  char tmpFixed[APP_CMN_PATH_SIZE * 2];
  std::snprintf(fixed, sizeof(fixed), "%s%s", kLogDir, log_name);
  std::snprintf(tmpFixed, sizeof(tmpFixed), "%s%s.tmp", kLogDir, log_name);
  char path[APP_CMN_PATH_SIZE];
  char tmpPath[APP_CMN_PATH_SIZE];
  if (scn_root_path(fixed, path, sizeof(path)) != 0 || scn_root_path(tmpFixed, tmpPath, sizeof(tmpPath)) != 0)
    return -ENAMETOOLONG;

  // Reached only with good arguments and paths: a call rejected above leaves an earlier ring
  // recording, though with the paths now empty nothing is written out.
  app_cmn_free_trc();
  auto* ring = static_cast<tag_cmn_trc_st*>(std::calloc(static_cast<size_t>(entries), sizeof(tag_cmn_trc_st)));
  if (ring == nullptr) return -ENOMEM;
  std::memcpy(app_cmn_file_path_gcz, path, sizeof(path));
  std::memcpy(app_cmn_temp_file_path_gcz, tmpPath, sizeof(tmpPath));
  app_cmn_trc_gpst = ring;
  app_cmn_max_size_gi = entries;
  app_cmn_counter_gi = 0;
  app_cmn_level_gn = readLevel();
  return 0;
}

__attribute__((weak)) void app_cmn_free_trc() {
  std::free(app_cmn_trc_gpst);
  app_cmn_trc_gpst = nullptr;
  app_cmn_max_size_gi = 0;
  app_cmn_counter_gi = 0;
}

__attribute__((weak)) int app_cmn_put_trc(const char* format, ...) {
  if (app_cmn_trc_gpst == nullptr || app_cmn_max_size_gi <= 0 || format == nullptr) return -1;
  if (app_cmn_counter_gi < 0 || app_cmn_counter_gi >= app_cmn_max_size_gi) app_cmn_counter_gi = 0;
  tag_cmn_trc_st* e = &app_cmn_trc_gpst[app_cmn_counter_gi];

  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  e->tv_sec = static_cast<int32_t>(tv.tv_sec);
  e->tv_usec = static_cast<int32_t>(tv.tv_usec);
  // Zeroes the whole text so that a shorter line leaves nothing of the one it overwrites, and the
  // unformatted copy below ends with a NUL.
  std::memset(e->text, 0, sizeof(e->text));

  int len;
  if (std::strlen(format) > kFormatMax) {
    std::memcpy(e->text, format, kTextMax);
    len = static_cast<int>(kTextMax);
  } else {
    // A format of exactly 79 characters loses its last one here.
    char work[kFormatMax] = {};
    std::strncpy(work, format, kFormatMax - 1);
    va_list ap;
    va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Stores at most 78 characters and a NUL, yet len is the uncut length: a 100-character result
    // returns 100.
    len = std::vsnprintf(e->text, kTextMax + 1, work, ap);
#pragma GCC diagnostic pop
    va_end(ap);
  }

  if (++app_cmn_counter_gi >= app_cmn_max_size_gi) app_cmn_counter_gi = 0;
  return len;
}

__attribute__((weak)) void app_cmn_write_trc() {
  if (app_cmn_file_path_gcz[0] == '\0' || app_cmn_temp_file_path_gcz[0] == '\0') return;
  unlink(app_cmn_file_path_gcz);
  int fd = open(app_cmn_temp_file_path_gcz, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                kTraceFileMode);
  if (fd < 0) return;  // ring and counter stay for the next write

  for (int i = 0; app_cmn_trc_gpst != nullptr && i < app_cmn_max_size_gi; ++i) {
    const tag_cmn_trc_st* e = &app_cmn_trc_gpst[i];
    // Entries go out by position, not by time: in a ring of 3, the fourth line sits in entry 0 and
    // is written first.
    if (e->text[0] == '\0') break;
    struct tm tm {};
    time_t secs = e->tv_sec;
    localtime_r(&secs, &tm);
    char line[kLineSize] = {};
    std::snprintf(line, sizeof(line), "%04d/%02d/%02d %02d:%02d:%02d.%06ld %.*s\n", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(e->tv_usec),
                  static_cast<int>(sizeof(e->text) - 1), e->text);
    writeAll(fd, line, std::strlen(line));
  }
  close(fd);
  rename(app_cmn_temp_file_path_gcz, app_cmn_file_path_gcz);

  app_cmn_counter_gi = 0;
  if (app_cmn_trc_gpst != nullptr)
    std::memset(app_cmn_trc_gpst, 0, static_cast<size_t>(app_cmn_max_size_gi) * sizeof(tag_cmn_trc_st));
}
