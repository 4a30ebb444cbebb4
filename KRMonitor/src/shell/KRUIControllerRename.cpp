// The rename save panel over the job's result files.
#include "KRUIController.h"

uint32_t KRUIController::openSavePanelAndRenameFiles(const QList<QUrl>&) { return 0; }
QString KRUIController::panelUserEnteredFilename(const QUrl&, const QString& filename, bool) { return filename; }
