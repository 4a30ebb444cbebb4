#include "SimCommands.h"

#include <algorithm>
#include <cstring>

namespace krsim {
namespace {

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

// A row of the built-in command set: operation code, log name, answer.
struct BuiltIn {
  uint8_t op;
  const char* name;
  Answer (*answer)(const uint8_t* cdb);
};

Answer plainGood(const uint8_t*) {
  Answer a;
  a.statusBlock = statusBlockFor(kStatusGood);
  return a;
}

const BuiltIn kBuiltIns[] = {
    {0x00, "TEST_UNIT_READY", plainGood},
};

}  // namespace

void SimCommands::add(Answer a) {
  std::lock_guard<std::mutex> g(mutex_);
  scripted_.push_back({std::move(a), 0});
}

void SimCommands::forget(int op) {
  std::lock_guard<std::mutex> g(mutex_);
  std::erase_if(scripted_, [op](const Scripted& s) { return op < 0 || s.answer.op == op; });
}

Answer SimCommands::answerFor(const uint8_t cdb[kCdbSize]) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (Scripted& s : scripted_) {
      const Answer& a = s.answer;
      if (a.op != cdb[0]) continue;
      if (!a.cdbPrefix.empty() && std::memcmp(a.cdbPrefix.data(), cdb, a.cdbPrefix.size()) != 0) continue;
      if (a.times != 0 && s.used >= a.times) continue;
      ++s.used;
      Answer out = a;
      if (out.name.empty()) {
        out.name = "SCRIPTED";
        for (const BuiltIn& b : kBuiltIns)
          if (b.op == cdb[0]) out.name = b.name;
      }
      return out;
    }
  }
  for (const BuiltIn& b : kBuiltIns) {
    if (b.op != cdb[0]) continue;
    Answer a = b.answer(cdb);
    a.op = b.op;
    a.name = b.name;
    return a;
  }
  Answer unknown;
  unknown.op = cdb[0];
  unknown.name = "UNKNOWN";
  unknown.statusBlock = statusBlockFor(kStatusCheckCondition);
  return unknown;
}

}  // namespace krsim
