// Serial renaming of same-second PDF files, result-file renaming through the
// rename panel, and the scan controller's small file operations.
#include "KRScanController.h"
#include "KRScanControllerRename.h"

void KRScanController::modifySerialNumberForArray() {}

void KRScanController::updateSerialNumber(const QList<QUrl>&, int, int, int) {}

uint32_t KRScanController::savePanelDidEnd(const KRSavePanelState*, int32_t, int32_t, QList<QUrl>*) {
  return kKRScanErrMissing;
}

bool KRScanController::checkFileNameValid(const QString&, const QString&) { return false; }

int KRScanController::saveFiles(const QUrl&, const QUrl&) { return 0; }

void KRScanController::deleteSaveFile() {}

bool KRScanController::fileManager(const QVariantMap&) { return false; }
