// The network personality's sockets and threads: binding on 127.0.0.1, the
// listener (search answers, accepting connections), each connection's read
// loop with its time-outs, bounded reads, the frame log lines and the
// scanner record. What the messages do is in SimNetSession.cpp and
// SimNetCommands.cpp, the control lines in SimNetControl.cpp.
#include "SimNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "SimAnswer.h"
#include "SimNetWire.h"

namespace krsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFirstMessageMs = 10000;  // a new connection names its role within this
constexpr int kStallMs = 10000;         // a message once begun keeps coming at least this often
constexpr int kDrainMs = 2000;          // an ended connection is read until the peer closes, this long at most
constexpr int kSliceMs = 100;           // waits look at the end flags this often
constexpr int kSendTimeoutS = 10;       // a peer that reads nothing blocks a send this long at most
constexpr size_t kKeptPayload = 64 * 1024;  // payload bytes kept; the rest of a longer one is read and dropped
constexpr size_t kMostConnections = 32;
constexpr size_t kMostRequests = 10000;  // entries of the request log
constexpr size_t kLogBytes = 64;         // payload bytes a frame log line shows
// The last field of the record is the single byte at offset 108.
constexpr size_t kRecordSize = 109;

std::string dotted(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// Returns the descriptor, or -1 with `error` filled and errno still telling the cause. Port 0 lets
// the system choose; getsockname then reads the real port back into `bound`. Only the TCP socket
// listens.
int bindLoopback(int type, uint16_t port, uint16_t& bound, std::string& error) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Lets the control port be bound again while connections of an earlier run are still in
  // TIME_WAIT.
  if (type == SOCK_STREAM) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 16) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // Building the text and closing the socket may change errno, which start() returns to its
    // caller, so it is kept here and put back.
    const int err = errno;
    error = std::string(type == SOCK_STREAM ? "control" : "search") + " port " + std::to_string(port) + ": " +
            std::strerror(err);
    ::close(fd);
    errno = err;
    return -1;
  }
  bound = ntohs(a.sin_port);
  return fd;
}

// The MAC text "XX:XX:XX:XX:XX:XX" as bytes (zeros when it is not one).
std::array<uint8_t, 6> macBytes(const std::string& text) {
  std::array<uint8_t, 6> out{};
  if (text.size() != 17) return out;
  // Pair i starts at 3 * i with its colon two further on: for i = 1 the digits are at 3 and 4, the
  // colon at 5. The last pair has no colon after it.
  for (size_t i = 0; i < 6; ++i) {
    std::vector<uint8_t> b;
    if ((i < 5 && text[3 * i + 2] != ':') || !parseHex(text.substr(3 * i, 2), b)) return {};
    out[i] = b[0];
  }
  return out;
}

}  // namespace

SimNet::SimNet(SimScanner& scanner, SimFrameLog& log, SimNetOptions options)
    : scanner_(scanner), log_(log), options_(options) {}

SimNet::~SimNet() { stop(); }

// On failure the descriptors opened so far stay in their members, and stop() closes them. The
// listener thread starts last, when both sockets and the wake pipe it polls exist.
int SimNet::start(std::string& error) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return errno;
  }
  udpFd_ = bindLoopback(SOCK_DGRAM, options_.searchPort, searchPort_, error);
  if (udpFd_ < 0) return errno;
  tcpFd_ = bindLoopback(SOCK_STREAM, options_.controlPort, controlPort_, error);
  if (tcpFd_ < 0) return errno;
  started_ = true;
  listener_ = std::thread([this] { serveListen(); });
  return 0;
}

// Can be called again, or after a failed start(): threads are joined only when joinable, and
// closed descriptors are set to -1. It must not run on one of the threads it joins.
void SimNet::stop() {
  stopping_ = true;
  // The byte ends the listener's poll at once instead of after its time-out. Nothing reads it, so
  // the pipe stays readable.
  if (wake_[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
  }
  // The listener goes first: it is what adds connections and reaps them, so after this join the
  // list gains no more.
  if (listener_.joinable()) listener_.join();
  std::list<std::shared_ptr<Conn>> all;
  {
    // The list is emptied into a local one under the lock, but the joins come after its release:
    // each connection thread takes connsMutex_ to close its descriptor, and joining with it held
    // would deadlock. The shutdown wakes threads blocked in a read or a send.
    std::lock_guard<std::mutex> g(connsMutex_);
    for (auto& c : conns_)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    all.splice(all.end(), conns_);
  }
  for (auto& c : all)
    if (c->thread.joinable()) c->thread.join();
  {
    std::lock_guard<std::mutex> g(mutex_);
    session_.reset();
    control_.reset();
  }
  for (int* fd : {&udpFd_, &tcpFd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void SimNet::ev(const std::string& text) { log_.line("net ev " + text); }

// Called from the listener thread alone. Connections are moved out under the lock and joined
// without it. `finished` is set with connsMutex_ held, so a thread seen as finished here has
// already let go of that lock and the join is short.
void SimNet::reapFinished() {
  std::list<std::shared_ptr<Conn>> done;
  {
    std::lock_guard<std::mutex> g(connsMutex_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      // Taken before the splice, which moves the node, and with it the iterator, into `done`.
      auto next = std::next(it);
      if ((*it)->finished) done.splice(done.end(), conns_, it);
      it = next;
    }
  }
  for (auto& c : done) c->thread.join();
}

void SimNet::serveListen() {
  while (!stopping_) {
    pollfd fds[3] = {{tcpFd_, POLLIN, 0}, {udpFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The one-second limit makes the loop reap finished connections even when no peer shows up.
    const int n = ::poll(fds, 3, 1000);
    if (n < 0 && errno != EINTR) break;
    if (fds[2].revents) break;
    reapFinished();
    if (fds[1].revents & POLLIN) answerSearch();
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(tcpFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> g(connsMutex_);
    // Ended connections count until they are reaped, which is why reapFinished() runs before the
    // accept. With 32 in the list the next peer is closed without a message.
    if (conns_.size() >= kMostConnections) {
      ev("refused peer=" + dotted(ntohl(peer.sin_addr.s_addr)) + ":" + std::to_string(ntohs(peer.sin_port)) +
         " reason=connections");
      ::close(fd);
      continue;
    }
    // With this set, a send that stays blocked fails, and sendMessage() returns false instead of
    // holding its thread for good.
    const timeval sendTimeout{kSendTimeoutS, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    auto c = std::make_shared<Conn>();
    c->id = nextConn_++;
    c->fd = fd;
    c->peerAddress = ntohl(peer.sin_addr.s_addr);
    c->peerPort = ntohs(peer.sin_port);
    conns_.push_back(c);
    // The thread holds its own reference to the connection, so it stays alive after leaving the
    // list. connsMutex_ is held until the handle is stored; a connection that ends at once
    // therefore cannot be marked finished before there is a thread to join.
    c->thread = std::thread([this, c] { serveConnection(c); });
  }
}

void SimNet::answerSearch() {
  // Larger than any UDP datagram, so none is cut short by the buffer.
  std::vector<uint8_t> buf(net::kHeadSize + 65536);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  // Readiness from poll is no promise that a datagram can still be read, and a blocking call here
  // would stall accepting as well.
  const ssize_t n = ::recvfrom(udpFd_, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return;
  const std::string peer = dotted(ntohl(from.sin_addr.s_addr)) + ":" + std::to_string(ntohs(from.sin_port));
  net::Head h;
  // A datagram that is not a whole search request is dropped without a word.
  if (size_t(n) < net::kHeadSize || !net::parseHead(buf.data(), h) || h.type != net::kSearch || h.length < 1 ||
      size_t(n) < net::kHeadSize + h.length) {
    ev("drop udp from=" + peer + " len=" + std::to_string(n));
    return;
  }
  Message m;
  m.type = h.type;
  m.seq = h.seq;
  m.length = h.length;
  // Bytes after the length given in the head are ignored.
  m.payload.assign(buf.begin() + long(net::kHeadSize), buf.begin() + long(net::kHeadSize + h.length));
  log_.line("net rx SEARCH udp from=" + peer + " len=" + std::to_string(h.length) + describe(h.type, m.payload, false));
  noteRequest(h.type, m, true);
  {
    // Silent mode comes after the logging and the request note, so an unanswered search is still
    // listed. The lock ends with this block because record() takes mutex_ itself, and locking it
    // twice in one thread would deadlock.
    std::lock_guard<std::mutex> g(mutex_);
    if (silent_) return;
  }
  const std::vector<uint8_t> rec = record();
  const std::vector<uint8_t> msg = net::encode(net::kAnnounce, 0, rec);
  log_.line("net tx ANNOUNCE udp to=" + peer + " len=" + std::to_string(rec.size()) + describe(net::kAnnounce, rec, true));
  ::sendto(udpFd_, msg.data(), msg.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), len);
}

// Uses the search socket, so the notice carries the search port as its source. A port given in the
// options wins over the one in the scanner's settings. True means the system took the whole
// datagram, not that anybody received it.
bool SimNet::sendPowerOn() {
  if (!started_) return false;
  const SimScanner::NetRecord r = scanner_.netRecord();
  const uint16_t port = options_.notifyPort ? *options_.notifyPort : uint16_t(r.notificationPort);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const std::vector<uint8_t> rec = record();
  const std::vector<uint8_t> msg = net::encode(net::kPowerOn, 0, rec);
  log_.line("net tx POWER_ON udp to=127.0.0.1:" + std::to_string(port) + " len=" + std::to_string(rec.size()) +
            describe(net::kPowerOn, rec, true));
  return ::sendto(udpFd_, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         ssize_t(msg.size());
}

// Layout: name 0-63, MAC 64-69, address 70-73, control port 74-75, host id 76-83, device status
// 84, reserved flag 85, host address 86-89, product 90-105, interface version 106-107, password
// flag 108. Numbers go high byte first. The caller must not hold mutex_, which is taken here once
// the scanner's own data has been fetched.
std::vector<uint8_t> SimNet::record() {
  const SimScanner::NetRecord r = scanner_.netRecord();
  std::vector<uint8_t> d(kRecordSize, 0);
  // A shorter name is padded by the zeros already there; one of 64 bytes or more fills the field
  // with no zero after it.
  std::copy_n(r.name.begin(), std::min<size_t>(r.name.size(), 64), d.begin());
  const auto mac = macBytes(r.mac);
  std::copy(mac.begin(), mac.end(), d.begin() + 64);
  d[70] = 127, d[71] = 0, d[72] = 0, d[73] = 1;  // the scanner's address: loopback
  // Port 54231 becomes D3 D7.
  d[74] = uint8_t(controlPort_ >> 8), d[75] = uint8_t(controlPort_);
  if (r.hostId) std::copy(r.hostId->begin(), r.hostId->end(), d.begin() + 76);
  else std::fill(d.begin() + 76, d.begin() + 84, 0xff);
  std::copy_n(r.product.begin(), std::min<size_t>(r.product.size(), 16), d.begin() + 90);
  // Tells only whether a password is set.
  d[108] = r.password.empty() ? 0 : 1;
  std::lock_guard<std::mutex> g(mutex_);
  d[84] = deviceStatus_;
  d[85] = reserved_ ? 1 : 0;
  // The shifts run 24, 16, 8, 0, so 0x7f000001 is written as 7F 00 00 01.
  for (int i = 0; i < 4; ++i) d[86 + i] = uint8_t(hostAddress_ >> (24 - 8 * i));
  d[106] = uint8_t(ifVersion_ >> 8), d[107] = uint8_t(ifVersion_);
  return d;
}

// An entry is the type's name, plus ":" and the payload in hex for the two set requests, or the
// first payload byte in decimal for a release. Takes mutex_, so the caller must not hold it.
void SimNet::noteRequest(uint16_t type, const Message& m, bool udp) {
  std::string entry = net::typeName(type, udp);
  if (!udp && (type == net::kSetParams || type == net::kSetPreReadMode))
    entry += ":" + hexOf(m.payload.data(), m.payload.size());
  else if (!udp && type == net::kRelease && !m.payload.empty())
    entry += ":" + std::to_string(m.payload[0]);
  std::lock_guard<std::mutex> g(mutex_);
  // At 10000 entries the oldest one makes room, so the log keeps the latest requests.
  if (requests_.size() >= kMostRequests) requests_.pop_front();
  requests_.push_back(std::move(entry));
}

std::string SimNet::describe(uint16_t type, const std::vector<uint8_t>& p, bool reply) const {
  // Nonces, proofs and tokens never reach the log.
  const std::string hidden = "<redacted>";
  // Without the reply bit, a request and its reply meet the same tests; `reply` tells them apart.
  const uint16_t request = uint16_t(type & ~net::kReplyBit);
  if (request == net::kReserve && !reply && p.size() >= 25)
    return " hostid=" + hexOf(p.data(), 8) + " keepalive=" + std::to_string(p[8]) + " nonce=" + hidden;
  if (request == net::kReserve && reply && p.size() >= 5)
    return " status=" + std::to_string(int32_t(net::be32(p.data()))) + " password=" + std::to_string(p[4]) +
           " nonce=" + hidden + " proof=" + hidden;
  if (request == net::kReserveProof && !reply && p.size() >= 1)
    return " given=" + std::to_string(p[0]) + " proof=" + hidden;
  if (request == net::kReserveProof && reply && p.size() >= 8)
    return " status=" + std::to_string(int32_t(net::be32(p.data()))) + " result=0x" + hexOf(p.data() + 4, 4) +
           " token=" + hidden;
  if (request == net::kControlOpen && !reply) return " token=" + hidden;
  // Reached when a handshake payload is too short for its fields. Its bytes may still be part of a
  // nonce or proof, so only their presence is shown.
  if (request == net::kReserve || request == net::kReserveProof) return p.empty() ? "" : " data=" + hidden;
  if (p.empty()) return "";
  // A payload of 100 bytes shows its first 64, followed by " trunc=1".
  std::string s = " data=" + hexOf(p.data(), std::min(p.size(), kLogBytes));
  if (p.size() > kLogBytes) s += " trunc=1";
  return s;
}

// Two deadlines apply: `idleEnd` until the first byte of the head, then `stallEnd`, which each
// received piece renews. So a slow message may take any time as long as no gap reaches kStallMs.
// Any result other than Message means the connection is to be ended; `m` is then not to be used.
SimNet::ReadEnd SimNet::readMessage(Conn& c, Message& m, int idleMs) {
  uint8_t head[net::kHeadSize];
  size_t got = 0;
  // A negative `idleMs` gives a deadline already passed, but wait() does not look at it in that
  // case.
  auto idleEnd = Clock::now() + std::chrono::milliseconds(idleMs < 0 ? 0 : idleMs);
  auto stallEnd = Clock::now() + std::chrono::milliseconds(kStallMs);
  // Waits for bytes; false with `end` set when the connection is over.
  ReadEnd end = ReadEnd::Closed;
  // Each failing return uses the comma operator: it stores the cause in `end`, then yields false.
  auto wait = [&](bool begun) {
    for (;;) {
      if (stopping_) return end = ReadEnd::Closed, false;
      if (c.ending) return end = ReadEnd::Ending, false;
      const auto now = Clock::now();
      if (!begun && idleMs >= 0 && now >= idleEnd) return end = ReadEnd::TimedOut, false;
      if (begun && now >= stallEnd) return end = ReadEnd::Malformed, false;
      pollfd p{c.fd, POLLIN, 0};
      // Polls in short slices so that `stopping_` and `ending`, set by other threads, are noticed
      // within about 100 ms even on a quiet connection.
      const int r = ::poll(&p, 1, kSliceMs);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return end = ReadEnd::Closed, false;
    }
  };
  // Gives the number of bytes read, 0 when there was nothing after all and the caller should try
  // again, or -1 with `end` set.
  auto readSome = [&](uint8_t* into, size_t want, bool begun) -> ssize_t {
    if (!wait(begun)) return -1;
    const ssize_t n = ::recv(c.fd, into, want, MSG_DONTWAIT);
    if (n == 0) {
      end = ReadEnd::Closed;
      return -1;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return 0;
      end = ReadEnd::Closed;
      return -1;
    }
    stallEnd = Clock::now() + std::chrono::milliseconds(kStallMs);
    return n;
  };
  while (got < net::kHeadSize) {
    // `got > 0` switches from the idle limit to the stall limit once the first byte is in.
    const ssize_t n = readSome(head + got, net::kHeadSize - got, got > 0);
    if (n < 0) return end;
    got += size_t(n);
  }
  net::Head h;
  if (!net::parseHead(head, h)) return ReadEnd::Malformed;
  m.type = h.type;
  m.seq = h.seq;
  m.length = h.length;
  // The head's length is the peer's claim, so at most 64 KiB is allocated for it; `m.length` keeps
  // the full figure.
  m.payload.assign(std::min<size_t>(h.length, kKeptPayload), 0);
  size_t done = 0;
  std::vector<uint8_t> dropped;
  while (done < h.length) {
    ssize_t n;
    if (done < m.payload.size()) {
      n = readSome(m.payload.data() + done, m.payload.size() - done, true);
    } else {
      // The rest must still be read, or the next head would be looked for in the middle of this
      // payload. With a length of 100000, 65536 bytes are kept and 34464 pass through here.
      dropped.resize(std::min<size_t>(h.length - done, kKeptPayload));
      n = readSome(dropped.data(), dropped.size(), true);
    }
    // A peer that closes inside a payload has left a message unfinished, which counts as
    // malformed; a close during the head is reported as Closed.
    if (n < 0) return end == ReadEnd::Closed ? ReadEnd::Malformed : end;
    done += size_t(n);
  }
  return ReadEnd::Message;
}

// Closing a TCP socket with unread input makes the system send a reset, which can destroy a last
// reply before the peer reads it. So the write side is shut first and the input read away.
void SimNet::drain(Conn& c) {
  ::shutdown(c.fd, SHUT_WR);
  // Fixed once and not renewed by incoming data, so a peer that keeps sending cannot hold the
  // thread longer.
  const auto end = Clock::now() + std::chrono::milliseconds(kDrainMs);
  uint8_t buf[4096];
  while (!stopping_ && Clock::now() < end) {
    pollfd p{c.fd, POLLIN, 0};
    const int r = ::poll(&p, 1, kSliceMs);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

bool SimNet::sendMessage(Conn& c, uint16_t type, uint32_t seq, const std::vector<uint8_t>& payload,
                         const std::string& detail) {
  // Replies come from the connection's own thread and events may come from another; the lock keeps
  // the bytes of two messages from mixing and their log lines in sending order.
  std::lock_guard<std::mutex> g(c.writeMutex);
  // Already closed by serveConnection(), which sets -1 under this same lock.
  if (c.fd < 0) return false;
  const bool reply = (type & net::kReplyBit) != 0;
  log_.line("net tx " + net::typeName(type) + " conn=n" + std::to_string(c.id) + " seq=" + std::to_string(seq) +
            " len=" + std::to_string(payload.size()) + (detail.empty() ? describe(type, payload, reply) : detail));
  // The head, then the payload as it stands (image data can be megabytes).
  std::vector<uint8_t> head = net::encode(type, seq, {});
  // The head was encoded for an empty payload; its length field, bytes 12 to 15, is filled in here
  // high byte first.
  head[12] = uint8_t(payload.size() >> 24), head[13] = uint8_t(payload.size() >> 16);
  head[14] = uint8_t(payload.size() >> 8), head[15] = uint8_t(payload.size());
  // The cast only satisfies iovec's type; sendmsg does not write to the buffers.
  iovec iov[2] = {{head.data(), head.size()}, {const_cast<uint8_t*>(payload.data()), payload.size()}};
  size_t left = head.size() + payload.size();
  int first = 0;
  while (left > 0) {
    msghdr mh{};
    mh.msg_iov = iov + first;
    mh.msg_iovlen = size_t(2 - first);
    // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE, which
    // would end the process by default.
    const ssize_t n = ::sendmsg(c.fd, &mh, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Part of the message may be out already, so the stream can no longer be used and the caller
    // has to end the connection.
    if (n <= 0) return false;
    left -= size_t(n);
    // A send may take only part of the data. If it took the head and 100 payload bytes, the first
    // round uses up the head and moves `first` to 1, the second advances the payload's start by
    // 100, and the next sendmsg goes on from there.
    for (size_t k = size_t(n); k > 0 && first < 2;) {
      const size_t take = std::min(k, iov[first].iov_len);
      iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + take;
      iov[first].iov_len -= take;
      k -= take;
      if (iov[first].iov_len == 0) ++first;
    }
    while (first < 2 && iov[first].iov_len == 0) ++first;
  }
  return true;
}

// Shuts only the sending side, so what was already sent still arrives; the connection's thread
// sees `ending` at its next wait and drains. connsMutex_ guards `fd` against being closed between
// the test and the shutdown, so the caller must not hold it.
void SimNet::endConnection(const std::shared_ptr<Conn>& c) {
  c->ending = true;
  std::lock_guard<std::mutex> g(connsMutex_);
  if (c->fd >= 0) ::shutdown(c->fd, SHUT_WR);
}

// Runs as the connection's own thread: reads a message, logs and notes it, answers by the
// connection's role, then picks the wait for the next one. Every way out of the loop leads to the
// common ending below, which releases the reservation and closes the descriptor.
void SimNet::serveConnection(std::shared_ptr<Conn> c) {
  const std::string name = "conn=n" + std::to_string(c->id);
  ev("connect " + name + " peer=" + dotted(c->peerAddress) + ":" + std::to_string(c->peerPort));
  Message m;
  int idle = kFirstMessageMs;
  for (;;) {
    const ReadEnd r = readMessage(*c, m, idle);
    if (r == ReadEnd::Ending) {
      drain(*c);
      ev("close " + name + " reason=ended");
      break;
    }
    if (r == ReadEnd::Closed) {
      ev("close " + name + (stopping_ ? " reason=stop" : " reason=peer"));
      break;
    }
    if (r == ReadEnd::Malformed) {
      ev("close " + name + " reason=malformed");
      break;
    }
    if (r == ReadEnd::TimedOut) {
      const bool session = c->role == Role::Pending || c->role == Role::Reserved;
      ev("close " + name + (session ? " reason=keepalive" : " reason=idle"));
      if (session) {
        // Another thread may have ended the reservation meanwhile, so ownership is tested under
        // the lock. Doing it here records "keepalive" as the reason, where the common ending would
        // give "closed" or "handshake".
        std::lock_guard<std::mutex> g(mutex_);
        if (session_ == c) endReservationLocked("keepalive");
      }
      break;
    }
    log_.line("net rx " + net::typeName(m.type) + " " + name + " seq=" + std::to_string(m.seq) +
              " len=" + std::to_string(m.length) + describe(m.type, m.payload, false));
    noteRequest(m.type, m, false);
    bool silent;
    {
      // The flag is copied and the lock dropped, because the handlers below may send, and mutex_
      // is not to be held while waiting for a peer.
      std::lock_guard<std::mutex> g(mutex_);
      silent = silent_;
    }
    // `why` is read only if `go` ends up false, so each branch sets the reason before it calls its
    // handler.
    bool go = true;
    std::string why = "unexpected";
    if (silent) {
      // Heard and left unanswered.
    } else if (c->role != Role::Fresh && !net::knownRequest(m.type)) {
      // An unknown type does not end a connection that already has a role: the reply carries four
      // zero bytes and the refused type. On a fresh connection the same message falls to the
      // switch and ends it.
      std::vector<uint8_t> p;
      net::putBE32(p, 0);
      net::putBE16(p, m.type);
      go = sendMessage(*c, net::kUnsupported, m.seq, p);
      why = "send";
    } else {
      switch (c->role) {
        case Role::Fresh:
          // A handler fails on a payload too short for its type.
          if (m.type == net::kReserve) why = "malformed", go = onReserve(c, m);
          else if (m.type == net::kControlOpen) why = "malformed", go = onControlOpen(c, m);
          else go = false;
          break;
        case Role::Pending:
          if (m.type == net::kReserveProof) why = "malformed", go = onReserveProof(c, m);
          else go = false;
          break;
        case Role::Reserved:
          // The reply repeats the request's sequence number and has no payload. Any accepted
          // message, not just this one, starts the keep-alive wait anew, since the limit applies
          // to each read.
          if (m.type == net::kKeepAlive) why = "send", go = sendMessage(*c, net::kReplyBit | net::kKeepAlive, m.seq, {});
          else if (m.type == net::kRelease) why = "malformed", go = onRelease(c, m);
          else go = false;
          break;
        case Role::Control: {
          bool bound;
          {
            // The role stays Control after the reservation is over, so the binding is checked for
            // each command. The lock is released before the command runs.
            std::lock_guard<std::mutex> g(mutex_);
            bound = control_ == c;
          }
          // Relies on the command types being numbered without a break from kInquiry to
          // kGetWifiStatus.
          if (!bound || m.type < net::kInquiry || m.type > net::kGetWifiStatus) {
            go = false;
            break;
          }
          const auto reply = command(m.type, m.payload);
          if (!reply) why = "malformed";
          go = reply && sendMessage(*c, uint16_t(net::kReplyBit | m.type), m.seq, *reply);
          break;
        }
      }
      if (!go) ev("close " + name + " reason=" + why + " type=" + net::typeName(m.type));
    }
    if (!go) break;
    // Worked out after the handler, so a role it has just changed counts at once. A control
    // connection may stay quiet without limit; a session connection with a keep-alive of 5 has
    // 5000 ms for its next message.
    idle = c->role == Role::Control ? -1
           : c->role == Role::Fresh ? kFirstMessageMs
                                    : int(c->keepAlive) * 1000;
  }
  {
    // A connection that still holds the session takes the reservation down with it, whatever ended
    // the loop. This block gives mutex_ back before the closing locks are taken.
    std::lock_guard<std::mutex> g(mutex_);
    if (session_ == c) endReservationLocked(c->role == Role::Reserved ? "closed" : "handshake");
    if (control_ == c) control_.reset();
  }
  // Closed under the write lock too: an event sent from another thread never
  // reaches a descriptor that has been closed (or reused).
  std::lock_guard<std::mutex> g(connsMutex_);
  // Waits for a send in progress on another thread; later ones find -1 and return false.
  std::lock_guard<std::mutex> w(c->writeMutex);
  ::close(c->fd);
  c->fd = -1;
  // Set last, with connsMutex_ still held, because reapFinished() joins the thread as soon as it
  // sees this.
  c->finished = true;
}

}  // namespace krsim
