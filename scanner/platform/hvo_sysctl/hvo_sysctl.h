// System-control driver of the scanner.
//
// lki_sysctl_open() opens the driver; lki_sysctl_ioctl() passes one request
// with its argument and returns 0 when the driver accepted it. The device
// backend uses the node "/dev/hvo_sysctl" below the root prefix; the recording
// backend (layer "hvo_sysctl") records each request with its argument decoded
// (the bytes of a power-down argument, the text of a panic request) and
// touches no driver. Failures return -1 with errno set.
#pragma once

#include <cstdint>

constexpr const char* LKI_SYSCTL_DEVICE = "/dev/hvo_sysctl";

// Power-down step: 8-byte argument, first byte the phase, the rest 0.
constexpr unsigned long LKI_SYSCTL_REQ_POW_DOWN = 0x80087301UL;
// Firmware panic: tag_sysctl_panic_arg_st.
constexpr unsigned long LKI_SYSCTL_REQ_PANIC = 0x80087302UL;

constexpr unsigned int LKI_SYSCTL_POW_DOWN_ARG_SIZE = 8;

// Argument of a panic request: the text's length without the terminator and
// its address (the pointer is widened on 64-bit systems).
struct tag_sysctl_panic_arg_st {
  uint32_t length;
  const char* text;
};

// A descriptor, or -1.
int lki_sysctl_open();
// 0 on success.
int lki_sysctl_ioctl(int fd, unsigned long request, void* argument);
