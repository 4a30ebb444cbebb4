// wifiwatchd start-up and main loop: the chip-failure check, the detach from
// the terminal (standard streams on /dev/null, fork, setsid), the signal
// handlers, the trace ring, and the loop that handles mode requests and trace
// writes and runs one monitor cycle at a time until SIGTERM.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "app_cls_wfm_ctrl.h"
#include "app_cmn_lowbase.h"
#include "app_cmn_memtrc.h"
#include "ctlpanic.h"
#include "scn_root.h"
#include "wfm_common.h"

namespace {

constexpr long kDefTraceEntries = 1000;  // WFMD_MAIN_TRC
constexpr int kExitFailure = -1;

// Standard input, output and error onto /dev/null (write-only, never the
// controlling terminal). The results of close() are not examined: a stream
// that was already closed is fine, and on Linux a close() that reports EINTR
// has released the descriptor, so it is not repeated.
bool redirectStandardStreams() {
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  int fd;
  do {
    fd = open("/dev/null", O_WRONLY | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    wfm_event_failure(WFM_SRC_MAIN, static_cast<unsigned long>(errno), 0, 0, WFM_PL_OPEN_NULL);
    scl_panic(WFM_PROCESS_NAME, "failed to open");
    return false;
  }
  for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fd == target) continue;
    int rc;
    do {
      rc = dup2(fd, target);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      wfm_event_failure(WFM_SRC_MAIN, static_cast<unsigned long>(errno), 0, 0, WFM_PL_DUP_NULL);
      scl_panic(WFM_PROCESS_NAME, "failed to dup2");
      return false;
    }
  }
  if (fd > STDERR_FILENO) close(fd);
  return true;
}

// The latest SIGUSR1 or SIGUSR2 not yet handled; taking it clears it.
void handleModeRequest() {
  int req = wfm_mode_req_g.exchange(WFM_REQ_NONE);
  if (req == WFM_REQ_STOP) {
    app_cmn_put_trc("[INFO]%d catch signal to wfm STOP", WFM_PL_REQ_STOP);
    wfm_flag_g = 1;
  } else if (req == WFM_REQ_EXEC) {
    if (wfm_is_regular_file(wfm_delay_path_gcz)) {
      wfm_delay_flag_g = 1;
      app_cmn_put_trc("[INFO]%d catch signal to wfm DELAY", WFM_PL_REQ_DELAY);
    } else {
      wfm_delay_flag_g = 0;
      app_cmn_put_trc("[INFO]%d catch signal to wfm EXEC", WFM_PL_REQ_EXEC);
    }
    wfm_flag_g = 0;
  } else {
    return;
  }
  wfm_count_g = 0;
  ipm_count_g = 0;
}

// The ring of WFMD_MAIN_TRC entries; a size that is not a positive int
// falls back to the default (traced once the ring exists).
bool setUpTrace() {
  long entries = app_cmn_get_private_profile_int("MemoryTrace", "WFMD_MAIN_TRC", kDefTraceEntries, WFM_SETUP_INI);
  bool usable = entries >= 1 && entries <= INT_MAX;
  int rc = app_cmn_init_trc(static_cast<int>(usable ? entries : kDefTraceEntries), WFM_TRACE_LOG_NAME);
  if (rc != 0) {
    wfm_event_failure(WFM_SRC_MAIN, static_cast<unsigned long>(-rc), 0, 0, WFM_PL_TRACE_INIT);
    scl_panic(WFM_PROCESS_NAME, "failed to set up trace");
    return false;
  }
  if (!usable)
    app_cmn_put_trc("[WARN]%d WFMD_MAIN_TRC:%ld unusable, default %ld", WFM_PL_TRACE_SIZE, entries, kDefTraceEntries);
  return true;
}

int run(app_cls_wfm_ctrl& ctrl) {
  try {
    if (wfm_is_regular_file(wfm_chip_fail_path_gcz)) {
      wfm_event_record(WFM_SRC_MAIN, WFM_EV_CHIP_FAIL, 0x10, 0, 1, 0, 0, WFM_PL_CHIP_FAIL);
      return kExitFailure;
    }
    if (!redirectStandardStreams()) return kExitFailure;

    pid_t pid = fork();
    if (pid < 0) {
      wfm_event_failure(WFM_SRC_MAIN, static_cast<unsigned long>(errno), 0, 0, WFM_PL_FORK);
      scl_panic(WFM_PROCESS_NAME, "failed to fork");
      return kExitFailure;
    }
    if (pid > 0) _exit(0);
    setsid();

    wfm_install_signals();
    if (!setUpTrace()) return kExitFailure;
    wfm_remove_exist_file();
    ctrl.initial();

    while (term_flag_g.load() != 1) {
      handleModeRequest();
      if (app_wfm_save_flg_gi.exchange(0) == 1) app_cmn_write_trc();
      ctrl.run_wifi_monitor();
    }
  } catch (...) {
    wfm_remove_exist_file();
    wfm_event_failure(WFM_SRC_MAIN, 0, 0, 0, WFM_PL_EXCEPTION);
    scl_panic(WFM_PROCESS_NAME, "catch exception");
    return kExitFailure;
  }

  wfm_remove_exist_file();
  app_cmn_free_trc();
  wfm_event_plain(WFM_SRC_MAIN, WFM_EV_STOPPED, 0x30, 4);
  return 0;
}

}  // namespace

int main() {
  const char* fixedPaths[] = {WFM_SETUP_INI, WFM_EXIST_FILE, WFM_DELAY_FILE, WFM_CHIP_FAIL_FILE,
                              WFM_TRACE_TEMP_FILE, nullptr};
  if (!scn_root_check(WFM_PROCESS_NAME, fixedPaths) || !wfm_resolve_paths()) return kExitFailure;

  app_cls_wfm_ctrl ctrl;
  return run(ctrl);
}
