// The SCSI-family controller's command exchange and command set over the fake
// bus: the blocks and data phases on the wire, the status block's checks, the
// phase failures, the replies' decoding, the named diagnostic commands, the
// arguments refused before anything is sent and the device command log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KRDevCtlCommandLog.h"
#include "KRDevCtlHodaTestSupport.h"
#include "KRDevCtlLogTestSupport.h"
#include "KRDevErrorCodes.h"

namespace {

using hodatest::Bytes;
using hodatest::commandBlock;
using hodatest::commandLogText;
using hodatest::statusBlock;

// Adds nothing to the shared fixture; the subclass only gives these tests a suite name of their
// own. The controller, the fake bus and the helpers that script answers and list transfers come
// from hodatest::Hoda.
class HodaExchange : public hodatest::Hoda {};

// ----- the frames of every command ----------------------------------------------------------------

struct FrameCase {
  const char* name;
  // Wraps one controller call so that a single loop can run commands with different signatures. It
  // returns the command's own result, which the loop expects to be 0.
  std::function<int(KRDevCtlHoda&)> call;
  Bytes cdb;
  Bytes out;            // the data-out bytes (empty: none)
  size_t inLength = 0;  // the data-in length asked for (0: none)
};

// Builds a window whose multi-byte fields have distinguishable bytes, so a swapped byte order or a
// shifted field shows up on the wire. For example, ulULX 0x01020304 must appear as 01 02 03 04,
// and the width 10200 (0x27D8) as 00 00 27 D8.
KRHoda_WINDOW_INFO window(uint16_t res) {
  KRHoda_WINDOW_INFO w;
  w.uiXRes = res;
  w.uiYRes = res;
  w.ulULX = 0x01020304;
  w.ulULY = 0x05060708;
  w.ulWidth = 10200;
  w.ulLength = 14040;
  w.ucImageComposition = 5;
  w.bReverse = 1;
  w.ucCompressionType = 0x81;
  w.ucCompressionArg = 0x33;
  w.ucEdgeEmphasize = 2;
  w.ulPaperWidth = 10200;
  w.ulPaperLength = 0x00ABCDEF;
  return w;
}

// The 64-byte descriptor of window(res) for window identifier `id`, byte by byte.
Bytes descriptor(uint16_t res, uint8_t id) {
  // Starts from 64 zero bytes, so an offset that is not set below is expected to go out as zero.
  Bytes d(64, 0);
  d[0] = id;
  // The resolution goes out twice, high byte first, at offsets 2 and 4: 300 is 0x012C and gives 01
  // 2C 01 2C.
  d[2] = res >> 8, d[3] = res & 0xFF, d[4] = res >> 8, d[5] = res & 0xFF;
  // Four 32-bit big-endian values at offsets 6 to 21: the upper left corner 0x01020304 and
  // 0x05060708, then width 10200 (0x27D8) and length 14040 (0x36D8). The paper width and length
  // further down have the same form at offsets 54 to 61.
  const Bytes fields = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x27, 0xD8, 0x00, 0x00, 0x36, 0xD8};
  std::copy(fields.begin(), fields.end(), d.begin() + 6);
  d[25] = 5, d[26] = 8, d[29] = 0x80, d[32] = 0x81, d[33] = 0x33;
  d[40] = 0xC1, d[41] = 0x80, d[42] = 0x01, d[43] = 0x05, d[46] = 2, d[53] = 0xC0;
  const Bytes paper = {0x00, 0x00, 0x27, 0xD8, 0x00, 0xAB, 0xCD, 0xEF};
  std::copy(paper.begin(), paper.end(), d.begin() + 54);
  return d;
}

// Joins the parts in the order given, so an expected data phase can be written as a header
// followed by its payload.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(HodaExchange, EveryCommandSendsItsBlocksAndDataPhase) {
  // These objects are static because the lambdas in the table capture nothing, and a lambda
  // without captures can only name locals of static storage duration. An automatic variable here
  // would not compile inside them.
  static KRHoda_WINDOW_INFO front = window(300), back = window(600);
  static KRHoda_SENSE sense;
  static KRHoda_HARDWARE_INFO info;
  static KRHoda_HARDWARE_STATUS hw;
  static KR_IMAGEDATA_INFO imageInfo;
  static unsigned short paperLength;
  static std::vector<char> image(65536), table(1024, 7);
  static unsigned long received;
  // The window header that precedes the descriptors. Its last byte, 0x40, is the size of one
  // descriptor and stays the same with two windows; only the length in the command block grows,
  // from 72 (8 + 64) to 136 (8 + 2 * 64).
  const Bytes header = {0, 0, 0, 0, 0, 0, 0, 0x40};
  // A ten-byte header and then the table, one byte per entry. Bytes 4 and 5 hold the entry count
  // high byte first, 0x0100 for depth 8 and 0x0400 for depth 10, and the command block asks for
  // header plus table: 10 + 256 = 0x010A, 10 + 1024 = 0x040A.
  const Bytes lut8 = cat({{0, 0, 0x10, 0, 0x01, 0, 0x01, 0, 0, 0}, Bytes(256, 7)});
  const Bytes lut10 = cat({{0, 0, 0x10, 0, 0x04, 0, 0x01, 0, 0, 0}, Bytes(1024, 7)});
  // Each row gives the call, its command bytes and at most one data phase. Lengths in the command
  // bytes must match that phase: a mode page of 8 bytes goes out behind four zero bytes, so its
  // block says 12, and one of 10 bytes says 14. The image read carries its length in three bytes,
  // so 65536 becomes 01 00 00. Scan takes 0xFF for both faces and sends two window identifiers,
  // 0x00 and 0x80.
  const std::vector<FrameCase> cases = {
      {"TestUnitReady", [](KRDevCtlHoda& c) { return c.TestUnitReady(); }, {0, 0, 0, 0, 0, 0}, {}, 0},
      {"RequestSense", [](KRDevCtlHoda& c) { return c.RequestSense(&sense); }, {0x03, 0, 0, 0, 0x12, 0}, {}, 18},
      {"GetHardwareInfo", [](KRDevCtlHoda& c) { return c.GetHardwareInfo(&info); }, {0x12, 0, 0, 0, 0x60, 0}, {}, 96},
      {"ModeSelect 8", [](KRDevCtlHoda& c) { return c.ModeSelect("\x3C\x06\x00\x80\x00\x80\x00\x00"); },
       {0x15, 0x10, 0, 0, 12, 0}, {0, 0, 0, 0, 0x3C, 0x06, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00}, 0},
      {"ModeSelect 10", [](KRDevCtlHoda& c) { return c.ModeSelect("\x39\x08\x01\x02\x03\x04\x05\x06\x07\x08"); },
       {0x15, 0x10, 0, 0, 14, 0}, {0, 0, 0, 0, 0x39, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"SetWindow front", [](KRDevCtlHoda& c) { return c.SetWindow(&front, nullptr); },
       {0x24, 0, 0, 0, 0, 0, 0, 0, 72, 0}, cat({header, descriptor(300, 0x00)}), 0},
      {"SetWindow back", [](KRDevCtlHoda& c) { return c.SetWindow(nullptr, &back); },
       {0x24, 0, 0, 0, 0, 0, 0, 0, 72, 0}, cat({header, descriptor(600, 0x80)}), 0},
      {"SetWindow both", [](KRDevCtlHoda& c) { return c.SetWindow(&front, &back); },
       {0x24, 0, 0, 0, 0, 0, 0, 0, 136, 0}, cat({header, descriptor(300, 0x00), descriptor(600, 0x80)}), 0},
      {"Scan front", [](KRDevCtlHoda& c) { return c.Scan(0x00); }, {0x1B, 0, 0, 0, 1, 0}, {0x00}, 0},
      {"Scan back", [](KRDevCtlHoda& c) { return c.Scan(0x80); }, {0x1B, 0, 0, 0, 1, 0}, {0x80}, 0},
      {"Scan both", [](KRDevCtlHoda& c) { return c.Scan(0xFF); }, {0x1B, 0, 0, 0, 2, 0}, {0x00, 0x80}, 0},
      {"GetImageData", [](KRDevCtlHoda& c) { return c.GetImageData(0x80, image.data(), 65536, &received); },
       {0x28, 0, 0, 0, 0, 0x80, 0x01, 0x00, 0x00, 0}, {}, 65536},
      {"GetImageDataInfo", [](KRDevCtlHoda& c) { return c.GetImageDataInfo(0x00, &imageInfo); },
       {0x28, 0, 0x80, 0, 0, 0x00, 0, 0, 0x18, 0}, {}, 24},
      {"GetPaperLength", [](KRDevCtlHoda& c) { return c.GetPaperLength(0x80, &paperLength); },
       {0x28, 0, 0x81, 0, 0, 0x80, 0, 0, 0x08, 0}, {}, 8},
      {"SendLUT 8", [](KRDevCtlHoda& c) { return c.SendLUT(8, table.data()); },
       {0x2A, 0, 0x83, 0, 0, 0, 0, 0x01, 0x0A, 0}, lut8, 0},
      {"SendLUT 10", [](KRDevCtlHoda& c) { return c.SendLUT(10, table.data()); },
       {0x2A, 0, 0x83, 0, 0, 0, 0, 0x04, 0x0A, 0}, lut10, 0},
      {"PaperControl load", [](KRDevCtlHoda& c) { return c.PaperControl(true); }, {0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0},
      {"PaperControl eject", [](KRDevCtlHoda& c) { return c.PaperControl(false); }, {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0},
      {"GetHardwareStatus", [](KRDevCtlHoda& c) { return c.GetHardwareStatus(&hw); },
       {0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0}, {}, 12},
      {"LampControl on", [](KRDevCtlHoda& c) { return c.LampControl(true); }, {0xF1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0},
      {"LampControl off", [](KRDevCtlHoda& c) { return c.LampControl(false); }, {0xF1, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0},
      {"CheckImageDataIsReady", [](KRDevCtlHoda& c) { return c.CheckImageDataIsReady(0x80, 0x123456); },
       {0xF1, 0x10, 0x80, 0, 0, 0, 0x12, 0x34, 0x56, 0}, {}, 0},
      {"CancelReadImageData", [](KRDevCtlHoda& c) { return c.CancelReadImageData(); },
       {0xF1, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0},
  };
  open();
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The transfer list keeps growing over the whole loop, so each case looks only at what was
    // added after this index.
    const size_t before = transfers().size();
    // A data phase is scripted only when the case has one. Answers are used up one per transfer,
    // so a surplus or missing one would shift the answers of the phases that follow.
    answer(statusBlock(), c.inLength > 0, {}, !c.out.empty());
    EXPECT_EQ(c.call(*ctl_), 0);
    const auto all = transfers();
    // Two transfers are the command block and the status block; a data phase in either direction
    // goes between them and makes three. The ASSERT also protects the indexing below.
    ASSERT_EQ(all.size() - before, (c.out.empty() && c.inLength == 0) ? 2u : 3u);
    EXPECT_EQ(all[before].out, commandBlock(c.cdb));
    EXPECT_EQ(all[before].out.size(), 31u);
    if (!c.out.empty()) {
      EXPECT_EQ(all[before + 1].out, c.out);
    }
    if (c.inLength) {
      EXPECT_EQ(all[before + 1].inLength, c.inLength);
    }
    EXPECT_EQ(all.back().inLength, 13u);  // the status block
  }
  // TEST UNIT READY's block, whole: 0x43 and 30 zero bytes.
  Bytes tur(31, 0);
  tur[0] = 0x43;
  // The first transfer of the test belongs to the first row, TestUnitReady, so this also shows
  // that open() itself puts nothing on the bus. Keep that row first in the table.
  EXPECT_EQ(transfers().front().out, tur);
}

// ----- the status block -----------------------------------------------------------------------------

TEST_F(HodaExchange, StatusBlockIsCheckedAndMasked) {
  struct Case {
    const char* name;
    Bytes block;
    uint32_t result;
    uint8_t lastStatus;
    uint32_t lastError;
  };
  // One byte short of the 13 that a status block needs. Its content is otherwise good, so only the
  // length check can refuse it.
  Bytes twelve = statusBlock();
  twelve.pop_back();
  Bytes wrongSignature = statusBlock();
  wrongSignature[0] = 0x54;
  Bytes noise = statusBlock(0x00);
  for (size_t i = 1; i < 13; ++i)
    if (i != 9) noise[i] = 0xFF;  // bytes other than 9 are not interpreted
  // The status in byte 9 is masked before it is judged: bits 0, 6 and 7 drop out, so 0x03 counts
  // as 0x02 and 0xC1 as 0x00, while 0x08 and 0x18 stay as they are. A well-formed block with a
  // status that is not good stores that status and leaves the transport error at 0. A malformed
  // block does the reverse: the last status is kept and the error is set.
  const Case cases[] = {
      {"good", statusBlock(0x00), 0, 0x00, 0},
      {"noise around byte 9", noise, 0, 0x00, 0},
      {"byte 9 0x03 is CHECK CONDITION", statusBlock(0x03), kKRDevErrNotGoodStatus, 0x02, 0},
      {"byte 9 0xC1 is GOOD", statusBlock(0xC1), 0, 0x00, 0},
      {"BUSY", statusBlock(0x08), kKRDevErrNotGoodStatus, 0x08, 0},
      {"RESERVATION CONFLICT", statusBlock(0x18), kKRDevErrNotGoodStatus, 0x18, 0},
      {"12 bytes", twelve, kKRDevErrReceiveStatus, 0x5A, kKRDevErrGeneral},
      {"wrong signature", wrongSignature, kKRDevErrReceiveStatus, 0x5A, kKRDevErrGeneral},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctl_->m_ucLastStatus = 0x5A;  // what a failed status phase leaves alone
    ctl_->m_ulLastUSBError.store(0);
    answer(c.block);
    EXPECT_EQ(static_cast<uint32_t>(ctl_->TestUnitReady()), c.result);
    EXPECT_EQ(ctl_->m_ucLastStatus, c.lastStatus);
    EXPECT_EQ(ctl_->m_ulLastUSBError.load(), c.lastError);
  }
  EXPECT_TRUE(consoleHas("Unrecognized status"));
  EXPECT_TRUE(consoleHas("Status not good"));
}

TEST_F(HodaExchange, DeviceNotCreatedSendsNothing) {
  // The fixture's open() is left out on purpose, because the check under test is the controller's
  // own and must refuse even though the transport would accept transfers. The calls cover a plain
  // command, one with a reply, a diagnostic query and a diagnostic command without a reply.
  ASSERT_EQ(usb_.OpenDevice(), 0);  // the transport is open, the device not created
  KRHoda_SENSE sense;
  unsigned long a = 0, b = 0, c = 0;
  EXPECT_EQ(static_cast<uint32_t>(ctl_->TestUnitReady()), kKRDevErrNotOpened);
  EXPECT_EQ(static_cast<uint32_t>(ctl_->RequestSense(&sense)), kKRDevErrNotOpened);
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoGetCount(&a, &b, &c)), kKRDevErrNotOpened);
  EXPECT_EQ(static_cast<uint32_t>(ctl_->SetSelfTestDate(24, 3, 5)), kKRDevErrNotOpened);
  EXPECT_TRUE(transfers().empty());
  EXPECT_TRUE(consoleHas("Device not created"));
}

TEST_F(HodaExchange, FailedPhasesGiveTheirCodesAndKeepTheTransportError) {
  const KRUSBResult failed = KRUSBResult::of(KRUSBStatus::PipeStalled);
  struct Case {
    const char* name;
    std::vector<kr::test::FakeAnswer> answers;
    bool dataOut;  // ModeSelect (data out) or RequestSense (data in)
    uint32_t result;
    const char* console;
  };
  // Each list holds one answer per transfer in wire order, and an empty answer lets that phase
  // succeed. The failure therefore lands on the transfer the row is named after: in the status row
  // the command block and the data go through and the third transfer fails.
  const Case cases[] = {
      {"command block", {{failed, {}}}, true, kKRDevErrSendCommand, "Sending command to device failed"},
      {"data out", {{}, {failed, {}}}, true, kKRDevErrSendData, "Sending data to device (out) failed"},
      {"data in", {{}, {failed, {}}}, false, kKRDevErrReceiveData, "Receiving data (in) failed"},
      {"status", {{}, {}, {failed, {}}}, true, kKRDevErrReceiveStatus, "Receiving status byte failed"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctl_->m_ulLastUSBError.store(0);
    // A marker value. None of the four failures may change the last status, since no valid status
    // block arrived in any of them.
    ctl_->m_ucLastStatus = 0x5A;
    for (const auto& a : c.answers) bus_->script(a);
    KRHoda_SENSE sense;
    // The page is passed as a pointer with zero bytes inside it, so its length cannot be taken
    // from a terminator.
    const int rc = c.dataOut ? ctl_->ModeSelect("\x38\x06\x89\0\0\0\0\0") : ctl_->RequestSense(&sense);
    EXPECT_EQ(static_cast<uint32_t>(rc), c.result);
    // Every lower-level failure here is the transport's 0xF0000001 (its cause in its own last error).
    EXPECT_EQ(ctl_->m_ulLastUSBError.load(), kKRDevErrGeneral);
    EXPECT_EQ(ctl_->m_ucLastStatus, 0x5A);
    EXPECT_TRUE(consoleHas(c.console));
    usb_.CloseDevice();  // a stall halts the fake's pipe for good: start over
    // Only the transport is reopened. The controller still counts its device as created and
    // carries on with the next case, otherwise that case would end in kKRDevErrNotOpened.
    ASSERT_EQ(usb_.OpenDevice(), 0);
  }
  // A transport that is not open: the command block is never written.
  usb_.CloseDevice();
  const size_t before = transfers().size();
  EXPECT_EQ(static_cast<uint32_t>(ctl_->TestUnitReady()), kKRDevErrSendCommand);
  // The cause differs from the failed transfers above: a closed transport reports its own code
  // instead of kKRDevErrGeneral, although the command's result is the same kKRDevErrSendCommand.
  EXPECT_EQ(ctl_->m_ulLastUSBError.load(), kKRDevErrTransportNotOpen);
  EXPECT_EQ(transfers().size(), before);
  EXPECT_TRUE(consoleHas("IsVailid() function returns an error"));
}

// ----- replies ---------------------------------------------------------------------------------------

TEST_F(HodaExchange, RepliesAreDecodedAlsoWhenTheStatusIsNotGood) {
  open();
  // The replies run once with GOOD and once with CHECK CONDITION. The return value changes but the
  // decoded fields must not, so a caller may read the output structures after
  // kKRDevErrNotGoodStatus.
  for (uint8_t status : {uint8_t{0x00}, uint8_t{0x02}}) {
    SCOPED_TRACE(status);
    const uint32_t expected = status ? kKRDevErrNotGoodStatus : 0;

    // Byte 2 packs flags and key: 0x63 is 0x40 for bEOM, 0x20 for bILI and 0x03 for the key. Bytes
    // 3 to 6 hold the information value high byte first.
    Bytes s = hodatest::senseReply(0x63, 0x2C, 0x02);  // EOM, ILI and key 3
    s[3] = 0x12, s[4] = 0x34, s[5] = 0x56, s[6] = 0x78;
    answerIn(s, statusBlock(status));
    KRHoda_SENSE sense;
    EXPECT_EQ(static_cast<uint32_t>(ctl_->RequestSense(&sense)), expected);
    EXPECT_EQ(sense.bEOM, 1);
    EXPECT_EQ(sense.bILI, 1);
    EXPECT_EQ(sense.ucSenseKey, 3);
    EXPECT_EQ(sense.ulInformation, 0x12345678u);
    EXPECT_EQ(sense.ucASC, 0x2C);
    EXPECT_EQ(sense.ucASCQ, 0x02);

    Bytes inquiry(96, 0);
    // The texts have fixed widths of 8, 16 and 4 characters from offset 8 on. They are copied with
    // their trailing blanks and closed with a terminator, so callers who compare names must expect
    // the padding.
    const std::string texts = "TARVANE Hodanrevix3     0A12";
    std::copy(texts.begin(), texts.end(), inquiry.begin() + 8);
    answerIn(inquiry, statusBlock(status));
    KRHoda_HARDWARE_INFO info;
    EXPECT_EQ(static_cast<uint32_t>(ctl_->GetHardwareInfo(&info)), expected);
    EXPECT_STREQ(info.szVendor, "TARVANE ");
    EXPECT_STREQ(info.szProduct, "Hodanrevix3     ");
    EXPECT_STREQ(info.szRevision, "0A12");

    // Three big-endian values are taken, from offsets 0, 4 and 12: 0x13EC is 5100 and 0x1B58 is
    // 7000. The FF and 9 bytes are filler that would spoil a value if a wrong offset were read.
    answerIn({0, 0, 0, 1, 0, 0, 0x13, 0xEC, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x1B, 0x58, 9, 9, 9, 9, 9, 9, 9, 9},
             statusBlock(status));
    KR_IMAGEDATA_INFO imageInfo{};
    EXPECT_EQ(static_cast<uint32_t>(ctl_->GetImageDataInfo(0x00, &imageInfo)), expected);
    EXPECT_EQ(imageInfo.ulInfo1, 1u);
    EXPECT_EQ(imageInfo.ulInfo2, 5100u);
    EXPECT_EQ(imageInfo.ulLength, 7000u);

    // Only bytes 4 and 5 carry the length, high byte first: 0x1B58 is 7000.
    answerIn({9, 9, 9, 9, 0x1B, 0x58, 9, 9}, statusBlock(status));
    unsigned short length = 0;
    EXPECT_EQ(static_cast<uint32_t>(ctl_->GetPaperLength(0x80, &length)), expected);
    EXPECT_EQ(length, 7000);
  }
}

TEST_F(HodaExchange, HardwareStatusBits) {
  struct Case {
    uint8_t byte3, byte4, byte5, byte6;
    KRHoda_HARDWARE_STATUS expected;
  };
  // Builds the expected status from a list of member pointers; flags that are not listed keep
  // their default value. The low half of byte 5 is passed separately because it is stored as a
  // number, not as flags.
  auto status = [](std::initializer_list<bool KRHoda_HARDWARE_STATUS::*> set, uint8_t low = 0) {
    KRHoda_HARDWARE_STATUS s;
    for (auto m : set) s.*m = true;
    s.ucByte5Low = low;
    return s;
  };
  using S = KRHoda_HARDWARE_STATUS;
  // The rows check set bits and ignored bits together. 0xE0 in byte 3 gives three flags while its
  // complement 0x1F gives none, and 0x81 in byte 6 gives two while 0x7E gives none. From byte 5
  // only the low four bits are kept, so 0xFA becomes 0x0A.
  const Case cases[] = {
      {0, 0x01, 0, 0, status({&S::bScanButton})},
      {0, 0, 0, 0x81, status({&S::bDoubleFeed, &S::bByte6Bit7})},
      {0xE0, 0, 0, 0, status({&S::bByte3Bit7, &S::bByte3Bit6, &S::bADFOpen})},
      {0x1F, 0xC4, 0xFA, 0x7E, status({&S::bByte4Bit7, &S::bByte4Bit6, &S::bByte4Bit2}, 0x0A)},
  };
  open();
  for (const Case& c : cases) {
    Bytes reply(12, 0);
    reply[3] = c.byte3, reply[4] = c.byte4, reply[5] = c.byte5, reply[6] = c.byte6;
    answerIn(reply);
    KRHoda_HARDWARE_STATUS s;
    ASSERT_EQ(ctl_->GetHardwareStatus(&s), 0);
    // Compares the whole structure, so a flag raised by mistake fails the case just as a missing
    // one does.
    EXPECT_EQ(std::memcmp(&s, &c.expected, sizeof s), 0)
        << int(c.byte3) << " " << int(c.byte4) << " " << int(c.byte5) << " " << int(c.byte6);
  }
}

TEST_F(HodaExchange, ReplyBufferIsZeroedAndNeverOverrun) {
  open();
  // A short image read: the rest of the caller's buffer is zero, the count is what arrived.
  std::vector<char> buffer(4096, static_cast<char>(0xAA));
  // Four bytes arrive where 4096 were asked for. The 0xAA fill makes any byte that was not cleared
  // visible.
  answerIn({1, 2, 3, 4});
  unsigned long received = 99;
  ASSERT_EQ(ctl_->GetImageData(0x00, buffer.data(), buffer.size(), &received), 0);
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(buffer[3], 4);
  for (size_t i = 4; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
  // The count is handed back only when the status phase completed.
  answerIn({1, 2}, Bytes{0x53});
  // A value the command would not produce here, so the check below can tell an untouched count
  // from one set to the two bytes that arrived. The one-byte status block fails the status phase
  // after the data has come in.
  received = 99;
  EXPECT_EQ(static_cast<uint32_t>(ctl_->GetImageData(0x00, buffer.data(), buffer.size(), &received)),
            kKRDevErrReceiveStatus);
  EXPECT_EQ(received, 99u);

  // A reply longer than asked for: only the asked length is read.
  answerIn(Bytes(200, 0x33));
  KRHoda_SENSE sense;
  ASSERT_EQ(ctl_->RequestSense(&sense), 0);
  // The last transfer is the status block, so the one before it is the data phase. It must ask for
  // 18 bytes even though 200 are waiting.
  EXPECT_EQ(transfers()[transfers().size() - 2].inLength, 18u);
  // A reply shorter than asked for is decoded whole with zeros behind it.
  answerIn({'T', 'A', 'R', 'V', 'A', 'N', 'E', ' ', 'X', 'Y'});
  KRHoda_HARDWARE_INFO info;
  ASSERT_EQ(ctl_->GetHardwareInfo(&info), 0);
  // The vendor text starts at offset 8, so of the ten bytes that arrived only X and Y belong to
  // it. The zeros behind them end the string early and leave the product empty.
  EXPECT_STREQ(info.szVendor, "XY");
  EXPECT_STREQ(info.szProduct, "");
}

// ----- named diagnostic commands ---------------------------------------------------------------------

Bytes diagnosticList(const std::string& name, const Bytes& params = {}) {
  // The parameter list is the command name followed directly by its parameters. Names are padded
  // with blanks to 16 characters, which is why the command blocks ask for 16 bytes, or 20 with
  // four parameters; no terminator is sent.
  Bytes b(name.begin(), name.end());
  b.insert(b.end(), params.begin(), params.end());
  return b;
}

TEST_F(HodaExchange, DiagnosticCommandsFramesAndReplies) {
  open();
  // GET HOSEI PARA: 56 bytes, fourteen values.
  Bytes hosei;
  // Each value takes four bytes: a sign bit, a 15-bit whole part and four decimal digits, scaled
  // by 10000. 80 01 25 00 is minus 1.2500 and becomes -12500, and 00 02 00 05 is 2.0005 and
  // becomes 20005. Seven front values come first, then seven back values.
  for (int i = 0; i < 7; ++i) hosei.insert(hosei.end(), {0x80, 0x01, 0x25, 0x00});
  for (int i = 0; i < 7; ++i) hosei.insert(hosei.end(), {0x00, 0x02, 0x00, 0x05});
  answerQuery(hosei);
  KRHoda_HOSEI_PARAMS p{};
  ASSERT_EQ(ctl_->GetHoseiParams(&p), 0);
  EXPECT_EQ(p.slFrontA, -12500);
  EXPECT_EQ(p.slFrontG, -12500);
  EXPECT_EQ(p.slBackA, 20005);
  EXPECT_EQ(p.slBackG, 20005);
  auto s = sent();
  // A query is two exchanges but sends only three blocks: the first command, its parameter list
  // and the second command. The sent() indices below therefore advance by three per query: 4 and 5
  // belong to the second query, 7 to the third and 10 to the fourth.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], commandBlock({0x1D, 0, 0, 0, 16, 0}));
  EXPECT_EQ(s[1], diagnosticList("GET HOSEI PARA  "));
  EXPECT_EQ(s[2], commandBlock({0x1C, 0, 0, 0, 56, 0}));
  EXPECT_EQ(transfers().back().inLength, 13u);
  EXPECT_EQ(transfers()[transfers().size() - 2].inLength, 56u);

  // The two offsets are sign and magnitude, not two's complement: 0x85 is -5, where a plain signed
  // byte would give -123. The position offsets are unsigned and big-endian, so 01 2C is 300.
  answerQuery({0x85, 0x03, 0x01, 0x2C, 0x00, 0x0A});
  KRHoda_OFFSET o{};
  ASSERT_EQ(ctl_->GetOffset(&o), 0);
  EXPECT_EQ(o.scOffsetFront, -5);
  EXPECT_EQ(o.scOffsetBack, 3);
  EXPECT_EQ(o.uiPositionOffsetFront, 300);
  EXPECT_EQ(o.uiPositionOffsetBack, 10);
  EXPECT_EQ(sent()[4], diagnosticList("GET OFFSET MAIN "));
  EXPECT_EQ(sent()[5], commandBlock({0x1C, 0, 0, 0, 6, 0}));

  // The counters arrive low byte first, unlike the other numeric replies here: 10 27 is 0x2710, or
  // 10000. The second starts at offset 4 and the third fills the last three bytes, which gives
  // 16777215.
  answerQuery({0x10, 0x27, 0x00, 0x00, 0x05, 0x00, 0x00, 0xFF, 0xFF, 0xFF});
  unsigned long c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(ctl_->DoGetCount(&c1, &c2, &c3), 0);
  EXPECT_EQ(c1, 10000u);
  EXPECT_EQ(c2, 5u);
  EXPECT_EQ(c3, 16777215u);
  EXPECT_EQ(sent()[7], diagnosticList("READ COUNT      "));

  // The date begins at byte 1. Byte 0 is ignored on reading, hence the 0xEE, and is sent as 0 when
  // the date is set.
  answerQuery({0xEE, 24, 3, 5});
  unsigned char y = 0, m = 0, d = 0;
  ASSERT_EQ(ctl_->GetSelfTestDate(&y, &m, &d), 0);
  EXPECT_EQ(y, 24);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(sent()[10], diagnosticList("GET FIRST DATE  "));

  // Commands without a reply: one exchange.
  const size_t before = sent().size();
  answerOut();
  ASSERT_EQ(ctl_->SetSelfTestDate(24, 12, 31), 0);
  answerOut();
  ASSERT_EQ(ctl_->DoClearCount(1), 0);
  answerOut();
  ASSERT_EQ(ctl_->DoClearCount(2), 0);
  s = sent();
  // Three commands with two blocks each, the command and its parameter list; no second command
  // follows when there is no reply to fetch.
  ASSERT_EQ(s.size(), before + 6);
  EXPECT_EQ(s[before], commandBlock({0x1D, 0, 0, 0, 20, 0}));
  EXPECT_EQ(s[before + 1], diagnosticList("FIRST READ DATE ", {0, 24, 12, 31}));
  EXPECT_EQ(s[before + 2], commandBlock({0x1D, 0, 0, 0, 16, 0}));
  EXPECT_EQ(s[before + 3], diagnosticList("READ COUNT CLR 1"));
  EXPECT_EQ(s[before + 5], diagnosticList("READ COUNT CLR 2"));
}

TEST_F(HodaExchange, DiagnosticQueryIsJudgedByTheSecondStatusOnly) {
  open();
  // CHECK CONDITION on SEND DIAGNOSTIC: the RECEIVE DIAGNOSTIC still goes out and decides.
  answerQuery({0, 1, 2, 3}, /*second=*/0x00, /*first=*/0x02);
  unsigned char y = 0, m = 0, d = 0;
  EXPECT_EQ(ctl_->GetSelfTestDate(&y, &m, &d), 0);
  EXPECT_EQ(ctl_->m_ucLastStatus, 0);
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_EQ(y, 1);
  // GOOD first, CHECK CONDITION second: not good, with the reply decoded.
  answerQuery({0, 7, 8, 9}, /*second=*/0x02, /*first=*/0x00);
  EXPECT_EQ(static_cast<uint32_t>(ctl_->GetSelfTestDate(&y, &m, &d)), kKRDevErrNotGoodStatus);
  EXPECT_EQ(ctl_->m_ucLastStatus, 0x02);
  EXPECT_EQ(d, 9);
  // A command without a reply is judged by its one status.
  answerOut(statusBlock(0x08));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoClearCount(2)), kKRDevErrNotGoodStatus);
  EXPECT_EQ(ctl_->m_ucLastStatus, 0x08);
}

TEST_F(HodaExchange, DiagnosticPhaseFailuresNameTheirStep) {
  const KRUSBResult failed = KRUSBResult::of(KRUSBStatus::TimedOut);
  struct Case {
    std::vector<kr::test::FakeAnswer> answers;
    uint32_t result;
    const char* console;
  };
  // The status answers before the failing step need a real block, because an empty one would be
  // refused at the first status phase and the later steps would never be reached.
  const Bytes good = statusBlock();
  // The rows walk through the six transfers of a query in order. A first status phase that fails
  // in the transport ends the query, whereas a first status that arrives but is not good lets it
  // continue. Both exchanges share result codes, so only the console text tells which step failed.
  const Case cases[] = {
      {{{failed, {}}}, kKRDevErrSendCommand, "Sending 1st command to device failed"},
      {{{}, {failed, {}}}, kKRDevErrSendData, "Sending parameter list to device (out) failed"},
      {{{}, {}, {failed, {}}}, kKRDevErrReceiveStatus, "Receiving status byte for 1st command failed"},
      {{{}, {}, {{}, good}, {failed, {}}}, kKRDevErrSendCommand, "Sending 2nd command to device failed"},
      {{{}, {}, {{}, good}, {}, {failed, {}}}, kKRDevErrReceiveData, "Receiving data (in) failed"},
      {{{}, {}, {{}, good}, {}, {}, {failed, {}}}, kKRDevErrReceiveStatus,
       "Receiving status byte for 2nd command failed"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    // Unlike a stall, a timeout leaves the fake's pipe usable, so the cases run on without
    // reopening the transport.
    for (const auto& a : c.answers) bus_->script(a);
    KRHoda_OFFSET o{};
    EXPECT_EQ(static_cast<uint32_t>(ctl_->GetOffset(&o)), c.result);
    EXPECT_EQ(ctl_->m_ulLastUSBError.load(), kKRDevErrGeneral);
    EXPECT_TRUE(consoleHas(c.console));
  }
}

// ----- arguments refused before anything is sent ----------------------------------------------------

TEST_F(HodaExchange, ArgumentsOutOfRangeSendNothing) {
  open();
  // Marker values for the last status and the transport error: a refused argument must leave both
  // as the previous command set them.
  ctl_->m_ucLastStatus = 0x5A;
  ctl_->m_ulLastUSBError.store(0x1234);
  // Only 16 bytes, far fewer than some calls below announce. The refusal has to come before the
  // buffer is cleared or read: the length 0x1000000, one more than three bytes can hold, would
  // otherwise run far past its end.
  std::vector<char> buffer(16);
  unsigned long received = 0;
  KR_IMAGEDATA_INFO info{};
  unsigned short length = 0;
  const std::pair<const char*, std::function<int()>> cases[] = {
      {"Scan face 0x01", [&] { return ctl_->Scan(0x01); }},
      {"GetImageData face 0xFF", [&] { return ctl_->GetImageData(0xFF, buffer.data(), buffer.size(), &received); }},
      {"GetImageData over 24 bits", [&] { return ctl_->GetImageData(0x00, buffer.data(), 0x1000000, &received); }},
      {"GetImageDataInfo face 0x40", [&] { return ctl_->GetImageDataInfo(0x40, &info); }},
      {"GetPaperLength face 0x81", [&] { return ctl_->GetPaperLength(0x81, &length); }},
      {"CheckImageDataIsReady face 2", [&] { return ctl_->CheckImageDataIsReady(0x02, 16); }},
      {"SendLUT depth 9", [&] { return ctl_->SendLUT(9, buffer.data()); }},
      {"SetWindow no window", [&] { return ctl_->SetWindow(nullptr, nullptr); }},
      {"DoClearCount 0", [&] { return ctl_->DoClearCount(0); }},
      {"DoClearCount 3", [&] { return ctl_->DoClearCount(3); }},
      {"SetSelfTestDate month 13", [&] { return ctl_->SetSelfTestDate(24, 13, 1); }},
  };
  // Logging is switched on so that the check of the log below means something; with logging off,
  // the log would stay empty in any case.
  LOG_MODE = 1;
  for (const auto& [name, call] : cases) EXPECT_EQ(static_cast<uint32_t>(call()), kKRDevErrBadParameter) << name;
  // A page code that is not supported has its own error code, separate from the general bad
  // parameter.
  EXPECT_EQ(static_cast<uint32_t>(ctl_->ModeSelect("\x35\x06\0\0\0\0\0\0")), kKRDevErrPageModeType);
  EXPECT_TRUE(transfers().empty());
  EXPECT_EQ(ctl_->m_ucLastStatus, 0x5A);
  EXPECT_EQ(ctl_->m_ulLastUSBError.load(), 0x1234u);
  // Nothing reached the device command log either.
  char* path = nullptr;
  KRDevCtlCommandLog::GetLogFilePath(&path);
  ASSERT_NE(path, nullptr);
  // A log file that is absent and one that is present but empty both count as nothing logged.
  EXPECT_FALSE(std::ifstream(path).good() && std::ifstream(path).peek() != EOF);
  std::free(path);
}

// ----- the device command log ------------------------------------------------------------------------

// The kinds of the device command log's records, in order (continuation lines skipped).
std::vector<int> logKinds() {
  char* path = nullptr;
  KRDevCtlCommandLog::GetLogFilePath(&path);
  std::vector<int> kinds;
  // With no path the result is an empty list, the same as for a log without records or a file that
  // cannot be opened.
  if (!path) return kinds;
  std::ifstream in(path);
  std::free(path);
  const std::pair<const char*, int> heads[] = {
      {"[Command] :", 0},        {"        CDB ", 1},       {"        Status ", 2}, {"        Data [Receive]", 3},
      {"        Data [Send]", 4}, {"        TickTime1", 5}, {"        TickTime2", 6},
  };
  for (std::string line; std::getline(in, line);)
    for (const auto& [head, kind] : heads)
      if (line.rfind(head, 0) == 0) kinds.push_back(kind);
  return kinds;
}

TEST_F(HodaExchange, CommandLogRecordsInTheirOrder) {
  open();
  LOG_MODE = 1;
  answerOut();
  ASSERT_EQ(ctl_->ModeSelect("\x38\x06\x89\0\0\0\0\0"), 0);
  // In words: command name, first tick, command bytes, data sent, status, second tick.
  EXPECT_EQ(logKinds(), (std::vector<int>{0, 5, 1, 4, 2, 6}));
  const std::string text = commandLogText();
  EXPECT_NE(text.find("[Command] :  Mode Select"), std::string::npos) << text;
  EXPECT_NE(text.find("00 00 00 00 38 06 89 00"), std::string::npos) << text;

  answerIn(hodatest::senseReply(0));
  KRHoda_SENSE sense;
  ASSERT_EQ(ctl_->RequestSense(&sense), 0);
  answerIn(Bytes(64, 0x11));
  std::vector<char> image(64);
  unsigned long received = 0;
  ASSERT_EQ(ctl_->GetImageData(0x00, image.data(), image.size(), &received), 0);
  answerOut();
  std::vector<char> table(256);
  ASSERT_EQ(ctl_->SendLUT(8, table.data()), 0);
  // A diagnostic query: one name, both exchanges, one second tick.
  answerQuery({0, 1, 2, 3});
  unsigned char y, m, d;
  ASSERT_EQ(ctl_->GetSelfTestDate(&y, &m, &d), 0);
  // The log is never cleared between the commands, so the expected list repeats the mode select
  // records and grows from there. In the query's row, 1, 4, 2 is the first exchange and 1, 3, 2
  // the second, both under a single name and one pair of ticks.
  EXPECT_EQ(logKinds(), (std::vector<int>{0, 5, 1, 4, 2, 6,   // mode select
                                          0, 5, 1, 3, 2, 6,   // request sense
                                          0, 5, 1, 2, 6,      // image read: no data record
                                          0, 5, 1, 2, 6,      // gamma table: no data record
                                          0, 5, 1, 4, 2, 1, 3, 2, 6}));
  // A not-good status is still logged.
  answer(statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->TestUnitReady()), kKRDevErrNotGoodStatus);
  EXPECT_NE(commandLogText().find("Status    :  2"), std::string::npos);
}

TEST_F(HodaExchange, HardwareStatusLogsOnlyWhileAScanRuns) {
  open();
  LOG_MODE = 1;
  KRHoda_HARDWARE_STATUS s;
  answerIn(Bytes(12, 0));
  ASSERT_EQ(ctl_->GetHardwareStatus(&s), 0);
  // Outside a scan the status query leaves no record at all, so the six records expected at the
  // end come from the second call alone.
  EXPECT_TRUE(logKinds().empty());
  ctl_->m_bScanRunning.store(true);
  answerIn(Bytes(12, 0));
  ASSERT_EQ(ctl_->GetHardwareStatus(&s), 0);
  ctl_->m_bScanRunning.store(false);
  EXPECT_EQ(logKinds(), (std::vector<int>{0, 5, 1, 3, 2, 6}));
}

TEST_F(HodaExchange, RedactedExchangeLogsDataAsItsLengthOnly) {
  open();
  LOG_MODE = 1;
  const uint8_t cdb[6] = {0x1D, 0, 0, 0, 8, 0};
  uint8_t secret[8] = {'h', 'u', 'n', 't', 'e', 'r', '2', '!'};
  // The exchange is filled in by hand to reach the redaction flag directly. It holds pointers to
  // the command bytes and the data, so both arrays must outlive the RunExchange call.
  KRHodaExchange x;
  x.logName = "Secret";
  x.cdb = cdb;
  x.cdbLength = sizeof cdb;
  x.phase = KRHodaExchange::Phase::Out;
  x.data = secret;
  x.length = sizeof secret;
  x.redacted = true;
  answerOut();
  ASSERT_EQ(ctl_->RunExchange(x), 0);
  EXPECT_EQ(sent().back(), Bytes(secret, secret + 8));  // the device gets the bytes
  const std::string text = commandLogText();
  EXPECT_NE(text.find("8 bytes <redacted>"), std::string::npos) << text;
  // These are the first three data bytes in the log's hexadecimal form. The data record itself is
  // still written, only with the length in place of the bytes.
  EXPECT_EQ(text.find("68 75 6E"), std::string::npos) << text;
  EXPECT_EQ(logKinds(), (std::vector<int>{0, 5, 1, 4, 2, 6}));
}

// The trace lines naming "Enter Function" or "Exit Function", oldest first,
// as "<label> <text>".
std::vector<std::string> traceFrames() {
  std::vector<std::string> lines;
  uint16_t part = 0;
  // Starts at the newest record and steps to older ones, passing the current record back in to get
  // the next.
  for (uint8_t* r = TraceLogDataPop(nullptr, &part); r; r = TraceLogDataPop(r, &part)) {
    // The length and the kind are stored low byte first. A record is skipped when it has another
    // kind, when the returned part is not its full length, or when it has no text behind the
    // header.
    const uint16_t length = static_cast<uint16_t>(r[0] | (r[1] << 8));
    if ((r[2] | (r[3] << 8)) != 0x0601 || part != length || length <= kKRTraceRecordHeaderSize) continue;
    const std::string line(reinterpret_cast<const char*>(r) + kKRTraceRecordHeaderSize, length - kKRTraceRecordHeaderSize);
    // The line ends ... "<label>" "<code>" "<text>"\n: split at the quotes.
    std::vector<std::string> parts(1);
    for (char ch : line) {
      if (ch == '"')
        parts.emplace_back();
      else
        parts.back().push_back(ch);
    }
    // Three quoted fields have six quotes and so split into at least seven pieces. Counted from
    // the end these are the newline, the text, a blank, the code, a blank and the label, which
    // puts the text at size - 2 and the label at size - 6.
    if (parts.size() < 7) continue;
    const std::string& text = parts[parts.size() - 2];
    if (text == "Enter Function" || text == "Exit Function") lines.push_back(parts[parts.size() - 6] + " " + text);
  }
  // The lines were collected newest first, so they are returned in reverse.
  return {lines.rbegin(), lines.rend()};
}

TEST_F(HodaExchange, EveryCommandIsFramedByEnterAndExitTraceLines) {
  open();
  // The flag is a global that outlives this test, so it is put back below. The checks before that
  // point are EXPECT rather than ASSERT, because an early return would leave the flag changed.
  const uint32_t saved = dwTrcOnOffFlg;
  dwTrcOnOffFlg = 0x80000000u;  // the WriteLog category
  answer();
  EXPECT_EQ(ctl_->TestUnitReady(), 0);
  answerQuery({0, 1, 2, 3});
  unsigned char y, m, d;
  EXPECT_EQ(ctl_->GetSelfTestDate(&y, &m, &d), 0);
  answer(statusBlock(0x02));  // a failed command is framed too
  EXPECT_EQ(static_cast<uint32_t>(ctl_->LampControl(true)), kKRDevErrNotGoodStatus);
  dwTrcOnOffFlg = 0;  // no category: no line
  answer();
  EXPECT_EQ(ctl_->TestUnitReady(), 0);
  dwTrcOnOffFlg = saved;
  const std::vector<std::string> expected = {
      "Test Unit Ready Enter Function",    "Test Unit Ready Exit Function",
      "Get Self Test Date Enter Function", "Get Self Test Date Exit Function",
      "Lamp Control Enter Function",       "Lamp Control Exit Function",
  };
  const std::vector<std::string> frames = traceFrames();
  // The trace may already hold older frames, so only the last six are compared. The size check has
  // to stop the test first, since stepping back further than the beginning of the vector is
  // undefined. A line from the final untraced command would shift the tail and fail the
  // comparison.
  ASSERT_GE(frames.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(frames.end() - static_cast<std::ptrdiff_t>(expected.size()), frames.end()),
            expected);
}

// ----- supporting members -----------------------------------------------------------------------------

TEST(HodaSupport, DoubleFromBytesAndGammaTable) {
  // The rows cover the edges of the format. 7F FF 99 99 is the largest value, 32767 * 10000 +
  // 9999. 81 00 00 01 shows that the whole part is binary: 0x0100 is 256, which gives -2560001.
  const std::pair<Bytes, int> cases[] = {
      {{0x80, 0x01, 0x25, 0x00}, -12500}, {{0x00, 0x02, 0x00, 0x05}, 20005}, {{0x00, 0x00, 0x00, 0x00}, 0},
      {{0x7F, 0xFF, 0x99, 0x99}, 327679999}, {{0x81, 0x00, 0x00, 0x01}, -2560001},
  };
  for (const auto& [bytes, value] : cases)
    EXPECT_EQ(KRDevCtlHoda::GetDoubleFromByte(reinterpret_cast<const char*>(bytes.data())), value);

  KRDevCtlHoda ctl;
  // Needs neither a transport nor a created device. The ten values checked fit 255 * (i / 255)^(1
  // / 1.8) rounded to the nearest integer: entry 1 is 11.7 and becomes 12, entry 3 is 21.6 and
  // becomes 22.
  ctl.MakeLUTTable();
  const Bytes head(ctl.m_ucLUTTable, ctl.m_ucLUTTable + 5), tail(ctl.m_ucLUTTable + 251, ctl.m_ucLUTTable + 256);
  EXPECT_EQ(head, (Bytes{0, 12, 17, 22, 25}));
  EXPECT_EQ(tail, (Bytes{253, 253, 254, 254, 255}));
  // Covers the entries between the checked ends: the table may repeat a value but never fall. The
  // loop starts at 1 because entry 0 has no predecessor.
  for (int i = 1; i < 256; ++i) EXPECT_GE(ctl.m_ucLUTTable[i], ctl.m_ucLUTTable[i - 1]) << i;
}

}  // namespace
