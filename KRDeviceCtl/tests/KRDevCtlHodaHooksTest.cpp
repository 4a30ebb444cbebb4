// The family's base controller hooks over the fake bus: set-up with its gamma
// tables, identity, readiness (and its bound), lamp, paper load, button, mode
// pages, gamma table, property checks, counters and device creation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KRDevCtlHodaTestSupport.h"
#include "KRDevErrorCodes.h"
#include "KrClock.h"

namespace {

using hodatest::Bytes;
using hodatest::commandBlock;
using hodatest::senseReply;
using hodatest::statusBlock;

using HodaHooks = hodatest::Hoda;

// Covers both ways in: the hook called directly on the fixture's controller, then Initialize on a
// fresh one. The colour world is checked just on the second.
TEST_F(HodaHooks, InitializeReadsTheGammaTablesAndTheProfile) {
  std::string profile;
  ASSERT_EQ(ctl_->DoInitailize(&profile), 0);
  EXPECT_EQ(profile, "Hodanrevix3.icm");
  EXPECT_NE(ctl_->m_pDocGammaLUT, nullptr);
  EXPECT_NE(ctl_->m_pCSGammaLUT, nullptr);
  EXPECT_NE(ctl_->m_pCSDocGammaLUT, nullptr);
  EXPECT_NE(ctl_->m_pBizGammaLUT, nullptr);
  // The staged profile builds the colour world; the global record carries the two colour-space tables.
  KRDevCtlHoda fresh;
  // Initialize takes a raw pointer to the driver, so usb_ has to outlive the fresh controller.
  ASSERT_EQ(fresh.Initialize(&usb_), 0);
  EXPECT_NE(fresh.GetDeviceColorWorld(), nullptr);
  KRSVC_IMAGE_GLOBAL_PARAMS global{};
  fresh.CreateSvcImgGlobalParams(&global);
  // Pointer equality shows that the record borrows the controller's tables instead of copying
  // them. It must not be used once the controller is gone. The plain colour-space table belongs in
  // slot 1 and the document one in slot 2.
  EXPECT_EQ(global.pModelGammaLUT1, fresh.m_pCSGammaLUT);
  EXPECT_EQ(global.pModelGammaLUT2, fresh.m_pCSDocGammaLUT);
  EXPECT_EQ(global.pDocGammaLUT, fresh.m_pDocGammaLUT);
}

// Pins the read order as well as the failure. Bizmode.gmm is present in the partial bundle, yet
// its table stays null, because reading stops at the missing file that comes before it.
TEST_F(HodaHooks, AMissingGammaFileFailsTheSetUp) {
  namespace fs = std::filesystem;
  // A bundle whose Resources lack the colour-space document table.
  const fs::path resources = kr::test::freshDir("bundle") / "Partial.app" / "Contents" / "Resources";
  fs::create_directories(resources);
  const fs::path staged = kr::test::managerApp() / "Contents" / "Resources";
  for (const char* name : {"Docmode.gmm", "CSNmlMode.gmm", "Bizmode.gmm"}) fs::copy_file(staged / name, resources / name);
  // Two parent steps lead from Resources over Contents to Partial.app, which is the path the
  // bundle lookup expects.
  kr::bundle::setMainBundlePath(resources.parent_path().parent_path().string());
  std::string profile;
  // The hooks return a signed int while the device codes, such as 0xD0040025, have the top bit
  // set. The cast compares bit patterns and avoids a signed and unsigned mismatch.
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoInitailize(&profile)), kKRDevErrGeneral);
  EXPECT_TRUE(consoleHas("ReadGammaLUTForDoc failed"));
  EXPECT_NE(ctl_->m_pCSGammaLUT, nullptr);  // what was read stays until the destructor
  EXPECT_EQ(ctl_->m_pBizGammaLUT, nullptr);
}

// The product id found by the transport selects the one inquiry text that is accepted. Padding
// counts: a vendor ending in a zero byte instead of a blank is refused, and so is a product text
// without its trailing blanks. A text that passes for one id fails for another.
TEST_F(HodaHooks, IdentityByTheTransportsProductIdentifier) {
  struct Case {
    uint16_t product;
    std::string vendor, text;
    uint32_t result;
  };
  const Case cases[] = {
      {kKRProductIdHodanrevix2M, "TARVANE ", "HodanrevixM     ", 0},
      {kKRProductIdHodanrevix3M, "TARVANE ", "Hodanrevix3     ", 0},
      {kKRProductIdHodanrevixM, "TARVANE ", "Hodanrevix      ", 0},
      {kKRProductIdHodanrevix3M, std::string("TARVANE\0", 8), "Hodanrevix3     ", kKRDevErrVendorIdentity},
      {kKRProductIdHodanrevix2M, "TARVANE ", "Hodanrevix3     ", kKRDevErrProductIdentity},
      {kKRProductIdHodanrevix3M, "TARVANE ", "Hodanrevix3", kKRDevErrProductIdentity},
      {kKRProductIdYumboMV, "TARVANE ", "Hodanrevix3     ", kKRDevErrProductIdentity},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.product));
    // Clears the four characters and the terminator left by the previous case. Without this the
    // check for an empty revision after a refusal could see an old "1A02". The revision is stored
    // just when vendor and product both match.
    std::memset(ctl_->GetScanSettings().FIRMWARE_REVISION, 0, 5);
    usb_.m_usProductID = c.product;
    answerIn(hodatest::inquiry(c.vendor, c.text, "1A02"));
    EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckDeviceCondition()), c.result);
    EXPECT_STREQ(ctl_->GetScanSettings().FIRMWARE_REVISION, c.result == 0 ? "1A02" : "");
  }
}

// Five BUSY answers and one GOOD make six TEST UNIT READY commands. BUSY is repeated without
// asking for sense, while CHECK CONDITION costs a REQUEST SENSE whose key decides between another
// try and an error.
TEST_F(HodaHooks, ScanReadyRetriesBusyAndNotReady) {
  open();
  for (int i = 0; i < 5; ++i) answer(statusBlock(0x08));
  answer();
  EXPECT_EQ(ctl_->DoCheckScanReady(), 0);
  EXPECT_EQ(opcodes(), std::vector<uint8_t>(6, 0x00));

  // Not ready (CHECK CONDITION, key 2) is asked about and retried; another sense ends it.
  answer(statusBlock(0x02));
  answerIn(senseReply(0x2, 0x04, 0x01));
  answer(statusBlock(0x02));
  // Key 3 with 0x00/0x02 is a cover-open report, so the loop ends at once with that code instead
  // of waiting for the bound.
  answerIn(senseReply(0x3, 0, 0x02));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckScanReady()), kKRDevErrCoverOpen);
  EXPECT_TRUE(consoleHas("Checking error failed"));
}

TEST_F(HodaHooks, ScanReadyGivesUpAfterTheWaitBound) {
  // A bound of 30 ms keeps the test short. The number of commands sent in that time depends on the
  // machine, so the checks below give a range and not an exact count.
  KRDevCtlSetWaitLimitMsForTest(30);
  open();
  // BUSY without end (more answers than the bound allows commands).
  for (int i = 0; i < 2000; ++i) answer(statusBlock(0x08));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckScanReady()), kKRDevErrNotGoodStatus);
  const size_t busyCommands = opcodes().size();
  EXPECT_GT(busyCommands, 1u);
  EXPECT_LT(busyCommands, 2000u);

  // Not ready without end.
  usb_.CloseDevice();
  // The old bus still holds BUSY answers that were not used up, and they would be served first in
  // the second half. A new bus starts with an empty queue, but the device then has to be plugged
  // in and opened again.
  bus_ = std::make_shared<kr::test::KRUSBFakeBus>();
  KRUSBSetBackendsForTesting({bus_});
  plugIn(kKRProductIdHodanrevix3M, hodatest::kLocation);
  ASSERT_EQ(usb_.OpenDevice(), 0);
  for (int i = 0; i < 1000; ++i) {
    answer(statusBlock(0x02));
    answerIn(senseReply(0x2));
  }
  // The code tells which condition lasted: NotGoodStatus for endless BUSY, NotReady for an endless
  // key 2.
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckScanReady()), kKRDevErrNotReady);
  // One round is a readiness command plus a REQUEST SENSE, so more than two commands prove that at
  // least one retry took place.
  EXPECT_GT(opcodes().size(), 2u);
}

// The lamp command is sent again just after a sense with key 2. Unlike the readiness check, a BUSY
// status is not retried here but returned as an error.
TEST_F(HodaHooks, LampWaitsWhileNotReady) {
  open();
  answer(statusBlock(0x02));
  answerIn(senseReply(0x2));
  answer();
  EXPECT_EQ(ctl_->DoTryLampOn(), 0);
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{0xF1, 0x03, 0xF1}));
  EXPECT_EQ(sent().back(), commandBlock({0xF1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}));
  // No sense (or any other key) counts as on; BUSY is an error.
  answer(statusBlock(0x02));
  answerIn(senseReply(0x0));
  EXPECT_EQ(ctl_->DoTryLampOn(), 0);
  answer(statusBlock(0x08));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoTryLampOn()), kKRDevErrNotGoodStatus);
  EXPECT_TRUE(consoleHas("The LampControl() function returns an error"));
}

// Both flags carry state between calls. A successful load clears first, and with first cleared the
// hook asks the hardware status (0xC2) before PAPER CONTROL (0x31). The same no-paper sense means
// the end of the batch for a later sheet and an error for the first one.
TEST_F(HodaHooks, LoadPaper) {
  open();
  bool first = true, end = false;
  // First sheet: no hardware status, PAPER CONTROL loads it.
  answer();
  ASSERT_EQ(ctl_->DoLoadPaper(&first, &end), 0);
  EXPECT_FALSE(first);
  EXPECT_FALSE(end);
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{0x31}));

  // A later sheet that finds no paper: the batch ends.
  answerIn(Bytes(12, 0));
  answer(statusBlock(0x02));
  answerIn(senseReply(0x3, 0, 0x03));
  ASSERT_EQ(ctl_->DoLoadPaper(&first, &end), 0);
  EXPECT_TRUE(end);

  // No paper on the first sheet is an error.
  first = true, end = false;
  answer(statusBlock(0x02));
  answerIn(senseReply(0x3, 0, 0x03));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoLoadPaper(&first, &end)), kKRDevErrNoPaper);
  EXPECT_FALSE(end);

  // The hardware status reports the end (byte 6 bit 7) with no sense: ends without loading.
  first = false, end = false;
  Bytes status(12, 0);
  status[6] = 0x80;
  // The command list grows through the whole test, so the length is noted here to cut out what the
  // next call sends.
  const size_t before = opcodes().size();
  answerIn(status);
  answerIn(senseReply(0x0));
  ASSERT_EQ(ctl_->DoLoadPaper(&first, &end), 0);
  EXPECT_TRUE(end);
  const std::vector<uint8_t> ops = opcodes();
  EXPECT_EQ(std::vector<uint8_t>(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end()),
            (std::vector<uint8_t>{0xC2, 0x03}));

  // A jam on loading is returned.
  first = false, end = false;
  // An all-zero status reports no end of paper, so the hook goes on to the load and meets the jam
  // there.
  answerIn(Bytes(12, 0));
  answer(statusBlock(0x02));
  answerIn(senseReply(0x3, 0, 0x01));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoLoadPaper(&first, &end)), kKRDevErrPaperJam);
}

TEST_F(HodaHooks, ButtonPressCallsScanClick) {
  open();
  Bytes status(12, 0);
  answerIn(status);
  // Starts as true so that the false below has to be written by the hook.
  bool pressed = true;
  ASSERT_EQ(ctl_->DoButtonDectect(&pressed), 0);
  EXPECT_FALSE(pressed);
  EXPECT_TRUE(controller_.callsOf("scanClick").empty());
  // Bit 0 of status byte 4 is the button. The click carries the controller's address as its
  // argument, which lets the receiver tell which device was pressed.
  status[4] = 0x01;
  answerIn(status);
  ASSERT_EQ(ctl_->DoButtonDectect(&pressed), 0);
  EXPECT_TRUE(pressed);
  const auto clicks = controller_.callsOf("scanClick");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].args[0].value<quintptr>(), reinterpret_cast<quintptr>(ctl_.get()));
  // A failed poll: no click, the failure returned.
  answerIn(status, statusBlock(0x02));
  // The reply still has the button bit set, but the failed command status comes first and the data
  // is not acted on.
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoButtonDectect(&pressed)), kKRDevErrNotGoodStatus);
  EXPECT_EQ(controller_.callsOf("scanClick").size(), 1u);
}

// Two mode pages go out for each setting, the second the same for all codes here. In the first,
// byte 7 is 0x80 for the automatic sizes 53 and 32769 and 0 otherwise.
TEST_F(HodaHooks, ModePagesAndGammaTable) {
  open();
  const Bytes modePage = {0, 0, 0, 0, 0x38, 0x06, 0x89, 0, 0, 0, 0, 0};
  for (uint32_t code : {53u, 32769u, 0u, 32770u}) {
    SCOPED_TRACE(code);
    const size_t before = sent().size();
    ctl_->GetScanSettings().PAGES_SIZE_CODE = code;
    answerOut();
    answerOut();
    ASSERT_EQ(ctl_->DoScanModeSetting(), 0);
    const bool autoSize = code == 53 || code == 32769;
    const auto s = sent();
    // A command block comes before each data phase, so the two pages sit at offsets 1 and 3 from
    // the mark.
    EXPECT_EQ(s[before + 1], (Bytes{0, 0, 0, 0, 0x3C, 0x06, 0, static_cast<uint8_t>(autoSize ? 0x80 : 0), 0, 0x80, 0, 0}));
    EXPECT_EQ(s[before + 3], modePage);
  }
  // The first page failing stops the setting.
  const size_t before = sent().size();
  answerOut(statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoScanModeSetting()), kKRDevErrNotGoodStatus);
  // One command and its data went out, so the second page was not tried. The code is still 32770
  // from the loop, hence the "Not auto size" message.
  EXPECT_EQ(sent().size(), before + 2);
  EXPECT_TRUE(consoleHas("Not auto size, selecting mode failed"));

  answerOut();
  ASSERT_EQ(ctl_->DoSendLUTTable(), 0);
  const Bytes block = sent().back();
  // Ten header bytes and 256 one-byte table entries make 266. The checks below look at both ends
  // of the table.
  ASSERT_EQ(block.size(), 266u);
  EXPECT_EQ(Bytes(block.begin() + 10, block.begin() + 15), (Bytes{0, 12, 17, 22, 25}));
  EXPECT_EQ(Bytes(block.end() - 5, block.end()), (Bytes{253, 253, 254, 254, 255}));
}

TEST_F(HodaHooks, PropertyChecks) {
  auto valid = [] {
    // The base record uses the custom code 32770, because the custom limits are looked at for that
    // code: with code 4 a width of 99 passes.
    KR_SCAN_SETTINGS s{};
    s.SCAN_FACE = 3;
    s.SCAN_RES_X = 300;
    s.SCAN_RES_Y = 300;
    s.PAGES_SIZE_CODE = 32770;
    s.CUST_PAGE_WIDTH = 8.5;
    s.CUST_PAGE_LENGTH = 11;
    return s;
  };
  struct Case {
    const char* name;
    void (*change)(KR_SCAN_SETTINGS&);
    uint32_t result;
  };
  // Rows sit on both sides of a limit: 34 inches pass and 34.01 do not. A width of 0.02 inch at
  // 300 dpi is 6 dots, which is too few. A vertical resolution of 601 is reported as such even
  // with a long custom page, since resolutions are checked first.
  const Case cases[] = {
      {"valid", [](KR_SCAN_SETTINGS&) {}, 0},
      {"face 0", [](KR_SCAN_SETTINGS& s) { s.SCAN_FACE = 0; }, 0xD0040025},
      {"face 4", [](KR_SCAN_SETTINGS& s) { s.SCAN_FACE = 4; }, 0xD0040025},
      {"x 0", [](KR_SCAN_SETTINGS& s) { s.SCAN_RES_X = 0; }, 0xD004001C},
      {"x 601", [](KR_SCAN_SETTINGS& s) { s.SCAN_RES_X = 601; }, 0xD004001C},
      {"y 601", [](KR_SCAN_SETTINGS& s) { s.SCAN_RES_Y = 601; }, 0xD004001D},
      {"custom too wide", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_WIDTH = 8.86; }, 0xD004001B},
      {"custom too long", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 34.01; }, 0xD004001B},
      {"custom too few dots", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_WIDTH = 0.02; }, 0xD004001B},
      {"custom too many lines", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 34, s.SCAN_RES_Y = 601; }, 0xD004001D},
      {"custom lines at 600 dpi", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 34, s.SCAN_RES_Y = 600; }, 0},
      {"other code not checked", [](KR_SCAN_SETTINGS& s) { s.PAGES_SIZE_CODE = 4, s.CUST_PAGE_WIDTH = 99; }, 0},
      {"colour 4", [](KR_SCAN_SETTINGS& s) { s.COLOR_MODE = 4; }, 0xD004001E},
      {"gamma 2", [](KR_SCAN_SETTINGS& s) { s.GAMMA_CONV_TYPE = 2; }, 0xD0040020},
      {"blank 2", [](KR_SCAN_SETTINGS& s) { s.BLANK_SKIP = 2; }, 0xD0040021},
      {"direction 2", [](KR_SCAN_SETTINGS& s) { s.DIRECTION_ADJUST = 2; }, 0xD004002A},
      {"inclination 2", [](KR_SCAN_SETTINGS& s) { s.INCLINATION_ADJUST = 2; }, 0xD0040022},
      {"compress 2", [](KR_SCAN_SETTINGS& s) { s.COMPRESS_TYPE = 2; }, 0xD0040023},
      {"first failure decides", [](KR_SCAN_SETTINGS& s) { s.SCAN_RES_X = 0, s.COMPRESS_TYPE = 9; }, 0xD004001C},
  };
  for (const Case& c : cases) {
    KR_SCAN_SETTINGS s = valid();
    c.change(s);
    ctl_->GetScanSettings() = s;
    EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckPropList()), c.result) << c.name;
  }
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoReadCustProps(77, nullptr)), kKRDevErrUnknownPropRead);
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoWriteCustProp(77, KR_PROPVALUE{})), kKRDevErrUnknownPropWrite);
}

TEST_F(HodaHooks, CountersThroughTheProperties) {
  open();
  answerQuery({0x10, 0x27, 0, 0, 0x05, 0, 0, 0xFF, 0xFF, 0xFF});
  KR_PROPVALUE v{};
  ASSERT_EQ(ctl_->ReadProps(35, &v), 0);
  uint32_t third = 0;
  std::memcpy(&third, &v, sizeof third);
  // The third counter is the last three bytes of the reply. Three times 0xFF gives 16777215, so
  // the fourth byte of the 32-bit value must come out as zero.
  EXPECT_EQ(third, 16777215u);
  // Properties 34 and 35 clear counters 1 and 2.
  KR_PROP props[2] = {};
  props[0].id = 34;
  props[1].id = 35;
  answerOut();
  answerOut();
  ASSERT_EQ(ctl_->WriteProps(props, 2), 0);
  const auto s = sent();
  // The last four transfers are command, data, command, data. The first clear text is therefore
  // third from the end.
  EXPECT_EQ(s[s.size() - 3], Bytes({'R', 'E', 'A', 'D', ' ', 'C', 'O', 'U', 'N', 'T', ' ', 'C', 'L', 'R', ' ', '1'}));
  EXPECT_EQ(s.back(), Bytes({'R', 'E', 'A', 'D', ' ', 'C', 'O', 'U', 'N', 'T', ' ', 'C', 'L', 'R', ' ', '2'}));
}

TEST_F(HodaHooks, CreateDeviceTellsTheDateAndReadsCorrections) {
  kr::clock::KrFakeClock clock(0);
  struct tm day{};
  // Noon and tm_isdst = -1 let mktime settle daylight saving without moving the day.
  day.tm_year = 2031 - 1900, day.tm_mon = 6, day.tm_mday = 9, day.tm_hour = 12, day.tm_isdst = -1;
  clock.setWall(mktime(&day));
  kr::clock::install(&clock);
  open();
  answerOut();
  Bytes hosei(56, 0);
  hosei[0] = 0x80, hosei[1] = 0x01, hosei[2] = 0x25;  // -12500 for the first value
  // Values are decimal digits with a sign bit: 0x80 marks negative and 0x01 0x25 0x00 spell 12500,
  // where a plain binary reading would give 75008.
  answerQuery(hosei);
  // The offsets use sign and magnitude: 0x85 is -5, not -123. Positions are big-endian words, so
  // 0x00 0x0A is 10.
  answerQuery({0x85, 0x03, 0x01, 0x2C, 0x00, 0x0A});
  const int rc = ctl_->DoCreateDevice();
  // Uninstalled before the first ASSERT, because a failing ASSERT leaves the function and would
  // leave a pointer to the destroyed local clock installed.
  kr::clock::install(nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(sent()[1], Bytes({'F', 'I', 'R', 'S', 'T', ' ', 'R', 'E', 'A', 'D', ' ', 'D', 'A', 'T', 'E', ' ', 0, 31, 7, 9}));
  EXPECT_EQ(ctl_->m_stHoseiParams.slFrontA, -12500);
  EXPECT_EQ(ctl_->m_stOffset.scOffsetFront, -5);
  EXPECT_EQ(ctl_->m_stOffset.uiPositionOffsetBack, 10);

  // A failing step ends the creation with its code; the earlier values stay.
  answerOut(statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCreateDevice()), kKRDevErrNotGoodStatus);
  EXPECT_TRUE(consoleHas("SetFirstReadDate failed"));
  EXPECT_EQ(ctl_->m_stHoseiParams.slFrontA, -12500);
}

}  // namespace
