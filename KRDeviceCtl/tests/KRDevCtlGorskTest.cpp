// The edition's USB controller over the fake bus: the 32-byte hardware status
// and the "DeviceOccupy" switch, the USB information page and the identity of
// the model's two products (also through CreateDevice), batch mode by
// firmware revision, the scan-mode pages, the paper load with its end-of-page
// check, double feeds judged on real carrier-sheet and document pages and the
// device-log page markers, the button poll's occupancy and sleep notices, and
// the image data's failure path. Frames are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "KRDevCtlCommandLog.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlHodaTestSupport.h"
#include "KRDevCtlLogTestSupport.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevCtlPageMaker.h"
#include "KRDevErrorCodes.h"
#include "KRDevValueMap.h"
#include "KRMonitorSend.h"

namespace {

using hodatest::Bytes;
using hodatest::commandBlock;
using hodatest::commandLogText;
using hodatest::senseReply;
using hodatest::statusBlock;

constexpr uint32_t kYumboLocation = 0x14600000;
constexpr uint32_t kMultiFeed = 0xD0040050;

// ----- what the controller posts to the monitor ------------------------------------------------

struct Posted {
  uint32_t code;
  bool withInfo;
  KRDevValueMap info;
};

std::mutex gPostedMutex;
std::vector<Posted> gPosted;

int recordPlain(uint32_t code, int) {
  std::lock_guard<std::mutex> lock(gPostedMutex);
  gPosted.push_back({code, false, {}});
  return 0;
}
int recordInfo(uint32_t code, int, const KRDevValueMap* info) {
  std::lock_guard<std::mutex> lock(gPostedMutex);
  gPosted.push_back({code, true, info ? *info : KRDevValueMap{}});
  return 0;
}
int ignoreError(int, bool) { return 0; }
int ignorePreview(intptr_t, long) { return 0; }
const KRMonitorSenders kRecorder{recordPlain, ignoreError, recordInfo, ignorePreview};

// Takes what was posted since the last call.
std::vector<Posted> takePosted() {
  std::lock_guard<std::mutex> lock(gPostedMutex);
  std::vector<Posted> out;
  out.swap(gPosted);
  return out;
}

// ----- frames ----------------------------------------------------------------------------------

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 32-byte hardware status with the given bytes set.
Bytes hardwareStatus(std::initializer_list<std::pair<int, uint8_t>> bytes = {}) {
  Bytes b(32, 0);
  for (const auto& [at, value] : bytes) b[static_cast<size_t>(at)] = value;
  return b;
}

// The 144-byte USB information page with reply byte 98 given.
Bytes usbInfo(uint8_t byte98) {
  Bytes b(144, 0);
  b[98] = byte98;
  return b;
}

// An INQUIRY reply of a scanner at firmware revision 0G05.
Bytes inquiry(const std::string& vendor, const std::string& product) {
  return hodatest::inquiry(vendor, product, "0G05");
}

// MODE SELECT's command block and its 12-byte parameter list for an 8-byte page.
std::vector<Bytes> modeSelect(const Bytes& page) {
  return {commandBlock({0x15, 0x10, 0, 0, 0x0C, 0}), concat({Bytes(4, 0), page})};
}
Bytes batchPage(uint8_t mode) { return {0x2C, 0x06, mode, 0, 0, 0, 0, 0}; }

class Gorsk : public hodatest::Hoda {
 protected:
  void SetUp() override {
    Hoda::SetUp();
    plugIn(kKRProductIdYumboMV, kYumboLocation);
    gorsk_ = install(std::make_unique<KRDevCtlGorsk>());
    gorsk_->SetDeviceType(kKRHardwareTypeEdition);
    KR_SCAN_SETTINGS& s = gorsk_->GetScanSettings();
    s.SCAN_FACE = 1;
    s.SCAN_RES_X = s.SCAN_RES_Y = 300;
    s.PAGES_SIZE_CODE = 1;
    std::memcpy(s.FIRMWARE_REVISION, "0G01", 5);
    g_nPageCount.store(0);
    takePosted();
    KRMonitorSetSenders(&kRecorder);
  }
  void TearDown() override {
    KRMonitorSetSenders(nullptr);
    controller_.m_DeviceCtl = nullptr;
    controller_.m_DeviceCtl2 = nullptr;
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    Hoda::TearDown();
  }

  // The operation codes sent since `from` commands.
  std::vector<uint8_t> opsSince(size_t from) const {
    std::vector<uint8_t> ops;
    const auto all = cdbs();
    for (size_t i = from; i < all.size(); ++i) ops.push_back(all[i][0]);
    return ops;
  }

  // Makes a bundle whose Info.plist holds "DeviceOccupy" (`value` empty: no key).
  void useInfoPlist(const std::string& value) {
    const std::filesystem::path app = kr::test::freshDir("gorsk-occupy") / "Manager.app";
    std::filesystem::create_directories(app / "Contents");
    std::ofstream(app / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << (value.empty() ? "" : "<key>DeviceOccupy</key>" + value) << "</dict></plist>\n";
    kr::bundle::setMainBundlePath(app.string());
  }

  KRDevCtlGorsk* gorsk_ = nullptr;
};

// ---------------------------------------------------------------------------
// The 32-byte hardware status: every field from its bit, decoded whatever the
// status; the "DeviceOccupy" switch replaces the occupancy bit when present.

TEST_F(Gorsk, HardwareStatusDecodesEachField) {
  open();
  struct Bit {
    const char* name;
    int byte;
    uint8_t mask;
    bool KRGorsk_HARDWARE_STATUS::*field;
  };
  const Bit bits[] = {
      {"byte 3 bit 7", 3, 0x80, &KRGorsk_HARDWARE_STATUS::bByte3Bit7},
      {"cover", 3, 0x20, &KRGorsk_HARDWARE_STATUS::bADFOpen},
      {"byte 4 bit 7", 4, 0x80, &KRGorsk_HARDWARE_STATUS::bByte4Bit7},
      {"long page", 4, 0x20, &KRGorsk_HARDWARE_STATUS::bLongPageRequest},
      {"button", 4, 0x01, &KRGorsk_HARDWARE_STATUS::bScanButton},
      {"paper end", 6, 0x80, &KRGorsk_HARDWARE_STATUS::bPaperEnd},
      {"double feed", 6, 0x01, &KRGorsk_HARDWARE_STATUS::bDoubleFeed},
      {"sleep", 6, 0x10, &KRGorsk_HARDWARE_STATUS::bSleep},
      {"occupied", 16, 0x40, &KRGorsk_HARDWARE_STATUS::bOccupied},
      {"occupied by a computer", 16, 0x20, &KRGorsk_HARDWARE_STATUS::bOccupiedByPC},
  };
  for (const Bit& bit : bits) {
    SCOPED_TRACE(bit.name);
    answerIn(hardwareStatus({{bit.byte, bit.mask}}));
    KRGorsk_HARDWARE_STATUS st;
    ASSERT_EQ(gorsk_->GetHardwareStatus(&st), 0);
    EXPECT_EQ(cdbs().back(), (Bytes{0xC2, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}));
    for (const Bit& other : bits) EXPECT_EQ(st.*(other.field), &other == &bit) << other.name;
    EXPECT_EQ(st.lDoubleFeedCode, 0);
  }
  // Every other bit of those bytes means nothing; decoded also when the
  // status is not good; the double-feed code is signed.
  answerIn(hardwareStatus({{3, 0x5F}, {4, 0x5E}, {6, 0x6E}, {7, 0xFE}, {16, 0x9F}}), statusBlock(0x02));
  KRGorsk_HARDWARE_STATUS st;
  st.bSleep = st.bOccupied = true;
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->GetHardwareStatus(&st)), kKRDevErrNotGoodStatus);
  for (const Bit& bit : bits) EXPECT_FALSE(st.*(bit.field)) << bit.name;
  EXPECT_EQ(st.lDoubleFeedCode, -2);

  // Nothing is sent while the device is not created.
  gorsk_->m_bDeviceOpened.store(false);
  const size_t before = sent().size();
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->GetHardwareStatus(&st)), kKRDevErrNotOpened);
  EXPECT_EQ(sent().size(), before);
  EXPECT_TRUE(consoleHas("Device is not open"));
}

TEST_F(Gorsk, DeviceOccupySwitchReplacesTheOccupancyBit) {
  open();
  struct Case {
    const char* plist;  // the value under "DeviceOccupy", empty for no key
    uint8_t byte16;
    bool occupied;
  };
  const Case cases[] = {
      {"<integer>1</integer>", 0x00, true},  {"<integer>1</integer>", 0x40, true},
      {"<integer>0</integer>", 0x40, false}, {"<integer>0</integer>", 0x60, false},
      {"", 0x40, true},                      {"", 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plist) + " " + std::to_string(c.byte16));
    useInfoPlist(c.plist);
    answerIn(hardwareStatus({{16, c.byte16}}));
    KRGorsk_HARDWARE_STATUS st;
    ASSERT_EQ(gorsk_->GetHardwareStatus(&st), 0);
    EXPECT_EQ(st.bOccupied, c.occupied);
    EXPECT_EQ(st.bOccupiedByPC, (c.byte16 & 0x20) != 0) << "the second bit is never replaced";
  }
}

// ---------------------------------------------------------------------------
// Identity: the USB information page, then INQUIRY against the product text
// of the transport's product identifier; the page's release number and bus
// power are read back through properties 32 and 36.

TEST_F(Gorsk, UsbInformationPageGivesReleaseNumberAndBusPower) {
  open();
  struct Case {
    uint8_t byte98;
    uint16_t release;
    uint8_t power;
  };
  for (const Case& c : {Case{0x03, 0x0300, 0}, Case{0x12, 0x0200, 1}, Case{0x01, 0x0101, 0}, Case{0x17, 0x0101, 1},
                        Case{0x0B, 0x0300, 0}, Case{0x00, 0x0101, 0}}) {
    SCOPED_TRACE(int(c.byte98));
    const size_t before = cdbs().size();
    answerIn(usbInfo(c.byte98));
    answerIn(inquiry("TARVANE ", "KorrivanYumboMV "));
    ASSERT_EQ(gorsk_->DoCheckDeviceCondition(), 0);
    const auto all = cdbs();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(Bytes(all[before].begin(), all[before].begin() + 6), (Bytes{0x12, 0x01, 0xF0, 0x00, 0x90, 0x00}));
    EXPECT_EQ(all[before + 1][0], 0x12);
    EXPECT_EQ(all[before + 1][1], 0x00) << "then the standard INQUIRY";
    KR_PROPVALUE v{};
    ASSERT_EQ(gorsk_->ReadProps(32, &v), 0);
    EXPECT_EQ(v.data[0] | (v.data[1] << 8), c.release);
    ASSERT_EQ(gorsk_->ReadProps(36, &v), 0);
    EXPECT_EQ(v.data[0], c.power);
    EXPECT_STREQ(gorsk_->GetScanSettings().FIRMWARE_REVISION, "0G05");
  }
}

TEST_F(Gorsk, IdentityOfTheModelsTwoProducts) {
  open();
  struct Case {
    uint16_t product;
    std::string vendor, text;
    uint32_t result;
  };
  const Case cases[] = {
      {kKRProductIdYumboMV, "TARVANE ", "KorrivanYumboMV ", 0},
      {kKRProductIdYumboMVSibling, "TARVANE ", "Korrivan Yumbo  ", 0},
      {kKRProductIdYumboMV, "TARVANE ", "Korrivan Yumbo  ", kKRDevErrProductIdentity},
      {kKRProductIdYumboMVSibling, "TARVANE ", "KorrivanYumboMV ", kKRDevErrProductIdentity},
      {kKRProductIdYumboMV, "TARVANE ", "KorrivanYumboMV", kKRDevErrProductIdentity},
      {kKRProductIdDweftMi, "TARVANE ", "Korrivan Dwefti ", kKRDevErrProductIdentity},
      {kKRProductIdYumboMV, "TARVANX ", "KorrivanYumboMV ", kKRDevErrVendorIdentity},
      {kKRProductIdYumboMV, std::string("TARVANE\0", 8), "KorrivanYumboMV ", kKRDevErrVendorIdentity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.product));
    std::memset(gorsk_->GetScanSettings().FIRMWARE_REVISION, 0, 5);
    gorsk_->GetScanSettings().USBPower = 7;
    usb_.m_usProductID = c.product;
    usb_.m_usUSBReleaseNumber = 0x1234;
    answerIn(usbInfo(0x13));
    answerIn(inquiry(c.vendor, c.text));
    EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoCheckDeviceCondition()), c.result);
    const bool ok = c.result == 0;
    EXPECT_STREQ(gorsk_->GetScanSettings().FIRMWARE_REVISION, ok ? "0G05" : "");
    EXPECT_EQ(gorsk_->GetScanSettings().USBPower, ok ? 1 : 7);
    EXPECT_EQ(usb_.m_usUSBReleaseNumber, ok ? 0x0300 : 0x1234);
  }

  // A failed information page ends the check before INQUIRY.
  usb_.m_usProductID = kKRProductIdYumboMV;
  const size_t before = cdbs().size();
  answerIn(usbInfo(0), statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoCheckDeviceCondition()), kKRDevErrNotGoodStatus);
  EXPECT_EQ(opsSince(before), std::vector<uint8_t>{0x12});
  EXPECT_TRUE(consoleHas("Getting device status failed"));
}

// CreateDevice with a foreign product text closes the scanner again.
TEST_F(Gorsk, CreateDeviceRefusesAForeignProductAndClosesTheScanner) {
  struct Case {
    std::string vendor, text;
    uint32_t result;
  };
  for (const Case& c : {Case{"TARVANE ", "Korrivan Yumbo  ", kKRDevErrProductIdentity},
                        Case{"OTHERCO ", "KorrivanYumboMV ", kKRDevErrVendorIdentity}}) {
    SCOPED_TRACE(c.vendor + c.text);
    const size_t before = cdbs().size();
    answerIn(usbInfo(0x03));
    answerIn(inquiry(c.vendor, c.text));
    EXPECT_EQ(static_cast<uint32_t>(gorsk_->CreateDevice()), c.result);
    EXPECT_FALSE(gorsk_->GetDeviceConnectStatus());
    EXPECT_FALSE(usb_.IsVailid()) << "the transport is closed again";
    EXPECT_EQ(opsSince(before), (std::vector<uint8_t>{0x12, 0x12})) << "no reserve command, nothing after INQUIRY";
  }
}

// Set-up names the model's profile; the reserve check, the lamp and the
// paper-path check.
TEST_F(Gorsk, SetUpReserveLampAndPaperPathCheck) {
  std::string profile;
  ASSERT_EQ(gorsk_->DoInitailize(&profile), 0);
  EXPECT_EQ(profile, "Korrivan Yumbo.icm");
  KRDevCtlGorsk fresh;
  EXPECT_EQ(fresh.m_pEEPROMData, nullptr);
  ASSERT_EQ(fresh.Initialize(&usb_), 0);
  EXPECT_NE(fresh.GetDeviceColorWorld(), nullptr);

  open();
  bool reserved = true;
  EXPECT_EQ(gorsk_->DoCheckDeviceIsReserve(&reserved), 0);
  EXPECT_FALSE(reserved);
  EXPECT_EQ(gorsk_->DoTryLampOn(), 0);
  EXPECT_TRUE(sent().empty()) << "neither sends a command";

  answerIn(hardwareStatus());
  answerIn(senseReply(3, 0x80, 0x03));
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoADFCheck()), kKRDevErrNoPaper);
  EXPECT_EQ(opsSince(0), (std::vector<uint8_t>{0xC2, 0x03}));
  EXPECT_EQ(cdbs()[0][8], 0x20) << "the 32-byte status";
  EXPECT_TRUE(consoleHas("(Hoda) Checking ADF failed"));
  answerIn(hardwareStatus(), statusBlock(0x08));
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoADFCheck()), kKRDevErrNotGoodStatus);
  EXPECT_EQ(opsSince(2), std::vector<uint8_t>{0xC2});
  EXPECT_TRUE(consoleHas("Getting hardware status failed"));
}

// ---------------------------------------------------------------------------
// Batch mode: MODE SELECT of page 2C with the mode byte of the firmware
// revision; unforced calls remember the mode, forced calls always send and
// leave it.

TEST_F(Gorsk, BatchModeByFirmwareRevision) {
  open();
  struct Case {
    const char* revision;
    bool forced;
    bool on;
    uint8_t mode;
  };
  const Case cases[] = {
      {"0B07", false, true, 0}, {"0B07", false, false, 1}, {"0F99", true, true, 0}, {"0G00", true, false, 1},
      {"0G01", false, true, 4}, {"0G01", false, false, 5}, {"0G01", true, true, 6}, {"0G01", true, false, 7},
      {"1A00", false, true, 4}, {"0H00", true, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.revision) + (c.forced ? " forced" : "") + (c.on ? " on" : " off"));
    std::memcpy(gorsk_->GetScanSettings().FIRMWARE_REVISION, c.revision, 5);
    gorsk_->m_bBatchMode = !c.on;
    gorsk_->m_bForceBatch = c.forced;
    const size_t before = sent().size();
    answerOut();
    ASSERT_EQ(gorsk_->DoBatch(c.on), 0);
    gorsk_->m_bForceBatch = false;
    const auto s = sent();
    ASSERT_EQ(s.size(), before + 2);
    EXPECT_EQ((std::vector<Bytes>{s[before], s[before + 1]}), modeSelect(batchPage(c.mode)));
    EXPECT_EQ(gorsk_->m_bBatchMode, c.forced ? !c.on : c.on);
  }
}

TEST_F(Gorsk, BatchModeIsSentOnceUnlessForcedAndForgottenOnFailure) {
  open();
  gorsk_->m_bBatchMode = false;
  answerOut();
  ASSERT_EQ(gorsk_->DoBatch(true), 0);
  ASSERT_EQ(gorsk_->DoBatch(true), 0);
  EXPECT_EQ(sent().size(), 2u) << "two unforced calls send one frame";
  EXPECT_TRUE(gorsk_->m_bBatchMode);

  gorsk_->m_bForceBatch = true;
  answerOut();
  answerOut();
  ASSERT_EQ(gorsk_->DoBatch(true), 0);
  ASSERT_EQ(gorsk_->DoBatch(true), 0);
  gorsk_->m_bForceBatch = false;
  EXPECT_EQ(sent().size(), 6u) << "forced calls send each time";
  EXPECT_TRUE(gorsk_->m_bBatchMode);

  // A refused command leaves batch mode off, so the next call sends again.
  answerOut(statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoBatch(false)), kKRDevErrNotGoodStatus);
  EXPECT_FALSE(gorsk_->m_bBatchMode);
  answerOut();
  ASSERT_EQ(gorsk_->DoBatch(true), 0);
  EXPECT_EQ(sent().size(), 10u);

  // Nothing is sent while the device is not created.
  gorsk_->m_bDeviceOpened.store(false);
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoBatch(false)), kKRDevErrNotOpened);
  EXPECT_EQ(sent().size(), 10u);
  EXPECT_TRUE(consoleHas("Device can not be created"));
  EXPECT_FALSE(gorsk_->m_bBatchMode);
}

// ---------------------------------------------------------------------------
// The scan-mode pages: SET PRE READMODE, then 3C, 38, 35 and 3A (the edition's
// own order, not Pask's for hardware type 16); the first failure ends it.

TEST_F(Gorsk, ScanModePagesInTheirOrder) {
  open();
  KR_SCAN_SETTINGS& s = gorsk_->GetScanSettings();
  s.PAGES_SIZE_CODE = 32769;
  s.MIXEDPAPERSIZE_SUPPORT = 2;
  for (int i = 0; i < 5; ++i) answerOut();
  ASSERT_EQ(gorsk_->DoScanModeSetting(), 0);
  const auto out = sent();
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0], commandBlock({0x1D, 0, 0, 0, 0x20, 0}));
  EXPECT_EQ(std::string(out[1].begin(), out[1].begin() + 16), "SET PRE READMODE");
  const Bytes pages[] = {{0x3C, 0x06, 0x00, 0x80, 0x00, 0xC0, 0x00, 0x00},
                         {0x38, 0x06, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x00},
                         {0x35, 0x06, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00},
                         {0x3A, 0x06, 0xC0, 0x00, 0x00, 0x00, 0x80, 0x00}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((std::vector<Bytes>{out[2 + 2 * i], out[3 + 2 * i]}), modeSelect(pages[i]));
  }

  // Other sizes and mixed-size settings; a refused page 35 ends it.
  s.PAGES_SIZE_CODE = 1;
  s.MIXEDPAPERSIZE_SUPPORT = 0;
  for (int i = 0; i < 3; ++i) answerOut();
  answerOut(statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoScanModeSetting()), kKRDevErrNotGoodStatus);
  const auto again = sent();
  ASSERT_EQ(again.size(), 18u) << "nothing after page 35";
  EXPECT_EQ(again[13], modeSelect({0x3C, 0x06, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00})[1]);
  EXPECT_EQ(again[15], modeSelect({0x38, 0x06, 0x89, 0x00, 0x00, 0x00, 0x00, 0x00})[1]);
  EXPECT_TRUE(consoleHas("Double side data forward command, andselecting mode failed"));
}

// ---------------------------------------------------------------------------
// The paper load. Each case scripts the scanner's answers in order; the
// commands sent must be exactly those. check: F1 09 end-of-page check,
// sense: REQUEST SENSE, status: hardware status, load: PAPER CONTROL.

enum class Page { None, Document, Carrier };

struct LoadCase {
  const char* name;
  bool firstSheet;
  uint8_t mixed;
  Page page;
  std::vector<std::string> steps;
  uint32_t result;
  bool paperEnd;
  bool firstAfter;
  bool confirmed;   // m_bPageEndConfirmed afterwards
  bool isCarrier;   // the judgement's answer
  const char* console = nullptr;  // a console line the load must write
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class GorskLoad : public Gorsk, public ::testing::WithParamInterface<LoadCase> {
 protected:
  void script(const std::string& step) {
    if (step == "check") answer();
    if (step == "check-cc") answer(statusBlock(0x02));
    if (step == "check-busy") answer(statusBlock(0x08));
    if (step == "sense-none") answerIn(senseReply(0));
    if (step == "sense-notready") answerIn(senseReply(2, 0x04, 0x01));
    if (step == "sense-nopaper") answerIn(senseReply(3, 0x80, 0x03));
    if (step == "sense-jam") answerIn(senseReply(3, 0x80, 0x01));
    if (step == "status-idle") answerIn(hardwareStatus());
    if (step == "status-empty") answerIn(hardwareStatus({{6, 0x80}}));
    if (step == "status-double") answerIn(hardwareStatus({{6, 0x01}, {7, 0x55}}));
    if (step == "status-double-other") answerIn(hardwareStatus({{6, 0x01}, {7, 0x54}}));
    if (step == "load") answer();
    if (step == "load-cc") answer(statusBlock(0x02));
    if (step == "load-busy") answer(statusBlock(0x08));
    if (step == "load-lost") bus_->script({KRUSBResult::of(KRUSBStatus::TimedOut), {}});
  }
  // The command names sent since `from`.
  std::vector<std::string> commandsSince(size_t from) const {
    std::vector<std::string> out;
    for (uint8_t op : opsSince(from)) {
      if (op == 0xF1) out.push_back("check");
      else if (op == 0x03) out.push_back("sense");
      else if (op == 0xC2) out.push_back("status");
      else if (op == 0x31) out.push_back("load");
      else out.push_back("other");
    }
    return out;
  }
};

TEST_P(GorskLoad, ConfirmsThePageEndJudgesDoubleFeedsAndFeeds) {
  const LoadCase& c = GetParam();
  open();
  KR_SCAN_SETTINGS& s = gorsk_->GetScanSettings();
  s.MIXEDPAPERSIZE_SUPPORT = c.mixed;
  gorsk_->m_bSkipCarrierJudge = false;  // an automatic size judges the carrier sheet
  gorsk_->m_bPageEndConfirmed.store(!c.confirmed);
  std::vector<uint8_t> image;
  if (c.page == Page::Document) image = kr::test::KRDocumentPageJpeg(640, 1000, 300);
  if (c.page == Page::Carrier) image = kr::test::KRCarrierSheetJpeg(640, 1000, 300);
  for (const std::string& step : c.steps) script(step);

  bool first = c.firstSheet, end = false, carrier = !c.isCarrier;
  int judgement = -1;
  char* data = image.empty() ? nullptr : reinterpret_cast<char*>(image.data());
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoLoadPaperEx(&first, &end, data, static_cast<long>(image.size()),
                                                        &carrier, &judgement)),
            c.result);
  EXPECT_EQ(end, c.paperEnd);
  EXPECT_EQ(first, c.firstAfter);
  EXPECT_EQ(gorsk_->m_bPageEndConfirmed.load(), c.confirmed);
  std::vector<std::string> expected;
  for (const std::string& step : c.steps) expected.push_back(step.substr(0, step.find('-')));
  EXPECT_EQ(commandsSince(0), expected);
  const bool judged = c.page != Page::None && c.mixed == 2 &&
                      std::find(c.steps.begin(), c.steps.end(), "status-double") != c.steps.end();
  if (judged) {
    EXPECT_EQ(carrier, c.isCarrier);
    if (c.isCarrier) {
      EXPECT_GT(judgement, 0) << "the judgement's value is handed out";
    }
  } else {
    EXPECT_EQ(judgement, -1) << "no judgement";
  }
  if (c.result == kMultiFeed) {
    EXPECT_TRUE(consoleHas("Multi feed checkout"));
  }
  if (c.console) {
    EXPECT_TRUE(consoleHas(c.console));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, GorskLoad,
    ::testing::Values(
        LoadCase{"FirstSheet", true, 2, Page::None, {"load"}, 0, false, false, true, false},
        LoadCase{"FirstSheetEmptyHopper", true, 2, Page::None, {"load-cc", "sense-nopaper"}, kKRDevErrNoPaper, false,
                 true, true, false},
        LoadCase{"NextSheet", false, 2, Page::Document, {"check", "status-idle", "load"}, 0, false, false, true,
                 false},
        LoadCase{"LaterSheetEmptyHopperOnLoad", false, 2, Page::Document,
                 {"check", "status-idle", "load-cc", "sense-nopaper"}, 0, true, false, true, false},
        LoadCase{"LaterSheetEmptyHopperInStatus", false, 0, Page::None, {"check", "status-empty", "sense-none"}, 0,
                 true, false, true, false},
        LoadCase{"LastSheetWithAJam", false, 0, Page::None, {"check", "status-empty", "sense-jam"}, kKRDevErrPaperJam,
                 true, false, true, false, "EJECT the paper after scan end"},
        LoadCase{"RealDoubleFeedFeedsNoFurther", false, 2, Page::Document, {"check", "status-double"}, kMultiFeed,
                 false, false, true, false},
        LoadCase{"CarrierSheetFeedsTheNext", false, 2, Page::Carrier, {"check", "status-double", "load"}, kMultiFeed,
                 false, false, true, true},
        LoadCase{"DoubleFeedWithoutAnImageFeeds", false, 2, Page::None, {"check", "status-double", "load"},
                 kMultiFeed, false, false, true, false},
        LoadCase{"DoubleFeedCodeOtherThan0x55", false, 2, Page::Document, {"check", "status-double-other", "load"},
                 0, false, false, true, false},
        LoadCase{"DoubleFeedWithoutMixedSizeCheck", false, 1, Page::Document, {"check", "status-double", "load"}, 0,
                 false, false, true, false},
        LoadCase{"PageEndAfterNotReady", false, 2, Page::Document,
                 {"check-cc", "sense-notready", "check", "status-idle", "load"}, 0, false, false, true, false},
        LoadCase{"PageEndReportedByTheSense", false, 2, Page::Document,
                 {"check-cc", "sense-none", "status-idle", "load"}, 0, false, false, true, false},
        LoadCase{"PageEndCheckOtherSense", false, 2, Page::Document, {"check-cc", "sense-jam"}, kKRDevErrPaperJam,
                 false, false, false, false, "The EndPaperCheck() function returns an error"},
        LoadCase{"PageEndCheckBusy", false, 2, Page::Document, {"check-busy"}, kKRDevErrNotGoodStatus, false, false,
                 false, false, "The EndPaperCheck() function returns an error"},
        LoadCase{"JamOnLoad", false, 2, Page::Document, {"check", "status-idle", "load-cc", "sense-jam"},
                 kKRDevErrPaperJam, false, false, true, false, "Status not good, and last status is checking condition"},
        LoadCase{"LoadBusyAsksNoSense", false, 2, Page::Document, {"check", "status-idle", "load-busy"},
                 kKRDevErrNotGoodStatus, false, false, true, false},
        LoadCase{"FirstSheetLoadLost", true, 2, Page::None, {"load-lost"}, kKRDevErrSendCommand, false, true, true,
                 false, "PaperControl failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// DoLoadPaper is the same load without the judgement: a double feed feeds on.
TEST_F(Gorsk, PlainLoadDoesNotJudgeTheDoubleFeed) {
  open();
  gorsk_->GetScanSettings().MIXEDPAPERSIZE_SUPPORT = 2;
  answer();
  answerIn(hardwareStatus({{6, 0x01}, {7, 0x55}}));
  answer();
  bool first = false, end = false;
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoLoadPaper(&first, &end)), kMultiFeed);
  EXPECT_EQ(opsSince(0), (std::vector<uint8_t>{0xF1, 0xC2, 0x31}));
  EXPECT_FALSE(end);
}

// A scanner that keeps saying "not ready" to the end-of-page check fails the
// load once the wait bound has passed (shortened here), before anything else.
TEST_F(Gorsk, PageEndCheckThatStaysNotReadyFailsAfterTheBound) {
  KRDevCtlSetWaitLimitMsForTest(300);
  open();
  // More answers than the bound allows (a check every 200 ms).
  for (int i = 0; i < 20; ++i) {
    answer(statusBlock(0x02));
    answerIn(senseReply(2, 0x04, 0x01));
  }
  bool first = false, end = false;
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoLoadPaperEx(&first, &end, nullptr, 0, nullptr, nullptr)),
            kKRDevErrNotGoodStatus);
  EXPECT_TRUE(consoleHas("Paper End Check and time is more than 120000"));
  EXPECT_FALSE(gorsk_->m_bPageEndConfirmed.load());
  const auto ops = opsSince(0);
  ASSERT_GE(ops.size(), 1u);
  EXPECT_LT(ops.size(), 10u);
  for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(ops[i], i % 2 == 0 ? 0xF1 : 0x03) << i;
  EXPECT_EQ(ops.back(), 0xF1) << "the bound ends the wait after a check";
}

// With LOG_MODE 1 the load of each sheet writes the page markers around the
// page counter; the plain load writes none.
TEST_F(Gorsk, PageMarkersInTheDeviceLog) {
  open();
  LOG_MODE = 1;
  g_nPageCount.store(3);
  const size_t start = commandLogText().size();
  answer();                    // check
  answerIn(hardwareStatus());  // status
  answer();                    // load
  bool first = false, end = false;
  ASSERT_EQ(gorsk_->DoLoadPaperEx(&first, &end, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(g_nPageCount.load(), 4);
  std::string added = commandLogText().substr(start);
  const size_t endScan = added.find("===================== EndScan(3) =====================");
  const size_t beginScan = added.find("===================== BeginScan(4) =====================");
  const size_t load = added.find("[Command] :  Paper Control");
  ASSERT_NE(endScan, std::string::npos) << added;
  ASSERT_NE(beginScan, std::string::npos) << added;
  EXPECT_LT(endScan, beginScan);
  ASSERT_NE(load, std::string::npos) << added;
  EXPECT_LT(beginScan, load) << "the markers come before the feed";

  // The first sheet: only its BeginScan.
  const size_t second = commandLogText().size();
  answer();
  first = true;
  ASSERT_EQ(gorsk_->DoLoadPaperEx(&first, &end, nullptr, 0, nullptr, nullptr), 0);
  added = commandLogText().substr(second);
  EXPECT_EQ(g_nPageCount.load(), 5);
  EXPECT_NE(added.find("BeginScan(5)"), std::string::npos) << added;
  EXPECT_EQ(added.find("EndScan("), std::string::npos) << added;

  // DoLoadPaper: no markers, no count.
  const size_t third = commandLogText().size();
  answer();
  answerIn(hardwareStatus());
  answer();
  first = false;
  ASSERT_EQ(gorsk_->DoLoadPaper(&first, &end), 0);
  EXPECT_EQ(g_nPageCount.load(), 5);
  EXPECT_EQ(commandLogText().substr(third).find("Scan("), std::string::npos);
}

// ---------------------------------------------------------------------------
// The button poll: occupancy changes post 'dcoc' once the power-off timer has
// been reset, sleep posts 'deas', a press while occupied is ignored.

class GorskButton : public Gorsk {
 protected:
  void SetUp() override {
    Gorsk::SetUp();
    open();
    controller_.m_DeviceCtl = gorsk_;
    controller_.m_bJobStarting.store(false);
    controller_.m_IsDeviceConnected.store(true);
    gorsk_->m_iDeviceOccupyStatus = 1;
    gorsk_->m_bBatchMode = true;
  }
  // One poll with the given status bytes 4, 6 and 16 (`then` scripts the
  // answers to the commands after the status): pressed, result.
  std::pair<bool, int> poll(uint8_t byte4, uint8_t byte6, uint8_t byte16, const std::function<void()>& then = {}) {
    answerIn(hardwareStatus({{4, byte4}, {6, byte6}, {16, byte16}}));
    if (then) then();
    bool pressed = true;
    const int rc = gorsk_->DoButtonDectect(&pressed);
    return {pressed, rc};
  }
  // The batch-mode pages sent since `from` frames (mode bytes).
  std::vector<uint8_t> batchModesSince(size_t from) const {
    std::vector<uint8_t> modes;
    const auto s = sent();
    for (size_t i = from; i + 1 < s.size(); ++i)
      if (s[i] == commandBlock({0x15, 0x10, 0, 0, 0x0C, 0}) && s[i + 1].size() == 12 && s[i + 1][4] == 0x2C)
        modes.push_back(s[i + 1][6]);
    return modes;
  }
  static void expectOccupancyNotice(const std::vector<Posted>& posted, bool connected) {
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, kr::devctl::kMonitorDeviceChangeOccupy);
    ASSERT_TRUE(posted[0].withInfo);
    KRDevValueMap expected;
    expected.setInt("HardWare Type", 16);
    expected.setInt("Device Connect", connected ? 1 : 0);
    expected.setInt("Occupy Status", 1);
    EXPECT_EQ(posted[0].info, expected);
  }
};

TEST_F(GorskButton, OccupationBeginsAndEndsWithNotices) {
  gorsk_->m_bPowerOffTimerReset = true;
  controller_.setResult("isMobileOccupy", 1);

  // Another user takes the scanner.
  auto [pressed, rc] = poll(0, 0, 0x40);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(pressed);
  EXPECT_TRUE(gorsk_->m_bOccupied);
  EXPECT_FALSE(gorsk_->m_bOccupiedByPC);
  EXPECT_FALSE(controller_.m_IsDeviceConnected.load()) << "slot 1 is occupied";
  expectOccupancyNotice(takePosted(), false);

  // Still occupied: nothing new; a press is ignored.
  std::tie(pressed, rc) = poll(0x21, 0, 0x40);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(pressed);
  EXPECT_TRUE(controller_.callsOf("scanClick").empty());
  EXPECT_FALSE(gorsk_->m_bLongPageScan.load());
  EXPECT_TRUE(takePosted().empty());

  // The holder leaves but the scan controller cannot take the scanner yet:
  // batch mode is forced, the occupancy stays and is seen again next time.
  controller_.setResult("checkCanDeviceAdd", 0);
  size_t before = sent().size();
  std::tie(pressed, rc) = poll(0, 0, 0x00, [this] { answerOut(); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(batchModesSince(before), std::vector<uint8_t>{6});
  EXPECT_TRUE(gorsk_->m_bOccupied);
  EXPECT_TRUE(takePosted().empty());
  EXPECT_EQ(controller_.callsOf("checkCanDeviceAdd").size(), 1u);

  // Now it can, with a job's batch begin owed: forced, then the plain command.
  controller_.setResult("checkCanDeviceAdd", 1);
  controller_.setResult("isMobileOccupy", 0);
  controller_.m_bJobStarting.store(true);
  gorsk_->m_bBatchMode = false;
  before = sent().size();
  std::tie(pressed, rc) = poll(0, 0, 0x00, [this] {
    answerOut();
    answerOut();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(batchModesSince(before), (std::vector<uint8_t>{6, 4}));
  EXPECT_FALSE(gorsk_->m_bOccupied);
  EXPECT_TRUE(controller_.m_IsDeviceConnected.load());
  expectOccupancyNotice(takePosted(), true);

  // The computer bit alone changing posts a notice without connection.
  std::tie(pressed, rc) = poll(0, 0, 0x20);
  EXPECT_TRUE(gorsk_->m_bOccupiedByPC);
  expectOccupancyNotice(takePosted(), false);
}

TEST_F(GorskButton, OccupationEndingWithAFailedBatchCommandReportsTheCheckedError) {
  gorsk_->m_bPowerOffTimerReset = true;
  gorsk_->m_bOccupied = true;
  controller_.setResult("checkCanDeviceAdd", 1);
  controller_.m_bJobStarting.store(true);
  gorsk_->m_bBatchMode = false;
  auto [pressed, rc] = poll(0x01, 0, 0x00, [this] {
    answerOut();                          // forced
    answerOut(statusBlock(0x02));         // the job's batch begin refused
    answerIn(senseReply(3, 0x80, 0x01));  // REQUEST SENSE of the check
  });
  EXPECT_EQ(static_cast<uint32_t>(rc), kKRDevErrPaperJam);
  EXPECT_FALSE(pressed) << "no button step after a failure";
  EXPECT_TRUE(controller_.callsOf("scanClick").empty());
  EXPECT_TRUE(consoleHas("Check error"));
  EXPECT_FALSE(gorsk_->m_bOccupied);
}

TEST_F(GorskButton, WithoutThePowerOffTimerResetNothingIsRecordedOrPosted) {
  gorsk_->m_bPowerOffTimerReset = false;
  auto [pressed, rc] = poll(0, 0x10, 0x40);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(gorsk_->m_bOccupied);
  EXPECT_TRUE(controller_.m_IsDeviceConnected.load());
  EXPECT_TRUE(takePosted().empty()) << "neither 'dcoc' nor 'deas'";
  EXPECT_TRUE(controller_.callsOf("checkCanDeviceAdd").empty());
}

TEST_F(GorskButton, OccupiedByAComputerForcesBatchModeAtEachPoll) {
  gorsk_->m_bOccupied = true;
  gorsk_->m_bOccupiedByPC = true;
  for (int i = 0; i < 2; ++i) {
    const size_t before = sent().size();
    EXPECT_EQ(poll(0, 0, 0x60, [this] { answerOut(); }).second, 0);
    EXPECT_EQ(batchModesSince(before), std::vector<uint8_t>{6});
  }
  EXPECT_TRUE(gorsk_->m_bBatchMode) << "the forced command leaves the mode";
}

TEST_F(GorskButton, PressAndSleepAndNoDeviceLogRecords) {
  LOG_MODE = 1;
  const size_t logStart = commandLogText().size();
  struct Case {
    const char* name;
    bool timerReset;
    uint8_t byte4, byte6;
    bool pressed, longPage, sleepNotice;
  };
  const Case cases[] = {
      {"idle", true, 0x00, 0x00, false, false, false},
      {"long-page press", true, 0x21, 0x00, true, true, false},
      {"press", true, 0x01, 0x10, true, false, false},
      {"asleep", true, 0x00, 0x10, false, false, true},
      {"asleep before the timer reset", false, 0x00, 0x10, false, false, false},
  };
  size_t clicks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gorsk_->m_bPowerOffTimerReset = c.timerReset;
    gorsk_->m_bLongPageScan.store(!c.longPage && c.pressed);
    auto [pressed, rc] = poll(c.byte4, c.byte6, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pressed, c.pressed);
    if (c.pressed) {
      ++clicks;
      EXPECT_EQ(gorsk_->m_bLongPageScan.load(), c.longPage);
    }
    const auto calls = controller_.callsOf("scanClick");
    ASSERT_EQ(calls.size(), clicks);
    if (c.pressed) {
      EXPECT_EQ(calls.back().args[0].value<quintptr>(), reinterpret_cast<quintptr>(static_cast<KRDevCtl*>(gorsk_)));
    }
    const auto posted = takePosted();
    if (c.sleepNotice) {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].code, kr::devctl::kMonitorDevSleep);
      EXPECT_FALSE(posted[0].withInfo);
    } else {
      EXPECT_TRUE(posted.empty());
    }
  }
  EXPECT_EQ(commandLogText().size(), logStart) << "the poll writes no device-log records";
}

// ---------------------------------------------------------------------------
// The image data's failure path reads the 32-byte status, whose open cover
// names the failure.

TEST_F(Gorsk, ImageDataFailureReadsTheHardwareStatus) {
  open();
  answer(statusBlock(0x18));              // readiness: reservation conflict
  answerIn(hardwareStatus({{3, 0x20}}));  // the cover is open
  char* front = reinterpret_cast<char*>(1);
  char* back = nullptr;
  unsigned long frontSize = 9, backSize = 9;
  EXPECT_EQ(static_cast<uint32_t>(gorsk_->DoGetImageData(&front, &frontSize, &back, &backSize)), kKRDevErrCoverOpen);
  EXPECT_EQ(front, nullptr);
  EXPECT_EQ(frontSize, 0u);
  EXPECT_EQ(opsSince(0), (std::vector<uint8_t>{0xF1, 0xC2})) << "the readiness check, then the status";
  EXPECT_EQ(cdbs().back(), (Bytes{0xC2, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}));
}

}  // namespace
