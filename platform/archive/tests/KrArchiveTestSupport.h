// Helpers for building archives by hand in the archive tests.
#pragma once

#include <plist/plist.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <initializer_list>
#include <memory>
#include <vector>

#include "KrKeyedArchive.h"

namespace kr::archive::test {

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

inline Plist parseBin(const QByteArray& bytes) {
  plist_t node = nullptr;
  plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &node);
  return Plist(node);
}

inline QByteArray toBin(plist_t node) {
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(node, &bin, &len);
  QByteArray out(bin ? bin : "", bin ? static_cast<qsizetype>(len) : 0);
  std::free(bin);
  return out;
}

inline plist_t uidArray(std::initializer_list<uint64_t> uids) {
  plist_t a = plist_new_array();
  for (uint64_t u : uids) plist_array_append_item(a, plist_new_uid(u));
  return a;
}

inline plist_t classRec(const char* name) {
  plist_t rec = plist_new_dict();
  plist_dict_set_item(rec, "$classname", plist_new_string(name));
  plist_t chain = plist_new_array();
  plist_array_append_item(chain, plist_new_string(name));
  plist_dict_set_item(rec, "$classes", chain);
  return rec;
}

inline plist_t arrayObj(uint64_t classUid, std::initializer_list<uint64_t> members) {
  plist_t o = plist_new_dict();
  plist_dict_set_item(o, "$class", plist_new_uid(classUid));
  plist_dict_set_item(o, "items", uidArray(members));
  return o;
}

// An archive whose "$top" holds `rootValue` under the root key; takes the nodes.
inline Plist craft(const std::vector<plist_t>& objects, plist_t rootValue) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "$archiver", plist_new_string(kArchiverName));
  plist_dict_set_item(root, "$version", plist_new_uint(kArchiveVersion));
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, kRootKey, rootValue);
  plist_dict_set_item(root, "$top", top);
  plist_t objs = plist_new_array();
  for (plist_t o : objects) plist_array_append_item(objs, o);
  plist_dict_set_item(root, "$objects", objs);
  return Plist(root);
}

// A binary property list written byte by byte, so that tests can build lists no
// writer produces. Objects are raw bytes (marker and payload); references inside
// them are `refWidth` bytes wide.
struct RawList {
  std::vector<std::string> objects;
  unsigned refWidth = 1;
  uint64_t top = 0;

  static std::string big(uint64_t v, unsigned width) {
    std::string s(width, '\0');
    for (unsigned i = 0; i < width; ++i) s[width - 1 - i] = static_cast<char>(v >> (8 * i));
    return s;
  }
  // A marker with a length: in its low nibble, or as a following integer.
  static std::string sized(uint8_t type, uint64_t n) {
    if (n < 15) return std::string(1, static_cast<char>(type << 4 | n));
    return std::string(1, static_cast<char>(type << 4 | 0x0F)) + "\x13" + big(n, 8);
  }
  std::string array(std::initializer_list<uint64_t> refs) const {
    std::string s = sized(0xA, refs.size());
    for (uint64_t r : refs) s += big(r, refWidth);
    return s;
  }
  std::string arrayOf(uint64_t ref, uint64_t times) const {
    std::string s = sized(0xA, times);
    for (uint64_t i = 0; i < times; ++i) s += big(ref, refWidth);
    return s;
  }
  // One key and one value.
  std::string dict(uint64_t key, uint64_t value) const { return "\xD1" + big(key, refWidth) + big(value, refWidth); }
  static std::string ascii(const std::string& text) { return sized(0x5, text.size()) + text; }
  static std::string integer(uint8_t v) { return std::string("\x10") + static_cast<char>(v); }

  QByteArray bytes() const {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& o : objects) {
      offsets.push_back(out.size());
      out += o;
    }
    const uint64_t tableAt = out.size();
    const unsigned offsetWidth = tableAt < 0x100 ? 1 : tableAt < 0x10000 ? 2 : 4;
    for (uint64_t off : offsets) out += big(off, offsetWidth);
    out += std::string(6, '\0');
    out += static_cast<char>(offsetWidth);
    out += static_cast<char>(refWidth);
    out += big(objects.size(), 8) + big(top, 8) + big(tableAt, 8);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
  }
};

// Each of `levels` arrays refers to the next one twice; the last holds an integer.
inline QByteArray doublingChain(int levels) {
  RawList l;
  l.refWidth = 4;
  for (int i = 0; i < levels; ++i) l.objects.push_back(l.array({uint64_t(i) + 1, uint64_t(i) + 1}));
  l.objects.push_back(RawList::integer(1));
  return l.bytes();
}

// `levels` arrays, each holding the next one; the last holds an integer.
inline QByteArray nestedChain(int levels) {
  RawList l;
  l.refWidth = 4;
  for (int i = 0; i < levels; ++i) l.objects.push_back(l.array({uint64_t(i) + 1}));
  l.objects.push_back(RawList::integer(1));
  return l.bytes();
}

}  // namespace kr::archive::test
