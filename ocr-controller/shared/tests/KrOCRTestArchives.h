// Archives for the OCR protocol's tests: the page archive as the manager
// writes it, and the raw order of an archive's top-level keys.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

#include "KrKeyedArchive.h"

namespace kr::ocrproto::test {

// The manager's five keys, in its order: "FILEINDEX" as a 64-bit integer,
// "MARKERFLG" as a 32-bit one.
inline QByteArray managerPageArchive(int32_t fileIndex, const QString& path, bool searchable, int32_t marker) {
  const QVariantMap keys{{"FILEINDEX", qlonglong{fileIndex}},
                         {"PDFPATH", path},
                         {"SEARCHABLEFLG", searchable},
                         {"MARKERFLG", marker},
                         {"PAGEINDEX", qlonglong{0}}};
  QByteArray out;
  kr::archive::archive(keys, {"FILEINDEX", "PDFPATH", "SEARCHABLEFLG", "MARKERFLG", "PAGEINDEX"}, &out);
  return out;
}

// The top-level keys in the order the archive holds them; {"<status n>"} when it cannot be read.
inline QStringList topKeys(const QByteArray& archive, QVariantMap* values = nullptr) {
  QVariantMap map;
  QStringList order;
  const int rc = kr::archive::unarchive(archive, &map, {}, &order);
  if (rc != kr::archive::kArchiveOk) return {QStringLiteral("<status %1>").arg(rc)};
  if (values) *values = map;
  return order;
}

}  // namespace kr::ocrproto::test
