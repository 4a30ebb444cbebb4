// Start-up: queues, pending table and the two drivers.
#include <cerrno>

#include "hvo_powersusp.h"
#include "hvo_sysctl.h"
#include "powerstated.h"

int pwctl_drv_fd_gi = -1;
int sysctl_drv_fd_gi = -1;

int powerstated_get_pwctl_drv_fd() { return pwctl_drv_fd_gi; }
void powerstated_set_pwctl_drv_fd(int fd) { pwctl_drv_fd_gi = fd; }
int powerstated_get_sysctl_drv_fd() { return sysctl_drv_fd_gi; }
void powerstated_set_sysctl_drv_fd(int fd) { sysctl_drv_fd_gi = fd; }

void powerstated_info_init() { powerstated_msg_info_init(); }

int powerstated_pwctl_init() {
  int fd = lki_pwctl_suspend_open();
  if (fd < 0) {
    powerstated_debug_printf(0, "powerstated_pwctl_init:pwctl_drv_opne_failed.errno=%d\n", errno);
    return POWERSTATED_ERR_PWCTL_INIT;
  }
  powerstated_set_pwctl_drv_fd(fd);
  return 0;
}

int powerstated_sysctl_init() {
  int fd = lki_sysctl_open();
  if (fd < 0) {
    powerstated_debug_printf(0, "powerstated_sysctl_init:sysctl_drv_opne_failed.errno=%d\n", errno);
    return POWERSTATED_ERR_SYSCTL_INIT;
  }
  powerstated_set_sysctl_drv_fd(fd);
  return 0;
}

int powerstated_init() {
  int rc = powerstated_msg_init();
  if (rc != 0) return rc;
  powerstated_msg_info_init();
  rc = powerstated_pwctl_init();
  if (rc != 0) return rc;
  return powerstated_sysctl_init();
}
