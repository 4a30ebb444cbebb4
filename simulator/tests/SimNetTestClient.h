// The tests' own computer side of the network protocol, written from
// outside/KrSvcPCWIFIFrmwk/PROTOCOL.md alone (no code of the simulator or of
// the framework): messages, a TCP and a UDP client on loopback, the
// reservation's proofs computed here, and a fixture that starts
// kr-scanner-sim --net on free ports.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SimTestSupport.h"

namespace simnet {

using simtest::Bytes;
using namespace std::chrono_literals;

// Message types of the protocol document.
enum : uint16_t {
  SEARCH = 0x0001, ANNOUNCE = 0x0002, POWER_ON = 0x0003,
  KEEPALIVE = 0x0001, RESERVE = 0x0101, RESERVE_PROOF = 0x0102, RELEASE = 0x0103, EVENT = 0x0F01,
  CONTROL_OPEN = 0x0201, INQUIRY = 0x0301, REQUEST_SENSE = 0x0302, HARDWARE_STATUS = 0x0303, IMAGE_INFO = 0x0304,
  SET_PARAMS = 0x0305, SET_PREREAD_MODE = 0x0306, START_JOB = 0x0307, END_JOB = 0x0308, START_PAPER = 0x0309,
  RESET_CONSUMABLES = 0x030A, CANCEL_SCAN = 0x030B, GET_IMAGE_DATA = 0x030C, GET_IMAGE_DATA_MUTUAL = 0x030D,
  GET_CONSUMABLES = 0x030E, GET_POWER_INFO = 0x030F, SET_POWER_INFO = 0x0310, GET_WIFI_STATUS = 0x0311,
  UNSUPPORTED = 0x83FF, REPLY = 0x8000,
};
inline constexpr uint32_t kNotConnected = 0x10001, kPasswordOption = 0x20004, kWrongPassword = 0x20005;

struct Msg {
  uint16_t type = 0;
  uint32_t seq = 0;
  Bytes payload;
};

Bytes message(uint16_t type, uint32_t seq, const Bytes& payload);
Bytes be32(uint32_t v);
uint32_t be32At(const Bytes& b, size_t at);
uint16_t be16At(const Bytes& b, size_t at);
std::string hex(const Bytes& b);
// HMAC-SHA-256.
Bytes hmacSha256(const std::string& key, const Bytes& data);
Bytes randomBytes(size_t n);

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  TcpClient(TcpClient&& o) noexcept;
  TcpClient& operator=(TcpClient&& o) noexcept;

  bool connect(uint16_t port);
  void close();
  uint32_t send(uint16_t type, const Bytes& payload);  // the next sequence number
  bool sendRaw(const Bytes& bytes);
  // One whole message within `timeout`; nullopt on time-out or once the
  // scanner closed (then peerClosed()).
  std::optional<Msg> receive(std::chrono::milliseconds timeout = 5s);
  // A request and its reply, which must repeat its sequence number.
  std::optional<Msg> request(uint16_t type, const Bytes& payload = {}, std::chrono::milliseconds timeout = 5s);
  // True once the scanner has closed the connection (waiting up to `timeout`,
  // dropping whatever comes before the end).
  bool closedWithin(std::chrono::milliseconds timeout);
  bool peerClosed() const { return closed_; }

 private:
  int fd_ = -1;
  uint32_t seq_ = 0;
  bool closed_ = false;
  Bytes buf_;
};

class UdpSocket {
 public:
  UdpSocket();
  ~UdpSocket();
  uint16_t port() const { return port_; }
  bool sendTo(uint16_t port, const Bytes& datagram);
  std::optional<Msg> receive(std::chrono::milliseconds timeout = 5s);
  // True when a datagram is waiting now.
  bool pending();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The scanner record's fields.
struct Record {
  std::string name;
  Bytes mac, ip, host, hostIp, product;
  uint16_t port = 0, ifVersion = 0;
  uint8_t deviceStatus = 0, connectStatus = 0, passwordSet = 0;
};
std::optional<Record> parseRecord(const Bytes& payload);

// The two replies of a reservation and what was sent for it.
struct Reserving {
  TcpClient session;
  Bytes host, computerNonce, scannerNonce, scannerProof, computerProof;
  int32_t status = 0;
  uint8_t passwordSet = 0;
  bool scannerProofMatches = false;  // against the test's own computation with its password
  uint32_t result = 0xffffffff;      // of RESERVE_PROOF
  Bytes token;
};

// The simulator with --net on free ports.
class NetSim {
 public:
  explicit NetSim(std::vector<std::string> args = {});
  bool ok() const { return started_; }
  uint16_t searchPort() const { return searchPort_; }
  uint16_t controlPort() const { return controlPort_; }
  std::string control(const std::string& line) { return sim.control(line); }
  // `get net`'s fields by name.
  std::string net(const std::string& field);
  std::vector<std::string> requestLog();

  // RESERVE and, unless it was refused, RESERVE_PROOF: with `proof` the
  // computer proof of `password`, else proof given 0 and zeros.
  Reserving reserve(const std::string& password, bool proof = true, uint8_t keepAlive = 30,
                    const Bytes& host = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef});
  // A reservation that must succeed, and its control connection opened.
  bool reserveAndOpen(Reserving& r, TcpClient& control, const std::string& password);

  simtest::SimProcess sim;

 private:
  bool started_ = false;
  uint16_t searchPort_ = 0, controlPort_ = 0;
};

// The scanner status of a control reply (its first 4 bytes, signed).
int32_t statusOf(const std::optional<Msg>& reply);

}  // namespace simnet
