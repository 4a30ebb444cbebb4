// The trace ring buffer: a memory-mapped file of fixed size that any thread of
// the manager appends binary trace records to, newest records overwriting the
// oldest once the ring is full.
//
// File "<UserLogs>/.krlogbuf.sharemem0001", 1,048,892 bytes: a 0x13C-byte
// header (capacity, W, L, open time, EEPROM image, system block) and a 1 MiB
// ring area filled from its end downwards. Records are 24-byte headers plus
// data and text areas padded to multiples of 8; all fields little-endian.
//
// InitLog() opens the ring of the current root: a ring that another process
// maps (a running manager's, seen by the shared flock every mapping process
// holds on the file) is taken as it is; otherwise the file is emptied and its
// header written. The file is always a regular 0600 file of this user: a new
// one is made with O_EXCL, another user's file (or one with a second name) is
// replaced without being read or changed, and a link or any other kind of
// entry refuses the ring with the failure lines. TerminateLog() removes the
// file unless another process still maps it.
//
// The ring lock is a robust process-shared mutex in the 0600 lock file
// "krlogbuf.lock" of the user's 0700 runtime folder, mapped by every process
// of the user that uses the ring of this root: no other user can make, map or
// hold it, and a holder that dies hands it to the next taker. The same file
// carries the wrap signal (1 once the ring wrapped since it was last emptied)
// and, through flock, serialises the set-up and removal of the ring.
// Writers never block: three non-blocking tries 3 ms apart, then the record
// is dropped. Call sites test `dwTrcOnOffFlg` themselves; WriteTraceLog and
// WriteLog write unconditionally. TerminateLog() must run after every writer
// has finished. Integer results only; nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kKRRingFileSize = 0x10013C;
constexpr uint32_t kKRRingHeaderSize = 0x13C;  // first byte of the ring area
constexpr uint32_t kKRRingCapacity = 0x100000;
constexpr uint32_t kKRRingEnd = kKRRingHeaderSize + kKRRingCapacity;  // one past the ring's last byte
constexpr uint32_t kKRTraceRecordHeaderSize = 24;
constexpr uint32_t kKRTraceSwitchDefault = 0xFFFF0000u;

// Trace switch: category bits in the upper half, the lower half 0.
extern uint32_t dwTrcOnOffFlg;
// Process id written into records, cached at the first record (0 before).
extern std::atomic<int32_t> trcLogProID;

void InitLog();
void TerminateLog();

// Appends one record. 0 written; any other value means dropped (callers ignore it).
int WriteTraceLog(uint16_t type, int length, const void* data, const char* text);

// Formats one text line and appends it as a record of type 0x0601.
// kind 0/2: error as eight hex digits; 1: the system's text for errno `error`;
// 3: the "Localizable" string keyed by the eight hex digits. Kind > 3: nothing.
void WriteLog(uint16_t level, const char* function, uint16_t kind, int32_t error, const char* message);

// The newest record when `previous` is null, else the next older one; null at
// the end. `outLength` gets the record's bytes before the ring's end (smaller
// than the record's length for the record straddling the wrap point). The
// caller also stops before the lengths taken would exceed kKRRingCapacity.
uint8_t* TraceLogDataPop(uint8_t* previous, uint16_t* outLength);

// Copies a 256-byte scanner EEPROM image into the header at 0x024. 1 or 0.
int LogEvtSetEeprom(const uint8_t* image);

struct KRSysInfo {
  uint32_t processors;
  uint8_t osVersion[4];      // major, minor, bug-fix, 0
  uint8_t kernelRelease[4];  // first four dotted numbers
};
// 0, the errno of uname, or the result of Str2Int.
int GetSysInfo(KRSysInfo* out);

// "10.8.0" → {10, 8, 0, 0}: up to four dotted decimal parts, low byte each.
// 0, 1 (no text or no output).
int Str2Int(const char* text, uint8_t out[4]);

namespace kr::log {

// Path of the ring file and of its lock file for the current KR_ROOT.
std::string ringFilePath();
std::string lockFilePath();
// The wrap signal (0 or 1), or -1 when the log is not open.
int wrapSignalValue();
// The mapped file, or nullptr.
uint8_t* ringBuffer();
// The switch InitLog would set from the support-tool property list.
uint32_t traceSwitchFromSupportTool();

// The ring lock as the dump takes it (three tries 3 ms apart); unlockRing()
// only after a lockRing() that succeeded.
bool lockRing();
void unlockRing();
// Takes the wrap signal back to 0 (after the ring was emptied, under the lock).
void clearWrapSignal();

// Walks a ring image at `base` (a mapped file or a copy of one) as
// TraceLogDataPop does; null `base` gives null.
const uint8_t* popRecord(const uint8_t* base, const uint8_t* previous, uint16_t* outLength);
// The length field of the record at `rec` (read across the wrap point).
uint16_t recordLength(const uint8_t* base, const uint8_t* rec);
// The whole record at `rec`, joined across the wrap point.
std::vector<uint8_t> copyRecord(const uint8_t* base, const uint8_t* rec);

// Walks the records of a ring image newest first as the dump does: ends on
// null, and before the lengths taken would pass the ring's capacity (the walk
// reads whatever older records lie past the newest ones). `visit(rec, length,
// partBeforeEnd)` gets each record, its whole length and how many of its
// bytes lie before the ring's end. Returns the total length walked.
template <typename Visit>
size_t forEachRecord(const uint8_t* base, Visit&& visit) {
  size_t total = 0;
  uint16_t part = 0;
  for (const uint8_t* r = popRecord(base, nullptr, &part); r; r = popRecord(base, r, &part)) {
    const uint16_t n = recordLength(base, r);
    if (total + n > kKRRingCapacity) break;
    total += n;
    visit(r, n, part);
  }
  return total;
}

// Copies an existing ring file without changing it (under its lock when the
// lock file exists). 0, or an errno (EINVAL when the file has the wrong size).
int snapshotRingFile(std::vector<uint8_t>& out);

// Maps the existing ring of the current root for writing without changing
// its contents (tools): a regular file of this user of the ring's size. 0 or
// an errno (ENOENT: no ring). detachRing() unmaps it and leaves the file.
int attachExistingRing();
void detachRing();

// How a tool (krprobe, a benchmark) came by the ring it writes to.
enum class ToolRing {
  Unavailable,  // no usable ring: the trace switch is 0 until the release
  AlreadyOpen,  // this process had the ring open already: the release leaves it
  Attached,     // the root's existing ring, mapped as it is (attachExistingRing)
  Created,      // there was none: made by InitLog, removed again at the release
};

// Gives a tool the ring of its root before it uses layers that trace: the
// existing ring (live or left behind) is attached without changing a byte of
// it and the support tool's trace switch applied; only when there is no ring
// file at all is one made with InitLog, which takes a ring that another
// process made meanwhile as it is. An entry that is not a usable ring is left
// alone and the trace switch set to 0, so that call sites write nothing.
// Never re-initialises a ring that a process has open. Set-up only: one
// thread, before the tool's threads start.
ToolRing useRingForTool();
// The matching release, after every writer has finished: detaches an
// attached ring, TerminateLog for a created one (the file stays while another
// process maps it), restores the trace switch after Unavailable.
void releaseRingForTool(ToolRing how);

// useRingForTool for the life of a scope.
class ToolRingScope {
 public:
  ToolRingScope() : how_(useRingForTool()) {}
  ~ToolRingScope() { releaseRingForTool(how_); }
  ToolRingScope(const ToolRingScope&) = delete;
  ToolRingScope& operator=(const ToolRingScope&) = delete;
  ToolRing how() const { return how_; }

 private:
  ToolRing how_;
};

}  // namespace kr::log
