// krprobe trace: drives the trace ring and the system-log events in the
// current KR_ROOT.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "KRLog.h"
#include "KrByteOrder.h"
#include "KrBundleCore.h"
#include "KrProbe.h"

namespace {

// Fields are read at fixed offsets from the ring's base in little-endian order, so the result does
// not depend on the host. The highest byte touched is 0x137, so `b` must point to at least 0x138
// readable bytes. The words at 0x0C and 0x18 are passed over: the month at 0x16 is followed
// directly by the day at 0x1A.
void printHeader(const uint8_t* b) {
  std::printf("capacity 0x%x\nW 0x%x\nL 0x%x\ntick %u\nopened %u-%02u-%02u %02u:%02u:%02u.%03u\n", kr::getLE32(b),
              kr::getLE32(b + 4), kr::getLE32(b + 8), kr::getLE32(b + 0x10), kr::getLE16(b + 0x14), kr::getLE16(b + 0x16), kr::getLE16(b + 0x1A),
              kr::getLE16(b + 0x1C), kr::getLE16(b + 0x1E), kr::getLE16(b + 0x20), kr::getLE16(b + 0x22));
  std::printf("processors %u\nos %u.%u.%u\nkernel %u.%u.%u.%u\n", kr::getLE32(b + 0x12C), b[0x130], b[0x131], b[0x132],
              b[0x134], b[0x135], b[0x136], b[0x137]);
}

// Printable text of a record's data and text areas (other bytes as dots).
std::string recordText(const std::vector<uint8_t>& rec) {
  std::string out;
  // Text starts at byte 24; the fixed fields that cmdWalk and printRecord decode lie below that. A
  // record of 24 bytes or fewer gives an empty string.
  for (size_t i = 24; i < rec.size(); ++i) {
    const uint8_t c = rec[i];
    // Zero bytes vanish instead of becoming dots, so the data and text areas run together without
    // a gap. For example, 41 00 42 07 0A comes out as "AB. " and loses the final space below.
    if (c == 0) continue;
    out += (c == '\n') ? ' ' : (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

int cmdInit() {
  InitLog();
  // A null pointer after InitLog means there is no ring to show, and the command then ends with
  // exit code 1.
  uint8_t* b = kr::log::ringBuffer();
  if (!b) return 1;
  std::printf("ring %s\n", kr::log::ringFilePath().c_str());
  printHeader(b);
  std::printf("switch 0x%08x\n", dwTrcOnOffFlg);
  // Leave the file for later commands.
  kr::log::detachRing();
  return 0;
}

int cmdWrite(const std::string& text) {
  // Attaches to a ring that is already there and makes none; a non-zero result is an errno value
  // and goes through strerror. From here on the ring must be detached before returning.
  if (int err = kr::log::attachExistingRing()) {
    std::fprintf(stderr, "krprobe trace: no ring to write to (%s)\n", std::strerror(err));
    return 1;
  }
  WriteLog(0, "krprobe", 0, 0, text.c_str());
  // W, at offset 4 of the header, is the offset of the newest record, so the value printed after
  // the write tells where the new line went.
  std::printf("W 0x%x\n", kr::getLE32(kr::log::ringBuffer() + 4));
  kr::log::detachRing();
  return 0;
}

int cmdWalk() {
  // The walk runs over a private copy of the file, so nothing is attached and nothing has to be
  // detached. `base` points into this vector, which must not be resized while records are being
  // visited.
  std::vector<uint8_t> image;
  if (int err = kr::log::snapshotRingFile(image)) {
    std::fprintf(stderr, "krprobe trace: cannot read %s (%s)\n", kr::log::ringFilePath().c_str(),
                 std::strerror(err));
    return 1;
  }
  const uint8_t* base = image.data();
  int count = 0;
  const size_t total = kr::log::forEachRecord(base, [&](const uint8_t* r, uint16_t n, uint16_t part) {
    // A record can run past the end of the ring and go on at its start, so the fields are taken
    // from the joined copy and not through `r`. `part` is the length of the first piece: with n =
    // 60 and part = 40 the line says "wrapped".
    const std::vector<uint8_t> rec = kr::log::copyRecord(base, r);
    std::printf("%u type 0x%04x len %u tick %u pid %u tid %u%s %s\n", static_cast<unsigned>(r - base),
                kr::getLE16(rec.data() + 2), n, kr::getLE32(rec.data() + 4), kr::getLE32(rec.data() + 8), kr::getLE32(rec.data() + 12),
                part < n ? " wrapped" : "", recordText(rec).c_str());
    ++count;
  });
  std::printf("records %d bytes %zu\n", count, total);
  return 0;
}

// The staged manager bundle (or KR_MANAGER_APP) as main bundle, for its string tables.
void useManagerBundle() {
  // A main bundle that already has a path is kept. Otherwise the environment variable wins over
  // the built-in path, and an empty variable counts as unset.
  if (kr::bundle::mainBundle().path().empty()) {
    const char* app = std::getenv("KR_MANAGER_APP");
    kr::bundle::setMainBundlePath(app && *app ? app : KR_PROBE_MANAGER_APP);
  }
}

int cmdSyslog(const std::string& code, const std::string& level) {
  useManagerBundle();
  // The scope object keeps a ring in use until the function returns, so it has to be made before
  // WriteSysLog runs. The bundle comes first as well, since the event's wording is looked up in
  // its string tables.
  kr::log::ToolRingScope ring;
  const int rc = WriteSysLog(nullptr, std::atoi(code.c_str()), static_cast<int16_t>(std::atoi(level.c_str())), 0, 0,
                             0, nullptr, 0, 2, -1);
  std::printf("result 0x%x\n", static_cast<unsigned>(rc));
  return rc == 0 ? 0 : 1;
}

// The record this thread wrote after the newest record was at offset
// `before` (0: the ring was empty): the newest of this process and thread
// above that one, or nothing.
std::vector<uint8_t> ownNewRecord(uint32_t before) {
  const uint8_t* base = kr::log::ringBuffer();
  // Other processes and threads may append to the same ring between the write and this search, so
  // the newest record need not be ours. Both identifiers have to match.
  const uint32_t pid = static_cast<uint32_t>(getpid()), tid = static_cast<uint32_t>(gettid());
  size_t total = 0;
  uint16_t part = 0;
  // Passing null starts at the newest record, and passing a record steps to the next older one.
  for (const uint8_t* r = kr::log::popRecord(base, nullptr, &part); r; r = kr::log::popRecord(base, r, &part)) {
    // Reaching the record that was newest before the write means that nothing of ours was added.
    // With `before` at 0 there is no such record, and the test is skipped.
    if (before && r == base + before) break;
    const uint16_t n = kr::log::recordLength(base, r);
    // Second stop for the walk: the lengths visited may not add up to more than the ring can hold.
    // It is needed when `before` is 0, or when newer records have overwritten the old one so that
    // the walk never meets its offset.
    if (total + n > kKRRingCapacity) break;
    total += n;
    std::vector<uint8_t> rec = kr::log::copyRecord(base, r);
    if (kr::getLE32(rec.data() + 8) == pid && kr::getLE32(rec.data() + 12) == tid) return rec;
  }
  return {};
}

// The fixed fields reach up to byte 17, so `rec` must hold at least 18 bytes; writeAndPrint keeps
// empty records away from here.
void printRecord(const std::vector<uint8_t>& rec) {
  std::printf("len %u type 0x%04x tick %u pid %u tid %u text %u\nbytes ", kr::getLE16(rec.data()),
              kr::getLE16(rec.data() + 2), kr::getLE32(rec.data() + 4), kr::getLE32(rec.data() + 8),
              kr::getLE32(rec.data() + 12), kr::getLE16(rec.data() + 16));
  for (uint8_t b : rec) std::printf("%02x", b);
  std::printf("\n");
}

// Runs `write` with the root's ring (attached, or made when there is none)
// and the fixed clock, then prints the record it wrote, if any.
template <typename Write>
int writeAndPrint(std::optional<time_t> at, Write&& write) {
  kr::log::ToolRingScope ring;
  // The scope gives no result of its own, so a missing buffer is how a failed attach or creation
  // shows up.
  if (!kr::log::ringBuffer()) {
    std::fprintf(stderr, "krprobe trace: no usable ring in %s\n", kr::log::ringFilePath().c_str());
    return 1;
  }
  // W has to be read before the write, because the write moves it; ownNewRecord uses the old value
  // as its lower bound.
  const uint32_t before = kr::getLE32(kr::log::ringBuffer() + 4);
  int rc = 0;
  {
    // The inner block ends the fixed clock as soon as the write is over, so the search and the
    // printing run on the normal clock.
    krprobe::FixedClock clock(at);
    rc = write();
  }
  std::printf("result %d\n", rc);
  // After a failed write the ring is not searched. A write that returns 0 but leaves no record is
  // still a success: "no record" is printed and the exit code is 0.
  const std::vector<uint8_t> rec = rc == 0 ? ownNewRecord(before) : std::vector<uint8_t>();
  if (rec.empty()) {
    std::printf("no record\n");
    return rc == 0 ? 0 : 1;
  }
  printRecord(rec);
  return 0;
}

int cmdRecord(const krprobe::Args& a, std::optional<time_t> at) {
  uint64_t type = 0;
  std::vector<uint8_t> data;
  // The limit makes the later cast to 16 bits lossless: 0xFFFF passes, 0x10000 is a usage error.
  // Both arguments are checked before the ring is touched.
  if (!krprobe::parseUnsigned(a[0], 0xFFFF, &type)) return krprobe::usageError("trace", "bad record type " + a[0]);
  if (!krprobe::parseHex(a[1], data)) return krprobe::usageError("trace", "bad hex data " + a[1]);
  // A missing text is passed as a null pointer, while an empty third argument is passed as an
  // empty string.
  const bool hasText = a.size() == 3;
  return writeAndPrint(at, [&] {
    return WriteTraceLog(static_cast<uint16_t>(type), static_cast<int>(data.size()), data.data(),
                         hasText ? a[2].c_str() : nullptr);
  });
}

int cmdWriteLog(const krprobe::Args& a, std::optional<time_t> at) {
  uint64_t level = 0, kind = 0;
  int32_t error = 0;
  if (!krprobe::parseUnsigned(a[0], 0xFFFF, &level)) return krprobe::usageError("trace", "bad level " + a[0]);
  if (!krprobe::parseUnsigned(a[2], 0xFFFF, &kind)) return krprobe::usageError("trace", "bad kind " + a[2]);
  if (!krprobe::parseInt32(a[3], &error)) return krprobe::usageError("trace", "bad error " + a[3]);
  useManagerBundle();
  return writeAndPrint(at, [&] {
    WriteLog(static_cast<uint16_t>(level), a[1].c_str(), static_cast<uint16_t>(kind), error, a[4].c_str());
    // WriteLog's outcome is not reported through a code here, so a line that was not recorded
    // shows up as "no record".
    return 0;
  });
}

// Console sink for cmdConsole; `out` must be the std::string that was registered together with it.
void appendText(const std::string& text, void* out) { *static_cast<std::string*>(out) += text; }

int cmdConsole(const krprobe::Args& a, std::optional<time_t> at) {
  uint64_t line = 0;
  int32_t code = 0;
  if (!krprobe::parseUnsigned(a[0], 0xFFFF, &line)) return krprobe::usageError("trace", "bad line number " + a[0]);
  if (!krprobe::parseInt32(a[3], &code)) return krprobe::usageError("trace", "bad code " + a[3]);
  std::string text;
  {
    krprobe::FixedClock clock(at);
    kr::log::setConsoleSink(&appendText, &text);
    // A negative code keeps its bit pattern in the cast: -1 is passed as 0xFFFFFFFF.
    ConsoleLogPrint(static_cast<uint16_t>(line), a[1].c_str(), a[2].c_str(), static_cast<uint32_t>(code),
                    a[4].c_str());
    // The sink holds the address of the local `text`, so it must be taken out before this function
    // returns.
    kr::log::setConsoleSink(nullptr, nullptr);
  }
  // Written by length and not as a format string, so percent signs in the message come out
  // unchanged.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int run(const krprobe::Args& args) {
  // A working copy, because takeAtOption needs a list it can change; the sizes tested below are
  // those left after the option is taken out.
  krprobe::Args a = args;
  std::optional<time_t> at;
  std::string error;
  // Only the commands that take --at read it, so that `trace write --at` still writes that text.
  const bool timed = !a.empty() && (a[0] == "--at" || a[0] == "record" || a[0] == "writelog" || a[0] == "console");
  if (timed && !krprobe::takeAtOption(a, &at, &error)) return krprobe::usageError("trace", error);
  if (a.empty()) return krprobe::usageError("trace", "missing subcommand");
  const std::string& cmd = a[0];
  const krprobe::Args rest(a.begin() + 1, a.end());
  // The argument count is part of the match. A known command with the wrong count falls through to
  // an error further down.
  if (cmd == "record" && (rest.size() == 2 || rest.size() == 3)) return cmdRecord(rest, at);
  if (cmd == "writelog" && rest.size() == 5) return cmdWriteLog(rest, at);
  if (cmd == "console" && rest.size() == 5) return cmdConsole(rest, at);
  // Reached with a time set when, for example, `--at T walk` was given: the leading option was
  // parsed, but that command has no use for it.
  if (at) return krprobe::usageError("trace", "--at is for record, writelog and console");
  if (cmd == "init" && a.size() == 1) return cmdInit();
  if (cmd == "write" && a.size() == 2) return cmdWrite(a[1]);
  if (cmd == "walk" && a.size() == 1) return cmdWalk();
  if (cmd == "switch" && a.size() == 1) {
    std::printf("0x%08x\n", kr::log::traceSwitchFromSupportTool());
    return 0;
  }
  if (cmd == "syslog" && a.size() == 3) return cmdSyslog(a[1], a[2]);
  if (cmd == "paths" && a.size() == 1) {
    std::printf("ring %s\nlock %s\nlogs %s\nplist %s\n", kr::log::ringFilePath().c_str(),
                kr::log::lockFilePath().c_str(), kr::log::logFolderPath().c_str(),
                kr::log::supportToolPlistPath().c_str());
    return 0;
  }
  return krprobe::usageError("trace", "unknown subcommand or wrong arguments");
}

// The object's constructor receives the name, the help text and `run`, so no function in this file
// calls `run` by name. The help text is kept by hand and has to follow the argument counts tested
// in `run`.
const krprobe::KrProbeGroup group(
    "trace",
    "  trace init               open the trace ring as the manager does (InitLog) and print its path and\n"
    "                           header: a ring another process has open is kept as it is, any other is emptied\n"
    "  trace write <text>       append a WriteLog line to the existing ring\n"
    "  trace walk               print the ring's records newest first (read-only)\n"
    "  trace switch             print the trace switch InitLog would set\n"
    "  trace syslog <code> <level>  write a system-log event (KR_MANAGER_APP overrides the staged manager bundle)\n"
    "  trace paths              print the ring, lock file, log folder and property-list paths\n"
    "  trace record [--at T] <type> <hex data> [text]  write one raw record (WriteTraceLog; no text: none)\n"
    "  trace writelog [--at T] <level> <function> <kind> <error> <message>  write one WriteLog line\n"
    "      record and writelog use the root's ring (made for the call when there is none) and print the\n"
    "      result and the record written: its fields and its bytes as hex\n"
    "  trace console [--at T] <line> <file> <function> <code> <message>  print the console line\n"
    "                           (ConsoleLogPrint) as it goes out after the platform prefix\n"
    "      --at T: a clock standing still at local time T (YYYY-MM-DDTHH:MM:SS), 0 ticks since start;\n"
    "      numbers are decimal or 0x-hex, error and code may be negative\n",
    &run, krprobe::RingUse::Own);

}  // namespace
