#include "KRLogHelpers.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "KRConsoleLog.h"
#include "KrClock.h"
#include "KrFolders.h"

using kr::folders::Folder;

int CreateUserHomeFolderPath(std::string& outPath) {
  outPath = kr::folders::path(Folder::Home);
  return outPath.empty() ? -50 : 0;
}

uint16_t GetMacOSVersion() { return kKRNewestSystemVersion; }

namespace kr::log {

std::string logsFolderPath() { return kr::folders::path(Folder::UserLogs); }

std::string logFolderPath() { return logsFolderPath() + "/KorrivanMavl"; }

int ensureLogFolders(void (*report)(const std::string& line)) {
  auto say = [report](const char* fmt, int err) {
    char line[128];
    std::snprintf(line, sizeof line, fmt, err);
    if (report) {
      report(line);
    } else {
      std::fputs(line, stderr);
    }
  };
  if (int err = kr::folders::makeDirs(logsFolderPath(), 0700)) {
    say("Failed to create folder for shared memory. errno = %d\n", err);
    return err;
  }
  if (int err = kr::folders::makeDirs(logFolderPath(), 0700)) {
    say("Failed to create folder for log files. errno = %d\n", err);
    return err;
  }
  return 0;
}

namespace {
// Why the entry `st` at `path` is not a log file of this user; "" when it is one.
std::string notOwnFile(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (st.st_uid != geteuid())
    return path + " belongs to user id " + std::to_string(st.st_uid) + ", not " + std::to_string(geteuid());
  return {};
}
}  // namespace

int openOwnFileForAppend(const std::string& path, std::string* why) {
  if (why) why->clear();
  const int fd = kr::folders::openOwnFile(path, O_WRONLY | O_APPEND | O_CREAT, false);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (why && lstat(path.c_str(), &st) == 0) *why = notOwnFile(path, st);
    errno = err;
  }
  return fd;
}

bool isValidUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t minCp[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minCp[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

namespace {

// Converts the whole of `in` with iconv; `factor` bounds the output bytes per input byte.
bool convertText(const char* to, const char* from, const std::string& in, size_t factor, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buf(in.size() * factor, '\0');
  char* src = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* o = buf.data();
  size_t outLeft = buf.size();
  const size_t rc = iconv(cd, &src, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) return false;
  buf.resize(buf.size() - outLeft);
  out = std::move(buf);
  return true;
}

}  // namespace

// Mac Roman never needs more bytes than UTF-8; one Mac Roman byte is at most 3 bytes of UTF-8.
bool toMacRoman(const std::string& utf8, std::string& out) { return convertText("MACINTOSH", "UTF-8", utf8, 1, out); }

bool fromMacRoman(const std::string& macRoman, std::string& out) {
  return convertText("UTF-8", "MACINTOSH", macRoman, 3, out);
}

std::string fillTemplate(const std::string& tmpl, const std::vector<std::string>& texts) {
  std::string out;
  out.reserve(tmpl.size() + 64);
  size_t next = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
      const char c = tmpl[i + 1];
      if (c == '@' || c == 's') {
        if (next < texts.size()) out += texts[next];
        ++next;
        ++i;
        continue;
      }
      if (c == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += tmpl[i];
  }
  return out;
}

namespace {
// "12.5" → {12, 5, 0}; false unless the text is digits separated by dots.
bool parseDotted(std::string text, uint8_t out[3]) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return false;
  unsigned vals[3] = {0, 0, 0};
  int part = 0;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (part < 3) vals[part] = vals[part] * 10 + static_cast<unsigned>(c - '0');
      if (vals[part < 3 ? part : 2] > 100000) return false;
      digit = true;
    } else if (c == '.' && digit) {
      ++part;
      digit = false;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(vals[i] & 0xFF);
  return true;
}

std::string readSmallFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str().substr(0, 4096);
}
}  // namespace

void distributionVersion(uint8_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  // Read-only facts of the running system: absolute paths on purpose.
  if (parseDotted(readSmallFile("/etc/debian_version"), out)) return;
  std::istringstream os(readSmallFile("/etc/os-release"));
  std::string line;
  while (std::getline(os, line)) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    std::string v = line.substr(11);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (!parseDotted(v, out)) out[0] = out[1] = out[2] = 0;
    return;
  }
}

void currentTimeFields(uint16_t out[8]) {
  const struct tm t = kr::clock::localNow();
  out[0] = static_cast<uint16_t>(t.tm_year + 1900);
  out[1] = static_cast<uint16_t>(t.tm_mon + 1);
  out[2] = static_cast<uint16_t>(t.tm_wday);
  out[3] = static_cast<uint16_t>(t.tm_mday);
  out[4] = static_cast<uint16_t>(t.tm_hour);
  out[5] = static_cast<uint16_t>(t.tm_min);
  out[6] = static_cast<uint16_t>(t.tm_sec);
  out[7] = static_cast<uint16_t>(static_cast<uint32_t>(getCurrentTimes()) % 1000u);
}

}  // namespace kr::log
