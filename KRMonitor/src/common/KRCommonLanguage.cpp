/*
 * Translates between language codes, language names and the manager's language numbers, and reads
 * and writes numbers by locale. One ordered table serves both code maps, and the number it yields
 * is what OCRLanguageIDForLanguage takes as input. GetSystemLanguage uses a separate numbering, so
 * its result must not be passed there. The number functions share one locale choice, so text
 * written by one can be read back by the other.
 */
#include "KRCommonLanguage.h"

#include <QLocale>
#include <QVariantList>

#include "KRAppLocale.h"
#include "KrPrefs.h"

namespace {

// Prefix rows also take regional codes and respect case, so "en-GB" matches "en" but "EN" does
// not. Equal rows need the whole text but ignore case, so "ZH-hans" matches "zh-Hans".
enum class Test { Prefix, Equal };

struct Row {
  Test test;
  const char* text;
  int number;
  const char* name;  // ConvertLanguageString's result, or null past its end
};

// The fixed order of both maps; ConvertLanguageString stops after "zh-Hant".
constexpr Row kRows[] = {
    {Test::Prefix, "en", 1, "English"},    {Test::Prefix, "fr", 2, "French"},
    {Test::Equal, "ja", 0, "Japanese"},    {Test::Equal, "de", 3, "German"},
    {Test::Equal, "es", 5, "Spanish"},     {Test::Equal, "it", 4, "Italian"},
    {Test::Prefix, "pt", 10, "Portuguese"}, {Test::Prefix, "ru", 9, "Russian"},
    {Test::Prefix, "ko", 8, "Korean"},     {Test::Equal, "zh-Hans", 6, "zh_CN"},
    {Test::Equal, "zh-Hant", 7, "zh_TW"},  {Test::Equal, "nl", 11, nullptr},
    {Test::Equal, "da", 12, nullptr},      {Test::Equal, "fi", 13, nullptr},
    {Test::Equal, "sv", 14, nullptr},
};

bool matches(const Row& r, const QString& s) {
  const QString t = QLatin1String(r.text);
  return r.test == Test::Prefix ? s.startsWith(t, Qt::CaseSensitive) : s.compare(t, Qt::CaseInsensitive) == 0;
}

// The locale is built anew on each call, so a change of g_strLocaleID takes effect with the next
// conversion.
QLocale numberLocale() {
  QLocale loc = g_strLocaleID.isEmpty() ? QLocale::system() : QLocale(g_strLocaleID);
  return loc;
}

// The manager's own domain goes before the global one, and the first that holds a list wins, even
// an empty one. The system locale is asked when neither holds a list.
QStringList appleLanguages() {
  for (const QString& domain : {QStringLiteral(KR_MANAGER_BUNDLE_ID), QStringLiteral(".GlobalPreferences")}) {
    const auto v = kr::prefs::KrPrefsDomain(domain).value(QStringLiteral("AppleLanguages"));
    if (v && v->typeId() == QMetaType::QVariantList) {
      QStringList out;
      for (const QVariant& e : v->toList()) out << e.toString();
      return out;
    }
  }
  return QLocale::system().uiLanguages();
}

}  // namespace

int ConvertLanguageStringToNnmber(const QString& code) {
  if (code.isNull()) return 1;
  for (const Row& r : kRows)
    if (matches(r, code)) return r.number;
  return 1;
}

QString ConvertLanguageString(const QString& text) {
  const QString s = text.isNull() ? QStringLiteral("English") : text;
  for (const Row& r : kRows) {
    // Rows without a name stand at the end of the table, so the first null ends the search and
    // "nl" comes back unchanged. A named row added after them would not be reached.
    if (!r.name) break;
    if (matches(r, s)) return QLatin1String(r.name);
  }
  return QString(s);
}

// Comparison is by whole text, ignoring case. Null is taken as "English" and so gives "en"; text
// without a row, such as "ru", is returned as it came.
QString ConvertOldLanguageString(const QString& text) {
  const QString s = text.isNull() ? QStringLiteral("English") : text;
  static const struct {
    const char* from;
    const char* to;
  } kOld[] = {{"ja", "jp"},         {"Japanese", "jp"}, {"zh-Hans", "zh_CN"}, {"zh-Hant", "zh_TW"},
              {"English", "en"},    {"French", "fr"},   {"German", "de"},     {"Spanish", "es"},
              {"Italian", "it"}};
  for (const auto& m : kOld)
    if (s.compare(QLatin1String(m.from), Qt::CaseInsensitive) == 0) return QLatin1String(m.to);
  return QString(s);
}

int OCRLanguageIDForLanguage(int language) {
  switch (language) {
    case 0: return 1;
    case 2: return 12;
    case 3: return 11;
    case 4: return 13;
    case 5: return 14;
    case 6: return 2;
    case 7: return 3;
    case 8: return 4;
    case 9: return 16;
    case 10: return 15;
    case 11: return 18;
    case 12: return 19;
    case 13: return 20;
    case 14: return 21;
    // Language 1, English, has no case of its own and gets 10 here, as do unknown numbers. For
    // comparison, "zh-Hant" is number 7 and gives 3.
    default: return 10;
  }
}

// Empty only when the language list is empty; a first language without a table row still gives 1.
std::optional<int> GetCurSysLanguage() {
  const QStringList langs = appleLanguages();
  if (langs.isEmpty()) return std::nullopt;
  return ConvertLanguageStringToNnmber(langs.first());
}

int16_t GetSystemLanguage() {
  const QLocale loc = QLocale::system();
  switch (loc.language()) {
    case QLocale::French: return 1;
    case QLocale::German: return 2;
    case QLocale::Italian: return 3;
    case QLocale::Dutch: return 4;
    case QLocale::Swedish: return 5;
    case QLocale::Spanish: return 6;
    case QLocale::Danish: return 7;
    case QLocale::Portuguese: return 8;
    case QLocale::Japanese: return 11;
    case QLocale::Finnish: return 13;
    case QLocale::Korean: return 23;
    case QLocale::Russian: return 32;
    // The script, not the country, separates the two: Traditional gives 19, and every other
    // Chinese locale 33.
    case QLocale::Chinese: return loc.script() == QLocale::TraditionalChineseScript ? 19 : 33;
    default: return 0;
  }
}

double GetDoubleWithString(const QString& text, int /*fractionDigits*/) {
  if (text.isEmpty()) return 0;
  bool ok = false;
  // Under a German locale "1.234,5" gives 1234.5. Text that does not parse gives 0, which the
  // caller cannot tell from a real zero.
  const double v = numberLocale().toDouble(text.trimmed(), &ok);
  return ok ? v : 0;
}

QString CreateStringWithDouble(double value, int fractionDigits) {
  QLocale loc = numberLocale();
  // Leaves out the thousands separators: 1234.5 with two digits is "1234,50" in German, not
  // "1.234,50".
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc.toString(value, 'f', fractionDigits < 0 ? 0 : fractionDigits);
}

QString CopyCurrentLocaleNumberSeparator(bool decimal) {
  const QLocale loc = numberLocale();
  return decimal ? loc.decimalPoint() : loc.groupSeparator();
}
