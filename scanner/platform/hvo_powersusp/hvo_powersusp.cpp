#include "hvo_powersusp.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "scn_layer.h"
#include "scn_root.h"

namespace {

constexpr const char* kLayer = "hvo_powersusp";
// Driver requests: leave and enter suspend, no argument.
constexpr unsigned long kReqSuspendStop = _IO('P', 0x01);
constexpr unsigned long kReqSuspendStart = _IO('P', 0x02);

// Recording backend: a descriptor that is real (so it may be closed) but
// reaches no driver.
int recordOpen() {
  long r = 0;
  int e = 0;
  bool scripted = scn_layer_answer(kLayer, "lki_pwctl_suspend_open", &r, &e);
  int fd = scripted && r < 0 ? -1 : open("/dev/null", O_RDWR | O_CLOEXEC);
  scn_layer_log(kLayer, "lki_pwctl_suspend_open -> %d", fd);
  if (fd < 0) errno = e != 0 ? e : ENODEV;
  return fd;
}

int recordCall(const char* function, int fd) {
  long r = 0;
  int e = 0;
  if (!scn_layer_answer(kLayer, function, &r, &e)) r = 0;
  scn_layer_log(kLayer, "%s fd=%d -> %ld", function, fd, r);
  if (r != 0) errno = e != 0 ? e : EIO;
  return static_cast<int>(r);
}

int deviceCall(int fd, unsigned long request) {
  int r;
  do {
    r = ioctl(fd, request);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : 0;
}

}  // namespace

int lki_pwctl_suspend_open() {
  if (scn_layer_recording()) return recordOpen();
  char path[SCN_PATH_MAX_LEN + 1];
  int rc = scn_root_path(LKI_PWCTL_DEVICE, path, sizeof(path));
  if (rc != 0) {
    errno = -rc;
    return -1;
  }
  return open(path, O_RDWR | O_CLOEXEC);
}

int lki_pwctl_suspend_stop(int fd) {
  if (scn_layer_recording()) return recordCall("lki_pwctl_suspend_stop", fd);
  return deviceCall(fd, kReqSuspendStop);
}

int lki_pwctl_suspend_start(int fd) {
  if (scn_layer_recording()) return recordCall("lki_pwctl_suspend_start", fd);
  return deviceCall(fd, kReqSuspendStart);
}
