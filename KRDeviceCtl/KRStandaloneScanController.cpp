/*
 * Answers the scan controller's hooks with fixed results: queries say no or null, and the scan
 * callbacks return 0 without reading their arguments. Only removing a sheet image changes the
 * object's state.
 */
#include "KRStandaloneScanController.h"

bool KRStandaloneScanController::checkCanDeviceAdd() { return false; }

bool KRStandaloneScanController::isMobileOccupy() { return false; }

KRUSBDriver* KRStandaloneScanController::slotControllerTransport(int) { return nullptr; }

int KRStandaloneScanController::scanComplete2mavlorin(KR_FACE_COMPRESS*, bool, const KRDevValueMap*,
                                                      KR_SCAN_PAGE_INFO*, int) {
  return 0;
}

int KRStandaloneScanController::scanComplete(KR_FACE_COMPRESS*, bool) { return 0; }

int KRStandaloneScanController::occurScanError(unsigned long) { return 0; }

void KRStandaloneScanController::removeSheetImageWithIndex(long index) { m_arrSheetImage.removeAt(index); }

void KRStandaloneScanController::getScanProperty(KRDevValueMap* out, KR_SHEET_IMG*) {
  // Clearing keeps entries from an earlier use of the map from passing as this sheet's.
  if (out) out->clear();
}

void KRStandaloneScanController::getSaveFileType(int* out, KR_SHEET_IMG*) {
  if (out) *out = 2;
}

int KRStandaloneScanController::sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG*, KR_SCAN_PAGE_INFO*, int) { return 0; }

int KRStandaloneScanController::paperSizeWidth(double* width, double* height, int, uint8_t) {
  if (width) *width = 0;
  if (height) *height = 0;
  // As a 32-bit int this is -1073741823, a nonzero result beside the zeroed sizes.
  return static_cast<int>(0xC0000001u);
}
