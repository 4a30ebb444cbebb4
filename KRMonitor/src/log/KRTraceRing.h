// The trace ring buffer: a memory-mapped file of fixed size that any thread of
// the manager appends binary trace records to, newest records overwriting the
// oldest once the ring is full.
//
// File "<UserLogs>/.krlogbuf.sharemem0001", 1,048,892 bytes: a 0x13C-byte
// header (capacity, W, L, open time, EEPROM image, system block) and a 1 MiB
// ring area filled from its end downwards. Records are 24-byte headers plus
// data and text areas padded to multiples of 8; all fields little-endian.
//
// InitLog() recreates the file (0600, no links followed) and two named
// semaphores (0600, per user and per KR_ROOT): the lock serialising writers
// and the dump, and the wrap signal (1 once the ring wrapped since it was last
// emptied). Writers never block: three non-blocking tries 3 ms apart, then the
// record is dropped. Call sites test `dwTrcOnOffFlg` themselves; WriteTraceLog
// and WriteLog write unconditionally. TerminateLog() must run after every
// writer has finished. Integer results only; nothing throws.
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

// Path of the ring file and names of the semaphores for the current KR_ROOT.
std::string ringFilePath();
std::string lockSemaphoreName();
std::string wrapSemaphoreName();
// The wrap semaphore's value, or -1 when the log is not open.
int wrapSemaphoreValue();
// The mapped file, or nullptr.
uint8_t* ringBuffer();
// The switch InitLog would set from the support-tool property list.
uint32_t traceSwitchFromSupportTool();

// The ring lock as the dump takes it (three tries 3 ms apart).
bool lockRing();
void unlockRing();
// Takes the wrap semaphore back to 0 (after the ring was emptied).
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
// lock semaphore exists). 0, or an errno (EINVAL when the file has the wrong size).
int snapshotRingFile(std::vector<uint8_t>& out);

// Maps an existing ring file for writing without recreating it (tools).
// 0 or an errno. detachRing() unmaps it and closes the semaphores; it unlinks
// the semaphores this process created when asked to.
int attachExistingRing();
void detachRing(bool unlinkCreatedSemaphores);

}  // namespace kr::log
