// The simulated scanner with its network personality, as the end-to-end and
// probe tests run it: kr-scanner-sim with --net on free loopback ports inside
// the test's sandbox, its ready line read for the ports it bound, and its
// record of network requests ("get net log") and network state ("get net")
// read back. Header-only, built on the USB tests' KRUSBSim (link
// krusb_sim_support).
//
// By default the simulator's USB device socket lies outside the folder the
// USB layer watches (a private folder of the test), so a manager running
// beside it reaches it only over the network; `usb` true keeps the default
// socket, and the scanner is then attached over USB as well.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KRUSBSimSupport.h"
#include "KrFolders.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace kr::test {

// A UDP socket on a free loopback port, bound while it lives.
class KrUdpPort {
 public:
  KrUdpPort() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~KrUdpPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  KrUdpPort(const KrUdpPort&) = delete;
  KrUdpPort& operator=(const KrUdpPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Whether a UDP port of every local address could be bound now (false: someone holds it).
inline bool udpPortFree(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

// A UDP port that was free on every local address a moment ago; 0 when none
// could be had. Taken below the kernel's ephemeral range (32768 and up), at a
// random place: a port that the kernel hands out to another test's client
// socket meanwhile would keep the program the port is meant for from binding
// it. Falls back to an ephemeral port.
inline uint16_t freeUdpPort() {
  static uint32_t state = static_cast<uint32_t>(::getpid()) * 2654435761u ^
                          static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 64; ++attempt) {
    state = state * 1664525u + 1013904223u;
    const uint16_t port = static_cast<uint16_t>(20000 + (state >> 8) % 12000);
    if (udpPortFree(port)) return port;
  }
  return KrUdpPort().port();
}

// The fields of a "get net" answer by name (reserved, host, hostip, status,
// control, keepalive); empty when the answer is not "ok ...".
inline std::map<std::string, std::string> netFields(const std::string& reply) {
  std::map<std::string, std::string> fields;
  if (reply.rfind("ok ", 0) != 0) return fields;
  std::istringstream in(reply.substr(3));
  for (std::string word; in >> word;) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

// One field of the scanner's "get net" line ("" when absent).
inline std::string netField(const KRUSBSim& sim, const std::string& field) {
  const auto fields = netFields(sim.ask("get net"));
  const auto it = fields.find(field);
  return it == fields.end() ? std::string() : it->second;
}

// Whether the field reaches `value` within `timeout` (the scanner sees a
// closed connection a moment after the computer closed it).
inline bool waitNetField(const KRUSBSim& sim, const std::string& field, const std::string& value,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  return waitUntil([&] { return netField(sim, field) == value; }, timeout);
}

// "get net log": the network requests received so far, oldest first.
inline std::vector<std::string> netLog(const KRUSBSim& sim) {
  std::vector<std::string> entries;
  std::string reply = sim.ask("get net log");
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

// The number after `key` in the simulator's ready line, 0 while there is none.
inline uint16_t readyPort(const std::string& out, const std::string& key) {
  const size_t ready = out.find("ready ");
  if (ready == std::string::npos) return 0;
  const size_t at = out.find(key, ready);
  if (at == std::string::npos) return 0;
  size_t end = at + key.size();
  unsigned long v = 0;
  while (end < out.size() && out[end] >= '0' && out[end] <= '9' && v < 65536) v = v * 10 + (out[end++] - '0');
  return v > 0 && v < 65536 ? static_cast<uint16_t>(v) : 0;
}

struct KrTestNetSimOptions {
  uint16_t notifyPort = 0;         // --net-notify-port (0: the simulator's default)
  bool usb = false;                // the device socket in the watched folder
  std::vector<std::string> extra;  // further options (a script, a model)
};

class KrTestNetSim {
 public:
  using Options = KrTestNetSimOptions;

  // Starts the simulator as device `name` and waits for its ready line with
  // both network ports; false (and a test failure) when it does not come.
  bool start(const std::string& name, const Options& o = {}) {
    std::vector<std::string> args = {"--net", "--net-search-port", "0", "--net-port", "0"};
    if (o.notifyPort) args.insert(args.end(), {"--net-notify-port", std::to_string(o.notifyPort)});
    if (!o.usb) args.insert(args.end(), {"--socket", (freshDir("netsim-usb") / "device.sock").string()});
    args.insert(args.end(), o.extra.begin(), o.extra.end());
    if (!sim_.start(name, args)) return false;
    searchPort_ = readyPort(sim_.stdoutText(), "net-search=");
    controlPort_ = readyPort(sim_.stdoutText(), "net-control=");
    if (searchPort_ == 0 || controlPort_ == 0) {
      ADD_FAILURE() << "kr-scanner-sim is not ready with its network ports: " << sim_.stdoutText()
                    << sim_.stderrText();
      return false;
    }
    return true;
  }
  void stop() { sim_.stop(); }
  bool running() { return sim_.running(); }

  const std::string& name() const { return sim_.name(); }
  uint16_t searchPort() const { return searchPort_; }
  uint16_t controlPort() const { return controlPort_; }
  // "127.0.0.1:<search port>", the search destination of a computer's finder.
  std::string searchDestination() const { return "127.0.0.1:" + std::to_string(searchPort_); }
  // The USB side of the same simulator (its control socket, frame log).
  KRUSBSim& usb() const { return sim_; }

  // One control line; its whole answer ("ok ...", "error ...", "" when none came).
  std::string ask(const std::string& command) const { return sim_.ask(command); }
  // One control line that must answer "ok" (a test failure otherwise).
  bool control(const std::string& command) const { return sim_.control(command); }

  std::map<std::string, std::string> net() const { return netFields(ask("get net")); }
  std::string netField(const std::string& field) const { return kr::test::netField(sim_, field); }
  bool reserved() const { return netField("reserved") == "1"; }

  std::vector<std::string> netLog() const { return kr::test::netLog(sim_); }
  // Entries of the request log whose type is `type` (an entry is "TYPE" or "TYPE:...").
  size_t count(const std::string& type) const {
    size_t n = 0;
    for (const std::string& e : netLog()) n += (e == type || e.rfind(type + ":", 0) == 0) ? 1 : 0;
    return n;
  }

  // The frame log and its lines so far.
  std::filesystem::path frameLogPath() const {
    return std::filesystem::path(kr::folders::path(kr::folders::Folder::UserLogs)) / "usbsim" /
           (name() + ".frames.log");
  }
  std::vector<std::string> frameLog() const { return sim_.frameLog(); }
  std::string stderrText() const { return sim_.stderrText(); }

 private:
  uint16_t searchPort_ = 0, controlPort_ = 0;
  mutable KRUSBSim sim_;
};

}  // namespace kr::test
