// The scan controller's calls into the parts of the manager that are not
// built yet: the job engine and the page output, the system power watch, the
// network scanner and its automatic connection. Each answers "not available"
// (kKRScanNotAvailable) or, where the call has no result, does nothing. The
// OCR client object is made and released here too.
#include "KRScanController.h"

#include "KRDevCtl.h"
#include "KRExtAppConfigController.h"
#include "KROCRProcess.h"

// ----- job engine ------------------------------------------------------------------
// There is no job to finish, deliver or cancel yet.
void KRScanController::doScanFinish() {}
void KRScanController::moveAndSendFilesWithoutOCR() {}
void KRScanController::cancelScan() {}
// No scan window shows previews yet.
void KRScanController::addScanPreviewImage(const QVariantMap&) {}

KRExtAppConfigIface* KRScanController::extAppConfig() { return m_ctrlExtAppConfig.get(); }

// No page is saved or handed to the partner plug-in yet.
int KRScanController::scanComplete2mavlorin(KR_FACE_COMPRESS*, bool, const KRDevValueMap*, KR_SCAN_PAGE_INFO*, int) {
  return static_cast<int>(kKRScanNotAvailable);
}

int KRScanController::scanComplete(KR_FACE_COMPRESS*, bool) { return static_cast<int>(kKRScanNotAvailable); }

// Job errors are recorded and shown by the job engine, which is not built yet.
int KRScanController::occurScanError(unsigned long) { return 0; }

int KRScanController::sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG*, KR_SCAN_PAGE_INFO*, int) {
  return static_cast<int>(kKRScanNotAvailable);
}

// No job can be started, continued or given a held-back face yet; the models'
// job-end commands and the hub's monitor codes belong with the job engine.
uint32_t KRScanController::doScan(uint32_t, bool) { return kKRScanNotAvailable; }
void KRScanController::continueScan() {}
int KRScanController::saveImage2Mavlorin(KR_FACE_COMPRESS*, const KRDevValueMap*, KR_SCAN_PAGE_INFO*, int) {
  return static_cast<int>(kKRScanNotAvailable);
}
void KRScanController::sentJobEndCommandForKiber() {}
void KRScanController::sentJobEndCommandForLenk() {}
void KRScanController::sendCommondToMonitor(uint32_t) {}

// ----- system power -------------------------------------------------------------------
// System sleep and wake are not watched yet: no run loop to run or stop.
void KRScanController::CreateSystemPowerThread() {}
void KRScanController::stopSystemPowerThread() {}

// ----- network scanner ------------------------------------------------------------------
// The network reachability monitor is not built yet: nothing to start or stop.
void KRScanController::startReachabilityMonitor() {}
void KRScanController::stopReachabilityMonitor() {}

// The network scanner's automatic connection is not built yet: nothing to stop or try.
void KRScanController::doStopAutoConnectWifiScanner() {}
void KRScanController::doTryAutoConnectWifiScanner(const std::optional<KRAutoConnectInfo>&, bool, int32_t) {}

// The network controller's attach and release are not built yet.
uint32_t KRScanController::deviceChangeForWifi(bool, const std::optional<KRAutoConnectInfo>&, const std::string*) {
  return kKRScanNotAvailable;
}

// Closes the scanner and, when asked, the control connection of a network controller.
void KRScanController::releaseWifiController(KRDevCtl* controller, bool closeConnection) {
  if (!controller) return;
  if (controller->GetDeviceConnectStatus()) controller->ReleaseDevice();
  if (closeConnection)
    if (KRDevCtlYumboWifiOps* ops = controller->YumboWifiOps()) ops->CloseConnection();
}

// ----- OCR client -------------------------------------------------------------------
KROCRProcess* KRScanController::createOCRProcess() { return new KROCRProcess(this); }

// Frees the job's page entries, then the OCR client object.
void KRScanController::releaseOCRProcess() {
  KROCRProcess::releaseStructPDFOCRInfo(m_arrPDFInfoForOCR);
  delete m_ocrProcess;
  m_ocrProcess = nullptr;
}

// ----- reception port, cancel from the button, searchable PDFs ------------------------
// Nothing listens for the network scanner's notices yet: every port is accepted.
int KRScanController::setScannerCanConnectCallBackWithPort(uint16_t) { return 0; }
void KRScanController::setWifiLogInfo() {}
void KRScanController::DoScanCancelForKiber() {}
void KRScanController::DoSearchablePDFFinish() {}
void KRScanController::DoSearchablePDFError() {}
void KRScanController::DoCancelSearchablePDF() {}
