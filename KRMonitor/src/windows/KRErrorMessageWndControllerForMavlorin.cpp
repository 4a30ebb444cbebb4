/*
 * Runs one scan error from alert to answer. Opening stores the error, has onOpen compose the texts
 * and the continue flag, then begins an alert and returns; the answer comes later through
 * alertDidEnd. A stop closes the dialog and finishes the scan, while a continue closes it and
 * either resumes the scan or asks the hub to open the next error. Both paths pass through
 * closeWindow, which reads the click flag and the attached accessory, so the flag must be set
 * before it and the alert released only inside it. Opening and answering hold a busy scope,
 * because the hub may release the dialog meanwhile.
 */
#include "KRErrorMessageWndControllerForMavlorin.h"

#include <QPushButton>

#include <mutex>

#include "KRAlert.h"
#include "KRConsoleLog.h"
#include "KRErrorMessageKeys.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRScanControllerIface.h"
#include "KRSheetAlert.h"
#include "KRUIController.h"
#include "KRWindowPlacement.h"

namespace {

// The same name registers the builder, selects it in the base class and names the alert, so these
// uses must stay equal.
const QString kNibName = QStringLiteral("ErrorMessageWindow");

// doStop passes the negated result as the third argument of finishScan: error 97 gives false
// there, error 42 gives true.
bool finishesWithoutLaunch(int32_t n) { return n == 97 || n == 4161 || n == 4163 || n == 4164 || n == 4165; }

void logLine(int line, const char* function, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text);
}

}  // namespace

// Marks the dialog busy for a scope; a dialog the hub released meanwhile is
// deleted when its outermost scope ends (nothing of it may be touched after).
class KRErrorMessageBusyScope {
 public:
  explicit KRErrorMessageBusyScope(KRErrorMessageWndControllerForMavlorin* dialog) : dialog_(dialog) {
    ++dialog_->m_iBusy;
  }
  // Scopes can nest: with two open the count goes 2, 1, 0, and only the step to 0 may delete.
  // Declare the scope first in a method, so that it ends after everything else that uses the
  // dialog.
  ~KRErrorMessageBusyScope() {
    if (--dialog_->m_iBusy == 0 && dialog_->m_bDeleteWhenIdle) delete dialog_;
  }
  // A copy would lower the count a second time for a single increase.
  KRErrorMessageBusyScope(const KRErrorMessageBusyScope&) = delete;
  KRErrorMessageBusyScope& operator=(const KRErrorMessageBusyScope&) = delete;

 private:
  KRErrorMessageWndControllerForMavlorin* dialog_;
};

KRErrorMessageWndControllerForMavlorin::KRErrorMessageWndControllerForMavlorin(KRUIController* hub)
    : KRMonitorWndController(kNibName), m_pUIController(hub) {
  static std::once_flag registered;
  std::call_once(registered, [] { registerNib(); });
}

KRErrorMessageWndControllerForMavlorin::~KRErrorMessageWndControllerForMavlorin() {
  // The alert owns the accessory while it is attached; it goes first.
  m_errorAlert.reset();
}

void KRErrorMessageWndControllerForMavlorin::registerNib() {
  KRRegisterWindowNib(kNibName, [](KRMonitorWndController* owner) -> QWidget* {
    // The builder is handed a general controller; one of another class gets no view.
    auto* self = dynamic_cast<KRErrorMessageWndControllerForMavlorin*>(owner);
    return self ? self->buildMultiFeedView() : nullptr;
  });
}

// openAlert later replaces the number and the detail with its own arguments but takes no page
// total, so call this before opening if the texts are to use allPages.
void KRErrorMessageWndControllerForMavlorin::setErrorWindowMembers(int32_t errorNumber, uint32_t allPages, int16_t,
                                                                   uint32_t detailCode, const QUrl&) {
  m_lErrorCode = errorNumber;
  m_u32AllPages = allPages;
  m_uiUnkErr = detailCode;
}

int32_t KRErrorMessageWndControllerForMavlorin::openErrorWindow(int32_t errorNumber, uint32_t detailCode) {
  return openAlert(errorNumber, detailCode, true);
}

int32_t KRErrorMessageWndControllerForMavlorin::openErrorWindowWithoutHelp(int32_t errorNumber, uint32_t detailCode) {
  return openAlert(errorNumber, detailCode, false);
}

int32_t KRErrorMessageWndControllerForMavlorin::openAlert(int32_t errorNumber, uint32_t detailCode, bool showsHelp) {
  KRErrorMessageBusyScope busy(this);
  // Stored before onOpen runs, which builds the text input from these fields.
  m_lErrorCode = errorNumber;
  m_uiUnkErr = detailCode;

  QVariantMap texts;
  int32_t result = open();
  // A failed open() skips onOpen, and either failure returns before this method touches the
  // earlier alert or sets the open flag.
  if (result == 0) result = onOpen(&texts);
  if (result != 0) {
    logLine(__LINE__, __func__, "openErrorWindow error");
    MsgAlert("Message Window Failed to Open!", "System Error Occured!", result);
    return result;
  }

  // A dialog opened again replaces its earlier alert.
  m_btnForCopyContinue = nullptr;
  m_errorAlert = std::make_unique<KRSheetAlert>();
  KRSheetAlert* alert = m_errorAlert.get();
  alert->setObjectName(kNibName);
  alert->setMessageText(texts.value(QStringLiteral("alertTitle")).toString());
  alert->setInformativeText(texts.value(QStringLiteral("alertMessage")).toString());
  alert->setAlertStyle(kKRAlertStyleCritical);
  alert->setShowsHelp(showsHelp);
  // Capturing this is sound because the dialog owns the alert and its destructor releases the
  // alert first.
  alert->setHelpHandler([this] { return alertShowHelp(); });

  // Fixed now and captured by value for the answer: setCanContinueScan may change the member while
  // the alert is up, but the return code must be read by the buttons actually shown.
  const bool offered = m_bContinueScanEnabled;
  if (offered) {
    // The order of the two buttons is part of the protocol: continue comes first, and
    // cancelOrContinueScan takes the second button as the stop. Swapping them would swap the
    // answers.
    m_btnForCopyContinue = alert->addButtonWithTitle(KRLocalizedString(QStringLiteral("SheetWindowContinueScanText")));
    alert->addButtonWithTitle(texts.value(QStringLiteral("alertButtonTitle")).toString());
    KRScanControllerIface* scan = g_pScanController;
    // The last sheet scanned: with 3 sheets, index 2. The result may be null and is tested before
    // use.
    KR_SHEET_IMG* sheet =
        scan ? scan->m_arrSheetImage.at(static_cast<long>(scan->m_arrSheetImage.count()) - 1) : nullptr;
    // The accessory needs error 42, a built view and a sheet, and is filled before it is attached.
    // Without it the alert still offers both buttons.
    if (errorNumber == 42 && m_viewMultiFeed && sheet) {
      setUpMultiFeedView(*sheet);
      alert->setAccessoryView(m_viewMultiFeed);
    }
  } else {
    alert->addButtonWithTitle(texts.value(QStringLiteral("alertButtonTitle")).toString());
  }

  alert->begin([this, offered](int returnCode) { alertDidEnd(returnCode, offered); });
  // Locked until the user answers; stopAction and resumeAction both unlock it.
  setSettingsWindowEnabled(false);

  centreOnScreen(alert);
  if (m_pUIController) m_pUIController->setFrontProcess();
  alert->raise();
  alert->activateWindow();
  if (m_pUIController) m_pUIController->setWindowTypeWhenWindowOpen(kKRWindowTypeErrorWindow);
  // Set last: until then continueScan refuses to press the button.
  m_bIsWindowOpened = true;
  return 0;
}

int32_t KRErrorMessageWndControllerForMavlorin::onOpen(QVariantMap* texts) {
  KRUIController* hub = m_pUIController;
  if (hub) hub->updateDockIcon();

  KRErrorTextInput input;
  input.number = m_lErrorCode;
  input.detail = m_uiUnkErr;
  input.pageCount = m_u32AllPages;
  if (const KRScanControllerIface* scan = g_pScanController) {
    input.hardwareType = scan->hardwareType();
    input.longPage = scan->m_bLongPageSizeScan;
  }
  if (hub) {
    input.valueType0 = hub->getScanIntValueWithType(kDeviceType);
    input.valueType1 = hub->getScanIntValueWithType(kCurrentDeviceType);
    input.valueType2 = hub->getScanIntValueWithType(kFirstDeviceType);
    input.valueType3 = hub->getScanIntValueWithType(kSecondDeviceType);
    input.disconnectDeviceType = hub->getDisconnectDeviceType();
  }

  // A local key keeps the member's earlier help key when composing fails; the continue flag is
  // likewise set only on success.
  QString helpKey;
  const int32_t result = KRComposeErrorTexts(input, texts, &helpKey);
  if (result != 0) return result;
  m_strHelpLinkKey = helpKey;
  m_bContinueScanEnabled = KRErrorMessageKeysFor(input).continueOffered;

  // A scanner that arrived while the job ran may be added now.
  KRUIController::enqueueAddDeviceByController();
  return 0;
}

void KRErrorMessageWndControllerForMavlorin::alertDidEnd(int returnCode, bool continueOffered) {
  // Keeps the dialog alive through the whole answer, so that steps after closeWindow, such as
  // refreshDockIcon, may still use its members.
  KRErrorMessageBusyScope busy(this);
  if (continueOffered)
    cancelOrContinueScan(returnCode);
  else
    finishRedAlert(returnCode);
}

void KRErrorMessageWndControllerForMavlorin::continueScan() {
  // The button pointer is null when continuing was not offered or the alert is gone. Clearing the
  // flag through setCanContinueScan blocks this call even while the button is shown.
  if (!m_bContinueScanEnabled || !m_bIsWindowOpened || !m_btnForCopyContinue) return;
  // The press ends the alert and runs the answer, which may release this
  // dialog: nothing of it is touched after the click.
  m_btnForCopyContinue->click();
}

void KRErrorMessageWndControllerForMavlorin::cancelOrContinueScan(int returnCode) {
  if (returnCode == kKRAlertSecondButtonReturn) {
    stopAction();
    return;
  }
  if (m_pUIController) m_pUIController->statusEndNotify();
  resumeAction();
}

void KRErrorMessageWndControllerForMavlorin::finishRedAlert(int) { stopAction(); }

void KRErrorMessageWndControllerForMavlorin::stopAction() {
  // closeWindow picks the multi-feed flow by this flag, so it is set before doStop.
  m_bClickContinueBtn = false;
  setSettingsWindowEnabled(true);
  doStop();
  refreshDockIcon();
}

void KRErrorMessageWndControllerForMavlorin::doStop() {
  closeWindow();
  if (KRScanControllerIface* scan = g_pScanController)
    scan->finishScan(false, false, !finishesWithoutLaunch(m_lErrorCode));
}

void KRErrorMessageWndControllerForMavlorin::resumeAction() {
  m_bClickContinueBtn = true;
  setSettingsWindowEnabled(true);
  closeWindow();
  KRScanControllerIface* scan = g_pScanController;
  // For error 39 the sheet status is updated before the scan can be continued below.
  if (m_lErrorCode == 39 && scan) scan->setSheetIMGStatusWhenContinueScan();

  KRUIController* hub = m_pUIController;
  if (!hub) return;
  // The first match wins, and only the connected branch resumes the scan. With a multi-device
  // error pending, 24 opens even if the current device is connected; 54 is left for when no other
  // cause applies.
  if (hub->getBIsMultiDevError() > 0) {
    hub->openErrorWindow(24, 0, false);
  } else if (hub->isCurrentDeviceConnecting(hub->getCurrentDeviceType())) {
    if (scan) scan->continueScan();
    hub->updateDockIcon();
  } else if (hub->isMobileOccupy()) {
    hub->openErrorWindow(hub->m_iOccupyStatus != 0 ? 55 : 56, 0, false);
  } else if (scan && scan->m_bDeviceNotConnectBySleep.load()) {
    hub->openErrorWindow(128, 0, false);
  } else if (hub->getDeviceWifiDisconnect()) {
    hub->openErrorWindow(35, 0x10004, false);
    // Cleared once reported, so that a later continue does not open 35 again for the same
    // disconnect.
    hub->setDeviceWifiDisconnect(false);
  } else {
    hub->openErrorWindow(54, 0, false);
  }
}

void KRErrorMessageWndControllerForMavlorin::helpAction() {
  if (m_strHelpLinkKey.isEmpty()) return;
  LocateHelpPage(KRLocalizedString(m_strHelpLinkKey));
}

bool KRErrorMessageWndControllerForMavlorin::alertShowHelp() {
  helpAction();
  return true;
}

int32_t KRErrorMessageWndControllerForMavlorin::closeWindow() {
  m_bIsWindowOpened = false;
  // Must run before the alert is released, as multiFeedView is null without it. Continue runs the
  // continuation for either row; stop runs multiFeedFinish only for row 0 (keep), so with row 1
  // neither flow runs.
  if (multiFeedView()) {
    if (m_bClickContinueBtn)
      multiFeedContinuation();
    else if (keepOrNotRow() == 0)
      multiFeedFinish();
  }
  if (m_errorAlert) {
    // This may run inside the alert's own end, which allows the alert to be deleted there.
    m_errorAlert->hide();
    m_btnForCopyContinue = nullptr;
    m_errorAlert.reset();
  }
  if (KRUIController* hub = m_pUIController) {
    hub->statusEndNotify();
    hub->updateDockIcon();
    hub->setWindowTypeWhenWindowClose();
  }
  return 0;
}

QWidget* KRErrorMessageWndControllerForMavlorin::multiFeedView() const {
  // Existing is not enough: the view counts only while this alert holds it as its accessory, so a
  // 42 opened without a sheet runs no multi-feed flow.
  return m_errorAlert && m_viewMultiFeed && m_errorAlert->accessoryView() == m_viewMultiFeed ? m_viewMultiFeed.data()
                                                                                             : nullptr;
}

void KRErrorMessageWndControllerForMavlorin::setSettingsWindowEnabled(bool enabled) {
  if (m_pUIController) m_pUIController->setMavlorinSettingsWndEnabled(enabled);
}

void KRErrorMessageWndControllerForMavlorin::refreshDockIcon() {
  if (m_pUIController) m_pUIController->updateDockIcon();
}
