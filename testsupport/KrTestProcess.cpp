/*
 * Runs one child process at a time and turns its end into a single integer status. start builds
 * the environment and argument arrays, redirects the standard streams and spawns; running and stop
 * both reap through the polling loop in wait, which caches the result in status_. A pid can be
 * reaped just once, so status_ is checked before the child is signalled or waited for again.
 * Output goes to files instead of pipes, so the child cannot block on a full pipe and its text can
 * be read while it runs.
 */
#include "KrTestProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "KrTestSandbox.h"

#include <gtest/gtest.h>

extern char** environ;

namespace kr::test {

KrTestProcess::~KrTestProcess() {
  if (pid_ > 0 && !status_) stop(SIGKILL, std::chrono::milliseconds(2000));
}

bool KrTestProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env) {
  if (pid_ > 0 && !status_) stop(SIGKILL, std::chrono::milliseconds(2000));  // never forget a child
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [k, v] : env) {
    if (v) {
      vars[k] = *v;
    } else {
      vars.erase(k);
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  // Pointers are taken only after envStrings is complete, since a growing vector would move the
  // strings they point into.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A new folder for each start, so the text readers see the latest child's output only.
  std::filesystem::path dir = freshDir("proc");
  out_ = dir / "stdout";
  err_ = dir / "stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  status_.reset();
  int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // A failed spawn leaves pid_ unspecified; -1 makes the other methods treat it as no child.
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

bool KrTestProcess::running() {
  if (pid_ <= 0 || status_) return false;
  return !wait(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> KrTestProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (r < 0) return std::nullopt;
    // Checked after waitpid, so a zero timeout still polls once, as running needs.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    struct timespec ts {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

std::optional<int> KrTestProcess::stop(int sig, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  if (status_) return status_;
  kill(pid_, sig);
  if (auto s = wait(timeout)) return s;
  kill(pid_, SIGKILL);
  return wait(std::chrono::milliseconds(5000));
}

std::string KrTestProcess::stdoutText() const { return readFile(out_); }
std::string KrTestProcess::stderrText() const { return readFile(err_); }

std::string runToEnd(const std::filesystem::path& program, const std::vector<std::string>& args, int* status,
                     const std::map<std::string, std::optional<std::string>>& env,
                     std::chrono::milliseconds timeout) {
  // On time-out p's destructor kills the child on return.
  KrTestProcess p;
  const bool started = p.start(program, args, env);
  EXPECT_TRUE(started) << program;
  *status = started ? p.wait(timeout).value_or(-1) : -1;
  return p.stdoutText();
}

}  // namespace kr::test
