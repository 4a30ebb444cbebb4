// What wifiwatchd's start-up and its monitor class share: the fixed paths, the
// process-wide state that signals steer, the interruptible sleep of the loop,
// the event helpers and the place numbers that trace lines and event records
// carry.
//
// One thread. The signal handlers only store to the three atomic request
// flags; every trace line, file check and state change happens in the loop.
#pragma once

#include <atomic>
#include <cstddef>

// Fixed paths. The flag files are resolved below the root prefix by
// wfm_resolve_paths(); the INI reader and the trace ring resolve their own.
constexpr const char* WFM_SETUP_INI = "/usr/local/scanner/etc/app/wfm_setup.ini";
constexpr const char* WFM_EXIST_FILE = "/tmp/scanner/app/wfm_exist";
constexpr const char* WFM_DELAY_FILE = "/tmp/scanner/app/wfm_delay";
constexpr const char* WFM_CHIP_FAIL_FILE = "/tmp/scanner/app/sys_wifi_chip_fail";
constexpr const char* WFM_TRACE_LOG_NAME = "wfm_trc.log";
constexpr const char* WFM_TRACE_TEMP_FILE = "/var/scanner/app/log/wfm_trc.log.tmp";
constexpr const char* WFM_PROCESS_NAME = "wifiwatchd";

constexpr int WFM_PATH_SIZE = 128;
extern char wfm_exist_path_gcz[WFM_PATH_SIZE];
extern char wfm_delay_path_gcz[WFM_PATH_SIZE];
extern char wfm_chip_fail_path_gcz[WFM_PATH_SIZE];

// Resolves the flag-file paths; false when the root prefix makes one too long.
bool wfm_resolve_paths();
// True when the resolved `path` is a regular file.
bool wfm_is_regular_file(const char* path);
// Removes the existence flag file (absent or not).
void wfm_remove_exist_file();

// Mode requests left by SIGUSR1 (EXEC) and SIGUSR2 (STOP); a later signal
// replaces a request the loop has not handled yet.
enum wfm_mode_request : int { WFM_REQ_NONE = 0, WFM_REQ_EXEC = 1, WFM_REQ_STOP = 2 };

// Written by the signal handlers. Lock-free atomics are async-signal-safe.
extern std::atomic<int> term_flag_g;          // 1 once SIGTERM arrived
extern std::atomic<int> app_wfm_save_flg_gi;  // 1 while a SIGHUP trace write is pending
extern std::atomic<int> wfm_mode_req_g;       // wfm_mode_request
static_assert(std::atomic<int>::is_always_lock_free);

// Loop state (never touched by a handler).
extern int wfm_flag_g;                // 1 in STOP
extern int wfm_delay_flag_g;          // 1 in DELAY
extern unsigned long wfm_count_g;     // STOP/DELAY cycles, or EXEC cycles since the last report
extern unsigned long ipm_count_g;     // EXEC cycles counted for the IP address check

// Installs the handlers of SIGTERM, SIGUSR1, SIGUSR2 and SIGHUP (SA_RESTART,
// each with its own signal blocked while it runs) and keeps the four signals
// blocked outside wfm_sleep(), so one that arrives during a cycle's work is
// taken when the cycle's sleep begins and ends that sleep at once.
void wfm_install_signals();
// True when SIGTERM, SIGHUP or a mode request waits for the loop.
bool wfm_request_pending();
// The cycle's sleep: `seconds`, cut short when a signal handler runs; none at
// all when a request already waits (taken during a wfm_pause()).
void wfm_sleep(unsigned long seconds);
// A pause inside a cycle (the flag file's retries): `seconds`, ended early
// only by SIGTERM; the other signals record their request and the pause goes
// on, and the cycle's sleep then returns at once.
void wfm_pause(unsigned long seconds);

// Event sources of the start-up and main loop, and of the monitor class.
struct wfm_source {
  unsigned char s1, s2, s3;
};
constexpr wfm_source WFM_SRC_MAIN{0x96, 0x20, 0x81};
constexpr wfm_source WFM_SRC_CTRL{0x96, 0x20, 0x80};

constexpr unsigned short WFM_EV_FAILURE = 0x2900;       // kind 0x10, class 1, record
constexpr unsigned short WFM_EV_CHIP_FAIL = 0x2907;     // kind 0x10, class 0, record
constexpr unsigned short WFM_EV_STOPPED = 0x294B;       // kind 0x30, class 4, no data
constexpr unsigned short WFM_EV_IP_OVERLAP = 0x296B;    // kind 0x30, class 3, no data

// An event with a record of three values and the place.
void wfm_event_record(wfm_source src, unsigned short event, unsigned char kind, unsigned char klass,
                      unsigned long v1, unsigned long v2, unsigned long v3, unsigned long place);
// An event without data.
void wfm_event_plain(wfm_source src, unsigned short event, unsigned char kind, unsigned char klass);
// A failure: event 0x2900 (kind 0x10, class 1) with (v1, v2, v3) and the place.
void wfm_event_failure(wfm_source src, unsigned long v1, unsigned long v2, unsigned long v3, unsigned long place);

// Place numbers: one per place in the program that writes a trace line or an
// event record (1xx start-up and loop, 2xx monitor class).
enum wfm_place : int {
  WFM_PL_CHIP_FAIL = 101,
  WFM_PL_OPEN_NULL = 102,
  WFM_PL_DUP_NULL = 103,
  WFM_PL_FORK = 104,
  WFM_PL_TRACE_SIZE = 105,
  WFM_PL_TRACE_INIT = 106,
  WFM_PL_REQ_STOP = 110,
  WFM_PL_REQ_DELAY = 111,
  WFM_PL_REQ_EXEC = 112,
  WFM_PL_EXCEPTION = 120,

  WFM_PL_INI_ZERO = 201,
  WFM_PL_STOP_END = 210,
  WFM_PL_DELAY_END = 211,
  WFM_PL_IP_OVERLAP = 220,
  WFM_PL_IP_SEND_FAIL = 221,
  WFM_PL_LVL_BAD = 230,
  WFM_PL_LVL_FAIL = 231,
  WFM_PL_SEND = 232,
  WFM_PL_SEND_FAIL = 233,
  WFM_PL_EXIST_FAIL = 240,
};
