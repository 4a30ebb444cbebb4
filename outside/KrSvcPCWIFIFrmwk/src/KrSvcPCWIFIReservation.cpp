// The reservation (PROTOCOL.md, "Reservation"): the session connection with
// its proofs, the keep-alive, the scanner's events and the release.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "KrSvcPCWIFILog.h"
#include "KrSvcPCWIFISession.h"

using namespace krpcwifi;

namespace {

const char* ioText(IoResult r) {
  switch (r) {
    case IoResult::Ok: return "ok";
    case IoResult::Timeout: return "time-out";
    case IoResult::Closed: return "connection closed";
    case IoResult::Bad: return "malformed message";
    case IoResult::Woken: return "stopped";
  }
  return "?";
}

// Closed and Woken share one code, since either way the exchange on this connection is over. The
// return after the switch answers for a value outside the enumeration.
int32_t ioResultCode(IoResult r) {
  switch (r) {
    case IoResult::Ok: return KRSVCPCWIFI_OK;
    case IoResult::Timeout: return KRSVCPCWIFI_ERR_TIMEOUT;
    case IoResult::Bad: return KRSVCPCWIFI_ERR_PROTOCOL;
    case IoResult::Closed:
    case IoResult::Woken: return KRSVCPCWIFI_ERR_CONNECTION_LOST;
  }
  return KRSVCPCWIFI_ERR_PROTOCOL;
}

// For these types onSessionMessage returns the type itself, which makes ioLoop leave its loop and
// queue the event as the session's last one.
bool endsConnection(int32_t type) {
  return type == KRSVCPCWIFI_EVENT_MOBILE_OCCUPIED || type == KRSVCPCWIFI_EVENT_POWER_OFF ||
         type == KRSVCPCWIFI_EVENT_USB_CLAIMED || type == KRSVCPCWIFI_EVENT_LEFT_NETWORK;
}

// One request and its reply on a reservation step; `reply` holds the reply
// when the result is 0.
int32_t step(int fd, Assembler& in, uint16_t type, uint32_t seq, const Bytes& payload, Message* reply) {
  // One deadline covers both the send and the wait for the reply: if sending takes 4 s of the 10
  // s, 6 s remain for the answer.
  const auto deadline = Clock::now() + kStepTimeout;
  IoResult r = sendAll(fd, encodeMessage(type, seq, payload), deadline);
  if (r == IoResult::Ok) r = readMessage(fd, in, reply, deadline);
  if (r != IoResult::Ok) {
    log::write(log::kError, "reservation step 0x%04x: %s", unsigned(type), ioText(r));
    return ioResultCode(r);
  }
  if (reply->type == kUnsupported) {
    log::write(log::kError, "reservation step 0x%04x: not supported by the scanner", unsigned(type));
    return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  }
  // A reply carries the request's type with kReplyBit set and the same sequence number; anything
  // else, an event included, fails the step.
  if (reply->type != (kReplyBit | type) || reply->seq != seq) {
    log::write(log::kError, "reservation step 0x%04x: unexpected reply 0x%04x", unsigned(type), unsigned(reply->type));
    return KRSVCPCWIFI_ERR_PROTOCOL;
  }
  return KRSVCPCWIFI_OK;
}

// The scanner status of a reservation reply as the framework's result.
int32_t statusResult(int32_t status) {
  if (status == 0) return KRSVCPCWIFI_OK;
  if (status == KRSVCPCWIFI_STATUS_RESERVED_BY_OTHER) return KRSVCPCWIFI_ERR_SCANNER_RESERVED;
  return KRSVCPCWIFI_ERR_SCANNER_STATUS;
}

// Runs RESERVE and RESERVE_PROOF on `fd`. 0 and the session token, or the
// result of the failed step.
int32_t handshake(int fd, Assembler& in, const std::string& password, uint8_t keepAlive, uint64_t hostId,
                  Token* token) {
  // A fresh nonce for each attempt goes into both proofs, so they are tied to this exchange.
  // Without one the handshake stops before anything is sent.
  Nonce nc{};
  if (!randomNonce(&nc)) {
    log::write(log::kError, "reservation: no random nonce");
    return KRSVCPCWIFI_ERR_CONNECT_FAILED;
  }
  Bytes reserve;
  putBE64(reserve, hostId);
  reserve.push_back(keepAlive);
  reserve.insert(reserve.end(), nc.begin(), nc.end());
  Message reply;
  if (int32_t r = step(fd, in, kReserve, 1, reserve, &reply)) return r;

  Reader rd(reply.payload);
  int32_t status = 0;
  uint8_t passwordSet = 0;
  Nonce ns{};
  Proof theirs{};
  // The status is read on its own first, so a refusal needs no further fields; the rest of the
  // reply is required only when the status is 0.
  if (!rd.be32s(&status)) return KRSVCPCWIFI_ERR_PROTOCOL;
  if (status != 0) {
    log::write(log::kInfo, "reservation refused: scanner status %d", static_cast<int>(status));
    return statusResult(status);
  }
  if (!rd.u8(&passwordSet) || !rd.bytes(ns.data(), ns.size()) || !rd.bytes(theirs.data(), theirs.size())) {
    log::write(log::kError, "reservation: short RESERVE reply");
    return KRSVCPCWIFI_ERR_PROTOCOL;
  }
  const bool mine = !password.empty();
  // Both sides must agree on whether a password is in use. If the scanner has one and the caller
  // passed an empty string, passwordSet is 1 and mine is false, so the attempt ends here with no
  // proof sent.
  if ((passwordSet != 0) != mine) {
    log::write(log::kInfo, "reservation refused: the scanner %s a password, this computer %s", passwordSet ? "has" : "has no",
               mine ? "has one" : "has none");
    return KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT;
  }
  // The scanner has to prove the password before the computer sends its own proof; swapping the
  // two steps would give a proof to a scanner that has not shown it knows the password. The
  // expected value is wiped before the outcome is tested, so both paths clear it.
  if (mine) {
    Proof expected = scannerProof(password, nc, ns, hostId);
    const bool good = sameProof(expected, theirs);
    wipe(expected.data(), expected.size());
    if (!good) {
      log::write(log::kInfo, "reservation refused: the scanner does not prove the password");
      return KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD;
    }
  }
  log::write(log::kInfo, "reservation: scanner checked, sending the computer's proof");

  // One flag byte and 32 bytes for the proof. Without a password the message stays all zero and
  // keeps the same length.
  Bytes proofMsg(1 + 32, 0);
  if (mine) {
    Proof p = computerProof(password, ns, nc, hostId);
    proofMsg[0] = 1;
    std::copy(p.begin(), p.end(), proofMsg.begin() + 1);
    wipe(p.data(), p.size());
  }
  const int32_t r = step(fd, in, kReserveProof, 2, proofMsg, &reply);
  // Wiped before r is tested, so a failed step clears this buffer as well.
  wipe(proofMsg.data(), proofMsg.size());
  if (r) return r;
  Reader rp(reply.payload);
  int32_t result = 0;
  // The reply holds a status and then a separate result. A non-zero status decides first, and the
  // token is read only when both are 0.
  if (!rp.be32s(&status) || !rp.be32s(&result)) return KRSVCPCWIFI_ERR_PROTOCOL;
  if (status != 0) {
    log::write(log::kInfo, "reservation refused after the proof: scanner status %d", static_cast<int>(status));
    return statusResult(status);
  }
  if (result == KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT || result == KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD) {
    log::write(log::kInfo, "reservation refused after the proof: result 0x%x", static_cast<unsigned>(result));
    return result;
  }
  if (result != 0) {
    // Only the two password refusals may come here; another code would reach
    // the caller with a meaning the scanner cannot give it.
    log::write(log::kError, "reservation: RESERVE_PROOF reply with result 0x%x", static_cast<unsigned>(result));
    return KRSVCPCWIFI_ERR_PROTOCOL;
  }
  if (!rp.bytes(token->data(), token->size())) return KRSVCPCWIFI_ERR_PROTOCOL;
  return KRSVCPCWIFI_OK;
}

// The event thread: delivers queued events one at a time, in order.
void eventLoop(const std::shared_ptr<Session>& s) {
  for (;;) {
    std::unique_lock<std::mutex> lock(s->m);
    s->cv.wait(lock, [&] { return s->stopEvents || !s->events.empty(); });
    // A stop wins over queued events: whatever is still in the queue is then not delivered.
    if (s->stopEvents) return;
    const int32_t type = s->events.front();
    s->events.pop_front();
    // Decided under the lock, after the pop. With two events queued and finalQueued set, the first
    // pop leaves one behind and last is false; the second empties the queue, so the thread ends
    // after that callback.
    const bool last = s->finalQueued && s->events.empty();
    // The callback runs unlocked because it may call releaseScanner, and stopSession takes this
    // same mutex.
    lock.unlock();
    log::write(log::kInfo, "event %d delivered", static_cast<int>(type));
    if (s->callback) s->callback(s->scanner, type);
    if (last) return;
  }
}

// Handles one message read on the session connection: 0 to go on, or the
// event type that ends the connection.
int32_t onSessionMessage(Session& s, const Message& msg) {
  std::unique_lock<std::mutex> lock(s.m);
  // Nothing to record: ioLoop has already moved lastHeard forward for this message.
  if (msg.type == (kReplyBit | kKeepAlive)) return 0;
  if (msg.type == (kReplyBit | kRelease) && s.releasing && msg.seq == s.releaseSeq) {
    Reader rd(msg.payload);
    int32_t status = 0;
    // A reply too short to hold a status counts as status 0, so the release still succeeds.
    s.releaseStatus = rd.be32s(&status) ? status : 0;
    s.releaseAnswered = true;
    lock.unlock();
    s.cv.notify_all();
    return 0;
  }
  if (msg.type == kEvent) {
    Reader rd(msg.payload);
    int32_t type = 0;
    if (!rd.be32s(&type)) return KRSVCPCWIFI_EVENT_PROTOCOL_ERROR;
    if (s.releasing) return 0;  // released: the scanner's news go nowhere
    if (endsConnection(type)) return type;
    // These three types are produced by ioLoop itself. Passing on one sent by the scanner would
    // tell the callback that the connection had ended while the reservation was still running.
    if (type == KRSVCPCWIFI_EVENT_CONNECTION_ENDED || type == KRSVCPCWIFI_EVENT_KEEPALIVE_TIMEOUT ||
        type == KRSVCPCWIFI_EVENT_PROTOCOL_ERROR) {
      log::write(log::kError, "event type %d is the computer's own, not the scanner's", static_cast<int>(type));
      return KRSVCPCWIFI_EVENT_PROTOCOL_ERROR;
    }
    // 1, 8, 9 and any type a later scanner adds: delivered as it is, the
    // reservation stays.
    s.events.push_back(type);
    lock.unlock();
    s.cv.notify_all();
    log::write(log::kInfo, "event %d received", static_cast<int>(type));
    return 0;
  }
  log::write(log::kError, "unexpected message 0x%04x on the session connection", unsigned(msg.type));
  return KRSVCPCWIFI_EVENT_PROTOCOL_ERROR;
}

// The I/O thread of a session: keep-alive, events and the RELEASE reply.
void ioLoop(const std::shared_ptr<Session>& s) {
  using std::chrono::milliseconds;
  // With keepAliveSeconds 30, limit is 30 s and every is 10 s. With 2, a third is below the 1 s
  // floor, so every is 1 s. With 1, the half caps it at 500 ms.
  const milliseconds limit(int64_t(s->keepAliveSeconds) * 1000);
  // T/3, at least 1 s, yet at most T/2 so that a reply can come within T.
  const milliseconds every = std::min(std::max(milliseconds(1000), limit / 3), limit / 2);
  auto lastSent = Clock::now();
  auto lastHeard = lastSent;
  int32_t ending = 0;
  // The number stays valid through the loop: this thread closes the descriptor after leaving it,
  // and stopSession resets it only after joining this thread.
  const int fd = s->sessionFd.get();
  for (;;) {
    // Bytes that came with the reservation's last reply go first.
    Message msg;
    Assembler::Result got;
    // All complete messages must be taken out before poll, which reports new bytes on the socket
    // and knows nothing of those already held in sessionIn.
    while ((got = s->sessionIn.next(&msg)) == Assembler::Result::Message) {
      lastHeard = Clock::now();
      ending = onSessionMessage(*s, msg);
      if (ending) break;
    }
    if (ending) break;
    if (got == Assembler::Result::Bad) {
      log::write(log::kError, "malformed message on the session connection");
      ending = KRSVCPCWIFI_EVENT_PROTOCOL_ERROR;
      break;
    }
    auto now = Clock::now();
    // The keep-alive goes out before the silence is judged.
    if (now - lastSent >= every) {
      IoResult r;
      {
        // stopSession writes RELEASE on this connection from another thread; the mutex keeps the
        // two messages from mixing in the stream.
        std::lock_guard<std::mutex> lock(s->sendMutex);
        r = sendAll(fd, encodeMessage(kKeepAlive, s->takeSeq()), now + every);
      }
      lastSent = now;
      log::write(log::kDetail, "keep-alive sent: %s", ioText(r));
      if (r == IoResult::Closed) {
        ending = KRSVCPCWIFI_EVENT_CONNECTION_ENDED;
        break;
      }
    }
    if (now - lastHeard >= limit) {
      log::write(log::kInfo, "keep-alive time-out: nothing heard for %u s", unsigned(s->keepAliveSeconds));
      ending = KRSVCPCWIFI_EVENT_KEEPALIVE_TIMEOUT;
      break;
    }
    // Sleeps until the nearer of the two moments. With 30 s, and both times just set, that is the
    // next keep-alive 10 s ahead, not the silence limit.
    const auto due = std::min(lastHeard + limit, lastSent + every);
    pollfd p[2] = {{fd, POLLIN, 0}, {s->wake.fd(), POLLIN, 0}};
    // msUntil drops fractions of a millisecond, so 10.4 ms becomes 10. The extra one keeps poll
    // from waking just before the due time and looping with nothing to do.
    const int n = ::poll(p, 2, msUntil(due) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ending = KRSVCPCWIFI_EVENT_CONNECTION_ENDED;
      break;
    }
    if (p[1].revents & POLLIN) {
      // Cleared before stopIo is read. stopSession sets the flag before it signals, so a signal
      // that comes after the clear wakes the next poll and no stop is lost.
      s->wake.clear();
      std::lock_guard<std::mutex> lock(s->m);
      if (s->stopIo) break;
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (readSome(fd, s->sessionIn) == IoResult::Closed) {
        ending = KRSVCPCWIFI_EVENT_CONNECTION_ENDED;
        break;
      }
    }
  }
  {
    // ioEnded is set on every way out, because stopSession may be waiting for it. During a release
    // or stop the ending is dropped; otherwise the event and finalQueued change under one lock, so
    // the event thread cannot see one without the other.
    std::lock_guard<std::mutex> lock(s->m);
    s->ioEnded = true;
    if (s->releasing || s->stopIo) ending = 0;
    if (ending) {
      s->connected = false;
      s->events.push_back(ending);
      s->finalQueued = true;
    }
  }
  // Both the event thread and a stopSession waiting for its answer sleep on this condition
  // variable, so waking just one could wake the wrong one.
  s->cv.notify_all();
  {
    // Without the mutex the descriptor could be closed while stopSession is sending on it.
    std::lock_guard<std::mutex> lock(s->sendMutex);
    s->sessionFd.reset();
  }
  if (ending) {
    log::write(log::kInfo, "event %d: the connection ended", static_cast<int>(ending));
    s->shutdownControl();
  }
}

}  // namespace

void Session::shutdownControl() {
  std::lock_guard<std::mutex> lock(controlMutex);
  // Shut down but not closed: a command may still be waiting on the descriptor, and closing it
  // would free the number for reuse under that command.
  if (controlFd.valid()) ::shutdown(controlFd.get(), SHUT_RDWR);
}

int32_t KrSvcPCWIFIFrmwk::Impl::stopSession(Session& s, bool flag) {
  bool wasConnected = false;
  uint32_t seq = 0;
  {
    std::lock_guard<std::mutex> lock(s.m);
    // With the I/O thread out of its loop nobody would read the answer, so RELEASE is not sent and
    // the result stays KRSVCPCWIFI_ERR_NOT_CONNECTED.
    wasConnected = s.connected && !s.ioEnded;
    s.connected = false;
    if (wasConnected) {
      // Set before RELEASE is sent, so that the I/O thread recognises the reply by its number and
      // reports no event if the scanner closes at once.
      s.releasing = true;
      seq = s.releaseSeq = s.takeSeq();
    }
  }
  int32_t result = KRSVCPCWIFI_ERR_NOT_CONNECTED;
  if (wasConnected) {
    const auto deadline = Clock::now() + kReleaseTimeout;
    Bytes payload{uint8_t(flag ? 1 : 0)};
    IoResult r = IoResult::Closed;
    {
      std::lock_guard<std::mutex> lock(s.sendMutex);
      // The I/O thread may have closed the connection since the check above; r then keeps its
      // starting value Closed.
      if (s.sessionFd.valid()) r = sendAll(s.sessionFd.get(), encodeMessage(kRelease, seq, payload), deadline);
    }
    if (r == IoResult::Ok) {
      std::unique_lock<std::mutex> lock(s.m);
      // ioEnded ends the wait early when the scanner closes without answering. The outcomes are a
      // time-out, a close, or an answer whose non-zero status becomes
      // KRSVCPCWIFI_ERR_SCANNER_STATUS. The deadline also covers the send.
      if (!s.cv.wait_until(lock, deadline, [&] { return s.releaseAnswered || s.ioEnded; })) r = IoResult::Timeout;
      else if (!s.releaseAnswered) r = IoResult::Closed;
      else result = statusResult(s.releaseStatus) == KRSVCPCWIFI_OK ? KRSVCPCWIFI_OK : KRSVCPCWIFI_ERR_SCANNER_STATUS;
    }
    if (r != IoResult::Ok) result = ioResultCode(r);
    log::write(log::kInfo, "released (flag %d): result 0x%x", flag ? 1 : 0, static_cast<unsigned>(result));
  }
  {
    // The flags come before the two wake-ups: the condition variable reaches the event thread, the
    // Wakeup reaches the I/O thread in poll. In the other order a thread could wake, see no stop
    // and sleep again.
    std::lock_guard<std::mutex> lock(s.m);
    s.stopIo = true;
    s.stopEvents = true;
  }
  s.cv.notify_all();
  s.wake.signal();
  // Joining here cannot be a self-join, since ioLoop does not run the callback. The event thread
  // may be the caller, so it is left to joinRetired.
  if (s.io.joinable()) s.io.join();
  {
    std::lock_guard<std::mutex> lock(s.sendMutex);
    s.sessionFd.reset();
  }
  s.shutdownControl();
  return result;
}

// Connects, runs the handshake and starts the session's threads; the caller
// holds the lifecycle lock.
int32_t KrSvcPCWIFIFrmwk::Impl::reserve(const KrSvcPCWIFIScannerInfo& scanner, const std::string& password, in_addr ip,
                                       uint8_t keepAlive, KrSvcPCWIFIEventCallback callback, uint64_t hostId) {
  auto s = std::make_shared<Session>();
  s->scanner = scanner;
  s->callback = callback;
  s->address = makeAddress(ip, scanner.port);
  s->keepAliveSeconds = keepAlive;
  log::write(log::kInfo, "reserving %s (%s) at %s:%u, keep-alive %u s", scanner.name.c_str(),
             scanner.macAddress.c_str(), scanner.ip.c_str(), unsigned(scanner.port), unsigned(keepAlive));
  Fd fd = connectTcp(s->address, kStepTimeout);
  if (!fd.valid()) {
    log::write(log::kError, "reservation: no connection to %s:%u", scanner.ip.c_str(), unsigned(scanner.port));
    return KRSVCPCWIFI_ERR_CONNECT_FAILED;
  }
  // The handshake reads through the session's own Assembler, so bytes that arrive behind its last
  // reply are kept for ioLoop. On failure the local fd closes the connection on return.
  const int32_t r = handshake(fd.get(), s->sessionIn, password, keepAlive, hostId, &s->token);
  if (r != KRSVCPCWIFI_OK) {
    log::write(log::kInfo, "reservation failed: 0x%x", static_cast<unsigned>(r));
    return r;
  }
  if (!s->wake.valid()) return KRSVCPCWIFI_ERR_SOCKET;
  // The handshake used 1 and 2, so keep-alives, the release and other users of takeSeq go on from
  // 3.
  s->nextSeq = 3;
  s->sessionFd = std::move(fd);
  // Each thread captures its own shared_ptr, so the session outlives whichever thread ends last.
  // The fields they read must be filled in before this point.
  s->io = std::thread([s] { ioLoop(s); });
  s->eventThread = std::thread([s] { eventLoop(s); });
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    current = s;
  }
  log::write(log::kInfo, "reserved %s", scanner.macAddress.c_str());
  return KRSVCPCWIFI_OK;
}


void KrSvcPCWIFIFrmwk::Impl::retire(std::shared_ptr<Session> s) {
  std::lock_guard<std::mutex> lock(stateMutex);
  retired.push_back(std::move(s));
}

bool KrSvcPCWIFIFrmwk::Impl::joinRetired() {
  std::vector<std::shared_ptr<Session>> done, mine;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // The list is taken out under the lock and joined without it, because a callback still running
    // may need stateMutex to finish.
    done.swap(retired);
  }
  for (auto& s : done) {
    if (s->io.joinable()) s->io.join();
    // A thread cannot join itself. When the callback called in, its session goes back to retired
    // and the result is false.
    if (s->eventThread.get_id() == std::this_thread::get_id())
      mine.push_back(std::move(s));  // still inside its callback: joined by a later call
    else if (s->eventThread.joinable())
      s->eventThread.join();
  }
  if (mine.empty()) return true;
  std::lock_guard<std::mutex> lock(stateMutex);
  retired.insert(retired.end(), mine.begin(), mine.end());
  return false;
}

KrSvcPCWIFIFrmwk::KrSvcPCWIFIFrmwk(KrSvcPCWIFIDeviceFinder* finder) : impl_(std::make_unique<Impl>()) {
  impl_->finder = finder;
}

// Leaves impl_ empty, which reserveScanner and releaseScanner answer with "not supported".
KrSvcPCWIFIFrmwk::KrSvcPCWIFIFrmwk() = default;

KrSvcPCWIFIFrmwk::~KrSvcPCWIFIFrmwk() {
  if (!impl_) return;
  releaseScanner(false);
  if (!impl_->joinRetired()) {
    // Destroyed from inside its own event callback: that thread ends by
    // itself once the callback returns (it holds its session).
    for (auto& s : impl_->retired)
      if (s->eventThread.joinable()) s->eventThread.detach();
  }
}

int32_t KrSvcPCWIFIFrmwk::reserveScanner(const KrSvcPCWIFIScannerInfo& scanner, const std::string& password,
                                         uint8_t keepAliveTimeInterval, KrSvcPCWIFIEventCallback callback,
                                         uint64_t hostId) {
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  in_addr ip{};
  // Checked before the lifecycle lock and before the old session is touched, so a bad address or
  // port 0 leaves a held reservation running.
  if (!parseIPv4(scanner.ip, &ip) || scanner.port == 0) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  const uint8_t keepAlive = keepAliveTimeInterval ? keepAliveTimeInterval : kDefaultKeepAliveSeconds;

  int32_t result;
  {
    std::lock_guard<std::mutex> life(impl_->lifecycle);
    // A reservation still held ends first.
    std::shared_ptr<Session> old;
    {
      std::lock_guard<std::mutex> lock(impl_->stateMutex);
      // Taken out of current before it is stopped. If the new attempt then fails, the object holds
      // no reservation; the old one is not restored.
      old = std::move(impl_->current);
    }
    if (old) {
      Impl::stopSession(*old, false);
      impl_->retire(std::move(old));
    }
    result = impl_->reserve(scanner, password, ip, keepAlive, callback, hostId);
  }
  // Runs after the lifecycle lock is dropped: an event callback being joined may itself be waiting
  // for that lock in releaseScanner.
  impl_->joinRetired();
  return result;
}

int32_t KrSvcPCWIFIFrmwk::releaseScanner(bool flag) {
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  int32_t result = KRSVCPCWIFI_ERR_NOT_CONNECTED;
  {
    std::lock_guard<std::mutex> life(impl_->lifecycle);
    std::shared_ptr<Session> s;
    {
      std::lock_guard<std::mutex> lock(impl_->stateMutex);
      // Emptying current makes a second release find nothing and return
      // KRSVCPCWIFI_ERR_NOT_CONNECTED. A session already ended by an event is still here, so this
      // call also stops and retires it.
      s = std::move(impl_->current);
    }
    if (s) {
      result = Impl::stopSession(*s, flag);
      impl_->retire(std::move(s));
    }
  }
  // Joined outside every lock: an event callback may be calling in.
  impl_->joinRetired();
  return result;
}
