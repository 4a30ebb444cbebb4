// A NetworkManager of the tests' own on the session bus: the objects,
// properties, methods and signals the Wi-Fi source uses, under a service name
// unique to the process and the instance.
//
// It answers from a thread of its own, so a caller may make blocking calls to
// it from the test's thread. Every setter changes the state first and then
// emits the signal NetworkManager would (PropertiesChanged, DeviceAdded,
// DeviceRemoved), so a client that reads again on the signal sees the change.
// GetSecrets answers are counted.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

namespace kr::wifi::test {

// A connection's settings or secrets: setting name to its values.
using KrFakeSettings = QMap<QString, QVariantMap>;

// Access point flags and security flags as NetworkManager numbers them.
inline constexpr uint32_t kFakeApPrivacy = 0x1;
inline constexpr uint32_t kFakePairTkip = 0x4;
inline constexpr uint32_t kFakePairCcmp = 0x8;
inline constexpr uint32_t kFakeKeyPsk = 0x100;
inline constexpr uint32_t kFakeKey8021x = 0x200;
inline constexpr uint32_t kFakeKeySae = 0x400;
inline constexpr uint32_t kFakeKeyOwe = 0x800;
inline constexpr uint32_t kFakeKeySuiteB192 = 0x2000;

inline constexpr uint32_t kFakeDeviceEthernet = 1;
inline constexpr uint32_t kFakeDeviceWifi = 2;
inline constexpr uint32_t kFakeStateDisconnected = 30;
inline constexpr uint32_t kFakeStateActivated = 100;

// A network a device can join.
struct KrFakeNetwork {
  QByteArray ssid;
  uint32_t flags = 0, wpaFlags = 0, rsnFlags = 0;
  KrFakeSettings settings;  // GetSettings (no secrets)
  KrFakeSettings secrets;   // GetSecrets, by setting name
  QString secretsError;     // when set, GetSecrets fails with this error name
  QString settingsError;    // when set, GetSettings fails with this error name
};

// Ready-made networks.
KrFakeNetwork fakeOpenNetwork(const QByteArray& ssid);
KrFakeNetwork fakeWpa2Network(const QByteArray& ssid, const QString& psk);

class KrFakeNetworkManager {
 public:
  // Under `service`, or a name unique to the process and the instance.
  explicit KrFakeNetworkManager(const QString& service = {});
  ~KrFakeNetworkManager();
  KrFakeNetworkManager(const KrFakeNetworkManager&) = delete;
  KrFakeNetworkManager& operator=(const KrFakeNetworkManager&) = delete;

  // True when the service name is owned on the session bus.
  bool running() const;
  QString service() const;
  // Gives up the service name (as when NetworkManager stops) or takes it
  // again; true when the bus did so.
  bool setOnBus(bool on);

  // A device in the manager's Devices list (announced with DeviceAdded);
  // returns its object path.
  QString addDevice(const QString& interfaceName, uint32_t type = kFakeDeviceWifi,
                    uint32_t state = kFakeStateDisconnected);
  void removeDevice(const QString& devicePath);
  // The device joins `network`: a new access point, active connection and
  // settings object; the device becomes activated. With `primary`, the
  // manager's PrimaryConnection becomes this connection.
  void join(const QString& devicePath, const KrFakeNetwork& network, bool primary = true);
  // The device leaves its network (disconnected, no access point).
  void leave(const QString& devicePath);
  void setPrimary(const QString& devicePath);
  // One property of one object, announced with PropertiesChanged.
  void setProperty(const QString& path, const QString& iface, const QString& name, const QVariant& value);
  // The access point the device is on.
  QString accessPointOf(const QString& devicePath) const;

  int secretRequests() const;

  class Object;

 private:
  void announce(const QString& path, const QString& iface, const QVariantMap& changed);

  std::unique_ptr<Object> object_;
  QString connectionName_;
  QString service_;
  bool running_ = false;
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace kr::wifi::test
