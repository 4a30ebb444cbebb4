/*
 * Dispatches the krprobe command line to a group and holds the argument parsers, the usage error
 * and the clock override that groups can share. KrProbeGroup constructors enter each group in one
 * table; main looks up the first argument there, hands the remaining ones to the group's run
 * function and returns its result as the exit status. Groups must therefore be registered before
 * main does its lookup. The parse functions write their output only on success, so a caller's
 * default survives a rejected value.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "KRTraceRing.h"
#include "KrFolders.h"
#include "KrProbe.h"

namespace krprobe {
namespace {
struct Entry {
  const char* usage;
  int (*run)(const Args&);
  RingUse ring;
};
// The map is local to the function so that it is built on first use: a KrProbeGroup constructed
// during static initialisation of another source finds it ready, whatever the order. Being a
// std::map, it also gives printHelp the groups sorted by name.
std::map<std::string, Entry>& groups() {
  static std::map<std::string, Entry> g;
  return g;
}
}  // namespace

KrProbeGroup::KrProbeGroup(const char* name, const char* usage, int (*run)(const Args&), RingUse ring) {
  // The usage pointer is stored, not its text, so the string must live as long as the table. A
  // second registration under the same name replaces the first.
  groups()[name] = Entry{usage, run, ring};
}

int usageError(const char* group, const std::string& message) {
  std::fprintf(stderr, "krprobe %s: %s\n", group, message.c_str());
  // An unregistered group name still gets its message, just without a usage text. The result 2 is
  // the status main also returns for a bad command line.
  auto it = groups().find(group);
  if (it != groups().end()) std::fprintf(stderr, "%s", it->second.usage);
  return 2;
}

// Two digits make one byte, high half first: "1f" gives 1 << 4 | 15 = 31. Empty text succeeds with
// no bytes; an odd length fails.
bool parseHex(const std::string& text, std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes;
  if (text.size() % 2) return false;
  const auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  out = std::move(bytes);
  return true;
}

bool parseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into the largest value;
  // asking for a digit first rules both out.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose: "0x10" is 16, "010" is octal 8, and "08" fails because parsing
  // stops at the 8. Overflow shows only in errno, which is why it is cleared first.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || !end || *end || v > max) return false;
  *out = v;
  return true;
}

bool parseInt32(const std::string& text, int32_t* out) {
  // Hexadecimal text is taken as a 32-bit pattern, so "0xFFFFFFFF" gives -1, while decimal text
  // must lie within the signed range.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t v = 0;
    if (!parseUnsigned(text, 0xFFFFFFFFu, &v)) return false;
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  // A single leading minus is skipped by the digit check; empty text and a lone "-" fail. Decimal
  // is read in base 10, so "010" is 10 here but 8 in parseUnsigned.
  const size_t digits = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (text.size() == digits) return false;
  for (size_t i = digits; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool parseLocalTime(const std::string& text, time_t* out) {
  // Exactly "YYYY-MM-DDTHH:MM:SS".
  static const char kShape[] = "dddd-dd-ddTdd:dd:dd";
  // sizeof counts the terminating null, so the length asked for is 19.
  if (text.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  const auto num = [&](size_t at, size_t n) { return std::atoi(text.substr(at, n).c_str()); };
  struct tm t {};
  t.tm_year = num(0, 4) - 1900;
  t.tm_mon = num(5, 2) - 1;
  t.tm_mday = num(8, 2);
  t.tm_hour = num(11, 2);
  t.tm_min = num(14, 2);
  t.tm_sec = num(17, 2);
  // A negative tm_isdst makes mktime work out itself whether summer time applies on that date.
  t.tm_isdst = -1;
  // Copied before the call because mktime rewrites its argument in place; the comparison below
  // needs the fields as they were typed.
  struct tm want = t;
  const time_t v = mktime(&t);
  // mktime moves fields that are out of range (31 April, 25 o'clock, a time
  // skipped by a clock change): such a time does not exist here.
  if (v == static_cast<time_t>(-1) || t.tm_year != want.tm_year || t.tm_mon != want.tm_mon ||
      t.tm_mday != want.tm_mday || t.tm_hour != want.tm_hour || t.tm_min != want.tm_min || t.tm_sec != want.tm_sec)
    return false;
  *out = v;
  return true;
}

// Cuts the first "--at" and its value out of args, so that the group's own parsing doesn't meet
// them. Without the option it returns true and leaves the time empty; false means a missing or
// malformed value, with args unchanged.
bool takeAtOption(Args& args, std::optional<time_t>* at, std::string* error) {
  at->reset();
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--at") continue;
    time_t v = 0;
    if (i + 1 >= args.size() || !parseLocalTime(args[i + 1], &v)) {
      *error = "--at needs a local time YYYY-MM-DDTHH:MM:SS";
      return false;
    }
    *at = v;
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

// Without a time, clock_ is only a placeholder at 0 and is not installed, so the clock in use
// stays as it was.
FixedClock::FixedClock(std::optional<time_t> at) : clock_(at.value_or(0), 0), installed_(at.has_value()) {
  if (installed_) kr::clock::install(&clock_);
}

FixedClock::~FixedClock() {
  // Withdraws the clock before the member it points to is destroyed; an object that installed
  // nothing must not touch the setting.
  if (installed_) kr::clock::install(nullptr);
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
  // Asking for help succeeds with 0; giving no argument prints the same text but counts as a usage
  // error.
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
  // Such a group runs without the ring scope below, which would otherwise already be in place when
  // its code starts.
  if (it->second.ring == krprobe::RingUse::Own) return it->second.run(args);
  // The layers the group drives trace into the root's ring: the running
  // manager's when there is one, never re-initialised.
  kr::log::ToolRingScope ring;
  // The ring scope is a local of main, so it lasts until the group has returned.
  return it->second.run(args);
}
