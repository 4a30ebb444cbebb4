// The About window: the manager's picture, its name and version, a link to
// the maker's site, an e-mail address line for the Japanese market and
// language, and the lines of the installed OCR engine and of the companion
// OCR application. The hub opens it (openAboutWinndow) with the scanner's
// firmware and counter values, which the controller keeps for a detail view
// this edition does not show (the detail button does nothing).
//
// The window is the nib "AboutWindow", built in code (registered by the
// constructor). Its controls carry object names so that tests and the
// diagnostic button press find them: the buttons "closeButton",
// "helpButton", "detailButton"; "linkBox" (the box of the link and e-mail
// fields), "urlField", "emailLabel", "emailField", "pictureView",
// "nameLine", "versionLine", "engineLine", "productLine". Its texts come
// from the localized table ("About..." keys) and the version from the
// bundle's "CFBundleShortVersionString"; the companion application's bundle
// identifier is the Info.plist setting "CompanionOCRAppBundleID".
//
// Closing the window (its close box, the close button or closeWindow) ends
// the hub's monitor status, refreshes the Dock icon and resets the window
// type. One controller for the life of the process; it owns its window, not
// the hub. Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVariantList>
#include <QWidget>

#include <cstdint>

#include "KRMonitorWndController.h"

class KRUIController;

// The site link: a left click opens its text as a URL (KROpenURL, the
// desktop's default handler), then refreshes the hub's Dock icon. Accepts focus.
class AboutWndTextField : public QLabel {
 public:
  explicit AboutWndTextField(QWidget* parent = nullptr);
  // The hub whose Dock icon a click refreshes (not owned; null: none).
  void setHub(KRUIController* hub) { m_pUIController = hub; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  KRUIController* m_pUIController = nullptr;
};

// The e-mail address: releasing an arrow key pressed with Shift selects the
// whole text (when there is one); an arrow alone does not. Accepts focus.
class AboutWndTextFieldEmail : public QLineEdit {
 public:
  explicit AboutWndTextFieldEmail(QWidget* parent = nullptr);

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
};

class KRAboutWndController : public KRMonitorWndController {
 public:
  // Clears the connected flag, the USB number, the hardware type and the power version.
  explicit KRAboutWndController(KRUIController* hub);
  ~KRAboutWndController() override;

  // Registers the window builder of "AboutWindow" (again).
  static void registerNib();

  // Loads and shows the window with the scanner values (version text or
  // null, USB release, power version, scan count, connected, hardware type):
  // 0 when it is shown; -50 when the window does not load ("About Window
  // Failed to Open!" is shown); -4960 without the picture "About" (the
  // window stays hidden, no alert). The window type is 6 once it is shown.
  int32_t openWnd(const char* fileVer, uint16_t usbVer, uint8_t powerVer, uint32_t scanNum, bool isScannerConnected,
                  uint8_t hardwareType);
  // The close button: resets the window type and closes the window.
  void closeWndAction();
  // 0xf0000001 without a window. A window that is not open is only hidden:
  // 0. Otherwise marks the window closed, closes it, ends the hub's status
  // (statusEndNotify), refreshes the Dock icon and resets the window type: 0.
  int32_t closeWindow() override;
  bool windowShouldClose() override { return true; }
  // The window closes: as closeWindow (nothing when it is not open).
  void windowWillClose() override;
  // Opens the help page named by the text of "DlgAboutURL".
  void helpAction();
  // Sets the hardware type field: 0.
  int32_t setDeviceType(uint8_t hardwareType);
  // The detail view is not part of this edition.
  void detailAction() {}

  // What the window keeps and shows (tests read these).
  const char* fileVersion() const { return m_szFileVer; }
  bool isScannerConnected() const { return m_bIsScannerConnected; }
  uint16_t usbVersion() const { return m_UsbVer; }
  uint8_t hardwareType() const { return m_ucHardWareType; }
  uint8_t powerVersion() const { return m_ucPowerVer; }
  uint32_t scanNumber() const { return m_uiScanNumber; }
  const QVariantList& deviceList() const { return m_arrDeviceList; }
  QWidget* box() const { return m_box; }
  AboutWndTextField* urlField() const { return m_txtUrl; }
  AboutWndTextFieldEmail* emailField() const { return m_txtEmail; }
  QLabel* emailLabel() const { return m_txtEmailLabel; }
  QLabel* pictureView() const { return m_imgSannerView; }
  QLabel* engineLine() const { return m_txtEngine; }
  QLabel* productLine() const { return m_txtProduct; }

 protected:
  QPointer<QWidget> m_box;
  QPointer<AboutWndTextField> m_txtUrl;
  QPointer<AboutWndTextFieldEmail> m_txtEmail;
  QPointer<QLabel> m_imgSannerView;
  QPointer<QLabel> m_txtEngine;
  QPointer<QLabel> m_txtProduct;
  QPointer<QLabel> m_txtEmailLabel;
  char m_szFileVer[256] = {};
  bool m_bIsScannerConnected = false;
  uint16_t m_UsbVer = 0;
  uint8_t m_ucHardWareType = 0;
  uint8_t m_ucPowerVer = 0;
  uint32_t m_uiScanNumber = 0;
  QVariantList m_arrDeviceList;
  KRUIController* m_pUIController = nullptr;  // not owned

 private:
  QWidget* buildWindow();
  // The steps after a window closed: the hub's status, the Dock icon, the window type.
  void endWindow();

  bool m_bClosing = false;  // closeWindow is closing the window itself
};
