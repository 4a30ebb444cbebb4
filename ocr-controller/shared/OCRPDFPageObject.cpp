#include "OCRPDFPageObject.h"

#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

#include "KrKeyedArchive.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"

using namespace kr::ocrproto;

namespace {

// A string of the archive; anything else (a missing key, $null, a number)
// reads as none.
QString archivedString(const QVariantMap& keys, const char* key) {
  const QVariant v = keys.value(QString::fromLatin1(key));
  return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

OCRPDFPageObject OCRPDFPageObject::initWithData(const QByteArray& data, Variant variant) {
  OCRPDFPageObject job(variant);
  QVariantMap keys;
  if (kr::archive::unarchive(data, &keys) != kr::archive::kArchiveOk) {
    job.m_bInitDataFlg = false;
    return job;
  }
  job.m_bInitDataFlg = true;
  // Read in the format's order; a missing key reads 0, none or false (so a
  // missing "PAGEINDEX" gives page 0, not the default).
  job.m_nFileIndex = archivedInt32(keys, kArchFileIndex);
  job.m_strPDFPath = archivedString(keys, kArchPDFPath);
  job.m_nPageIndex = archivedInt32(keys, kArchPageIndex);
  if (variant == Variant::Controller) job.m_nOCRState = 0;
  job.m_nMarkerOCR = archivedInt32(keys, kArchMarkerFlag);
  job.m_bSearchable = archivedInt32(keys, kArchSearchableFlag) != 0;
  job.m_dataOCRResult = archivedData(keys, kArchOCRResult);
  job.m_dataOCRMarkerResult = archivedData(keys, kArchMarkerResult);
  job.m_nMarkerErr = archivedInt32(keys, kArchMarkerErr);
  job.m_nSearchableErr = archivedInt32(keys, kArchSearchableErr);
  // The client measures its own time; neither variant reads "MAXPROCESSNUM".
  if (variant == Variant::Controller) job.m_iOCRProcessTime = archivedInt32(keys, kArchOCRProcessTime);
  return job;
}

QByteArray OCRPDFPageObject::encodeData() const {
  OrderedKeys keys;
  if (!m_dataOCRResult.isEmpty()) keys.add(kArchOCRResult, m_dataOCRResult);
  if (!m_dataOCRMarkerResult.isEmpty()) keys.add(kArchMarkerResult, m_dataOCRMarkerResult);
  keys.add(kArchFileIndex, m_nFileIndex);
  // A job without a path writes the archive's null object, which reads back as none.
  keys.add(kArchPDFPath, m_strPDFPath.isNull() ? QVariant() : QVariant(m_strPDFPath));
  keys.add(kArchPageIndex, m_nPageIndex);
  keys.add(kArchMarkerFlag, m_nMarkerOCR);
  keys.add(kArchSearchableFlag, m_bSearchable);
  keys.add(kArchMarkerErr, m_nMarkerErr);
  keys.add(kArchSearchableErr, m_nSearchableErr);
  keys.add(kArchOCRProcessTime, m_iOCRProcessTime);
  if (m_variant == Variant::Controller) keys.add(kArchMaxProcessNum, m_iMAXProcessNum);
  QByteArray out;
  if (keys.archive(&out) != kr::archive::kArchiveOk) return {};
  return out;
}
