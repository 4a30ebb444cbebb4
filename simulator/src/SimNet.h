// The simulated scanner's network personality: the scanner's side of the
// network protocol (outside/KrSvcPCWIFIFrmwk/PROTOCOL.md) on 127.0.0.1 only.
//
// One thread answers searches on the UDP search port and accepts TCP
// connections on the control port; each TCP connection gets a thread of its
// own, which reads it with bounded reads and closes it on malformed input.
// A connection becomes the session connection (RESERVE: one reservation at a
// time, proofs by HMAC-SHA-256 with the scanner password, the keep-alive
// time-out on the scanner's side, events) or a control connection
// (CONTROL_OPEN with the session token, then commands). The commands run on
// the same device state as the USB side (SimScanner's net* calls, each under
// the device's lock); the network's own state has a lock of its own, never
// held while waiting for a peer. Control lines: control(). Every message goes
// to the frame log as one "net ..." line, with nonces, proofs and tokens
// redacted; "get net log" lists the requests received.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimFrameLog.h"
#include "SimNetProof.h"
#include "SimScanner.h"

namespace krsim {

struct SimNetOptions {
  uint16_t searchPort = 54230;  // 0: a free port
  uint16_t controlPort = 54231;  // 0: a free port
  // Where POWER_ON goes; none: the network settings' notification port.
  std::optional<uint16_t> notifyPort;
};

class SimNet {
 public:
  SimNet(SimScanner& scanner, SimFrameLog& log, SimNetOptions options);
  ~SimNet();
  SimNet(const SimNet&) = delete;
  SimNet& operator=(const SimNet&) = delete;

  // Binds both ports on 127.0.0.1 and starts serving. 0, or an errno with
  // `error` describing the step.
  int start(std::string& error);
  // Closes every connection and socket and joins every thread.
  void stop();
  // The ports bound (valid after start()).
  uint16_t searchPort() const { return searchPort_; }
  uint16_t controlPort() const { return controlPort_; }

  // Sends POWER_ON with the scanner record; false when it could not be sent.
  bool sendPowerOn();
  // A computer opened the scanner over USB: a reservation gets EVENT 6 and ends.
  void usbClaimed() { sendEvent(6); }
  // A control line (`verb` "net", "set", "get" or "press" and its words);
  // nullopt when it is none of the network personality's and none it acts on.
  std::optional<std::string> control(const std::string& verb, const std::vector<std::string>& words);

 private:
  enum class Role { Fresh, Pending, Reserved, Control };
  struct Conn {
    int id = 0;
    int fd = -1;
    uint32_t peerAddress = 0;  // host byte order
    uint16_t peerPort = 0;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<bool> ending{false};  // the scanner ends this connection: drain, then close
    std::mutex writeMutex;
    Role role = Role::Fresh;
    // The reservation handshake (the connection's own thread only).
    std::string password;
    net::Nonce computerNonce{}, scannerNonce{};
    net::HostId host{};
    uint8_t keepAlive = 0;
  };
  struct Message {
    uint16_t type = 0;
    uint32_t seq = 0;
    uint32_t length = 0;               // as the head says
    std::vector<uint8_t> payload;      // its first bytes (at most kKeptPayload)
  };
  enum class ReadEnd { Message, Closed, Malformed, TimedOut, Ending };

  // Threads.
  void serveListen();
  void serveConnection(std::shared_ptr<Conn> c);
  void answerSearch();
  void reapFinished();
  // Reads one message; `idleMs` bounds the wait for its first byte (< 0: none).
  ReadEnd readMessage(Conn& c, Message& m, int idleMs);
  // Reads and drops what the peer still sends until it closes, for a short while.
  void drain(Conn& c);
  bool sendMessage(Conn& c, uint16_t type, uint32_t seq, const std::vector<uint8_t>& payload,
                   const std::string& detail = {});
  // Half-closes a connection the scanner ends; its thread drains and closes it.
  void endConnection(const std::shared_ptr<Conn>& c);

  // Session connection (SimNetSession.cpp). False when the connection ends.
  // A connection the scanner ends after its reply is half-closed, so its
  // next read ends in a drain.
  bool onReserve(const std::shared_ptr<Conn>& c, const Message& m);
  bool onReserveProof(const std::shared_ptr<Conn>& c, const Message& m);
  bool onRelease(const std::shared_ptr<Conn>& c, const Message& m);
  bool onControlOpen(const std::shared_ptr<Conn>& c, const Message& m);
  // Ends the reservation, or the handshake under way (mutex_ held): the
  // device is free (or the mobile device's); the session and control
  // connections are ended, except `keep`, which the caller ends after its
  // last message.
  void endReservationLocked(const std::string& reason, const Conn* keep = nullptr);
  // Sends EVENT `type` on the session connection; the closing events end the
  // reservation. False when nothing is reserved.
  bool sendEvent(uint32_t type);

  // Control connection commands (SimNetCommands.cpp): the reply payload, or
  // nullopt when the request is too short for its type.
  std::optional<std::vector<uint8_t>> command(uint16_t type, const std::vector<uint8_t>& payload);

  // The scanner record of search answers and notices.
  std::vector<uint8_t> record();
  // One entry of the request log.
  void noteRequest(uint16_t type, const Message& m, bool udp);
  std::string describe(uint16_t type, const std::vector<uint8_t>& payload, bool reply) const;
  void ev(const std::string& text);

  // Control lines (SimNetControl.cpp).
  std::string netLine(const std::vector<std::string>& words);
  std::string setLine(const std::vector<std::string>& words);
  std::string getLine(const std::vector<std::string>& words);

  SimScanner& scanner_;
  SimFrameLog& log_;
  const SimNetOptions options_;
  int udpFd_ = -1, tcpFd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t searchPort_ = 0, controlPort_ = 0;
  std::thread listener_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;

  std::mutex connsMutex_;
  std::list<std::shared_ptr<Conn>> conns_;
  int nextConn_ = 1;

  // The network state (mutex_).
  std::mutex mutex_;
  uint8_t deviceStatus_ = 1;            // 1 just switched on, 2 reserved, 3 mobile device, 4 free
  std::shared_ptr<Conn> session_;       // the connection reserving or holding the scanner
  bool reserved_ = false;               // the handshake is done
  net::HostId host_{};
  uint32_t hostAddress_ = 0;
  uint8_t keepAlive_ = 0;
  net::Nonce token_{};
  std::shared_ptr<Conn> control_;       // the control connection bound to the reservation
  bool mobileHeld_ = false;
  bool silent_ = false;
  bool impostor_ = false;
  bool asleep_ = false;
  bool jobOpen_ = false;
  uint16_t ifVersion_ = 3;
  int32_t signal_ = 80;
  std::deque<std::string> requests_;
};

}  // namespace krsim
