// Faults of the simulated scanner: withheld transfers, halted pipes and the
// device vanishing in the middle of a transfer, from a script and from the
// control socket at run time.
#include <signal.h>

#include <gtest/gtest.h>

#include "KrTestSandbox.h"
#include "SimTestSupport.h"

using namespace simtest;

namespace {

// The simulator ends by itself (status 0) and its socket file is gone.
void expectVanished(SimProcess& sim) {
  // The expected value is an optional holding 0, so an empty result from wait() fails here just as
  // another exit status does.
  EXPECT_EQ(sim.process().wait(5000ms), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(SimProcess::socketPath()));
  EXPECT_FALSE(fs::exists(SimProcess::controlPath()));
}

// A good status block is 13 bytes: 0x53, then twelve zeros. The status reads below therefore ask
// for le32(13), and byte 9 is the one a scripted `status=` changes.
const Bytes kGood = hexBytes("53000000000000000000000000");
// The length bytes of this command stay zero. How much data comes back is set by the scripted
// answer and by the length in the BULK_IN request.
const Bytes kRead = {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// One script withholds in both places: opcode 0x28 loses its data transfer, opcode 0x2a loses its
// command block through `@command`.
TEST(SimFault, WithheldTransfersGetNoReplyAndTheNextCommandIsServed) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--answer", "0x28 in=hex:0102 fault=withhold", "--answer", "0x2a fault=withhold@command"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));

  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock(kRead)));
  // The sequence number is kept so that the log can be searched at the end for a reply that must
  // not exist.
  const uint32_t lost = link.send(BULK_IN, kIn, le32(2));
  EXPECT_TRUE(noReplyPending(link));
  // The host gives up and goes on; the withheld read is never answered late.
  EXPECT_EQ(link.command({0}), kGood);

  // A withheld command block starts nothing: no status follows.
  link.send(BULK_OUT, kOut, commandBlock({0x2a}));
  EXPECT_TRUE(noReplyPending(link));
  // This read has nothing to collect, because the withheld block never became a command. A reply
  // here would mean that 0x2a had been started after all.
  link.send(BULK_IN, kIn, le32(13));
  EXPECT_TRUE(noReplyPending(link));
  EXPECT_TRUE(sim.waitForLog("fault withhold phase=command ep=0x02"));
  EXPECT_TRUE(sim.waitForLog("fault withhold phase=data ep=0x81"));
  // The space after the number keeps a search for seq=2 from also matching seq=20.
  for (const std::string& l : sim.logLinesStarting("tx "))
    EXPECT_EQ(l.find("seq=" + std::to_string(lost) + " "), std::string::npos) << l;
}

TEST(SimFault, StalledPipeFailsEveryTransferUntilItsHaltIsCleared) {
  SimProcess sim;
  // `times=1` uses up the 0x00 fault on the first command block. Without it the command sent after
  // the halt is cleared would stall again and the last checks would fail.
  ASSERT_TRUE(sim.start({"--answer", "0x28 in=hex:0102 fault=stall", "--answer", "0x00 fault=stall@command times=1"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));

  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock(kRead)));
  // The first read meets the scripted fault and the second one the halt it left behind. Both get
  // an IN_DATA reply with status 1 and no bytes, so a stall is answered, unlike a withheld
  // transfer.
  for (int i = 0; i < 2; ++i) {
    auto r = link.request(BULK_IN, kIn, le32(2));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, IN_DATA);
    EXPECT_EQ(r->status, 1);
    EXPECT_TRUE(r->payload.empty());
  }
  // Only the IN pipe is cleared here. The command under way survives, so its two data bytes and
  // then its status are still to be read.
  auto cleared = link.request(CLEAR_HALT, kIn);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->type, HALT_CLEARED);
  EXPECT_EQ(cleared->status, 0);
  // The data phase goes on where it stopped.
  auto d = link.request(BULK_IN, kIn, le32(2));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->payload, hexBytes("0102"));
  // The status block comes after the data phase, so this read must follow the one that took the
  // two bytes.
  auto st = link.request(BULK_IN, kIn, le32(13));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->payload, kGood);

  // A stalled command block halts the OUT pipe and starts nothing.
  auto refused = link.request(BULK_OUT, kOut, commandBlock({0}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 1);
  EXPECT_TRUE(refused->payload.empty());
  // The scripted fault is spent by now, so this second refusal comes from the halted OUT pipe
  // alone.
  auto again = link.request(BULK_OUT, kOut, commandBlock({0}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 1);
  ASSERT_TRUE(link.request(CLEAR_HALT, kOut));
  EXPECT_EQ(link.command({0}), kGood);
  EXPECT_TRUE(sim.waitForLog("halt ep=0x02"));
}

// The fault names no phase and the command moves no data, so it falls on the status read. The
// command block itself is still accepted.
TEST(SimFault, CommandWithoutDataStallsItsStatusRead) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--answer", "0x00 fault=stall"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock({0})));
  auto r = link.request(BULK_IN, kIn, le32(13));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 1);
  EXPECT_TRUE(sim.waitForLog("fault stall phase=status ep=0x81"));
}

TEST(SimFault, VanishInTheDataPhaseCutsTheReplyAndRemovesTheDevice) {
  SimProcess sim;
  // `pattern:1M` is 1048576 bytes, the same as the 1u << 20 asked for below, so a single read
  // covers the whole data phase.
  ASSERT_TRUE(sim.start({"--answer", "0x28 in=pattern:1M fault=vanish"}));
  // The second connection sends nothing. It is there to show that the vanishing device closes idle
  // clients too.
  LinkClient link, other;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  ASSERT_TRUE(other.connect(SimProcess::socketPath()));
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock(kRead)));
  link.send(BULK_IN, kIn, le32(1u << 20));
  EXPECT_FALSE(link.receive(5s));
  EXPECT_TRUE(link.peerClosed());
  // By the time the host sees the cut, the device file is gone and the log has the event.
  EXPECT_FALSE(fs::exists(SimProcess::socketPath()));
  // The log is read at once, without waiting, because the event has to be written before the
  // client can see its connection close.
  EXPECT_FALSE(sim.logLinesStarting("ev c1 vanish").empty());
  // Twelve bytes come before the payload, and the payload is cut at half of 1 MiB: 12 + 524288 =
  // 524300 bytes received.
  EXPECT_EQ(link.partialBytes(), 12u + (1u << 19));
  // Every other connection goes with the device.
  EXPECT_FALSE(other.receive(5s));
  EXPECT_TRUE(other.peerClosed());
  expectVanished(sim);
  auto lines = sim.logLines();
  // The size is asserted first because the next check indexes the last line, which would be out of
  // range on an empty log.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[lines.size() - 1].find("ev c0 exit"), std::string::npos);
  // The log gives the reply's full length, 1048576, while `sent=` gives what really went out,
  // 524288.
  EXPECT_TRUE(sim.waitForLog("IN_DATA status=0 len=1048576 data=000102"));
  EXPECT_TRUE(sim.waitForLog("sent=524288"));
  EXPECT_TRUE(sim.waitForLog("ev c1 vanish"));
}

TEST(SimFault, VanishOnADataOutTransferClosesWithoutReply) {
  SimProcess sim;
  // `out=8` announces eight bytes from the host, which is why the transfer below carries exactly
  // eight.
  ASSERT_TRUE(sim.start({"--answer", "0x2a out=8 fault=vanish"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock({0x2a})));
  link.send(BULK_OUT, kOut, Bytes(8, 7));
  EXPECT_FALSE(link.receive(5s));
  EXPECT_TRUE(link.peerClosed());
  EXPECT_FALSE(fs::exists(SimProcess::socketPath()));
  EXPECT_FALSE(sim.logLinesStarting("ev c1 vanish").empty());
  // Zero bytes means that not even the start of a reply was sent, in contrast to the cut in a
  // data-in phase.
  EXPECT_EQ(link.partialBytes(), 0u);
  expectVanished(sim);
}

TEST(SimFault, ControlWithholdsTransfersUntilTurnedOff) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));

  // Withholding `in` leaves the OUT pipe working, so the command block below is still accepted and
  // only its status read hangs.
  ASSERT_EQ(sim.control("withhold in"), "ok");
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock({0})));
  link.send(BULK_IN, kIn, le32(13));
  EXPECT_TRUE(noReplyPending(link));
  ASSERT_EQ(sim.control("withhold off"), "ok");
  // The status is still owed.
  auto st = link.request(BULK_IN, kIn, le32(13));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->payload, kGood);

  ASSERT_EQ(sim.control("withhold out"), "ok");
  link.send(BULK_OUT, kOut, commandBlock({0}));
  EXPECT_TRUE(noReplyPending(link));
  ASSERT_EQ(sim.control("withhold both"), "ok");
  link.send(BULK_IN, kIn, le32(13));
  EXPECT_TRUE(noReplyPending(link));
  EXPECT_EQ(sim.control("withhold sideways"), "error withhold takes in, out, both or off");
  EXPECT_TRUE(sim.waitForLog("ev c0 control withhold in"));
  // Numbers count the requests of a connection: the command block was seq=1, so the withheld
  // status read is seq=2. The reason tells a control line from a scripted fault.
  EXPECT_TRUE(sim.waitForLog("withheld seq=2 reason=control"));
}

TEST(SimFault, ControlStallsEndpointsAndResetClearsEverything) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--answer", "0x28 in=hex:aabb"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));

  // The pipe is halted before a command exists. The refused block starts nothing, so the same
  // command has to be sent again after CLEAR_HALT.
  EXPECT_EQ(sim.control("stall out"), "ok");
  auto r = link.request(BULK_OUT, kOut, commandBlock(kRead));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 1);
  ASSERT_TRUE(link.request(CLEAR_HALT, kOut));
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock(kRead)));

  // An endpoint can be named by its address as well as by direction; 0x81 is the IN pipe. The read
  // command has been accepted by now, so two bytes are owed when the pipe stalls.
  EXPECT_EQ(sim.control("stall 0x81"), "ok");
  r = link.request(BULK_IN, kIn, le32(2));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(sim.control("stall 0x07"), "error no such endpoint: 0x07");

  // reset: no halt, no command under way, nothing to send.
  EXPECT_EQ(sim.control("reset"), "ok");
  // Silence proves two things at once: a remaining halt would answer with status 1, and a
  // remaining command would deliver its two bytes.
  link.send(BULK_IN, kIn, le32(2));
  EXPECT_TRUE(noReplyPending(link));
  Bytes data;
  EXPECT_EQ(link.command(kRead, 2, &data), kGood);
  EXPECT_EQ(data, hexBytes("aabb"));
}

TEST(SimFault, ControlVanishNextCutsTheNextReplyWithData) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  // The number is how many payload bytes of the cut reply still get through.
  ASSERT_EQ(sim.control("vanish next 5"), "ok");
  // Command blocks pass; the status block is the first reply with data.
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock({0})));
  link.send(BULK_IN, kIn, le32(13));
  EXPECT_FALSE(link.receive(5s));
  EXPECT_TRUE(link.peerClosed());
  // The 12 bytes in front of the payload arrive whole, then 5 of the 13 status bytes: 17 in all.
  EXPECT_EQ(link.partialBytes(), 12u + 5u);
  expectVanished(sim);
}

TEST(SimFault, ControlVanishNowRemovesTheDeviceAtOnce) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  EXPECT_EQ(sim.control("vanish now"), "ok");
  // No request is outstanding, so receive() can only end here because the simulator closed the
  // connection.
  EXPECT_FALSE(link.receive(5s));
  EXPECT_TRUE(link.peerClosed());
  expectVanished(sim);
}

TEST(SimFault, ControlAddsAndForgetsAnswers) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  // A six-byte INQUIRY whose byte 4 asks for three bytes, the length of the scripted answer and of
  // the part compared later.
  const Bytes inquiry = {0x12, 0, 0, 0, 3, 0};
  EXPECT_EQ(sim.control("answer 0x12 in=hex:0a0b0c"), "ok");
  Bytes data;
  EXPECT_EQ(link.command(inquiry, 3, &data), kGood);
  EXPECT_EQ(data, hexBytes("0a0b0c"));
  EXPECT_EQ(sim.control("forget 0x12"), "ok");
  // The built-in identity answers again: a scanner device, SCSI-2.
  EXPECT_EQ(link.command(inquiry, 3, &data), kGood);
  EXPECT_EQ(data, hexBytes("060002"));
  EXPECT_EQ(sim.control("answer 0x00 status=0x08"), "ok");
  // Byte 9 of the status block carries the status, so the scripted 0x08 shows up there and 0x00
  // returns once the answer is forgotten.
  EXPECT_EQ(link.command({0}).at(9), 0x08);
  EXPECT_EQ(sim.control("forget all"), "ok");
  EXPECT_EQ(link.command({0}).at(9), 0x00);

  EXPECT_EQ(sim.control("answer 0x12 in=hex:0g"), "error bad value: in=hex:0g");
  EXPECT_EQ(sim.control("answer 0x12 colour=red"), "error unknown key: colour");
  // 0x100 is one more than an operation code byte can hold.
  EXPECT_EQ(sim.control("forget 0x100"), "error forget takes an operation code or all");
  EXPECT_EQ(sim.control("vanish later"), "error vanish takes now or next [BYTES]");
  EXPECT_EQ(sim.control("dance"), "error unknown command: dance");
}

TEST(SimFault, ControlTakesAnswersOfTensOfMegabytesAndLogsTheirStart) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  // 24 MiB of scripted bytes: a control line of 48 MiB, taken within the
  // usual control time-out (each byte of a line is looked at once).
  const size_t length = 24u << 20;
  const char* digits = "0123456789abcdef";
  std::string line = "answer 0x28 in=hex:";
  line.reserve(line.size() + 2 * length);
  for (size_t i = 0; i < length; ++i) {
    // The i / 251 term shifts the pattern every 251 bytes, so a lost or repeated block shows up as
    // wrong bytes. At i = 251 the value is 1757 + 1 = 1758, which is 0xde in a byte and goes out
    // as "de".
    const uint8_t b = uint8_t(i * 7 + i / 251);
    line += digits[b >> 4];
    line += digits[b & 15];
  }
  ASSERT_EQ(sim.control(line), "ok");
  Bytes data;
  EXPECT_EQ(link.command(kRead, length, &data), kGood);
  ASSERT_EQ(data.size(), length);
  // Mismatches are counted, so a failure reports one number instead of a comparison of two huge
  // buffers.
  size_t wrong = 0;
  for (size_t i = 0; i < length; ++i) wrong += data[i] != uint8_t(i * 7 + i / 251);
  EXPECT_EQ(wrong, 0u);
  // The log shows the start of so long a line, and so does an error.
  const auto lines = sim.logLinesStarting("ev c0 control answer 0x28");
  ASSERT_EQ(lines.size(), 1u);
  // The log keeps the first 4096 characters of the control line itself, counted without the "ev c0
  // control " prefix, and marks the cut with trunc=1.
  EXPECT_EQ(lines[0], "ev c0 control " + line.substr(0, 4096) + " trunc=1");
  const std::string bad = "in=hex:" + std::string(1u << 20, 'g');
  // The error repeats 64 characters of the bad value: the 7 of "in=hex:" and 57 times g.
  EXPECT_EQ(sim.control("answer 0x28 " + bad), "error bad value: " + bad.substr(0, 64));
}
