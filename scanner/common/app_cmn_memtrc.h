// Scanner program trace ring: a fixed ring of 88-byte entries in memory,
// written out as a text file below "/var/scanner/app/log/".
//
// Each program links its own copy and calls app_cmn_init_trc() in main()
// before its first trace line. Recording and writing are single-threaded:
// never call them from a signal handler. Writing goes through the temporary
// file (the log path plus ".tmp") renamed over the log file, so the log file
// is either absent or complete. The functions are weak definitions, so a
// program may carry its own. The ring is allocated with calloc and owned by
// this module; app_cmn_free_trc() releases it.
#pragma once

#include <cstdint>

// One ring entry: gettimeofday time stamp and a NUL-terminated, zero-padded
// text; an entry whose first text byte is 0 is empty.
struct tag_cmn_trc_st {
  int32_t tv_sec;
  int32_t tv_usec;
  char text[80];
};
static_assert(sizeof(tag_cmn_trc_st) == 88);

constexpr int APP_CMN_PATH_SIZE = 128;

extern tag_cmn_trc_st* app_cmn_trc_gpst;
extern int app_cmn_max_size_gi;
extern int app_cmn_counter_gi;
extern char app_cmn_file_path_gcz[APP_CMN_PATH_SIZE];
extern char app_cmn_temp_file_path_gcz[APP_CMN_PATH_SIZE];
extern int app_cmn_level_gn;

// Set-up: the log and temporary paths for `log_name` below the root prefix,
// a fresh zeroed ring of `entries` entries (an earlier ring is freed), the
// counter at 0 and the level from APP_DEBUG (0..3, anything else 0).
// 0 on success; -ENAMETOOLONG when a path would exceed 127 characters (the
// paths then stay empty and nothing is allocated), -EINVAL for a bad
// argument, -ENOMEM when the ring cannot be allocated.
int app_cmn_init_trc(int entries, const char* log_name);

// Releases the ring; recording and writing do nothing afterwards.
void app_cmn_free_trc();

// Records one line in the entry at the counter and advances it. A format
// longer than 79 characters is stored as its first 78 characters, unformatted;
// otherwise the formatted text is cut to 78 characters. Returns the length the
// formatting reported (the stored length for an unformatted line), or -1 when
// there is no ring.
int app_cmn_put_trc(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes every recorded line, from entry 0 to the first empty entry, to the
// log file and empties the ring. When the temporary file cannot be opened
// the old log file is already removed and the ring is kept.
void app_cmn_write_trc();
