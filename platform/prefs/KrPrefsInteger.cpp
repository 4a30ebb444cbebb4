/*
 * Turns a stored value into a 32-bit integer under one of four rules, picked by readInteger().
 * Each rule is a function that switches on the type held in the QVariant, so the type decides what
 * counts before any number is read. The rules share saturatedReal() for reals and leadingInteger()
 * for text, and differ in what they do with values outside the range. No state is kept between
 * calls.
 */
#include "KrPrefsInteger.h"

#include <cmath>
#include <limits>

#include <QString>

namespace kr::prefs {

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// A real cut toward zero, saturated at the 32-bit bounds; NaN is 0.
int32_t saturatedReal(double d) {
  // NaN compares false with both bounds, so without this test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(d)) return 0;
  // The bounds are tested before the cast because casting a double outside the int32_t range is
  // undefined.
  if (d >= 2147483647.0) return kMax;
  if (d <= -2147483648.0) return kMin;
  return static_cast<int32_t>(d);
}

// A string's leading decimal integer (blanks and a sign allowed), saturated.
int32_t leadingInteger(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s[i].isSpace()) ++i;
  bool negative = false;
  // Reads the sign and steps past it. For " -42abc" the blank is skipped, negative becomes true,
  // the digits give 42, the loop stops at "a" and the result is -42.
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i].unicode() - u'0');
    // Keeps v far from 64-bit overflow however long the string is. "99999999999" stops after ten
    // digits at 9999999999, already beyond both bounds, so the clamp below still gives the right
    // end.
    if (v > int64_t{1} << 32) break;
  }
  if (negative) v = -v;
  if (v > kMax) return kMax;
  if (v < kMin) return kMin;
  return static_cast<int32_t>(v);
}

std::optional<int32_t> saturatingNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: return saturatedReal(v.toDouble());
    // Unsigned 64-bit values are read as unsigned: 2^63 taken as signed would be negative and give
    // kMin instead of kMax.
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong u = v.toULongLong();
      return u > static_cast<qulonglong>(kMax) ? kMax : static_cast<int32_t>(u);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: {
      const qlonglong l = v.toLongLong();
      if (l > kMax) return kMax;
      if (l < kMin) return kMin;
      return static_cast<int32_t>(l);
    }
    default: return std::nullopt;
  }
}

std::optional<int32_t> lowWordOrText(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: return saturatedReal(v.toDouble());
    // Negative numbers survive the unsigned step, as -5 keeps its bit pattern and returns as -5.
    // 4294967301 is 2^32 + 5 and gives 5.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
      // A 64-bit number taken as a 32-bit one keeps its low 32 bits.
      return static_cast<int32_t>(static_cast<uint32_t>(v.toULongLong()));
    case QMetaType::QString: return leadingInteger(v.toString());
    default: return std::nullopt;
  }
}

std::optional<int32_t> exactNumber(const QVariant& v) {
  bool ok = false;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong: {
      const qlonglong n = v.toLongLong(&ok);
      if (!ok || n < kMin || n > kMax) return std::nullopt;
      return static_cast<int32_t>(n);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      // Read as unsigned so that 2^64 - 1 is refused; as a signed number it would be -1 and pass
      // the range check.
      const qulonglong n = v.toULongLong(&ok);
      if (!ok || n > static_cast<qulonglong>(kMax)) return std::nullopt;
      return static_cast<int32_t>(n);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      // Cut before the range test, so 2147483647.5 becomes 2147483647 and counts. isfinite is
      // needed for NaN, which passes both comparisons.
      const double d = std::trunc(v.toDouble());
      if (!std::isfinite(d) || d < kMin || d > kMax) return std::nullopt;
      return static_cast<int32_t>(d);
    }
    default: return std::nullopt;
  }
}

std::optional<int32_t> infoListNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Double: return saturatedReal(v.toDouble());
    case QMetaType::QString: return leadingInteger(v.toString());
    default:
      // Floats land here, not in the Double case, and Qt's conversion rounds them: 3.9f gives 4.
      // canConvert looks at the type only, so data without digits counts and gives 0.
      if (v.isValid() && v.canConvert<qlonglong>()) return static_cast<int32_t>(v.toLongLong());
      return std::nullopt;
  }
}

}  // namespace

std::optional<int32_t> readInteger(const QVariant& value, IntegerMode mode) {
  switch (mode) {
    case IntegerMode::SaturatingNumber: return saturatingNumber(value);
    case IntegerMode::LowWordOrText: return lowWordOrText(value);
    case IntegerMode::ExactNumber: return exactNumber(value);
    case IntegerMode::InfoListNumber: return infoListNumber(value);
  }
  return std::nullopt;
}

}  // namespace kr::prefs
