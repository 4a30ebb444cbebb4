// krprobe netsetup: the scanner's network-setup protocol over USB.
//
// `info` and `enable` run the manager's scan controller as the manager does
// (start-up switches, arrival client, button thread), wait for the edition's
// scanner in slot 1 and call its two Wi-Fi operations: reading the scanner's
// Wi-Fi settings and registered computer, and the whole Wi-Fi scanning setup
// (register this computer, join an access point, set the notification port,
// read back the scanner password and port). The password is printed only
// with --show-password; otherwise its length alone.
//
// `request` opens the scanner through its own controller (as `scsi hwstatus`
// does), sends one "SETUP NET CMD   " request inside a setup session and
// prints the frames sent and received; a data phase that carries a password
// or key is printed as "<redacted>" and its length.
#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QVariantMap>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRNetSetupFrames.h"
#include "KRNetSetupRecords.h"
#include "KRScanController.h"
#include "KRStartupGlobals.h"
#include "KRUIControllerBase.h"
#include "KRUSBProductIDs.h"
#include "KrBundleCore.h"
#include "KrBundleQt.h"
#include "KrProbe.h"

// Opens the edition's scanner as `scsi hwstatus` does and runs `body` under
// its device lock (group_scsi_gorsk.cpp).
int krprobeGorskOnScanner(uint32_t location, uint16_t product, bool showOccupied,
                          const std::function<int(KRDevCtlGorsk&)>& body);

namespace {

namespace ns = kr::netsetup;

const char kUsage[] =
    "  netsetup info [--enable] [--seconds N]   the scan controller's read of the scanner's Wi-Fi settings\n"
    "                                           over USB: waits up to N s (default 10) for a scanner in\n"
    "                                           slot 1, prints \"status=0x..\" and, unless there was no\n"
    "                                           scanner, the record's fields as name=value (scan_name_cz,\n"
    "                                           ap_essid_cz, ap_auth_cz, ap_ciphers_cz, own_mac_addr_cz,\n"
    "                                           addr_cz, netmask_cz, gateway_cz, bWifiSwithOn,\n"
    "                                           szPCMacAddr); --enable reads as the Wi-Fi button does (a\n"
    "                                           scanner without an address is read up to 10 times)\n"
    "  netsetup enable --ssid S --port N --host-mac HEX [options]\n"
    "                                           the whole Wi-Fi scanning setup as the plug-in asks for it:\n"
    "                                           prints \"status=0x..\", \"port=N\" (the scanner's\n"
    "                                           notification port read back) and \"password-length=N\";\n"
    "                                           \"password=...\" only with --show-password. Options:\n"
    "                                           --password KEY (the access point's key), --user ID,\n"
    "                                           --eap-password P, --anonymous ID, --check 0|1 (802.1X),\n"
    "                                           --seconds N (wait for the scanner, default 10)\n"
    "  netsetup request OPCODE [--payload HEX] [--size N] [--location L] [--product P]\n"
    "                                           one \"SETUP NET CMD   \" request inside a setup session\n"
    "                                           on the edition's scanner (default location 0x14100000):\n"
    "                                           prints \"start: rc=.. result=..\", \"sent: len=N data=HEX\",\n"
    "                                           \"received: rc=.. len=N status=.. opcode=.. result=..\n"
    "                                           size=.. data=HEX\" and \"end: rc=.. result=..\"; a data\n"
    "                                           phase carrying a secret shows as \"<redacted> (N bytes)\".\n"
    "                                           --payload is the record of a setting opcode (zero-filled\n"
    "                                           to its size); --size replaces the size field of a read\n"
    "                                           (e.g. the text size for opcode 2). Exit 0 when the\n"
    "                                           scanner finished the request with result 0\n";

// ----- output -----------------------------------------------------------------------------------

std::string hex(const uint8_t* bytes, size_t n) {
  // The high half of a byte comes first, so 0x4F becomes "4f".
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

// A head in hex, then its data phase in hex or, when it is secret, redacted.
std::string phase(const uint8_t* frame, size_t length, size_t headLength, bool secret) {
  // A secret frame no longer than its head has no data phase to hide and is printed whole. With a
  // 12-byte head, a secret frame of 20 bytes prints 12 bytes in hex and then "<redacted> (8
  // bytes)".
  if (!secret || length <= headLength) return hex(frame, length);
  return hex(frame, headLength) + " <redacted> (" + std::to_string(length - headLength) + " bytes)";
}

// The array's size comes from its type, and strnlen stops there, so a field filled to its last
// byte without a terminating zero is still read within its bounds. Passing a plain pointer does
// not compile.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// ----- the scan controller ---------------------------------------------------------------------

void useManagerBundle() {
  // A path that is already set is kept. Otherwise the environment variable decides, with an empty
  // value counted as unset, and then the path fixed at build time.
  if (!kr::bundle::mainBundle().path().empty()) return;
  const char* app = std::getenv("KR_MANAGER_APP");
  kr::bundle::setMainBundlePath(app && *app ? app : KR_PROBE_NETSETUP_MANAGER_APP);
}

// Constructs the scan controller as the manager does, waits up to `seconds`
// for an opened controller in slot 1 and runs `body` on it (also when none
// came: the operations answer that themselves). 1 when construct failed.
template <typename Body>
int withScanController(uint64_t seconds, Body body) {
  // The bundle path has to be set first, because the start-up globals below are built from the
  // main bundle.
  useManagerBundle();
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  KRConstructStartupGlobals(kr::bundle::mainBundleQt());
  int status = 1;
  {
    // The inner block ends the lives of scan and hub before KRReleaseStartupGlobals runs. scan is
    // declared after hub, whose address it is given, so it is destroyed first.
    KRUIControllerBase hub;
    hub.construct();
    KRScanController scan(&hub);
    const int rc = scan.construct();
    // When construct fails, body does not run and status keeps its initial 1; the observer release
    // and the release of the globals still follow.
    if (rc != 0) {
      std::printf("construct: rc=0x%08x\n", static_cast<unsigned>(rc));
    } else {
      // The steady clock does not jump when the system time is set. With 0 seconds the loop below
      // makes no turn and body runs at once.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      // The pointer is tested before it is used, and both conditions are read again on each turn,
      // because the controller can appear while events are processed.
      auto attached = [&scan] { return scan.m_DeviceCtl && scan.m_DeviceCtl->GetDeviceConnectStatus(); };
      // The 20 ms caps one turn, so the deadline is looked at again even when events keep coming.
      // A turn ends earlier when nothing is pending.
      while (!attached() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      status = body(scan);
    }
    // This runs after a failed construct as well as after body, while hub is still alive.
    scan.releaseScanObserver();
  }
  KRReleaseStartupGlobals();
  return status;
}

int info(bool enabling, uint64_t seconds) {
  return withScanController(seconds, [enabling](KRScanController& scan) {
    tag_mavlorin_scannerinfo_st record;
    // Fields that the read does not fill then print as empty text or 0 instead of whatever was on
    // the stack.
    std::memset(&record, 0, sizeof record);
    const int32_t rc = scan.getMavlorinScannerInfo(&record, enabling);
    std::printf("status=0x%08x\n", static_cast<unsigned>(rc));
    // After this one status the record is not printed. Other failures still print it, so a partial
    // read can be seen. The cast compares the same 32 bits, since the constant does not fit in a
    // signed 32-bit integer.
    if (static_cast<uint32_t>(rc) != 0xD0010003u) {
      const tag_scanner_wifiinfo_st& w = record.scannerWifiInfo;
      std::printf("scan_name_cz=%s\nap_essid_cz=%s\nap_auth_cz=%s\nap_ciphers_cz=%s\nown_mac_addr_cz=%s\n"
                  "addr_cz=%s\nnetmask_cz=%s\ngateway_cz=%s\nbWifiSwithOn=%d\nszPCMacAddr=%s\n",
                  fieldText(w.scan_name_cz).c_str(), fieldText(w.ap_essid_cz).c_str(), fieldText(w.ap_auth_cz).c_str(),
                  fieldText(w.ap_ciphers_cz).c_str(), fieldText(w.own_mac_addr_cz).c_str(),
                  fieldText(w.addr_cz).c_str(), fieldText(w.netmask_cz).c_str(), fieldText(w.gateway_cz).c_str(),
                  record.bWifiSwithOn ? 1 : 0, fieldText(record.szPCMacAddr).c_str());
    }
    return rc == 0 ? 0 : 1;
  });
}

// request holds the settings under the keys that setWifiScanningInfo is handed. The port needs its
// own flag because 0 is accepted as a value and so cannot mean "not given".
struct EnableOptions {
  QVariantMap request;
  uint64_t port = 0, seconds = 10;
  bool havePort = false, showPassword = false;
};

int enable(const EnableOptions& o) {
  return withScanController(o.seconds, [&o](KRScanController& scan) {
    // The buffer has room for 16 characters and a terminating zero. It starts zeroed, so if the
    // call writes nothing the length prints as 0 and the text as empty.
    char password[17] = {};
    const int32_t rc = scan.setWifiScanningInfo(o.request, static_cast<int32_t>(o.port), password);
    std::printf("status=0x%08x\n", static_cast<unsigned>(rc));
    if (static_cast<uint32_t>(rc) != 0xD0010003u) {
      // The port is taken from the controller's own record after the call, not from the option, so
      // it can differ from the one asked for.
      std::printf("port=%d\n", static_cast<int>(scan.m_stMavlorinScannerInfo.scannerConnectInfo.nPort));
      std::printf("password-length=%zu\n", strnlen(password, sizeof password));
      if (o.showPassword) std::printf("password=%s\n", password);
    }
    return rc == 0 ? 0 : 1;
  });
}

// ----- one request ---------------------------------------------------------------------------

struct RequestOptions {
  // The numbers are 64 bits wide because parseUnsigned stores into that type. The limits in
  // runRequest (32 bits for opcode and location, 16 for product) are what make the later narrowing
  // casts lossless.
  uint64_t opcode = 0, location = 0x14100000, product = kKRProductIdYumboMV, size = 0;
  bool haveSize = false, havePayload = false;
  std::vector<uint8_t> payload;
};

// The steps are session start, one command, session end. Once the start has succeeded, each path
// reaches SetupNetEnd, so a new early return between the two would leave the session open. op must
// be the table entry of o.opcode, as runRequest arranges.
int sendRequest(KRDevCtlGorsk& ctl, const RequestOptions& o, const ns::OpcodeInfo& op) {
  int result = 0;
  const int start = ctl.SetupNetStart(&result);
  std::printf("start: rc=0x%08x result=%d\n", static_cast<unsigned>(start), result);
  // Both the call's own code and the result it reports must be 0. After a failed start no end is
  // sent.
  if (start != 0 || result != 0) return 1;

  // A setting's record is zero-filled to its size; a read asks for its reply data.
  std::vector<uint8_t> payload;
  uint32_t size = 0;
  if (op.payload) {
    payload = o.payload;
    // With a record size of 40, three given bytes are followed by 37 zeros. runRequest has already
    // refused longer payloads, which resize would cut short. A record size of 0 marks an opcode of
    // variable length, whose payload goes out as given.
    if (op.payloadSize != 0) payload.resize(op.payloadSize, 0);
    // The size field counts the padding too, as it is taken after the resize.
    size = static_cast<uint32_t>(payload.size());
  } else {
    // The size field of a read is the reply data it asks for; the
    // configuration-text size is asked for with size 0.
    const uint32_t asked = op.opcode == ns::kOpGetConfigfileSize ? 0 : op.replyData;
    size = o.haveSize ? static_cast<uint32_t>(o.size) : asked;
  }
  // The buffer is only an upper bound. encodeRequest returns the length it used, or 0 when it
  // could not encode, and just that many bytes are printed and sent.
  std::vector<uint8_t> request(ns::kFirmVersionRequestSize + payload.size());
  const size_t sent = ns::encodeRequest(static_cast<uint32_t>(o.opcode), size,
                                        payload.empty() ? nullptr : payload.data(), request.data(), request.size());
  int status = 1;
  if (sent == 0) {
    std::printf("sent: nothing (the request could not be encoded)\n");
  } else {
    // The frame is printed before it is sent, so it can be seen even when the command fails.
    std::printf("sent: len=%zu data=%s\n", sent,
                phase(request.data(), sent, ns::kRequestHeadSize, op.requestSecret).c_str());
    // The reply buffer starts zeroed and its size depends on the opcode. The length printed below
    // is that of this buffer; what the scanner states is printed apart from it as size.
    std::vector<uint8_t> reply(ns::replyAllocation(static_cast<uint32_t>(o.opcode)));
    const int rc = ctl.SetupNetCmd(reinterpret_cast<char*>(request.data()), static_cast<int>(sent),
                                   reinterpret_cast<char*>(reply.data()), static_cast<int>(reply.size()));
    ns::Reply r;
    // Decoding is tried whatever rc says, so a readable reply to a failed command is still shown.
    // If it cannot be decoded, rc is printed alone and status stays 1.
    if (ns::decodeReply(reply.data(), reply.size(), &r)) {
      std::printf("received: rc=0x%08x len=%zu status=0x%02x opcode=0x%x result=0x%x size=%u data=%s\n",
                  static_cast<unsigned>(rc), reply.size(), r.status, r.opcode, r.result, r.size,
                  phase(reply.data(), reply.size(), ns::kReplyHeadSize, op.replySecret).c_str());
      // Success needs all three: the transfer worked, the scanner reports the request as finished,
      // and its result is 0.
      if (rc == 0 && r.status == ns::kStatusFinished && r.result == 0) status = 0;
    } else {
      std::printf("received: rc=0x%08x\n", static_cast<unsigned>(rc));
    }
  }
  // The outcome of the end is printed but does not change status, which tells about the request
  // alone.
  const int end = ctl.SetupNetEnd(&result);
  std::printf("end: rc=0x%08x result=%d\n", static_cast<unsigned>(end), result);
  return status;
}

// Opens the scanner as the manager does and runs the request in a session.
int request(const RequestOptions& o, const ns::OpcodeInfo& op) {
  return krprobeGorskOnScanner(static_cast<uint32_t>(o.location), static_cast<uint16_t>(o.product), false,
                               [&](KRDevCtlGorsk& ctl) { return sendRequest(ctl, o, op); });
}

// ----- arguments -----------------------------------------------------------------------------

bool isHexText(const std::string& s, size_t maxDigits) {
  // The limit is a maximum: shorter texts, odd digit counts and the empty text pass as well.
  if (s.size() > maxDigits) return false;
  // The cast is needed because isxdigit is undefined for negative values, which a plain char above
  // 0x7F can have.
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

int runInfo(const krprobe::Args& a) {
  bool enabling = false;
  uint64_t seconds = 10;
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i] == "--enable") {
      // The value is parsed inside the condition, and the index moves past it only on success. A
      // missing or bad number therefore ends in the usage error that names the option. The limit
      // of 86400 seconds is one day.
      enabling = true;
    } else if (a[i] == "--seconds" && i + 1 < a.size() && krprobe::parseUnsigned(a[i + 1], 86400, &seconds)) {
      ++i;
    } else {
      return krprobe::usageError("netsetup", "bad option " + a[i]);
    }
  }
  return info(enabling, seconds);
}

int runEnable(const krprobe::Args& a) {
  EnableOptions o;
  bool haveSSID = false, haveHostId = false;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& k = a[i];
    // This is the one option without a value, so it is handled before the code that takes the next
    // argument for the others.
    if (k == "--show-password") {
      o.showPassword = true;
      continue;
    }
    if (i + 1 >= a.size()) return krprobe::usageError("netsetup", "missing value for " + k);
    // The value is consumed before the option name is checked, so an unknown option at the very
    // end is reported as a missing value and elsewhere as a bad option.
    const std::string& v = a[++i];
    const QString text = QString::fromStdString(v);
    uint64_t n = 0;
    if (k == "--ssid") {
      // The map keys are plain strings matched by spelling, so a changed letter here makes another
      // entry without any compile error.
      o.request.insert("Wi-Fi ssid", text);
      haveSSID = true;
    } else if (k == "--host-mac") {
      // The digits are checked but handed on as text, not turned into bytes.
      if (!isHexText(v, 16)) return krprobe::usageError("netsetup", "--host-mac takes up to 16 hex digits");
      o.request.insert("Computer Mac Address", text);
      haveHostId = true;
    } else if (k == "--password") {
      o.request.insert("Wi-Fi Password", text);
    } else if (k == "--user") {
      o.request.insert("Wi-Fi 8021X UserId", text);
    } else if (k == "--eap-password") {
      o.request.insert("Wi-Fi 8021X Password", text);
    } else if (k == "--anonymous") {
      o.request.insert("Wi-Fi 8021X anonymous", text);
    } else if (k == "--check" && krprobe::parseUnsigned(v, 1, &n)) {
      // This entry is stored as an integer, unlike the others, which are strings. A value other
      // than 0 or 1 fails the condition and falls through the chain to the bad-option error.
      o.request.insert("Wi-Fi 8021X check s32", static_cast<int>(n));
    } else if (k == "--port" && krprobe::parseUnsigned(v, 65535, &o.port)) {
      o.havePort = true;
    } else if (k == "--seconds" && krprobe::parseUnsigned(v, 86400, &o.seconds)) {
    } else {
      return krprobe::usageError("netsetup", "bad option " + k);
    }
  }
  // The check waits until the loop is done, since the three required options may come in any
  // order.
  if (!haveSSID || !haveHostId || !o.havePort)
    return krprobe::usageError("netsetup", "enable needs --ssid, --port and --host-mac");
  return enable(o);
}

int runRequest(const krprobe::Args& a) {
  RequestOptions o;
  if (a.size() < 2 || !krprobe::parseUnsigned(a[1], 0xFFFFFFFFull, &o.opcode))
    return krprobe::usageError("netsetup", "request needs an opcode");
  // The entry is looked up before the options are read, and the checks after the loop use it to
  // tell a setting, which has a payload, from a read.
  const ns::OpcodeInfo* op = ns::opcodeInfo(static_cast<uint32_t>(o.opcode));
  if (!op) return krprobe::usageError("netsetup", "unknown opcode " + a[1]);
  for (size_t i = 2; i < a.size(); ++i) {
    const std::string& k = a[i];
    if (i + 1 >= a.size()) return krprobe::usageError("netsetup", "missing value for " + k);
    const std::string& v = a[++i];
    // ok stays false for an unknown option, so bad names and bad values share one error. The
    // chained assignments below set the have-flag and ok from the same parse result.
    bool ok = false;
    if (k == "--payload") ok = o.havePayload = krprobe::parseHex(v, o.payload);
    else if (k == "--size") ok = o.haveSize = krprobe::parseUnsigned(v, ns::kMaxConfigSize, &o.size);
    else if (k == "--location") ok = krprobe::parseUnsigned(v, 0xFFFFFFFFull, &o.location);
    else if (k == "--product") ok = krprobe::parseUnsigned(v, 0xFFFF, &o.product);
    if (!ok) return krprobe::usageError("netsetup", "bad option " + k);
  }
  if (o.havePayload && !op->payload) return krprobe::usageError("netsetup", "this opcode takes no payload");
  if (o.haveSize && op->payload) return krprobe::usageError("netsetup", "--size belongs to a read");
  // This covers records of fixed size; the next check covers those of variable length, which have
  // just the overall limit. With a fixed size of 40, a payload of 41 bytes is refused here, while
  // one of 10 passes and is padded in sendRequest.
  if (op->payload && op->payloadSize != 0 && o.payload.size() > op->payloadSize)
    return krprobe::usageError("netsetup", "the payload is longer than the opcode's record (" +
                                               std::to_string(op->payloadSize) + " bytes)");
  if (op->payload && op->payloadSize == 0 && o.payload.size() > ns::kMaxConfigSize)
    return krprobe::usageError("netsetup", "the payload is too long");
  return request(o, *op);
}

int run(const krprobe::Args& a) {
  // An empty argument list becomes an empty command, which matches nothing and ends in the usage
  // error. The handlers get the whole list, so they start reading at index 1.
  const std::string command = a.empty() ? "" : a[0];
  if (command == "info") return runInfo(a);
  if (command == "enable") return runEnable(a);
  if (command == "request") return runRequest(a);
  return krprobe::usageError("netsetup", "expected info, enable or request");
}

const krprobe::KrProbeGroup kGroup("netsetup", kUsage, &run);

}  // namespace
