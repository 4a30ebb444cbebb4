// krprobe wifi current against the tests' NetworkManager on the session bus:
// what it prints for each kind of network, and that no secret is printed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

#include "KrFakeNetworkManager.h"
#include "KrProbeTestSupport.h"

namespace {

using kr::wifi::test::KrFakeNetwork;
using kr::wifi::test::KrFakeNetworkManager;

const QString kSecurity = QStringLiteral("802-11-wireless-security");
const char kPsk[] = "Sup3r-Secret-Psk";
const char kEapPassword[] = "Eap-Secret-Pw";

// The fake's own service name goes on the command line, so the run reads this fake and not a
// NetworkManager that belongs to the machine.
krprobetest::ProbeRun probeCurrent(const KrFakeNetworkManager& fake) {
  return krprobetest::probe({"wifi", "current", "--session-bus", "--service", fake.service().toStdString()});
}

class KrProbeWiFi : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so without a session bus these tests count
  // as skipped, not failed. A variable that is set but empty is treated like one that is not set.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no D-Bus session bus";
  }
};

TEST_F(KrProbeWiFi, PrintsTheCurrentNetworkAndWhetherCredentialsAreStored) {
  const KrFakeNetwork home = kr::wifi::test::fakeWpa2Network("Home", QString::fromLatin1(kPsk));
  // Only the secrets go; the settings still describe a protected network. That is why its row
  // expects "none" and not the "not needed" of the open network.
  KrFakeNetwork notStored = home;
  notStored.secrets.clear();
  KrFakeNetwork refused = home;
  refused.secretsError = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection.PermissionDenied");
  // The bytes are 43 61 66 e9 20 ff 21. Neither e9 before a space nor ff is valid UTF-8, so each
  // turns into U+FFFD (ef bf bd) in the printed name, while the raw name keeps all seven bytes as
  // hex.
  KrFakeNetwork odd = kr::wifi::test::fakeWpa2Network(QByteArray("Caf\xe9 \xff!"), QString::fromLatin1(kPsk));
  // Built from the open network and given SAE by hand, with no secret added, so a protected
  // network without a stored key is covered for WPA3 too.
  KrFakeNetwork sae = kr::wifi::test::fakeOpenNetwork("Modern");
  sae.flags = kr::wifi::test::kFakeApPrivacy;
  sae.rsnFlags = kr::wifi::test::kFakeKeySae;
  sae.settings[kSecurity] = {{QStringLiteral("key-mgmt"), QStringLiteral("sae")}};
  // For 802.1X the password lies in the secrets of the "802-1x" group, not in those of the
  // wireless security group. The identity is an ordinary setting, so it may be printed, and this
  // is the only row that expects a user.
  KrFakeNetwork campus = kr::wifi::test::fakeOpenNetwork("Campus");
  campus.flags = kr::wifi::test::kFakeApPrivacy;
  campus.rsnFlags = kr::wifi::test::kFakeKey8021x;
  campus.settings[kSecurity] = {{QStringLiteral("key-mgmt"), QStringLiteral("wpa-eap")}};
  campus.settings[QStringLiteral("802-1x")] = {{QStringLiteral("identity"), QStringLiteral("alice")}};
  campus.secrets[QStringLiteral("802-1x")] = {{QStringLiteral("password"), QString::fromLatin1(kEapPassword)}};

  const struct {
    const char* label;
    KrFakeNetwork network;
    std::string name, rawName, security, credentials, user;
  } rows[] = {
      {"WPA2 with a stored key", home, "Home", "486f6d65", "4 (WPA2 personal)", "stored", krprobetest::kMissing},
      {"WPA2, nothing stored", notStored, "Home", "486f6d65", "4 (WPA2 personal)", "none", krprobetest::kMissing},
      {"secrets refused", refused, "Home", "486f6d65", "4 (WPA2 personal)",
       "status -25293 (Access to the stored credentials was refused.)", krprobetest::kMissing},
      {"a raw name that is not UTF-8", odd, "Caf\xef\xbf\xbd \xef\xbf\xbd!", "436166e920ff21", "4 (WPA2 personal)", "stored",
       krprobetest::kMissing},
      {"open", kr::wifi::test::fakeOpenNetwork("Lobby"), "Lobby", "4c6f626279", "0 (none)", "not needed",
       krprobetest::kMissing},
      {"WPA3", sae, "Modern", "4d6f6465726e", "11 (WPA3 personal)", "none", krprobetest::kMissing},
      {"802.1X", campus, "Campus", "43616d707573", "9 (WPA2 enterprise)", "stored", "alice"},
  };
  // Each row gets a fake of its own, so neither a device nor a network from one row can show up in
  // the next.
  for (const auto& r : rows) {
    KrFakeNetworkManager fake;
    ASSERT_TRUE(fake.running()) << r.label;
    fake.join(fake.addDevice(QStringLiteral("wlan0")), r.network);
    const krprobetest::ProbeRun p = probeCurrent(fake);
    EXPECT_EQ(p.status, 0) << r.label << "\n" << p.err;
    EXPECT_EQ(p["network:"], "present") << r.label;
    EXPECT_EQ(p["name:"], r.name) << r.label;
    EXPECT_EQ(p["raw name:"], r.rawName) << r.label;
    EXPECT_EQ(p["security:"], r.security) << r.label;
    EXPECT_EQ(p["interface:"], "wlan0") << r.label;
    EXPECT_EQ(p["credentials:"], r.credentials) << r.label;
    EXPECT_EQ(p["user:"], r.user) << r.label;
    // Both secrets are looked for in both streams and for every row, even where the network does
    // not use them. A new row with one of these two secrets needs no check of its own.
    for (const char* secret : {kPsk, kEapPassword}) {
      EXPECT_EQ(p.out.find(secret), std::string::npos) << r.label;
      EXPECT_EQ(p.err.find(secret), std::string::npos) << r.label;
    }
  }
}

// One fake passes through three states, and the order matters: no device, then a device without a
// network, then a joined network whose service leaves the bus. In the second state the interface
// is named although there is no network.
TEST_F(KrProbeWiFi, WithoutANetworkOrWithoutTheServiceThereIsNoNetwork) {
  KrFakeNetworkManager fake;
  ASSERT_TRUE(fake.running());
  krprobetest::ProbeRun p = probeCurrent(fake);
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p["network:"], "none");
  EXPECT_EQ(p["interface:"], "none");
  EXPECT_EQ(p["credentials:"], krprobetest::kMissing);

  fake.addDevice(QStringLiteral("wlan3"));
  p = probeCurrent(fake);
  EXPECT_EQ(p["network:"], "none");
  EXPECT_EQ(p["interface:"], "wlan3");
  EXPECT_EQ(p["name:"], krprobetest::kMissing);

  fake.join(fake.addDevice(QStringLiteral("wlan4")), kr::wifi::test::fakeOpenNetwork("Lobby"));
  // Proves that the network was visible before the service goes away; otherwise the "none" below
  // could have another cause.
  ASSERT_EQ(probeCurrent(fake)["name:"], "Lobby");
  ASSERT_TRUE(fake.setOnBus(false));
  p = probeCurrent(fake);
  // A service that is not there is an answer and not an error, so the exit status stays 0.
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p["network:"], "none");
  EXPECT_EQ(p["interface:"], "none");
}

// Without options the probe reads the system's source as the programs get it;
// the system bus is pointed at the test's bus, where the fake takes the real
// service name. Exit status 0 also says that the source went cleanly with
// the application (sanitizers end a faulty exit with another status).
TEST_F(KrProbeWiFi, WithoutOptionsTheSystemsSourceIsRead) {
  // The probe gets no --service here, so the fake must own the well-known name itself. A bus name
  // has one owner at a time, hence the check that follows.
  KrFakeNetworkManager fake(QStringLiteral("org.freedesktop.NetworkManager"));
  ASSERT_TRUE(fake.running()) << "the name is taken on this session bus";
  fake.join(fake.addDevice(QStringLiteral("wlan0")), kr::wifi::test::fakeWpa2Network("Home", QString::fromLatin1(kPsk)));
  const krprobetest::ProbeRun p = krprobetest::probe(
      {"wifi", "current"}, {{"DBUS_SYSTEM_BUS_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString()}});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p["source:"], "org.freedesktop.NetworkManager on the system bus");
  EXPECT_EQ(p["name:"], "Home");
  EXPECT_EQ(p["security:"], "4 (WPA2 personal)");
  EXPECT_EQ(p["credentials:"], "stored");
  EXPECT_EQ(p.out.find(kPsk), std::string::npos);
}

// A plain TEST without the fixture, so these cases run without a session bus too. The rows are a
// missing subcommand, an unknown one, an option without its value, an empty value and an unknown
// option; each must end with status 2 and leave stdout empty.
TEST(KrProbeWiFiUsage, MalformedCommandsAreUsageErrors) {
  const std::vector<std::vector<std::string>> rows = {
      {"wifi"},
      {"wifi", "networks"},
      {"wifi", "current", "--service"},
      {"wifi", "current", "--service", ""},
      {"wifi", "current", "--bus", "session"},
  };
  for (const auto& args : rows) {
    const krprobetest::ProbeRun p = krprobetest::probe(args);
    EXPECT_EQ(p.status, 2) << args.back();
    EXPECT_EQ(p.out, "") << args.back();
  }
}

}  // namespace
