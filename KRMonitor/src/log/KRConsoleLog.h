// Console line, timing log "Log.txt" and the microsecond clock helpers.
//
// Plain C++ (no Qt); every function may be called from any thread.
// ConsoleLogPrint always writes, independent of the trace switch. By default a
// console line goes to standard error, preceded by a time stamp and
// "name[pid:tid] "; setConsoleSink redirects every console line (tests).
// Times come from the injectable clock (kr::clock).
#pragma once

#include <cstdint>
#include <string>

// Writes "[Korrivan Manager]  y/m/d  h:m:s  <file base name>  <function>  L<line>  0x<code>  <message>".
void ConsoleLogPrint(uint16_t line, const char* file, const char* function, uint32_t code, const char* message);

// Appends `text` (converted to Mac Roman) to "Log.txt" in the log folder. A
// "Log.txt" that is not a regular file of this user is left as it is, with
// the reason on the console line.
void WriteLogToFile(const std::string& text);

// Writes the log folder's path followed by `name` into `outPath` (1024 bytes,
// always terminated); on a folder failure only the folder's path.
void GetKorrivanLogPath(const char* name, char* outPath);

// Microseconds since system start.
uint64_t getCurrentTimes();
// The low 32 bits of a difference of two getCurrentTimes() values.
uint32_t CalculateIntervalTimes(uint64_t difference);

namespace kr::log {

// Receives each console text exactly as it would be written after the prefix.
using ConsoleSink = void (*)(const std::string& text, void* context);
// Installs a sink for console lines; nullptr restores standard error.
void setConsoleSink(ConsoleSink sink, void* context);
// Writes a text through the console (prefix and sink as ConsoleLogPrint).
void consoleWrite(const std::string& text);

// The console line without the platform prefix (what the sink receives).
std::string formatConsoleLine(uint16_t line, const char* file, const char* function, uint32_t code,
                              const char* message);

}  // namespace kr::log
