// The application delegate's start-up stages and its shutdown.
#include "KRMainController.h"

#include "KROCRMainHandlers.h"
#include "KRUIController.h"

uint64_t g_uiHostID = 0;

KRMainController::KRMainController(KRUIController* hub, KRScanControllerIface* scanController)
    : m_pUIController(hub), m_pScanController(scanController) {}

KRMainController::~KRMainController() { removeObservers(); }

void KRMainController::awakeFromNib() { m_errCode = construct(); }
uint32_t KRMainController::construct() {
  g_pMainController = this;
  registerObservers();
  return 0;
}
void KRMainController::applicationDidFinishLaunching() {}
bool KRMainController::applicationShouldTerminate() { return true; }
void KRMainController::applicationWillTerminate() {}
bool KRMainController::terminate() {
  if (!applicationShouldTerminate()) return false;
  if (!m_bTerminated) applicationWillTerminate();
  m_bTerminated = true;
  return true;
}
bool KRMainController::applicationShouldHandleReopen(bool) { return false; }
void KRMainController::applicationWillBecomeActive() {}
void KRMainController::applicationWillResignActive() {}
void KRMainController::applicationDidHide() {}
bool KRMainController::checkManagerVersion() { return true; }
