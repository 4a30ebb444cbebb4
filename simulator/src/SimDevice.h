// The simulated scanner's USB function: one device with its descriptor and
// endpoints, and the command state machine behind the bulk pipes (command
// block on bulk OUT, optional data phase, status block on bulk IN).
//
// handle() turns one request frame into the reply to send (or none: a
// withheld transfer, or the device vanishing). One connection at a time holds
// the device's claim (CLAIM, or its first transfer while nobody holds it);
// transfers of any other connection are answered busy and change nothing;
// release() ends a connection's claim when it closes. The control calls change
// the faults at run time. Thread-safe: one device serves every connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SimAnswer.h"
#include "SimCommands.h"
#include "SimFrameLog.h"
#include "SimWire.h"

namespace krsim {

struct Endpoint {
  uint8_t address = 0;     // bit 7 set: IN
  uint8_t attributes = 2;  // transfer type in bits 0-1 (2 bulk, 3 interrupt)
  uint16_t maxPacket = 512;
};

struct DeviceInfo {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint32_t location = 0;
  uint8_t speed = 3;  // 1 low, 2 full, 3 high, 4 super
  std::vector<Endpoint> endpoints;
};

struct Reply {
  enum class Action { Send, Withhold, Vanish };
  Action action = Action::Send;
  FrameHead head;  // type, endpoint, status and seq; length is `length`
  // The payload: `small`, or `length` bytes of `bytes` from `offset`, or
  // `length` pattern bytes from pattern offset `offset`.
  std::vector<uint8_t> small;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  bool pattern = false;
  uint64_t offset = 0;
  uint64_t length = 0;
  // Vanish: when `partial`, the head and the first `vanishAfter` payload
  // bytes go out before the link closes; otherwise nothing is sent.
  bool partial = false;
  uint64_t vanishAfter = 0;
};

class SimDevice {
 public:
  SimDevice(DeviceInfo info, SimCommands& commands, SimFrameLog& log);
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // The reply to request `req` with `payload`, received on connection `conn`.
  Reply handle(int conn, const FrameHead& req, const std::vector<uint8_t>& payload);

  // Run-time faults.
  void withhold(bool in, bool out);   // no reply to bulk IN / OUT transfers while set
  bool stall(uint8_t endpoint);       // halts an endpoint; false when there is none
  void vanishNext(int64_t bytes);     // at the next IN_DATA with data: send `bytes` (< 0: half), vanish
  void reset();                       // no faults, no halts, no command under way (the claim stays)
  // Connection `conn` closed: its claim, when it held it, ends.
  void release(int conn);
  // Tells whether a connection's host still has it open. The claim of a
  // connection the host has closed ends at the next claim or transfer of
  // another one, even before that connection's own thread has seen the end.
  void setConnectionOpen(std::function<bool(int conn)> open);
  // Called (outside the device's lock) each time a connection takes the
  // claim while none held it: a computer has opened the scanner over USB.
  void setClaimTaken(std::function<void()> taken);

  const DeviceInfo& info() const { return info_; }

 private:
  enum class State { Idle, DataIn, DataOut, Status };

  const Endpoint* endpoint(uint8_t address) const;
  Reply handleLocked(int conn, const FrameHead& req, const std::vector<uint8_t>& payload);
  Reply describe(const FrameHead& req);
  Reply bulkOut(int conn, const FrameHead& req, const std::vector<uint8_t>& payload);
  Reply bulkIn(int conn, const FrameHead& req, const std::vector<uint8_t>& payload);
  Reply clearHalt(int conn, const FrameHead& req);
  Reply claim(int conn, const FrameHead& req);
  // A transfer of `conn`: true when it holds the claim (taking it when it is
  // free); otherwise `busy` is the reply.
  bool mayTransfer(int conn, const FrameHead& req, Reply& busy);
  // Ends the claim of a holder whose host has closed its connection.
  void dropClosedHolder();
  void startCommand(int conn, const uint8_t* block);
  // The data-out phase has ended: a command that judges its bytes decides
  // its status now.
  void finishDataOut(int conn);
  // Plays the current command's fault when it falls on `phase`; true when it
  // took over the reply (for a vanish on an IN transfer the payload is filled
  // in afterwards by the caller).
  bool playFault(int conn, Phase phase, uint8_t ep, Reply& r);
  void ev(int conn, const std::string& text);

  const DeviceInfo info_;
  SimCommands& commands_;
  SimFrameLog& log_;

  std::mutex mutex_;
  State state_ = State::Idle;
  Answer cur_;
  uint64_t done_ = 0;
  std::vector<uint8_t> outData_;  // data-out bytes of a command that judges them
  bool faultUsed_ = false;
  std::set<uint8_t> halted_;
  bool withholdIn_ = false, withholdOut_ = false;
  std::optional<int64_t> vanishNext_;
  int holder_ = 0;  // the connection holding the claim, 0 = none
  std::function<bool(int)> connectionOpen_;
  std::function<void()> claimTaken_;
};

}  // namespace krsim
