// The computer's current wireless network as the Wi-Fi screens need it: its
// name, raw name bytes and security kind, and the credentials stored for it.
//
// Security kinds are numbered as the scanner's Wi-Fi setup expects them:
//   0 none, 1 WEP, 2 WPA personal, 3 WPA personal mixed, 4 WPA2 personal,
//   5 personal (unspecified), 6 dynamic WEP (802.1X), 7 WPA enterprise,
//   8 WPA/WPA2 enterprise mixed, 9 WPA2 enterprise, 10 and above other kinds
//   (WPA3 among them: kKrWiFiSecurityWpa3Personal, kKrWiFiSecurityWpa3Enterprise,
//   and kKrWiFiSecurityOwe), and kKrWiFiSecurityUnknown when the kind cannot
//   be told.
//
// The installed source is process-wide (main thread). `current()` never
// blocks: a real source answers from a cache it keeps up to date from the
// system's change signals. The credential look-ups may ask the system and
// block briefly; they never print or log a secret.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>

namespace kr::wifi {

inline constexpr int64_t kKrWiFiSecurityNone = 0;
inline constexpr int64_t kKrWiFiSecurityWep = 1;
inline constexpr int64_t kKrWiFiSecurityWpaPersonal = 2;
inline constexpr int64_t kKrWiFiSecurityWpaPersonalMixed = 3;
inline constexpr int64_t kKrWiFiSecurityWpa2Personal = 4;
inline constexpr int64_t kKrWiFiSecurityPersonal = 5;
inline constexpr int64_t kKrWiFiSecurityDynamicWep = 6;
inline constexpr int64_t kKrWiFiSecurityWpaEnterprise = 7;
inline constexpr int64_t kKrWiFiSecurityWpaEnterpriseMixed = 8;
inline constexpr int64_t kKrWiFiSecurityWpa2Enterprise = 9;
inline constexpr int64_t kKrWiFiSecurityEnterprise = 10;
inline constexpr int64_t kKrWiFiSecurityWpa3Personal = 11;
inline constexpr int64_t kKrWiFiSecurityWpa3Enterprise = 12;
inline constexpr int64_t kKrWiFiSecurityWpa3Transition = 13;
inline constexpr int64_t kKrWiFiSecurityOwe = 14;  // opportunistic wireless encryption
inline constexpr int64_t kKrWiFiSecurityUnknown = std::numeric_limits<int64_t>::max();

// Status codes of the credential look-ups.
inline constexpr int kKrWiFiCredentialsFound = 0;
inline constexpr int kKrWiFiCredentialsNotFound = -25300;  // nothing stored for the network
inline constexpr int kKrWiFiCredentialsNoAccess = -25293;  // the system refused the look-up
inline constexpr int kKrWiFiCredentialsUnavailable = -25291;  // no source answers (no network service)

struct KrWiFiNetwork {
  bool present = false;  // the default wireless interface has a network name
  QString ssid;          // the name as text (invalid UTF-8 replaced)
  QByteArray ssidData;   // the name's raw bytes
  int64_t security = kKrWiFiSecurityUnknown;
  QString interfaceName;  // e.g. "wlan0"; empty when there is no wireless interface
};

struct KrWiFiCredentials {
  int status = kKrWiFiCredentialsNotFound;
  QString userName;  // 802.1X only
  QString password;
};

// One system's wireless interface.
class KrWiFiSource {
 public:
  virtual ~KrWiFiSource() = default;
  // The current network, from the cache; never blocks.
  virtual KrWiFiNetwork current() const = 0;
  // The stored personal password (WEP / WPA / WPA2) of the network `ssidData`.
  virtual KrWiFiCredentials personalPassword(const QByteArray& ssidData) = 0;
  // The stored 802.1X user name and password of the network `ssidData`.
  virtual KrWiFiCredentials enterpriseCredentials(const QByteArray& ssidData) = 0;
  // Human-readable text for a credential status (for log lines).
  virtual QString statusText(int status) const;
};

// The installed source; the first call without one installs the system's
// (NetworkManager over D-Bus where it runs, else a source with no network).
KrWiFiSource& wifiSource();
// Installs `source` (null: back to the system's on next use); returns the old one.
std::unique_ptr<KrWiFiSource> setWiFiSource(std::unique_ptr<KrWiFiSource> source);

// A settable source for tests and demonstrations: a network, stored
// credentials by raw name, and counters of the look-ups made.
class KrWiFiStandIn : public KrWiFiSource {
 public:
  KrWiFiNetwork network;
  // Credentials answered for the network whose raw name equals `forSsid`;
  // any other name gets kKrWiFiCredentialsNotFound.
  QByteArray forSsid;
  KrWiFiCredentials personal;
  KrWiFiCredentials enterprise;
  int personalLookups = 0;
  int enterpriseLookups = 0;

  KrWiFiNetwork current() const override { return network; }
  KrWiFiCredentials personalPassword(const QByteArray& ssidData) override;
  KrWiFiCredentials enterpriseCredentials(const QByteArray& ssidData) override;
};

// Installs a stand-in for the life of a scope and gives access to it.
class ScopedWiFiStandIn {
 public:
  ScopedWiFiStandIn();
  ~ScopedWiFiStandIn();
  ScopedWiFiStandIn(const ScopedWiFiStandIn&) = delete;
  ScopedWiFiStandIn& operator=(const ScopedWiFiStandIn&) = delete;
  KrWiFiStandIn& standIn() { return *standIn_; }
  KrWiFiStandIn* operator->() { return standIn_; }

 private:
  KrWiFiStandIn* standIn_;
  std::unique_ptr<KrWiFiSource> previous_;
};

}  // namespace kr::wifi
