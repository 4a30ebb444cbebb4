/*
 * Formats printf-style messages into a fixed buffer and hands them to the system log, with one
 * atomic switch deciding whether trace lines are written.
 */
#include "OCRClientLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "KRSysLog.h"
#include "KrBundleCore.h"

namespace kr::ocrclient {
namespace {

std::atomic<bool> g_logOut{false};

void writeLine(const char* fmt, va_list args) {
  char buf[2048];
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  if (n < 0) return;
  // vsnprintf returns the length the full text needs, not what it stored: a 3000-character message
  // gives n = 3000, and the 2047 characters that fit are logged.
  kr::log::writeSysLogLine(
      std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1));
}

}  // namespace

void setLogSwitch(bool on) { g_logOut.store(on); }
bool logSwitch() { return g_logOut.load(); }

bool readLogOutSwitch() {
  const std::optional<int64_t> v = kr::bundle::mainBundle().infoNumber("logOut");
  return v && *v != 0;
}

void traceLog(const char* fmt, ...) {
  if (!logSwitch()) return;
  va_list args;
  va_start(args, fmt);
  writeLine(fmt, args);
  va_end(args);
}

void failureLog(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  writeLine(fmt, args);
  va_end(args);
}

}  // namespace kr::ocrclient
