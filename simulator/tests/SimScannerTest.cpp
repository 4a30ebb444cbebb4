// The built-in scanner: identity, pending sense data, the device state the
// family's commands read and change, and the control commands that set it.
// Frames are built here from the scanner's wire format, not by the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "KRUSBProductIDs.h"
#include "SimTestSupport.h"

using namespace simtest;

namespace {

// SCSI status bytes in the form run() returns them. GOOD is written as a plain 0 in the tests
// below.
constexpr uint8_t kCheckCondition = 0x02, kBusyStatus = 0x08;
using Sense = std::tuple<int, int, int>;  // key, ASC, ASCQ

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Writes two lower-case digits per byte, high nibble first, so 0x3c becomes "3c". The control
// socket answers in the same form, which lets the tests compare its text directly.
std::string hexOfBytes(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) s += {d[x >> 4], d[x & 15]};
  return s;
}
// The left operand is taken by value, so the caller's bytes stay as they were and the joined copy
// is returned.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The simulator and its link, with the family's commands.
class Scanner : public ScannerLink {
 public:
  using ScannerLink::ScannerLink;
  // The length goes into the command's allocation byte and is also the number of bytes to collect.
  // Fetching clears the pending sense, so a second call in a row sees NO SENSE.
  Bytes requestSense(uint8_t length = 18) {
    Bytes d;
    EXPECT_EQ(run({0x03, 0, 0, 0, length, 0}, {}, length, &d), 0);
    return d;
  }
  // Picks the key from the low four bits of byte 2, masking off the flag bits above it, and ASC
  // and ASCQ from bytes 12 and 13: 70 00 03 .. 80 01 gives (3, 0x80, 1). A reply of the wrong size
  // gives -1 three times, which equals no real sense. It consumes the sense, so check each failure
  // once.
  Sense sense() {
    Bytes s = requestSense();
    return s.size() == 18 ? Sense{s[2] & 0x0f, s[12], s[13]} : Sense{-1, -1, -1};
  }
  // SEND DIAGNOSTIC of a named command and its parameters; reply() fetches
  // the reply with RECEIVE DIAGNOSTIC.
  int diag(const std::string& name, const Bytes& params = {}) {
    // The name is 16 characters with its trailing spaces, and the parameters follow at once. The
    // total must fit the single length byte, so name and parameters together may take at most 255
    // bytes.
    Bytes list = cat(text(name), params);
    return run({0x1d, 0, 0, 0, uint8_t(list.size()), 0}, list);
  }
  // Expects the fetch to succeed, so call it just after a diag() that leaves a reply. Tests that
  // expect a refusal send operation 0x1c through run() instead.
  Bytes reply(uint8_t length) {
    Bytes d;
    EXPECT_EQ(run({0x1c, 0, 0, 0, length, 0}, {}, length, &d), 0);
    return d;
  }
  // Puts the four-byte mode parameter header in front. Its last byte, the block descriptor length,
  // is zero, so the pages start right after it. One 8-byte page makes a list of 12 bytes.
  int modeSelect(const Bytes& pages) {
    Bytes list = cat({0, 0, 0, 0}, pages);
    return run({0x15, 0x10, 0, 0, uint8_t(list.size()), 0}, list);
  }
  // The default length asks for more than a page has, so the result shows the true size: 4 header
  // bytes and an 8-byte page give 12. The first byte then reads 0x0b, the 11 bytes that follow it.
  Bytes modeSense(uint8_t page, uint8_t length = 0xff) {
    Bytes d;
    EXPECT_EQ(run({0x1a, 0, page, 0, length, 0}, {}, length, &d), 0);
    return d;
  }
  // Reading has a side effect: it uses up a single button press. Keep the result when several of
  // its bytes matter.
  Bytes hardwareStatus() {
    Bytes d;
    EXPECT_EQ(run({0xc2, 0, 0, 0, 0, 0, 0, 0, 12, 0}, {}, 12, &d), 0);
    return d;
  }
};

const Bytes kTestUnitReady = {0, 0, 0, 0, 0, 0};
// Each load that succeeds feeds a sheet from the hopper and advances the counters, so repeating
// this command changes the scanner's state.
const Bytes kLoad = {0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const Sense kNoSense{0, 0, 0};

// The 8-byte header ends with the length of one window descriptor, 0x40. The command has the list
// size in one byte here: three descriptors of 64 bytes make 200, while four would make 264 and no
// longer fit.
int setWindow(Scanner& s, const std::vector<Bytes>& windows) {
  Bytes list = {0, 0, 0, 0, 0, 0, 0, 0x40};
  for (const Bytes& w : windows) list = cat(list, w);
  return s.run({0x24, 0, 0, 0, 0, 0, 0, 0, uint8_t(list.size()), 0}, list);
}

// Ten header bytes with the entry count big-endian in bytes 4 and 5, then one byte per entry: 256
// entries give 01 00 and 266 bytes in all. The salt shifts the values, so two tables differ in
// content and not just in size.
Bytes gammaBlock(uint16_t entries, uint8_t salt) {
  Bytes b = {0, 0, 0x10, 0, uint8_t(entries >> 8), uint8_t(entries), 1, 0, 0, 0};
  for (unsigned i = 0; i < entries; ++i) b.push_back(uint8_t(i * 7 + salt));
  return b;
}

// The block size goes big-endian into bytes 7 and 8: 266 bytes become 01 0a. It is taken from the
// block itself, so a damaged block is still sent whole and only its contents disagree.
int sendGamma(Scanner& s, const Bytes& block) {
  return s.run({0x2a, 0, 0x83, 0, 0, 0, 0, uint8_t(block.size() >> 8), uint8_t(block.size()), 0}, block);
}

}  // namespace

TEST(SimScanner, InquiryReportsTheModelOfTheProductIdentifierOrOfTheModelOption) {
  // The product names are exactly 16 characters, padded with spaces, because the whole inquiry
  // field is compared. An identifier with no known model still appears in the descriptor, but with
  // a blank name.
  const struct {
    std::vector<std::string> args;
    const char* product;
    uint16_t descriptorProduct;
  } cases[] = {
      {{}, "KorrivanYumboMV ", kKRProductIdYumboMV},
      {{"--product", std::to_string(kKRProductIdYumboMVSibling)}, "Korrivan Yumbo  ", kKRProductIdYumboMVSibling},
      {{"--product", std::to_string(kKRProductIdHodanrevix2M)}, "HodanrevixM     ", kKRProductIdHodanrevix2M},
      {{"--product", std::to_string(kKRProductIdDweftMi)}, "Korrivan Dwefti ", kKRProductIdDweftMi},
      {{"--model", "rellm2"}, "Korrivan RellM  ", kKRProductIdRellM2},
      // Another model's product field arriving with the edition's identifier.
      {{"--model", "hodanrevix3m", "--product", std::to_string(kKRProductIdYumboMV)}, "Hodanrevix3     ",
       kKRProductIdYumboMV},
      {{"--product", "0xabcd"}, "                ", 0xabcd},
  };
  // The identity is fixed by the start options, so every case starts a simulator of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    Scanner s(c.args);
    ASSERT_TRUE(s.ok());
    auto d = s.link.request(DESCRIBE, 0);
    ASSERT_TRUE(d && d->payload.size() >= 4);
    // The descriptor holds the product identifier low byte first: 0xabcd arrives as cd ab.
    EXPECT_EQ(d->payload[2] | (d->payload[3] << 8), c.descriptorProduct);
    Bytes id;
    ASSERT_EQ(s.run({0x12, 0, 0, 0, 0x60, 0}, {}, 0x60, &id), 0);
    ASSERT_EQ(id.size(), 96u);
    EXPECT_EQ(std::string(id.begin() + 16, id.begin() + 32), c.product);
  }
}

TEST(SimScanner, InquiryAndRequestSenseFramesAreLoggedByteForByte) {
  Scanner s({"--revision", "0G01", "--answer", "0x31 sensekey=3 asc=0x80 ascq=0x01 times=1"});
  ASSERT_TRUE(s.ok());
  Bytes id;
  ASSERT_EQ(s.run({0x12, 0, 0, 0, 0x60, 0}, {}, 0x60, &id), 0);
  Bytes want(96, 0);
  // Byte 4 counts the bytes after it: 96 - 5 = 91. The text copied below fills bytes 8 to 35 as
  // vendor (8), product (16) and revision (4), and the rest stays zero.
  want[0] = 0x06, want[2] = 0x02, want[3] = 0x02, want[4] = 91;
  const std::string fields = "TARVANE KorrivanYumboMV 0G01";
  std::copy(fields.begin(), fields.end(), want.begin() + 8);
  EXPECT_EQ(id, want);
  // A paper jam at paper load, then its sense.
  EXPECT_EQ(s.run(kLoad), kCheckCondition);
  EXPECT_EQ(s.requestSense(), hexBytes("700003000000000a00000000800100000000"));
  // The second fetch shows that the first one cleared the jam. Byte 7 is 0x0a in both, since ten
  // bytes follow the first eight of an 18-byte sense.
  EXPECT_EQ(s.requestSense(), hexBytes("700000000000000a00000000000000000000"));

  // Each command is a 31-byte block with the 12 command bytes at its end, an acknowledgement, a
  // data phase if there is one, and a 13-byte status block whose byte 9 is the status. The load
  // has no data phase, so it takes two sequence numbers where INQUIRY takes three. The log shows
  // 64 of the 96 inquiry bytes and marks the cut with trunc=1.
  const std::vector<std::string> wantLines = {
      "rx c1 seq=1 BULK_OUT ep=0x02 len=31 data=43000000000000000000000000000000000000120000006000000000000000",
      "ev c1 command op=0x12 name=INQUIRY cdb=120000006000000000000000 data=in:96 status=0x00",
      "tx c1 seq=1 OUT_DONE status=0 len=4 data=1f000000",
      "rx c1 seq=2 BULK_IN ep=0x81 len=4 want=96",
      "tx c1 seq=2 IN_DATA status=0 len=96 data=060002025b000000" "54415256414e4520" "4b6f72726976616e"
      "59756d626f4d5620" "30473031" + std::string(56, '0') + " trunc=1",
      "rx c1 seq=3 BULK_IN ep=0x81 len=4 want=13",
      "tx c1 seq=3 IN_DATA status=0 len=13 data=53000000000000000000000000",
      "rx c1 seq=4 BULK_OUT ep=0x02 len=31 data=43000000000000000000000000000000000000310100000000000000000000",
      "ev c1 command op=0x31 name=OBJECT_POSITION cdb=310100000000000000000000 data=none status=0x02 "
      "sense=700003000000000a00000000800100000000",
      "tx c1 seq=4 OUT_DONE status=0 len=4 data=1f000000",
      "rx c1 seq=5 BULK_IN ep=0x81 len=4 want=13",
      "tx c1 seq=5 IN_DATA status=0 len=13 data=53000000000000000002000000",
      "rx c1 seq=6 BULK_OUT ep=0x02 len=31 data=43000000000000000000000000000000000000030000001200000000000000",
      "ev c1 command op=0x03 name=REQUEST_SENSE cdb=030000001200000000000000 data=in:18 status=0x00",
      "tx c1 seq=6 OUT_DONE status=0 len=4 data=1f000000",
      "rx c1 seq=7 BULK_IN ep=0x81 len=4 want=18",
      "tx c1 seq=7 IN_DATA status=0 len=18 data=700003000000000a00000000800100000000",
  };
  std::vector<std::string> lines;
  for (const std::string& l : s.sim.logLines())
    if (l.rfind("rx c1", 0) == 0 || l.rfind("tx c1", 0) == 0 || l.rfind("ev c1 command", 0) == 0) lines.push_back(l);
  // Drops the traffic after the expected lines, such as the second REQUEST SENSE. The minimum
  // matters: resizing to the expected count alone would pad a short log with empty strings and
  // blur the failure.
  lines.resize(std::min(lines.size(), wantLines.size()));
  EXPECT_EQ(lines, wantLines);
}

TEST(SimScanner, SenseStaysPendingUntilRequestSenseReturnsAndClearsIt) {
  // All three answers are for TEST UNIT READY and each serves once, in the order given. Adding or
  // removing such a command below shifts which answer the later ones get.
  Scanner s({"--answer", "0x00 sense=7000060000000006000000002900 times=1",  // 14 bytes
             "--answer", "0x00 sensekey=2 asc=4 ascq=1 status=0x00 times=1",
             "--answer", "0x00 status=0x02 times=1"});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.sense(), kNoSense);

  // Scripted sense bytes, padded with zeros to the length asked for; a good
  // command in between leaves them pending.
  EXPECT_EQ(s.run(kTestUnitReady), kCheckCondition);
  EXPECT_EQ(s.run({0x12, 0, 0, 0, 4, 0}, {}, 4), 0);
  // 14 scripted bytes in a 20-byte request leave six zero bytes, the 12 digits added here.
  EXPECT_EQ(s.requestSense(20), hexBytes("7000060000000006000000002900" + std::string(12, '0')));
  EXPECT_EQ(s.sense(), kNoSense);

  // The short form with an explicit status: GOOD, yet the sense is pending.
  EXPECT_EQ(s.run(kTestUnitReady), 0);
  EXPECT_EQ(s.requestSense(8), hexBytes("700002000000000a"));  // cut to 8 bytes
  EXPECT_EQ(s.sense(), kNoSense) << "a short read clears the sense too";

  // A CHECK CONDITION without sense replaces pending sense with NO SENSE.
  ASSERT_EQ(s.control("set sense 70000b000000000a000000004800"), "ok");
  EXPECT_EQ(s.control("get sense"), "ok 70000b000000000a000000004800");
  EXPECT_EQ(s.run(kTestUnitReady), kCheckCondition);
  EXPECT_EQ(s.sense(), kNoSense);

  // An unknown operation code and an INQUIRY of a page are illegal requests.
  EXPECT_EQ(s.run({0xee, 0, 0, 0, 0, 0}), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(5, 0x20, 0));
  // Byte 1 asks for a vital product data page. The refusal is 0x24, a bad field in the command,
  // while the unknown operation code above gives 0x20.
  EXPECT_EQ(s.run({0x12, 1, 0x80, 0, 0x90, 0}), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(5, 0x24, 0));
  EXPECT_TRUE(s.sim.waitForLog("command op=0xee name=UNKNOWN cdb=ee0000000000000000000000 data=none status=0x02 "
                               "sense=700005000000000a00000000200000000000"));
}

TEST(SimScanner, BadSenseKeysAreRefused) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  // The values sit just past their limits: a key has four bits, so 16 is too large, ASC is one
  // byte, so 0x100 is, and a single hex digit is half a byte.
  const std::pair<const char*, const char*> cases[] = {
      {"answer 0x00 sense=", "error bad value: sense="},
      {"answer 0x00 sense=7", "error bad value: sense=7"},
      {"answer 0x00 sensekey=16", "error bad value: sensekey=16"},
      {"answer 0x00 asc=0x100", "error bad value: asc=0x100"},
      {"answer 0x00 sense=70 ascq=1", "error sense= and sensekey=/asc=/ascq= exclude each other"},
      {"set sense 7", "error set sense takes sense data in hex or none"},
  };
  for (const auto& [line, answer] : cases) EXPECT_EQ(s.control(line), answer) << line;
  EXPECT_EQ(s.run(kTestUnitReady), 0) << "no refused answer was added";
}

TEST(SimScanner, CountersCountFedSheetsAndClearOneAtATime) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.control("set counters 10000 5 16777214"), "ok");
  EXPECT_EQ(s.diag("READ COUNT      "), 0);
  // The counts come low byte first, in 4, 3 and 3 bytes: 10000 is 0x2710, sent as 10 27 00 00, and
  // 16777214 is 0xfffffe, sent as fe ff ff. Two loads then take the last one to 2^24, which reads
  // as 0.
  EXPECT_EQ(s.reply(10), hexBytes("10270000" "050000" "feffff"));
  EXPECT_EQ(s.run(kLoad), 0);
  EXPECT_EQ(s.run(kLoad), 0);
  EXPECT_EQ(s.control("get counters"), "ok 10002 7 0");  // the 24-bit counter wraps

  ASSERT_EQ(s.control("set counters 9 8 7"), "ok");
  EXPECT_EQ(s.diag("READ COUNT CLR 1"), 0);
  EXPECT_EQ(s.control("get counters"), "ok 9 0 7");
  // CLR 1 clears the second count and CLR 2 the third. No such command exists for number 3, and
  // the refusal must leave the counts alone.
  EXPECT_EQ(s.diag("READ COUNT CLR 3"), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(5, 0x26, 0));
  EXPECT_EQ(s.control("get counters"), "ok 9 0 7");
  EXPECT_EQ(s.diag("READ COUNT CLR 2"), 0);
  EXPECT_EQ(s.diag("READ COUNT      "), 0);
  EXPECT_EQ(s.reply(10), hexBytes("09000000" "000000" "000000"));
  EXPECT_TRUE(s.sim.waitForLog("outcome status=0x02 sense=700005000000000a00000000260000000000"));
}

TEST(SimScanner, NamedDiagnosticsReplyFromTheScannerState) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  // Each value takes four bytes: the top bit is the sign, the rest of the upper half is the value
  // divided by 10000 in binary, and the lower half is the remainder as four decimal digits. So
  // -12500 is 8001 2500, and -327679999 fills the upper half: 32767 with the sign is ffff.
  ASSERT_EQ(s.control("set hosei -12500 20005 0 1 -1 99999 -327679999 0 0 0 0 0 0 7"), "ok");
  EXPECT_EQ(s.diag("GET HOSEI PARA  "), 0);
  EXPECT_EQ(s.reply(56), hexBytes("80012500" "00020005" "00000000" "00000001" "80000001" "00099999" "ffff9999"
                                  "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000007"));
  ASSERT_EQ(s.control("set offset -5 3 300 10"), "ok");
  EXPECT_EQ(s.diag("GET OFFSET MAIN "), 0);
  // The two offsets are sign and magnitude, not two's complement: -5 is 0x85. The positions are
  // 16-bit big-endian, so 300 is 012c.
  EXPECT_EQ(s.reply(6), hexBytes("8503012c000a"));

  // The first-read date is recorded once; later dates are taken, not kept.
  EXPECT_EQ(s.diag("GET FIRST DATE  "), 0);
  EXPECT_EQ(s.reply(4), hexBytes("00000000"));
  EXPECT_EQ(s.diag("FIRST READ DATE ", {0, 13, 12, 31}), 0);
  EXPECT_EQ(s.diag("FIRST READ DATE ", {0, 14, 1, 2, 23, 59, 58}), 0);
  EXPECT_EQ(s.diag("GET FIRST DATE  "), 0);
  EXPECT_EQ(s.reply(4), hexBytes("000d0c1f"));
  EXPECT_EQ(s.control("get firstdate"), "ok 000d0c1f");
  ASSERT_EQ(s.control("set firstdate none"), "ok");
  // With the record cleared, the seven-byte form is kept whole, time included: 14, 1, 2, 23, 59,
  // 58 become 0e 01 02 17 3b 3a after the leading zero.
  EXPECT_EQ(s.diag("FIRST READ DATE ", {0, 14, 1, 2, 23, 59, 58}), 0);
  EXPECT_EQ(s.control("get firstdate"), "ok 000e0102173b3a");

  // A reply is fetched once and only after a command that has one; wrong
  // names and parameters are refused.
  EXPECT_EQ(s.run({0x1c, 0, 0, 0, 4, 0}), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(5, 0x2c, 0));
  EXPECT_EQ(s.diag("GET OFFSET MAIN "), 0);
  EXPECT_EQ(s.reply(8), hexBytes("8503012c000a0000"));  // padded to the length asked
  EXPECT_EQ(s.run({0x1c, 0, 0, 0, 6, 0}), kCheckCondition);
  for (const auto& [name, params] : std::vector<std::pair<std::string, Bytes>>{
           {"GET OFFSET MAIN", {}},                // 15 bytes
           {"get offset main ", {}},               // names are exact
           {"FIRST READ DATE ", {0, 13, 13, 1}},   // month 13
           {"FIRST READ DATE ", {0, 13, 12}},      // too short
           {"READ COUNT      ", {0}}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.diag(name, params), kCheckCondition);
    EXPECT_EQ(s.sense(), Sense(5, 0x26, 0));
  }
  EXPECT_EQ(s.control("get firstdate"), "ok 000e0102173b3a");
}

TEST(SimScanner, ModePagesAreKeptAsLastSelected) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.modeSense(0x3c), hexBytes("0b000000" "3c06000000000000"));  // never selected
  EXPECT_EQ(s.modeSelect(hexBytes("3c06008000800000")), 0);
  EXPECT_EQ(s.modeSelect(hexBytes("3c06000000800000")), 0);
  // Two pages in one list, the first with its saveable bit set.
  EXPECT_EQ(s.modeSelect(hexBytes("b806890000000000" "39080102030405060708")), 0);
  EXPECT_EQ(s.modeSense(0x3c), hexBytes("0b000000" "3c06000000800000"));
  // The first byte still says 0x0b although only six bytes are returned: it gives the full length,
  // not the cut one. The page code reads 38, without the saveable bit it was sent with.
  EXPECT_EQ(s.modeSense(0x38, 6), hexBytes("0b0000003806"));  // cut to the length asked
  EXPECT_EQ(s.control("get mode 0x39"), "ok 39080102030405060708");
  // The control socket tells a page that was never selected from one selected as zeros. MODE SENSE
  // returns zeros for both.
  EXPECT_EQ(s.control("get mode 0x34"), "ok none");

  // Unknown codes, wrong lengths, a list that ends inside a page and block
  // descriptors are refused and change no page.
  const Bytes refused[] = {hexBytes("3b06000000000000"), hexBytes("3c08000000000000"), hexBytes("3c060000"),
                           hexBytes("3906000000000000"), hexBytes("3c06ffffffffffff" "3306000000000000")};
  for (const Bytes& page : refused) {
    SCOPED_TRACE(hexOfBytes(page));
    EXPECT_EQ(s.modeSelect(page), kCheckCondition);
    EXPECT_EQ(s.sense(), Sense(5, 0x26, 0));
  }
  Bytes withDescriptor = hexBytes("00000008" "0000000000000000" "3c06ffffffffffff");
  EXPECT_EQ(s.run({0x15, 0x10, 0, 0, uint8_t(withDescriptor.size()), 0}, withDescriptor), kCheckCondition);
  EXPECT_EQ(s.control("get mode 0x3c"), "ok 3c06000000800000");
  EXPECT_EQ(s.run({0x1a, 0, 0x3b, 0, 0xff, 0}), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(5, 0x24, 0));
  // MODE SENSE used sequence numbers 1 to 3 and the first MODE SELECT sent its command as 4, so
  // its parameter list is 5.
  EXPECT_TRUE(s.sim.waitForLog("rx c1 seq=5 BULK_OUT ep=0x02 len=12 data=000000003c06008000800000"));
  EXPECT_TRUE(s.sim.waitForLog("command op=0x15 name=MODE_SELECT cdb=151000000c00000000000000 data=out:12 status=0x00"));
}

TEST(SimScanner, GammaTableAndWindowsAreKeptAsLastSent) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.control("get gamma"), "ok none");
  const Bytes eight = gammaBlock(256, 1), ten = gammaBlock(1024, 2);
  EXPECT_EQ(sendGamma(s, eight), 0);
  EXPECT_EQ(s.control("get gamma"), "ok " + hexOfBytes(eight));
  EXPECT_EQ(sendGamma(s, ten), 0);
  EXPECT_EQ(s.control("get gamma"), "ok " + hexOfBytes(ten));
  Bytes badHead = eight;
  badHead[2] = 0x11;
  Bytes badCount = eight;
  badCount[5] = 0x01;  // 257 entries announced, 256 sent
  // The third block is one byte shorter than its count announces. The table sent last must survive
  // all three refusals.
  for (const Bytes& b : {badHead, badCount, Bytes(eight.begin(), eight.end() - 1)}) {
    EXPECT_EQ(sendGamma(s, b), kCheckCondition);
    EXPECT_EQ(s.sense(), Sense(5, 0x26, 0));
  }
  EXPECT_EQ(s.control("get gamma"), "ok " + hexOfBytes(ten));
  EXPECT_EQ(s.run({0x2a, 0, 0x84, 0, 0, 0, 0, 1, 0x0a, 0}), kCheckCondition);  // another data type
  EXPECT_EQ(s.sense(), Sense(5, 0x24, 0));

  const Bytes front = window(0x00, 300, 10200, 13200, 5), back = window(0x80, 200, 9921, 14032, 2);
  EXPECT_EQ(setWindow(s, {front, back}), 0);
  EXPECT_EQ(s.control("get window 0x00"), "ok " + hexOfBytes(front));
  EXPECT_EQ(s.control("get window 0x80"), "ok " + hexOfBytes(back));
  EXPECT_EQ(setWindow(s, {back}), 0);
  EXPECT_EQ(s.control("get window 0x00"), "ok none") << "a new list replaces both windows";
  Bytes badId = front;
  // The faces are 0x00 and 0x80, and no other window ID is taken. The same face twice and a third
  // window are refused too, and the stored back window stays.
  badId[0] = 0x01;
  EXPECT_EQ(setWindow(s, {badId}), kCheckCondition);
  EXPECT_EQ(setWindow(s, {back, back}), kCheckCondition);
  EXPECT_EQ(setWindow(s, {front, back, front}), kCheckCondition);
  EXPECT_EQ(s.control("get window 0x80"), "ok " + hexOfBytes(back));
}

TEST(SimScanner, PaperLampButtonAndBusyFollowTheControlSocket) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.hardwareStatus(), Bytes(12, 0));

  // Paper: an empty hopper, one sheet, a jam, an open cover, a double feed.
  ASSERT_EQ(s.control("set paper off"), "ok");
  EXPECT_EQ(s.hardwareStatus()[6], 0x80);
  EXPECT_EQ(s.run(kLoad), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(3, 0x80, 0x03));
  ASSERT_EQ(s.control("set paper 1"), "ok");
  EXPECT_EQ(s.run(kLoad), 0);
  EXPECT_EQ(s.control("get paper"), "ok 0 loaded");
  EXPECT_EQ(s.run(kLoad), kCheckCondition);
  ASSERT_EQ(s.control("set paper on"), "ok");
  // A zero bit skips the hardware status check, as for the jam. The last field tells whether TEST
  // UNIT READY reports the condition too: a double feed fails only the load.
  const struct {
    const char* on;
    const char* off;
    Sense sense;
    size_t byte;
    uint8_t bit;
    bool testUnitReady;
  } conditions[] = {
      {"set cover open", "set cover closed", {3, 0x80, 0x02}, 3, 0x20, true},
      {"set jam on", "set jam off", {3, 0x80, 0x01}, 0, 0, true},
      {"set doublefeed on", "set doublefeed off", {3, 0x80, 0x07}, 6, 0x01, false},
  };
  for (const auto& c : conditions) {
    SCOPED_TRACE(c.on);
    ASSERT_EQ(s.control(c.on), "ok");
    EXPECT_EQ(s.run(kLoad), kCheckCondition);
    EXPECT_EQ(s.sense(), c.sense);
    EXPECT_EQ(s.run(kTestUnitReady), c.testUnitReady ? kCheckCondition : 0);
    if (c.testUnitReady) {
      EXPECT_EQ(s.sense(), c.sense);
    }
    if (c.bit) {
      EXPECT_EQ(s.hardwareStatus()[c.byte], c.bit);
    }
    ASSERT_EQ(s.control(c.off), "ok");
    EXPECT_EQ(s.run(kLoad), 0);
  }

  // The button: a press is reported once, a held button every time, and
  // the state's bits go on top of the raw bytes.
  ASSERT_EQ(s.control("set hwstatus 000000c0c00f"), "ok");
  ASSERT_EQ(s.control("press button"), "ok");
  // Asking over the control socket does not use up the press. The hardware status command after it
  // still sees bit 0x01 on top of 0xc0, and only the next one reads 0xc0 again.
  EXPECT_EQ(s.control("get hwstatus"), "ok 000000c0c10f000000000000");
  EXPECT_EQ(s.hardwareStatus(), hexBytes("000000c0c10f000000000000"));
  EXPECT_EQ(s.hardwareStatus(), hexBytes("000000c0c00f000000000000"));
  ASSERT_EQ(s.control("set button on"), "ok");
  EXPECT_EQ(s.hardwareStatus()[4], 0xc1);
  EXPECT_EQ(s.hardwareStatus()[4], 0xc1);
  ASSERT_EQ(s.control("set button off"), "ok");
  EXPECT_EQ(s.hardwareStatus()[4], 0xc0);

  // The lamp warms up (not ready twice), then is on.
  const Bytes lampOn = {0xf1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}, lampOff = {0xf1, 0x03, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(s.control("set warmup 2"), "ok");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.run(lampOn), kCheckCondition);
    EXPECT_EQ(s.sense(), Sense(2, 0x04, 0x01));
    EXPECT_EQ(s.control("get lamp"), "ok off");
  }
  EXPECT_EQ(s.run(lampOn), 0);
  EXPECT_EQ(s.control("get lamp"), "ok on");
  EXPECT_EQ(s.run(lampOff), 0);
  EXPECT_EQ(s.control("get lamp"), "ok off");

  // Busy and not ready for a number of commands; identity and sense still answer.
  ASSERT_EQ(s.control("set busy 2"), "ok");
  EXPECT_EQ(s.run({0x12, 0, 0, 0, 8, 0}, {}, 8), 0);
  // INQUIRY and REQUEST SENSE do not count against the two busy answers. This command takes the
  // first and the load the second, so the next one succeeds. Busy leaves no sense behind.
  EXPECT_EQ(s.run(kTestUnitReady), kBusyStatus);
  EXPECT_EQ(s.sense(), kNoSense);
  EXPECT_EQ(s.run(kLoad), kBusyStatus);
  EXPECT_EQ(s.run(kTestUnitReady), 0);
  ASSERT_EQ(s.control("set notready 1"), "ok");
  EXPECT_EQ(s.run(kTestUnitReady), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(2, 0x04, 0x01));
  EXPECT_EQ(s.run(kTestUnitReady), 0);

  // Several values lie one step outside their range: 16777216 is 2^24, and -128 does not fit a
  // sign and seven bits. The month 0 is refused as well.
  const std::pair<const char*, const char*> bad[] = {
      {"set paper -1", "error set paper takes on, off or a sheet count"},
      {"set cover on", "error set cover takes open or closed"},
      {"set counters 1 16777216 0", "error set counters takes three counts (32, 24 and 24 bits)"},
      {"set firstdate 13 0 1", "error set firstdate takes YY MM DD or none"},
      {"set offset -128 0 0 0", "error set offset takes FRONT BACK (-127 to 127) and two positions (0 to 65535)"},
      {"set colour red", "error unknown state: colour"},
      {"press lamp", "error press takes button"},
  };
  for (const auto& [line, answer] : bad) EXPECT_EQ(s.control(line), answer) << line;
}

TEST(SimScanner, ScanGivesEachFaceAPageOfItsWindowSize) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  // Front: 100 dpi grey, 1 x 0.5 inch: 100 pixels, 100 bytes, 50 lines.
  // Back: 100 dpi colour, 0.5 x 0.25 inch: 50 pixels, 150 bytes, 25 lines.
  ASSERT_EQ(setWindow(s, {window(0x00, 100, 1200, 600, 2), window(0x80, 100, 600, 300, 5)}), 0);
  const Bytes scanBoth = {0x1b, 0, 0, 0, 2, 0};
  // The faces to scan are sent as data, one byte each, and byte 4 of the command gives their
  // number. Windows alone are not enough: a sheet must be loaded first.
  EXPECT_EQ(s.run(scanBoth, {0x00, 0x80}), kCheckCondition) << "no sheet loaded";
  EXPECT_EQ(s.sense(), Sense(3, 0x80, 0x03));
  ASSERT_EQ(s.run(kLoad), 0);
  EXPECT_EQ(s.run(scanBoth, {0x00, 0x80}), 0);

  Bytes info, length;
  EXPECT_EQ(s.run({0x28, 0, 0x80, 0, 0, 0x80, 0, 0, 0x18, 0}, {}, 24, &info), 0);
  // Width in pixels, bytes per line and lines, as 32-bit big-endian numbers: 0x32 = 50, 0x96 = 50
  // x 3 = 150 and 0x19 = 25.
  EXPECT_EQ(info, hexBytes("00000032" "00000096" "00000000" "00000019" "0000000000000000"));
  EXPECT_EQ(s.run({0x28, 0, 0x81, 0, 0, 0x00, 0, 0, 0x08, 0}, {}, 8, &length), 0);
  EXPECT_EQ(length, hexBytes("0000000000320000"));

  // The front's 5000 bytes in two reads; the second asks for more than is left.
  Bytes a, b;
  EXPECT_EQ(s.run({0xf1, 0x10, 0x00, 0, 0, 0, 0x01, 0, 0, 0}), 0);
  EXPECT_EQ(s.run({0x28, 0, 0, 0, 0, 0x00, 0, 0x10, 0, 0}, {}, 4096, &a), 0);
  EXPECT_EQ(s.run({0x28, 0, 0, 0, 0, 0x00, 0, 0x10, 0, 0}, {}, 4096, &b), 0);
  ASSERT_EQ(a.size(), 4096u);
  // 5000 - 4096 = 904: without streaming, the last read is simply short and its status is still
  // GOOD.
  ASSERT_EQ(b.size(), 904u);
  Bytes page = cat(a, b);
  size_t wrong = 0;
  // Counts the differing bytes, so a bad page gives one failure instead of thousands.
  for (size_t i = 0; i < page.size(); ++i) wrong += page[i] != patternAt(i);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(s.run({0xf1, 0x10, 0x00, 0, 0, 0, 0x01, 0, 0, 0}), kCheckCondition) << "nothing left";
  EXPECT_EQ(s.run({0x28, 0, 0, 0, 0, 0x00, 0, 0x10, 0, 0}), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(5, 0x2c, 0));

  // Cancelling drops the back's page; a face without a window cannot scan.
  EXPECT_EQ(s.run({0xf1, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
  EXPECT_EQ(s.run({0xf1, 0x10, 0x80, 0, 0, 0, 0x01, 0, 0, 0}), kCheckCondition);
  // The new list holds only the front, so the back's earlier window is gone. The scan below must
  // then fail for the missing window, not for a missing sheet, which is why a sheet is loaded
  // first.
  ASSERT_EQ(setWindow(s, {window(0x00, 100, 1200, 600, 2)}), 0);
  ASSERT_EQ(s.run(kLoad), 0);
  EXPECT_EQ(s.run({0x1b, 0, 0, 0, 1, 0}, {0x80}), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(5, 0x2c, 0x02));
}
