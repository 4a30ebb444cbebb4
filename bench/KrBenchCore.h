// Binding a benchmark to one core, for figures that are stated per core, and
// the CPU clocks its figures are read from.
#pragma once

#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kr::bench {

namespace detail {

// Idle time (idle + iowait, in clock ticks) of every core by number, from
// /proc/stat; -1 for a core not listed.
inline std::vector<long long> idleTicks() {
  std::vector<long long> idle;
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    int cpu = -1;
    if (line.compare(0, 3, "cpu") != 0 || std::sscanf(line.c_str(), "cpu%d", &cpu) != 1 || cpu < 0) continue;
    std::istringstream fields(line.substr(line.find(' ')));
    long long user = 0, nice = 0, system = 0, idleT = 0, iowait = 0;
    if (!(fields >> user >> nice >> system >> idleT >> iowait)) continue;
    if (static_cast<size_t>(cpu) >= idle.size()) idle.resize(static_cast<size_t>(cpu) + 1, -1);
    idle[static_cast<size_t>(cpu)] = idleT + iowait;
  }
  return idle;
}

inline int bindTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
}

}  // namespace detail

// Binds the calling thread (and every thread it starts afterwards) to the
// first core it may run on (the first allowed, or the one taskset gave it);
// that core, or -1.
inline int bindToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) return detail::bindTo(cpu);
  return -1;
}

// As bindToOneCore, but to the allowed core that was idle longest over
// `sampleMs`, so that a benchmark on a shared machine does not sit on a core
// another one is bound to. The first allowed core when /proc/stat tells
// nothing.
inline int bindToIdlestCore(int sampleMs = 300) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  const std::vector<long long> before = detail::idleTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(sampleMs));
  const std::vector<long long> after = detail::idleTicks();
  int best = -1;
  long long bestIdle = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (best < 0) best = cpu;
    const size_t i = static_cast<size_t>(cpu);
    if (i >= before.size() || i >= after.size() || before[i] < 0 || after[i] < 0) continue;
    if (after[i] - before[i] > bestIdle) {
      bestIdle = after[i] - before[i];
      best = cpu;
    }
  }
  return best < 0 ? -1 : detail::bindTo(best);
}

// Seconds of CPU time on `clock` (CLOCK_THREAD_CPUTIME_ID: the calling
// thread's, which another process on the core does not add to).
inline double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace kr::bench
