// krprobe wifi search and wifi reserve: the network scanners through the PC
// Wi-Fi framework's real finder and connection, in this process. A plain
// source of the wifi group (group_wifi.cpp dispatches to it).
//
// reserve takes the scanner password from the scanner's Wi-Fi password
// keychain item (by its MAC address; no item: no password), as the manager
// does; the password is never printed or taken from the command line.
#include <QString>

#include <string.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRHostId.h"
#include "KRKeychain.h"
#include "KrProbe.h"
#include "KrSvcPCWIFIFrmwk.h"

int krprobeWifiSearch(const krprobe::Args& a);
int krprobeWifiReserve(const krprobe::Args& a);

namespace {

// A search's three sends 0.5 s apart, and their answers on the way.
constexpr double kSendInterval = 0.5;
constexpr int kSendCount = 3;
constexpr double kDefaultWaitSeconds = 1.5;
constexpr double kMaxWaitSeconds = 60;
constexpr uint8_t kKeepAliveSeconds = 30;

struct Options {
  std::string address;
  uint16_t port = 0;
  int32_t kind = 0;
  std::string ip;
  std::string mac;
  std::optional<uint64_t> hostId;
  double wait = kDefaultWaitSeconds;
};

// "A.B.C.D:PORT".
bool parseDestination(const std::string& text, Options* o) {
  const size_t colon = text.rfind(':');
  uint64_t port = 0;
  if (colon == std::string::npos || colon == 0 || !krprobe::parseUnsigned(text.substr(colon + 1), 65535, &port) ||
      port == 0)
    return false;
  o->address = text.substr(0, colon);
  o->port = static_cast<uint16_t>(port);
  return true;
}

// Reads the options `allowed` names ("--dest" is always required); false with `error` set.
bool readOptions(const krprobe::Args& a, const std::vector<std::string>& allowed, Options* o, std::string* error) {
  bool dest = false;
  for (size_t i = 0; i < a.size(); i += 2) {
    const std::string& name = a[i];
    bool known = false;
    for (const std::string& n : allowed) known = known || n == name;
    if (!known) {
      *error = "unknown argument '" + name + "'";
      return false;
    }
    if (i + 1 >= a.size() || a[i + 1].empty()) {
      *error = name + " needs a value";
      return false;
    }
    const std::string& v = a[i + 1];
    uint64_t n = 0;
    if (name == "--dest") {
      if (!parseDestination(v, o)) {
        *error = "--dest takes ADDRESS:PORT";
        return false;
      }
      dest = true;
    } else if (name == "--kind") {
      if (!krprobe::parseUnsigned(v, 2, &n)) {
        *error = "--kind takes 0, 1 or 2";
        return false;
      }
      o->kind = static_cast<int32_t>(n);
    } else if (name == "--ip") {
      o->ip = v;
    } else if (name == "--mac") {
      o->mac = v;
    } else if (name == "--hostid") {
      std::vector<uint8_t> bytes;
      if (v.size() != 16 || !krprobe::parseHex(v, bytes)) {
        *error = "--hostid takes 16 hex digits";
        return false;
      }
      uint64_t id = 0;
      for (uint8_t b : bytes) id = id << 8 | b;
      o->hostId = id;
    } else {  // --wait
      char* end = nullptr;
      o->wait = std::strtod(v.c_str(), &end);
      if (!end || *end || !(o->wait >= 0 && o->wait <= kMaxWaitSeconds)) {
        *error = "--wait takes seconds from 0 to 60";
        return false;
      }
    }
  }
  if (!dest) *error = "--dest ADDRESS:PORT is required";
  return dest;
}

std::string hex16(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(v));
  return b;
}

void printScanner(const KrSvcPCWIFIScannerInfo& s) {
  std::printf("scanner %s ip=%s port=%u hostid=%s status=%d connect=%d hostip=%s product=\"%s\" ifversion=%u "
              "password=%d name=\"%s\"\n",
              s.macAddress.c_str(), s.ip.c_str(), s.port, hex16(s.hostID).c_str(), s.deviceStatus, s.connectStatus1,
              s.hostIPAddress.c_str(), s.productID.c_str(), s.useIFVersion, s.passWordExist, s.name.c_str());
}

// Runs one search and waits for its answers; the finder's result.
int32_t search(KrSvcPCWIFIDeviceFinder& finder, const Options& o, std::vector<KrSvcPCWIFIScannerInfo>* found) {
  finder.setSearchDestination(o.address, o.port);
  const int32_t rc = finder.searchScanner(o.kind, o.ip, kSendInterval, kSendCount, true);
  if (rc != KRSVCPCWIFI_OK) return rc;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.wait));
  finder.cancelSearchScanner();
  return finder.getSearchScanner(found);
}

// The identity fields of a 96-byte INQUIRY answer: bytes [from, from + n), trailing blanks kept.
std::string field(const uint8_t* data, size_t from, size_t n) {
  std::string s(reinterpret_cast<const char*>(data + from), n);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '.';
  return s;
}

}  // namespace

// wifi search --dest ADDR:PORT [--kind K] [--ip A] [--wait S]
int krprobeWifiSearch(const krprobe::Args& a) {
  Options o;
  std::string error;
  if (!readOptions(a, {"--dest", "--kind", "--ip", "--wait"}, &o, &error)) return krprobe::usageError("wifi", error);
  KrSvcPCWIFIDeviceFinder finder;
  std::vector<KrSvcPCWIFIScannerInfo> found;
  const int32_t rc = search(finder, o, &found);
  for (const KrSvcPCWIFIScannerInfo& s : found) printScanner(s);
  std::printf("found %zu\n", found.size());
  std::printf("search: 0x%08x\n", static_cast<uint32_t>(rc));
  return rc == KRSVCPCWIFI_OK ? 0 : 1;
}

// wifi reserve --dest ADDR:PORT --mac MAC [--hostid HEX] [--wait S]
int krprobeWifiReserve(const krprobe::Args& a) {
  Options o;
  std::string error;
  if (!readOptions(a, {"--dest", "--mac", "--hostid", "--wait"}, &o, &error)) return krprobe::usageError("wifi", error);
  if (o.mac.empty()) return krprobe::usageError("wifi", "reserve needs --mac MAC");
  KrSvcPCWIFIDeviceFinder finder;
  std::vector<KrSvcPCWIFIScannerInfo> found;
  if (const int32_t rc = search(finder, o, &found); rc != KRSVCPCWIFI_OK) {
    std::printf("search: 0x%08x\n", static_cast<uint32_t>(rc));
    return 1;
  }
  const KrSvcPCWIFIScannerInfo* scanner = nullptr;
  for (const KrSvcPCWIFIScannerInfo& s : found)
    if (QString::fromStdString(s.macAddress).compare(QString::fromStdString(o.mac), Qt::CaseInsensitive) == 0)
      scanner = &s;
  if (!scanner) {
    std::printf("scanner %s: not found\n", o.mac.c_str());
    return 1;
  }
  printScanner(*scanner);
  std::string password;
  if (const int st = copyScannerPassword(QString::fromStdString(scanner->macAddress), &password); st != 0) {
    std::printf("keychain: %d\n", st);
    return 1;
  }
  const uint64_t hostId = o.hostId ? *o.hostId : getHostId();
  std::printf("hostid %s\n", hex16(hostId).c_str());
  int rc = 1;
  {
    KrSvcPCWIFIFrmwk framework(&finder);
    const int32_t reserved = framework.reserveScanner(*scanner, password, kKeepAliveSeconds, nullptr, hostId);
    if (!password.empty()) explicit_bzero(password.data(), password.size());
    std::printf("reserve: 0x%08x\n", static_cast<uint32_t>(reserved));
    if (reserved == KRSVCPCWIFI_OK) {
      uint8_t inquiry[96] = {};
      int32_t status = 0;
      const int32_t asked = framework.inquiry(0, inquiry, &status);
      std::printf("inquiry: 0x%08x status %d\n", static_cast<uint32_t>(asked), status);
      if (asked == KRSVCPCWIFI_OK)
        std::printf("vendor \"%s\"\nproduct \"%s\"\nrevision \"%s\"\n", field(inquiry, 8, 8).c_str(),
                    field(inquiry, 16, 16).c_str(), field(inquiry, 32, 4).c_str());
      const int32_t released = framework.releaseScanner(false);
      std::printf("release: 0x%08x\n", static_cast<uint32_t>(released));
      rc = asked == KRSVCPCWIFI_OK && released == KRSVCPCWIFI_OK ? 0 : 1;
    }
  }
  return rc;
}
