// Atomic whole-file writes below the root prefix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_cmn_lowbase.h"
#include "scn_root.h"

namespace {

// Creates every missing folder of `path`'s parent (the path itself is left).
int makeParents(char* path) {
  for (char* p = path + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    int rc = mkdir(path, 0755);
    int err = errno;
    *p = '/';
    if (rc != 0 && err != EEXIST) return -err;
  }
  return 0;
}

int writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = write(fd, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    p += w;
    size -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace

int app_cmn_make_dirs(const char* fixed) {
  char path[SCN_PATH_MAX_LEN + 2];
  int rc = scn_root_path(fixed, path, SCN_PATH_MAX_LEN + 1);
  if (rc != 0) return rc;
  std::strcat(path, "/");  // so that the folder itself is made as a parent
  return makeParents(path);
}

int app_cmn_write_file_atomic(const char* fixed, const void* data, size_t size, mode_t mode) {
  if (data == nullptr && size > 0) return -EINVAL;
  char path[SCN_PATH_MAX_LEN + 1];
  int rc = scn_root_path(fixed, path, sizeof(path));
  if (rc != 0) return rc;
  // The temporary name adds 7 characters; it may exceed the path limit of
  // the fixed paths, which only bounds the programs' own buffers.
  char tmp[SCN_PATH_MAX_LEN + 8];
  std::memcpy(tmp, path, std::strlen(path) + 1);
  std::strcat(tmp, ".XXXXXX");
  rc = makeParents(path);
  if (rc != 0) return rc;
  int fd = mkostemp(tmp, O_CLOEXEC);
  if (fd < 0) return -errno;
  rc = writeAll(fd, data, size);
  if (rc == 0 && fchmod(fd, mode) != 0) rc = -errno;
  if (rc == 0 && fsync(fd) != 0) rc = -errno;
  if (close(fd) != 0 && rc == 0) rc = -errno;
  if (rc == 0 && rename(tmp, path) != 0) rc = -errno;
  if (rc != 0) {
    unlink(tmp);
    return rc;
  }
  // The rename itself reaches the disk with the folder's entry.
  char* slash = std::strrchr(path, '/');
  if (slash != nullptr && slash != path) {
    *slash = '\0';
    int dfd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
  }
  return 0;
}
