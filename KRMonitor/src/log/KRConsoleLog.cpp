#include "KRConsoleLog.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "KRLogHelpers.h"
#include "KrClock.h"

namespace kr::log {
namespace {
std::mutex g_sinkMutex;
ConsoleSink g_sink = nullptr;
void* g_sinkContext = nullptr;

// The platform prefix: "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] ".
std::string platformPrefix() {
  const timespec now = kr::clock::current().wallNow();
  struct tm t {};
  localtime_r(&now.tv_sec, &t);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld %s[%d:%d] ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, now.tv_nsec / 1000000, program_invocation_short_name,
                static_cast<int>(getpid()), static_cast<int>(gettid()));
  return buf;
}
}  // namespace

void setConsoleSink(ConsoleSink sink, void* context) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = sink;
  g_sinkContext = context;
}

void consoleWrite(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  if (g_sink) {
    g_sink(text, g_sinkContext);
    return;
  }
  const std::string whole = platformPrefix() + text;
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

std::string formatConsoleLine(uint16_t line, const char* file, const char* function, uint32_t code,
                              const char* message) {
  const struct tm t = kr::clock::localNow();
  const char* base = file ? file : "";
  if (const char* slash = std::strrchr(base, '/')) base = slash + 1;
  const int n = std::snprintf(nullptr, 0, "[Korrivan Manager]  %d/%d/%d  %d:%d:%d  %s  %s  L%d  0x%08x  %s\n",
                              t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, base,
                              function ? function : "", static_cast<int>(line), code, message ? message : "");
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    std::snprintf(out.data(), out.size() + 1, "[Korrivan Manager]  %d/%d/%d  %d:%d:%d  %s  %s  L%d  0x%08x  %s\n",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, base,
                  function ? function : "", static_cast<int>(line), code, message ? message : "");
  return out;
}

}  // namespace kr::log

void ConsoleLogPrint(uint16_t line, const char* file, const char* function, uint32_t code, const char* message) {
  kr::log::consoleWrite(kr::log::formatConsoleLine(line, file, function, code, message));
}

void WriteLogToFile(const std::string& text) {
  if (kr::log::ensureLogFolders(&kr::log::consoleWrite) != 0) return;
  std::string bytes;
  if (!kr::log::toMacRoman(text, bytes)) return;
  const std::string path = kr::log::logFolderPath() + "/Log.txt";
  // Appended only to a regular file of this user; a file that cannot be
  // opened is skipped silently, one that is refused says why.
  std::string why;
  const int fd = kr::log::openOwnFileForAppend(path, &why);
  if (fd < 0) {
    if (!why.empty())
      ConsoleLogPrint(__LINE__, __FILE__, "WriteLogToFile", EPERM, ("Log.txt not written: " + why).c_str());
    return;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
}

void GetKorrivanLogPath(const char* name, char* outPath) {
  if (!outPath) return;
  const std::string folder = kr::log::logFolderPath();
  if (kr::log::ensureLogFolders(&kr::log::consoleWrite) != 0) {
    std::snprintf(outPath, 1024, "%s", folder.c_str());
    return;
  }
  std::snprintf(outPath, 1024, "%s%s", folder.c_str(), name ? name : "");
}

uint64_t getCurrentTimes() { return kr::clock::current().monotonicMicros(); }

uint32_t CalculateIntervalTimes(uint64_t difference) { return static_cast<uint32_t>(difference & 0xFFFFFFFFu); }
