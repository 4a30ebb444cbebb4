#include "KRContinueScanWndControllerForMavlorin.h"

#include <QPushButton>

#include "KRAlert.h"
#include "KRDevCtl.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRScanControllerIface.h"
#include "KRSheetAlert.h"
#include "KRUIController.h"
#include "KRWindowPlacement.h"

namespace {

// The mobile model, alone or paired with the overhead model (170).
bool isMobileModel(int deviceType) { return (deviceType >= 30 && deviceType <= 39) || deviceType == 170; }
// The overhead model and every pair with it: 40 and above, read as a byte.
bool isOverheadModel(int deviceType) { return static_cast<uint8_t>(deviceType) >= 40; }

}  // namespace

KRContinueScanWndControllerForMavlorin::KRContinueScanWndControllerForMavlorin() = default;
KRContinueScanWndControllerForMavlorin::~KRContinueScanWndControllerForMavlorin() = default;

void KRContinueScanWndControllerForMavlorin::setSettingsWindowEnabled(bool enabled) {
  if (m_pUIController) m_pUIController->setMavlorinSettingsWndEnabled(enabled);
}

void KRContinueScanWndControllerForMavlorin::refreshDockIcon() {
  if (m_pUIController) m_pUIController->updateDockIcon();
}

void KRContinueScanWndControllerForMavlorin::openContinueScanWindow() {
  KRUIController* hub = m_pUIController;
  m_bIsWindowOpened = true;
  if (hub) {
    hub->setScanControllerContinueScanWindow(1);
    hub->setScanWindowStatus(hub->getScanIntValueWithType(kScanFinishFlag));
    hub->setFrontProcess();
    hub->updateDockIcon();
  }

  // A dialog opened again replaces its earlier alert.
  m_continueScanAlert = std::make_unique<KRSheetAlert>();
  KRSheetAlert* alert = m_continueScanAlert.get();
  m_btnForCopyContinue = alert->addButtonWithTitle(KRLocalizedString(QStringLiteral("SheetWindowContinueScanText")));
  alert->addButtonWithTitle(KRLocalizedString(QStringLiteral("SheetWindowFinishScanText")));
  alert->setMessageText(KRLocalizedString(QStringLiteral("ContinueWndTitle")));
  alert->setInformativeText(KRLocalizedString(QStringLiteral("ContinueWndContext")));
  alert->setShowsHelp(false);
  alert->setHelpHandler([this] { return alertShowHelp(); });

  alert->begin([this](int returnCode) { continueOrFinishScan(returnCode); });
  centreOnScreen(alert);
  if (hub) hub->setFrontProcess();
  alert->raise();
  alert->activateWindow();
  setSettingsWindowEnabled(false);

  // A scanner that arrived while the job ran may be added now.
  KRUIController::enqueueAddDeviceByController();
}

void KRContinueScanWndControllerForMavlorin::continueOrFinishScan(int returnCode) {
  if (returnCode == kKRAlertSecondButtonReturn)
    stopAction();
  else
    resumeAction();
}

void KRContinueScanWndControllerForMavlorin::resumeAction() {
  if (m_bCloseAlertWithoutAct) return;
  setSettingsWindowEnabled(true);
  KRScanControllerIface* scan = g_pScanController;
  if (scan) scan->setSheetIMGStatusWhenContinueScan();
  if (m_pUIController) m_pUIController->statusEndNotify();
  refreshDockIcon();
  // The dialog stays marked open: the job's next start closes it.
  KRDevCtl* device = g_pobjActiveDeviceCtl;
  if (device && device->GetDeviceConnectStatus()) {
    if (scan) scan->continueScan();
  } else if (m_pUIController) {
    m_pUIController->openErrorWindowWhenSleepOrPowerOff();
  }
}

void KRContinueScanWndControllerForMavlorin::stopAction() {
  closeWindow();
  setSettingsWindowEnabled(true);
  if (KRScanControllerIface* scan = g_pScanController) {
    scan->setSheetIMGStatusWhenContinueScan();
    scan->finishScan(false, false, true);
  }
  refreshDockIcon();
}

int32_t KRContinueScanWndControllerForMavlorin::closeWindow() {
  KRUIController* hub = m_pUIController;
  m_bIsWindowOpened = false;
  if (hub) hub->setScanControllerContinueScanWindow(0);

  if (m_continueScanAlert) {
    // An alert still unanswered leaves no answer to enable the plug-in's
    // settings window again: the close does it.
    const bool unanswered = m_continueScanAlert->isRunning();
    // Ending the alert through its continue button runs its end, which must
    // not act: the flag makes resumeAction do nothing.
    m_bCloseAlertWithoutAct = true;
    m_continueScanAlert->hide();
    if (m_btnForCopyContinue) m_btnForCopyContinue->click();
    m_bCloseAlertWithoutAct = false;
    // This may run inside the alert's own end (the finish answer): the alert
    // allows being deleted there.
    m_btnForCopyContinue = nullptr;
    m_continueScanAlert.reset();
    if (unanswered) setSettingsWindowEnabled(true);
  }

  if (hub) {
    const int deviceType = hub->getScanIntValueWithType(kDeviceType);
    KRScanControllerIface* scan = g_pScanController;
    if (scan && isMobileModel(deviceType)) scan->sentJobEndCommandForKiber();
    if (scan && isOverheadModel(deviceType)) scan->sentJobEndCommandForLenk();
    hub->setWindowTypeWhenWindowClose();
    hub->statusEndNotify();
    hub->updateDockIcon();
  }
  return 0;
}

void KRContinueScanWndControllerForMavlorin::continueScan() {
  if (m_bIsWindowOpened && m_btnForCopyContinue) m_btnForCopyContinue->click();
}

void KRContinueScanWndControllerForMavlorin::helpAction() {
  LocateHelpPage(KRLocalizedString(QStringLiteral("ContinueScanURL")));
}

bool KRContinueScanWndControllerForMavlorin::alertShowHelp() {
  helpAction();
  return true;
}

void KRContinueScanWndControllerForMavlorin::setErrorWindowMembers(int32_t errorNumber, uint32_t, int16_t,
                                                                   uint32_t detailCode, const QUrl&) {
  m_lErrorCode = errorNumber;
  m_uiUnkErr = detailCode;
}
