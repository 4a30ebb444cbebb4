#include "SimPacer.h"

#include <algorithm>
#include <thread>

namespace krsim {

SimPacer::Clock::time_point SimPacer::reserve(uint64_t bytes) {
  const Clock::time_point now = Clock::now();
  if (rate_ == 0) return now;
  // Nanoseconds of bus time, in 128-bit arithmetic so large transfers at
  // low rates do not overflow.
  const auto ns = static_cast<int64_t>(std::min<unsigned __int128>(
      static_cast<unsigned __int128>(bytes) * 1000000000u / rate_, static_cast<unsigned __int128>(INT64_MAX / 2)));
  std::lock_guard<std::mutex> g(mutex_);
  busFree_ = std::max(busFree_, now) + std::chrono::nanoseconds(ns);
  return busFree_;
}

void SimPacer::pace(uint64_t bytes) {
  if (rate_ == 0 || bytes == 0) return;
  std::this_thread::sleep_until(reserve(bytes));
}

}  // namespace krsim
