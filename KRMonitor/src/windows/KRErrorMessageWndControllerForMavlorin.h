// The partner error dialog: a critical modeless alert whose texts come from
// the scan error number (KRErrorMessageKeys.h); it offers to continue after
// the errors the scanner can go on from, and for a multi-feed shows the last
// sheet's two faces and lets the user keep or delete that sheet. The hub
// makes a new one for every error. Main thread only.
//
// The alert is a KRSheetAlert begun without a parent: opening returns at once
// and the user's answer arrives later through the alert's end. The nib
// "ErrorMessageWindow" builds only the multi-feed accessory (the controller's
// window), which the alert takes over while it is attached. The dialog owns
// the alert; closing releases it.
//
// An answer may open the next error, which makes the hub release this dialog
// while its own answer still runs: the hub then hands the dialog to itself
// (deleteWhenIdle), and it deletes itself once that handling has returned.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <memory>

#include "KRMonitorWndController.h"

class KRUIController;
class KRSheetAlert;
class KRScanControllerIface;
class QWidget;
struct KR_SCAN_PAGE_INFO;
struct KR_SHEET_IMG;

class KRErrorMessageWndControllerForMavlorin : public KRMonitorWndController {
 public:
  // initWithController: the nib "ErrorMessageWindow".
  explicit KRErrorMessageWndControllerForMavlorin(KRUIController* hub);
  ~KRErrorMessageWndControllerForMavlorin() override;

  // Registers the builder of the nib (done once by the first dialog made;
  // again after a test removed it).
  static void registerNib();

  // Keeps the number, the page count and the detail code.
  void setErrorWindowMembers(int32_t errorNumber, uint32_t allPages, int16_t pageCount, uint32_t detailCode,
                             const QUrl& thumbnail);
  // Builds and shows the alert (with or without its help button): 0, or the
  // failure's code after the alert "Message Window Failed to Open!".
  int32_t openErrorWindow(int32_t errorNumber, uint32_t detailCode);
  int32_t openErrorWindowWithoutHelp(int32_t errorNumber, uint32_t detailCode);
  // Refreshes the Dock icon, fills the alert text dictionary, the help key
  // and the continue flag, and enqueues "AddDeviceByController": 0 or 0xf0000001.
  int32_t onOpen(QVariantMap* texts);
  int32_t getErrorCode() const { return m_lErrorCode; }
  bool canContinueScan() const { return m_bContinueScanEnabled; }
  void setCanContinueScan(bool enabled) { m_bContinueScanEnabled = enabled; }
  // Presses the continue button while the dialog is open and offers it. The
  // answer may release this dialog: callers touch it no more afterwards.
  virtual void continueScan();
  // Clears the open flag, runs the multi-feed flow of the answer, releases
  // the alert, ends the hub's status and resets the window type.
  int32_t closeWindow() override;

  // ----- the answers (the alert's end runs the first two) ---------------------------
  // 1001 (the finishing button) stops; any other code continues.
  void cancelOrContinueScan(int returnCode);
  void finishRedAlert(int returnCode);
  void stopAction();
  void resumeAction();
  // Closes the dialog and finishes the job, keeping its files.
  void doStop();
  // Opens the help page of the error's help key.
  void helpAction();
  bool alertShowHelp();
  // The keep/delete choice of the multi-feed accessory.
  void chooseKeepOrNot();
  // Whether a crop selection waits for the crop tool: this dialog hands none over.
  bool bSelectCrop() const { return false; }
  void awakeFromNib() {}
  void tryAgainAction() {}

  // ----- the hub's release of a dialog that is still busy ----------------------------
  // True while the dialog opens or handles an answer.
  bool isBusy() const { return m_iBusy > 0; }
  // Takes ownership of this dialog: it deletes itself when it is no longer busy.
  void deleteWhenIdle() { m_bDeleteWhenIdle = true; }

  // ----- what tests and the probe look at ------------------------------------------
  KRSheetAlert* errorAlert() const { return m_errorAlert.get(); }
  QPushButton* continueButton() const { return m_btnForCopyContinue; }
  const QString& helpLinkKey() const { return m_strHelpLinkKey; }
  bool clickedContinue() const { return m_bClickContinueBtn; }
  uint32_t detailCode() const { return m_uiUnkErr; }
  uint32_t allPages() const { return m_u32AllPages; }
  // The multi-feed accessory while it is attached to the alert (null otherwise).
  QWidget* multiFeedView() const;

 protected:
  KRUIController* m_pUIController = nullptr;
  int32_t m_lErrorCode = 0;
  uint32_t m_u32AllPages = 0;
  uint32_t m_uiUnkErr = 0;
  QPointer<QPushButton> m_btnForCopyContinue;
  std::unique_ptr<KRSheetAlert> m_errorAlert;
  bool m_bClickContinueBtn = false;
  QString m_strHelpLinkKey;
  bool m_bContinueScanEnabled = false;

  // The multi-feed accessory (the nib's views; they live as long as the window).
  QPointer<QWidget> m_viewMultiFeed;
  QPointer<QWidget> m_btnKeepOrNot;          // the two radio buttons: row 0 keeps, row 1 deletes
  QPointer<QButtonGroup> m_groupKeepOrNot;  // the pair's group, a child of m_btnKeepOrNot
  QPointer<QCheckBox> m_btnApplyToAll;
  QPointer<QLabel> m_imgFront;
  QPointer<QLabel> m_imgBack;
  QPointer<QLabel> m_imgLeftDelete;
  QPointer<QLabel> m_imgRightDelete;
  QPointer<QLabel> m_txtLeftBlankPage;
  QPointer<QLabel> m_txtRightBlankPage;
  QPointer<QWidget> m_viewLeftImageBackground;
  QPointer<QWidget> m_viewRightImageBackground;
  QPointer<QLabel> m_txtLeftTitle;
  QPointer<QLabel> m_txtRightTitle;
  QPointer<QWidget> m_viewFrontView;
  QPointer<QWidget> m_viewBackView;

 private:
  friend class KRErrorMessageBusyScope;
  int32_t openAlert(int32_t errorNumber, uint32_t detailCode, bool showsHelp);
  void alertDidEnd(int returnCode, bool continueOffered);
  void setSettingsWindowEnabled(bool enabled);
  void refreshDockIcon();

  // The multi-feed accessory and its flows (KRErrorMessageMultiFeed.cpp).
  QWidget* buildMultiFeedView();
  // Shows the faces of `sheet` in the accessory.
  void setUpMultiFeedView(const KR_SHEET_IMG& sheet);
  // The row chosen in the keep/delete pair (0 keep, 1 delete).
  int keepOrNotRow() const;
  void multiFeedContinuation();
  void multiFeedFinish();
  // Saves the held-back faces of a kept sheet and counts the sheet: false
  // when a save failed (the faces are released either way).
  bool saveAndCountKeptSheet(KRScanControllerIface* scan, KR_SHEET_IMG* sheet);

  int m_iBusy = 0;
  bool m_bDeleteWhenIdle = false;
};
