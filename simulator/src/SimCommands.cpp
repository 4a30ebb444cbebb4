#include "SimCommands.h"

#include <algorithm>
#include <cstring>

namespace krsim {

void SimCommands::add(Answer a) {
  std::lock_guard<std::mutex> g(mutex_);
  scripted_.push_back({std::move(a), 0});
}

void SimCommands::forget(int op) {
  std::lock_guard<std::mutex> g(mutex_);
  std::erase_if(scripted_, [op](const Scripted& s) { return op < 0 || s.answer.op == op; });
}

Answer SimCommands::answerFor(const uint8_t cdb[kCdbSize]) {
  std::optional<Answer> scripted;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (Scripted& s : scripted_) {
      const Answer& a = s.answer;
      if (a.op != cdb[0]) continue;
      if (!a.cdbPrefix.empty() && std::memcmp(a.cdbPrefix.data(), cdb, a.cdbPrefix.size()) != 0) continue;
      if (a.times != 0 && s.used >= a.times) continue;
      ++s.used;
      scripted = a;
      if (scripted->name.empty()) {
        const char* builtIn = SimScanner::nameOf(cdb);
        scripted->name = builtIn ? builtIn : "SCRIPTED";
      }
      break;
    }
  }
  Answer a = scripted ? std::move(*scripted) : scanner_.answer(cdb);
  scanner_.concluded(a);
  return a;
}

}  // namespace krsim
