// This computer's host identifier: the six bytes of the Ethernet address of
// "en0" or "en1", most significant first, followed by two zero bytes. All ones
// when no address is found. Plain C++, no Qt.
//
// The address comes from an injectable interface list. On Linux, "en0" and
// "en1" stand for the first and the second network interface that has a
// hardware address, in the kernel's interface-index order, leaving out
// loopback, bridges and virtual interfaces; the environment variables
// KR_EN0_INTERFACE and KR_EN1_INTERFACE may name them instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Address family of a link-level entry.
inline constexpr int kKRLinkLevelFamily = 18;
// The host identifier when no address was found.
inline constexpr uint64_t kKRNoHostId = ~0ull;

struct KRNetInterfaceEntry {
  std::string name;
  int family = 0;
  std::vector<uint8_t> address;  // hardware address bytes
};

class KRNetInterfaceList {
 public:
  virtual ~KRNetInterfaceList() = default;
  // The entries in the system's order; false when the list cannot be read.
  virtual bool entries(std::vector<KRNetInterfaceEntry>* out) = 0;
};

// The kernel's interfaces as /sys/class/net (or `root`) shows them: one
// link-level entry for the interface that stands for "en0" and one for "en1".
class KRSysNetInterfaceList final : public KRNetInterfaceList {
 public:
  explicit KRSysNetInterfaceList(std::string root = "/sys/class/net") : root_(std::move(root)) {}
  bool entries(std::vector<KRNetInterfaceEntry>* out) override;

 private:
  std::string root_;
};

// Walks the entries in their order: a link-level entry whose name begins with
// "en0" or "en1" (first three characters) and whose address has at least six
// bytes gives its first six; "en1" ends the walk, so the last matching entry
// wins and "en1" beats "en0" wherever it stands.
uint64_t getHostId(const std::vector<KRNetInterfaceEntry>& entries);
// The same walk over the list's entries; all ones when it cannot be read.
uint64_t getHostId(KRNetInterfaceList& list);
// Over the kernel's interfaces.
uint64_t getHostId();
// "%016llX" of the identifier.
std::string hostIdText(uint64_t hostId);
