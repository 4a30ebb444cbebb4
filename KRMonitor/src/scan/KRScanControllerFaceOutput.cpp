// Per-face output: each processed face as a JPEG file or a PDF page.
#include "KRScanController.h"

int16_t g_sFormat = 2;
uint64_t g_u64FaceDocType = 0xFFFFFFFFu;
int32_t g_nLastPDFFileType = 0;

int KRScanController::scanComplete2mavlorin(KR_FACE_COMPRESS*, bool, const KRDevValueMap*, KR_SCAN_PAGE_INFO*, int) {
  return 0;
}
int KRScanController::scanComplete(KR_FACE_COMPRESS*, bool) { return 0; }
int KRScanController::saveImage2Mavlorin(KR_FACE_COMPRESS*, const KRDevValueMap*, KR_SCAN_PAGE_INFO*, int) {
  return static_cast<int>(kKRScanNotAvailable);
}
int KRScanController::saveImage(KR_FACE_COMPRESS*) { return static_cast<int>(kKRScanNotAvailable); }
int KRScanController::occurScanError(unsigned long) { return 0; }
void KRScanController::addScanPreviewImage(const QVariantMap&) {}
int KRScanController::getFileName(QUrl*, const QUrl&, bool) { return -4960; }
bool KRScanController::checkPDF(bool) { return false; }
