#include "ctlpanic.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hvo_sysctl.h"
#include "scn_layer.h"

void scl_panic(const char* process, const char* message) {
  const char* p = process != nullptr ? process : "(null)";
  const char* m = message != nullptr ? message : "(null)";
  std::fprintf(stderr, "scl_panic: %s: %s\n", p, m);
  std::fflush(stderr);
  if (scn_layer_recording()) {
    scn_layer_log("ctlpanic", "scl_panic process=\"%s\" message=\"%s\"", p, m);
    return;
  }
  std::string text = std::string(p) + ": " + m;
  int fd = lki_sysctl_open();
  if (fd < 0) return;
  tag_sysctl_panic_arg_st arg{static_cast<uint32_t>(text.size()), text.c_str()};
  lki_sysctl_ioctl(fd, LKI_SYSCTL_REQ_PANIC, &arg);
  close(fd);
}
