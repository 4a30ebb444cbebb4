// The simulated scanner's answers: descriptor, command blocks, data phases,
// status blocks, scripted answers and the frames it refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "KrTestSandbox.h"
#include "SimTestSupport.h"

using namespace simtest;

namespace {

// The failure is recorded with ADD_FAILURE because ASSERT_ macros need a function returning void.
// The test therefore goes on with an empty result, and a caller that indexes into it must check
// the size first.
Bytes describe(LinkClient& link) {
  auto d = link.request(DESCRIBE, 0);
  if (!d || d->type != DESCRIPTOR || d->status != 0) {
    ADD_FAILURE() << "no descriptor";
    return {};
  }
  return d->payload;
}

}  // namespace

TEST(SimExchange, DescriptorCarriesTheCommandLineIdentity) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vendor", "0x1234", "--product", "0xabcd", "--location", "0x00120000", "--speed", "full",
                         "--endpoints", "0x83:bulk,0x04:bulk:32,0x85:interrupt:16"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  // Ten head bytes, then four for each endpoint. The numbers are little-endian: 3412 is vendor
  // 0x1234, cdab is product 0xabcd and 00001200 is location 0x00120000. After them come speed 02
  // and the endpoint count 03. In 83024000 the address is 0x83, the type is 02 for bulk and the
  // packet size is 0x0040, so an endpoint given without a size has 64 bytes at full speed; 2000
  // and 1000 are the 32 and 16 asked for.
  EXPECT_EQ(describe(link), hexBytes("3412cdab0000120002038302400004022000850310" "00"));
}

TEST(SimExchange, DefaultDeviceHasOneBulkInAndOneBulkOutEndpointAtHighSpeed) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vendor", "0x1", "--product", "0x2"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  // With no options for them, the location comes out as 0x14100000, the speed byte as 03 and the
  // packet size 0002 as 512 bytes on both endpoints, 0x81 and 0x02.
  EXPECT_EQ(describe(link), hexBytes("01000200000010140302" "81020002" "02020002"));
}

TEST(SimExchange, TestUnitReadyIsAnsweredGoodAndLoggedFrameByFrame) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));

  auto took = link.request(BULK_OUT, kOut, commandBlock({0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(took);
  EXPECT_EQ(took->type, OUT_DONE);
  EXPECT_EQ(took->endpoint, kOut);
  // The reply to a bulk-out frame carries the number of bytes taken, here the 31 of a whole
  // command block, as a 32-bit little-endian value.
  EXPECT_EQ(took->payload, le32(31));
  auto st = link.request(BULK_IN, kIn, le32(13));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->type, IN_DATA);
  // A status block has 13 bytes: 0x53 comes first and the status itself is at index 9, which is
  // the byte other tests pick out with at(9).
  EXPECT_EQ(st->payload, hexBytes("53000000000000000000000000"));

  // The status was the command's last phase: the device has nothing more to send.
  link.send(BULK_IN, kIn, le32(13));
  EXPECT_TRUE(noReplyPending(link));
  // Waiting for the last expected entry before taking the log keeps the comparison below from
  // running on a log that is still being written.
  ASSERT_TRUE(sim.waitForLog("reason=nothing-to-send"));

  // A reply is logged with the seq of its request. Request 3 has no tx entry, only the withheld
  // one. The claim entry says by=transfer because this client never sent a CLAIM.
  const std::vector<std::string> want = {
      "ev c1 connect",
      "rx c1 seq=1 BULK_OUT ep=0x02 len=31 data=43000000000000000000000000000000000000000000000000000000000000",
      "ev c1 claim by=transfer",
      "ev c1 command op=0x00 name=TEST_UNIT_READY cdb=000000000000000000000000 data=none status=0x00",
      "tx c1 seq=1 OUT_DONE status=0 len=4 data=1f000000",
      "rx c1 seq=2 BULK_IN ep=0x81 len=4 want=13",
      "tx c1 seq=2 IN_DATA status=0 len=13 data=53000000000000000000000000",
      "rx c1 seq=3 BULK_IN ep=0x81 len=4 want=13",
      "ev c1 withheld seq=3 reason=nothing-to-send",
  };
  auto lines = sim.logLines();
  auto first = std::find(lines.begin(), lines.end(), "ev c1 connect");
  ASSERT_NE(first, lines.end());
  // Whatever was logged before the connection is skipped. The length is clamped to what is there,
  // so a log that is too short fails as unequal instead of being read past its end.
  EXPECT_EQ(std::vector<std::string>(first, first + long(std::min<size_t>(want.size(), lines.end() - first))), want);
}

TEST(SimExchange, UnknownOperationCodeEndsWithCheckConditionAndNoData) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  EXPECT_EQ(link.command({0xee, 0, 0, 0, 0, 0}), hexBytes("53000000000000000002000000"));
  EXPECT_TRUE(sim.waitForLog("command op=0xee name=UNKNOWN"));
}

TEST(SimExchange, ScriptedAnswersGiveDataPhasesAndStatusBlocks) {
  const fs::path script = kr::test::freshDir("script") / "answers.txt";
  kr::test::writeFile(script,
                      "# data phases\n"
                      "answer 0x12 in=hex:00112233445566 name=INQUIRY\n"
                      "answer 0x2a out=5 status=0x02   # data out, then CHECK CONDITION\n"
                      "\n"
                      "answer 0x00 status=0x08 times=2\n"
                      "answer 0x1d cdb=1d00000014 status=0x18\n"
                      "answer 0x1d status=0x00 sig=0x54 statuslen=12\n"
                      "answer 0x1c statusbytes=53aabbccddeeff0011c1223344\n");
  SimProcess sim;
  // Answers from the script and from the command line are in force together: 0x03 comes from
  // --answer, which takes the same entry without the leading word, and the other codes come from
  // the file.
  ASSERT_TRUE(sim.start({"--script", script.string(), "--answer", "0x03 in=hex:7000 status=0x03"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));

  Bytes data;
  EXPECT_EQ(link.command({0x12, 0, 0, 0, 7, 0}, 7, &data), hexBytes("53000000000000000000000000"));
  EXPECT_EQ(data, hexBytes("00112233445566"));
  EXPECT_EQ(link.command({0x2a, 0, 0, 0, 0, 0, 0, 0, 5, 0}, 0, nullptr, hexBytes("0102030405")),
            hexBytes("53000000000000000002000000"));
  EXPECT_EQ(link.command({0x03, 0, 0, 0, 2, 0}, 2, &data), hexBytes("53000000000000000003000000"));
  EXPECT_EQ(data, hexBytes("7000"));

  // A counted answer gives way to the built-in one once used up.
  for (uint8_t want : {0x08, 0x08, 0x00, 0x00}) EXPECT_EQ(link.command({0, 0, 0, 0, 0, 0}).at(9), want);

  // A CDB prefix picks its answer; the next entry takes the rest.
  EXPECT_EQ(link.command({0x1d, 0, 0, 0, 0x14, 0}).at(9), 0x18);
  // Byte 4 is 0x10 here, so the entry for the prefix 1d00000014 does not match and the second one
  // answers. Its sig and statuslen show as a first byte of 0x54 and a block of twelve bytes
  // instead of thirteen.
  EXPECT_EQ(link.command({0x1d, 0, 0, 0, 0x10, 0}), hexBytes("540000000000000000000000"));
  // With statusbytes the block goes out exactly as written, with nothing filled in around it.
  EXPECT_EQ(link.command({0x1c, 0, 0, 0, 0, 0}), hexBytes("53aabbccddeeff0011c1223344"));

  // The first command used seq 1 to 3 for its block, data read and status read, and this command's
  // block was seq 4, so its five data bytes travel as seq 5.
  EXPECT_TRUE(sim.waitForLog("rx c1 seq=5 BULK_OUT ep=0x02 len=5 data=0102030405"));
  // The log pads a CDB with zeros to twelve bytes, whatever the length of the command.
  EXPECT_TRUE(sim.waitForLog("command op=0x12 name=INQUIRY cdb=120000000700000000000000 data=in:7 status=0x00"));
  EXPECT_TRUE(sim.waitForLog("command op=0x2a name=SEND cdb=2a0000000000000005000000 data=out:5 status=0x02"));
}

TEST(SimExchange, GeneratedPatternStreamsInShortAndLongReads) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--answer", "0x28 in=pattern:80M"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0})));

  // The total must exceed one frame, or the cap would never be reached. The first six reads take
  // 12,648,951 bytes, the seventh is cut to 67,108,864, and the last gets the remaining 4,128,265
  // of 83,886,080.
  const uint64_t total = 80u << 20, frameLimit = 64u << 20;
  uint64_t got = 0;
  // Mismatches are summed and checked once at the end, as an expectation for each byte would mean
  // over 80 million of them.
  size_t wrong = 0;
  // Odd and large sizes; a read asking for more than a frame may carry gets
  // one full frame, and the last one asks for more than is left.
  for (uint32_t want : {1u, 250u, 251u, 65537u, 4u << 20, 8u << 20, 0xffffffffu, 0xffffffffu}) {
    auto d = link.request(BULK_IN, kIn, le32(want));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->payload.size(), std::min<uint64_t>({want, total - got, frameLimit})) << want;
    // The pattern is looked up by offset in the whole stream, so bytes lost, repeated or restarted
    // at a frame boundary count as wrong.
    for (size_t i = 0; i < d->payload.size(); ++i) wrong += d->payload[i] != patternAt(got + i);
    got += d->payload.size();
  }
  EXPECT_EQ(got, total);
  EXPECT_EQ(wrong, 0u);
  auto st = link.request(BULK_IN, kIn, le32(13));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->payload, hexBytes("53000000000000000000000000"));
}

TEST(SimExchange, DataOutIsCountedAcrossFramesAndAReadBeforeItsEndGetsNoReply) {
  SimProcess sim;
  // Read as octal, 040 would be 32, and the 41 bytes sent below would then be logged as an excess
  // of 9 instead of 1.
  ASSERT_TRUE(sim.start({"--answer", "0x2a out=040"}));  // decimal, not octal
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock({0x2a, 0, 0, 0, 0, 0, 0, 0, 40, 0})));
  // Data that looks like a command block is still data.
  auto part = link.request(BULK_OUT, kOut, commandBlock({0}));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->payload, le32(31));
  link.send(BULK_IN, kIn, le32(13));
  EXPECT_TRUE(noReplyPending(link)) << "status before the data-out phase ended";
  // 31 of the 40 bytes have arrived, so nine are missing. These ten end the phase with one left
  // over, which is logged and does not spoil the status.
  ASSERT_TRUE(link.request(BULK_OUT, kOut, hexBytes("00010203040506070809")));
  auto st = link.request(BULK_IN, kIn, le32(13));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->payload, hexBytes("53000000000000000000000000"));
  EXPECT_TRUE(sim.waitForLog("data-out excess=1"));
  // A second entry here would mean that the 31 data bytes had been taken for a command.
  EXPECT_EQ(sim.logLinesStarting("ev c1 command").size(), 1u);
}

TEST(SimExchange, BadCommandBlocksAreTakenButStartNothing) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  Bytes shortBlock = commandBlock({0});
  shortBlock.pop_back();
  Bytes badSignature = commandBlock({0});
  badSignature[0] = 0x55;
  Bytes reserved = commandBlock({0});
  // Each block breaks one rule only, so the logged reason can be tied to it. This one keeps its
  // length and signature and has a single nonzero byte where zero is required.
  reserved[18] = 1;
  const std::pair<Bytes, const char*> cases[] = {
      {shortBlock, "reason=length len=30"}, {badSignature, "reason=signature"}, {reserved, "reason=reserved-bytes"}};
  for (const auto& [block, reason] : cases) {
    auto r = link.request(BULK_OUT, kOut, block);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0);
    // The transfer itself succeeds and reports its full count, 30 for the short block. The host
    // notices the rejection only when its status read goes unanswered.
    EXPECT_EQ(r->payload, le32(uint32_t(block.size())));
    link.send(BULK_IN, kIn, le32(13));
    EXPECT_TRUE(noReplyPending(link)) << reason;
    EXPECT_TRUE(sim.waitForLog(std::string("bad-block ") + reason));
  }
  EXPECT_TRUE(sim.logLinesStarting("ev c1 command").empty());
}

TEST(SimExchange, MalformedRequestsAreAnsweredWithErrorStatus) {
  SimProcess sim;
  // The interrupt endpoint is there so that one case can address an IN endpoint that exists but is
  // not bulk.
  ASSERT_TRUE(sim.start({"--endpoints", "0x81:bulk,0x02:bulk,0x83:interrupt"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  struct Case {
    uint8_t type, ep;
    Bytes payload;
    uint8_t replyType;
  };
  const Case cases[] = {
      {BULK_OUT, kIn, commandBlock({0}), OUT_DONE},  // IN endpoint
      {BULK_OUT, 0x05, commandBlock({0}), OUT_DONE},  // no such endpoint
      {BULK_IN, kOut, le32(13), IN_DATA},             // OUT endpoint
      {BULK_IN, 0x83, le32(13), IN_DATA},             // not bulk
      {BULK_IN, kIn, {13, 0, 0}, IN_DATA},            // payload not 4 bytes
      {CLEAR_HALT, 0x86, {}, HALT_CLEARED},
      {0x09, 0, {}, 0x89},
  };
  for (const Case& c : cases) {
    auto r = link.request(c.type, c.ep, c.payload);
    ASSERT_TRUE(r) << int(c.type) << " " << int(c.ep);
    EXPECT_EQ(r->type, c.replyType);
    // An error reply keeps the type that belongs to its request, even for the unknown type 0x09,
    // which is answered as 0x89.
    EXPECT_EQ(r->status, 2) << int(c.type) << " " << int(c.ep);
    EXPECT_TRUE(r->payload.empty());
  }
  // The device still works after them.
  EXPECT_EQ(link.command({0}).at(0), 0x53);

  // A head announcing more than 64 MiB ends the connection.
  link.sendRaw({BULK_OUT, kOut, 0, 0, 99, 0, 0, 0, 0x01, 0x00, 0x00, 0x04});
  EXPECT_FALSE(link.receive(5s));
  EXPECT_TRUE(link.peerClosed());
  EXPECT_TRUE(sim.waitForLog("ev c1 close reason=oversize len=67108865"));
}

TEST(SimExchange, OneEndpointDeviceHasNoBulkOutPipe) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--endpoints", "0x81"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  Bytes d = describe(link);
  // Ten head bytes and one endpoint of four. This has to be an ASSERT, since the lines below index
  // into the descriptor and it is empty if the request failed.
  ASSERT_EQ(d.size(), 14u);
  EXPECT_EQ(d[9], 1);
  EXPECT_EQ(Bytes(d.begin() + 10, d.end()), hexBytes("81020002"));
  auto r = link.request(BULK_OUT, kOut, commandBlock({0}));
  ASSERT_TRUE(r);
  // With only 0x81 configured, the usual bulk-out address is answered like any endpoint that does
  // not exist.
  EXPECT_EQ(r->status, 2);
}

TEST(SimExchange, ASecondConnectionIsRefusedWhileTheFirstHoldsTheClaim) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--answer", "0x28 in=pattern:64"}));
  LinkClient first, second;
  ASSERT_TRUE(first.connect(SimProcess::socketPath()));
  ASSERT_TRUE(second.connect(SimProcess::socketPath()));
  auto claimed = first.request(CLAIM, 0);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->type, CLAIMED);
  EXPECT_EQ(claimed->status, 0);
  // The first host is in the middle of a data phase.
  auto took = first.request(BULK_OUT, kOut, commandBlock({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(took && took->status == 0);
  auto part = first.request(BULK_IN, kIn, le32(16));
  ASSERT_TRUE(part && part->status == 0);
  ASSERT_EQ(part->payload.size(), 16u);

  // The second may still ask who the device is, but moves nothing.
  EXPECT_EQ(describe(second).size(), 18u);
  const struct {
    uint8_t type, endpoint, reply;
    Bytes payload;
  } refused[] = {{CLAIM, 0, CLAIMED, {}},
                 {BULK_OUT, kOut, OUT_DONE, commandBlock({0, 0, 0, 0, 0, 0})},
                 {BULK_IN, kIn, IN_DATA, le32(13)},
                 {CLEAR_HALT, kIn, HALT_CLEARED, {}}};
  for (const auto& r : refused) {
    SCOPED_TRACE(int(r.type));
    auto f = second.request(r.type, r.endpoint, r.payload);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, r.reply);
    EXPECT_EQ(f->status, kBusy);
    EXPECT_TRUE(f->payload.empty());
  }

  // The first host's data phase went on where it was, and its status came.
  auto rest = first.request(BULK_IN, kIn, le32(64));
  // 64 bytes are asked for but 48 are left after the first 16. Comparing from offset 16 shows that
  // the second connection's refused read consumed nothing.
  ASSERT_TRUE(rest && rest->status == 0);
  ASSERT_EQ(rest->payload.size(), 48u);
  for (size_t i = 0; i < rest->payload.size(); ++i) ASSERT_EQ(rest->payload[i], patternAt(16 + i)) << i;
  auto st = first.request(BULK_IN, kIn, le32(13));
  ASSERT_TRUE(st && st->status == 0);
  EXPECT_EQ(st->payload, hexBytes("53000000000000000000000000"));

  // The second connection's descriptor request was its seq 1, so the refused CLAIM is seq 2.
  EXPECT_TRUE(sim.waitForLog("ev c2 busy seq=2 holder=c1"));
  EXPECT_TRUE(sim.waitForLog("ev c1 claim"));
  for (const std::string& line : sim.logLines()) EXPECT_EQ(line.find("ev c2 command"), std::string::npos) << line;
}

TEST(SimExchange, TheClaimEndsWithItsConnectionAndAFreeClaimGoesToTheFirstTransfer) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  // Connections are numbered in the order they are made, so these must connect in this order for
  // the c1 and c3 log entries below to fit.
  LinkClient first, second, third;
  ASSERT_TRUE(first.connect(SimProcess::socketPath()));
  ASSERT_TRUE(second.connect(SimProcess::socketPath()));
  ASSERT_TRUE(third.connect(SimProcess::socketPath()));
  // A host that never claims gets the claim with its first transfer.
  ASSERT_EQ(first.command({0, 0, 0, 0, 0, 0}).size(), 13u);
  auto busy = second.request(CLAIM, 0);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, kBusy);
  // Once the holder has closed its end, the claim is free for the very next
  // request, whether or not the device has read that end yet.
  first.close();
  auto claimed = second.request(CLAIM, 0);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->status, 0);
  auto again = second.request(CLAIM, 0);  // claiming what one holds is no change
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 0);
  // The repeated CLAIM must not have released anything, so the third connection is still turned
  // away.
  auto refused = third.request(BULK_OUT, kOut, commandBlock({0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, kBusy);
  second.close();
  // A full 13-byte status block shows that the third connection got the claim simply by sending a
  // command after the second had closed.
  EXPECT_EQ(third.command({0, 0, 0, 0, 0, 0}).size(), 13u);
  EXPECT_TRUE(sim.waitForLog("ev c1 claim by=transfer"));
  EXPECT_TRUE(sim.waitForLog("ev c3 claim by=transfer"));
}
