// krprobe's group registry and the argument readers the groups share. A group
// is one source file compiled into krprobe that defines a static
// KrProbeGroup: `krprobe <group> <args...>` runs it.
//
// Around every group krprobe holds the root's trace ring the way tools do
// (kr::log::useRingForTool: the existing ring attached as it is, one made only
// when there is none); a group registered with RingUse::Own handles the ring
// itself. The readers accept exactly the form they name and nothing around it.
#pragma once

#include <cstdint>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "KrClock.h"

namespace krprobe {

using Args = std::vector<std::string>;

enum class RingUse {
  Tool,  // krprobe gives the group the root's ring as tools get it
  Own,   // the group opens and releases the ring itself
};

struct KrProbeGroup {
  // name: the first argument; usage: one line per subcommand, shown by --help;
  // run: gets the arguments after the group name and returns the exit status.
  KrProbeGroup(const char* name, const char* usage, int (*run)(const Args&), RingUse ring = RingUse::Tool);
};

// Prints a usage error for the group and returns exit status 2.
int usageError(const char* group, const std::string& message);

// Hex digits in pairs ("0a1B..."; empty gives no bytes), no separators.
bool parseHex(const std::string& text, std::vector<uint8_t>& out);
// A whole decimal or 0x-hex number in [0, max].
bool parseUnsigned(const std::string& text, uint64_t max, uint64_t* out);
// A whole decimal number, or 0x-hex up to 0xFFFFFFFF taken as its 32 bits,
// in int32_t's range ("-5", "0x80000000" gives INT32_MIN).
bool parseInt32(const std::string& text, int32_t* out);
// Local time "YYYY-MM-DDTHH:MM:SS" that exists on this computer's calendar.
bool parseLocalTime(const std::string& text, time_t* out);

// The whole file at `path` in one read, into bytes of char or uint8_t.
template <typename Byte>
bool readWholeFile(const std::string& path, std::vector<Byte>& out) {
  static_assert(sizeof(Byte) == 1);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  out.resize(static_cast<size_t>(size));
  in.seekg(0);
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// Removes "--at <local time>" from `args` when present. False (with `error`
// set) for a missing or malformed time; `*at` is empty when there was none.
bool takeAtOption(Args& args, std::optional<time_t>* at, std::string* error);

// Installs a clock standing still at `at` (monotonic counter 0) for its
// lifetime; with no time, the real clock stays.
class FixedClock {
 public:
  explicit FixedClock(std::optional<time_t> at);
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

 private:
  kr::clock::KrFakeClock clock_;
  bool installed_;
};

}  // namespace krprobe
