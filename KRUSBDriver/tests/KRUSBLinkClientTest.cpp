// The transport over the simulated link against a device played frame by
// frame by the test: what the simulator never does (a reply that comes late,
// after the host gave up; replies cut into pieces; a close in the middle of a
// frame) must leave the host's stream in step, or fail the transfer cleanly.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KRDevErrorCodes.h"
#include "KrByteOrder.h"
#include "KRUSBDriver.h"
#include "KRUSBDriverTestSeam.h"
#include "KRUSBProductIDs.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

constexpr uint32_t kLocation = 0x14500000;
constexpr int kPeerWaitMs = 5000;  // bound of every wait of the device side

using kr::getLE32;
using kr::putLE32;

struct Request {
  uint8_t type = 0;
  uint8_t endpoint = 0;
  uint32_t seq = 0;
  std::vector<uint8_t> payload;
};

// The device side of one socket, written from the contract: blocking reads
// and writes with a bounded wait, frames built by hand.
class Peer {
 public:
  explicit Peer(const std::string& path) {
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ok_ = listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(listen_, 4) == 0;
  }
  ~Peer() {
    closeConn();
    if (listen_ >= 0) ::close(listen_);
  }
  bool ok() const { return ok_; }

  bool accept() {
    closeConn();
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, kPeerWaitMs) != 1) return false;
    conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
  }
  void closeConn() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }
  // True when the host closed the connection (nothing more to read).
  bool hostClosed() {
    uint8_t b;
    return readAll(&b, 1) == 0;
  }

  bool read(Request& r) {
    uint8_t head[12];
    if (readAll(head, sizeof head) != sizeof head) return false;
    r.type = head[0];
    r.endpoint = head[1];
    r.seq = getLE32(head + 4);
    r.payload.assign(getLE32(head + 8), 0);
    return readAll(r.payload.data(), r.payload.size()) == r.payload.size();
  }
  bool send(const std::vector<uint8_t>& bytes) {
    return ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  static std::vector<uint8_t> reply(uint8_t type, uint32_t seq, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(12 + payload.size(), 0);
    f[0] = type;
    putLE32(&f[4], seq);
    putLE32(&f[8], static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), f.begin() + 12);
    return f;
  }
  static std::vector<uint8_t> descriptor() {
    std::vector<uint8_t> d(18, 0);
    d[0] = kKRUSBVendorID & 0xFF;
    d[1] = kKRUSBVendorID >> 8;
    d[2] = kKRProductIdYumboMV & 0xFF;
    d[3] = kKRProductIdYumboMV >> 8;
    putLE32(&d[4], kLocation);
    d[8] = 3;  // high speed
    d[9] = 2;  // endpoints: bulk IN 0x81 and bulk OUT 0x02, 512 bytes each
    const uint8_t endpoints[8] = {0x81, 2, 0x00, 0x02, 0x02, 2, 0x00, 0x02};
    std::copy(std::begin(endpoints), std::end(endpoints), d.begin() + 10);
    return d;
  }
  // Answers one DESCRIBE.
  bool describe() {
    Request r;
    return read(r) && r.type == 0x01 && send(reply(0x81, r.seq, descriptor()));
  }
  // Answers one CLAIM with `status` (0 claimed, 3 busy).
  bool claim(uint8_t status = 0) {
    Request r;
    if (!read(r) || r.type != 0x05) return false;
    std::vector<uint8_t> f = reply(0x85, r.seq, {});
    f[2] = status;
    return send(f);
  }

 private:
  size_t readAll(uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      pollfd pf{conn_, POLLIN, 0};
      if (::poll(&pf, 1, kPeerWaitMs) != 1) break;
      const ssize_t k = ::recv(conn_, p + got, n - got, 0);
      if (k <= 0) break;
      got += static_cast<size_t>(k);
    }
    return got;
  }

  int listen_ = -1;
  int conn_ = -1;
  bool ok_ = false;
};

std::vector<uint8_t> bytes(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }
std::vector<uint8_t> part(const std::vector<uint8_t>& v, size_t from, size_t to) {
  return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(LinkClient, LateRepliesAndCutFramesKeepTheStreamInStep) {
  kr::test::KrFakeScanController controller;
  controller.install();
  controller.m_ucHardWareType = 16;
  const std::string folder = kr::test::freshDir("link").string();
  KRUSBSetBackendsForTesting({KRUSBMakeSimBackend(folder)});
  KRUSBSetTransferTimeoutsForTesting(200, 200);
  Peer peer(folder + "/played.sock");
  ASSERT_TRUE(peer.ok());

  // What the device side saw and did, checked after the host's calls.
  std::vector<Request> seen;
  bool scriptOk = false;
  std::thread device([&] {
    auto next = [&](uint8_t type) {
      Request r;
      if (!peer.read(r) || r.type != type) return false;
      seen.push_back(r);
      return true;
    };
    // The open's listing probes on one connection, the link is the next,
    // which claims the interface.
    if (!peer.accept() || !peer.describe() || !peer.hostClosed()) return;
    if (!peer.accept() || !peer.describe() || !peer.claim()) return;
    // 1. A read whose reply comes late: only 5 bytes of its head before the host gives up.
    if (!next(0x03)) return;
    const std::vector<uint8_t> late = Peer::reply(0x83, seen.back().seq, bytes("late!"));
    if (!peer.send(part(late, 0, 5))) return;
    // 2. The next read: the rest of the late reply, then this one's head and half its payload.
    if (!next(0x03)) return;
    const std::vector<uint8_t> cut = Peer::reply(0x83, seen.back().seq, bytes("cutcut"));
    if (!peer.send(part(late, 5, late.size())) || !peer.send(part(cut, 0, 15))) return;
    // 3. A write: the rest of the cut reply, then its own answer.
    if (!next(0x02)) return;
    std::vector<uint8_t> accepted(4);
    putLE32(accepted.data(), static_cast<uint32_t>(seen.back().payload.size()));
    if (!peer.send(part(cut, 15, cut.size())) || !peer.send(Peer::reply(0x82, seen.back().seq, accepted))) return;
    // 4. A read answered at once.
    if (!next(0x03) || !peer.send(Peer::reply(0x83, seen.back().seq, bytes("fresh")))) return;
    // 5. A read cut by the device closing in the middle of the payload.
    if (!next(0x03)) return;
    const std::vector<uint8_t> gone = Peer::reply(0x83, seen.back().seq, bytes("0123456789"));
    scriptOk = peer.send(part(gone, 0, 16));
    peer.closeConn();
  });

  KRUSBDriver t;
  t.m_ulLocationID = kLocation;
  ASSERT_EQ(t.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), 0);
  uint8_t buf[13] = {};
  unsigned long got = 99;
  const int general = static_cast<int>(kKRDevErrGeneral);
  EXPECT_EQ(t.RawReadData(buf, sizeof buf, &got), general);  // 1
  EXPECT_EQ(t.m_ulLastError, kKRUSBErrTransactionTimeout);
  EXPECT_EQ(t.RawReadData(buf, sizeof buf, &got), general);  // 2: the late reply is not taken for this one
  EXPECT_EQ(t.m_ulLastError, kKRUSBErrTransactionTimeout);
  EXPECT_EQ(got, 99u);
  uint8_t out[3] = {'a', 'b', 'c'};
  EXPECT_EQ(t.RawWriteData(out, sizeof out), 0);  // 3
  std::memset(buf, 0, sizeof buf);
  ASSERT_EQ(t.RawReadData(buf, sizeof buf, &got), 0);  // 4
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "fresh");
  EXPECT_EQ(t.RawReadData(buf, sizeof buf, &got), general);  // 5
  EXPECT_EQ(t.m_ulLastError, kKRUSBErrNoDevice);  // the close, not the time-out
  EXPECT_EQ(t.RawWriteData(out, sizeof out), general);  // a gone link stays gone
  EXPECT_EQ(t.m_ulLastError, kKRUSBErrNoDevice);
  device.join();

  EXPECT_TRUE(scriptOk);
  ASSERT_EQ(seen.size(), 5u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].seq, seen[i - 1].seq) << i;
  EXPECT_EQ(seen[0].endpoint, 0x81);
  EXPECT_EQ(getLE32(seen[0].payload.data()), 13u);  // the most bytes wanted
  EXPECT_EQ(seen[2].endpoint, 0x02);
  EXPECT_EQ(seen[2].payload, bytes("abc"));
  KRUSBSetBackendsForTesting({});
  KRUSBSetTransferTimeoutsForTesting(0, 0);
}

}  // namespace
