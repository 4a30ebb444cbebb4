// Placeholder of the reachability monitor: always reachable, never changes.
#include "KRNetworkReachability.h"

namespace {
class KRFixedReachability final : public KRNetworkReachability {
 public:
  Status currentReachabilityStatus() const override { return ReachableViaWiFi; }
  bool startNotifier(std::function<void(KRNetworkReachability*)>) override { return true; }
  void stopNotifier() override {}
};
}  // namespace

std::unique_ptr<KRNetworkReachability> KRMakeNetworkReachability() { return std::make_unique<KRFixedReachability>(); }
