// The Wi-Fi source over NetworkManager (D-Bus).
//
// One fill reads, each step an asynchronous call answered on this thread:
//   1. the manager's Devices and PrimaryConnection;
//   2. each device's DeviceType, Interface, State and ActiveConnection;
//   3. the default wireless device: the Wi-Fi device whose active connection
//      is the primary connection, else the first activated Wi-Fi device, else
//      the first Wi-Fi device (its name only: it has no network);
//   4. that device's ActiveAccessPoint, then the access point's Ssid, Flags,
//      WpaFlags and RsnFlags;
//   5. the device's active connection's settings object and its settings
//      (GetSettings carries no secrets).
// A network is present when the device is activated and its access point has
// a name. Change signals during a fill mark the cache dirty and one more fill
// follows; a fill that the service's disappearance overtakes is dropped.
#include "KrWiFiNetworkManager.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace kr::wifi {

namespace {

using KrNmSettings = QMap<QString, QVariantMap>;

const QString kRootPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPointIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kSettingsConnIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kWirelessSecurity = QStringLiteral("802-11-wireless-security");
const QString k8021x = QStringLiteral("802-1x");

constexpr uint32_t kDeviceTypeWifi = 2;
constexpr uint32_t kDeviceStateActivated = 100;
// Bound of each asynchronous call of a fill.
constexpr int kFillCallTimeoutMs = 10000;

// Access point flags (Flags) and security flags (WpaFlags, RsnFlags).
constexpr uint32_t kApPrivacy = 0x1;
constexpr uint32_t kKeyMgmtPsk = 0x100;
constexpr uint32_t kKeyMgmt8021x = 0x200;
constexpr uint32_t kKeyMgmtSae = 0x400;
constexpr uint32_t kKeyMgmtOwe = 0x800;
constexpr uint32_t kKeyMgmtSuiteB192 = 0x2000;

// The signals after which the cache is filled again (PropertiesChanged is
// further narrowed by kFillProperties).
struct Watched {
  const QString& iface;
  const char* member;
};
const Watched kWatched[] = {
    {kPropertiesIface, "PropertiesChanged"}, {kManagerIface, "DeviceAdded"},  {kManagerIface, "DeviceRemoved"},
    {kManagerIface, "StateChanged"},         {kDeviceIface, "StateChanged"},  {kActiveIface, "StateChanged"},
    {kSettingsConnIface, "Updated"},
};

// Properties whose change alters what a fill reads; others (signal strength,
// bit rate, last-seen times) change often and are ignored.
const QSet<QString>& fillProperties() {
  static const QSet<QString> names = {
      QStringLiteral("Devices"),         QStringLiteral("PrimaryConnection"), QStringLiteral("ActiveConnections"),
      QStringLiteral("State"),           QStringLiteral("DeviceType"),        QStringLiteral("Interface"),
      QStringLiteral("ActiveConnection"), QStringLiteral("ActiveAccessPoint"), QStringLiteral("Connection"),
      QStringLiteral("Ssid"),            QStringLiteral("Flags"),             QStringLiteral("WpaFlags"),
      QStringLiteral("RsnFlags"),
  };
  return names;
}

// Readers of values that came from the bus: a value of another type reads as
// empty or zero.
QDBusArgument argumentOf(const QVariant& v, const char* signature) {
  if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
  QDBusArgument arg = v.value<QDBusArgument>();
  if (arg.currentSignature() != QLatin1String(signature)) return {};
  return arg;
}

QVariantMap mapOf(const QVariant& v) {
  if (v.metaType() == QMetaType::fromType<QVariantMap>()) return v.toMap();
  const QDBusArgument arg = argumentOf(v, "a{sv}");
  if (arg.currentType() == QDBusArgument::UnknownType) return {};
  return qdbus_cast<QVariantMap>(arg);
}

KrNmSettings settingsOf(const QVariant& v) {
  const QDBusArgument arg = argumentOf(v, "a{sa{sv}}");
  if (arg.currentType() == QDBusArgument::UnknownType) return {};
  return qdbus_cast<KrNmSettings>(arg);
}

// An object path; "/" (none) and anything that is not a path read as empty.
QString pathOf(const QVariant& v) {
  if (v.metaType() != QMetaType::fromType<QDBusObjectPath>()) return {};
  const QString p = v.value<QDBusObjectPath>().path();
  return p == QLatin1String("/") ? QString() : p;
}

QStringList pathsOf(const QVariant& v) {
  QList<QDBusObjectPath> list;
  if (v.metaType() == QMetaType::fromType<QList<QDBusObjectPath>>()) {
    list = v.value<QList<QDBusObjectPath>>();
  } else {
    const QDBusArgument arg = argumentOf(v, "ao");
    if (arg.currentType() == QDBusArgument::UnknownType) return {};
    list = qdbus_cast<QList<QDBusObjectPath>>(arg);
  }
  QStringList out;
  for (const auto& p : list)
    if (p.path() != QLatin1String("/")) out << p.path();
  return out;
}

uint32_t uintOf(const QVariant& v) { return v.metaType() == QMetaType::fromType<uint>() ? v.toUInt() : 0; }

QString stringOf(const QVariant& v) {
  return v.metaType() == QMetaType::fromType<QString>() ? v.toString() : QString();
}

QStringList stringsOf(const QVariant& v) {
  return v.metaType() == QMetaType::fromType<QStringList>() ? v.toStringList() : QStringList();
}

// The value of a reply's first argument, unwrapped from the variant of a
// Properties.Get answer.
QVariant firstArgument(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  const QVariant v = reply.arguments().first();
  if (v.metaType() == QMetaType::fromType<QDBusVariant>()) return v.value<QDBusVariant>().variant();
  return v;
}

// The credential status of a failed call.
int statusOfError(const QString& name) {
  if (name.endsWith(QLatin1String(".PermissionDenied")) || name.endsWith(QLatin1String(".AccessDenied")) ||
      name.endsWith(QLatin1String(".NotAuthorized")) ||
      name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
    return kKrWiFiCredentialsNoAccess;
  // The bus itself failed: no service, no object, no answer.
  if (name.startsWith(QLatin1String("org.freedesktop.DBus.Error."))) return kKrWiFiCredentialsUnavailable;
  // NetworkManager's own refusals (no secrets, no such setting).
  return kKrWiFiCredentialsNotFound;
}

bool serviceMissing(const QString& errorName) {
  return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

enum class Generations { None, Wpa, Rsn, Both };

// Which of WPA (version 1) and RSN (WPA2 and later) a network offers for the
// key management `bit`: from the access point's flags for that bit, else
// from the connection's "proto" list, else from any WPA or RSN flag at all.
Generations generationsOf(uint32_t wpaFlags, uint32_t rsnFlags, uint32_t bit, const QStringList& proto) {
  bool wpa = wpaFlags & bit;
  bool rsn = rsnFlags & bit;
  if (!wpa && !rsn && !proto.isEmpty()) {
    wpa = proto.contains(QLatin1String("wpa"));
    rsn = proto.contains(QLatin1String("rsn"));
  }
  if (!wpa && !rsn) {
    wpa = wpaFlags != 0;
    rsn = rsnFlags != 0;
  }
  if (wpa && rsn) return Generations::Both;
  if (wpa) return Generations::Wpa;
  if (rsn) return Generations::Rsn;
  return Generations::None;
}

int64_t byGenerations(Generations g, int64_t wpaOnly, int64_t mixed, int64_t rsnOnly) {
  switch (g) {
    case Generations::Wpa: return wpaOnly;
    case Generations::Both: return mixed;
    case Generations::Rsn: return rsnOnly;
    case Generations::None: break;
  }
  return kKrWiFiSecurityUnknown;
}

}  // namespace

// The security kind of the network.
//
// With the connection's settings, by its "802-11-wireless-security" section:
//   no section                        0 none
//   key-mgmt "none" (static WEP keys) 1 WEP
//   "wpa-psk"                         2 WPA only, 3 WPA and RSN, 4 RSN only
//   "ieee8021x" (dynamic WEP)         6
//   "wpa-eap"                         7 WPA only, 8 WPA and RSN, 9 RSN only
//   "sae"                             kKrWiFiSecurityWpa3Personal
//   "wpa-eap-suite-b-192"             kKrWiFiSecurityWpa3Enterprise
//   "owe"                             kKrWiFiSecurityOwe
//   any other key-mgmt                kKrWiFiSecurityEnterprise (another kind)
// WPA and RSN are told apart by generationsOf().
//
// Without the settings (or without a key-mgmt), by the access point alone:
//   no privacy, no WPA or RSN flags   0 none
//   privacy only                      1 WEP (dynamic WEP cannot be told apart)
//   RSN OWE                           kKrWiFiSecurityOwe
//   RSN suite-B 192                   kKrWiFiSecurityWpa3Enterprise
//   802.1X                            7, 8 or 9 as above
//   SAE with a pre-shared key         kKrWiFiSecurityWpa3Transition
//   SAE alone                         kKrWiFiSecurityWpa3Personal
//   pre-shared key                    2, 3 or 4 as above
// Anything else (flags that name no key management we know) is
// kKrWiFiSecurityUnknown.
int64_t securityKind(uint32_t apFlags, uint32_t wpaFlags, uint32_t rsnFlags, const KrWiFiConnectionSecurity& conn) {
  if (conn.known && !conn.secured) return kKrWiFiSecurityNone;
  if (conn.known && !conn.keyMgmt.isEmpty()) {
    const QString& k = conn.keyMgmt;
    if (k == QLatin1String("none")) return kKrWiFiSecurityWep;
    if (k == QLatin1String("wpa-psk"))
      return byGenerations(generationsOf(wpaFlags, rsnFlags, kKeyMgmtPsk, conn.proto), kKrWiFiSecurityWpaPersonal,
                           kKrWiFiSecurityWpaPersonalMixed, kKrWiFiSecurityWpa2Personal);
    if (k == QLatin1String("ieee8021x")) return kKrWiFiSecurityDynamicWep;
    if (k == QLatin1String("wpa-eap"))
      return byGenerations(generationsOf(wpaFlags, rsnFlags, kKeyMgmt8021x, conn.proto),
                           kKrWiFiSecurityWpaEnterprise, kKrWiFiSecurityWpaEnterpriseMixed,
                           kKrWiFiSecurityWpa2Enterprise);
    if (k == QLatin1String("sae")) return kKrWiFiSecurityWpa3Personal;
    if (k == QLatin1String("wpa-eap-suite-b-192")) return kKrWiFiSecurityWpa3Enterprise;
    if (k == QLatin1String("owe")) return kKrWiFiSecurityOwe;
    return kKrWiFiSecurityEnterprise;
  }
  const uint32_t both = wpaFlags | rsnFlags;
  if (both == 0) return (apFlags & kApPrivacy) ? kKrWiFiSecurityWep : kKrWiFiSecurityNone;
  if (rsnFlags & kKeyMgmtOwe) return kKrWiFiSecurityOwe;
  if (rsnFlags & kKeyMgmtSuiteB192) return kKrWiFiSecurityWpa3Enterprise;
  if (both & kKeyMgmt8021x)
    return byGenerations(generationsOf(wpaFlags, rsnFlags, kKeyMgmt8021x, {}), kKrWiFiSecurityWpaEnterprise,
                         kKrWiFiSecurityWpaEnterpriseMixed, kKrWiFiSecurityWpa2Enterprise);
  if (rsnFlags & kKeyMgmtSae)
    return (both & kKeyMgmtPsk) ? kKrWiFiSecurityWpa3Transition : kKrWiFiSecurityWpa3Personal;
  if (both & kKeyMgmtPsk)
    return byGenerations(generationsOf(wpaFlags, rsnFlags, kKeyMgmtPsk, {}), kKrWiFiSecurityWpaPersonal,
                         kKrWiFiSecurityWpaPersonalMixed, kKrWiFiSecurityWpa2Personal);
  return kKrWiFiSecurityUnknown;
}

class KrNetworkManagerWiFiSource::Impl : public QObject {
  Q_OBJECT

 public:
  Impl(const QDBusConnection& bus, const QString& service);
  ~Impl() override;

  KrWiFiNetwork network() const { return cache_.network; }
  KrWiFiCredentials lookUp(const QByteArray& ssidData, bool enterprise);
  bool answered() const { return fills_ > 0; }
  uint64_t fills() const { return fills_; }
  bool waitUntilAnswered(int timeoutMs);

 public slots:
  void onSignal(const QDBusMessage& message);

 private:
  struct Device {
    QString path, interfaceName, activeConnection;
    uint32_t type = 0, state = 0;
    bool read = false;
  };
  // What one fill has gathered so far.
  struct Fill {
    bool serviceUp = false;
    QString primary;
    std::vector<Device> devices;
    size_t pending = 0;
    Device chosen;
    bool hasNetwork = false;
    QByteArray ssid;
    uint32_t flags = 0, wpaFlags = 0, rsnFlags = 0;
    KrWiFiConnectionSecurity conn;
    QString settingsPath;
  };
  using FillPtr = std::shared_ptr<Fill>;

  struct Cache {
    KrWiFiNetwork network;
    QString settingsPath;  // the active connection's settings object
    bool serviceUp = false;
  };

  void requestFill();
  void startFill();
  void chooseDevice(const FillPtr& f);
  void readAccessPoint(const FillPtr& f, const QString& apPath);
  void readConnection(const FillPtr& f);
  void finish(const FillPtr& f);
  void publish(Cache cache);
  void onOwnerChanged(const QString& newOwner);
  // An asynchronous call whose answer reaches `done` unless the service went
  // away (or came back) meanwhile.
  void ask(const QString& path, const QString& iface, const QString& method, const QVariantList& args,
           std::function<void(const QDBusMessage&)> done);
  QDBusMessage callNow(const QString& path, const QString& iface, const QString& method, const QVariantList& args);

  QDBusConnection bus_;
  QString service_;
  QDBusServiceWatcher watcher_;
  Cache cache_;
  uint64_t fills_ = 0;
  uint64_t generation_ = 0;
  bool inFlight_ = false;
  bool dirty_ = false;
  QPointer<QEventLoop> waiting_;
};

KrNetworkManagerWiFiSource::Impl::Impl(const QDBusConnection& bus, const QString& service)
    : bus_(bus), service_(service), watcher_(service, bus, QDBusServiceWatcher::WatchForOwnerChange) {
  qDBusRegisterMetaType<KrNmSettings>();
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) { onOwnerChanged(newOwner); });
  for (const auto& w : kWatched)
    bus_.connect(service_, QString(), w.iface, QLatin1String(w.member), this, SLOT(onSignal(QDBusMessage)));
  startFill();
}

KrNetworkManagerWiFiSource::Impl::~Impl() {
  for (const auto& w : kWatched)
    bus_.disconnect(service_, QString(), w.iface, QLatin1String(w.member), this, SLOT(onSignal(QDBusMessage)));
}

void KrNetworkManagerWiFiSource::Impl::onSignal(const QDBusMessage& message) {
  if (message.interface() == kPropertiesIface) {
    const QVariantList args = message.arguments();
    if (args.size() < 2 || !stringOf(args[0]).startsWith(kManagerIface)) return;
    bool matters = args.size() > 2 && !stringsOf(args[2]).isEmpty();  // invalidated properties
    const QVariantMap changed = mapOf(args[1]);
    for (auto it = changed.cbegin(); !matters && it != changed.cend(); ++it) matters = fillProperties().contains(it.key());
    if (!matters) return;
  }
  requestFill();
}

void KrNetworkManagerWiFiSource::Impl::onOwnerChanged(const QString& newOwner) {
  // Whatever was being read came from the old owner.
  ++generation_;
  inFlight_ = false;
  dirty_ = false;
  if (newOwner.isEmpty())
    publish({});
  else
    startFill();
}

void KrNetworkManagerWiFiSource::Impl::requestFill() {
  if (inFlight_)
    dirty_ = true;
  else
    startFill();
}

void KrNetworkManagerWiFiSource::Impl::ask(const QString& path, const QString& iface, const QString& method,
                                           const QVariantList& args, std::function<void(const QDBusMessage&)> done) {
  QDBusMessage m = QDBusMessage::createMethodCall(service_, path, iface, method);
  m.setArguments(args);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m, kFillCallTimeoutMs), this);
  const uint64_t generation = generation_;
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, generation, done = std::move(done)] {
            watcher->deleteLater();
            if (generation == generation_) done(watcher->reply());
          });
}

void KrNetworkManagerWiFiSource::Impl::startFill() {
  inFlight_ = true;
  dirty_ = false;
  auto f = std::make_shared<Fill>();
  ask(kRootPath, kPropertiesIface, QStringLiteral("GetAll"), {kManagerIface}, [this, f](const QDBusMessage& r) {
    if (r.type() != QDBusMessage::ReplyMessage) {
      f->serviceUp = !serviceMissing(r.errorName());
      finish(f);
      return;
    }
    f->serviceUp = true;
    const QVariantMap props = mapOf(firstArgument(r));
    f->primary = pathOf(props.value(QStringLiteral("PrimaryConnection")));
    const QStringList paths = pathsOf(props.value(QStringLiteral("Devices")));
    if (paths.isEmpty()) {
      finish(f);
      return;
    }
    f->devices.resize(static_cast<size_t>(paths.size()));
    f->pending = f->devices.size();
    for (size_t i = 0; i < f->devices.size(); ++i) {
      f->devices[i].path = paths[static_cast<qsizetype>(i)];
      ask(f->devices[i].path, kPropertiesIface, QStringLiteral("GetAll"), {kDeviceIface},
          [this, f, i](const QDBusMessage& r) {
            if (r.type() == QDBusMessage::ReplyMessage) {
              Device& d = f->devices[i];
              const QVariantMap p = mapOf(firstArgument(r));
              d.type = uintOf(p.value(QStringLiteral("DeviceType")));
              d.state = uintOf(p.value(QStringLiteral("State")));
              d.interfaceName = stringOf(p.value(QStringLiteral("Interface")));
              d.activeConnection = pathOf(p.value(QStringLiteral("ActiveConnection")));
              d.read = true;
            }
            if (--f->pending == 0) chooseDevice(f);
          });
    }
  });
}

void KrNetworkManagerWiFiSource::Impl::chooseDevice(const FillPtr& f) {
  const Device* chosen = nullptr;
  const auto isWifi = [](const Device& d) { return d.read && d.type == kDeviceTypeWifi; };
  if (!f->primary.isEmpty())
    for (const auto& d : f->devices)
      if (!chosen && isWifi(d) && d.activeConnection == f->primary) chosen = &d;
  for (const auto& d : f->devices)
    if (!chosen && isWifi(d) && d.state == kDeviceStateActivated) chosen = &d;
  for (const auto& d : f->devices)
    if (!chosen && isWifi(d)) chosen = &d;
  if (!chosen) {
    finish(f);
    return;
  }
  f->chosen = *chosen;
  if (f->chosen.state != kDeviceStateActivated) {
    finish(f);
    return;
  }
  ask(f->chosen.path, kPropertiesIface, QStringLiteral("Get"), {kWirelessIface, QStringLiteral("ActiveAccessPoint")},
      [this, f](const QDBusMessage& r) {
        const QString ap = pathOf(firstArgument(r));
        if (ap.isEmpty())
          finish(f);
        else
          readAccessPoint(f, ap);
      });
}

void KrNetworkManagerWiFiSource::Impl::readAccessPoint(const FillPtr& f, const QString& apPath) {
  ask(apPath, kPropertiesIface, QStringLiteral("GetAll"), {kAccessPointIface}, [this, f](const QDBusMessage& r) {
    const QVariantMap p = mapOf(firstArgument(r));
    const QVariant ssid = p.value(QStringLiteral("Ssid"));
    if (ssid.metaType() == QMetaType::fromType<QByteArray>()) f->ssid = ssid.toByteArray();
    f->flags = uintOf(p.value(QStringLiteral("Flags")));
    f->wpaFlags = uintOf(p.value(QStringLiteral("WpaFlags")));
    f->rsnFlags = uintOf(p.value(QStringLiteral("RsnFlags")));
    f->hasNetwork = !f->ssid.isEmpty();
    if (f->hasNetwork && !f->chosen.activeConnection.isEmpty())
      readConnection(f);
    else
      finish(f);
  });
}

void KrNetworkManagerWiFiSource::Impl::readConnection(const FillPtr& f) {
  ask(f->chosen.activeConnection, kPropertiesIface, QStringLiteral("Get"), {kActiveIface, QStringLiteral("Connection")},
      [this, f](const QDBusMessage& r) {
        f->settingsPath = pathOf(firstArgument(r));
        if (f->settingsPath.isEmpty()) {
          finish(f);
          return;
        }
        ask(f->settingsPath, kSettingsConnIface, QStringLiteral("GetSettings"), {}, [this, f](const QDBusMessage& r) {
          if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()) {
            const KrNmSettings settings = settingsOf(r.arguments().first());
            f->conn.known = !settings.isEmpty();
            f->conn.secured = settings.contains(kWirelessSecurity);
            const QVariantMap sec = settings.value(kWirelessSecurity);
            f->conn.keyMgmt = stringOf(sec.value(QStringLiteral("key-mgmt")));
            f->conn.proto = stringsOf(sec.value(QStringLiteral("proto")));
          }
          finish(f);
        });
      });
}

void KrNetworkManagerWiFiSource::Impl::finish(const FillPtr& f) {
  Cache c;
  c.serviceUp = f->serviceUp;
  c.network.interfaceName = f->chosen.interfaceName;
  if (f->hasNetwork) {
    c.network.present = true;
    c.network.ssidData = f->ssid;
    c.network.ssid = QString::fromUtf8(f->ssid);  // invalid sequences become U+FFFD
    c.network.security = securityKind(f->flags, f->wpaFlags, f->rsnFlags, f->conn);
    c.settingsPath = f->settingsPath;
  }
  inFlight_ = false;
  publish(std::move(c));
  if (dirty_) startFill();
}

void KrNetworkManagerWiFiSource::Impl::publish(Cache cache) {
  cache_ = std::move(cache);
  ++fills_;
  if (waiting_) waiting_->quit();
}

bool KrNetworkManagerWiFiSource::Impl::waitUntilAnswered(int timeoutMs) {
  if (answered()) return true;
  QEventLoop loop;
  waiting_ = &loop;
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  waiting_ = nullptr;
  return answered();
}

QDBusMessage KrNetworkManagerWiFiSource::Impl::callNow(const QString& path, const QString& iface,
                                                       const QString& method, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(service_, path, iface, method);
  m.setArguments(args);
  return bus_.call(m, QDBus::Block, kKrWiFiCredentialTimeoutMs);
}

KrWiFiCredentials KrNetworkManagerWiFiSource::Impl::lookUp(const QByteArray& ssidData, bool enterprise) {
  KrWiFiCredentials out;
  if (!cache_.serviceUp) {
    out.status = kKrWiFiCredentialsUnavailable;
    return out;
  }
  // Only the network the computer is on has a connection to ask.
  if (!cache_.network.present || cache_.network.ssidData != ssidData || cache_.settingsPath.isEmpty()) return out;
  const QString path = cache_.settingsPath;

  const QDBusMessage settingsReply = callNow(path, kSettingsConnIface, QStringLiteral("GetSettings"), {});
  if (settingsReply.type() != QDBusMessage::ReplyMessage) {
    out.status = statusOfError(settingsReply.errorName());
    return out;
  }
  const KrNmSettings settings = settingsOf(firstArgument(settingsReply));
  const QString section = enterprise ? k8021x : kWirelessSecurity;
  if (!settings.contains(section)) return out;
  const QVariantMap values = settings.value(section);

  // The secret's key in its section: the 802.1X password, the WEP key that is
  // sent with (wep-tx-keyidx, 0 to 3), or the pre-shared key.
  QString key = QStringLiteral("password");
  if (!enterprise) {
    const QString keyMgmt = stringOf(values.value(QStringLiteral("key-mgmt")));
    if (keyMgmt == QLatin1String("none")) {
      const uint32_t index = uintOf(values.value(QStringLiteral("wep-tx-keyidx")));
      key = QStringLiteral("wep-key%1").arg(index <= 3 ? index : 0);
    } else if (keyMgmt == QLatin1String("wpa-psk") || keyMgmt == QLatin1String("sae")) {
      key = QStringLiteral("psk");
    } else {
      return out;  // no pre-shared secret for this kind
    }
  }

  const QDBusMessage secretsReply = callNow(path, kSettingsConnIface, QStringLiteral("GetSecrets"), {section});
  if (secretsReply.type() != QDBusMessage::ReplyMessage) {
    out.status = statusOfError(secretsReply.errorName());
    return out;
  }
  const QString secret = stringOf(settingsOf(firstArgument(secretsReply)).value(section).value(key));
  const QString user = enterprise ? stringOf(values.value(QStringLiteral("identity"))) : QString();
  if (secret.isEmpty() || (enterprise && user.isEmpty())) return out;
  out.status = kKrWiFiCredentialsFound;
  out.userName = user;
  out.password = secret;
  return out;
}

KrNetworkManagerWiFiSource::KrNetworkManagerWiFiSource(const QDBusConnection& bus, const QString& service)
    : impl_(std::make_unique<Impl>(bus, service)) {}

KrNetworkManagerWiFiSource::~KrNetworkManagerWiFiSource() = default;

KrWiFiNetwork KrNetworkManagerWiFiSource::current() const { return impl_->network(); }

KrWiFiCredentials KrNetworkManagerWiFiSource::personalPassword(const QByteArray& ssidData) {
  return impl_->lookUp(ssidData, false);
}

KrWiFiCredentials KrNetworkManagerWiFiSource::enterpriseCredentials(const QByteArray& ssidData) {
  return impl_->lookUp(ssidData, true);
}

bool KrNetworkManagerWiFiSource::answered() const { return impl_->answered(); }
uint64_t KrNetworkManagerWiFiSource::fills() const { return impl_->fills(); }
bool KrNetworkManagerWiFiSource::waitUntilAnswered(int timeoutMs) { return impl_->waitUntilAnswered(timeoutMs); }

}  // namespace kr::wifi

#include "KrWiFiNetworkManager.moc"
