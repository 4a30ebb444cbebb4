// netbringup: at start, announces the process to the SDK, loads the stored
// configuration and the EEPROM settings, then forks; the parent ends at once
// and the child sets the wireless network up (or resets the configuration
// when nothing is stored). "stop" takes the network down instead; "-a"
// skips the configuration and the EEPROM settings.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app_cls_scl_cmn.h"
#include "app_cls_scl_initctrl.h"
#include "app_cls_sdk_public.h"
#include "app_cmn_memtrc.h"
#include "app_cls_scl_scan.h"
#include "ctlpanic.h"
#include "netbringup_places.h"
#include "scn_root.h"

namespace {

constexpr int kTraceEntries = 100;
constexpr const char* kTraceName = "scl_init.log";
constexpr int kEntryTries = 60;
constexpr long kEntryBusy = 3;
constexpr long kEntryRetryWaitNs = 100L * 1000 * 1000;
// Exit status when the root prefix makes a fixed path too long.
constexpr int kRootExitStatus = 1;

int I(long v) { return static_cast<int>(v); }

[[noreturn]] void fail(const char* message) {
  app_cmn_write_trc();
  scl_panic(NB_PROCESS_NAME, message);
  std::exit(1);
}

// Announces the process to the SDK; a busy SDK is asked again every 100 ms,
// at most kEntryTries times in all. Returns only on success.
void announce_start(app_cls_sdk_public& sdk) {
  long no = 0, detail = 0, place = 0;
  for (int attempt = 1; attempt <= kEntryTries; ++attempt) {
    app_cmn_put_trc("[INFO]%d proc_entry_end start", NB_PLACE_ENTRY_START);
    if (sdk.sdk_proc_entry_end()) {
      app_cmn_put_trc("[INFO]%d proc_entry_end end", NB_PLACE_ENTRY_END);
      return;
    }
    sdk.get_sdk_error(&no, &detail, &place);
    if (no != kEntryBusy) {
      app_cmn_put_trc("[ERR]%d proc_entry_end err_info[No:%d Detail:%d line:%d]", NB_PLACE_ENTRY_ERR, I(no),
                      I(detail), I(place));
      app_cmn_write_trc();
      nb_put_failure(1, static_cast<unsigned long>(no), static_cast<unsigned long>(detail), NB_PLACE_ENTRY_ERR);
      scl_panic(NB_PROCESS_NAME, "faild to notify sdk process entry end");
      std::exit(1);
    }
    app_cmn_put_trc("[WARN]%d sdk_proc_entry_end_retry err_info[No:%d Detail:%d line:%d]", NB_PLACE_ENTRY_BUSY,
                    I(no), I(detail), I(place));
    if (attempt < kEntryTries) {
      struct timespec ts {0, kEntryRetryWaitNs};
      while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
      }
    }
  }
  app_cmn_put_trc("[ERR]%d sdk_proc_entry_end retry_over err_info[No:%d Detail:%d line:%d]",
                  NB_PLACE_ENTRY_RETRY_OVER, I(no), I(detail), I(place));
  app_cmn_write_trc();
  nb_put_failure(2, 0, 0, NB_PLACE_ENTRY_RETRY_OVER);
  scl_panic(NB_PROCESS_NAME, "faild to notify sdk process entry end");
  std::exit(1);
}

// The child's part after the fork, with load_config's result.
int run_child(app_cls_scl_initctrl& ctrl, int loaded) {
  if (loaded == 0) {
    app_cmn_put_trc("[INFO]%d setup_network start", NB_PLACE_SETUP_START);
    int ret = ctrl.setup_network();
    if (ret != 0) {
      app_cmn_put_trc("[INFO]%d setup_network end (error)", NB_PLACE_SETUP_ERROR);
      app_cmn_write_trc();
      return ret;
    }
    app_cmn_put_trc("[INFO]%d setup_network end (ok)", NB_PLACE_SETUP_OK);
  } else {
    app_cmn_put_trc("[INFO]%d system_reset_ex start", NB_PLACE_RESET_START);
    app_cls_scl_cmn cmn;
    long ret = cmn.set_system_reset_ex(true);
    if (ret != 0) {
      long no = 0, detail = 0, place = 0;
      cmn.get_sclcmn_error(&no, &detail, &place);
      app_cmn_put_trc("[ERR]%d system_reset_ex ret:%d err_info[No:%d Detail:%d line:%d]", NB_PLACE_RESET_ERR, I(ret),
                      I(no), I(detail), I(place));
      app_cmn_put_trc("[INFO]%d system_reset end (error)", NB_PLACE_RESET_ERROR_END);
      app_cmn_write_trc();
      nb_put_failure(4, 0, 0, NB_PLACE_RESET_ERR);
      scl_panic(NB_PROCESS_NAME, "faild to reset system config");
      return I(ret);
    }
    app_cmn_put_trc("[INFO]%d system_reset end (ok)", NB_PLACE_RESET_OK);
  }
  app_cmn_write_trc();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* fixedPaths[] = {"/var/scanner/app/log/scl_init.log.tmp",
                              SCLSCAN_CONFIG_FILE,
                              PUBKIT_STORE_FILE,
                              NB_CHIP_FAIL_FILE,
                              NB_WPS_JUDGE_FILE,
                              NB_WMICONFIG,
                              nullptr};
  if (!scn_root_check(NB_PROCESS_NAME, fixedPaths)) return kRootExitStatus;

  app_cls_sdk_public sdk(static_cast<app_cls_sdk_public::PRCS_ID>(1));
  app_cls_scl_initctrl ctrl;
  app_cmn_init_trc(kTraceEntries, kTraceName);

  bool stop = argc >= 2 && std::strcmp(argv[1], "stop") == 0;
  bool skipConfig = argc >= 2 && std::strcmp(argv[1], "-a") == 0;

  if (stop) {
    app_cmn_put_trc("[INFO]%d stop_network start", NB_PLACE_STOP_START);
    int ret = ctrl.stop_network();
    if (ret == 0) app_cmn_put_trc("[INFO]%d stop_network end", NB_PLACE_STOP_END);
    app_cmn_write_trc();
    return ret;
  }
  if (skipConfig) app_cmn_put_trc("[WARN]%d loadconf -> false", NB_PLACE_LOADCONF_SKIP);

  announce_start(sdk);

  int loaded = 0;
  if (!skipConfig) {
    app_cmn_put_trc("[INFO]%d load_config start", NB_PLACE_LOADCONF_START);
    loaded = ctrl.load_config();
    if (loaded == 1) fail("faild to load config data");
    app_cmn_put_trc("[INFO]%d load_config end", NB_PLACE_LOADCONF_END);
  }

  std::fflush(nullptr);  // nothing buffered is written twice after the fork
  pid_t pid = fork();
  if (pid > 0) return 0;
  if (pid < 0) {
    int err = errno;
    app_cmn_put_trc("[ERR]%d fork-err ret(pid)= %d errno:%d", NB_PLACE_FORK, I(pid), err);
    app_cmn_write_trc();
    nb_put_failure(static_cast<unsigned long>(err), 0, 0, NB_PLACE_FORK);
    scl_panic(NB_PROCESS_NAME, "fork error");
    return 1;
  }
  return run_child(ctrl, loaded);
}
