#include "KRTraceRing.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "KRConsoleLog.h"
#include "KRLogHelpers.h"
#include "KRSupportToolPlist.h"
#include "KrBundleCore.h"
#include "KrClock.h"
#include "KrFolders.h"

uint32_t dwTrcOnOffFlg = kKRTraceSwitchDefault;
std::atomic<int32_t> trcLogProID{0};

namespace kr::log {
namespace {

constexpr const char* kNullBufferMessage = "dbg_buf.buf_ptr is null, can't write log.\n";
constexpr const char* kLockFileName = "krlogbuf.lock";
constexpr const char* kLockFailed = "Failed to create lock for shared memory. errno = %d\n";
constexpr const char* kOpenFailed = "Failed to open shared memory for write. errno = %d\n";
// How long set-up and tear-down wait for writers and dumps that hold the lock.
constexpr auto kSetupWait = std::chrono::seconds(2);

// The ring lock, kept in the lock file "krlogbuf.lock" in the user's 0700
// runtime folder and mapped shared by every process of the user that uses the
// ring of this root: a robust process-shared mutex, taken without blocking by
// writers and dumps (a holder that dies hands it to the next taker), and the
// wrap signal (1 once the ring wrapped since it was last emptied), written
// under the mutex. The file is 0600 in a 0700 folder: no other user can make,
// map or hold it. An exclusive flock on the lock file serialises set-up and
// tear-down (opening, emptying and removing the ring, initialising the mutex).
struct KRRingLock {
  uint32_t magic;    // kLockMagic once the mutex is initialised
  uint32_t wrapped;  // the wrap signal
  uint64_t reserved;
  pthread_mutex_t mutex;
};
constexpr uint32_t kLockMagic = 0x4B524C4Bu;  // "KLRK" in the file

// An opened lock file: the descriptor that carries the set-up flock, and the
// mapped lock. Kept for the life of the process (one per root it used), so
// a writer that read a lock pointer can always use it.
struct KRLockFile {
  int fd = -1;
  KRRingLock* lock = nullptr;
};

// The log's process state. Every process that maps the ring holds a shared
// flock on `ringFd`: the ring is in use elsewhere exactly when an exclusive
// flock on it fails. Set-up and tear-down (InitLog, TerminateLog,
// attachExistingRing, detachRing) run on one thread at a time; writers only
// read `buf_ptr` and `lock`.
struct KRLogBuf {
  std::atomic<uint8_t*> buf_ptr{nullptr};
  std::atomic<KRRingLock*> lock{nullptr};  // the lock of the mapped ring's root
  KRLockFile* setup = nullptr;             // its lock file
  int ringFd = -1;
  std::string ringPath;  // where the mapped file was opened
};
KRLogBuf dbg_buf;
// The lock a lockRing() of this thread took, for its unlockRing().
thread_local KRRingLock* t_heldLock = nullptr;

// A 16-bit field inside the ring area, read across the wrap point if need be.
uint16_t ringGet16(const uint8_t* base, uint32_t off) {
  const uint32_t next = off + 1 >= kKRRingEnd ? kKRRingHeaderSize : off + 1;
  return static_cast<uint16_t>(base[off] | base[next] << 8);
}

int flockRetryingIntr(int fd, int op) {
  while (flock(fd, op) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Takes the mutex after one that died holding it: what it guarded is used as it is.
int recover(KRRingLock* l, int rc) {
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&l->mutex);
    return 0;
  }
  return rc;
}

// The ring lock in `tries` non-blocking attempts `gapMicros` apart; null when
// busy throughout, on another failure, or before any InitLog.
KRRingLock* takeRingLock(int tries, useconds_t gapMicros) {
  KRRingLock* l = dbg_buf.lock.load(std::memory_order_acquire);
  if (!l) return nullptr;
  for (int i = 0; i < tries; ++i) {
    const int rc = recover(l, pthread_mutex_trylock(&l->mutex));
    if (rc == 0) return l;
    if (rc != EBUSY) return nullptr;
    if (i + 1 < tries) usleep(gapMicros);
  }
  return nullptr;
}

// The ring lock for tear-down: waits up to kSetupWait for writers and dumps.
KRRingLock* waitRingLock() {
  KRRingLock* l = dbg_buf.lock.load(std::memory_order_acquire);
  if (!l) return nullptr;
  struct timespec until {};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kSetupWait).count();
  int rc;
  while ((rc = recover(l, pthread_mutex_timedlock(&l->mutex, &until))) == EINTR) {
  }
  return rc == 0 ? l : nullptr;
}

void initLock(KRRingLock* l) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&l->mutex, &a);
  pthread_mutexattr_destroy(&a);
  __atomic_store_n(&l->magic, kLockMagic, __ATOMIC_RELEASE);
}

// The set-up flock of an opened lock file, waited for up to kSetupWait.
int takeSetup(KRLockFile* f) {
  const auto until = std::chrono::steady_clock::now() + kSetupWait;
  for (;;) {
    const int err = flockRetryingIntr(f->fd, LOCK_EX | LOCK_NB);
    if (err == 0) return 0;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) return err;
    usleep(1000);
  }
}

// Opens (creating 0600) the lock file at `path`, a regular file of this user,
// and takes its set-up flock, waiting up to kSetupWait. A lock file that
// holds no lock yet gets one. 0 or an errno (EWOULDBLOCK: still held).
int lockForSetup(const std::string& path, KRLockFile** out) {
  static std::map<std::string, KRLockFile> files;  // never closed: see KRLockFile
  KRLockFile& f = files[path];
  if (f.fd < 0) {
    const int fd = kr::folders::openOwnFile(path, O_RDWR | O_CREAT, true);
    if (fd < 0) return errno;
    f.fd = fd;
  }
  if (int err = takeSetup(&f)) return err;
  if (!f.lock) {
    struct stat st {};
    int err = fstat(f.fd, &st) == 0 ? 0 : errno;
    if (!err && st.st_size < static_cast<off_t>(sizeof(KRRingLock)) && ftruncate(f.fd, sizeof(KRRingLock)) != 0)
      err = errno;
    void* p = err ? MAP_FAILED : mmap(nullptr, sizeof(KRRingLock), PROT_READ | PROT_WRITE, MAP_SHARED, f.fd, 0);
    if (!err && p == MAP_FAILED) err = errno;
    if (err) {
      flockRetryingIntr(f.fd, LOCK_UN);
      return err;
    }
    f.lock = static_cast<KRRingLock*>(p);
    if (__atomic_load_n(&f.lock->magic, __ATOMIC_ACQUIRE) != kLockMagic) initLock(f.lock);
  }
  *out = &f;
  return 0;
}

void unlockSetup(KRLockFile* f) {
  if (f) flockRetryingIntr(f->fd, LOCK_UN);
}

// The wrap signal; the caller holds the ring lock `l`.
void setWrapSignal(KRRingLock* l, uint32_t value) {
  if (l) __atomic_store_n(&l->wrapped, value, __ATOMIC_RELAXED);
}

void initFailed(const char* fmt, int err) {
  std::fprintf(stderr, fmt, err);
  std::fprintf(stdout, "Failed to init KRLog files in InitLog(), the error code is %d.\n", err);
  std::fflush(stdout);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A name in `folder` may be removed to make room for the ring only when no
// other user can put something there meanwhile: the folder is this user's
// and not writable by group or others.
int checkPrivateFolder(const std::string& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) return EPERM;
  return 0;
}

// Opens the ring file for InitLog: a fresh 0600 file, or the regular file of
// this user with no other name that is already there. Another user's file, or
// one with a second name, is replaced: its name is removed and its content
// left as it was. A link or any other kind of entry is refused. The caller
// holds the ring lock, so no process of this user changes the entry
// meanwhile. 0 or an errno.
int openRingForInit(const std::string& path, int* outFd, bool* created) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *created = true;
      *outFd = fd;
      return 0;
    }
    if (errno != EEXIST) return errno;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_uid != geteuid() || st.st_nlink != 1) {
      const std::string folder = path.substr(0, path.rfind('/'));
      if (int err = checkPrivateFolder(folder)) return err;
      if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
      continue;
    }
    fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    struct stat now {};
    if (fstat(fd, &now) != 0 || !sameFile(st, now)) {
      close(fd);
      continue;  // replaced between the look and the open: look again
    }
    *created = false;
    *outFd = fd;
    return 0;
  }
  return EEXIST;
}

// Writes `size` zero bytes from the start of the file; 0 or an errno (ENOMEM
// when the zero block cannot be had).
int writeZeros(int fd, size_t size, bool* noMemory) {
  void* zeros = std::calloc(size, 1);
  if (!zeros) {
    *noMemory = true;
    return ENOMEM;
  }
  size_t done = 0;
  int err = 0;
  while (done < size) {
    const ssize_t w = pwrite(fd, static_cast<char*>(zeros) + done, size - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(w);
  }
  std::free(zeros);
  return err;
}

void putTimeFields(uint8_t* p) {
  uint16_t fields[8];
  currentTimeFields(fields);
  for (int i = 0; i < 8; ++i) putLE16(p + 2 * i, fields[i]);
}

// Copies `rec` (n bytes) into the ring per the placement rule; caller holds the lock.
void placeRecord(uint8_t* base, const uint8_t* rec, uint32_t n, KRRingLock* lock) {
  const uint32_t W = getLE32(base + 4);
  const uint32_t L = getLE32(base + 8);
  if (L == 0) {
    std::memcpy(base + kKRRingEnd - n, rec, n);
    putLE32(base + 8, kKRRingEnd - 1);
    putLE32(base + 4, kKRRingEnd - n);
    return;
  }
  if (W >= kKRRingHeaderSize + n) {
    std::memcpy(base + W - n, rec, n);
    putLE32(base + 8, W - 1);
    putLE32(base + 4, W - n);
    return;
  }
  // Wraps: the record's tail goes to the ring start, its head to the ring end.
  const uint32_t tail = W - kKRRingHeaderSize;
  const uint32_t head = n - tail;
  if (tail) std::memcpy(base + kKRRingHeaderSize, rec + head, tail);
  const uint32_t newW = W + kKRRingCapacity - n;
  std::memcpy(base + newW, rec, head);
  putLE32(base + 8, W - 1 >= kKRRingHeaderSize ? W - 1 : kKRRingEnd - 1);
  putLE32(base + 4, newW);
  setWrapSignal(lock, 1);
}

// Unmaps the ring and gives up this process's share of it. With
// `removeWhenUnused`, the file is removed when no other process maps it. The
// caller cleared buf_ptr; the ring lock is taken first, so no writer or dump
// of this process is inside the ring when it goes. 0, or the errno of munmap.
int unmapRing(uint8_t* p, bool removeWhenUnused) {
  KRRingLock* l = waitRingLock();
  if (!l) {
    // Unmapping under a holder would crash it: the mapping stays, and so
    // does the file for want of knowing who else uses it.
    if (dbg_buf.ringFd >= 0) close(dbg_buf.ringFd);
    dbg_buf.ringFd = -1;
    return 0;
  }
  const int err = munmap(p, kKRRingFileSize) == 0 ? 0 : errno;
  pthread_mutex_unlock(&l->mutex);
  if (err) return err;
  if (dbg_buf.ringFd >= 0) {
    // Under the set-up flock, so that no process attaches meanwhile.
    KRLockFile* f = dbg_buf.setup;
    struct stat mine {}, named {};
    if (removeWhenUnused && f && takeSetup(f) == 0) {
      if (flockRetryingIntr(dbg_buf.ringFd, LOCK_EX | LOCK_NB) == 0 && fstat(dbg_buf.ringFd, &mine) == 0 &&
          lstat(dbg_buf.ringPath.c_str(), &named) == 0 && sameFile(mine, named))
        unlink(dbg_buf.ringPath.c_str());
      unlockSetup(f);
    }
    close(dbg_buf.ringFd);
    dbg_buf.ringFd = -1;
  }
  return 0;
}

}  // namespace

std::string ringFilePath() { return logsFolderPath() + "/.krlogbuf.sharemem0001"; }
std::string lockFilePath() { return kr::folders::path(kr::folders::Folder::Runtime) + "/" + kLockFileName; }

int wrapSignalValue() {
  KRRingLock* l = dbg_buf.lock.load();
  if (!dbg_buf.buf_ptr.load() || !l) return -1;
  return __atomic_load_n(&l->wrapped, __ATOMIC_RELAXED) ? 1 : 0;
}

uint8_t* ringBuffer() { return dbg_buf.buf_ptr.load(); }

namespace {
// The trace switch the support tool's level gives, when it sets one.
std::optional<uint32_t> supportToolSwitch() {
  const auto level = readKRLogLevel();
  if (!level) return std::nullopt;
  return static_cast<uint32_t>(*level) << 16;
}
}  // namespace

uint32_t traceSwitchFromSupportTool() { return supportToolSwitch().value_or(kKRTraceSwitchDefault); }

bool lockRing() {
  t_heldLock = takeRingLock(3, 3000);
  return t_heldLock != nullptr;
}
void unlockRing() {
  if (t_heldLock) pthread_mutex_unlock(&t_heldLock->mutex);
  t_heldLock = nullptr;
}
void clearWrapSignal() { setWrapSignal(t_heldLock, 0); }

const uint8_t* popRecord(const uint8_t* base, const uint8_t* previous, uint16_t* outLength) {
  if (!base) return nullptr;
  const uint32_t W = getLE32(base + 4);
  if (W < kKRRingHeaderSize || W >= kKRRingEnd) return nullptr;  // 0: empty
  uint32_t pos = W;
  if (previous) {
    if (previous < base + kKRRingHeaderSize || previous >= base + kKRRingEnd) return nullptr;
    const uint32_t prevOff = static_cast<uint32_t>(previous - base);
    pos = prevOff + ringGet16(base, prevOff);
    if (pos > kKRRingEnd - 1) pos = (kKRRingHeaderSize - 1) + (pos - (kKRRingEnd - 1));
  }
  const uint16_t n = ringGet16(base, pos);
  if (n < kKRTraceRecordHeaderSize) return nullptr;
  const uint32_t len = pos + n <= kKRRingEnd ? n : kKRRingEnd - pos;
  if (outLength) *outLength = static_cast<uint16_t>(len);
  return base + pos;
}

uint16_t recordLength(const uint8_t* base, const uint8_t* rec) {
  if (!base || rec < base + kKRRingHeaderSize || rec >= base + kKRRingEnd) return 0;
  return ringGet16(base, static_cast<uint32_t>(rec - base));
}

std::vector<uint8_t> copyRecord(const uint8_t* base, const uint8_t* rec) {
  std::vector<uint8_t> out;
  if (!base || rec < base + kKRRingHeaderSize || rec >= base + kKRRingEnd) return out;
  const uint32_t off = static_cast<uint32_t>(rec - base);
  const uint16_t n = ringGet16(base, off);
  out.resize(n);
  const uint32_t first = off + n <= kKRRingEnd ? n : kKRRingEnd - off;
  std::memcpy(out.data(), rec, first);
  if (first < n) std::memcpy(out.data() + first, base + kKRRingHeaderSize, n - first);
  return out;
}

int snapshotRingFile(std::vector<uint8_t>& out) {
  out.clear();
  const int fd = open(ringFilePath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKRRingFileSize)) {
    close(fd);
    return EINVAL;
  }
  // The ring lock when its file exists and holds one (nothing is made for a read).
  KRRingLock* lock = nullptr;
  if (const int lfd = open(lockFilePath().c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); lfd >= 0) {
    struct stat lst {};
    if (fstat(lfd, &lst) == 0 && S_ISREG(lst.st_mode) && lst.st_uid == geteuid() &&
        lst.st_size >= static_cast<off_t>(sizeof(KRRingLock))) {
      void* m = mmap(nullptr, sizeof(KRRingLock), PROT_READ | PROT_WRITE, MAP_SHARED, lfd, 0);
      if (m != MAP_FAILED) lock = static_cast<KRRingLock*>(m);
    }
    close(lfd);
  }
  bool locked = false;
  if (lock && __atomic_load_n(&lock->magic, __ATOMIC_ACQUIRE) == kLockMagic) {
    for (int i = 0; i < 3 && !locked; ++i) {
      const int rc = recover(lock, pthread_mutex_trylock(&lock->mutex));
      locked = rc == 0;
      if (!locked && (rc != EBUSY || i == 2)) break;
      if (!locked) usleep(3000);
    }
  }
  out.resize(kKRRingFileSize);
  size_t done = 0;
  int err = 0;
  while (done < out.size()) {
    const ssize_t r = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      err = r < 0 ? errno : EINVAL;
      break;
    }
    done += static_cast<size_t>(r);
  }
  if (locked) pthread_mutex_unlock(&lock->mutex);
  if (lock) munmap(lock, sizeof(KRRingLock));
  close(fd);
  if (err) out.clear();
  return err;
}

int attachExistingRing() {
  if (dbg_buf.buf_ptr.load()) return 0;
  std::string runtime;
  if (int err = kr::folders::ensure(kr::folders::Folder::Runtime, &runtime)) return err;
  KRLockFile* f = nullptr;
  if (int err = lockForSetup(runtime + "/" + kLockFileName, &f)) return err;
  const std::string path = ringFilePath();
  int err = 0;
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  void* p = MAP_FAILED;
  if (fd < 0) {
    err = errno;
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
             st.st_size != static_cast<off_t>(kKRRingFileSize)) {
    err = EINVAL;
  } else {
    err = flockRetryingIntr(fd, LOCK_EX | LOCK_NB);
    if (err == 0) {
      initLock(f->lock);  // nobody uses the ring: a lock it left held goes (see InitLog)
    } else if (err == EWOULDBLOCK) {
      err = 0;
    }
    if (!err) err = flockRetryingIntr(fd, LOCK_SH | LOCK_NB);
  }
  if (!err) {
    p = mmap(nullptr, kKRRingFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      err = errno;
    } else if (getLE32(static_cast<uint8_t*>(p)) != kKRRingCapacity) {
      munmap(p, kKRRingFileSize);
      err = EINVAL;
    }
  }
  if (err) {
    if (fd >= 0) close(fd);
    unlockSetup(f);
    return err;
  }
  dbg_buf.ringFd = fd;
  dbg_buf.ringPath = path;
  dbg_buf.setup = f;
  dbg_buf.lock.store(f->lock, std::memory_order_release);
  dbg_buf.buf_ptr.store(static_cast<uint8_t*>(p));
  unlockSetup(f);
  return 0;
}

void detachRing() {
  uint8_t* p = dbg_buf.buf_ptr.exchange(nullptr);
  if (p) unmapRing(p, false);
}

namespace {
// The trace switch from before the outermost Unavailable, and how many
// Unavailable uses are outstanding (set-up runs on one thread).
uint32_t g_switchBeforeUnavailable = 0;
int g_unavailableUses = 0;
}  // namespace

ToolRing useRingForTool() {
  if (dbg_buf.buf_ptr.load()) return ToolRing::AlreadyOpen;
  const int err = attachExistingRing();
  if (err == 0) {
    if (const auto sw = supportToolSwitch()) dwTrcOnOffFlg = *sw;
    return ToolRing::Attached;
  }
  if (err == ENOENT) {
    InitLog();
    if (dbg_buf.buf_ptr.load()) return ToolRing::Created;
  }
  if (g_unavailableUses++ == 0) g_switchBeforeUnavailable = dwTrcOnOffFlg;
  dwTrcOnOffFlg = 0;
  return ToolRing::Unavailable;
}

void releaseRingForTool(ToolRing how) {
  switch (how) {
    case ToolRing::Attached:
      detachRing();
      break;
    case ToolRing::Created:
      if (dbg_buf.buf_ptr.load()) TerminateLog();
      break;
    case ToolRing::Unavailable:
      if (g_unavailableUses > 0 && --g_unavailableUses == 0) dwTrcOnOffFlg = g_switchBeforeUnavailable;
      break;
    case ToolRing::AlreadyOpen:
      break;
  }
}

}  // namespace kr::log

using namespace kr::log;

int Str2Int(const char* text, uint8_t out[4]) {
  if (!text || !out) return 1;
  unsigned long parts[4] = {0, 0, 0, 0};
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    parts[i] = std::strtoul(p, nullptr, 10);
    const char* dot = std::strchr(p, '.');
    if (!dot) break;
    p = dot + 1;
  }
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(parts[i] & 0xFF);
  return 0;
}

int GetSysInfo(KRSysInfo* out) {
  if (!out) return 1;
  std::memset(out, 0, sizeof *out);
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  out->processors = cpus > 0 ? static_cast<uint32_t>(cpus) : 0;
  // The newest system branch always: the distribution's own version numbers.
  if (GetMacOSVersion() >= 0x1040) distributionVersion(out->osVersion);
  struct utsname u {};
  if (uname(&u) != 0) return errno;
  return Str2Int(u.release, out->kernelRelease);
}

void InitLog() {
  if (dbg_buf.buf_ptr.load()) detachRing();
  const std::string ring = ringFilePath();
  if (int err = kr::folders::makeDirs(logsFolderPath(), 0700)) {
    initFailed("Failed to create folder for shared memory. errno = %d\n", err);
    return;
  }
  if (int err = kr::folders::makeDirs(logFolderPath(), 0700)) {
    initFailed("Failed to create folder for log files. errno = %d\n", err);
    return;
  }
  std::string runtime;
  if (int err = kr::folders::ensure(kr::folders::Folder::Runtime, &runtime)) {
    initFailed(kLockFailed, err);
    return;
  }
  KRLockFile* lockFile = nullptr;
  if (int err = lockForSetup(runtime + "/" + kLockFileName, &lockFile)) {
    initFailed(kLockFailed, err);
    return;
  }
  // From here the set-up flock is held: no process of this user opens,
  // empties or removes the ring meanwhile.
  int fd = -1;
  bool created = false;
  if (int err = openRingForInit(ring, &fd, &created)) {
    unlockSetup(lockFile);
    initFailed(kOpenFailed, err);
    return;
  }
  auto fail = [fd, lockFile](const char* fmt, int err) {
    close(fd);
    unlockSetup(lockFile);
    initFailed(fmt, err);
  };
  if (fchmod(fd, 0600) != 0) {
    fail(kOpenFailed, errno);
    return;
  }
  // A ring that another process maps (it holds its shared flock) is taken as
  // it is; any other is emptied.
  bool live = false;
  if (!created) {
    const int err = flockRetryingIntr(fd, LOCK_EX | LOCK_NB);
    if (err && err != EWOULDBLOCK) {
      fail(kOpenFailed, err);
      return;
    }
    live = err == EWOULDBLOCK;
  }
  if (live) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(kKRRingFileSize)) {
      fail(kOpenFailed, EINVAL);
      return;
    }
  } else {
    bool noMemory = false;
    int err = ftruncate(fd, 0) == 0 ? 0 : errno;
    if (!err) err = writeZeros(fd, kKRRingFileSize, &noMemory);
    if (err) {
      fail(noMemory ? "Failed to alloc mem block for shared memory initialization. errno = %d\n"
                    : "Failed to initalize log file. errno = %d\n",
           err);
      return;
    }
  }
  if (int err = flockRetryingIntr(fd, LOCK_SH | LOCK_NB)) {
    fail(kOpenFailed, err);
    return;
  }
  void* p = mmap(nullptr, kKRRingFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    fail("Failed to mmap shared memory. errno = %d", errno);
    return;
  }
  uint8_t* base = static_cast<uint8_t*>(p);
  if (live && getLE32(base) != kKRRingCapacity) {
    munmap(p, kKRRingFileSize);
    fail(kOpenFailed, EINVAL);
    return;
  }
  if (!live) {
    std::memset(base, 0, kKRRingHeaderSize);
    putLE32(base, kKRRingCapacity);
    putLE32(base + 0x10, kr::clock::tickCount());
    putTimeFields(base + 0x14);
    KRSysInfo info{};
    GetSysInfo(&info);
    putLE32(base + 0x12C, info.processors);
    std::memcpy(base + 0x130, info.osVersion, 4);
    std::memcpy(base + 0x134, info.kernelRelease, 4);
    putLE32(base + 4, 0);
    putLE32(base + 8, 0);
    // No process uses the ring, so none uses its lock: one left held by a
    // process that never ended (the computer stopped) is free again.
    initLock(lockFile->lock);
    setWrapSignal(lockFile->lock, 0);
  }
  dbg_buf.ringFd = fd;
  dbg_buf.ringPath = ring;
  dbg_buf.setup = lockFile;
  dbg_buf.lock.store(lockFile->lock, std::memory_order_release);
  dbg_buf.buf_ptr.store(base);
  unlockSetup(lockFile);
  if (const auto sw = supportToolSwitch()) dwTrcOnOffFlg = *sw;
}

void TerminateLog() {
  uint8_t* p = dbg_buf.buf_ptr.exchange(nullptr);
  if (!p) {
    std::fputs(kNullBufferMessage, stdout);
    return;
  }
  // Writers and dumps that took the mapping before it was cleared hold the
  // lock while they touch the ring: unmapRing waits for them (bounded). The
  // file goes unless another process still maps it.
  if (int err = unmapRing(p, true)) std::fprintf(stderr, "Failed to unmap shared memory. errno = %d\n", err);
}

int WriteTraceLog(uint16_t type, int length, const void* data, const char* text) {
  uint8_t* base = dbg_buf.buf_ptr.load();
  if (!base) {
    std::fputs(kNullBufferMessage, stdout);
    return 2;
  }
  if (length < 0 || (length > 0 && !data)) return 1;
  const size_t textLen = text ? std::strlen(text) : 0;
  const size_t D = (static_cast<size_t>(length) + 7) / 8 * 8;
  const size_t T = text ? (textLen / 8 + 1) * 8 : 0;
  const size_t n = kKRTraceRecordHeaderSize + D + T;
  if (n > 0xFFFF) {
    ConsoleLogPrint(__LINE__, __FILE__, "WriteTraceLog", static_cast<uint32_t>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n),
                    "Trace record longer than 65535 bytes refused");
    return 3;
  }
  int32_t pid = trcLogProID.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = static_cast<int32_t>(getpid());
    trcLogProID.store(pid, std::memory_order_relaxed);
  }
  uint8_t stackRec[512];
  std::vector<uint8_t> heapRec;
  uint8_t* rec = stackRec;
  if (n > sizeof stackRec) {
    heapRec.resize(n);
    rec = heapRec.data();
  }
  std::memset(rec, 0, n);
  putLE16(rec, static_cast<uint16_t>(n));
  putLE16(rec + 2, type);
  putLE32(rec + 4, kr::clock::tickCount());
  putLE32(rec + 8, static_cast<uint32_t>(pid));
  putLE32(rec + 12, static_cast<uint32_t>(gettid()));
  putLE16(rec + 16, static_cast<uint16_t>(T));
  if (length > 0) std::memcpy(rec + kKRTraceRecordHeaderSize, data, static_cast<size_t>(length));
  if (textLen) std::memcpy(rec + kKRTraceRecordHeaderSize + D, text, textLen);

  KRRingLock* lock = takeRingLock(3, 3000);
  if (!lock) return 4;
  if (dbg_buf.buf_ptr.load() != base) {  // closed meanwhile
    pthread_mutex_unlock(&lock->mutex);
    return 2;
  }
  placeRecord(base, rec, static_cast<uint32_t>(n), lock);
  pthread_mutex_unlock(&lock->mutex);
  return 0;
}

void WriteLog(uint16_t level, const char* function, uint16_t kind, int32_t error, const char* message) {
  if (kind > 3) return;
  const struct tm t = kr::clock::localNow();
  char hex[16];
  std::snprintf(hex, sizeof hex, "%.8x", static_cast<uint32_t>(error));
  std::string errText;
  if (kind == 1) {
    char buf[256];
    errText = strerror_r(error, buf, sizeof buf);
  } else if (kind == 3) {
    errText = kr::bundle::mainBundle().localizedStringOrKey(hex, "Localizable");
  } else {
    errText = hex;
  }
  char line[1024];
  std::snprintf(line, sizeof line, "%d-%.2d-%.2d %.2d:%.2d:%.2d %d %d %ld \"%s\" \"%s\" \"%s\"\n", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int16_t>(level),
                static_cast<int16_t>(kind), static_cast<long>(error), function ? function : "", errText.c_str(),
                message ? message : "");
  WriteTraceLog(0x0601, static_cast<int>(std::strlen(line)), line, nullptr);
}

uint8_t* TraceLogDataPop(uint8_t* previous, uint16_t* outLength) {
  uint8_t* base = dbg_buf.buf_ptr.load();
  if (!base) {
    std::fputs(kNullBufferMessage, stdout);
    return nullptr;
  }
  return const_cast<uint8_t*>(popRecord(base, previous, outLength));
}

int LogEvtSetEeprom(const uint8_t* image) {
  uint8_t* base = dbg_buf.buf_ptr.load();
  if (!base) {
    std::fputs(kNullBufferMessage, stdout);
    return 0;
  }
  if (!image) return 0;
  std::memcpy(base + 0x24, image, 256);
  return 1;
}
