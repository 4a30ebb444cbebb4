// Writing keyed archives: QVariant trees into the archiver's object table.
#include <plist/plist.h>

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "KrArchiveShared.h"
#include "KrKeyedArchive.h"

namespace kr::archive {
namespace {

// Owns the "$objects" array while it is being filled.
class Encoder {
 public:
  // "$null" has to go in first: it takes index 0, which stands for null, so every later append
  // returns at least 1.
  Encoder() : objects_(plist_new_array()) { plist_array_append_item(objects_, plist_new_string("$null")); }
  // Frees the table when encoding stopped early; after releaseObjects() there is nothing left to
  // free.
  ~Encoder() {
    if (objects_) plist_free(objects_);
  }
  // A copy would free the same table twice.
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Hands the table to the caller. It must be the last call, as later encoding would append to a
  // null array.
  plist_t releaseObjects() {
    plist_t o = objects_;
    objects_ = nullptr;
    return o;
  }

  // A value stored as an object of the table; `*uid` is its index.
  int encodeObject(const QVariant& v, int depth, uint64_t* uid) {
    // Values of "$top" keys arrive with depth 1, so a container at depth 128 is accepted and any
    // member it has is refused, even a null one, because this test comes first. Scalar fields skip
    // it, since encodeField writes them inline.
    if (depth > kMaxArchiveDepth) return kArchiveTooDeep;
    // Null adds no entry and shares index 0.
    if (!v.isValid() || v.metaType().id() == QMetaType::Nullptr) {
      *uid = 0;
      return kArchiveOk;
    }
    const int type = v.metaType().id();
    switch (type) {
      case QMetaType::QString: return encodeString(v.toString(), uid);
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        *uid = append(plist_new_data(b.constData(), static_cast<uint64_t>(b.size())));
        return kArchiveOk;
      }
      case QMetaType::QDateTime: return encodeDate(v.toDateTime(), uid);
      case QMetaType::QVariantList: return encodeArray(v.toList(), depth, uid);
      // Converted to a plain list, so it is written as an array and reads back as a QVariantList.
      case QMetaType::QStringList: {
        QVariantList l;
        for (const QString& s : v.toStringList()) l.append(s);
        return encodeArray(l, depth, uid);
      }
      case QMetaType::QVariantMap: return encodeDict(v.toMap(), depth, uid);
      // Going through a sorted map makes the output independent of the hash's iteration order.
      case QMetaType::QVariantHash: {
        const QVariantHash h = v.toHash();
        QVariantMap m;
        for (auto it = h.begin(); it != h.end(); ++it) m.insert(it.key(), it.value());
        return encodeDict(m, depth, uid);
      }
      default: break;
    }
    // The id of a custom type is assigned at run time, so it cannot be a case label above.
    if (v.metaType() == QMetaType::fromType<KrArchivedObject>()) {
      return encodeNamed(v.value<KrArchivedObject>(), depth, uid);
    }
    // Reached for scalars that need a UID, such as list members. Each gets its own entry; only
    // strings and class records are shared.
    plist_t scalar = nullptr;
    int rc = scalarNode(v, &scalar);
    // scalarNode reports an unknown type as a wrong type; for the caller of an encoder that means
    // a value with no archived form.
    if (rc != kArchiveOk) return rc == kArchiveWrongType ? kArchiveUnsupportedValue : rc;
    *uid = append(scalar);
    return kArchiveOk;
  }

  // A field of an object or a "$top" key: scalars inline, everything else by UID.
  int encodeField(const QVariant& v, int depth, plist_t* node) {
    // A failure here is not final: encodeObject takes over, and for an unsigned value that is too
    // large it runs scalarNode again and returns that status.
    plist_t scalar = nullptr;
    if (scalarNode(v, &scalar) == kArchiveOk) {
      *node = scalar;
      return kArchiveOk;
    }
    uint64_t uid = 0;
    int rc = encodeObject(v, depth, &uid);
    if (rc != kArchiveOk) return rc;
    *node = plist_new_uid(uid);
    return kArchiveOk;
  }

  // The fields named in `order` first, in that order, then the rest in name order.
  int encodeKeyed(const QVariantMap& fields, int depth, plist_t dict, const QStringList& order = {}) {
    // With fields a, b, c and order [c, x, c], the keys become c, a, b: x has no field and the
    // second c is dropped.
    QStringList keys;
    keys.reserve(fields.size());
    for (const QString& k : order) {
      if (fields.contains(k) && !keys.contains(k)) keys.append(k);
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      if (!order.contains(it.key())) keys.append(it.key());
    }
    for (const QString& key : keys) {
      // Reserved names are refused here, so a field can never collide with the "$class" entry that
      // encodeNamed adds.
      if (key.startsWith(QLatin1Char('$'))) return kArchiveBadParameter;
      if (hasNul(key)) return kArchiveUnsupportedValue;
      plist_t node = nullptr;
      int rc = encodeField(fields.value(key), depth + 1, &node);
      // Fields already set belong to `dict`, which the caller frees or has in the table, so
      // nothing is released here.
      if (rc != kArchiveOk) return rc;
      // The dictionary takes ownership of the node and keeps insertion order, which is how the
      // order of `keys` reaches the archive.
      plist_dict_set_item(dict, key.toUtf8().constData(), node);
    }
    return kArchiveOk;
  }

 private:
  // The table takes ownership of the node, and the new last index is its UID.
  uint64_t append(plist_t node) {
    plist_array_append_item(objects_, node);
    return plist_array_get_size(objects_) - 1;
  }

  // Integers, reals and booleans; kArchiveWrongType for anything else.
  static int scalarNode(const QVariant& v, plist_t* node) {
    // On success the caller owns the new node; on failure none has been created.
    switch (v.metaType().id()) {
      case QMetaType::Bool: *node = plist_new_bool(v.toBool() ? 1 : 0); return kArchiveOk;
      // Negative values keep their 64-bit two's complement pattern, so -1 is passed as 2^64 - 1.
      case QMetaType::Int:
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::Short:
      case QMetaType::Char:
      case QMetaType::SChar:
        *node = plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
        return kArchiveOk;
      case QMetaType::UInt:
      case QMetaType::ULong:
      case QMetaType::ULongLong:
      case QMetaType::UShort:
      case QMetaType::UChar: {
        const qulonglong u = v.toULongLong();
        // Larger values would share a bit pattern with negative ones: 2^64 - 1 would produce the
        // same node as -1.
        if (u > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())) return kArchiveUnsupportedValue;
        *node = plist_new_uint(u);
        return kArchiveOk;
      }
      case QMetaType::Double:
      case QMetaType::Float: *node = plist_new_real(v.toDouble()); return kArchiveOk;
      default: return kArchiveWrongType;
    }
  }

  // libplist keeps strings and keys as C strings: a NUL would cut them short.
  static bool hasNul(const QString& s) { return s.contains(QChar(0)); }

  // Used for values and dictionary keys alike, so a text that appears as both occupies one entry.
  int encodeString(const QString& s, uint64_t* uid) {
    if (hasNul(s)) return kArchiveUnsupportedValue;
    auto it = strings_.constFind(s);
    if (it != strings_.constEnd()) {
      *uid = it.value();
      return kArchiveOk;
    }
    *uid = append(plist_new_string(s.toUtf8().constData()));
    strings_.insert(s, *uid);
    return kArchiveOk;
  }

  // Writes one record per class name, on first use, and returns the same UID afterwards. The chain
  // holds only the class itself. Names inside the record are plain strings, not references into
  // the table.
  uint64_t classRecord(const char* name) {
    const QString key = QString::fromUtf8(name);
    auto it = classes_.constFind(key);
    if (it != classes_.constEnd()) return it.value();
    plist_t rec = plist_new_dict();
    plist_dict_set_item(rec, "$classname", plist_new_string(name));
    plist_t chain = plist_new_array();
    plist_array_append_item(chain, plist_new_string(name));
    plist_dict_set_item(rec, "$classes", chain);
    const uint64_t uid = append(rec);
    classes_.insert(key, uid);
    return uid;
  }

  // Reserves the table slot of a container before its contents, so that
  // the container's UID is lower than those of its members, as readers expect.
  uint64_t reserve() { return append(plist_new_dict()); }
  // The returned node still belongs to the table and must not be freed by the caller.
  plist_t slot(uint64_t uid) { return plist_array_get_item(objects_, static_cast<uint32_t>(uid)); }

  // Archiving ["a", "a"] as the root reserves entry 1 for the array, writes "a" as entry 2, gives
  // items [2, 2] and adds the class record as entry 3.
  int encodeArray(const QVariantList& list, int depth, uint64_t* uid) {
    const uint64_t me = reserve();
    plist_t items = plist_new_array();
    for (const QVariant& item : list) {
      uint64_t child = 0;
      int rc = encodeObject(item, depth + 1, &child);
      if (rc != kArchiveOk) {
        // `items` is not attached to anything yet, so it must be freed here. The reserved slot and
        // any finished members belong to the table and go with the Encoder.
        plist_free(items);
        return rc;
      }
      plist_array_append_item(items, plist_new_uid(child));
    }
    plist_t d = slot(me);
    plist_dict_set_item(d, kItemsKey, items);
    plist_dict_set_item(d, "$class", plist_new_uid(classRecord(kArrayClass)));
    *uid = me;
    return kArchiveOk;
  }

  // Each key is written just before its value, and both UIDs are appended together only when both
  // succeeded, which keeps the two arrays the same length.
  int encodeDict(const QVariantMap& map, int depth, uint64_t* uid) {
    const uint64_t me = reserve();
    plist_t keys = plist_new_array();
    plist_t values = plist_new_array();
    for (auto it = map.begin(); it != map.end(); ++it) {
      uint64_t k = 0, v = 0;
      int rc = encodeString(it.key(), &k);
      if (rc == kArchiveOk) rc = encodeObject(it.value(), depth + 1, &v);
      if (rc != kArchiveOk) {
        // Neither array has been attached to the slot yet, so both are still owned here.
        plist_free(keys);
        plist_free(values);
        return rc;
      }
      plist_array_append_item(keys, plist_new_uid(k));
      plist_array_append_item(values, plist_new_uid(v));
    }
    plist_t d = slot(me);
    plist_dict_set_item(d, kKeysKey, keys);
    plist_dict_set_item(d, kValuesKey, values);
    plist_dict_set_item(d, "$class", plist_new_uid(classRecord(kDictionaryClass)));
    *uid = me;
    return kArchiveOk;
  }

  // Stores only the instant, so the original time zone is lost and the decoder returns UTC.
  int encodeDate(const QDateTime& t, uint64_t* uid) {
    if (!t.isValid()) return kArchiveUnsupportedValue;
    const uint64_t me = reserve();
    plist_t d = slot(me);
    // The subtraction is done in integer milliseconds before converting: 978307201500 -
    // 978307200000 = 1500, stored as 1.5.
    const double seconds = static_cast<double>(t.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
    plist_dict_set_item(d, kTimeKey, plist_new_real(seconds));
    plist_dict_set_item(d, "$class", plist_new_uid(classRecord(kDateClass)));
    *uid = me;
    return kArchiveOk;
  }

  int encodeNamed(const KrArchivedObject& o, int depth, uint64_t* uid) {
    const QByteArray name = o.className.toUtf8();
    // A built-in name is refused because the decoder would take the object for an array,
    // dictionary or date and look for other keys.
    if (name.isEmpty() || hasNul(o.className) || isBuiltinClass(name.constData())) return kArchiveBadParameter;
    const uint64_t me = reserve();
    // Table nodes never move when the table grows, so the slot can be filled in place.
    int rc = encodeKeyed(o.fields, depth, slot(me), o.keyOrder);
    // The partly filled slot stays in the table and is freed with it.
    if (rc != kArchiveOk) return rc;
    // Added after the fields, so the class record follows the members in the table unless an
    // earlier object already created it.
    plist_dict_set_item(slot(me), "$class", plist_new_uid(classRecord(name.constData())));
    *uid = me;
    return kArchiveOk;
  }

  // Owned until releaseObjects() sets it to null.
  plist_t objects_;
  // Maps a text already written to its UID.
  QHash<QString, uint64_t> strings_;
  // Maps a class name to the UID of its record.
  QHash<QString, uint64_t> classes_;
};

int encodeTop(const QVariantMap& top, QByteArray* out, const QStringList& order = {}) {
  if (!out) return kArchiveBadParameter;
  Encoder enc;
  plist_t topDict = plist_new_dict();
  // Fills the table as a side effect, so it has to run before releaseObjects() below.
  int rc = enc.encodeKeyed(top, 0, topDict, order);
  if (rc != kArchiveOk) {
    // `topDict` is not part of the Encoder's table and has no other owner until it is set into
    // `root`.
    plist_free(topDict);
    return rc;
  }
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "$archiver", plist_new_string(kArchiverName));
  plist_dict_set_item(root, "$version", plist_new_uint(kArchiveVersion));
  plist_dict_set_item(root, "$top", topDict);
  // From here `root` owns both the table and `topDict`, and the Encoder's destructor must no
  // longer free the table.
  plist_dict_set_item(root, "$objects", enc.releaseObjects());
  char* bytes = nullptr;  // plist_to_bin writes only into a null pointer
  uint32_t len = 0;
  plist_to_bin(root, &bytes, &len);
  // The serialised bytes are a separate buffer, so the tree can go before they are examined.
  plist_free(root);
  if (!bytes) return kArchiveUnsupportedValue;
  *out = QByteArray(bytes, static_cast<qsizetype>(len));
  // libplist allocates the buffer with malloc, and QByteArray has made its own copy.
  std::free(bytes);
  return kArchiveOk;
}

}  // namespace

int archive(const QVariantMap& top, QByteArray* out) { return encodeTop(top, out); }

int archive(const QVariantMap& top, const QStringList& keyOrder, QByteArray* out) {
  return encodeTop(top, out, keyOrder);
}

// A scalar root is stored inline in "$top"; anything else becomes a table entry referenced by UID.
int archiveRoot(const QVariant& root, QByteArray* out) {
  QVariantMap top;
  top.insert(QString::fromLatin1(kRootKey), root);
  return encodeTop(top, out);
}

// Returns string literals, which the caller must not free; a number outside the enum still gets a
// text.
const char* archiveStatusText(int status) {
  switch (status) {
    case kArchiveOk: return "ok";
    case kArchiveNotAnArchive: return "not a keyed archive";
    case kArchiveBadReference: return "bad object reference";
    case kArchiveCycle: return "reference cycle";
    case kArchiveTooDeep: return "nesting too deep";
    case kArchiveUnknownClass: return "unknown class";
    case kArchiveWrongType: return "wrong value type";
    case kArchiveUnsupportedValue: return "value cannot be archived";
    case kArchiveBadParameter: return "bad parameter";
    default: return "unknown status";
  }
}

}  // namespace kr::archive
