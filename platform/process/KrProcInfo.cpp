/*
 * Turns the text files under /proc into KrProcInfo records and filters them by user, name or
 * parent. readProcInfo() reads one process; walkProc() calls it for each numbered entry and sorts
 * the result, and the list and find functions are filters over that walk, so they keep its start
 * order. Nothing is cached: each call reads /proc again, and a result may be out of date as soon
 * as it is returned.
 */
#include "KrProcInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kr::process {
namespace {

// Reads a small /proc file whole. 0 or errno.
int readSmallFile(const std::string& path, std::string* out, size_t limit = 64 * 1024) {
  // Reads until end of file, because /proc files report no useful size. The limit is tested before
  // each read, so the text can exceed it by up to one buffer less a byte.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  out->clear();
  char buf[4096];
  while (out->size() < limit) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close() may change errno.
      int e = errno;
      close(fd);
      return e;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return 0;
}

// Name, state letter, parent and start time from /proc/<pid>/stat. The name in
// parentheses may contain spaces and parentheses: fields start after the last ')'.
bool parseStat(const std::string& stat, std::string* name, char* state, pid_t* ppid, uint64_t* startTime) {
  // For "12 (a) b) S 1 ..." the first '(' and the last ')' enclose the name "a) b". The test on
  // close + 2 makes sure a state letter follows.
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size())
    return false;
  name->assign(stat, open + 1, close - open - 1);
  const char* p = stat.c_str() + close + 2;  // field 3: state
  *state = *p;
  // Field 4 is the parent, field 22 the start time.
  char* end = nullptr;
  // Each pass moves p to the start of the next field. In the pass with field == 3 it therefore
  // lands on field 4, the parent, and after the last pass, 21, it stands on field 22.
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return false;
    ++p;
    if (field == 3) *ppid = static_cast<pid_t>(std::strtol(p, &end, 10));
  }
  // strtoull() reports overflow through errno and never clears it, so an old value would look like
  // a failure.
  errno = 0;
  unsigned long long v = std::strtoull(p, &end, 10);
  if (end == p || errno) return false;
  *startTime = v;
  return true;
}

bool parseRealUid(const std::string& status, uid_t* uid) {
  // The leading newline ties the match to the start of a line. The line lists several ids and the
  // real one comes first, so one strtoul(), which skips the tab, is enough.
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  const char* p = status.c_str() + at + 5;
  char* end = nullptr;
  unsigned long v = std::strtoul(p, &end, 10);
  if (end == p) return false;
  *uid = static_cast<uid_t>(v);
  return true;
}

}  // namespace

std::string baseName(const std::string& path) {
  // A path ending in a slash gives an empty name.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string KrProcInfo::name() const { return baseName(executable.empty() ? argv0 : executable); }

int readProcInfo(pid_t pid, KrProcInfo* out) {
  if (pid <= 0 || !out) return EINVAL;
  const std::string dir = "/proc/" + std::to_string(pid);
  // Filled locally and moved to *out at the very end, so a failure leaves the caller's record
  // untouched.
  KrProcInfo info;
  info.pid = pid;
  std::string text;
  int rc = readSmallFile(dir + "/stat", &text);
  // A missing file here means the process ended, perhaps between the two reads, hence ESRCH.
  if (rc) return rc == ENOENT ? ESRCH : rc;
  if (!parseStat(text, &info.statName, &info.state, &info.ppid, &info.startTime)) return EIO;
  rc = readSmallFile(dir + "/status", &text);
  if (rc) return rc == ENOENT ? ESRCH : rc;
  if (!parseRealUid(text, &info.uid)) return EIO;

  char link[PATH_MAX];
  // readlink() does not terminate the text, so the length n is used. Failure is no error: the
  // executable simply stays empty.
  ssize_t n = readlink((dir + "/exe").c_str(), link, sizeof link - 1);
  if (n > 0) {
    info.executable.assign(link, static_cast<size_t>(n));
    // The kernel adds this suffix once the file was unlinked, for instance by an update. Removing
    // it keeps the path comparable with one recorded earlier.
    static const std::string kDeleted = " (deleted)";
    if (info.executable.size() > kDeleted.size() &&
        info.executable.compare(info.executable.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      info.executable.resize(info.executable.size() - kDeleted.size());
    }
  }
  // Arguments are separated by NUL bytes, so c_str() ends the copy after the first one.
  if (readSmallFile(dir + "/cmdline", &text, 4096) == 0) info.argv0 = text.c_str();
  *out = std::move(info);
  return 0;
}

bool isRunning(pid_t pid) {
  KrProcInfo info;
  return readProcInfo(pid, &info) == 0 && info.uid == getuid() && !info.isZombie();
}

namespace {

// Reads every numbered entry of /proc into *out (unreadable or vanished ones
// are skipped), sorted by start time, then pid. 0 or the errno of opendir.
int walkProc(std::vector<KrProcInfo>* out) {
  out->clear();
  DIR* d = opendir("/proc");
  if (!d) return errno;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Skips entries such as "self" that are not a number from start to end.
    if (end == e->d_name || *end || pid <= 0) continue;
    KrProcInfo info;
    if (readProcInfo(static_cast<pid_t>(pid), &info) != 0) continue;
    out->push_back(std::move(info));
  }
  closedir(d);
  std::sort(out->begin(), out->end(), [](const KrProcInfo& a, const KrProcInfo& b) {
    return a.startTime != b.startTime ? a.startTime < b.startTime : a.pid < b.pid;
  });
  return 0;
}

}  // namespace

std::vector<KrProcInfo> listUserProcesses() {
  std::vector<KrProcInfo> all;
  // The result can be ignored: on failure the vector is empty, and so is the list.
  walkProc(&all);
  const uid_t me = getuid();
  std::vector<KrProcInfo> out;
  for (KrProcInfo& p : all)
    if (p.uid == me && !p.isZombie()) out.push_back(std::move(p));
  return out;
}

int listAllProcesses(std::vector<KrProcInfo>* out) {
  if (!out) return EINVAL;
  return walkProc(out);
}

bool hasCommandName(const KrProcInfo& info, const std::string& name) {
  if (name.empty()) return false;
  // Either name will do: a process running /usr/bin/foo with argv[0] "bar" answers to both "foo"
  // and "bar".
  return (!info.executable.empty() && baseName(info.executable) == name) ||
         (!info.argv0.empty() && baseName(info.argv0) == name);
}

std::vector<KrProcInfo> findAllByCommandName(const std::string& name) {
  std::vector<KrProcInfo> all, out;
  if (name.empty() || walkProc(&all) != 0) return out;
  for (KrProcInfo& p : all)
    if (!p.isZombie() && hasCommandName(p, name)) out.push_back(std::move(p));
  return out;
}

std::vector<KrProcInfo> findByName(const std::string& name) {
  std::vector<KrProcInfo> out;
  if (name.empty()) return out;
  for (KrProcInfo& p : listUserProcesses()) {
    if (hasCommandName(p, name)) out.push_back(std::move(p));
  }
  return out;
}

pid_t findFirstByName(const std::string& name) {
  auto found = findByName(name);
  // The list is in start order, so this is the oldest match. 0 cannot be confused with a result,
  // as the walk skips pids below 1.
  return found.empty() ? 0 : found.front().pid;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  // Direct children only; a grandchild has another ppid.
  for (const KrProcInfo& p : listUserProcesses())
    if (p.ppid == pid) out.push_back(p.pid);
  return out;
}

}  // namespace kr::process
