// The logind power source (see KrPowerLogind.h).
#include "KrPowerLogind.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

#include <unistd.h>

#include <mutex>

namespace kr::power {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
// Every call to the bus waits at most this long: a bus or logind that does
// not answer must not hold up the manager's start, a scan or its end.
constexpr int kCallTimeoutMs = 2000;
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// An inhibitor lock: logind keeps it while the descriptor is open.
class Inhibitor {
 public:
  ~Inhibitor() { release(); }
  bool held() const { return fd_ >= 0; }
  bool take(const QString& mode, const QString& why) {
    // A lock already held is kept as it is; the mode and reason of this call are then not used.
    if (held()) return true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("Inhibit"));
    // Inhibit takes what, who, why and mode in that order, so the mode goes last although it is
    // this method's first parameter.
    call << QStringLiteral("sleep") << QStringLiteral("KRMonitor") << why << mode;
    const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) return false;
    // The reply closes its own descriptor when it goes out of scope, so a duplicate is needed to
    // keep the lock past this method. If dup fails it returns -1, which is also the value for "not
    // held".
    fd_ = ::dup(reply.value().fileDescriptor());
    return fd_ >= 0;
  }
  bool release() {
    if (!held()) return false;
    ::close(fd_);
    // Without this a second release, or the destructor, would close the same number again, which
    // by then may belong to another open file.
    fd_ = -1;
    return true;
  }

 private:
  int fd_ = -1;
};

// Receives the bus signals. Qt runs the slots in the thread that created this object, the one that
// called start(), so that thread needs a running event loop.
class LogindReceiver : public QObject {
  Q_OBJECT
 public:
  // Guards the listener and the two inhibitors, which the replies and setSleepBlocked() also
  // reach.
  std::mutex mutex;
  KrPowerListener* listener = nullptr;
  Inhibitor delay;
  Inhibitor block;
  // Empty when the session lookup failed; session switches are then not delivered.
  QString sessionPath;
  // Last known state, taken as true at the start, so the first switch reported is ResignedActive.
  bool active = true;

  // Copies the pointer and drops the lock before the caller uses it. The listener may answer from
  // inside powerMessage() with allowPowerChange(), which takes the same non-recursive mutex and
  // would deadlock if it were still held.
  KrPowerListener* current() {
    std::lock_guard<std::mutex> lock(mutex);
    return listener;
  }

 public slots:
  void prepareForSleep(bool start) {
    KrPowerListener* l = current();
    if (!l) return;
    if (start) {
      // logind sends one signal before sleep, so the can-sleep and will-sleep messages follow each
      // other directly. The argument is 0 because the replies do not use it.
      l->powerMessage(kKrPowerCanSystemSleep, 0);
      l->powerMessage(kKrPowerSystemWillSleep, 0);
    } else {
      l->powerMessage(kKrPowerSystemHasPoweredOn, 0);
      std::lock_guard<std::mutex> lock(mutex);
      // Allowing the sleep gave the delay lock back, so it is taken again after waking; otherwise
      // logind would not wait for the next sleep. If it is still held, nothing changes.
      delay.take(QStringLiteral("delay"), QStringLiteral("Releasing the scanners before sleep"));
    }
  }
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated) {
    // This signal is shared by the interfaces of the object, so changes to others are skipped.
    if (interface != kSession) return;
    bool now = active;
    if (changed.contains(QStringLiteral("Active"))) {
      now = changed.value(QStringLiteral("Active")).toBool();
    } else if (invalidated.contains(QStringLiteral("Active"))) {
      // The signal may only name a property as changed without its value, which then has to be
      // fetched.
      QDBusMessage get = QDBusMessage::createMethodCall(kService, sessionPath, kProperties, QStringLiteral("Get"));
      get << kSession << QStringLiteral("Active");
      const QDBusReply<QDBusVariant> reply = QDBusConnection::systemBus().call(get, QDBus::Block, kCallTimeoutMs);
      // With no answer the last known state stays and nothing is reported.
      if (!reply.isValid()) return;
      now = reply.value().variant().toBool();
    } else {
      return;
    }
    // Only real switches are passed on: a repeated Active=false after ResignedActive ends here.
    if (now == active) return;
    active = now;
    if (KrPowerListener* l = current())
      l->sessionChanged(now ? KrSessionChange::BecameActive : KrSessionChange::ResignedActive);
  }
};

class LogindPowerSource final : public KrPowerSource {
 public:
  ~LogindPowerSource() override { stop(); }

  bool start(KrPowerListener* listener) override {
    if (!listener) return false;
    // A second start replaces the first registration, so signals are not delivered twice.
    stop();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    receiver_ = std::make_unique<LogindReceiver>();
    if (!bus.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), receiver_.get(),
                     SLOT(prepareForSleep(bool)))) {
      // No receiver means "not started" to the other methods, so the replies then fail and stop()
      // has nothing to do.
      receiver_.reset();
      return false;
    }
    QDBusMessage find =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
    // The method expects an unsigned 32-bit number, and Qt picks the D-Bus type from the C++ type;
    // a plain pid_t would be sent as a signed one.
    find << static_cast<uint32_t>(::getpid());
    const QDBusReply<QDBusObjectPath> session = bus.call(find, QDBus::Block, kCallTimeoutMs);
    // A process outside a login session gets an error here. The start still succeeds, with sleep
    // messages only.
    if (session.isValid()) {
      receiver_->sessionPath = session.value().path();
      bus.connect(kService, receiver_->sessionPath, kProperties, QStringLiteral("PropertiesChanged"), receiver_.get(),
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    std::lock_guard<std::mutex> lock(receiver_->mutex);
    // Set after the connections are made; a signal handled before this finds no listener and is
    // dropped.
    receiver_->listener = listener;
    // The result is not checked: without the lock the messages still come, but logind does not
    // wait for the reply.
    receiver_->delay.take(QStringLiteral("delay"), QStringLiteral("Releasing the scanners before sleep"));
    return true;
  }

  void stop() override {
    // Lets start() and the destructor call this whether or not the source is running.
    if (!receiver_) return;
    QDBusConnection bus = QDBusConnection::systemBus();
    bus.disconnect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), receiver_.get(),
                   SLOT(prepareForSleep(bool)));
    if (!receiver_->sessionPath.isEmpty())
      bus.disconnect(kService, receiver_->sessionPath, kProperties, QStringLiteral("PropertiesChanged"),
                     receiver_.get(), SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    // Destroying the receiver closes both inhibitor descriptors, so a stopped source neither
    // delays nor blocks sleep.
    receiver_.reset();
  }

  int allowPowerChange(intptr_t) override {
    if (!receiver_) return kKrPowerReplyFailed;
    std::lock_guard<std::mutex> lock(receiver_->mutex);
    // Without a delay inhibitor logind does not wait for us: nothing to release.
    receiver_->delay.release();
    return 0;
  }

  int cancelPowerChange(intptr_t) override {
    // A sleep logind announces can no longer be refused; the block inhibitor
    // refuses requests while a scan runs.
    return receiver_ ? 0 : kKrPowerReplyFailed;
  }

  void setSleepBlocked(bool blocked) override {
    // Nothing is remembered while stopped: a block asked for before start() has to be asked for
    // again afterwards.
    if (!receiver_) return;
    std::lock_guard<std::mutex> lock(receiver_->mutex);
    if (blocked)
      receiver_->block.take(QStringLiteral("block"), QStringLiteral("A scan is running"));
    else
      receiver_->block.release();
  }

 private:
  std::unique_ptr<LogindReceiver> receiver_;
};

}  // namespace

// Returns nullptr when the bus or logind is absent, which makes defaultPowerSource() fall back to
// the null source. NameHasOwner only asks whether the name is in use and does not start the
// service.
std::shared_ptr<KrPowerSource> makeLogindPowerSource() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return nullptr;
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << kService;
  const QDBusReply<bool> there = bus.call(ask, QDBus::Block, kCallTimeoutMs);
  if (!there.isValid() || !there.value()) return nullptr;
  return std::make_shared<LogindPowerSource>();
}

}  // namespace kr::power

#include "KrPowerLogind.moc"
