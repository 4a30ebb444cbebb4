// The hub's side of the two helper message applications: the bridges that
// construct makes (each starts its helper) and the shutdown that ends both
// helpers. The hub owns the bridges; its destructor deletes them, which ends
// helpers still running.
#include "KRCheckScanMessageController.h"
#include "KRDevChangeMessageController.h"
#include "KRUIController.h"

bool KRUIController::createHelperBridges() {
  delete m_pDevChangeMessageController;
  m_pDevChangeMessageController = new KRDevChangeMessageController(this);
  m_pDevChangeMessageController->launchDevcieChangeMessageApplication();
  delete m_pCheckScanMessageController;
  m_pCheckScanMessageController = new KRCheckScanMessageController(this);
  m_pCheckScanMessageController->launchCheckScanMessageApplication();
  return true;
}

void KRUIController::closeDeviceMessageWindow() {
  if (m_pDevChangeMessageController) m_pDevChangeMessageController->closeDeviceMessageWindow();
}

void KRUIController::closeCheckScanMessageWindow() {
  if (m_pCheckScanMessageController) m_pCheckScanMessageController->closeCheckScanMessageWindow();
}
