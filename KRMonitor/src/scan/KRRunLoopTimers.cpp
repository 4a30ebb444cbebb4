// Placeholder of the main-thread timer service: nothing fires yet.
#include "KRRunLoopTimers.h"

namespace {
class KRNoRunLoopTimers final : public KRRunLoopTimers {
 public:
  TimerId schedule(double, bool, std::function<void()>) override { return 0; }
  void invalidate(TimerId) override {}
  bool isValid(TimerId) const override { return false; }
  void post(std::function<void()>) override {}
};
}  // namespace

std::unique_ptr<KRRunLoopTimers> KRMakeMainRunLoopTimers() { return std::make_unique<KRNoRunLoopTimers>(); }
