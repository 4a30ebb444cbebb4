// The simulated-link backend: the host side of simulator/LINK.md. Each
// simulated device is a Unix stream socket "<name>.sock" in the folder of
// KRUSBSimFolder(); a link is one connection to it, carrying 12-byte framed
// requests and replies. A socket file appearing is an arrival; the file going
// away, or a link seeing the device close its end, is a removal. Opening the
// interface claims it on the device (CLAIM); the device's busy status, to the
// claim or to a transfer, is KRUSBResult::interfaceBusy() as on real USB.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "KRUSBTransport.h"
#include "KrByteOrder.h"
#include "KrFolders.h"

namespace {

using Clock = std::chrono::steady_clock;

// A reply carries its request's type with kReplyBit added, so a kBulkIn request (0x03) is answered
// as 0x83.
constexpr uint8_t kDescribe = 0x01;
constexpr uint8_t kBulkOut = 0x02;
constexpr uint8_t kBulkIn = 0x03;
constexpr uint8_t kClaim = 0x05;
constexpr uint8_t kReplyBit = 0x80;
constexpr uint8_t kStatusStall = 1;
constexpr uint8_t kStatusBusy = 3;
constexpr size_t kHeadSize = 12;
// 67,108,864 bytes. It caps the data of one bulk frame and is also the longest reply length that
// exchange() accepts before it gives the stream up.
constexpr uint32_t kMaxPayload = 64u << 20;
constexpr uint32_t kProbeTimeoutMs = 1000;
constexpr int kArrivalConnectTries = 20;  // 50 ms apart: the device binds before it listens

using kr::getLE16;
using kr::getLE32;
using kr::putLE32;

// Milliseconds to the deadline, rounded up, so a wait never ends early.
int msLeft(Clock::time_point deadline) {
  // With 0.4 ms left this gives 1, not 0; a 0 would make poll() return at once and waitFor() spin
  // until the deadline. The upper clamp is there because poll() takes an int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// The errno in NoDevice and TimedOut results is extra detail: KRUSBErrorCode() maps those two by
// status alone. For protocolError() the EPROTO itself becomes the error code.
KRUSBResult gone() { return KRUSBResult::of(KRUSBStatus::NoDevice, ECONNRESET); }
KRUSBResult timedOut() { return KRUSBResult::of(KRUSBStatus::TimedOut, ETIMEDOUT); }
KRUSBResult protocolError() { return KRUSBResult::of(KRUSBStatus::SystemError, EPROTO); }

struct Descriptor {
  uint16_t vendor = 0, product = 0;
  uint32_t location = 0;
  uint8_t speed = 0;
  std::vector<KRUSBEndpoint> endpoints;
};

// The payload is a 10-byte head followed by 4 bytes for each endpoint, with the endpoint count in
// byte 9. Two endpoints therefore need 18 bytes; extra bytes at the end are ignored. On a false
// return `d` may already be partly filled.
bool parseDescriptor(const std::vector<uint8_t>& p, Descriptor& d) {
  if (p.size() < 10) return false;
  d.vendor = getLE16(&p[0]);
  d.product = getLE16(&p[2]);
  d.location = getLE32(&p[4]);
  d.speed = p[8];
  const size_t n = p[9];
  // Checked before the loop, as the count comes from the device and the loop indexes by it.
  if (p.size() < 10 + 4 * n) return false;
  d.endpoints.clear();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = &p[10 + 4 * i];
    d.endpoints.push_back({e[0], e[1], getLE16(e + 2)});
  }
  return true;
}

// One connection to a simulated device: requests one at a time, replies
// matched by sequence number. A request cut short by its time-out is finished
// before the next one (the rest of its bytes are kept), and a late reply or
// the rest of a cut reply is read past, so the stream stays in step.
class SimConn {
 public:
  SimConn() = default;
  ~SimConn() {
    if (fd_ >= 0) ::close(fd_);
  }
  SimConn(const SimConn&) = delete;
  SimConn& operator=(const SimConn&) = delete;

  // Connects (non-blocking); ECONNREFUSED and ENOENT are retried `tries` times 50 ms apart.
  KRUSBResult connectTo(const std::string& path, int tries) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the copy below includes the
    // terminating zero.
    if (path.size() >= sizeof addr.sun_path) return KRUSBResult::of(KRUSBStatus::SystemError, ENAMETOOLONG);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    for (int i = 0;; ++i) {
      // Each try takes a new socket, since POSIX leaves a socket's state unspecified after a
      // failed connect().
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd_ < 0) return KRUSBResult::of(KRUSBStatus::SystemError, errno);
      if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return KRUSBResult::success();
      // Saved before close(), which may overwrite errno.
      const int e = errno;
      ::close(fd_);
      fd_ = -1;
      // EAGAIN, which a non-blocking Unix socket gives when the listener's queue is full, is
      // retried too, but ends as SystemError and not NoDevice. There is no sleep after the last
      // try: 20 tries sleep 19 times, about 950 ms, and a single try does not sleep at all.
      if ((e != ECONNREFUSED && e != ENOENT && e != EAGAIN) || i + 1 >= tries)
        return e == ECONNREFUSED || e == ENOENT ? KRUSBResult::of(KRUSBStatus::NoDevice, e)
                                                : KRUSBResult::of(KRUSBStatus::SystemError, e);
      timespec ts{0, 50 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }

  bool dead() const { return dead_; }
  // The function runs at most once, on the thread whose exchange() finds the connection closed,
  // and before that exchange() returns.
  void setOnGone(std::function<void()> f) { onGone_ = std::move(f); }

  struct Reply {
    uint8_t status = 0;
    uint32_t length = 0;
  };

  // Sends one request and waits for its reply. Reply payload: into `in` (up
  // to `inCap` bytes, count in `*inGot`) for IN_DATA, into `small` otherwise.
  KRUSBResult exchange(uint8_t type, uint8_t endpoint, const uint8_t* payload, size_t length, uint32_t timeoutMs,
                       Reply& reply, uint8_t* in, size_t inCap, size_t* inGot, std::vector<uint8_t>* small) {
    // After a lost connection or a broken frame the connection is not used again; the owner has to
    // open a new link.
    if (dead_) return gone();
    // One deadline covers the whole exchange: the leftover of an earlier request, this request,
    // any late replies and this reply.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The device still expects the rest of the earlier frame, so a new head sent now would be
    // taken as that frame's payload. If this times out, the new request is not sent and uses no
    // sequence number.
    KRUSBResult r = flushPending(deadline);
    if (!r.ok()) return r;
    const uint32_t seq = ++seq_;
    // Head layout: type, endpoint, two zero bytes, then the sequence number at byte 4 and the
    // payload length at byte 8, both little-endian.
    uint8_t head[kHeadSize] = {type, endpoint, 0, 0};
    putLE32(head + 4, seq);
    putLE32(head + 8, static_cast<uint32_t>(length));
    r = sendFrame(head, payload, length, deadline);
    if (!r.ok()) return r;
    if (inGot) *inGot = 0;
    for (;;) {
      r = readHead(deadline);
      if (!r.ok()) return r;
      const uint8_t rtype = head_[0];
      const uint32_t rseq = getLE32(head_ + 4);
      const uint32_t rlen = getLE32(head_ + 8);
      // The head is complete and its fields are copied out, so the next readHead() must start a
      // new one. Without this reset it would read zero bytes and hand back the old head.
      headHave_ = 0;
      if (rlen > kMaxPayload) return broken();
      // If request 5 timed out, request 6 may find reply 5 first in the stream. That reply is
      // dropped with its payload and the loop reads the next head, still under the same deadline.
      if (rseq != seq || rtype != (type | kReplyBit)) {
        skip_ = rlen;  // a late reply to an earlier request
        r = skipPayload(deadline);
        if (!r.ok()) return r;
        continue;
      }
      reply.status = head_[2];
      reply.length = rlen;
      if (type == kBulkIn && reply.status == 0) {
        // A device that sends more than was asked for gets its payload read past, not stored. The
        // stream stays aligned, so the call fails but the connection remains usable.
        if (rlen > inCap) {
          skip_ = rlen;
          r = skipPayload(deadline);
          return r.ok() ? protocolError() : r;
        }
        size_t got = 0;
        r = readInto(in, rlen, deadline, &got);
        // Set before the result is checked, so a caller whose read timed out still learns how many
        // bytes are in its buffer.
        if (inGot) *inGot = got;
        if (!r.ok()) {
          skip_ = rlen - got;  // the rest of this reply is read past before the next request
          return r;
        }
        return KRUSBResult::success();
      }
      // Replies other than successful IN data are small: a status, a descriptor or a count. They
      // go through the fixed buffer below, so a longer one ends the connection.
      if (rlen > 4096) return broken();
      if (small) small->assign(rlen, 0);
      uint8_t buf[4096];
      size_t got = 0;
      r = readInto(buf, rlen, deadline, &got);
      if (!r.ok()) {
        skip_ = rlen - got;
        return r;
      }
      if (small) std::memcpy(small->data(), buf, rlen);
      return KRUSBResult::success();
    }
  }

 private:
  // The callback may take the backend's mutex (see SimBackend::linkSawClose()), so exchange() must
  // not run on a linked connection while that mutex is held. `dead_` is set first, which keeps the
  // callback from running twice.
  KRUSBResult markGone() {
    if (!dead_) {
      dead_ = true;
      if (onGone_) onGone_();
    }
    return gone();
  }
  // Unlike markGone(), this does not call `onGone_`: the device is not reported as removed, though
  // every later exchange() on this connection returns gone().
  KRUSBResult broken() {
    // A frame that breaks the contract: the stream cannot be trusted any more.
    dead_ = true;
    return protocolError();
  }

  KRUSBResult waitFor(short events, Clock::time_point deadline) {
    pollfd p{fd_, events, 0};
    for (;;) {
      const int n = ::poll(&p, 1, msLeft(deadline));
      if (n > 0) {
        // A hang-up together with POLLIN means there are still bytes to read, so it counts as
        // ready; recv() returns 0 once they are used up, and readInto() then reports the loss.
        if ((p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & POLLIN)))
          return markGone();
        return KRUSBResult::success();
      }
      if (n == 0) {
        // poll() may stop before the deadline when msLeft() was clamped, so the clock decides, not
        // the return value.
        if (Clock::now() < deadline) continue;
        return timedOut();
      }
      if (errno != EINTR) return KRUSBResult::of(KRUSBStatus::SystemError, errno);
    }
  }

  // Writes what `pending_` holds (the rest of a request cut by a time-out).
  KRUSBResult flushPending(Clock::time_point deadline) {
    // `pendingAt_` moves on with each partial send. A time-out here leaves both members as they
    // are, and the next request resumes at the same byte.
    while (pendingAt_ < pending_.size()) {
      const ssize_t n = ::send(fd_, pending_.data() + pendingAt_, pending_.size() - pendingAt_,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        pendingAt_ += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        KRUSBResult r = waitFor(POLLOUT, deadline);
        if (!r.ok()) return r;
        continue;
      }
      return markGone();
    }
    pending_.clear();
    pendingAt_ = 0;
    return KRUSBResult::success();
  }

  // Sends head and payload as one gathered write and carries on after partial writes. Once any
  // byte has gone out the frame has to be completed, now or through `pending_`.
  KRUSBResult sendFrame(const uint8_t* head, const uint8_t* payload, size_t length, Clock::time_point deadline) {
    size_t sent = 0;
    const size_t total = kHeadSize + length;
    while (sent < total) {
      iovec iov[2];
      int n = 0;
      // With 5 bytes sent, the first piece is the 7 remaining head bytes and the second the whole
      // payload. With 20 sent, only the payload from its byte 8 is left.
      if (sent < kHeadSize) {
        iov[n++] = {const_cast<uint8_t*>(head + sent), kHeadSize - sent};
        if (length) iov[n++] = {const_cast<uint8_t*>(payload), length};
      } else {
        iov[n++] = {const_cast<uint8_t*>(payload + (sent - kHeadSize)), total - sent};
      }
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<size_t>(n);
      // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would by
      // default end the process.
      const ssize_t w = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        sent += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
        KRUSBResult r = waitFor(POLLOUT, deadline);
        // When nothing was sent the device knows nothing of the request, and it can simply be
        // dropped. Otherwise the rest is copied, as the caller's buffer need not live past this
        // call. For a 4-byte payload (16 bytes in all), 5 sent keeps 7 + 4 bytes and 14 sent keeps
        // the last 2.
        if (r.status == KRUSBStatus::TimedOut && sent > 0) {
          // Keep the rest of the frame: it goes out before the next request.
          pending_.clear();
          pendingAt_ = 0;
          if (sent < kHeadSize) pending_.insert(pending_.end(), head + sent, head + kHeadSize);
          const size_t from = sent > kHeadSize ? sent - kHeadSize : 0;
          pending_.insert(pending_.end(), payload + from, payload + length);
        }
        if (!r.ok()) return r;
        continue;
      }
      return markGone();
    }
    return KRUSBResult::success();
  }

  // Reads up to `want` bytes into `dst`; `*got` counts them.
  KRUSBResult readInto(uint8_t* dst, size_t want, Clock::time_point deadline, size_t* got) {
    *got = 0;
    // `*got` is correct on failure as well; readHead(), skipPayload() and exchange() use it to
    // resume after a time-out.
    while (*got < want) {
      const ssize_t n = ::recv(fd_, dst + *got, want - *got, MSG_DONTWAIT);
      if (n > 0) {
        *got += static_cast<size_t>(n);
        continue;
      }
      // Zero from recv() is the device closing its end.
      if (n == 0) return markGone();
      if (errno == EAGAIN || errno == EINTR) {
        KRUSBResult r = waitFor(POLLIN, deadline);
        if (!r.ok()) return r;
        continue;
      }
      return markGone();
    }
    return KRUSBResult::success();
  }

  KRUSBResult readHead(Clock::time_point deadline) {
    // Bytes left from a cut reply come before the next head, so they have to go first.
    KRUSBResult r = skipPayload(deadline);
    if (!r.ok()) return r;
    size_t got = 0;
    // Resumes a head cut by a time-out: with 5 bytes already held, 7 more are read behind them.
    r = readInto(head_ + headHave_, kHeadSize - headHave_, deadline, &got);
    headHave_ += got;
    return r;
  }

  KRUSBResult skipPayload(Clock::time_point deadline) {
    uint8_t scratch[65536];
    while (skip_ > 0) {
      const size_t want = skip_ < sizeof scratch ? static_cast<size_t>(skip_) : sizeof scratch;
      size_t got = 0;
      KRUSBResult r = readInto(scratch, want, deadline, &got);
      // Counted down before the result is checked, so bytes read before a time-out are not skipped
      // twice. For 100,000 bytes the reads ask for at most 65,536 and then what is left.
      skip_ -= got;
      if (!r.ok()) return r;
    }
    return KRUSBResult::success();
  }

  int fd_ = -1;
  uint32_t seq_ = 0;
  bool dead_ = false;
  std::function<void()> onGone_;
  uint8_t head_[kHeadSize] = {};
  // Bytes of `head_` read so far. It is above zero between calls only after a head was cut short.
  size_t headHave_ = 0;
  // Payload bytes still to be read and thrown away before the next head.
  uint64_t skip_ = 0;
  // Unsent tail of a request that timed out part way, sent from `pendingAt_` on; empty when the
  // outgoing stream stands at a frame boundary.
  std::vector<uint8_t> pending_;
  size_t pendingAt_ = 0;
};

KRUSBResult describe(SimConn& c, Descriptor& d, uint32_t timeoutMs) {
  SimConn::Reply reply;
  std::vector<uint8_t> payload;
  KRUSBResult r = c.exchange(kDescribe, 0, nullptr, 0, timeoutMs, reply, nullptr, 0, nullptr, &payload);
  if (!r.ok()) return r;
  // A refused request and a malformed descriptor look the same to the caller: both are protocol
  // errors.
  if (reply.status != 0 || !parseDescriptor(payload, d)) return protocolError();
  return KRUSBResult::success();
}

class SimBackend;

// Owns one connection and the descriptor read when it was opened. It does no locking of its own,
// and SimConn handles one request at a time, so callers must not run two operations on a link at
// once.
class SimLink final : public KRUSBDeviceLink {
 public:
  SimLink(std::unique_ptr<SimConn> conn, Descriptor d) : conn_(std::move(conn)), desc_(std::move(d)) {}
  ~SimLink() override {
    // The socket is closed before the backend hears of it. Once the backend forgets the link it
    // probes the device again, and a device that serves one connection at a time must be free by
    // then.
    conn_.reset();
    if (onClose_) onClose_();
  }

  // The simulated device has no configuration or interface search, so these two steps only report
  // whether the connection is still up.
  KRUSBResult setConfiguration(uint8_t) override { return alive(); }
  KRUSBResult findFirstInterface() override { return alive(); }
  // Claims the device's interface for this connection; refused while another
  // connection holds it.
  KRUSBResult openInterface(std::vector<KRUSBEndpoint>& endpoints) override {
    SimConn::Reply reply;
    KRUSBResult r = conn_->exchange(kClaim, 0, nullptr, 0, kProbeTimeoutMs, reply, nullptr, 0, nullptr, nullptr);
    if (!r.ok()) return r;
    r = statusOf(reply);
    // `endpoints` is left untouched when the claim is refused.
    if (r.ok()) endpoints = desc_.endpoints;
    return r;
  }

  KRUSBResult bulkTransfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                           uint32_t timeoutMs) override {
    if (transferred) *transferred = 0;
    SimConn::Reply reply;
    if (endpoint & kKRUSBDirectionIn) {
      // An IN transfer is a single request of at most kMaxPayload bytes; the device may return
      // fewer, and `*transferred` tells how many. The request's own payload is the wanted count, 4
      // bytes little-endian.
      const size_t want = length > kMaxPayload ? kMaxPayload : length;
      uint8_t req[4];
      putLE32(req, static_cast<uint32_t>(want));
      size_t got = 0;
      KRUSBResult r = conn_->exchange(kBulkIn, endpoint, req, sizeof req, timeoutMs, reply, data, want, &got, nullptr);
      // Passed on before the error check, so partial data from a time-out is still counted.
      if (transferred) *transferred = got;
      if (!r.ok()) return r;
      return statusOf(reply);
    }
    // A transfer above the frame limit goes out as several frames.
    size_t done = 0;
    // Runs at least once, so a zero-length write still sends one frame. A 100 MiB write goes out
    // as 64 and then 36 MiB, and `timeoutMs` applies to each frame separately.
    do {
      const size_t part = length - done > kMaxPayload ? kMaxPayload : length - done;
      std::vector<uint8_t> accepted;
      KRUSBResult r =
          conn_->exchange(kBulkOut, endpoint, data + done, part, timeoutMs, reply, nullptr, 0, nullptr, &accepted);
      if (!r.ok()) return r;
      r = statusOf(reply);
      if (!r.ok()) return r;
      if (accepted.size() != 4) return protocolError();
      const uint32_t n = getLE32(accepted.data());
      // The device answers with the number of bytes it accepted; the count is limited to what was
      // sent, so `done` cannot pass `length`.
      done += n < part ? n : part;
      if (transferred) *transferred = done;
      // A short accept ends the transfer with success and a smaller `*transferred`. The caller has
      // to compare the counts, as KRUSBDriver::Transfer() does.
      if (n < part) break;
    } while (done < length);
    return KRUSBResult::success();
  }

  void setOnGone(std::function<void()> f) { conn_->setOnGone(std::move(f)); }
  void setOnClose(std::function<void()> f) { onClose_ = std::move(f); }

 private:
  KRUSBResult alive() const { return conn_->dead() ? gone() : KRUSBResult::success(); }
  static KRUSBResult statusOf(const SimConn::Reply& reply) {
    if (reply.status == 0) return KRUSBResult::success();
    if (reply.status == kStatusStall) return KRUSBResult::of(KRUSBStatus::PipeStalled, EPIPE);
    if (reply.status == kStatusBusy) return KRUSBResult::interfaceBusy();
    return protocolError();
  }

  std::unique_ptr<SimConn> conn_;
  Descriptor desc_;
  std::function<void()> onClose_;
};

// Devices are "<name>.sock" with a name that does not begin with a dot.
bool isSocketName(const char* name) {
  const size_t n = std::strlen(name);
  // The length test comes first so that `name + n - 5` stays inside the string; a bare ".sock" is
  // refused.
  return n > 5 && name[0] != '.' && std::strcmp(name + n - 5, ".sock") == 0;
}

// Works on two kinds of thread: callers, and the watcher that runs watch(). `mutex_` guards
// `sink_`, `known_` and `linked_`. Sink calls are made with it held, so a sink must not list
// devices, open or close a link or stop the watch from inside its callback.
class SimBackend final : public KRUSBBackend, public std::enable_shared_from_this<SimBackend> {
 public:
  explicit SimBackend(std::string folder) : fixedFolder_(std::move(folder)) {}
  ~SimBackend() override { stopWatching(); }

  const char* name() const override { return "sim"; }

  KRUSBResult listDevices(std::vector<KRUSBDeviceInfo>& out) override {
    const std::string dir = folder();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return KRUSBResult::success();  // no folder: no simulated device
    // Names are collected first, so the folder is not held open during the probes, each of which
    // may wait up to a second for an answer. Devices that do not answer are left out without an
    // error.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
      if (isSocketName(e->d_name)) names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names) {
      KRUSBDeviceInfo info;
      // A device with an open link is not asked again: a device that serves
      // one connection at a time would not answer the probe.
      if (linkedInfo(dir + "/" + n, info) || probe(dir + "/" + n, 1, info)) out.push_back(info);
    }
    return KRUSBResult::success();
  }

  KRUSBResult openDevice(const KRUSBDeviceInfo& device, std::unique_ptr<KRUSBDeviceLink>& out) override {
    out.reset();
    const std::string path = pathOfKey(device.key);
    auto conn = std::make_unique<SimConn>();
    KRUSBResult r = conn->connectTo(path, 1);
    if (!r.ok()) return r;
    Descriptor d;
    r = describe(*conn, d, kProbeTimeoutMs);
    if (!r.ok()) return r;
    // The connection is made by path alone, so the descriptor is compared with the one the caller
    // saw when listing.
    if (d.vendor != device.vendor || d.product != device.product || d.location != device.location)
      return KRUSBResult::of(KRUSBStatus::NoDevice, ENODEV);  // another device took the socket's place
    auto link = std::make_unique<SimLink>(std::move(conn), std::move(d));
    // A link may outlive the backend; with a weak pointer its callbacks then do nothing.
    std::weak_ptr<SimBackend> self = weak_from_this();
    const std::string key = device.key;
    link->setOnGone([self, key] {
      if (auto b = self.lock()) b->linkSawClose(key);
    });
    link->setOnClose([self, key] {
      if (auto b = self.lock()) b->linkClosed(key);
    });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A new entry starts with a count of 0, so the first link makes it 1. linkClosed() takes one
      // off for each link destroyed.
      auto& entry = linked_[key];
      entry.first = device;
      ++entry.second;
    }
    out = std::move(link);
    return KRUSBResult::success();
  }

  KRUSBResult startWatching(KRUSBWatchSink* sink, std::vector<KRUSBDeviceInfo>& present) override {
    stopWatching();
    const std::string dir = folder();
    kr::folders::makeDirs(dir, 0700);
    const int ino = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ino < 0) return KRUSBResult::of(KRUSBStatus::SystemError, errno);
    // The watch is in place before the folder is listed, so a device that appears in between is
    // not missed. It may then be both listed and announced by inotify; arrived() drops the second
    // by its key.
    if (::inotify_add_watch(ino, dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
      const int e = errno;
      ::close(ino);
      return KRUSBResult::of(KRUSBStatus::SystemError, e);
    }
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
      const int e = errno;
      ::close(ino);
      return KRUSBResult::of(KRUSBStatus::SystemError, e);
    }
    std::vector<KRUSBDeviceInfo> now;
    // Called without the mutex, because linkedInfo() locks it.
    listDevices(now);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sink_ = sink;
      known_.clear();
      for (const KRUSBDeviceInfo& d : now) known_[pathOfKey(d.key)] = d;
    }
    present.insert(present.end(), now.begin(), now.end());
    inotify_ = ino;
    wake_ = wake;
    // Started last: the thread reads `inotify_` and `wake_` and compares events with `known_`, so
    // all three must be set by now.
    thread_ = std::thread([this, dir] { watch(dir); });
    return KRUSBResult::success();
  }

  void stopWatching() override {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    // The mutex is not held here, as the watcher may need it to finish an event. The descriptors
    // are closed only after the join, while nothing polls them any more.
    thread_.join();
    ::close(inotify_);
    ::close(wake_);
    inotify_ = wake_ = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = nullptr;
    known_.clear();
  }

 private:
  std::string folder() const { return fixedFolder_.empty() ? KRUSBSimFolder() : fixedFolder_; }

  static std::string pathOfKey(const std::string& key) {
    // Searches from the end, so a '#' in the folder name survives: "/a#b/x.sock#42" gives
    // "/a#b/x.sock".
    const size_t hash = key.rfind('#');
    return hash == std::string::npos ? key : key.substr(0, hash);
  }

  // Connects to a socket file and asks for its descriptor.
  bool probe(const std::string& path, int tries, KRUSBDeviceInfo& info) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    SimConn conn;
    if (!conn.connectTo(path, tries).ok()) return false;
    Descriptor d;
    if (!describe(conn, d, kProbeTimeoutMs).ok()) return false;
    info.backend = this;
    // The inode number is part of the key, so a socket made anew under the same name with another
    // inode counts as another device.
    info.key = path + "#" + std::to_string(static_cast<unsigned long long>(st.st_ino));
    info.object = static_cast<uint32_t>(st.st_ino);
    info.vendor = d.vendor;
    info.product = d.product;
    info.location = d.location;
    info.speed = d.speed;
    return true;
  }

  bool linkedInfo(const std::string& path, KRUSBDeviceInfo& info) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Must be built exactly as in probe(), or open devices would not be found here and would be
    // probed again.
    const std::string key = path + "#" + std::to_string(static_cast<unsigned long long>(st.st_ino));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = linked_.find(key);
    if (it == linked_.end()) return false;
    info = it->second.first;
    return true;
  }

  void linkClosed(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = linked_.find(key);
    // The entry may be gone already, since linkSawClose() removes it whole whatever its count.
    if (it != linked_.end() && --it->second.second <= 0) linked_.erase(it);
  }

  // A link saw the device close: that is the device's removal.
  void linkSawClose(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    linked_.erase(key);
    auto it = known_.find(pathOfKey(key));
    // Only the socket this link was opened on is reported; a newer one at the same path has
    // another key and stays known. Erasing the entry also makes the later delete event find
    // nothing, so the removal is told once.
    if (it == known_.end() || it->second.key != key || !sink_) return;
    const KRUSBDeviceInfo info = it->second;
    known_.erase(it);
    sink_->deviceRemoved(info);
  }

  void arrived(const std::string& path) {
    KRUSBDeviceInfo info;
    // Done before locking: it may take about a second of connection tries and another for the
    // descriptor.
    if (!probe(path, kArrivalConnectTries, info)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sink_) return;
    auto it = known_.find(path);
    if (it != known_.end()) {
      if (it->second.key == info.key) return;
      sink_->deviceRemoved(it->second);  // a new socket in the place of one we missed going
    }
    known_[path] = info;
    sink_->deviceArrived(info);
  }

  void departed(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = known_.find(path);
    // Nothing is reported for a socket that was never announced or whose removal a link has
    // already reported.
    if (it == known_.end() || !sink_) return;
    const KRUSBDeviceInfo info = it->second;
    known_.erase(it);
    sink_->deviceRemoved(info);
  }

  void watch(const std::string& dir) {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      pollfd p[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // A stop request goes before any events still waiting.
      if (p[1].revents) return;
      const ssize_t n = ::read(inotify_, buf, sizeof buf);
      if (n <= 0) continue;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        // Records vary in size: `len` covers the name with its padding, so the step has to be
        // taken before any `continue`.
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (!ev->len || !isSocketName(ev->name)) continue;
        // Built from the same folder string as in listDevices(), so the paths match the keys of
        // `known_`.
        const std::string path = dir + "/" + ev->name;
        if (ev->mask & (IN_CREATE | IN_MOVED_TO))
          arrived(path);
        else if (ev->mask & (IN_DELETE | IN_MOVED_FROM))
          departed(path);
      }
    }
  }

  const std::string fixedFolder_;
  std::thread thread_;
  int inotify_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  KRUSBWatchSink* sink_ = nullptr;
  std::map<std::string, KRUSBDeviceInfo> known_;  // by socket path
  // Lets listDevices() describe a device in use from memory instead of probing it.
  std::map<std::string, std::pair<KRUSBDeviceInfo, int>> linked_;  // open links by key, with their count
};

}  // namespace

// With an empty folder name the backend asks KRUSBSimFolder() on each listing or watch start.
std::shared_ptr<KRUSBBackend> KRUSBMakeSimBackend(const std::string& folder) {
  return std::make_shared<SimBackend>(folder);
}
