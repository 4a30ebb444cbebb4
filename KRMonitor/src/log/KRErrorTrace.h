// The error line the device and transport layers write when a call fails: a
// console line with the caller's place, and a trace line (level 3, kind 2)
// when the trace switch has the WriteLog category on.
#pragma once

#include <cstdint>

#include "KRConsoleLog.h"
#include "KRTraceRing.h"

namespace kr::log {

// The trace switch bits under which error lines are traced.
constexpr uint32_t kErrorTraceGuard = 0x80000601u;

// The trace line alone, under `function`.
inline void traceError(const char* function, uint32_t code, const char* text) {
  if (dwTrcOnOffFlg & kErrorTraceGuard) WriteLog(3, function, 2, static_cast<int32_t>(code), text);
}

// The console line at `line` of `file` in `function`, then the trace line.
inline void logAndTraceError(uint16_t line, const char* file, const char* function, uint32_t code, const char* text) {
  ConsoleLogPrint(line, file, function, code, text);
  traceError(function, code, text);
}

}  // namespace kr::log
