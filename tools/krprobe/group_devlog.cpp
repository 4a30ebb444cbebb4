// krprobe devlog: writes device command-log entries through the real command
// log (DeviceLog.log in the log folder of the current KR_ROOT) and prints the
// file and the exact text each entry added.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "KRDevCtlCommandLog.h"
#include "KrClock.h"
#include "KrProbe.h"

namespace {

const char kUsage[] =
    "  devlog write [--redact] [--ticks US] [--at T] <kind> [value]\n"
    "                                           one device command-log entry through the real log; prints\n"
    "                                           the file and the text the entry added. Kinds (or 0-8):\n"
    "                                           command <text>, cdb <hex>..., status <n>, receive <hex>...,\n"
    "                                           send <hex>..., tick1, tick2, error <n>, text <text>; hex\n"
    "                                           arguments are joined, \"\" is no bytes. --redact writes a\n"
    "                                           data phase as its length only; --ticks fixes the up time\n"
    "                                           (microseconds) tick entries print, --at (local\n"
    "                                           YYYY-MM-DDTHH:MM:SS) the wall clock a renamed log is named by\n";

int usage(const std::string& message) { return krprobe::usageError("devlog", message); }

// What an entry kind takes after its name.
enum class Value { Text, Bytes, Number, None };

// Pairs a word typed on the command line with the log's own kind number; value tells cmdWrite how
// to read the arguments that follow and which LOG_VALUE field to fill.
struct Kind {
  const char* name;
  unsigned long kind;
  Value value;
};

// The order is part of the contract: findKind uses a typed number as an index into this table, so
// each row must stand at the position equal to its kKRDevLog constant, with kKRDevLogText last.
constexpr Kind kKinds[] = {
    {"command", kKRDevLogCommand, Value::Text},    {"cdb", kKRDevLogCDB, Value::Bytes},
    {"status", kKRDevLogStatus, Value::Number},    {"receive", kKRDevLogReceive, Value::Bytes},
    {"send", kKRDevLogSend, Value::Bytes},         {"tick1", kKRDevLogTickTime1, Value::None},
    {"tick2", kKRDevLogTickTime2, Value::None},    {"error", kKRDevLogError, Value::Number},
    {"text", kKRDevLogText, Value::Text},
};

const Kind* findKind(const std::string& word) {
  for (const Kind& k : kKinds)
    if (word == k.name) return &k;
  // Names are tried first, then a number. The limit passed to parseUnsigned keeps n inside the
  // table, so 8 selects the text row and 9 is an unknown kind.
  uint64_t n = 0;
  if (krprobe::parseUnsigned(word, kKRDevLogText, &n)) return &kKinds[n];
  return nullptr;
}

// The file's size, 0 when it does not exist yet.
long long fileSize(const std::string& path) {
  struct stat st{};
  // Any stat failure counts as size 0, which makes tail read the log from its start.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// The bytes of `path` from `offset` on.
std::string tail(const std::string& path, long long offset) {
  // A file that cannot be opened or positioned gives an empty string, which cmdWrite turns into
  // exit status 1.
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  }
  std::fclose(f);
  return out;
}

// The path arrives in a C string that is released here with free once copied. A null result
// becomes an empty path, the sign cmdWrite uses for a log folder that cannot be made.
std::string logPath() {
  char* p = nullptr;
  KRDevCtlCommandLog::GetLogFilePath(&p);
  std::string path = p ? p : "";
  std::free(p);
  return path;
}

int cmdWrite(const krprobe::Args& a) {
  bool redact = false;
  std::optional<uint64_t> ticks;
  std::optional<time_t> at;
  size_t i = 1;
  // Options end at the first word without a leading "--", so they must come before the kind, and
  // text after it may look like an option. In "write --ticks 5 text --redact" the loop stops at
  // "text", and "--redact" is the text logged.
  for (; i < a.size() && a[i].rfind("--", 0) == 0; ++i) {
    if (a[i] == "--redact") {
      redact = true;
      continue;
    }
    if (i + 1 >= a.size()) return usage(a[i] + " needs a value");
    if (a[i] == "--ticks") {
      uint64_t v = 0;
      if (!krprobe::parseUnsigned(a[i + 1], UINT64_MAX, &v)) return usage("bad value for --ticks: " + a[i + 1]);
      ticks = v;
    } else if (a[i] == "--at") {
      time_t v = 0;
      if (!krprobe::parseLocalTime(a[i + 1], &v)) return usage("--at needs a local time YYYY-MM-DDTHH:MM:SS");
      at = v;
    } else {
      return usage("unknown option " + a[i]);
    }
    // Steps over the option's value; --redact has none and has already continued.
    ++i;
  }
  if (i >= a.size()) return usage("write needs an entry kind");
  const Kind* kind = findKind(a[i]);
  if (!kind) return usage("unknown entry kind " + a[i]);
  const krprobe::Args values(a.begin() + static_cast<long>(i) + 1, a.end());

  LOG_VALUE value;
  std::vector<uint8_t> bytes;
  switch (kind->value) {
    case Value::Text:
      if (values.size() != 1) return usage(std::string(kind->name) + " takes one text");
      // Only a pointer is stored, so values must outlive the log call below; the same holds for
      // bytes and pData.
      value.strText = values[0].c_str();
      break;
    case Value::Bytes:
      if (values.empty()) return usage(std::string(kind->name) + " needs hex bytes");
      // Arguments are decoded one by one and appended in order: "cdb 1200 00" gives the three
      // bytes 12 00 00 and an iCount of 3.
      for (const std::string& hex : values) {
        std::vector<uint8_t> part;
        if (!krprobe::parseHex(hex, part)) return usage("malformed hex " + hex);
        bytes.insert(bytes.end(), part.begin(), part.end());
      }
      // iCount is a signed 32-bit field, so the size is checked before the narrowing cast.
      if (bytes.size() > static_cast<size_t>(INT32_MAX)) return usage("too many bytes");
      value.iCount = static_cast<int32_t>(bytes.size());
      // A dump of no bytes still needs its data pointer.
      value.pData = bytes.empty() ? reinterpret_cast<const uint8_t*>("") : bytes.data();
      break;
    case Value::Number:
      if (values.size() != 1 || !krprobe::parseInt32(values[0], &value.iCount))
        return usage(std::string(kind->name) + " takes one 32-bit number");
      break;
    case Value::None:
      if (!values.empty()) return usage(std::string(kind->name) + " takes no value");
      break;
  }

  const kr::clock::KrClock& real = kr::clock::current();
  // The fake clock needs both times, so the one not given is read from the real clock, the wall
  // time in whole seconds.
  kr::clock::KrFakeClock clock(at.value_or(real.wallNow().tv_sec), ticks.value_or(real.monotonicMicros()));
  // Tests whether an option was given, not its value, so "--ticks 0" also installs the fake clock.
  const bool fixed = ticks || at;
  if (fixed) kr::clock::install(&clock);
  // The path first: asking for it renames an oversized file just as the
  // entry would, so what follows is exactly what the entry adds.
  const std::string path = logPath();
  const long long before = fileSize(path);
  if (!path.empty()) {
    if (redact)
      KRDevCtlCommandLog::WriteToDeviceLogRedacted(value, kind->kind);
    else
      KRDevCtlCommandLog::WriteToDeviceLog(value, kind->kind);
  }
  // The fake clock is a local object, so it must be uninstalled before any return; no path leaves
  // the function between the two install calls.
  if (fixed) kr::clock::install(nullptr);
  if (path.empty()) {
    std::fprintf(stderr, "krprobe devlog: the log folder cannot be made\n");
    return 1;
  }
  const std::string added = tail(path, before);
  std::printf("file %s\nadded %zu bytes\n", path.c_str(), added.size());
  // Written by length rather than as a C string, so a zero byte in the entry does not cut the
  // output short.
  std::fwrite(added.data(), 1, added.size(), stdout);
  return added.empty() ? 1 : 0;
}

// The whole argument list is passed on, subcommand included, which is why cmdWrite starts reading
// at index 1.
int run(const krprobe::Args& a) {
  if (a.empty()) return usage("missing subcommand");
  if (a[0] == "write") return cmdWrite(a);
  return usage("unknown subcommand " + a[0]);
}

const krprobe::KrProbeGroup kGroup("devlog", kUsage, run);

}  // namespace
