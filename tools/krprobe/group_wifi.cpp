// krprobe wifi: the computer's current wireless network as the Wi-Fi source
// reads it from NetworkManager, and whether credentials are stored for it.
// Only the outcome of the credential look-up is printed, never the secret.
// wifi search and wifi reserve (the network scanners) are in group_wifi_scanner.cpp.
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QString>

#include <cstdio>
#include <memory>
#include <string>

#include "KrProbe.h"
#include "KrWiFiNetworkManager.h"
#include "KrWiFiSource.h"

// Both declarations must stay outside the unnamed namespace. Inside it they would name different
// functions, local to this file, and the link to group_wifi_scanner.cpp would fail.
int krprobeWifiSearch(const krprobe::Args& a);
int krprobeWifiReserve(const krprobe::Args& a);

namespace {

using namespace kr::wifi;

const char kUsage[] =
    "  wifi current [--session-bus] [--service <name>]     the current wireless network as NetworkManager (on\n"
    "                                                      the system bus, or the session bus; <name> instead\n"
    "                                                      of org.freedesktop.NetworkManager) reports it: name,\n"
    "                                                      raw name (hex), security number, interface, and\n"
    "                                                      whether credentials are stored (never the secret)\n"
    "  wifi search --dest ADDR:PORT [--kind K] [--ip A] [--wait S]\n"
    "                                                      a network-scanner search of kind K (0, 1 at A, 2 at A\n"
    "                                                      and the destination) through the PC Wi-Fi finder to\n"
    "                                                      the search destination; after S seconds (1.5) the\n"
    "                                                      scanners found: \"scanner MAC ip=... port=...\n"
    "                                                      hostid=... status=... ... name=...\", \"found N\"\n"
    "  wifi reserve --dest ADDR:PORT --mac MAC [--hostid HEX] [--wait S]\n"
    "                                                      finds that scanner (kind 0), reserves it with the\n"
    "                                                      password of its keychain item and the host\n"
    "                                                      identifier (16 hex digits; default this computer's),\n"
    "                                                      prints the inquiry's vendor, product and revision\n"
    "                                                      and releases it: \"reserve: 0x...\", \"release: 0x...\"\n";

// How long the first answer may take before the probe gives up.
constexpr int kAnswerTimeoutMs = 10000;

// Display names for the security numbers. A number without a case gives "other", which differs
// from the source's own "unknown". The results are string literals, so callers need not copy or
// free them.
const char* securityName(int64_t s) {
  switch (s) {
    case kKrWiFiSecurityNone: return "none";
    case kKrWiFiSecurityWep: return "WEP";
    case kKrWiFiSecurityWpaPersonal: return "WPA personal";
    case kKrWiFiSecurityWpaPersonalMixed: return "WPA/WPA2 personal";
    case kKrWiFiSecurityWpa2Personal: return "WPA2 personal";
    case kKrWiFiSecurityPersonal: return "personal";
    case kKrWiFiSecurityDynamicWep: return "dynamic WEP";
    case kKrWiFiSecurityWpaEnterprise: return "WPA enterprise";
    case kKrWiFiSecurityWpaEnterpriseMixed: return "WPA/WPA2 enterprise";
    case kKrWiFiSecurityWpa2Enterprise: return "WPA2 enterprise";
    case kKrWiFiSecurityEnterprise: return "another kind";
    case kKrWiFiSecurityWpa3Personal: return "WPA3 personal";
    case kKrWiFiSecurityWpa3Enterprise: return "WPA3 enterprise";
    case kKrWiFiSecurityWpa3Transition: return "WPA2/WPA3 personal";
    case kKrWiFiSecurityOwe: return "opportunistic encryption";
    case kKrWiFiSecurityUnknown: return "unknown";
    default: return "other";
  }
}

// What printCredentials has to do for a network: nothing, one of the two look-ups, or say that the
// kind is not covered.
enum class Lookup { NotNeeded, Personal, Enterprise, NotSupported };

// Must be kept in step with securityName when a security number is added: a number without a case
// here falls to NotSupported, and its credentials are then not looked up.
Lookup lookupFor(int64_t s) {
  switch (s) {
    case kKrWiFiSecurityNone:
    // Opportunistic encryption works without a password, so it is grouped with open networks.
    case kKrWiFiSecurityOwe: return Lookup::NotNeeded;
    case kKrWiFiSecurityWep:
    case kKrWiFiSecurityWpaPersonal:
    case kKrWiFiSecurityWpaPersonalMixed:
    case kKrWiFiSecurityWpa2Personal:
    case kKrWiFiSecurityPersonal:
    case kKrWiFiSecurityWpa3Personal:
    // The mixed WPA2/WPA3 kind still uses one shared password, so it goes with the personal kinds.
    case kKrWiFiSecurityWpa3Transition: return Lookup::Personal;
    // Dynamic WEP gets its keys through a per-user login, unlike plain WEP with its fixed key, so
    // it belongs to the enterprise look-up.
    case kKrWiFiSecurityDynamicWep:
    case kKrWiFiSecurityWpaEnterprise:
    case kKrWiFiSecurityWpaEnterpriseMixed:
    case kKrWiFiSecurityWpa2Enterprise:
    case kKrWiFiSecurityWpa3Enterprise: return Lookup::Enterprise;
    // Covers the unknown kind and also kKrWiFiSecurityEnterprise, which securityName prints as
    // "another kind".
    default: return Lookup::NotSupported;
  }
}

void printCredentials(KrWiFiSource& source, const KrWiFiNetwork& n) {
  const Lookup lookup = lookupFor(n.security);
  // The two cases without a look-up return here, so the credential store is not asked for them.
  if (lookup == Lookup::NotNeeded) {
    std::printf("credentials: not needed\n");
    return;
  }
  if (lookup == Lookup::NotSupported) {
    std::printf("credentials: not looked up (security kind not supported)\n");
    return;
  }
  // The look-up uses the raw name bytes and not the display name. A network name is a byte string
  // that need not be valid text, so converting it could change the key.
  KrWiFiCredentials c =
      lookup == Lookup::Personal ? source.personalPassword(n.ssidData) : source.enterpriseCredentials(n.ssidData);
  // The password is overwritten and emptied before the first print, so what follows has just the
  // status and the user name to work with. Keep these two lines directly after the look-up.
  c.password.fill(QChar(u'\0'));
  c.password.clear();
  if (c.status == kKrWiFiCredentialsFound) {
    std::printf("credentials: stored\n");
    // The user name is optional: it is left out when empty.
    if (!c.userName.isEmpty()) std::printf("user: %s\n", c.userName.toUtf8().constData());
  } else if (c.status == kKrWiFiCredentialsNotFound) {
    std::printf("credentials: none\n");
  } else {
    // Other statuses, such as a failed look-up, are shown with their number and the source's own
    // text, so they are not mistaken for "none".
    std::printf("credentials: status %d (%s)\n", c.status, source.statusText(c.status).toUtf8().constData());
  }
}

// Without options the process-wide source is the system's, as the programs
// get it (NetworkManager on the system bus, or none); with them, one is
// installed for the given bus and service.
int current(bool custom, bool sessionBus, const QString& service) {
  // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
  // locals are declared before it and outlive it.
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const char* busName = sessionBus ? "session" : "system";
  if (custom) {
    const QDBusConnection bus = sessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
    // A bus that cannot be reached is reported as a result, with exit code 0. No source has been
    // installed yet, so there is nothing to remove on this path.
    if (!bus.isConnected()) {
      std::printf("source: none (no %s bus)\nnetwork: none\n", busName);
      return 0;
    }
    // Ownership passes to the process-wide holder. This has to come before the wifiSource() call
    // below, which then returns the new source and not the system's.
    setWiFiSource(std::make_unique<KrNetworkManagerWiFiSource>(bus, service));
  }
  // The work sits in a lambda so that its several returns all come back to one place, where an
  // installed source is removed before `app` is destroyed.
  const int rc = [&] {
    KrWiFiSource& source = wifiSource();
    // Without options the process-wide source may be of another type, which means that there is no
    // NetworkManager to ask. The cast then gives null, and the output is the same as for a missing
    // bus.
    auto* nm = dynamic_cast<KrNetworkManagerWiFiSource*>(&source);
    if (!nm) {
      std::printf("source: none (no %s bus)\nnetwork: none\n", busName);
      return 0;
    }
    // The answers arrive over D-Bus after the source is created, so reading the network at once
    // could show an empty state. Running into the limit of 10000 ms is the one case here that
    // returns 1.
    if (!nm->waitUntilAnswered(kAnswerTimeoutMs)) {
      std::printf("source: %s did not answer\n", service.toUtf8().constData());
      return 1;
    }
    std::printf("source: %s on the %s bus\n", service.toUtf8().constData(), busName);
    const KrWiFiNetwork n = source.current();
    std::printf("network: %s\n", n.present ? "present" : "none");
    if (n.present) {
      std::printf("name: %s\n", n.ssid.toUtf8().constData());
      // The hex form shows the exact bytes even when the name does not print well: "Cafe" gives
      // 43616665.
      std::printf("raw name: %s\n", n.ssidData.toHex().constData());
      std::printf("security: %lld (%s)\n", static_cast<long long>(n.security), securityName(n.security));
    }
    // Printed without a network too, since an interface can exist while it is not connected.
    std::printf("interface: %s\n", n.interfaceName.isEmpty() ? "none" : n.interfaceName.toUtf8().constData());
    if (n.present) printCredentials(source, n);
    return 0;
  }();
  // An installed source goes before the application object: it holds bus
  // connections (the system's own source is dropped with the application).
  if (custom) setWiFiSource(nullptr);
  // `app` is destroyed on this return, after the installed source has gone.
  return rc;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("wifi", "missing subcommand");
  // The subcommand's own name is cut off, so the scanner functions receive just their options.
  if (a[0] == "search") return krprobeWifiSearch(krprobe::Args(a.begin() + 1, a.end()));
  if (a[0] == "reserve") return krprobeWifiReserve(krprobe::Args(a.begin() + 1, a.end()));
  if (a[0] != "current") return krprobe::usageError("wifi", "unknown subcommand '" + a[0] + "'");
  // One argument after "current" is enough to install a separate source. With --session-bus alone,
  // for example, it still uses the default service name.
  bool custom = a.size() > 1;
  bool sessionBus = false;
  QString service = QString::fromLatin1(kKrNetworkManagerService);
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i] == "--session-bus") {
      // Options may come in either order. If --service is repeated, the last name counts.
      sessionBus = true;
    } else if (a[i] == "--service" && i + 1 < a.size() && !a[i + 1].empty()) {
      // The increment steps to the value and also keeps the loop from reading it as an option. A
      // --service that is last or followed by an empty string fails the test above and is reported
      // as an unknown argument.
      service = QString::fromStdString(a[++i]);
    } else {
      return krprobe::usageError("wifi", "unknown argument '" + a[i] + "'");
    }
  }
  return current(custom, sessionBus, service);
}

const krprobe::KrProbeGroup group("wifi", kUsage, run);

}  // namespace
