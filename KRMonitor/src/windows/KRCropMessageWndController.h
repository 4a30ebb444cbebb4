// The crop message window: the automatic cropping of a page failed. It shows
// a short message with the picture "icon", an OK and a Help button and a
// check box that turns crop reporting off for the rest of the job; closing it
// hands the job's finish back to the hub (cropMsgWindowCloseCallBack).
//
// When the job runs on behalf of an extension application (the scan
// controller's isActiveScan) whose settings ask for it ("NeedAENotify" 1 and
// a non-empty "AENotifyBundleID"), the window tells that application when it
// opens (code 2) and when it closes (code 0) with the resident-application
// notice ('krsm'/'eced', keyword 'krec', {"code"}); no answer is awaited.
//
// The window is the nib "CropMessageWindow" (registered by the constructor).
// Main thread only; the controller owns its window, not the hub.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVariantMap>

#include <cstdint>

#include "KRMonitorWndController.h"

class KRUIController;
class KRExtAppConfigIface;

class KRCropMessageWndController : public KRMonitorWndController {
 public:
  explicit KRCropMessageWndController(KRUIController* hub);
  ~KRCropMessageWndController() override;

  // Registers the window builder of "CropMessageWindow" (again).
  static void registerNib();

  // Keeps a copy of the settings dictionary of `config` (empty for none).
  void setExtAppConfigCtrl(KRExtAppConfigIface* config);
  // Loads, fills, centres and shows the window: 0; -50 for the nib, -4960
  // without the picture "icon", 0xf0000001 without the text "CropMsg". A
  // failure shows "Crop Message Window Failed to Open!" and keeps the window closed.
  int32_t openWindow();
  // OK: with the check box on, sets the scan controller's m_sCropReport to 0; then closes.
  void okAction();
  // Help: opens the help page named by the text of "DlgCropURL".
  void helpAction();
  // 0xf0000001 without a window; else refreshes the hub's Dock icon, marks
  // the window closed, closes it, sends the notice 0 for an extension
  // application's job and calls the hub's cropMsgWindowCloseCallBack: 0.
  int32_t closeWindow() override;
  // The window has no close box: it ends through OK only (the job's finish waits for it).
  bool windowShouldClose() override { return false; }
  // Sends the resident-application notice with `code` when the kept settings ask for it.
  void sendAppleEventToReisdingAppFromCropMsgWnd(int code);

  const QVariantMap& configDictionary() const { return m_dictConfig; }
  QCheckBox* checkBox() const { return m_btnChk; }
  QLabel* messageField() const { return m_txtMessage; }
  QLabel* iconView() const { return m_viewImageIcon; }
  QPushButton* okButton() const { return m_btnOK; }
  QPushButton* helpButton() const { return m_btnHelp; }

 protected:
  QPointer<QCheckBox> m_btnChk;
  QPointer<QLabel> m_txtMessage;
  QPointer<QLabel> m_viewImageIcon;
  KRUIController* m_pUIController = nullptr;  // not owned
  QVariantMap m_dictConfig;
  QPointer<QPushButton> m_btnOK;
  QPointer<QPushButton> m_btnHelp;

 private:
  QWidget* buildWindow();
};
