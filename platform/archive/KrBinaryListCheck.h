// Structural check of a binary property list before libplist parses it
// (internal to kr_archive; tests use it directly).
//
// libplist 2.2 parses nesting recursively and builds a fresh copy of an object
// each time it is referenced, so a small list whose containers refer to one
// another more than once expands exponentially, and a deep chain overflows the
// stack. This check walks the object graph without recursion, reading only
// what the bytes hold, and accepts a list only when libplist's copy stays
// linear in the input:
//   - header "bplist00"; a 32-byte trailer whose offset and reference widths
//     are 1, 2, 4 or 8, whose object count fits the bytes, whose top object is
//     in range and whose offset table lies between the objects and the trailer;
//   - every object lies wholly between the header and the offset table, with a
//     known marker and a length that fits;
//   - every reference is in range; a dictionary's keys are strings;
//   - no container (array, set, dictionary) is reached more than once, which
//     also rules out cycles;
//   - containers nest at most kMaxListDepth deep;
//   - at most kMaxListReferences references in all, and the bytes of the
//     scalars copied (a scalar may be shared) stay within a budget linear in
//     the input.
// Keyed archives keep their binary nesting shallow whatever the depth of the
// archived values (values are flattened into "$objects" and joined by UIDs):
// top dictionary, "$objects", an object, its member array.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kr::archive::detail {

inline constexpr int kMaxListDepth = 16;
inline constexpr uint64_t kMaxListReferences = uint64_t{1} << 21;
// Bytes of scalar copies allowed beyond twice the input.
inline constexpr uint64_t kListCopySlackBytes = uint64_t{64} << 20;

bool binaryListIsSafe(const char* data, size_t size);

}  // namespace kr::archive::detail
