// Running processes as /proc shows them (Linux only, no Qt).
//
// The lists and look-ups report processes of the calling user only, except
// the all-users walk (listAllProcesses, findAllByCommandName). A process
// counts as running while its /proc entry exists and it is neither a zombie
// nor dead. Its name is the file name of its executable (/proc/<pid>/exe), or
// of argv[0] for the processes whose executable cannot be read (another
// user's, as a rule); comm is never used to find a process (cut at 15
// characters). A process whose /proc entry cannot be read, or vanishes while
// it is read, is left out of every list. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kr::process {

struct KrProcInfo {
  pid_t pid = 0;
  uid_t uid = 0;            // real user id
  char state = '?';         // the state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...)
  pid_t ppid = 0;           // the parent's pid (field 4 of /proc/<pid>/stat)
  uint64_t startTime = 0;   // clock ticks after boot: tells a reused pid apart
  std::string executable;   // readlink of /proc/<pid>/exe, " (deleted)" removed; may be empty
  std::string argv0;        // first word of /proc/<pid>/cmdline; may be empty
  std::string statName;     // the name field of /proc/<pid>/stat (comm, at most 15 characters):
                            // what a zombie, whose cmdline is empty, can still be listed by
  bool isZombie() const { return state == 'Z' || state == 'X' || state == 'x'; }
  // File name of the executable, else of argv[0].
  std::string name() const;
};

// Reads one process. 0, or an errno (ESRCH when there is no such process,
// EACCES when it cannot be read).
int readProcInfo(pid_t pid, KrProcInfo* out);

// True while `pid` exists, belongs to this user and is not a zombie.
bool isRunning(pid_t pid);

// The running processes of this user, in ascending start time (then pid).
std::vector<KrProcInfo> listUserProcesses();

// The running processes of this user whose executable's file name or argv[0]'s
// file name equals `name`, in start order. A script started through its "#!"
// line runs as its interpreter (exe and argv[0] name the interpreter), so it is
// found under the interpreter's name, not its own.
std::vector<KrProcInfo> findByName(const std::string& name);
// The first one's pid, or 0.
pid_t findFirstByName(const std::string& name);

// The running processes of this user whose parent is `pid`, in start order.
std::vector<pid_t> childrenOf(pid_t pid);

// True when `info` goes by the command name `name`: the file name of its
// executable or of its argv[0] equals `name` exactly (never the cut comm).
bool hasCommandName(const KrProcInfo& info, const std::string& name);

// Every process /proc shows, of any user, zombies included (isZombie() tells
// them), in ascending start time (then pid), into *out. 0, or the errno of
// opening /proc (then *out is empty). Processes that cannot be read or vanish
// during the walk are left out.
int listAllProcesses(std::vector<KrProcInfo>* out);

// The running processes of any user (zombies left out) that go by the command
// name `name` (hasCommandName), in start order; empty when /proc cannot be read.
std::vector<KrProcInfo> findAllByCommandName(const std::string& name);

// The file name part of a path ("/a/b/c" -> "c").
std::string baseName(const std::string& path);

}  // namespace kr::process
