// The PDF writer.
#include "KRPDFWriter.h"

#include "KRScanController.h"

int PDF_Start(QUrl* url, KrSvcPDFDocRef* out) {
  if (out) *out = nullptr;
  return url ? -50 : -50;
}

int PDF_AddImage(KrSvcPDFDocRef, KR_FACE_COMPRESS*, int, uint64_t*, uint32_t, uint64_t*, QUrl*, QUrl*,
                 const uint8_t[4], int) {
  return static_cast<int>(kKRScanErrMissing);
}

int PDF_End(KrSvcPDFDocRef* pdf) { return KrSvcPDFSavePDFWithQuartz(pdf); }

int GetVolumeInfo(QUrl*, uint64_t*) { return -50; }

int readBitmapInfo(const KRIMG*, KRBitmapInfo*) { return kKRPDFNoBitmap; }

bool KRScanController::checkFileIsInSystemDisk(const QUrl&) const { return true; }

void KRScanController::PDF_End() {
  if (m_pdfContext) ::PDF_End(&m_pdfContext);
  m_pdfContext = nullptr;
}
