// Where the PC Wi-Fi finder sends its broadcast searches: the manager's user
// default "WifiSearchDestination", "ADDRESS:PORT" (a dotted IPv4 address and
// a port 1 to 65535). Without the default the framework's broadcast address
// and search port are used; a value that does not parse is logged and the
// default kept. Tests point it at the simulated scanner on loopback.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class KrSvcPCWIFIDeviceFinder;

struct KRWifiSearchDestination {
  std::string address;
  uint16_t port = 0;
  bool operator==(const KRWifiSearchDestination&) const = default;
};

// The destination a text names, or nullopt when it is not "IPv4:PORT".
std::optional<KRWifiSearchDestination> KRParseWifiSearchDestination(const QString& text);

// Reads the user default and sets the finder's destination (null finder: nothing).
void KRApplyWifiSearchDestination(KrSvcPCWIFIDeviceFinder* finder);
