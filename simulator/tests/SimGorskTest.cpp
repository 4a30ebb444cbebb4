// The Gorsk personality of the built-in scanner: the 32-byte hardware status,
// the USB information page, the end-of-page check, the power-off time, the
// pre-read mode, EEPROM access, and the paper stack with double-fed and
// carrier sheets. Frames are built here from the scanner's wire format.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <tuple>

#include "SimTestSupport.h"

using namespace simtest;

namespace {

// These are SCSI status bytes, compared with what run() and diag() return.
constexpr uint8_t kGood = 0x00, kCheckCondition = 0x02;
using Sense = std::tuple<int, int, int>;  // key, ASC, ASCQ
// By the SCSI codes: becoming ready, invalid field in the parameter list, invalid field in the
// command block, and command sequence error. The tests compare all three numbers, so a refusal for
// the wrong reason fails.
const Sense kNotReady{2, 0x04, 0x01}, kBadList{5, 0x26, 0}, kBadField{5, 0x24, 0}, kSequence{5, 0x2c, 0};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The first argument is taken by value and extended, so constants passed in stay unchanged.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Two lower-case digits per byte without separators, the form in which the control socket prints
// status, EEPROM and pre-read mode. 0x1f becomes "1f".
std::string hexOfBytes(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) s += {d[x >> 4], d[x & 15]};
  return s;
}

// Takes the next sheet from the hopper. A scan needs a loaded sheet, so the paper tests send this
// before each one.
const Bytes kLoad = {0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kPageEndCheck = {0xf1, 0x09, 0, 0, 0, 0, 0, 0, 0, 0};
// INQUIRY with the vital-page bit set, for page 0xf0. The length 0x90 is 144, the same as the byte
// count passed to run() where the page is read.
const Bytes kUsbInfo = {0x12, 0x01, 0xf0, 0x00, 0x90, 0x00};

class Scanner : public ScannerLink {
 public:
  using ScannerLink::ScannerLink;
  // Fetches fixed-format sense data: the key is the low half of byte 2, the two codes are bytes 12
  // and 13. If the command fails or is short, the result is -1 three times, which equals no real
  // sense because bytes are never negative.
  Sense sense() {
    Bytes s;
    if (run({0x03, 0, 0, 0, 18, 0}, {}, 18, &s) != 0 || s.size() != 18) return {-1, -1, -1};
    return {s[2] & 0x0f, s[12], s[13]};
  }
  // The length goes both into the command and into the transfer. The reply may be shorter, so
  // callers compare its size. Each call is a real status read and takes a latched button press
  // with it.
  Bytes hardwareStatus(uint8_t length = 32) {
    Bytes d;
    EXPECT_EQ(run({0xc2, 0, 0, 0, 0, 0, 0, 0, length, 0}, {}, length, &d), kGood);
    return d;
  }
  // SEND DIAGNOSTIC of a named command (parameter-list length in CDB bytes 3-4).
  int diag(const std::string& name, const Bytes& params = {}) {
    // The names used here are 16 characters long, with blanks as padding that must be kept. The
    // parameters follow directly after the name.
    const Bytes list = cat(text(name), params);
    // The list length is split into high and low byte: an EEPROM write has 16 + 5 = 21 bytes, so
    // 0x00 and 0x15.
    return run({0x1d, 0, 0, uint8_t(list.size() >> 8), uint8_t(list.size()), 0}, list);
  }
  // RECEIVE DIAGNOSTIC with a 16-bit allocation length in CDB bytes 3-4.
  Bytes reply(uint16_t allocation) {
    Bytes d;
    EXPECT_EQ(run({0x1c, 0, 0, uint8_t(allocation >> 8), uint8_t(allocation), 0}, {}, allocation, &d), kGood);
    return d;
  }
  // Reading takes two commands in this order: the diagnostic names what is wanted, then the reply
  // is fetched. 512 bytes are asked for, but fewer may come back.
  Bytes readEeprom() {
    EXPECT_EQ(diag("DEBUG,E2T,RED  W"), kGood);
    return reply(512);
  }
  int writeEeprom(uint16_t offset, uint16_t length, uint8_t value) {
    // Offset and length go high byte first, then the value. Offset 221, length 1, value 0x19 is
    // sent as 00 dd 00 01 19.
    return diag("DEBUG,E2T,WRT  W", {uint8_t(offset >> 8), uint8_t(offset), uint8_t(length >> 8), uint8_t(length), value});
  }
  // A front window of `width` x `length` (1/1200 inch) at `res` dpi, grey.
  void frontWindow(uint16_t res, uint32_t width, uint32_t length) {
    // Eight header bytes come before the descriptor, and the last of them gives the descriptor
    // length, 0x40 or 64 bytes.
    const Bytes list = cat({0, 0, 0, 0, 0, 0, 0, 0x40}, window(0x00, res, width, length, 2));
    // A failed ASSERT leaves only this helper, so the calling test goes on and fails at its next
    // scan.
    ASSERT_EQ(run({0x24, 0, 0, 0, 0, 0, 0, 0, uint8_t(list.size()), 0}, list), kGood);
  }
  // Scans the loaded sheet's front face and reads it whole (at most `most` bytes).
  Bytes scanFront(uint32_t most = 1 << 20) {
    Bytes face;
    // The scan command sends a list of one window identifier, 0x00 for the front. On refusal the
    // caller gets an empty result, which its size check catches.
    if (run({0x1b, 0, 0, 0, 1, 0}, {0x00}) != kGood) return face;
    Bytes info;
    // The 24 bytes of page information (data type 0x80) are read before the image. Only the
    // command's status is checked here.
    EXPECT_EQ(run({0x28, 0, 0x80, 0, 0, 0, 0, 0, 0x18, 0}, {}, 0x18, &info), kGood);
    // The wanted length goes into bytes 6 to 8, high byte first: the default 1 << 20 becomes 10 00
    // 00. A smaller page returns just its own bytes.
    EXPECT_EQ(run({0x28, 0, 0, 0, 0, 0, uint8_t(most >> 16), uint8_t(most >> 8), uint8_t(most), 0}, {}, most, &face),
              kGood);
    return face;
  }
};

}  // namespace

TEST(SimGorsk, ModelsPlayTheirPersonality) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "gorsk"},  // the default model, yumbomv
      {{"--model", "yumbo"}, "gorsk"},
      {{"--model", "yumbomv"}, "gorsk"},
      {{"--model", "dweftm"}, "family"},
      {{"--product", "0xabcd"}, "family"},  // outside the model table
  };
  for (const auto& [args, personality] : cases) {
    SCOPED_TRACE(args.empty() ? "default" : args.back());
    Scanner s(args);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.control("get personality"), "ok " + personality);
    // The helper asks for 32 bytes in both cases, so the size of the reply alone tells the two
    // personalities apart.
    EXPECT_EQ(s.hardwareStatus().size(), personality == "gorsk" ? 32u : 12u);
  }
}

TEST(SimGorsk, HardwareStatusReportsEachStateInItsBit) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  // All 32 bytes start at zero. The cases below rely on it: each one compares the whole status, so
  // a bit set in the wrong place fails too.
  EXPECT_EQ(s.hardwareStatus(), Bytes(32, 0));
  struct Case {
    const char* on;
    const char* off;
    // A list, because one state can touch two bytes: a double feed sets a bit in byte 6 and the
    // code 0x55 in byte 7.
    std::vector<std::pair<size_t, uint8_t>> bytes;  // offset, value while on
  };
  const Case cases[] = {
      {"set occupied on", "set occupied off", {{16, 0x40}}},
      {"set occupiedbypc on", "set occupiedbypc off", {{16, 0x20}}},
      {"set sleep on", "set sleep off", {{6, 0x10}}},
      {"set longpage on", "set longpage off", {{4, 0x20}}},
      {"set doublefeed on", "set doublefeed off", {{6, 0x01}, {7, 0x55}}},
      {"set cover open", "set cover closed", {{3, 0x20}}},
      {"set paper off", "set paper on", {{6, 0x80}}},
      {"set button on", "set button off", {{4, 0x01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on);
    ASSERT_EQ(s.control(c.on), "ok");
    Bytes want(32, 0);
    for (auto [at, v] : c.bytes) want[at] = v;
    EXPECT_EQ(s.hardwareStatus(), want);
    // The control socket must show the same 32 bytes as the command does.
    EXPECT_EQ(s.control("get hwstatus full"), "ok " + hexOfBytes(want));
    // Each state is switched off again so that the next case starts from zeros.
    ASSERT_EQ(s.control(c.off), "ok");
    EXPECT_EQ(s.hardwareStatus(), Bytes(32, 0));
  }

  // A press stays latched until one status read reports it; `get hwstatus`
  // does not take it, and a 12-byte read is the family's part of the status.
  ASSERT_EQ(s.control("set hwstatus 00000000000000000000000000000000ff"), "ok");
  // The 17 raw bytes set just before end in 0xff at offset 16, beyond the twelve that a short read
  // returns.
  ASSERT_EQ(s.control("press button"), "ok");
  EXPECT_EQ(s.control("get hwstatus"), "ok 000000000100000000000000");
  EXPECT_EQ(s.hardwareStatus(12), hexBytes("000000000100000000000000"));
  // The 12-byte read before this one already reported the press and so used it up.
  EXPECT_EQ(s.hardwareStatus()[4], 0x00) << "reported once";
  ASSERT_EQ(s.control("press button"), "ok");
  const Bytes both = s.hardwareStatus();
  EXPECT_EQ(both[4], 0x01);
  EXPECT_EQ(both[16], 0xff) << "raw bytes beyond the family's twelve";
  EXPECT_EQ(s.hardwareStatus()[4], 0x00);
  // 66 digits are 33 bytes, one more than the status holds.
  EXPECT_EQ(s.control("set hwstatus " + std::string(66, '0')), "error set hwstatus takes up to 32 bytes in hex");
}

TEST(SimGorsk, FamilyPersonalityAnswersAsBefore) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.control("set personality family"), "ok");
  ASSERT_EQ(s.control("set occupied on"), "ok");  // kept, not reported
  ASSERT_EQ(s.control("set doublefeed on"), "ok");
  // The double feed keeps its bit in byte 6, but byte 7 stays 0 where the other personality
  // reports 0x55.
  EXPECT_EQ(s.hardwareStatus(), hexBytes("000000000000010000000000"));
  // 26 digits are 13 bytes, one too many for the twelve of this personality.
  EXPECT_EQ(s.control("set hwstatus " + std::string(26, '0')), "error set hwstatus takes up to 12 bytes in hex");
  EXPECT_EQ(s.run(kUsbInfo), kCheckCondition);
  EXPECT_EQ(s.sense(), kBadField);
  EXPECT_EQ(s.run(kPageEndCheck), kCheckCondition);
  EXPECT_EQ(s.sense(), kBadField);
  // The parameters have the right length for each name, so the refusal comes from the personality
  // and not from a malformed list.
  for (const auto& [name, params] : std::vector<std::pair<std::string, Bytes>>{
           {"GET POWOFF TIME ", {}}, {"SET PRE READMODE", Bytes(16, 0)}, {"DEBUG,E2T,RED  W", {}}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.diag(name, params), kCheckCondition);
    EXPECT_EQ(s.sense(), kBadList);
  }
  ASSERT_EQ(s.control("set personality gorsk"), "ok");
  // The occupied state set earlier was only hidden: it appears in byte 16 as soon as the status
  // has 32 bytes again.
  EXPECT_EQ(s.hardwareStatus()[16], 0x40);
  EXPECT_EQ(s.run(kPageEndCheck), kGood);
  EXPECT_EQ(s.control("set personality other"), "error set personality takes gorsk or family");
}

TEST(SimGorsk, UsbInformationPageCarriesReleaseAndBusPower) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  // Byte 98 holds the release in its low bits and the power flag as 0x10: release 3 with power on
  // is 0x10 | 3 = 0x13. The order of the cases matters, because the last one relies on the power
  // set by the one before.
  const std::pair<const char*, uint8_t> cases[] = {
      {"set usbinfo release 3 power on", 0x13},
      {"set usbinfo release 2 power off", 0x02},
      {"set usbinfo power on release 1", 0x11},
      {"set usbinfo release 3", 0x13},  // the power stays
  };
  for (const auto& [line, byte98] : cases) {
    SCOPED_TRACE(line);
    ASSERT_EQ(s.control(line), "ok");
    Bytes page;
    ASSERT_EQ(s.run(kUsbInfo, {}, 144, &page), kGood);
    // Asserted before byte 98 is read, because a short page would make that index invalid.
    ASSERT_EQ(page.size(), 144u);
    EXPECT_EQ(page[0], 0x06);
    EXPECT_EQ(page[1], 0xf0);
    EXPECT_EQ(page[98], byte98);
  }
  EXPECT_EQ(s.control("set usbinfo release 8 power on"), "error set usbinfo takes release 0-7 and/or power on|off");
  // Other pages stay refused.
  EXPECT_EQ(s.run({0x12, 0x01, 0x80, 0, 0x90, 0}), kCheckCondition);
  EXPECT_EQ(s.sense(), kBadField);
}

TEST(SimGorsk, PageEndCheckIsNotReadyAsOftenAsSet) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.run(kPageEndCheck), kGood);
  // The number counts refusals: each check uses one up, so after two of them the third succeeds
  // and the state reads as ready again.
  ASSERT_EQ(s.control("set pageend notready 2"), "ok");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.run(kPageEndCheck), kCheckCondition);
    EXPECT_EQ(s.sense(), kNotReady);
  }
  EXPECT_EQ(s.run(kPageEndCheck), kGood);
  EXPECT_EQ(s.control("get pageend"), "ok ready");

  ASSERT_EQ(s.control("set pageend notready always"), "ok");
  // More checks than the counted case above, to show that `always` is not used up by asking.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.run(kPageEndCheck), kCheckCondition);
  EXPECT_EQ(s.control("get pageend"), "ok notready always");
  ASSERT_EQ(s.control("set pageend ready"), "ok");
  EXPECT_EQ(s.run(kPageEndCheck), kGood);
  EXPECT_EQ(s.control("set pageend notready"), "error set pageend takes ready, notready N or notready always");
}

TEST(SimGorsk, PowerOffTimeAndPreReadModeAreKept) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  // The two values become the two reply bytes in order: 0x7f and 6 are read back as 7f 06.
  ASSERT_EQ(s.control("set poweroff 0x7f 6"), "ok");
  EXPECT_EQ(s.diag("GET POWOFF TIME "), kGood);
  EXPECT_EQ(s.reply(2), hexBytes("7f06"));
  EXPECT_EQ(s.diag("SET POWOFF TIME ", {0x81, 0x1e}), kGood);
  // Host and control socket work on the same two bytes, so a time set by command is visible here
  // and the other way round.
  EXPECT_EQ(s.control("get poweroff"), "ok 81 1e");
  EXPECT_EQ(s.diag("GET POWOFF TIME "), kGood);
  EXPECT_EQ(s.reply(2), hexBytes("811e"));

  // Sixteen bytes, the length this command takes. They are stored and compared as a whole, not
  // taken apart.
  const Bytes mode = hexBytes("00960096000026c1000036d005000000");
  EXPECT_EQ(s.control("get prereadmode"), "ok none");
  EXPECT_EQ(s.diag("SET PRE READMODE", mode), kGood);
  EXPECT_EQ(s.control("get prereadmode"), "ok " + hexOfBytes(mode));

  // Each list misses its length by one byte: one instead of two, one instead of none, and 15
  // instead of 16.
  for (const auto& [name, params] : std::vector<std::pair<std::string, Bytes>>{
           {"SET POWOFF TIME ", {0x04}}, {"GET POWOFF TIME ", {0}}, {"SET PRE READMODE", Bytes(15, 0)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.diag(name, params), kCheckCondition);
    EXPECT_EQ(s.sense(), kBadList);
  }
  // A refused command must leave the stored values alone, so both still read as they were set
  // above.
  EXPECT_EQ(s.control("get poweroff"), "ok 81 1e");
  EXPECT_EQ(s.control("get prereadmode"), "ok " + hexOfBytes(mode));
}

TEST(SimGorsk, EepromReadsWholeAndChangesOneCommittedByte) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  // Fresh: a serial number (KRYM, sequence 123456), no parameters.
  Bytes image = s.readEeprom();
  ASSERT_EQ(image.size(), 512u);
  EXPECT_EQ(s.control("get eeprom"), "ok " + hexOfBytes(image));
  // The four serial letters are not adjacent: three are at 92 to 94 and the fourth at 120.
  EXPECT_EQ(std::string({char(image[92]), char(image[93]), char(image[94]), char(image[120])}), "KRYM");
  // The sequence number takes three bytes, high byte first: 123456 is 0x01e240, stored as 01 e2
  // 40.
  EXPECT_EQ(image[100] << 16 | image[101] << 8 | image[102], 123456);
  EXPECT_EQ(image[85], 0);
  EXPECT_EQ(image[221], 0);

  // A write is staged; the commit puts that one byte into the image.
  EXPECT_EQ(s.writeEeprom(221, 1, 0x19), kGood);
  EXPECT_EQ(s.readEeprom(), image) << "not committed yet";
  EXPECT_EQ(s.diag("DEBUG,E2P,WRT   "), kGood);
  // The expected image is changed by hand only after the commit, so the comparison also proves
  // that the other 511 bytes stayed the same.
  image[221] = 0x19;
  EXPECT_EQ(s.readEeprom(), image);
  // The first commit used up the staged write, so a second one has nothing to store and is refused
  // as out of sequence.
  EXPECT_EQ(s.diag("DEBUG,E2P,WRT   "), kCheckCondition) << "nothing staged";
  EXPECT_EQ(s.sense(), kSequence);

  // Bad writes change nothing.
  for (auto [offset, length] : {std::pair<uint16_t, uint16_t>{512, 1}, {10, 2}, {10, 0}}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(s.writeEeprom(offset, length, 0xaa), kCheckCondition);
    EXPECT_EQ(s.sense(), kBadList);
  }
  EXPECT_EQ(s.readEeprom(), image);

  // A short read delivers only the bytes set, until `full`.
  ASSERT_EQ(s.control("set eepromread 100"), "ok");
  Bytes shortRead = s.readEeprom();
  EXPECT_EQ(shortRead, Bytes(image.begin(), image.begin() + 100));
  // A second read is just as short, so the limit stays in force until it is lifted.
  EXPECT_EQ(s.readEeprom().size(), 100u);
  ASSERT_EQ(s.control("set eepromread full"), "ok");
  EXPECT_EQ(s.readEeprom(), image);
}

TEST(SimGorsk, EepromControlLinesSetTheImage) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  // 1024 digits are all 512 bytes, which also wipes the built-in serial number. It has to come
  // first, or it would erase what the next lines set.
  ASSERT_EQ(s.control("set eeprom " + std::string(1024, '0')), "ok");
  ASSERT_EQ(s.control("set eeprom 0102"), "ok");  // leading bytes
  // Changes one byte and leaves the two leading bytes from the line before as they are.
  ASSERT_EQ(s.control("set eeprom byte 85 0x1f"), "ok");
  ASSERT_EQ(s.control("set eeprom serial ABCD 2999999"), "ok");
  Bytes want(512, 0);
  want[0] = 1;
  want[1] = 2;
  want[85] = 0x1f;
  want[92] = 'A';
  want[93] = 'B';
  want[94] = 'C';
  want[120] = 'D';
  want[100] = 0x2d;  // 2999999 = 0x2DC6BF
  want[101] = 0xc6;
  want[102] = 0xbf;
  EXPECT_EQ(s.readEeprom(), want);
  // Each line breaks one limit: offset past 511, value above 255, three letters instead of four, a
  // sequence of 2^24 that three bytes cannot hold, and a character that is no hex digit.
  for (const char* bad : {"set eeprom byte 512 1", "set eeprom byte 1 256", "set eeprom serial ABC 1",
                          "set eeprom serial ABCD 16777216", "set eeprom 0g"}) {
    EXPECT_EQ(s.control(bad), "error set eeprom takes HEX (up to 512 bytes), byte OFFSET VALUE or serial ABCD SEQUENCE")
        << bad;
  }
  EXPECT_EQ(s.control("set eepromread 513"), "error set eepromread takes a byte count (up to 512) or full");
}

TEST(SimGorsk, StackFeedsItsSheetsInOrderAndReportsDoubleFeedsUntilTheNextLoad) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.control("set stack sheet,double,sheet"), "ok");
  EXPECT_EQ(s.control("get stack"), "ok sheet,double,sheet");
  EXPECT_EQ(s.control("get paper"), "ok 3 none-loaded");
  // Sizes are in 1/1200 inch: 1200 is one inch or 100 pixels at 100 dpi, 600 is half an inch or 50
  // lines. At one byte per grey pixel the page has 5000 bytes.
  s.frontWindow(100, 1200, 600);  // 100 x 50 grey

  // Reads the status anew on each call and checks that byte 6 and byte 7 agree, so a report with
  // only one of them set fails wherever it is used.
  auto doubleFeedShown = [&] {
    const Bytes st = s.hardwareStatus();
    EXPECT_EQ(st[6] & 0x01, st[7] == 0x55 ? 0x01 : 0x00) << "bit and code go together";
    return (st[6] & 0x01) != 0;
  };
  // First sheet: plain.
  ASSERT_EQ(s.run(kLoad), kGood);
  EXPECT_EQ(s.scanFront().size(), 5000u);
  EXPECT_FALSE(doubleFeedShown());
  // Second sheet: double-fed; shown once its page has been read.
  ASSERT_EQ(s.run(kLoad), kGood);
  // The stack lists what is still in the hopper. The double-fed sheet is loaded already, so one
  // plain sheet is left.
  EXPECT_EQ(s.control("get stack"), "ok sheet");
  // The scan is sent directly rather than through scanFront(), which would read the whole page and
  // leave no moment to look at the status in between.
  ASSERT_EQ(s.run({0x1b, 0, 0, 0, 1, 0}, {0x00}), kGood);
  EXPECT_FALSE(doubleFeedShown()) << "not before the page is read";
  Bytes part;
  // Asks for 0x1000 = 4096 of the 5000 bytes, so the page is not finished and the double feed must
  // stay hidden.
  ASSERT_EQ(s.run({0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, {}, 4096, &part), kGood);
  EXPECT_FALSE(doubleFeedShown());
  ASSERT_EQ(s.run({0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, {}, 4096, &part), kGood);
  // The rest of the page: 5000 - 4096 = 904 bytes. With them the page is complete and the double
  // feed shows.
  EXPECT_EQ(part.size(), 904u);
  EXPECT_TRUE(doubleFeedShown());
  EXPECT_TRUE(doubleFeedShown()) << "stays until the next load";
  // The next load is not refused and clears the report.
  ASSERT_EQ(s.run(kLoad), kGood);
  EXPECT_FALSE(doubleFeedShown());
  EXPECT_EQ(s.scanFront().size(), 5000u);
  EXPECT_EQ(s.control("get stack"), "ok none");

  // Used up: the hopper is empty.
  EXPECT_EQ(s.hardwareStatus()[6], 0x80);
  EXPECT_EQ(s.run(kLoad), kCheckCondition);
  EXPECT_EQ(s.sense(), Sense(3, 0x80, 0x03));
  EXPECT_EQ(s.control("get counters"), "ok 3 3 3");

  // `set paper` goes back to plain sheets; bad stacks are refused.
  ASSERT_EQ(s.control("set paper 2"), "ok");
  EXPECT_EQ(s.control("get stack"), "ok off");
  // In turn: no kind at all, an empty kind in the middle, a trailing comma, and an unknown word.
  for (const char* bad : {"set stack", "set stack sheet,,double", "set stack sheet,", "set stack leaf"})
    EXPECT_EQ(s.control(bad), "error set stack takes KIND[,KIND...] (sheet, double, carrier) or none") << bad;
  // `none` is a stack with no sheets, so the paper count is 0. It differs from the `off` seen
  // above, where plain sheets are counted.
  ASSERT_EQ(s.control("set stack none"), "ok");
  EXPECT_EQ(s.control("get paper"), "ok 0 none-loaded");
}

TEST(SimGorsk, CarrierSheetFacesAreJpegsWithTheSleevesBars) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.control("set stack carrier"), "ok");
  // Both faces are the carrier sheet's, each made at its own window's size,
  // resolution and colour (never the pattern or a `set face` file).
  struct Face {
    uint8_t id;
    uint16_t res;
    uint32_t width, length;  // 1/1200 inch
    uint8_t composition;     // 2 grey, 5 RGB
    int pixels, lines;
  };
  // Pixels are width / 1200 * dpi: 10200 is 8.5 inches, times 200 gives 1700. The two faces differ
  // in size, resolution and colour, so a face made with the other's window is noticed.
  const Face faces[] = {
      {0x00, 200, 10200, 4800, 2, 1700, 800},  // 8.5 x 4 inches
      {0x80, 150, 9600, 6000, 5, 1200, 750},   // 8 x 5 inches, colour
  };
  Bytes windows = {0, 0, 0, 0, 0, 0, 0, 0x40};
  for (const Face& f : faces) windows = cat(windows, window(f.id, f.res, f.width, f.length, f.composition));
  // One command byte holds the list size, so the list must stay below 256: the header and two
  // descriptors of 64 bytes are 8 + 128 = 136.
  ASSERT_EQ(s.run({0x24, 0, 0, 0, 0, 0, 0, 0, uint8_t(windows.size()), 0}, windows), kGood);
  ASSERT_EQ(s.run(kLoad), kGood);
  // Both window identifiers go into one scan, so the single loaded sheet delivers front and back.
  ASSERT_EQ(s.run({0x1b, 0, 0, 0, 2, 0}, {0x00, 0x80}), kGood);

  for (const Face& f : faces) {
    SCOPED_TRACE(int(f.id));
    Bytes info;
    // Byte 5 of the read selects the face by its window identifier, for the page information here
    // and for the image below.
    ASSERT_EQ(s.run({0x28, 0, 0x80, 0, 0, f.id, 0, 0, 0x18, 0}, {}, 0x18, &info), kGood);
    // Values are stored high byte first. The top byte is widened to unsigned before the shift,
    // because shifting it by 24 as an int could reach the sign bit.
    const auto be32 = [&](size_t at) { return uint32_t(info[at]) << 24 | info[at + 1] << 16 | info[at + 2] << 8 | info[at + 3]; };
    EXPECT_EQ(be32(0), uint32_t(f.pixels));
    EXPECT_EQ(be32(12), uint32_t(f.lines));
    Bytes jpeg;
    ASSERT_EQ(s.run({0x28, 0, 0, 0, 0, f.id, 0x10, 0, 0, 0}, {}, 1 << 20, &jpeg), kGood);
    ASSERT_GT(jpeg.size(), 4u);
    // A JPEG stream begins with the marker ff d8.
    EXPECT_EQ(jpeg[0], 0xff);
    EXPECT_EQ(jpeg[1], 0xd8);

    tjhandle tj = tjInitDecompress();
    ASSERT_NE(tj, nullptr);
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    ASSERT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &subsamp, &colorspace), 0);
    EXPECT_EQ(width, f.pixels);
    EXPECT_EQ(height, f.lines);
    // Compares two conditions: the stream is greyscale exactly when the window asked for grey, so
    // the colour face must really be in colour.
    EXPECT_EQ(colorspace == TJCS_GRAY, f.composition == 2);
    std::vector<uint8_t> grey(size_t(width) * size_t(height));
    // Both faces are decoded to one grey byte per pixel with rows of `width` bytes, so the same
    // bar checks serve the colour face too.
    ASSERT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), grey.data(), width, width, height, TJPF_GRAY, 0), 0);
    tjDestroy(tj);

    const double pxPerMm = f.res / 25.4;
    // Runs of dark and light pixels along one row.
    auto runs = [&](double mm) {
      // Turns a height in millimetres into a row: 17 mm at 200 dpi is 17 * 7.874 = 133.9, so row
      // 134. The height must lie within the page, since the row is not checked against it.
      const int y = int(std::lround(mm * pxPerMm));
      std::vector<std::pair<bool, int>> out;  // dark?, length
      for (int x = 0; x < width; ++x) {
        // Splitting at the middle value keeps small JPEG errors near black or white from breaking
        // a run.
        const bool dark = grey[size_t(y) * size_t(width) + size_t(x)] < 128;
        if (out.empty() || out.back().first != dark) out.push_back({dark, 0});
        ++out.back().second;
      }
      return out;
    };
    // 17 mm is the middle of the band, which reaches from 12 to 22 mm.
    const auto band = runs(17.0);
    ASSERT_GE(band.size(), 3u);
    // White margins of 10 % each side, then bars and gaps of 2 mm over 80 % of the width.
    EXPECT_FALSE(band.front().first);
    EXPECT_NEAR(band.front().second, width * 0.1, 2);
    EXPECT_FALSE(band.back().first);
    // The right margin may be wider by up to one bar and gap, 4 mm, because a bar that no longer
    // fits is left out.
    EXPECT_NEAR(band.back().second, width * 0.1, 4 * pxPerMm) << "whole bars only";
    int bars = 0;
    // Skips the first and last run, which are the margins. What remains alternates between bars
    // and gaps.
    for (size_t i = 1; i + 1 < band.size(); ++i) {
      EXPECT_NEAR(band[i].second, 2 * pxPerMm, 2.0) << "run " << i;
      if (band[i].first) ++bars;
    }
    // One bar and its gap take 4 mm. At 200 dpi that is 31.5 pixels, so 1360 pixels hold about 43
    // bars.
    EXPECT_NEAR(bars, width * 0.8 / (4 * pxPerMm), 1.0);
    // The band is 10 mm tall from 12 mm: white above and below it.
    for (double mm : {8.0, 11.0, 23.0, 40.0}) {
      SCOPED_TRACE(mm);
      // A single run means that the row does not change from edge to edge, so no bar reaches it.
      EXPECT_EQ(runs(mm).size(), 1u);
    }
    // Just inside the top and bottom edge of the band the count must match the middle, so the bars
    // run through its full height.
    EXPECT_EQ(runs(12.5).size(), band.size());
    EXPECT_EQ(runs(21.5).size(), band.size());
  }

  // Once read, the carrier sheet shows as a double feed like a double-fed sheet.
  const Bytes st = s.hardwareStatus();
  // 0x81 is 0x80 for the empty hopper plus 0x01 for the double feed.
  EXPECT_EQ(st[6], 0x81);  // double feed, and the stack is used up
  EXPECT_EQ(st[7], 0x55);
}
