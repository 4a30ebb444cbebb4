// The scanner's network-setup side: session and host-identifier commands,
// the request and reply frames of "SETUP NET CMD   " and every opcode's
// record, laid out from the wire format (little-endian integers, NUL-padded
// texts, reserved bytes zero). Control lines are in SimNetSetupControl.cpp.
#include "SimNetSetup.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "SimNetSetupWire.h"

#ifndef KR_SIM_SCANNER_PASSWORD
#error "KR_SIM_SCANNER_PASSWORD (the scanner password at start) comes from the build settings"
#endif

namespace krsim {
namespace {

using namespace netwire;

// Reply status bytes.
constexpr uint8_t kFinished = 0x00, kWorking = 0x01, kFailed = 0x80, kNoSession = 0x83;
// Result codes of the scanner.
constexpr uint32_t kBadRequest = 16;        // a value it cannot take, or an opcode it does not know
constexpr uint32_t kNoSuchFile = 18;        // the file opcode 5 names is not there
constexpr uint32_t kNotUploaded = 32;       // a certificate registered before its upload completed
constexpr uint32_t kBadFilePassword = 33;   // the certificate's password does not unscramble
constexpr uint32_t kNoAccessPointDiag = 1;  // the diagnosis: no access point joined
constexpr uint32_t kWpsNoAccessPoint = 0x1102;

constexpr uint32_t kDefaultPort = 54220;
// The sizes belong together: an 8-byte head and 31 entries of 16 bytes make 8 + 496 = 504, so a
// full list just fits the reply.
constexpr size_t kHostIdData = 504, kHostEntries = 31;
// Serves both as the largest read of opcode 2 and as the fixed payload length of opcode 5.
constexpr size_t kConfigMost = 4080;
constexpr uint64_t kWpsPolls = 2;  // a WPS attempt runs for this many reads of its outcome
constexpr size_t kHistoryMost = 1000;
constexpr size_t kCertificateMost = 1u << 20;
const char kFirmwareFile[] = "/tmp/scanner/app/eeprom_info.ini";

// How a request's size field relates to its payload. Read names a fixed reply size and sends
// nothing, ReadSized lets the computer choose the size, Send carries exactly the listed bytes,
// Plain has neither, and File carries a padded path whose real length is the size field.
enum class Form { Read, ReadSized, Send, Plain, File };
struct OpcodeForm {
  uint32_t opcode;
  Form form;
  uint32_t size;  // Read: the size field; Send: the payload size
};
// How each opcode's request is framed (the size field and the payload).
constexpr OpcodeForm kForms[] = {
    {1, Form::Read, 0},          {2, Form::ReadSized, 0},     {3, Form::Read, 1928},      {4, Form::Read, 584},
    {5, Form::File, 0},          {6, Form::Read, 1928},       {7, Form::Read, 560},       {8, Form::Send, 106},
    {9, Form::Send, 16},         {10, Form::Read, 16},        {0x1002, Form::Send, 136},  {0x1003, Form::Send, 140},
    {0x1004, Form::Plain, 0},    {0x1005, Form::Send, 8},     {0x1006, Form::Send, 248},  {0x1007, Form::Plain, 0},
    {0x1008, Form::Plain, 0},    {0x1009, Form::Plain, 0},    {0x100A, Form::Send, 516},  {0x100B, Form::Send, 4080},
    {0x100C, Form::Send, 296},   {0x100D, Form::Send, 880},   {0x100E, Form::Send, 102},
};

// Null for an opcode outside the table; setupCommand then checks only that the lengths agree, and
// operate answers with kBadRequest.
const OpcodeForm* formOf(uint32_t opcode) {
  for (const OpcodeForm& f : kForms)
    if (f.opcode == opcode) return &f;
  return nullptr;
}

bool oneOf(const std::string& s, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (s == w) return true;
  return false;
}
bool knownAuth(const std::string& a) {
  return oneOf(a, {"OPEN", "SHARED", "WPA", "WPA2", "MIX", "802.1X", "WPA-E", "WPA2-E", "MIX-E"});
}
bool knownCipher(const std::string& c) { return oneOf(c, {"NONE", "WEP", "TKIP", "AES", "AUTO"}); }
// The part of knownAuth that needs a user login; WPS passes over access points with these.
bool enterpriseAuth(const std::string& a) { return oneOf(a, {"802.1X", "WPA-E", "WPA2-E", "MIX-E"}); }

// inet_pton wants all four decimal parts, so "192.168.1" is refused.
bool dottedQuad(const std::string& s) {
  in_addr a{};
  return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

// The 20-byte head has the status at 0, the opcode at 4, the result at 8 and the data length at
// 16, with the other bytes zero. A reply without data is the head alone.
std::vector<uint8_t> replyFrame(uint8_t status, uint32_t opcode, uint32_t result, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f(20, 0);
  f[0] = status;
  putLE32(f, 4, opcode);
  putLE32(f, 8, result);
  putLE32(f, 16, static_cast<uint32_t>(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

std::string opcodeWord(uint32_t opcode) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%x", opcode);
  return t;
}

}  // namespace

SimNetSetup::SimNetSetup(std::string firmwareRevision)
    : firmwareRevision_(std::move(firmwareRevision)), scannerPassword_(KR_SIM_SCANNER_PASSWORD) {
  // sizeof counts the closing NUL, so 17 stands for 16 characters, the same limit setSystem
  // applies.
  static_assert(sizeof(KR_SIM_SCANNER_PASSWORD) <= 17, "the scanner password has at most 16 characters");
  // The name, the MAC address and the password are set outside resetNetwork, so opcode 0x1008,
  // which calls it too, leaves them as they are.
  resetNetwork();
  name_ = "KorrivanYumboMV";
  mac_ = "02:4B:52:53:49:4D";
  set({"netsetup", "ap", "default"});
}

void SimNetSetup::resetNetwork() {
  // What the scanner's network settings are at start and after 0x1008.
  port_ = kDefaultPort;
  wifi_.reset();
  ipMode_ = 1;
  fixedAddress_ = fixedMask_ = fixedGateway_ = "0.0.0.0";
  hosts_.clear();
  certificates_.clear();
  // The DHCP values are filled in only while they are empty, so an address that was set before
  // survives a reset.
  if (dhcpAddress_.empty()) {
    dhcpAddress_ = "192.168.77.20";
    dhcpMask_ = "255.255.255.0";
    dhcpGateway_ = "192.168.77.1";
  }
}

void SimNetSetup::note(const std::string& what) {
  // At 1000 entries the oldest makes room, which keeps the history bounded over a long run.
  if (history_.size() >= kHistoryMost) history_.erase(history_.begin());
  history_.push_back(what);
}

// Fetches a forced value for the opcode and counts down its uses. With left at 2 it answers twice
// and is then erased; with left at 0 it stays. The value is copied first because erasing ends the
// iterator.
std::optional<uint32_t> SimNetSetup::take(std::map<uint32_t, Override>& table, uint32_t opcode) {
  auto it = table.find(opcode);
  if (it == table.end()) return std::nullopt;
  const uint32_t v = it->second.value;
  if (it->second.left > 0 && --it->second.left == 0) table.erase(it);
  return v;
}

// Has three outcomes: nullopt for a name that is not a setup command, accepted = false for wrong
// parameters, and otherwise a reply. Names are compared with their padding blanks, 16 characters
// in all. A command is noted in the history only after its parameters passed, so refused ones
// leave no entry.
std::optional<NetSetupReply> SimNetSetup::command(const std::string& name, const std::vector<uint8_t>& params) {
  auto reply = [](std::vector<uint8_t> bytes) {
    NetSetupReply r;
    r.bytes = std::move(bytes);
    return r;
  };
  NetSetupReply refused;
  refused.accepted = false;
  if (name == "SETUP NET CMD   ") return setupCommand(params);
  if (name == "SETUP NET START ") {
    if (!params.empty()) return refused;
    note("START");
    // A forced refusal byte wins and leaves the session flag alone. Otherwise the first START
    // takes the session and answers 0, and another one gets 128 until END.
    uint8_t byte = 0;
    if (startRefusal_) byte = *startRefusal_;
    else if (sessionHeld_) byte = 128;  // one session at a time
    else sessionHeld_ = true;
    return reply({byte});
  }
  if (name == "SETUP NET END   ") {
    if (!params.empty()) return refused;
    note("END");
    // Read before the flag is cleared, so END without a session answers 128. The pending request
    // goes as well, and a later poll then reports kFailed.
    const uint8_t byte = sessionHeld_ ? 0 : 128;
    sessionHeld_ = false;
    pending_.reset();
    return reply({byte});
  }
  if (name == "GET HOSTID LEN  ") {
    if (!params.empty()) return refused;
    note("HOSTIDLEN");
    // Big-endian, so 504 goes out as 01 F8. An override changes only the announced length; the
    // data command still sends 504 bytes.
    const uint16_t length = hostIdLength_.value_or(uint16_t(kHostIdData));
    return reply({uint8_t(length >> 8), uint8_t(length), 0, 0});
  }
  if (name == "GET HOSTID DATA ") {
    if (!params.empty()) return refused;
    note("HOSTIDDATA");
    std::vector<uint8_t> d(kHostIdData, 0);
    // The count is in byte 0 and entries start at byte 8, each an identifier followed by its
    // additional identifier, 8 bytes apiece. Unused entries stay zero.
    d[0] = static_cast<uint8_t>(hosts_.size());
    for (size_t i = 0; i < hosts_.size(); ++i) {
      std::copy(hosts_[i].id.begin(), hosts_[i].id.end(), d.begin() + long(8 + 16 * i));
      std::copy(hosts_[i].additional.begin(), hosts_[i].additional.end(), d.begin() + long(16 + 16 * i));
    }
    return reply(std::move(d));
  }
  if (name == "REG HOSTID DATA ") {
    if (params.size() != 16) return refused;
    note("REG");
    HostEntry e;
    std::copy_n(params.begin(), 8, e.id.begin());
    std::copy_n(params.begin() + 8, 8, e.additional.begin());
    // Tested after the command is noted and before the list changes, so a forced refusal shows in
    // the history but registers nothing.
    if (regRefusal_) return reply({*regRefusal_, 0});
    // The computer registered last comes first, so the next read returns it;
    // one registered before moves there with its new additional identifier.
    auto known = std::find_if(hosts_.begin(), hosts_.end(), [&](const HostEntry& h) { return h.id == e.id; });
    // Kept in a flag because erasing invalidates the iterator, and the answer needs it afterwards:
    // 128 for a known computer, 0 for a new one. The known entry is removed before the insert, so
    // it can register again even when all 31 places are taken, where a new one gets 255.
    const bool again = known != hosts_.end();
    if (again) hosts_.erase(known);
    else if (hosts_.size() >= kHostEntries) return reply({255, 0});
    hosts_.insert(hosts_.begin(), e);
    return reply({uint8_t(again ? 128 : 0), 0});
  }
  if (name == "CLR HOSTID ADATA") {
    if (!params.empty()) return refused;
    note("CLR");
    // The computers stay registered in their order; only their additional identifiers are zeroed.
    for (HostEntry& h : hosts_) h.additional.fill(0);
    return reply({0, 0});
  }
  return std::nullopt;
}

// Checks the frame and stores the request without carrying it out; the work happens in a later
// poll. A new request replaces one still pending, and a refused frame leaves the pending one
// untouched.
NetSetupReply SimNetSetup::setupCommand(const std::vector<uint8_t>& params) {
  // After the name: request length (16 bits, big-endian), 2 reserved bytes,
  // then the operation head (opcode, reserved, offset, size) and the payload.
  NetSetupReply refused;
  refused.accepted = false;
  // The 4 bytes of length and reserve and the 16-byte operation head are needed for the fixed
  // reads below.
  if (params.size() < 20) return refused;
  // Counts the operation head and the payload but not its own four bytes: opcode 9 with its
  // 16-byte payload gives 32.
  const uint32_t requestLength = (uint32_t(params[0]) << 8) | params[1];
  const uint32_t opcode = le32At(params, 4), size = le32At(params, 16);
  // Reserved bytes and the offset must be zero, so a transfer cannot start in the middle.
  if (params[2] || params[3] || le32At(params, 8) || le32At(params, 12)) return refused;
  std::vector<uint8_t> payload(params.begin() + 20, params.end());
  bool framed = true;
  if (const OpcodeForm* f = formOf(opcode)) {
    switch (f->form) {
      case Form::Read: framed = payload.empty() && requestLength == 16 && size == f->size; break;
      case Form::ReadSized: framed = payload.empty() && requestLength == 16 && size >= 1 && size <= kConfigMost; break;
      case Form::Send: framed = payload.size() == f->size && size == f->size && requestLength == 16 + size; break;
      case Form::Plain: framed = payload.empty() && requestLength == 16 && size == 0; break;
      case Form::File:  // the path, sent in a zero-filled 4080-byte payload
        framed = payload.size() == kConfigMost && size >= 1 && size <= kConfigMost && requestLength == 16 + size;
        // Cuts the zero fill, leaving the path's own bytes for the comparison in operate.
        if (framed) payload.resize(size);
        break;
    }
  } else {
    // An unknown opcode with consistent lengths is accepted here, so the computer learns of it
    // from the polled result code and not from a refused command.
    framed = requestLength == 16 + payload.size() && size == payload.size();
  }
  if (!framed) return refused;
  note(opcodeWord(opcode));
  Pending p;
  p.opcode = opcode;
  p.size = size;
  p.payload = std::move(payload);
  if (!sessionHeld_) {
    // The answer is settled now, so polls return kNoSession at once and a session started later
    // does not revive the request.
    p.finished = replyFrame(kNoSession, opcode, 0, {});
  } else {
    p.busyAlways = busyAlways_;
    p.busyLeft = busyPolls_;
    // Raises the busy count to at least 2 for the WPS opcodes; a larger busyPolls_, say 5, is
    // kept.
    if (opcode == 0x1004 || opcode == 0x1005) p.busyLeft = std::max(p.busyLeft, kWpsPolls);
  }
  pending_ = std::move(p);
  lastPolls_ = 0;
  NetSetupReply r;
  r.polled = true;
  return r;
}

// Drives the pending request. Busy polls answer kWorking, the first one after them runs finish,
// and its frame is stored. Later polls return that same frame, so a setting is applied once and
// counted overrides are used up once, however often the computer reads.
std::vector<uint8_t> SimNetSetup::poll() {
  if (!pending_) return replyFrame(kFailed, 0, 0, {});
  Pending& p = *pending_;
  lastPolls_ = ++p.polls;
  if (!p.finished) {
    // With busyLeft at 2, polls one and two say working and the third finishes. busyAlways goes on
    // until END or a new request drops this one.
    if (p.busyAlways || p.busyLeft > 0) {
      if (p.busyLeft > 0) --p.busyLeft;
      return replyFrame(kWorking, p.opcode, 0, {});
    }
    p.finished = finish(p);
  }
  return *p.finished;
}

// Forced outcomes come before the work: a forced status or result is returned without calling
// operate, so even a forced result of 0 changes no setting. A forced status returns first and
// leaves a forced result for the same opcode uncounted.
std::vector<uint8_t> SimNetSetup::finish(const Pending& p) {
  if (auto status = take(statuses_, p.opcode)) return replyFrame(uint8_t(*status), p.opcode, 0, {});
  if (auto result = take(results_, p.opcode)) return replyFrame(kFinished, p.opcode, *result, {});
  std::vector<uint8_t> data;
  const uint32_t result = operate(p, data);
  // A failing result carries no data, whatever operate had filled in.
  if (result) data.clear();
  return replyFrame(kFinished, p.opcode, result, data);
}

// Carries out one opcode. It returns the scanner's result code, 0 for success, and reads leave
// their record in data. Settings go to helpers that check the whole record before storing
// anything.
uint32_t SimNetSetup::operate(const Pending& p, std::vector<uint8_t>& data) {
  // A scanner without a functional version knows none of the 802.1X opcodes.
  const bool dot1x = !versionFails_;
  switch (p.opcode) {
    case 1: {
      data.assign(4, 0);
      // Gives the length of the text that opcode 2 fetches. Both build it anew from the current
      // settings, so a change between the two can alter the length.
      putLE32(data, 0, static_cast<uint32_t>(configText().size()));
      return 0;
    }
    case 2: {
      const std::string text = configText();
      // Cut to the size asked for; a shorter text is sent at its own length, without padding.
      data.assign(text.begin(), text.begin() + long(std::min<size_t>(text.size(), p.size)));
      return 0;
    }
    case 3: data = apList(); return 0;
    case 4: data = scannerInfo(); return 0;
    case 5: {
      // Only this exact path exists, and any other gets kNoSuchFile.
      if (textAt(p.payload, 0, p.payload.size()) != kFirmwareFile) return kNoSuchFile;
      const std::string text = "[EEPROM]\nMAIN_VAR=" + firmwareRevision_ + "\n";
      data.assign(text.begin(), text.end());
      return 0;
    }
    case 6:
      if (!dot1x) return kBadRequest;
      data = apList();
      return 0;
    case 7:
      if (!dot1x) return kBadRequest;
      data = scannerInfoEnterprise();
      return 0;
    case 8: return dot1x ? certificateDetail(p.payload, data) : kBadRequest;
    case 9: return dot1x ? certificateList(p.payload, data) : kBadRequest;
    case 10:
      if (versionFails_) return kBadRequest;
      data.assign(16, 0);
      putText(data, 0, 16, version_);
      return 0;
    case 0x1002: return setSystem(p.payload);
    case 0x1003: return setIp(p.payload);
    case 0x1004:
    case 0x1005: {
      // WPS joins the first personal network in reach, without a key.
      if (p.opcode == 0x1005 &&
          !std::all_of(p.payload.begin(), p.payload.end(), [](uint8_t c) { return c >= '0' && c <= '9'; }))
        return kBadRequest;
      auto ap = std::find_if(aps_.begin(), aps_.end(), [](const AccessPoint& a) { return !enterpriseAuth(a.auth); });
      if (ap == aps_.end()) return kWpsNoAccessPoint;
      // Starts from an empty setting, so a key or login from the earlier one is not carried over.
      WifiSetting w;
      w.ssid = ap->ssid;
      w.auth = ap->auth;
      w.cipher = ap->cipher;
      wifi_ = w;
      return 0;
    }
    case 0x1006: return setWifi(p.payload);
    case 0x1007: return 0;
    case 0x1008: resetNetwork(); return 0;
    // The diagnosis looks at joined() alone: an address that is still pending does not make it
    // fail.
    case 0x1009: return joined() ? 0 : kNoAccessPointDiag;
    case 0x100A: {
      // Read as 32 bits and checked before it is stored, so 65536 is refused and not cut to 0.
      const uint32_t port = le32At(p.payload, 0);
      if (port == 0 || port > 0xffff) return kBadRequest;
      port_ = port;
      return 0;
    }
    case 0x100B: return dot1x ? uploadCertificate(p.payload) : kBadRequest;
    case 0x100C: return dot1x ? registerCertificate(p.payload) : kBadRequest;
    case 0x100D: return dot1x ? setWifiEnterprise(p.payload) : kBadRequest;
    case 0x100E: {
      if (!dot1x) return kBadRequest;
      // The name alone selects the certificate, whether it is registered or only partly uploaded.
      auto it = certificates_.find(textAt(p.payload, 4, 33));
      if (it == certificates_.end()) return kBadRequest;
      certificates_.erase(it);
      return 0;
    }
    default: return kBadRequest;
  }
}

uint32_t SimNetSetup::setWifi(const std::vector<uint8_t>& b) {
  // tag_sys_wifi_base_st: SSID 0 (33), authentication 36 (7), cipher 44 (5), key 52 (193, scrambled).
  WifiSetting w;
  w.ssid = textAt(b, 0, 33);
  w.auth = textAt(b, 36, 7);
  w.cipher = textAt(b, 44, 5);
  const auto key = unscramble(textAt(b, 52, 193));
  // All checks come before wifi_ is assigned, so a refused record leaves the earlier setting in
  // force. A key that cannot be unscrambled counts as a bad request.
  if (w.ssid.empty() || !knownAuth(w.auth) || !knownCipher(w.cipher) || !key) return kBadRequest;
  w.key = *key;
  wifi_ = w;
  return 0;
}

uint32_t SimNetSetup::setWifiEnterprise(const std::vector<uint8_t>& b) {
  // app_sfc_set_eap_st: SSID 0 (33), authentication 33 (7), cipher 40 (5), EAP 45 (5), check 52,
  // phase 2 98 (9), identity 107 (65), password 172 (193), anonymous 365 (65), key 430 (193).
  WifiSetting w;
  // The setting is built in a local value and replaces the old one whole after the checks below,
  // as in setWifi.
  w.enterprise = true;
  w.ssid = textAt(b, 0, 33);
  w.auth = textAt(b, 33, 7);
  w.cipher = textAt(b, 40, 5);
  w.eap = textAt(b, 45, 5);
  w.caCheck = le32At(b, 52);
  w.phase2 = textAt(b, 98, 9);
  w.user = textAt(b, 107, 65);
  w.anonymous = textAt(b, 365, 65);
  const auto password = unscramble(textAt(b, 172, 193)), key = unscramble(textAt(b, 430, 193));
  // The phase 2 method may be empty, but the EAP method must be one of the three. The CA check
  // value is stored without a range check.
  if (w.ssid.empty() || !knownAuth(w.auth) || !knownCipher(w.cipher) || !oneOf(w.eap, {"PEAP", "FAST", "TTLS"}) ||
      !(w.phase2.empty() || oneOf(w.phase2, {"MSCHAPV2", "PAP"})) || !password || !key)
    return kBadRequest;
  w.password = *password;
  w.key = *key;
  wifi_ = w;
  return 0;
}

uint32_t SimNetSetup::setSystem(const std::vector<uint8_t>& b) {
  // tag_sys_scanner_st: name 0 (65), password given 76, password 80 (49, scrambled), show it 132.
  const std::string name = textAt(b, 0, 65);
  const uint32_t given = le32At(b, 76), show = le32At(b, 132);
  std::optional<std::string> password;
  if (given == 1) {
    password = unscramble(textAt(b, 80, 49));
    // Returns before the name is stored, so a bad password leaves the whole record without effect.
    if (!password || password->size() > 16) return kBadRequest;
  }
  // An empty name means no change, so a request can set the password alone.
  if (!name.empty()) name_ = name;
  if (password) scannerPassword_ = *password;  // a setting without one keeps the password
  pwdDisp_ = show;
  return 0;
}

uint32_t SimNetSetup::setIp(const std::vector<uint8_t>& b) {
  // tag_sys_ipv4inf_st at 0: mode (1 DHCP, 0 fixed), address 4, mask 20, gateway 36 (16 each).
  const uint32_t mode = le32At(b, 0);
  // DHCP returns early without looking at the address texts, and fixed values set before stay
  // stored.
  if (mode == 1) {
    ipMode_ = 1;
    return 0;
  }
  const std::string a = textAt(b, 4, 16), m = textAt(b, 20, 16), g = textAt(b, 36, 16);
  // All three texts must be valid before any is stored, so the fixed address, mask and gateway
  // change together.
  if (mode != 0 || !dottedQuad(a) || !dottedQuad(m) || !dottedQuad(g)) return kBadRequest;
  ipMode_ = 0;
  fixedAddress_ = a;
  fixedMask_ = m;
  fixedGateway_ = g;
  return 0;
}

uint32_t SimNetSetup::uploadCertificate(const std::vector<uint8_t>& b) {
  // app_sfc_fsend_st: name 0 (33), total 36, offset 40, chunk size 44, chunk 80 (4000).
  const std::string name = textAt(b, 0, 33);
  const uint32_t total = le32At(b, 36), offset = le32At(b, 40), chunk = le32At(b, 44);
  // The sum is made in 64 bits because in 32 it could wrap: offset 0xFFFFFFFF with a chunk of 1
  // would become 0 and pass as lying within the total.
  if (name.empty() || total == 0 || total > kCertificateMost || chunk == 0 || chunk > 4000 ||
      uint64_t(offset) + chunk > total)
    return kBadRequest;
  if (offset == 0) {
    // A chunk at offset 0 starts over. It replaces any certificate of that name, including a
    // registered one, which must then be registered again.
    certificates_[name] = Certificate{0, total, {}, false};
  } else {
    // The chunks come in order, each where the last one ended.
    auto it = certificates_.find(name);
    // With a total of 9000, the chunks start at 0, 4000 and 8000. Once two are in, 8000 bytes are
    // stored, so a repeat of offset 4000 or a changed total is refused.
    if (it == certificates_.end() || it->second.total != total || it->second.bytes.size() != offset) return kBadRequest;
  }
  Certificate& c = certificates_[name];
  // The chunk starts at byte 80 and has at most 4000 bytes, which ends it at 4080, the payload
  // length that the framing check guarantees.
  c.bytes.insert(c.bytes.end(), b.begin() + 80, b.begin() + 80 + long(chunk));
  return 0;
}

uint32_t SimNetSetup::registerCertificate(const std::vector<uint8_t>& b) {
  // app_sfc_install_st: kind 0 (16 bits), name 8 (33), password 41 (193, scrambled).
  auto it = certificates_.find(textAt(b, 8, 33));
  // Complete means that the stored bytes have reached the announced total. An unknown name gets
  // the same code as an unfinished upload.
  if (it == certificates_.end() || it->second.bytes.size() != it->second.total) return kNotUploaded;
  // The password is tested for unscrambling only; it is neither kept nor tried on the
  // certificate's bytes.
  if (!unscramble(textAt(b, 41, 193))) return kBadFilePassword;
  // The kind is known from registration on. The list and the detail match against it, and kind 1
  // counts as a client certificate in scannerInfoEnterprise.
  it->second.kind = le16At(b, 0);
  it->second.registered = true;
  return 0;
}

uint32_t SimNetSetup::certificateDetail(const std::vector<uint8_t>& b, std::vector<uint8_t>& d) {
  // app_sfc_get_cert_st: kind 0, selector 4, name 8 (33). Reply app_sfc_cert_detail_st (2286).
  const std::string name = textAt(b, 8, 33);
  auto it = certificates_.find(name);
  // The certificate must be registered under the same kind as the one asked for, or the request is
  // bad.
  if (it == certificates_.end() || !it->second.registered || it->second.kind != le16At(b, 0)) return kBadRequest;
  // The detail is a fixed sample and not read from the uploaded bytes; only the subject carries
  // the certificate's name.
  d.assign(2286, 0);
  putLE16(d, 0, 2);  // X.509 version 3
  putText(d, 8, 60, "01");
  putText(d, 68, 33, "sha256WithRSAEncryption");
  putText(d, 101, 1025, "CN=Simulated Test CA");
  putText(d, 1126, 20, "2024-01-01 00:00:00");
  putText(d, 1146, 20, "2034-12-31 23:59:59");
  putText(d, 1166, 1025, "CN=" + name);
  putText(d, 2191, 33, "rsaEncryption");
  return 0;
}

uint32_t SimNetSetup::certificateList(const std::vector<uint8_t>& b, std::vector<uint8_t>& d) {
  // app_sfc_get_cert_lst_st: kind 0. Reply app_sfc_cert_lst_st (3456): count, then 10 rows of 344 bytes.
  const uint16_t kind = le16At(b, 0);
  d.assign(3456, 0);
  uint32_t rows = 0;
  for (const auto& [name, c] : certificates_) {
    if (!c.registered || c.kind != kind || rows == 10) continue;
    // Uses the row number before raising it: the first row starts at 16, the second at 360, and
    // the tenth ends at 16 + 3440 = 3456, the record's end.
    const size_t at = 16 + 344 * rows++;
    putText(d, at, 33, name);
    putText(d, at + 33, 129, "CN=Simulated Test CA");
    putText(d, at + 162, 20, "2034-12-31 23:59:59");
    putText(d, at + 182, 129, "CN=" + name);
  }
  // Written last, when the number of matching rows is known.
  putLE32(d, 0, rows);
  return 0;
}

std::vector<uint8_t> SimNetSetup::apList() const {
  // tag_sys_aplist_st: count, reserved, 32 entries of 60 bytes from offset 8.
  std::vector<uint8_t> d(1928, 0);
  // Entries past the 32nd are left out, since 8 + 60 * 32 = 1928 fills the record.
  const size_t n = std::min<size_t>(aps_.size(), 32);
  putLE32(d, 0, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const size_t at = 8 + 60 * i;
    putText(d, at, 33, aps_[i].ssid);
    putText(d, at + 36, 7, aps_[i].auth);
    putText(d, at + 44, 5, aps_[i].cipher);
    // A negative level keeps its bits: -50 is sent as CE FF FF FF, little-endian.
    putLE32(d, at + 52, uint32_t(aps_[i].level));
    putLE32(d, at + 56, uint32_t(aps_[i].display));
  }
  return d;
}

// Compares the SSID alone, not the authentication or the key. It is worked out afresh on every
// call, so a change to the access point list takes effect at once.
bool SimNetSetup::joined() const {
  return wifi_ && std::any_of(aps_.begin(), aps_.end(), [&](const AccessPoint& a) { return a.ssid == wifi_->ssid; });
}

// Changes state as it reads: each call while joined uses up one of the address-less reads. With
// the count at 2, two reads show zeros and the third shows the address. Reads while not joined
// leave the count alone.
std::array<std::string, 3> SimNetSetup::addressForRead() {
  const std::array<std::string, 3> none = {"0.0.0.0", "0.0.0.0", "0.0.0.0"};
  if (!joined()) return none;
  if (unaddressedReads_ > 0) {  // joined, still waiting for its address
    --unaddressedReads_;
    return none;
  }
  if (ipMode_ == 1) return {dhcpAddress_, dhcpMask_, dhcpGateway_};
  return {fixedAddress_, fixedMask_, fixedGateway_};
}

// Shared by both information records, which put it at different places: at 324 the IPv4 part falls
// on 440, at 304 on 420.
void SimNetSetup::putInterface(std::vector<uint8_t>& d, size_t at) {
  // tag_sys_wifi_detail_st: MAC 0 (18), mode 20 (8), channel 40, level 44, display 48, protocol 56 (17);
  // the joined access point (the last one listed with the setting's SSID) gives the radio values.
  const AccessPoint* ap = nullptr;
  if (wifi_)
    for (const AccessPoint& a : aps_)
      if (a.ssid == wifi_->ssid) ap = &a;
  putText(d, at, 18, mac_);
  putText(d, at + 20, 8, "Managed");
  // Without a matching access point the radio fields stay zero, while the MAC address and the mode
  // are still filled in.
  if (ap) {
    putLE32(d, at + 40, 6);
    putLE32(d, at + 44, uint32_t(ap->level));
    putLE32(d, at + 48, uint32_t(ap->display));
    putText(d, at + 56, 17, "IEEE 802.11bgn");
  }
  // tag_sys_ipv4inf_st 116 bytes on: mode 0, address 4, mask 20, gateway 36.
  const size_t ipAt = at + 116;
  // Called once per record and kept, because each call may use up a waiting read; three separate
  // calls could mix zeros with real values.
  const auto ip = addressForRead();
  putLE32(d, ipAt, ipMode_);
  putText(d, ipAt + 4, 16, ip[0]);
  putText(d, ipAt + 20, 16, ip[1]);
  putText(d, ipAt + 36, 16, ip[2]);
}

std::vector<uint8_t> SimNetSetup::scannerInfo() {
  // tag_sys_dev_dsp_st (584): name 0; Wi-Fi setting 76 (SSID 76, authentication 112,
  // cipher 120, key 128 scrambled); detail 324; IPv4 440; connection status 580.
  std::vector<uint8_t> d(584, 0);
  putText(d, 0, 65, name_);
  // Taken from joined() and not from the address, so the record can say connected while its
  // address is still 0.0.0.0.
  const bool on = joined();
  if (wifi_) {
    putText(d, 76, 33, wifi_->ssid);
    putText(d, 112, 7, wifi_->auth);
    putText(d, 120, 5, wifi_->cipher);
    // The key leaves the scanner scrambled, the form in which setWifi receives it.
    putText(d, 128, 193, scramble(wifi_->key));
  }
  putInterface(d, 324);
  putLE32(d, 580, on ? 1 : 0);
  return d;
}

std::vector<uint8_t> SimNetSetup::scannerInfoEnterprise() {
  // app_sfc_dsp_info_st (560): name 0; connection status 116; client certificate 120;
  // SSID 184, authentication 217, cipher 224, EAP 229, phase 2 234; detail 304; IPv4 420.
  std::vector<uint8_t> d(560, 0);
  putText(d, 0, 65, name_);
  const bool on = joined();
  putLE16(d, 116, on ? 1 : 0);
  // Only a registered certificate of kind 1 counts; an upload without registration does not set
  // the flag.
  const bool client = std::any_of(certificates_.begin(), certificates_.end(),
                                  [](const auto& c) { return c.second.registered && c.second.kind == 1; });
  putLE16(d, 120, client ? 1 : 0);
  // The login, its password and the key are not part of this record.
  if (wifi_) {
    putText(d, 184, 33, wifi_->ssid);
    putText(d, 217, 7, wifi_->auth);
    putText(d, 224, 5, wifi_->cipher);
    putText(d, 229, 5, wifi_->eap);
    putText(d, 234, 9, wifi_->phase2);
  }
  putInterface(d, 304);
  return d;
}

std::string SimNetSetup::configText() const {
  // An override replaces the whole text, and as opcodes 1 and 2 both come through here, the
  // announced length follows it.
  if (configOverride_) return *configOverride_;
  return "ScannerName=" + name_ + "\n" + "PwdMode=" + (scannerPassword_.empty() ? "0" : "1") + "\n" +
         "PwdCode=" + scramble(scannerPassword_) + "\n" + "PwdDisp=" + std::to_string(pwdDisp_) + "\n" +
         "ReadyNotificationPort=" + std::to_string(port_) + "\n" + "MacAddress=" + mac_ + "\n";
}

}  // namespace krsim
