#include "KrStandinRecord.h"

#include <cstdlib>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace kr::test {

std::vector<KrStandinLine> KrStandinRecord::lines() const {
  const std::string text = readFile(file_);
  std::vector<KrStandinLine> out;
  size_t at = 0;
  for (size_t nl = text.find('\n', at); nl != std::string::npos; at = nl + 1, nl = text.find('\n', at)) {
    const std::string line = text.substr(at, nl - at);
    const size_t sp1 = line.find(' ');
    // A line without a space, an empty one included, has no kind to report and is skipped.
    if (sp1 == std::string::npos) continue;
    KrStandinLine l;
    l.pid = static_cast<pid_t>(std::strtol(line.substr(0, sp1).c_str(), nullptr, 10));
    const size_t sp2 = line.find(' ', sp1 + 1);
    // "42 signal SIGTERM" has its spaces at 2 and 9, so the kind is the 6 characters from 3 on.
    // Without a second space the kind runs to the end and the details stay empty.
    l.kind = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    if (sp2 != std::string::npos) l.details = line.substr(sp2 + 1);
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<KrStandinLine> KrStandinRecord::linesOf(pid_t pid, const std::string& kind) const {
  std::vector<KrStandinLine> out;
  for (KrStandinLine& l : lines())
    if ((pid == 0 || l.pid == pid) && (kind.empty() || l.kind == kind)) out.push_back(std::move(l));
  return out;
}

std::vector<pid_t> KrStandinRecord::started(const std::string& name) const {
  std::vector<pid_t> out;
  // The closing quote and the space make this a whole-name match: "KRDevice" does not find
  // "KRDeviceMessage".
  const std::string wanted = "name=\"" + name + "\" ";
  for (const KrStandinLine& l : linesOf(0, "start"))
    if (l.details.rfind(wanted, 0) == 0) out.push_back(l.pid);
  return out;
}

std::vector<std::string> KrStandinRecord::argvOf(pid_t pid) const {
  for (const KrStandinLine& l : linesOf(pid, "start")) {
    const size_t at = l.details.find(" argv=");
    if (at != std::string::npos) return parseJsonStringArray(l.details.substr(at + 6));
  }
  return {};
}

std::vector<std::string> KrStandinRecord::events(pid_t pid, const std::string& classAndId) const {
  std::vector<std::string> out;
  for (KrStandinLine& l : linesOf(pid, "event"))
    if (classAndId.empty() || l.details.rfind(classAndId + " ", 0) == 0) out.push_back(std::move(l.details));
  return out;
}

bool KrStandinRecord::waitFor(pid_t pid, const std::string& kind, const std::string& text,
                              std::chrono::milliseconds timeout) const {
  // An empty `text` is found in any details, so the wait is then for the kind alone.
  return waitUntil(
      [&] {
        for (const KrStandinLine& l : linesOf(pid, kind))
          if (l.details.find(text) != std::string::npos) return true;
        return false;
      },
      timeout);
}

std::vector<std::string> parseJsonStringArray(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipSpace();
  if (i >= text.size() || text[i++] != '[') return {};
  skipSpace();
  if (i < text.size() && text[i] == ']') return out;
  // Each turn reads one string and then a comma or the closing bracket. After a comma another
  // string must follow, so `["a",]` is a syntax error and gives an empty result.
  for (;;) {
    skipSpace();
    if (i >= text.size() || text[i++] != '"') return {};
    std::string s;
    for (;;) {
      if (i >= text.size()) return {};
      const char c = text[i++];
      if (c == '"') break;
      if (c != '\\') {
        s += c;
        continue;
      }
      if (i >= text.size()) return {};
      const char e = text[i++];
      switch (e) {
        case '"': case '\\': case '/': s += e; break;
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'u': {
          if (i + 4 > text.size()) return {};
          const long cp = std::strtol(text.substr(i, 4).c_str(), nullptr, 16);
          i += 4;
          if (cp >= 0x80) return {};  // the stand-in escapes control characters only
          s += static_cast<char>(cp);
          break;
        }
        default: return {};
      }
    }
    out.push_back(std::move(s));
    skipSpace();
    if (i >= text.size()) return {};
    if (text[i] == ',') {
      ++i;
      continue;
    }
    if (text[i] == ']') return out;
    return {};
  }
}

}  // namespace kr::test
