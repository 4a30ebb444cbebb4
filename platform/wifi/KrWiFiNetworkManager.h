// The Wi-Fi source over NetworkManager's D-Bus interface.
//
// The source keeps a cache of the default wireless device's network and
// rebuilds it from asynchronous calls whenever NetworkManager reports a change
// that matters (devices added or removed, state changes, the active access
// point, the primary connection, the access point's name or security flags, a
// connection's settings) or the service appears or goes away. `current()`
// only reads that cache; until the first answer it reports no network. The
// replies are handled on the thread that made the source (the main thread),
// so its event loop must run for the cache to fill.
//
// The credential look-ups ask NetworkManager for the active connection's
// secrets with a blocking call bounded by kKrWiFiCredentialTimeoutMs; the
// secrets go to the caller only and are never logged.
//
// The bus and the service name are parameters so that tests can run a
// NetworkManager of their own on the session bus.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "KrWiFiSource.h"

namespace kr::wifi {

inline constexpr const char* kKrNetworkManagerService = "org.freedesktop.NetworkManager";
// Bound of one credential look-up (NetworkManager may ask a secret agent).
inline constexpr int kKrWiFiCredentialTimeoutMs = 5000;

// What the connection's "802-11-wireless-security" settings say, as far as
// the security kind depends on them.
struct KrWiFiConnectionSecurity {
  bool known = false;     // the connection's settings were read
  bool secured = false;   // they hold an "802-11-wireless-security" section
  QString keyMgmt;        // its "key-mgmt"
  QStringList proto;      // its "proto" ("wpa", "rsn"); empty: any
};

// The security kind of a network from its access point's Flags, WpaFlags and
// RsnFlags and, where known, the connection's security settings (mapping in
// KrWiFiNetworkManager.cpp).
int64_t securityKind(uint32_t apFlags, uint32_t wpaFlags, uint32_t rsnFlags, const KrWiFiConnectionSecurity& conn);

class KrNetworkManagerWiFiSource : public KrWiFiSource {
 public:
  // Starts watching `service` on `bus` and asks for the first fill. Must be
  // made on a thread with an event loop (normally the main thread).
  explicit KrNetworkManagerWiFiSource(const QDBusConnection& bus,
                                      const QString& service = QString::fromLatin1(kKrNetworkManagerService));
  ~KrNetworkManagerWiFiSource() override;
  KrNetworkManagerWiFiSource(const KrNetworkManagerWiFiSource&) = delete;
  KrNetworkManagerWiFiSource& operator=(const KrNetworkManagerWiFiSource&) = delete;

  KrWiFiNetwork current() const override;
  KrWiFiCredentials personalPassword(const QByteArray& ssidData) override;
  KrWiFiCredentials enterpriseCredentials(const QByteArray& ssidData) override;

  // Whether any fill has finished since the source was made (with or without
  // a network; a missing service counts as an answer), and how many have.
  bool answered() const;
  uint64_t fills() const;
  // Runs the calling thread's event loop until the first fill has finished or
  // `timeoutMs` has passed; true when it has finished. For tools that read
  // the network once at start.
  bool waitUntilAnswered(int timeoutMs);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kr::wifi
