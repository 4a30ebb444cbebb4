/*
 * Formats two kinds of trace record, the files handed to the plug-in and the device information,
 * and passes them to WriteLog. Both entry points return before building any text unless the trace
 * switch shares at least one bit with the plug-in mask. Device information is flattened
 * recursively into a list of entries, with passwords masked on the way, then joined and cut to the
 * byte limit. Nothing is kept between calls.
 */
#include "KRPlugInSendTrace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "KRTraceRing.h"

namespace {

// The trace switch bits under which the plug-in records are written.
constexpr uint32_t kPlugInTraceBits = 0x80000601u;
// What a message may take of WriteLog's 1024-byte line (its date, numbers,
// function name and quotes take the rest).
constexpr qsizetype kMaxMessageBytes = 900;

// Case is ignored, so "wifi password" is masked, while "Password Exist" stays readable because it
// only carries a flag.
bool isPasswordKey(const QString& key) {
  if (key == QLatin1String("Scanner Password")) return true;
  return key.contains(QLatin1String("password"), Qt::CaseInsensitive) &&
         !key.endsWith(QLatin1String("Exist"), Qt::CaseInsensitive);
}

QString valueText(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QVariantList:
    case QMetaType::QStringList: return QStringLiteral("[%1 items]").arg(value.toList().size());
    default: break;
  }
  QString text = value.toString();
  // Each break becomes one space, so CR LF leaves two; this keeps the record on a single log line.
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

// `prefix` carries the outer keys with their dots down the recursion; an empty nested map adds no
// entry.
void appendEntries(const QVariantMap& map, const QString& prefix, QStringList* out) {
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    const QString key = prefix + it.key();
    const QVariant& value = it.value();
    if (value.metaType().id() == QMetaType::QVariantMap) {
      appendEntries(value.toMap(), key + QLatin1Char('.'), out);
      continue;
    }
    // An empty password falls through and is written as "key=", which shows that none was set.
    if (isPasswordKey(it.key()) && !value.toString().isEmpty()) {
      out->append(key + QStringLiteral("=<redacted>"));
      continue;
    }
    out->append(key + QLatin1Char('=') + valueText(value));
  }
}

// Cuts UTF-8 text to the message bound without splitting a character.
QByteArray bounded(QByteArray utf8) {
  if (utf8.size() <= kMaxMessageBytes) return utf8;
  // Three bytes are kept for the dots. If a three-byte character fills bytes 896 to 898, byte 897
  // is a continuation byte, so `end` moves back to 896 and the result is 899 bytes.
  qsizetype end = kMaxMessageBytes - 3;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  utf8.truncate(end);
  return utf8 + "...";
}

}  // namespace

void tracePlugInSend(const QVariantList& files, int result) {
  if (!(dwTrcOnOffFlg & kPlugInTraceBits)) return;
  // `result` belongs to the whole call, so each file's line repeats it; absent fields appear as an
  // empty path or 0.
  for (const QVariant& file : files) {
    const QVariantMap r = file.toMap();
    const QString text = QStringLiteral("Sent to plug-in \"%1\" type %2 file type %3 index %4 result %5")
                             .arg(r.value(QStringLiteral("Document Path")).toString())
                             .arg(r.value(QStringLiteral("Document Type")).toInt())
                             .arg(r.value(QStringLiteral("File Type")).toInt())
                             .arg(r.value(QStringLiteral("ScannedIndex")).toInt())
                             .arg(result);
    WriteLog(0, "SendFileToMavlorin", 0, 0, text.toUtf8().constData());
  }
}

void traceDeviceInfoSend(const QVariantMap& deviceInfo, bool connected) {
  if (!(dwTrcOnOffFlg & kPlugInTraceBits)) return;
  QStringList entries;
  appendEntries(deviceInfo, QString(), &entries);
  // The entries are joined on after arg() has run, so a "%1" inside a value is left alone.
  const QString text =
      QStringLiteral("Device info to plug-in connected=%1: ").arg(connected ? 1 : 0) + entries.join(QStringLiteral("; "));
  WriteLog(0, "updateDeviceInfo", 0, 0, bounded(text.toUtf8()).constData());
}
