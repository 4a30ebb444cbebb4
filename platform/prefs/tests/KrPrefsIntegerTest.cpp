// The integer reader's modes against the values that tell them apart.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "KrPrefsInteger.h"

namespace {

using kr::prefs::IntegerMode;
using kr::prefs::readInteger;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
// Means "does not count", which the table must keep apart from a counted 0: false gives 0 in three
// modes and none under ExactNumber.
const std::optional<int32_t> none;

// Each row runs one value through all four modes, so a change to one rule shows up beside the
// rules that must stay as they are.
TEST(KrPrefsInteger, EachModeKeepsItsOwnRule) {
  struct Case {
    const char* name;
    // The stored type matters as much as the number: 3.9 as a double gives 3 under InfoListNumber,
    // while 3.9f gives 4.
    QVariant value;
    // The expected results stand in this order in each row. For the long long -2147483649 they are
    // kMin, kMax, none, kMax: saturation stops at the lower bound, while the low 32 bits are
    // 0x7FFFFFFF, the upper bound. For 3000000000u the low word read as signed is 3000000000 -
    // 4294967296 = -1294967296.
    std::optional<int32_t> saturating, lowWordOrText, exact, infoList;
  } cases[] = {
      {"no value", QVariant(), none, none, none, none},
      {"int", QVariant(7), 7, 7, 7, 7},
      {"negative int", QVariant(-5), -5, -5, -5, -5},
      {"true", QVariant(true), 1, 1, none, 1},
      {"false", QVariant(false), 0, 0, none, 0},
      {"long long above the range", QVariant(qlonglong(4294967301LL)), kMax, 5, none, 5},
      {"long long below the range", QVariant(qlonglong(-2147483649LL)), kMin, kMax, none, kMax},
      {"long long at the lower bound", QVariant(qlonglong(kMin)), kMin, kMin, kMin, kMin},
      {"unsigned long long 2^63", QVariant(qulonglong(1) << 63), kMax, 0, none, 0},
      {"unsigned long long in range", QVariant(qulonglong(kMax)), kMax, kMax, kMax, kMax},
      {"uint above int's range", QVariant(3000000000u), kMax, -1294967296, none, -1294967296},
      {"short", QVariant::fromValue<short>(12), 12, none, 12, 12},
      {"unsigned char", QVariant::fromValue<uchar>(200), 200, none, 200, 200},
      {"char", QVariant::fromValue<char>('A'), 65, none, none, 65},
      {"real cut toward zero", QVariant(3.9), 3, 3, 3, 3},
      {"negative real cut toward zero", QVariant(-3.9), -3, -3, -3, -3},
      {"real just above the upper bound", QVariant(2147483647.5), kMax, kMax, kMax, kMax},
      {"real far above the range", QVariant(1e10), kMax, kMax, none, kMax},
      {"real far below the range", QVariant(-1e10), kMin, kMin, none, kMin},
      {"NaN", QVariant(std::nan("")), 0, 0, none, 0},
      {"infinity", QVariant(HUGE_VAL), kMax, kMax, none, kMax},
      {"string with a leading integer", QVariant(QString(" -42abc")), none, -42, none, -42},
      {"string with a plus sign", QVariant(QString("+17")), none, 17, none, 17},
      {"string beyond the range", QVariant(QString("99999999999")), none, kMax, none, kMax},
      {"string without digits", QVariant(QString("x")), none, 0, none, 0},
      {"data", QVariant(QByteArray("7")), none, none, none, 7},
      {"array", QVariant(QVariantList{1}), none, none, none, none},
      {"float, rounded by Qt's conversion", QVariant(3.9f), 3, 3, 3, 4},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's name in the message tells
  // which value failed.
  for (const Case& c : cases) {
    EXPECT_EQ(readInteger(c.value, IntegerMode::SaturatingNumber), c.saturating) << c.name;
    EXPECT_EQ(readInteger(c.value, IntegerMode::LowWordOrText), c.lowWordOrText) << c.name;
    // The one mode that refuses out-of-range numbers, so a value at a bound counts and its
    // neighbour outside gives none.
    EXPECT_EQ(readInteger(c.value, IntegerMode::ExactNumber), c.exact) << c.name;
    EXPECT_EQ(readInteger(c.value, IntegerMode::InfoListNumber), c.infoList) << c.name;
  }
}

}  // namespace
