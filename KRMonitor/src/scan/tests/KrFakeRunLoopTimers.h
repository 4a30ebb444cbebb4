// A timer service with virtual time for tests (header-only): nothing fires
// until the test moves time on with advance(), which fires every due timer in
// time order (a repeating timer as often as it falls due) and runs the posted
// work. Timers of the same due time fire in the order they were scheduled;
// posted work runs before the next timer fires. Nothing runs inside schedule
// or post.
//
// Any thread may schedule, invalidate or post; advance() and runPosted() run
// the callbacks on the calling thread (the test's "main thread") without
// holding the service's lock, so a callback may use the service freely.
// With a kr::clock::KrFakeClock given, the clock is moved along with the
// virtual time (install it with kr::clock::install as the test needs).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "KRRunLoopTimers.h"
#include "KrClock.h"

namespace kr::test {

class KrFakeRunLoopTimers final : public KRRunLoopTimers {
 public:
  explicit KrFakeRunLoopTimers(kr::clock::KrFakeClock* clock = nullptr) : clock_(clock) {}

  TimerId schedule(double seconds, bool repeats, std::function<void()> fire) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const TimerId id = nextId_++;
    Timer t;
    t.intervalUs = std::max<int64_t>(1, std::llround(seconds * 1e6));
    t.dueUs = nowUs_ + t.intervalUs;
    t.repeats = repeats;
    t.fire = std::make_shared<std::function<void()>>(std::move(fire));
    timers_.emplace(id, std::move(t));
    return id;
  }
  void invalidate(TimerId id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.erase(id);
  }
  bool isValid(TimerId id) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.count(id) != 0;
  }
  void post(std::function<void()> work) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(work));
  }

  // Virtual seconds since the service was made.
  double now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<double>(nowUs_) / 1e6;
  }
  // Timers that will still fire.
  size_t validTimerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
  }
  // The interval in seconds of a valid timer, 0 for another id.
  double intervalOf(TimerId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = timers_.find(id);
    return it == timers_.end() ? 0.0 : static_cast<double>(it->second.intervalUs) / 1e6;
  }

  // Runs the posted work (and what that work posts) until none is left.
  void runPosted() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posted_.empty()) return;
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      if (work) work();
    }
  }

  // Moves virtual time on by `seconds`, firing what falls due on the way.
  void advance(double seconds) {
    int64_t targetUs;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      targetUs = nowUs_ + std::max<int64_t>(0, std::llround(seconds * 1e6));
    }
    for (;;) {
      runPosted();
      std::shared_ptr<std::function<void()>> fire;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
          if (it->second.dueUs <= targetUs && (next == timers_.end() || it->second.dueUs < next->second.dueUs))
            next = it;  // ids grow, so the first of equal due times was scheduled first
        if (next == timers_.end()) break;
        moveTo(next->second.dueUs);
        fire = next->second.fire;
        if (next->second.repeats)
          next->second.dueUs += next->second.intervalUs;
        else
          timers_.erase(next);
      }
      (*fire)();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      moveTo(targetUs);
    }
    runPosted();
  }

 private:
  struct Timer {
    int64_t intervalUs = 0;
    int64_t dueUs = 0;
    bool repeats = false;
    std::shared_ptr<std::function<void()>> fire;
  };

  void moveTo(int64_t us) {
    if (us <= nowUs_) return;
    if (clock_) clock_->advanceMicros(static_cast<uint64_t>(us - nowUs_));
    nowUs_ = us;
  }

  mutable std::mutex mutex_;
  kr::clock::KrFakeClock* clock_;
  int64_t nowUs_ = 0;
  TimerId nextId_ = 1;
  std::map<TimerId, Timer> timers_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace kr::test
