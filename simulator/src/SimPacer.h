// Paces the bulk pipes to a bus rate: every bulk transfer takes its bytes'
// time on one shared bus, so transfers of several connections queue behind
// each other as they would on one USB link. Rate 0: no pacing.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace krsim {

class SimPacer {
 public:
  using Clock = std::chrono::steady_clock;

  void setRate(uint64_t bytesPerSecond) { rate_ = bytesPerSecond; }
  uint64_t rate() const { return rate_; }
  // The time at which a transfer of `bytes` starting now is done: it starts
  // once the bus is free and takes bytes / rate.
  Clock::time_point reserve(uint64_t bytes);
  // Waits until a transfer of `bytes` is done on the bus.
  void pace(uint64_t bytes);

 private:
  uint64_t rate_ = 0;
  std::mutex mutex_;
  Clock::time_point busFree_{};
};

}  // namespace krsim
