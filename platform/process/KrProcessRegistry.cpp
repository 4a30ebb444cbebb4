/*
 * Keeps one property-list file per registered process and decides which of those files still
 * describe a live one. Public functions take a RegistryLock and then call the helpers ending in
 * Locked, which rely on the caller holding it. Look-ups go through liveEntriesLocked(), which
 * checks each file against /proc and deletes those that no longer match, so reading the registry
 * also tidies it. The lock must not be taken twice in one call chain: a second RegistryLock opens
 * its own descriptor and would wait for the first until the time-out.
 */
#include "KrProcessRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "KrFolders.h"
#include "KrPlistCore.h"
#include "KrProcInfo.h"

namespace kr::process {
namespace {

constexpr const char* kSubdir = "processes";
constexpr const char* kLockName = ".lock";
constexpr const char* kSuffix = ".plist";

// Atomic because one thread may change it while another is constructing a lock.
std::atomic<int> g_lockTimeoutMs{kRegistryLockTimeoutMs};

// Holds the registry's exclusive lock for its lifetime.
class RegistryLock {
 public:
  // A constructor cannot return an error, so failure goes into status_. Callers must check
  // status() before touching any entry; a nonzero value means the lock is not held.
  RegistryLock() {
    // The runtime folder must be this user's own 0700 folder (not a link, not
    // another user's): only then can nobody else make or hold the lock file.
    if ((status_ = folders::ensure(folders::Folder::Runtime)) != 0) return;
    std::string dir = registryDir();
    if ((status_ = folders::makeDirs(dir)) != 0) return;
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which would hold
    // the lock beyond this object's life.
    fd_ = open((dir + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      status_ = errno;
      return;
    }
    // Polled, not blocking: a stopped process of this user may hold the lock forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        status_ = errno;
        return;
      }
      // Tested after a failed attempt, so even a very short time-out tries the lock once.
      if (std::chrono::steady_clock::now() >= deadline) {
        status_ = ETIMEDOUT;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~RegistryLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  int status() const { return status_; }

 private:
  int fd_ = -1;
  int status_ = 0;
};

// The pid is the file name, so registering a pid again replaces its earlier entry.
std::string entryPath(pid_t pid) { return registryDir() + "/" + std::to_string(pid) + kSuffix; }

bool readEntry(const std::string& path, KrRegistryEntry* e) {
  plist::KrPlistDoc doc;
  if (doc.readFile(path) != plist::PlistStatus::Ok || !doc.isDict()) return false;
  auto pid = plist::dictInteger(doc.root(), "pid");
  auto creator = plist::dictInteger(doc.root(), "creator");
  auto start = plist::dictInteger(doc.root(), "startTime");
  auto bundle = plist::dictString(doc.root(), "bundleId");
  auto exe = plist::dictString(doc.root(), "executable");
  // All five keys are required, and the pid must fit before it is narrowed. *e is written only
  // after these checks.
  if (!pid || !creator || !start || !bundle || !exe || *pid <= 0 || *pid > INT32_MAX) return false;
  e->pid = static_cast<pid_t>(*pid);
  e->creator = static_cast<uint32_t>(*creator);
  e->startTime = static_cast<uint64_t>(*start);
  e->bundleId = *bundle;
  e->executable = *exe;
  return true;
}

// Alive, this user's, not a zombie, the same executable, the same start time.
bool counts(const KrRegistryEntry& e) {
  // A pid alone proves little. If pid 500 was registered with start time 1000 and now shows 9000,
  // the number was reused. An exec keeps both pid and start time, and there the changed executable
  // gives it away.
  KrProcInfo info;
  if (readProcInfo(e.pid, &info) != 0) return false;
  return info.uid == getuid() && !info.isZombie() && info.startTime == e.startTime &&
         !info.executable.empty() && info.executable == e.executable;
}

// The counting entries, stale ones removed. Call with the lock held.
std::vector<KrRegistryEntry> liveEntriesLocked() {
  std::vector<KrRegistryEntry> out;
  const std::string dir = registryDir();
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  // Collected first and unlinked after closedir(), so the folder does not change while it is being
  // read.
  std::vector<std::string> stale;
  while (dirent* de = readdir(d)) {
    const std::string name = de->d_name;
    // Other files, the lock file among them, are passed over and not deleted. The length test
    // comes first because size() - 6 would wrap around for a shorter name; 6 is the length of the
    // suffix.
    if (name.size() <= std::char_traits<char>::length(kSuffix) || name[0] == '.' ||
        name.compare(name.size() - 6, 6, kSuffix) != 0) {
      continue;
    }
    KrRegistryEntry e;
    const std::string path = dir + "/" + name;
    // The name must be the one entryPath() would give: a file "007.plist" holding pid 7 is stale,
    // since unregisterProcess(7) would never find it.
    if (!readEntry(path, &e) || name != std::to_string(e.pid) + kSuffix || !counts(e)) {
      stale.push_back(path);
      continue;
    }
    out.push_back(std::move(e));
  }
  closedir(d);
  for (const std::string& p : stale) unlink(p.c_str());
  // readdir() order is arbitrary; sorting makes the first match of a look-up the oldest process.
  std::sort(out.begin(), out.end(), [](const KrRegistryEntry& a, const KrRegistryEntry& b) {
    return a.startTime != b.startTime ? a.startTime < b.startTime : a.pid < b.pid;
  });
  return out;
}

int writeEntryLocked(const KrRegistryEntry& e) {
  if (e.pid <= 0) return EINVAL;
  // The dictionary takes ownership of each node put into it, so the single plist_free() below
  // releases them all.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "pid", plist_new_uint(static_cast<uint64_t>(e.pid)));
  plist_dict_set_item(dict, "creator", plist_new_uint(e.creator));
  plist_dict_set_item(dict, "bundleId", plist_new_string(e.bundleId.c_str()));
  plist_dict_set_item(dict, "executable", plist_new_string(e.executable.c_str()));
  plist_dict_set_item(dict, "startTime", plist_new_uint(e.startTime));
  auto st = plist::writeFileAtomic(dict, entryPath(e.pid), plist::PlistFormat::Xml, 0600);
  plist_free(dict);
  // Any failure to write becomes EIO; the cause is not passed on.
  return st == plist::PlistStatus::Ok ? 0 : EIO;
}

int entryFromProc(uint32_t creator, const std::string& bundleId, pid_t pid, KrRegistryEntry* e) {
  KrProcInfo info;
  int rc = readProcInfo(pid, &info);
  if (rc) return rc;
  // An entry without an executable could never satisfy counts(), so it is refused here instead of
  // being written and removed again.
  if (info.isZombie() || info.executable.empty()) return ESRCH;
  e->pid = pid;
  e->creator = creator;
  e->bundleId = bundleId;
  e->executable = info.executable;
  e->startTime = info.startTime;
  return 0;
}

}  // namespace

// Affects locks constructed from now on; one already waiting has its deadline fixed.
void setRegistryLockTimeoutMs(int ms) { g_lockTimeoutMs.store(ms > 0 ? ms : kRegistryLockTimeoutMs); }

std::string registryDir() { return folders::path(folders::Folder::Runtime) + "/" + kSubdir; }

int registerProcess(uint32_t creator, const std::string& bundleId, pid_t pid) {
  KrRegistryEntry e;
  // Read from /proc before locking, so a process that cannot be described fails without touching
  // the registry.
  int rc = entryFromProc(creator, bundleId, pid > 0 ? pid : getpid(), &e);
  if (rc) return rc;
  RegistryLock lock;
  if (lock.status()) return lock.status();
  return writeEntryLocked(e);
}

int writeEntry(const KrRegistryEntry& entry) {
  // The entry is not compared with /proc here. One that matches no live process is written all the
  // same and goes at the next look-up.
  RegistryLock lock;
  if (lock.status()) return lock.status();
  return writeEntryLocked(entry);
}

int unregisterProcess(pid_t pid) {
  RegistryLock lock;
  if (lock.status()) return lock.status();
  // A missing file is success, so unregistering twice is harmless.
  if (unlink(entryPath(pid > 0 ? pid : getpid()).c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

std::vector<KrRegistryEntry> registeredProcesses() {
  RegistryLock lock;
  // Without the lock the list is empty, which callers cannot tell from an empty registry; the
  // finders then report ESRCH.
  if (lock.status()) return {};
  return liveEntriesLocked();
}

int findOtherWithCreator(uint32_t creator, KrRegistryEntry* out, pid_t self) {
  if (!out) return EINVAL;
  if (self <= 0) self = getpid();
  // The lock is already released while this loop runs, so the answer is a snapshot. Looking here
  // and registering afterwards would let two starting programs miss each other;
  // findOtherOrRegister() closes that gap.
  for (KrRegistryEntry& e : registeredProcesses()) {
    if (e.creator == creator && e.pid != self) {
      *out = std::move(e);
      return 0;
    }
  }
  return ESRCH;
}

int findByBundleId(const std::string& bundleId, KrRegistryEntry* out) {
  // An entry may carry an empty identifier, so searching for one would return an unrelated
  // process.
  if (!out || bundleId.empty()) return EINVAL;
  for (KrRegistryEntry& e : registeredProcesses()) {
    if (e.bundleId == bundleId) {
      *out = std::move(e);
      return 0;
    }
  }
  return ESRCH;
}

int entryForPid(pid_t pid, KrRegistryEntry* out) {
  if (!out || pid <= 0) return EINVAL;
  for (KrRegistryEntry& e : registeredProcesses()) {
    if (e.pid == pid) {
      *out = std::move(e);
      return 0;
    }
  }
  return ESRCH;
}

int findOtherOrRegister(uint32_t creator, const std::string& bundleId, pid_t* otherPid) {
  if (!otherPid) return EINVAL;
  *otherPid = 0;
  KrRegistryEntry me;
  // Our own entry is prepared before the lock is taken. *otherPid is already 0, so it stays 0 on
  // each error return.
  int rc = entryFromProc(creator, bundleId, getpid(), &me);
  if (rc) return rc;
  // Held from the search to the write. If A and B start together and A locks first, A finds nobody
  // and writes its entry; B then gets the lock, sees A's creator code and returns A's pid.
  RegistryLock lock;
  if (lock.status()) return lock.status();
  // The walk: in start order, compare the creator code, skip our own pid.
  for (const KrRegistryEntry& e : liveEntriesLocked()) {
    if (e.creator == creator && e.pid != me.pid) {
      *otherPid = e.pid;
      return 0;
    }
  }
  // Uses the Locked helper because registerProcess() would try to take the lock again.
  return writeEntryLocked(me);
}

}  // namespace kr::process
