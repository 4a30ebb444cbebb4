// The Secret Service backend where no service answers: a bus address that
// points nowhere, and a private bus on which nobody owns the service's name
// (and nothing can be activated). Clear statuses, at once, never a hang.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>

#include "KrKeychainSecretService.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

using namespace kr::keychain;
using namespace std::chrono_literals;

namespace {

void expectNoService(KrKeychain& k) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<KcItem> items{KcItem{"x", "", "", ""}};
  KcAttributes a;
  a.label = a.account = "00:80:92:AB:CD:EF";
  a.description = "d";
  EXPECT_EQ(k.search(a, &items), KcStatus::NoService);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(k.create(a, KcSecret(std::string("secret"))), KcStatus::NoService);
  KcSecret s(std::string("stale"));
  EXPECT_EQ(k.read(KcItem{"/org/freedesktop/secrets/collection/login/1", "", "", ""}, &s), KcStatus::NoService);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(k.updateFirstOrCreate(a, a, KcSecret(std::string("secret"))), KcStatus::NoService);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

}  // namespace

// Runs first: libsecret keeps the first session-bus connection that succeeds.
TEST(KrKeychainNoService, BusAddressPointingNowhere) {
  const std::string nowhere = "unix:path=" + (kr::test::sandboxRoot() / "no-bus-here").string();
  setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
  auto k = makeSecretServiceKeychain(5s);
  expectNoService(*k);
  EXPECT_EQ(osStatus(KcStatus::NoService), -25291);
}

TEST(KrKeychainNoService, EmptyPrivateBus) {
  const auto dir = kr::test::freshDir("emptybus");
  const std::string address = "unix:path=" + (dir / "bus").string();
  kr::test::writeFile(dir / "bus.conf",
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>" + address + "</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  kr::test::KrTestProcess bus;
  ASSERT_TRUE(bus.start("/usr/bin/dbus-daemon", {"--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"}));
  ASSERT_TRUE(kr::test::waitUntil([&] { return std::filesystem::exists(dir / "bus"); }, 10s)) << bus.stderrText();
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  auto k = makeSecretServiceKeychain(5s);
  expectNoService(*k);
}

TEST(KrKeychainNoService, NullBackendAnswersNotSupported) {
  auto k = makeNullKeychain();
  std::vector<KcItem> items;
  EXPECT_EQ(k->search({}, &items), KcStatus::NotSupported);
  EXPECT_EQ(k->create({}, KcSecret()), KcStatus::NotSupported);
  KcSecret s;
  EXPECT_EQ(k->read({}, &s), KcStatus::NotSupported);
  EXPECT_EQ(k->remove({}), KcStatus::NotSupported);
}
