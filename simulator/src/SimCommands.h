// The scanner's command table: which answer a command block gets.
//
// Scripted answers come first, in the order they were added; a counted entry
// (times=N) gives way to the next matching one once used up. Commands with no
// scripted answer get the built-in answer of their operation code, and an
// operation code the scanner does not know ends with CHECK CONDITION and no
// data phase. Later command sets add rows to the built-in table.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "SimAnswer.h"

namespace krsim {

inline constexpr size_t kCdbSize = 12;

class SimCommands {
 public:
  SimCommands() = default;
  SimCommands(const SimCommands&) = delete;
  SimCommands& operator=(const SimCommands&) = delete;

  void add(Answer a);
  // Removes the scripted answers of one operation code, or all (op < 0).
  void forget(int op);
  // The answer for a command block's CDB; uses up one use of a counted entry.
  Answer answerFor(const uint8_t cdb[kCdbSize]);

 private:
  struct Scripted {
    Answer answer;
    uint32_t used = 0;
  };
  std::mutex mutex_;
  std::vector<Scripted> scripted_;
};

}  // namespace krsim
