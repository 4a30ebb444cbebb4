/*
 * Plays the scanner's TCP side with one accepting thread and one serving thread per connection.
 * Each serving thread reads a framed request, records it, wakes the waiting tests, then sends the
 * default answer or the one the test's handler gives. The mutex m_ guards the request list, the
 * handler, the descriptors and the current session, and is also held while sending. An eventfd
 * that is written once and never read ends all the threads.
 */
#include "PcWifiFakeScanner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace pcwifitest {

Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes frame(uint16_t type, uint32_t seq, const Bytes& payload) {
  // The header is 4 + 2 + 2 + 4 + 4 = 16 bytes, and its length field counts the payload alone: a
  // payload of 4 bytes gives a 20-byte message.
  return cat({Bytes{'K', 'R', 'N', 'W'}, be16(type), Bytes{0, 0}, be32(seq), be32(uint32_t(payload.size())), payload});
}

Bytes replyTo(uint16_t type, uint32_t seq, int32_t status, const Bytes& data) {
  // Type 0x0101 becomes 0x8101. The status is part of the payload, so 49 bytes of data are sent
  // with length 53.
  return frame(uint16_t(0x8000 | type), seq, cat({be32(uint32_t(status)), data}));
}

namespace {
// Reads exactly n bytes, waiting at most 10 s for each read and giving up
// when `stopFd` becomes readable.
bool readExact(int fd, int stopFd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int r = ::poll(p, 2, 10000);
    if (r < 0 && errno == EINTR) continue;
    // A timeout counts as failure, and the stop descriptor is looked at before any data, so bytes
    // still waiting cannot delay the shutdown.
    if (r <= 0 || (p[1].revents & POLLIN)) return false;
    const ssize_t k = ::recv(fd, out + got, n - got, 0);
    if (k <= 0) return false;
    got += size_t(k);
  }
  return true;
}

// Each byte is widened before its shift; a plain int would push a byte of 0x80 or more into the
// sign bit.
uint32_t load32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
}  // namespace

FakeScanner::FakeScanner() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  // Any step that fails leaves port_ at 0. The kernel picks the port at bind, so it has to be read
  // back.
  if (listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::listen(listenFd_, 8) == 0 && ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
  // Started last, because the thread uses both descriptors at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeScanner::~FakeScanner() {
  {
    std::lock_guard<std::mutex> lock(m_);
    // Set under the lock, so a connection accepted from now on is closed by acceptLoop() and not
    // added to the lists.
    stopping_ = true;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  const uint64_t one = 1;
  ssize_t w = ::write(stopFd_, &one, sizeof one);
  (void)w;
  // The acceptor goes first: it alone appends to connections_, which must not change during the
  // joins below. The lock is free by now, since serve() takes it on its way out.
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  // Closed only after the joins, so no thread can still use a number the system has given to
  // something else.
  for (int fd : fds_) ::close(fd);
  ::close(listenFd_);
  ::close(stopFd_);
}

void FakeScanner::setHandler(Handler h) {
  std::lock_guard<std::mutex> lock(m_);
  handler_ = std::move(h);
}

bool FakeScanner::sendOnSession(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(m_);
  if (sessionFd_ < 0) return false;
  // Sending under the lock keeps these bytes from landing in the middle of an answer from serve().
  return ::send(sessionFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

void FakeScanner::closeSession() {
  std::lock_guard<std::mutex> lock(m_);
  // Only shut down here: serve() then sees the end of the stream and clears sessionFd_, and the
  // destructor closes the descriptor.
  if (sessionFd_ >= 0) ::shutdown(sessionFd_, SHUT_RDWR);
}

std::vector<Request> FakeScanner::requests() {
  std::lock_guard<std::mutex> lock(m_);
  return requests_;
}

std::vector<Request> FakeScanner::requestsOf(uint16_t type) {
  std::vector<Request> out;
  for (const Request& r : requests())
    if (r.type == type) out.push_back(r);
  return out;
}

bool FakeScanner::waitForRequests(uint16_t type, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_);
  // The condition is tested before waiting, so requests recorded earlier count too.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    size_t n = 0;
    for (const Request& r : requests_) n += r.type == type;
    return n >= count;
  });
}

void FakeScanner::acceptLoop() {
  int next = 1;
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno == EINTR) continue;
    if (p[1].revents & POLLIN) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(m_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    fds_.push_back(fd);
    const int n = next++;
    connections_.emplace_back([this, fd, n] { serve(fd, n); });
  }
}

Answer FakeScanner::defaultAnswer(const Request& r, bool* isSession) {
  switch (r.type) {
    case 0x0101:  // RESERVE: no password, zero nonce and proof
      *isSession = true;
      return {replyTo(r.type, r.seq, 0, cat({Bytes{0}, Bytes(16, 0), Bytes(32, 0)}))};
    case 0x0102:  // RESERVE_PROOF: reserved, token 0x77...
      return {replyTo(r.type, r.seq, 0, cat({be32(0), Bytes(16, 0x77)}))};
    case 0x0001:  // KEEPALIVE
      return {frame(0x8001, r.seq, {})};
    case 0x0103:  // RELEASE
      return {replyTo(r.type, r.seq, 0), true};
    case 0x0201:  // CONTROL_OPEN
      return {replyTo(r.type, r.seq, 0, be32(0))};
    default: return {replyTo(r.type, r.seq, 0)};
  }
}

void FakeScanner::serve(int fd, int connection) {
  for (;;) {
    uint8_t h[16];
    if (!readExact(fd, stopFd_, h, sizeof h)) break;
    const uint32_t len = load32(h + 12);
    // Checked before the resize, so a wild length field cannot cause a huge allocation.
    if (len > 64u * 1024 * 1024) break;
    Request r;
    r.connection = connection;
    r.type = uint16_t(h[4] << 8 | h[5]);
    r.seq = load32(h + 8);
    r.payload.resize(len);
    if (len && !readExact(fd, stopFd_, r.payload.data(), len)) break;
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(m_);
      requests_.push_back(r);
      // A copy, called below without the lock, so a handler may use requests() or sendOnSession().
      handler = handler_;
    }
    // Waiters wake before the answer is sent; a test must not take a recorded request for an
    // answered one.
    cv_.notify_all();
    bool isSession = false;
    // Worked out even when a handler takes over, because it also marks the connection of a RESERVE
    // as the session.
    Answer a = defaultAnswer(r, &isSession);
    if (handler)
      if (std::optional<Answer> mine = handler(r)) a = std::move(*mine);
    std::lock_guard<std::mutex> lock(m_);
    if (isSession) sessionFd_ = fd;
    if (!a.bytes.empty()) {
      ssize_t w = ::send(fd, a.bytes.data(), a.bytes.size(), MSG_NOSIGNAL);
      (void)w;
    }
    if (a.close) {
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  std::lock_guard<std::mutex> lock(m_);
  ::shutdown(fd, SHUT_RDWR);
  // A later RESERVE on another connection may have taken the session over, and that one must stay.
  if (sessionFd_ == fd) sessionFd_ = -1;
}

}  // namespace pcwifitest
