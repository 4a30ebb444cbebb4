/*
 * Checks the profile conversion on plain dictionaries and the readers against a real preferences
 * domain. The domain tests replace the whole domain before they read, so nothing left by an
 * earlier test shows through. They all share one domain name, so they must not run at the same
 * time on the same preferences store. Console output is caught by a sink that lives as long as a
 * ConsoleCapture object.
 */
#include <gtest/gtest.h>

#include <string>

#include "KRConsoleLog.h"
#include "KRPartnerProfiles.h"
#include "KrPrefs.h"

namespace {

// The readers fall back to this same name when the program has no bundle identifier, so the tests
// and the readers meet in one domain only while the test program has none of its own.
kr::prefs::KrPrefsDomain managerDomain() { return kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID)); }

// The plug-in's default profiles as it stores them.
QVariantMap profile(int format, int searchable, int reso, int color, int qtbl, int side, int rotate, int blank,
                    int bleed) {
  return {{"File Format", format}, {"PDFSearchable", searchable}, {"Resolutions", reso},
          {"Color Mode", color},   {"QTbl", qtbl},                {"Button Defination", side},
          {"Muki Hosei", rotate},  {"Skip Blank Page", blank},    {"Reduce Bleed Through", bleed}};
}

// Takes color before the resolution, while profile() takes reso before color. All arguments are
// int, so a swapped pair compiles and shows up only as a failed comparison.
QVariantMap converted(int format, int searchable, int color, int dpi, int resoMode, int qtbl, int side, int rotate,
                      int blank, int bleed) {
  return {{"File Format", format}, {"PDFSearchable", searchable}, {"Color Mode", color},
          {"Resolutions", dpi},    {"Resolutions Mode", resoMode}, {"QTbl", qtbl},
          {"Button Defination", side}, {"Muki Hosei", rotate},    {"Skip Blank Page", blank},
          {"Reduce Bleed Through", bleed}};
}

// Collects console text while it is in scope. The sink keeps a plain pointer to the object, so it
// must stay where it was built, and captures must not be nested: the inner destructor would remove
// the sink altogether.
struct ConsoleCapture {
  std::string text;
  ConsoleCapture() {
    kr::log::setConsoleSink([](const std::string& t, void* c) { static_cast<ConsoleCapture*>(c)->text += t; }, this);
  }
  // Runs before `text` is destroyed, so no later console line can be written into a dead string.
  ~ConsoleCapture() { kr::log::setConsoleSink(nullptr, nullptr); }
};

// The "out of range values" row shows each field's fallback: format -1 gives 1, resolution 5 gives
// 300 dpi with mode 1, color 4 gives 0, "QTbl" 7 gives 153, side -1 gives 3, rotate and blank 2
// give 1, bleed 2 gives 0.
TEST(KRPartnerProfiles, ConversionTable) {
  struct Case {
    const char* what;
    QVariantMap in;
    QVariantMap out;
  } cases[] = {
      {"empty profile", {}, converted(2, 0, 0, 300, 1, 51, 3, 0, 0, 0)},
      {"default Document", profile(1, 1, 0, 0, 1, 0, 1, 1, 0), converted(1, 1, 0, 300, 1, 153, 3, 1, 1, 0)},
      {"default Photograph", profile(0, 0, 1, 1, 1, 1, 0, 1, 0), converted(2, 0, 1, 300, 0, 153, 1, 0, 1, 0)},
      {"colour 2 and 3 swap, 200 dpi", profile(1, 0, 2, 2, 2, 1, 2, 0, 1), converted(1, 0, 3, 200, 0, 255, 1, 1, 0, 1)},
      {"colour 3, 150 and 600 dpi", profile(0, 7, 3, 3, 0, 5, 0, 9, 0), converted(2, 1, 2, 150, 0, 51, 3, 0, 1, 0)},
      {"600 dpi", profile(0, 0, 4, 0, 1, 0, 0, 0, 0), converted(2, 0, 0, 600, 0, 153, 3, 0, 0, 0)},
      {"out of range values", profile(-1, -1, 5, 4, 7, -1, 2, 2, 2), converted(1, 1, 0, 300, 1, 153, 3, 1, 1, 0)},
      {"negative values", profile(0, 0, -1, -1, -1, 0, 0, 0, -1), converted(2, 0, 0, 300, 1, 153, 3, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    const auto got = getSeperatedSettingDict(&c.in);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.out) << c.what;
    EXPECT_EQ(got->size(), 10) << c.what;
    // QVariant compares numbers by value across numeric types, so the equality above would also
    // accept a 64-bit or real 300; this pins the stored type to int.
    for (const QVariant& v : *got) EXPECT_EQ(v.typeId(), QMetaType::Int) << c.what;
  }
  EXPECT_FALSE(getSeperatedSettingDict(nullptr).has_value());
}

TEST(KRPartnerProfiles, StoredValuesAreReadAsIntegers) {
  // Reals are cut, booleans are 0/1, strings give their leading integer, a
  // 64-bit number keeps its low 32 bits, other types read as 0; other keys are ignored.
  const QVariantMap in = {{"File Format", true},
                          {"Color Mode", 2.9},
                          {"Resolutions", QStringLiteral(" 3dpi")},
                          {"QTbl", qlonglong(0x100000002LL)},
                          {"Button Defination", QVariantList{1}},
                          {"Unrelated", 5}};
  // Traced: true reads as 1 (format 1), 2.9 as 2 (color 3), " 3dpi" as 3 (150 dpi), 0x100000002 as
  // 2 ("QTbl" 255), and the list as 0 (side 3).
  const auto got = getSeperatedSettingDict(&in);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, converted(1, 0, 3, 150, 0, 255, 3, 0, 0, 0));
}

TEST(KRPartnerProfiles, FourProfilesInIndexOrder) {
  // Keys stored in another order still come back Document, Business Card, Receipt, Photograph.
  ASSERT_EQ(managerDomain().replace({{"Photograph", profile(0, 0, 4, 0, 0, 0, 0, 0, 0)},
                                     {"Receipt", profile(0, 0, 3, 0, 0, 0, 0, 0, 0)},
                                     {"Business Card", profile(0, 0, 2, 0, 0, 0, 0, 0, 0)},
                                     {"Document", profile(0, 0, 1, 0, 0, 0, 0, 0, 0)},
                                     {"Device Type", 16}}),
            kr::prefs::PrefsStatus::Ok);
  // The stale entry proves that the output is cleared first; without that the size would be 5.
  QVariantList out{QStringLiteral("stale")};
  ConsoleCapture console;
  ASSERT_TRUE(createMavlorinSetting(&out));
  ASSERT_EQ(out.size(), 4);
  // The resolution marks each profile: stored 1, 2, 3 and 4 convert to 300, 200, 150 and 600, so a
  // profile in the wrong slot gives a wrong number.
  const int dpi[4] = {300, 200, 150, 600};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].toMap().value("Resolutions").toInt(), dpi[i]) << i;
  EXPECT_EQ(console.text, "");
}

TEST(KRPartnerProfiles, AMissingOrWrongProfileGivesAnEmptyArrayAndOneLine) {
  const QVariantMap p = profile(1, 1, 0, 0, 1, 0, 1, 1, 0);
  const QVariantMap all = {{"Document", p}, {"Business Card", p}, {"Receipt", p}, {"Photograph", p}};
  for (const char* broken : {"Document", "Business Card", "Receipt", "Photograph"}) {
    // The invalid QVariant means that the key is removed; the other two are wrong types. The list
    // holds a good profile, to show that it is not unwrapped.
    for (const QVariant& replacement : {QVariant(), QVariant(QStringLiteral("x")), QVariant(QVariantList{p})}) {
      QVariantMap d = all;
      if (replacement.isValid())
        d.insert(broken, replacement);
      else
        d.remove(broken);
      ASSERT_EQ(managerDomain().replace(d), kr::prefs::PrefsStatus::Ok);
      // A new capture in each round, so the text must be exactly one line. "Business Card" is read
      // last, so that round also shows that three good profiles do not leak into the output.
      ConsoleCapture console;
      QVariantList out;
      EXPECT_FALSE(createMavlorinSetting(&out)) << broken;
      EXPECT_TRUE(out.isEmpty()) << broken;
      EXPECT_EQ(console.text, "createMavlorinSetting.....error:nil\n") << broken;
    }
  }
  EXPECT_FALSE(createMavlorinSetting(nullptr));
}

TEST(KRPartnerProfiles, CommonScanModeAndLaunchAtStart) {
  // The "Extra" key must come back too: the dictionary is copied whole, not key by key.
  const QVariantMap common = {{"Should Save to Folder", 1}, {"Save Folder", QStringLiteral("/x")}, {"Extra", 3}};
  ASSERT_EQ(managerDomain().replace({{"Common", common}, {"ScanMode", 4}, {"Launch At Start", 1}}),
            kr::prefs::PrefsStatus::Ok);
  QVariantMap out;
  createMavlorinCommonSetting(&out);
  EXPECT_EQ(out, common);
  EXPECT_EQ(getMavlorinScanMode(), 4);
  EXPECT_EQ(getMavlorinLaunchAtStart(), 1);

  // This replaces the whole domain, so "ScanMode" and "Launch At Start" are gone as well and must
  // read as 0 below.
  ASSERT_EQ(managerDomain().replace({{"Common", QStringLiteral("not a dictionary")}}), kr::prefs::PrefsStatus::Ok);
  out = {{"stale", 1}};
  createMavlorinCommonSetting(&out);
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(getMavlorinScanMode(), 0);
  EXPECT_EQ(getMavlorinLaunchAtStart(), 0);

  // Nothing is written back by any reader.
  ASSERT_EQ(managerDomain().remove(), kr::prefs::PrefsStatus::Ok);
  // With the domain removed, the readers run once more; the NotFound at the end shows that none of
  // them created it again.
  QVariantList profiles;
  createMavlorinSetting(&profiles);
  createMavlorinCommonSetting(&out);
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(getMavlorinScanMode(), 0);
  QVariantMap d;
  EXPECT_EQ(managerDomain().read(&d), kr::prefs::PrefsStatus::NotFound);
}

TEST(KRPartnerProfiles, ProfileIndexOfAScanMode) {
  // The position is the scan mode; 0 and 6 are the values just outside the range 1 to 5.
  const int expected[] = {-1, 0, 0, 1, 2, 3, -1};
  for (int mode = 0; mode <= 6; ++mode) EXPECT_EQ(KRProfileIndexForScanMode(mode), expected[mode]) << mode;
}

}  // namespace
