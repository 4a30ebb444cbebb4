// KRUSBLockFile: one of the transport's two locks (device lock, interface
// lock), shared by the threads of the process and by the user's processes.
//
// A lock is a 0600 lock file in the user's 0700 runtime folder
// (kr::folders::ensure(Folder::Runtime)), held with flock, beside an
// in-process flag. The flag makes a second take through the same object busy
// (any thread of the process, which flock alone would let through: a lock on
// the same open file description is merely taken again); flock makes a take
// through any other open file description busy (another transport of the
// process, another process).
//
// A lock file belongs to the device, not to a transport: its name carries the
// USB location the lock is taken for, "<stem>.0x%.8x.lock" (for example
// "krusbd.devicelock.0x14100000.lock"). Every transport and every process of
// the user that works with the scanner at that location (the manager's
// device slots, the probe tool, the Wi-Fi setup tool) takes the same file, so
// they exclude each other on that scanner and never on another one. Numbering
// by transport slot would not: slot numbers are counted per process, so two
// processes would meet on unrelated scanners and miss each other on a shared
// one.
//
// No process unlinks a lock file: it stays for the next holder. A holder that
// dies frees its lock (the kernel drops a flock with the last descriptor of
// its open file description). A lock file that was removed or replaced while
// held by nobody is opened anew on the next take.
//
// tryLock() never waits: callers retry with their own bounds. Results are 0
// or an errno (EWOULDBLOCK: held elsewhere). Thread-safe; nothing throws.
// Not copyable.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class KRUSBLockFile {
 public:
  // `stem`: the first part of the file name ("krusbd.devicelock").
  explicit KRUSBLockFile(const char* stem);
  ~KRUSBLockFile();
  KRUSBLockFile(const KRUSBLockFile&) = delete;
  KRUSBLockFile& operator=(const KRUSBLockFile&) = delete;

  // Makes the runtime folder ready (0700, the user's own): 0 or the errno of
  // ensure(). Until it succeeds every take fails with ENOENT.
  int init();

  // Takes the lock of the device at `location`: 0 when this object holds it
  // now; EWOULDBLOCK when this object (any thread) or another open file
  // description holds it; another errno when the file cannot be used.
  int tryLock(uint32_t location);
  // Releases what this object holds (whatever location it was taken for);
  // 0, also when it holds nothing (then nothing changes). An errno when the
  // release itself fails.
  int unlock();
  bool held() const;

  // The lock file of `location` ("" before init() succeeded).
  std::string path(uint32_t location) const;
  // The file name alone, "<stem>.0x%.8x.lock".
  static std::string fileName(const char* stem, uint32_t location);

 private:
  // Opens (or creates, 0600) the file of `location` into fd_; 0 or an errno.
  int openFile(uint32_t location);
  void closeFile();

  const std::string stem_;
  std::string folder_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  uint32_t fdLocation_ = 0;
  bool held_ = false;
};
