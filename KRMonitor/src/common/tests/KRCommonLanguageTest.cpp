/*
 * Pins down the language-code conversions, the system-language lookup and number formatting by
 * locale. The conversion tests walk tables of inputs and expected results, while the others change
 * process-wide or stored state first, namely preference domains and g_strLocaleID, and then call
 * the function that reads it.
 */
#include <gtest/gtest.h>

#include "KRAppLocale.h"
#include "KRCommonLanguage.h"
#include "KrPrefs.h"

namespace {

// Matching differs by language: "fr_CA" and "pt_BR" match by a case-sensitive prefix, so "FR"
// misses, while "ja" and "de" match as whole codes in either case, so "ja_JP" misses. A miss gives
// 1, the same number as English.
TEST(KRCommonLanguage, NumbersFollowTheFixedOrderPrefixTestsCaseSensitive) {
  const struct {
    const char* code;
    int number;
  } rows[] = {
      {"en_US", 1}, {"en", 1},       {"EN", 1},       {"fr_CA", 2},     {"FR", 1},       {"ja", 0},
      {"JA", 0},    {"ja_JP", 1},    {"de", 3},       {"DE", 3},        {"de_DE", 1},    {"es", 5},
      {"it", 4},    {"pt_BR", 10},   {"PT", 1},       {"ru", 9},        {"ko_KR", 8},    {"zh-Hans", 6},
      {"ZH-HANS", 6}, {"zh-Hant", 7}, {"zh-Hans-CN", 1}, {"nl", 11},     {"DA", 12},      {"fi", 13},
      {"Sv", 14},   {"pl", 1},       {"", 1},
  };
  for (const auto& r : rows) EXPECT_EQ(ConvertLanguageStringToNnmber(QString::fromLatin1(r.code)), r.number) << r.code;
  EXPECT_EQ(ConvertLanguageStringToNnmber(QString()), 1);
}

// Input that matches nothing comes back unchanged, as "pl" does, but a null string gives the
// English default. The old-code table takes display names as well as codes.
TEST(KRCommonLanguage, NamesAndOldCodes) {
  const struct {
    const char* in;
    const char* out;
  } names[] = {{"en_GB", "English"}, {"fr", "French"},      {"JA", "Japanese"}, {"de", "German"},
               {"es", "Spanish"},    {"it", "Italian"},     {"pt_PT", "Portuguese"}, {"ru", "Russian"},
               {"ko", "Korean"},     {"zh-hans", "zh_CN"},  {"zh-Hant", "zh_TW"}, {"nl", "nl"},
               {"ja_JP", "ja_JP"},   {"pl", "pl"}};
  for (const auto& r : names) EXPECT_EQ(ConvertLanguageString(QLatin1String(r.in)), QLatin1String(r.out)) << r.in;
  EXPECT_EQ(ConvertLanguageString(QString()), "English");

  const struct {
    const char* in;
    const char* out;
  } old[] = {{"Japanese", "jp"}, {"ja", "jp"},       {"JAPANESE", "jp"}, {"zh-Hans", "zh_CN"}, {"zh-HANT", "zh_TW"},
             {"english", "en"},  {"French", "fr"},   {"German", "de"},   {"Spanish", "es"},    {"Italian", "it"},
             {"pl", "pl"},       {"en", "en"}};
  for (const auto& r : old) EXPECT_EQ(ConvertOldLanguageString(QLatin1String(r.in)), QLatin1String(r.out)) << r.in;
  EXPECT_EQ(ConvertOldLanguageString(QString()), "en");
}

TEST(KRCommonLanguage, CurrentLanguageComesFromAppleLanguages) {
  kr::prefs::KrPrefsDomain global(".GlobalPreferences");
  ASSERT_EQ(global.setValue("AppleLanguages", QVariantList{"ja", "en"}), kr::prefs::PrefsStatus::Ok);
  EXPECT_EQ(GetCurSysLanguage(), 0);
  // The manager's own domain overrides the global one. An empty list there still counts as set:
  // the result is nullopt, not the global "ja".
  kr::prefs::KrPrefsDomain mine(KR_MANAGER_BUNDLE_ID);
  ASSERT_EQ(mine.setValue("AppleLanguages", QVariantList{"pt_BR"}), kr::prefs::PrefsStatus::Ok);
  EXPECT_EQ(GetCurSysLanguage(), 10);
  ASSERT_EQ(mine.setValue("AppleLanguages", QVariantList{}), kr::prefs::PrefsStatus::Ok);
  EXPECT_EQ(GetCurSysLanguage(), std::nullopt);
}

TEST(KRCommonLanguage, NumbersInTheLocaleOfTheManager) {
  g_strLocaleID = "de_DE";
  EXPECT_EQ(CreateStringWithDouble(1234.5, 2), "1234,50");
  // The German grouping dot is skipped and the comma read as the decimal mark; text without a
  // number gives 0.
  EXPECT_DOUBLE_EQ(GetDoubleWithString("1.234,5", 2), 1234.5);
  EXPECT_DOUBLE_EQ(GetDoubleWithString("abc", 2), 0);
  EXPECT_EQ(CopyCurrentLocaleNumberSeparator(true), ",");
  EXPECT_EQ(CopyCurrentLocaleNumberSeparator(false), ".");
  g_strLocaleID = "en_US";
  EXPECT_EQ(CreateStringWithDouble(1234.567, 1), "1234.6");
  EXPECT_EQ(CreateStringWithDouble(2, 0), "2");
  EXPECT_DOUBLE_EQ(GetDoubleWithString("8.5", 1), 8.5);
  EXPECT_EQ(CopyCurrentLocaleNumberSeparator(true), ".");
  // Resets the global so that later tests don't inherit "en_US".
  g_strLocaleID = QString();
}

}  // namespace
