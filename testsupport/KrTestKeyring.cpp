/*
 * Finds out once per process whether a secret service answers on the session bus and, where
 * allowed, starts a private bus and keyring. ensureTestKeyring() holds g_mutex during the whole
 * check and start, and caches the outcome in g_reason. A started pair of daemons lives in
 * g_session until static destruction stops it.
 */
#include "KrTestKeyring.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace kr::test {
namespace {

// Owns both daemons. The keyring is stopped first because it is a client of the bus. An early
// return from startPrivateSession() also ends here, so a half-started session is not left running.
struct PrivateSession {
  KrTestProcess bus;
  KrTestProcess keyring;
  ~PrivateSession() {
    keyring.stop(SIGTERM, std::chrono::seconds(5));
    bus.stop(SIGTERM, std::chrono::seconds(5));
  }
};

std::mutex g_mutex;
std::unique_ptr<PrivateSession> g_session;
// Empty means success; any other text is the reason for failure.
std::string g_reason = "not started";
bool g_checked = false;

std::string startPrivateSession() {
  auto s = std::make_unique<PrivateSession>();
  const std::filesystem::path dir = freshDir("keyring");
  const std::string address = "unix:path=" + (dir / "bus").string();
  if (!s->bus.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + address}))
    return "cannot start dbus-daemon";
  // The wait ends when the socket appears or the daemon exits, so a crash doesn't use up the ten
  // seconds; the second test of running() tells these outcomes apart.
  if (!waitUntil([&] { return std::filesystem::exists(dir / "bus") || !s->bus.running(); }, std::chrono::seconds(10)) ||
      !s->bus.running())
    return "dbus-daemon did not start: " + s->bus.stderrText();
  // Set before the keyring starts, since the daemon looks up its session bus through this
  // variable.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // The password comes on standard input; --unlock creates and opens the login keyring.
  // A here-document, not a pipe, so that the shell becomes the daemon and stop() reaches it.
  if (!s->keyring.start("/bin/sh", {"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets "
                                          "<<EOF\nkr-test-keyring\nEOF\n"}))
    return "cannot start gnome-keyring-daemon";
  if (!waitUntil([&] { return secretServiceOnBus(address) || !s->keyring.running(); }, std::chrono::seconds(20)) ||
      !s->keyring.running())
    return "gnome-keyring-daemon did not take org.freedesktop.secrets: " + s->keyring.stderrText();
  // Handed to the global only once the service has answered.
  g_session = std::move(s);
  return {};
}

}  // namespace

bool secretServiceOnBus(const std::string& address) {
  std::string addr = address;
  if (addr.empty()) {
    gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!a) return false;
    addr = a;
    g_free(a);
  }
  GError* err = nullptr;
  // Opens a connection of its own instead of GLib's shared one, so it can be closed here without
  // affecting other users of the bus.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      addr.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!c) {
    g_clear_error(&err);
    return false;
  }
  // NameHasOwner only reports the current owner and does not start the service, so a name that is
  // merely activatable counts as absent.
  GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_clear_error(&err);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  return owned;
}

std::string ensureTestKeyring() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_checked) return g_reason;
  // Set before the attempt, so a failure is remembered too and later calls return the same reason
  // without starting daemons again.
  g_checked = true;
  if (secretServiceOnBus()) {
    g_reason.clear();
    return g_reason;
  }
  const char* mode = std::getenv("KR_TEST_KEYRING");
  // In this mode the surrounding script has to supply the service, so its absence is reported
  // instead of being covered by a private one.
  if (mode && std::string(mode) == "required") {
    g_reason = "no secret service (org.freedesktop.secrets) on the session bus that scripts/test.sh started";
    return g_reason;
  }
  g_reason = startPrivateSession();
  if (!g_reason.empty()) g_reason = "no secret service, and a private one could not be started: " + g_reason;
  return g_reason;
}

// With process id 4660 (0x1234) the text starts "0a:34:" and four random bytes follow. It is 17
// characters long, well within the buffer.
std::string freshKeychainIdentity() {
  std::random_device rd;
  char buf[32];
  std::snprintf(buf, sizeof buf, "0a:%02x:%02x:%02x:%02x:%02x", getpid() & 0xFF, rd() & 0xFF, rd() & 0xFF,
                rd() & 0xFF, rd() & 0xFF);
  return buf;
}

}  // namespace kr::test
