/*
 * Plays the computer's side of the network protocol against a simulator process over loopback.
 * message() puts a 16-byte big-endian head before each payload; TcpClient gathers stream bytes
 * until a whole message is there, while UdpSocket expects one message per datagram. NetSim starts
 * the process, reads the ports from its output and asks for its state over the control channel.
 * reserve() runs the two-step handshake with proofs computed here, and reserveAndOpen() then
 * presents the token on a second connection. Protocol errors are mostly recorded as test failures,
 * and the caller gets an empty or partly filled result.
 */
#include "SimNetTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

namespace simnet {
namespace {

// Returns 0 when the key is missing, which the NetSim constructor takes as "no port". stoul stops
// at the first character that is not a digit, so more text may follow the number.
uint16_t portAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return uint16_t(std::stoul(text.substr(at + key.size())));
}

}  // namespace

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// at() throws on a payload that is too short instead of reading past its end, so callers check the
// size first where a short reply is possible.
uint32_t be32At(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}
uint16_t be16At(const Bytes& b, size_t at) { return uint16_t(b.at(at) << 8 | b.at(at + 1)); }

std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) s += {d[x >> 4], d[x & 15]};
  return s;
}

// Head: magic at 0, type at 4, two zero bytes at 6, seq at 8, payload length at 12. A one-byte
// payload gives 17 bytes, with 1 at index 15.
Bytes message(uint16_t type, uint32_t seq, const Bytes& payload) {
  Bytes m = {'K', 'R', 'N', 'W', uint8_t(type >> 8), uint8_t(type), 0, 0};
  for (const Bytes& part : {be32(seq), be32(uint32_t(payload.size())), payload}) m.insert(m.end(), part.begin(), part.end());
  return m;
}

Bytes hmacSha256(const std::string& key, const Bytes& data) {
  Bytes out(32);
  unsigned int len = 0;
  const unsigned char none = 0;
  // A key of length 0 is passed with a pointer to a real byte. The output is 32 bytes, the size of
  // a SHA-256 digest.
  HMAC(EVP_sha256(), key.empty() ? &none : reinterpret_cast<const unsigned char*>(key.data()), int(key.size()),
       data.data(), data.size(), out.data(), &len);
  return out;
}

Bytes randomBytes(size_t n) {
  Bytes b(n);
  // getrandom may be interrupted or return fewer bytes than asked for; the loop goes on from where
  // it stopped.
  for (size_t got = 0; got < n;) {
    const ssize_t r = getrandom(b.data() + got, n - got, 0);
    if (r > 0) got += size_t(r);
  }
  return b;
}

TcpClient::~TcpClient() { close(); }
TcpClient::TcpClient(TcpClient&& o) noexcept : fd_(o.fd_), seq_(o.seq_), closed_(o.closed_), buf_(std::move(o.buf_)) {
  // Only one object may own the descriptor, or the destructor of the moved-from client would close
  // it under the new owner.
  o.fd_ = -1;
}

TcpClient& TcpClient::operator=(TcpClient&& o) noexcept {
  // Without this test, assigning a client to itself would close its own socket.
  if (this != &o) {
    close();
    fd_ = o.fd_;
    seq_ = o.seq_;
    closed_ = o.closed_;
    buf_ = std::move(o.buf_);
    o.fd_ = -1;
  }
  return *this;
}

void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call harmless, such as the destructor's after an explicit close(). closed_ is
  // left alone: it records that the other end closed.
  fd_ = -1;
}

bool TcpClient::connect(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool TcpClient::sendRaw(const Bytes& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    // MSG_NOSIGNAL turns a write to a connection the scanner has closed into an error; otherwise
    // SIGPIPE could end the whole test program.
    const ssize_t w = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

// Numbers go up by one for each message on a connection. A failed write is not reported here; it
// shows up as a missing reply.
uint32_t TcpClient::send(uint16_t type, const Bytes& payload) {
  sendRaw(message(type, ++seq_, payload));
  return seq_;
}

// Looks at the buffer before the closed flag and the clock, so a message that arrived whole is
// still delivered after the scanner has closed.
std::optional<Msg> TcpClient::receive(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (buf_.size() >= 16) {
      const size_t len = be32At(buf_, 12);
      // One read may bring part of a message or several. An inquiry reply with 100 payload bytes
      // needs 116 in the buffer; whatever follows them stays for the next call.
      if (buf_.size() >= 16 + len) {
        Msg m{be16At(buf_, 4), be32At(buf_, 8), Bytes(buf_.begin() + 16, buf_.begin() + 16 + long(len))};
        EXPECT_EQ(Bytes(buf_.begin(), buf_.begin() + 4), (Bytes{'K', 'R', 'N', 'W'}));
        buf_.erase(buf_.begin(), buf_.begin() + 16 + long(len));
        return m;
      }
    }
    if (closed_ || fd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    // A time-out and an interrupted poll both go round again, and the time check above decides
    // whether to stop.
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    uint8_t chunk[1 << 16];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An error such as a reset counts as closed too.
      closed_ = true;
      continue;
    }
    buf_.insert(buf_.end(), chunk, chunk + n);
  }
}

std::optional<Msg> TcpClient::request(uint16_t type, const Bytes& payload, std::chrono::milliseconds timeout) {
  const uint32_t seq = send(type, payload);
  auto m = receive(timeout);
  // A wrong number fails the test, but the message is still returned; nothing is skipped to look
  // for the right one.
  if (m && m->seq != seq) ADD_FAILURE() << "reply seq " << m->seq << " for request " << seq;
  return m;
}

// Reads and throws away whatever still arrives, so a reply that matters must be received before
// this is called. receive() returns after each message, hence the loop.
bool TcpClient::closedWithin(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!closed_ && std::chrono::steady_clock::now() < end) {
    receive(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    buf_.clear();
  }
  return closed_;
}

UdpSocket::UdpSocket() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the address lets the system choose a free port, and getsockname tells which one it
  // was.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool UdpSocket::sendTo(uint16_t port, const Bytes& d) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == ssize_t(d.size());
}

std::optional<Msg> UdpSocket::receive(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, int(timeout.count())) <= 0) return std::nullopt;
  // Larger than any UDP datagram over IPv4, so none is cut off.
  Bytes b(70000);
  const ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
  // Too short for a head: treated as no message, without a test failure, unlike the check below.
  if (n < 16) return std::nullopt;
  b.resize(size_t(n));
  if (Bytes(b.begin(), b.begin() + 4) != Bytes{'K', 'R', 'N', 'W'} || be32At(b, 12) != b.size() - 16) {
    ADD_FAILURE() << "not one whole message: " << hex(b);
    return std::nullopt;
  }
  return Msg{be16At(b, 4), be32At(b, 8), Bytes(b.begin() + 16, b.end())};
}

// Does not wait: it sees only what has already arrived.
bool UdpSocket::pending() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

std::optional<Record> parseRecord(const Bytes& p) {
  if (p.size() < 109) return std::nullopt;
  Record r;
  // The name ends at the first zero byte or after 64 bytes, so a name that fills the field needs
  // no terminator.
  for (size_t i = 0; i < 64 && p[i]; ++i) r.name += char(p[i]);
  auto part = [&](size_t at, size_t n) { return Bytes(p.begin() + long(at), p.begin() + long(at + n)); };
  r.mac = part(64, 6);
  r.ip = part(70, 4);
  r.port = be16At(p, 74);
  r.host = part(76, 8);
  r.deviceStatus = p[84];
  r.connectStatus = p[85];
  r.hostIp = part(86, 4);
  r.product = part(90, 16);
  r.ifVersion = be16At(p, 106);
  r.passwordSet = p[108];
  return r;
}

NetSim::NetSim(std::vector<std::string> args) {
  // With port 0 the simulator picks its ports, so tests can run side by side; the real numbers are
  // read from its output below.
  args.insert(args.begin(), {"--net", "--net-search-port", "0", "--net-port", "0"});
  if (!sim.start(args)) return;
  const std::string out = sim.process().stdoutText();
  searchPort_ = portAfter(out, " net-search=");
  controlPort_ = portAfter(out, " net-control=");
  started_ = searchPort_ != 0 && controlPort_ != 0;
  if (!started_) ADD_FAILURE() << "no network ports in the ready line: " << out;
}

std::string NetSim::net(const std::string& field) {
  std::istringstream in(control("get net"));
  std::string word;
  in >> word;  // ok
  while (in >> word)
    if (word.rfind(field + "=", 0) == 0) return word.substr(field.size() + 1);
  return "?";
}

std::vector<std::string> NetSim::requestLog() {
  std::string text = control("get net log");
  std::vector<std::string> out;
  if (text.rfind("ok", 0) != 0) {
    ADD_FAILURE() << text;
    return out;
  }
  // Drops "ok" and the space after it; a bare "ok" gives an empty list. "ok RESERVE | KEEPALIVE"
  // becomes two entries, as the separator is 3 characters long.
  text = text.size() > 3 ? text.substr(3) : "";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(" | ", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 3;
  }
  return out;
}

// Returns as soon as a step fails, with the later fields unset. The session stays open in the
// result, so the caller can check whether the scanner closes it.
Reserving NetSim::reserve(const std::string& password, bool proof, uint8_t keepAlive, const Bytes& host) {
  Reserving r;
  r.host = host;
  r.computerNonce = randomBytes(16);
  if (!r.session.connect(controlPort_)) {
    ADD_FAILURE() << "cannot connect to the control port";
    return r;
  }
  Bytes p = host;
  p.push_back(keepAlive);
  p.insert(p.end(), r.computerNonce.begin(), r.computerNonce.end());
  auto reply = r.session.request(RESERVE, p);
  if (!reply || reply->type != (REPLY | RESERVE) || reply->payload.size() < 4) {
    ADD_FAILURE() << "no RESERVE reply";
    return r;
  }
  r.status = int32_t(be32At(reply->payload, 0));
  if (r.status != 0) return r;
  // 4 bytes of status, 1 for passwordSet, a 16-byte nonce and a 32-byte proof.
  if (reply->payload.size() < 53) {
    ADD_FAILURE() << "short RESERVE reply";
    return r;
  }
  r.passwordSet = reply->payload[4];
  r.scannerNonce.assign(reply->payload.begin() + 5, reply->payload.begin() + 21);
  r.scannerProof.assign(reply->payload.begin() + 21, reply->payload.begin() + 53);
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
  };
  const Bytes scannerLabel = {'K', 'R', 'N', 'W', ' ', 's', 'c', 'a', 'n', 'n', 'e', 'r'};
  const Bytes computerLabel = {'K', 'R', 'N', 'W', ' ', 'c', 'o', 'm', 'p', 'u', 't', 'e', 'r'};
  // Each side has its own label and puts the other side's nonce first, so the two proofs differ
  // even with the same password. A mismatch is only noted, and the handshake goes on for the tests
  // that expect one.
  r.scannerProofMatches =
      hmacSha256(password, cat({scannerLabel, r.computerNonce, r.scannerNonce, host})) == r.scannerProof;
  Bytes given = {uint8_t(proof ? 1 : 0)};
  r.computerProof =
      proof ? hmacSha256(password, cat({computerLabel, r.scannerNonce, r.computerNonce, host})) : Bytes(32, 0);
  given.insert(given.end(), r.computerProof.begin(), r.computerProof.end());
  auto done = r.session.request(RESERVE_PROOF, given);
  if (!done || done->type != (REPLY | RESERVE_PROOF) || done->payload.size() < 24) {
    ADD_FAILURE() << "no RESERVE_PROOF reply";
    return r;
  }
  EXPECT_EQ(be32At(done->payload, 0), 0u) << "status of the RESERVE_PROOF reply";
  // Status at 0, result at 4 and the 16-byte token at 8 make the 24 bytes required above.
  r.result = be32At(done->payload, 4);
  r.token.assign(done->payload.begin() + 8, done->payload.begin() + 24);
  return r;
}

// r owns the session connection, which closes when r is destroyed or assigned again, so it has to
// outlive the use of control.
bool NetSim::reserveAndOpen(Reserving& r, TcpClient& control, const std::string& password) {
  r = reserve(password);
  if (r.status != 0 || r.result != 0) {
    ADD_FAILURE() << "reservation refused: status " << r.status << " result " << r.result;
    return false;
  }
  if (!control.connect(controlPort_)) return false;
  auto open = control.request(CONTROL_OPEN, r.token);
  // Status 0 alone does not mean success, since a refused token also gets it; the second word must
  // be 0 as well.
  const bool bound = open && open->payload.size() >= 8 && be32At(open->payload, 0) == 0 && be32At(open->payload, 4) == 0;
  if (!bound) ADD_FAILURE() << "CONTROL_OPEN refused";
  return bound;
}

int32_t statusOf(const std::optional<Msg>& reply) {
  if (!reply || reply->payload.size() < 4) {
    ADD_FAILURE() << "no reply with a status";
    // A value that none of the tests expects, so the caller's comparison fails as well.
    return -999;
  }
  return int32_t(be32At(reply->payload, 0));
}

}  // namespace simnet
