// krprobe process: the registry of running programs and /proc look-ups.
#include <cstdio>
#include <string>

#include "KrFourCC.h"
#include "KrProbe.h"
#include "KrProcInfo.h"
#include "KrProcessRegistry.h"

namespace {

const char kUsage[] =
    "  process list                                        print the registered programs that run\n"
    "  process find <creator>                              print the pid of the first registered program\n"
    "                                                      with this four-character creator code\n"
    "  process named <name>                                print the pids of this user's processes whose\n"
    "                                                      executable has this file name\n";

int run(const krprobe::Args& args) {
  using namespace kr::process;
  if (args.empty()) return krprobe::usageError("process", "missing subcommand");
  const std::string& sub = args[0];
  if (sub == "list" && args.size() == 1) {
    for (const KrRegistryEntry& e : registeredProcesses()) {
      std::printf("%d\t%s\t%s\t%s\n", static_cast<int>(e.pid), kr::fourCCToString(e.creator).c_str(),
                  e.bundleId.c_str(), e.executable.c_str());
    }
    return 0;
  }
  if (sub == "find" && args.size() == 2) {
    uint32_t creator = 0;
    if (!kr::fourCCFromString(args[1], &creator)) {
      return krprobe::usageError("process", "a creator code has four characters");
    }
    KrRegistryEntry e;
    if (findOtherWithCreator(creator, &e) != 0) {
      std::fprintf(stderr, "no running program has creator '%s'\n", args[1].c_str());
      return 1;
    }
    std::printf("%d\n", static_cast<int>(e.pid));
    return 0;
  }
  if (sub == "named" && args.size() == 2) {
    auto found = findByName(args[1]);
    for (const KrProcInfo& p : found) std::printf("%d\t%s\n", static_cast<int>(p.pid), p.executable.c_str());
    return found.empty() ? 1 : 0;
  }
  return krprobe::usageError("process", "unknown subcommand or wrong arguments");
}

krprobe::KrProbeGroup group("process", kUsage, run);

}  // namespace
