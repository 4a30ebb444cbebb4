// Sheet-image bookkeeping: the job's sheet records, their files and the
// temporary folders, the job thumbnail and the held A3 half.
#include "KRScanController.h"

uint32_t KRScanController::getSheetIMGFilesURL(QList<QUrl>*, uint32_t) { return kKRScanErrMissing; }

void KRScanController::countDFCKOccurPages(uint32_t*, uint32_t*, uint32_t*, uint32_t) {}

void KRScanController::setSheetIMGStatusWhenContinueScan() {}

void KRScanController::removeSheetImageWithIndex(long index) { m_arrSheetImage.removeAt(index); }

void KRScanController::cleanSheetArray() {}

void KRScanController::releaseSheetArray(bool) { m_arrSheetImage.clear(); }

void KRScanController::removeAndReleaseSheetImgForCombineCard(KR_SHEET_IMG*) {}

void KRScanController::releaseThumbNailImg() {
  m_urlThumbNail.clear();
  m_urlThumbNailForErrWnd.clear();
}

void KRScanController::setA3Image(KRIMG*, ImageDescriptionHandle) {}

void KRScanController::releaseA3Image() {}
