/*
 * Turns numbered events into localized system-log lines and writes the trace ring out as dumps.
 * WriteSysLog builds a binary event record, has SysLogOut format and send the line, and for levels
 * above 0 passes the record to LogTrcOutPut, which copies and empties the ring and hands the
 * result to the system log, to LogTrcFileOut, or to both. LogTrcFileOut reports its own failures
 * through TraceLogErrReport, which makes no dump, so a failed dump cannot start another. Event
 * state and sink state each have their own non-recursive mutex.
 */
#include "KRSysLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "KRConsoleLog.h"
#include "KRLogGlobals.h"
#include "KRLogHelpers.h"
#include "KRProductIDs.h"
#include "KRTraceRing.h"
#include "KrBundleCore.h"
#include "KrClock.h"
#include "KrFolders.h"

uint32_t uiEvtLogMax = 2048;
uint8_t strTrcOutTo = 1;
uint16_t uiDeviceID = 0;

namespace kr::log {
namespace {

constexpr size_t kMaxEventText = 259;
constexpr size_t kDumpHeaderSize = 64;
constexpr size_t kDumpDeviceBlockSize = 264;
// Follows from the two sizes above: 64 + 264 = 328 = 0x148. The four dump-info bytes lie here and
// the event record starts right after them, at 0x14C.
constexpr size_t kDumpEventInfoOffset = 0x148;
constexpr size_t kDumpEventOffset = 0x14C;

// Event state shared by the device controllers and the event writers.
struct EventState {
  std::mutex mutex;
  // Bytes 0-2, 3 and 8-11 come from SetLogEvtCommonInfo kinds 0, 1 and 2; bytes 4-7 are the
  // manager version that WriteSysLog stores before each event.
  uint8_t common[12] = {};
  std::string texts[3] = {"TavoM", "filename", "USB"};
  std::string deviceName = "TavoM";
};
EventState& state() {
  static EventState s;
  return s;
}

struct SinkState {
  std::mutex mutex;
  // Not owned: whoever sets it keeps it alive until another sink or nullptr is set.
  KRSysLogSink* custom = nullptr;
  std::string file;
  bool envRead = false;
};
SinkState& sinks() {
  static SinkState s;
  return s;
}

void writeSysLogMessage(const std::string& message) {
  SinkState& s = sinks();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.envRead) {
    s.envRead = true;
    // The environment is looked at once, at the first message. setSysLogFile also sets envRead, so
    // a path given there, even an empty one, wins over the variable.
    if (const char* f = std::getenv("KR_SYSLOG_FILE"); f && *f && s.file.empty()) s.file = f;
  }
  if (s.custom) {
    // Called with the sink mutex held, so messages arrive one at a time. A sink must not log
    // through this file or call setSysLogSink from write, as that would lock the same mutex again.
    s.custom->write(message);
    return;
  }
  if (s.file.empty()) {
    syslog(LOG_ERR, "%s", message.c_str());
    return;
  }
  // Opened anew for each message. O_APPEND places every write at the current end of the file, so
  // several processes can share it without overwriting each other's lines.
  const int fd = open(s.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = message + "\n";
  ssize_t w;
  do {
    w = write(fd, line.data(), line.size());
  } while (w < 0 && errno == EINTR);
  close(fd);
}

// Event record: common block, detail A and B, process and thread id, data.
bool buildEventRecord(std::vector<uint8_t>& rec, uint8_t detailA, uint8_t detailB, int length, const void* data) {
  try {
    // The 24 fixed bytes are the common block (0-11), the details as 16-bit fields (12, 14), the
    // process id (16) and the thread id (20). Callers refuse a negative length first; the cast
    // would turn it into a huge size.
    rec.assign(24 + static_cast<size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Locks the event state itself, so no caller may hold that mutex when building a record.
  commonBlock(rec.data());
  putLE16(rec.data() + 12, detailA);
  putLE16(rec.data() + 14, detailB);
  putLE32(rec.data() + 16, static_cast<uint32_t>(getpid()));
  putLE32(rec.data() + 20, static_cast<uint32_t>(gettid()));
  if (length > 0) std::memcpy(rec.data() + 24, data, static_cast<size_t>(length));
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Orders names with digit runs compared as numbers ("a_9" before "a_10").
int compareNatural(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && isDigit(a[ie])) ++ie;
      while (je < b.size() && isDigit(b[je])) ++je;
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      // With leading zeros skipped, the run with more digits is the larger number, and runs of
      // equal length compare as text. No conversion takes place, so long runs cannot overflow:
      // "007" against "12" is one digit against two and sorts first.
      if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
      if (int c = a.compare(is, ie - is, b, js, je - js)) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Null for other levels, for which SysLogOut prints the number instead.
const char* levelText(int16_t level) {
  switch (level) {
    case 0:
      return "INFO";
    case 1:
      return "WARN";
    case 2:
      return "ERR";
    default:
      return nullptr;
  }
}

bool isEventCode(int code) {
  static const int codes[] = {1,     100,   200,   201,   202,   203,   204,   210,   300,   301,   302,
                              1000,  1001,  1100,  10000, 10001, 20000, 20001, 20100, 20101, 20102, 20200,
                              20201, 20300, 20400, 21000, 30000, 65001, 65002, 65003, 65535};
  for (int c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace

void setSysLogSink(KRSysLogSink* sink) {
  std::lock_guard<std::mutex> lock(sinks().mutex);
  sinks().custom = sink;
}

void setSysLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(sinks().mutex);
  sinks().envRead = true;
  sinks().file = path;
}

void writeSysLogLine(const std::string& message) { writeSysLogMessage(message); }

std::string logDeviceName() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().deviceName;
}

std::string dumpFilePrefix() {
  switch (uiDeviceID) {
    case kKRProductIdNorla:
      return "norla";
    case kKRProductIdKiber:
      return "kiber";
    case kKRProductIdNorlai:
      return "norlai";
    case kKRProductIdLenk:
      return "lenk";
    default:
      return "tavom";
  }
}

std::string eventText(int kind) {
  if (kind < 0 || kind > 2) return {};
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().texts[kind];
}

void commonBlock(uint8_t out[12]) {
  std::lock_guard<std::mutex> lock(state().mutex);
  std::memcpy(out, state().common, 12);
}

// The sink, its file and the output settings uiEvtLogMax and strTrcOutTo are left as they are.
void resetEventState() {
  std::lock_guard<std::mutex> lock(state().mutex);
  std::memset(state().common, 0, sizeof state().common);
  state().texts[0] = "TavoM";
  state().texts[1] = "filename";
  state().texts[2] = "USB";
  state().deviceName = "TavoM";
  uiDeviceID = 0;
}

}  // namespace kr::log

using namespace kr::log;

bool GetManagerVersion(uint8_t out[4]) {
  if (!out) return false;
  auto v = kr::bundle::mainBundle().infoString("CFBundleShortVersionString");
  // Str2Int fills absent parts with zeros, so "1.2" gives 1, 2, 0, 0. Without the bundle string
  // the result is false, and WriteSysLog then refuses the event.
  return v && Str2Int(v->c_str(), out) == 0;
}

int SetLogEvtCommonInfo(uint16_t kind, const uint8_t* bytes) {
  if (!bytes || kind > 2) return 1;
  std::lock_guard<std::mutex> lock(state().mutex);
  uint8_t* c = state().common;
  if (kind == 0) {
    c[0] = bytes[0];
    c[1] = bytes[1];
    c[2] = bytes[2];
  } else if (kind == 1) {
    c[3] = bytes[0];
  } else {
    std::memcpy(c + 8, bytes, 4);
  }
  return 0;
}

int DeviceRegistInfo(uint8_t kind, const char* text) {
  if (kind > 2 || !text) return 0;
  const std::string s(text);
  // Text that is not UTF-8 would make SysLogOut reject each line it is filled into, so it is
  // refused here and the earlier text stays.
  if (s.size() > kMaxEventText || !isValidUtf8(s)) return 0;
  std::lock_guard<std::mutex> lock(state().mutex);
  state().texts[kind] = s;
  return 1;
}

void SetDeviceNameWithID(uint16_t productId) {
  uiDeviceID = productId;
  const char* name = nullptr;
  switch (productId) {
    case kKRProductIdTavoM:
    case kKRProductIdTavoM2:
      name = "TavoM";
      break;
    case kKRProductIdNorla:
      name = "Norla";
      break;
    case kKRProductIdKiber:
      name = "Kiber";
      break;
    case kKRProductIdNorlai:
      name = "Norlai";
      break;
    case kKRProductIdLenk:
      name = "lenk";
      break;
    default:
      // An unknown identifier keeps the previous device name, whereas dumpFilePrefix goes by
      // uiDeviceID, already changed above, and falls back to "tavom".
      return;
  }
  std::lock_guard<std::mutex> lock(state().mutex);
  state().deviceName = name;
}

std::optional<std::string> GetEventInfo(int code) {
  if (!isEventCode(code)) return std::nullopt;
  char key[16];
  if (code == 1) {
    std::snprintf(key, sizeof key, "SYS_LOG_INFO");
  } else {
    // Pads to five digits, so code 200 looks up "00200".
    std::snprintf(key, sizeof key, "%.5d", code);
  }
  return kr::bundle::mainBundle().localizedString(key, "Localizable");
}

int SysLogOut(const char* deviceName, int code, int16_t level, const char* first, const char* second, int length,
              const void* record) {
  const struct tm t = kr::clock::localNow();
  char date[96];
  std::snprintf(date, sizeof date, "%d/%.2d/%.2d_%.2d:%.2d:%.2d(%s)", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, t.tm_zone ? t.tm_zone : "");
  char codeText[24];
  std::snprintf(codeText, sizeof codeText, "%.5ld", static_cast<long>(code));
  const auto lineTemplate = GetEventInfo(1);
  const auto eventTemplate = GetEventInfo(code);
  // Checked before anything is written, so an event without its templates leaves neither a line
  // nor a trace record.
  if (!lineTemplate || !eventTemplate) return kKRLogNoTemplate;

  if (auto lang = kr::bundle::mainBundle().localizedString("AppLanguage", "Localizable"))
    LANG_ID = std::atoi(lang->c_str());
  const bool japanese = LANG_ID == 11 && GetMacOSVersion() >= 0x1030;
  // fillTemplate hands out texts strictly in order, so any swap has to happen here. For code 200
  // the Japanese line takes the second text first and other languages do not; for code 202 it is
  // the other way round.
  const bool secondFirst =
      japanese ? (code == 200 || code == 201) : (code == 202 || code == 204 || code == 20000 || code == 20001);
  const std::string a = first ? first : "";
  const std::string b = second ? second : "";
  const char* lvl = levelText(level);
  const std::string lvlText = lvl ? lvl : std::to_string(level);

  const std::string line =
      fillTemplate(*lineTemplate, {date, deviceName ? deviceName : "", codeText, lvlText}) +
      fillTemplate(*eventTemplate, secondFirst ? std::vector<std::string>{b, a} : std::vector<std::string>{a, b});
  // The line must fit the 1023-byte conversion buffer; a longer one is a
  // conversion failure like an unconvertible character.
  std::string bytes;
  if (japanese) {
    if (!isValidUtf8(line)) return kKRLogConversionFailed;
    bytes = line;
  } else if (!toMacRoman(line, bytes)) {
    return kKRLogConversionFailed;
  }
  // Counted after conversion: an accented letter such as é is one byte in Mac Roman but two in the
  // UTF-8 kept for Japanese.
  if (bytes.size() > 1023) return kKRLogConversionFailed;
  writeSysLogMessage(bytes);
  // Any one bit of the mask is enough. WriteTraceLog takes the ring lock, so SysLogOut must not
  // run between lockRing and unlockRing. Its result is ignored: an event whose record the ring
  // refuses still counts as written. In WriteSysLog this comes before the dump, so the dump can
  // include the event's own record.
  if (dwTrcOnOffFlg & 0x40000701u) WriteTraceLog(0x0701, length, record, nullptr);
  return 0;
}

int TraceLogErrReport(int code, int16_t level, uint8_t detailA, uint8_t detailB, int length, const void* data,
                      const char* path) {
  if (length < 0 || (length > 0 && !data)) return 1;
  std::vector<uint8_t> rec;
  if (!buildEventRecord(rec, detailA, detailB, length, data)) return kKRLogNoMemory;
  return SysLogOut(logDeviceName().c_str(), code, level, path, nullptr, length + 24, rec.data());
}

// Removes at most one file per call. As LogTrcFileOut calls it after each complete dump, an
// eleventh file brings the folder back to ten, while a folder holding fifteen only drops to
// fourteen.
int LogTrcMaintenanceFolder(const char* folder) {
  if (!folder) return 1;
  DIR* d = opendir(folder);
  if (!d) return 4098;
  // The "_log" right after the prefix keeps the models apart: "norla_log*.bin" does not match
  // files that start with "norlai_log".
  const std::string pattern = dumpFilePrefix() + "_log*.bin";
  size_t count = 0;
  std::string oldest;
  while (dirent* e = readdir(d)) {
    if (fnmatch(pattern.c_str(), e->d_name, 0) != 0) continue;
    ++count;
    // The names run from year down to milliseconds, so the smallest name is the oldest dump.
    if (oldest.empty() || compareNatural(e->d_name, oldest) < 0) oldest = e->d_name;
  }
  closedir(d);
  if (count > 10 && unlink((std::string(folder) + "/" + oldest).c_str()) != 0) return 4102;
  return 0;
}

int LogTrcFileOut(int length, const void* dump, const uint16_t time[8], const char* folder) {
  int rc = 0;
  // Tells which stage failed and goes into the error event as detail B: 0 arguments, 1 folder, 2
  // opening, 3 writing, 4 tidying.
  uint8_t step = 0;
  std::string path;
  if (!dump || length <= 0 || !folder || !time) {
    rc = 1;
  } else {
    DIR* d = opendir(folder);
    if (d) {
      closedir(d);
    } else if (kr::folders::makeDirs(folder, 0700) != 0) {
      rc = 4100;
      step = 1;
    }
    if (!rc) {
      char name[160];
      // The weekday, time[2], is left out. Two dumps of one model with equal time fields get the
      // same name, and the second is appended to the first.
      std::snprintf(name, sizeof name, "%s_log_%d%.2d%.2d_%.2d%.2d%.2d_%.3d.bin", dumpFilePrefix().c_str(), time[0],
                    time[1], time[3], time[4], time[5], time[6], time[7]);
      path = std::string(folder) + "/" + name;
      // A dump is appended only to a regular file of this user.
      std::string why;
      const int fd = openOwnFileForAppend(path, &why);
      if (fd < 0) {
        if (!why.empty())
          ConsoleLogPrint(__LINE__, __FILE__, "LogTrcFileOut", 4099, ("Trace dump not written: " + why).c_str());
        rc = 4099;
        step = 2;
      } else {
        struct stat st {};
        // The size before writing, to which a partly written dump is cut back below.
        const off_t before = fstat(fd, &st) == 0 ? st.st_size : 0;
        const char* p = static_cast<const char*>(dump);
        size_t done = 0;
        while (done < static_cast<size_t>(length)) {
          const ssize_t w = write(fd, p + done, static_cast<size_t>(length) - done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          done += static_cast<size_t>(w);
        }
        if (done < static_cast<size_t>(length)) {
          // The file may hold an earlier dump of the same name: keep that.
          if (ftruncate(fd, before) != 0) { /* nothing more to undo */
          }
          rc = 4097;
          step = 3;
        }
        close(fd);
        if (!rc) {
          // Runs only after a complete dump. If tidying fails, its code is returned and reported
          // although the dump itself is in place.
          rc = LogTrcMaintenanceFolder(folder);
          step = 4;
        }
      }
    }
  }
  if (rc) {
    uint8_t data[8] = {};
    // The status goes little-endian into the first four of eight data bytes: 4099 = 0x1003 becomes
    // 03 10 00 00.
    putLE32(data, static_cast<uint32_t>(rc));
    TraceLogErrReport(20102, 2, 0, step, 8, data, path.empty() ? nullptr : path.c_str());
  }
  return rc;
}

int LogTrcOutPut(bool toSysLog, bool toFile, int length, const void* record, const char* folder,
                 const uint8_t dumpInfo[4]) {
  uint8_t* ring = ringBuffer();
  if (!ring) {
    std::fputs("dbg_buf.buf_ptr is null, can't write log.\n", stdout);
    return kKRLogNoMemory;
  }
  if (length < 0 || (length > 0 && !record)) return 1;
  struct utsname u {};
  if (uname(&u) != 0) return errno;

  uint16_t when[8];
  currentTimeFields(when);
  const size_t L = static_cast<size_t>(length);
  // Offset of the trace block: its size at B, the ring's start tick at B + 4, its start time at B
  // + 8 and the records from B + 24.
  const size_t B = kDumpEventOffset + L;
  std::vector<uint8_t> buf;
  try {
    // Sized for a full ring and allocated before the lock is taken, so writers are not held up by
    // it and a failed allocation has no lock to release.
    buf.assign(kDumpHeaderSize + kDumpDeviceBlockSize + 4 + L + 24 + kKRRingCapacity, 0);
  } catch (const std::bad_alloc&) {
    return kKRLogNoMemory;
  }
  // The lock is held for every read of the ring, so a TerminateLog meanwhile
  // cannot unmap it under the copy.
  if (!lockRing()) return kKRLogRingBusy;
  // The pointer was read without the lock. If the ring was closed or replaced since then, the old
  // address must not be touched.
  if (ringBuffer() != ring) {
    unlockRing();
    return kKRLogNoMemory;
  }
  uint8_t* d = buf.data();
  d[0] = 'R';
  d[1] = '7';
  d[2] = 'Q';
  d[3] = std::strcmp(u.machine, "i386") != 0 ? 0x80 : 0;
  putLE32(d + 0x04, 1);
  putLE32(d + 0x08, kDumpHeaderSize);
  putLE32(d + 0x0C, kDumpDeviceBlockSize);
  // Counts the four dump-info bytes together with the event record.
  putLE32(d + 0x10, static_cast<uint32_t>(L + 4));
  for (int i = 0; i < 8; ++i) putLE16(d + 0x20 + 2 * i, when[i]);
  std::memcpy(d + 0x30, ring + 0x12C, 16);
  // Starts with the 256-byte image of LogEvtSetEeprom. The block ends at 0x24 + 264 = 0x12C, where
  // the system information copied above begins.
  std::memcpy(d + 0x40, ring + 0x24, kDumpDeviceBlockSize);
  if (dumpInfo) std::memcpy(d + kDumpEventInfoOffset, dumpInfo, 4);
  if (L) std::memcpy(d + kDumpEventOffset, record, L);
  std::memcpy(d + B + 4, ring + 0x10, 4);
  std::memcpy(d + B + 8, ring + 0x14, 16);

  uint8_t* out = d + B + 24;
  size_t copied = 0;
  size_t sysLogSize = 24;
  const size_t total = forEachRecord(ring, [&](const uint8_t* rec, uint16_t n, uint16_t part) {
    std::memcpy(out + copied, rec, part);
    // A record that crosses the ring's end continues at its start; `part` is the piece before the
    // end. The copy in the dump is in one piece.
    if (part < n) std::memcpy(out + copied + part, ring + kKRRingHeaderSize, n - part);
    copied += n;
    // Ends the system-log copy at a whole record. With the limit 2048 and records of 1000, 900 and
    // 300 bytes, the sums are 1000, 1900 and 2200, so the copy holds two records and sysLogSize is
    // 1924.
    if (copied <= uiEvtLogMax) sysLogSize = copied + 24;
  });
  // Emptied under the same lock as the copy, so no record written in between is lost. From here on
  // only `buf` holds the old records.
  std::memset(ring + kKRRingHeaderSize, 0, kKRRingCapacity);
  putLE32(ring + 4, 0);
  putLE32(ring + 8, 0);
  clearWrapSignal();
  // Must come before the output below, since SysLogOut may store a trace record and needs this
  // lock for it.
  unlockRing();

  const size_t traceBlock = total + 24;
  if (toSysLog) {
    putLE32(d + B, static_cast<uint32_t>(sysLogSize));
    const int rc = SysLogOut(logDeviceName().c_str(), 65535, 1, nullptr, nullptr,
                             static_cast<int>(B + sysLogSize), d);
    if (rc) return rc;
  }
  if (!toFile) return 0;
  // Replaces the shorter size set for the system-log copy, as the file gets every record.
  putLE32(d + B, static_cast<uint32_t>(traceBlock));
  return LogTrcFileOut(static_cast<int>(B + traceBlock), d, when, folder);
}

int WriteSysLog(const char* /*model*/, int code, int16_t level, uint8_t detailA, uint8_t detailB, int length,
                const void* data, ...) {
  bool useDevice = false, useFile = false, useUsb = false;
  va_list ap;
  va_start(ap, data);
  // Reading an argument that was not passed is undefined, so a caller with fewer than three
  // selectors must end them with -1.
  for (int i = 0; i < 3; ++i) {
    const int sel = va_arg(ap, int);
    if (sel == -1) break;
    if (sel == 0) useDevice = true;
    if (sel == 1) useFile = true;
    if (sel == 2) useUsb = true;
  }
  va_end(ap);
  if (length < 0 || (length > 0 && !data)) return 1;

  uint8_t version[4];
  if (!GetManagerVersion(version)) return kKRLogNoManagerVersion;
  {
    // The inner block frees the mutex before buildEventRecord, which locks it again through
    // commonBlock. The version has to be stored first because the record copies the common block.
    std::lock_guard<std::mutex> lock(state().mutex);
    std::memcpy(state().common + 4, version, 4);
  }
  std::vector<uint8_t> rec;
  if (!buildEventRecord(rec, detailA, detailB, length, data)) return kKRLogNoMemory;

  // Local copies keep the pointers below valid even if another thread registers new texts
  // meanwhile.
  const std::string device = eventText(0), file = eventText(1), usb = eventText(2);
  const char* first = useDevice ? device.c_str() : nullptr;
  // When both are selected, the file name wins over the USB name.
  const char* second = useFile ? file.c_str() : useUsb ? usb.c_str() : nullptr;
  const int rc = SysLogOut(logDeviceName().c_str(), code, level, first, second, length + 24, rec.data());
  if (rc) return rc;
  if (level <= 0) return 0;
  const std::string folder = logFolderPath();
  if (strTrcOutTo == 2) {
    const uint8_t none[4] = {0, 0, 0, 0};
    return LogTrcOutPut(true, false, length + 24, rec.data(), folder.c_str(), none);
  }
  // For code 20102 (0x4E86) at level 2 the bytes are 01 02 86 4E.
  const uint8_t info[4] = {1, static_cast<uint8_t>(level & 0xFF), static_cast<uint8_t>(code & 0xFF),
                           static_cast<uint8_t>((code >> 8) & 0xFF)};
  // Mode 2 has returned above, so 0 gives both outputs and any other value the file alone.
  return LogTrcOutPut(strTrcOutTo == 0, true, length + 24, rec.data(), folder.c_str(), info);
}
