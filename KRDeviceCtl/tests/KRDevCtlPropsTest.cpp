// The property interface: WriteProps and ReadProps over the scan settings and
// the model's hooks, with the scripted model and an unopened transport (the
// counters only need its device lock).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KRConsoleLog.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevErrorCodes.h"
#include "KRUSBDriver.h"
#include "KrFakeScanController.h"

using kr::test::KRDevCtlScriptedModel;

namespace {

// The literal does not fit a signed 32-bit int, so the cast yields a negative status. Comparing it
// with the int results directly works because both sides are signed.
constexpr int kFail = static_cast<int>(0xD0020004u);

// Builds one record with the given bytes at the start of its value. The memset comes first, so the
// bytes not given are zero. The list must not be longer than value.data, as the loop does not
// check.
KR_PROP prop(uint16_t id, std::initializer_list<uint8_t> bytes) {
  KR_PROP p;
  std::memset(&p, 0, sizeof p);
  p.id = id;
  size_t i = 0;
  for (uint8_t b : bytes) p.value.data[i++] = b;
  return p;
}

// Copies the text without its terminator. The zeros prop() left behind end it, so the text must be
// shorter than value.data to arrive terminated.
KR_PROP textProp(uint16_t id, const std::string& text) {
  KR_PROP p = prop(id, {});
  std::memcpy(p.value.data, text.data(), text.size());
  return p;
}

// Runs the scripted model against a fake scan controller and an unopened driver. model_ keeps a
// pointer to usb_ and is declared after it, so it is destroyed first and the pointer stays valid
// for its whole life.
class Props : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_.install();
    controller_.m_ScanningSettingForKRCrop.iCheckMultiFeed = 1;
    model_.m_pobjKRUSBDriver = &usb_;  // bound without a scanner: the lock is enough
    // A short wait bound, so that the test which keeps the device lock taken gets its refusal
    // quickly.
    KRDevCtlSetWaitLimitMsForTest(300);
    // The lambda captures nothing and can reach gConsole only because that is static.
    kr::log::setConsoleSink([](const std::string& text, void*) { gConsole += text; }, nullptr);
    // gConsole outlives each fixture object, so text left by an earlier test could otherwise
    // satisfy logged().
    gConsole.clear();
  }
  void TearDown() override {
    kr::log::setConsoleSink(nullptr, nullptr);
    KRDevCtlSetWaitLimitMsForTest(0);
  }
  // Searches everything logged since SetUp, so a match does not tell which call wrote it.
  static bool logged(const char* text) { return gConsole.find(text) != std::string::npos; }
  static inline std::string gConsole;

  // Takes the list by value, which gives WriteProps mutable records of its own. The count is
  // narrowed to 8 bits, so a list may hold at most 255 records; 256 would be passed as 0.
  int write(std::vector<KR_PROP> list) { return model_.WriteProps(list.data(), static_cast<uint8_t>(list.size())); }
  // Collects the first argument of each recorded call of a hook, in call order: the property id
  // for the custom property hooks, the counter number for DoClearCount.
  std::vector<long> modelIds(const char* hook) const {
    std::vector<long> ids;
    for (const auto& c : model_.callsOf(hook)) ids.push_back(c.args.at(0));
    return ids;
  }
  KR_SCAN_SETTINGS& settings() { return model_.GetScanSettings(); }

  kr::test::KrFakeScanController controller_;
  KRUSBDriver usb_;
  KRDevCtlScriptedModel model_;
};

TEST_F(Props, MissingOrEmptyListIsRefused) {
  EXPECT_EQ(static_cast<uint32_t>(model_.WriteProps(nullptr, 3)), kKRDevErrNoPropList);
  // A valid record passed with a count of 0. SCAN_FACE staying 0 shows that it was not applied.
  KR_PROP one = prop(kKRPropScanFace, {3});
  EXPECT_EQ(static_cast<uint32_t>(model_.WriteProps(&one, 0)), kKRDevErrNoPropList);
  EXPECT_EQ(settings().SCAN_FACE, 0);
  EXPECT_TRUE(logged("The value of pPropsIn is null"));
  EXPECT_TRUE(logged("The value of nPropsCnt is zero"));
}

// Identifiers stored on write and returned on read, with their width: a
// write stores only the type's bytes, a read writes only them.
TEST_F(Props, StoredFieldsRoundTripByWidth) {
  struct Case {
    uint16_t id;
    int width;  // 1 or 2 bytes
  };
  const Case cases[] = {{1, 1},  {2, 2},  {3, 2},  {7, 1},  {11, 1}, {12, 1}, {13, 1}, {14, 1},
                        {15, 1}, {16, 1}, {17, 1}, {18, 1}, {21, 1}, {22, 2}, {23, 1}, {24, 1},
                        {37, 1}, {38, 1}, {39, 1}, {40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id);
    ASSERT_EQ(write({prop(c.id, {0x5A, 0x01, 0x77, 0x66})}), 0);
    KR_PROPVALUE v;
    // The 0xEE filler makes bytes the read leaves alone visible: a one-byte id must leave data[1]
    // at 0xEE, a two-byte id data[2].
    std::memset(&v, 0xEE, sizeof v);
    ASSERT_EQ(model_.ReadProps(c.id, &v), 0);
    EXPECT_EQ(v.data[0], 0x5A);
    EXPECT_EQ(v.data[1], c.width == 2 ? 0x01 : 0xEE);
    EXPECT_EQ(v.data[2], 0xEE);
  }
  // Two-byte values are little-endian: 0x5A, 0x01 becomes 0x015A, while the bytes 0x77 and 0x66
  // are dropped.
  EXPECT_EQ(settings().SCAN_RES_X, 0x015A);
  EXPECT_EQ(settings().PAGES_PER_FILE, 0x015A);
  EXPECT_EQ(settings().COLOR_MODE, 0x5A);
  EXPECT_EQ(settings().BIZCARD_COMPRESS_LEVEL, 0x5A);
  EXPECT_TRUE(model_.callsOf("DoWriteCustProp").empty());
  EXPECT_TRUE(model_.callsOf("DoReadCustProps").empty());
}

TEST_F(Props, PageSizeCodeTakesTwoBytesOfFour) {
  // The field is wider than the two bytes taken: 0x02, 0x80 gives 0x00008002, with the upper half
  // zero and 0x05, 0x07 ignored.
  ASSERT_EQ(write({prop(kKRPropPagesSizeCode, {0x02, 0x80, 0x05, 0x07})}), 0);
  EXPECT_EQ(settings().PAGES_SIZE_CODE, 0x00008002u);
  // On read the upper half 0x1234 is lost and only 0x36, 0x80 is returned.
  settings().PAGES_SIZE_CODE = 0x12348036u;
  KR_PROPVALUE v;
  std::memset(&v, 0xEE, sizeof v);
  ASSERT_EQ(model_.ReadProps(kKRPropPagesSizeCode, &v), 0);
  EXPECT_EQ(v.data[0], 0x36);
  EXPECT_EQ(v.data[1], 0x80);
  EXPECT_EQ(v.data[2], 0xEE);
}

TEST_F(Props, MultiFeedTakesTheScanControllersValue) {
  struct Case {
    int32_t scanController;
    uint8_t record;
    uint8_t stored;
  };
  // The record's own value differs from the expected one in each row, so a match can only come
  // from the scan controller. 0x102 is stored as 2 because only its low byte fits.
  const Case cases[] = {{2, 1, 2}, {1, 2, 1}, {0x102, 1, 2}, {0, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scan controller " << c.scanController << ", record " << int(c.record));
    controller_.m_ScanningSettingForKRCrop.iCheckMultiFeed = c.scanController;
    ASSERT_EQ(write({prop(kKRPropMixedPaperSizeSupport, {c.record})}), 0);
    EXPECT_EQ(settings().MIXEDPAPERSIZE_SUPPORT, c.stored);
    KR_PROPVALUE v = {};
    ASSERT_EQ(model_.ReadProps(kKRPropMixedPaperSizeSupport, &v), 0);
    EXPECT_EQ(v.data[0], c.stored);
  }
}

TEST_F(Props, CounterResetsClearTheScannerAndTheField) {
  settings().CONSUME_COUNT2 = 7;
  settings().CONSUME_COUNT3 = 9;
  ASSERT_EQ(write({prop(kKRPropConsumeCount2, {0x39, 0x30})}), 0);  // 12345: ignored
  EXPECT_EQ(settings().CONSUME_COUNT2, 0u);
  EXPECT_EQ(settings().CONSUME_COUNT3, 9u);
  ASSERT_EQ(write({prop(kKRPropConsumeCount3, {1})}), 0);
  EXPECT_EQ(settings().CONSUME_COUNT3, 0u);
  // The scanner's counter numbers are one lower than those in the field names: 1 clears
  // CONSUME_COUNT2 and 2 clears CONSUME_COUNT3.
  EXPECT_EQ(modelIds("DoClearCount"), (std::vector<long>{1, 2}));

  // A failing reset stops the list; the records before it stay applied.
  settings().CONSUME_COUNT2 = 7;
  model_.setResult("DoClearCount", kFail);
  // The failing reset sits between two plain records: the first is applied, the last is never
  // reached. CONSUME_COUNT2 keeps its 7 because the field is cleared only after the scanner
  // accepted the reset.
  EXPECT_EQ(write({prop(kKRPropScanFace, {3}), prop(kKRPropConsumeCount2, {0}), prop(kKRPropColorMode, {2})}), kFail);
  EXPECT_EQ(settings().SCAN_FACE, 3);
  EXPECT_EQ(settings().CONSUME_COUNT2, 7u);
  EXPECT_EQ(settings().COLOR_MODE, 0);
  EXPECT_TRUE(logged("The DoClearCount() function returns an error"));

  // The device lock is taken around the reset: while another holder has it
  // the reset waits and gives up with the lock's code.
  model_.clearResult("DoClearCount");
  // With the scripted failure and the old calls gone, the error below can only be the lock's, and
  // the final check covers this write alone.
  model_.clearCalls();
  KRUSBDriver& usb = usb_;
  // The test takes the lock on the same thread that then writes, so it relies on a second request
  // not being granted to the holder.
  ASSERT_EQ(usb.LockDevice(), 0);
  EXPECT_EQ(static_cast<uint32_t>(write({prop(kKRPropConsumeCount2, {0})})), kKRDevErrLockBusy);
  usb.UnlockDevice();
  EXPECT_TRUE(model_.callsOf("DoClearCount").empty());
}

// Unlike a failed counter reset, a refused model write does not stop the list: both plain records
// between the refused ones are still applied, and the error is returned at the end.
TEST_F(Props, ModelIdentifiersOnWriteAndTheLoopGoesOn) {
  // 31, 32, 33 and 36 are read-only in the base; the other ids without a field too.
  ASSERT_EQ(static_cast<uint32_t>(write({prop(31, {1}), prop(32, {2}), prop(kKRPropScanFace, {3}), prop(33, {4}),
                                         prop(36, {5}), prop(5, {6}), prop(41, {7}), prop(0, {8}), prop(54, {9}),
                                         prop(kKRPropColorMode, {2})})),
            kKRDevErrUnknownPropWrite);
  EXPECT_EQ(modelIds("DoWriteCustProp"), (std::vector<long>{31, 32, 33, 36, 5, 41, 0, 54}));
  EXPECT_EQ(settings().SCAN_FACE, 3);
  EXPECT_EQ(settings().COLOR_MODE, 2);
  EXPECT_EQ(settings().USBPower, 0);
  EXPECT_EQ(settings().CONSUME_COUNT1, 0u);
  EXPECT_TRUE(logged("The DoWriteCustProp() function returns an error"));

  // The result is that of the last model write: a model accepting the last one gives 0.
  model_.clearCalls();
  int calls = 0;
  // The result switches to 0 during the first model write, so the second one succeeds whether or
  // not the first already saw the change.
  model_.onCall = [&](const std::string& name) {
    if (name == "DoWriteCustProp" && ++calls == 1) model_.setResult("DoWriteCustProp", 0);
  };
  EXPECT_EQ(write({prop(31, {1}), prop(36, {1})}), 0);
  // The hook refers to the local counter, while the model lives on until the fixture is destroyed.
  model_.onCall = nullptr;
  EXPECT_EQ(calls, 2);
}

TEST_F(Props, MultiCropAndSaveFolderAreStoredButReadFromTheModel) {
  const std::string folder = "/home/user/Scans/Receipts";
  ASSERT_EQ(write({prop(kKRPropMultiCrop, {1}), textProp(kKRPropSaveFolder, folder)}), 0);
  EXPECT_EQ(settings().MULTI_CROP, 1);
  EXPECT_STREQ(settings().SAVE_FOLDER, folder.c_str());
  EXPECT_TRUE(model_.callsOf("DoWriteCustProp").empty());
  for (uint16_t id : {kKRPropMultiCrop, kKRPropSaveFolder}) {
    KR_PROPVALUE v = {};
    // The stored values are not consulted: the read is passed to the model, which refuses it here.
    EXPECT_EQ(static_cast<uint32_t>(model_.ReadProps(id, &v)), kKRDevErrUnknownPropRead) << id;
  }
  EXPECT_EQ(modelIds("DoReadCustProps"), (std::vector<long>{42, 52}));

  // A folder text of 512 bytes without a terminator stays a terminated text.
  KR_PROP full = prop(kKRPropSaveFolder, {});
  std::memset(full.value.data, 'a', sizeof full.value.data);
  ASSERT_EQ(write({full}), 0);
  EXPECT_EQ(std::strlen(settings().SAVE_FOLDER), sizeof settings().SAVE_FOLDER - 1);
}

TEST_F(Props, AcceptedIdentifiersChangeNothing) {
  const KR_SCAN_SETTINGS before = settings();
  // These ids are accepted with 0 although nothing is stored and no model hook is called.
  EXPECT_EQ(write({prop(48, {1, 2, 3}), prop(49, {4}), textProp(kKRPropShouldSaveToFolder, "\x01")}), 0);
  EXPECT_EQ(std::memcmp(&before, &settings(), sizeof before), 0);
  EXPECT_TRUE(model_.callNames().empty());
}

TEST_F(Props, UnknownIdentifiersOnReadGoToTheModel) {
  for (uint16_t id : {0, 5, 6, 9, 10, 19, 20, 25, 30, 41, 42, 43, 47, 48, 49, 50, 51, 52, 53, 54, 0xFFFF}) {
    KR_PROPVALUE v = {};
    EXPECT_EQ(static_cast<uint32_t>(model_.ReadProps(id, &v)), kKRDevErrUnknownPropRead) << id;
  }
  EXPECT_EQ(model_.callsOf("DoReadCustProps").size(), 21u);
  EXPECT_TRUE(logged("The DoReadCustProps() function returns an error"));
}

TEST_F(Props, IdentityAndCountersOnRead) {
  std::memcpy(settings().FIRMWARE_REVISION, "1.23a", 5);
  KR_PROPVALUE v;
  std::memset(&v, 0xEE, sizeof v);
  ASSERT_EQ(model_.ReadProps(kKRPropFirmwareRevision, &v), 0);
  EXPECT_EQ(std::memcmp(v.data, "1.23a", 5), 0);
  EXPECT_EQ(v.data[5], 0xEE);

  // The two sources differ on purpose: the result 0x00, 0x02 is the driver's 0x0200, not the
  // setting's 0x0110.
  usb_.m_usUSBReleaseNumber = 0x0200;
  settings().USB_RELEASE_NUMBER = 0x0110;
  std::memset(&v, 0xEE, sizeof v);
  ASSERT_EQ(model_.ReadProps(kKRPropUSBReleaseNumber, &v), 0);
  EXPECT_EQ(v.data[0], 0x00);
  EXPECT_EQ(v.data[1], 0x02);
  EXPECT_EQ(v.data[2], 0xEE);

  settings().USBPower = 1;
  std::memset(&v, 0, sizeof v);
  ASSERT_EQ(model_.ReadProps(kKRPropUSBPower, &v), 0);
  EXPECT_EQ(v.data[0], 1);

  // The first counter has four different bytes, so a wrong byte order would show: it must arrive
  // as 04 03 02 01.
  model_.setCounters(0x01020304u, 77, 88);
  const std::pair<uint16_t, uint32_t> counters[] = {{33, 0x01020304u}, {34, 77}, {35, 88}};
  for (const auto& [id, expected] : counters) {
    std::memset(&v, 0xEE, sizeof v);
    ASSERT_EQ(model_.ReadProps(id, &v), 0) << id;
    uint32_t got = static_cast<uint32_t>(v.data[0]) | (static_cast<uint32_t>(v.data[1]) << 8) |
                   (static_cast<uint32_t>(v.data[2]) << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
    EXPECT_EQ(got, expected) << id;
    EXPECT_EQ(v.data[4], 0xEE);
  }
  // Reading a counter also refreshes its field in the settings.
  EXPECT_EQ(settings().CONSUME_COUNT1, 0x01020304u);
  EXPECT_EQ(settings().CONSUME_COUNT2, 77u);
  EXPECT_EQ(settings().CONSUME_COUNT3, 88u);

  model_.setResult("DoGetCount", kFail);
  for (uint16_t id : {33, 34, 35}) EXPECT_EQ(model_.ReadProps(id, &v), kFail) << id;
  // A failed read leaves the last good value in the field.
  EXPECT_EQ(settings().CONSUME_COUNT2, 77u);
  EXPECT_TRUE(logged("The DoGetCount() function returns an error"));
  EXPECT_TRUE(logged("The DoGetCount returns an error"));
}

TEST_F(Props, AFullListIsAppliedInOrder) {
  std::vector<KR_PROP> list;
  // 255 records are the most an 8-bit count can carry. The values run from 0 to 254, but the last
  // record is replaced below, so 253 is the final compression level written.
  for (int i = 0; i < 255; ++i) list.push_back(prop(kKRPropCompressLevel, {static_cast<uint8_t>(i)}));
  list.back() = prop(kKRPropScanFace, {1});
  ASSERT_EQ(write(list), 0);
  EXPECT_EQ(settings().COMPRESS_LEVEL, 253);
  EXPECT_EQ(settings().SCAN_FACE, 1);
}

// The job start's 23 records (values as the scan controller writes them).
TEST_F(Props, TheJobStartsListIsAccepted) {
  // The expected MIXEDPAPERSIZE_SUPPORT of 2 comes from here, not from the list.
  controller_.m_ScanningSettingForKRCrop.iCheckMultiFeed = 2;
  // Multi-byte values are little-endian: 0x2C, 0x01 is 300, 0x0F, 0x27 is 9999 and 0x01, 0x80 is
  // 0x8001.
  const std::vector<KR_PROP> list = {
      prop(11, {1}),       prop(2, {0x2C, 0x01}), prop(3, {0x2C, 0x01}), prop(38, {0}),     prop(18, {1}),
      prop(12, {138}),     prop(13, {0}),         prop(14, {1}),         prop(17, {0}),     prop(15, {0}),
      prop(21, {1}),       prop(22, {0x0F, 0x27}), prop(4, {0x01, 0x80}), prop(42, {0}),    prop(23, {1}),
      prop(24, {153}),     prop(40, {0}),         prop(1, {3}),          prop(16, {1}),     prop(8, {1}),
      prop(37, {2}),       prop(53, {0}),         textProp(52, ""),
  };
  ASSERT_EQ(list.size(), 23u);
  // WriteProps takes a non-const pointer, but these records are const objects, so the cast holds
  // only while it does not modify them.
  ASSERT_EQ(model_.WriteProps(const_cast<KR_PROP*>(list.data()), 23), 0);
  const KR_SCAN_SETTINGS& s = settings();
  EXPECT_EQ(s.COLOR_MODE, 1);
  EXPECT_EQ(s.SCAN_RES_X, 300);
  EXPECT_EQ(s.SCAN_RES_Y, 300);
  EXPECT_EQ(s.MONO_LEVEL, 138);
  EXPECT_EQ(s.PAGES_PER_FILE, 9999);
  EXPECT_EQ(s.PAGES_SIZE_CODE, 0x8001u);
  EXPECT_EQ(s.COMPRESS_LEVEL, 153);
  EXPECT_EQ(s.SCAN_FACE, 3);
  EXPECT_EQ(s.MIXEDPAPERSIZE_SUPPORT, 2);
  EXPECT_EQ(s.DOCUMENT_MODE, 2);
  EXPECT_EQ(s.SAVE_FOLDER[0], '\0');
  // No hook was called, so the base handles the whole list without the model.
  EXPECT_TRUE(model_.callNames().empty());
}

}  // namespace
