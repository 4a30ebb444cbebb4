#include "KRUSBLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "KrFolders.h"

namespace {

// A take whose file was replaced under its name right after the flock is
// tried again with the new file; a name that keeps changing gives up.
constexpr int kOpenAttempts = 3;

}  // namespace

KRUSBLockFile::KRUSBLockFile(const char* stem) : stem_(stem) {}

KRUSBLockFile::~KRUSBLockFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeFile();  // drops a lock still held
}

int KRUSBLockFile::init() {
  std::string folder;
  const int err = kr::folders::ensure(kr::folders::Folder::Runtime, &folder);
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = err == 0 ? folder : std::string();
  return err;
}

std::string KRUSBLockFile::fileName(const char* stem, uint32_t location) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".0x%.8lx.lock", static_cast<unsigned long>(location));
  return std::string(stem) + suffix;
}

std::string KRUSBLockFile::path(uint32_t location) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_.empty() ? std::string() : folder_ + "/" + fileName(stem_.c_str(), location);
}

bool KRUSBLockFile::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

int KRUSBLockFile::openFile(uint32_t location) {
  const std::string p = folder_ + "/" + fileName(stem_.c_str(), location);
  // EPERM: not a lock file of this user.
  const int fd = kr::folders::openOwnFile(p, O_RDWR | O_CREAT, true);
  if (fd < 0) return errno;
  fd_ = fd;
  fdLocation_ = location;
  return 0;
}

void KRUSBLockFile::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

int KRUSBLockFile::tryLock(uint32_t location) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (folder_.empty()) return ENOENT;
  if (held_) return EWOULDBLOCK;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (fd_ < 0 || fdLocation_ != location) {
      closeFile();
      if (const int err = openFile(location)) return err;
    }
    int rc;
    do {
      rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return errno == EAGAIN ? EWOULDBLOCK : errno;
    // Held only while the name still leads to this file: a holder of a file
    // that took its place would not see this lock.
    struct stat mine{}, named{};
    const std::string p = folder_ + "/" + fileName(stem_.c_str(), location);
    if (::fstat(fd_, &mine) == 0 && ::lstat(p.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      held_ = true;
      return 0;
    }
    closeFile();
  }
  return ESTALE;
}

int KRUSBLockFile::unlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!held_) return 0;
  held_ = false;
  int rc;
  do {
    rc = ::flock(fd_, LOCK_UN);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  const int err = errno;
  closeFile();  // closing drops the lock in any case
  return err;
}
