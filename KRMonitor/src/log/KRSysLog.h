// System-log events and trace dump files.
//
// An event is a numbered, localized line in the system log; events of level
// WARN (1) or ERR (2) also dump the trace ring into a dump file
// "<prefix>_log_<date>_<time>_<ms>.bin" in the log folder (at most ten per
// prefix are kept) and empty the ring. Templates are the main bundle's
// "Localizable" strings keyed by the five-digit code ("SYS_LOG_INFO" for the
// line template); they are filled by placeholder substitution, never used as a
// printf format.
//
// The system log is a sink: by default syslog(3) at LOG_ERR; KR_SYSLOG_FILE
// (read at first use) or setSysLogFile() makes it append lines to a file.
// The common block, event texts and device name may be set from any thread.
// Integer status codes only; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Largest number of record bytes of a dump that go into the system-log copy.
extern uint32_t uiEvtLogMax;
// Where a dump goes: 0 system log and file, 1 file only, 2 system log only.
extern uint8_t strTrcOutTo;
// The USB product identifier last given to SetDeviceNameWithID (0 before).
extern uint16_t uiDeviceID;

constexpr int kKRLogNoMemory = 2;
constexpr int kKRLogRingBusy = 0x10000;
constexpr int kKRLogConversionFailed = 0x10001;
constexpr int kKRLogNoManagerVersion = 0x10010;
constexpr int kKRLogNoTemplate = 0x10020;

// Writes one event. The variadic ints select the template texts (0 device
// name, 1 file name, 2 USB name) and end with -1; at most three are read.
// `model` is not read.
int WriteSysLog(const char* model, int code, int16_t level, uint8_t detailA, uint8_t detailB, int length,
                const void* data, ...);

// Formats and writes one system-log line and stores `record` as a 0x0701
// trace record when category 0x4000 is on.
int SysLogOut(const char* deviceName, int code, int16_t level, const char* first, const char* second, int length,
              const void* record);

// The template of a code, or nothing for an unknown code or a missing string.
std::optional<std::string> GetEventInfo(int code);

// Makes one dump: header, device and event blocks, the ring's records newest first.
int LogTrcOutPut(bool toSysLog, bool toFile, int length, const void* record, const char* folder,
                 const uint8_t dumpInfo[4]);
// Appends a dump to its file (time: year, month, weekday, day, hour, minute,
// second, millisecond remainder) and keeps the folder tidy. An entry of that
// name that is not a regular file of this user (another user's file, a link,
// a FIFO) is left as it is: 4099, with the reason on the console line.
int LogTrcFileOut(int length, const void* dump, const uint16_t time[8], const char* folder);
// Removes the oldest dump file of the current prefix when more than ten exist.
int LogTrcMaintenanceFolder(const char* folder);
// Writes an event to the system log without a dump; `path` is the first text.
int TraceLogErrReport(int code, int16_t level, uint8_t detailA, uint8_t detailB, int length, const void* data,
                      const char* path);

// kind 0: bytes 0-2; kind 1: byte 0; kind 2: bytes 0-3. 0, or 1 for bad input.
int SetLogEvtCommonInfo(uint16_t kind, const uint8_t* bytes);
// kind 0 device name, 1 file name, 2 USB name. 1 stored, 0 refused.
int DeviceRegistInfo(uint8_t kind, const char* text);
void SetDeviceNameWithID(uint16_t productId);
// "CFBundleShortVersionString" of the main bundle through Str2Int.
bool GetManagerVersion(uint8_t out[4]);

namespace kr::log {

class KRSysLogSink {
 public:
  virtual ~KRSysLogSink() = default;
  // One message: the converted line bytes, without a line end.
  virtual void write(const std::string& message) = 0;
};
// nullptr restores the default (syslog, or the file of setSysLogFile/KR_SYSLOG_FILE).
void setSysLogSink(KRSysLogSink* sink);
// Appends each message and a line end to `path`; "" writes to syslog(3).
void setSysLogFile(const std::string& path);
// Writes one plain message line (no event code, no template, no dump)
// through the sink above: the device layer's repair reports. Any thread.
void writeSysLogLine(const std::string& message);

// Current state (tests, tools).
std::string logDeviceName();
std::string dumpFilePrefix();
std::string eventText(int kind);
void commonBlock(uint8_t out[12]);

// "TavoM"/"filename"/"USB", the device name and the common block as at start.
void resetEventState();

}  // namespace kr::log
