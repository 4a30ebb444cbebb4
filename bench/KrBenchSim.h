// The simulated scanner as a benchmark's child process: started with its
// standard output to /dev/null or a file, waited for until it is ready, and
// stopped and reaped at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kr::bench {

// Starts the simulator `args[0]` with `args`, plus "--rate <rate>" (bytes
// per second on its bulk pipes) when `rate` is not 0, its standard output to
// the file `out` (created or emptied). The child's process id, or -1 when it
// cannot be started.
inline pid_t startSimulator(std::vector<std::string> args, uint64_t rate, const std::string& out = "/dev/null") {
  if (args.empty()) return -1;
  if (rate) args.insert(args.end(), {"--rate", std::to_string(rate)});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Calls `open` (0 on success) every 20 ms until it succeeds or 10 s have passed.
template <class Open>
void openWhenPresent(Open open) {
  const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (open() != 0 && std::chrono::steady_clock::now() < waitEnd)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Calls `ready` every 20 ms until it holds (true), the simulator `pid` exits
// (false; it is reaped and `pid` becomes -1) or `bound` has passed (false).
template <class Ready>
bool waitForSimulator(pid_t& pid, std::chrono::milliseconds bound, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Stops a simulator that startSimulator started and reaps it.
inline void stopSimulator(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace kr::bench
