// The Secret Service backend where no service answers: a bus address that
// points nowhere, and a private bus on which nobody owns the service's name
// (and nothing can be activated), and a service that stops answering. Clear
// statuses, at once or within the time-out, never a hang.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "KrKeychainSecretService.h"
#include "KrTestKeyring.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

using namespace kr::keychain;
using namespace std::chrono_literals;

namespace {

// A private session bus without activation, listening at `dir`/bus.
std::string startPrivateBus(const std::filesystem::path& dir, kr::test::KrTestProcess* bus) {
  const std::string address = "unix:path=" + (dir / "bus").string();
  kr::test::writeFile(dir / "bus.conf",
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>" + address + "</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  if (!bus->start("/usr/bin/dbus-daemon", {"--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"}))
    return {};
  if (!kr::test::waitUntil([&] { return std::filesystem::exists(dir / "bus"); }, 10s)) return {};
  return address;
}

// Set in a forked child: its leak check would miss what only the parent's
// threads hold.
bool g_forkedChild = false;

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
  kr::test::KrTestProcess bus;
  const std::string address = startPrivateBus(kr::test::freshDir("emptybus"), &bus);
  ASSERT_FALSE(address.empty()) << bus.stderrText();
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

extern "C" int __lsan_is_turned_off() { return g_forkedChild ? 1 : 0; }

// The default backend owns a worker thread that a forked child does not have;
// exit() in the child must not wait for it.
TEST(KrKeychainNoService, ForkedChildExitsAtOnceWithTheDefaultBackend) {
  setDefaultKeychain(nullptr);
  ASSERT_NE(defaultKeychain(), nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_forkedChild = true;
    std::exit(0);
  }
  int status = 0;
  pid_t done = 0;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_EQ(done, child) << "the child's exit() hangs";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A service that owns its name and then stops answering: every call ends with
// TimedOut within the time-out, and the backend works again once it answers.
TEST(KrKeychainNoService, ServiceThatStopsAnsweringTimesOut) {
  kr::test::KrTestProcess bus;
  kr::test::KrTestProcess keyring;
  const std::filesystem::path dir = kr::test::freshDir("stoppedbus");
  const std::string address = startPrivateBus(dir, &bus);
  ASSERT_FALSE(address.empty()) << bus.stderrText();
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // The daemon's own home and runtime folders: a keyring daemon of another
  // test (or of the test script) running at the same time is never found or
  // replaced through a shared control socket or keyring file.
  std::map<std::string, std::optional<std::string>> env;
  for (const char* name : {"home", "run", "data"}) {
    std::filesystem::create_directories(dir / name);
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
  }
  env["HOME"] = (dir / "home").string();
  env["XDG_RUNTIME_DIR"] = (dir / "run").string();
  env["XDG_DATA_HOME"] = (dir / "data").string();
  // The shell becomes the daemon (a here-document, not a pipe), so the signals reach it.
  ASSERT_TRUE(keyring.start("/bin/sh", {"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets "
                                                "<<EOF\nkr-test\nEOF\n"},
                            env));
  ASSERT_TRUE(kr::test::waitUntil([&] { return kr::test::secretServiceOnBus(address) || !keyring.running(); }, 20s) &&
              keyring.running())
      << keyring.stderrText();

  auto k = makeSecretServiceKeychain(1s);
  KcAttributes a;
  a.label = a.account = "00:80:92:AB:CD:EF";
  a.description = "d";
  std::vector<KcItem> items;
  ASSERT_EQ(k->add(a, KcSecret(std::string("secret"))), KcStatus::Ok);
  ASSERT_EQ(k->search(a, &items), KcStatus::Ok);
  ASSERT_EQ(items.size(), 1u);

  ASSERT_EQ(kill(keyring.pid(), SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<KcItem> none{KcItem{"x", "", "", ""}};
  EXPECT_EQ(k->search(a, &none), KcStatus::TimedOut);
  EXPECT_TRUE(none.empty());
  KcSecret s(std::string("stale"));
  EXPECT_EQ(k->read(items[0], &s), KcStatus::TimedOut);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(k->update(items[0], a, KcSecret(std::string("other"))), KcStatus::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  ASSERT_EQ(kill(keyring.pid(), SIGCONT), 0);

  EXPECT_EQ(k->read(items[0], &s), KcStatus::Ok);
  EXPECT_FALSE(s.empty());
}
