// Device backend: the interface in sysfs, its signal in /proc/net/wireless
// and its flags through SIOCSIFFLAGS.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_cls_fsl_cmn.h"
#include "app_cls_scl_cmn.h"
#include "scl_internal.h"
#include "scn_root.h"

namespace scl {

namespace {

// Waits for the interface to appear in sysfs, reads its signal level from the kernel's wireless
// table and takes it down by ioctl. waitDevice() checks the name its caller gives, while the other
// two operations get theirs from configuredIfName(), so no unchecked name reaches a path or an
// ifreq. File paths pass through scn_root_path() before use. Failures fill the Error and return
// -1; signalLevel() also returns -3 for no link, leaving the Error alone.
constexpr const char* kWirelessStats = "/proc/net/wireless";
constexpr long kPollMs = 100;

long waitBoundMs() {
  const char* env = std::getenv("KR_SCANNER_WIFI_DEV_WAIT_MS");
  if (env != nullptr) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    // The whole string must be a positive number: "250" gives 250 ms, while "250ms", "0" or "-5"
    // fall back to 30000 ms.
    if (end != env && *end == '\0' && v > 0) return v;
  }
  return SCL_WIFI_DEV_WAIT_SEC * 1000L;
}

long nowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void sleepMs(long ms) {
  struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep() writes the unslept time back into ts, so a signal resumes the sleep instead of
  // restarting it.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool configuredIfName(char* name, Error* e) {
  // Zeroing first means the check below sees an empty name, which it refuses, if nothing was
  // stored.
  std::memset(name, 0, SCL_IF_NAME_MAX + 1);
  app_cls_fsl_cmn conf;
  if (conf.get_conf_wifi_if_name(name, SCL_IF_NAME_MAX + 1) != 0 || !scl_valid_if_name(name)) {
    e->set(kErrParam, 0, __LINE__);
    return false;
  }
  return true;
}

long waitDevice(const char* name, Error* e) {
  if (!scl_valid_if_name(name)) {
    e->set(kErrParam, 0, __LINE__);
    return -1;
  }
  std::string fixed = std::string("/sys/class/net/") + name;
  char path[SCN_PATH_MAX_LEN + 1];
  if (int rc = scn_root_path(fixed.c_str(), path, sizeof(path)); rc != 0) {
    e->set(kErrParam, rc, __LINE__);
    return -1;
  }
  // The deadline is fixed once and stat() runs before the time check, so there is a last look
  // after the final sleep. A 250 ms bound sleeps about 100, 100 and 50 ms.
  const long deadline = nowMs() + waitBoundMs();
  for (;;) {
    struct stat st {};
    if (stat(path, &st) == 0) return 0;
    long left = deadline - nowMs();
    if (left <= 0) break;
    sleepMs(left < kPollMs ? left : kPollMs);
  }
  e->set(kErrNoDevice, 0, __LINE__);
  return -1;
}

long signalLevel(long strong, long inside, long weak, long* level, long* dbm, Error* e) {
  if (level == nullptr || dbm == nullptr) {
    e->set(kErrParam, 0, __LINE__);
    return -1;
  }
  char name[SCL_IF_NAME_MAX + 1];
  if (!configuredIfName(name, e)) return -1;
  char path[SCN_PATH_MAX_LEN + 1];
  if (int rc = scn_root_path(kWirelessStats, path, sizeof(path)); rc != 0) {
    e->set(kErrWireless, rc, __LINE__);
    return -1;
  }
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) {
    e->set(kErrWireless, -errno, __LINE__);
    return -1;
  }
  // Lines after the two headings: "<if>: <status> <link> <level> <noise> ...";
  // the numbers may end with '.' (an updated reading).
  char line[512];
  bool found = false;
  double lv = 0;
  while (!found && std::fgets(line, sizeof(line), f) != nullptr) {
    char* colon = std::strchr(line, ':');
    // The heading lines contain no colon and are skipped here.
    if (colon == nullptr) continue;
    char* b = line;
    while (*b == ' ' || *b == '\t') ++b;
    // The lengths must match as well, otherwise "wlan1" would also accept the line of "wlan10".
    if (static_cast<size_t>(colon - b) != std::strlen(name) || std::strncmp(b, name, colon - b) != 0) continue;
    // Third number after the status: the level.
    char* p = colon + 1;
    std::strtoul(p, &p, 16);  // status
    // strtod() consumes a trailing '.', so in "wlan0: 0000 54. -56. -256" it reads 54 as the link
    // quality and then -56 as the level.
    char* q = p;
    std::strtod(p, &q);  // link quality
    if (q == p) continue;
    p = q;
    lv = std::strtod(p, &q);
    // The range also keeps the conversion to long below well defined.
    found = q != p && lv > -1000 && lv < 1000;  // also refuses nan and inf
  }
  std::fclose(f);
  long v = static_cast<long>(lv);
  if (!found || v == 0) return -3;
  // An old-style 200 becomes -56 dBm. The thresholds are then tried from `strong` downwards and
  // the first one reached wins, so they must be given in descending order.
  if (v > 0) v -= 256;  // the old unsigned form
  *dbm = v;
  *level = v >= strong ? 3 : v >= inside ? 2 : v >= weak ? 1 : 0;
  return 0;
}

long interfaceDown(Error* e) {
  char name[SCL_IF_NAME_MAX + 1];
  if (!configuredIfName(name, e)) return -1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    e->set(kErrSystem, -errno, __LINE__);
    return -1;
  }
  struct ifreq ifr {};
  std::memcpy(ifr.ifr_name, name, std::strlen(name) + 1);
  long r = 0;
  if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
    e->set(kErrSystem, -errno, __LINE__);
    r = -1;
  } else if ((ifr.ifr_flags & IFF_UP) != 0) {
    // Starting from the flags just read keeps the others as they are and clears only IFF_UP.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) {
      e->set(kErrSystem, -errno, __LINE__);
      r = -1;
    }
  }
  close(fd);
  return r;
}

}  // namespace scl
