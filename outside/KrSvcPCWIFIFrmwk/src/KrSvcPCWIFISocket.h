// POSIX socket helpers of the framework: an owning descriptor, a wake-up
// descriptor that ends a thread's poll, a TCP connect with a time-out, and
// bounded sends and message reads. Every wait takes a deadline.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "KrSvcPCWIFIWire.h"

namespace krpcwifi {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// An eventfd that a thread polls beside its sockets; signal() makes it
// readable until clear().
class Wakeup {
 public:
  Wakeup();
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void signal();
  void clear();

 private:
  Fd fd_;
};

// Milliseconds from now to `deadline`, at least 0, for poll().
int msUntil(Clock::time_point deadline);

// IPv4 text to an address; false for anything that is not dotted IPv4.
bool parseIPv4(const std::string& text, in_addr* out);
sockaddr_in makeAddress(in_addr ip, uint16_t port);

// The outcome of socket operations that wait.
enum class IoResult { Ok, Timeout, Closed, Bad, Woken };

// A non-blocking TCP connection to `to`, made within `timeout`. Invalid on
// failure (refused, unreachable or timed out).
Fd connectTcp(const sockaddr_in& to, std::chrono::milliseconds timeout);

// Sends all of `data` on a non-blocking socket before `deadline`.
IoResult sendAll(int fd, const uint8_t* data, size_t size, Clock::time_point deadline);
inline IoResult sendAll(int fd, const Bytes& data, Clock::time_point deadline) {
  return sendAll(fd, data.data(), data.size(), deadline);
}

// Reads from `fd` into `in` until a whole message is there (then `out` has
// it) or `deadline` passes, the peer closes, a bad header arrives or `wake`
// (when not -1) is signalled. A non-zero `idle` lets a long message take
// longer while its bytes keep coming: each read that brings bytes moves the
// deadline to at least `idle` from then.
IoResult readMessage(int fd, Assembler& in, Message* out, Clock::time_point deadline, int wake = -1,
                     std::chrono::milliseconds idle = std::chrono::milliseconds(0));

// One read of what is available into `in` (the socket was reported
// readable): Ok, Closed on end of stream or a reset, Timeout when nothing was
// there after all.
IoResult readSome(int fd, Assembler& in);

// A UDP socket bound to `port` on every local address (0: any free port),
// without address reuse, so a port in use fails. Invalid on failure.
Fd bindUdp(uint16_t port);

}  // namespace krpcwifi
