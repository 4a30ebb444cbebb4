// Language codes and numbers, and number formatting in the user's locale.
//
// Every test of the language maps runs in the fixed order given with each
// function: a "prefix" test is a case-sensitive prefix test, an "equal" test
// a case-insensitive comparison. The number helpers use the locale
// `g_strLocaleID` (KRAppLocale.h) when it is set, else the system's locale.
// A null QString stands for a null text. Callable from any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// prefix "en" 1, prefix "fr" 2, equal "ja" 0, equal "de" 3, equal "es" 5,
// equal "it" 4, prefix "pt" 10, prefix "ru" 9, prefix "ko" 8, equal "zh-Hans" 6,
// equal "zh-Hant" 7, equal "nl" 11, "da" 12, "fi" 13, "sv" 14; anything else 1.
int ConvertLanguageStringToNnmber(const QString& code);
// prefix "en" English, "fr" French, equal "ja" Japanese, "de" German,
// "es" Spanish, "it" Italian, prefix "pt" Portuguese, "ru" Russian,
// "ko" Korean, equal "zh-Hans" zh_CN, "zh-Hant" zh_TW; else the text (null: "English").
QString ConvertLanguageString(const QString& text);
// "ja"/"Japanese" jp, "zh-Hans" zh_CN, "zh-Hant" zh_TW, "English" en,
// "French" fr, "German" de, "Spanish" es, "Italian" it (all case-insensitive);
// else the text (null: "English", which gives "en").
QString ConvertOldLanguageString(const QString& text);

// The OCR engine's language id of a system language number: 0 1, 2 12, 3 11,
// 4 13, 5 14, 6 2, 7 3, 8 4, 9 16, 10 15, 11 18, 12 19, 13 20, 14 21; every
// other number (1, negative ones included) 10.
int OCRLanguageIDForLanguage(int language);

// The number of the first entry of "AppleLanguages" (the manager's preferences
// domain, then the global domain ".GlobalPreferences", then the system's
// interface languages); nullopt when there is none.
std::optional<int> GetCurSysLanguage();
// The classic script-manager language code of the current locale (0 English,
// 1 French, 2 German, 3 Italian, 4 Dutch, 5 Swedish, 6 Spanish, 7 Danish,
// 8 Portuguese, 11 Japanese, 13 Finnish, 19 traditional Chinese, 23 Korean,
// 32 Russian, 33 simplified Chinese; 0 for others).
int16_t GetSystemLanguage();

// Parses a decimal number in the locale (grouping allowed); 0 when it is not one.
double GetDoubleWithString(const QString& text, int fractionDigits);
// Writes `value` with exactly `fractionDigits` decimals and no grouping separator.
QString CreateStringWithDouble(double value, int fractionDigits);
// The decimal separator, or (decimal false) the grouping separator; empty
// when the locale has none.
QString CopyCurrentLocaleNumberSeparator(bool decimal);
