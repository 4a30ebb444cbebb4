// The scan controller's timers of the network scanner's automatic connection,
// and the hand-over of work from other threads to the main thread.
//
// Timers fire on the main thread's event loop; a repeating timer fires every
// interval until invalidated. schedule, invalidate, isValid and post may be
// called from any thread; the callbacks always run on the main thread (the
// thread whose event loop the service belongs to), never inside the call
// that schedules or posts them. Invalidating a timer from inside its own
// callback is allowed and ends it.
//
// KRMainRunLoopTimers is the real service over QTimer; tests install a
// stand-in with virtual time (tests/KrFakeRunLoopTimers.h) through
// KRScanController::setRunLoopTimersForTest.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class KRRunLoopTimers {
 public:
  // 0 is no timer.
  using TimerId = uint64_t;

  virtual ~KRRunLoopTimers() = default;
  // A timer of `seconds` (more than 0), repeating or firing once.
  virtual TimerId schedule(double seconds, bool repeats, std::function<void()> fire) = 0;
  // Ends the timer (an ended or unknown one: nothing).
  virtual void invalidate(TimerId id) = 0;
  // The timer will still fire (a one-shot timer that fired is no longer valid).
  virtual bool isValid(TimerId id) const = 0;
  // Runs `work` on the main thread soon, in posting order.
  virtual void post(std::function<void()> work) = 0;
};

// The real service: made on the main thread (it belongs to that thread's event loop).
std::unique_ptr<KRRunLoopTimers> KRMakeMainRunLoopTimers();
