// The scripted power source (see KrPowerScripted.h).
#include "KrPowerScripted.h"

namespace kr::power {

// The listener is borrowed, not owned, so it must stay alive until stop(). A null listener or a
// refused start returns false and leaves an earlier listener in place.
bool KrPowerScripted::start(KrPowerListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!startResult_ || !listener) return false;
  listener_ = listener;
  return true;
}

// Clears the listener alone: the recorded replies, the sleep block and the preset results can
// still be read afterwards.
void KrPowerScripted::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = nullptr;
}

int KrPowerScripted::allowPowerChange(intptr_t argument) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded whatever replyResult_ is, so a reply that is set to fail still appears in replies().
  replies_.push_back({true, argument});
  return replyResult_;
}

int KrPowerScripted::cancelPowerChange(intptr_t argument) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back({false, argument});
  return replyResult_;
}

void KrPowerScripted::setSleepBlocked(bool blocked) {
  std::lock_guard<std::mutex> lock(mutex_);
  blocked_ = blocked;
}

void KrPowerScripted::setStartResult(bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  startResult_ = ok;
}

void KrPowerScripted::setReplyResult(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  replyResult_ = result;
}

// The pointer is copied under the lock and called after it is released. mutex_ is not recursive,
// so a listener that answers from powerMessage with allowPowerChange would otherwise deadlock.
bool KrPowerScripted::inject(uint32_t messageType, intptr_t argument) {
  KrPowerListener* listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (!listener) return false;
  listener->powerMessage(messageType, argument);
  return true;
}

bool KrPowerScripted::injectSession(KrSessionChange change) {
  KrPowerListener* listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (!listener) return false;
  listener->sessionChanged(change);
  return true;
}

bool KrPowerScripted::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listener_ != nullptr;
}

// Returns a copy, which later replies do not change.
std::vector<KrPowerScripted::Reply> KrPowerScripted::replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_;
}

bool KrPowerScripted::sleepBlocked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocked_;
}

}  // namespace kr::power
