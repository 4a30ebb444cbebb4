/*
 * Turns each maintenance entry or clock change into one line of text, then either hands it to the
 * recording layer or appends it to the log file. While recording, the scripted answer becomes the
 * result and the file is not touched. Otherwise the line gets a time stamp and goes out in one
 * write, with -1 and errno reporting a failure.
 */
#include "tmr_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "scn_layer.h"
#include "scn_root.h"

namespace {

constexpr const char* kLayer = "tmr_logger";

// The text, cut at its terminator or at 48 bytes, printable bytes only.
std::string textOf(const char* text) {
  if (text == nullptr) return "(null)";
  std::string out = "\"";
  // The length is tested before the byte is read, so a 48-byte text needs no terminator.
  for (unsigned int i = 0; i < LOG_MAINTE_TEXT_SIZE && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Quotes and backslashes are escaped too, so the closing quote stays unambiguous; a newline
    // becomes \x0a and cannot split the entry.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof(b), "\\x%02x", c);
      out += b;
    }
  }
  return out + "\"";
}

// Gives 0 when nothing is scripted, and sets errno only for a non-zero result with a non-zero
// error.
long recordAnswer(const char* function) {
  long r = 0;
  int e = 0;
  if (!scn_layer_answer(kLayer, function, &r, &e)) return 0;
  if (r != 0 && e != 0) errno = e;
  return r;
}

int appendLine(const std::string& line) {
  char path[SCN_PATH_MAX_LEN + 1];
  int rc = scn_root_path(LOG_MAINTE_DATA_FILE, path, sizeof(path));
  if (rc != 0) {
    errno = -rc;
    return -1;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct timeval now {};
  gettimeofday(&now, nullptr);
  char stamp[48];
  std::snprintf(stamp, sizeof(stamp), "%lld.%06ld ", static_cast<long long>(now.tv_sec),
                static_cast<long>(now.tv_usec));
  std::string all = stamp + line + "\n";
  ssize_t w = write(fd, all.data(), all.size());
  // close() may change errno, so the value left by write() is kept first.
  int saved = errno;
  close(fd);
  if (w != static_cast<ssize_t>(all.size())) {
    // A short write sets no errno, so it is reported as EIO.
    errno = w < 0 ? saved : EIO;
    return -1;
  }
  return 0;
}

}  // namespace

int log_put_mainte_data(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint32_t value5,
                        uint32_t value6, uint32_t value7, const char* text) {
  char head[160];
  std::snprintf(head, sizeof(head), "log_put_mainte_data %u %u %u %u %u %#x %u ", value1, value2, value3,
                value4, value5, value6, value7);
  std::string line = head + textOf(text);
  if (scn_layer_recording()) {
    long r = recordAnswer("log_put_mainte_data");
    scn_layer_log(kLayer, "%s -> %ld", line.c_str(), r);
    return static_cast<int>(r);
  }
  return appendLine(line);
}

int logctl_set_timestamp(const struct timeval* tv) {
  if (tv == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char line[96];
  std::snprintf(line, sizeof(line), "logctl_set_timestamp %lld %ld", static_cast<long long>(tv->tv_sec),
                static_cast<long>(tv->tv_usec));
  if (scn_layer_recording()) {
    long r = recordAnswer("logctl_set_timestamp");
    scn_layer_log(kLayer, "%s -> %ld", line, r);
    return static_cast<int>(r);
  }
  return appendLine(line);
}
