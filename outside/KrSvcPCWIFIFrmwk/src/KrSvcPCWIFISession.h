// One reservation of a scanner and the framework object's inner state,
// shared by the reservation code (KrSvcPCWIFIReservation.cpp) and the
// commands (KrSvcPCWIFICommands.cpp).
//
// A Session lives from a successful reservation until its threads are
// joined. Its I/O thread owns reading the session connection: keep-alive,
// events and the RELEASE reply. Its event thread hands the events, in order,
// to the callback. Both threads hold the session (shared_ptr), never the
// framework object, so an event thread still inside the callback when the
// reservation is released from that callback can finish on its own.
//
// Locks: `Impl::lifecycle` orders reserve and release against each other;
// `Impl::commandMutex` keeps commands one at a time; a session's `m` guards
// its flags and event queue, `sendMutex` its writes on the session
// connection, `controlMutex` the control descriptor's value. No thread joins
// another while holding a lock that the joined thread may take.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "KrSvcPCWIFIFrmwk.h"
#include "KrSvcPCWIFISocket.h"
#include "KrSvcPCWIFIWire.h"

namespace krpcwifi {

// Time-outs of PROTOCOL.md.
inline constexpr std::chrono::milliseconds kStepTimeout{10000};
inline constexpr std::chrono::milliseconds kCommandTimeout{30000};
inline constexpr std::chrono::milliseconds kShortStatusTimeout{2000};
// RELEASE: short, because the scanner may be gone and a release must not
// hold its caller up.
inline constexpr std::chrono::milliseconds kReleaseTimeout{2000};
inline constexpr uint8_t kDefaultKeepAliveSeconds = 30;

struct Session {
  KrSvcPCWIFIScannerInfo scanner;
  KrSvcPCWIFIEventCallback callback = nullptr;
  sockaddr_in address{};
  uint8_t keepAliveSeconds = kDefaultKeepAliveSeconds;
  Token token{};
  std::atomic<uint32_t> nextSeq{1};

  // The session connection. Only the I/O thread reads it; writes take
  // sendMutex; the I/O thread closes it when the connection ends.
  std::mutex sendMutex;
  Fd sessionFd;
  Assembler sessionIn;  // bytes read so far (the I/O thread's)
  Wakeup wake;          // ends the I/O thread's wait

  // The control connection: opened by the first command, used under the
  // framework's command lock. `controlMutex` guards the descriptor's value
  // so that another thread can shut it down to end a command's wait.
  std::mutex controlMutex;
  Fd controlFd;
  Assembler controlIn;

  // Flags and the event queue, under `m`.
  std::mutex m;
  std::condition_variable cv;
  bool connected = true;     // false once an event ended it or RELEASE was asked
  bool releasing = false;    // RELEASE sent: a close now reports nothing
  bool releaseAnswered = false;
  int32_t releaseStatus = 0;
  uint32_t releaseSeq = 0;
  bool ioEnded = false;      // the I/O thread has left its loop
  bool stopIo = false;       // asked to leave it
  bool stopEvents = false;   // the event thread delivers nothing more
  bool finalQueued = false;  // a connection-ending event is the last in the queue
  std::deque<int32_t> events;

  std::thread io;
  std::thread eventThread;

  ~Session() { wipe(token.data(), token.size()); }
  uint32_t takeSeq() { return nextSeq.fetch_add(1); }
  bool isConnected() {
    std::lock_guard<std::mutex> lock(m);
    return connected;
  }
  // Shuts the control connection down (a command waiting on it returns).
  void shutdownControl();
};

}  // namespace krpcwifi

struct KrSvcPCWIFIFrmwk::Impl {
  KrSvcPCWIFIDeviceFinder* finder = nullptr;

  std::mutex lifecycle;      // reserveScanner / releaseScanner
  std::mutex commandMutex;   // one command at a time
  std::mutex stateMutex;     // `current` and `retired`
  std::shared_ptr<krpcwifi::Session> current;
  // Sessions whose threads are still to be joined.
  std::vector<std::shared_ptr<krpcwifi::Session>> retired;

  std::shared_ptr<krpcwifi::Session> session() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return current;
  }
  // Ends `s`: RELEASE with `flag` while it is connected, then stops its I/O
  // thread, closes the session connection and shuts the control connection
  // down. The event thread is told to deliver nothing more but not joined.
  // The result of the release: 0, 0x10001 when the reservation had already
  // ended, else the failure of the RELEASE exchange.
  static int32_t stopSession(krpcwifi::Session& s, bool flag);
  // Connects, runs the handshake and starts the new session's threads;
  // the caller holds `lifecycle`.
  int32_t reserve(const KrSvcPCWIFIScannerInfo& scanner, const std::string& password, in_addr ip, uint8_t keepAlive,
                  KrSvcPCWIFIEventCallback callback, uint64_t hostId);
  // One command on the control connection, opened first when needed: 0 with
  // the reply's data (after the status, at least `minData` bytes) in `data`;
  // 0x20002 with the scanner status in `*status` (REQUEST_SENSE: `data`
  // filled all the same); or the failure. The caller holds commandMutex.
  int32_t command(const char* name, uint16_t type, const krpcwifi::Bytes& payload, size_t minData,
                  krpcwifi::Bytes* data, int32_t* status, std::chrono::milliseconds timeout);
  // A command without request or reply data, under commandMutex.
  int32_t plainCommand(const char* name, uint16_t type, int32_t* scannerStatus);
  // Closes the control connection of the current session (commandMutex held).
  void dropControlOfCurrent();
  // Hands a stopped session to `retired`.
  void retire(std::shared_ptr<krpcwifi::Session> s);
  // Joins the threads of retired sessions, except the calling thread's own
  // event thread (a release from inside the callback), which stays retired
  // for a later call to join; false when one stayed. Call it with no lock
  // held.
  bool joinRetired();
};
