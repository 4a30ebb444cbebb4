/*
 * Turns the protocol's small structs and string lists into keyed archives and back. Encoders of
 * integer blocks go through encodeInts and OrderedKeys, which keep the key order that a
 * QVariantMap alone would lose. Decoders unarchive into a map or root value, return early on a bad
 * status, and only then write to the caller's output, with archivedInt32 turning each value into
 * 32 bits.
 */
#include "KrOCRArchives.h"

#include <QMetaType>

#include <initializer_list>
#include <utility>

#include "KrKeyedArchive.h"
#include "KrOCRProtocol.h"

namespace kr::ocrproto {

using kr::archive::kArchiveBadParameter;
using kr::archive::kArchiveOk;
using kr::archive::kArchiveWrongType;

// Switches on the stored type instead of letting QVariant convert, so the string "5" or a double
// falls to the default and reads 0.
int32_t archivedInt32(const QVariantMap& keys, const char* key) {
  const QVariant v = keys.value(QString::fromLatin1(key));
  switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
      // Passing through unsigned types keeps just the low 32 bits: 4294967298 (2^32 + 2) reads 2,
      // and -1 stays -1.
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: return static_cast<int32_t>(static_cast<uint32_t>(v.toULongLong()));
    default: return 0;
  }
}

// The type test matters because QVariant would turn other values into bytes, for example the
// number 5 into "5".
QByteArray archivedData(const QVariantMap& keys, const char* key) {
  const QVariant v = keys.value(QString::fromLatin1(key));
  return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

// The map sorts its keys, so `order` remembers the sequence of calls. Add each key once: a second
// add replaces the value but lists the key twice.
void OrderedKeys::add(const char* key, const QVariant& value) {
  values.insert(QString::fromLatin1(key), value);
  order.append(QString::fromLatin1(key));
}

int OrderedKeys::archive(QByteArray* out) const { return kr::archive::archive(values, order, out); }

namespace {

// Keys and values of a top-level archive, written in the given order.
int encodeInts(std::initializer_list<std::pair<const char*, int32_t>> items, QByteArray* out) {
  if (!out) return kArchiveBadParameter;
  OrderedKeys keys;
  for (const auto& [key, value] : items) keys.add(key, value);
  return keys.archive(out);
}

int decodeKeys(const QByteArray& data, QVariantMap* keys) { return kr::archive::unarchive(data, keys); }

}  // namespace

int encodeStartArchive(const OCRStartArchive& start, QByteArray* out) {
  return encodeInts({{kArchScanMode, start.nScanMode}, {kArchResolution, start.nResolution}, {kArchLangId, start.nLangID}},
                    out);
}

// Once the block has unarchived, every field is assigned, so a missing key overwrites the caller's
// earlier value with 0. A block holding just a language of 2 gives {0, 0, 2}.
int decodeStartArchive(const QByteArray& data, OCRStartArchive* out) {
  if (!out) return kArchiveBadParameter;
  QVariantMap keys;
  const int rc = decodeKeys(data, &keys);
  if (rc != kArchiveOk) return rc;
  out->nScanMode = archivedInt32(keys, kArchScanMode);
  out->nResolution = archivedInt32(keys, kArchResolution);
  out->nLangID = archivedInt32(keys, kArchLangId);
  return kArchiveOk;
}

int encodePageStatusArchive(const OCRPageStatusArchive& page, QByteArray* out) {
  return encodeInts({{kArchFileIndex, page.nFileIndex}, {kArchPageIndex, page.nPageIndex}}, out);
}

int decodePageStatusArchive(const QByteArray& data, OCRPageStatusArchive* out) {
  if (!out) return kArchiveBadParameter;
  QVariantMap keys;
  const int rc = decodeKeys(data, &keys);
  if (rc != kArchiveOk) return rc;
  out->nFileIndex = archivedInt32(keys, kArchFileIndex);
  out->nPageIndex = archivedInt32(keys, kArchPageIndex);
  return kArchiveOk;
}

int encodePageStatusAnswer(int32_t pageStatus, QByteArray* out) { return encodeInts({{kArchPageStatus, pageStatus}}, out); }

int decodePageStatusAnswer(const QByteArray& data, int32_t* pageStatus) {
  if (!pageStatus) return kArchiveBadParameter;
  QVariantMap keys;
  const int rc = decodeKeys(data, &keys);
  // Leaves before the assignment, so the caller's previous status survives a bad block.
  if (rc != kArchiveOk) return rc;
  *pageStatus = archivedInt32(keys, kArchPageStatus);
  return kArchiveOk;
}

int encodeMarkerResult(const QStringList& markers, QByteArray* out) {
  if (!out) return kArchiveBadParameter;
  return kr::archive::archiveRoot(QVariant(markers), out);
}

int decodeMarkerResult(const QByteArray& data, QStringList* out) {
  if (!out) return kArchiveBadParameter;
  QVariant root;
  const int rc = kr::archive::unarchiveRoot(data, &root);
  if (rc != kArchiveOk) return rc;
  // An array comes back as a list of variants, not as the QStringList that was encoded, so this
  // exact type is required.
  if (root.metaType().id() != QMetaType::QVariantList) return kArchiveWrongType;
  // Collects into a local list, so a non-string in third place leaves `out` as it was, without the
  // first two strings. An empty array passes and gives an empty list.
  QStringList markers;
  for (const QVariant& item : root.toList()) {
    if (item.metaType().id() != QMetaType::QString) return kArchiveWrongType;
    markers.append(item.toString());
  }
  *out = markers;
  return kArchiveOk;
}

}  // namespace kr::ocrproto
