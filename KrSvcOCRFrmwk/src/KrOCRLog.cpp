#include "KrOCRLog.h"

#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace kr::ocr {

void logLine(uint16_t line, const char* file, const char* function, uint32_t code, const char* message) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const char* base = file ? std::strrchr(file, '/') : nullptr;
  base = base ? base + 1 : (file ? file : "");
  char text[1024];
  std::snprintf(text, sizeof text, "[Korrivan Manager]\t%d/%d/%d  %d:%d:%d  %s  %s  L%d  0x%08x  %s\n",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, base,
                function ? function : "", line, code, message ? message : "");
  std::fputs(text, stderr);
  syslog(LOG_ERR, "%s", text);
}

}  // namespace kr::ocr
