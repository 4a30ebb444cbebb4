// Reading keyed archives. The bytes come from another process: every index and
// type is checked before use.
#include <plist/plist.h>

#include <QDateTime>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KrArchiveShared.h"
#include "KrBinaryListCheck.h"
#include "KrKeyedArchive.h"
#include "KrPlistQt.h"

namespace kr::archive {
namespace {

// Owns a parsed tree.
struct Tree {
  // Stays null when parsing fails, and the destructor then frees nothing.
  plist_t node = nullptr;
  ~Tree() {
    if (node) plist_free(node);
  }
};

// A null node matches no type, so the result of a dictionary lookup can be passed straight in and
// a missing key fails like a wrong type.
bool isType(plist_t n, plist_type t) { return n && plist_get_node_type(n) == t; }

QString stringOf(plist_t n) {
  uint64_t len = 0;
  const char* p = plist_get_string_ptr(n, &len);
  return p ? QString::fromUtf8(p, static_cast<qsizetype>(len)) : QString();
}

// Inline scalars: integers, reals and booleans, as the property-list layer reads them.
bool scalarOf(plist_t n, QVariant* out) {
  const plist_type t = plist_get_node_type(n);
  // The type is tested first, so a string, date or container is refused here whatever
  // fromPlistNode could make of it.
  if (t != PLIST_UINT && t != PLIST_REAL && t != PLIST_BOOLEAN) return false;
  return kr::plist::fromPlistNode(n, out) == kr::plist::PlistStatus::Ok;
}

// Walks the object graph from the "$top" fields. decodeField and decodeRefs find references,
// decodeRef resolves them through the per-UID state and value tables, and decodeObject builds the
// value, calling back into the first two for members. The first status other than kArchiveOk ends
// the whole walk, so one instance serves one decode.
class Decoder {
 public:
  Decoder(plist_t objects, const QStringList& allowed)
      : objects_(objects),
        count_(plist_array_get_size(objects)),
        state_(count_, State::Unvisited),
        values_(count_),
        allowed_(allowed) {}

  // A value that may be inline (a scalar) or a reference.
  int decodeField(plist_t n, int depth, QVariant* out) {
    // Strings, data and containers are accepted only through a UID; written inline they give
    // kArchiveWrongType.
    if (isType(n, PLIST_UID)) {
      uint64_t uid = 0;
      plist_get_uid_val(n, &uid);
      return decodeRef(uid, depth, out);
    }
    return scalarOf(n, out) ? kArchiveOk : kArchiveWrongType;
  }

  // The keyed fields of "$top" or of a named object ("$class" is skipped).
  // `order`, when given, receives the field names in the order they were found.
  int decodeKeyed(plist_t dict, int depth, QVariantMap* out, QStringList* order = nullptr) {
    // Carries the status out of the callback, whose own result only says whether to go on to the
    // next item.
    int rc = kArchiveOk;
    kr::plist::forEachDictItem(dict, [&](const char* key, plist_t val) {
      if (!std::strcmp(key, "$class")) return true;
      // Names starting with '$' are reserved, and the encoder refuses to write them as fields, so
      // any besides "$class" is an error.
      if (key[0] == '$') {
        rc = kArchiveWrongType;
        return false;
      }
      QVariant v;
      rc = decodeField(val, depth, &v);
      if (rc != kArchiveOk) return false;
      const QString name = QString::fromUtf8(key);
      // If two keys yield the same name, the later value replaces the earlier one while the name
      // keeps its first position, so `order` holds no duplicates.
      if (order && !out->contains(name)) order->append(name);
      out->insert(name, v);
      return true;
    });
    return rc;
  }

 private:
  enum class State : uint8_t { Unvisited, InProgress, Done };

  // Table values are reached only through here, which keeps the range check ahead of every use of
  // state_ and values_.
  int decodeRef(uint64_t uid, int depth, QVariant* out) {
    if (uid >= count_) return kArchiveBadReference;
    // UID 0 means null and is answered without looking at the entry. This comes before the depth
    // check, so a null member is still accepted at the limit.
    if (uid == 0) {
      *out = QVariant();
      return kArchiveOk;
    }
    // Bounds the recursion. A "$top" field arrives with depth 0 and its object is decoded at depth
    // 1, so an object at depth 128 is still decoded, but a non-null reference inside it is
    // refused.
    if (depth >= kMaxArchiveDepth) return kArchiveTooDeep;
    switch (state_[uid]) {
      case State::InProgress: return kArchiveCycle;
      case State::Done: *out = values_[uid]; return kArchiveOk;
      case State::Unvisited: break;
    }
    // Must be set before descending. If entry 3 is an array whose items hold UID 3, the inner call
    // finds InProgress and returns kArchiveCycle instead of recursing again.
    state_[uid] = State::InProgress;
    QVariant v;
    int rc = decodeObject(plist_array_get_item(objects_, static_cast<uint32_t>(uid)), depth + 1, &v);
    // The entry is left InProgress on failure, which has no effect because every caller passes the
    // status up and decoding stops.
    if (rc != kArchiveOk) return rc;
    values_[uid] = v;
    state_[uid] = State::Done;
    *out = v;
    return kArchiveOk;
  }

  // `depth` is the level of this object and goes to its members unchanged; decodeRef alone adds
  // one.
  int decodeObject(plist_t n, int depth, QVariant* out) {
    if (!n) return kArchiveBadReference;
    switch (plist_get_node_type(n)) {
      case PLIST_STRING: *out = stringOf(n); return kArchiveOk;
      case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(n, &len);
        *out = QByteArray(p ? p : "", static_cast<qsizetype>(p ? len : 0));
        return kArchiveOk;
      }
      case PLIST_UINT:
      case PLIST_REAL:
      case PLIST_BOOLEAN: scalarOf(n, out); return kArchiveOk;
      case PLIST_DICT: break;
      // A table entry may not itself be a reference, so resolving a UID takes one step and never
      // follows a chain.
      case PLIST_UID: return kArchiveBadReference;
      default: return kArchiveWrongType;
    }
    QString cls;
    int rc = classOf(n, &cls);
    if (rc != kArchiveOk) return rc;
    // Built-in classes are matched before the allowed list, so callers need not list them.
    if (cls == QLatin1String(kArrayClass)) return decodeArray(n, depth, out);
    if (cls == QLatin1String(kDictionaryClass)) return decodeDict(n, depth, out);
    if (cls == QLatin1String(kDateClass)) return decodeDate(n, out);
    // With an empty list, every class other than the three built-in ones is refused.
    if (!allowed_.contains(cls) && !allowed_.contains(QLatin1String(kAnyClass))) return kArchiveUnknownClass;
    KrArchivedObject o;
    o.className = cls;
    rc = decodeKeyed(n, depth, &o.fields, &o.keyOrder);
    if (rc != kArchiveOk) return rc;
    *out = QVariant::fromValue(o);
    return kArchiveOk;
  }

  // Validates the class record the object's "$class" refers to.
  int classOf(plist_t obj, QString* cls) {
    // The class record is read directly rather than through decodeRef, so it takes no part in
    // cycle detection, depth counting or caching.
    plist_t ref = plist_dict_get_item(obj, "$class");
    if (!isType(ref, PLIST_UID)) return kArchiveUnknownClass;
    uint64_t uid = 0;
    plist_get_uid_val(ref, &uid);
    // Entry 0 stands for null and so cannot serve as a class record.
    if (uid == 0 || uid >= count_) return kArchiveBadReference;
    plist_t rec = plist_array_get_item(objects_, static_cast<uint32_t>(uid));
    if (!isType(rec, PLIST_DICT)) return kArchiveUnknownClass;
    plist_t name = plist_dict_get_item(rec, "$classname");
    plist_t chain = plist_dict_get_item(rec, "$classes");
    if (!isType(name, PLIST_STRING) || !isType(chain, PLIST_ARRAY)) return kArchiveUnknownClass;
    const uint32_t n = plist_array_get_size(chain);
    if (n == 0) return kArchiveUnknownClass;
    // The chain only has to be a non-empty array of strings; its names are not compared with
    // "$classname", which alone decides the class.
    for (uint32_t i = 0; i < n; ++i) {
      if (!isType(plist_array_get_item(chain, i), PLIST_STRING)) return kArchiveUnknownClass;
    }
    *cls = stringOf(name);
    if (cls->isEmpty()) return kArchiveUnknownClass;
    return kArchiveOk;
  }

  // An array of references; `out` gets the decoded members.
  int decodeRefs(plist_t arr, int depth, QVariantList* out) {
    if (!isType(arr, PLIST_ARRAY)) return kArchiveWrongType;
    const uint32_t n = plist_array_get_size(arr);
    out->reserve(static_cast<qsizetype>(n));
    for (uint32_t i = 0; i < n; ++i) {
      plist_t item = plist_array_get_item(arr, i);
      // Unlike the fields handled by decodeField, members may not be inline: even an integer must
      // be a table entry with its own UID.
      if (!isType(item, PLIST_UID)) return kArchiveWrongType;
      uint64_t uid = 0;
      plist_get_uid_val(item, &uid);
      QVariant v;
      int rc = decodeRef(uid, depth, &v);
      if (rc != kArchiveOk) return rc;
      out->append(v);
    }
    return kArchiveOk;
  }

  // A missing member array gives kArchiveWrongType, while an empty one gives an empty list.
  int decodeArray(plist_t n, int depth, QVariant* out) {
    QVariantList list;
    int rc = decodeRefs(plist_dict_get_item(n, kItemsKey), depth, &list);
    if (rc != kArchiveOk) return rc;
    *out = list;
    return kArchiveOk;
  }

  // Keys and values are two parallel arrays paired by index: keys [4, 6] with values [5, 7] pair
  // entry 4 with 5 and 6 with 7.
  int decodeDict(plist_t n, int depth, QVariant* out) {
    QVariantList keys, values;
    int rc = decodeRefs(plist_dict_get_item(n, kKeysKey), depth, &keys);
    if (rc == kArchiveOk) rc = decodeRefs(plist_dict_get_item(n, kValuesKey), depth, &values);
    if (rc != kArchiveOk) return rc;
    // Checked before pairing, since the loop indexes `values` by positions in `keys`.
    if (keys.size() != values.size()) return kArchiveWrongType;
    QVariantMap map;
    for (qsizetype i = 0; i < keys.size(); ++i) {
      // No conversion is attempted: a number or a null used as a key is refused. When a key string
      // repeats, the last pair wins.
      if (keys[i].metaType().id() != QMetaType::QString) return kArchiveWrongType;
      map.insert(keys[i].toString(), values[i]);
    }
    *out = map;
    return kArchiveOk;
  }

  static int decodeDate(plist_t n, QVariant* out) {
    plist_t t = plist_dict_get_item(n, kTimeKey);
    QVariant v;
    // The time must be inline, as scalarOf refuses a UID. It accepts booleans, however, so those
    // are excluded separately; integers and reals both pass.
    if (!t || !scalarOf(t, &v) || v.metaType().id() == QMetaType::Bool) return kArchiveWrongType;
    const double seconds = v.toDouble();
    // About ±3 million years: far beyond any real date, well inside int64 milliseconds.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14) return kArchiveWrongType;
    // Rounding recovers whole milliseconds from a product that may fall slightly short of one. For
    // example, 1.5 s gives 1500 + 978307200000 = 978307201500 ms. The range check has to come
    // first, because llround has no defined result for values that do not fit.
    const int64_t ms = static_cast<int64_t>(std::llround(seconds * 1000.0)) + kReferenceDateMSecs;
    *out = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return kArchiveOk;
  }

  // Borrowed from the parsed tree, which must outlive the decoder.
  plist_t objects_;
  // Has to stay declared above state_ and values_: members are initialised in declaration order
  // and both vectors are sized from it.
  uint64_t count_;
  std::vector<State> state_;
  // An entry is meaningful only once its state is Done.
  std::vector<QVariant> values_;
  // A reference to the caller's list, not a copy, so the list must live as long as the decoder.
  const QStringList& allowed_;
};

int decodeTop(const QByteArray& bytes, QVariantMap* out, const QStringList& allowed,
              QStringList* order = nullptr) {
  if (!out) return kArchiveBadParameter;
  // The upper limit also keeps the casts of the size to uint32_t lossless.
  if (bytes.size() < 8 || bytes.size() > INT32_MAX ||
      !plist_is_binary(bytes.constData(), static_cast<uint32_t>(bytes.size()))) {
    return kArchiveNotAnArchive;
  }
  // libplist copies shared objects and recurses into nesting: check the shape first.
  if (!detail::binaryListIsSafe(bytes.constData(), static_cast<size_t>(bytes.size()))) return kArchiveNotAnArchive;
  // Frees the nodes on every return below.
  Tree tree;
  plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &tree.node);
  // Also catches a failed parse, which leaves the node null.
  if (!isType(tree.node, PLIST_DICT)) return kArchiveNotAnArchive;
  plist_t archiver = plist_dict_get_item(tree.node, "$archiver");
  plist_t objects = plist_dict_get_item(tree.node, "$objects");
  plist_t top = plist_dict_get_item(tree.node, "$top");
  if (!isType(archiver, PLIST_STRING) || stringOf(archiver) != QLatin1String(kArchiverName) ||
      !isType(objects, PLIST_ARRAY) || plist_array_get_size(objects) == 0 || !isType(top, PLIST_DICT)) {
    return kArchiveNotAnArchive;
  }
  Decoder dec(objects, allowed);
  // Results are collected in locals, so `out` and `order` stay untouched when a later field fails.
  QVariantMap result;
  QStringList found;
  int rc = dec.decodeKeyed(top, 0, &result, &found);
  if (rc != kArchiveOk) return rc;
  *out = result;
  if (order) *order = found;
  return kArchiveOk;
}

}  // namespace

int unarchive(const QByteArray& bytes, QVariantMap* out, const QStringList& allowedClasses) {
  return decodeTop(bytes, out, allowedClasses);
}

int unarchive(const QByteArray& bytes, QVariantMap* out, const QStringList& allowedClasses, QStringList* keyOrder) {
  return decodeTop(bytes, out, allowedClasses, keyOrder);
}

// Decodes every "$top" key, not just the root, so an error under another key fails the call too.
int unarchiveRoot(const QByteArray& bytes, QVariant* out, const QStringList& allowedClasses) {
  if (!out) return kArchiveBadParameter;
  QVariantMap top;
  int rc = decodeTop(bytes, &top, allowedClasses);
  if (rc != kArchiveOk) return rc;
  auto it = top.constFind(QString::fromLatin1(kRootKey));
  // Only an absent key is an error; a root stored as null is found and returned as an invalid
  // QVariant.
  if (it == top.constEnd()) return kArchiveNotAnArchive;
  *out = it.value();
  return kArchiveOk;
}

}  // namespace kr::archive
