/*
 * Appends text lines to one file whose descriptor a mutex guards, so concurrent callers' lines
 * stay whole.
 */
#include "SimFrameLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace krsim {

SimFrameLog::~SimFrameLog() {
  if (fd_ >= 0) ::close(fd_);
}

int SimFrameLog::open(const std::string& path) {
  // O_APPEND also makes the first line after clear() land at offset 0 instead of beyond a gap.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  std::lock_guard<std::mutex> g(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return 0;
}

int SimFrameLog::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  return fd_ >= 0 && ::ftruncate(fd_, 0) != 0 ? errno : 0;
}

void SimFrameLog::line(const std::string& text) {
  std::lock_guard<std::mutex> g(mutex_);
  if (fd_ < 0) return;
  std::string l = text;
  l.push_back('\n');
  const char* p = l.data();
  size_t n = l.size();
  // A partial write goes on with the remaining bytes; an error other than EINTR drops the rest.
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace krsim
