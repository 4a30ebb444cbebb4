// The records a command exchange of the SCSI family writes: device command
// log records (plain, or with the data as its length only) and the trace
// lines that frame a command. Shared by the family's exchange and the
// network-setup exchange.
#pragma once

#include <cstdint>

#include "KRDevCtlCommandLog.h"
#include "KRDevCtlInternal.h"

namespace kr::devctl {

// One record of the device command log, plain or with its data redacted.
inline void logRecord(bool redacted, unsigned long kind, int32_t count, const char* text, const uint8_t* data) {
  LOG_VALUE v;
  v.iCount = count;
  v.strText = text;
  v.pData = data;
  if (redacted)
    KRDevCtlCommandLog::WriteToDeviceLogRedacted(v, kind);
  else
    KRDevCtlCommandLog::WriteToDeviceLog(v, kind);
}

// The trace lines "Enter Function" and "Exit Function" around one command,
// under the command's log name, when the trace switch allows them.
class TraceFrame {
 public:
  explicit TraceFrame(const char* name) : name_(name) { line("Enter Function"); }
  ~TraceFrame() { line("Exit Function"); }
  TraceFrame(const TraceFrame&) = delete;
  TraceFrame& operator=(const TraceFrame&) = delete;

 private:
  void line(const char* text) const {
    if (dwTrcOnOffFlg & kr::log::kErrorTraceGuard) WriteLog(0, name_, 0, 0, text);
  }
  const char* name_;
};

}  // namespace kr::devctl
