// Debug output and the firmware panic request.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hvo_sysctl.h"
#include "powerstated.h"

int g_debuglevel_i = 0;

int powerstated_get_debuglevel() { return g_debuglevel_i; }

void powerstated_set_debug_level(int level) { g_debuglevel_i = level; }

void powerstated_debug_printf(int level, const char* format, ...) {
  if (level > g_debuglevel_i) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stdout, format, ap);
  va_end(ap);
  std::fflush(stdout);  // a daemon's output must not wait in a buffer
}

void powerstated_dump_msg(int level, int kind, const tag_stm_sysv_msg_st* msg, int header, int parameter) {
  if (msg == nullptr) return;
  if (kind == 0) {
    tag_stm_req_msg_st m;
    stm_unpack_req(msg, &m);
    if (header == 1) {
      powerstated_debug_printf(level, "msg_type is %lx.\n", static_cast<unsigned long>(m.msg_type));
      powerstated_debug_printf(level, "msg_no is %lx.\n", static_cast<unsigned long>(m.msg_no));
      powerstated_debug_printf(level, "msg_code is %lx.\n", static_cast<unsigned long>(m.msg_code));
      powerstated_debug_printf(level, "msg_subcode is %lx.\n", static_cast<unsigned long>(m.msg_subcode));
    }
    if (parameter == 1) {
      const uint32_t p[8] = {m.parameter1, m.parameter2, m.parameter3, m.parameter4,
                             m.parameter5, m.parameter6, m.parameter7, m.parameter8};
      for (int i = 0; i < 8; ++i)
        powerstated_debug_printf(level, "parameter%d is %lx.\n", i + 1, static_cast<unsigned long>(p[i]));
    }
  } else {
    tag_stm_rsp_msg_st m;
    stm_unpack_rsp(msg, &m);
    if (header == 1) {
      powerstated_debug_printf(level, "msg_type is %lx.\n", static_cast<unsigned long>(m.msg_type));
      powerstated_debug_printf(level, "msg_no is %lx.\n", static_cast<unsigned long>(m.msg_no));
      powerstated_debug_printf(level, "msg_code is %lx.\n", static_cast<unsigned long>(m.msg_code));
      powerstated_debug_printf(level, "msg_subcode is %lx.\n", static_cast<unsigned long>(m.msg_subcode));
      powerstated_debug_printf(level, "msg_sts is %lx.\n", static_cast<unsigned long>(m.msg_sts));
      powerstated_debug_printf(level, "msg_err is %lx.\n", static_cast<unsigned long>(m.msg_err));
      powerstated_debug_printf(level, "msg_errsub is %lx.\n", static_cast<unsigned long>(m.msg_errsub));
    }
    if (parameter == 1) {
      const uint32_t p[5] = {m.parameter1, m.parameter2, m.parameter3, m.parameter4, m.parameter5};
      for (int i = 0; i < 5; ++i)
        powerstated_debug_printf(level, "parameter%d is %lx.\n", i + 1, static_cast<unsigned long>(p[i]));
    }
  }
}

void powerstated_dump_data(const void* address, size_t length) {
  std::printf("data adress is %#08lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  std::printf("+0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F\n");
  const auto* p = static_cast<const unsigned char*>(address);
  for (size_t i = 0; p != nullptr && i < length; ++i) {
    std::printf("%02x ", p[i]);
    if ((i + 1) % 16 == 0) std::printf("\n");
  }
  std::printf("\n\n");
  std::fflush(stdout);
}

void powerstated_panic(const char* text) {
  const char* t = text != nullptr ? text : "";
  std::fputs(t, stdout);
  std::fflush(stdout);
  int fd = lki_sysctl_open();
  if (fd >= 0) {
    std::printf("lki_sysctl_open ok\n");
  } else {
    std::printf("lki_sysctl_open failed.errno=%d\n", errno);
  }
  tag_sysctl_panic_arg_st arg{static_cast<uint32_t>(std::strlen(t)), t};
  if (lki_sysctl_ioctl(fd, LKI_SYSCTL_REQ_PANIC, &arg) == 0) {
    std::printf("lki_sysctl_ioctl ok\n");
  } else {
    std::printf("lki_sysctl_ioctl failed.errno=%d\n", errno);
  }
  std::printf("powerstated_panic!!");
  std::fflush(stdout);
  if (fd >= 0) close(fd);
}

void powerstated_panic_stop(const char* text) {
  powerstated_panic(text);
  std::fflush(stdout);
  std::exit(POWERSTATED_PANIC_EXIT_STATUS);
}
