// The carrier-sheet unit store: its own domain named by the Info.plist,
// validation at the open, the fall-back to defaults, custom pages and ids.
#include <gtest/gtest.h>

#include <string>

#include "KRConfigTestUtil.h"
#include "KRLogGlobals.h"
#include "KRTraceRing.h"
#include "KRUnitConfig.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"

namespace {

// Checks the unit store through a preferences domain of its own: the fixture writes the domain's
// name into the test bundle's Info.plist, a test seeds the domain with store(), opens UnitConfig,
// and compares what the getters hand out with what stored() reads back. Memory and domain are
// compared separately because they may differ: ids given to pages and converted custom codes are
// written at the open, while range corrections stay in memory and edits wait for SaveConfig.
// UnitConfig is static, so each test has to start from a reset id counter and end with a closed
// store.
const QString kUnitDomain = QStringLiteral("com.korrivan.test.ConfigStore.unit");
constexpr int kFailed = UnitConfig::kFailed;

// Without an id the key is left out altogether, which is how a test presents a page the open still
// has to number. The id is a QVariant so that a value of the wrong type, such as "x", can be
// stored too.
QVariantMap page(double w, double h, int unit, QVariant id = {}) {
  QVariantMap p{{"Custom Pagesize Name", "Tray"}, {"Width", w}, {"Height", h}, {"Unit", unit}};
  if (id.isValid()) p.insert("Custom Pagesize ID", id);
  return p;
}

class Unit : public kr::test::NConfig {
 protected:
  void SetUp() override {
    NConfig::SetUp();
    // The test bundle names the unit domain.
    const QString info = QString::fromStdString((bundle / "Contents/Info.plist").string());
    QVariantMap plist;
    // A fatal failure here keeps the test body from running, so no test goes on with a bundle that
    // names no unit domain.
    ASSERT_EQ(kr::plist::readPlistDictionary(info, &plist), kr::plist::PlistStatus::Ok);
    plist.insert("CFBundleUniteID", kUnitDomain);
    ASSERT_EQ(kr::plist::writePlistFile(info, plist, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
    kr::bundle::setMainBundlePath(bundle.string());
    // The counter is shared by the whole process; zeroing it keeps the ids a test expects
    // independent of the tests that ran before.
    UnitConfig::gLastestCustomPageID = 0;
    InitLog();
    // The trace switch is a global, so its value is kept for TearDown before the test sets its
    // own.
    savedSwitch_ = dwTrcOnOffFlg;
    dwTrcOnOffFlg = 0x80000000u;
  }
  void TearDown() override {
    UnitConfig::CloseConfig();
    dwTrcOnOffFlg = savedSwitch_;
    TerminateLog();
    NConfig::TearDown();
  }
  static kr::prefs::KrPrefsDomain unitDomain() { return kr::prefs::KrPrefsDomain(kUnitDomain); }
  // Replaces the whole domain, so nothing from an earlier loop row remains. The ASSERT leaves only
  // this helper when it fails, not the calling test.
  static void store(const QVariantMap& values) { ASSERT_EQ(unitDomain().replace(values), kr::prefs::PrefsStatus::Ok); }
  // The status of the read is dropped; a domain that yields nothing comes back as an empty map.
  static QVariantMap stored() {
    QVariantMap m;
    unitDomain().read(&m);
    return m;
  }
  static long get(Unite_ConfigKinds kind) {
    // An unlikely start value, so a getter that writes nothing shows up as -12345 and cannot pass
    // for a default such as 0 or -1.
    long v = -12345;
    UnitConfig::GetConfig(kind, &v);
    return v;
  }
  static void expectDefaults() {
    EXPECT_EQ(get(kUniteProcessMode), 1);
    EXPECT_EQ(get(kUnitePositionX), -1);
    EXPECT_EQ(get(kUnitePositionY), -1);
    EXPECT_EQ(get(kUnitePageSizeCode), 1);
    EXPECT_EQ(get(kUniteCustomPagesizeCode), 0);
    EXPECT_EQ(UnitConfig::GetCustomPagesCount(), 0);
  }
  uint32_t savedSwitch_ = 0;
};

// Walks the trace records by handing each one back to fetch the next, until null. A record is cut
// to the length in part, and both texts must occur in the same one, so a message from another
// method does not count.
bool traced(const char* text) {
  uint16_t part = 0;
  for (uint8_t* r = TraceLogDataPop(nullptr, &part); r; r = TraceLogDataPop(r, &part)) {
    const std::string bytes(reinterpret_cast<const char*>(r), part);
    if (bytes.find("UnitConfig::SetCustomPageConfig") != std::string::npos && bytes.find(text) != std::string::npos)
      return true;
  }
  return false;
}

TEST_F(Unit, TheStagedManagerNamesAUsableUnitDomain) {
  QVariantMap info;
  ASSERT_EQ(kr::plist::readPlistDictionary(
                QString::fromStdString((kr::test::managerApp() / "Contents/Info.plist").string()), &info),
            kr::plist::PlistStatus::Ok);
  const QString unit = info.value("CFBundleUniteID").toString();
  EXPECT_TRUE(kr::prefs::KrPrefsDomain::isValidName(unit)) << unit.toStdString();
  // A unit domain equal to the bundle identifier would not be a domain of its own.
  EXPECT_NE(unit, info.value("CFBundleIdentifier").toString());
}

TEST_F(Unit, AnEmptyDomainOpensWithTheDefaultsAndWithoutTheKeyTheStoreStaysClosed) {
  ASSERT_EQ(UnitConfig::OpenConfig(), 0);
  expectDefaults();
  EXPECT_TRUE(stored().isEmpty());
  // The second open runs while the store is still open. Its failure must leave the store closed,
  // not keep the set opened before.
  kr::bundle::setMainBundlePath(kr::test::makeManagerBundle(kr::test::freshDir("plain"), 0).string());
  EXPECT_EQ(UnitConfig::OpenConfig(), kFailed);
  EXPECT_FALSE(UnitConfig::IsOpen());
  long v = 7;
  // On a closed store the two-argument getter leaves the caller's value alone, while the
  // three-argument one hands out the caller's default.
  UnitConfig::GetConfig(kUniteProcessMode, &v);
  EXPECT_EQ(v, 7);
  int d = 0;
  UnitConfig::GetConfig(kUniteProcessMode, &d, 42);
  EXPECT_EQ(d, 42);
}

TEST_F(Unit, ACustomCodeOfTheEarlierFormatBecomesAnIdInTheDomainToo) {
  // An earlier code counts from 1 and becomes 99 + code, so 3 turns into 102. It is kept although
  // no page is stored, and since it is not 0, size 20 stays valid in mode 2.
  store({{"Custom Pagesize Code", 3}, {"Process Mode", 2}, {"Page Size Code", 20}});
  ASSERT_EQ(UnitConfig::OpenConfig(), 0);
  EXPECT_EQ(get(kUniteCustomPagesizeCode), 102);
  EXPECT_EQ(stored().value("Custom Pagesize Code"), QVariant(102));
  EXPECT_EQ(get(kUnitePageSizeCode), 20);
}

TEST_F(Unit, ValuesOutOfRangeAreCorrectedInMemoryOnly) {
  // Corrections build on each other. Id 150 matches no page, so the code becomes 0, and size 20,
  // which needs a custom code, then drops to 1. Code 6 ends the same way. An unknown mode 3
  // becomes 1, where size 4 is still allowed but 5 is not.
  const struct {
    const char* what;
    QVariantMap domain;
    long mode, pageSize, code;
  } cases[] = {
      {"a deleted page's id", {{"Process Mode", 2}, {"Page Size Code", 20}, {"Custom Pagesize Code", 150}}, 2, 1, 0},
      {"mode 3", {{"Process Mode", 3}, {"Page Size Code", 4}}, 1, 4, 0},
      {"size 5 in mode 1", {{"Process Mode", 1}, {"Page Size Code", 5}}, 1, 1, 0},
      {"size 20 without a custom size", {{"Process Mode", 2}, {"Page Size Code", 20}}, 2, 1, 0},
      {"size 19 in mode 2", {{"Process Mode", 2}, {"Page Size Code", 19}}, 2, 19, 0},
      {"code 6", {{"Process Mode", 2}, {"Page Size Code", 20}, {"Custom Pagesize Code", 6}}, 2, 1, 0},
      {"code an existing id", {{"Custom Pagesize Code", 100}, {"Custom Pagesizes", QVariantList{page(100, 100, 0, 100)}}}, 1, 1, 100},
  };
  for (const auto& c : cases) {
    store(c.domain);
    ASSERT_EQ(UnitConfig::OpenConfig(), 0) << c.what;
    EXPECT_EQ(get(kUniteProcessMode), c.mode) << c.what;
    EXPECT_EQ(get(kUnitePageSizeCode), c.pageSize) << c.what;
    EXPECT_EQ(get(kUniteCustomPagesizeCode), c.code) << c.what;
    EXPECT_EQ(stored(), c.domain) << c.what;
  }
}

TEST_F(Unit, PositionsMissingOrOfAnotherType) {
  store({{"Position Y", 80}});
  ASSERT_EQ(UnitConfig::OpenConfig(), 0);
  EXPECT_EQ(get(kUnitePositionX), -1);
  EXPECT_EQ(get(kUnitePositionY), 80);
  // Opens again without a close in between; the new contents replace the earlier set, so the 80
  // from the first open plays no part.
  store({{"Position X", "left"}});
  ASSERT_EQ(UnitConfig::OpenConfig(), 0);
  EXPECT_EQ(get(kUnitePositionX), 0);  // removed, so the getter hands out 0
  int d = 0;
  UnitConfig::GetConfig(kUnitePositionX, &d, 33);
  EXPECT_EQ(d, 33);
}

// One row each side of each bound; a failing page makes every kind fall
// back to its default and leaves the domain as it was (even the custom code
// that a passing open would have written).
TEST_F(Unit, PageBoundsAndTheFallBackToDefaults) {
  // Each bound has a margin of 0.001: a width of 216.001 mm passes and 216.002 fails, 25.399
  // passes and 25.398 fails. Width and height are exceeded one at a time, so a row fails for a
  // single reason.
  const struct {
    int unit;  // 0 millimetres, 1 inches
    double w, h;
    bool valid;
  } rows[] = {
      {0, 216, 297, true},      {0, 216.001, 297.001, true}, {0, 216.002, 297, false}, {0, 216, 297.002, false},
      {0, 25.399, 25.399, true}, {0, 25.398, 100, false},    {0, 100, 25.398, false},
      {1, 8.5, 11.69, true},    {1, 8.501, 11.691, true},    {1, 8.502, 11, false},    {1, 8, 11.692, false},
      {1, 0.999, 0.999, true},  {1, 0.998, 5, false},        {1, 5, 0.998, false},
  };
  for (const auto& r : rows) {
    // The first page is always good and only the second takes the row's size, so a fall-back shows
    // that one bad page discards the whole list. The earlier code 2 should become 101, the second
    // page's id.
    const QVariantMap domain{{"Process Mode", 2}, {"Page Size Code", 7}, {"Custom Pagesize Code", 2},
                             {"Position X", 5},
                             {"Custom Pagesizes", QVariantList{page(100, 100, 0, 100), page(r.w, r.h, r.unit, 101)}}};
    store(domain);
    ASSERT_EQ(UnitConfig::OpenConfig(), 0);
    const std::string where = std::to_string(r.unit) + ": " + std::to_string(r.w) + " x " + std::to_string(r.h);
    if (r.valid) {
      EXPECT_EQ(UnitConfig::GetCustomPagesCount(), 2) << where;
      EXPECT_EQ(get(kUnitePageSizeCode), 7) << where;
      EXPECT_EQ(get(kUniteCustomPagesizeCode), 101) << where;
    } else {
      expectDefaults();
      EXPECT_EQ(stored(), domain) << where;
    }
  }
}

TEST_F(Unit, OtherInvalidPagesFallBackToo) {
  QVariantList six;
  // Every page is valid by itself; only their number, one above the limit of five, is wrong.
  for (int i = 0; i < 6; ++i) six.append(page(100, 100, 0, 100 + i));
  QVariantMap noHeight = page(100, 100, 0, 100);
  noHeight.remove("Height");
  // Keeps the entry at five keys, as many as a complete page has, so the missing height is the
  // only defect.
  noHeight.insert("Extra", 1);
  const QVariant lists[] = {six, QVariantList{noHeight}, QVariantList{page(100, 100, 2)},
                            QVariantList{page(100, 100, 0, "x")}, QVariant(5)};
  for (const QVariant& list : lists) {
    // Mode 2 is valid and differs from the default, so reading back 1 proves that the bad list
    // reset the other kinds as well.
    store({{"Process Mode", 2}, {"Custom Pagesizes", list}});
    ASSERT_EQ(UnitConfig::OpenConfig(), 0);
    expectDefaults();
  }
}

TEST_F(Unit, PagesWithoutIdsGetThemAndAreWrittenBack) {
  store({{"Custom Pagesizes", QVariantList{page(100, 100, 0), page(5, 5, 1)}}});
  ASSERT_EQ(UnitConfig::OpenConfig(), 0);
  // Positions count from 1, which leaves 0 free to mean "no such id" in the reverse lookup below.
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIDByIndex(1), 100);
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIDByIndex(2), 101);
  const QVariantList back = stored().value("Custom Pagesizes").toList();
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back[1].toMap().value("Custom Pagesize ID"), QVariant(101));
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIndexByID(101), 2);
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIndexByID(99), 0);
}

TEST_F(Unit, TheSixthPageIsRefusedAndAppendedIdsNeverRepeat) {
  // The gap between 100 and 104 tells numbering after the largest id from numbering by the count
  // of pages, which would give 102.
  store({{"Custom Pagesizes", QVariantList{page(100, 100, 0, 100), page(100, 100, 0, 104)}}});
  ASSERT_EQ(UnitConfig::OpenConfig(), 0);
  UnitConfig::SetCustomPageConfig(3, "three", 100, 100, 0);
  UnitConfig::SetCustomPageConfig(4, "four", 100, 100, 0);
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIDByIndex(3), 105);  // above the largest stored id
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIDByIndex(4), 106);
  UnitConfig::SetCustomPageConfig(5, "five", 100, 100, 0);  // number 5 on four pages appends
  EXPECT_EQ(UnitConfig::GetCustomPagesCount(), 5);
  UnitConfig::SetCustomPageConfig(6, "six", 100, 100, 0);
  EXPECT_EQ(UnitConfig::GetCustomPagesCount(), 5);
  EXPECT_TRUE(traced("Out of custom pages array range"));
  // The setter takes 50 x 60 inches as given; the size bounds are applied at the open.
  UnitConfig::SetCustomPageConfig(1, "first", 50, 60, 1);  // a replacement keeps its id
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIDByIndex(1), 100);
  // Page 5 held 107. Deleting it does not free that id, so the next append gets 108, which also
  // shows that the refused sixth page used none up.
  UnitConfig::DeleteCustomPage(5);
  UnitConfig::SetCustomPageConfig(5, "again", 100, 100, 0);
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIDByIndex(5), 108);
  QString name;
  double w = 0, h = 0;
  signed char unit = -1;
  UnitConfig::GetCustomPageConfig(1, &name, &w, &h, &unit);
  EXPECT_EQ(name, "first");
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 60);
  EXPECT_EQ(unit, 1);
  // Nothing reached the domain yet; SaveConfig writes every key.
  EXPECT_EQ(stored().value("Custom Pagesizes").toList().size(), 2);
  EXPECT_EQ(UnitConfig::SaveConfig(), 0);
  EXPECT_EQ(stored().value("Custom Pagesizes").toList().size(), 5);
  EXPECT_EQ(stored().value("Position X"), QVariant(-1));
}

TEST_F(Unit, AnEmptyStoreStartsAt100AndSavingNoPagesRemovesTheKey) {
  store({{"Custom Pagesizes", QVariantList{page(100, 100, 0, 100)}}});
  ASSERT_EQ(UnitConfig::OpenConfig(), 0);
  // Once the last page is gone the numbering begins again at 100, unlike a deletion that leaves
  // other pages in the list.
  UnitConfig::DeleteCustomPage(1);
  UnitConfig::SetCustomPageConfig(1, "one", 100, 100, 0);
  EXPECT_EQ(UnitConfig::GetCustomPageSizeIDByIndex(1), 100);
  // The reset empties the list in memory only; it is the save of that one kind that takes the key
  // out of the domain.
  EXPECT_EQ(UnitConfig::ResetConfig(), 0);
  EXPECT_EQ(UnitConfig::SaveConfig(kUniteCustomPagesizes), 0);
  EXPECT_FALSE(stored().contains("Custom Pagesizes"));
  UnitConfig::SetConfig(kUnitePositionX, 12);
  EXPECT_EQ(UnitConfig::SaveConfig(kUnitePositionX), 0);
  EXPECT_EQ(stored().value("Position X"), QVariant(12));
  UnitConfig::CloseConfig();
  EXPECT_EQ(UnitConfig::SaveConfig(kUnitePositionX), kFailed);
  EXPECT_EQ(UnitConfig::SaveConfig(), kFailed);
}

TEST(UnitKeys, KindAndPageKeys) {
  const char* kinds[] = {"Process Mode", "Position X", "Position Y", "Page Size Code", "Custom Pagesizes",
                         "Custom Pagesize Code"};
  for (short k = 0; k < 6; ++k) EXPECT_EQ(UnitConfig::GetKeyString(k), kinds[k]);
  const char* fields[] = {"Custom Pagesize Name", "Width", "Height", "Custom Pagesize ID", "Unit"};
  for (short k = 0; k < 5; ++k) EXPECT_EQ(UnitConfig::GetCustomPageKeyString(k), fields[k]);
  // One past the last index yields a null string, so callers can tell an unknown key from a real
  // one.
  EXPECT_TRUE(UnitConfig::GetKeyString(6).isNull());
  EXPECT_TRUE(UnitConfig::GetCustomPageKeyString(5).isNull());
}

}  // namespace
