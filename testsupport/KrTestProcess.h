// A child program started by a test: posix_spawn with the test's environment
// (the sandbox root included) plus overrides, standard output and error sent
// to files below the sandbox, and a bounded wait. The destructor kills and
// reaps a child that is still running, so no test leaves a process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kr::test {

class KrTestProcess {
 public:
  KrTestProcess() = default;
  ~KrTestProcess();
  KrTestProcess(const KrTestProcess&) = delete;
  KrTestProcess& operator=(const KrTestProcess&) = delete;

  // Starts `program` with `args` (argv[1..]). `env` entries override or add
  // variables; a value of std::nullopt removes one. A child still running from
  // an earlier start is killed and reaped first. False when spawning fails.
  bool start(const std::filesystem::path& program, const std::vector<std::string>& args = {},
             const std::map<std::string, std::optional<std::string>>& env = {});

  pid_t pid() const { return pid_; }
  bool running();
  // Waits up to `timeout` for the child to end. The exit status (or 128 +
  // signal number) when it ended, std::nullopt on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Sends `sig`, then waits up to `timeout`; kills with SIGKILL after that.
  // The exit status (128 + signal number when killed), std::nullopt when the
  // child could not be reaped at all.
  std::optional<int> stop(int sig, std::chrono::milliseconds timeout);

  std::string stdoutText() const;
  std::string stderrText() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// Runs `program` to its end within `timeout` and returns its standard
// output; `*status` receives the exit status, or -1 when it could not be
// started or did not end in time (a failed start is also a test failure).
std::string runToEnd(const std::filesystem::path& program, const std::vector<std::string>& args, int* status,
                     const std::map<std::string, std::optional<std::string>>& env = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls `pred` every 10 ms until it is true or `timeout` passes.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    struct timespec ts {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace kr::test
