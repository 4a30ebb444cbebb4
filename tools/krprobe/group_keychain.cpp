// krprobe keychain: the manager's Wi-Fi password keychain item from the
// command line. A password is never printed unless --show-password asks, and
// is read from standard input only: an argument would show it to every user
// of the machine in the process list. The items live in the Secret Service of
// the D-Bus session that DBUS_SESSION_BUS_ADDRESS names, as for the manager:
// KR_ROOT does not confine them, so the help says so.
#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

#include "KRKeychain.h"
#include "KrProbe.h"

namespace {

const char kUsage[] =
    "  keychain save <identity>                            savePassword (password: the first line of\n"
    "                                                      standard input); label and account upper-cased\n"
    "  keychain copy <identity> [--show-password]          copyPassword; prints the length only unless\n"
    "                                                      --show-password\n"
    "  keychain find [<name>]                              findWiFiEnableKeychainItemWithUsername (the\n"
    "                                                      label as given; no name: by description)\n"
    "      each prints \"<function>: <status>\" and exits 0 when the status is 0, else 1\n"
    "      The items are those of the session's Secret Service (the D-Bus session bus that\n"
    "      DBUS_SESSION_BUS_ADDRESS names), not of KR_ROOT: without a private session (e.g.\n"
    "      dbus-run-session with its own gnome-keyring, as scripts/test.sh sets up) they are\n"
    "      the user's real keyring items.\n";

int report(const char* function, int status) {
  std::printf("%s: %d\n", function, status);
  return status == 0 ? 0 : 1;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("keychain", "missing subcommand");
  const std::string& cmd = a[0];
  if (cmd == "save") {
    if (a.size() != 2) return krprobe::usageError("keychain", "save takes <identity>");
    std::string password;
    if (!std::getline(std::cin, password)) return krprobe::usageError("keychain", "save: no password on standard input");
    const QString id = QString::fromStdString(a[1]);
    const int st = savePassword(QString::fromStdString(password), id, id);
    std::fill(password.begin(), password.end(), '\0');
    return report("savePassword", st);
  }
  if (cmd == "copy") {
    const bool show = a.size() == 3 && a[2] == "--show-password";
    if (a.size() != 2 && !show) return krprobe::usageError("keychain", "copy takes <identity> [--show-password]");
    const QString id = QString::fromStdString(a[1]);
    QString password;
    const int st = copyPassword(&password, id, id);
    const int rc = report("copyPassword", st);
    if (st == 0) {
      if (show)
        std::printf("password: %s\n", password.toUtf8().constData());
      else
        std::printf("password: <redacted> (%lld characters)\n", static_cast<long long>(password.size()));
    }
    return rc;
  }
  if (cmd == "find") {
    if (a.size() > 2) return krprobe::usageError("keychain", "find takes [<name>]");
    const QString name = a.size() == 2 ? QString::fromStdString(a[1]) : QString();
    return report("findWiFiEnableKeychainItemWithUsername",
                  KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(name));
  }
  return krprobe::usageError("keychain", "unknown subcommand '" + cmd + "'");
}

const krprobe::KrProbeGroup group("keychain", kUsage, run);

}  // namespace
