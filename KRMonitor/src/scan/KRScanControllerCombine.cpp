// Combining the job's result files at the finish.
#include "KRScanController.h"

int KRScanController::combineScanResultFiles() { return 0; }
int KRScanController::getBriskoFilesForPP() { return 0; }
void KRScanController::redoPDFCreator(const QUrl&, QVariantMap*, QString*) {}
uint32_t KRScanController::doExtAppScan(const KRAssociatedAPPParam&, const QString&) { return 153; }
void KRScanController::removeBizTempFileWithURL(const QUrl&) {}
int KRScanController::GetMakeSearchableFileName(QUrl*, const QUrl&) { return 0; }
