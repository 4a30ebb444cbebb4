// INI reader of the scanner programs.
//
// The file is read line by line at each call (the programs read a handful of
// keys at start). Only regular files are read, so a FIFO or device put in a
// settings file's place cannot block a program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app_cmn_lowbase.h"
#include "scn_root.h"

namespace {

// Longest line considered; longer lines are read whole but never match
// (a settings file has short lines, anything else is damage).
constexpr size_t kMaxLine = 4096;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

FILE* openRegular(const char* fixed) {
  char path[SCN_PATH_MAX_LEN + 1];
  if (fixed == nullptr || scn_root_path(fixed, path, sizeof(path)) != 0) return nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "r");
  if (f == nullptr) close(fd);
  return f;
}

// Reads one line (without its line break) of any length; false at the end.
bool readLine(FILE* f, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() <= kMaxLine) line->push_back(static_cast<char>(c));
  }
  return any;
}

// The value of `key` in the first section named `section` that holds it.
bool lookup(const char* section, const char* key, const char* fixed, std::string* value) {
  if (section == nullptr || key == nullptr) return false;
  FILE* f = openRegular(fixed);
  if (f == nullptr) return false;
  std::string line;
  bool inSection = false;
  bool found = false;
  while (!found && readLine(f, &line)) {
    if (line.size() > kMaxLine) continue;
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      inSection = close != std::string::npos && t.compare(1, close - 1, section) == 0 &&
                  std::strlen(section) == close - 1;
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (trim(t.substr(0, eq)) != key) continue;
    *value = trim(t.substr(eq + 1));
    found = true;
  }
  std::fclose(f);
  return found;
}

// Decimal with an optional sign, or hex with 0x; the whole text must be the
// number and it must fit a long.
bool parseWhole(const std::string& s, long* out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  unsigned long long v = 0;
  const unsigned long long limit = neg ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    // Checked before the step: v * base could wrap and pass a later check.
    if (v > (limit - static_cast<unsigned long long>(d)) / static_cast<unsigned long long>(base)) return false;
    v = v * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(d);
  }
  *out = neg ? (v == limit ? LONG_MIN : -static_cast<long>(v)) : static_cast<long>(v);
  return true;
}

}  // namespace

long app_cmn_get_private_profile_int(const char* section, const char* key, long def, const char* path) {
  std::string value;
  long v = 0;
  if (!lookup(section, key, path, &value) || !parseWhole(value, &v)) return def;
  return v;
}

unsigned long app_cmn_get_private_profile_string(const char* section, const char* key, const char* def, char* out,
                                                 unsigned long size, const char* path) {
  if (out == nullptr || size == 0) return 0;
  std::string value;
  if (!lookup(section, key, path, &value)) value = def != nullptr ? def : "";
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return n;
}
