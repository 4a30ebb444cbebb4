// The job settings record and paper sizes: the record filled field by field
// from a property array, the compression table over the configured rates, the
// OCR switches and the language table, the carrier-sheet page-size tables, the
// millimetre sizes of every page-size code (fixed, custom, automatic, unknown)
// for the ordinary and the overhead model, and the paper-size code of a sheet
// by interface language and model. The partner settings and the configuration
// live in the sandbox's preferences domain of a manager bundle of the test's own.
#include <gtest/gtest.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRLogGlobals.h"
#include "KRPartnerProfiles.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KrRecordingUIController.h"
#include "NConfigMethods.h"

namespace {

// The test bundle's Info.plist carries this id and writeDomain replaces the domain of the same
// name. The two must stay equal, or the settings written by a test would not be the ones read
// through the main bundle.
const char kBundleId[] = "com.korrivan.test.CropSettings";

// Builds one scan profile in which just the file format, the searchable switch and the rotation
// vary. With format 1 for PDF and 0 for JPEG, stored(1, 0, 1) is a PDF profile that is not
// searchable but is rotated.
QVariantMap stored(int format, int searchable, int rotate) {
  return {{"File Format", format}, {"PDFSearchable", searchable}, {"Resolutions", 1},
          {"Color Mode", 0},       {"QTbl", 1},                   {"Button Defination", 0},
          {"Muki Hosei", rotate},  {"Skip Blank Page", 1},        {"Reduce Bleed Through", 0}};
}

// The value bytes are zeroed first and then filled from the front, low byte first: {0x34, 0x12} is
// read back as 0x1234. The loop has no bound of its own, so the list must fit into the value's 512
// bytes.
KR_PROP prop(uint16_t id, std::initializer_list<uint8_t> bytes) {
  KR_PROP p{};
  p.id = id;
  size_t i = 0;
  for (uint8_t b : bytes) p.value.data[i++] = b;
  return p;
}

// Holds a recording hub and a controller wired to it, over a preferences domain that tests rewrite
// as they go. Tests that need the configuration store open it themselves; the others run with it
// closed.
class CropSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string info =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") +
        "<key>CFBundleIdentifier</key><string>" + kBundleId +
        "</string><key>CFBundleName</key><string>Manager</string>"
        "<key>CFBundleExecutable</key><string>Manager</string></dict></plist>\n";
    // The bundle path is set before writeDomain runs and before a test opens the configuration, so
    // that both work on the test's own bundle.
    kr::bundle::setMainBundlePath(kr::test::makeOwnBundle("crop-settings", info).string());
    // Profiles and settings read from the current profile, not the quick-launch copy.
    hub_.m_bPickPane = 0;
    hub_.construct();
    sc_.m_pUIController = &hub_;
    // The language globals belong to the whole process and several tests overwrite them. They are
    // saved here and put back in TearDown, so that the order of tests does not matter.
    savedLang_ = LANG_ID;
    savedEnglish_ = g_bIsEnglishLanguageVersion;
    writeDomain(0, common());
  }
  // Closes the configuration even after a test that stopped halfway, and clears the global hub
  // pointer before hub_, a member of this fixture, is destroyed.
  void TearDown() override {
    NConfigMethods::CloseConfig();
    g_pUIController = nullptr;
    LANG_ID = savedLang_;
    g_bIsEnglishLanguageVersion = savedEnglish_;
  }

  // The baseline of the shared settings. Tests take a copy and insert or remove the one key they
  // are about, so the remaining values stay known, such as OCR language 1, which maps to engine id
  // 10.
  static QVariantMap common() {
    return {{"Should Save to Folder", 0}, {"Save Folder", "/srv/scans"}, {"Continue Scan", 0},
            {"Page Size Code", 0},        {"CS Process Mode", 0},        {"CS Page Size Code", 0},
            {"PDFLagOcr", 1},             {"Mixed Paper Size Scan", 1}};
  }
  // The whole domain: the partner settings plus what the configuration store needs.
  void writeDomain(int scanMode, const QVariantMap& commonSettings, const QVariantMap& document = stored(1, 1, 1),
                   const QVariantMap& receipt = stored(0, 0, 0), const QVariantMap& extra = {}) {
    // The format, searchable and rotation values differ between the profiles on purpose: rotation
    // is on in Document and Photograph and off in Business Card and Receipt, so reading the wrong
    // profile shows up in the results.
    QVariantMap d{{"Device Type", 16},       {"Plist Version", 6010},
                  {"ScanMode", scanMode},    {"Common", commonSettings},
                  {"Document", document},    {"Business Card", stored(0, 0, 0)},
                  {"Receipt", receipt},      {"Photograph", stored(0, 0, 1)}};
    // Inserting into the map overwrites an existing key, so an entry in extra wins over the same
    // entry set above.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it) d.insert(it.key(), it.value());
    // The domain is replaced, not merged. A key left out of this call is gone even if SetUp wrote
    // it, which the test without a language setting depends on. A failed ASSERT here leaves just
    // this helper; the calling test runs on.
    ASSERT_EQ(kr::prefs::KrPrefsDomain(QString::fromLatin1(kBundleId)).replace(d), kr::prefs::PrefsStatus::Ok);
  }
  // The device type chosen here decides which page-size settings a test can work with: 16 for the
  // ordinary model, 40 for the overhead one.
  void open(unsigned char deviceType = 16) { ASSERT_EQ(NConfigMethods::OpenConfig(deviceType), 0); }

  // A sheet of `hardwareType` appended to the job; its index.
  long addSheet(int hardwareType) {
    // The controller's array keeps the raw pointer. Since the sheet goes to the end, its index is
    // the new count minus one.
    auto* sheet = new KR_SHEET_IMG;
    sheet->iHardwareType = hardwareType;
    sc_.m_arrSheetImage.append(sheet);
    return static_cast<long>(sc_.m_arrSheetImage.count() - 1);
  }

  // Declared before sc_, so it is destroyed after it: the controller's m_pUIController stays valid
  // for the controller's whole life.
  kr::test::KrRecordingUIController hub_;
  KRScanController sc_;
  int savedLang_ = 0;
  bool savedEnglish_ = false;
};

// ----- the record from the property array ----------------------------------------------------

TEST_F(CropSettings, TheRecordIsFilledFieldByFieldFromTheFirstCountRecords) {
  // Scan mode 4 and "Continue Scan" 1 are set so that the record's values at the end of the first
  // pass cannot be mistaken for zeroes left over from construction.
  writeDomain(4, [] {
    QVariantMap c = common();
    c.insert("Continue Scan", 1);
    return c;
  }());
  ASSERT_TRUE(createMavlorinSetting(&sc_.m_arrAllDifferentSetting));
  open();
  // The configured resolution is 5 while property 38 below carries 1. The record is expected to
  // end with 5, so the property makes the controller look up the configuration and its own byte is
  // not the result.
  NConfigMethods::SetConfig(kr::config::kind::Resolutions, 5);
  long resolution = -1;
  NConfigMethods::GetConfig(kr::config::kind::Resolutions, &resolution);
  // Reads the setting back first, so that a store which did not keep the value fails here and not
  // later as a wrong record.
  ASSERT_EQ(resolution, 5);

  KR_PROP save{};
  save.id = 52;
  // The path fills the value without a terminating zero. The record must cut it to 511 characters
  // and end it, or building the std::string below would run past the field.
  std::memset(save.value.data, 'x', sizeof save.value.data);  // all 512 bytes used
  // Most values differ from one another, so a property stored in the wrong field is noticed.
  // Property 2 holds 0x012C, which is 300, and no field checked below takes that number.
  std::vector<KR_PROP> props = {
      prop(1, {3}),         prop(8, {0x34, 0x12}), prop(11, {2}),  prop(12, {138}), prop(13, {7}),
      prop(15, {9}),        prop(21, {2}),         prop(40, {204}), prop(24, {255}), prop(38, {1}),
      save,                 prop(2, {0x2C, 1}),    prop(99, {5}),
      prop(1, {1}),  // past the count: ignored
  };
  KRScanningSettingForKRCrop& s = sc_.m_ScanningSettingForKRCrop;
  // A marker value: if the call cleared the whole record instead of filling single fields, 77
  // would be lost.
  s.iCardMode = 77;  // not this record's to set
  // Passes 13 of the 14 records. The last one repeats property 1 with another value, so reading
  // one record too many would change the scan mode.
  sc_.setScanningSettingsForKRCrop(props.data(), static_cast<uint8_t>(props.size() - 1));
  // Property 1 with 3 gives mode 1. The uncounted record with 1 would have given mode 2, as the
  // second pass shows.
  EXPECT_EQ(s.iScanMode, 1);
  EXPECT_EQ(s.iCheckMultiFeed, 0x1234);
  // Property 11 carried 2 and the record holds 3: this value is translated on the way, unlike the
  // levels of properties 12 and 13, which arrive unchanged.
  EXPECT_EQ(s.iColorMode, 3);
  EXPECT_EQ(s.iMonoLevel, 138);
  EXPECT_EQ(s.iMojikukiri, 7);
  EXPECT_EQ(s.iKatamukihosei, 9);
  EXPECT_EQ(s.iFileFormat, 2);
  EXPECT_EQ(s.iCMCompressQTbl, 204);
  EXPECT_EQ(s.iCompressQTbl, 0);  // 255: "Compress Rate 5", 0 by default
  EXPECT_EQ(s.iResolution, 5);
  EXPECT_EQ(std::string(s.charSavePath), std::string(511, 'x'));
  EXPECT_EQ(s.iCardMode, 77);
  EXPECT_EQ(s.iFileFormatInDocument, 1);
  EXPECT_EQ(s.iScanType, 4);
  EXPECT_EQ(s.iContinueScan, 1);

  // Scan face other than both; no property 38 leaves the resolution alone.
  s.iResolution = 42;
  props = {prop(1, {1})};
  sc_.setScanningSettingsForKRCrop(props.data(), 1);
  EXPECT_EQ(s.iScanMode, 2);
  EXPECT_EQ(s.iResolution, 42);
  // The count says 3 but the pointer is null: the pointer must be checked before the count is
  // used.
  sc_.setScanningSettingsForKRCrop(nullptr, 3);  // no records: the partner values only
  EXPECT_EQ(s.iScanType, 4);
}

// Property 24 picks one of five configured rates. Levels 51, 102, 204 and 255 have settings of
// their own, 53, 54, 56 and 57; the other levels, even neighbours such as 103 and 254, share
// setting 55.
TEST_F(CropSettings, CompressionBytesTakeTheConfiguredRateUpTo1024) {
  struct Case {
    uint8_t level;
    unsigned long kind;
    long fallback;
  } cases[] = {{51, 53, 788}, {102, 54, 450}, {153, 55, 389}, {204, 56, 286}, {255, 57, 0},
               {0, 55, 389},  {1, 55, 389},   {103, 55, 389}, {254, 55, 389}};
  // Runs the record with property 24 alone and returns the field it fills. The settings are read
  // anew on each call, so a rate changed in between takes effect.
  auto quality = [this](uint8_t level) {
    KR_PROP p = prop(24, {level});
    sc_.setScanningSettingsForKRCrop(&p, 1);
    return sc_.m_ScanningSettingForKRCrop.iCompressQTbl;
  };
  // Without an open configuration: the fallbacks.
  for (const Case& c : cases) EXPECT_EQ(quality(c.level), c.fallback) << int(c.level);

  open();
  for (const Case& c : cases) {
    for (long configured : {500L, 1024L, 0L, 1025L, 2000L}) {
      SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " rate " << configured);
      // The other four settings get 7, a value no case expects. Level 51 with setting 53 at 500
      // must give 500; a 7 would mean that the wrong setting was read.
      for (unsigned long k = 53; k <= 57; ++k) NConfigMethods::SetConfig(k, k == c.kind ? configured : 7);
      // The limit is inclusive: for level 51 a rate of 1024 is used, while 1025 gives the fallback
      // 788. A configured 0 is a real rate and does not count as missing.
      EXPECT_EQ(quality(c.level), configured <= 1024 ? configured : c.fallback);
    }
  }
}

// ----- OCR switches and language -----------------------------------------------------------

TEST_F(CropSettings, OCRSwitchesFollowTheScanModeAndTheProfiles) {
  // In mode 4 the receipt's format decides: JPEG gives searchable 0 and PDF gives 1, although the
  // receipt's own searchable switch is off. Modes 2, 5, 6 and -1 expect rotation on and searchable
  // off.
  struct Case {
    int mode;
    int receiptFormat;  // stored: 1 PDF, 0 JPEG
    int rotate, searchable;
  } cases[] = {
      // Document: rotation 1, searchable 1; Business Card 0, Receipt 0, Photograph 1.
      {0, 1, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 0}, {3, 1, 0, 0}, {4, 0, 0, 0},
      {4, 1, 0, 1}, {5, 1, 1, 0}, {6, 1, 1, 0}, {-1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " receipt format " << c.receiptFormat);
    // The preferences are rewritten for each case with no configuration opened, so the call has to
    // read them anew and must not keep values from the case before.
    writeDomain(c.mode, common(), stored(1, 1, 1), stored(c.receiptFormat, 0, 0));
    sc_.getOCRLanguageIDAndSetOCRInfoForCrop();
    EXPECT_EQ(sc_.m_ScanningSettingForKRCrop.iIsDoMukihosei, c.rotate);
    EXPECT_EQ(sc_.m_ScanningSettingForKRCrop.iIsDoSearchablePDF, c.searchable);
  }
  // The searchable switch is the Document profile's, whatever the receipt's.
  writeDomain(4, common(), stored(1, 0, 1), stored(1, 1, 0));
  // Here the two profiles disagree: Document is not searchable, Receipt is. Mode 4 with a PDF
  // receipt would give 1 if the receipt's switch were used.
  sc_.getOCRLanguageIDAndSetOCRInfoForCrop();
  EXPECT_EQ(sc_.m_ScanningSettingForKRCrop.iIsDoSearchablePDF, 0);
}

TEST_F(CropSettings, OCRLanguageTableAndTheFixedFields) {
  // Indexed by the stored language number. The order is irregular, for example 2 gives 12 but 3
  // gives 11, and 9 gives 16 but 10 gives 15, so the mapping cannot be replaced by a formula.
  const int32_t engine[15] = {1, 10, 12, 11, 13, 14, 2, 3, 4, 16, 15, 18, 19, 20, 21};
  LANG_ID = 11;
  g_bIsEnglishLanguageVersion = true;
  // Runs one below and two above the valid range 0 to 14. Numbers outside it fall back to engine
  // id 10, the same as language 1.
  for (int language = -1; language <= 16; ++language) {
    QVariantMap c = common();
    c.insert("PDFLagOcr", language);
    writeDomain(1, c);
    KRScanningSettingForKRCrop& s = sc_.m_ScanningSettingForKRCrop;
    // Spoils the fields that do not depend on the settings, so the expected 0 and 9999 can come
    // just from this call and not from the turn before.
    s.iSearchablePDFMode = s.iOCRMode = s.iPageCntSplit = s.iIsDoMarkerOCR = 5;
    s.iPageSplitCnt = 1;
    const int32_t expected = language >= 0 && language <= 14 ? engine[language] : 10;
    EXPECT_EQ(sc_.getOCRLanguageIDAndSetOCRInfoForCrop(), expected) << language;
    EXPECT_EQ(s.iOCRLanguageID, expected);
    EXPECT_EQ(s.iResourceID, 11);
    EXPECT_TRUE(s.bIsEnglishVersion);
    EXPECT_EQ(s.iSearchablePDFMode, 0);
    EXPECT_EQ(s.iOCRMode, 0);
    EXPECT_EQ(s.iPageSplitCnt, 9999);
    EXPECT_EQ(s.iPageCntSplit, 0);
    EXPECT_EQ(s.iIsDoMarkerOCR, 0);
  }
  // A second call with both globals changed shows that the record takes their current values each
  // time, even when these are 0 and false.
  LANG_ID = 0;
  g_bIsEnglishLanguageVersion = false;
  sc_.getOCRLanguageIDAndSetOCRInfoForCrop();
  EXPECT_EQ(sc_.m_ScanningSettingForKRCrop.iResourceID, 0);
  EXPECT_FALSE(sc_.m_ScanningSettingForKRCrop.bIsEnglishVersion);
}

TEST_F(CropSettings, WithoutALanguageSettingTheSystemLanguageIsMapped) {
  QVariantMap c = common();
  c.remove("PDFLagOcr");
  writeDomain(1, c);
  // The system's language: the first of "AppleLanguages" in the manager's own domain.
  struct Case {
    // The second language in the list is "ja" in each case. An unknown first language such as "xx"
    // must give the default 10 and not move on to "ja", which would give 1.
    const char* code;
    int32_t engine;
  } cases[] = {{"ja", 1}, {"fr", 12}, {"de", 11}, {"en", 10}, {"sv", 21}, {"xx", 10}};
  for (const Case& k : cases) {
    ASSERT_EQ(kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID))
                  .replace({{"AppleLanguages", QVariantList{QString::fromLatin1(k.code), QStringLiteral("ja")}}}),
              kr::prefs::PrefsStatus::Ok);
    EXPECT_EQ(sc_.getOCRLanguageIDAndSetOCRInfoForCrop(), k.engine) << k.code;
  }
}

// ----- carrier-sheet page size ------------------------------------------------------------

TEST_F(CropSettings, CarrierSheetProcessModeAndOutputSize) {
  // Both tables are indexed by the stored page-size code, and 99 stands where a code has no output
  // size. With process mode 1 just the codes 1, 2 and 3 have one.
  const int32_t unite[22] = {99, 3, 6, 8, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  // Different codes can share an output size: 13 and 16 both give 18, 14 and 20 both give 19. The
  // stored code therefore cannot be worked back from the result.
  const int32_t separate[22] = {99, 100, 2, 1, 0, 11, 5, 4, 7, 14, 15, 16, 17, 18, 19, 9, 18, 12, 13, 10, 19, 99};
  // Mode 1 is the special one; 0, 2 and 3 must all lead to process type 2 and the second table.
  for (int mode : {0, 1, 2, 3}) {
    for (int code = -1; code <= 21; ++code) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " code " << code);
      QVariantMap c = common();
      c.insert("CS Process Mode", mode);
      c.insert("CS Page Size Code", code);
      writeDomain(1, c);
      KRSVC_A3_PAGE_SIZE_PROPERTY property{};
      // -7 occurs in neither table and is no process type, so a field the call forgot to write
      // cannot pass.
      property.procType = property.outputImageSize = -7;
      // The custom sizes must come through untouched. 12.5 and 34.5 are exact in binary, so their
      // sum can be compared with 47.0 without a tolerance.
      for (auto& size : property.A3custPageSize) size = {12.5, 34.5};
      sc_.changeLocalPaperSizeParam(&property);
      EXPECT_EQ(property.procType, mode == 1 ? 1 : 2);
      const int32_t expected = code < 0 ? 99 : (mode == 1 ? unite : separate)[code];
      EXPECT_EQ(property.outputImageSize, expected);
      for (const auto& size : property.A3custPageSize) EXPECT_EQ(size.dHorizontal + size.dVertical, 47.0);
    }
  }
  sc_.changeLocalPaperSizeParam(nullptr);  // no crash
}

// ----- paper sizes in millimetres -----------------------------------------------------------

TEST_F(CropSettings, PaperSizesOfEveryCodeForTheOrdinaryAndTheOverheadModel) {
  // The ordinary model swaps the table's two sides and cuts the height to whole millimetres: code
  // 4 is 355.6 x 216 in the table and comes out as 216 x 355. The width keeps its fraction, as
  // 0x8038 shows with 279.4 x 432.
  struct Case {
    int code;
    double ordinaryWidth, ordinaryHeight;  // device types below 40
    double overheadWidth, overheadHeight;  // 40 and above: as in the table
  } cases[] = {
      {1, 210, 297, 297, 210},     {2, 182, 257, 257, 182},          {3, 216, 279, 279.4, 216},
      {4, 216, 355, 355.6, 216},   {5, 148, 210, 210, 148},          {6, 257, 364, 364, 257},
      {7, 128, 182, 182, 128},     {13, 105, 148, 148, 105},         {52, 100, 148, 148, 100},
      {53, 55, 90, 90, 55},        {0x8036, 90, 55, 55, 90},         {0x8037, 297, 420, 420, 297},
      {0x8038, 279.4, 432, 432, 279.4},
  };
  for (const Case& c : cases) {
    // 39 and 40 lie on either side of the model boundary, and 255 is the largest value the byte
    // can hold.
    for (uint8_t type : {0, 16, 39, 40, 41, 170, 255}) {
      SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code << std::dec << " type " << int(type));
      double w = -1, h = -1;
      EXPECT_EQ(sc_.paperSizeWidth(&w, &h, c.code, type), 0);
      EXPECT_EQ(w, type < 40 ? c.ordinaryWidth : c.overheadWidth);
      EXPECT_EQ(h, type < 40 ? c.ordinaryHeight : c.overheadHeight);
    }
  }
  for (uint8_t type : {16, 40}) {
    // The automatic codes succeed with a size of 0 x 0, so a caller tells them from unknown codes
    // by the return value and not by the size.
    for (int code : {0x8001, 0x8040, 0x8041}) {
      double w = -1, h = -1;
      EXPECT_EQ(sc_.paperSizeWidth(&w, &h, code, type), 0) << code;
      EXPECT_EQ(w, 0);
      EXPECT_EQ(h, 0);
    }
    // 0x10001 has the low 16 bits of code 1 and must still be refused, so the code may not be
    // shortened before it is compared. Both outputs are set to 0 on failure too.
    for (int code : {0, 8, 12, 54, 0x8003, 0x8039, 0x10001, -1}) {
      double w = -1, h = -1;
      EXPECT_EQ(sc_.paperSizeWidth(&w, &h, code, type), static_cast<int>(kKRScanErrUnknownValue)) << code;
      EXPECT_EQ(w, 0);
      EXPECT_EQ(h, 0);
    }
  }
}

TEST_F(CropSettings, CustomSizesComeFromTheConfigurationInMillimetres) {
  // Ordinary model: kind 28 names the size; inches are converted.
  open(16);
  // The last argument is the unit, 0 for inches and 1 for millimetres. 8.5 x 11 inches is 215.9 x
  // 279.4 mm; the height is cut to 279 and the width is kept.
  NConfigMethods::SetCustomPageConfig(1, "Letter-ish", 8.5, 11, 0);   // id 100
  NConfigMethods::SetCustomPageConfig(2, "Card", 100, 150.7, 1);      // id 101, millimetres
  // id 102: 13 mm kept in inches comes back a hair below 13 mm; no millimetre is lost.
  NConfigMethods::SetCustomPageConfig(3, "Narrow", 10, 13 / 25.4, 0);
  // The indexes start at 1 and the ids at 100, so the third size has id 102. The expectations
  // below rely on these ids.
  ASSERT_EQ(NConfigMethods::GetCustomPageSizeIDByIndex(3), 102);
  struct Case {
    // Ids 0 and 555 name no stored size. The call still returns 0 and gives 0 x 0, as for an
    // automatic size.
    long id;
    double width, height;
  } ordinary[] = {{100, 8.5 * 25.4, 279}, {101, 100, 150}, {102, 254, 13}, {0, 0, 0}, {555, 0, 0}};
  for (const Case& c : ordinary) {
    NConfigMethods::SetConfig(kr::config::kind::CustomPagesizeCode, c.id);
    double w = -1, h = -1;
    EXPECT_EQ(sc_.paperSizeWidth(&w, &h, 0x8002, 16), 0) << c.id;
    EXPECT_DOUBLE_EQ(w, c.width) << c.id;
    EXPECT_EQ(h, c.height) << c.id;
  }
  // The configuration is closed before it is opened again for the other model.
  NConfigMethods::CloseConfig();

  // Overhead model: kind 29 and the overhead list, kept as (vertical, horizontal).
  open(40);
  NConfigMethods::SetCustomPageConfigLenk(1, "Wide", 12, 5.5, 0);
  // The id is looked up, not assumed, because the overhead model keeps a list of its own.
  const long id = NConfigMethods::GetCustomPageSizeIDByIndexLenk(1);
  ASSERT_GE(id, 100);
  NConfigMethods::SetConfig(kr::config::kind::CustomPagesizeCodeLenk, id);
  double w = -1, h = -1;
  EXPECT_EQ(sc_.paperSizeWidth(&w, &h, 0x8002, 40), 0);
  // The size was stored as 12 by 5.5 inches, so the second number becomes the width, 139.7 mm, and
  // the first the height, 304.8 mm. The overhead height is not cut to whole millimetres.
  EXPECT_DOUBLE_EQ(w, 5.5 * 25.4);
  EXPECT_DOUBLE_EQ(h, 12 * 25.4);
}

// ----- the paper-size code of a sheet -----------------------------------------------------------

TEST_F(CropSettings, PaperSizeCodeOfASheetByLanguageAndModel) {
  // Codes in menu order. With LANG_ID 0 the codes 3 and 4 move to the front: position 2 is code 1
  // in this table and code 3 in the next. The automatic size stays first and the custom size last.
  const int32_t ordinary[11] = {0x8001, 1, 5, 13, 2, 7, 52, 53, 3, 4, 0x8002};
  const int32_t ordinaryLetter[11] = {0x8001, 3, 4, 1, 5, 13, 2, 7, 52, 53, 0x8002};
  const int32_t overhead[15] = {0x8040, 0x8041, 0x8037, 1, 5, 13, 6, 2, 7, 52, 53, 3, 4, 0x8038, 0x8002};
  const int32_t overheadLetter[15] = {0x8040, 0x8041, 3, 4, 0x8038, 0x8037, 1, 5, 13, 6, 2, 7, 52, 53, 0x8002};
  // One setup of configuration and sheet. The tables are plain pointers without a length, so
  // positions must match the size of both: 11 for the ordinary menu and 15 for the overhead one.
  struct Model {
    unsigned char openAs;
    int sheetType;
    unsigned long kind;
    int positions;
    const int32_t* notLetter;
    const int32_t* letter;
  } models[] = {
      {16, 16, kr::config::kind::PageSizeCode, 11, ordinary, ordinaryLetter},
      {16, 39, kr::config::kind::PageSizeCode, 11, ordinary, ordinaryLetter},
      {40, 40, kr::config::kind::PageSizeCodeLenk, 15, overhead, overheadLetter},
      {40, 296, kr::config::kind::PageSizeCodeLenk, 15, overhead, overheadLetter},  // compared as a byte: 40
  };
  for (const Model& m : models) {
    open(m.openAs);
    const long sheet = addSheet(m.sheetType);
    for (int lang : {0, 11}) {
      // Goes one position past each end of the menu. Both 0 and positions + 1 must give code 0,
      // and the tables are not read there.
      for (int position = 0; position <= m.positions + 1; ++position) {
        SCOPED_TRACE(testing::Message() << "type " << m.sheetType << " LANG_ID " << lang << " position " << position);
        // The ordinary set converts between menu position and stored value by
        // LANG_ID both ways; the overhead set hands its stored value out as it
        // is, so the position is stored without conversion.
        LANG_ID = m.kind == kr::config::kind::PageSizeCode ? lang : 11;
        NConfigMethods::SetConfig(m.kind, position);
        LANG_ID = lang;
        // Positions count from 1 and the tables from 0: for the ordinary model with LANG_ID 0,
        // position 3 is ordinaryLetter[2], code 4.
        const int32_t expected =
            position >= 1 && position <= m.positions ? (lang == 0 ? m.letter : m.notLetter)[position - 1] : 0;
        EXPECT_EQ(sc_.getPaperSizeCodeOfSheetImageIndex(sheet), expected);
      }
    }
    NConfigMethods::CloseConfig();
  }
  // A sheet index outside the array gives the same 0 as an unknown position, so 0 alone does not
  // tell the two apart.
  EXPECT_EQ(sc_.getPaperSizeCodeOfSheetImageIndex(-1), 0);
  EXPECT_EQ(sc_.getPaperSizeCodeOfSheetImageIndex(99), 0);
}

TEST_F(CropSettings, OverheadSheetsHandTheirCodeAndSizeToTheRecord) {
  open(40);
  LANG_ID = 11;
  KRScanningSettingForKRCrop& s = sc_.m_ScanningSettingForKRCrop;
  const long overheadSheet = addSheet(40);
  const long ordinarySheet = addSheet(16);

  // The third overhead position is code 0x8037. The table's 420 x 297 goes into the record
  // unswapped, since the sheet is of the overhead type.
  NConfigMethods::SetConfig(kr::config::kind::PageSizeCodeLenk, 3);  // A3
  sc_.setPageSizeCodeToKRCropPlistOfIndexSheetImage(overheadSheet);
  EXPECT_EQ(s.iPageSizeCode, 0x8037);
  EXPECT_EQ(s.dPageSizeWidth, 420);
  EXPECT_EQ(s.dPageSizeHeight, 297);

  // An automatic size is known: 0 x 0.
  NConfigMethods::SetConfig(kr::config::kind::PageSizeCodeLenk, 1);
  sc_.setPageSizeCodeToKRCropPlistOfIndexSheetImage(overheadSheet);
  EXPECT_EQ(s.iPageSizeCode, 0x8040);
  EXPECT_EQ(s.dPageSizeWidth, 0);
  EXPECT_EQ(s.dPageSizeHeight, 0);

  // A position outside the menu: code 0, which the size table does not know.
  s.dPageSizeWidth = s.dPageSizeHeight = 7;
  NConfigMethods::SetConfig(kr::config::kind::PageSizeCodeLenk, 0);
  sc_.setPageSizeCodeToKRCropPlistOfIndexSheetImage(overheadSheet);
  EXPECT_EQ(s.iPageSizeCode, 0);
  EXPECT_EQ(s.dPageSizeWidth, 7);
  EXPECT_EQ(s.dPageSizeHeight, 7);

  // Ordinary sheets and missing sheets change nothing.
  s.iPageSizeCode = 5;
  sc_.setPageSizeCodeToKRCropPlistOfIndexSheetImage(ordinarySheet);
  sc_.setPageSizeCodeToKRCropPlistOfIndexSheetImage(7);
  EXPECT_EQ(s.iPageSizeCode, 5);
  EXPECT_EQ(s.dPageSizeWidth, 7);
}

}  // namespace
