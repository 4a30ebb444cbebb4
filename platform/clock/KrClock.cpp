#include "KrClock.h"

namespace kr::clock {
namespace {
const KrRealClock g_real;
std::atomic<const KrClock*> g_current{&g_real};
}  // namespace

timespec KrRealClock::wallNow() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

uint64_t KrRealClock::monotonicMicros() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

timespec KrFakeClock::wallNow() const {
  timespec ts{};
  ts.tv_sec = wallSec_.load();
  ts.tv_nsec = wallNsec_.load();
  return ts;
}

void KrFakeClock::advanceMicros(uint64_t us) {
  mono_.fetch_add(us);
  long ns = wallNsec_.load() + static_cast<long>(us % 1000000u) * 1000;
  time_t s = wallSec_.load() + static_cast<time_t>(us / 1000000u);
  if (ns >= 1000000000L) {
    ns -= 1000000000L;
    ++s;
  }
  wallSec_.store(s);
  wallNsec_.store(ns);
}

const KrClock& current() { return *g_current.load(); }

void install(const KrClock* c) { g_current.store(c ? c : &g_real); }

struct tm localNow() {
  time_t t = current().wallNow().tv_sec;
  struct tm out {};
  localtime_r(&t, &out);
  return out;
}

uint32_t tickCount() { return static_cast<uint32_t>(current().monotonicMicros() * 60u / 1000000u); }

}  // namespace kr::clock
