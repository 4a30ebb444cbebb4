// A child process for the process tests: started with posix_spawn, killed and
// reaped by the destructor at the latest.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KrProcInfo.h"

extern char** environ;

namespace kr::process::test {

class KrChildProcess {
 public:
  // Runs `path` with `args` (argv[0] first).
  KrChildProcess(const std::string& path, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  // Runs `path` with `args` as the user `uid` (group `uid` too): needs root.
  KrChildProcess(uid_t uid, const std::string& path, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (setgid(uid) == 0 && setuid(uid) == 0) execv(path.c_str(), argv.data());
      _exit(127);
    }
    if (pid_ < 0) pid_ = 0;
  }
  ~KrChildProcess() { killAndReap(); }
  KrChildProcess(const KrChildProcess&) = delete;
  KrChildProcess& operator=(const KrChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Kills without reaping: the child stays a zombie until reap().
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  void reap() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  void killAndReap() {
    kill();
    reap();
  }
  // Waits up to 5 s until /proc shows the state letter `state`.
  bool waitForState(char state) const {
    return waitForInfo([&](const KrProcInfo& info) { return info.state == state; });
  }
  // Waits up to 5 s until the child runs `exe` (after its exec).
  bool waitForExecutable(const std::string& exe) const {
    return waitForInfo([&](const KrProcInfo& info) { return info.executable == exe; });
  }
  // Waits up to 5 s until the child's argv[0] is `argv0` (after its exec).
  bool waitForArgv0(const std::string& argv0) const {
    return waitForInfo([&](const KrProcInfo& info) { return info.argv0 == argv0; });
  }

 private:
  // Waits up to 5 s until the child's /proc entry reads and satisfies `holds`.
  template <typename Pred>
  bool waitForInfo(Pred holds) const {
    for (int i = 0; i < 500; ++i) {
      KrProcInfo info;
      if (readProcInfo(pid_, &info) == 0 && holds(info)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t pid_ = 0;
};

}  // namespace kr::process::test
