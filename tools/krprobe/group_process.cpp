// krprobe process: the registry of running programs and /proc look-ups.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KrFourCC.h"
#include "KrProbe.h"
#include "KrProcInfo.h"
#include "KrProcessRegistry.h"

namespace {

const char kUsage[] =
    "  process list                                        print the registered programs that run\n"
    "  process list --all                                  print every process /proc shows, of any user:\n"
    "                                                      pid, uid, state, command name (a zombie's in\n"
    "                                                      brackets, from its stat line)\n"
    "  process find <creator>                              print the pid of the first registered program\n"
    "                                                      with this four-character creator code\n"
    "  process named <name>                                print the pids of this user's processes whose\n"
    "                                                      executable has this file name\n"
    "  process named <name> --all                          pid, uid and executable (argv[0] where the\n"
    "                                                      executable cannot be read) of every user's\n"
    "                                                      processes whose executable or argv[0] has this\n"
    "                                                      file name, zombies left out (the manager's\n"
    "                                                      log-collector check)\n";

// The command name a listing shows: the executable's or argv[0]'s file name;
// a zombie, which has neither, by its stat name in brackets.
std::string shownName(const kr::process::KrProcInfo& p) {
  // A live process with neither name, such as a kernel thread, also takes the bracketed form, so
  // the column isn't left blank.
  if (p.isZombie() || (p.executable.empty() && p.argv0.empty())) return "[" + p.statName + "]";
  return p.name();
}

// Each branch tests the subcommand together with the exact argument count, so a known subcommand
// with too few or too many words matches none and ends at the usage error on the last line.
int run(const krprobe::Args& args) {
  using namespace kr::process;
  if (args.empty()) return krprobe::usageError("process", "missing subcommand");
  const std::string& sub = args[0];
  if (sub == "list" && args.size() == 2 && args[1] == "--all") {
    std::vector<KrProcInfo> all;
    // Zero means success; any other result is used as an errno value for the message.
    if (int rc = listAllProcesses(&all)) {
      std::fprintf(stderr, "cannot read /proc: %s\n", std::strerror(rc));
      return 1;
    }
    for (const KrProcInfo& p : all) {
      // The casts fit pid_t and uid_t to the printf formats, whatever their width on the platform.
      std::printf("%d\t%u\t%c\t%s\n", static_cast<int>(p.pid), static_cast<unsigned>(p.uid), p.state,
                  shownName(p).c_str());
    }
    return 0;
  }
  if (sub == "list" && args.size() == 1) {
    // With no registered program this prints nothing and still returns 0, unlike `named`, where no
    // match gives status 1.
    for (const KrRegistryEntry& e : registeredProcesses()) {
      std::printf("%d\t%s\t%s\t%s\n", static_cast<int>(e.pid), kr::fourCCToString(e.creator).c_str(),
                  e.bundleId.c_str(), e.executable.c_str());
    }
    return 0;
  }
  if (sub == "find" && args.size() == 2) {
    uint32_t creator = 0;
    // The text is turned into its 32-bit code first, so a malformed code is a usage error, kept
    // apart from a valid code that no program has.
    if (!kr::fourCCFromString(args[1], &creator)) {
      return krprobe::usageError("process", "a creator code has four characters");
    }
    KrRegistryEntry e;
    // The entry is read only after a zero result.
    if (findOtherWithCreator(creator, &e) != 0) {
      std::fprintf(stderr, "no running program has creator '%s'\n", args[1].c_str());
      return 1;
    }
    std::printf("%d\n", static_cast<int>(e.pid));
    return 0;
  }
  if (sub == "named" && args.size() == 3 && args[2] == "--all") {
    auto found = findAllByCommandName(args[1]);
    for (const KrProcInfo& p : found) {
      // Falls back to argv[0] when the executable is empty, so a process matched by argv[0] alone
      // still shows a name.
      std::printf("%d\t%u\t%s\n", static_cast<int>(p.pid), static_cast<unsigned>(p.uid),
                  (p.executable.empty() ? p.argv0 : p.executable).c_str());
    }
    // No match prints nothing, so the status alone tells a script whether such a process runs.
    return found.empty() ? 1 : 0;
  }
  if (sub == "named" && args.size() == 2) {
    auto found = findByName(args[1]);
    // No uid column and no argv[0] fallback here: each line is the pid and the executable.
    for (const KrProcInfo& p : found) std::printf("%d\t%s\n", static_cast<int>(p.pid), p.executable.c_str());
    return found.empty() ? 1 : 0;
  }
  return krprobe::usageError("process", "unknown subcommand or wrong arguments");
}

krprobe::KrProbeGroup group("process", kUsage, run);

}  // namespace
