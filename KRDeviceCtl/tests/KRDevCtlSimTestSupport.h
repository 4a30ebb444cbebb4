// What the simulator-started controller tests read back: bytes as lower-case
// hex (the form of the simulator's frame log) and the bulk-OUT payloads the
// simulator received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KRUSBSimSupport.h"

namespace devsimtest {

inline std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t x : bytes) s += digits[x >> 4], s += digits[x & 15];
  return s;
}
inline std::string hex(const std::string& text) { return hex(std::vector<uint8_t>(text.begin(), text.end())); }

// The payloads of the bulk-OUT frames the simulator received, in order.
inline std::vector<std::string> simOut(const kr::test::KRUSBSim& sim) {
  std::vector<std::string> frames;
  for (const std::string& line : sim.frameLog()) {
    if (line.rfind("rx ", 0) != 0 || line.find(" BULK_OUT ") == std::string::npos) continue;
    const size_t at = line.find(" data=");
    if (at != std::string::npos) frames.push_back(line.substr(at + 6, line.find(' ', at + 6) - at - 6));
  }
  return frames;
}

}  // namespace devsimtest
