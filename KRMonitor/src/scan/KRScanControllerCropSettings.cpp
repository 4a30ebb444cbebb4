// The job settings record (m_ScanningSettingForKRCrop), the carrier-sheet
// page-size parameters and the paper sizes in millimetres.
#include "KRScanController.h"

void KRScanController::setScanningSettingsForKRCrop(const KR_PROP*, uint8_t) {}

int32_t KRScanController::getOCRLanguageIDAndSetOCRInfoForCrop() { return 0; }

void KRScanController::changeLocalPaperSizeParam(KRSVC_A3_PAGE_SIZE_PROPERTY*) {}

int KRScanController::paperSizeWidth(double* width, double* height, int, uint8_t) {
  if (width) *width = 0;
  if (height) *height = 0;
  return static_cast<int>(kKRScanErrUnknownValue);
}

int32_t KRScanController::getPaperSizeCodeOfSheetImageIndex(long) { return 0; }

void KRScanController::setPageSizeCodeToKRCropPlistOfIndexSheetImage(long) {}
