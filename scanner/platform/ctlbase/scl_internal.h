// Device backend of app_cls_scl_cmn, one file per mechanism (sysfs and
// /proc, the supplicant's control socket, ARP). Internal to the layer.
#pragma once

#include <cstddef>

namespace scl {

// The error triple a failing operation leaves for get_sclcmn_error().
struct Error {
  long no = 0, detail = 0, line = 0;
  void set(long n, long d, long l) {
    no = n;
    detail = d;
    line = l;
  }
};

enum : long {
  kErrParam = 1,
  kErrNoDevice = 2,
  kErrSystem = 3,
  kErrWpaUnreachable = 4,
  kErrWpaTimeout = 5,
  kErrWpaRefused = 6,
  kErrWireless = 7,
  kErrNoAddress = 8,
  kErrReport = 9,
};

// wpa_err values.
enum : unsigned long { kWpaUnreachable = 1, kWpaTimeout = 2, kWpaRefused = 3 };

// The configured interface name into `name` (SCL_IF_NAME_MAX + 1 bytes),
// checked; false with the triple set otherwise.
bool configuredIfName(char* name, Error* e);

long waitDevice(const char* name, Error* e);
long signalLevel(long strong, long inside, long weak, long* level, long* dbm, Error* e);
long interfaceDown(Error* e);
bool addressOverlap(Error* e);

// Sends the requests in order to the configured interface's supplicant, each
// to be answered "OK". 0, or -1 with the triple and *wpaErr set.
long wpaRequests(const char* const* requests, size_t count, unsigned long* wpaErr, Error* e);

}  // namespace scl
