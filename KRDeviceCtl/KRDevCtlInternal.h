// Helpers shared by the device controller's sources (not installed for callers).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "KRConsoleLog.h"
#include "KRErrorTrace.h"
#include "KRMonitorSend.h"
#include "KRTraceRing.h"

// A console line with the caller's line, file and function.
#define KRDEV_LOG(code, text) \
  ConsoleLogPrint(static_cast<uint16_t>(__LINE__), __FILE__, __func__, static_cast<uint32_t>(code), (text))
// A console line under a given source and function name (the page pipeline
// logs as "KRDevCtl" or "KRDevCtlPask" with the step's function name).
#define KRDEV_LOG_AS(source, function, code, text) \
  ConsoleLogPrint(static_cast<uint16_t>(__LINE__), (source), (function), static_cast<uint32_t>(code), (text))

namespace kr::devctl {

// The controller's mutexes: `which` is 1 for the page-queue mutex, 2 for the
// scan mutex. allocMutex gives null and initMutex an error number when the
// test seam asks for that failure.
pthread_mutex_t* allocMutex(int which);
int initMutex(pthread_mutex_t* mutex, int which);

// Posts a monitor code (KRDevCtlMonitorCodes.h) to the manager's main loop.
inline void postMonitorCode(uint32_t code) { SendNotificationQueueToMonitor(code, 2); }

}  // namespace kr::devctl
