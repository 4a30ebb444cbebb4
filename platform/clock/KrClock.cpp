/*
 * Routes time reads through one atomic pointer, which starts at the real clock and is swapped by
 * install(), so localNow() and tickCount() follow a fake clock too.
 */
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
  const int64_t ns = wallNs_.load();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return ts;
}

void KrFakeClock::advanceMicros(uint64_t us) {
  mono_.fetch_add(us);
  wallNs_.fetch_add(static_cast<int64_t>(us) * 1000);
}

const KrClock& current() { return *g_current.load(); }

void install(const KrClock* c) { g_current.store(c ? c : &g_real); }

struct tm localNow() {
  time_t t = current().wallNow().tv_sec;
  struct tm out {};
  localtime_r(&t, &out);
  return out;
}

// Multiplies before dividing so that parts of a second still count: 4100000 us gives 246 ticks,
// where dividing first would give 240. The cast wraps to 0 after 2^32 ticks.
uint32_t tickCount() { return static_cast<uint32_t>(current().monotonicMicros() * 60u / 1000000u); }

}  // namespace kr::clock
