// The partner plug-in's principal class as the manager sees it.
//
// The plug-in is the bundle "Contents/PlugIns/KorrivanMavlorinEdition.bundle"
// of the manager's bundle. Its Info.plist names the library
// (CFBundleExecutable, in Contents/MacOS) and the principal class
// (NSPrincipalClass, "KRMVBundleController"); the library exports one C
// function named after the principal class with "Create" appended, which
// makes the principal object. The manager dlopens the library, makes the
// object once on its main thread (the thread of the QCoreApplication), keeps
// it for the life of the process (it never deletes it) and calls loadNib()
// once; false means the plug-in cannot be used.
//
// The plug-in does not carry the manager's process-wide state (notification
// centre, trace ring, keychain, main bundle, preferences lock, launch table,
// clock): the library leaves those symbols undefined and the loading program
// provides and exports them (plugin/bundle's kr_plugin_host()).
//
// Calls come on the main thread unless a method says otherwise. The plug-in
// answers with notifications on KRNotificationCenter::defaultCenter() (names
// below). Nothing here throws; results are the status codes given.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

class QMenu;

// Where the plug-in's bundle lies inside the manager's bundle, and its principal class.
inline constexpr char kKRMVPlugInBundleRelativePath[] = "Contents/PlugIns/KorrivanMavlorinEdition.bundle";
inline constexpr char kKRMVPrincipalClassName[] = "KRMVBundleController";
inline constexpr char kKRMVFactorySymbol[] = "KRMVBundleControllerCreate";

// Notifications the plug-in posts for the manager (object nil unless noted).
inline constexpr char kKRMVNoteUpdatePageRollerCount[] = "Update page roller count";
inline constexpr char kKRMVNoteExitKorrivan[] = "Exit Korrivan Mavlorin Edition";  // object: the popover controller
inline constexpr char kKRMVNoteGetScannerInfo[] = "Get Scanner Info";  // the settings window and the Wi-Fi pane
// Notifications that stay inside the plug-in (observed by its panes).
inline constexpr char kKRMVNoteWiFiSettingFinished[] = "Wi-Fi Setting finished";  // object nil
inline constexpr char kKRMVNoteUpdateRollerCount[] = "Update roller count";       // object: the principal object
inline constexpr char kKRMVNoteUpdateDeviceInfo[] = "Update device info";         // object: the principal object
inline constexpr char kKRMVNoteSetResetEnable[] = "Set Reset Enable";             // object nil
inline constexpr char kKRMVNoteSetWiFiButtonsEnable[] = "Set WiFi Buttons Enable";  // object nil
// Posted by the popover, observed by the principal object.
inline constexpr char kKRMVNoteOpenSettingWindow[] = "Open the setting window";
// Posted by the settings window when it closes (object: its controller); nothing observes it.
inline constexpr char kKRMVNoteCloseMainWindow[] = "Close main window";
// Posted by the popover (object: the popover controller) and the general
// pane; observed by the popover from any sender.
inline constexpr char kKRMVNoteChangeTheScanmode[] = "Change the scanmode";

// Keys of the plug-in's user information.
inline constexpr char kKRMVKeyDeviceInfo[] = "Device info";                   // KRPartnerDeviceState
inline constexpr char kKRMVKeyDeviceConnectInfo[] = "Device Connect info";
inline constexpr char kKRMVKeyResetButtonEnable[] = "Reset Button Enable";   // KRPartnerScanningFlags
inline constexpr char kKRMVKeySetWiFiWindowButtonsEnable[] = "Set Wi-fi Window Buttons Enable";
inline constexpr char kKRMVKeyWiFiSettingFinishedErrcode[] = "Wi-fi Setting Finished Errcode";
inline constexpr char kKRMVKeyScannerPassword[] = "Scanner Password";
inline constexpr char kKRMVKeyRollerSetCount[] = "Roller set count";
inline constexpr char kKRMVKeyTotalPageCount[] = "Total Page Count";
// KRPartnerDeviceInfo values the settings window reads.
inline constexpr char kKRMVKeyConnectedType[] = "Connected Type";  // 1 USB, 2 Wi-Fi
inline constexpr char kKRMVKeyShouldUpdateFirmwareVersion[] = "Should update firmware version";
inline constexpr char kKRMVKeySelectedScanmode[] = "Selected scanmode";  // "Change the scanmode": a number

class KRMVBundleController {
 public:
  virtual ~KRMVBundleController() = default;

  // Second-stage set-up: the stored settings brought up to date and the
  // settings model made. False when the model cannot be made.
  virtual bool loadNib() = 0;

  // A scan job begins: scanning state; the popover shows the progress view.
  virtual void ScanStart() = 0;
  // True when the partner application is found by its bundle identifier.
  virtual bool checkMavlorinApplication() = 0;
  // Appends notes for the delivered files (KRPartnerFileInfo records) to the
  // batch's note-export file. 0, or -1001, -1002, -1004, -1005. May run on
  // any thread; the manager never runs two of these, or one and ScanEnd(), at once.
  virtual int SendFileToMavlorin(const QVariantList& files) = 0;
  // Ends the job: a cancelled batch's file is removed; otherwise a file with
  // at least one note is finished and opened with the partner application.
  // 0, or -1004, -1005, -1006, -1007.
  virtual int16_t ScanEnd(bool cancelled) = 0;

  // New device information (KRPartnerDeviceInfo; std::nullopt for none). May
  // come on a worker thread; the plug-in does its work on the main thread.
  virtual void updateDeviceInfo(const std::optional<QVariantMap>& deviceInfo, bool connected) = 0;
  // Progress of the job (KRPartnerProgressInfo): mode 0 scanning, 1 searchable PDFs.
  virtual void refreshInfo(const QVariantMap& progressInfo, int mode) = 0;
  // The outcome of a Wi-Fi enable or disable request: `code` a number (an
  // invalid QVariant means 0), `password` the scanner's password (null: none).
  virtual void wifiScanningIsSucceed(const QVariant& code, const QString& password) = 0;
  // Whether the chosen scanner was found on the network. May come on a worker thread.
  virtual void deviceIsFoundInNet(bool found) = 0;
  // After a roller-counter reset (the manager sends true).
  virtual void resetRollerCount(bool done) = 0;
  // {"Total Page Count", "Roller set count"}, or std::nullopt when no scanner
  // is listed. Each count present replaces the kept one; a count left out
  // keeps its value. May come on a worker thread.
  virtual void updatePageCountAndRollerCount(const std::optional<QVariantMap>& counts) = 0;
  // Enables or disables the settings window.
  virtual void setSettingsWndEnabled(bool enabled) = 0;
  // Saves the settings; the manager calls it while it terminates.
  virtual void closeMainWindow() = 0;

  // How the plug-in appears on a desktop with or without a system tray. The
  // bodies here do nothing, for hosts that keep no windows.
  //
  // Whether the desktop has a system tray: the status item's tray icon comes
  // or goes, and a popover opened the other way is closed. The manager calls
  // it at start and whenever the tray comes or goes.
  virtual void setSystemTrayAvailable(bool /*available*/) {}
  // The manager's name and menu (not owned; null: none), the title and the
  // menu bar of the popover when it opens as an ordinary window. The menu
  // must outlive the call, or be replaced by null before it goes.
  virtual void setManagerMenu(const QString& /*name*/, QMenu* /*menu*/) {}
  // Opens the popover in its current mode: under the status item's tray
  // icon, or, without a tray, as an ordinary window centred on the primary
  // screen. An open popover stays open and comes to the front.
  virtual void showPopover() {}
};

// The factory the library exports (kKRMVFactorySymbol). A new principal object, owned by the caller.
using KRMVBundleControllerFactory = KRMVBundleController* (*)();
extern "C" KRMVBundleController* KRMVBundleControllerCreate();
