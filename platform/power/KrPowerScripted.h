// The scripted power source for tests: inject() delivers a message or a
// session change to the listener on the calling thread; the replies and the
// sleep block are recorded.
#pragma once

#include <mutex>
#include <vector>

#include "KrPower.h"

namespace kr::power {

class KrPowerScripted : public KrPowerSource {
 public:
  struct Reply {
    bool allowed = false;
    intptr_t argument = 0;
  };

  bool start(KrPowerListener* listener) override;
  void stop() override;
  int allowPowerChange(intptr_t argument) override;
  int cancelPowerChange(intptr_t argument) override;
  void setSleepBlocked(bool blocked) override;

  // start() answers `ok` from now on (true by default).
  void setStartResult(bool ok);
  // The replies answer `result` from now on (0 by default).
  void setReplyResult(int result);
  // Deliver to the started listener; false when none is started.
  bool inject(uint32_t messageType, intptr_t argument = 0);
  bool injectSession(KrSessionChange change);

  bool started() const;
  std::vector<Reply> replies() const;
  bool sleepBlocked() const;

 private:
  // Taken only to read and write the fields, never around a delivery.
  mutable std::mutex mutex_;
  KrPowerListener* listener_ = nullptr;
  bool startResult_ = true;
  int replyResult_ = 0;
  bool blocked_ = false;
  std::vector<Reply> replies_;
};

}  // namespace kr::power
