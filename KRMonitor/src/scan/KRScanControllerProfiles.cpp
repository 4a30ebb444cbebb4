// Profiles and device properties: the partner profile of a job or a sheet,
// the output file type and the job's device property array.
#include "KRScanController.h"

uint32_t KRScanController::makePropertyArray(KR_PROP*, uint32_t, uint8_t* count, bool) {
  if (count) *count = 0;
  return 0x8001;
}

void KRScanController::getScanProperty(KRDevValueMap* out, KR_SHEET_IMG*) {
  if (out) out->clear();
}

void KRScanController::getScanProperty(const QVariantMap**, int) {}

void KRScanController::getSaveFileType(int* out, KR_SHEET_IMG*) {
  if (out) *out = 2;
}
