// The partner continue-scan dialog: a modeless alert that asks whether to
// continue scanning or to finish when a job pauses with pages still to come.
// It has no window of its own besides the alert (KRSheetAlert, begun without
// a parent window: openContinueScanWindow returns at once and the job waits
// for the answer). The hub makes one at start-up and keeps it for the life
// of the process; it hands itself in with setUIController before each
// opening.
//
// Open from openContinueScanWindow until closeWindow. The continue answer
// resumes the job and leaves the dialog marked open (the alert object kept)
// until the hub closes it at the next scan start; the finish answer closes it
// and finishes the job. closeWindow ends an alert that is still up without
// acting on it. While the alert is up the plug-in's settings window is
// disabled; either answer, or a close before any answer, enables it again.
// The dialog sets no window type of its own; closing it resets the hub's
// window type to 0. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

#include "KRMonitorWndController.h"

class KRUIController;
class KRSheetAlert;
class QPushButton;

class KRContinueScanWndControllerForMavlorin : public KRMonitorWndController {
 public:
  // init: clears the fields; there is no nib.
  KRContinueScanWndControllerForMavlorin();
  ~KRContinueScanWndControllerForMavlorin() override;

  // The hub (not owned). Without one the hub's steps are skipped.
  void setUIController(KRUIController* hub) { m_pUIController = hub; }
  // Marks the dialog open and shows the alert: continue (remembered) and
  // finish buttons, no help button. Returns at once.
  void openContinueScanWindow();
  // Closes it without acting: clears the open flag and the scan controller's
  // continue-window word, ends an alert still up so that its end does
  // nothing (and enables the plug-in's settings window again, which no
  // answer will do), sends the job-end command of the mobile model (device
  // type 30 to 39 or 170) and of the overhead model (40 or more as a byte),
  // resets the window type and ends the hub's status. 0.
  int32_t closeWindow() override;
  // Presses the alert's continue button while the dialog is open (the
  // scanner's button); nothing once the alert has been answered.
  virtual void continueScan();

  // The alert's end: 1001 (the finish button) finishes, any other code continues.
  void continueOrFinishScan(int returnCode);
  // Continue: the settings window enabled again, every sheet kept for the
  // continued scan, the hub's status ended; then the scan controller's
  // continueScan while the active device controller reports the scanner
  // connected, else the hub's sleep-or-power-off error. Nothing while the
  // dialog is closing its own alert.
  void resumeAction();
  // Finish: closes the dialog, enables the settings window, keeps every
  // sheet and finishes the job (delete NO, validate NO, launch YES).
  void stopAction();
  // Opens the help page named by the text of "ContinueScanURL".
  void helpAction();
  // The alert's help request: helpAction, YES. (The alert shows no help button.)
  bool alertShowHelp();
  // Keeps the number and the detail code (shown nowhere; nothing calls it).
  void setErrorWindowMembers(int32_t errorNumber, uint32_t allPages, int16_t pageCount, uint32_t detailCode,
                             const QUrl& thumbnail);
  // The alert's texts are fixed: there is nothing to refresh.
  void refreshContinueScanWindow() {}

  // The alert while the dialog holds one (null before the first opening and after closeWindow).
  KRSheetAlert* continueScanAlert() const { return m_continueScanAlert.get(); }
  int32_t errorCode() const { return m_lErrorCode; }
  uint32_t detailCode() const { return m_uiUnkErr; }

 protected:
  // The dialog's nib-style outlets (finish, help and continue buttons, the
  // message, title and icon views) stay empty in this edition and are not kept.
  int32_t m_lErrorCode = 0;
  uint32_t m_uiUnkErr = 0;
  QString m_strFinishMsg;   // nothing sets it
  QString m_strFinishTitle;  // nothing sets it
  KRUIController* m_pUIController = nullptr;
  std::unique_ptr<KRSheetAlert> m_continueScanAlert;
  bool m_bCloseAlertWithoutAct = false;
  QPointer<QPushButton> m_btnForCopyContinue;  // the alert's continue button (the alert owns it)

 private:
  // The plug-in's settings window enabled or disabled (nothing without the plug-in).
  void setSettingsWindowEnabled(bool enabled);
  // The hub's Dock icon refresh (nothing without a hub).
  void refreshDockIcon();
};
