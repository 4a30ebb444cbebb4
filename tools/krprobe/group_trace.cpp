// krprobe trace: drives the trace ring and the system-log events in the
// current KR_ROOT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KRLog.h"
#include "KrByteOrder.h"
#include "KrBundleCore.h"
#include "KrProbe.h"

namespace {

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
  for (size_t i = 24; i < rec.size(); ++i) {
    const uint8_t c = rec[i];
    if (c == 0) continue;
    out += (c == '\n') ? ' ' : (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

int cmdInit() {
  InitLog();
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
  if (int err = kr::log::attachExistingRing()) {
    std::fprintf(stderr, "krprobe trace: no ring to write to (%s)\n", std::strerror(err));
    return 1;
  }
  WriteLog(0, "krprobe", 0, 0, text.c_str());
  std::printf("W 0x%x\n", kr::getLE32(kr::log::ringBuffer() + 4));
  kr::log::detachRing();
  return 0;
}

int cmdWalk() {
  std::vector<uint8_t> image;
  if (int err = kr::log::snapshotRingFile(image)) {
    std::fprintf(stderr, "krprobe trace: cannot read %s (%s)\n", kr::log::ringFilePath().c_str(),
                 std::strerror(err));
    return 1;
  }
  const uint8_t* base = image.data();
  int count = 0;
  const size_t total = kr::log::forEachRecord(base, [&](const uint8_t* r, uint16_t n, uint16_t part) {
    const std::vector<uint8_t> rec = kr::log::copyRecord(base, r);
    std::printf("%u type 0x%04x len %u tick %u pid %u tid %u%s %s\n", static_cast<unsigned>(r - base),
                kr::getLE16(rec.data() + 2), n, kr::getLE32(rec.data() + 4), kr::getLE32(rec.data() + 8), kr::getLE32(rec.data() + 12),
                part < n ? " wrapped" : "", recordText(rec).c_str());
    ++count;
  });
  std::printf("records %d bytes %zu\n", count, total);
  return 0;
}

int cmdSyslog(const std::string& code, const std::string& level) {
  if (kr::bundle::mainBundle().path().empty()) {
    const char* app = std::getenv("KR_MANAGER_APP");
    kr::bundle::setMainBundlePath(app && *app ? app : KR_PROBE_MANAGER_APP);
  }
  const bool attached = kr::log::attachExistingRing() == 0;
  const int rc = WriteSysLog(nullptr, std::atoi(code.c_str()), static_cast<int16_t>(std::atoi(level.c_str())), 0, 0,
                             0, nullptr, 0, 2, -1);
  std::printf("result 0x%x\n", static_cast<unsigned>(rc));
  if (attached) kr::log::detachRing();
  return rc == 0 ? 0 : 1;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("trace", "missing subcommand");
  const std::string& cmd = a[0];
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

const krprobe::KrProbeGroup group(
    "trace",
    "  trace init               open the trace ring as the manager does (InitLog) and print its path and\n"
    "                           header: a ring another process has open is kept as it is, any other is emptied\n"
    "  trace write <text>       append a WriteLog line to the existing ring\n"
    "  trace walk               print the ring's records newest first (read-only)\n"
    "  trace switch             print the trace switch InitLog would set\n"
    "  trace syslog <code> <level>  write a system-log event (KR_MANAGER_APP overrides the staged manager bundle)\n"
    "  trace paths              print the ring, lock file, log folder and property-list paths\n",
    &run);

}  // namespace
