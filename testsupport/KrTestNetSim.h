// The simulated scanner with its network personality, as the end-to-end and
// probe tests run it: kr-scanner-sim with --net on free loopback ports inside
// the test's sandbox, its ready line read for the ports it bound, its control
// socket for control lines, and its record of network requests ("get net
// log") and network state ("get net") read back. Header-only.
//
// By default the simulator's USB device socket lies outside the folder the
// USB layer watches (a private folder of the test), so a manager running
// beside it reaches it only over the network; `usb` true keeps the default
// socket, and the scanner is then attached over USB as well.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KrFolders.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace kr::test {

struct KrTestNetSimOptions {
  uint16_t notifyPort = 0;         // --net-notify-port (0: the simulator's default)
  bool usb = false;                // the device socket in the watched folder
  std::vector<std::string> extra;  // further options (a script, a model)
};

class KrTestNetSim {
 public:
  using Options = KrTestNetSimOptions;

  KrTestNetSim() = default;
  ~KrTestNetSim() { stop(); }
  KrTestNetSim(const KrTestNetSim&) = delete;
  KrTestNetSim& operator=(const KrTestNetSim&) = delete;

  // Starts the simulator as device `name` and waits for its ready line with
  // both network ports; false (and a test failure) when it does not come.
  bool start(const std::string& name, const Options& o = {}) {
    name_ = name;
    std::vector<std::string> args = {"--name", name, "--net", "--net-search-port", "0", "--net-port", "0"};
    if (o.notifyPort) args.insert(args.end(), {"--net-notify-port", std::to_string(o.notifyPort)});
    if (!o.usb) args.insert(args.end(), {"--socket", (freshDir("netsim-usb") / "device.sock").string()});
    args.insert(args.end(), o.extra.begin(), o.extra.end());
    if (!process_.start(binaryDir() / "bin" / "kr-scanner-sim", args)) {
      ADD_FAILURE() << "kr-scanner-sim did not start";
      return false;
    }
    using namespace std::chrono_literals;
    const bool ready = waitUntil(
        [&] { return portIn("net-control=") != 0 || !process_.running(); }, 15s);
    searchPort_ = portIn("net-search=");
    controlPort_ = portIn("net-control=");
    if (!ready || searchPort_ == 0 || controlPort_ == 0) {
      ADD_FAILURE() << "kr-scanner-sim is not ready with its network ports: " << process_.stdoutText()
                    << process_.stderrText();
      return false;
    }
    return true;
  }
  void stop() {
    using namespace std::chrono_literals;
    if (process_.pid() > 0 && process_.running()) process_.stop(SIGTERM, 5s);
  }
  bool running() { return process_.running(); }

  const std::string& name() const { return name_; }
  uint16_t searchPort() const { return searchPort_; }
  uint16_t controlPort() const { return controlPort_; }
  // "127.0.0.1:<search port>", the search destination of a computer's finder.
  std::string searchDestination() const { return "127.0.0.1:" + std::to_string(searchPort_); }

  // One control line; its whole answer ("ok ...", "error ...", "" when none came).
  std::string ask(const std::string& command) const {
    const std::filesystem::path path = std::filesystem::path(kr::folders::path(kr::folders::Folder::Runtime)) /
                                       "usbsim" / "control" / (name_ + ".sock");
    sockaddr_un addr{};
    if (path.native().size() >= sizeof addr.sun_path) return {};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string line = command + "\n";
      if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char c;
        while (std::chrono::steady_clock::now() < end) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 100) <= 0) continue;
          if (::recv(fd, &c, 1, 0) != 1 || c == '\n') break;
          reply += c;
        }
      }
    }
    ::close(fd);
    return reply;
  }
  // One control line that must answer "ok" (a test failure otherwise).
  bool control(const std::string& command) const {
    const std::string reply = ask(command);
    EXPECT_EQ(reply, "ok") << command;
    return reply == "ok";
  }

  // "get net": its fields by name (reserved, host, hostip, status, control,
  // keepalive); empty when the line did not come.
  std::map<std::string, std::string> net() const {
    std::map<std::string, std::string> fields;
    const std::string reply = ask("get net");
    if (reply.rfind("ok ", 0) != 0) return fields;
    std::istringstream in(reply.substr(3));
    for (std::string word; in >> word;) {
      const size_t eq = word.find('=');
      if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
  }
  bool reserved() const { return net()["reserved"] == "1"; }

  // "get net log": the network requests received so far, oldest first.
  std::vector<std::string> netLog() const {
    std::vector<std::string> entries;
    std::string reply = ask("get net log");
    if (reply.rfind("ok", 0) != 0) return entries;
    reply = reply.size() > 3 ? reply.substr(3) : std::string();
    for (size_t at = 0; at < reply.size();) {
      size_t end = reply.find(" | ", at);
      if (end == std::string::npos) end = reply.size();
      entries.push_back(reply.substr(at, end - at));
      at = end + 3;
    }
    return entries;
  }
  // Entries of the request log whose type is `type` (an entry is "TYPE" or "TYPE:...").
  size_t count(const std::string& type) const {
    size_t n = 0;
    for (const std::string& e : netLog()) n += (e == type || e.rfind(type + ":", 0) == 0) ? 1 : 0;
    return n;
  }

  // The frame log and its lines so far.
  std::filesystem::path frameLogPath() const {
    return std::filesystem::path(kr::folders::path(kr::folders::Folder::UserLogs)) / "usbsim" / (name_ + ".frames.log");
  }
  std::vector<std::string> frameLog() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(frameLogPath()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string stderrText() const { return process_.stderrText(); }

 private:
  // The number after `key` in the ready line, 0 while there is none.
  uint16_t portIn(const std::string& key) const {
    const std::string out = process_.stdoutText();
    const size_t ready = out.find("ready ");
    if (ready == std::string::npos) return 0;
    const size_t at = out.find(key, ready);
    if (at == std::string::npos) return 0;
    size_t end = at + key.size();
    unsigned long v = 0;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9' && v < 65536) v = v * 10 + (out[end++] - '0');
    return v > 0 && v < 65536 ? static_cast<uint16_t>(v) : 0;
  }

  std::string name_;
  uint16_t searchPort_ = 0, controlPort_ = 0;
  mutable KrTestProcess process_;
};

// A UDP port of 127.0.0.1 that was free a moment ago (bound with port 0 and
// read back); 0 when none could be had.
inline uint16_t freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

}  // namespace kr::test
