// The image framework's parameter records as the device controller builds
// them: every byte of the face record in its three forms, the compression
// rates from the configuration store (opened on the test's own domain, so the
// defaults are the store's), the OCR language rules, the global record with
// the start-up switches, and the gamma-table loader.
#include <gtest/gtest.h>

#include <QVariantMap>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRCommonOCR.h"
#include "KRConfigTestUtil.h"
#include "KRConsoleLog.h"
#include "KRCpuFeatures.h"
#include "KRCriticalRegion.h"
#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRLogGlobals.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KRDevCtlScriptedModel;

// The scripted model with the controller's own state in reach.
class ParamsModel : public KRDevCtlScriptedModel {
 public:
  using KRDevCtl::m_bSkipCarrierJudge;
  using KRDevCtl::m_cwDeviceProfile;
  using KRDevCtl::m_pobjKRUSBDriver;
  using KRDevCtl::m_ucCarrierSheetMode;
};

// An expected face record, written byte by byte at the documented offsets.
struct FaceBytes {
  // As long as the real record, so a comparison also covers the gaps between named fields.
  uint8_t b[sizeof(KRSVC_IMAGE_PARAMS)] = {};
  // A fill of 0 expects unlisted bytes to be zeroed; a fill of 0xEE expects them to be untouched.
  explicit FaceBytes(uint8_t fill = 0) { std::memset(b, fill, sizeof b); }
  // The setters return the object so that calls chain, and a later call overrides an earlier one
  // at the same offset. The offset is not range-checked, so it must lie inside the record.
  FaceBytes& u8(size_t at, uint8_t v) {
    b[at] = v;
    return *this;
  }
  FaceBytes& u32(size_t at, uint32_t v) {
    // Least significant byte first: 0x00AB1234 at offset 4 becomes 34 12 AB 00 at offsets 4 to 7.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  FaceBytes& f64(size_t at, double v) {
    std::memcpy(b + at, &v, 8);  // the host is little-endian, as the record
    return *this;
  }
};

// The offsets where a record differs from the expected bytes ("" when none).
std::string differences(const KRSVC_IMAGE_PARAMS& got, const FaceBytes& want) {
  // Going through raw bytes rather than fields lets a stale byte between two fields show up as a
  // difference.
  const auto* g = reinterpret_cast<const uint8_t*>(&got);
  std::string out;
  for (size_t i = 0; i < sizeof want.b; ++i) {
    if (g[i] == want.b[i]) continue;
    char line[64];
    // The offset is printed in decimal, the same form as the offsets given to u8, u32 and f64, so
    // a failure can be looked up directly in the expected record.
    std::snprintf(line, sizeof line, " [%zu] got 0x%02X want 0x%02X", i, g[i], want.b[i]);
    out += line;
  }
  return out;
}

// Presets every byte before a builder runs. With 0xEE, a zero found afterwards was written by the
// builder, and a remaining 0xEE was left alone.
KRSVC_IMAGE_PARAMS filled(uint8_t fill) {
  KRSVC_IMAGE_PARAMS r;
  std::memset(&r, fill, sizeof r);
  return r;
}

// A non-null address that must not be dereferenced. It only marks table entries, so that a null
// found later proves the loader wrote it.
const GAMMA_LUT* const kBogusLUT = reinterpret_cast<const GAMMA_LUT*>(uintptr_t{0x5A5A5A50});

// Base of all the tests here. SetUp prepares the plist, the configuration store, the switches and
// the fake scan controller's OCR settings before it makes the controller, because the controller
// reads the plist's unsharp-mask switch while it is being constructed.
class ImageParams : public kr::test::NConfig {
 protected:
  void SetUp() override {
    NConfig::SetUp();
    // 0x103 has the low byte 3, which is the value the expected records carry at offset 80.
    writeImgPlist(0x103);  // "DoUSM": only its low byte counts
    open(16);              // an empty domain: the store's defaults
    resetSwitches();
    scan.m_ScanningSettingForKRCrop = {};
    // Must come after writeImgPlist; otherwise the controller would start without the value 3 that
    // the tests expect.
    model = std::make_unique<ParamsModel>();
  }
  // The process-wide start-up switches the builders read, at their start-up values.
  static void resetSwitches() {
    // These are globals that outlive a test, so they are reset both before and after each one.
    // With LOG_MODE at 0 the image log mode in the global record is 0 as well.
    LOG_MODE = DELETE_FILE_MODE = LOG_IMAGE_MODE = 0;
    LONG_PAPER_CROP = 0;
    g_nBestDepthFunction = 0;
    gHasSSE2 = 0;
    gCriticalSectionRegist = 0;
    // The one switch here whose start-up value is 1; a test that wants to see it copied has to
    // store 0.
    gQTThreadSafe.store(1);
  }
  void TearDown() override {
    // One test points this global at its model, so it is cleared before the model is destroyed and
    // does not dangle.
    g_pobjActiveDeviceCtl = nullptr;
    model.reset();
    // The global-record test puts an invented module handle in this structure; the reset keeps it
    // from reaching later code as if it were a loaded library.
    g_StructOCRParam = _STRUCTOCRPARM{};
    resetSwitches();
    NConfig::TearDown();
  }

  // ASSERT_EQ returns from this helper only, not from the test that called it, and it needs a
  // function returning void.
  void writeImgPlist(long doUSM) {
    ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString((bundle / "Contents/Resources/KRImg.plist").string()),
                                        QVariantMap{{"DoUSM", static_cast<qlonglong>(doUSM)}},
                                        kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
  }

  // The five compression-rate kinds at their configuration defaults.
  static void defaultRates() {
    // Entry k goes to kind 53 + k, so kind 53 holds 788, kind 55 holds 389 and kind 57 holds 0.
    const long rates[] = {788, 450, 389, 287, 0};
    for (unsigned long k = 0; k < 5; ++k) NConfigMethods::SetConfig(53 + k, rates[k]);
  }

  // A page, settings and job as a scan of A4 documents leaves them.
  KR_IMAGE_PARAMS documentPage() {
    // A reference into the controller's own settings: the call changes the model and the fake scan
    // controller besides returning the page, so it has to run before the builders.
    KR_SCAN_SETTINGS& s = model->GetScanSettings();
    s.RESO_MODE = 0;
    s.SCAN_RES_X = 300;
    s.GAMMA_CONV_TYPE = 1;
    s.PAGES_SIZE_CODE = 1;
    s.MIXEDPAPERSIZE_SUPPORT = 2;
    s.BIZCARD_COMPRESS_LEVEL = 204;
    s.BRISKO_APP = 1;
    s.FILE_FORMAT = 2;
    s.REDUCE_BLEED_THROUGH = 1;
    model->m_ucCarrierSheetMode = 1;
    // A number from the range 18 to 21, which the face record folds to 10.
    scan.m_ScanningSettingForKRCrop.iOCRLanguageID = 19;
    scan.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = 1;
    // The arguments are code, width, height. The record stores the height first, so 297 is
    // expected at offset 32 and 210 at offset 40.
    scan.setPaperSize(1, 210, 297);
    KR_IMAGE_PARAMS page{};
    page.bDuplex = true;
    page.ulImageData = 0x00AB1234;
    page.ucColorMode = 1;
    page.ucMonoLevel = 138;
    page.bBlankSkip = true;
    page.bInclinationAdjust = true;
    page.bDirectionAdjust = true;
    // Differs from the 204 set as the business-card level above, so the two rates come out as 389
    // and 287 and a mix-up of the two sources would be seen.
    page.ucCompressLevel = 153;
    return page;
  }

  std::unique_ptr<ParamsModel> model;
};

// ---------------------------------------------------------------------------
// The face record: every byte of the three builders for one document page,
// with the configuration's default compression rates.

TEST_F(ImageParams, FaceRecordBytesOfTheThreeBuildersWithTheConfigurationDefaults) {
  const KR_IMAGE_PARAMS page = documentPage();
  KR_SHEET_IMG sheet;
  sheet.bCarrierSheet = true;
  sheet.iHardwareType = 16;
  sheet.ullDocumentKind = 0;
  // These values partly disagree with documentPage, so an expected byte tells which source was
  // read: "Resolutions" 200 gives code 2 where SCAN_RES_X 300 gives 3, and "QTbl" 51 gives 788
  // where the page's level 153 gives 389.
  scan.setScanProperty([] {
    KRDevValueMap m;
    m.setInt("File Format", 1);
    m.setInt("PDFSearchable", 1);
    m.setInt("Color Mode", 0x103);
    m.setInt("Resolutions", 200);
    m.setInt("Resolutions Mode", 0);
    m.setInt("QTbl", 51);
    m.setInt("Button Defination", 3);
    m.setInt("Muki Hosei", 1);
    m.setInt("Skip Blank Page", 1);
    m.setInt("Reduce Bleed Through", 1);
    return m;
  }());

  // The fixed mode: the bytes not listed are zeroed whatever was there.
  KRSVC_IMAGE_PARAMS base = filled(0xEE);
  model->CreateSvcImgGParams(page, &sheet, &base);
  const FaceBytes wantBase = FaceBytes()
                                 .u8(0, 1)            // duplex page
                                 .u8(1, 3)            // 300 dpi
                                 .u32(4, 0x00AB1234)  // image data word
                                 .u8(8, 1)
                                 .u8(9, 138)
                                 .u8(10, 1)
                                 .u8(11, 1)  // no carrier judgement: the constructor's default
                                 .u8(12, 1)
                                 .u8(13, 1)
                                 .u8(14, 1)
                                 .u32(16, 10)  // OCR language 19 is read as 10
                                 .u8(20, 1)    // searchable PDF wanted
                                 .u32(24, 1)
                                 .u8(28, 2)
                                 .f64(32, 297)
                                 .f64(40, 210)
                                 .u32(48, 1)
                                 .u8(52, 1)
                                 .u32(56, 389)  // level 153: "Compress Rate 3"
                                 .u32(60, 287)  // level 204: "Compress Rate 4" as configured
                                 .u8(64, 1)
                                 .u8(72, 1)  // FILE_FORMAT 2 (JPEG) - 1
                                 .u8(73, 1)
                                 .u8(80, 3);  // low byte of "DoUSM"
  EXPECT_EQ(differences(base, wantBase), "");

  // The common part of the automatic mode.
  KRSVC_IMAGE_PARAMS common = filled(0xEE);
  // Starts from 0xEE again, so the zeros expected below have to be written by this builder.
  model->CreateSvcImgGParamsCommon(page, &sheet, &common);
  // Only identity, language and page-size data are filled in here. Resolution code, colour mode,
  // compression rates and the unsharp-mask byte are 0 until the overlay runs.
  const FaceBytes wantCommon =
      FaceBytes().u8(0, 1).u32(4, 0x00AB1234).u32(16, 10).u32(24, 1).u8(28, 2).f64(32, 297).f64(40, 210).u32(48, 1).u8(
          52, 1);
  EXPECT_EQ(differences(common, wantCommon), "");

  // The overlay on the common part: the profile's settings, the rest kept.
  model->CreateSvcImgGParamsCustom(page, &sheet, &common);
  // The overlay works on the record the common builder has just filled, so the order of the two
  // calls matters. The rate at offset 60 is 0 here, where the fixed mode gave 287 for the same
  // controller settings.
  const FaceBytes wantCustom = FaceBytes(0)
                                   .u8(0, 1)  // "Button Defination" 3
                                   .u8(1, 2)  // "Resolutions" 200
                                   .u32(4, 0x00AB1234)
                                   .u8(8, 3)  // low byte of "Color Mode"
                                   .u8(9, 138)
                                   .u8(10, 1)
                                   .u8(11, 1)
                                   .u8(12, 1)
                                   .u8(13, 1)
                                   .u8(14, 1)
                                   .u32(16, 10)  // kept
                                   .u8(20, 1)    // a document as searchable PDF
                                   .u32(24, 1)   // kept
                                   .u8(28, 2)
                                   .f64(32, 297)  // kept
                                   .f64(40, 210)
                                   .u32(48, 1)
                                   .u8(52, 1)
                                   .u32(56, 788)  // "QTbl" 51: "Compress Rate 1"
                                   .u8(64, 1)
                                   .u8(72, 0)  // "File Format" 1 (PDF) - 1
                                   .u8(73, 1)
                                   .u8(80, 3);
  EXPECT_EQ(differences(common, wantCustom), "");

  // The page size was asked for with the sheet's hardware type.
  const auto asked = scan.callsOf("paperSizeWidth");
  // One request from the fixed builder and one from the common builder; the overlay makes none. It
  // is an ASSERT because the next line indexes the list.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].args, (QVariantList{1, 16}));
}

// The other side of the document page: a simplex page with its options off,
// automatic resolution, PDF, and the carrier-sheet judgement on (the models
// clear the skip flag for the automatic sizes). Each byte follows its source.
TEST_F(ImageParams, FixedModeRecordWithTheSourcesOff) {
  KR_SCAN_SETTINGS& s = model->GetScanSettings();
  // Mode 1 takes precedence over the 300 dpi on the next line: the expected code is 5, not 3.
  s.RESO_MODE = 1;
  s.SCAN_RES_X = 300;
  s.GAMMA_CONV_TYPE = 0;
  s.PAGES_SIZE_CODE = 0x8001;  // the scan controller gives no size for it
  s.MIXEDPAPERSIZE_SUPPORT = 1;
  // The two levels stand at opposite ends of the scale, 51 here and 255 on the page, so the rates
  // 788 and 0 cannot be exchanged unnoticed.
  s.BIZCARD_COMPRESS_LEVEL = 51;
  s.BRISKO_APP = 0;
  s.FILE_FORMAT = 1;
  s.REDUCE_BLEED_THROUGH = 0;
  // The constructor leaves this flag true, which is why the other tests expect a 1 at offset 11
  // without setting it.
  model->m_bSkipCarrierJudge = false;
  model->m_ucCarrierSheetMode = 0;
  KR_IMAGE_PARAMS page{};
  page.ulImageData = 0x1000;
  page.ucColorMode = 2;
  page.ucCompressLevel = 255;
  KR_SHEET_IMG sheet;
  sheet.iHardwareType = 16;

  KRSVC_IMAGE_PARAMS base = filled(0xEE);
  model->CreateSvcImgGParams(page, &sheet, &base);
  // Every offset not listed must be 0. That includes the height and width, since there is no size
  // for 0x8001, and offset 72, where FILE_FORMAT 1 gives 1 - 1 = 0.
  const FaceBytes want = FaceBytes()
                             .u8(1, 5)  // automatic resolution
                             .u32(4, 0x1000)
                             .u8(8, 2)
                             .u32(24, 0x8001)
                             .u8(28, 1)
                             .u32(56, 0)    // level 255: "Compress Rate 5"
                             .u32(60, 788)  // level 51: "Compress Rate 1"
                             .u8(80, 3);    // FILE_FORMAT 1 (PDF) - 1 at 72
  EXPECT_EQ(differences(base, want), "");

  // The overlay reads the same controller flag. The 0xEE fill makes sure the 0 checked below was
  // written and not just left there.
  KRSVC_IMAGE_PARAMS overlay = filled(0xEE);
  model->CreateSvcImgGParamsCustom(page, &sheet, &overlay);
  EXPECT_EQ(overlay.ucNoCarrierJudge, 0);
}

TEST_F(ImageParams, OverlayWritesOnlyItsFieldsAndZeroesTheReservedWord) {
  KR_IMAGE_PARAMS page{};
  page.ulImageData = 7;
  page.ucMonoLevel = 9;
  KR_SHEET_IMG sheet;
  KRSVC_IMAGE_PARAMS out = filled(0xEE);
  model->CreateSvcImgGParamsCustom(page, &sheet, &out);  // no settings: every key reads 0
  // Starting from the fill states the kept fields by omission: the language at 16, the size code
  // at 24 and the height and width at 32 and 40 must still be 0xEE throughout.
  FaceBytes want(0xEE);
  // The single bytes the overlay writes. Four of these or their neighbours get their non-zero
  // values in the next statement, which relies on the later call winning.
  for (size_t at : {0, 1, 8, 10, 11, 12, 13, 14, 20, 28, 52, 64, 72, 73, 80}) want.u8(at, 0);
  // With no settings, 0 - 1 wraps to 0xFF in a byte. Offset 11 takes the controller's flag and
  // offset 80 the cached "DoUSM" byte, so neither depends on the settings.
  want.u8(9, 9).u8(11, 1).u8(72, 0xFF).u8(80, 3);  // "File Format" 0 - 1, as a byte
  // "QTbl" reads 0, which is none of the five levels, and such a level uses kind 55 with its
  // default of 389. The words at 60 and 76 are cleared whatever the settings say.
  want.u32(4, 7).u32(48, 0).u32(56, 389).u32(60, 0).u32(76, 0);
  EXPECT_EQ(differences(out, want), "");
  // The settings are fetched once per record and the keys are then read from that one map.
  EXPECT_EQ(scan.callsOf("getScanProperty").size(), 1u);
}

TEST_F(ImageParams, OverlaySettingsAreComparedWithTheirNumbers) {
  // The switches are not all tested alike: "Skip Blank Page" and "Muki Hosei" need exactly 1,
  // "Button Defination" needs exactly 3, while "Reduce Bleed Through" is on for 2 as well. "Color
  // Mode" is cut to its low byte, so 0x2FF gives 0xFF.
  struct Case {
    const char* key;
    int64_t value;
    size_t offset;
    uint8_t want;
  } cases[] = {
      {"Button Defination", 3, 0, 1},    {"Button Defination", 1, 0, 0},     {"Button Defination", 2, 0, 0},
      {"Skip Blank Page", 1, 10, 1},     {"Skip Blank Page", 2, 10, 0},      {"Muki Hosei", 1, 12, 1},
      {"Muki Hosei", 2, 12, 0},          {"Reduce Bleed Through", 2, 73, 1}, {"Reduce Bleed Through", 0, 73, 0},
      {"Color Mode", 0x2FF, 8, 0xFF},    {"Color Mode", 2, 8, 2},
  };
  KR_SHEET_IMG sheet;
  for (const Case& c : cases) {
    KRDevValueMap m;
    m.setInt(c.key, c.value);
    scan.setScanProperty(m);
    KRSVC_IMAGE_PARAMS out{};
    model->CreateSvcImgGParamsCustom(KR_IMAGE_PARAMS{}, &sheet, &out);
    // Reading by offset lets one table cover different fields.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&out)[c.offset], c.want) << c.key << " " << c.value;
  }
}

// ---------------------------------------------------------------------------
// Compression rates: the level selects the kind; a stored value above 1024
// gives the level's fixed value. Checked at all three places a level goes in.

TEST_F(ImageParams, CompressionLevelsSelectTheirKindsWithFallbacksAbove1024) {
  // Level 204 with 5000 stored gives the fixed 286, which differs from the configured default 287
  // and so proves the fallback was taken. The limit is inclusive: 1024 is used as stored, 1025 is
  // replaced. Levels outside the five, such as 7, share kind 55 with level 153.
  struct Case {
    int level;
    unsigned long kind;  // 0: every kind at its default
    long stored;
    uint32_t want;
  } cases[] = {
      {51, 0, 0, 788},       {102, 0, 0, 450},        {153, 0, 0, 389},        {204, 0, 0, 287},
      {255, 0, 0, 0},        {0, 0, 0, 389},          {100, 0, 0, 389},        {204, 56, 5000, 286},
      {204, 56, 300, 300},   {51, 53, 1025, 788},     {102, 54, 1025, 450},    {153, 55, 1024, 1024},
      {153, 55, 1025, 389},  {255, 57, 2000, 0},      {255, 57, 700, 700},     {7, 55, 600, 600},
      {51, 55, 600, 788},  // another level's kind does not matter
  };
  KR_SHEET_IMG sheet;
  for (const Case& c : cases) {
    // Restores all five kinds first, since a value stored by the previous case would otherwise
    // still count: the 5000 in kind 56 must not reach a later row.
    defaultRates();
    if (c.kind) NConfigMethods::SetConfig(c.kind, c.stored);
    // The same level goes into three sources: this setting, the page's level and "QTbl". Each has
    // to yield the same rate.
    model->GetScanSettings().BIZCARD_COMPRESS_LEVEL = static_cast<uint8_t>(c.level);
    KR_IMAGE_PARAMS page{};
    page.ucCompressLevel = static_cast<uint8_t>(c.level);
    KRSVC_IMAGE_PARAMS base{};
    model->CreateSvcImgGParams(page, &sheet, &base);
    KRDevValueMap m;
    m.setInt("QTbl", c.level);
    scan.setScanProperty(m);
    KRSVC_IMAGE_PARAMS overlay{};
    model->CreateSvcImgGParamsCustom(page, &sheet, &overlay);
    const std::string what = "level " + std::to_string(c.level) + " kind " + std::to_string(c.kind);
    EXPECT_EQ(base.ulJPEGCompressRate, c.want) << what;
    EXPECT_EQ(base.ulBizCardCompressRate, c.want) << what;
    EXPECT_EQ(overlay.ulJPEGCompressRate, c.want) << what;
    // The overlay writes 0 here even though BIZCARD_COMPRESS_LEVEL holds the level; only the fixed
    // mode turns that setting into a rate.
    EXPECT_EQ(overlay.ulBizCardCompressRate, 0u) << what;
  }
}

// ---------------------------------------------------------------------------
// OCR languages: the face record's number (18 to 21 read as 10) and the global
// record's code, which depends on the edition for numbers without one.

TEST_F(ImageParams, OCRLanguageOfTheFaceAndGlobalRecords) {
  // Numbers 10 and 18 to 21 have the global code 0 in both editions. Numbers without a code, such
  // as 0, 5 or 22, give 0 in the English edition and 11 otherwise, which is also the code of
  // language 1.
  struct Case {
    int32_t id;
    uint32_t face;
    uint32_t globalEnglish;
    uint32_t globalOther;
  } cases[] = {
      {1, 1, 11, 11},  {2, 2, 33, 33},  {3, 3, 19, 19},  {4, 4, 23, 23},  {10, 10, 0, 0},  {11, 11, 2, 2},
      {12, 12, 1, 1},  {13, 13, 3, 3},  {14, 14, 6, 6},  {15, 15, 8, 8},  {16, 16, 32, 32}, {18, 10, 0, 0},
      {19, 10, 0, 0},  {20, 10, 0, 0},  {21, 10, 0, 0},  {0, 0, 0, 11},   {5, 5, 0, 11},    {7, 7, 0, 11},
      {9, 9, 0, 11},   {17, 17, 0, 11}, {22, 22, 0, 11},
  };
  KR_SHEET_IMG sheet;
  for (const Case& c : cases) {
    // The language comes from the scan controller's settings, not from the page, so an empty page
    // is enough for the builders.
    scan.m_ScanningSettingForKRCrop.iOCRLanguageID = c.id;
    KRSVC_IMAGE_PARAMS base{}, common{};
    model->CreateSvcImgGParams(KR_IMAGE_PARAMS{}, &sheet, &base);
    model->CreateSvcImgGParamsCommon(KR_IMAGE_PARAMS{}, &sheet, &common);
    EXPECT_EQ(base.ulOCRLanguage, c.face) << c.id;
    EXPECT_EQ(common.ulOCRLanguage, c.face) << c.id;
    for (bool english : {true, false}) {
      // resetSwitches does not touch this flag, so a test whose result depends on the edition sets
      // it before building the record.
      g_bIsEnglishLanguageVersion = english;
      KRSVC_IMAGE_GLOBAL_PARAMS global{};
      model->CreateSvcImgGlobalParams(&global);
      EXPECT_EQ(global.ulOCRLanguageCode, english ? c.globalEnglish : c.globalOther) << c.id << " " << english;
      EXPECT_EQ(global.ucEnglishEdition, english ? 1 : 0);
    }
  }
}

TEST_F(ImageParams, OCRWantedInTheFixedModeForMarkerOrSearchablePDF) {
  // Either option is enough, but only the value 1 counts: 2 and 2 give 0.
  struct Case {
    int32_t marker, searchable;
    uint8_t want;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {2, 2, 0}, {1, 1, 1}};
  KR_SHEET_IMG sheet;
  for (const Case& c : cases) {
    scan.m_ScanningSettingForKRCrop.iIsDoMarkerOCR = c.marker;
    scan.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = c.searchable;
    // The common record is preset to 0xEE so that the 0 expected below shows the byte is cleared.
    // In the automatic mode the OCR choice is left to the overlay.
    KRSVC_IMAGE_PARAMS base{}, common = filled(0xEE);
    model->CreateSvcImgGParams(KR_IMAGE_PARAMS{}, &sheet, &base);
    model->CreateSvcImgGParamsCommon(KR_IMAGE_PARAMS{}, &sheet, &common);
    EXPECT_EQ(base.ucOCRWanted, c.want) << c.marker << c.searchable;
    EXPECT_EQ(common.ucOCRWanted, 0) << c.marker << c.searchable;
  }
}

// ---------------------------------------------------------------------------
// Resolution codes, page sizes and the document kind of the overlay.

TEST_F(ImageParams, ResolutionCodeFromModeAndResolution) {
  // Mode 0 maps 150, 200, 300 and 600 dpi to 1 to 4 and anything else tried, such as 400, to 0.
  // Mode 1 gives 5 whatever the resolution, and modes 2 and 255 give 0 even for a known
  // resolution.
  struct Case {
    int mode, dpi;
    uint8_t want;
  } cases[] = {{0, 150, 1}, {0, 200, 2}, {0, 300, 3}, {0, 600, 4}, {0, 400, 0}, {0, 0, 0},
               {1, 400, 5}, {1, 300, 5}, {1, 0, 5},   {2, 300, 0}, {255, 600, 0}};
  KR_SHEET_IMG sheet;
  for (const Case& c : cases) {
    model->GetScanSettings().RESO_MODE = static_cast<uint8_t>(c.mode);
    model->GetScanSettings().SCAN_RES_X = static_cast<uint16_t>(c.dpi);
    KRSVC_IMAGE_PARAMS base{};
    model->CreateSvcImgGParams(KR_IMAGE_PARAMS{}, &sheet, &base);
    KRDevValueMap m;
    // The overlay reads mode and resolution from the scan properties, the fixed builder from the
    // controller's settings; feeding both the same pair shows that they follow one rule.
    m.setInt("Resolutions Mode", c.mode);
    m.setInt("Resolutions", c.dpi);
    scan.setScanProperty(m);
    KRSVC_IMAGE_PARAMS overlay{};
    model->CreateSvcImgGParamsCustom(KR_IMAGE_PARAMS{}, &sheet, &overlay);
    EXPECT_EQ(base.ucResolutionCode, c.want) << c.mode << " " << c.dpi;
    EXPECT_EQ(overlay.ucResolutionCode, c.want) << c.mode << " " << c.dpi;
  }
}

TEST_F(ImageParams, PageSizeIsAskedForFixedCodesOnly) {
  scan.setPaperSize(4, 216, 355.6);
  // Sizes are registered for these two codes as well, so the 0 by 0 expected for them can only
  // mean that the builders did not ask.
  scan.setPaperSize(0x8040, 1, 1);
  scan.setPaperSize(0x8041, 1, 1);
  struct Case {
    uint32_t code;
    int sheetType;  // -1: no sheet
    bool asked;
    double height, width;
  } cases[] = {
      {4, 16, true, 355.6, 216}, {4, 40, true, 355.6, 216}, {4, -1, true, 355.6, 216},
      {0x8040, 40, false, 0, 0}, {0x8041, 40, false, 0, 0}, {53, 16, true, 0, 0},  // the scan controller knows no size
  };
  // The hardware type used when there is no sheet; it differs from the sheets' 16 and 40, so the
  // recorded argument shows where the type came from.
  scan.m_ucHardWareType = 30;
  for (const Case& c : cases) {
    // Drops the calls recorded for the previous case so that the count below is per case. The
    // registered paper sizes survive it, as the later rows for code 4 need them.
    scan.clear();
    model->GetScanSettings().PAGES_SIZE_CODE = c.code;
    KR_SHEET_IMG sheet;
    sheet.iHardwareType = c.sheetType;
    KR_SHEET_IMG* s = c.sheetType < 0 ? nullptr : &sheet;
    // Preset to 0xEE so that a height and width of 0 must have been written, both when no size is
    // asked for and when code 53 is asked for without result.
    KRSVC_IMAGE_PARAMS base = filled(0xEE), common = filled(0xEE);
    model->CreateSvcImgGParams(KR_IMAGE_PARAMS{}, s, &base);
    model->CreateSvcImgGParamsCommon(KR_IMAGE_PARAMS{}, s, &common);
    const auto asked = scan.callsOf("paperSizeWidth");
    // Two requests when asked, one from each builder, and none at all for the automatic codes.
    ASSERT_EQ(asked.size(), c.asked ? 2u : 0u) << c.code;
    if (c.asked) {
      EXPECT_EQ(asked[0].args, (QVariantList{static_cast<int>(c.code), c.sheetType < 0 ? 30 : c.sheetType}));
    }
    for (const KRSVC_IMAGE_PARAMS* r : {&base, &common}) {
      EXPECT_EQ(r->ulPageSizeCode, c.code);
      // Exact comparison of doubles is right here because the size is copied without arithmetic;
      // 355.6 has to arrive bit for bit.
      EXPECT_EQ(r->dPageHeight, c.height) << c.code;
      EXPECT_EQ(r->dPageWidth, c.width) << c.code;
    }
  }
}

TEST_F(ImageParams, OverlayFileFormatAndOCRByDocumentKind) {
  // Kinds 0 and 1 take "File Format" - 1, and only kind 0 with format 1 and "PDFSearchable" 1 asks
  // for OCR. Kinds 2 and 3 get index 1 and no OCR whatever the settings: kind 2 with format 1
  // still gives 1. Kind 4 and a missing sheet leave both bytes as they were.
  struct Case {
    int64_t kind;  // -1: no sheet
    int fileFormat, searchable;
    uint8_t wantFormat, wantOCR;  // 0x77 / 0x66: kept
  } cases[] = {
      {0, 1, 1, 0, 1},       {0, 1, 0, 0, 0},       {0, 2, 1, 1, 0},       {1, 1, 1, 0, 0},
      {1, 2, 0, 1, 0},       {2, 1, 1, 1, 0},       {3, 1, 1, 1, 0},       {3, 2, 0, 1, 0},
      {4, 1, 1, 0x77, 0x66}, {-1, 1, 1, 0x77, 0x66},
  };
  for (const Case& c : cases) {
    KRDevValueMap m;
    m.setInt("File Format", c.fileFormat);
    m.setInt("PDFSearchable", c.searchable);
    scan.setScanProperty(m);
    // Clears the recorded calls only; the properties set just before must still be there when the
    // overlay asks for them.
    scan.clear();
    KR_SHEET_IMG sheet;
    sheet.ullDocumentKind = static_cast<uint64_t>(c.kind);
    KRSVC_IMAGE_PARAMS out{};
    // 0x77 and 0x66 are no results of the overlay, so finding them afterwards proves the bytes
    // were not written.
    out.ucFileFormatIndex = 0x77;
    out.ucOCRWanted = 0x66;
    model->CreateSvcImgGParamsCustom(KR_IMAGE_PARAMS{}, c.kind < 0 ? nullptr : &sheet, &out);
    EXPECT_EQ(out.ucFileFormatIndex, c.wantFormat) << c.kind << " " << c.fileFormat << " " << c.searchable;
    EXPECT_EQ(out.ucOCRWanted, c.wantOCR) << c.kind << " " << c.fileFormat << " " << c.searchable;
    const auto asked = scan.callsOf("getScanProperty");
    ASSERT_EQ(asked.size(), 1u);
    // The property request carries the document kind, and -1 stands in for it when there is no
    // sheet.
    EXPECT_EQ(asked[0].args, (QVariantList{static_cast<qlonglong>(c.kind)}));
  }
}

TEST_F(ImageParams, BuildersLeaveANullRecordAlone) {
  // The null record is checked before anything else is consulted, so the scan controller must see
  // no request from any builder, as the last two checks show.
  model->CreateSvcImgGParams(documentPage(), nullptr, nullptr);
  model->CreateSvcImgGParamsCommon(documentPage(), nullptr, nullptr);
  model->CreateSvcImgGParamsCustom(documentPage(), nullptr, nullptr);
  model->CreateSvcImgGlobalParams(nullptr);
  EXPECT_TRUE(scan.callsOf("getScanProperty").empty());
  EXPECT_TRUE(scan.callsOf("paperSizeWidth").empty());
}

// ---------------------------------------------------------------------------
// The global record.

TEST_F(ImageParams, GlobalRecordFromTheControllerAndTheSwitches) {
  const fs::path resources = kr::test::managerApp() / "Contents" / "Resources";
  // EXPECT_EQ is used inside because an ASSERT needs a function returning void. The pointer starts
  // as null, so a failed read hands back null.
  auto readLUT = [&](const char* name, bool doc) {
    const KrSvcURL url = (resources / name).string();
    GAMMA_LUT* lut = nullptr;
    EXPECT_EQ(doc ? KrSvcReadGammaLUTForDoc(&url, &lut) : KrSvcReadGammaLUT(&url, &lut), 0) << name;
    return lut;
  };
  GAMMA_LUT* doc = readLUT("Docmode.gmm", true);
  GAMMA_LUT* front = readLUT("CSNmlMode.gmm", false);
  GAMMA_LUT* back = readLUT("Bizmode.gmm", false);
  model->setDocGammaLUT(doc);  // the controller releases its tables
  // The arguments are table set, entry and table: this one must appear in aGammaLUTs1 at 3, the
  // next in aGammaLUTs2 at 10.
  model->setGammaLUT(1, 3, front);
  model->setGammaLUT(2, 10, back);
  const fs::path profile = kr::test::freshDir("profile") / "device.icc";
  kr::test::writeFile(profile, kr::test::KRScriptedColourProfile());
  const KrSvcURL profileURL = profile.string();
  // Stops the test on failure, since comparing two null colour worlds further down would pass
  // without proving anything.
  ASSERT_EQ(KrSvcCreateCWfromDevClrProfile(&model->m_cwDeviceProfile, &profileURL), 0);

  scan.m_ucHardWareType = 16;
  scan.m_ScanningSettingForKRCrop.iOCRLanguageID = 2;
  // From here on the switches get values other than those of resetSwitches, so a field that is not
  // copied cannot match by accident.
  gQTThreadSafe.store(0);
  gCriticalSectionRegist = 0x1234;
  LANG_ID = 11;
  gHasSSE2 = 1;
  g_nBestDepthFunction = 0x20;
  LONG_PAPER_CROP = 1;
  g_bIsEnglishLanguageVersion = false;
  // Wider than 32 bits, so cutting the handle to a 32-bit word would be noticed. It is only copied
  // and compared, not used as an address.
  g_StructOCRParam.g_pDLLModule = reinterpret_cast<void*>(uintptr_t{0x123456789A});
  g_StructOCRParam.bIsLoadLibrary = 1;
  g_StructOCRParam.bANALYSIS_exist = 1;
  g_StructOCRParam.iEngineIDMask = 5;

  KRSVC_IMAGE_GLOBAL_PARAMS global;
  // With every byte preset, the null pointers and the zeros behind the comment have to be written
  // by the builder.
  std::memset(&global, 0xEE, sizeof global);
  model->CreateSvcImgGlobalParams(&global);

  EXPECT_EQ(global.ucHardwareType, 16);
  const char wantComment[] = "Korrivan Manager #YumboMV";
  EXPECT_STREQ(global.szAppComment, wantComment);
  // sizeof counts the terminating zero: the text has 25 characters, so the check starts at byte
  // 26. EXPECT_STREQ stops at the terminator and would miss leftovers behind it.
  for (size_t i = sizeof wantComment; i < sizeof global.szAppComment; ++i)
    ASSERT_EQ(global.szAppComment[i], 0) << "comment byte " << i;
  // The record borrows the controller's tables instead of copying them, so it is valid only while
  // the controller keeps them.
  EXPECT_EQ(global.pDocGammaLUT, doc);
  EXPECT_EQ(global.pModelGammaLUT1, nullptr);
  EXPECT_EQ(global.pModelGammaLUT2, nullptr);
  EXPECT_EQ(global.pColorWorld, model->m_cwDeviceProfile);
  // Checks every entry, so a table placed in the wrong slot or the wrong set fails as well as a
  // missing one.
  for (int k = 0; k < kKrSvcGammaTableCount; ++k) {
    EXPECT_EQ(global.aGammaLUTs1[k], k == 3 ? front : nullptr) << k;
    EXPECT_EQ(global.aGammaLUTs2[k], k == 10 ? back : nullptr) << k;
  }
  EXPECT_EQ(global.ucQTThreadSafe, 0);
  EXPECT_EQ(global.ulCriticalRegion, 0x1234u);
  EXPECT_EQ(global.ulInterfaceLanguage, 11u);
  EXPECT_EQ(global.ucHasAltiVec, 0);
  EXPECT_EQ(global.ucHasSSE2, 1);
  EXPECT_EQ(global.ucDepthFunction, 0x20);
  EXPECT_EQ(global.ulLongPaperCrop, 1u);
  EXPECT_EQ(global.ulOCRLanguageCode, 33u);
  EXPECT_EQ(global.ucEnglishEdition, 0);
  EXPECT_EQ(global.ucOCROption, 1);
  // The record holds addresses inside g_StructOCRParam, not copies of the flags; a later change of
  // that structure is visible through an existing record.
  EXPECT_EQ(global.pOCROption1, reinterpret_cast<const uint8_t*>(&g_StructOCRParam.bANALYSIS_exist));
  EXPECT_EQ(global.pOCROption2, reinterpret_cast<const uint8_t*>(&g_StructOCRParam.bENGLISH_exist));
  EXPECT_EQ(*global.pOCROption1, 1);
  EXPECT_EQ(*global.pOCROption2, 0);
  EXPECT_EQ(global.ulOCROptionWord1, 5u);
  EXPECT_EQ(global.ulOCROptionWord2, uintptr_t{0x123456789A});  // the whole handle
  EXPECT_EQ(global.ulImageLogMode, 0u);

  // The framework takes the record as it is.
  EXPECT_EQ(KrSvcImgFrmwkInit(&global), 0);
  // Ends the framework's use of the record before it is built a second time below.
  KrSvcImgFrmwkReset();

  // Over the network the model comment says so; SSE2 absent.
  model->SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
  g_pobjActiveDeviceCtl = model.get();
  gHasSSE2 = 0;
  model->CreateSvcImgGlobalParams(&global);
  EXPECT_STREQ(global.szAppComment, "Korrivan Manager #YumboMV (W)");
  EXPECT_EQ(global.ucHasSSE2, 0);

  // The controller releases the document table with its own tables.
}

TEST_F(ImageParams, ImageLogModeFromTheLogSwitches) {
  // Only LOG_MODE 1 gives a non-zero result. DELETE_FILE_MODE other than 1 then gives 1, whatever
  // LOG_IMAGE_MODE says. With DELETE_FILE_MODE 1, LOG_IMAGE_MODE 1 gives 3 and the other values
  // tried, 0 and 2, give 5.
  struct Case {
    int32_t log, deleteFile, logImage;
    uint32_t want;
  } cases[] = {{0, 1, 1, 0}, {2, 1, 1, 0}, {1, 0, 1, 1}, {1, 2, 1, 1},
               {1, 1, 1, 3}, {1, 1, 2, 5}, {1, 1, 0, 5}};
  for (const Case& c : cases) {
    LOG_MODE = c.log;
    DELETE_FILE_MODE = c.deleteFile;
    LOG_IMAGE_MODE = c.logImage;
    KRSVC_IMAGE_GLOBAL_PARAMS global{};
    model->CreateSvcImgGlobalParams(&global);
    EXPECT_EQ(global.ulImageLogMode, c.want) << c.log << c.deleteFile << c.logImage;
  }
}

// The unsharp-mask switch is the one read when the controller was made, then
// the one read when a job starts; a change of KRImg.plist in between reaches
// no face record of the running job.
TEST_F(ImageParams, UnsharpMaskSwitchIsReadOncePerJob) {
  // Builds a record in both modes and insists that they agree, so each call below checks the fixed
  // builder and the overlay together.
  auto unsharpMask = [this] {
    KRSVC_IMAGE_PARAMS fixed{}, custom{};
    KR_SHEET_IMG sheet;
    model->CreateSvcImgGParams(KR_IMAGE_PARAMS{}, &sheet, &fixed);
    model->CreateSvcImgGParamsCustom(KR_IMAGE_PARAMS{}, &sheet, &custom);
    EXPECT_EQ(fixed.ucUnsharpMask, custom.ucUnsharpMask);
    return fixed.ucUnsharpMask;
  };
  EXPECT_EQ(unsharpMask(), 3);  // written before the controller was made
  // The file now says 5 while the controller still holds the 3 it read when it was made.
  writeImgPlist(5);
  EXPECT_EQ(unsharpMask(), 3);

  // The scan thread only reports its end, so a job starts and finishes without scanning anything.
  model->scanThreadBody = [](KRDevCtl* ctl) { ctl->ScanThreadEnded(); };
  ASSERT_EQ(model->Start(), 0);
  // The job has to be over before the test goes on; the wait is limited so that a hanging thread
  // fails the test rather than blocking it.
  ASSERT_TRUE(model->WaitForScanThreadEnd(10000));
  EXPECT_EQ(unsharpMask(), 5);
  // A finished job does not cause another read either: 5 stays until the next start.
  writeImgPlist(7);
  EXPECT_EQ(unsharpMask(), 5);
}

TEST_F(ImageParams, ApplicationCommentWithoutAScanController) {
  // Without a scan controller the hardware type falls back to 0 and the comment names "Lenk".
  g_pScanControllerDevice = nullptr;  // the fake restores nothing but its own install
  KRSVC_IMAGE_GLOBAL_PARAMS global{};
  model->CreateSvcImgGlobalParams(&global);
  EXPECT_STREQ(global.szAppComment, "Korrivan Manager #Lenk");
  EXPECT_EQ(global.ucHardwareType, 0);
  KRSVC_IMAGE_PARAMS face{};
  model->CreateSvcImgGParamsCustom(KR_IMAGE_PARAMS{}, nullptr, &face);  // no settings, nothing to ask
  EXPECT_EQ(face.ucOCRWanted, 0);
  // Puts the fake back in the global before the fixture's TearDown runs.
  scan.install();
}

// ---------------------------------------------------------------------------
// The gamma-table loader.

// A model table row: the model name and eleven resource names.
struct Row {
  // Cell 0 is the model and cells 1 to 11 are the resources. The cells start zeroed, so shorter
  // texts are terminated, but a text of 20 characters fills its cell without a terminator.
  char text[12][20] = {};
  Row(const std::string& model, const std::vector<std::string>& names) {
    // Copies at most the cell's 20 bytes, so a longer text is cut instead of running into the next
    // cell.
    std::memcpy(text[0], model.data(), std::min<size_t>(model.size(), 20));
    for (size_t k = 0; k < names.size() && k < 11; ++k)
      std::memcpy(text[k + 1], names[k].data(), std::min<size_t>(names[k].size(), 20));
  }
};
// rows() reinterprets a vector of Row as plain character arrays, which works only while a row is
// exactly 240 bytes with nothing in between.
static_assert(sizeof(Row) == 12 * 20, "a row is its texts alone");

// The rows as the loader takes them: one array of rows.
const char (*rows(const std::vector<Row>& table))[12][20] {
  // No copy is made: the pointer leads into the vector and is valid only while the vector lives
  // and is not resized.
  return reinterpret_cast<const char (*)[12][20]>(table.data());
}

// Adds a resource folder with good and bad table files, a transport whose product identifier a
// test can choose, and a capture of the console text.
class GammaTableLoader : public ImageParams {
 protected:
  void SetUp() override {
    ImageParams::SetUp();
    const fs::path shipped = kr::test::managerApp() / "Contents" / "Resources";
    const fs::path resources = bundle / "Contents" / "Resources";
    const std::string normal = kr::test::readFile(shipped / "CSNmlMode.gmm");
    // An empty read would make the good files below as useless as the damaged one, so the setup
    // stops here.
    ASSERT_FALSE(normal.empty());
    kr::test::writeFile(resources / "Normal.gmm", normal);
    kr::test::writeFile(resources / "Twenty_characters.gm", normal);       // a name of exactly 20 characters
    kr::test::writeFile(resources / "Gamm\xC3\xA9.gmm", normal);           // "é" on disk in UTF-8
    kr::test::writeFile(resources / "Doc.gmm", kr::test::readFile(shipped / "Docmode.gmm"));  // the other kind
    // The file exists and can be read but holds no table, a different failure from a missing file.
    kr::test::writeFile(resources / "Damaged.gmm", std::string(1040, 'x'));
    // The transport is a member of the fixture; the model only borrows it and must not keep it
    // beyond TearDown.
    model->m_pobjKRUSBDriver = &usb;
    kr::log::setConsoleSink(
        [](const std::string& text, void* self) { static_cast<GammaTableLoader*>(self)->console += text; }, this);
  }
  void TearDown() override {
    // The sink writes into this fixture's string, so it is removed before the fixture goes away.
    kr::log::setConsoleSink(nullptr, nullptr);
    // Taken back before the base TearDown destroys the model, since the model does not own the
    // transport.
    model->m_pobjKRUSBDriver = nullptr;
    ImageParams::TearDown();
  }
  static void release(GAMMA_LUT** luts) {
    for (int k = 0; k < kKrSvcGammaTableCount; ++k) KrSvcReleaseGammaLUT(luts[k]);
  }
  // Called before the loader so that every entry has to be overwritten, with a table or with null.
  // An entry still poisoned must not reach release().
  static void poison(GAMMA_LUT** luts) {
    for (int k = 0; k < kKrSvcGammaTableCount; ++k) luts[k] = const_cast<GAMMA_LUT*>(kBogusLUT);
  }

  KRUSBDriver usb;
  std::string console;
};

TEST_F(GammaTableLoader, FirstRowOfTheDevicesModelLoadsItsNamesInOrder) {
  // The second row is the one used. Its entries 0, 3 and 5 load; 1 is a table of the other kind, 2
  // is missing, 4 is empty, 6 is damaged and 7 to 10 are not named. The byte 0x8E is "é" in Mac
  // Roman, so entry 5 loads only if the name is converted to match the UTF-8 name on disk.
  const std::vector<Row> table = {
      Row("Korrivan Kiber", std::vector<std::string>(11, "Normal.gmm")),
      Row("Korrivan Yumbo", {"Normal.gmm", "Doc.gmm", "Missing.gmm", "Twenty_characters.gm", "", "Gamm\x8E.gmm",
                             "Damaged.gmm"}),
      Row("Korrivan Yumbo", std::vector<std::string>(11, "Normal.gmm")),  // a later row of the model: unused
      Row("", {}),
  };
  usb.m_usProductID = kKRProductIdYumboMV;
  GAMMA_LUT* luts[kKrSvcGammaTableCount];
  poison(luts);
  // The result is 0 although several entries fail: failures show as null entries and console text,
  // and a failed entry does not stop the ones after it.
  EXPECT_EQ(model->DoInitailizeRBTTable(rows(table), luts), 0);
  const bool loaded[kKrSvcGammaTableCount] = {true, false, false, true, false, true, false, false, false, false, false};
  for (int k = 0; k < kKrSvcGammaTableCount; ++k) EXPECT_EQ(luts[k] != nullptr, loaded[k]) << "entry " << k;
  EXPECT_NE(console.find("KrSvcReadGammaLUT failed"), std::string::npos);
  release(luts);
}

TEST_F(GammaTableLoader, ModelsByProductIdentifierAndTheTableEnd) {
  // Each row names its table in a different column, so the index of the loaded entry tells which
  // row was matched. "Korrivan Dweft" is a prefix of "Korrivan Dwefti", so the names must be
  // compared whole. The empty row ends the search, which hides the Lenk row.
  const std::vector<Row> table = {
      Row("Korrivan Rell", {"Normal.gmm"}),   Row("Korrivan Yumbo", {"", "Normal.gmm"}),
      Row("Korrivan Dweft", {"", "", "Normal.gmm"}), Row("Korrivan Dwefti", {"", "", "", "Normal.gmm"}),
      Row("", {}),
      Row("Korrivan Lenk", {"Normal.gmm"}),  // behind the end
  };
  struct Case {
    uint16_t productID;
    int loadedEntry;  // -1: none
  } cases[] = {
      {kKRProductIdRellM, 0},   {kKRProductIdRellM2, 0}, {kKRProductIdYumboMV, 1}, {kKRProductIdYumboMVSibling, 1},
      {kKRProductIdPask3, 1},   {kKRProductIdDweftM, 2}, {kKRProductIdDweftMi, 3}, {kKRProductIdLenk, -1},
      {kKRProductIdKiber, -1},
  };
  for (const Case& c : cases) {
    usb.m_usProductID = c.productID;
    GAMMA_LUT* luts[kKrSvcGammaTableCount];
    poison(luts);
    EXPECT_EQ(model->DoInitailizeRBTTable(rows(table), luts), 0);
    for (int k = 0; k < kKrSvcGammaTableCount; ++k)
      EXPECT_EQ(luts[k] != nullptr, k == c.loadedEntry) << std::hex << c.productID << " entry " << k;
    release(luts);
  }
  // A model that is known but has no row, as Lenk and Kiber here, loads nothing quietly; the
  // message is kept for a product without a name.
  EXPECT_EQ(console.find("find product id failed"), std::string::npos);
}

TEST_F(GammaTableLoader, UnknownProductOrNoTransportLeavesEveryEntryNull) {
  const std::vector<Row> table = {Row("Korrivan Yumbo", std::vector<std::string>(11, "Normal.gmm")), Row("", {})};
  for (bool withTransport : {true, false}) {
    // Emptied per pass, so the message found below belongs to this pass and not to the one before.
    console.clear();
    usb.m_usProductID = kKRProductIdHodanrevix2M;  // a model without a name in the table of names
    model->m_pobjKRUSBDriver = withTransport ? &usb : nullptr;
    GAMMA_LUT* luts[kKrSvcGammaTableCount];
    poison(luts);
    EXPECT_EQ(model->DoInitailizeRBTTable(rows(table), luts), 0);
    for (int k = 0; k < kKrSvcGammaTableCount; ++k) EXPECT_EQ(luts[k], nullptr) << k;
    EXPECT_NE(console.find("find product id failed"), std::string::npos);
    EXPECT_NE(console.find("0xf0000001  find product id failed"), std::string::npos) << console;
  }
  // A null output array is accepted too. The last pass left the controller without a transport, so
  // this call has neither a product nor a place to store tables.
  EXPECT_EQ(model->DoInitailizeRBTTable(rows(table), nullptr), 0);
}

}  // namespace
