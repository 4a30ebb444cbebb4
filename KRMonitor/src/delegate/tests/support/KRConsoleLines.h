// The manager's console lines written while an object of this class lives
// (the log layer's console sink), for tests that look for a log text. One
// at a time: the sink is process-wide. Safe from any thread.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "KRConsoleLog.h"

namespace kr::test {

class KRConsoleLines {
 public:
  KRConsoleLines() { kr::log::setConsoleSink(&KRConsoleLines::take, this); }
  ~KRConsoleLines() { kr::log::setConsoleSink(nullptr, nullptr); }
  KRConsoleLines(const KRConsoleLines&) = delete;
  KRConsoleLines& operator=(const KRConsoleLines&) = delete;

  // How many lines hold `text`.
  int count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  bool contains(const std::string& text) const { return count(text) > 0; }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  static void take(const std::string& text, void* self) {
    auto* me = static_cast<KRConsoleLines*>(self);
    std::lock_guard<std::mutex> lock(me->mutex_);
    me->lines_.push_back(text);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace kr::test
