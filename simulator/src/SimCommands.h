// The scanner's command table: which answer a command block gets.
//
// Scripted answers come first, in the order they were added; a counted entry
// (times=N) gives way to the next matching one once used up. Commands with no
// scripted answer get the scanner's built-in answer (SimScanner), which ends
// an operation code it does not know with CHECK CONDITION and ILLEGAL REQUEST
// sense. Either way the answer's sense data becomes the scanner's pending
// sense. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "SimAnswer.h"
#include "SimScanner.h"

namespace krsim {

inline constexpr size_t kCdbSize = 12;

class SimCommands {
 public:
  explicit SimCommands(SimScanner& scanner) : scanner_(scanner) {}
  SimCommands(const SimCommands&) = delete;
  SimCommands& operator=(const SimCommands&) = delete;

  void add(Answer a);
  // Removes the scripted answers of one operation code, or all (op < 0).
  void forget(int op);
  // The answer for a command block's CDB; uses up one use of a counted entry.
  Answer answerFor(const uint8_t cdb[kCdbSize]);
  SimScanner& scanner() { return scanner_; }

 private:
  struct Scripted {
    Answer answer;
    uint32_t used = 0;
  };
  SimScanner& scanner_;
  std::mutex mutex_;
  std::vector<Scripted> scripted_;
};

}  // namespace krsim
