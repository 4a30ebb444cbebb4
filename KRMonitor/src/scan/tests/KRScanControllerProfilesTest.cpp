// Profiles and device properties: the job's 23 device properties built from
// the partner settings written into the sandbox's preferences (the plug-in's
// default profiles, every scan mode, page sizes, long pages, multi-feed and
// the save folder), the profile and output file type of a sheet by scan mode
// and document kind, and the borrowed profile of a scan mode.
#include <gtest/gtest.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRPartnerProfiles.h"
#include "KRScanController.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KrRecordingUIController.h"

namespace {

// A stored profile as the plug-in writes it (its own value space).
QVariantMap stored(int format, int searchable, int reso, int color, int qtbl, int side, int rotate, int blank,
                   int bleed) {
  return {{"File Format", format}, {"PDFSearchable", searchable}, {"Resolutions", reso},
          {"Color Mode", color},   {"QTbl", qtbl},                {"Button Defination", side},
          {"Muki Hosei", rotate},  {"Skip Blank Page", blank},    {"Reduce Bleed Through", bleed}};
}

// The plug-in's default profiles and "Common" settings.
const QVariantMap kDefaultDocument = stored(1, 1, 0, 0, 1, 0, 1, 1, 0);
const QVariantMap kDefaultBusinessCard = stored(0, 0, 1, 0, 1, 0, 1, 1, 0);
const QVariantMap kDefaultReceipt = stored(0, 0, 1, 0, 1, 1, 1, 1, 0);
const QVariantMap kDefaultPhotograph = stored(0, 0, 1, 1, 1, 1, 0, 1, 0);
QVariantMap defaultCommon() {
  return {{"Should Save to Folder", 0}, {"Not Upload To Mavlorin", 0}, {"Save Folder", "/home/user/Documents"},
          {"Continue Scan", 0},         {"Page Size Code", 0},         {"CS Process Mode", 0},
          {"CS Page Size Code", 0},     {"PDFLagOcr", 1},              {"Mixed Paper Size Scan", 1},
          {"PowerOff", 4}};
}

struct Prop {
  uint16_t id;
  int width;  // 8 or 16 bits
  uint32_t value;
};

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    sc_.m_pUIController = &hub_;
    g_pobjActiveDeviceCtl = nullptr;
    props_.assign(512, KR_PROP{});
    // Stale bytes everywhere: the build must clear all 512 records.
    std::memset(static_cast<void*>(props_.data()), 0xAB, props_.size() * sizeof(KR_PROP));
  }
  void TearDown() override { g_pobjActiveDeviceCtl = nullptr; }

  // Writes the partner settings into the manager's preferences domain and
  // loads the job's profiles as the job start does.
  void writePartner(int scanMode, const QVariantMap& common, const QVariantMap& document = kDefaultDocument,
                    const QVariantMap& card = kDefaultBusinessCard, const QVariantMap& receipt = kDefaultReceipt,
                    const QVariantMap& photo = kDefaultPhotograph) {
    const QString domain = QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID));
    ASSERT_EQ(kr::prefs::KrPrefsDomain(domain).replace({{"ScanMode", scanMode},
                                                        {"Common", common},
                                                        {"Document", document},
                                                        {"Business Card", card},
                                                        {"Receipt", receipt},
                                                        {"Photograph", photo}}),
              kr::prefs::PrefsStatus::Ok);
    ASSERT_TRUE(createMavlorinSetting(&sc_.m_arrAllDifferentSetting));
    sc_.m_ScanningSettingForKRCrop.iScanType = scanMode;
  }

  // Builds the array; expects success with 23 records.
  void build(bool isContinue = false) {
    uint8_t count = 0xEE;
    ASSERT_EQ(sc_.makePropertyArray(props_.data(), 7, &count, isContinue), 0u);
    ASSERT_EQ(count, 23);
  }
  // The value of the record with `id` among the 23 (as `width` bits); -1 when absent.
  int64_t valueOf(uint16_t id, int width = 16) const {
    for (int i = 0; i < 23; ++i)
      if (props_[i].id == id)
        return width == 8 ? props_[i].value.data[0] : props_[i].value.data[0] | (props_[i].value.data[1] << 8);
    return -1;
  }
  std::string saveFolder() const {
    const char* text = reinterpret_cast<const char*>(props_[22].value.data);
    return std::string(text, strnlen(text, 512));
  }

  kr::test::KrRecordingUIController hub_;
  KRScanController sc_;
  std::vector<KR_PROP> props_;
};

// ----- the property array ---------------------------------------------------------------------

TEST_F(Profiles, DefaultProfilesGiveThe23PropertiesInOrderWithTheirWidths) {
  writePartner(0, defaultCommon());
  build();
  const Prop expected[23] = {
      {11, 8, 0},    {2, 16, 300}, {3, 16, 300}, {38, 16, 1}, {18, 8, 0},       {12, 8, 138}, {13, 8, 0},
      {14, 8, 1},    {17, 8, 0},   {15, 8, 0},   {21, 8, 1},  {22, 16, 9999},   {4, 16, 0x8001}, {42, 8, 0},
      {23, 8, 1},    {24, 8, 153}, {40, 8, 0},   {1, 8, 3},   {16, 8, 1},       {8, 16, 1},   {37, 8, 2},
      {53, 8, 0},    {52, 8, 0},
  };
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(testing::Message() << "position " << i);
    EXPECT_EQ(props_[i].id, expected[i].id);
    uint8_t value[512] = {};
    value[0] = static_cast<uint8_t>(expected[i].value & 0xFF);
    if (expected[i].width == 16) value[1] = static_cast<uint8_t>(expected[i].value >> 8);
    EXPECT_EQ(std::memcmp(props_[i].value.data, value, sizeof value), 0);
  }
  // Every record after the 23 is cleared.
  const KR_PROPVALUE zero{};
  for (size_t i = 23; i < props_.size(); ++i) {
    ASSERT_EQ(props_[i].id, 0) << i;
    ASSERT_EQ(std::memcmp(props_[i].value.data, zero.data, sizeof zero.data), 0) << i;
  }
  EXPECT_EQ(sc_.m_ScanSettingsForExtApp.iColorMode, 1);
  EXPECT_EQ(sc_.m_ScanSettingsForExtApp.iResolution, 1);
  EXPECT_EQ(sc_.m_ScanSettingsForExtApp.iPageSizeCode, 0x8001);
}

TEST_F(Profiles, EachScanModeTakesItsProfileAndItsColourAndFormatRules) {
  // Profiles whose converted values tell them apart.
  const QVariantMap document = stored(1, 0, 2, 3, 0, 1, 0, 0, 1);  // PDF, colour 2, 200 dpi, QTbl 51, one face
  const QVariantMap card = stored(0, 0, 3, 3, 2, 0, 1, 1, 0);      // JPEG, colour 2, 150 dpi, QTbl 255
  const QVariantMap receiptPdf = stored(1, 0, 1, 3, 1, 1, 0, 1, 1);  // PDF, colour 2, 300 dpi fixed
  const QVariantMap receiptJpeg = stored(0, 0, 1, 3, 1, 1, 0, 1, 1);
  const QVariantMap photo = stored(0, 0, 4, 2, 0, 0, 1, 0, 0);     // JPEG, colour 3, 600 dpi
  const QVariantMap photo300 = stored(0, 0, 1, 2, 0, 0, 1, 0, 0);
  struct Case {
    int mode;
    QVariantMap receipt, photo;
    // colour, dpi, resolution mode, bleed, blank skip, format, QTbl, face, inclination
    int64_t color, dpi, resoMode, bleed, blank, format, qtbl, face, incline;
  } cases[] = {
      {0, receiptPdf, photo, 0, 600, 1, 0, 1, 1, 153, 3, 1},     // automatic: a profile at 600 dpi
      {0, receiptPdf, photo300, 0, 300, 1, 0, 1, 1, 153, 3, 1},  // none at 600
      {1, receiptPdf, photo, 2, 200, 0, 1, 0, 1, 51, 1, 0},      // documents as PDF keep colour 2
      {2, receiptPdf, photo, 0, 200, 0, 1, 0, 2, 51, 1, 0},      // as JPEG colour 2 becomes 0
      {3, receiptPdf, photo, 0, 150, 0, 0, 1, 2, 255, 3, 1},
      {4, receiptPdf, photo, 2, 300, 0, 1, 1, 1, 153, 1, 0},     // receipts as PDF keep colour 2
      {4, receiptJpeg, photo, 0, 300, 0, 1, 1, 2, 153, 1, 0},
      {5, receiptPdf, photo, 3, 600, 0, 0, 0, 2, 51, 3, 1},
      {6, receiptPdf, photo, 0, 600, 1, 0, 1, 1, 153, 3, 1},     // unknown modes: like automatic, PDF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " receipt format "
                                    << c.receipt.value("File Format").toInt() << " photo dpi code "
                                    << c.photo.value("Resolutions").toInt());
    writePartner(c.mode, defaultCommon(), document, card, c.receipt, c.photo);
    build();
    EXPECT_EQ(valueOf(11, 8), c.color);
    EXPECT_EQ(valueOf(2), c.dpi);
    EXPECT_EQ(valueOf(3), c.dpi);
    EXPECT_EQ(valueOf(38), c.resoMode);
    EXPECT_EQ(valueOf(18, 8), c.bleed);
    EXPECT_EQ(valueOf(14, 8), c.blank);
    EXPECT_EQ(valueOf(21, 8), c.format);
    EXPECT_EQ(valueOf(24, 8), c.qtbl);
    EXPECT_EQ(valueOf(1, 8), c.face);
    EXPECT_EQ(valueOf(16, 8), c.incline);
    EXPECT_EQ(sc_.m_ScanSettingsForExtApp.iColorMode, c.color + 1);
    EXPECT_EQ(sc_.m_ScanSettingsForExtApp.iResolution, c.resoMode);
  }
}

TEST_F(Profiles, PageSizeCodesMapAndAnUnknownCodeFailsTheBuild) {
  const uint16_t mapped[10] = {0x8001, 1, 5, 13, 2, 7, 52, 53, 3, 4};
  for (int code = 0; code < 10; ++code) {
    QVariantMap common = defaultCommon();
    common.insert("Page Size Code", code);
    writePartner(1, common);
    build();
    EXPECT_EQ(valueOf(4), mapped[code]) << code;
    EXPECT_EQ(sc_.m_ScanSettingsForExtApp.iPageSizeCode, mapped[code]) << code;
  }
  for (int code : {10, -1, 0x8001}) {
    QVariantMap common = defaultCommon();
    common.insert("Page Size Code", code);
    writePartner(1, common);
    uint8_t count = 0xEE;
    EXPECT_EQ(sc_.makePropertyArray(props_.data(), 0, &count), 0x8001u) << code;
    EXPECT_EQ(count, 0) << code;
  }
}

TEST_F(Profiles, LongPageRequestOfTheButtonAndItsContinuation) {
  QVariantMap common = defaultCommon();
  common.insert("Page Size Code", 1);  // A4: device code 1
  writePartner(1, common);
  kr::test::KRDevCtlScriptedModel active;
  g_pobjActiveDeviceCtl = &active;

  // A new job without the request keeps the size and the flag as they are.
  build();
  EXPECT_EQ(valueOf(4), 1);
  EXPECT_FALSE(sc_.m_bLongPageSizeScan);

  active.m_bLongPageScan.store(true);
  build();
  EXPECT_EQ(valueOf(4), 0x8003);
  EXPECT_EQ(sc_.m_ScanSettingsForExtApp.iPageSizeCode, 0x8003);
  EXPECT_TRUE(sc_.m_bLongPageSizeScan);

  // A continuation follows the job's long-page size on the models that have it,
  // whatever the last button press asked.
  active.m_bLongPageScan.store(false);
  for (int type = 0; type <= 45; ++type) {
    sc_.setHardwareType(static_cast<uint8_t>(type));
    const bool longPageModel = (type >= 14 && type <= 19) || (type >= 22 && type <= 39);
    sc_.m_bLongPageSizeScan = true;
    build(true);
    EXPECT_EQ(valueOf(4), longPageModel ? 0x8003 : 1) << type;
    sc_.m_bLongPageSizeScan = false;
    active.m_bLongPageScan.store(true);
    build(true);
    EXPECT_EQ(valueOf(4), 1) << type;
    active.m_bLongPageScan.store(false);
  }
}

TEST_F(Profiles, MultiFeedDetectionNeedsTheSettingAndTheMultiFeedWindow) {
  for (int mixed : {0, 1, 2}) {
    for (bool window : {false, true}) {
      QVariantMap common = defaultCommon();
      common.insert("Mixed Paper Size Scan", mixed);
      writePartner(0, common);
      hub_.setNeedOpenMultiFeedWindow(window);
      build();
      EXPECT_EQ(valueOf(8), mixed == 1 && window ? 2 : 1) << mixed << " " << window;
    }
  }
}

TEST_F(Profiles, SaveFolderOnlyWhenSavingToAFolderAndAtMost511WholeCharacters) {
  const std::string ascii600(600, 'a');
  QString kana;  // 200 characters of three UTF-8 bytes each
  for (int i = 0; i < 200; ++i) kana += QChar(0x3042);
  QString mixed = QString(509, QChar('b')) + QChar(0x00E9) + QChar('c');  // "é" ends at byte 511
  const QString emoji = QString(510, QChar('d')) + QString::fromUtf8("\xF0\x9F\x93\x84");  // 4 bytes over the end
  struct Case {
    int save;
    QString folder;
    std::string expected;
  } cases[] = {
      {0, "/srv/scans", ""},
      {2, "/srv/scans", ""},
      {1, "/srv/scans", "/srv/scans"},
      {1, QString::fromStdString(ascii600), ascii600.substr(0, 511)},
      {1, kana, kana.left(170).toStdString()},  // 510 bytes: the 171st character would not fit whole
      {1, mixed, mixed.left(510).toStdString()},
      {1, emoji, std::string(510, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "save " << c.save << " folder of " << c.folder.size() << " characters");
    QVariantMap common = defaultCommon();
    common.insert("Should Save to Folder", c.save);
    common.insert("Save Folder", c.folder);
    writePartner(1, common);
    build();
    EXPECT_EQ(props_[21].id, 53);
    EXPECT_EQ(valueOf(53, 8), c.save);
    EXPECT_EQ(props_[22].id, 52);
    EXPECT_EQ(saveFolder(), c.expected);
    // The rest of the value is zero.
    for (size_t i = c.expected.size(); i < 512; ++i) ASSERT_EQ(props_[22].value.data[i], 0) << i;
  }
}

TEST_F(Profiles, MissingArgumentsBuildNothing) {
  writePartner(0, defaultCommon());
  uint8_t count = 0xEE;
  EXPECT_EQ(sc_.makePropertyArray(nullptr, 0, &count), kKRScanErrMissing);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sc_.makePropertyArray(props_.data(), 0, nullptr), kKRScanErrMissing);
  EXPECT_EQ(props_[0].value.data[0], 0xAB);
}

// ----- the profile and file type of a sheet ---------------------------------------------------

// Profiles told apart by their resolution: Document 200, Business Card 150,
// Receipt 300, Photograph 600; Document and Receipt save PDF.
class SheetProfiles : public Profiles {
 protected:
  void load(int mode) {
    writePartner(mode, defaultCommon(), stored(1, 1, 2, 0, 1, 0, 1, 1, 0), stored(0, 0, 3, 0, 1, 0, 1, 1, 0),
                 stored(1, 0, 1, 0, 1, 1, 1, 1, 0), stored(0, 0, 4, 1, 1, 1, 0, 1, 0));
  }
  static int profileOfDpi(int64_t dpi) {
    switch (dpi) {
      case 200: return 0;
      case 150: return 1;
      case 300: return 2;
      case 600: return 3;
      default: return -1;
    }
  }
};

constexpr uint64_t kKinds[] = {0, 1, 2, 3, 4, 0x100000000ULL, 0x100000001ULL, 0x100000002ULL, UINT64_MAX};

TEST_F(SheetProfiles, TheProfileOfASheetFollowsTheScanModeAndInAutomaticModeTheWholeKind) {
  for (int mode = 0; mode <= 7; ++mode) {
    load(mode);
    for (uint64_t kind : kKinds) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " kind 0x" << std::hex << kind);
      KR_SHEET_IMG sheet;
      sheet.ullDocumentKind = kind;
      int expected = 0;
      if (mode == 0)
        expected = kind == 1 ? 2 : kind == 2 ? 1 : kind == 3 ? 3 : 0;
      else if (mode >= 3 && mode <= 5)
        expected = mode - 2;
      KRDevValueMap out;
      out.setString("stale", "x");
      sc_.getScanProperty(&out, &sheet);
      EXPECT_EQ(profileOfDpi(out.getInt("Resolutions")), expected);
      // The whole converted profile, as numbers.
      EXPECT_EQ(out.size(), 10u);
      EXPECT_FALSE(out.contains("stale"));
      EXPECT_EQ(out.getInt("Resolutions Mode", -1), 0);
      EXPECT_EQ(out.getInt("QTbl"), 153);
    }
  }
  // Without a sheet automatic mode uses the Document profile.
  load(0);
  KRDevValueMap out;
  sc_.getScanProperty(&out, nullptr);
  EXPECT_EQ(out.getInt("Resolutions"), 200);
  // A job without profiles hands out nothing.
  sc_.m_arrAllDifferentSetting.clear();
  out.setInt("stale", 1);
  KR_SHEET_IMG sheet;
  sc_.getScanProperty(&out, &sheet);
  EXPECT_TRUE(out.empty());
  sc_.getScanProperty(static_cast<KRDevValueMap*>(nullptr), &sheet);  // no crash
}

TEST_F(SheetProfiles, CardsPhotographsAndUnknownKindsAreJPEGTheOthersFollowTheirProfile) {
  // File Format: Document 1, Business Card 2, Receipt 1, Photograph 2.
  for (int mode = 0; mode <= 6; ++mode) {
    load(mode);
    for (uint64_t kind : kKinds) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " kind 0x" << std::hex << kind);
      KR_SHEET_IMG sheet;
      sheet.ullDocumentKind = kind;
      int expected = 2;
      if (kind == 0 || kind == 1) {
        const int profile = mode == 0 ? (kind == 1 ? 2 : 0) : (mode >= 3 && mode <= 5 ? mode - 2 : 0);
        expected = profile == 0 || profile == 2 ? 1 : 2;
      }
      int type = -1;
      sc_.getSaveFileType(&type, &sheet);
      EXPECT_EQ(type, expected);
    }
  }
  // Document profile saving JPEG: a document sheet becomes JPEG.
  writePartner(1, defaultCommon(), stored(0, 0, 2, 0, 1, 0, 1, 1, 0));
  KR_SHEET_IMG sheet;
  int type = -1;
  sc_.getSaveFileType(&type, &sheet);
  EXPECT_EQ(type, 2);
  sc_.getSaveFileType(nullptr, &sheet);  // no crash
}

TEST_F(SheetProfiles, TheBorrowedProfileOfAScanMode) {
  load(0);
  for (int mode = 1; mode <= 5; ++mode) {
    const QVariantMap* profile = nullptr;
    sc_.getScanProperty(&profile, mode);
    ASSERT_NE(profile, nullptr) << mode;
    const int expected = mode <= 2 ? 0 : mode - 2;
    EXPECT_EQ(profileOfDpi(profile->value("Resolutions").toInt()), expected) << mode;
    // Borrowed: the job's own map, not a copy.
    const QVariantMap* again = nullptr;
    sc_.getScanProperty(&again, mode);
    EXPECT_EQ(again, profile) << mode;
  }
  const QVariantMap sentinel;
  for (int mode : {0, 6, -1}) {
    const QVariantMap* profile = &sentinel;
    sc_.getScanProperty(&profile, mode);
    EXPECT_EQ(profile, &sentinel) << mode;
  }
}

}  // namespace
