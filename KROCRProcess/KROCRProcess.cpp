#include "KROCRProcess.h"

KROCRProcess::KROCRProcess(KRScanController* scanController) : m_pScanController(scanController) {}
KROCRProcess::~KROCRProcess() = default;
void KROCRProcess::resetOCRProcessParameter() {}
bool KROCRProcess::checkIsDoOCR() const { return false; }
bool KROCRProcess::checkIsDoOCR(int) const { return false; }
bool KROCRProcess::launchOCRProcess() { return false; }
int32_t KROCRProcess::findOCRController() { return 0; }
void KROCRProcess::stakeoutOCRControllerProcessFinish() {}
int KROCRProcess::sendScanStartToOCRProcess(unsigned, long) { return 0; }
int KROCRProcess::sendScanPageInfoToOCRProcess(const QString&, int, int, bool) { return 0; }
int KROCRProcess::sendScanFinishToOCRProcess(bool) { return 0; }
int KROCRProcess::sendCheckPageStatusEventToOCRProcess(KR_OCR_PAGE_INFO*) { return 0; }
long KROCRProcess::decodeDataForPageStatus(const kr::messages::KrAppleEvent*, KR_OCR_PAGE_INFO*) { return 0; }
int KROCRProcess::receiveAndDecodeData(const kr::messages::KrAppleEvent*, KR_OCR_PAGE_INFO*) { return -50; }
QByteArray KROCRProcess::encodeData(const KROCRPageArchiveInfo&) { return {}; }
int KROCRProcess::sendEventClassDataWithProcessID(uint32_t, uint32_t, uint32_t, const QByteArray&, uint32_t,
                                                  const QByteArray&, uint32_t, const QByteArray&, int32_t,
                                                  kr::messages::KrAppleEvent*) {
  return 0;
}
int KROCRProcess::sendEventClassDataDesWithProcessID(uint32_t, uint32_t, const QVariant&, uint32_t, const QVariant&,
                                                     uint32_t, const QVariant&, uint32_t, int32_t,
                                                     kr::messages::KrAppleEvent*) {
  return 0;
}
void KROCRProcess::cancelOCR(int) {}
void KROCRProcess::releaseStructPDFOCRInfo(std::vector<KR_OCR_PAGE_INFO*>&) {}
void KROCRProcess::redoPDFCreator(const QString&, QString*) {}
void KROCRProcess::trimmingAndAppendPDFKey(QStringList*, const QStringList&, int*) {}
uint32_t KROCRProcess::createPDFForOCRThread() { return 0; }
int initEngine(long, long, long) { return 0; }
