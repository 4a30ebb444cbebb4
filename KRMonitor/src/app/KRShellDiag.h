// The manager's diagnostics of its application shell, so that a test or a
// person can read and use the menus and the Dock icon of a manager that runs
// without a screen or a tray (krprobe manager menu / dock-icon), and drive its
// network scanner (krprobe manager wifi).
//
// All are handlers of diagnostic events (class 'kdia', KrAppleEvent.h) on the
// manager's message server, whose layer admits only peers of this user. Main
// thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "KrAppleEvent.h"

class KRMenuController;
class KRUIController;

// 'kdia'/'menu': every action of the menu bar, in menu order, as the reply's
// 'acts': a list of {"name": object name, "title": text, "enabled": bool},
// each menu updated and validated first as opening it would. With a direct
// parameter naming an action (its object name), that action is triggered
// from the event loop once the reply has gone, as a click would, and the
// reply's 'pres' names it; it is validated again right before it is
// triggered, and not triggered if it has become disabled by then. 0;
// kMsgNoSuchObject without menus or for an unknown name; kMsgBadParameter
// when the action is disabled (nothing is triggered). The list is in the
// reply in every case but the first.
inline constexpr uint32_t kMenuDiagEventId = kr::fourCC("menu");
inline constexpr uint32_t kMenuActionsKeyword = kr::fourCC("acts");
inline constexpr char kMenuActionNameKey[] = "name";
inline constexpr char kMenuActionTitleKey[] = "title";
inline constexpr char kMenuActionEnabledKey[] = "enabled";
int KRDiagnoseMenu(KRMenuController* menus, const kr::messages::KrAppleEvent& event,
                   kr::messages::KrAppleEvent* reply);

// 'kdia'/'dock': writes the Dock icon's current image (the hub's
// dockIconImage()) as a PNG file to the absolute path of the direct
// parameter, a path of the asking peer's choice; the reply's 'wdth' and
// 'hght' give its size, 'dtyp' the Dock icon type (value type 12). The file
// is written whole beside the target and then replaces it. 0;
// kMsgBadParameter for a missing or relative path, a symbolic link, a path
// that exists and is not a regular file (a folder, FIFO or device), or a
// file that cannot be written; kMsgNoSuchObject before any icon image was set.
inline constexpr uint32_t kDockDiagEventId = kr::fourCC("dock");
inline constexpr uint32_t kDockWidthKeyword = kr::fourCC("wdth");
inline constexpr uint32_t kDockHeightKeyword = kr::fourCC("hght");
inline constexpr uint32_t kDockIconTypeKeyword = kr::fourCC("dtyp");
int KRDiagnoseDockIcon(const KRUIController* hub, const kr::messages::KrAppleEvent& event,
                       kr::messages::KrAppleEvent* reply);

// 'kdia'/'wifi': the network scanner of a manager whose user settings do not
// name one yet, driven from outside (krprobe manager wifi). The direct
// parameter names the command; every reply carries 'line', a list of text
// lines, and the command's result where it has one in 'rslt'. Main thread.
// - "search": the finder's kind-0 search (three sends 0.5 s apart, the list
//   kept; 'rslt' the scan controller's result) and, as lines, the scanners
//   found so far, "MAC IP NAME STATUS HOSTID" (HOSTID as 16 hex digits); the
//   search goes on after the reply, so the list is asked again with "list".
// - "list": those lines, without searching.
// - "try" with 'mac ' ("XX:XX:XX:XX:XX:XX") and 'ip  ' (dotted IPv4), 'atip'
//   (bool, the scanner must be at that very address): reads the scanner's
//   password from its Wi-Fi password keychain item (by the MAC address; no
//   item: no password) on a thread of its own, then, on the main thread, makes
//   {Name (as found, else empty), MacAddress, Ip} with that password,
//   SpecifiedIP and AutoConnect 1 the user's target
//   (KRUIController::setDiagnosticAutoConnectTarget) and starts the
//   automatic connection's cycle for it (doTryAutoConnectWifiScanner, first
//   NO, kind 0). The reply comes once the read has started; "state" tells
//   how the try went. kMsgBadParameter for a missing or malformed address,
//   kMsgUserCanceled while an earlier try is still reading its password.
// - "stop": forgets the target and stops the cycle (doStopAutoConnectWifiScanner).
// - "release": deviceChangeForWifi(NO, the attached network scanner's record,
//   no password); 'rslt' its result; kMsgNoSuchObject when none is attached.
// - "state": "attached 0|1", "connect-status N" (slot 1: 0 none, 1 USB, 2
//   network), "mac MAC" (the attached network scanner's, "none"),
//   "intensity N" (getWifiScannerIntensity; "scanning" while a scan holds the
//   scanner) and "try none|reading|keychain STATUS|started 0xRESULT" (the
//   last try).
// Any other command: kMsgBadParameter. Nothing here writes the password.
inline constexpr uint32_t kWifiDiagEventId = kr::fourCC("wifi");
inline constexpr uint32_t kWifiLinesKeyword = kr::fourCC("line");
inline constexpr uint32_t kWifiResultKeyword = kr::fourCC("rslt");
inline constexpr uint32_t kWifiMacKeyword = kr::fourCC("mac ");
inline constexpr uint32_t kWifiIpKeyword = kr::fourCC("ip  ");
inline constexpr uint32_t kWifiAtAddressKeyword = kr::fourCC("atip");

class KRScanController;

class KRWifiDiag : public QObject {
 public:
  // Reads the password of the keychain item of `mac`: 0 (no item counts as
  // no password) or the keychain's status. Runs on the try's own thread.
  using PasswordReader = std::function<int(const QString& mac, std::string* password)>;

  // Neither is owned; both outlive this object.
  KRWifiDiag(KRUIController* hub, KRScanController* scan);
  // Waits for a password read still running (bounded by the keychain's time-out).
  ~KRWifiDiag() override;
  KRWifiDiag(const KRWifiDiag&) = delete;
  KRWifiDiag& operator=(const KRWifiDiag&) = delete;

  int handle(const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply);
  void setPasswordReader(PasswordReader reader) { m_readPassword = std::move(reader); }

 private:
  int startTry(const kr::messages::KrAppleEvent& event);
  void finishTry(const QString& mac, const QString& ip, bool specified, int keychainStatus, std::string password);
  QStringList foundLines() const;
  QStringList stateLines() const;

  KRUIController* m_hub;
  KRScanController* m_scan;
  PasswordReader m_readPassword;
  std::thread m_reader;
  std::atomic<bool> m_reading{false};
  QString m_lastTry = QStringLiteral("none");
};
