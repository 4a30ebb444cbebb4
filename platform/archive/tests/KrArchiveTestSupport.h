// Helpers for building archives by hand in the archive tests.
#pragma once

#include <plist/plist.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "KrKeyedArchive.h"
#include "KrRawBinaryList.h"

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

inline QByteArray qBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// The shared byte-by-byte builder of binary lists, with the bytes as a QByteArray.
struct RawList : kr::test::RawBinaryList {
  QByteArray bytes() const { return qBytes(RawBinaryList::bytes()); }
};

// Each of `levels` arrays refers to the next one twice; the last holds an integer.
inline QByteArray doublingChain(int levels) { return qBytes(kr::test::doublingBinary(levels)); }

// `levels` arrays, each holding the next one; the last holds an integer.
inline QByteArray nestedChain(int levels) { return qBytes(kr::test::nestedBinary(levels)); }

}  // namespace kr::archive::test
