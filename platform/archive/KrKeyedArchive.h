// Keyed archives: Qt value trees as binary property lists in the archiver's shape.
//
// An archive is a dictionary with "$archiver" (kArchiverName), "$version",
// "$top" (the archived keys) and "$objects" (a flat table; entry 0 is "$null").
// Strings, data and numbers stored as objects are plain property-list values in
// the table; arrays, dictionaries, dates and named objects are dictionaries whose
// "$class" refers (by UID) to a class record {"$classname", "$classes"}. Every
// reference is a UID, an index into "$objects". Integers, reals and booleans that
// are fields of an object or keys of "$top" are written inline, as a keyed coder
// writes scalars; both inline and referenced scalars read back.
//
// Encodable values: invalid QVariant (null), QString, bool, integers of any width
// (unsigned values above INT64_MAX are refused), float and double, QByteArray,
// QDateTime (millisecond precision), QVariantList, QStringList, QVariantMap,
// QVariantHash and KrArchivedObject. Equal strings are written once. A string,
// dictionary key or field name holding U+0000 is refused (kArchiveUnsupportedValue),
// as is a class name holding it (kArchiveBadParameter): the list stores C strings.
//
// Decoding treats the bytes as hostile: only binary lists are accepted, and only
// after their own structure has been checked (offsets, widths, extents, no
// container reached twice, shallow nesting: KrBinaryListCheck.h), else
// kArchiveNotAnArchive; every UID
// is range-checked; a reference back into an object being decoded (a cycle), a
// nesting deeper than kMaxArchiveDepth, a malformed class record, a named class
// the caller did not allow, or a value of the wrong type gives a status, never a
// crash. Objects referenced more than once are decoded once.
//
// Nothing here throws; results are integer statuses (ArchiveStatus).
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace kr::archive {

enum ArchiveStatus : int {
  kArchiveOk = 0,
  kArchiveNotAnArchive = 1,     // not a binary property list, or not in the archiver's shape
  kArchiveBadReference = 2,     // a UID outside "$objects", or a reference where none may be
  kArchiveCycle = 3,            // an object refers to itself through its contents
  kArchiveTooDeep = 4,          // nesting deeper than kMaxArchiveDepth
  kArchiveUnknownClass = 5,     // malformed class record, or a named class not allowed
  kArchiveWrongType = 6,        // a value of a type this place cannot hold
  kArchiveUnsupportedValue = 7, // encoding: a QVariant type that has no archive form
  kArchiveBadParameter = 8,     // null output pointer, reserved key name
};

inline constexpr const char* kArchiverName = "KrKeyedArchiver";
inline constexpr int kArchiveVersion = 100000;
inline constexpr int kMaxArchiveDepth = 128;
// The key under which archiveRoot() stores its object.
inline constexpr const char* kRootKey = "root";

// In an allowed-class list: every class name is allowed.
inline constexpr const char* kAnyClass = "*";

// Class names of the built-in containers.
inline constexpr const char* kArrayClass = "KrArray";
inline constexpr const char* kDictionaryClass = "KrDictionary";
inline constexpr const char* kDateClass = "KrDate";

// An object of a named class with keyed fields; travels inside a QVariant.
// Field names must not start with '$'. `keyOrder` optionally fixes the order
// of the fields in the archive: the fields it names are written first, in its
// order, the others after them in name order; decoding fills it with the order
// the fields were found in. Equality ignores it.
struct KrArchivedObject {
  QString className;
  QVariantMap fields;
  QStringList keyOrder = {};
  bool operator==(const KrArchivedObject& o) const {
    return className == o.className && fields == o.fields;
  }
};

// Encodes `top` as the archive's "$top" keys. Returns a status; `out` is
// replaced only on success.
int archive(const QVariantMap& top, QByteArray* out);
// As archive(), with the keys named in `keyOrder` first, in its order, and the
// others after them in name order (as KrArchivedObject::keyOrder orders fields).
int archive(const QVariantMap& top, const QStringList& keyOrder, QByteArray* out);
// Encodes one object under kRootKey.
int archiveRoot(const QVariant& root, QByteArray* out);

// Decodes the "$top" keys. `allowedClasses` names the classes of
// KrArchivedObject values that may appear (kAnyClass allows every name); any
// other named class gives kArchiveUnknownClass. `out` is replaced only on success.
int unarchive(const QByteArray& bytes, QVariantMap* out, const QStringList& allowedClasses = {});
// As unarchive(); `keyOrder` (when not null) receives the "$top" keys in the
// order they were found, on success only.
int unarchive(const QByteArray& bytes, QVariantMap* out, const QStringList& allowedClasses, QStringList* keyOrder);
// Decodes the object under kRootKey (kArchiveNotAnArchive when the key is missing).
int unarchiveRoot(const QByteArray& bytes, QVariant* out, const QStringList& allowedClasses = {});

// Text for a status, for logs.
const char* archiveStatusText(int status);

}  // namespace kr::archive

Q_DECLARE_METATYPE(kr::archive::KrArchivedObject)
