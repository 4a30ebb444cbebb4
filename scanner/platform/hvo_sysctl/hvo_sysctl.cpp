#include "hvo_sysctl.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "scn_layer.h"
#include "scn_root.h"

namespace {

constexpr const char* kLayer = "hvo_sysctl";

int recordOpen() {
  long r = 0;
  int e = 0;
  bool scripted = scn_layer_answer(kLayer, "lki_sysctl_open", &r, &e);
  int fd = scripted && r < 0 ? -1 : open("/dev/null", O_RDWR | O_CLOEXEC);
  scn_layer_log(kLayer, "lki_sysctl_open -> %d", fd);
  if (fd < 0) errno = e != 0 ? e : ENODEV;
  return fd;
}

int recordIoctl(int fd, unsigned long request, void* argument) {
  long r = 0;
  int e = 0;
  if (!scn_layer_answer(kLayer, "lki_sysctl_ioctl", &r, &e)) r = 0;
  std::string arg = "(null)";
  if (argument != nullptr && request == LKI_SYSCTL_REQ_POW_DOWN) {
    arg = scn_layer_hex(argument, LKI_SYSCTL_POW_DOWN_ARG_SIZE);
  } else if (argument != nullptr && request == LKI_SYSCTL_REQ_PANIC) {
    const auto* p = static_cast<const tag_sysctl_panic_arg_st*>(argument);
    arg = "length=" + std::to_string(p->length) + " text=";
    if (p->text != nullptr) {
      // The text as given, its line breaks escaped so that one call stays one line.
      for (uint32_t i = 0; i < p->length; ++i) {
        char c = p->text[i];
        if (c == '\n') {
          arg += "\\n";
        } else if (c == '\\') {
          arg += "\\\\";
        } else {
          arg += c;
        }
      }
    }
  } else if (argument != nullptr) {
    arg = "(not decoded)";
  }
  scn_layer_log(kLayer, "lki_sysctl_ioctl fd=%d request=%#lx arg=%s -> %ld", fd, request, arg.c_str(), r);
  if (r != 0) errno = e != 0 ? e : EIO;
  return static_cast<int>(r);
}

}  // namespace

int lki_sysctl_open() {
  if (scn_layer_recording()) return recordOpen();
  char path[SCN_PATH_MAX_LEN + 1];
  int rc = scn_root_path(LKI_SYSCTL_DEVICE, path, sizeof(path));
  if (rc != 0) {
    errno = -rc;
    return -1;
  }
  return open(path, O_RDWR | O_CLOEXEC);
}

int lki_sysctl_ioctl(int fd, unsigned long request, void* argument) {
  if (scn_layer_recording()) return recordIoctl(fd, request, argument);
  int r;
  do {
    r = ioctl(fd, request, argument);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : 0;
}
