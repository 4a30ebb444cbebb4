// wifiwatchd run by a test: its own root folder (KR_ROOT) and recording
// layers, started through the real program, which forks and detaches. The
// test process is a child subreaper, so the detached daemon becomes its child:
// it is found by its executable in /proc, steered with kill(), reaped for its
// exit status and always ended when the fixture goes (SIGTERM, then SIGKILL).
// The daemon closes its standard streams, so everything is read back from
// its trace file (written on SIGHUP), its flag files and the layers' logs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScnTestLayers.h"

namespace scn::test {

using namespace std::chrono_literals;

// One line of the trace file: its time stamp in seconds and its text.
struct TraceLine {
  double time = 0;
  std::string text;
};

// The layers' scripts, logs and events come from ScnTestLayers.
class WifiwatchdChild : public ScnTestLayers {
 public:
  WifiwatchdChild();
  ~WifiwatchdChild();
  WifiwatchdChild(const WifiwatchdChild&) = delete;
  WifiwatchdChild& operator=(const WifiwatchdChild&) = delete;

  // A fixed path ("/tmp/scanner/app/...") below this daemon's root.
  std::filesystem::path path(const std::string& fixed) const;
  void writeIni(const std::string& text) const;

  // Runs the program and waits for the starting process to end; true when
  // it ended. With `expectDaemon`, also finds the detached daemon.
  bool start(bool expectDaemon = true);
  std::optional<int> launcherStatus() const { return launcherStatus_; }
  pid_t daemonPid() const { return daemon_; }
  bool signal(int sig) const;

  // Sends SIGHUP and returns the trace file it makes (empty after 5 s
  // without one). Each write empties the daemon's ring.
  std::string writeTrace();
  // SIGTERM (SIGKILL after `timeout`); the daemon's exit status, or 128 +
  // the signal that ended it.
  std::optional<int> stop(std::chrono::milliseconds timeout = 5000ms);

 private:
  std::filesystem::path root_;
  std::optional<int> launcherStatus_;
  pid_t daemon_ = -1;
  std::optional<int> daemonStatus_;
};

std::vector<TraceLine> traceLines(const std::string& traceFile);
// The first line whose text contains `part`, from index `from` on.
std::optional<size_t> findLine(const std::vector<TraceLine>& lines, const std::string& part, size_t from = 0);
// The value of "<key>=" in a layer log line.
std::string field(const std::string& line, const std::string& key);

}  // namespace scn::test
