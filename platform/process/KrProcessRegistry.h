// The registry of running programs by creator code and bundle identifier.
//
// Each registered process has one small property-list file
// "<Runtime>/processes/<pid>.plist" holding its pid, creator code, bundle
// identifier, executable path and start time. An entry counts only while its
// process runs for this user, is not a zombie, runs the registered executable
// (readlink of /proc/<pid>/exe) and has the registered start time; any other
// entry is stale and is removed by the next look-up, so a crashed program never
// blocks the next start. Every operation holds an exclusive flock on
// "<Runtime>/processes/.lock", which makes findOtherOrRegister() atomic across
// processes: of two programs starting at once, exactly one registers and the
// other sees it. The lock is waited for at most kRegistryLockTimeoutMs (a
// stopped process may hold it); then the operation gives ETIMEDOUT, and the
// look-ups find nothing. Every operation first makes sure of the Runtime
// folder through kr::folders::ensure: a link or another user's folder there
// gives its EPERM and nothing is read or written.
//
// Results are 0 or an errno; nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kr::process {

struct KrRegistryEntry {
  pid_t pid = 0;
  uint32_t creator = 0;     // four-character code, 0 for none
  std::string bundleId;
  std::string executable;
  uint64_t startTime = 0;   // as in /proc/<pid>/stat
};

inline constexpr int kRegistryLockTimeoutMs = 10000;
// The wait for the registry lock (tests shorten it); 0 or less restores the default.
void setRegistryLockTimeoutMs(int ms);

// The folder holding the entries (below the Runtime folder).
std::string registryDir();

// Registers `pid` (default: this process) with the executable and start time
// /proc shows for it now. Replaces an earlier entry of the same pid.
int registerProcess(uint32_t creator, const std::string& bundleId, pid_t pid = 0);
// Writes an entry exactly as given (for launchers and tests).
int writeEntry(const KrRegistryEntry& entry);
// Removes the entry of `pid` (default: this process). 0 also when there was none.
int unregisterProcess(pid_t pid = 0);

// The entries that count, in start order; stale entries are removed on the way.
std::vector<KrRegistryEntry> registeredProcesses();

// The first counting entry with `creator` whose pid is not `self`
// (0 means this process), in start order. 0 and *out filled, or ESRCH.
int findOtherWithCreator(uint32_t creator, KrRegistryEntry* out, pid_t self = 0);
// The first counting entry with this bundle identifier. 0 or ESRCH.
int findByBundleId(const std::string& bundleId, KrRegistryEntry* out);
// The counting entry of `pid`. 0 or ESRCH.
int entryForPid(pid_t pid, KrRegistryEntry* out);

// The single-instance check of a program's entry point, in one locked step:
// when another process with `creator` is registered, *otherPid gets its pid and
// nothing is registered; otherwise this process is registered and *otherPid is 0.
// Returns 0 in both cases, else the errno that kept the registry from working.
int findOtherOrRegister(uint32_t creator, const std::string& bundleId, pid_t* otherPid);

}  // namespace kr::process
