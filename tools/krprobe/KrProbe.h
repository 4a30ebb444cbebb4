// krprobe's group registry. A group is one source file compiled into krprobe
// that defines a static KrProbeGroup: `krprobe <group> <args...>` runs it.
#pragma once

#include <string>
#include <vector>

namespace krprobe {

using Args = std::vector<std::string>;

struct KrProbeGroup {
  // name: the first argument; usage: one line per subcommand, shown by --help;
  // run: gets the arguments after the group name and returns the exit status.
  KrProbeGroup(const char* name, const char* usage, int (*run)(const Args&));
};

// Prints a usage error for the group and returns exit status 2.
int usageError(const char* group, const std::string& message);

}  // namespace krprobe
