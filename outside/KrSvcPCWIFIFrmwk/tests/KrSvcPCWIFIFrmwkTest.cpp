// The framework against a scripted stand-in scanner: the requests it sends
// byte for byte, and what it makes of replies and session traffic that the
// simulated scanner never produces (malformed, short, hostile).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "KrSvcPCWIFIFrmwk.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "PcWifiEventRecorder.h"
#include "PcWifiFakeScanner.h"
#include "PcWifiFreePort.h"
#include "PcWifiUdpPeer.h"

namespace {

using namespace pcwifitest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// All eight bytes differ, so a wrong byte order or a shifted field shows up in the payload checks.
constexpr uint64_t kHost = 0x1A2B3C4D5E6F7081ULL;

// Gives each test its own fake scanner, finder and framework on the loopback address. Members are
// destroyed in reverse order, so the framework goes first, while the finder it points to and the
// scanner it may still have to release are alive.
class PcWifiFake : public ::testing::Test {
 protected:
  // The recorder is one shared instance, because the framework takes a plain function as its
  // callback. Events left from an earlier test would otherwise count in this one.
  void SetUp() override { EventRecorder::instance().reset(); }
  void TearDown() override { EventRecorder::instance().reset(); }

  KrSvcPCWIFIScannerInfo scanner() const {
    KrSvcPCWIFIScannerInfo s;
    s.name = "fake";
    s.macAddress = "02:00:00:00:00:01";
    s.ip = "127.0.0.1";
    s.port = fake.port();
    return s;
  }
  // Reserves without a password. Tests that need another keep-alive time pass it; the others take
  // 30, long enough that keep-alive traffic hardly matters to them.
  int32_t reserve(uint8_t keepAlive = 30) {
    return fw.reserveScanner(scanner(), "", keepAlive, &EventRecorder::callback, kHost);
  }

  FakeScanner fake;
  KrSvcPCWIFIDeviceFinder finder;
  KrSvcPCWIFIFrmwk fw{&finder};
};

// Answers requests of `type` with `bytes` (and optionally closes).
FakeScanner::Handler answering(uint16_t type, std::function<Answer(const Request&)> f) {
  // Returning nullopt leaves a request to the fake's default answer, so a test replaces one step
  // and the rest of the exchange goes on as usual. The lambda holds copies of type and f, because
  // it outlives this call.
  return [type, f](const Request& r) -> std::optional<Answer> {
    if (r.type != type) return std::nullopt;
    return f(r);
  };
}

// Reserves twice on one framework, so the two requests can be compared: the fixed fields must
// agree with the arguments and the nonce must change.
TEST_F(PcWifiFake, ReserveSendsTheHostIdentifierKeepAliveAndAFreshNonce) {
  ASSERT_EQ(reserve(0), KRSVCPCWIFI_OK);
  ASSERT_EQ(fw.releaseScanner(true), KRSVCPCWIFI_OK);
  ASSERT_EQ(reserve(7), KRSVCPCWIFI_OK);

  const auto reserves = fake.requestsOf(0x0101);
  ASSERT_EQ(reserves.size(), 2u);
  for (const Request& r : reserves) {
    // 8 bytes of host identifier, 1 of keep-alive and 16 of nonce make 25.
    ASSERT_EQ(r.payload.size(), 25u);
    EXPECT_EQ(Bytes(r.payload.begin(), r.payload.begin() + 8), (Bytes{0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81}));
  }
  EXPECT_EQ(reserves[0].payload[8], 30);  // 0 counts as 30
  EXPECT_EQ(reserves[1].payload[8], 7);
  // Bytes 9 to 24 are the nonce. A repeated one would let the proof of an earlier reservation be
  // replayed.
  EXPECT_NE(Bytes(reserves[0].payload.begin() + 9, reserves[0].payload.end()),
            Bytes(reserves[1].payload.begin() + 9, reserves[1].payload.end()));
  // Without a password on either side: proof given 0 and 32 zeros.
  for (const Request& r : fake.requestsOf(0x0102)) EXPECT_EQ(r.payload, Bytes(33, 0));
  // The release carried its flag.
  const auto releases = fake.requestsOf(0x0103);
  // Just one: the second reservation is still held at this point.
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].payload, Bytes{1});
}

// Replaces the reply of one reservation step at a time and expects a particular error for each.
// After every refusal the framework must be as unconnected as before the attempt, which also lets
// the next case start from a clean state.
TEST_F(PcWifiFake, ReservationRepliesTheFrameworkRefuses) {
  struct Case {
    const char* what;
    uint16_t type;  // the step whose reply is replaced
    std::function<Answer(const Request&)> answer;
    int32_t expected;
  };
  const Case cases[] = {
      {"wrong magic", 0x0101,
       [](const Request& r) {
         // 49 bytes is the full length of this reply: a flag for the password and 48 bytes after
         // it. Only the magic is then broken, so nothing else can be the reason for the refusal.
         Bytes b = replyTo(r.type, r.seq, 0, Bytes(49, 0));
         b[1] = 'X';
         return Answer{b};
       },
       KRSVCPCWIFI_ERR_PROTOCOL},
      {"length above 64 MiB", 0x0101,
       [](const Request& r) { return Answer{cat({Bytes{'K', 'R', 'N', 'W'}, be16(0x8101), Bytes{0, 0}, be32(r.seq), be32(0x04000001)})}; },
       KRSVCPCWIFI_ERR_PROTOCOL},
      {"reply too short", 0x0101, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, Bytes(20, 0))}; },
       KRSVCPCWIFI_ERR_PROTOCOL},
      {"reply of another type", 0x0101,
       [](const Request& r) { return Answer{replyTo(0x0102, r.seq, 0, Bytes(49, 0))}; }, KRSVCPCWIFI_ERR_PROTOCOL},
      {"reply with another sequence", 0x0101,
       [](const Request& r) { return Answer{replyTo(r.type, r.seq + 1, 0, Bytes(49, 0))}; },
       KRSVCPCWIFI_ERR_PROTOCOL},
      {"held by another", 0x0101, [](const Request& r) { return Answer{replyTo(r.type, r.seq, -1), true}; },
       KRSVCPCWIFI_ERR_SCANNER_RESERVED},
      {"busy", 0x0101, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 8)}; },
       KRSVCPCWIFI_ERR_SCANNER_STATUS},
      {"not supported", 0x0101, [](const Request& r) { return Answer{frame(0x83FF, r.seq, be16(r.type))}; },
       KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT},
      {"closed without a reply", 0x0101, [](const Request&) { return Answer{{}, true}; },
       KRSVCPCWIFI_ERR_CONNECTION_LOST},
      {"scanner has a password, computer none", 0x0101,
       [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, cat({Bytes{1}, Bytes(48, 0)}))}; },
       KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT},
      {"proof refused by the scanner", 0x0102,
       [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, cat({be32(0x20005), Bytes(16, 0)})), true}; },
       KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD},
      {"token missing", 0x0102, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, be32(0))}; },
       KRSVCPCWIFI_ERR_PROTOCOL},
      // Only 0x20004 and 0x20005 may come back from the proof; other codes
      // would reach the caller with a meaning the scanner cannot give.
      {"proof reply with an unknown result", 0x0102,
       [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, cat({be32(0x12345), Bytes(16, 0)})), true}; },
       KRSVCPCWIFI_ERR_PROTOCOL},
      {"proof reply claiming another holder", 0x0102,
       [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, cat({be32(0x20003), Bytes(16, 0)})), true}; },
       KRSVCPCWIFI_ERR_PROTOCOL},
  };
  // Ends at 4, as four cases replace the reply to 0x0102. The others must fail before the proof is
  // sent, so the fake may have seen no more than these.
  size_t proofSteps = 0;
  for (const Case& c : cases) {
    proofSteps += c.type == 0x0102;
    fake.setHandler(answering(c.type, c.answer));
    EXPECT_EQ(reserve(), c.expected) << c.what;
    uint8_t inq[96];
    // A value that no call here reports, so the check below shows that inquiry stores the status
    // even when it fails early.
    int32_t st = -7;
    EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_ERR_NOT_CONNECTED) << c.what;
    EXPECT_EQ(st, 0) << c.what;
    // A failed reservation leaves nothing to release, and the call must say so instead of sending
    // a request.
    EXPECT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_ERR_NOT_CONNECTED) << c.what;
  }
  // Refused after RESERVE: no proof was ever sent for those cases.
  EXPECT_EQ(fake.requestsOf(0x0102).size(), proofSteps);
}

// Separates arguments that are refused outright from a well-formed address where the connection
// itself fails.
TEST_F(PcWifiFake, ReserveArgumentsAndConnectionFailures) {
  KrSvcPCWIFIScannerInfo s = scanner();
  s.ip = "";
  EXPECT_EQ(fw.reserveScanner(s, "", 30, nullptr, kHost), KRSVCPCWIFI_ERR_INVALID_ARGUMENT);
  s = scanner();
  s.port = 0;
  EXPECT_EQ(fw.reserveScanner(s, "", 30, nullptr, kHost), KRSVCPCWIFI_ERR_INVALID_ARGUMENT);

  // A port nobody listens on: bound and closed again here.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from the initialiser, so the system picks a free one at bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Reads back which port was picked. It must happen before the close, while the socket still has
  // its address.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(fd);
  s = scanner();
  // sin_port is in network order while the scanner info holds the port in host order.
  s.port = ntohs(a.sin_port);
  EXPECT_EQ(fw.reserveScanner(s, "", 30, nullptr, kHost), KRSVCPCWIFI_ERR_CONNECT_FAILED);
}

// Runs broken and refusing replies against one reservation that lasts for the whole test. Unlike a
// failed reservation step, a failed command may cost the control connection but must not cost the
// reservation.
TEST_F(PcWifiFake, CommandRepliesTheFrameworkRefuses) {
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  struct Case {
    const char* what;
    uint16_t type;
    std::function<Answer(const Request&)> answer;
    int32_t expected;
    int32_t status;
  };
  // The order counts. A control open is sent only when no control connection exists, so the 0x0201
  // cases need the case before them, where the scanner closes, to have left none.
  const Case cases[] = {
      {"inquiry data short", 0x0301, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, Bytes(50, 1))}; },
       KRSVCPCWIFI_ERR_PROTOCOL, 0},
      {"no status at all", 0x0301, [](const Request& r) { return Answer{frame(0x8301, r.seq, Bytes{0, 0})}; },
       KRSVCPCWIFI_ERR_PROTOCOL, 0},
      {"check condition", 0x0301, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 2)}; },
       KRSVCPCWIFI_ERR_SCANNER_STATUS, 2},
      {"busy", 0x0301, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 8)}; },
       KRSVCPCWIFI_ERR_SCANNER_STATUS, 8},
      {"unsupported", 0x0301, [](const Request& r) { return Answer{frame(0x83FF, r.seq, be16(r.type))}; },
       KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT, 0},
      {"another sequence", 0x0301,
       [](const Request& r) { return Answer{replyTo(r.type, r.seq + 5, 0, Bytes(96, 1))}; }, KRSVCPCWIFI_ERR_PROTOCOL,
       0},
      {"length above 64 MiB", 0x0301,
       [](const Request& r) {
         // Only the header is sent. The framework has to refuse on the length field alone, without
         // waiting for a payload or allocating room for it.
         return Answer{cat({Bytes{'K', 'R', 'N', 'W'}, be16(0x8301), Bytes{0, 0}, be32(r.seq), be32(0xFFFFFFFF)})};
       },
       KRSVCPCWIFI_ERR_PROTOCOL, 0},
      {"closed while waiting", 0x0301, [](const Request&) { return Answer{{}, true}; },
       KRSVCPCWIFI_ERR_CONNECTION_LOST, 0},
      // The control connection is opened anew from here on: each refusal
      // leaves none behind.
      {"control open with an unknown result", 0x0201,
       [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, be32(0x12345))}; }, KRSVCPCWIFI_ERR_PROTOCOL,
       0},
      {"control open refused for the token", 0x0201,
       [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, be32(0x10001)), true}; },
       KRSVCPCWIFI_ERR_NOT_CONNECTED, 0},
      {"control open busy", 0x0201, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 8, be32(0))}; },
       KRSVCPCWIFI_ERR_SCANNER_STATUS, 8},
  };
  for (const Case& c : cases) {
    fake.setHandler(answering(c.type, c.answer));
    uint8_t inq[96];
    int32_t st = -7;
    // The 0x0201 cases are driven by an inquiry too, since it opens the control connection on
    // demand and passes on the failure of that step.
    EXPECT_EQ(fw.inquiry(0, inq, &st), c.expected) << c.what;
    // The scanner's status byte reaches the caller only with the scanner status error; for the
    // other failures it is 0, never the old -7.
    EXPECT_EQ(st, c.status) << c.what;
  }
  // The control connection was dropped after each broken reply and opened
  // anew: the reservation itself stands.
  fake.setHandler(answering(0x0301, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, Bytes(96, 0x42))}; }));
  uint8_t inq[96];
  int32_t st = -7;
  EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_OK);
  // The last of the 96 bytes, which shows that the data was copied to its end.
  EXPECT_EQ(inq[95], 0x42);
  // Five is the least possible: the first open, the three that are refused and the one for the
  // inquiry above. Opens after the broken replies in between come on top.
  EXPECT_GE(fake.requestsOf(0x0201).size(), 5u);
  // Each new control connection presents the same token, so opening one again needs no new
  // reservation.
  for (const Request& r : fake.requestsOf(0x0201)) EXPECT_EQ(r.payload, Bytes(16, 0x77));  // the token
}

// The image replies carry their own length fields inside the payload. These must be checked
// against the bytes that really came, and a refusal must leave the caller with no buffer to free.
TEST_F(PcWifiFake, ImageDataLongerThanItsReplyIsRefusedWithoutABuffer) {
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  fake.setHandler([](const Request& r) -> std::optional<Answer> {
    // Claims 1000 bytes of image and brings 10.
    if (r.type == 0x030C) return Answer{replyTo(r.type, r.seq, 0, cat({be32(1000), Bytes(10, 0xAB)}))};
    // The front face is complete with its 3 bytes, but the back one claims 0x7FFFFFFF with a
    // single byte left. The good half must not be handed out either.
    if (r.type == 0x030D)
      return Answer{replyTo(r.type, r.seq, 0, cat({be32(3), Bytes{1, 2, 3}, be32(0x7FFFFFFF), Bytes{4}}))};
    return std::nullopt;
  });
  // A non-null pointer that is never followed; it makes visible that the call itself sets null on
  // failure.
  char* data = reinterpret_cast<char*>(1);
  uint32_t size = 99;
  int32_t st = -7;
  EXPECT_EQ(fw.getImageData(0x00, &data, &size, &st), KRSVCPCWIFI_ERR_PROTOCOL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  char *front = nullptr, *back = nullptr;
  uint32_t fs = 9, bs = 9;
  EXPECT_EQ(fw.getImageDataForMutualTransfer(&front, &fs, &back, &bs, &st), KRSVCPCWIFI_ERR_PROTOCOL);
  EXPECT_EQ(front, nullptr);
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(fs, 0u);
  EXPECT_EQ(bs, 0u);
  // The face argument is checked as well: 0x00 is taken above and 0x80 in another test, while 0x40
  // is refused.
  EXPECT_EQ(fw.getImageData(0x40, &data, &size, &st), KRSVCPCWIFI_ERR_INVALID_ARGUMENT);
}

// Numbers travel big-endian and must reach the caller as native integers, while bytes that are not
// numbers pass through unchanged. Each reply type is checked with values whose bytes would read
// differently if left unswapped.
TEST_F(PcWifiFake, ReplyNumbersComeOutInHostOrder) {
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  Bytes info80(32, 0);
  // Four 32-bit numbers at offsets 0, 4, 8 and 12 of the 32 bytes.
  const Bytes head = cat({be32(2480), be32(7440), be32(0), be32(3508)});
  std::copy(head.begin(), head.end(), info80.begin());
  info80[20] = 0x5C;  // a byte beyond the numbers stays as sent
  fake.setHandler([&](const Request& r) -> std::optional<Answer> {
    switch (r.type) {
      case 0x0304:
        if (r.payload == Bytes{0x80}) return Answer{replyTo(r.type, r.seq, 0, info80)};
        // The shorter 8-byte form holds one 16-bit number at offset 4: 0x0D times 256 plus 0xB4 is
        // 3328 + 180 = 3508. The bytes around it must stay as they are.
        return Answer{replyTo(r.type, r.seq, 0, Bytes{9, 9, 9, 9, 0x0D, 0xB4, 7, 7})};
      case 0x030E: return Answer{replyTo(r.type, r.seq, 0, cat({be32(123456), be32(77), be32(0xFFFFFF)}))};
      // All bits set has to come out as -1, since the result is a signed number.
      case 0x0311: return Answer{replyTo(r.type, r.seq, 0, be32(0xFFFFFFFF))};
      case 0x030F: return Answer{replyTo(r.type, r.seq, 0, Bytes{0x0F, 0x01})};
      // A face length of zero with no bytes after it.
      case 0x030C: return Answer{replyTo(r.type, r.seq, 0, be32(0))};
      default: return std::nullopt;
    }
  });
  uint8_t out[32];
  int32_t st = -7;
  ASSERT_EQ(fw.getImageInfo(0x80, out, &st), KRSVCPCWIFI_OK);
  uint32_t v[4];
  // memcpy, because a byte array need not be aligned for uint32_t.
  std::memcpy(v, out, 16);
  EXPECT_EQ(v[0], 2480u);
  EXPECT_EQ(v[1], 7440u);
  EXPECT_EQ(v[3], 3508u);
  EXPECT_EQ(out[20], 0x5C);
  uint8_t len8[8];
  ASSERT_EQ(fw.getImageInfo(0x81, len8, &st), KRSVCPCWIFI_OK);
  uint16_t lines = 0;
  std::memcpy(&lines, len8 + 4, 2);
  EXPECT_EQ(lines, 3508);
  EXPECT_EQ(len8[0], 9);
  EXPECT_EQ(fw.getImageInfo(0x82, out, &st), KRSVCPCWIFI_ERR_INVALID_ARGUMENT);

  uint32_t counters[3];
  ASSERT_EQ(fw.getConsumablesInfo(counters, &st), KRSVCPCWIFI_OK);
  EXPECT_EQ(counters[0], 123456u);
  EXPECT_EQ(counters[1], 77u);
  EXPECT_EQ(counters[2], 0xFFFFFFu);
  int32_t intensity = 0;
  ASSERT_EQ(fw.getWifiStatus(&intensity), KRSVCPCWIFI_OK);
  EXPECT_EQ(intensity, -1);
  uint8_t power[2];
  ASSERT_EQ(fw.getPowerInfo(power, &st), KRSVCPCWIFI_OK);
  EXPECT_EQ(power[0], 0x0F);
  EXPECT_EQ(power[1], 0x01);
  // An empty face: no buffer, size 0, success.
  char* data = reinterpret_cast<char*>(1);
  // Starts at a non-zero value so that the 0 checked below must come from the call.
  uint32_t size = 5;
  ASSERT_EQ(fw.getImageData(0x80, &data, &size, &st), KRSVCPCWIFI_OK);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

// Sends each command once and then compares the payloads that the fake recorded, which catches
// swapped fields, wrong offsets and missing length prefixes.
TEST_F(PcWifiFake, RequestPayloadsAreLaidOutAsTheProtocolSays) {
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  uint8_t params[32];
  // A different value in each byte, 0xA0 to 0xBF, so a block copied from or to the wrong offset
  // cannot match.
  for (int i = 0; i < 32; ++i) params[i] = uint8_t(0xA0 + i);
  _KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor wd{};
  wd.ucFlag = 0x10;
  wd.usXResolution = 300;
  wd.ulWidth = 10200;
  int32_t st = -7;
  ASSERT_EQ(fw.setParams(80, params, &wd, &st), KRSVCPCWIFI_OK);
  // Refused before sending: the fake must have only one 0x0305 request below.
  EXPECT_EQ(fw.setParams(64, params, &wd, &st), KRSVCPCWIFI_ERR_INVALID_ARGUMENT);
  const uint8_t page[32] = {1, 2, 3};
  ASSERT_EQ(fw.setPreReadMode(page, &st), KRSVCPCWIFI_OK);
  ASSERT_EQ(fw.cancelScan(0, &st), KRSVCPCWIFI_OK);
  const uint8_t power[2] = {0x1E, 0x02};
  ASSERT_EQ(fw.setPowerInfo(power, &st), KRSVCPCWIFI_OK);
  uint8_t hw[32];
  ASSERT_EQ(fw.getHardwareStatus(hw, &st, false), KRSVCPCWIFI_ERR_PROTOCOL);  // default reply has no data

  const auto sp = fake.requestsOf(0x0305);
  ASSERT_EQ(sp.size(), 1u);
  // A 4-byte length, then the 80 bytes it announces: 32 of parameters and 48 of window descriptor.
  ASSERT_EQ(sp[0].payload.size(), 84u);
  // The length prefix is big-endian, unlike the descriptor's fields further on.
  EXPECT_EQ(Bytes(sp[0].payload.begin(), sp[0].payload.begin() + 4), be32(80));
  EXPECT_EQ(Bytes(sp[0].payload.begin() + 4, sp[0].payload.begin() + 36), Bytes(params, params + 32));
  // The descriptor starts at 36, after the length and the parameters, and ucFlag is its second
  // byte.
  EXPECT_EQ(sp[0].payload[37], 0x10);
  EXPECT_EQ(sp[0].payload[38], 300 & 0xFF);  // little-endian fields of the descriptor
  EXPECT_EQ(sp[0].payload[39], 300 >> 8);
  // 10200 is 0x27D8, so the first byte of a little-endian field is 0xD8. In big-endian order this
  // byte would be 0.
  EXPECT_EQ(sp[0].payload[46], 10200 & 0xFF);
  EXPECT_EQ(fake.requestsOf(0x0306).at(0).payload, Bytes(page, page + 32));
  EXPECT_EQ(fake.requestsOf(0x030B).at(0).payload, Bytes{0});
  // The extra parentheses keep the preprocessor from splitting the braced list into two macro
  // arguments.
  EXPECT_EQ(fake.requestsOf(0x0310).at(0).payload, (Bytes{0x1E, 0x02}));
}

// Each case makes the session end in its own way and expects a single event that names the reason.
// After it the framework is unconnected without any call by the user, and the next case can
// reserve again.
TEST_F(PcWifiFake, SessionTrafficThatEndsTheConnection) {
  struct Case {
    const char* what;
    std::function<void(FakeScanner&)> act;
    int32_t event;
  };
  const Case cases[] = {
      // 2, 3 and 7 are the computer's own events, never the scanner's.
      {"event 2 from the scanner", [](FakeScanner& f) { f.sendOnSession(frame(0x0F01, 0, be32(2))); },
       KRSVCPCWIFI_EVENT_PROTOCOL_ERROR},
      {"event 3 from the scanner", [](FakeScanner& f) { f.sendOnSession(frame(0x0F01, 0, be32(3))); },
       KRSVCPCWIFI_EVENT_PROTOCOL_ERROR},
      {"event 7 from the scanner", [](FakeScanner& f) { f.sendOnSession(frame(0x0F01, 0, be32(7))); },
       KRSVCPCWIFI_EVENT_PROTOCOL_ERROR},
      {"event without its type", [](FakeScanner& f) { f.sendOnSession(frame(0x0F01, 0, Bytes{0, 1})); },
       KRSVCPCWIFI_EVENT_PROTOCOL_ERROR},
      {"garbage", [](FakeScanner& f) { f.sendOnSession(Bytes(40, 0x55)); }, KRSVCPCWIFI_EVENT_PROTOCOL_ERROR},
      {"unexpected message", [](FakeScanner& f) { f.sendOnSession(frame(0x8301, 3, Bytes(100, 0))); },
       KRSVCPCWIFI_EVENT_PROTOCOL_ERROR},
      {"closed", [](FakeScanner& f) { f.closeSession(); }, KRSVCPCWIFI_EVENT_CONNECTION_ENDED},
      {"power off, then closed", [](FakeScanner& f) {
         // The power-off event already ends the connection, so the close that follows must not be
         // reported as a second event.
         f.sendOnSession(frame(0x0F01, 0, be32(5)));
         f.closeSession();
       },
       KRSVCPCWIFI_EVENT_POWER_OFF},
  };
  for (const Case& c : cases) {
    EventRecorder::instance().reset();
    ASSERT_EQ(reserve(), KRSVCPCWIFI_OK) << c.what;
    // A notice first: delivered, and the reservation stays.
    fake.sendOnSession(frame(0x0F01, 0, be32(9)));
    // Waits for the notice before going on, so it is known to have been handled while the session
    // was still good and the order of events is fixed.
    ASSERT_TRUE(EventRecorder::instance().waitForCount(1)) << c.what;
    c.act(fake);
    ASSERT_TRUE(EventRecorder::instance().waitForCount(2)) << c.what;
    uint8_t inq[96];
    int32_t st = 0;
    EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_ERR_NOT_CONNECTED) << c.what;
    // Joined: whatever was to come has come.
    EXPECT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_ERR_NOT_CONNECTED) << c.what;
    // The whole list is compared, so a duplicate or an additional ending event fails the case.
    EXPECT_EQ(EventRecorder::instance().events(), (std::vector<int32_t>{9, c.event})) << c.what;
  }
  EXPECT_TRUE(fake.requestsOf(0x0103).empty());  // nothing to release after an ending event
}

// An event type unknown to the framework is passed on as it came and is no protocol error, unlike
// the types 2, 3 and 7 that the computer reserves for itself.
TEST_F(PcWifiFake, LaterEventTypesAreDeliveredAndTheReservationStays) {
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  fake.setHandler(answering(0x0301, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, Bytes(96, 0x42))}; }));
  // 0 and -1 test the edges: -1 is sent as 0xFFFFFFFF and must come back signed.
  const int32_t types[] = {11, 77, 0, -1};
  std::vector<int32_t> expected;
  for (int32_t type : types) {
    ASSERT_TRUE(fake.sendOnSession(frame(0x0F01, 0, be32(uint32_t(type))))) << type;
    expected.push_back(type);
    // Each event is awaited before the next is sent, so a missing one is blamed on its own type.
    ASSERT_TRUE(EventRecorder::instance().waitForCount(expected.size())) << type;
    EXPECT_EQ(EventRecorder::instance().events(), expected) << type;
    uint8_t inq[96];
    int32_t st = -7;
    EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_OK) << type;
  }
  EXPECT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_OK);
  // The release itself adds no event to the list.
  EXPECT_EQ(EventRecorder::instance().events(), expected);
}

// Covers the quiet life of a session: keep-alives go out without any call by the user, and ending
// it on purpose is not reported as a lost connection.
TEST_F(PcWifiFake, KeepAliveIsSentAndAReleaseReportsNothing) {
  ASSERT_EQ(reserve(3), KRSVCPCWIFI_OK);  // every second
  EXPECT_TRUE(fake.waitForRequests(0x0001, 2));
  ASSERT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_OK);
  EXPECT_EQ(fake.requestsOf(0x0103).at(0).payload, Bytes{0});
  // The scanner closed the session after its reply: no event 2 for that.
  EXPECT_TRUE(EventRecorder::instance().events().empty());
  uint8_t inq[96];
  int32_t st = 0;
  EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_ERR_NOT_CONNECTED);
}

TEST_F(PcWifiFake, AKeepAliveOfOneSecondHoldsTheReservation) {
  // T = 1: sent every half second, so each reply can come within T.
  ASSERT_EQ(reserve(1), KRSVCPCWIFI_OK);
  // At two a second the third comes after about 1.5 s, so the reservation has outlasted its
  // interval of 1 s by then.
  EXPECT_TRUE(fake.waitForRequests(0x0001, 3));
  EXPECT_TRUE(EventRecorder::instance().events().empty());
  fake.setHandler(answering(0x0301, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 0, Bytes(96, 0x42))}; }));
  uint8_t inq[96];
  int32_t st = -7;
  EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_OK);
}

// Whatever the scanner answers to a release, or if it does not answer, the reservation is over on
// the computer's side. The result only tells how the exchange went.
TEST_F(PcWifiFake, ReleaseResults) {
  struct Case {
    const char* what;
    std::function<Answer(const Request&)> answer;
    int32_t expected;
  };
  const Case cases[] = {
      {"another status", [](const Request& r) { return Answer{replyTo(r.type, r.seq, 2), true}; },
       KRSVCPCWIFI_ERR_SCANNER_STATUS},
      {"closed without a reply", [](const Request&) { return Answer{{}, true}; }, KRSVCPCWIFI_ERR_CONNECTION_LOST},
      // The reply comes after the 2 s the computer waits for it.
      {"answered after 4 s",
       [](const Request& r) {
         // Sleeps in the fake's handler, so the reply is held back until the computer has stopped
         // waiting.
         std::this_thread::sleep_for(4s);
         return Answer{replyTo(r.type, r.seq, 0), true};
       },
       KRSVCPCWIFI_ERR_TIMEOUT},
  };
  for (const Case& c : cases) {
    EventRecorder::instance().reset();
    // Removes the handler of the case before, so the reservation runs on the default answers.
    fake.setHandler(nullptr);
    ASSERT_EQ(reserve(), KRSVCPCWIFI_OK) << c.what;
    fake.setHandler(answering(0x0103, c.answer));
    EXPECT_EQ(fw.releaseScanner(true), c.expected) << c.what;
    // Ended all the same, and nothing reported for it.
    uint8_t inq[96];
    int32_t st = -7;
    EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_ERR_NOT_CONNECTED) << c.what;
    EXPECT_EQ(st, 0) << c.what;
    EXPECT_TRUE(EventRecorder::instance().events().empty()) << c.what;
  }
}

// Two parts: first two threads share one control connection without getting each other's replies,
// then a release cuts into a running stream of commands.
TEST_F(PcWifiFake, CommandsFromTwoThreadsEachGetTheirOwnReply) {
  fake.setHandler([](const Request& r) -> std::optional<Answer> {
    if (r.type == 0x0303) return Answer{replyTo(r.type, r.seq, 0, Bytes(32, 0x33))};
    if (r.type == 0x0301) return Answer{replyTo(r.type, r.seq, 0, Bytes(96, 0x44))};
    return std::nullopt;
  });
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  constexpr int kRounds = 200;
  // The threads only count mismatches; the counts are checked after both have been joined.
  std::atomic<int> wrongStatus{0}, wrongInquiry{0};
  std::thread status([&] {
    for (int i = 0; i < kRounds; ++i) {
      uint8_t hw[32] = {};
      int32_t st = -7;
      // The two commands are answered with different fill bytes and lengths, so a crossed reply
      // shows. Checking the first and last byte covers the whole buffer.
      if (fw.getHardwareStatus(hw, &st, false) != KRSVCPCWIFI_OK || st != 0 || hw[0] != 0x33 || hw[31] != 0x33)
        ++wrongStatus;
    }
  });
  std::thread inquiry([&] {
    for (int i = 0; i < kRounds; ++i) {
      uint8_t inq[96] = {};
      int32_t st = -7;
      if (fw.inquiry(0, inq, &st) != KRSVCPCWIFI_OK || st != 0 || inq[0] != 0x44 || inq[95] != 0x44) ++wrongInquiry;
    }
  });
  status.join();
  inquiry.join();
  EXPECT_EQ(wrongStatus.load(), 0);
  EXPECT_EQ(wrongInquiry.load(), 0);
  EXPECT_EQ(fake.requestsOf(0x0201).size(), 1u);  // one control connection served both

  // A release while another thread keeps sending: what was under way ends
  // with 0 or 0x10001, everything after the release with 0x10001.
  std::atomic<bool> released{false};
  // Filled by the stream thread alone and read here only after the join, so they need no lock.
  std::vector<int32_t> during, after;
  std::thread stream([&] {
    while (after.size() < 3) {
      // Read before the call. An inquiry that starts before the release and finishes after it may
      // end either way, so it has to count as `during`.
      const bool wasReleased = released.load();
      uint8_t inq[96];
      int32_t st = -7;
      const int32_t r = fw.inquiry(0, inq, &st);
      (wasReleased ? after : during).push_back(r);
    }
  });
  // The first part already made kRounds inquiries, so the extra 20 show that the stream is well
  // under way when the release comes.
  EXPECT_TRUE(fake.waitForRequests(0x0301, kRounds + 20));
  EXPECT_EQ(fw.releaseScanner(true), KRSVCPCWIFI_OK);
  // Set only once releaseScanner has returned; from then on each new inquiry must find no
  // connection.
  released = true;
  stream.join();
  EXPECT_EQ(after, std::vector<int32_t>(3, KRSVCPCWIFI_ERR_NOT_CONNECTED));
  for (int32_t r : during) EXPECT_TRUE(r == KRSVCPCWIFI_OK || r == KRSVCPCWIFI_ERR_NOT_CONNECTED) << std::hex << r;
}

// The same 3 s delay must time out with the short limit and succeed with the normal one, and
// neither outcome may harm the reservation.
TEST_F(PcWifiFake, TheShortHardwareStatusLimitIsTwoSeconds) {
  fake.setHandler([](const Request& r) -> std::optional<Answer> {
    if (r.type == 0x0303) {
      std::this_thread::sleep_for(3s);  // beyond the short limit, well within the normal one
      return Answer{replyTo(r.type, r.seq, 0, Bytes(32, 0x33))};
    }
    if (r.type == 0x0301) return Answer{replyTo(r.type, r.seq, 0, Bytes(96, 0x44))};
    return std::nullopt;
  });
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  struct Case {
    bool normalTimeout;
    int32_t expected;
  };
  for (const Case& c : {Case{false, KRSVCPCWIFI_ERR_TIMEOUT}, Case{true, KRSVCPCWIFI_OK}}) {
    uint8_t hw[32] = {};
    int32_t st = -7;
    EXPECT_EQ(fw.getHardwareStatus(hw, &st, c.normalTimeout), c.expected) << c.normalTimeout;
    EXPECT_EQ(st, 0) << c.normalTimeout;
    // On a time-out the caller's buffer keeps the zeros it was given.
    EXPECT_EQ(hw[0], c.expected == KRSVCPCWIFI_OK ? 0x33 : 0) << c.normalTimeout;
    // The reservation stands: the next command runs on a new control
    // connection after a time-out.
    uint8_t inq[96] = {};
    EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_OK) << c.normalTimeout;
    EXPECT_EQ(inq[0], 0x44) << c.normalTimeout;
  }
  // One for the first command and one after the time-out. The slow reply that was still in time
  // did not cost the connection, so the last two commands used it as well.
  EXPECT_EQ(fake.requestsOf(0x0201).size(), 2u);
}

// A release called from the callback cannot wait for that callback to return, or it would wait for
// itself. The test would then run into the 5 s limit.
TEST_F(PcWifiFake, ReleaseFromInsideTheEventCallback) {
  // -1 stands for no result yet; the callback runs on another thread, hence the atomic.
  std::atomic<int32_t> released{-1};
  EventRecorder::instance().setOnEvent([&](int32_t type) {
    if (type == KRSVCPCWIFI_EVENT_BUTTON) released = fw.releaseScanner(true);
  });
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  fake.sendOnSession(frame(0x0F01, 0, be32(1)));
  ASSERT_TRUE(kr::test::waitUntil([&] { return released.load() != -1; }, 5000ms));
  EXPECT_EQ(released.load(), KRSVCPCWIFI_OK);
  EXPECT_EQ(fake.requestsOf(0x0103).at(0).payload, Bytes{1});
  // The same again, the event ending the connection this time.
  EventRecorder::instance().setOnEvent([&](int32_t type) {
    if (type == KRSVCPCWIFI_EVENT_MOBILE_OCCUPIED) released = fw.releaseScanner(false);
  });
  released = -1;
  // Reserving again on the same framework also shows that the release from the callback left it
  // usable.
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  fake.sendOnSession(frame(0x0F01, 0, be32(4)));
  ASSERT_TRUE(kr::test::waitUntil([&] { return released.load() != -1; }, 5000ms));
  // Event 4 had already ended the connection when the callback ran, so there was nothing left to
  // release and no second 0x0103 was sent.
  EXPECT_EQ(released.load(), KRSVCPCWIFI_ERR_NOT_CONNECTED);
  EXPECT_EQ(fake.requestsOf(0x0103).size(), 1u);
  EXPECT_EQ(EventRecorder::instance().events(), (std::vector<int32_t>{1, 4}));
}

// The inner block ends the framework's life while the reservation is held. The request is checked
// right after it without waiting, so the destructor has to finish the release before it returns.
TEST_F(PcWifiFake, DestroyingTheFrameworkReleasesTheScanner) {
  {
    KrSvcPCWIFIFrmwk other(&finder);
    ASSERT_EQ(other.reserveScanner(scanner(), "", 30, &EventRecorder::callback, kHost), KRSVCPCWIFI_OK);
  }
  ASSERT_EQ(fake.requestsOf(0x0103).size(), 1u);
  EXPECT_EQ(fake.requestsOf(0x0103)[0].payload, Bytes{0});
}

// A scanner record (109 bytes) with the given name and last MAC byte.
Bytes scannerRecord(const std::string& name, uint8_t macLast) {
  // Fields not set here stay zero, port and status bytes included. The name must fit into the
  // first 64 bytes.
  Bytes r(109, 0);
  std::copy(name.begin(), name.end(), r.begin());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, macLast};
  std::copy(mac, mac + 6, r.begin() + 64);
  const uint8_t ip[4] = {127, 0, 0, 1};
  std::copy(ip, ip + 4, r.begin() + 70);
  // Low byte of the 16-bit interface version at offset 106, which thus reads as 3.
  r[107] = 3;
  return r;
}

// Power-on notices as the finder's callback gives them.
struct Notices {
  std::mutex m;
  std::vector<std::string> macs;
  // One shared instance, since the finder's callback is a plain function with no context argument.
  static Notices& instance() {
    static Notices n;
    return n;
  }
  static void callback(const char*, const char* mac) {
    // The callback runs on the finder's receive thread while the test reads the list.
    std::lock_guard<std::mutex> lock(instance().m);
    instance().macs.emplace_back(mac);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(m);
    return macs;
  }
};

// Sends power-on notices over real UDP and watches both the list and the callback. The MAC address
// identifies a scanner: a repeated one updates its entry and keeps its place.
TEST(PcWifiFinderRules, OneEntryPerMacInTheOrderFirstHeard) {
  {
    // The shared list outlives a test, so notices from an earlier run have to go first.
    std::lock_guard<std::mutex> lock(Notices::instance().m);
    Notices::instance().macs.clear();
  }
  KrSvcPCWIFIDeviceFinder finder;
  const uint16_t reception = freeUdpPort();
  ASSERT_EQ(finder.setScannerPowerOnNotificationWithPort(reception, &Notices::callback), KRSVCPCWIFI_OK);
  ASSERT_EQ(finder.startScannerPowerOnNotification(), KRSVCPCWIFI_OK);
  UdpPeer net;
  // Takes a new copy of the finder's list on each call, as "name MAC", so that it can be polled
  // and compared in one go.
  const auto names = [&] {
    std::vector<KrSvcPCWIFIScannerInfo> list;
    finder.getSearchScanner(&list);
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name + " " + e.macAddress);
    return out;
  };
  // The receive thread takes them in order: once the last one is in the
  // list, every earlier one has been handled.
  Bytes truncated = frame(0x0003, 0, scannerRecord("truncated", 3));
  // The header still says 109 bytes while 108 follow, so the datagram itself is refused.
  truncated.pop_back();  // a byte less than its header says
  Bytes shortRecord = truncated;
  // Offset 15 is the lowest byte of the header's length. With 108 there the datagram is well
  // formed, and the record decoder must refuse it.
  shortRecord[15] = 108;  // the header agrees: the record itself is a byte short
  for (const Bytes& b : {frame(0x0003, 0, scannerRecord("A", 1)), frame(0x0003, 0, scannerRecord("B", 2)), truncated,
                         shortRecord, frame(0x0002, 0, scannerRecord("announced", 4)),
                         frame(0x0003, 0, scannerRecord("A2", 1))})
    ASSERT_TRUE(net.sendTo(reception, b));
  // A2 has the MAC of A, so it replaces that name in first place. The two short datagrams and the
  // 0x0002 message add nothing.
  const std::vector<std::string> expected = {"A2 02:00:00:00:00:01", "B 02:00:00:00:00:02"};
  EXPECT_TRUE(kr::test::waitUntil([&] { return names() == expected; }, 5000ms));
  EXPECT_EQ(names(), expected);
  // The callback, unlike the list, hears a repeated scanner again, so the first address comes
  // twice.
  EXPECT_EQ(Notices::instance().seen(),
            (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:01"}));

  // Stopped: a notice still updates its entry in place, the callback hears nothing.
  ASSERT_EQ(finder.stopScannerPowerOnNotification(), KRSVCPCWIFI_OK);
  ASSERT_TRUE(net.sendTo(reception, frame(0x0003, 0, scannerRecord("B2", 2))));
  const std::vector<std::string> updated = {"A2 02:00:00:00:00:01", "B2 02:00:00:00:00:02"};
  EXPECT_TRUE(kr::test::waitUntil([&] { return names() == updated; }, 5000ms));
  // Still the three from before the stop, although the list shows that the new notice was
  // received.
  EXPECT_EQ(Notices::instance().seen().size(), 3u);
}

// Checks the limits of the count, then that a burst can be cancelled and does not get in the way
// of the next search.
TEST(PcWifiFinderRules, SearchCountsAndCancellingABurst) {
  KrSvcPCWIFIDeviceFinder finder;
  // Two receivers keep the searches apart: the burst goes to one that is never read, the later
  // search to the other.
  UdpPeer unread, listener;
  finder.setSearchDestination("127.0.0.1", unread.port());
  // 10001 is just above the largest burst allowed, 10000; zero and negative counts are refused
  // too.
  for (int32_t count : {0, -1, 10001, 2000000000})
    EXPECT_EQ(finder.searchScanner(0, "", 0, count, true), KRSVCPCWIFI_ERR_INVALID_ARGUMENT) << count;
  // The largest burst, without pauses, stops when asked.
  ASSERT_EQ(finder.searchScanner(0, "", 0, 10000, true), KRSVCPCWIFI_OK);
  EXPECT_EQ(finder.cancelSearchScanner(), KRSVCPCWIFI_OK);
  // A new search after it sends its own datagrams.
  finder.setSearchDestination("127.0.0.1", listener.port());
  ASSERT_EQ(finder.searchScanner(1, "127.0.0.1", 0, 3, false), KRSVCPCWIFI_OK);
  // The three datagrams must all have the kind given to this search; one left over from the burst,
  // which was started with 0, would differ.
  EXPECT_EQ(listener.searchKinds(3), (std::vector<int>{1, 1, 1}));
}

// Uses a very small log file, so that a short session is enough to make it rotate, and then reads
// both files back.
TEST_F(PcWifiFake, LogHasTheStepsAndFailuresAndRotates) {
  const fs::path log = kr::test::freshDir("pcwifi-log") / "KrSvcPCWIFIFrmwk.log";
  KrSvcPCWIFIFrmwk::setLogInfo(log.string(), 2, 1);
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  fake.setHandler(answering(0x0301, [](const Request& r) { return Answer{replyTo(r.type, r.seq, 2)}; }));
  uint8_t inq[96];
  int32_t st = 0;
  // Each failing inquiry is logged at level 2 or below, and 40 of them are more than a file of
  // 1024 bytes can hold.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  fw.releaseScanner(false);
  // The log settings are static and shared by all instances, so they are replaced before the files
  // are read and before other tests run.
  KrSvcPCWIFIFrmwk::setLogInfo("", 2, 1);

  const std::string now = kr::test::readFile(log), old = kr::test::readFile(log.string() + ".1");
  EXPECT_FALSE(old.empty());
  EXPECT_LE(fs::file_size(log), 1024u);
  EXPECT_LE(fs::file_size(log.string() + ".1"), 1024u);
  // Searched in both files together, because a line may be on either side of the rotation.
  EXPECT_NE((old + now).find("INQUIRY: scanner status 2"), std::string::npos);
  EXPECT_NE((old + now).find("released"), std::string::npos);
  // Every line: date, time, [thread], level, text; level 3 lines (each
  // command done, keep-alive) stay out at level 2.
  std::istringstream lines(old + now);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::istringstream fields(line);
    std::string date, time, thread;
    int level = 0;
    // Reading a number in fourth place fails if one of the fields is missing, so this checks the
    // layout of the line as well.
    ASSERT_TRUE(fields >> date >> time >> thread >> level) << line;
    EXPECT_EQ(thread.front(), '[') << line;
    EXPECT_GE(level, 1) << line;
    EXPECT_LE(level, 2) << line;
  }
  // Guards the loop above, which would pass without checking anything if the log were empty.
  EXPECT_GT(count, 5);
}

}  // namespace
