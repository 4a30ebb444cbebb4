#include "wfm_common.h"

#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "ctllog.h"
#include "scn_root.h"

std::atomic<int> term_flag_g{0};
std::atomic<int> app_wfm_save_flg_gi{0};
std::atomic<int> wfm_mode_req_g{WFM_REQ_NONE};

int wfm_flag_g = 0;
int wfm_delay_flag_g = 0;
unsigned long wfm_count_g = 0;
unsigned long ipm_count_g = 0;

char wfm_exist_path_gcz[WFM_PATH_SIZE];
char wfm_delay_path_gcz[WFM_PATH_SIZE];
char wfm_chip_fail_path_gcz[WFM_PATH_SIZE];

namespace {

// The signal mask of the cycle's sleep: the mask the program started with,
// with the four steering signals open.
sigset_t g_sleep_mask;

void onTerm(int) { term_flag_g.store(1); }
void onHup(int) { app_wfm_save_flg_gi.store(1); }
void onUsr1(int) { wfm_mode_req_g.store(WFM_REQ_EXEC); }
void onUsr2(int) { wfm_mode_req_g.store(WFM_REQ_STOP); }

constexpr int kSignals[] = {SIGTERM, SIGUSR1, SIGUSR2, SIGHUP};

timespec toTimespec(unsigned long seconds) {
  timespec ts{};
  constexpr auto kMax = static_cast<unsigned long>(std::numeric_limits<time_t>::max());
  ts.tv_sec = static_cast<time_t>(seconds > kMax ? kMax : seconds);
  return ts;
}

}  // namespace

bool wfm_resolve_paths() {
  return scn_root_path(WFM_EXIST_FILE, wfm_exist_path_gcz, sizeof(wfm_exist_path_gcz)) == 0 &&
         scn_root_path(WFM_DELAY_FILE, wfm_delay_path_gcz, sizeof(wfm_delay_path_gcz)) == 0 &&
         scn_root_path(WFM_CHIP_FAIL_FILE, wfm_chip_fail_path_gcz, sizeof(wfm_chip_fail_path_gcz)) == 0;
}

bool wfm_is_regular_file(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void wfm_remove_exist_file() {
  // A flag file: unlink, never rmdir what may stand in its place.
  unlink(wfm_exist_path_gcz);
}

void wfm_install_signals() {
  sigset_t steer;
  sigemptyset(&steer);
  for (int sig : kSignals) sigaddset(&steer, sig);
  sigset_t old;
  sigprocmask(SIG_BLOCK, &steer, &old);
  g_sleep_mask = old;
  for (int sig : kSignals) sigdelset(&g_sleep_mask, sig);

  struct Handler {
    int sig;
    void (*fn)(int);
  } handlers[] = {{SIGTERM, onTerm}, {SIGUSR1, onUsr1}, {SIGUSR2, onUsr2}, {SIGHUP, onHup}};
  for (const Handler& h : handlers) {
    struct sigaction sa {};
    sa.sa_handler = h.fn;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, h.sig);
    sa.sa_flags = SA_RESTART;
    sigaction(h.sig, &sa, nullptr);
  }
}

bool wfm_request_pending() {
  return term_flag_g.load() != 0 || app_wfm_save_flg_gi.load() != 0 || wfm_mode_req_g.load() != WFM_REQ_NONE;
}

void wfm_sleep(unsigned long seconds) {
  // A request taken by a handler during this cycle's pause is due now. The
  // signals are blocked here, so one arriving after this test stays pending.
  if (wfm_request_pending()) return;
  // pselect opens the signals only while it waits and is never restarted
  // after a handler (SA_RESTART or not): a pending or arriving signal ends
  // the wait with EINTR, and the loop handles it in the next cycle.
  timespec ts = toTimespec(seconds);
  pselect(0, nullptr, nullptr, nullptr, &ts, &g_sleep_mask);
}

void wfm_pause(unsigned long seconds) {
  // The signals are open here too, so SIGTERM is not held back for the whole
  // pause; other requests only record their flag and the pause goes on.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec end = toTimespec(seconds);
  end.tv_sec = now.tv_sec > std::numeric_limits<time_t>::max() - end.tv_sec ? std::numeric_limits<time_t>::max()
                                                                            : now.tv_sec + end.tv_sec;
  end.tv_nsec = now.tv_nsec;
  while (term_flag_g.load() == 0) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec)) return;
    timespec left{end.tv_sec - now.tv_sec, end.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1000000000L;
      --left.tv_sec;
    }
    pselect(0, nullptr, nullptr, nullptr, &left, &g_sleep_mask);
  }
}

void wfm_event_record(wfm_source src, unsigned short event, unsigned char kind, unsigned char klass,
                      unsigned long v1, unsigned long v2, unsigned long v3, unsigned long place) {
  tag_exlog_fmt1_st record{};
  char* data = create_expand_data(v1, v2, v3, place, &record);
  put_logif_log(event, kind, klass, src.s1, src.s2, src.s3, data, CTLLOG_RECORD_LENGTH);
}

void wfm_event_plain(wfm_source src, unsigned short event, unsigned char kind, unsigned char klass) {
  put_logif_log(event, kind, klass, src.s1, src.s2, src.s3, nullptr, CTLLOG_NO_DATA);
}

void wfm_event_failure(wfm_source src, unsigned long v1, unsigned long v2, unsigned long v3, unsigned long place) {
  wfm_event_record(src, WFM_EV_FAILURE, 0x10, 1, v1, v2, v3, place);
}
