// Pieces the transport and arrival-client tests share, over the fake bus or
// the simulated scanner: the main loop the client posts to, the device
// changes the recording scan controller has seen, and a look at lock files.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class KRUSBDriver;

namespace kr::test {

class KrFakeScanController;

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

// The device changes the controller has seen so far: (connected, transport).
std::vector<std::pair<bool, KRUSBDriver*>> deviceChanges(const KrFakeScanController& controller);

// True when no open file description holds a flock on `path` (or no such file).
bool fileLockFree(const std::string& path);

}  // namespace kr::test
