#include "scn_layer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr const char* kRecordEnv = "KR_SCANNER_LAYER_RECORD";

std::map<std::string, int>& callCounts() {
  static std::map<std::string, int> counts;
  return counts;
}

}  // namespace

bool scn_layer_recording() {
  const char* dir = std::getenv(kRecordEnv);
  return dir != nullptr && *dir != '\0';
}

std::string scn_layer_record_dir() {
  const char* dir = std::getenv(kRecordEnv);
  return dir != nullptr ? std::string(dir) : std::string();
}

void scn_layer_log(const char* layer, const char* format, ...) {
  std::string dir = scn_layer_record_dir();
  if (dir.empty()) return;
  struct ErrnoKeeper {
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
  } keeper;  // callers set errno for their own caller
  char line[1024];
  va_list ap;
  va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(line, sizeof(line) - 1, format, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  if (n < 0) return;
  size_t len = std::strlen(line);
  line[len++] = '\n';
  std::string path = dir + "/" + layer + ".log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char* p = line;
  while (len > 0) {
    ssize_t w = write(fd, p, len);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += w;
    len -= static_cast<size_t>(w);
  }
  close(fd);
}

namespace {

// The scripted line that answers this call of `function` (each call counts),
// and the rest of that line after its result; false for the default.
bool scriptedLine(const char* layer, const char* function, long* result, std::string* rest) {
  int index = callCounts()[std::string(layer) + ":" + function]++;
  std::string dir = scn_layer_record_dir();
  if (dir.empty()) return false;
  std::ifstream in(dir + "/" + layer + ".answers");
  std::string line;
  int seen = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    long r = 0;
    if (!(fields >> name) || name != function || !(fields >> r)) continue;
    if (seen++ != index) continue;
    *result = r;
    std::getline(fields, *rest);
    return true;
  }
  return false;
}

}  // namespace

bool scn_layer_answer(const char* layer, const char* function, long* result, int* err) {
  std::string line;
  if (!scriptedLine(layer, function, result, &line)) return false;
  std::istringstream rest(line);
  int e = 0;
  if (!(rest >> e)) e = 0;
  *err = e;
  return true;
}

bool scn_layer_answer_values(const char* layer, const char* function, long* result, long* values, int max_values,
                             int* count) {
  if (count != nullptr) *count = 0;
  std::string line;
  if (!scriptedLine(layer, function, result, &line)) return false;
  std::istringstream rest(line);
  int n = 0;
  long v = 0;
  while (n < max_values && (rest >> v)) values[n++] = v;
  if (count != nullptr) *count = n;
  return true;
}

void scn_layer_reset_answers() { callCounts().clear(); }

std::string scn_layer_hex(const void* data, size_t size) {
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data);
  char b[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof(b), i == 0 ? "%02x" : " %02x", p[i]);
    out += b;
  }
  return out;
}
