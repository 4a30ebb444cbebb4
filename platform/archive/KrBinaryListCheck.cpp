/*
 * Applies the property-list layer's binary walk with the keyed archive's own limits.
 */
#include "KrBinaryListCheck.h"

#include "KrPlistBounds.h"

namespace kr::archive::detail {

bool binaryListIsSafe(const char* data, size_t size) {
  return kr::plist::binaryListWithin(data, size, kMaxListDepth, kMaxListReferences);
}

}  // namespace kr::archive::detail
