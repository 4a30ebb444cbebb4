// The framework's log line (not exported: the programs have their own).
#pragma once

#include <cstdint>

namespace kr::ocr {

// Writes "[Korrivan Manager]\t y/m/d  h:m:s  <file>  <function>  L<line>  0x<code>  <message>"
// with the local time and the part of `file` after its last '/', to standard
// error and to the system log.
void logLine(uint16_t line, const char* file, const char* function, uint32_t code, const char* message);

}  // namespace kr::ocr
