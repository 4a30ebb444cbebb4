// A scripted stand-in for the scanner's TCP side, for the tests that need
// replies the simulated scanner never gives (malformed, hostile, out of
// order). Its framing is written here from PROTOCOL.md and shares nothing
// with the framework's codec.
//
// It listens on 127.0.0.1 (a free port). Every request is recorded; a test's
// handler may answer it with any bytes, else the default answers apply: a
// reservation without a password, CONTROL_OPEN accepted, KEEPALIVE and
// RELEASE answered (the session then closed), any other request answered
// with status 0 and no data.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pcwifitest {

using Bytes = std::vector<uint8_t>;

Bytes be16(uint16_t v);
Bytes be32(uint32_t v);
Bytes cat(std::initializer_list<Bytes> parts);
// One message: the 16-byte header (magic, type, 0, sequence, length) and the payload.
Bytes frame(uint16_t type, uint32_t seq, const Bytes& payload);
// A reply: the request's type with bit 15, its sequence, the status and `data`.
Bytes replyTo(uint16_t type, uint32_t seq, int32_t status, const Bytes& data = {});

struct Request {
  int connection = 0;  // 1, 2, ... in the order accepted
  uint16_t type = 0;
  uint32_t seq = 0;
  Bytes payload;
};

struct Answer {
  Bytes bytes;         // sent as they stand (may be empty: no reply)
  bool close = false;  // then the connection is closed
};

class FakeScanner {
 public:
  // Returns an answer to take over, or nullopt for the default one.
  using Handler = std::function<std::optional<Answer>(const Request&)>;

  FakeScanner();
  ~FakeScanner();
  FakeScanner(const FakeScanner&) = delete;
  FakeScanner& operator=(const FakeScanner&) = delete;

  uint16_t port() const { return port_; }
  void setHandler(Handler h);

  // Raw bytes on the session connection (the one that sent RESERVE last).
  bool sendOnSession(const Bytes& bytes);
  // Closes the session connection without a word.
  void closeSession();

  std::vector<Request> requests();
  std::vector<Request> requestsOf(uint16_t type);
  // Waits (bounded) until `count` requests of `type` have come.
  bool waitForRequests(uint16_t type, size_t count, int timeoutMs = 5000);

 private:
  void acceptLoop();
  void serve(int fd, int connection);
  Answer defaultAnswer(const Request& r, bool* isSession);

  int listenFd_ = -1;
  int stopFd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex m_;
  std::condition_variable cv_;
  Handler handler_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> fds_;
  int sessionFd_ = -1;
  bool stopping_ = false;
};

}  // namespace pcwifitest
