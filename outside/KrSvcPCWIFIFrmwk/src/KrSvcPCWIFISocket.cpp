/*
 * Gives non-blocking IPv4 sockets calls that wait in poll up to a deadline. connectTcp and bindUdp
 * return an owning Fd, empty on failure. sendAll tries the socket first and polls when it is full;
 * readMessage looks for a whole message in the Assembler and, finding none, polls and has readSome
 * add bytes. A Wakeup's descriptor can be given to readMessage to end its wait early.
 */
#include "KrSvcPCWIFISocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace krpcwifi {

namespace {
constexpr size_t kReadChunk = 256 * 1024;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Wakeup::signal() {
  const uint64_t one = 1;
  if (fd_.valid()) {
    ssize_t w = ::write(fd_.get(), &one, sizeof one);
    (void)w;
  }
}

// One read sets the eventfd counter back to 0, so several signals need a single clear. With none
// pending, the non-blocking read returns at once.
void Wakeup::clear() {
  uint64_t v = 0;
  if (fd_.valid()) {
    ssize_t r = ::read(fd_.get(), &v, sizeof v);
    (void)r;
  }
}

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline already past gives 0, so poll checks once without waiting; a negative value would
  // make it wait for ever.
  if (left <= 0) return 0;
  return left > 1000 * 1000 ? 1000 * 1000 : static_cast<int>(left);
}

bool parseIPv4(const std::string& text, in_addr* out) {
  return !text.empty() && ::inet_pton(AF_INET, text.c_str(), out) == 1;
}

sockaddr_in makeAddress(in_addr ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = ip;
  a.sin_port = htons(port);
  return a;
}

Fd connectTcp(const sockaddr_in& to, std::chrono::milliseconds timeout) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {};
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return fd;
  if (errno != EINPROGRESS) return {};
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{fd.get(), POLLOUT, 0};
    const int n = ::poll(&p, 1, msUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    int err = 0;
    socklen_t len = sizeof err;
    // A socket also turns writable when the connection attempt fails, so SO_ERROR has to tell
    // success from refusal.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return {};
    return fd;
  }
}

IoResult sendAll(int fd, const uint8_t* data, size_t size, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the process.
    const ssize_t w = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (w > 0) {
      sent += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::Closed;
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, msUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return IoResult::Timeout;
    if (n < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return IoResult::Closed;
  }
  return IoResult::Ok;
}

IoResult readSome(int fd, Assembler& in) {
  for (;;) {
    uint8_t* room = in.space(kReadChunk);
    const ssize_t r = ::recv(fd, room, kReadChunk, 0);
    if (r > 0) {
      in.commit(static_cast<size_t>(r));
      return IoResult::Ok;
    }
    if (r == 0) return IoResult::Closed;
    if (errno == EINTR) continue;
    // Nothing to read right now, which readMessage and ioLoop treat as a reason to poll again.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult::Timeout;
    return IoResult::Closed;
  }
}

IoResult readMessage(int fd, Assembler& in, Message* out, Clock::time_point deadline, int wake,
                     std::chrono::milliseconds idle) {
  for (;;) {
    switch (in.next(out)) {
      case Assembler::Result::Message: return IoResult::Ok;
      case Assembler::Result::Bad: return IoResult::Bad;
      case Assembler::Result::None: break;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = ::poll(p, wake >= 0 ? 2 : 1, msUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoResult::Closed;
    // Tested before the socket, so a wake-up wins even when data is waiting.
    if (wake >= 0 && (p[1].revents & POLLIN)) return IoResult::Woken;
    if (n == 0) return IoResult::Timeout;
    if (p[0].revents & POLLNVAL) return IoResult::Closed;
    const IoResult r = readSome(fd, in);
    if (r == IoResult::Closed) return r;
    // New bytes can extend the deadline but not shorten it: with 2 s left and idle 5 s it moves to
    // 5 s from now, with 20 s left it stays.
    if (r == IoResult::Ok && idle.count() > 0) deadline = std::max(deadline, Clock::now() + idle);
  }
}

Fd bindUdp(uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {};
  in_addr any{};
  // Listens on all local interfaces; port 0 lets the system pick a free port.
  any.s_addr = htonl(INADDR_ANY);
  const sockaddr_in a = makeAddress(any, port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return {};
  return fd;
}

}  // namespace krpcwifi
