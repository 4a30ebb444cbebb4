/*
 * Scans the numeric entries of /proc and collects the pids whose stat text names this process as
 * parent. An entry whose text does not parse is passed over, since a process may end during the
 * scan.
 */
#include "ScnTestChildren.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace scn::test {

std::vector<pid_t> ownChildren() {
  std::vector<pid_t> out;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and parentheses.
    const std::string stat = kr::test::readFile(entry.path() / "stat");
    // In "12 (a) b) S 7" the last ')' follows the b, so parsing starts at " S 7".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != self) continue;
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

}  // namespace scn::test
