// The Wi-Fi pane's rules as plain functions of their inputs: which light,
// texts and buttons the pane shows (two tables, by whether the computer is on
// a wireless network), the keyboard loop through the shown buttons, what the
// request to the manager says about the network's security, the computer's
// address as the scanner registers it, and the message of a failed answer.
//
// Nothing here touches a widget, the keychain or the network; texts are keys
// of the plug-in's "Localizable" table. Every function may be called from any
// thread and never throws.
#pragma once

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <vector>

// The status light beside the status line; Busy: no light (an operation runs).
enum class KRMVWiFiLight { Busy, Available, Unavailable, None };

// Bit 0 of "Should update firmware version": the scanner's firmware is older
// than the updater's; bit 1: the scanner is in its boot state.
inline constexpr int32_t kKRMVFirmwareOlder = 0x1;
inline constexpr int32_t kKRMVFirmwareBootState = 0x2;

// Which of the five action buttons are shown (Help always is).
struct KRMVWiFiButtons {
  bool networkSettings = false;
  bool enable = false;
  bool disable = false;
  bool reconfigure = false;
  bool firmUpdate = false;
  bool operator==(const KRMVWiFiButtons&) const = default;
};

// What the display depends on.
struct KRMVWiFiDisplayInput {
  bool hasWiFiConnection = false;  // the computer's wireless interface has a network name
  bool enabled = false;            // a Wi-Fi password item exists for the scanner's MAC address
  bool onUSB = false;
  bool onWiFi = false;
  int32_t shouldUpdateFirmware = 0;
  int64_t security = 0;            // the computer's network security kind (KrWiFiSource numbering)
  QString macSsid;                 // the computer's current network name; null when none
  QString scannerIP;               // the scanner's facts from the last device information
  QString scannerSsid;
  QString computerIdFromScanner;   // the computer identifier the scanner holds
  QString modelComputerMac;        // the settings model's "Host ID"
  bool scannerFoundInWifiNet = false;
  QString enterpriseSecurity;      // localized name of the 802.1X kind; null when unset
  bool previousEnable = false;     // whether Enable was shown before this redraw
};

// One row of the tables: its name ("A1".."A6", "B1".."B11"), the light, the
// status and detail keys (the detail formatted with detailArgs) and the
// buttons shown afterwards.
struct KRMVWiFiDisplay {
  const char* row = "";
  KRMVWiFiLight light = KRMVWiFiLight::None;
  const char* statusKey = "";
  const char* detailKey = "";
  QVariantList detailArgs;
  KRMVWiFiButtons buttons;
};

// The first row that holds, of the table without a network on the computer
// (input.hasWiFiConnection false) or of the one with a network.
KRMVWiFiDisplay KRMVWiFiDisplayFor(const KRMVWiFiDisplayInput& input);

// The pane's buttons, for the keyboard loop.
enum class KRMVWiFiButton { Enable, Disable, Reconfigure, NetworkSettings, Help, FirmUpdate };

// The keyboard loop through the shown buttons: the first entry leads (the
// control the window focuses first, tag 10), each entry's next key view is
// the following one and the last one's is the first. The lead is the first
// shown of Enable, Disable, Network settings, Update firmware, followed by
// Help; a leading Disable is followed by Network settings when shown, else by
// Reconfigure when shown, then Help. With none of the four shown the loop is
// Help alone.
std::vector<KRMVWiFiButton> KRMVWiFiKeyViewLoop(const KRMVWiFiButtons& shown);

// How the request describes the computer's network, by its security kind.
struct KRMVWiFiSecurityStrings {
  enum class Kind {
    Unsupported,  // personal (unspecified), 10 and above, unknown: nothing can be sent
    Open,         // no credential; the password is the empty string
    Personal,     // the network password
    Enterprise,   // the 802.1X user name and password
  };
  Kind kind = Kind::Unsupported;
  const char* security = "";  // "Wi-Fi Security"
  const char* encType = "";   // "Wi-Fi Enctype"
};
KRMVWiFiSecurityStrings KRMVWiFiSecurityFor(int64_t security);

// The localized-name key of an 802.1X kind (6 to 9); null for another kind.
const char* KRMVWiFiEnterpriseSecurityKey(int64_t security);

// The computer's address as the scanner registers it: the "Host ID" with
// every ':' removed, followed by "0000"; the empty string for an empty one.
QString KRMVWiFiRequestComputerAddress(const QString& computerMacAdd);

// The message key of a failed enable, reconfigure or disable answer, by the
// answer's code and the computer's network security kind.
const char* KRMVWiFiErrorMessageKey(long long code, int64_t security);
