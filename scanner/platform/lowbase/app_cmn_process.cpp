// app_cmn_create_process: runs a program by absolute path with posix_spawn
// and waits for it. No shell is involved: the argument vector reaches the
// program exactly as given.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app_cmn_lowbase.h"
#include "scn_layer.h"
#include "scn_root.h"

extern char** environ;

namespace {

constexpr const char* kLayer = "lowbase";

// The argument vector joined by commas, argv[0] as resolved (or as given
// when it could not be resolved).
std::string joinArgs(char** argv, const char* resolved) {
  std::string out;
  if (argv == nullptr) return "(null)";
  for (int i = 0; argv[i] != nullptr; ++i) {
    if (i > 0) out += ',';
    out += (i == 0 && resolved != nullptr && *resolved != '\0') ? resolved : argv[i];
  }
  return out;
}

// Spawns `path` with `argv` and the caller's environment. The child starts
// with an empty signal mask and every signal at its default action, so a
// daemon's blocked or ignored signals do not leak into the program.
long spawnAndWait(const char* path, char** argv, long* status) {
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  rc = posix_spawn(&pid, path, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  int ws = 0;
  pid_t w;
  do {
    w = waitpid(pid, &ws, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) return -1;
  if (WIFEXITED(ws)) {
    *status = WEXITSTATUS(ws);
  } else if (WIFSIGNALED(ws)) {
    *status = 128 + WTERMSIG(ws);
  } else {
    *status = ws;
  }
  return 0;
}

}  // namespace

long app_cmn_create_process(char** argv, const char* reserved1, int* reserved2, long* status) {
  char path[SCN_PATH_MAX_LEN + 1] = "";
  long result = -1;
  long exitStatus = 0;
  int err = 0;
  bool valid = argv != nullptr && argv[0] != nullptr && argv[0][0] == '/' && reserved1 == nullptr &&
               reserved2 == nullptr && status != nullptr;
  int rc = valid ? scn_root_path(argv[0], path, sizeof(path)) : -EINVAL;

  if (scn_layer_recording()) {
    long answer = 0;
    long values[1] = {0};
    int count = 0;
    if (scn_layer_answer_values(kLayer, "app_cmn_create_process", &answer, values, 1, &count)) {
      if (status != nullptr) *status = values[0];
      scn_layer_log(kLayer, "app_cmn_create_process argv=%s -> %ld status=%ld", joinArgs(argv, path).c_str(),
                    answer, values[0]);
      if (answer != 0) errno = EIO;
      return answer;
    }
  }

  if (rc != 0) {
    err = -rc;
  } else {
    result = spawnAndWait(path, argv, &exitStatus);
    if (result == 0) {
      *status = exitStatus;
    } else {
      err = errno;
    }
  }
  if (scn_layer_recording()) {
    if (result == 0) {
      scn_layer_log(kLayer, "app_cmn_create_process argv=%s -> 0 status=%ld", joinArgs(argv, path).c_str(),
                    exitStatus);
    } else {
      scn_layer_log(kLayer, "app_cmn_create_process argv=%s -> -1 errno=%d", joinArgs(argv, path).c_str(), err);
    }
  }
  if (result != 0) errno = err;
  return result;
}
