/*
 * Computes Linux folder paths from the environment, creates them on demand and rewrites macOS
 * paths onto them. root() is read afresh on each call: when it is set, homeDir(), xdg() and path()
 * build below it and pass over HOME, TMPDIR and the XDG variables. ensure() takes its path from
 * path(), creates it with makeDirs() and, for the two per-user folders, has checkPrivateFolder()
 * verify what is there. mapMacPath() also relies on path(), so both lookups agree.
 */
#include "KrFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kr::folders {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

// Callers append "/name", so trailing slashes go; the size test keeps a lone "/" from becoming
// empty.
std::string stripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string uidText() { return std::to_string(static_cast<unsigned long>(getuid())); }

std::string homeDir() {
  std::string r = root();
  if (!r.empty()) return r + "/home";
  std::string h = env("HOME");
  if (!h.empty()) return stripSlash(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return stripSlash(pw->pw_dir);
  return "/";
}

// An XDG base folder: ignored under KR_ROOT, and only taken when absolute.
std::string xdg(const char* var, const char* fallbackBelowHome) {
  if (root().empty()) {
    std::string v = env(var);
    if (!v.empty() && v[0] == '/') return stripSlash(v);
  }
  return homeDir() + "/" + fallbackBelowHome;
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

std::string root() {
  std::string r = env("KR_ROOT");
  if (r.empty()) return r;
  return stripSlash(r);
}

std::string path(Folder f) {
  const std::string r = root();
  switch (f) {
    case Folder::Home:
      return homeDir();
    case Folder::UserPreferences:
      return xdg("XDG_CONFIG_HOME", ".config") + "/korrivan/Preferences";
    case Folder::UserLogs:
      return xdg("XDG_STATE_HOME", ".local/state") + "/korrivan/Logs";
    case Folder::UserCaches:
      return xdg("XDG_CACHE_HOME", ".cache") + "/korrivan";
    case Folder::UserApplicationSupport:
      return xdg("XDG_DATA_HOME", ".local/share") + "/korrivan/Application Support";
    case Folder::LocalApplicationSupport:
      return r + KR_LOCAL_DOMAIN_DIR + "/Application Support";
    case Folder::TemporaryItems: {
      std::string base = r.empty() ? env("TMPDIR") : r + "/tmp";
      if (base.empty() || base[0] != '/') base = "/tmp";
      // The uid keeps users who share /tmp apart: uid 1000 gets /tmp/korrivan-1000/TemporaryItems.
      return stripSlash(base) + "/korrivan-" + uidText() + "/TemporaryItems";
    }
    case Folder::PrivateTmp:
      return r + "/tmp";
    case Folder::Applications:
      return r + KR_INSTALL_PREFIX;
    case Folder::Runtime: {
      std::string base;
      if (!r.empty()) {
        base = r + "/run";
      } else {
        base = env("XDG_RUNTIME_DIR");
        // ensure() recognises this fallback by its "korrivan-" start, so the two must change
        // together.
        if (base.empty() || base[0] != '/') base = "/tmp/korrivan-run-" + uidText();
      }
      return stripSlash(base) + "/korrivan";
    }
  }
  return homeDir();
}

int makeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty()) return EINVAL;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Collects each prefix that ends at a slash or at the end of the path, parents first: "/a/b"
  // gives "/a", then "/a/b". The empty text before a leading slash is passed over.
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!cur.empty()) parts.push_back(cur);
    }
    if (i < dir.size()) cur.push_back(dir[i]);
  }
  for (const std::string& p : parts) {
    if (stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      continue;
    }
    // EEXIST is accepted because another process may make the folder between stat() and mkdir().
    // The umask can still clear bits of `mode`.
    if (mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// Checked and narrowed through one descriptor opened without following a
// link, so the folder changed is the folder checked.
int checkPrivateFolder(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link as the last component fails with ELOOP or ENOTDIR; both are reported as EPERM.
  if (fd < 0) return (errno == ELOOP || errno == ENOTDIR) ? EPERM : errno;
  struct stat st {};
  int err = 0;
  // Ownership is tested before the mode is touched, so another user's folder keeps its rights. The
  // 0700 mask only removes bits: 0755 becomes 0700 and 0550 becomes 0500.
  if (fstat(fd, &st) != 0) err = errno;
  else if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) err = EPERM;
  else if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0) err = errno;
  close(fd);
  return err;
}

int ensurePrivateFolder(const std::string& dir) {
  if (int err = makeDirs(dir, 0700)) return err;
  return checkPrivateFolder(dir);
}

int openOwnFile(const std::string& path, int flags, bool narrowTo0600) {
  // O_NONBLOCK: a FIFO or device at the name never makes the open wait.
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  int err = 0;
  // The checks use the open descriptor, so a rename of the path meanwhile cannot change which file
  // is checked. Narrowing sets an exact mode: 0644 and 0400 both end as 0600.
  if (fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) err = EPERM;
  else if (narrowTo0600 && (st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) err = errno;
  if (err != 0) {
    close(fd);
    // close() may overwrite errno, so the saved error is put back after it.
    errno = err;
    return -1;
  }
  return fd;
}

int ensure(Folder f, std::string* out) {
  std::string p = path(f);
  if (out) *out = p;
  if (f != Folder::Runtime && f != Folder::TemporaryItems) return makeDirs(p, 0700);
  // The per-user base below a shared /tmp ("korrivan-<uid>", "korrivan-run-<uid>")
  // is the folder another user could have made first: check it before
  // creating anything inside it.
  const std::string parent = p.substr(0, p.rfind('/'));
  // A prefix test on the parent's last component: /tmp/korrivan-1000 is checked, while
  // /run/user/1000 is left alone.
  if (parent.substr(parent.rfind('/') + 1).rfind("korrivan-", 0) == 0) {
    if (int err = makeDirs(parent, 0700)) return err;
    if (int err = checkPrivateFolder(parent)) return err;
  }
  return ensurePrivateFolder(p);
}

// True when a path has a ".." component (which could climb out of its folder).
static bool hasParentComponent(const std::string& p) {
  // Whole components are compared, so "a..b" and "..c" pass while the end of "a/.." is caught.
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (p.compare(start, (slash == std::string::npos ? p.size() : slash) - start, "..") == 0 &&
        (slash == std::string::npos ? p.size() : slash) - start == 2)
      return true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return false;
}

std::string mapMacPath(const std::string& in) {
  if (hasParentComponent(in)) return {};
  struct Prefix {
    const char* mac;
    Folder folder;
  };
  static const Prefix userPrefixes[] = {
      {"/Library/Preferences", Folder::UserPreferences},
      {"/Library/Logs", Folder::UserLogs},
      {"/Library/Caches", Folder::UserCaches},
      {"/Library/Application Support", Folder::UserApplicationSupport},
  };
  auto mapRest = [](const std::string& rest, const char* mac, Folder folder, std::string* out) {
    const std::string m(mac);
    // The added slash keeps longer names from matching: "/Library/Caches/x" maps,
    // "/Library/CachesOld" does not.
    if (rest == m || startsWith(rest, m + "/")) {
      *out = path(folder) + rest.substr(m.size());
      return true;
    }
    return false;
  };
  std::string out;
  std::string rest;
  const std::string home = homeDir();
  if (startsWith(in, "~/") || in == "~") {
    rest = in.substr(1);
  } else if (startsWith(in, home + "/")) {
    rest = in.substr(home.size());
  }
  if (!rest.empty()) {
    for (const Prefix& p : userPrefixes)
      if (mapRest(rest, p.mac, p.folder, &out)) return out;
    // A home path under none of the table's prefixes stays below home, so "~/Documents/a" becomes
    // home plus "/Documents/a".
    return home + rest;
  }
  if (mapRest(in, "/Library/Application Support", Folder::LocalApplicationSupport, &out)) return out;
  if (mapRest(in, "/private/tmp", Folder::PrivateTmp, &out)) return out;
  if (mapRest(in, "/tmp", Folder::PrivateTmp, &out)) return out;
  if (mapRest(in, "/Applications", Folder::Applications, &out)) return out;
  return in;
}

void confineEnvironmentToRoot() {
  const std::string r = root();
  if (r.empty()) return;
  // These values repeat the layout that homeDir() and path() use under a root, so a change there
  // is needed here too. setenv() must not run while other threads read the environment.
  const std::string home = r + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("TMPDIR", (r + "/tmp").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  const std::string run = r + "/run";
  makeDirs(run, 0700);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
}

}  // namespace kr::folders
