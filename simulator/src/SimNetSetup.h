// The scanner's network-setup side: the named diagnostics with which a
// computer reads and writes the scanner's wireless settings over USB, and the
// state they change (the setup session, the registered computers, the Wi-Fi
// setting, the IP settings, the notification port, the scanner password, the
// certificates). Written from the scanner's side: the records and frames are
// laid out here from the wire format, sharing nothing with the host.
//
// SimScanner owns one and calls it under its own lock (this class is not
// thread-safe by itself): command() for each SEND DIAGNOSTIC whose name is a
// network-setup name, poll() for each RECEIVE DIAGNOSTIC that reads the reply
// of "SETUP NET CMD   ", set()/get() for the control lines of
// simulator/README.md ("Network setup").
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace krsim {

// What one network-setup command leaves for RECEIVE DIAGNOSTIC.
struct NetSetupReply {
  bool accepted = true;        // false: the parameter list is malformed (the command ends CHECK CONDITION)
  bool polled = false;         // the reply of "SETUP NET CMD   ": read through poll(), as often as asked
  std::vector<uint8_t> bytes;  // the reply of the other names, read once
};

class SimNetSetup {
 public:
  // `firmwareRevision` is what the scanner's firmware-information file reports.
  explicit SimNetSetup(std::string firmwareRevision);
  SimNetSetup(const SimNetSetup&) = delete;
  SimNetSetup& operator=(const SimNetSetup&) = delete;

  // One named command (its 16-byte name and the parameters after it);
  // nullopt when `name` is no network-setup name.
  std::optional<NetSetupReply> command(const std::string& name, const std::vector<uint8_t>& params);
  // One read of the pending "SETUP NET CMD   " reply frame: "busy" while the
  // operation still runs, then the finished reply (again on every later read).
  std::vector<uint8_t> poll();

  // Control lines (`set` / `get` words); nullopt when they name none of this state.
  std::optional<std::string> set(const std::vector<std::string>& words);
  std::optional<std::string> get(const std::vector<std::string>& words);

  // What the network personality announces and checks: the scanner's name,
  // its MAC text, the scanner password (empty: none), the notification port
  // and the host identifier of the most recent registration (none: nullopt).
  const std::string& scannerName() const { return name_; }
  const std::string& macText() const { return mac_; }
  const std::string& scannerPassword() const { return scannerPassword_; }
  uint32_t notificationPort() const { return port_; }
  std::optional<std::array<uint8_t, 8>> latestHostId() const {
    if (hosts_.empty()) return std::nullopt;
    return hosts_.front().id;
  }

 private:
  struct AccessPoint {
    std::string ssid, auth, cipher;
    int32_t level = 0, display = 0;
  };
  struct WifiSetting {
    std::string ssid, auth, cipher, key;  // key: plain text
    bool enterprise = false;
    std::string eap, phase2, user, password, anonymous;
    uint32_t caCheck = 0;
  };
  struct HostEntry {
    std::array<uint8_t, 8> id{}, additional{};
  };
  // A result code or status byte given by a control line: for the next
  // `left` requests of the opcode, or for every one (`left` 0).
  struct Override {
    uint32_t value = 0;
    uint64_t left = 0;
  };
  struct Certificate {
    uint16_t kind = 0;
    uint32_t total = 0;
    std::vector<uint8_t> bytes;
    bool registered = false;
  };
  // The "SETUP NET CMD   " request being answered.
  struct Pending {
    uint32_t opcode = 0;
    uint32_t size = 0;
    std::vector<uint8_t> payload;
    uint64_t busyLeft = 0;  // polls still answered "busy"
    bool busyAlways = false;
    uint64_t polls = 0;
    std::optional<std::vector<uint8_t>> finished;
  };

  NetSetupReply setupCommand(const std::vector<uint8_t>& params);
  // The finished reply frame of `p` (its effect on the state happens here).
  std::vector<uint8_t> finish(const Pending& p);
  // The result code and reply data of an opcode, applying its effect.
  uint32_t operate(const Pending& p, std::vector<uint8_t>& data);
  uint32_t setWifi(const std::vector<uint8_t>& payload);
  uint32_t setWifiEnterprise(const std::vector<uint8_t>& payload);
  uint32_t setSystem(const std::vector<uint8_t>& payload);
  uint32_t setIp(const std::vector<uint8_t>& payload);
  uint32_t uploadCertificate(const std::vector<uint8_t>& payload);
  uint32_t registerCertificate(const std::vector<uint8_t>& payload);
  uint32_t certificateDetail(const std::vector<uint8_t>& payload, std::vector<uint8_t>& data);
  uint32_t certificateList(const std::vector<uint8_t>& payload, std::vector<uint8_t>& data);
  std::vector<uint8_t> apList() const;
  std::vector<uint8_t> scannerInfo();
  std::vector<uint8_t> scannerInfoEnterprise();
  std::string configText() const;
  // Whether the scanner has joined the access point of its setting, and the
  // IPv4 mode, address, mask and gateway one information read reports (a
  // read while `set netsetup unaddressed N` lasts still shows no address).
  bool joined() const;
  std::array<std::string, 3> addressForRead();
  // Writes the wireless-interface detail at `at` and the IPv4 record after it
  // (as both information records lay them out); takes one address read.
  void putInterface(std::vector<uint8_t>& d, size_t at);
  void resetNetwork();
  void note(const std::string& what);
  static std::optional<uint32_t> take(std::map<uint32_t, Override>& table, uint32_t opcode);

  std::string setAccessPoints(const std::vector<std::string>& w);
  std::string setOverride(std::map<uint32_t, Override>& table, const std::vector<std::string>& w, uint32_t most);
  std::string setHostId(const std::vector<std::string>& w);
  std::string setWifiLine(const std::vector<std::string>& w);

  const std::string firmwareRevision_;
  std::string scannerPassword_;
  uint32_t pwdDisp_ = 1;
  bool sessionHeld_ = false;
  std::optional<uint8_t> startRefusal_, regRefusal_;
  std::string name_;
  std::string mac_;
  uint32_t port_;
  std::vector<AccessPoint> aps_;
  std::optional<WifiSetting> wifi_;
  uint32_t ipMode_ = 1;  // 1 DHCP, 0 fixed
  std::string fixedAddress_, fixedMask_, fixedGateway_;
  std::string dhcpAddress_, dhcpMask_, dhcpGateway_;
  uint64_t unaddressedReads_ = 0;
  std::string version_ = "01.03";
  bool versionFails_ = false;  // no functional version: the plain opcodes only
  std::vector<HostEntry> hosts_;  // the most recent registration first
  std::optional<uint16_t> hostIdLength_;  // what "GET HOSTID LEN  " reports instead of 504
  std::map<uint32_t, Override> results_, statuses_;
  uint64_t busyPolls_ = 0;
  bool busyAlways_ = false;
  std::optional<std::string> configOverride_;
  std::map<std::string, Certificate> certificates_;
  std::optional<Pending> pending_;
  uint64_t lastPolls_ = 0;
  std::vector<std::string> history_;
};

}  // namespace krsim
