#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "KrFolders.h"
#include "KrProbe.h"

namespace krprobe {
namespace {
struct Entry {
  const char* usage;
  int (*run)(const Args&);
};
std::map<std::string, Entry>& groups() {
  static std::map<std::string, Entry> g;
  return g;
}
}  // namespace

KrProbeGroup::KrProbeGroup(const char* name, const char* usage, int (*run)(const Args&)) {
  groups()[name] = Entry{usage, run};
}

int usageError(const char* group, const std::string& message) {
  std::fprintf(stderr, "krprobe %s: %s\n", group, message.c_str());
  auto it = groups().find(group);
  if (it != groups().end()) std::fprintf(stderr, "%s", it->second.usage);
  return 2;
}

}  // namespace krprobe

static void printHelp() {
  std::printf("usage: krprobe <group> <subcommand> [arguments]\n\n");
  std::printf("With KR_ROOT set, every folder (and HOME, TMPDIR, XDG_RUNTIME_DIR) lies below it.\n\n");
  for (const auto& [name, e] : krprobe::groups()) std::printf("%s", e.usage);
}

int main(int argc, char** argv) {
  // As the programs do: below KR_ROOT, HOME, TMPDIR, XDG_RUNTIME_DIR and the
  // XDG base folders point into the root, so that the libraries the groups use
  // (Qt's runtime and cache folders among them) stay inside it too.
  kr::folders::confineEnvironmentToRoot();
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    printHelp();
    return argc < 2 ? 2 : 0;
  }
  auto it = krprobe::groups().find(argv[1]);
  if (it == krprobe::groups().end()) {
    std::fprintf(stderr, "krprobe: unknown group '%s'\n", argv[1]);
    printHelp();
    return 2;
  }
  krprobe::Args args(argv + 2, argv + argc);
  return it->second.run(args);
}
