// KRDevCtlCommandLog: a readable trace of the commands exchanged with the
// scanner, for support, in "<log folder>/DeviceLog.log" (the log folder of
// kr::log::logFolderPath(), created 0700; the file is kept 0600).
//
// A class of static functions, callable from any thread: every call opens
// the file, appends one entry and closes it again. Callers write only while
// LOG_MODE is 1; the calls themselves do not look at it. A file grown past
// 10 MiB is renamed "DeviceLog_<yyyymmddhhmmss>.log" before the next entry,
// which starts a new file. Failures write nothing and are not reported.
//
// Data phases that carry a secret (passwords, network keys) go through
// WriteToDeviceLogRedacted, which writes their length and "<redacted>"
// instead of the bytes.
#pragma once

#include <cstdint>

// One entry's values: a count or number (the byte count of a dump, the value
// of a status or error line), a text (the command name or a separator line,
// UTF-8) and the bytes to dump. Pointers are not owned.
struct LOG_VALUE {
  int32_t iCount = 0;
  const char* strText = nullptr;
  const uint8_t* pData = nullptr;
};

// Entry kinds.
enum : unsigned long {
  kKRDevLogCommand = 0,    // "[Command] :  <text>"
  kKRDevLogCDB = 1,        // command block dump
  kKRDevLogStatus = 2,     // status number
  kKRDevLogReceive = 3,    // data received, dump
  kKRDevLogSend = 4,       // data sent, dump
  kKRDevLogTickTime1 = 5,  // first tick time
  kKRDevLogTickTime2 = 6,  // second tick time
  kKRDevLogError = 7,      // error number
  kKRDevLogText = 8,       // free text line
};

// Size above which the file is renamed before the next entry (10 MiB).
inline constexpr long long kKRDevLogMaxSize = 0xA00000;

class KRDevCtlCommandLog {
 public:
  KRDevCtlCommandLog() = delete;

  // Appends one entry of `kind` (kinds above 8 write nothing).
  static void WriteToDeviceLog(LOG_VALUE value, unsigned long kind);
  // As WriteToDeviceLog, except that a data phase (kinds 3 and 4) is written
  // as its byte count and "<redacted>".
  static void WriteToDeviceLogRedacted(LOG_VALUE value, unsigned long kind);
  // The log file's path in a new malloc'd text that the caller frees, after
  // renaming an oversized file; null on failure.
  static void GetLogFilePath(char** path);
  // The head text of an entry kind, or null for other kinds.
  static const char* GetLogFormatString(unsigned long kind);
};
