// Control lines of the scanner's network-setup state (simulator/README.md,
// "Network setup"): `set scanner-password ...`, `set netsetup ...`,
// `get scanner-password`, `get netsetup ...`.
#include <algorithm>
#include <array>

#include "SimAnswer.h"
#include "SimNetSetup.h"
#include "SimNetSetupWire.h"

namespace krsim {
namespace {

// Turns the words of a control line into changes of the simulated scanner's network-setup state,
// and reads that state back as one line of text. set() and get() pick the branch by the leading
// words; settings with a longer syntax go on to helpers that do their own word checks. Replies
// start with "ok" or "error", while nullopt means the line belongs to some other part of the
// simulator. Input is checked before a member is assigned, so a refused line leaves the state as
// it was. Nothing here locks, so the caller must hold the scanner's lock.
std::string joinWords(const std::vector<std::string>& w, size_t from) {
  std::string s;
  for (size_t i = from; i < w.size(); ++i) s += (i > from ? " " : "") + w[i];
  return s;
}

// Parses the magnitude without its minus sign, then negates it: "-48" becomes 48 and then -48. The
// limit 0x7fffffff applies to both signs, so -2147483648 is refused and the negation cannot
// overflow. `out` is untouched on failure.
bool parseSigned32(const std::string& s, int32_t& out) {
  uint64_t v = 0;
  const bool neg = !s.empty() && s[0] == '-';
  if (!parseNumber(neg ? s.substr(1) : s, v) || v > 0x7fffffff) return false;
  out = neg ? -int32_t(v) : int32_t(v);
  return true;
}

// The length test comes first because the copy needs exactly 8 bytes to fit `out`; 16 hex digits
// give 8.
bool parseHostId(const std::string& s, std::array<uint8_t, 8>& out) {
  std::vector<uint8_t> b;
  if (s.size() != 16 || !parseHex(s, b)) return false;
  std::copy(b.begin(), b.end(), out.begin());
  return true;
}

}  // namespace

// Words are counted from the setting's group, so for `netsetup` w[1] is the setting and w[2] its
// first argument. Branches compare exact word counts, which makes surplus words an error instead
// of ignoring them.
std::optional<std::string> SimNetSetup::set(const std::vector<std::string>& w) {
  if (w.empty()) return std::nullopt;
  if (w[0] == "scanner-password") {
    // With no words after the name the joined text is empty, which clears the password. Words are
    // rejoined with one space each, and those spaces count towards the 16 characters.
    const std::string text = joinWords(w, 1);
    if (text.size() > 16) return std::string("error set scanner-password takes at most 16 characters");
    scannerPassword_ = text;
    return std::string("ok");
  }
  if (w[0] != "netsetup") return std::nullopt;
  if (w.size() < 2) return std::string("error set netsetup takes a setting name");
  const std::string& what = w[1];
  uint64_t n = 0;
  if (what == "session") {
    if (w.size() == 3 && (w[2] == "held" || w[2] == "free")) {
      sessionHeld_ = w[2] == "held";
      // Freeing the session also drops the request being answered, so its reply can't be polled
      // afterwards. Holding it leaves a pending request alone.
      if (!sessionHeld_) pending_.reset();
      return std::string("ok");
    }
    return std::string("error set netsetup session takes held or free");
  }
  if (what == "start" || what == "reg") {
    // Both settings share this branch through a reference to the member concerned; only the word
    // for the normal behaviour differs. An empty optional means no refusal, so byte 0 is not
    // accepted as one.
    std::optional<uint8_t>& refusal = what == "start" ? startRefusal_ : regRefusal_;
    const char* normal = what == "start" ? "grant" : "accept";
    if (w.size() == 3 && w[2] == normal) {
      refusal.reset();
      return std::string("ok");
    }
    if (w.size() == 4 && w[2] == "refuse" && parseNumber(w[3], n) && n >= 1 && n <= 0xff) {
      refusal = uint8_t(n);
      return std::string("ok");
    }
    return "error set netsetup " + what + " takes " + normal + " or refuse BYTE (1-255)";
  }
  if (what == "result") return setOverride(results_, w, 0xffffffffu);
  if (what == "status") return setOverride(statuses_, w, 0xff);
  // Each accepted form writes both members, so an earlier `always` can't outlive a new count, nor
  // the reverse. A count of 0 has the same effect as `off`.
  if (what == "busy") {
    if (w.size() == 3 && w[2] == "always") {
      busyAlways_ = true;
      busyPolls_ = 0;
    } else if (w.size() == 3 && w[2] == "off") {
      busyAlways_ = false;
      busyPolls_ = 0;
    } else if (w.size() == 3 && parseNumber(w[2], n) && n <= 1000000) {
      busyAlways_ = false;
      busyPolls_ = n;
    } else {
      return std::string("error set netsetup busy takes a poll count, always or off");
    }
    return std::string("ok");
  }
  if (what == "version") {
    // `fail` is tested first and so can't be set as a version text. It keeps the stored text, but
    // only a new text turns the failure off again.
    if (w.size() == 3 && w[2] == "fail") {
      versionFails_ = true;
    } else if (w.size() == 3 && w[2].size() <= 16) {
      versionFails_ = false;
      version_ = w[2];
    } else {
      return std::string("error set netsetup version takes a text (up to 16 characters) or fail");
    }
    return std::string("ok");
  }
  if (what == "ap") return setAccessPoints(w);
  if (what == "wifi") return setWifiLine(w);
  if (what == "name") {
    const std::string text = joinWords(w, 2);
    if (text.empty() || text.size() > 64) return std::string("error set netsetup name takes 1 to 64 characters");
    name_ = text;
    return std::string("ok");
  }
  if (what == "mac") {
    if (w.size() != 3 || w[2].size() != 17) return std::string("error set netsetup mac takes XX:XX:XX:XX:XX:XX");
    mac_ = w[2];
    return std::string("ok");
  }
  if (what == "address") {
    if (w.size() < 3 || w.size() > 5) return std::string("error set netsetup address takes ADDRESS [MASK [GATEWAY]]");
    for (size_t i = 2; i < w.size(); ++i)
      if (w[i].size() > 15 || std::count(w[i].begin(), w[i].end(), '.') != 3)
        return std::string("error not an IPv4 address: ") + w[i];
    dhcpAddress_ = w[2];
    // An omitted mask or gateway keeps its previous value.
    if (w.size() > 3) dhcpMask_ = w[3];
    if (w.size() > 4) dhcpGateway_ = w[4];
    return std::string("ok");
  }
  if (what == "unaddressed") {
    if (w.size() != 3 || !parseNumber(w[2], n)) return std::string("error set netsetup unaddressed takes a read count");
    unaddressedReads_ = n;
    return std::string("ok");
  }
  if (what == "port") {
    if (w.size() != 3 || !parseNumber(w[2], n) || n == 0 || n > 0xffff)
      return std::string("error set netsetup port takes 1 to 65535");
    port_ = uint32_t(n);
    return std::string("ok");
  }
  if (what == "hostidlen") {
    if (w.size() == 3 && w[2] == "auto") hostIdLength_.reset();
    else if (w.size() == 3 && parseNumber(w[2], n) && n <= 0xffff) hostIdLength_ = uint16_t(n);
    else return std::string("error set netsetup hostidlen takes a length (0-65535) or auto");
    return std::string("ok");
  }
  if (what == "hostid") return setHostId(w);
  if (what == "configtext") {
    std::vector<uint8_t> b;
    // Three states are kept apart: no override (`normal`), an override with empty text (`empty`),
    // and an override with the given bytes. Hex that yields no bytes is refused, leaving `empty`
    // as the one way to ask for empty text.
    if (w.size() == 3 && w[2] == "normal") configOverride_.reset();
    else if (w.size() == 3 && w[2] == "empty") configOverride_ = std::string();
    else if (w.size() == 3 && parseHex(w[2], b) && !b.empty() && b.size() <= 8192)
      configOverride_ = std::string(b.begin(), b.end());
    else return std::string("error set netsetup configtext takes HEX (up to 8192 bytes), empty or normal");
    return std::string("ok");
  }
  if (what == "history" && w.size() == 3 && w[2] == "clear") {
    history_.clear();
    return std::string("ok");
  }
  return "error unknown network-setup setting: " + what;
}

// Shared by `result` and `status`, which differ in the table and in `most`, the largest value
// accepted. A new line for an opcode replaces its old entry, including any count still left.
std::string SimNetSetup::setOverride(std::map<uint32_t, Override>& table, const std::vector<std::string>& w,
                                     uint32_t most) {
  // result|status OPCODE VALUE [COUNT], result|status OPCODE none, result|status none
  const std::string usage = "error set netsetup " + w[1] + " takes OPCODE VALUE [COUNT], OPCODE none or none";
  uint64_t op = 0, value = 0, count = 0;
  if (w.size() == 3 && w[2] == "none") {
    table.clear();
    return "ok";
  }
  if (w.size() < 4 || w.size() > 5 || !parseNumber(w[2], op) || op > 0xffffffffu) return usage;
  if (w.size() == 4 && w[3] == "none") {
    table.erase(uint32_t(op));
    return "ok";
  }
  // Zero is refused as a value; an override is removed with `none`.
  if (!parseNumber(w[3], value) || value == 0 || value > most) return usage;
  // Without COUNT, `count` stays 0, which the table reads as "for every request". An explicit 0 is
  // therefore refused. For example, `result 5 3 2` stores value 3 for the next 2 requests of
  // opcode 5, and `result 5 3` stores it with no end.
  if (w.size() == 5 && (!parseNumber(w[4], count) || count == 0)) return usage;
  table[uint32_t(op)] = Override{uint32_t(value), count};
  return "ok";
}

std::string SimNetSetup::setAccessPoints(const std::vector<std::string>& w) {
  const std::string usage =
      "error set netsetup ap takes default, clear or add SSID AUTH CIPHER [LEVEL [DISPLAY]] (at most 32)";
  if (w.size() == 3 && w[2] == "clear") {
    aps_.clear();
    return "ok";
  }
  if (w.size() == 3 && w[2] == "default") {
    // Replaces the whole list, including access points added before.
    aps_ = {
        {"KR-Office", "WPA2", "AES", -48, 4},  {"KR-Guest", "OPEN", "NONE", -61, 3},
        {"KR-Legacy", "SHARED", "WEP", -72, 2}, {"KR-Corp", "WPA2-E", "AES", -55, 4},
        {"KR-Mixed", "MIX", "AUTO", -66, 3},
    };
    return "ok";
  }
  // The limit is tested before adding, so the 32nd access point is accepted and the 33rd refused.
  // `clear` and `default` were handled above and still work on a full list.
  if (w.size() < 6 || w.size() > 8 || w[2] != "add" || aps_.size() >= 32) return usage;
  AccessPoint a{w[3], w[4], w[5], -50, 3};
  if (a.ssid.size() > 32 || a.auth.size() > 6 || a.cipher.size() > 4) return usage;
  // The level and display given above, -50 and 3, stand when their words are absent. Parsing
  // writes to the local copy, so a bad number adds nothing.
  if ((w.size() > 6 && !parseSigned32(w[6], a.level)) || (w.size() > 7 && !parseSigned32(w[7], a.display)))
    return usage;
  aps_.push_back(a);
  return "ok";
}

std::string SimNetSetup::setHostId(const std::vector<std::string>& w) {
  const std::string usage = "error set netsetup hostid takes none or add HOSTID [ADDITIONAL] (16 hex digits each)";
  if (w.size() == 3 && w[2] == "none") {
    hosts_.clear();
    return "ok";
  }
  HostEntry e;
  if (w.size() < 4 || w.size() > 5 || w[2] != "add" || !parseHostId(w[3], e.id) ||
      (w.size() == 5 && !parseHostId(w[4], e.additional)))
    return usage;
  if (hosts_.size() >= 31) return "error 31 computers are registered already";
  // The front of the list counts as the most recent registration, and latestHostId() reads it.
  // Entries added here go to the back, so a script must list computers from newest to oldest:
  // after adding A and then B to an empty list, A is the latest.
  hosts_.push_back(e);
  return "ok";
}

// `none` clears the setting only when it stands alone; with five or six words it is taken as an
// SSID.
std::string SimNetSetup::setWifiLine(const std::vector<std::string>& w) {
  if (w.size() == 3 && w[2] == "none") {
    wifi_.reset();
    return "ok";
  }
  if (w.size() < 5 || w.size() > 6 || w[2].empty() || w[2].size() > 32 || w[3].size() > 6 || w[4].size() > 4 ||
      (w.size() == 6 && w[5].size() > 64))
    return "error set netsetup wifi takes SSID AUTH CIPHER [KEY] or none";
  // Starting from a fresh setting drops any enterprise fields of the previous one, and an omitted
  // key becomes empty instead of keeping the old key.
  WifiSetting s;
  s.ssid = w[2];
  s.auth = w[3];
  s.cipher = w[4];
  if (w.size() == 6) s.key = w[5];
  wifi_ = s;
  return "ok";
}

std::optional<std::string> SimNetSetup::get(const std::vector<std::string>& w) {
  // An empty password gives a bare "ok", with no trailing space.
  if (w.size() == 1 && w[0] == "scanner-password")
    return scannerPassword_.empty() ? std::string("ok") : "ok " + scannerPassword_;
  if (w.empty() || w[0] != "netsetup") return std::nullopt;
  const std::string usage =
      "error get netsetup takes session, port, wifi, ip, hostids, certificates, history or polls";
  if (w.size() != 2) return usage;
  const std::string& what = w[1];
  if (what == "session") return std::string(sessionHeld_ ? "ok held" : "ok free");
  if (what == "port") return "ok " + std::to_string(port_);
  if (what == "polls") return "ok " + std::to_string(lastPolls_);
  if (what == "wifi") {
    if (!wifi_) return std::string("ok none");
    const WifiSetting& s = *wifi_;
    std::string out = "ok ssid=" + s.ssid + " auth=" + s.auth + " cipher=" + s.cipher + " key=" + s.key;
    // The enterprise fields appear only for an enterprise setting, so a reader of this line must
    // not expect them always.
    if (s.enterprise)
      out += " eap=" + s.eap + " phase2=" + s.phase2 + " user=" + s.user + " password=" + s.password +
             " anonymous=" + s.anonymous + " cacheck=" + std::to_string(s.caCheck);
    return out;
  }
  if (what == "ip") {
    // In DHCP mode only the mode is reported, not the address set with `set netsetup address`.
    if (ipMode_ == 1) return std::string("ok dhcp");
    return "ok fixed " + fixedAddress_ + " " + fixedMask_ + " " + fixedGateway_;
  }
  if (what == "hostids") {
    if (hosts_.empty()) return std::string("ok none");
    std::string out = "ok ";
    // Pairs of id and additional id, newest registration first, joined by commas without spaces.
    for (size_t i = 0; i < hosts_.size(); ++i)
      out += (i ? "," : "") + hexOf(hosts_[i].id.data(), 8) + ":" + hexOf(hosts_[i].additional.data(), 8);
    return out;
  }
  if (what == "certificates") {
    if (certificates_.empty()) return std::string("ok none");
    std::string out = "ok ";
    bool first = true;
    // Entries come in name order, as the map keeps them. The sizes are bytes held so far and the
    // announced total: a certificate X of kind 2 with 100 of 300 bytes reads
    // "X:2:100/300:uploaded".
    for (const auto& [name, c] : certificates_) {
      out += (first ? "" : ",") + name + ":" + std::to_string(c.kind) + ":" + std::to_string(c.bytes.size()) + "/" +
             std::to_string(c.total) + ":" + (c.registered ? "registered" : "uploaded");
      first = false;
    }
    return out;
  }
  if (what == "history") {
    if (history_.empty()) return std::string("ok none");
    std::string out = "ok";
    for (const std::string& h : history_) out += " " + h;
    return out;
  }
  return usage;
}

}  // namespace krsim
