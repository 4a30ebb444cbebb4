// krprobe wifi search and wifi reserve against the simulated scanner's network
// personality on loopback: the found records of each search kind, a
// reservation with the password of the scanner's keychain item (right, wrong,
// none), its inquiry and release as the scanner recorded them, and the
// computer that krprobe netsetup enable registered over USB as the search
// and the power-on notice report it.
#include <gtest/gtest.h>

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "KRKeychain.h"
#include "KrProbeTestSupport.h"
#include "KrTestKeyring.h"
#include "KrTestNetSim.h"

namespace {

using krprobetest::ProbeRun;

constexpr char kPassword[] = "Probe-Net-5";
constexpr char kHostId[] = "1A2B3C4D5E6F7081";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The "scanner ..." lines of a run.
std::vector<std::string> scanners(const ProbeRun& r) {
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("scanner ", 0) == 0) lines.push_back(l);
  return lines;
}

class WifiScannerProbe : public ::testing::Test {
 protected:
  void SetUp() override { mac_ = upper(kr::test::freshKeychainIdentity()); }
  // The scanner registered to kHostId, with a scanner password; on the
  // network only, or (`usb`) attached over USB as well.
  void start(bool usb = false) {
    kr::test::KrTestNetSimOptions options;
    options.usb = usb;
    ASSERT_TRUE(sim_.start("probe-net", options));
    for (const std::string& line : {"set netsetup mac " + mac_, std::string("set netsetup name Desk Scanner"),
                                    std::string("set netsetup hostid add ") + kHostId,
                                    std::string("set scanner-password ") + kPassword})
      ASSERT_TRUE(sim_.control(line));
  }
  ProbeRun probe(std::vector<std::string> args) {
    args.insert(args.begin(), "wifi");
    return krprobetest::probe(args);
  }
  std::string dest() const { return sim_.searchDestination(); }

  std::string mac_;
  kr::test::KrTestNetSim sim_;
};

TEST_F(WifiScannerProbe, EachSearchKindFindsTheScannerOnlyWhereItIs) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string record = "scanner " + mac_ + " ip=127.0.0.1 port=" + std::to_string(sim_.controlPort()) +
                             " hostid=" + kHostId + " status=1 connect=0 hostip=0.0.0.0 product=\"KorrivanYumboMV \"" +
                             " ifversion=3 password=1 name=\"Desk Scanner\"";
  const struct {
    std::vector<std::string> args;
    bool found;
  } cases[] = {
      {{}, true},
      {{"--kind", "1", "--ip", "127.0.0.1"}, true},
      // Only the given address is asked, and nothing answers there.
      {{"--kind", "1", "--ip", "127.0.0.2"}, false},
      // The given address and the search destination.
      {{"--kind", "2", "--ip", "127.0.0.2"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"search", "--dest", dest()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.size() > 3 ? args[4] + " " + args.back() : "kind 0");
    const ProbeRun r = probe(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r["search:"], "0x00000000");
    if (c.found) {
      EXPECT_EQ(scanners(r), std::vector<std::string>{record}) << r.out;
      EXPECT_EQ(r["found"], "1");
    } else {
      EXPECT_EQ(r["found"], "0") << r.out;
    }
  }
  // Searches only: nothing was reserved.
  EXPECT_EQ(sim_.count("RESERVE"), 0u);
  EXPECT_GE(sim_.count("SEARCH"), 3u);
}

TEST_F(WifiScannerProbe, AReservationUsesTheKeychainItemsPasswordAndReadsTheScannersIdentity) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string reason = kr::test::ensureTestKeyring();
  ASSERT_TRUE(reason.empty()) << reason;
  const QString id = QString::fromStdString(mac_);
  ASSERT_EQ(savePassword(QString::fromLatin1(kPassword), id, id), 0);
  const ProbeRun r = probe({"reserve", "--dest", dest(), "--mac", mac_, "--hostid", "0102030405060708"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["hostid"], "0102030405060708");
  EXPECT_EQ(r["reserve:"], "0x00000000") << r.out;
  EXPECT_EQ(r["inquiry:"], "0x00000000 status 0");
  EXPECT_EQ(r["vendor"], "\"TARVANE \"");
  EXPECT_EQ(r["product"], "\"KorrivanYumboMV \"");
  EXPECT_EQ(r["release:"], "0x00000000");
  // The scanner saw the mutual proof, the inquiry and the release; the password was never shown.
  const std::vector<std::string> log = sim_.netLog();
  std::vector<std::string> types;
  for (const std::string& e : log) types.push_back(e.substr(0, e.find(':')));
  for (const char* t : {"RESERVE", "RESERVE_PROOF", "CONTROL_OPEN", "INQUIRY", "RELEASE"})
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t << ": " << sim_.ask("get net log");
  EXPECT_FALSE(sim_.reserved());
  for (const std::string& text : {r.out, r.err, sim_.ask("get net log")})
    EXPECT_EQ(text.find(kPassword), std::string::npos);
}

TEST_F(WifiScannerProbe, AWrongOrMissingPasswordIsRefusedWithTheFrameworksCode) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string reason = kr::test::ensureTestKeyring();
  ASSERT_TRUE(reason.empty()) << reason;
  const QString id = QString::fromStdString(mac_);
  // No item: no password, while the scanner has one (the settings differ);
  // then an item with the wrong one (the proofs differ).
  const struct {
    const char* keychain;
    const char* result;
  } cases[] = {{nullptr, "0x00020004"}, {"not-it", "0x00020005"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    if (c.keychain) {
      ASSERT_EQ(savePassword(QString::fromLatin1(c.keychain), id, id), 0);
    }
    const ProbeRun r = probe({"reserve", "--dest", dest(), "--mac", mac_});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r["reserve:"], c.result) << r.out;
    EXPECT_EQ(r["release:"], krprobetest::kMissing);
    EXPECT_FALSE(sim_.reserved());
  }
  // The computer checked the scanner's proof first and sent none of its own.
  EXPECT_EQ(sim_.count("RESERVE_PROOF"), 0u) << sim_.ask("get net log");
}

TEST_F(WifiScannerProbe, MalformedArgumentsAreUsageErrors) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<std::vector<std::string>> cases = {
      {"search"},
      {"search", "--dest", "127.0.0.1"},
      {"search", "--dest", "127.0.0.1:0"},
      {"search", "--dest", dest(), "--kind", "3"},
      {"search", "--dest", dest(), "--wait", "-1"},
      {"reserve", "--dest", dest()},
      {"reserve", "--dest", dest(), "--mac", mac_, "--hostid", "12"},
      {"reserve", "--dest", dest(), "--mac", mac_, "--password", "x"},
  };
  for (const auto& args : cases) {
    const ProbeRun r = probe(args);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.out << r.err;
  }
  EXPECT_EQ(sim_.count("SEARCH"), 0u);
}

// The Wi-Fi scanning set-up over USB (the scan controller's, as the plug-in
// asks for it) registers this computer and the notification port; the
// network side then reports that very host identifier and sends its
// power-on notice to that port.
TEST_F(WifiScannerProbe, TheComputerRegisteredOverUSBIsTheOneTheNetworkReports) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  ASSERT_TRUE(sim_.control("set netsetup hostid none"));
  // A reception port of this test's own.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));

  const ProbeRun setup = krprobetest::probe({"netsetup", "enable", "--ssid", "KR-Office", "--port", port, "--host-mac",
                                             "5e6f70811a2b3c4d", "--password", "office-key-1", "--seconds", "60"},
                                            {}, std::chrono::seconds(120));
  EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
  const ProbeRun found = probe({"search", "--dest", dest()});
  ASSERT_EQ(scanners(found).size(), 1u) << found.out;
  EXPECT_NE(scanners(found)[0].find(" hostid=5E6F70811A2B3C4D "), std::string::npos) << found.out;

  // The power-on notice goes to the registered port and names the scanner.
  while (true) {  // the one sent at start went to the default port, not here
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    char skip[512];
    ::recv(fd, skip, sizeof skip, 0);
  }
  ASSERT_TRUE(sim_.control("net poweron"));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  uint8_t datagram[512];
  const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0);
  ::close(fd);
  ASSERT_GE(n, 16 + 109);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(datagram), 4), "KRNW");
  EXPECT_EQ(datagram[4] << 8 | datagram[5], 0x0003);  // POWER_ON
  char mac[18];
  const uint8_t* m = datagram + 16 + 64;
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  EXPECT_EQ(mac, mac_);
  std::string hostId;
  for (int i = 0; i < 8; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", datagram[16 + 76 + i]);
    hostId += b;
  }
  EXPECT_EQ(hostId, "5E6F70811A2B3C4D");
}

}  // namespace
