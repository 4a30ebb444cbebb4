// The network personality's discovery and connections, driven with the
// tests' own raw sockets (SimNetTestClient): the POWER_ON notice and the
// search answer with the scanner record, the reservation's proofs computed
// here, one reservation at a time, the scanner's keep-alive time-out, the
// control connection's token, silence, and malformed input.
#include <gtest/gtest.h>

#include "KrTestProcess.h"
#include "SimNetTestClient.h"

using namespace simnet;
using simtest::LinkClient;
using simtest::SimProcess;

namespace {

const std::string kPassword = KR_SIM_TEST_SCANNER_PASSWORD;
// A record carries eight 0xff bytes as its host until an identifier is registered over USB, as the
// next test does.
const Bytes kNoHost(8, 0xff);
const Bytes kLoopback = {127, 0, 0, 1};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Uses EXPECT and returns an empty Record on failure, so the caller's own checks still run and no
// empty optional is read. Each call adds one SEARCH to the simulator's request log, which matters
// to tests that compare the whole log.
Record searchAnswer(NetSim& sim) {
  UdpSocket finder;
  EXPECT_TRUE(finder.sendTo(sim.searchPort(), message(SEARCH, 0, {0})));
  auto answer = finder.receive();
  EXPECT_TRUE(answer && answer->type == ANNOUNCE && answer->seq == 0);
  auto record = answer ? parseRecord(answer->payload) : std::nullopt;
  EXPECT_TRUE(record) << "no scanner record";
  return record.value_or(Record{});
}

TEST(SimNet, PowerOnAtStartAndSearchAnswerCarryTheRecord) {
  // Bound before the simulator starts: its port goes on the command line, and the notice sent at
  // start then waits in this socket until it is read.
  UdpSocket notices;
  NetSim sim({"--net-notify-port", std::to_string(notices.port())});
  ASSERT_TRUE(sim.ok());
  auto notice = notices.receive();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->type, POWER_ON);
  EXPECT_EQ(notice->seq, 0u);
  auto fromNotice = parseRecord(notice->payload);
  ASSERT_TRUE(fromNotice);

  // The notice and the search answer must carry the same record, so both go through one set of
  // checks.
  for (const Record& r : {*fromNotice, searchAnswer(sim)}) {
    EXPECT_EQ(r.name, "KorrivanYumboMV");
    EXPECT_EQ(r.mac, (Bytes{0x02, 0x4b, 0x52, 0x53, 0x49, 0x4d}));
    EXPECT_EQ(r.ip, kLoopback);
    EXPECT_EQ(r.port, sim.controlPort());
    EXPECT_EQ(r.host, kNoHost);
    EXPECT_EQ(r.deviceStatus, 1) << "just switched on";
    EXPECT_EQ(r.connectStatus, 0);
    EXPECT_EQ(r.hostIp, Bytes(4, 0));
    // The field is compared as 16 raw bytes, padding included: 15 letters and one space.
    EXPECT_EQ(r.product, text("KorrivanYumboMV "));
    EXPECT_EQ(r.ifVersion, 3);
    EXPECT_EQ(r.passwordSet, 1);
  }
  // Another notice on request; every search datagram is in the request log.
  EXPECT_EQ(sim.control("net poweron"), "ok");
  auto again = notices.receive();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->type, POWER_ON);
  // The single entry comes from searchAnswer() in the loop above; the two notices leave nothing in
  // the log, since it holds requests and not what the scanner sends unasked.
  EXPECT_EQ(sim.requestLog(), std::vector<std::string>{"SEARCH"});
}

TEST(SimNet, RecordFollowsTheNetworkSettingsAndTheUsbRegistration) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  // The host identifier registered over USB, as the network setup registers it.
  LinkClient usb;
  ASSERT_TRUE(usb.connect(SimProcess::socketPath()));
  const Bytes host = {0x8a, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  // 16 bytes of text, the 8 of the identifier and 8 of filler make 32, and that size goes into
  // byte 4 of the command below.
  Bytes reg = text("REG HOSTID DATA ");
  reg.insert(reg.end(), host.begin(), host.end());
  reg.insert(reg.end(), 8, 0x11);
  const Bytes status = usb.command({0x1d, 0, 0, 0, uint8_t(reg.size()), 0}, 0, nullptr, reg);
  ASSERT_EQ(status.size(), 13u);
  EXPECT_EQ(status[9], 0x00);
  // "set scanner-password" without a value removes the password, which is why the record then
  // shows passwordSet 0.
  for (const char* line : {"set netsetup name Front Desk", "set netsetup mac 0A:1B:2C:3D:4E:5F", "set scanner-password",
                           "set net ifversion 2"})
    ASSERT_EQ(sim.control(line), "ok") << line;

  const Record r = searchAnswer(sim);
  EXPECT_EQ(r.name, "Front Desk");
  EXPECT_EQ(r.mac, (Bytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
  EXPECT_EQ(r.host, host);
  EXPECT_EQ(r.passwordSet, 0);
  EXPECT_EQ(r.ifVersion, 2);

  // Without --net-notify-port the notice goes to the settings' port.
  UdpSocket notices;
  ASSERT_EQ(sim.control("set netsetup port " + std::to_string(notices.port())), "ok");
  ASSERT_EQ(sim.control("net poweron"), "ok");
  auto notice = notices.receive();
  ASSERT_TRUE(notice);
  EXPECT_EQ(parseRecord(notice->payload)->name, "Front Desk");
}

TEST(SimNet, MalformedSearchDatagramsAreDroppedWithoutAnAnswer) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  // Each altered message differs from a valid SEARCH in one field. In the 16-byte head, bytes 0-3
  // are the magic, 6-7 must be zero and 12-15 hold the payload length, so index 7 and index 15 are
  // the low bytes of those two fields.
  Bytes wrongMagic = message(SEARCH, 0, {0});
  wrongMagic[3] = 'X';
  Bytes nonZero = message(SEARCH, 0, {0});
  nonZero[7] = 1;
  Bytes longer = message(SEARCH, 0, {0});
  longer[15] = 9;  // says 9 payload bytes, carries 1
  UdpSocket finder;
  // The rest are whole messages with the wrong content, a SEARCH without its payload byte and an
  // ANNOUNCE of full record size, and a datagram shorter than a head.
  for (const Bytes& bad : {wrongMagic, nonZero, longer, message(SEARCH, 0, {}), message(ANNOUNCE, 0, Bytes(109, 0)),
                           Bytes{'K', 'R', 'N', 'W'}})
    ASSERT_TRUE(finder.sendTo(sim.searchPort(), bad));
  // The one valid search goes last and marks the end: once its answer is here, the bad ones have
  // been dealt with.
  ASSERT_TRUE(finder.sendTo(sim.searchPort(), message(SEARCH, 0, {2})));
  // Datagrams on loopback keep their order: an answer to a bad one would come first.
  auto answer = finder.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, ANNOUNCE);
  EXPECT_FALSE(finder.pending());
  // Only the accepted search is logged; dropped datagrams leave no entry.
  EXPECT_EQ(sim.requestLog(), std::vector<std::string>{"SEARCH"});
}

// One handshake and its expected outcome. The computer uses computerPassword both to make its own
// proof and to check the scanner's, so a wrong one spoils both directions.
struct ProofCase {
  const char* what;
  const char* scannerSetting;  // a control line, or nullptr
  std::string computerPassword;
  // When false, the computer sends flag 0 and 32 zero bytes in place of a proof.
  bool proof;
  uint8_t passwordSet;
  // The second word of the RESERVE_PROOF reply; 0 means the reservation was granted.
  uint32_t result;
  bool scannerProofMatches;
};

TEST(SimNet, ReservationChecksBothSidesProofs) {
  // Two rows look odd at first. Without a computer proof, scannerProofMatches is still true,
  // because the test checks the scanner's proof with the right password. With the impostor, result
  // is 0 although the scanner's proof fails: the scanner grants the reservation, and noticing the
  // bad proof is up to the computer.
  const ProofCase cases[] = {
      {"the right password", nullptr, kPassword, true, 1, 0, true},
      {"a wrong password", nullptr, "not-the-one", true, 1, kWrongPassword, false},
      {"no proof given", nullptr, kPassword, false, 1, kPasswordOption, true},
      {"neither has a password", "set scanner-password", "", false, 0, 0, true},
      {"a proof for a scanner without a password", "set scanner-password", "something", true, 0, kPasswordOption,
       false},
      {"an impostor scanner", "set net impostor on", kPassword, true, 1, 0, false},
  };
  for (const ProofCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new simulator for each case, so that neither a setting nor a reservation carries over to
    // the next one.
    NetSim sim;
    ASSERT_TRUE(sim.ok());
    if (c.scannerSetting) {
      ASSERT_EQ(sim.control(c.scannerSetting), "ok");
    }
    Reserving r = sim.reserve(c.computerPassword, c.proof, 20);
    // Zero even in the cases that are refused: a password problem shows only in the second reply,
    // as result.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.passwordSet, c.passwordSet);
    EXPECT_EQ(r.scannerProofMatches, c.scannerProofMatches);
    EXPECT_EQ(r.result, c.result);
    if (c.result != 0) {
      EXPECT_EQ(r.token, Bytes(16, 0));
      EXPECT_TRUE(r.session.closedWithin(5s)) << "the scanner closes after a refusal";
      EXPECT_EQ(sim.net("reserved"), "0");
      // Still 1, as at power-on: a refused handshake does not count as a reservation that ended,
      // which would leave 4.
      EXPECT_EQ(sim.net("status"), "1");
      continue;
    }
    EXPECT_NE(r.token, Bytes(16, 0));
    EXPECT_EQ(sim.net("reserved"), "1");
    EXPECT_EQ(sim.net("host"), hex(r.host));
    EXPECT_EQ(sim.net("hostip"), "127.0.0.1");
    EXPECT_EQ(sim.net("status"), "2");
    EXPECT_EQ(sim.net("keepalive"), "20");
    // Searches are still answered while the scanner is reserved, and the record now names the
    // computer that holds it.
    const Record rec = searchAnswer(sim);
    EXPECT_EQ(rec.deviceStatus, 2);
    EXPECT_EQ(rec.connectStatus, 1);
    EXPECT_EQ(rec.hostIp, kLoopback);
  }
}

TEST(SimNet, OneReservationAtATime) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  // A second computer while the first is still proving itself: busy.
  TcpClient first;
  ASSERT_TRUE(first.connect(sim.controlPort()));
  // A RESERVE payload by hand: 8 bytes of host identifier, the keep-alive time of 30 s and a
  // 16-byte nonce, 25 bytes in all. No RESERVE_PROOF follows, so the handshake stays open.
  Bytes reserve = {1, 1, 1, 1, 1, 1, 1, 1, 30};
  reserve.insert(reserve.end(), 16, 0x42);
  auto pending = first.request(RESERVE, reserve);
  ASSERT_EQ(statusOf(pending), 0);
  // reserve() returns after the first reply when its status is not 0, so no proof is sent here.
  Reserving busy = sim.reserve(kPassword);
  EXPECT_EQ(busy.status, 8);
  EXPECT_TRUE(busy.session.closedWithin(5s));
  first.close();  // its handshake ends with its connection
  // The simulator is another process and notices the close in its own time. Without this wait the
  // next reserve() could still be told that the scanner is busy.
  ASSERT_TRUE(sim.sim.waitForLog("net ev close conn=n1 "));

  // Reserved: another computer is refused with -1 and the reservation stays.
  Reserving holder = sim.reserve(kPassword);
  ASSERT_EQ(holder.result, 0u);
  // A different host identifier makes this another computer. The refusal is already in the first
  // reply, where the word 0xffffffff reads as -1.
  Reserving other = sim.reserve(kPassword, true, 30, Bytes(8, 0x22));
  EXPECT_EQ(other.status, -1);
  EXPECT_TRUE(other.session.closedWithin(5s));
  EXPECT_EQ(sim.net("host"), hex(holder.host));
  // The refused attempt must not have harmed the holder's session connection.
  auto alive = holder.session.request(KEEPALIVE);
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->type, REPLY | KEEPALIVE);

  // Once it is released the next computer gets it.
  auto released = holder.session.request(RELEASE, {0});
  EXPECT_EQ(statusOf(released), 0);
  EXPECT_TRUE(holder.session.closedWithin(5s));
  // After a reservation the status is 4, not the 1 of power-on, and a new reservation is accepted
  // from there.
  EXPECT_EQ(sim.net("status"), "4");
  Reserving next = sim.reserve(kPassword, true, 30, Bytes(8, 0x22));
  EXPECT_EQ(next.result, 0u);
  EXPECT_EQ(sim.net("host"), "2222222222222222");
}

TEST(SimNet, ScannerEndsAReservationWhoseComputerFallsSilent) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  // A keep-alive time of 1 s keeps the test short.
  Reserving r = sim.reserve(kPassword, true, 1);
  ASSERT_EQ(r.result, 0u);
  auto alive = r.session.request(KEEPALIVE);
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->type, REPLY | KEEPALIVE);
  // A KEEPALIVE reply has no status word, so statusOf() cannot be used on it.
  EXPECT_TRUE(alive->payload.empty());
  // Nothing more from the computer: after 1 s the scanner closes.
  EXPECT_TRUE(r.session.closedWithin(10s));
  EXPECT_EQ(sim.net("reserved"), "0");
  EXPECT_EQ(sim.net("status"), "4");
  EXPECT_EQ(sim.requestLog(), (std::vector<std::string>{"RESERVE", "RESERVE_PROOF", "KEEPALIVE"}));
}

TEST(SimNet, ControlConnectionNeedsTheSessionToken) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  // A refused CONTROL_OPEN still has status 0; the reason is in the second word, and then the
  // scanner closes the connection. The size is tested before that word is read because be32At()
  // throws on a short payload.
  auto refusedOpen = [&](const Bytes& token) {
    TcpClient c;
    EXPECT_TRUE(c.connect(sim.controlPort()));
    auto reply = c.request(CONTROL_OPEN, token);
    EXPECT_TRUE(reply && reply->type == (REPLY | CONTROL_OPEN) && reply->payload.size() >= 8);
    EXPECT_EQ(statusOf(reply), 0);
    if (reply && reply->payload.size() >= 8) {
      EXPECT_EQ(be32At(reply->payload, 4), kNotConnected);
    }
    EXPECT_TRUE(c.closedWithin(5s));
  };
  refusedOpen(randomBytes(16));  // no reservation yet

  Reserving r;
  TcpClient control;
  ASSERT_TRUE(sim.reserveAndOpen(r, control, kPassword));
  Bytes wrong = r.token;
  // Flips one bit of the last byte, so a comparison that stops before byte 15 would let this token
  // in.
  wrong[15] ^= 1;
  refusedOpen(wrong);
  // The refused attempt leaves the control connection that is already open untouched.
  EXPECT_EQ(sim.net("control"), "1");
  auto inquiry = control.request(INQUIRY, {0});
  ASSERT_EQ(statusOf(inquiry), 0);
  // 4 bytes of status, then 96 of inquiry data. The text compared next is bytes 8 to 31 of that
  // data, 24 characters with the padding.
  ASSERT_EQ(inquiry->payload.size(), 4u + 96);
  EXPECT_EQ(Bytes(inquiry->payload.begin() + 4 + 8, inquiry->payload.begin() + 4 + 32), text("TARVANE KorrivanYumboMV "));

  // RELEASE ends the reservation: the scanner closes both connections.
  auto released = r.session.request(RELEASE, {1});
  ASSERT_TRUE(released);
  EXPECT_EQ(released->type, REPLY | RELEASE);
  EXPECT_EQ(statusOf(released), 0);
  EXPECT_TRUE(r.session.closedWithin(5s));
  EXPECT_TRUE(control.closedWithin(5s));
  EXPECT_EQ(sim.net("reserved"), "0");
  EXPECT_EQ(sim.net("control"), "0");
  refusedOpen(r.token);  // the token ended with the reservation
}

TEST(SimNet, SilenceLeavesEveryRequestUnanswered) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  Reserving r = sim.reserve(kPassword);
  ASSERT_EQ(r.result, 0u);
  UdpSocket finder;
  ASSERT_EQ(sim.control("net silence on"), "ok");
  // send() and not request(), which would wait for a reply that is not coming.
  const uint32_t unanswered = r.session.send(KEEPALIVE, {});
  ASSERT_TRUE(finder.sendTo(sim.searchPort(), message(SEARCH, 0, {0})));
  // Both were heard (the request log has them) before silence ends.
  ASSERT_TRUE(kr::test::waitUntil([&] { return sim.requestLog().size() == 4; }, 5000ms));
  ASSERT_EQ(sim.control("net silence off"), "ok");
  const uint32_t answered = r.session.send(KEEPALIVE, {});
  ASSERT_TRUE(finder.sendTo(sim.searchPort(), message(SEARCH, 0, {0})));
  auto reply = r.session.receive();
  ASSERT_TRUE(reply);
  // If silence only held replies back, the one to the first KEEPALIVE would arrive first, with the
  // lower number.
  EXPECT_EQ(reply->seq, answered);
  EXPECT_NE(reply->seq, unanswered);
  ASSERT_TRUE(finder.receive());
  EXPECT_FALSE(finder.pending()) << "one answer, to the search after the silence";
  EXPECT_EQ(sim.net("reserved"), "1");
}

TEST(SimNet, MalformedInputClosesTheConnectionAndNothingElse) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  // 25 bytes with keep-alive 1 is a well-formed RESERVE, so the one byte changed afterwards is the
  // only thing wrong with it.
  Bytes wrongMagic = message(RESERVE, 1, Bytes(25, 1));
  wrongMagic[0] = 'X';
  Bytes nonZero = message(RESERVE, 1, Bytes(25, 1));
  nonZero[6] = 0x80;
  Bytes tooLong = message(KEEPALIVE, 1, {});
  // No payload follows, so the scanner has to refuse on the head alone.
  tooLong[12] = 0x04, tooLong[15] = 1;  // 64 MiB + 1
  Bytes noKeepAlive(25, 1);
  // Index 8 is the keep-alive time, just after the 8-byte host identifier.
  noKeepAlive[8] = 0;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case firstMessages[] = {
      {"a wrong magic", wrongMagic},
      {"a non-zero field at 6", nonZero},
      {"a length above the limit", tooLong},
      {"a RESERVE too short", message(RESERVE, 1, Bytes(10, 1))},
      {"a RESERVE with keep-alive 0", message(RESERVE, 1, noKeepAlive)},
      {"a CONTROL_OPEN too short", message(CONTROL_OPEN, 1, Bytes(8, 0))},
      {"a command before CONTROL_OPEN", message(INQUIRY, 1, {0})},
      {"a head cut short", Bytes{'K', 'R', 'N', 'W', 0x01}},
  };
  for (const Case& c : firstMessages) {
    SCOPED_TRACE(c.what);
    TcpClient t;
    ASSERT_TRUE(t.connect(sim.controlPort()));
    ASSERT_TRUE(t.sendRaw(c.bytes));
    // Fewer than 16 bytes is not yet a head that could be judged, so the scanner would go on
    // waiting; here the client closes instead.
    if (c.bytes.size() < 16) t.close();  // the computer gives up in the middle of a head
    else EXPECT_TRUE(t.closedWithin(5s));
  }

  Reserving r;
  TcpClient control;
  // Succeeds only if none of the connections above left a reservation or an open handshake behind.
  ASSERT_TRUE(sim.reserveAndOpen(r, control, kPassword));
  // A request type the scanner does not know: UNSUPPORTED with the type.
  auto unknown = control.request(0x0399);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->type, UNSUPPORTED);
  // 4 bytes of status and the 2-byte type that was not known.
  ASSERT_EQ(unknown->payload.size(), 6u);
  EXPECT_EQ(be16At(unknown->payload, 4), 0x0399);
  // Extra payload bytes are read and ignored, however many.
  Bytes big(1 << 20, 0);
  auto inquiry = control.request(INQUIRY, big);
  EXPECT_EQ(statusOf(inquiry), 0);
  EXPECT_EQ(inquiry->payload.size(), 100u);
  // A command too short for its type closes that control connection only.
  control.send(SET_PARAMS, Bytes(10, 0));
  EXPECT_TRUE(control.closedWithin(5s));
  EXPECT_EQ(sim.net("control"), "0");
  // The reservation belongs to the session connection, so it outlives the loss of the control
  // connection.
  EXPECT_EQ(sim.net("reserved"), "1");
  auto alive = r.session.request(KEEPALIVE);
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->type, REPLY | KEEPALIVE);
  EXPECT_EQ(sim.control("ping"), "ok");
}

}  // namespace
