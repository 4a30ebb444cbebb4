// The simulator's sockets: the device socket the host's USB layer connects to
// (one thread per connection, every connection served by the one device) and
// the control socket through which tests change faults and answers while the
// simulator runs. Each socket is bound under a temporary name, listening, and
// then renamed into place, so a socket file that exists accepts connections.
// On stop both files are removed (only when they are still ours), every
// connection is shut down and every thread joined.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimCommands.h"
#include "SimDevice.h"
#include "SimFrameLog.h"
#include "SimPacer.h"

namespace krsim {

class SimServer {
 public:
  SimServer(SimDevice& device, SimCommands& commands, SimFrameLog& log);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Binds the control socket, then the device socket. 0, or an errno with
  // `error` describing the step.
  int start(const std::string& devicePath, const std::string& controlPath, std::string& error);
  // Serves until stop() or the device vanishes; then tears everything down.
  void run();
  // Async-signal-safe: asks run() to end.
  void stop();
  // Bulk pipes carry at most this many bytes per second (0, the default:
  // unlimited). Set before start().
  void setBulkRate(uint64_t bytesPerSecond) { pacer_.setRate(bytesPerSecond); }
  // Control lines another part of the simulator takes first (the network
  // personality): its answer, or nullopt to leave the line to the device.
  // Set before start().
  using ControlHook = std::function<std::optional<std::string>(const std::string& verb,
                                                               const std::vector<std::string>& words)>;
  void setControlHook(ControlHook hook) { controlHook_ = std::move(hook); }

 private:
  struct Link {
    int fd = -1;
    int conn = 0;  // device connections: c<conn> of the log; 0 for control connections
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  void serveDevice(Link* link, int conn);
  void serveControl(Link* link);
  std::string control(const std::string& line, bool& stopAfter);
  bool sendReply(int fd, const Reply& r);
  void closeLink(Link* link);
  // False once the host has closed device connection `conn` (or it is gone).
  bool connectionOpen(int conn);
  void removeSocketFiles();
  void reapFinished();

  SimDevice& device_;
  SimCommands& commands_;
  SimFrameLog& log_;
  SimPacer pacer_;
  int deviceFd_ = -1, controlFd_ = -1;
  std::string devicePath_, controlPath_;
  ino_t deviceIno_ = 0, controlIno_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex filesMutex_;
  std::mutex linksMutex_;
  std::list<Link> links_;
  int nextConn_ = 1;
  ControlHook controlHook_;
};

}  // namespace krsim
