// The message codec: headers, datagrams, the stream reassembler (and the
// room it keeps) and the scanner record, checked against bytes written out
// here from PROTOCOL.md, and fuzzed from those bytes as seeds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KrFuzz.h"
#include "KrSvcPCWIFIWire.h"

namespace {

using namespace krpcwifi;
namespace fz = kr::test::fuzz;

// A message as PROTOCOL.md lays it out, built byte by byte.
Bytes raw(uint16_t type, uint32_t seq, const Bytes& payload, uint32_t lengthField) {
  Bytes b = {'K', 'R', 'N', 'W', uint8_t(type >> 8), uint8_t(type), 0, 0,
             uint8_t(seq >> 24), uint8_t(seq >> 16), uint8_t(seq >> 8), uint8_t(seq),
             uint8_t(lengthField >> 24), uint8_t(lengthField >> 16), uint8_t(lengthField >> 8), uint8_t(lengthField)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes raw(uint16_t type, uint32_t seq, const Bytes& payload) {
  return raw(type, seq, payload, static_cast<uint32_t>(payload.size()));
}

// A scanner record with every field set to a recognisable value.
Bytes record(uint64_t hostId = 0x1A2B3C4D5E6F7081ULL) {
  Bytes r(109, 0);
  const std::string name = "Scanner in the hall";
  std::memcpy(r.data(), name.data(), name.size());
  const uint8_t mac[6] = {0x02, 0x4b, 0x52, 0x53, 0x49, 0x4d};
  std::memcpy(r.data() + 64, mac, 6);
  const uint8_t ip[4] = {192, 168, 77, 12};
  std::memcpy(r.data() + 70, ip, 4);
  r[74] = 0xD3;  // port 54231
  r[75] = 0xD7;
  for (int i = 0; i < 8; ++i) r[76 + i] = uint8_t(hostId >> (56 - 8 * i));
  r[84] = 2;
  r[85] = 1;
  const uint8_t host[4] = {10, 0, 0, 7};
  std::memcpy(r.data() + 86, host, 4);
  std::memcpy(r.data() + 90, "KorrivanYumboMV ", 16);
  r[106] = 0;
  r[107] = 3;
  r[108] = 1;
  return r;
}

TEST(PcWifiWire, EncodesTheHeaderAsTheProtocolLaysItOut) {
  EXPECT_EQ(encodeMessage(0x0301, 0x01020304, Bytes{0}), raw(0x0301, 0x01020304, Bytes{0}));
  EXPECT_EQ(encodeMessage(0x0001, 7), raw(0x0001, 7, {}));
}

TEST(PcWifiWire, HeaderChecks) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool good;
    uint32_t length;
  };
  Bytes badMagic = raw(1, 0, {});
  badMagic[3] = 'X';
  Bytes nonZero6 = raw(1, 0, {});
  nonZero6[6] = 1;
  Bytes nonZero7 = raw(1, 0, {});
  nonZero7[7] = 1;
  const Case cases[] = {
      {"good", raw(0x8101, 1, {}, 53), true, 53},
      {"wrong magic", badMagic, false, 0},
      {"non-zero byte 6", nonZero6, false, 0},
      {"non-zero byte 7", nonZero7, false, 0},
      {"length at the limit", raw(0x830C, 9, {}, kMaxPayload), true, kMaxPayload},
      {"length above the limit", raw(0x830C, 9, {}, kMaxPayload + 1), false, 0},
      {"length all ones", raw(0x830C, 9, {}, 0xFFFFFFFFu), false, 0},
  };
  for (const Case& c : cases) {
    Header h;
    EXPECT_EQ(decodeHeader(c.bytes.data(), &h), c.good) << c.what;
    if (c.good) {
      EXPECT_EQ(h.length, c.length) << c.what;
    }
  }
  Header h;
  ASSERT_TRUE(decodeHeader(raw(0x8F01, 0xA0B0C0D0, {}, 4).data(), &h));
  EXPECT_EQ(h.type, 0x8F01);
  EXPECT_EQ(h.seq, 0xA0B0C0D0u);
}

TEST(PcWifiWire, DatagramNeedsItsWholePayloadAndIgnoresExtraBytes) {
  Message m;
  Bytes whole = raw(kAnnounce, 0, record());
  ASSERT_TRUE(decodeDatagram(whole.data(), whole.size(), &m));
  EXPECT_EQ(m.type, kAnnounce);
  EXPECT_EQ(m.payload, record());

  Bytes longer = whole;
  longer.push_back(0xEE);
  ASSERT_TRUE(decodeDatagram(longer.data(), longer.size(), &m));
  EXPECT_EQ(m.payload.size(), 109u);

  EXPECT_FALSE(decodeDatagram(whole.data(), whole.size() - 1, &m));  // length says more than came
  EXPECT_FALSE(decodeDatagram(whole.data(), 15, &m));                 // not even a header
  EXPECT_FALSE(decodeDatagram(whole.data(), 0, &m));
}

TEST(PcWifiWire, AssemblerReassemblesSplitAndJoinedMessages) {
  const Bytes a = raw(0x8301, 5, Bytes(100, 0x11));
  const Bytes b = raw(0x0F01, 0, Bytes{0, 0, 0, 8});
  const Bytes c = raw(0x8001, 6, {});
  Bytes stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
  stream.insert(stream.end(), c.begin(), c.end());

  // Every way of feeding: one byte at a time, in odd chunks, all at once.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{17}, stream.size()}) {
    Assembler in;
    std::vector<Message> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      const size_t n = std::min(chunk, stream.size() - at);
      std::memcpy(in.space(n), stream.data() + at, n);
      in.commit(n);
      Message m;
      Assembler::Result r;
      while ((r = in.next(&m)) == Assembler::Result::Message) got.push_back(m);
      ASSERT_EQ(r, Assembler::Result::None) << "chunk " << chunk;
    }
    ASSERT_EQ(got.size(), 3u) << "chunk " << chunk;
    EXPECT_EQ(got[0].type, 0x8301);
    EXPECT_EQ(got[0].seq, 5u);
    EXPECT_EQ(got[0].payload, Bytes(100, 0x11));
    EXPECT_EQ(got[1].type, 0x0F01);
    EXPECT_EQ(got[1].payload, (Bytes{0, 0, 0, 8}));
    EXPECT_EQ(got[2].type, 0x8001);
    EXPECT_TRUE(got[2].payload.empty());
    EXPECT_EQ(in.pending(), 0u);
  }
}

TEST(PcWifiWire, AssemblerFailsForGoodOnABadHeader) {
  Assembler in;
  Bytes good = raw(0x8001, 1, {});
  Bytes bad = raw(0x8001, 2, {});
  bad[0] = 'k';
  for (const Bytes* b : {&good, &bad, &good}) {
    std::memcpy(in.space(b->size()), b->data(), b->size());
    in.commit(b->size());
  }
  Message m;
  EXPECT_EQ(in.next(&m), Assembler::Result::Message);
  EXPECT_EQ(in.next(&m), Assembler::Result::Bad);
  EXPECT_EQ(in.next(&m), Assembler::Result::Bad);  // the good one after it is never handed out
  EXPECT_TRUE(in.failed());

  // A length above the limit fails at once, before any payload came.
  Assembler big;
  Bytes huge = raw(0x830C, 3, {}, kMaxPayload + 1);
  std::memcpy(big.space(huge.size()), huge.data(), huge.size());
  big.commit(huge.size());
  EXPECT_EQ(big.next(&m), Assembler::Result::Bad);
}

TEST(PcWifiWire, AssemblerGivesUpTheRoomOfALargeMessageOnceEmptied) {
  const Bytes big = raw(0x830C, 4, Bytes(3 * 1024 * 1024, 0x61));
  const Bytes small = raw(0x8001, 5, Bytes(20, 0x62));
  Assembler in;
  // The large message and the start of the next one arrive together.
  Bytes first = big;
  first.insert(first.end(), small.begin(), small.begin() + 10);
  std::memcpy(in.space(first.size()), first.data(), first.size());
  in.commit(first.size());
  Message m;
  ASSERT_EQ(in.next(&m), Assembler::Result::Message);
  EXPECT_EQ(m.payload.size(), 3u * 1024 * 1024);
  EXPECT_EQ(in.pending(), 10u);  // the part of the next message is kept
  EXPECT_EQ(in.next(&m), Assembler::Result::None);
  std::memcpy(in.space(small.size() - 10), small.data() + 10, small.size() - 10);
  in.commit(small.size() - 10);
  ASSERT_EQ(in.next(&m), Assembler::Result::Message);
  EXPECT_EQ(m.seq, 5u);
  EXPECT_EQ(m.payload, Bytes(20, 0x62));
  EXPECT_LE(in.capacity(), 1024u * 1024u);  // emptied: the large room is gone
}

TEST(PcWifiWire, DecodesEveryFieldOfTheScannerRecord) {
  KrSvcPCWIFIScannerInfo info;
  const Bytes r = record();
  ASSERT_TRUE(decodeScannerRecord(r.data(), r.size(), &info));
  EXPECT_EQ(info.name, "Scanner in the hall");
  EXPECT_EQ(info.macAddress, "02:4B:52:53:49:4D");
  EXPECT_EQ(info.ip, "192.168.77.12");
  EXPECT_EQ(info.port, 54231);
  EXPECT_EQ(info.hostID, 0x1A2B3C4D5E6F7081ULL);
  EXPECT_EQ(info.deviceStatus, 2);
  EXPECT_EQ(info.connectStatus1, 1);
  EXPECT_EQ(info.hostIPAddress, "10.0.0.7");
  EXPECT_EQ(info.productID, "KorrivanYumboMV ");
  EXPECT_EQ(info.useIFVersion, 3);
  EXPECT_EQ(info.passWordExist, 1);

  // No registered computer: all bytes 0xFF read as all bits set.
  const Bytes none = record(~0ULL);
  ASSERT_TRUE(decodeScannerRecord(none.data(), none.size(), &info));
  EXPECT_EQ(info.hostID, UINT64_MAX);
}

TEST(PcWifiWire, RecordTextFieldsStayInsideTheirWidth) {
  // A name of 64 bytes without a terminating zero ends at the field's end,
  // and the product field is cut at its first zero.
  Bytes r = record();
  std::memset(r.data(), 'N', 64);
  std::memcpy(r.data() + 90, "Short\0garbage!!!", 16);
  KrSvcPCWIFIScannerInfo info;
  ASSERT_TRUE(decodeScannerRecord(r.data(), r.size(), &info));
  EXPECT_EQ(info.name, std::string(64, 'N'));
  EXPECT_EQ(info.productID, "Short");
  EXPECT_EQ(info.macAddress, "02:4B:52:53:49:4D");

  EXPECT_FALSE(decodeScannerRecord(r.data(), 108, &info));
}

TEST(PcWifiWire, ReaderRefusesToReadPastTheEnd) {
  const Bytes b = {0x80, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 9};
  Reader rd(b);
  int32_t s = 0;
  uint32_t u = 0;
  uint8_t x = 0;
  ASSERT_TRUE(rd.be32(&u));
  EXPECT_EQ(u, 0x80000001u);
  ASSERT_TRUE(rd.be32s(&s));
  EXPECT_EQ(s, -2);
  uint64_t v = 0;
  EXPECT_FALSE(rd.be64(&v));  // one byte left
  const uint8_t* view = nullptr;
  EXPECT_FALSE(rd.view(&view, 2));
  EXPECT_EQ(view, nullptr);
  ASSERT_TRUE(rd.u8(&x));
  EXPECT_EQ(x, 9);
  EXPECT_FALSE(rd.u8(&x));
  EXPECT_EQ(rd.left(), 0u);
}

TEST(PcWifiWire, ProofsDependOnEveryInputAndTheSidesDiffer) {
  Nonce nc{}, ns{};
  for (int i = 0; i < 16; ++i) {
    nc[i] = uint8_t(i);
    ns[i] = uint8_t(0xF0 + i);
  }
  const uint64_t host = 0x1A2B3C4D5E6F7081ULL;
  const Proof base = scannerProof("secret", nc, ns, host);
  EXPECT_TRUE(sameProof(base, scannerProof("secret", nc, ns, host)));
  EXPECT_FALSE(sameProof(base, scannerProof("secreT", nc, ns, host)));
  EXPECT_FALSE(sameProof(base, scannerProof("secret", ns, nc, host)));
  EXPECT_FALSE(sameProof(base, scannerProof("secret", nc, ns, host ^ 1)));
  EXPECT_FALSE(sameProof(base, computerProof("secret", nc, ns, host)));
  // The empty key is a key like any other (a scanner without a password).
  EXPECT_FALSE(sameProof(scannerProof("", nc, ns, host), Proof{}));
}

// Any bytes through the datagram decoder, the record decoder and the
// reassembler: no crash, no over-read (the sanitizers watch), and decoded
// records always have well-formed address texts.
TEST(PcWifiWire, FuzzedDatagramsAndStreams) {
  std::vector<Bytes> seeds = {raw(kAnnounce, 0, record()), raw(kPowerOn, 0, record(~0ULL)),
                              raw(0x8101, 1, Bytes(53, 0x5A)), raw(0x830C, 4, Bytes{0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3})};
  fz::Mutator mutator;
  mutator.tokens = {"KRNW", std::string("\x04\x00\x00\x00", 4), std::string("\xff\xff\xff\xff", 4)};
  mutator.maxSize = 4096;
  const auto stats = fz::runFuzz(seeds, mutator, [](const Bytes& input) {
    bool accepted = false;
    Message m;
    if (decodeDatagram(input.data(), input.size(), &m)) {
      EXPECT_LE(m.payload.size(), input.size() - kHeaderSize);
      KrSvcPCWIFIScannerInfo info;
      if (decodeScannerRecord(m.payload.data(), m.payload.size(), &info)) {
        accepted = true;
        EXPECT_EQ(info.macAddress.size(), 17u);
        EXPECT_LE(info.name.size(), 64u);
        EXPECT_LE(info.productID.size(), 16u);
      }
    }
    if (input.size() < 2) return accepted;
    Assembler in;
    const size_t half = input.size() / 2;
    std::memcpy(in.space(half), input.data(), half);
    in.commit(half);
    size_t handed = 0;
    while (in.next(&m) == Assembler::Result::Message) handed += kHeaderSize + m.payload.size();
    std::memcpy(in.space(input.size() - half), input.data() + half, input.size() - half);
    in.commit(input.size() - half);
    while (in.next(&m) == Assembler::Result::Message) handed += kHeaderSize + m.payload.size();
    EXPECT_LE(handed, input.size());
    return accepted;
  });
  EXPECT_GT(stats.accepted, 0u);
}

}  // namespace
