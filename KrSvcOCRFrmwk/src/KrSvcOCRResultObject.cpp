#include "KrSvcOCRFrmwkQt.h"

int32_t KrSvcOCRDoMarkerOCR(_STRUCTOCRPARM*, const KRSVC_PAGE_BITMAP*, int32_t, KRSVC_MARKER_OPTIONS, int16_t,
                            QStringList*) {
  return kKrSvcOCRParamErr;
}
int32_t KrSvcOCRGetDataFromResult(QByteArray*, const tagPAGEOCRWORDRESULT*) { return kKrSvcOCRParamErr; }
int32_t KrSvcOCRGreateResultFromData(const QByteArray&, tagPAGEOCRWORDRESULT**) { return kKrSvcOCRParamErr; }
QVariant KrSvcOCRResultObject::encode() const { return {}; }
std::optional<KrSvcOCRResultObject> KrSvcOCRResultObject::decode(const QVariant&) { return std::nullopt; }
tagPAGEOCRWORDRESULT* KrSvcOCRResultObject::ocrResultStruct() const { return nullptr; }
KrSvcOCRResultObject KrSvcOCRResultObject::fromRecord(const tagPAGEOCRWORDRESULT&) { return {}; }
tagPAGEOCRWORDRESULT* KrSvcOCRResultObject::makeOCRResultWithArray(const QVariantList&) { return nullptr; }
QVariantList KrSvcOCRResultObject::makeArrayWithOCRResult(const tagPAGEOCRWORDRESULT*) { return {}; }
