// Structural check of a binary property list before libplist parses it
// (internal to kr_archive; tests use it directly).
//
// libplist 2.2 parses nesting recursively and builds a fresh copy of an object
// each time it is referenced, so a small list whose containers refer to one
// another more than once expands exponentially, and a deep chain overflows the
// stack. The check is the property-list layer's binary walk
// (kr::plist::binaryListWithin: header, trailer, every object and reference in
// range, string keys without NUL, no container reached twice, scalar copies
// linear in the input) with the tighter bounds of a keyed archive:
//   - containers nest at most kMaxListDepth deep;
//   - at most kMaxListReferences references in all.
// Keyed archives keep their binary nesting shallow whatever the depth of the
// archived values (values are flattened into "$objects" and joined by UIDs):
// top dictionary, "$objects", an object, its member array.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kr::archive::detail {

inline constexpr int kMaxListDepth = 16;
inline constexpr uint64_t kMaxListReferences = uint64_t{1} << 21;

bool binaryListIsSafe(const char* data, size_t size);

}  // namespace kr::archive::detail
