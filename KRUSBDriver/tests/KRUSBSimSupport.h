// The USB tests' side of the simulated scanner: runs kr-scanner-sim inside
// the test's sandbox (KrTestProcess), talks to its control socket and reads
// its frame log; and the main loop the arrival client posts to.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KrTestProcess.h"

namespace kr::test {

class KRUSBSim {
 public:
  KRUSBSim() = default;
  ~KRUSBSim();
  KRUSBSim(const KRUSBSim&) = delete;
  KRUSBSim& operator=(const KRUSBSim&) = delete;

  // Starts the simulator as device `name` with extra options and waits for its
  // "ready" line; false (and a test failure) when it does not come.
  bool start(const std::string& name, const std::vector<std::string>& args = {});
  // Ends it with SIGTERM (its socket file goes away) and waits for the exit.
  void stop();
  bool running() { return process_.running(); }
  // Sends one control command; true when it answered "ok".
  bool control(const std::string& command);
  // The frame log's lines so far.
  std::vector<std::string> frameLog() const;
  // Waits until a frame-log line contains every one of `parts`.
  bool waitForLogLine(const std::vector<std::string>& parts, std::chrono::milliseconds timeout) const;

  const std::string& name() const { return name_; }
  std::filesystem::path socket() const;

 private:
  std::string name_;
  KrTestProcess process_;
};

// The manager's main loop as the tests run it: tasks queue here and the
// test thread runs them.
class KRUSBMainLoop {
 public:
  void post(std::function<void()> task);
  // Runs every queued task (also those queued while running); their count.
  size_t drain();
  // Runs tasks until `pred` holds or `timeout` passes.
  bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

// A 31-byte USB command block around a CDB of 6, 10 or 12 bytes.
std::vector<uint8_t> commandBlock(const std::vector<uint8_t>& cdb);

}  // namespace kr::test
