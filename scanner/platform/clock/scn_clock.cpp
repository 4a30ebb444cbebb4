#include "scn_clock.h"

#include <cerrno>

#include "scn_layer.h"
#include "scn_root.h"

namespace {
constexpr const char* kLayer = "clock";

int recordAnswer(const char* function) {
  long r = 0;
  int e = 0;
  if (!scn_layer_answer(kLayer, function, &r, &e) || r == 0) return 0;
  errno = e != 0 ? e : EPERM;
  return -1;
}
}  // namespace

int scn_clock_gettimeofday(struct timeval* tv) {
  if (scn_layer_recording()) {
    int r = recordAnswer("gettimeofday");
    if (r != 0) {
      scn_layer_log(kLayer, "gettimeofday -> -1");
      return -1;
    }
  }
  return gettimeofday(tv, nullptr);
}

int scn_clock_settimeofday(const struct timeval* tv) {
  if (tv == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (scn_layer_recording()) {
    int r = recordAnswer("settimeofday");
    scn_layer_log(kLayer, "settimeofday %lld %ld -> %d", static_cast<long long>(tv->tv_sec),
                  static_cast<long>(tv->tv_usec), r);
    return r;
  }
  // Below a root prefix the program runs in a sandbox on some other machine,
  // whose clock is not the scanner's: refuse rather than re-clock it.
  if (scn_root_prefix()[0] != '\0') {
    errno = EPERM;
    return -1;
  }
  return settimeofday(tv, nullptr);
}
