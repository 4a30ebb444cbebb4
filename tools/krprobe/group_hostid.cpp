// krprobe hostid: this computer's host identifier ("%016llX"; all F digits
// when no address was found) and the interfaces that stand for en0 and en1.
#include <cstdio>

#include "KRHostId.h"
#include "KrProbe.h"

namespace {

const char kUsage[] =
    "  hostid [--net-root <dir>] [--verbose]               the host identifier, from /sys/class/net\n"
    "                                                      (or <dir>); --verbose lists en0 and en1\n";

int run(const krprobe::Args& a) {
  std::string root = "/sys/class/net";
  bool verbose = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--net-root" && i + 1 < a.size()) {
      root = a[++i];
    } else if (a[i] == "--verbose") {
      verbose = true;
    } else {
      return krprobe::usageError("hostid", "unknown argument '" + a[i] + "'");
    }
  }
  KRSysNetInterfaceList list(root);
  if (verbose) {
    std::vector<KRNetInterfaceEntry> entries;
    if (!list.entries(&entries)) std::printf("interface list: cannot be read\n");
    for (const auto& e : entries) {
      std::printf("%s:", e.name.c_str());
      for (size_t i = 0; i < e.address.size(); ++i) std::printf("%s%02x", i ? ":" : " ", e.address[i]);
      std::printf("\n");
    }
  }
  std::printf("%s\n", hostIdText(getHostId(list)).c_str());
  return 0;
}

const krprobe::KrProbeGroup group("hostid", kUsage, run);

}  // namespace
