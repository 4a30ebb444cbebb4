/*
 * Turns QVariant values into libplist trees and back, and joins that to the file and byte
 * functions of KrPlistCore. Writing goes through toPlistNode and the recursive build, which
 * returns a new tree or null; a null at any level frees the partial tree and fails the whole
 * write. Reading parses into a KrPlistDoc and copies the tree with the recursive convert, so the
 * result outlives the document. Both recursions carry the number of enclosing containers and stop
 * at kMaxPlistDepth.
 */
#include "KrPlistQt.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kr::plist {
namespace {

// Seconds from the Unix epoch to 2001-01-01T00:00:00Z, libplist's date origin.
constexpr qint64 kDateOriginMSecs = 978307200000LL;

// True when `s` can be written: no NUL anywhere, and in XML no control
// character outside tab, line feed and carriage return (libplist 2.2 cuts such
// strings short without telling).
bool stringWritable(const QString& s, PlistFormat format) {
  for (QChar c : s) {
    ushort u = c.unicode();
    if (u == 0) return false;
    if (format == PlistFormat::Xml && u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
  }
  return true;
}

plist_t newString(const QString& s, PlistFormat format, QString* why) {
  if (!stringWritable(s, format)) {
    if (why) *why = QStringLiteral("string with a character the format cannot hold");
    return nullptr;
  }
  // plist_new_string takes a NUL-terminated string, so the check above must come first: a NUL
  // inside would end the text early.
  return plist_new_string(s.toUtf8().constData());
}

plist_t newDate(const QDateTime& dt, QString* why) {
  if (!dt.isValid()) {
    if (why) *why = QStringLiteral("invalid date");
    return nullptr;
  }
  // Half a second before 23:59:59 on 2000-12-31 gives ms = -1500, so sec = -1 and msPart = -500,
  // which libplist adds up to -1.5 seconds.
  qint64 ms = dt.toMSecsSinceEpoch() - kDateOriginMSecs;
  qint64 sec = ms / 1000;  // both parts carry the sign: libplist adds them
  qint64 msPart = ms % 1000;
  // Tested while still 64 bits wide, because the cast to int32_t below would turn a far date into
  // a wrong one.
  if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
    if (why) *why = QStringLiteral("date outside the property-list range");
    return nullptr;
  }
  return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(msPart * 1000));
}

QDateTime readDate(plist_t node) {
  int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // libplist 2.2 returns the seconds cut toward zero and the magnitude of the
  // fraction, so the sign of the fraction follows the seconds; within the first
  // second before the origin (sec == 0) only a comparison tells the sign.
  bool negative = sec < 0;
  if (sec == 0 && usec > 0) {
    plist_t positive = plist_new_date(0, usec);
    // plist_compare_node_value returns nonzero for equal values. A node of -0.5 s reads as sec 0
    // and usec 500000, differs from the +0.5 s node, and so counts as negative.
    negative = !plist_compare_node_value(node, positive);
    plist_free(positive);
  }
  // Rounding absorbs the error of a fraction kept as a double: 249999 microseconds become 250 ms,
  // not 249. With sec = -1 and usec = 500000 the sum is -1500, the value newDate started from.
  qint64 ms = static_cast<qint64>(sec) * 1000 + (negative ? -1 : 1) * std::llround(usec / 1000.0);
  return QDateTime::fromMSecsSinceEpoch(ms + kDateOriginMSecs, Qt::UTC);
}

// `depth`: containers around the value being built (the top value has none).
plist_t build(const QVariant& v, PlistFormat format, int depth, QString* why);

bool depthAllows(int depth, QString* why) {
  // Asked only when a container is about to be made: at depth 255 the new one is the 256th and
  // passes, at 256 it is refused. A scalar at depth 256 is still fine.
  if (depth < kMaxPlistDepth) return true;
  if (why) *why = QStringLiteral("nesting deeper than %1").arg(kMaxPlistDepth);
  return false;
}

plist_t buildArray(const QVariantList& list, PlistFormat format, int depth, QString* why) {
  if (!depthAllows(depth, why)) return nullptr;
  plist_t arr = plist_new_array();
  for (const QVariant& item : list) {
    plist_t child = build(item, format, depth + 1, why);
    if (!child) {
      // Frees the children appended so far as well, since the array owns them.
      plist_free(arr);
      return nullptr;
    }
    // The array takes the child over, so it must not be freed here.
    plist_array_append_item(arr, child);
  }
  return arr;
}

// Serves QVariantMap and QVariantHash alike; a hash has no fixed order, so neither have the items
// written from it.
template <typename Map>
plist_t buildDict(const Map& map, PlistFormat format, int depth, QString* why) {
  if (!depthAllows(depth, why)) return nullptr;
  plist_t dict = plist_new_dict();
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    plist_t child = nullptr;
    // An unwritable key leaves child null and shares the failure path below with an unwritable
    // value.
    if (stringWritable(it.key(), format)) {
      child = build(it.value(), format, depth + 1, why);
    } else if (why) {
      *why = QStringLiteral("dictionary key with a character the format cannot hold");
    }
    if (!child) {
      // Each level puts its key in front while the recursion unwinds, so a bad value under "b"
      // inside "a" reads: key "a": key "b": invalid value. Passing both strings to one arg() call
      // keeps a "%2" within the key from being replaced.
      if (why) *why = QStringLiteral("key \"%1\": %2").arg(it.key(), *why);
      plist_free(dict);
      return nullptr;
    }
    plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
  }
  return dict;
}

plist_t newInteger(qint64 v) { return plist_new_uint(static_cast<uint64_t>(v)); }

plist_t build(const QVariant& v, PlistFormat format, int depth, QString* why) {
  switch (v.typeId()) {
    case QMetaType::QString:
      return newString(v.toString(), format, why);
    case QMetaType::Bool:
      return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
      return newInteger(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
      qulonglong u = v.toULongLong();
      // Readers take the stored bits as signed, so 2^63 would come back as -9223372036854775808.
      if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
        if (why) *why = QStringLiteral("unsigned integer above the signed 64-bit range");
        return nullptr;
      }
      return newInteger(static_cast<qint64>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
      // A float is widened, not rounded to its short decimal form: 0.1f is written as about
      // 0.10000000149.
      return plist_new_real(v.toDouble());
    case QMetaType::QDateTime:
      return newDate(v.toDateTime(), why);
    case QMetaType::QByteArray: {
      QByteArray b = v.toByteArray();
      // The length goes along, so zero bytes within the data are kept.
      return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
      // toList() turns a QStringList into a list of QString variants, so both types take the same
      // path. `depth` is passed unchanged; buildArray and buildDict raise it for their children.
      return buildArray(v.toList(), format, depth, why);
    case QMetaType::QVariantMap:
      return buildDict(v.toMap(), format, depth, why);
    case QMetaType::QVariantHash:
      return buildDict(v.toHash(), format, depth, why);
    default:
      if (why)
        *why = v.isValid() ? QStringLiteral("value of type %1").arg(QString::fromLatin1(v.typeName()))
                           : QStringLiteral("invalid value");
      return nullptr;
  }
}

// `depth`: containers around `node` (the root has none). A tree from the
// parser is bounded already; one built in memory may not be.
bool convert(plist_t node, int depth, QVariant* out) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      *out = QVariant(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      *out = QVariant(static_cast<qlonglong>(u));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      *out = QVariant(d);
      return true;
    }
    case PLIST_STRING: {
      uint64_t len = 0;
      const char* p = plist_get_string_ptr(node, &len);
      *out = QVariant(QString::fromUtf8(p ? p : "", p ? static_cast<qsizetype>(len) : 0));
      return true;
    }
    case PLIST_DATE:
      *out = QVariant(readDate(node));
      return true;
    case PLIST_DATA: {
      uint64_t len = 0;
      const char* p = plist_get_data_ptr(node, &len);
      *out = QVariant(p ? QByteArray(p, static_cast<qsizetype>(len)) : QByteArray());
      return true;
    }
    case PLIST_ARRAY: {
      // The same limit as in depthAllows: the root has depth 0, so the 256th container is
      // converted and the 257th fails.
      if (depth >= kMaxPlistDepth) return false;
      QVariantList list;
      uint32_t n = plist_array_get_size(node);
      list.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        QVariant item;
        // One item without a Qt form fails the whole list; *out is set only once all items are
        // converted.
        if (!convert(plist_array_get_item(node, i), depth + 1, &item)) return false;
        list.append(item);
      }
      *out = QVariant(list);
      return true;
    }
    case PLIST_DICT: {
      if (depth >= kMaxPlistDepth) return false;
      QVariantMap map;
      const bool ok = forEachDictItem(node, [&](const char* key, plist_t val) {
        QVariant item;
        // Returning false ends the walk and makes forEachDictItem return false, which fails the
        // dictionary.
        if (!val || !convert(val, depth + 1, &item)) return false;
        // QVariantMap sorts by key, so the order in the file is not kept; if a key comes twice,
        // the later item wins.
        map.insert(QString::fromUtf8(key), item);
        return true;
      });
      if (!ok) return false;
      *out = QVariant(map);
      return true;
    }
    default:  // UID, key or none: no Qt form
      return false;
  }
}

}  // namespace

plist_t toPlistNode(const QVariant& value, PlistFormat format, QString* why) {
  // build gets a local string, so the caller's `why` changes only on failure.
  QString reason;
  plist_t node = build(value, format, 0, &reason);
  if (!node && why) *why = reason;
  return node;
}

PlistStatus fromPlistNode(plist_t node, QVariant* out) {
  QVariant v;
  if (!node || !convert(node, 0, &v)) {
    if (out) *out = QVariant();
    return PlistStatus::Damaged;
  }
  if (out) *out = v;
  return PlistStatus::Ok;
}

PlistStatus readPlistFile(const QString& path, QVariant* out) {
  // Cleared first because a failed read returns before fromPlistNode could do it.
  if (out) *out = QVariant();
  KrPlistDoc doc;
  PlistStatus st = doc.readFile(path.toStdString());
  if (st != PlistStatus::Ok) return st;
  return fromPlistNode(doc.root(), out);
}

PlistStatus readPlistBytes(const QByteArray& bytes, QVariant* out) {
  if (out) *out = QVariant();
  KrPlistDoc doc;
  PlistStatus st = doc.parse(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (st != PlistStatus::Ok) return st;
  return fromPlistNode(doc.root(), out);
}

PlistStatus readPlistDictionary(const QString& path, QVariantMap* out) {
  if (out) out->clear();
  QVariant v;
  PlistStatus st = readPlistFile(path, &v);
  if (st != PlistStatus::Ok) return st;
  // `v` keeps a root of another type away from *out, which stays empty.
  if (v.typeId() != QMetaType::QVariantMap) return PlistStatus::Damaged;
  if (out) *out = v.toMap();
  return PlistStatus::Ok;
}

PlistStatus writePlistBytes(const QVariant& value, PlistFormat format, QByteArray* out) {
  if (out) out->clear();
  // The document adopts the new tree at once, so it is freed on each return path; a null from
  // toPlistNode is adopted harmlessly and caught by the next line.
  KrPlistDoc doc(toPlistNode(value, format));
  if (!doc.root()) return PlistStatus::WriteFailed;
  std::vector<char> bytes = serialize(doc.root(), format);
  if (bytes.empty()) return PlistStatus::WriteFailed;
  if (out) *out = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return PlistStatus::Ok;
}

PlistStatus writePlistFile(const QString& path, const QVariant& value, PlistFormat format, unsigned mode) {
  // The tree is built before the file system is touched, so a value that cannot be represented
  // leaves an existing file as it was.
  KrPlistDoc doc(toPlistNode(value, format));
  if (!doc.root()) return PlistStatus::WriteFailed;
  return writeFileAtomic(doc.root(), path.toStdString(), format, mode);
}

}  // namespace kr::plist
