#include "KRTraceRing.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// The log's process state: the mapping and the two semaphores.
struct KRLogBuf {
  std::atomic<uint8_t*> buf_ptr{nullptr};
  sem_t* lock = nullptr;
  sem_t* full = nullptr;
  bool createdLock = false;  // by attachExistingRing
  bool createdFull = false;
};
KRLogBuf dbg_buf;

// A 16-bit field inside the ring area, read across the wrap point if need be.
uint16_t ringGet16(const uint8_t* base, uint32_t off) {
  const uint32_t next = off + 1 >= kKRRingEnd ? kKRRingHeaderSize : off + 1;
  return static_cast<uint16_t>(base[off] | base[next] << 8);
}

uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string semaphoreName(const char* stem) {
  std::string name = std::string(stem) + "." + std::to_string(static_cast<unsigned long>(getuid()));
  const std::string root = kr::folders::root();
  if (!root.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, ".%08x", fnv1a(root));
    name += hex;
  }
  return name;
}

bool takeWithTries(sem_t* s) {
  if (!s) return false;
  for (int i = 0; i < 3; ++i) {
    if (sem_trywait(s) == 0) return true;
    if (errno != EAGAIN) return false;
    if (i < 2) usleep(3000);
  }
  return false;
}

void initFailed(const char* fmt, int err) {
  std::fprintf(stderr, fmt, err);
  std::fprintf(stdout, "Failed to init KRLog files in InitLog(), the error code is %d.\n", err);
  std::fflush(stdout);
}

void closeSemaphores(bool unlinkAll, bool unlinkCreated) {
  if (dbg_buf.lock) sem_close(dbg_buf.lock);
  if (dbg_buf.full) sem_close(dbg_buf.full);
  if (unlinkAll || (unlinkCreated && dbg_buf.createdLock)) sem_unlink(lockSemaphoreName().c_str());
  if (unlinkAll || (unlinkCreated && dbg_buf.createdFull)) sem_unlink(wrapSemaphoreName().c_str());
  dbg_buf.lock = dbg_buf.full = nullptr;
  dbg_buf.createdLock = dbg_buf.createdFull = false;
}

void putTimeFields(uint8_t* p) {
  uint16_t fields[8];
  currentTimeFields(fields);
  for (int i = 0; i < 8; ++i) putLE16(p + 2 * i, fields[i]);
}

// Copies `rec` (n bytes) into the ring per the placement rule; caller holds the lock.
void placeRecord(uint8_t* base, const uint8_t* rec, uint32_t n) {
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
  if (dbg_buf.full) {
    sem_trywait(dbg_buf.full);
    sem_post(dbg_buf.full);
  }
}

}  // namespace

std::string ringFilePath() { return logsFolderPath() + "/.krlogbuf.sharemem0001"; }
std::string lockSemaphoreName() { return semaphoreName("/krlogbuf.semlock0001"); }
std::string wrapSemaphoreName() { return semaphoreName("/krlogbuf.Fulllock0001"); }

int wrapSemaphoreValue() {
  if (!dbg_buf.full) return -1;
  int v = -1;
  if (sem_getvalue(dbg_buf.full, &v) != 0) return -1;
  return v;
}

uint8_t* ringBuffer() { return dbg_buf.buf_ptr.load(); }

uint32_t traceSwitchFromSupportTool() {
  auto level = readKRLogLevel();
  return level ? static_cast<uint32_t>(*level) << 16 : kKRTraceSwitchDefault;
}

bool lockRing() { return takeWithTries(dbg_buf.lock); }
void unlockRing() {
  if (dbg_buf.lock) sem_post(dbg_buf.lock);
}
void clearWrapSignal() {
  if (dbg_buf.full) sem_trywait(dbg_buf.full);
}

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
  const int fd = open(ringFilePath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKRRingFileSize)) {
    close(fd);
    return EINVAL;
  }
  sem_t* lock = sem_open(lockSemaphoreName().c_str(), 0);
  if (lock == SEM_FAILED) lock = nullptr;
  const bool locked = takeWithTries(lock);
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
  if (locked) sem_post(lock);
  if (lock) sem_close(lock);
  close(fd);
  if (err) out.clear();
  return err;
}

int attachExistingRing() {
  if (dbg_buf.buf_ptr.load()) return 0;
  const int fd = open(ringFilePath().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
      st.st_size != static_cast<off_t>(kKRRingFileSize)) {
    close(fd);
    return EINVAL;
  }
  void* p = mmap(nullptr, kKRRingFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int mapErr = errno;
  close(fd);
  if (p == MAP_FAILED) return mapErr;
  if (getLE32(static_cast<uint8_t*>(p)) != kKRRingCapacity) {
    munmap(p, kKRRingFileSize);
    return EINVAL;
  }
  auto openSem = [](const std::string& name, bool* created) -> sem_t* {
    sem_t* s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
    if (s != SEM_FAILED) {
      *created = true;
      return s;
    }
    s = sem_open(name.c_str(), 0);
    return s == SEM_FAILED ? nullptr : s;
  };
  dbg_buf.lock = openSem(lockSemaphoreName(), &dbg_buf.createdLock);
  dbg_buf.full = openSem(wrapSemaphoreName(), &dbg_buf.createdFull);
  if (!dbg_buf.lock || !dbg_buf.full) {
    const int err = errno ? errno : EINVAL;
    closeSemaphores(false, true);
    munmap(p, kKRRingFileSize);
    return err;
  }
  dbg_buf.buf_ptr.store(static_cast<uint8_t*>(p));
  return 0;
}

void detachRing(bool unlinkCreatedSemaphores) {
  uint8_t* p = dbg_buf.buf_ptr.exchange(nullptr);
  if (p) munmap(p, kKRRingFileSize);
  closeSemaphores(false, unlinkCreatedSemaphores);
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
  if (dbg_buf.buf_ptr.load()) detachRing(false);
  closeSemaphores(false, false);  // handles a TerminateLog left open
  const std::string logs = logsFolderPath();
  const std::string ring = ringFilePath();
  if (int err = kr::folders::makeDirs(logs, 0700)) {
    initFailed("Failed to create folder for shared memory. errno = %d\n", err);
    return;
  }
  if (int err = kr::folders::makeDirs(logFolderPath(), 0700)) {
    initFailed("Failed to create folder for log files. errno = %d\n", err);
    return;
  }
  const std::string lockName = lockSemaphoreName();
  const std::string fullName = wrapSemaphoreName();
  sem_unlink(lockName.c_str());
  dbg_buf.lock = sem_open(lockName.c_str(), O_CREAT | O_EXCL, 0600, 1);
  if (dbg_buf.lock == SEM_FAILED) {
    const int err = errno;
    dbg_buf.lock = nullptr;
    initFailed("Failed to create lock for shared memory. errno = %d\n", err);
    return;
  }
  const int fd = open(ring.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = fd < 0 ? errno : EINVAL;
    if (fd >= 0) close(fd);
    closeSemaphores(true, false);
    initFailed("Failed to open shared memory for write. errno = %d\n", err);
    return;
  }
  fchmod(fd, 0600);
  auto fail = [fd](const char* fmt, int err) {
    close(fd);
    closeSemaphores(true, false);
    initFailed(fmt, err);
  };
  {
    void* zeros = std::calloc(kKRRingFileSize, 1);
    if (!zeros) {
      fail("Failed to alloc mem block for shared memory initialization. errno = %d\n", errno);
      return;
    }
    size_t done = 0;
    int err = 0;
    while (done < kKRRingFileSize) {
      const ssize_t w = write(fd, static_cast<char*>(zeros) + done, kKRRingFileSize - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(w);
    }
    std::free(zeros);
    if (err) {
      fail("Failed to initalize log file. errno = %d\n", err);
      return;
    }
  }
  sem_unlink(fullName.c_str());
  dbg_buf.full = sem_open(fullName.c_str(), O_CREAT | O_EXCL, 0600, 1);
  if (dbg_buf.full == SEM_FAILED) {
    dbg_buf.full = nullptr;
    fail("Failed to create lock for shared memory. errno = %d\n", errno);
    return;
  }
  sem_trywait(dbg_buf.full);
  dbg_buf.createdLock = dbg_buf.createdFull = true;
  void* p = mmap(nullptr, kKRRingFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    fail("Failed to mmap shared memory. errno = %d\n", errno);
    return;
  }
  uint8_t* base = static_cast<uint8_t*>(p);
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
  dbg_buf.buf_ptr.store(base);
  if (auto level = readKRLogLevel()) dwTrcOnOffFlg = static_cast<uint32_t>(*level) << 16;
  close(fd);
}

void TerminateLog() {
  uint8_t* p = dbg_buf.buf_ptr.exchange(nullptr);
  if (!p) {
    std::fputs(kNullBufferMessage, stdout);
    return;
  }
  // Writers and dumps that took the mapping before it was cleared hold the
  // lock while they touch the ring: wait for them (bounded) before unmapping.
  bool locked = false;
  if (dbg_buf.lock) {
    struct timespec until {};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 2;
    while (!(locked = sem_timedwait(dbg_buf.lock, &until) == 0) && errno == EINTR) {
    }
  }
  if (locked) {
    if (munmap(p, kKRRingFileSize) != 0) {
      std::fprintf(stderr, "Failed to unmap shared memory. errno = %d\n", errno);
      sem_post(dbg_buf.lock);
      return;
    }
    sem_post(dbg_buf.lock);
  }
  // Without the lock the mapping stays: unmapping under a holder would crash it.
  unlink(ringFilePath().c_str());
  // The names die with the file; the handles stay open for writers that read
  // them before the buffer was cleared, and the next InitLog closes them.
  sem_unlink(lockSemaphoreName().c_str());
  sem_unlink(wrapSemaphoreName().c_str());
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

  if (!takeWithTries(dbg_buf.lock)) return 4;
  if (dbg_buf.buf_ptr.load() != base) {  // closed meanwhile
    unlockRing();
    return 2;
  }
  placeRecord(base, rec, static_cast<uint32_t>(n));
  unlockRing();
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
