// Property lists built byte by byte for the bounds and fuzz tests: nesting
// of any depth in XML and binary, and binary lists no writer produces
// (shared and cyclic containers).
#pragma once

#include <string>

#include "KrRawBinaryList.h"

namespace kr::plist::test {

inline const char kXmlHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">";

// `depth` arrays (or dictionaries, each holding the next under "k") around
// the integer 1; `extraInside` goes after the integer (in arrays: more items).
inline std::string nestedXml(int depth, bool dicts = false, const std::string& extraInside = "") {
  const std::string open = dicts ? "<dict><key>k</key>" : "<array>";
  const std::string close = dicts ? "</dict>" : "</array>";
  std::string s = kXmlHead;
  s.reserve(s.size() + static_cast<size_t>(depth) * (open.size() + close.size()) + 64);
  for (int i = 0; i < depth; ++i) s += open;
  s += "<integer>1</integer>";  // the innermost dictionary's value of "k"
  s += extraInside;
  for (int i = 0; i < depth; ++i) s += close;
  return s + "</plist>\n";
}

// Binary lists: the shared byte-by-byte builder.
using kr::test::nestedBinary;
using kr::test::RawBinaryList;

}  // namespace kr::plist::test
