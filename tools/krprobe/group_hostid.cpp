// krprobe hostid: the host identifier ("%016llX"; all F digits when no address
// was found), from the kernel's interface tree or from a given ordered list of
// interfaces, walked by the same rule.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "KRHostId.h"
#include "KrProbe.h"

namespace {

const char kUsage[] =
    "  hostid [--net-root <dir>] [--verbose]               the host identifier, from /sys/class/net\n"
    "                                                      (or <dir>); --verbose lists en0 and en1\n"
    "  hostid --interfaces <name>=<address>[,...] [--verbose]\n"
    "                                                      the identifier of that ordered list of link-level\n"
    "                                                      entries (address: hex bytes joined by ':', e.g.\n"
    "                                                      en1=00:1b:63:12:34:56,en0=aa:bb:cc:dd:ee:ff)\n";

// Interface names hold at most 15 characters, as the kernel's do.
constexpr size_t kMaxNameLength = 15;
constexpr size_t kMaxAddressBytes = 32;

// "aa:bb:..": one to 32 bytes of exactly two hex digits each.
bool parseAddress(const std::string& s, std::vector<uint8_t>* out) {
  out->clear();
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(s.find(':', start), s.size());
    std::vector<uint8_t> byte;
    if (end - start != 2 || !krprobe::parseHex(s.substr(start, 2), byte) || out->size() == kMaxAddressBytes)
      return false;
    out->push_back(byte[0]);
    if (end == s.size()) return true;
    start = end + 1;
  }
}

// "name=address,name=address,...": at least one entry, none empty.
bool parseInterfaces(const std::string& list, std::vector<KRNetInterfaceEntry>* out) {
  out->clear();
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, end - start);
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0 || eq > kMaxNameLength) return false;
    KRNetInterfaceEntry e{item.substr(0, eq), kKRLinkLevelFamily, {}};
    if (!parseAddress(item.substr(eq + 1), &e.address)) return false;
    out->push_back(std::move(e));
    if (end == list.size()) return true;
    start = end + 1;
  }
}

void printEntries(const std::vector<KRNetInterfaceEntry>& entries) {
  for (const auto& e : entries) {
    std::printf("%s:", e.name.c_str());
    for (size_t i = 0; i < e.address.size(); ++i) std::printf("%s%02x", i ? ":" : " ", e.address[i]);
    std::printf("\n");
  }
}

int run(const krprobe::Args& a) {
  std::string root;
  const std::string* given = nullptr;
  bool verbose = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--net-root" && i + 1 < a.size()) {
      root = a[++i];
    } else if (a[i] == "--interfaces" && i + 1 < a.size()) {
      given = &a[++i];
    } else if (a[i] == "--verbose") {
      verbose = true;
    } else {
      return krprobe::usageError("hostid", "unknown argument '" + a[i] + "'");
    }
  }
  if (given && !root.empty()) return krprobe::usageError("hostid", "--interfaces and --net-root exclude each other");

  std::vector<KRNetInterfaceEntry> entries;
  uint64_t id = kKRNoHostId;
  if (given) {
    if (!parseInterfaces(*given, &entries))
      return krprobe::usageError("hostid", "the interface list is not <name>=<hex bytes>[,...]");
    id = getHostId(entries);
  } else {
    KRSysNetInterfaceList list(root.empty() ? "/sys/class/net" : root);
    if (verbose && !list.entries(&entries)) std::printf("interface list: cannot be read\n");
    id = getHostId(list);
  }
  if (verbose) printEntries(entries);
  std::printf("%s\n", hostIdText(id).c_str());
  return 0;
}

const krprobe::KrProbeGroup group("hostid", kUsage, run);

}  // namespace
