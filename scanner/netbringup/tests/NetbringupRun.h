// netbringup run as the real program below its own root, with the recording
// layers, a stand-in "/usr/sbin/wmiconfig" that records its arguments, and
// this test process as child subreaper so that the forked child's exit
// status is collected too.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScnTestLayers.h"

namespace nb::test {

using namespace std::chrono_literals;

// Bound for one whole run (the longest, ten configuration tries, takes ~9 s).
constexpr std::chrono::milliseconds kRunWait = 30000ms;

struct RunResult {
  std::optional<int> parent;  // exit status of netbringup itself
  std::optional<int> child;   // exit status of its forked child (nullopt: none)
  std::chrono::milliseconds parentTime{0};  // from the start until netbringup itself ended
  bool childRanOn = false;    // the child was still running when netbringup itself had ended
};

using scn::test::contains;

// The layers' scripts and logs come from ScnTestLayers.
class NetbringupRun : public scn::test::ScnTestLayers {
 public:
  NetbringupRun();
  ~NetbringupRun();
  NetbringupRun(const NetbringupRun&) = delete;
  NetbringupRun& operator=(const NetbringupRun&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& fixed) const { return root_ / fixed.substr(1); }

  // The device-information store: a configuration text at offset 0.
  void storeConfig(const std::string& text);
  // The stand-in's exit status; removes the stand-in with `present` false.
  void wmiconfig(int exitStatus, bool present = true) const;
  // A stand-in that records its run and then waits until run() has seen
  // netbringup itself end (at most about 20 s), so the child is held.
  void holdingWmiconfig() const;

  // Runs netbringup and collects the parent's and the child's exit statuses.
  RunResult run(const std::vector<std::string>& args = {}, std::chrono::milliseconds timeout = kRunWait);

  // The trace file's texts (time stamps checked and taken off).
  std::vector<std::string> trace() const;
  // Events under netbringup's sources (libctlscan's with `library`).
  std::vector<ctllog_event> events(bool library = false) const;
  // One line per stand-in run: "[argv0][arg1]...".
  std::vector<std::string> wmiconfigRuns() const;
  std::string errText() const { return err_; }

 private:
  std::string oldRoot_;
  std::filesystem::path root_;
  std::string err_;
};

// Trace texts that start with `tag`, a place number and " " + `rest`.
std::vector<std::string> tagged(const std::vector<std::string>& trace, const std::string& tag, const std::string& rest);
// The event record's values (value1, value2, value3).
std::vector<uint32_t> values(const ctllog_event& e);

}  // namespace nb::test
