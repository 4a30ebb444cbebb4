// Test seam of the temporary-file module: replaces the open and write calls
// of the page-file writer so that tests can inject failures (ENOSPC, EIO,
// EACCES). Tests only; install nullptr to restore the real calls.
#pragma once

#include <sys/types.h>

namespace kr::tempfile {

struct KRTempFileIo {
  int (*open)(const char* path, int flags, unsigned mode);  // returns fd or -1 with errno
  ssize_t (*write)(int fd, const void* buf, size_t count);  // returns count or -1 with errno
};

// Not owned; the caller keeps it alive while installed.
void setIoForTesting(const KRTempFileIo* io);

}  // namespace kr::tempfile
