// Helpers shared by the device controller's sources (not installed for callers).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "KRConsoleLog.h"
#include "KRTraceRing.h"

// A console line with the caller's line, file and function.
#define KRDEV_LOG(code, text) \
  ConsoleLogPrint(static_cast<uint16_t>(__LINE__), __FILE__, __func__, static_cast<uint32_t>(code), (text))
// A console line under a given source and function name (the page pipeline
// logs as "KRDevCtl" or "KRDevCtlPask" with the step's function name).
#define KRDEV_LOG_AS(source, function, code, text) \
  ConsoleLogPrint(static_cast<uint16_t>(__LINE__), (source), (function), static_cast<uint32_t>(code), (text))

namespace kr::devctl {

// An error line of the trace log (level 3, kind 2) under `traceName`, when the
// trace switch has the WriteLog category on.
inline void TraceError(const char* traceName, uint32_t code, const char* text) {
  if (dwTrcOnOffFlg & 0x80000601u) WriteLog(3, traceName, 2, static_cast<int32_t>(code), text);
}

// The controller's mutexes: `which` is 1 for the page-queue mutex, 2 for the
// scan mutex. allocMutex gives null and initMutex an error number when the
// test seam asks for that failure.
pthread_mutex_t* allocMutex(int which);
int initMutex(pthread_mutex_t* mutex, int which);

// Little-endian reads and writes of a property value.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace kr::devctl
