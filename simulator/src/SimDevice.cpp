#include "SimDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace krsim {
namespace {

constexpr size_t kBlockSize = 31;
constexpr uint8_t kBlockSignature = 0x43;
constexpr size_t kCdbOffset = 19;

std::string hex8(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02x", v & 0xff);
  return b;
}

const char* phaseName(Phase p) {
  switch (p) {
    case Phase::Command: return "command";
    case Phase::Data: return "data";
    case Phase::Status: return "status";
    default: return "default";
  }
}

const char* faultName(FaultKind k) {
  switch (k) {
    case FaultKind::Withhold: return "withhold";
    case FaultKind::Stall: return "stall";
    case FaultKind::Vanish: return "vanish";
    default: return "none";
  }
}

Reply replyTo(const FrameHead& req, uint8_t type, uint8_t status = kDone) {
  Reply r;
  r.head.type = type;
  r.head.endpoint = req.endpoint;
  r.head.status = status;
  r.head.seq = req.seq;
  return r;
}

}  // namespace

SimDevice::SimDevice(DeviceInfo info, SimCommands& commands, SimFrameLog& log)
    : info_(std::move(info)), commands_(commands), log_(log) {}

void SimDevice::ev(int conn, const std::string& text) { log_.line("ev c" + std::to_string(conn) + " " + text); }

const Endpoint* SimDevice::endpoint(uint8_t address) const {
  for (const Endpoint& e : info_.endpoints)
    if (e.address == address) return &e;
  return nullptr;
}

Reply SimDevice::handle(int conn, const FrameHead& req, const std::vector<uint8_t>& payload) {
  Reply r;
  std::function<void()> taken;
  {
    std::lock_guard<std::mutex> g(mutex_);
    const int before = holder_;
    r = handleLocked(conn, req, payload);
    if (before == 0 && holder_ != 0) taken = claimTaken_;
  }
  if (taken) taken();
  return r;
}

void SimDevice::setClaimTaken(std::function<void()> taken) {
  std::lock_guard<std::mutex> g(mutex_);
  claimTaken_ = std::move(taken);
}

Reply SimDevice::handleLocked(int conn, const FrameHead& req, const std::vector<uint8_t>& payload) {
  Reply busy;
  switch (req.type) {
    case kDescribe: return describe(req);
    case kClaim: return claim(conn, req);
    case kBulkOut: return mayTransfer(conn, req, busy) ? bulkOut(conn, req, payload) : busy;
    case kBulkIn: return mayTransfer(conn, req, busy) ? bulkIn(conn, req, payload) : busy;
    case kClearHalt: return mayTransfer(conn, req, busy) ? clearHalt(conn, req) : busy;
    default:
      ev(conn, "bad-request type=" + hex8(req.type));
      return replyTo(req, static_cast<uint8_t>(req.type | 0x80), kError);
  }
}

void SimDevice::setConnectionOpen(std::function<bool(int)> open) {
  std::lock_guard<std::mutex> g(mutex_);
  connectionOpen_ = std::move(open);
}

void SimDevice::dropClosedHolder() {
  if (holder_ == 0 || !connectionOpen_ || connectionOpen_(holder_)) return;
  ev(holder_, "release reason=closed");
  holder_ = 0;
}

Reply SimDevice::claim(int conn, const FrameHead& req) {
  Reply r = replyTo(req, kClaimed);
  r.head.endpoint = 0;
  if (holder_ != conn) dropClosedHolder();
  if (holder_ != 0 && holder_ != conn) {
    ev(conn, "busy seq=" + std::to_string(req.seq) + " holder=c" + std::to_string(holder_));
    r.head.status = kBusy;
    return r;
  }
  if (holder_ == 0) ev(conn, "claim");
  holder_ = conn;
  return r;
}

bool SimDevice::mayTransfer(int conn, const FrameHead& req, Reply& busy) {
  if (holder_ == conn) return true;
  dropClosedHolder();
  if (holder_ == 0) {
    // A host that skipped the claim gets it with its first transfer.
    holder_ = conn;
    ev(conn, "claim by=transfer");
    return true;
  }
  ev(conn, "busy seq=" + std::to_string(req.seq) + " holder=c" + std::to_string(holder_));
  busy = replyTo(req, static_cast<uint8_t>(req.type | 0x80), kBusy);
  return false;
}

void SimDevice::release(int conn) {
  std::lock_guard<std::mutex> g(mutex_);
  if (holder_ != conn) return;
  holder_ = 0;
  ev(conn, "release");
}

Reply SimDevice::describe(const FrameHead& req) {
  Reply r = replyTo(req, kDescriptor);
  r.head.endpoint = 0;
  std::vector<uint8_t>& p = r.small;
  putLE16(p, info_.vendor);
  putLE16(p, info_.product);
  putLE32(p, info_.location);
  p.push_back(info_.speed);
  p.push_back(static_cast<uint8_t>(info_.endpoints.size()));
  for (const Endpoint& e : info_.endpoints) {
    p.push_back(e.address);
    p.push_back(e.attributes);
    putLE16(p, e.maxPacket);
  }
  r.length = p.size();
  return r;
}

bool SimDevice::playFault(int conn, Phase phase, uint8_t ep, Reply& r) {
  if (faultUsed_ || cur_.fault.kind == FaultKind::None) return false;
  Phase at = cur_.fault.phase;
  if (at == Phase::Default) at = cur_.data == DataKind::None ? Phase::Status : Phase::Data;
  if (at != phase) return false;
  faultUsed_ = true;
  ev(conn, std::string("fault ") + faultName(cur_.fault.kind) + " phase=" + phaseName(phase) + " ep=" + hex8(ep));
  switch (cur_.fault.kind) {
    case FaultKind::Withhold:
      r.action = Reply::Action::Withhold;
      break;
    case FaultKind::Stall:
      halted_.insert(ep);
      ev(conn, "halt ep=" + hex8(ep));
      // A stalled transfer carries no data.
      r.head.status = kStall;
      r.small.clear();
      r.length = 0;
      break;
    case FaultKind::Vanish:
      r.action = Reply::Action::Vanish;
      r.partial = (ep & 0x80) != 0;
      break;
    case FaultKind::None:
      break;
  }
  return true;
}

void SimDevice::startCommand(int conn, const uint8_t* block) {
  const uint8_t* cdb = block + kCdbOffset;
  cur_ = commands_.answerFor(cdb);
  done_ = 0;
  outData_.clear();
  faultUsed_ = false;
  std::string data = "none";
  if (cur_.data == DataKind::InBytes || cur_.data == DataKind::InPattern) data = "in:" + std::to_string(cur_.length);
  if (cur_.data == DataKind::Out) data = "out:" + std::to_string(cur_.length);
  std::string text = "command op=" + hex8(cdb[0]) + " name=" + cur_.name + " cdb=" + hexOf(cdb, kCdbSize) +
                     " data=" + data +
                     " status=" + (cur_.statusBlock.size() > 9 ? hex8(cur_.statusBlock[9]) : std::string("none"));
  if (!cur_.sense.empty()) text += " sense=" + hexOf(cur_.sense.data(), cur_.sense.size());
  if (cur_.fault.kind != FaultKind::None)
    text += std::string(" fault=") + faultName(cur_.fault.kind) + "@" + phaseName(cur_.fault.phase);
  ev(conn, text);
}

Reply SimDevice::bulkOut(int conn, const FrameHead& req, const std::vector<uint8_t>& payload) {
  Reply r = replyTo(req, kOutDone);
  const Endpoint* e = endpoint(req.endpoint);
  if (!e || (e->address & 0x80) || (e->attributes & 3) != 2) {
    ev(conn, "bad-endpoint ep=" + hex8(req.endpoint));
    r.head.status = kError;
    return r;
  }
  if (halted_.count(req.endpoint)) {
    r.head.status = kStall;
    return r;
  }
  if (withholdOut_) {
    ev(conn, "withheld seq=" + std::to_string(req.seq) + " reason=control");
    r.action = Reply::Action::Withhold;
    return r;
  }
  putLE32(r.small, static_cast<uint32_t>(payload.size()));
  r.length = 4;

  if (state_ == State::DataOut) {
    if (playFault(conn, Phase::Data, req.endpoint, r)) return r;
    if (cur_.onDataOut && outData_.size() < cur_.length)
      outData_.insert(outData_.end(), payload.begin(),
                      payload.begin() + long(std::min<uint64_t>(payload.size(), cur_.length - outData_.size())));
    done_ += payload.size();
    if (done_ >= cur_.length) {
      if (done_ > cur_.length) ev(conn, "data-out excess=" + std::to_string(done_ - cur_.length));
      finishDataOut(conn);
      state_ = State::Status;
    }
    return r;
  }

  // Anything else on bulk OUT must be a command block; a new block also ends
  // a command the host abandoned.
  const char* bad = nullptr;
  if (payload.size() != kBlockSize) bad = "length";
  else if (payload[0] != kBlockSignature) bad = "signature";
  else if (std::any_of(payload.begin() + 1, payload.begin() + kCdbOffset, [](uint8_t b) { return b != 0; }))
    bad = "reserved-bytes";
  if (bad) {
    ev(conn, std::string("bad-block reason=") + bad + " len=" + std::to_string(payload.size()));
    return r;
  }
  startCommand(conn, payload.data());
  if (playFault(conn, Phase::Command, req.endpoint, r)) {
    // A refused block starts nothing.
    state_ = State::Idle;
    return r;
  }
  switch (cur_.data) {
    case DataKind::InBytes:
    case DataKind::InPattern: state_ = State::DataIn; break;
    case DataKind::Out: state_ = State::DataOut; break;
    case DataKind::None: state_ = State::Status; break;
  }
  return r;
}

void SimDevice::finishDataOut(int conn) {
  if (!cur_.onDataOut) return;
  const Outcome o = cur_.onDataOut(outData_);
  outData_.clear();
  if (cur_.statusBlock.size() > 9 && cur_.statusBlock[9] == o.status) return;
  cur_.statusBlock = statusBlockFor(o.status);
  std::string text = "outcome status=" + hex8(o.status);
  if (!o.sense.empty()) text += " sense=" + hexOf(o.sense.data(), o.sense.size());
  ev(conn, text);
}

Reply SimDevice::bulkIn(int conn, const FrameHead& req, const std::vector<uint8_t>& payload) {
  Reply r = replyTo(req, kInData);
  const Endpoint* e = endpoint(req.endpoint);
  if (payload.size() != 4 || !e || !(e->address & 0x80) || (e->attributes & 3) != 2) {
    ev(conn, payload.size() != 4 ? std::string("bad-request len=") + std::to_string(payload.size())
                                 : "bad-endpoint ep=" + hex8(req.endpoint));
    r.head.status = kError;
    return r;
  }
  if (halted_.count(req.endpoint)) {
    r.head.status = kStall;
    return r;
  }
  if (withholdIn_) {
    ev(conn, "withheld seq=" + std::to_string(req.seq) + " reason=control");
    r.action = Reply::Action::Withhold;
    return r;
  }
  const uint64_t want = getLE32(payload.data());
  if (want == 0) return r;

  switch (state_) {
    case State::DataIn: {
      if (playFault(conn, Phase::Data, req.endpoint, r) && r.action != Reply::Action::Vanish) return r;
      // Never more than one frame may carry, however much the host asks for.
      const uint64_t n = std::min({want, cur_.length - done_, uint64_t{kMaxPayload}});
      r.offset = done_;
      r.length = n;
      if (cur_.data == DataKind::InBytes) r.bytes = cur_.inBytes;
      else r.pattern = true;
      done_ += n;
      if (done_ >= cur_.length) state_ = State::Status;
      break;
    }
    case State::Status: {
      if (playFault(conn, Phase::Status, req.endpoint, r) && r.action != Reply::Action::Vanish) return r;
      r.small.assign(cur_.statusBlock.begin(), cur_.statusBlock.begin() + std::min<uint64_t>(want, cur_.statusBlock.size()));
      r.length = r.small.size();
      state_ = State::Idle;
      break;
    }
    case State::Idle:
    case State::DataOut:
      // Nothing to send: a real device keeps answering NAK and the host times out.
      ev(conn, "withheld seq=" + std::to_string(req.seq) + " reason=nothing-to-send");
      r.action = Reply::Action::Withhold;
      return r;
  }
  if (r.action != Reply::Action::Vanish && vanishNext_ && r.length > 0) {
    r.action = Reply::Action::Vanish;
    r.partial = true;
    r.vanishAfter = *vanishNext_ < 0 ? r.length / 2 : std::min<uint64_t>(*vanishNext_, r.length - 1);
    vanishNext_.reset();
  } else if (r.action == Reply::Action::Vanish) {
    r.vanishAfter = r.length / 2;
  }
  return r;
}

Reply SimDevice::clearHalt(int conn, const FrameHead& req) {
  if (!endpoint(req.endpoint)) {
    ev(conn, "bad-endpoint ep=" + hex8(req.endpoint));
    return replyTo(req, kHaltCleared, kError);
  }
  halted_.erase(req.endpoint);
  return replyTo(req, kHaltCleared);
}

void SimDevice::withhold(bool in, bool out) {
  std::lock_guard<std::mutex> g(mutex_);
  withholdIn_ = in;
  withholdOut_ = out;
}

bool SimDevice::stall(uint8_t ep) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!endpoint(ep)) return false;
  halted_.insert(ep);
  return true;
}

void SimDevice::vanishNext(int64_t bytes) {
  std::lock_guard<std::mutex> g(mutex_);
  vanishNext_ = bytes;
}

void SimDevice::reset() {
  std::lock_guard<std::mutex> g(mutex_);
  state_ = State::Idle;
  cur_ = Answer();
  done_ = 0;
  faultUsed_ = false;
  halted_.clear();
  withholdIn_ = withholdOut_ = false;
  vanishNext_.reset();
}

}  // namespace krsim
