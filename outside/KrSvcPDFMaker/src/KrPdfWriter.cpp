// Writing: documents, their spool, attributes, image pages and the save.
#include "KrPdfInternal.h"

KrSvcErr KrSvcPDFCreateEmptyFileWithQuartz(const KrSvcURL&, KrSvcPDFDocRef* out) {
  if (out) *out = nullptr;
  return kKrSvcErrUnsupported;
}
KrSvcErr KrSvcPDFSetPDFAttributeWithQuartz(KrSvcPDFDocRef, const std::string&, const std::string&) {
  return kKrSvcErrUnsupported;
}
KrSvcErr KrSvcPDFSetPDFAttributeWithQuartz(KrSvcPDFDocRef, const std::string&, const std::vector<std::string>&) {
  return kKrSvcErrUnsupported;
}
KrSvcErr KrSvcPDFCreateImageFromJPEGData(const void*, uint32_t, KrSvcPDFImageRef* out) {
  if (out) *out = nullptr;
  return kKrSvcErrUnsupported;
}
KrSvcErr KrSvcPDFCreateImageFromPNGData(const void*, uint32_t, KrSvcPDFImageRef* out) {
  if (out) *out = nullptr;
  return kKrSvcErrUnsupported;
}
KrSvcErr KrSvcPDFCreateImageFromBitmap(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                                       const std::vector<uint8_t>&, KrSvcPDFImageRef* out) {
  if (out) *out = nullptr;
  return kKrSvcErrUnsupported;
}
void KrSvcPDFReleaseImage(KrSvcPDFImageRef) {}
uint32_t KrSvcPDFImageWidth(KrSvcPDFImageRef) { return 0; }
uint32_t KrSvcPDFImageHeight(KrSvcPDFImageRef) { return 0; }
KrSvcErr KrSvcPDFAddImageWithQuartz(KrSvcPDFDocRef, KrSvcPDFImageRef, KrSvcPDFRect, int32_t, int32_t) {
  return kKrSvcErrUnsupported;
}
KrSvcErr KrSvcPDFSavePDFWithQuartz(KrSvcPDFDocRef* doc) {
  if (doc) *doc = nullptr;
  return kKrSvcErrUnsupported;
}
void KrSvcPDFFreeFramework() {}

std::unique_ptr<kr::pdf::KrPdfSpool> kr::pdf::KrPdfSpool::create(const std::string&, KrSvcErr* err) {
  if (err) *err = kKrSvcErrUnsupported;
  return nullptr;
}
