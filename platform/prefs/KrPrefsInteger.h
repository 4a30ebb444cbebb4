// Integers read from preferences and settings values: one reader, one named
// rule per kind of caller.
//
// A stored value may hold any property-list type, and each reader of the
// domains has always had its own idea of what counts as an integer and what
// happens outside the 32-bit range. The modes name those rules; a caller picks
// its own and keeps it. readInteger answers std::nullopt for a value that does
// not count under the mode (the caller applies its fallback). Nothing here
// throws.
#pragma once

#include <QVariant>

#include <cstdint>
#include <optional>

namespace kr::prefs {

enum class IntegerMode {
  // Every integer type, booleans (1 and 0) and reals (cut toward zero); a value
  // outside the 32-bit range gives the nearest bound, a NaN gives 0. Strings
  // and every other type do not count. (The plug-in's settings.)
  SaturatingNumber,
  // Booleans (1 and 0); reals as in SaturatingNumber; int, uint, long and
  // long long values keep their low 32 bits; a string gives its leading
  // decimal integer (blanks and a sign first, 0 when there are no digits),
  // saturated. Short and char types and every other type do not count.
  // (The manager's reads of the plug-in's profiles.)
  LowWordOrText,
  // Integer types other than char, and reals (cut toward zero), whose value
  // lies in the 32-bit range; a value outside it, a non-finite real, a char,
  // a boolean, a string and every other type do not count. (The
  // configuration store.)
  ExactNumber,
  // Booleans (1 and 0); doubles as in SaturatingNumber; a string as in
  // LowWordOrText; any other value Qt converts to a 64-bit integer (floats,
  // short and char types, data holding digits) keeps that integer's low 32
  // bits. (The manager's start-up reads of its Info.plist.)
  InfoListNumber,
};

std::optional<int32_t> readInteger(const QVariant& value, IntegerMode mode);

}  // namespace kr::prefs
