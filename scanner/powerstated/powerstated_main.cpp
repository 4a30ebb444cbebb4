// powerstated start-up: debug options, root check, initialisation, the loop.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hvo_powersusp.h"
#include "hvo_sysctl.h"
#include "powerstated.h"
#include "scn_root.h"
#include "tmr_logger.h"

int main(int argc, char** argv) {
  powerstated_set_debug_level(0);
  if (argc >= 3 && std::strcmp(argv[1], "debug") == 0) {
    long level = std::strtol(argv[2], nullptr, 10);
    if (level > INT_MAX) level = INT_MAX;
    if (level < INT_MIN) level = INT_MIN;
    powerstated_set_debug_level(static_cast<int>(level));
    std::printf("powerstated_main:debug mode on.\n");
    std::printf("powerstated_main:debug_level=%d.\n", powerstated_get_debuglevel());
    std::fflush(stdout);
  }

  const char* fixedPaths[] = {stm_queue_desc(STM_QUEUE_POWERSTATED)->ftok_path,
                              stm_queue_desc(STM_QUEUE_LINKHOST)->ftok_path,
                              stm_queue_desc(STM_QUEUE_JOBHOST)->ftok_path,
                              LKI_PWCTL_DEVICE,
                              LKI_SYSCTL_DEVICE,
                              LOG_MAINTE_DATA_FILE,
                              nullptr};
  if (!scn_root_check("powerstated", fixedPaths)) return POWERSTATED_ROOT_EXIT_STATUS;

  powerstated_debug_printf(3, "powerstated_main:logging start.\n");
  powerstated_debug_printf(3, "powerstated_main:init start.\n");
  int rc = powerstated_init();
  if (rc != 0) {
    powerstated_debug_printf(0, "powerstated_main:init result = %ld.\n", static_cast<long>(rc));
    powerstated_panic_stop("powerstated_main:init_failed.");
  }
  powerstated_debug_printf(3, "powerstated_main:init end.\n");
  powerstated_debug_printf(3, "powerstated_main:msg wait start.\n");
  powerstated_msg_wait();
}
