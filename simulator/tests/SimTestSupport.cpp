/*
 * Talks to the simulator as a test would: it builds little-endian request frames, sends them over
 * a Unix stream socket and cuts the replies out of a receive buffer. command() strings several
 * request and reply pairs into one device command, and ScannerLink reduces that to a status byte.
 * SimProcess starts the program inside the sandbox, asks it questions over a second, line-based
 * socket and reads its frame log. The process has to be up before a link connects, so ScannerLink
 * starts it first. Failures in the exchange are mostly reported through ADD_FAILURE, so a test
 * goes on with an empty or false result.
 */
#include "SimTestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "KrTestSandbox.h"

namespace simtest {

fs::path simulatorProgram() { return KR_SCANNER_SIM_PATH; }

// Least significant byte first: 0x0102 becomes 02 01 00 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Needs four bytes from `at` on; at() throws std::out_of_range on a shorter buffer.
uint32_t le32At(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// The CDB starts at offset 19 and has 12 places, which ends exactly at byte 31. A shorter CDB is
// padded with zeros, a longer one is cut.
Bytes commandBlock(const Bytes& cdb) {
  Bytes b(31, 0);
  b[0] = 0x43;
  for (size_t i = 0; i < cdb.size() && i < 12; ++i) b[19 + i] = cdb[i];
  return b;
}

// Numbers go in most significant byte first, unlike in le32(). A resolution of 300 (0x012C) puts
// 01 2C into bytes 2-3 and again into 4-5.
Bytes window(uint8_t id, uint16_t res, uint32_t width, uint32_t length, uint8_t composition) {
  Bytes w(64, 0);
  w[0] = id;
  w[2] = w[4] = uint8_t(res >> 8);
  w[3] = w[5] = uint8_t(res);
  for (int i = 0; i < 4; ++i) {
    // The shift runs 24, 16, 8, 0, so a width of 10200 (0x27D8) fills bytes 14 to 17 with 00 00 27
    // D8; the length follows in 18 to 21.
    w[14 + i] = uint8_t(width >> (24 - 8 * i));
    w[18 + i] = uint8_t(length >> (24 - 8 * i));
  }
  w[25] = composition;
  w[26] = 8;
  return w;
}

// Takes digit pairs without separators. A single digit left at the end is dropped, so "1b2" gives
// just 0x1b; a pair that starts with no hex digit makes std::stoi throw.
Bytes hexBytes(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

LinkClient::~LinkClient() { close(); }

// May be called twice, since fd_ is -1 after the first time. buf_ and closed_ are kept, so
// partialBytes() and peerClosed() still answer afterwards.
void LinkClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LinkClient::connect(const fs::path& socket) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Copying one byte less than the field holds keeps the final zero from the initialiser, so
  // sun_path stays terminated.
  std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
  return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// A stream socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
// closed peer into an error return; SIGPIPE would end the whole test program.
bool LinkClient::sendRaw(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

// The header is 12 bytes: type, endpoint, two zeros, the sequence number at 4 and the payload
// length at 8. Numbering starts at 1, and the number is returned whether or not the write went
// through.
uint32_t LinkClient::send(uint8_t type, uint8_t endpoint, const Bytes& payload) {
  Bytes f = {type, endpoint, 0, 0};
  Bytes s = le32(++seq_), l = le32(uint32_t(payload.size()));
  f.insert(f.end(), s.begin(), s.end());
  f.insert(f.end(), l.begin(), l.end());
  f.insert(f.end(), payload.begin(), payload.end());
  sendRaw(f);
  return seq_;
}

std::optional<Frame> LinkClient::receive(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A frame is complete once header and payload are both there: a length field of 5 needs 17
    // bytes. What follows stays in buf_ for the next call.
    if (buf_.size() >= 12) {
      const size_t len = le32At(buf_, 8);
      if (buf_.size() >= 12 + len) {
        Frame f{buf_[0], buf_[1], buf_[2], le32At(buf_, 4), Bytes(buf_.begin() + 12, buf_.begin() + 12 + long(len))};
        buf_.erase(buf_.begin(), buf_.begin() + 12 + long(len));
        return f;
      }
    }
    // Tested after the buffer, so whole frames that came before the peer closed are still handed
    // out.
    if (closed_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    // Time-out and interruption both go back to the top, where the fixed deadline decides; the
    // total wait is not stretched by retries.
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    uint8_t chunk[1 << 16];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;
      continue;
    }
    buf_.insert(buf_.end(), chunk, chunk + n);
  }
}

// A reply with the wrong sequence number fails the test but is still returned to the caller.
std::optional<Frame> LinkClient::request(uint8_t type, uint8_t endpoint, const Bytes& payload,
                                         std::chrono::milliseconds timeout) {
  const uint32_t seq = send(type, endpoint, payload);
  auto f = receive(timeout);
  if (f && f->seq != seq) ADD_FAILURE() << "reply seq " << f->seq << " for request " << seq;
  return f;
}

// The order is block, data-out, data-in, status, with a reply awaited after each step. The 13-byte
// status read happens even when there is no data phase; its length is left for the caller to
// check.
Bytes LinkClient::command(const Bytes& cdb, size_t inLength, Bytes* dataIn, const Bytes& dataOut) {
  auto done = request(BULK_OUT, kOut, commandBlock(cdb));
  if (!done || done->type != OUT_DONE || done->status != 0) {
    ADD_FAILURE() << "command block not taken";
    return {};
  }
  if (!dataOut.empty()) {
    auto d = request(BULK_OUT, kOut, dataOut);
    if (!d || d->status != 0) ADD_FAILURE() << "data-out refused";
  }
  if (inLength > 0) {
    auto d = request(BULK_IN, kIn, le32(uint32_t(inLength)));
    if (!d || d->status != 0) {
      ADD_FAILURE() << "data-in refused";
      return {};
    }
    if (dataIn) *dataIn = d->payload;
  }
  auto st = request(BULK_IN, kIn, le32(13));
  if (!st || st->type != IN_DATA || st->status != 0) {
    ADD_FAILURE() << "no status block";
    return {};
  }
  return st->payload;
}

bool noReplyPending(LinkClient& link) {
  const uint32_t probe = link.send(DESCRIBE, 0, {});
  auto f = link.receive();
  if (f && f->type == DESCRIPTOR && f->seq == probe) return true;
  ADD_FAILURE() << (f ? "a reply came for seq " + std::to_string(f->seq) : std::string("no answer to DESCRIBE"));
  return false;
}

// SIGKILL keeps a hanging simulator from outliving the test.
SimProcess::~SimProcess() {
  if (proc_.running()) proc_.stop(SIGKILL, 2000ms);
}

fs::path SimProcess::socketPath(const std::string& name) {
  return kr::test::sandboxRoot() / "run/korrivan/usbsim" / (name + ".sock");
}
fs::path SimProcess::controlPath(const std::string& name) {
  return kr::test::sandboxRoot() / "run/korrivan/usbsim/control" / (name + ".sock");
}
fs::path SimProcess::logPath(const std::string& name) {
  return kr::test::sandboxRoot() / "home/.local/state/korrivan/Logs/usbsim" / (name + ".frames.log");
}

// The wait also ends when the process exits, so a crash at startup fails early and not after 10
// seconds. That is why running() is asked again before the socket file and the ping are checked.
bool SimProcess::start(const std::vector<std::string>& args, const std::string& name) {
  name_ = name;
  std::vector<std::string> all = args;
  if (name != "scanner") all.insert(all.begin(), {"--name", name});
  if (!proc_.start(simulatorProgram(), all)) {
    ADD_FAILURE() << "cannot start " << simulatorProgram();
    return false;
  }
  // "ready" comes once both sockets are in place (a stale file may be there before).
  bool up = kr::test::waitUntil(
                [&] { return proc_.stdoutText().find("ready ") != std::string::npos || !proc_.running(); }, 10000ms) &&
            proc_.running() && fs::exists(socketPath(name)) && control("ping") == "ok";
  if (!up) ADD_FAILURE() << "simulator not up: " << proc_.stderrText();
  return up;
}

// Opens a fresh connection for each call. Without a newline before the time-out or close, the text
// received so far is returned as it is.
std::string SimProcess::control(const std::string& line, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, controlPath(name_).c_str(), sizeof a.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return "";
  }
  const std::string msg = line + "\n";
  std::string answer;
  size_t sent = 0;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (answer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // POLLOUT is asked for only while bytes remain; an idle socket is nearly always writable, and
    // poll() would then return at once over and over.
    pollfd p{fd, short(POLLIN | (sent < msg.size() ? POLLOUT : 0)), 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    if ((p.revents & POLLOUT) && sent < msg.size()) {
      ssize_t w = ::send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
      if (w > 0) sent += size_t(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    // Hang-up and error go through recv() too, whose result ends the loop after any remaining text
    // has been read.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char b[256];
      ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      answer.append(b, size_t(n));
    }
  }
  close(fd);
  if (auto nl = answer.find('\n'); nl != std::string::npos) answer.erase(nl);
  return answer;
}

std::vector<std::string> SimProcess::logLines() const {
  std::vector<std::string> out;
  std::istringstream in(kr::test::readFile(logPath(name_)));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> SimProcess::logLinesStarting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& l : logLines())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// Reads the log anew on each try, so a line written before the call counts as well.
bool SimProcess::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  return kr::test::waitUntil(
      [&] {
        for (const std::string& l : logLines())
          if (l.find(text) != std::string::npos) return true;
        return false;
      },
      timeout);
}

// No connection is tried when the start failed. `sim` is declared before `link`, so on destruction
// the link closes before the process is killed.
ScannerLink::ScannerLink(const std::vector<std::string>& args) {
  started_ = sim.start(args) && link.connect(SimProcess::socketPath());
}

// The status is byte 9 of the block. Mind the argument order: data-out comes before data-in here,
// the other way round in command().
int ScannerLink::run(const Bytes& cdb, const Bytes& out, size_t inLength, Bytes* in) {
  const Bytes st = link.command(cdb, inLength, in, out);
  return st.size() == 13 ? st[9] : -1;
}

}  // namespace simtest
