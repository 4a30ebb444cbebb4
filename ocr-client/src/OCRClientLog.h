// The OCR client's log lines, written to the system log through krlog.
//
// Trace lines (how far the client has come: events taken, jobs begun and
// returned, its ending) are written only while the log switch is on, which
// the client sets from its bundle's Info.plist "logOut". Failure lines (a bad
// command line, an engine that cannot be loaded, a page that cannot be opened
// or recognised) are always written. Formats are the client's own literals.
// Safe from any thread; nothing throws.
#pragma once

namespace kr::ocrclient {

void setLogSwitch(bool on);
bool logSwitch();
// The "logOut" of this program's bundle (false when absent or not a boolean or number).
bool readLogOutSwitch();

void traceLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void failureLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kr::ocrclient
