// The session connection on the scanner's side: the reservation with its
// two proofs, one reservation at a time, RELEASE, binding a control
// connection by its session token, the end of a reservation and events.
#include "SimNet.h"
#include "SimNetWire.h"

namespace krsim {
namespace {

// Results of RESERVE_PROOF and CONTROL_OPEN, as the protocol numbers them.
constexpr uint32_t kResultOk = 0;
constexpr uint32_t kResultNotReserved = 0x10001;
constexpr uint32_t kResultPasswordOption = 0x20004;  // one side has a password, the other none
constexpr uint32_t kResultWrongPassword = 0x20005;
constexpr int32_t kReserveHeld = -1, kReserveBusy = 8;

// The events after which the scanner ends the reservation and closes.
bool closingEvent(uint32_t type) { return type == 4 || type == 5 || type == 6 || type == 10; }

// The key of a scanner that does not know the password: another one.
std::string impostorKey(const std::string& password) { return "impostor:" + password; }

}  // namespace

bool SimNet::onReserve(const std::shared_ptr<Conn>& c, const Message& m) {
  // host identifier (8), keep-alive seconds (1, 1 to 255), computer nonce (16)
  if (m.payload.size() < 25 || m.payload[8] == 0) return false;
  const SimScanner::NetRecord record = scanner_.netRecord();
  int32_t status = 0;
  bool impostor = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (mobileHeld_ || reserved_) status = kReserveHeld;
    else if (session_) status = kReserveBusy;  // another computer is in the middle of its reservation
    else session_ = c;
    impostor = impostor_;
  }
  std::vector<uint8_t> p;
  net::putBE32(p, uint32_t(status));
  p.push_back(record.password.empty() ? 0 : 1);
  if (status == 0) {
    std::copy_n(m.payload.begin(), 8, c->host.begin());
    c->keepAlive = m.payload[8];
    std::copy_n(m.payload.begin() + 9, 16, c->computerNonce.begin());
    c->scannerNonce = net::randomNonce();
    c->password = record.password;
    const net::Proof proof = net::scannerProof(impostor ? impostorKey(record.password) : record.password,
                                               c->computerNonce, c->scannerNonce, c->host);
    p.insert(p.end(), c->scannerNonce.begin(), c->scannerNonce.end());
    p.insert(p.end(), proof.begin(), proof.end());
    c->role = Role::Pending;
  } else {
    p.resize(p.size() + 16 + 32, 0);
  }
  if (!sendMessage(*c, net::kReplyBit | net::kReserve, m.seq, p)) return false;
  if (status != 0) endConnection(c);  // refused: the scanner closes
  return true;
}

bool SimNet::onReserveProof(const std::shared_ptr<Conn>& c, const Message& m) {
  // proof given (1), computer proof (32)
  if (m.payload.size() < 33) return false;
  const bool given = m.payload[0] != 0;
  uint32_t result = kResultOk;
  if (c->password.empty()) {
    if (given) result = kResultPasswordOption;
  } else if (!given) {
    result = kResultPasswordOption;
  } else if (!net::sameProof(net::computerProof(c->password, c->computerNonce, c->scannerNonce, c->host),
                             m.payload.data() + 1)) {
    result = kResultWrongPassword;
  }
  c->password.clear();
  net::Nonce token{};
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (session_ != c) return true;  // the handshake was cut short (a mobile device took the scanner)
    if (result == kResultOk) {
      token = net::randomNonce();
      reserved_ = true;
      deviceStatus_ = 2;
      host_ = c->host;
      hostAddress_ = c->peerAddress;
      keepAlive_ = c->keepAlive;
      token_ = token;
      c->role = Role::Reserved;
      ev("reserved conn=n" + std::to_string(c->id) + " host=" + hexOf(host_.data(), host_.size()));
    } else {
      session_.reset();
    }
  }
  std::vector<uint8_t> p;
  net::putBE32(p, 0);
  net::putBE32(p, result);
  p.insert(p.end(), token.begin(), token.end());
  if (!sendMessage(*c, net::kReplyBit | net::kReserveProof, m.seq, p)) return false;
  if (result != kResultOk) endConnection(c);
  return true;
}

bool SimNet::onRelease(const std::shared_ptr<Conn>& c, const Message& m) {
  // flag (1): 1 also ends the open job
  if (m.payload.empty()) return false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (m.payload[0] == 1) jobOpen_ = false;
    if (session_ == c) endReservationLocked("release", c.get());
  }
  std::vector<uint8_t> p;
  net::putBE32(p, 0);
  sendMessage(*c, net::kReplyBit | net::kRelease, m.seq, p);
  endConnection(c);
  return true;
}

bool SimNet::onControlOpen(const std::shared_ptr<Conn>& c, const Message& m) {
  // session token (16)
  if (m.payload.size() < 16) return false;
  std::shared_ptr<Conn> previous;
  bool bound = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (reserved_ && net::sameNonce(token_, m.payload.data())) {
      previous = control_;
      control_ = c;
      c->role = Role::Control;
      bound = true;
    }
  }
  // A new control connection of the reservation replaces the one before.
  if (previous && previous != c) endConnection(previous);
  std::vector<uint8_t> p;
  net::putBE32(p, 0);
  net::putBE32(p, bound ? kResultOk : kResultNotReserved);
  if (!sendMessage(*c, net::kReplyBit | net::kControlOpen, m.seq, p)) return false;
  if (!bound) endConnection(c);
  return true;
}

void SimNet::endReservationLocked(const std::string& reason, const Conn* keep) {
  const bool wasReserved = reserved_;
  std::shared_ptr<Conn> session = std::move(session_), control = std::move(control_);
  session_.reset();
  control_.reset();
  reserved_ = false;
  host_ = {};
  hostAddress_ = 0;
  keepAlive_ = 0;
  token_ = {};
  if (mobileHeld_) deviceStatus_ = 3;
  else if (wasReserved) deviceStatus_ = 4;
  for (const auto& conn : {session, control})
    if (conn && conn.get() != keep) endConnection(conn);
  if (wasReserved) ev("released reason=" + reason);
}

bool SimNet::sendEvent(uint32_t type) {
  std::shared_ptr<Conn> session;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!reserved_ || !session_) return false;
    session = session_;
    // The state changes first, so whoever hears the event finds the scanner free.
    if (closingEvent(type)) endReservationLocked("event " + std::to_string(type), session.get());
  }
  std::vector<uint8_t> p;
  net::putBE32(p, type);
  sendMessage(*session, net::kEvent, 0, p);
  if (closingEvent(type)) endConnection(session);
  return true;
}

}  // namespace krsim
