// The simulated scanner's network personality as the manager's tests use it
// (header-only): a free loopback port, the simulator started with --net on
// loopback ports of its own, the scanner found by a real device finder, and
// the fields of its "get net" line.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "KRDevCtlYumboWifi.h"
#include "KRScanControllerTestSupport.h"
#include "KRUSBSimSupport.h"
#include "KrSvcPCWIFIFrmwk.h"
#include "KrTestProcess.h"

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

// A free loopback UDP port (bound, read back and let go), 0 when none.
inline uint16_t freeUdpPort() { return KrUdpPort().port(); }

// Starts `sim` as device `name` at USB location `location` with its network
// personality: searches on `searchPort`, a control port of its own, its
// power-on notice to a port nobody listens on.
inline bool startNetSim(KRUSBSim& sim, const std::string& name, uint32_t location, uint16_t searchPort) {
  return startSimAt(sim, name, location,
                    {"--no-log", "--net", "--net-search-port", std::to_string(searchPort), "--net-port", "0",
                     "--net-notify-port", std::to_string(freeUdpPort())});
}

// The scanner answering on loopback at `searchPort`, as `finder` lists it
// (empty when it does not answer within 10 s; the search destination stays set).
inline KRDevValueMap findNetScanner(KrSvcPCWIFIDeviceFinder& finder, uint16_t searchPort) {
  using namespace std::chrono_literals;
  finder.setSearchDestination("127.0.0.1", searchPort);
  std::vector<KrSvcPCWIFIScannerInfo> list;
  EXPECT_EQ(finder.searchScanner(0, "", 0.2, 10, true), 0);
  const bool heard = waitUntil(
      [&] {
        finder.getSearchScanner(&list);
        return !list.empty();
      },
      10s);
  finder.cancelSearchScanner();
  EXPECT_TRUE(heard) << "the scanner did not answer the search";
  return heard ? KRFoundScannerInfoToMap(list.front()) : KRDevValueMap();
}

// One field of the scanner's "get net" line ("" when absent).
inline std::string netField(const KRUSBSim& sim, const std::string& field) {
  std::istringstream words(sim.ask("get net"));
  std::string word;
  while (words >> word)
    if (word.rfind(field + "=", 0) == 0) return word.substr(field.size() + 1);
  return {};
}

inline bool waitNetField(const KRUSBSim& sim, const std::string& field, const std::string& value) {
  using namespace std::chrono_literals;
  return waitUntil([&] { return netField(sim, field) == value; }, 15s);
}

}  // namespace kr::test
