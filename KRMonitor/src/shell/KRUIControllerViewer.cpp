// Handing finished files to the chosen viewer or extension application, the
// PDF-to-image plug-in and the application names.
#include "KRUIController.h"

uint32_t KRUIController::launchAcrobat() { return 0; }
int32_t KRUIController::showDoc() { return 0; }
uint32_t KRUIController::launchApplicationWithBundle(void*) { return 0xF0000001u; }
int KRUIController::convertPDF(const QList<QUrl>&, QList<QUrl>*) { return 80; }
QString KRUIController::getRegisterApplicationName() { return {}; }
void KRUIController::getApplicationNameWithIndex(int) {}
