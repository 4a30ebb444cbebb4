// Folder lookup: the macOS folders the programs ask for, mapped onto Linux.
//
// Plain C++ (no Qt) so that the device layer and the trace log can use it.
// Every folder lies below KR_ROOT when that variable is set; XDG variables and
// HOME are then ignored, so a sandboxed process never escapes its root.
//
//   Home                      KR_ROOT/home, else $HOME, else the password entry
//   UserPreferences           $XDG_CONFIG_HOME/korrivan/Preferences   (~/.config/...)
//   UserLogs                  $XDG_STATE_HOME/korrivan/Logs           (~/.local/state/...)
//   UserCaches                $XDG_CACHE_HOME/korrivan                (~/.cache/...)
//   UserApplicationSupport    $XDG_DATA_HOME/korrivan/Application Support (~/.local/share/...)
//   LocalApplicationSupport   <local domain dir>/Application Support  (computer-wide)
//   TemporaryItems            $TMPDIR/korrivan-<uid>/TemporaryItems  (per user, 0700)
//   PrivateTmp                /tmp
//   Applications              the install prefix
//   Runtime                   $XDG_RUNTIME_DIR/korrivan (per user, 0700; sockets and registry)
//
// path() only computes; ensure() also creates the folder (and its parents)
// with mode 0700 where it is missing. Nothing here throws.
#pragma once

#include <string>

namespace kr::folders {

enum class Folder {
  Home,
  UserPreferences,
  UserLogs,
  UserCaches,
  UserApplicationSupport,
  LocalApplicationSupport,
  TemporaryItems,
  PrivateTmp,
  Applications,
  Runtime,
};

// KR_ROOT without a trailing slash, or "" when it is not set.
std::string root();

// The Linux folder standing for `f`; never empty.
std::string path(Folder f);

// Creates the folder (mode 0700 for each created component) when missing.
// Runtime and TemporaryItems (and their per-user base in a shared /tmp) must
// be real folders owned by this user: a link or another user's folder gives
// EPERM, and group or other rights are removed. Returns 0 on success, else the
// errno of the failing step; `out` (when not null) receives the path either way.
int ensure(Folder f, std::string* out = nullptr);

// Creates `dir` and any missing parents with `mode`. 0 or errno.
int makeDirs(const std::string& dir, unsigned mode = 0700);

// A folder that other users must not reach: `dir` must be a real folder (not
// a link) owned by this user (geteuid); group and other rights on it are
// taken away, its owner's are kept. 0, or an errno (EPERM: a link, not a
// folder, or another user's folder, left unchanged).
int checkPrivateFolder(const std::string& dir);
// makeDirs(dir, 0700), then checkPrivateFolder(dir); the parents are left as they are.
int ensurePrivateFolder(const std::string& dir);

// Opens `path` with `flags` (O_CREAT makes it 0600) as a regular file of this
// user, never following a link and never waiting on a FIFO; with
// `narrowTo0600` its mode becomes exactly 0600. The descriptor is
// close-on-exec and keeps O_NONBLOCK, which changes nothing for a regular file. The descriptor, or -1
// with errno (EPERM: not a regular file of this user, left as it was; ELOOP:
// a link). Nothing is truncated here.
int openOwnFile(const std::string& path, int flags, bool narrowTo0600);

// Maps a macOS path the programs spell out onto its Linux folder:
// "~/Library/Preferences/x" and "<home>/Library/..." forms, "/Library/Application Support/x",
// "/private/tmp/x", "/tmp/x", "/Applications/x". Other paths are returned unchanged;
// a path with a ".." component gives "" (it could climb out of its folder).
std::string mapMacPath(const std::string& macPath);

// When KR_ROOT is set, points HOME, TMPDIR, XDG_RUNTIME_DIR and the XDG base
// variables at their folders below the root (creating the runtime folder 0700),
// so that libraries reading them (Qt among them) stay inside the root too.
// Does nothing without KR_ROOT. Call at the start of main().
void confineEnvironmentToRoot();

}  // namespace kr::folders
