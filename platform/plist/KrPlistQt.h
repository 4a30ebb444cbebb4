// Property lists as Qt values, over libplist and KrPlistCore.
//
// Mapping (both directions):
//   string      QString
//   integer     qlonglong (written from any integer type that fits in 64 signed bits)
//   real        double (float accepted on writing)
//   boolean     bool
//   date        QDateTime (UTC on reading; milliseconds kept in binary lists, whole
//               seconds in XML lists; from 1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z,
//               the range libplist 2.2 can hold)
//   data        QByteArray
//   array       QVariantList (QStringList accepted on writing)
//   dictionary  QVariantMap (QVariantHash accepted on writing)
// libplist 2.2 counts dates in seconds from 2001-01-01T00:00:00Z and keeps
// integers as unsigned 64-bit values; both are converted here.
//
// A value that no property list can hold (another QVariant type, an invalid
// value, a string holding a NUL character, an unsigned value above the signed
// 64-bit range, a date outside the range) is never dropped: the whole write
// fails with WriteFailed. XML lists cannot carry control characters other than
// tab, line feed and carriage return in strings and keys, so those values fail
// in the XML format only. A tree holding a type that has no Qt form (UID)
// reads as Damaged. Arrays and dictionaries nest at most kMaxPlistDepth deep
// both ways: a deeper list reads as Damaged, a deeper value fails the write.
//
// Files are written through KrPlistCore's atomic write (temporary file renamed
// over the old one). Nothing here throws; every function is safe to call from
// any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "KrPlistCore.h"

namespace kr::plist {

// A new libplist tree for `value`, owned by the caller (free it with plist_free),
// or null when the value cannot be represented in `format`; `why` (when not
// null) then names the offending value.
plist_t toPlistNode(const QVariant& value, PlistFormat format, QString* why = nullptr);

// The Qt form of a tree. `out` is left invalid on failure.
PlistStatus fromPlistNode(plist_t node, QVariant* out);

// Reads a file (XML or binary).
PlistStatus readPlistFile(const QString& path, QVariant* out);
// Parses bytes (XML or binary).
PlistStatus readPlistBytes(const QByteArray& bytes, QVariant* out);
// As readPlistFile, but the root must be a dictionary (else Damaged); `out`
// is empty on any failure.
PlistStatus readPlistDictionary(const QString& path, QVariantMap* out);

// Serialises `value`; WriteFailed when it cannot be represented.
PlistStatus writePlistBytes(const QVariant& value, PlistFormat format, QByteArray* out);
// Writes `value` to `path` atomically with permission bits `mode`.
PlistStatus writePlistFile(const QString& path, const QVariant& value, PlistFormat format = PlistFormat::Binary,
                           unsigned mode = 0600);

}  // namespace kr::plist
