// A UDP socket on a loopback address standing in for scanners on the network
// in the framework's tests: it sends notices and announcements, and takes
// SEARCH datagrams.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace pcwifitest {

class UdpPeer {
 public:
  // Bound to `address` at `port` (0: a free port, read back).
  explicit UdpPeer(const char* address = "127.0.0.1", uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (bound_ && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
  }
  ~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }
  bool sendTo(uint16_t port, const std::vector<uint8_t>& b) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == ssize_t(b.size());
  }
  // The kinds of the SEARCH datagrams received until `count` have come
  // (bounded wait).
  std::vector<int> searchKinds(size_t count) {
    std::vector<int> out;
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      uint8_t b[256];
      const ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n == 17 && std::memcmp(b, "KRNW", 4) == 0 && b[4] == 0 && b[5] == 1) out.push_back(b[16]);
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  uint16_t port_ = 0;
};

}  // namespace pcwifitest
