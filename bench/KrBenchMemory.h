// The process's resident memory as Linux reports it, for benchmarks that
// print their memory figures.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace kr::bench {

// kB of a /proc/self/status line ("VmHWM", "VmRSS"); -1 when it is missing.
inline long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, want.size(), want) == 0) return std::atol(line.c_str() + want.size());
  return -1;
}

// Resets the peak resident size (VmHWM) to the current one (clear_refs 5);
// false when the kernel did not take the write.
inline bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

}  // namespace kr::bench
