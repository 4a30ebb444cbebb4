// The settings window's Wi-Fi pane: whether the connected scanner scans over
// the wireless network, why it cannot when it cannot, and the buttons that fit
// (Enable, Disable, Reconfigure, Network settings, Update firmware, Help).
//
// Whether Wi-Fi scanning counts as enabled for a scanner is one fact: a Wi-Fi
// password keychain item labelled with the scanner's MAC address (upper case)
// exists. Enabling reads the computer's current network and its stored
// credentials (kr::wifi::wifiSource()), asks for a password where none is
// stored, and posts one "Enable WiFi Scanning" request (KRWifiEnableRequest)
// for the manager; the answer ("Wi-Fi Setting finished") stores the scanner's
// password in the keychain item and, once the scanner's device information
// arrives, its address in the model's "WiFi" and "WiFi Enabled". Disabling
// posts "Disable Wi-Fi Scanning" and on success deletes the item and the
// model's entries.
//
// The controller is made with the settings window's panes and lives as long
// as the window controller. From its making it observes, from any sender,
// "Set WiFi Buttons Enable", "Update device info" and "Wi-Fi Setting finished"
// (work posted on another thread is carried to the controller's thread) and
// polls the computer's network every 0.5 s (current() never blocks). It posts
// on KRNotificationCenter::defaultCenter(), object nil: "Enable WiFi
// Scanning", "Disable Wi-Fi Scanning", "Get Scanner Info" and "Update
// firmware". The credential prompts are application-modal and block until
// answered; a successful enable blocks the thread for a set time (1 s) before
// asking for the scanner's information. The view, the delegates and the model
// are not owned. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KRMVPaneController.h"
#include "KRMVWiFiDisplay.h"
#include "KRMVWiFiSettingView.h"

class KRMVSettingWndCtroller;
namespace kr::wifi {
struct KrWiFiNetwork;
}

// Notifications the pane posts for the manager (object nil).
inline constexpr char kKRMVNoteEnableWiFiScanning[] = "Enable WiFi Scanning";     // KRWifiEnableRequest
inline constexpr char kKRMVNoteDisableWiFiScanning[] = "Disable Wi-Fi Scanning";  // {"Scanner Mac Address"}
inline constexpr char kKRMVNoteUpdateFirmware[] = "Update firmware";              // no userInfo
// "Get Scanner Info" after a successful enable: {this key: YES}.
inline constexpr char kKRMVKeyEnableWIFIScanningButton[] = "Enable WIFI Scanning Button";
// The scanner address sent when the scanner's is not known.
inline constexpr char kKRMVUnknownScannerMacAddress[] = "FF:FF:FF:FF:FF:FF";

// Keys of KRWifiEnableRequest. "Scanner Mac Address", "Scanner IP" and
// "Scanner Password" are also keys of the request.
inline constexpr char kKRMVKeyWiFiSsid[] = "Wi-Fi ssid";
inline constexpr char kKRMVKeyComputerMacAddress[] = "Computer Mac Address";
inline constexpr char kKRMVKeyWiFiSecurity[] = "Wi-Fi Security";
inline constexpr char kKRMVKeyWiFiEnctype[] = "Wi-Fi Enctype";
inline constexpr char kKRMVKeyWiFiPassword[] = "Wi-Fi Password";
inline constexpr char kKRMVKeyWiFi8021XUserId[] = "Wi-Fi 8021X UserId";
inline constexpr char kKRMVKeyWiFi8021XPassword[] = "Wi-Fi 8021X Password";
inline constexpr char kKRMVKeyWiFi8021XAnonymous[] = "Wi-Fi 8021X anonymous";
inline constexpr char kKRMVKeyWiFi8021XCheckS32[] = "Wi-Fi 8021X check s32";
// KRPartnerDeviceInfo values the pane reads besides those above.
inline constexpr char kKRMVKeyGetScannerInfoSucceed[] = "Get Scanner info succeed";

// What the Wi-Fi pane asks of the settings window controller.
class KRMVWiFiSettingDelegate {
 public:
  // True while an enable, reconfigure or disable operation runs: the window
  // stays on the Wi-Fi pane until it is false again.
  virtual void wifiIsSetting(bool setting) = 0;
  // True when the settings window is shown and the Wi-Fi pane is the current one.
  virtual bool settingWndStatus() const = 0;

 protected:
  ~KRMVWiFiSettingDelegate() = default;
};

// A credential prompt: the message (formatted with the network's name), its
// two buttons (localized) and the accessory view with its fields emptied. The
// presenter answers kKRMVAlertDefaultReturn (the user confirmed what the
// fields hold) or kKRMVAlertAlternateReturn (cancelled).
struct KRMVWiFiCredentialPrompt {
  enum class Kind { Personal, Enterprise };
  Kind kind = Kind::Personal;
  QString message;
  QString informativeText;  // always empty
  QString defaultButton;
  QString alternateButton;
  KRMVWiFiAuthView* accessoryView = nullptr;
};
using KRMVWiFiCredentialPromptPresenter = std::function<int(const KRMVWiFiCredentialPrompt& prompt)>;

// Runs a command line (program and arguments, no shell); true when started.
using KRMVWiFiCommandRunner = std::function<bool(const QStringList& command)>;

class KRMVWiFiSettingController : public KRMVPaneController {
  Q_OBJECT
 public:
  // The pane's least height (the height it needs without a detail text).
  static constexpr int kViewHeight = 195;
  // Operation marker values.
  enum ScanningButtonClicked : int32_t { kOperationNone = 0, kOperationEnable = 1, kOperationDisable = 2 };

  // Makes the pane's view as a child of `viewParent` (hidden until shown),
  // registers the observers, reads the network's security kind, starts the
  // poll and draws once.
  explicit KRMVWiFiSettingController(QWidget* viewParent);
  ~KRMVWiFiSettingController() override;

  KRMVWiFiSettingView* settingView() const { return view_; }
  KRMVProgressIndicator* ProgressIndicatorView() const { return view_ ? view_->progressIndicator() : nullptr; }
  KRMVWiFiAuthView* personalAuthView() const { return personalAuthView_.get(); }
  KRMVWiFiAuthView* enterpriseAuthView() const { return enterpriseAuthView_.get(); }

  void setDelegate(KRMVSettingWndCtroller* delegate) { delegate_ = delegate; }
  KRMVSettingWndCtroller* delegate() const { return delegate_; }
  void setWifiDelegate(KRMVWiFiSettingDelegate* wifiDelegate) { wifiDelegate_ = wifiDelegate; }
  KRMVWiFiSettingDelegate* wifiDelegate() const { return wifiDelegate_; }

  // Bit 0: the scanner's firmware is older than the updater's; bit 1: the
  // scanner is in its boot state and needs a firmware update first.
  void setShouldUpdateFirmware(int32_t bits) { shouldUpdateFirmware_ = bits; }
  int32_t shouldUpdateFirmware() const { return shouldUpdateFirmware_; }
  // Whether the manager found the USB-connected scanner on the wireless network.
  void setScannerFoundInWifiNet(bool found) { scannerFoundInWifiNet_ = found; }
  bool scannerFoundInWifiNet() const { return scannerFoundInWifiNet_; }

  // What the pane shows.
  KRMVWiFiLight statusImage() const { return statusImage_; }
  const QString& status() const { return status_; }
  const QString& detailText() const { return detailText_; }
  const QString& progressText() const { return progressText_; }
  bool isBusy() const { return isBusy_; }
  // The row of the display tables the last redraw took ("" while busy).
  const char* displayRow() const { return displayRow_; }
  const KRMVWiFiButtons& shownButtons() const { return shown_; }
  bool showNetworkSettingsButton() const { return shown_.networkSettings; }
  bool showEnableWiFiButton() const { return shown_.enable; }
  bool showDisableWiFiButton() const { return shown_.disable; }
  bool showReconfigureWiFiButton() const { return shown_.reconfigure; }
  bool showFirmUpdateButton() const { return shown_.firmUpdate; }
  // The button the window focuses first (tag 10) and each shown button's
  // next key view.
  QWidget* initialFirstResponder() const { return initialFirstResponder_; }
  QWidget* nextKeyView(QWidget* button) const;

  // What the pane knows.
  bool hasWiFiConnection() const { return hasWiFiConnection_; }
  bool wiFiScanningEnabled() const { return wiFiScanningEnabled_; }
  bool scannerConnectedViaUSB() const { return scannerConnectedViaUSB_; }
  bool scannerConnectedViaWiFi() const { return scannerConnectedViaWiFi_; }
  bool enableButton() const { return enableButton_; }
  int32_t scanningButtonClicked() const { return scanningButtonClicked_; }
  int64_t supportNetWork() const { return isSupportNetWork_; }
  const QString& strEnterpriseSecurity() const { return strEnterpriseSecurity_; }
  const QString& scannerMacAdd() const { return strScannerMacAdd_; }
  // True while the 15-second hold after the scanner went away is pending.
  bool isHolding() const { return updateTimer_.isActive(); }

  // The height the pane needs for its detail text: the larger of 195 and the
  // text's height (laid out in the detail field's font and width less 4) + 127.
  int requiredPaneHeight() const;
  // Stores a new detail text and fits the pane (and the window) to it.
  void setDetailText(const QString& text);
  // Sets the operation's text (null: idle); the pane is busy while it is set.
  void setProgressText(const QString& text);
  void setIsBusy(bool busy);

  // Actions of the pane's controls (the buttons and check boxes call them).
  // `sender` chooses the progress text: the Enable button, or any other (Reconfigure).
  void enableWiFiScanning(QObject* sender);
  void disableWiFiScanning();
  void unhidePassword(bool on);
  void helpAction();
  void showNetworkSettings();
  void updateFirmware();

  // Redraws from the current state (the display tables, or the progress text).
  void update();
  void updateProgressIndicatorView();
  void resizeWiFiPaneFrame();
  // One tick of the network poll (the timer calls it every 0.5 s).
  void pollWiFiSettings();
  // Posts "Get Scanner Info" without userInfo.
  void getScannerInfo();
  // The security kind of the computer's current network.
  int64_t getSupportNetWorkSecurityType() const;
  // True for a network of a kind 0 to 4; stores the localized name of an
  // 802.1X kind (6 to 9) in strEnterpriseSecurity and answers false.
  bool checkIsSupportNetWork();

  // Seams and settings, process-wide (main thread).
  // The credential prompts' presenter (an empty function: the modal dialog).
  static void setCredentialPromptPresenter(KRMVWiFiCredentialPromptPresenter presenter);
  // The command that opens the computer's network settings; an empty list
  // returns to the default: nm-connection-editor when installed, else
  // "gnome-control-center wifi".
  static void setNetworkSettingsCommand(const QStringList& command);
  static QStringList networkSettingsCommand();
  // Runs the commands this pane starts (an empty function: started detached).
  static void setCommandRunner(KRMVWiFiCommandRunner runner);
  // How long a successful enable blocks before asking for the scanner's
  // information (1 s), and how long the display holds after the scanner went
  // away (15 s). A negative value restores the default.
  static void setSuccessBlockDuration(std::chrono::milliseconds duration);
  static void setHoldDuration(std::chrono::milliseconds duration);

 protected:
  void settingsInfoChanged() override;

 private:
  void observe(const char* name, void (KRMVWiFiSettingController::*handler)(const std::optional<QVariantMap>&));
  void setWindowButtonsEnabled(const std::optional<QVariantMap>& userInfo);
  void setUpUSBMonitoring(const std::optional<QVariantMap>& userInfo);
  void wifiSettingDidFinished(const std::optional<QVariantMap>& userInfo);
  void enableFinished(const QVariantMap& userInfo);
  void disableFinished();
  void endOperation();
  void updateWithWiFiConnection();
  void updateWithNoWiFiConnection();
  void showDisplay(const KRMVWiFiDisplay& display);
  void setKeyViewLoop();
  void applyButtonsEnabled();
  bool getWiFiCredentials(const kr::wifi::KrWiFiNetwork& network);
  bool getPersonalPassword(const kr::wifi::KrWiFiNetwork& network);
  bool getEnterpriseUsernameAndPassword(const kr::wifi::KrWiFiNetwork& network);
  // Asks through the credential prompt's presenter; true when confirmed.
  bool runCredentialPrompt(KRMVWiFiCredentialPrompt::Kind kind, const char* messageKey, const QString& ssid);
  void postSetWiFiEnableScanning(const QVariantMap& request);
  void disableSheetDidEnd(int returnCode);
  void disableWiFiScanningEnd();
  void setWifiIsSetting(bool setting);

  QPointer<KRMVWiFiSettingView> view_;
  std::unique_ptr<KRMVWiFiAuthView> personalAuthView_;
  std::unique_ptr<KRMVWiFiAuthView> enterpriseAuthView_;
  KRMVSettingWndCtroller* delegate_ = nullptr;
  KRMVWiFiSettingDelegate* wifiDelegate_ = nullptr;
  std::vector<uint64_t> observers_;

  // Display.
  KRMVWiFiLight statusImage_ = KRMVWiFiLight::None;
  QString status_;
  QString detailText_;
  QString progressText_;
  bool isBusy_ = false;
  const char* displayRow_ = "";
  KRMVWiFiButtons shown_;
  QPointer<QWidget> initialFirstResponder_;
  bool disableButtonEnabled_ = true;

  // State.
  bool hasWiFiConnection_ = false;
  bool wiFiScanningEnabled_ = false;
  bool scannerConnectedViaUSB_ = false;
  bool scannerConnectedViaWiFi_ = false;
  bool enableButton_ = false;
  int32_t shouldUpdateFirmware_ = 0;
  bool scannerFoundInWifiNet_ = false;
  QString strScannerIP_;
  QString strScannerMacAdd_;
  QString strScannerPassword_;
  QString strScannerWiFiSecurity_;
  QString strWiFiSsid_;
  QString strComputerMacAddressFromScanner_;
  QString strTempScannerMacAdd_;
  std::optional<int> numPortID_;
  QString strwifiUserName_;
  QString strwifiPassword_;
  QString strwifiSecurity_;
  QString strwifiEncType_;
  int32_t scanningButtonClicked_ = kOperationNone;
  QString strTempWiFiSsid_;
  int64_t isSupportNetWork_ = 0;
  QString strEnterpriseSecurity_;

  QTimer pollTimer_;
  QTimer updateTimer_;  // the one-shot hold after the scanner went away
};
