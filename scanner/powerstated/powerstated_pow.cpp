// powerstated's own share of power-level and power-down transitions.
#include <cerrno>
#include <cstring>

#include "hvo_powersusp.h"
#include "hvo_sysctl.h"
#include "powerstated.h"

int powerstated_pow_set_powlevel_high_phase1() {
  return lki_pwctl_suspend_stop(powerstated_get_pwctl_drv_fd()) == 0 ? 0 : POWERSTATED_ERR_HIGH_STOP;
}
int powerstated_pow_set_powlevel_high_phase2() { return 0; }
int powerstated_pow_set_powlevel_high_phase3() { return 0; }
int powerstated_pow_set_powlevel_l3_phase1() { return 0; }
int powerstated_pow_set_powlevel_l3_phase2() { return 0; }
int powerstated_pow_set_powlevel_l3_phase3() {
  return lki_pwctl_suspend_start(powerstated_get_pwctl_drv_fd()) == 0 ? 0 : POWERSTATED_ERR_L3_START;
}

namespace {

int powlevelHigh(uint32_t phase) {
  int rc;
  switch (phase) {
    case 1:
      rc = powerstated_pow_set_powlevel_high_phase1();
      break;
    case 2:
      rc = powerstated_pow_set_powlevel_high_phase2();
      break;
    case 3:
      rc = powerstated_pow_set_powlevel_high_phase3();
      break;
    default:
      powerstated_debug_printf(0, "powerstated_pow_set_powlevel_high:phase=%lx\n", static_cast<unsigned long>(phase));
      rc = POWERSTATED_ERR_RANGE;
  }
  if (rc != 0)
    powerstated_debug_printf(0, "powerstated_pow_set_powlevel_high:failed.phase=%lx,errno=%d\n",
                             static_cast<unsigned long>(phase), errno);
  powerstated_debug_printf(3, "powerstated_pow_set_powlevel_high:all process done.\n");
  return rc;
}

int powlevelL3(uint32_t phase) {
  errno = 0;
  int rc;
  switch (phase) {
    case 1:
      rc = powerstated_pow_set_powlevel_l3_phase1();
      break;
    case 2:
      rc = powerstated_pow_set_powlevel_l3_phase2();
      break;
    case 3:
      rc = powerstated_pow_set_powlevel_l3_phase3();
      break;
    default:
      rc = POWERSTATED_ERR_RANGE;
  }
  if (rc != 0)
    powerstated_debug_printf(0, "powerstated_pow_set_powlevel_l3:failed.phase=%lx,errno=%d\n",
                             static_cast<unsigned long>(phase), errno);
  powerstated_debug_printf(3, "powerstated_pow_set_powlevel_l3:process done.\n");
  return rc;
}

}  // namespace

int powerstated_pow(uint32_t level, uint32_t phase) {
  if (level == STM_POW_LEVEL_HIGH) return powlevelHigh(phase);
  if (level >= STM_POW_LEVEL_L3_FIRST && level <= STM_POW_LEVEL_L3_LAST) return powlevelL3(phase);
  return POWERSTATED_ERR_LEVEL;
}

int powerstated_pow_set_powlevel_down_sysctl(uint32_t phase) {
  powerstated_debug_printf(1, "powerstated_pow_set_powlevel_down_sysctl start phase_s32=%d\n", static_cast<int>(phase));
  unsigned char arg[LKI_SYSCTL_POW_DOWN_ARG_SIZE] = {};
  arg[0] = static_cast<unsigned char>(phase);
  int rc = lki_sysctl_ioctl(powerstated_get_sysctl_drv_fd(), LKI_SYSCTL_REQ_POW_DOWN, arg);
  powerstated_debug_printf(1, "powerstated_pow_set_powlevel_down_sysctl end phase_s32=%d\n", static_cast<int>(phase));
  return rc;
}

int powerstated_pow_down(uint32_t phase) {
  int rc = 0;
  switch (phase) {
    case 1:
    case 2:
    case 3:
      if (powerstated_pow_set_powlevel_down_sysctl(phase) != 0) {
        rc = POWERSTATED_ERR_POW_DOWN;
        powerstated_debug_printf(0, "powerstated_pow_down:failed.phase=%lx,errno=%d\n",
                                 static_cast<unsigned long>(phase), errno);
      }
      break;
    default:
      powerstated_debug_printf(0, "powerstated_pow_down:phase=%lx\n", static_cast<unsigned long>(phase));
      powerstated_panic_stop("powerstated_pow_down:UNDEFINED_PHASE!\n");
  }
  powerstated_debug_printf(3, "powerstated_pow_down:phase_ret_code=%ld\n", static_cast<long>(rc));
  return rc;
}
