// The About window: the manager's picture, its version texts, a link to the
// maker's site, an e-mail address line for some language versions, and the
// lines of the installed OCR engine and of the companion OCR application.
// The hub opens it (openAboutWinndow) with the scanner's firmware and
// counter values, which the controller keeps for a detail view this edition
// does not show.
//
// The window is the nib "AboutWindow" (registered by the constructor). One
// controller for the life of the process; main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <cstdint>

#include "KRMonitorWndController.h"

class KRUIController;

// The site link: a click opens its text as a URL with the desktop's default
// handler, then refreshes the hub's Dock icon. Accepts focus.
class AboutWndTextField : public QLabel {
 public:
  explicit AboutWndTextField(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// The e-mail address: Shift with an arrow key (the function-key arrows)
// selects the whole text; an arrow alone does not. Accepts focus.
class AboutWndTextFieldEmail : public QLineEdit {
 public:
  explicit AboutWndTextFieldEmail(QWidget* parent = nullptr);

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
};

class KRAboutWndController : public KRMonitorWndController {
 public:
  explicit KRAboutWndController(KRUIController* hub);
  ~KRAboutWndController() override;

  // Registers the window builder of "AboutWindow" (again).
  static void registerNib();

  // Loads and shows the window with the scanner values (version text or
  // null, USB release, power version, scan count, connected, hardware type).
  // A window that does not load shows "About Window Failed to Open!" and
  // stays closed.
  void openWnd(const char* fileVer, uint16_t usbVer, uint8_t powerVer, uint32_t scanNum, bool isScannerConnected,
               uint8_t hardwareType);
  // The close button: resets the window type and closes the window.
  void closeWndAction();
  // Ends the hub's status, refreshes the Dock icon and resets the window type (when the window exists).
  int32_t closeWindow() override;
  bool windowShouldClose() override { return true; }
  void windowWillClose() override;
  // Opens the help page named by the text of "DlgAboutURL".
  void helpAction();
  // Sets the hardware type field: 0.
  int32_t setDeviceType(uint8_t hardwareType);
  void detailAction() {}

  // What the window keeps and shows (tests and the probe read these).
  const char* fileVersion() const { return m_szFileVer; }
  bool isScannerConnected() const { return m_bIsScannerConnected; }
  uint16_t usbVersion() const { return m_UsbVer; }
  uint8_t hardwareType() const { return m_ucHardWareType; }
  uint8_t powerVersion() const { return m_ucPowerVer; }
  uint32_t scanNumber() const { return m_uiScanNumber; }
  const QVariantList& deviceList() const { return m_arrDeviceList; }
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
};
