// Whether the computer's network can be reached, as the scan controller's
// automatic connection follows it: not reachable (0) or reachable (1, which
// the scan controller treats as "reachable through Wi-Fi": a network scanner
// is reached over whatever interface carries the local network).
//
// The real monitor follows Qt Network's reachability when a backend loads,
// else the kernel's interfaces and addresses over netlink (reachable while a
// non-loopback interface is up with an IPv4 address). When the environment
// names KR_REACHABILITY_FILE the monitor is a settable stand-in: it reads
// that file ("1" reachable, any other content not) and follows its changes;
// a read that finds it missing or empty, as while it is rewritten, keeps the
// status read last.
//
// Made, started and stopped on the main thread; the change callback runs on
// the main thread and gets the monitor that changed.
#pragma once

#include <functional>
#include <memory>

class KRNetworkReachability {
 public:
  enum Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

  virtual ~KRNetworkReachability() = default;
  virtual Status currentReachabilityStatus() const = 0;
  // Starts reporting changes to `changed`: true when the monitor runs.
  virtual bool startNotifier(std::function<void(KRNetworkReachability*)> changed) = 0;
  virtual void stopNotifier() = 0;
};

// The monitor for the computer (see above).
std::unique_ptr<KRNetworkReachability> KRMakeNetworkReachability();
