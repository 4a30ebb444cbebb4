// The Rell and Pask controllers over the fake bus: window table and SET
// WINDOW frames, property checks, mode pages and the pre-read mode, identity,
// colour profiles, the page-length adjustment, the automatic-size crop (real
// images through the image framework), the A3 carrier-sheet test, Pask's
// hardware status, button, paper load and its binding of the duplex loop,
// and the pacing that neither model does. Frames are compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "KRDevCtlHodaTestSupport.h"
#include "KRDevCtlPageMaker.h"
#include "KRDevCtlPask.h"
#include "KRDevCtlRell.h"
#include "KRDevErrorCodes.h"

namespace {

using hodatest::Bytes;
using hodatest::commandBlock;
using hodatest::senseReply;
using hodatest::statusBlock;

// "12 ab .." into bytes (spaces ignored).
Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
uint32_t be32At(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The family's models with their pacing wait counted instead of slept.
template <class Base>
class Counted : public Base {
 public:
  int delays = 0;

 protected:
  int DelayUntil(uint64_t) override {
    ++delays;
    return 0;
  }
};
using TestRell = Counted<KRDevCtlRell>;
using TestPask = Counted<KRDevCtlPask>;

class RellPask : public hodatest::Hoda {
 protected:
  void SetUp() override {
    Hoda::SetUp();
    rell_ = install(std::make_unique<TestRell>());
    pask_ = std::make_unique<TestPask>();
    pask_->m_pobjKRUSBDriver = &usb_;
    pask_->SetDeviceType(15);
    for (KR_SCAN_SETTINGS* s : {&rell_->GetScanSettings(), &pask_->GetScanSettings()}) {
      s->SCAN_FACE = 1;
      s->SCAN_RES_X = s->SCAN_RES_Y = 300;
      s->PAGES_SIZE_CODE = 1;
    }
  }
  void TearDown() override {
    pask_.reset();
    Hoda::TearDown();
  }
  void open() {
    Hoda::open();
    pask_->m_bDeviceOpened.store(true);
  }

  // A 12-byte hardware status with bytes 3, 4, 6 and 7 given.
  static Bytes hardwareStatus(uint8_t b3, uint8_t b4, uint8_t b6, uint8_t b7) {
    Bytes b(12, 0);
    b[3] = b3;
    b[4] = b4;
    b[6] = b6;
    b[7] = b7;
    return b;
  }
  // A MODE SELECT's command block and parameter list (12 bytes) for an 8-byte page.
  static std::vector<Bytes> modeSelect(const Bytes& page) {
    return {commandBlock({0x15, 0x10, 0, 0, 0x0C, 0}), concat({Bytes(4, 0), page})};
  }
  // The SET PRE READMODE command block and its 32 bytes.
  static std::vector<Bytes> preRead(uint16_t resX, uint16_t resY, uint32_t width, uint32_t length) {
    const std::string name = "SET PRE READMODE";
    return {commandBlock({0x1D, 0, 0, 0, 0x20, 0}),
            concat({Bytes(name.begin(), name.end()),
                    {static_cast<uint8_t>(resX >> 8), static_cast<uint8_t>(resX), static_cast<uint8_t>(resY >> 8),
                     static_cast<uint8_t>(resY)},
                    be32(width), be32(length), {5, 0, 0, 0}})};
  }

  TestRell* rell_ = nullptr;
  std::unique_ptr<TestPask> pask_;
};

// ---------------------------------------------------------------------------
// SET WINDOW: one face, code 1 at 300 x 300 dpi, as the window descriptor's
// layout gives it.

TEST_F(RellPask, SetWindowOneFaceA4At300Dpi) {
  open();
  answerOut();
  ASSERT_EQ(rell_->DoSetWindowInfo(), 0);
  const auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], commandBlock(hex("24 00 00 00 00 00 00 00 48 00")));
  const Bytes expected = hex(
      "00 00 00 00 00 00 00 40"                          // header: one 64-byte descriptor
      "00 00 01 2C 01 2C 00 00 00 00 00 00 00 00"        // front, 300 x 300 dpi, at 0,0
      "00 00 26 C1 00 00 36 D0"                          // 9921 x 14032
      "00 00 00 05 08 00 00 00 00 00 81 05 00 00 00 00"  // colour, 8 bits, compression 0x81 / 5
      "00 00 C1 80 01 05 00 00 00 00 00 00 00 00 00 C0"  // vendor bytes 40-53
      "00 00 26 C1 00 00 36 D0 00 00");                  // paper 9921 x 14032
  EXPECT_EQ(s[1], expected);
  EXPECT_TRUE(rell_->m_bSkipCarrierJudge) << "a fixed size judges no carrier sheet";
}

// The window table by page-size code, every face choice, and the codes the
// table refuses before anything is sent.
TEST_F(RellPask, WindowTableAndRefusedCodes) {
  open();
  struct Case {
    uint32_t code;
    uint32_t width, length;
    bool automatic;
  };
  const Case cases[] = {
      {1, 9921, 14032, false},     {2, 8598, 12142, false},      {3, 10200, 13200, false},
      {4, 10200, 16800, false},    {5, 6992, 9921, false},       {7, 6047, 8598, false},
      {13, 4961, 6992, false},     {52, 4724, 6992, false},      {53, 10448, 4252, false},
      {32822, 10448, 4252, false}, {32769, 10448, 17628, true},  {32771, 10448, 41424, true},
      {32770, 10200, 6600, false},  // custom 8.5 x 5.5 in
  };
  KR_SCAN_SETTINGS& s = rell_->GetScanSettings();
  s.CUST_PAGE_WIDTH = 8.5;
  s.CUST_PAGE_LENGTH = 5.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    s.PAGES_SIZE_CODE = c.code;
    const size_t before = sent().size();
    answerOut();
    ASSERT_EQ(rell_->DoSetWindowInfo(), 0);
    const Bytes data = sent().at(before + 1);
    ASSERT_EQ(data.size(), 72u);
    EXPECT_EQ(be32At(data, 8 + 14), c.width);
    EXPECT_EQ(be32At(data, 8 + 18), c.length);
    EXPECT_EQ(be32At(data, 8 + 54), c.width);
    EXPECT_EQ(be32At(data, 8 + 58), c.length);
    EXPECT_EQ(rell_->m_bSkipCarrierJudge, !c.automatic);
  }

  // Faces: the back alone, both (front then back), and none for another value.
  s.PAGES_SIZE_CODE = 1;
  struct FaceCase {
    uint8_t face;
    std::vector<uint8_t> ids;
  };
  for (const FaceCase& f : {FaceCase{2, {0x80}}, FaceCase{3, {0x00, 0x80}}, FaceCase{0, {}}, FaceCase{4, {}}}) {
    SCOPED_TRACE(int(f.face));
    s.SCAN_FACE = f.face;
    const size_t before = sent().size();
    if (!f.ids.empty()) answerOut();
    ASSERT_EQ(rell_->DoSetWindowInfo(), 0);
    const auto out = sent();
    if (f.ids.empty()) {
      EXPECT_EQ(out.size(), before);
      continue;
    }
    const Bytes& data = out.at(before + 1);
    ASSERT_EQ(data.size(), 8 + 64 * f.ids.size());
    EXPECT_EQ(out.at(before)[19 + 8], data.size());
    for (size_t i = 0; i < f.ids.size(); ++i) EXPECT_EQ(data[8 + 64 * i], f.ids[i]);
  }

  s.SCAN_FACE = 3;
  const size_t before = transfers().size();
  for (uint32_t code : {0u, 6u, 32823u, 32824u, 32772u}) {
    s.PAGES_SIZE_CODE = code;
    EXPECT_EQ(static_cast<uint32_t>(rell_->DoSetWindowInfo()), kKRDevErrPageSize) << code;
  }
  EXPECT_EQ(transfers().size(), before) << "a refused code sends nothing";
  EXPECT_TRUE(consoleHas("Page size error"));
}

// ---------------------------------------------------------------------------
// Property checks of both models: the custom page's limits differ (length
// 34 in and 20400 lines for Rell, 34.52 in and 20712 lines for Pask), the rest
// is shared.

TEST_F(RellPask, PropertyChecksOfBothModels) {
  auto valid = [] {
    KR_SCAN_SETTINGS s{};
    s.SCAN_FACE = 3;
    s.SCAN_RES_X = s.SCAN_RES_Y = 300;
    s.PAGES_SIZE_CODE = 32770;
    s.CUST_PAGE_WIDTH = 8.5;
    s.CUST_PAGE_LENGTH = 11;
    return s;
  };
  constexpr uint32_t kSize = 0xD004001B;
  struct Case {
    const char* name;
    void (*change)(KR_SCAN_SETTINGS&);
    uint32_t rell, pask;
  };
  const Case cases[] = {
      {"valid", [](KR_SCAN_SETTINGS&) {}, 0, 0},
      {"widest custom", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_WIDTH = 8.706666666666667; }, 0, 0},
      {"custom too wide", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_WIDTH = 8.71; }, kSize, kSize},
      {"34 in", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 34; }, 0, 0},
      {"34.5 in", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 34.5; }, kSize, 0},
      {"34.52 in at 600 dpi", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 34.52, s.SCAN_RES_Y = 600; }, kSize, 0},
      {"34.53 in", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 34.53; }, kSize, kSize},
      {"34 in at 600 dpi", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 34, s.SCAN_RES_Y = 600; }, 0, 0},
      {"widest custom at 600 dpi",
       [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_WIDTH = 8.706666666666667, s.SCAN_RES_X = 600; }, 0, 0},
      {"too few dots", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_WIDTH = 0.02; }, kSize, kSize},
      {"no line", [](KR_SCAN_SETTINGS& s) { s.CUST_PAGE_LENGTH = 0.001; }, kSize, kSize},
      {"other code not checked", [](KR_SCAN_SETTINGS& s) { s.PAGES_SIZE_CODE = 1, s.CUST_PAGE_LENGTH = 99; }, 0, 0},
      {"mixed 2", [](KR_SCAN_SETTINGS& s) { s.MIXEDPAPERSIZE_SUPPORT = 2; }, 0, 0},
      {"mixed 3", [](KR_SCAN_SETTINGS& s) { s.MIXEDPAPERSIZE_SUPPORT = 3; }, 0xD0040034, 0xD0040034},
      {"face 0", [](KR_SCAN_SETTINGS& s) { s.SCAN_FACE = 0; }, 0xD0040025, 0xD0040025},
      {"x 601", [](KR_SCAN_SETTINGS& s) { s.SCAN_RES_X = 601; }, 0xD004001C, 0xD004001C},
      {"y 0", [](KR_SCAN_SETTINGS& s) { s.SCAN_RES_Y = 0; }, 0xD004001D, 0xD004001D},
      {"colour 4", [](KR_SCAN_SETTINGS& s) { s.COLOR_MODE = 4; }, 0xD004001E, 0xD004001E},
      {"gamma 2", [](KR_SCAN_SETTINGS& s) { s.GAMMA_CONV_TYPE = 2; }, 0xD0040020, 0xD0040020},
      {"blank 2", [](KR_SCAN_SETTINGS& s) { s.BLANK_SKIP = 2; }, 0xD0040021, 0xD0040021},
      {"direction 2", [](KR_SCAN_SETTINGS& s) { s.DIRECTION_ADJUST = 2; }, 0xD004002A, 0xD004002A},
      {"inclination 2", [](KR_SCAN_SETTINGS& s) { s.INCLINATION_ADJUST = 2; }, 0xD0040022, 0xD0040022},
      {"compress 2", [](KR_SCAN_SETTINGS& s) { s.COMPRESS_TYPE = 2; }, 0xD0040023, 0xD0040023},
      {"first failure decides", [](KR_SCAN_SETTINGS& s) { s.MIXEDPAPERSIZE_SUPPORT = 9, s.COLOR_MODE = 9; }, 0xD0040034,
       0xD0040034},
  };
  for (const Case& c : cases) {
    KR_SCAN_SETTINGS s = valid();
    c.change(s);
    rell_->GetScanSettings() = s;
    pask_->GetScanSettings() = s;
    EXPECT_EQ(static_cast<uint32_t>(rell_->DoCheckPropList()), c.rell) << "Rell: " << c.name;
    EXPECT_EQ(static_cast<uint32_t>(pask_->DoCheckPropList()), c.pask) << "Pask: " << c.name;
  }
  EXPECT_TRUE(transfers().empty());
}

// ---------------------------------------------------------------------------
// Mode pages: Rell sends 3C and 38; Pask the pre-read mode, 3C, 38, 35 and 3A,
// and for hardware type 16 only 3C, 35 and 3A.

TEST_F(RellPask, ModePagesByModelCodeAndMixedSizes) {
  open();
  struct Case {
    const char* name;
    bool pask;
    uint8_t hardwareType;
    uint32_t code;
    uint8_t mixed;
    std::vector<std::vector<Bytes>> frames;
  };
  const Bytes duplexPage = hex("35 06 00 81 00 00 00 00");
  const Bytes feedPage = hex("3A 06 C0 00 00 00 00 00");
  const Case cases[] = {
      {"Rell A4", false, 12, 1, 0,
       {modeSelect(hex("3C 06 00 00 00 80 00 00")), modeSelect(hex("38 06 89 00 00 00 00 00"))}},
      {"Rell card", false, 12, 53, 2,
       {modeSelect(hex("3C 06 00 80 00 80 00 00")), modeSelect(hex("38 06 89 00 00 00 00 00"))}},
      {"Rell automatic", false, 12, 32769, 1,
       {modeSelect(hex("3C 06 00 80 00 C0 00 00")), modeSelect(hex("38 06 80 00 00 00 00 00"))}},
      // Only 32769 gets the automatic bits in this class: 32771 keeps 0x80 in byte 5.
      {"Rell long automatic", false, 12, 32771, 0,
       {modeSelect(hex("3C 06 00 00 00 80 00 00")), modeSelect(hex("38 06 89 00 00 00 00 00"))}},
      {"Pask long automatic", true, 15, 32771, 2,
       {preRead(300, 300, 10448, 42360), modeSelect(hex("3C 06 00 80 00 C0 00 00")),
        modeSelect(hex("38 06 D0 00 00 00 00 00")), modeSelect(duplexPage), modeSelect(feedPage)}},
      {"Pask card", true, 14, 53, 1,
       {preRead(300, 300, 10448, 4252), modeSelect(hex("3C 06 00 80 00 80 00 00")),
        modeSelect(hex("38 06 80 00 00 00 00 00")), modeSelect(duplexPage), modeSelect(feedPage)}},
      {"Pask type 16", true, 16, 1, 2,
       {modeSelect(hex("3C 06 00 00 00 80 00 00")), modeSelect(duplexPage), modeSelect(feedPage)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRDevCtlHoda* model = c.pask ? static_cast<KRDevCtlHoda*>(pask_.get()) : rell_;
    model->SetDeviceType(c.hardwareType);
    model->GetScanSettings().PAGES_SIZE_CODE = c.code;
    model->GetScanSettings().MIXEDPAPERSIZE_SUPPORT = c.mixed;
    std::vector<Bytes> expected;
    for (const auto& f : c.frames) {
      answerOut();
      expected.insert(expected.end(), f.begin(), f.end());
    }
    const size_t before = sent().size();
    ASSERT_EQ(model->DoScanModeSetting(), 0);
    const auto out = sent();
    EXPECT_EQ(std::vector<Bytes>(out.begin() + static_cast<std::ptrdiff_t>(before), out.end()), expected);
  }

  // The first failing page ends the setting: a refused pre-read sends nothing at all.
  pask_->SetDeviceType(15);
  pask_->GetScanSettings().PAGES_SIZE_CODE = 6;
  const size_t before = transfers().size();
  EXPECT_EQ(static_cast<uint32_t>(pask_->DoScanModeSetting()), kKRDevErrPageSize);
  EXPECT_EQ(transfers().size(), before);
  EXPECT_TRUE(consoleHas("SetPreReadMode failed"));
}

// Pask's commands refuse the pre-read code 6 and the mode page 0x2C with
// nothing sent; its MODE SELECT takes the pages the family base does not.
TEST_F(RellPask, PaskRefusesPreReadCodeAndModePageBeforeSending) {
  open();
  pask_->GetScanSettings().PAGES_SIZE_CODE = 6;
  EXPECT_EQ(static_cast<uint32_t>(pask_->DoSetPreReadMode()), kKRDevErrPageSize);
  const Bytes page2C = hex("2C 06 04 00 00 00 00 00");
  EXPECT_EQ(static_cast<uint32_t>(pask_->ModeSelect(reinterpret_cast<const char*>(page2C.data()))),
            kKRDevErrPageModeType);
  EXPECT_TRUE(transfers().empty());

  // The pre-read frame of a custom page, 200 x 150 dpi: 8.5 x 5.5 in.
  KR_SCAN_SETTINGS& s = pask_->GetScanSettings();
  s.PAGES_SIZE_CODE = 32770;
  s.CUST_PAGE_WIDTH = 8.5;
  s.CUST_PAGE_LENGTH = 5.5;
  s.SCAN_RES_X = 200;
  s.SCAN_RES_Y = 150;
  answerOut();
  ASSERT_EQ(pask_->DoSetPreReadMode(), 0);
  EXPECT_EQ(sent(), preRead(200, 150, 10200, 6600));

  // 0x3A and 0x39 (10 bytes) go out; the family base refuses 0x3A.
  const Bytes page3A = hex("3A 06 C0 00 00 00 00 00");
  const Bytes page39 = hex("39 08 01 02 03 04 05 06 07 08");
  answerOut();
  answerOut();
  ASSERT_EQ(pask_->ModeSelect(reinterpret_cast<const char*>(page3A.data())), 0);
  ASSERT_EQ(pask_->ModeSelect(reinterpret_cast<const char*>(page39.data())), 0);
  const auto out = sent();
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[3], concat({Bytes(4, 0), page3A}));
  EXPECT_EQ(out[4], commandBlock({0x15, 0x10, 0, 0, 0x0E, 0}));
  EXPECT_EQ(out[5], concat({Bytes(4, 0), page39}));
  EXPECT_EQ(static_cast<uint32_t>(pask_->KRDevCtlHoda::ModeSelect(reinterpret_cast<const char*>(page3A.data()))),
            kKRDevErrPageModeType);

  // A device that is not created: refused, nothing sent.
  pask_->m_bDeviceOpened.store(false);
  const size_t before = transfers().size();
  EXPECT_EQ(static_cast<uint32_t>(pask_->ModeSelect(reinterpret_cast<const char*>(page3A.data()))), kKRDevErrNotOpened);
  EXPECT_EQ(transfers().size(), before);
}

// Pask's own commands name their failed phases in their own words, with the
// family's phase codes; the pre-read mode is sent without a created device.
TEST_F(RellPask, PaskCommandsLogTheirOwnPhaseFailures) {
  const KRUSBResult failed = KRUSBResult::of(KRUSBStatus::PipeStalled);
  enum Command { kModeSelect, kHardwareStatus, kPreRead };
  struct Case {
    Command command;
    int failingTransfer;  // 0 command block, 1 data phase, 2 status block
    uint32_t result;
    const char* console;
  };
  const Case cases[] = {
      {kModeSelect, 0, kKRDevErrSendCommand, "Sending command to device failed"},
      {kModeSelect, 1, kKRDevErrSendData, "Sending data to device failed"},
      {kModeSelect, 2, kKRDevErrReceiveStatus, "It's failed to receive status byte"},
      {kHardwareStatus, 0, kKRDevErrSendCommand, "RawWriteCommand failed"},
      {kHardwareStatus, 1, kKRDevErrReceiveData, "RawReadData failed"},
      {kHardwareStatus, 2, kKRDevErrReceiveStatus, "RawReadStatus failed"},
      {kPreRead, 0, kKRDevErrSendCommand, "RawWriteCommand failed"},
      {kPreRead, 1, kKRDevErrSendData, "RawWriteData failed"},
      {kPreRead, 2, kKRDevErrReceiveStatus, "ReadReadStatus failed"},
  };
  const Bytes page3A = hex("3A 06 C0 00 00 00 00 00");
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    // Only ModeSelect and GetHardwareStatus look at the device-created flag.
    pask_->m_bDeviceOpened.store(c.command != kPreRead);
    pask_->m_ulLastUSBError.store(0);
    for (int i = 0; i < c.failingTransfer; ++i) bus_->script(i == 1 && c.command == kHardwareStatus
                                                                 ? kr::test::FakeAnswer{KRUSBResult::success(), Bytes(12, 0)}
                                                                 : kr::test::FakeAnswer{});
    bus_->script({failed, {}});
    KRPask_HARDWARE_STATUS status;
    const int rc = c.command == kModeSelect     ? pask_->ModeSelect(reinterpret_cast<const char*>(page3A.data()))
                   : c.command == kHardwareStatus ? pask_->GetHardwareStatus(&status)
                                                  : pask_->DoSetPreReadMode();
    EXPECT_EQ(static_cast<uint32_t>(rc), c.result);
    EXPECT_EQ(pask_->m_ulLastUSBError.load(), kKRDevErrGeneral);
    EXPECT_TRUE(consoleHas(c.console));
    usb_.CloseDevice();  // a stall halts the fake's pipe for good: start over
    ASSERT_EQ(usb_.OpenDevice(), 0);
  }
  // The base's wording is not used for these commands.
  EXPECT_FALSE(consoleHas("Sending data to device (out) failed"));
  EXPECT_FALSE(consoleHas("Receiving data (in) failed"));
  EXPECT_FALSE(consoleHas("Receiving status byte failed"));
  EXPECT_FALSE(consoleHas("Device not created"));
}

// ---------------------------------------------------------------------------
// Identity by the transport's product identifier; the Pask family's first
// identifier is taken whatever its product field says.

TEST_F(RellPask, IdentityOfTheRellAndPaskProducts) {
  open();
  struct Case {
    bool pask;
    uint16_t product;
    std::string vendor, text;
    uint32_t result;
  };
  const Case cases[] = {
      {false, kKRProductIdRellM, "TARVANE ", "Korrivan Rell   ", 0},
      {false, kKRProductIdRellM2, "TARVANE ", "Korrivan RellM  ", 0},
      {false, kKRProductIdVundM, "TARVANE ", "Korrivan Vund   ", 0},
      {false, kKRProductIdVundM2, "TARVANE ", "Korrivan VundM  ", 0},
      {false, kKRProductIdRellM, "TARVANE ", "Korrivan RellM  ", kKRDevErrProductIdentity},
      {false, kKRProductIdDweftMi, "TARVANE ", "Korrivan Dwefti ", kKRDevErrProductIdentity},
      {false, kKRProductIdVundM, std::string("TARVANE\0", 8), "Korrivan Vund   ", kKRDevErrVendorIdentity},
      {true, kKRProductIdDweftM, "TARVANE ", "Anything at all ", 0},
      {true, kKRProductIdDweftMi, "TARVANE ", "Korrivan Dwefti ", 0},
      {true, kKRProductIdDweftMi, "TARVANE ", "Korrivan Dweft  ", kKRDevErrProductIdentity},
      {true, kKRProductIdPask3, "TARVANE ", "Korrivan Dweft  ", 0},
      {true, kKRProductIdPask3, "TARVANE ", "Korrivan Dwefti ", kKRDevErrProductIdentity},
      {true, kKRProductIdRellM, "TARVANE ", "Korrivan Rell   ", kKRDevErrProductIdentity},
      {true, kKRProductIdDweftM, "TARVANX ", "Korrivan Dweft  ", kKRDevErrVendorIdentity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.pask ? "Pask " : "Rell ") + c.text + " " + std::to_string(c.product));
    KRDevCtlHoda* model = c.pask ? static_cast<KRDevCtlHoda*>(pask_.get()) : rell_;
    std::memset(model->GetScanSettings().FIRMWARE_REVISION, 0, 5);
    usb_.m_usProductID = c.product;
    answerIn(hodatest::inquiry(c.vendor, c.text, "0B07"));
    EXPECT_EQ(static_cast<uint32_t>(model->DoCheckDeviceCondition()), c.result);
    EXPECT_STREQ(model->GetScanSettings().FIRMWARE_REVISION, c.result == 0 ? "0B07" : "");
  }
}

// Set-up names each family's colour profile, and Initialize builds the colour
// world from the staged one; device creation only tells the scanner the date.
TEST_F(RellPask, ProfilesAndDeviceCreation) {
  std::string profile;
  ASSERT_EQ(rell_->DoInitailize(&profile), 0);
  EXPECT_EQ(profile, "Korrivan Rell.icm");
  EXPECT_NE(rell_->m_pCSGammaLUT, nullptr) << "the family's gamma tables are read";
  ASSERT_EQ(pask_->DoInitailize(&profile), 0);
  EXPECT_EQ(profile, "Korrivan Dweft.icm");
  for (bool pask : {false, true}) {
    std::unique_ptr<KRDevCtlHoda> fresh =
        pask ? std::unique_ptr<KRDevCtlHoda>(new KRDevCtlPask) : std::unique_ptr<KRDevCtlHoda>(new KRDevCtlRell);
    ASSERT_EQ(fresh->Initialize(&usb_), 0) << pask;
    EXPECT_NE(fresh->GetDeviceColorWorld(), nullptr) << pask;
  }

  open();
  answerOut();
  ASSERT_EQ(rell_->DoCreateDevice(), 0);
  const auto out = sent();
  ASSERT_EQ(out.size(), 2u) << "no correction values, no offsets";
  EXPECT_EQ(out[0], commandBlock({0x1D, 0, 0, 0, 0x14, 0}));
  EXPECT_EQ(std::string(out[1].begin(), out[1].begin() + 16), "FIRST READ DATE ");
}

// ---------------------------------------------------------------------------
// The paper-path check before a scan: the hardware status, then the sense.

TEST_F(RellPask, ADFCheckReadsTheHardwareStatusThenTheSense) {
  open();
  struct Case {
    const char* name;
    uint8_t statusOfStatus;
    Bytes sense;
    uint32_t result;
    std::vector<uint8_t> ops;
  };
  const Case cases[] = {
      {"no paper", 0, senseReply(0x3, 0x80, 0x03), kKRDevErrNoPaper, {0xC2, 0x03}},
      {"not ready counts as ready", 0, senseReply(0x2, 0x04, 0x01), 0, {0xC2, 0x03}},
      {"status read fails", 0x08, {}, kKRDevErrNotGoodStatus, {0xC2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = opcodes().size();
    answerIn(Bytes(12, 0), statusBlock(c.statusOfStatus));
    if (!c.sense.empty()) answerIn(c.sense);
    EXPECT_EQ(static_cast<uint32_t>(rell_->DoADFCheck()), c.result);
    const auto ops = opcodes();
    EXPECT_EQ(std::vector<uint8_t>(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end()), c.ops);
    EXPECT_EQ(cdbs().at(before), hex("C2 00 00 00 00 00 00 00 0C 00"));
  }
}

// ---------------------------------------------------------------------------
// The page length after each page: image information for 53, 32769 and
// 32771 on the first page (53 snapped), a card measured again on later pages
// (a wide card set back to 53 first), the paper length otherwise.

TEST_F(RellPask, PageAdjustmentReadsAndSnapsThePageLength) {
  open();
  struct Case {
    const char* name;
    bool firstPage;
    bool imageInfoBefore;  // m_bPatchJPEGHeight before the call
    uint8_t face;
    uint32_t code;
    uint32_t lines;        // what the scanner reports
    uint8_t readType;      // READ data type: 0x80 image information, 0x81 paper length
    uint32_t codeAfter;
    uint32_t windowLengthAfter;  // 0: not snapped
  };
  const Case cases[] = {
      {"card nearer 90 mm", true, false, 1, 53, 1000, 0x80, 53, 4251},
      {"card nearer 55 mm", true, false, 3, 53, 700, 0x80, 32822, 2598},
      {"automatic not snapped", true, false, 1, 32769, 3000, 0x80, 32769, 0},
      {"long automatic, back face", true, false, 2, 32771, 9000, 0x80, 32771, 0},
      {"fixed size: paper length", true, true, 1, 1, 3508, 0x81, 1, 0},
      {"later wide card set back to 53", false, true, 1, 32822, 1000, 0x80, 53, 4251},
      {"later wide card stays wide", false, true, 1, 32822, 700, 0x80, 32822, 2598},
      {"later automatic", false, true, 1, 32769, 3000, 0x80, 32769, 0},
      {"later page without image information", false, false, 3, 32769, 3000, 0x81, 32769, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KR_SCAN_SETTINGS& s = rell_->GetScanSettings();
    s.SCAN_FACE = c.face;
    s.PAGES_SIZE_CODE = c.code;
    rell_->m_bPatchJPEGHeight = c.imageInfoBefore;
    rell_->m_stWindowInfo.ulLength = rell_->m_stWindowInfo.ulPaperLength = 0;
    Bytes reply;
    if (c.readType == 0x80) {
      reply = Bytes(24, 0);
      const Bytes l = be32(c.lines);
      std::copy(l.begin(), l.end(), reply.begin() + 12);
    } else {
      reply = Bytes(8, 0);
      reply[4] = static_cast<uint8_t>(c.lines >> 8);
      reply[5] = static_cast<uint8_t>(c.lines);
    }
    answerIn(reply);
    const size_t before = cdbs().size();
    KR_IMAGEDATA_INFO info = {};
    ASSERT_EQ(rell_->DoAdjustmentAfterPageScan(c.firstPage, &info), 0);
    ASSERT_EQ(cdbs().size(), before + 1) << "one READ";
    const Bytes cdb = cdbs().back();
    EXPECT_EQ(cdb[2], c.readType);
    EXPECT_EQ(cdb[5], c.face == 2 ? 0x80 : 0x00);
    EXPECT_EQ(info.ulLength, c.lines);
    EXPECT_EQ(rell_->m_bPatchJPEGHeight, c.readType == 0x80);
    EXPECT_EQ(s.PAGES_SIZE_CODE, c.codeAfter);
    EXPECT_EQ(rell_->m_stWindowInfo.ulLength, c.windowLengthAfter);
  }
}

// ---------------------------------------------------------------------------
// The automatic-size crop of one face at 300 dpi through the image framework:
// the output's size, and where the face's pixels landed (the left edge).

// Every case table names its rows: print the name for a failing row.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct CropCase {
  const char* name;
  uint32_t code;
  bool carrier;
  bool fixedSize;
  uint32_t width, height;  // the face
  KRHoda_OPTION_PARAMS option;
  uint32_t wantWidth, wantHeight;
  int wantLeft;  // face column 0 is output column -wantLeft
};

class RellCrop : public RellPask, public ::testing::WithParamInterface<CropCase> {};

TEST_P(RellCrop, CropsTheFaceAsTheModelComputesIt) {
  const CropCase& c = GetParam();
  const std::vector<uint8_t> jpeg = kr::test::KRDocumentPageJpeg(c.width, c.height, 300, 3);
  ImageDescriptionHandle desc = nullptr;
  KRIMG* img = nullptr;
  ASSERT_EQ(KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &desc, &img, 300), 0);
  KRIMG* original = nullptr;
  ImageDescriptionHandle originalDesc = nullptr;
  ASSERT_EQ(KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &originalDesc, &original, 300), 0);

  rell_->GetScanSettings().PAGES_SIZE_CODE = c.code;
  rell_->m_bSkipCarrierJudge = c.fixedSize;
  rell_->m_bCarrierSheet = c.carrier;
  KRHoda_OPTION_PARAMS option = c.option;
  KR_IMAGE_PARAMS params{};
  params.usResX = params.usResY = 300;
  params.ucColorMode = 1;
  params.pOption = &option;
  ASSERT_EQ(rell_->DoSingleFacePreProcess(&img, desc, true, &params), 0);

  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->ulWidth, c.wantWidth);
  EXPECT_EQ(img->ulHeight, c.wantHeight);
  EXPECT_EQ(static_cast<uint32_t>((*desc)->width), c.wantWidth);
  EXPECT_EQ(static_cast<uint32_t>((*desc)->height), c.wantHeight);
  // A row through the text: each face pixel that landed in the output is there, unchanged.
  const uint32_t y = c.height / 4;
  const size_t bpp = img->usDepth / 8;
  ASSERT_EQ(bpp, 3u);
  const long first = std::max<long>(0, c.wantLeft), last = std::min<long>(c.width, c.wantLeft + c.wantWidth);
  ASSERT_LT(first, last);
  for (long x = first; x < last; x += 7) {
    const uint8_t* in = original->pucData + y * original->ulRowBytes + x * bpp;
    const uint8_t* out = img->pucData + y * img->ulRowBytes + (x - c.wantLeft) * bpp;
    ASSERT_EQ(std::memcmp(in, out, bpp), 0) << "column " << x;
  }
  KrSvcDisposeKRIMG(img);
  KrSvcDisposeKRIMG(original);
  KrSvcDisposeHandle(desc);
  KrSvcDisposeHandle(originalDesc);
}

// At 300 dpi the sleeve is 2592 pixels wide (220 mm, 2598 rounded down to a
// multiple of 8) and 3952 lines long (335 mm); other codes add 72 (6.5 mm).
INSTANTIATE_TEST_SUITE_P(
    Faces, RellCrop,
    ::testing::Values(
        CropCase{"CardCarrierSheet", 53, true, true, 2800, 3990, {}, 2592, 3952, 104},
        CropCase{"AutomaticCarrierSheet", 32769, true, false, 2800, 3990, {}, 2592, 3990, 104},
        CropCase{"NarrowAutomaticCarrierSheetKeepsItsWidth", 32771, true, false, 600, 800, {}, 600, 800, 0},
        CropCase{"NarrowCardCarrierSheetIsCentredAnyway", 32822, true, true, 600, 800, {}, 2592, 800, -996},
        CropCase{"CardFromTheOptionBlock", 53, false, true, 600, 800, {1, 500, 305, {}, {}}, 500, 304, 50},
        CropCase{"CardWithoutFixedSizeLosesTheMargin", 32822, false, false, 600, 800, {1, 500, 400, {}, {}}, 500, 384,
                 50},
        CropCase{"CardLengthNotRounded", 53, false, true, 600, 800, {0, 500, 305, {}, {}}, 500, 305, 50},
        CropCase{"OtherCodeTakesTheBlocksLength", 1, false, true, 600, 800, {1, 2480, 501, {}, {}}, 600, 496, 0},
        CropCase{"OtherCodeNeverGrows", 1, false, true, 600, 800, {0, 0, 900, {}, {}}, 600, 800, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RellPask, A3CarrierSheetSizeOnlyForLongAutomaticPages) {
  struct Case {
    uint32_t code;
    uint16_t dpi;
    unsigned long length;
    bool want;
  };
  // 365.6 mm of paper (355.6 + 10 of margins) is 4318.1 lines at 300 dpi.
  const Case cases[] = {
      {32769, 300, 4319, true}, {32769, 300, 4318, false}, {32771, 600, 8637, true}, {32771, 600, 8636, false},
      {32769, 300, 0, false},   {1, 300, 9000, false},     {4, 300, 9000, false},    {53, 300, 9000, false},
  };
  for (const Case& c : cases) {
    rell_->GetScanSettings().PAGES_SIZE_CODE = c.code;
    rell_->GetScanSettings().SCAN_RES_Y = c.dpi;
    EXPECT_EQ(rell_->IsA3CarrierSheetSize(c.length), c.want) << c.code << " " << c.dpi << " " << c.length;
  }
}

// Neither model paces its pages, nor starts or applies a distortion correction.
TEST_F(RellPask, NoPacingAndNoDistortionCorrection) {
  for (KRDevCtlRell* m : {static_cast<KRDevCtlRell*>(rell_), static_cast<KRDevCtlRell*>(pask_.get())}) {
    KR_SCAN_SETTINGS& s = m->GetScanSettings();
    for (uint16_t dpi : {150, 200, 300}) {
      s.SCAN_RES_X = dpi;
      for (bool first : {true, false}) {
        uint64_t start = 123456;
        EXPECT_EQ(m->DoScanDelay(first, &start), 0);
        EXPECT_EQ(start, 123456u);
      }
    }
    EXPECT_EQ(m->DoStartImageProcessing(nullptr, nullptr), 0);
    EXPECT_EQ(m->DoDistortion(nullptr, nullptr, true), 0);
    EXPECT_EQ(m->DoFinishImageProcessing(), 0);
  }
  EXPECT_EQ(rell_->delays, 0);
  EXPECT_EQ(pask_->delays, 0);
  EXPECT_TRUE(transfers().empty());
}

// ---------------------------------------------------------------------------
// Pask's 12-byte hardware status and the button poll.

TEST_F(RellPask, PaskHardwareStatusAndButton) {
  open();
  answerIn(hardwareStatus(0xA0, 0xA1, 0x81, 0xFE), statusBlock(0x02));
  KRPask_HARDWARE_STATUS st;
  EXPECT_EQ(static_cast<uint32_t>(pask_->GetHardwareStatus(&st)), kKRDevErrNotGoodStatus);
  EXPECT_EQ(sent().front(), commandBlock(hex("C2 00 00 00 00 00 00 00 0C 00")));
  // Decoded whatever the status.
  EXPECT_TRUE(st.bByte3Bit7 && st.bADFOpen && st.bByte4Bit7 && st.bLongPageRequest && st.bScanButton && st.bPaperEnd &&
              st.bDoubleFeed);
  EXPECT_EQ(st.lDoubleFeedCode, -2);
  answerIn(hardwareStatus(0, 0, 0, 0x55));
  ASSERT_EQ(pask_->GetHardwareStatus(&st), 0);
  EXPECT_FALSE(st.bByte3Bit7 || st.bADFOpen || st.bByte4Bit7 || st.bLongPageRequest || st.bScanButton ||
               st.bPaperEnd || st.bDoubleFeed);
  EXPECT_EQ(st.lDoubleFeedCode, 0x55);

  struct Press {
    uint8_t byte4;
    bool pressed;
    bool longPage;
  };
  EXPECT_FALSE(pask_->m_bLongPageScan.load()) << "cleared by construction";
  int clicks = 0;
  for (const Press& p : {Press{0x21, true, true}, Press{0x20, false, true}, Press{0x01, true, false}}) {
    SCOPED_TRACE(int(p.byte4));
    answerIn(hardwareStatus(0, p.byte4, 0, 0));
    bool pressed = !p.pressed;
    ASSERT_EQ(pask_->DoButtonDectect(&pressed), 0);
    EXPECT_EQ(pressed, p.pressed);
    EXPECT_EQ(pask_->m_bLongPageScan.load(), p.longPage) << "kept from the last press";
    clicks += p.pressed ? 1 : 0;
    const auto calls = controller_.callsOf("scanClick");
    ASSERT_EQ(calls.size(), static_cast<size_t>(clicks));
    if (p.pressed) {
      EXPECT_EQ(calls.back().args[0].value<quintptr>(), reinterpret_cast<quintptr>(pask_.get()));
    }
  }
}

// ---------------------------------------------------------------------------
// Pask's paper load: a later sheet reads the hardware status first; an empty
// hopper ejects the last sheet and ends the batch; a real double feed (code
// 0x55) with mixed sizes checked gives 0xD0040050.

struct LoadCase {
  const char* name;
  bool firstSheet;
  uint8_t mixed;
  Bytes status;          // the hardware status answer (later sheets)
  bool loadRefused;      // PAPER CONTROL load ends with CHECK CONDITION
  Bytes sense;           // REQUEST SENSE answer, when one is asked
  std::vector<std::string> commands;
  uint32_t result;
  bool paperEnd;
  bool firstAfter;
};

class PaskLoad : public RellPask, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PaskLoad, LoadsEjectsAndReportsTheDoubleFeed) {
  const LoadCase& c = GetParam();
  open();
  pask_->GetScanSettings().MIXEDPAPERSIZE_SUPPORT = c.mixed;
  for (const std::string& command : c.commands) {
    if (command == "status") answerIn(c.status);
    if (command == "load") answer(statusBlock(c.loadRefused ? 0x02 : 0));
    if (command == "sense") answerIn(c.sense);
    if (command == "eject") answer();
  }
  bool first = c.firstSheet, end = false;
  EXPECT_EQ(static_cast<uint32_t>(pask_->DoLoadPaper(&first, &end)), c.result);
  EXPECT_EQ(end, c.paperEnd);
  EXPECT_EQ(first, c.firstAfter);
  std::vector<std::string> commands;
  for (const Bytes& cdb : cdbs()) {
    if (cdb[0] == 0xC2) commands.push_back("status");
    if (cdb[0] == 0x31) commands.push_back(cdb[1] == 1 ? "load" : "eject");
    if (cdb[0] == 0x03) commands.push_back("sense");
  }
  EXPECT_EQ(commands, c.commands);
}

const Bytes kIdle = Bytes(12, 0);
const Bytes kEmpty = {0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0};
const Bytes kDoubleFed = {0, 0, 0, 0, 0, 0, 0x01, 0x55, 0, 0, 0, 0};
const Bytes kDoubleFedOtherCode = {0, 0, 0, 0, 0, 0, 0x01, 0x54, 0, 0, 0, 0};
const Bytes kEmptyAfterDoubleFeed = {0, 0, 0, 0, 0, 0, 0x81, 0x55, 0, 0, 0, 0};
const uint32_t kMultiFeed = 0xD0040050;

INSTANTIATE_TEST_SUITE_P(
    Sheets, PaskLoad,
    ::testing::Values(
        LoadCase{"FirstSheet", true, 2, {}, false, {}, {"load"}, 0, false, false},
        LoadCase{"FirstSheetNoPaper", true, 0, {}, true, senseReply(3, 0x80, 3), {"load", "sense"}, kKRDevErrNoPaper,
                 false, true},
        LoadCase{"NextSheet", false, 2, kIdle, false, {}, {"status", "load"}, 0, false, false},
        LoadCase{"LastSheetEjected", false, 0, kEmpty, false, senseReply(0), {"status", "eject", "sense"}, 0, true,
                 false},
        LoadCase{"LastSheetEjectedAfterDoubleFeed", false, 2, kEmptyAfterDoubleFeed, false, senseReply(0),
                 {"status", "eject", "sense"}, kMultiFeed, true, false},
        LoadCase{"LastSheetWithAJam", false, 0, kEmpty, false, senseReply(3, 0x80, 1), {"status", "eject", "sense"},
                 kKRDevErrPaperJam, true, false},
        LoadCase{"DoubleFeedThenNextSheet", false, 2, kDoubleFed, false, {}, {"status", "load"}, kMultiFeed, false,
                 false},
        LoadCase{"DoubleFeedCodeOtherThan0x55", false, 2, kDoubleFedOtherCode, false, {}, {"status", "load"}, 0, false,
                 false},
        LoadCase{"DoubleFeedWithoutMixedSizeCheck", false, 1, kDoubleFed, false, {}, {"status", "load"}, 0, false,
                 false},
        LoadCase{"HopperEmptiedOnLoadEjects", false, 2, kDoubleFed, true, senseReply(3, 0x80, 3),
                 {"status", "load", "sense", "eject"}, kMultiFeed, true, false},
        LoadCase{"JamOnLoad", false, 0, kIdle, true, senseReply(3, 0x80, 1), {"status", "load", "sense"},
                 kKRDevErrPaperJam, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Pask's image data is the duplex loop in the Pask variant: an end of face
// with EOM completes a two-face page at once on the Dweft models, while the
// edition's hardware type needs ILI as well; the failure path reads Pask's
// 12-byte hardware status, whose open cover names the failure.

TEST_F(RellPask, PaskDuplexReadBindsTheVariantAndItsHardwareStatus) {
  open();
  const Bytes chunk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes endOfFace = senseReply(0);
  endOfFace[2] = 0x40;  // EOM, ILI clear
  struct Case {
    uint8_t hardwareType;
    uint32_t result;
    std::vector<uint8_t> ops;
  };
  for (const Case& c : {Case{15, 0, {0xF1, 0x28, 0x03}}, Case{16, kKRDevErrCoverOpen, {0xF1, 0x28, 0x03, 0xC2}}}) {
    SCOPED_TRACE(int(c.hardwareType));
    pask_->SetDeviceType(c.hardwareType);
    pask_->GetScanSettings().SCAN_FACE = 3;
    const size_t before = cdbs().size();
    answer();                            // image ready, front
    answerIn(chunk, statusBlock(0x02));  // READ: the face's last bytes, CHECK CONDITION
    answerIn(endOfFace);                 // REQUEST SENSE
    if (c.result != 0) answerIn(hardwareStatus(0x20, 0, 0, 0));  // the cover is open
    char* front = nullptr;
    char* back = nullptr;
    unsigned long frontSize = 99, backSize = 99;
    EXPECT_EQ(static_cast<uint32_t>(pask_->DoGetImageData(&front, &frontSize, &back, &backSize)), c.result);
    const auto all = cdbs();
    std::vector<uint8_t> ops;
    for (size_t i = before; i < all.size(); ++i) ops.push_back(all[i][0]);
    EXPECT_EQ(ops, c.ops);
    if (c.result == 0) {
      ASSERT_EQ(frontSize, chunk.size());
      EXPECT_EQ(Bytes(front, front + frontSize), chunk);
      EXPECT_EQ(backSize, 0u);
    } else {
      EXPECT_EQ(front, nullptr);
      EXPECT_EQ(back, nullptr);
      EXPECT_EQ(frontSize, 0u);
      EXPECT_EQ(backSize, 0u);
      EXPECT_EQ(all.back(), hex("C2 00 00 00 00 00 00 00 0C 00"));
    }
    std::free(front);
    std::free(back);
  }
}

}  // namespace
