// Names shared by the archive encoder and decoder (internal to kr_archive).
#pragma once

#include <cstdint>
#include <cstring>

#include "KrKeyedArchive.h"

namespace kr::archive {

inline constexpr const char* kItemsKey = "items";   // array members
inline constexpr const char* kKeysKey = "keys";     // dictionary keys
inline constexpr const char* kValuesKey = "values"; // dictionary values
inline constexpr const char* kTimeKey = "time";     // date: seconds since the reference date
// 2001-01-01T00:00:00Z, the reference date of archived dates, in ms since 1970.
inline constexpr int64_t kReferenceDateMSecs = 978307200000LL;

inline bool isBuiltinClass(const char* name) {
  return !std::strcmp(name, kArrayClass) || !std::strcmp(name, kDictionaryClass) ||
         !std::strcmp(name, kDateClass);
}

}  // namespace kr::archive
