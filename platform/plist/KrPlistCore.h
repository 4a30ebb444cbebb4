// Property-list files over libplist, without Qt.
//
// KrPlistDoc owns one libplist tree (plist_t) and frees it with plist_free.
// readFile() accepts XML and binary lists and tells a missing file from an
// unreadable or damaged one. Scalar look-ups return std::nullopt when the key
// is absent or holds another type; nothing here throws.
//
// Arrays and dictionaries nest at most kMaxPlistDepth (256) deep: a deeper
// list reads as Damaged and a deeper tree is not written. The bytes are
// checked before libplist parses them (KrPlistBounds.h), so no list, however
// deep or self-referencing, can exhaust the stack or the memory of a reader.
//
// libplist 2.2 keeps integers as unsigned 64-bit values: a negative integer
// reads back correctly through integerValue() (the bits are reinterpreted).
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "KrPlistBounds.h"

namespace kr::plist {

enum class PlistStatus {
  Ok = 0,
  NotFound,    // no such file
  Unreadable,  // exists but cannot be opened or read
  Damaged,     // read, but not a property list (or nested too deep)
  WriteFailed,
};

enum class PlistFormat { Xml, Binary };

class KrPlistDoc {
 public:
  KrPlistDoc() = default;
  explicit KrPlistDoc(plist_t adopted) : node_(adopted) {}
  ~KrPlistDoc() { reset(); }
  KrPlistDoc(const KrPlistDoc&) = delete;
  KrPlistDoc& operator=(const KrPlistDoc&) = delete;
  KrPlistDoc(KrPlistDoc&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
  KrPlistDoc& operator=(KrPlistDoc&& o) noexcept;

  // Reads and parses a whole file (XML or binary).
  PlistStatus readFile(const std::string& path);
  // Parses bytes (XML or binary).
  PlistStatus parse(const char* data, size_t size);

  plist_t root() const { return node_; }
  bool isDict() const { return node_ && plist_get_node_type(node_) == PLIST_DICT; }
  // Hands the tree over to the caller, who frees it with plist_free.
  plist_t release();
  void reset(plist_t adopted = nullptr);

 private:
  plist_t node_ = nullptr;
};

// Serialises a tree. An empty vector when the tree is null, nested deeper
// than kMaxPlistDepth, or cannot be written.
std::vector<char> serialize(plist_t node, PlistFormat format);

// Writes a tree to `path` through a temporary file in the same folder that is
// renamed over the old file, so readers never see a half-written list.
// `mode` is the new file's permission bits.
PlistStatus writeFileAtomic(plist_t node, const std::string& path, PlistFormat format,
                            unsigned mode = 0600);

// Writes bytes to `path` the same atomic way. 0 or errno.
int writeBytesAtomic(const std::string& path, const char* data, size_t size, unsigned mode = 0600);

// Dictionary look-ups on a node (null-safe).
plist_t dictItem(plist_t dict, const char* key);
std::optional<std::string> stringValue(plist_t node);
std::optional<int64_t> integerValue(plist_t node);
std::optional<double> realValue(plist_t node);
std::optional<bool> boolValue(plist_t node);
// A number of either kind (integer, real or boolean) as a signed 64-bit value.
std::optional<int64_t> numberValue(plist_t node);

// Calls fn(key, value) for each item of the dictionary `dict`, in libplist's
// order, until fn returns false; libplist's key copies and iterator are freed
// here. True when every item was seen.
template <class Fn>
bool forEachDictItem(plist_t dict, Fn&& fn) {
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(dict, &it);
  bool all = true;
  for (;;) {
    char* key = nullptr;
    plist_t val = nullptr;
    plist_dict_next_item(dict, it, &key, &val);
    if (!key) break;
    const bool more = fn(static_cast<const char*>(key), val);
    std::free(key);
    if (!more) {
      all = false;
      break;
    }
  }
  std::free(it);
  return all;
}

inline std::optional<std::string> dictString(plist_t dict, const char* key) {
  return stringValue(dictItem(dict, key));
}
inline std::optional<int64_t> dictInteger(plist_t dict, const char* key) {
  return integerValue(dictItem(dict, key));
}

}  // namespace kr::plist
