// The message alert of scan errors 144 and 145: a modal caution alert titled
// "QorKrMon" that tells the user an extension application was launched and,
// for 145, asks whether the job's files in the save folder are to be deleted.
// The answer finishes the job, or for 144 records 145 so that its alert follows.
#include "KRUIController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "KRLocalizedString.h"
#include "KRMonitorSend.h"
#include "KRScanControllerIface.h"
#include "KrFourCC.h"
#include "KrStringFormat.h"

namespace {

constexpr int32_t kScanErrExtAppLaunched = 144;
constexpr int32_t kScanErrExtAppDeleteFiles = 145;
// The items of the alert's answer: the default button, the cancel button.
constexpr int kItemDefault = 1;
constexpr int kItemCancel = 2;
// The monitor command code of the error path, 'soer' ("OcurError").
constexpr uint32_t kMonitorCodeOcurError = kr::fourCC("soer");

constexpr int32_t kFailure = static_cast<int32_t>(kKRShellGeneralFailure);

// Runs the caution alert; returns the item of the button pressed (closing the
// alert counts as its cancel button, the only button of a one-button alert).
int runCautionAlert(const QString& title, const QString& message, bool yesNo) {
  return KRRunWithCommonAlertWindowType([&] {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(message);
    box.setTextInteractionFlags(Qt::NoTextInteraction);
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::NoTextInteraction);
    QAbstractButton* cancel = nullptr;
    if (yesNo) {
      QPushButton* yes =
          box.addButton(KRLocalizedString(QStringLiteral("SheetWindowYesText")), QMessageBox::AcceptRole);
      cancel = box.addButton(KRLocalizedString(QStringLiteral("SheetWindowNoText")), QMessageBox::RejectRole);
      box.setDefaultButton(yes);
    } else {
      QPushButton* ok = box.addButton(QMessageBox::Ok);
      box.setDefaultButton(ok);
      cancel = ok;
    }
    box.setEscapeButton(cancel);
    box.exec();
    QAbstractButton* pressed = box.clickedButton() ? box.clickedButton() : cancel;
    return yesNo && pressed == cancel ? kItemCancel : kItemDefault;
  });
}

}  // namespace

int32_t KRUIController::openMsgAlertWindowWithErrorCode(int32_t errorNumber) {
  int item = 0;
  const int32_t result = openOKOrCancelAlertWithError(errorNumber, &item);
  if (result != 0) return result;
  handleAlertButton(item, errorNumber);
  return 0;
}

int32_t KRUIController::openOKOrCancelAlertWithError(int32_t errorNumber, int* item) {
  if (errorNumber != kScanErrExtAppLaunched && errorNumber != kScanErrExtAppDeleteFiles) return kFailure;
  const QString title = KRLocalizedString(QStringLiteral("QorKrMon"));
  if (title.isEmpty()) return kFailure;
  QString message;
  if (errorNumber == kScanErrExtAppLaunched) {
    message = KRLocalizedString(QStringLiteral("ExtAppHasBeenLaunched"));
  } else {
    QString folder;
    if (getSaveFolderPath(&folder) != 0) return kFailure;
    message = kr::bundle::formatLocalized(KRLocalizedString(QStringLiteral("ExtAppHasBeenLaunchedDeleteFiles")),
                                          {folder});
  }
  if (message.isEmpty()) return kFailure;
  const int pressed = runCautionAlert(title, message, errorNumber == kScanErrExtAppDeleteFiles);
  if (item) *item = pressed;
  return 0;
}

void KRUIController::handleAlertButton(int item, int32_t errorNumber) {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return;
  if (item == kItemCancel) {
    sc->finishScan(false, true, false);
  } else if (item == kItemDefault && errorNumber == kScanErrExtAppDeleteFiles) {
    sc->finishScan(true, true, false);
  } else if (item == kItemDefault && errorNumber == kScanErrExtAppLaunched) {
    // The question about the files follows through the error path.
    sc->m_lastKRReturn = kScanErrExtAppDeleteFiles;
    SendNotificationQueueToMonitor(kMonitorCodeOcurError, 2);
  }
}

int32_t KRUIController::getSaveFolderPath(QString* out) {
  if (!out) return kFailure;
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return kFailure;
  QString folder;
  if (const int result = sc->getSaveFolder(&folder); result != 0) return result;
  if (folder.isEmpty()) return kFailure;
  *out = folder;
  return 0;
}
