// The alert window for scan errors 81 to 84: it asks the user what to do with
// the scanned files and finishes the job accordingly.
//
// The window is the nib "KRAlertWindow" (registered by the constructor; a
// test may register another builder under that name): the message, the YES
// and NO buttons and the image view. openWindowWithErrorCode fills and shows
// it without blocking; the buttons finish the job through the scan
// controller (`g_pScanController->finishScan`) and close the window. Any
// failure to open shows the common alert "Alert Window Failed to Open!" and
// returns its status. Opening does not change the hub's window type. Main
// thread only; the controller owns its window.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <cstdint>

#include "KRMonitorWndController.h"

class KRAlertWindowController : public KRMonitorWndController {
 public:
  KRAlertWindowController();
  ~KRAlertWindowController() override;

  // Registers the window builder of "KRAlertWindow" (again).
  static void registerNib();

  // Keeps the number; 0 gives -50; otherwise loads, fills, centres and shows
  // the window and marks it open: 0. A failure (-50 for the nib, 0xf0000001
  // for a number other than 81 to 84, a missing text or save folder) shows
  // the failure alert and leaves the window unshown.
  int32_t openWindowWithErrorCode(int32_t errorNumber);
  // The YES and NO buttons: finish the job as the number asks, then close.
  void confirmAction();
  void denyAction();
  // Nothing without a window; otherwise marks it closed, closes it and posts
  // "AddDeviceByController" when the scan controller allows adding a device. 0.
  int32_t closeWindow() override;
  // The window has no close box and is answered by its buttons only.
  bool windowShouldClose() override { return false; }
  // Fills the message and the buttons for the kept number: 0 or 0xf0000001.
  int32_t updateControlsInfo();
  // Hides the button unless visible; the default button answers the Return
  // key and takes the first focus; another one answers no key.
  void setButtonStatus(QPushButton* button, bool isVisible, bool isDefault);
  // Sets the manager bundle's icon, at the image view's width, into the image
  // view (which keeps its caution picture when there is no icon).
  void drawWindowIcon();
  // The job's save folder as a file-system path: 0, or 0xf0000001 without a
  // scan controller, on its failure or for an empty folder.
  int32_t getSaveFolderPath(QString* out);

  int32_t errorCode() const { return m_lErrorCode; }
  QLabel* messageField() const { return m_txtErrorMessage; }
  QPushButton* yesButton() const { return m_btnYES; }
  QPushButton* noButton() const { return m_btnNO; }
  QLabel* cautionImageView() const { return m_imgViewCaution; }

 protected:
  QPointer<QLabel> m_txtErrorMessage;
  QPointer<QPushButton> m_btnYES;
  QPointer<QPushButton> m_btnNO;
  QPointer<QLabel> m_imgViewCaution;
  int32_t m_lErrorCode = 0;

 private:
  QWidget* buildWindow();
  void finish(bool deleteFiles);
};
