// The tests' NetworkManager: one virtual object serves the whole object tree
// below /org/freedesktop/NetworkManager from a table of objects, interfaces
// and properties guarded by a mutex.
#include "KrFakeNetworkManager.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace kr::wifi::test {

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kSettingsConnection = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QVariant path(const QString& p) { return QVariant::fromValue(QDBusObjectPath(p.isEmpty() ? QStringLiteral("/") : p)); }

QVariant paths(const QStringList& list) {
  QList<QDBusObjectPath> out;
  for (const auto& p : list) out << QDBusObjectPath(p);
  return QVariant::fromValue(out);
}

QString pathText(const QVariant& v) { return v.value<QDBusObjectPath>().path(); }

}  // namespace

KrFakeNetwork fakeOpenNetwork(const QByteArray& ssid) {
  KrFakeNetwork n;
  n.ssid = ssid;
  n.settings[QStringLiteral("connection")] = {{QStringLiteral("type"), QStringLiteral("802-11-wireless")}};
  n.settings[QStringLiteral("802-11-wireless")] = {{QStringLiteral("ssid"), ssid}};
  return n;
}

KrFakeNetwork fakeWpa2Network(const QByteArray& ssid, const QString& psk) {
  KrFakeNetwork n = fakeOpenNetwork(ssid);
  n.flags = kFakeApPrivacy;
  n.rsnFlags = kFakeKeyPsk | kFakePairCcmp;
  n.settings[QStringLiteral("802-11-wireless-security")] = {{QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")}};
  n.secrets[QStringLiteral("802-11-wireless-security")] = {{QStringLiteral("psk"), psk}};
  return n;
}

class KrFakeNetworkManager::Object : public QDBusVirtualObject {
 public:
  mutable QMutex mutex;
  // path -> interface -> property -> value
  QMap<QString, QMap<QString, QVariantMap>> objects;
  QMap<QString, KrFakeNetwork> connections;  // by settings path
  QStringList devices;
  int nextId = 1;
  int secretRequests = 0;

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    bus.send(answer(m));
    return true;
  }

 private:
  static QDBusMessage error(const QDBusMessage& m, const char* name) {
    return m.createErrorReply(QString::fromLatin1(name), QStringLiteral("not in the test's NetworkManager"));
  }

  QDBusMessage answer(const QDBusMessage& m) {
    QMutexLocker lock(&mutex);
    const auto object = objects.constFind(m.path());
    const QVariantList args = m.arguments();
    if (object == objects.cend()) return error(m, "org.freedesktop.DBus.Error.UnknownObject");
    if (m.interface() == kProperties && !args.isEmpty()) {
      const auto iface = object->constFind(args[0].toString());
      if (iface == object->cend()) return error(m, "org.freedesktop.DBus.Error.InvalidArgs");
      if (m.member() == QLatin1String("GetAll")) return m.createReply(QVariant::fromValue(*iface));
      if (m.member() == QLatin1String("Get") && args.size() == 2 && iface->contains(args[1].toString()))
        return m.createReply(QVariant::fromValue(QDBusVariant(iface->value(args[1].toString()))));
      return error(m, "org.freedesktop.DBus.Error.InvalidArgs");
    }
    if (m.interface() == kSettingsConnection && connections.contains(m.path())) {
      const KrFakeNetwork& n = connections[m.path()];
      if (m.member() == QLatin1String("GetSettings")) {
        if (!n.settingsError.isEmpty()) return m.createErrorReply(n.settingsError, QStringLiteral("refused"));
        return m.createReply(QVariant::fromValue(n.settings));
      }
      if (m.member() == QLatin1String("GetSecrets") && args.size() == 1) {
        ++secretRequests;
        if (!n.secretsError.isEmpty()) return m.createErrorReply(n.secretsError, QStringLiteral("refused"));
        KrFakeSettings out;
        const QString name = args[0].toString();
        if (n.secrets.contains(name)) out[name] = n.secrets[name];
        return m.createReply(QVariant::fromValue(out));
      }
    }
    return error(m, "org.freedesktop.DBus.Error.UnknownMethod");
  }
};

struct KrFakeNetworkManager::Thread {
  QThread thread;
};

KrFakeNetworkManager::KrFakeNetworkManager(const QString& service)
    : object_(std::make_unique<Object>()), thread_(std::make_unique<Thread>()) {
  static std::atomic<int> instances{0};
  const int n = ++instances;
  service_ = service.isEmpty() ? QStringLiteral("org.krtest.NetworkManager.p%1.n%2").arg(getpid()).arg(n) : service;
  connectionName_ = QStringLiteral("kr-fake-network-manager-%1").arg(n);
  qDBusRegisterMetaType<KrFakeSettings>();
  qDBusRegisterMetaType<QList<QDBusObjectPath>>();

  object_->objects[kRoot][kManager] = {{QStringLiteral("Devices"), paths({})},
                                       {QStringLiteral("PrimaryConnection"), path({})},
                                       {QStringLiteral("State"), 70u}};
  // Registered before the move: the registration gives the object a child,
  // which must be made in the object's thread and then moves with it.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
  if (!bus.isConnected()) return;
  if (!bus.registerVirtualObject(kRoot, object_.get(), QDBusConnection::SubPath)) return;
  thread_->thread.start();
  object_->moveToThread(&thread_->thread);
  running_ = bus.registerService(service_);
}

KrFakeNetworkManager::~KrFakeNetworkManager() {
  {
    QDBusConnection bus(connectionName_);
    if (bus.isConnected()) {
      bus.unregisterService(service_);
      bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    }
  }
  QDBusConnection::disconnectFromBus(connectionName_);
  thread_->thread.quit();
  thread_->thread.wait();
}

bool KrFakeNetworkManager::running() const { return running_; }

bool KrFakeNetworkManager::setOnBus(bool on) {
  QDBusConnection bus(connectionName_);
  if (on == running_) return true;
  const bool done = on ? bus.registerService(service_) : bus.unregisterService(service_);
  if (done) running_ = on;
  return done;
}
QString KrFakeNetworkManager::service() const { return service_; }

int KrFakeNetworkManager::secretRequests() const {
  QMutexLocker lock(&object_->mutex);
  return object_->secretRequests;
}

void KrFakeNetworkManager::announce(const QString& objectPath, const QString& iface, const QVariantMap& changed) {
  QDBusMessage s = QDBusMessage::createSignal(objectPath, kProperties, QStringLiteral("PropertiesChanged"));
  s << iface << changed << QStringList();
  QDBusConnection(connectionName_).send(s);
}

QString KrFakeNetworkManager::addDevice(const QString& interfaceName, uint32_t type, uint32_t state) {
  QString devicePath;
  QVariantMap rootChange;
  {
    QMutexLocker lock(&object_->mutex);
    devicePath = kRoot + QStringLiteral("/Devices/%1").arg(object_->nextId++);
    auto& obj = object_->objects[devicePath];
    obj[kDevice] = {{QStringLiteral("Interface"), interfaceName},
                    {QStringLiteral("DeviceType"), type},
                    {QStringLiteral("State"), state},
                    {QStringLiteral("ActiveConnection"), path({})}};
    if (type == kFakeDeviceWifi) obj[kWireless] = {{QStringLiteral("ActiveAccessPoint"), path({})}};
    object_->devices << devicePath;
    rootChange[QStringLiteral("Devices")] = paths(object_->devices);
    object_->objects[kRoot][kManager][QStringLiteral("Devices")] = rootChange.first();
  }
  QDBusMessage added = QDBusMessage::createSignal(kRoot, kManager, QStringLiteral("DeviceAdded"));
  added << QVariant::fromValue(QDBusObjectPath(devicePath));
  QDBusConnection(connectionName_).send(added);
  announce(kRoot, kManager, rootChange);
  return devicePath;
}

void KrFakeNetworkManager::removeDevice(const QString& devicePath) {
  QVariantMap rootChange;
  {
    QMutexLocker lock(&object_->mutex);
    object_->objects.remove(devicePath);
    object_->devices.removeAll(devicePath);
    rootChange[QStringLiteral("Devices")] = paths(object_->devices);
    object_->objects[kRoot][kManager][QStringLiteral("Devices")] = rootChange.first();
  }
  QDBusMessage removed = QDBusMessage::createSignal(kRoot, kManager, QStringLiteral("DeviceRemoved"));
  removed << QVariant::fromValue(QDBusObjectPath(devicePath));
  QDBusConnection(connectionName_).send(removed);
  announce(kRoot, kManager, rootChange);
}

void KrFakeNetworkManager::join(const QString& devicePath, const KrFakeNetwork& network, bool primary) {
  QVariantMap deviceChange, wirelessChange, rootChange;
  {
    QMutexLocker lock(&object_->mutex);
    const int id = object_->nextId++;
    const QString ap = kRoot + QStringLiteral("/AccessPoint/%1").arg(id);
    const QString active = kRoot + QStringLiteral("/ActiveConnection/%1").arg(id);
    const QString settings = kRoot + QStringLiteral("/Settings/%1").arg(id);
    object_->objects[ap][kAccessPoint] = {{QStringLiteral("Ssid"), network.ssid},
                                          {QStringLiteral("Flags"), network.flags},
                                          {QStringLiteral("WpaFlags"), network.wpaFlags},
                                          {QStringLiteral("RsnFlags"), network.rsnFlags},
                                          {QStringLiteral("Strength"), QVariant::fromValue<uchar>(80)}};
    object_->objects[active][kActive] = {{QStringLiteral("Connection"), path(settings)},
                                         {QStringLiteral("Devices"), paths({devicePath})},
                                         {QStringLiteral("State"), 2u}};
    object_->objects[settings][kSettingsConnection] = {};
    object_->connections[settings] = network;
    deviceChange = {{QStringLiteral("ActiveConnection"), path(active)}, {QStringLiteral("State"), kFakeStateActivated}};
    wirelessChange = {{QStringLiteral("ActiveAccessPoint"), path(ap)}};
    auto& dev = object_->objects[devicePath];
    for (auto it = deviceChange.cbegin(); it != deviceChange.cend(); ++it) dev[kDevice][it.key()] = it.value();
    dev[kWireless][QStringLiteral("ActiveAccessPoint")] = path(ap);
    if (primary) {
      rootChange[QStringLiteral("PrimaryConnection")] = path(active);
      object_->objects[kRoot][kManager][QStringLiteral("PrimaryConnection")] = path(active);
    }
  }
  announce(devicePath, kWireless, wirelessChange);
  announce(devicePath, kDevice, deviceChange);
  if (!rootChange.isEmpty()) announce(kRoot, kManager, rootChange);
}

void KrFakeNetworkManager::leave(const QString& devicePath) {
  QVariantMap deviceChange, rootChange;
  {
    QMutexLocker lock(&object_->mutex);
    auto& dev = object_->objects[devicePath];
    const QString active = pathText(dev[kDevice].value(QStringLiteral("ActiveConnection")));
    deviceChange = {{QStringLiteral("ActiveConnection"), path({})}, {QStringLiteral("State"), kFakeStateDisconnected}};
    for (auto it = deviceChange.cbegin(); it != deviceChange.cend(); ++it) dev[kDevice][it.key()] = it.value();
    dev[kWireless][QStringLiteral("ActiveAccessPoint")] = path({});
    auto& root = object_->objects[kRoot][kManager];
    if (pathText(root.value(QStringLiteral("PrimaryConnection"))) == active) {
      root[QStringLiteral("PrimaryConnection")] = path({});
      rootChange[QStringLiteral("PrimaryConnection")] = path({});
    }
  }
  announce(devicePath, kWireless, {{QStringLiteral("ActiveAccessPoint"), path({})}});
  announce(devicePath, kDevice, deviceChange);
  if (!rootChange.isEmpty()) announce(kRoot, kManager, rootChange);
}

void KrFakeNetworkManager::setPrimary(const QString& devicePath) {
  QVariant active;
  {
    QMutexLocker lock(&object_->mutex);
    active = object_->objects[devicePath][kDevice].value(QStringLiteral("ActiveConnection"));
    object_->objects[kRoot][kManager][QStringLiteral("PrimaryConnection")] = active;
  }
  announce(kRoot, kManager, {{QStringLiteral("PrimaryConnection"), active}});
}

void KrFakeNetworkManager::setProperty(const QString& objectPath, const QString& iface, const QString& name,
                                       const QVariant& value) {
  {
    QMutexLocker lock(&object_->mutex);
    object_->objects[objectPath][iface][name] = value;
  }
  announce(objectPath, iface, {{name, value}});
}

QString KrFakeNetworkManager::accessPointOf(const QString& devicePath) const {
  QMutexLocker lock(&object_->mutex);
  return pathText(object_->objects.value(devicePath).value(kWireless).value(QStringLiteral("ActiveAccessPoint")));
}

}  // namespace kr::wifi::test
