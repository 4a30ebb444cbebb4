#include "KRPlugInSendTrace.h"

#include <QString>
#include <QVariantMap>

#include "KRTraceRing.h"

void tracePlugInSend(const QVariantList& files, int result) {
  if (!(dwTrcOnOffFlg & 0x80000601)) return;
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
