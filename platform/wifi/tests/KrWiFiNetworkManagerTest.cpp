// The NetworkManager Wi-Fi source against the tests' NetworkManager on the
// session bus, and the security mapping on its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>
#include <memory>

#include "KrFakeNetworkManager.h"
#include "KrWiFiNetworkManager.h"

namespace kr::wifi {
namespace {

using test::KrFakeNetwork;
using test::KrFakeNetworkManager;

const QString kSecurity = QStringLiteral("802-11-wireless-security");
const QString k8021x = QStringLiteral("802-1x");

// Runs the event loop until `pred` holds (true) or 10 s pass (false).
bool settle(const std::function<bool()>& pred) {
  QTimer tick;
  tick.start(10);
  const QDeadlineTimer deadline(10000);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool haveSessionBus() { return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"); }

std::unique_ptr<KrNetworkManagerWiFiSource> sourceFor(const QString& service) {
  return std::make_unique<KrNetworkManagerWiFiSource>(QDBusConnection::sessionBus(), service);
}

// A fake with one Wi-Fi device "wlan0" on `network`, and a source that has
// read it.
struct OneNetwork {
  KrFakeNetworkManager fake;
  QString device;
  std::unique_ptr<KrNetworkManagerWiFiSource> source;

  explicit OneNetwork(const KrFakeNetwork& network) {
    device = fake.addDevice(QStringLiteral("wlan0"));
    fake.join(device, network);
    source = sourceFor(fake.service());
  }
  bool ready() { return fake.running() && source->waitUntilAnswered(10000); }
};

KrFakeNetwork withSecurity(QByteArray ssid, uint32_t wpa, uint32_t rsn, const QString& keyMgmt) {
  KrFakeNetwork n = test::fakeOpenNetwork(ssid);
  n.flags = test::kFakeApPrivacy;
  n.wpaFlags = wpa;
  n.rsnFlags = rsn;
  n.settings[kSecurity] = {{QStringLiteral("key-mgmt"), keyMgmt}};
  return n;
}

KrFakeNetwork enterprise(const QString& identity, const QString& password) {
  KrFakeNetwork n = withSecurity("Campus", 0, test::kFakeKey8021x, QStringLiteral("wpa-eap"));
  if (!identity.isEmpty()) n.settings[k8021x] = {{QStringLiteral("identity"), identity}};
  if (!password.isEmpty()) n.secrets[k8021x] = {{QStringLiteral("password"), password}};
  if (!n.settings.contains(k8021x)) n.settings[k8021x] = {{QStringLiteral("eap"), QStringList{"peap"}}};
  return n;
}

class KrWiFiNetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveSessionBus()) GTEST_SKIP() << "no D-Bus session bus";
  }
};

KrWiFiConnectionSecurity conn(const char* keyMgmt, QStringList proto = {}) {
  return {true, true, QString::fromLatin1(keyMgmt), std::move(proto)};
}

TEST(KrWiFiSecurityKind, FromTheConnectionsKeyManagementElseFromTheAccessPoint) {
  using namespace test;
  const uint32_t P = kFakeApPrivacy, psk = kFakeKeyPsk, eap = kFakeKey8021x;
  const KrWiFiConnectionSecurity open{true, false, {}, {}};
  const KrWiFiConnectionSecurity unread{};
  const KrWiFiConnectionSecurity noKeyMgmt{true, true, {}, {}};
  const struct {
    uint32_t flags, wpa, rsn;
    KrWiFiConnectionSecurity conn;
    int64_t want;
  } rows[] = {
      // The connection's settings decide.
      {0, 0, 0, open, kKrWiFiSecurityNone},
      {P, 0, psk, open, kKrWiFiSecurityNone},
      {P, 0, 0, conn("none"), kKrWiFiSecurityWep},
      {P, psk | kFakePairTkip, 0, conn("wpa-psk"), kKrWiFiSecurityWpaPersonal},
      {P, psk, psk, conn("wpa-psk"), kKrWiFiSecurityWpaPersonalMixed},
      {P, 0, psk | kFakePairCcmp, conn("wpa-psk"), kKrWiFiSecurityWpa2Personal},
      {P, 0, psk | kFakeKeySae, conn("wpa-psk"), kKrWiFiSecurityWpa2Personal},
      {P, kFakePairTkip, kFakePairCcmp, conn("wpa-psk"), kKrWiFiSecurityWpaPersonalMixed},
      {P, 0, 0, conn("wpa-psk", {"rsn"}), kKrWiFiSecurityWpa2Personal},
      {P, 0, 0, conn("wpa-psk", {"wpa", "rsn"}), kKrWiFiSecurityWpaPersonalMixed},
      {P, 0, 0, conn("wpa-psk"), kKrWiFiSecurityUnknown},
      {P, 0, 0, conn("ieee8021x"), kKrWiFiSecurityDynamicWep},
      {P, eap, 0, conn("wpa-eap"), kKrWiFiSecurityWpaEnterprise},
      {P, eap, eap, conn("wpa-eap"), kKrWiFiSecurityWpaEnterpriseMixed},
      {P, 0, eap, conn("wpa-eap"), kKrWiFiSecurityWpa2Enterprise},
      {P, 0, kFakeKeySae, conn("sae"), kKrWiFiSecurityWpa3Personal},
      {P, 0, kFakeKeySuiteB192, conn("wpa-eap-suite-b-192"), kKrWiFiSecurityWpa3Enterprise},
      {P, 0, kFakeKeyOwe, conn("owe"), kKrWiFiSecurityOwe},
      {P, 0, psk, conn("a-kind-not-known-yet"), kKrWiFiSecurityEnterprise},
      // Without settings (or without a key-mgmt), the access point's flags.
      {0, 0, 0, unread, kKrWiFiSecurityNone},
      {P, 0, 0, unread, kKrWiFiSecurityWep},
      {P, psk, 0, unread, kKrWiFiSecurityWpaPersonal},
      {P, psk, psk, unread, kKrWiFiSecurityWpaPersonalMixed},
      {P, 0, psk, unread, kKrWiFiSecurityWpa2Personal},
      {P, 0, psk, noKeyMgmt, kKrWiFiSecurityWpa2Personal},
      {P, eap, 0, unread, kKrWiFiSecurityWpaEnterprise},
      {P, eap, eap, unread, kKrWiFiSecurityWpaEnterpriseMixed},
      {P, 0, eap, unread, kKrWiFiSecurityWpa2Enterprise},
      {P, 0, kFakeKeySae, unread, kKrWiFiSecurityWpa3Personal},
      {P, 0, kFakeKeySae | psk, unread, kKrWiFiSecurityWpa3Transition},
      {P, 0, kFakeKeySuiteB192 | eap, unread, kKrWiFiSecurityWpa3Enterprise},
      {P, 0, kFakeKeyOwe, unread, kKrWiFiSecurityOwe},
      {P, 0, kFakePairCcmp, unread, kKrWiFiSecurityUnknown},
  };
  int i = 0;
  for (const auto& r : rows) {
    EXPECT_EQ(securityKind(r.flags, r.wpa, r.rsn, r.conn), r.want)
        << "row " << i << " key-mgmt '" << r.conn.keyMgmt.toStdString() << "'";
    ++i;
  }
}

TEST_F(KrWiFiNetworkManagerTest, ReportsNoNetworkUntilAnsweredThenTheJoinedNetwork) {
  KrFakeNetworkManager fake;
  ASSERT_TRUE(fake.running());
  fake.join(fake.addDevice(QStringLiteral("wlan0")), test::fakeWpa2Network("Home", QStringLiteral("pa55-Home")));
  auto source = sourceFor(fake.service());
  // No event has been handled yet: nothing is known.
  EXPECT_FALSE(source->answered());
  EXPECT_FALSE(source->current().present);

  ASSERT_TRUE(source->waitUntilAnswered(10000));
  const KrWiFiNetwork n = source->current();
  EXPECT_TRUE(n.present);
  EXPECT_EQ(n.ssid, QStringLiteral("Home"));
  EXPECT_EQ(n.ssidData, QByteArray("Home"));
  EXPECT_EQ(n.security, kKrWiFiSecurityWpa2Personal);
  EXPECT_EQ(n.interfaceName, QStringLiteral("wlan0"));
}

// Each kind of network as the source reads it over the bus.
TEST_F(KrWiFiNetworkManagerTest, ReadsNameAndSecurityOfEachKindOfNetwork) {
  KrFakeNetwork wep = withSecurity("Attic", 0, 0, QStringLiteral("none"));
  KrFakeNetwork unreadable = test::fakeWpa2Network("Locked", QStringLiteral("x"));
  unreadable.settingsError = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection.PermissionDenied");
  const QByteArray latin1("Caf\xe9 \xff\x01", 7);
  const struct {
    KrFakeNetwork network;
    QString ssid;
    int64_t security;
  } rows[] = {
      {test::fakeOpenNetwork("Lobby"), QStringLiteral("Lobby"), kKrWiFiSecurityNone},
      // The raw name is kept byte for byte; the text replaces what is not UTF-8.
      {test::fakeWpa2Network(latin1, QStringLiteral("p")), QString::fromUtf16(u"Caf\uFFFD \uFFFD\u0001"),
       kKrWiFiSecurityWpa2Personal},
      {withSecurity("Modern", 0, test::kFakeKeySae, QStringLiteral("sae")), QStringLiteral("Modern"),
       kKrWiFiSecurityWpa3Personal},
      {wep, QStringLiteral("Attic"), kKrWiFiSecurityWep},
      {withSecurity("Shop", test::kFakeKeyPsk, test::kFakeKeyPsk, QStringLiteral("wpa-psk")), QStringLiteral("Shop"),
       kKrWiFiSecurityWpaPersonalMixed},
      {enterprise(QStringLiteral("alice"), QStringLiteral("pw")), QStringLiteral("Campus"),
       kKrWiFiSecurityWpa2Enterprise},
      // Settings refused: the access point's flags still tell WPA2 personal.
      {unreadable, QStringLiteral("Locked"), kKrWiFiSecurityWpa2Personal},
  };
  for (const auto& r : rows) {
    OneNetwork one(r.network);
    ASSERT_TRUE(one.ready()) << r.ssid.toStdString();
    const KrWiFiNetwork n = one.source->current();
    EXPECT_TRUE(n.present) << r.ssid.toStdString();
    EXPECT_EQ(n.ssidData, r.network.ssid) << r.ssid.toStdString();
    EXPECT_EQ(n.ssid, r.ssid);
    EXPECT_EQ(n.security, r.security) << r.ssid.toStdString();
  }
}

TEST_F(KrWiFiNetworkManagerTest, ChoosesTheDefaultWirelessDevice) {
  const struct {
    const char* label;
    std::function<void(KrFakeNetworkManager&)> setUp;
    bool present;
    QString ssid, interfaceName;
  } rows[] = {
      {"no devices", [](KrFakeNetworkManager&) {}, false, {}, {}},
      {"wired only",
       [](KrFakeNetworkManager& f) {
         f.addDevice(QStringLiteral("eth0"), test::kFakeDeviceEthernet, test::kFakeStateActivated);
       },
       false, {}, {}},
      {"wireless, disconnected",
       [](KrFakeNetworkManager& f) {
         f.addDevice(QStringLiteral("eth0"), test::kFakeDeviceEthernet, test::kFakeStateActivated);
         f.addDevice(QStringLiteral("wlan0"));
       },
       false, {}, QStringLiteral("wlan0")},
      {"the primary connection's device",
       [](KrFakeNetworkManager& f) {
         const QString a = f.addDevice(QStringLiteral("wlan0"));
         const QString b = f.addDevice(QStringLiteral("wlan1"));
         f.join(b, test::fakeOpenNetwork("Second"), true);
         f.join(a, test::fakeOpenNetwork("First"), false);
       },
       true, QStringLiteral("Second"), QStringLiteral("wlan1")},
      {"no primary: the first activated one",
       [](KrFakeNetworkManager& f) {
         f.addDevice(QStringLiteral("wlan0"));
         f.join(f.addDevice(QStringLiteral("wlan1")), test::fakeOpenNetwork("Second"), false);
         f.join(f.addDevice(QStringLiteral("wlan2")), test::fakeOpenNetwork("Third"), false);
       },
       true, QStringLiteral("Second"), QStringLiteral("wlan1")},
      {"the primary connection is wired",
       [](KrFakeNetworkManager& f) {
         const QString eth = f.addDevice(QStringLiteral("eth0"), test::kFakeDeviceEthernet);
         f.join(f.addDevice(QStringLiteral("wlan0")), test::fakeOpenNetwork("Cafe"), false);
         f.join(eth, test::fakeOpenNetwork("wired-profile"), true);
       },
       true, QStringLiteral("Cafe"), QStringLiteral("wlan0")},
  };
  for (const auto& r : rows) {
    KrFakeNetworkManager fake;
    ASSERT_TRUE(fake.running());
    r.setUp(fake);
    auto source = sourceFor(fake.service());
    ASSERT_TRUE(source->waitUntilAnswered(10000)) << r.label;
    const KrWiFiNetwork n = source->current();
    EXPECT_EQ(n.present, r.present) << r.label;
    EXPECT_EQ(n.ssid, r.ssid) << r.label;
    EXPECT_EQ(n.interfaceName, r.interfaceName) << r.label;
    if (!r.present) {
      EXPECT_EQ(n.security, kKrWiFiSecurityUnknown) << r.label;
    }
  }
}

TEST_F(KrWiFiNetworkManagerTest, FollowsTheChangeSignals) {
  KrFakeNetworkManager fake;
  ASSERT_TRUE(fake.running());
  const QString wlan0 = fake.addDevice(QStringLiteral("wlan0"));
  fake.join(wlan0, test::fakeWpa2Network("Home", QStringLiteral("h")));
  auto source = sourceFor(fake.service());
  ASSERT_TRUE(source->waitUntilAnswered(10000));
  ASSERT_EQ(source->current().ssid, QStringLiteral("Home"));

  const auto is = [&](const char* ssid, int64_t security) {
    return [&source, ssid, security] {
      const KrWiFiNetwork n = source->current();
      return n.present && n.ssidData == ssid && n.security == security;
    };
  };
  // Another network joined.
  fake.join(wlan0, withSecurity("Office", test::kFakeKeyPsk, test::kFakeKeyPsk, QStringLiteral("wpa-psk")));
  EXPECT_TRUE(settle(is("Office", kKrWiFiSecurityWpaPersonalMixed)));
  // The access point's own properties change.
  fake.setProperty(fake.accessPointOf(wlan0), QStringLiteral("org.freedesktop.NetworkManager.AccessPoint"),
                   QStringLiteral("Ssid"), QByteArray("Office-2"));
  EXPECT_TRUE(settle(is("Office-2", kKrWiFiSecurityWpaPersonalMixed)));
  // The network left: the interface stays, the network goes.
  fake.leave(wlan0);
  EXPECT_TRUE(settle([&] { return !source->current().present; }));
  EXPECT_EQ(source->current().interfaceName, QStringLiteral("wlan0"));
  EXPECT_EQ(source->current().security, kKrWiFiSecurityUnknown);
  // The device removed, another one added and joined.
  fake.removeDevice(wlan0);
  EXPECT_TRUE(settle([&] { return source->current().interfaceName.isEmpty(); }));
  fake.join(fake.addDevice(QStringLiteral("wlan7")), test::fakeOpenNetwork("Garden"));
  EXPECT_TRUE(settle(is("Garden", kKrWiFiSecurityNone)));
  EXPECT_EQ(source->current().interfaceName, QStringLiteral("wlan7"));
}

TEST_F(KrWiFiNetworkManagerTest, LooksUpTheStoredSecretsOfTheCurrentNetwork) {
  KrFakeNetwork psk = test::fakeWpa2Network("Home", QStringLiteral("pa55-Home"));
  KrFakeNetwork noPsk = test::fakeWpa2Network("Home", {});
  noPsk.secrets.clear();
  KrFakeNetwork sae = withSecurity("Home", 0, test::kFakeKeySae, QStringLiteral("sae"));
  sae.secrets[kSecurity] = {{QStringLiteral("psk"), QStringLiteral("sae-pass")}};
  KrFakeNetwork wep = withSecurity("Home", 0, 0, QStringLiteral("none"));
  wep.settings[kSecurity][QStringLiteral("wep-tx-keyidx")] = 1u;
  wep.secrets[kSecurity] = {{QStringLiteral("wep-key0"), QStringLiteral("key-zero")},
                            {QStringLiteral("wep-key1"), QStringLiteral("key-one")}};
  KrFakeNetwork refused = psk;
  refused.secretsError = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection.PermissionDenied");
  KrFakeNetwork noSecrets = psk;
  noSecrets.secretsError = QStringLiteral("org.freedesktop.NetworkManager.AgentManager.NoSecrets");
  KrFakeNetwork open = test::fakeOpenNetwork("Home");

  const struct {
    const char* label;
    KrFakeNetwork network;
    bool enterpriseLookup;
    int status;
    QString user, password;
  } rows[] = {
      {"pre-shared key", psk, false, kKrWiFiCredentialsFound, {}, QStringLiteral("pa55-Home")},
      {"pre-shared key not stored", noPsk, false, kKrWiFiCredentialsNotFound, {}, {}},
      {"WPA3 pre-shared key", sae, false, kKrWiFiCredentialsFound, {}, QStringLiteral("sae-pass")},
      {"the WEP key sent with", wep, false, kKrWiFiCredentialsFound, {}, QStringLiteral("key-one")},
      {"secrets refused", refused, false, kKrWiFiCredentialsNoAccess, {}, {}},
      {"no secret agent has them", noSecrets, false, kKrWiFiCredentialsNotFound, {}, {}},
      {"open network", open, false, kKrWiFiCredentialsNotFound, {}, {}},
      {"802.1X", enterprise(QStringLiteral("alice"), QStringLiteral("eap-pass")), true, kKrWiFiCredentialsFound,
       QStringLiteral("alice"), QStringLiteral("eap-pass")},
      {"802.1X without a stored password", enterprise(QStringLiteral("alice"), {}), true, kKrWiFiCredentialsNotFound,
       {}, {}},
      {"802.1X without a user name", enterprise({}, QStringLiteral("eap-pass")), true, kKrWiFiCredentialsNotFound, {},
       {}},
      {"802.1X asked of a personal network", psk, true, kKrWiFiCredentialsNotFound, {}, {}},
      {"personal asked of an 802.1X network", enterprise(QStringLiteral("alice"), QStringLiteral("eap-pass")), false,
       kKrWiFiCredentialsNotFound, {}, {}},
  };
  for (const auto& r : rows) {
    OneNetwork one(r.network);
    ASSERT_TRUE(one.ready()) << r.label;
    const QByteArray ssid = one.source->current().ssidData;
    ASSERT_EQ(ssid, r.network.ssid) << r.label;
    const KrWiFiCredentials c =
        r.enterpriseLookup ? one.source->enterpriseCredentials(ssid) : one.source->personalPassword(ssid);
    EXPECT_EQ(c.status, r.status) << r.label;
    EXPECT_EQ(c.userName, r.user) << r.label;
    EXPECT_EQ(c.password, r.password) << r.label;
  }
}

TEST_F(KrWiFiNetworkManagerTest, AsksNothingForANetworkItIsNotOn) {
  OneNetwork one(test::fakeWpa2Network("Home", QStringLiteral("pa55-Home")));
  ASSERT_TRUE(one.ready());
  EXPECT_EQ(one.source->personalPassword("Neighbour").status, kKrWiFiCredentialsNotFound);
  EXPECT_EQ(one.source->enterpriseCredentials("Neighbour").status, kKrWiFiCredentialsNotFound);
  EXPECT_EQ(one.fake.secretRequests(), 0);
  EXPECT_EQ(one.source->personalPassword("Home").status, kKrWiFiCredentialsFound);
  EXPECT_EQ(one.fake.secretRequests(), 1);
}

TEST_F(KrWiFiNetworkManagerTest, WithoutTheServiceThereIsNoNetworkAndNoCredentials) {
  auto source = sourceFor(QStringLiteral("org.krtest.NetworkManager.nobody.p%1").arg(QCoreApplication::applicationPid()));
  ASSERT_TRUE(source->waitUntilAnswered(10000));
  EXPECT_FALSE(source->current().present);
  EXPECT_TRUE(source->current().interfaceName.isEmpty());
  EXPECT_EQ(source->personalPassword("Home").status, kKrWiFiCredentialsUnavailable);
  EXPECT_EQ(source->enterpriseCredentials("Home").status, kKrWiFiCredentialsUnavailable);
}

TEST_F(KrWiFiNetworkManagerTest, ForgetsTheNetworkWhenTheServiceGoesAndReadsItWhenItComes) {
  OneNetwork one(test::fakeWpa2Network("Home", QStringLiteral("pa55-Home")));
  ASSERT_TRUE(one.ready());
  ASSERT_TRUE(one.source->current().present);

  ASSERT_TRUE(one.fake.setOnBus(false));
  EXPECT_TRUE(settle([&] { return !one.source->current().present; }));
  EXPECT_TRUE(one.source->current().interfaceName.isEmpty());
  EXPECT_EQ(one.source->personalPassword("Home").status, kKrWiFiCredentialsUnavailable);

  ASSERT_TRUE(one.fake.setOnBus(true));
  EXPECT_TRUE(settle([&] { return one.source->current().present; }));
  EXPECT_EQ(one.source->current().ssid, QStringLiteral("Home"));
  EXPECT_EQ(one.source->personalPassword("Home").password, QStringLiteral("pa55-Home"));
}

}  // namespace
}  // namespace kr::wifi
