// The tests' own side of the simulated USB link and of the control socket,
// written from LINK.md and the README (no code of the simulator or the host),
// and a fixture that runs kr-scanner-sim inside the test's sandbox.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KrTestProcess.h"

namespace simtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

enum : uint8_t {
  DESCRIBE = 0x01, BULK_OUT = 0x02, BULK_IN = 0x03, CLEAR_HALT = 0x04, CLAIM = 0x05,
  DESCRIPTOR = 0x81, OUT_DONE = 0x82, IN_DATA = 0x83, HALT_CLEARED = 0x84, CLAIMED = 0x85,
};
inline constexpr uint8_t kBusy = 3;  // reply status: another connection holds the claim
inline constexpr uint8_t kIn = 0x81, kOut = 0x02;  // the default endpoints

struct Frame {
  uint8_t type = 0, endpoint = 0, status = 0;
  uint32_t seq = 0;
  Bytes payload;
};

Bytes le32(uint32_t v);
uint32_t le32At(const Bytes& b, size_t at);
// A 31-byte command block around `cdb`.
Bytes commandBlock(const Bytes& cdb);
Bytes hexBytes(const std::string& hex);
// A 64-byte window descriptor: identifier, resolution, width and length in
// 1/1200 inch, image composition (2 grey, 5 colour); 8 bits per sample.
Bytes window(uint8_t id, uint16_t res, uint32_t width, uint32_t length, uint8_t composition);
// The generated pattern's byte at offset i of a data phase.
inline uint8_t patternAt(uint64_t i) { return static_cast<uint8_t>(i % 251); }

class LinkClient {
 public:
  LinkClient() = default;
  ~LinkClient();
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  bool connect(const fs::path& socket);
  // Closes the connection (the host's end).
  void close();
  // Sends one request frame with the next sequence number (returned).
  uint32_t send(uint8_t type, uint8_t endpoint, const Bytes& payload);
  // Sends raw bytes as they stand.
  bool sendRaw(const Bytes& bytes);
  // One whole reply within `timeout`; nullopt on time-out or when the peer
  // closed first (then peerClosed() is true and partialBytes() tells how many
  // bytes of an unfinished frame had come).
  std::optional<Frame> receive(std::chrono::milliseconds timeout = 5s);
  std::optional<Frame> request(uint8_t type, uint8_t endpoint, const Bytes& payload = {},
                               std::chrono::milliseconds timeout = 5s);
  bool peerClosed() const { return closed_; }
  size_t partialBytes() const { return buf_.size(); }

  // One whole command: block, optional data-out, data-in of `inLength`
  // (read in one transfer), status. Returns the status block; `dataIn` gets
  // the data. Fails the test on a missing or refused reply.
  Bytes command(const Bytes& cdb, size_t inLength = 0, Bytes* dataIn = nullptr, const Bytes& dataOut = {});

 private:
  int fd_ = -1;
  uint32_t seq_ = 0;
  bool closed_ = false;
  Bytes buf_;
};

// True when no reply is owed on `link` for the requests sent so far: a
// DESCRIBE sent now is the next frame answered. One connection is served in
// order, so a reply to an earlier request would have to come before it.
bool noReplyPending(LinkClient& link);

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  // Starts the simulator with `args` and waits until it reports itself ready
  // and its control socket answers; false (and a test failure) otherwise.
  bool start(const std::vector<std::string>& args = {}, const std::string& name = "scanner");
  // The default places below the sandbox root.
  static fs::path socketPath(const std::string& name = "scanner");
  static fs::path controlPath(const std::string& name = "scanner");
  static fs::path logPath(const std::string& name = "scanner");

  // Sends one control line and waits for its answer, the whole exchange
  // within `timeout`; the answer line without its newline ("" when none came).
  std::string control(const std::string& line, std::chrono::milliseconds timeout = 5s);
  std::vector<std::string> logLines() const;
  // Log lines that start with `prefix`.
  std::vector<std::string> logLinesStarting(const std::string& prefix) const;
  // Waits until a log line contains `text`.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 5s) const;

  kr::test::KrTestProcess& process() { return proc_; }

 private:
  kr::test::KrTestProcess proc_;
  std::string name_ = "scanner";
};

// One simulator and one link to it, with the commands as raw CDBs.
class ScannerLink {
 public:
  explicit ScannerLink(const std::vector<std::string>& args = {});
  bool ok() const { return started_; }
  // The status byte of one command (-1 without a whole status block); `in`
  // gets `inLength` bytes of data-in when it is given.
  int run(const Bytes& cdb, const Bytes& out = {}, size_t inLength = 0, Bytes* in = nullptr);
  std::string control(const std::string& line) { return sim.control(line); }

  SimProcess sim;
  LinkClient link;

 private:
  bool started_ = false;
};

fs::path simulatorProgram();

}  // namespace simtest
