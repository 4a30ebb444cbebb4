// The system's Wi-Fi source: NetworkManager on the system bus where there is
// one, else a source with no wireless network and no stored credentials.
//
// Without a Qt application object, while it closes, or without a system bus,
// the null source is made: D-Bus needs the application's event loop, and
// nothing here may block or crash for want of a network service. A running
// NetworkManager is not asked for here (that would block): the source watches
// for the service and reports no network until it answers.
#include <QCoreApplication>
#include <QDBusConnection>

#include "KrWiFiNetworkManager.h"
#include "KrWiFiSource.h"

namespace kr::wifi {

namespace {

class KrNoWiFiSource : public KrWiFiSource {
 public:
  KrWiFiNetwork current() const override { return {}; }
  KrWiFiCredentials personalPassword(const QByteArray&) override {
    return {kKrWiFiCredentialsUnavailable, {}, {}};
  }
  KrWiFiCredentials enterpriseCredentials(const QByteArray&) override {
    return {kKrWiFiCredentialsUnavailable, {}, {}};
  }
};

const KrWiFiSource* gSystemSource = nullptr;

// Runs while the application object is destroyed: the NetworkManager source
// must go while the bus connections it holds still exist, not among the
// static destructors after them.
void dropSystemSource() {
  auto installed = setWiFiSource(nullptr);
  if (installed.get() != gSystemSource) setWiFiSource(std::move(installed));
  gSystemSource = nullptr;
}

}  // namespace

std::unique_ptr<KrWiFiSource> makeSystemWiFiSource() {
  if (!QCoreApplication::instance() || QCoreApplication::closingDown()) return std::make_unique<KrNoWiFiSource>();
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return std::make_unique<KrNoWiFiSource>();
  auto source = std::make_unique<KrNetworkManagerWiFiSource>(bus);
  if (!gSystemSource) qAddPostRoutine(dropSystemSource);
  gSystemSource = source.get();
  return source;
}

}  // namespace kr::wifi
