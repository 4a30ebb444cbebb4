// Injectable clock: wall-clock time and a monotonic microsecond counter.
//
// Plain C++ (no Qt). Code that stamps logs or measures intervals asks
// kr::clock::current() instead of the system, so tests can install a
// KrFakeClock and get repeatable times. Every member is safe to call from any
// thread. The installed clock is not owned: the caller keeps it alive until it
// installs another one (or nullptr, which restores the real clock).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace kr::clock {

class KrClock {
 public:
  virtual ~KrClock() = default;
  // Wall-clock time (seconds and nanoseconds since the epoch).
  virtual timespec wallNow() const = 0;
  // Microseconds since system start; never goes backwards.
  virtual uint64_t monotonicMicros() const = 0;
};

// CLOCK_REALTIME and CLOCK_MONOTONIC.
class KrRealClock final : public KrClock {
 public:
  timespec wallNow() const override;
  uint64_t monotonicMicros() const override;
};

// A clock that stands still until told otherwise.
class KrFakeClock final : public KrClock {
 public:
  KrFakeClock(time_t wallSeconds = 0, uint64_t monotonicMicros = 0)
      : wallNs_(static_cast<int64_t>(wallSeconds) * 1000000000LL), mono_(monotonicMicros) {}
  timespec wallNow() const override;
  uint64_t monotonicMicros() const override { return mono_.load(); }

  void setWall(time_t seconds, long nanoseconds = 0) {
    wallNs_.store(static_cast<int64_t>(seconds) * 1000000000LL + nanoseconds);
  }
  void setMonotonicMicros(uint64_t us) { mono_.store(us); }
  // Moves both clocks forward by `us` microseconds.
  void advanceMicros(uint64_t us);

 private:
  // Wall time as one value, so a reader never sees seconds and nanoseconds of two moments.
  std::atomic<int64_t> wallNs_;
  std::atomic<uint64_t> mono_;
};

// The clock in use (the real one unless a test installed another).
const KrClock& current();
// Installs `c` (not owned); nullptr restores the real clock.
void install(const KrClock* c);

// Local broken-down time of the current clock's wall time (localtime_r).
struct tm localNow();
// Ticks of 1/60 s since system start (low 32 bits).
uint32_t tickCount();

}  // namespace kr::clock
