// Reading: source documents, their pages into a document being written (with
// the OCR text layer), attributes of closed files and page bitmaps.
#include "KrPdfInternal.h"

KrSvcErr KrSvcPDFAddPDFPageWithQuartz(KrSvcPDFDocRef, KrSvcPDFSourceRef, int32_t, const tagPAGEOCRWORDRESULT*,
                                      int32_t) {
  return kKrSvcErrUnsupported;
}
KrSvcErr KrSvcPDFGetPDFAttributeWithQuartzByURL(const KrSvcURL&, const std::string&, std::string* out) {
  if (out) out->clear();
  return kKrSvcErrUnsupported;
}
KrSvcErr KrSvcPDFOpenDocumentWithURL(const KrSvcURL&, KrSvcPDFSourceRef* out) {
  if (out) *out = nullptr;
  return kKrSvcErrUnsupported;
}
void KrSvcPDFReleaseDocument(KrSvcPDFSourceRef) {}
int32_t KrSvcPDFGetPageCount(KrSvcPDFSourceRef) { return 0; }
KrSvcErr KrSvcPDFGetPageMediaBox(KrSvcPDFSourceRef, int32_t, KrSvcPDFRect*) { return kKrSvcErrUnsupported; }
KrSvcErr KrSvcPDFAcquireBitmapWithQuartz(KrSvcPDFSourceRef, int32_t, KRSVC_PAGE_BITMAP*, KrSvcHandle* image) {
  if (image) *image = nullptr;
  return kKrSvcErrUnsupported;
}
