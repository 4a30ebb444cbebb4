// krprobe netsetup against the simulated scanner of the edition's model: one
// request inside a setup session with its frames byte for byte and its secret
// data phases redacted, the read of the scanner's Wi-Fi settings, and the
// whole Wi-Fi scanning setup with the scanner password shown only on request.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "KRUSBSimSupport.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;

constexpr char kScannerPassword[] = "Probe-Pass-7";
// "SETUP NET CMD   " in hex.
constexpr char kCmdName[] = "5345545550204e455420434d44202020";

using krprobetest::ProbeRun;

// Generous: the scan controller's start and the polls run under sanitizers.
ProbeRun probe(const std::vector<std::string>& args) { return krprobetest::probe(args, {}, 120s); }

bool has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

// The rest of the first line of `out` that starts with `head`, "" when none does.
std::string lineAfter(const std::string& out, const std::string& head) {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(head, 0) == 0) return l.substr(head.size());
  return "";
}

std::string hexOf(const std::string& text) { return krprobetest::hexOf(text.data(), text.size()); }

class NetSetupProbe : public ::testing::Test {
 protected:
  void start(const std::string& name) {
    ASSERT_TRUE(sim_.start(name, {"--scanner-password", kScannerPassword}));
  }
  void control(const std::string& line) { ASSERT_TRUE(sim_.control(line)) << line; }
  kr::test::KRUSBSim sim_;
};

// ----- one request -------------------------------------------------------------------------------

TEST_F(NetSetupProbe, ARequestShowsItsFramesByteForByteInsideASession) {
  ASSERT_NO_FATAL_FAILURE(start("netsetup-request"));
  // The configuration-text size: no payload, size 0.
  ProbeRun r = probe({"netsetup", "request", "1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "open: rc=0x00000000")) << r.out;
  EXPECT_TRUE(has(r.out, "start: rc=0x00000000 result=0")) << r.out;
  EXPECT_TRUE(has(r.out, std::string("sent: len=36 data=") + kCmdName + "00100000" + "01000000" + "00000000" +
                             "00000000" + "00000000"))
      << r.out;
  const std::string received = lineAfter(r.out, "received: ");
  EXPECT_EQ(received.rfind("rc=0x00000000 len=24 status=0x00 opcode=0x1 result=0x0 size=4 data=", 0), 0u) << r.out;
  // The reply head: status 0, opcode 1, result 0, offset 0, size 4.
  EXPECT_NE(received.find("data=00000000010000000000000000000000" "04000000"), std::string::npos) << r.out;
  EXPECT_TRUE(has(r.out, "end: rc=0x00000000 result=0")) << r.out;
  EXPECT_EQ(sim_.ask("get netsetup session"), "ok free");

  // The notification port 54321 (0x0000d431): the record of 516 bytes, zero-filled.
  r = probe({"netsetup", "request", "0x100a", "--payload", "31d40000"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, std::string("sent: len=552 data=") + kCmdName + "02140000" + "0a100000" + "00000000" +
                             "00000000" + "04020000" + "31d40000" + std::string(512 * 2, '0')))
      << r.out;
  EXPECT_EQ(sim_.ask("get netsetup port"), "ok 54321");
}

TEST_F(NetSetupProbe, SecretDataPhasesAreRedactedWithTheirLength) {
  ASSERT_NO_FATAL_FAILURE(start("netsetup-secret"));
  // The configuration text carries the scrambled scanner password.
  ProbeRun r = probe({"netsetup", "request", "2", "--size", "4080"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string received = lineAfter(r.out, "received: ");
  EXPECT_NE(received.find(" <redacted> (4080 bytes)"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("PwdCode"), std::string::npos) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find(hexOf("PwdCode")), std::string::npos) << r.out << r.err;

  // A Wi-Fi setting's record carries the key: the request's data phase is redacted.
  const std::string record = hexOf("KR-Office") + std::string((36 - 9) * 2, '0') + hexOf("WPA2") +
                             std::string((44 - 40) * 2, '0') + hexOf("AES") + std::string((52 - 47) * 2, '0') +
                             hexOf("123456789");
  r = probe({"netsetup", "request", "0x1006", "--payload", record});
  EXPECT_TRUE(has(r.out, std::string("sent: len=284 data=") + kCmdName + "01080000" + "06100000" + "00000000" +
                             "00000000" + "f8000000" + " <redacted> (248 bytes)"))
      << r.out;
  EXPECT_EQ((r.out + r.err).find(hexOf("KR-Office")), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "end: rc=0x00000000 result=0")) << r.out;
}

TEST_F(NetSetupProbe, ARefusedSessionSendsNoRequest) {
  ASSERT_NO_FATAL_FAILURE(start("netsetup-refused"));
  control("set netsetup start refuse 129");
  const ProbeRun r = probe({"netsetup", "request", "10"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "start: rc=0x00000000 result=129")) << r.out;
  EXPECT_EQ((r.out + r.err).find("sent:"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(sim_.ask("get netsetup history"), "ok START");
}

// ----- the scan controller's two operations ---------------------------------------------------

TEST_F(NetSetupProbe, InfoPrintsTheScannersWifiSettingsAndTheRegisteredComputer) {
  ASSERT_NO_FATAL_FAILURE(start("netsetup-info"));
  control("set netsetup wifi KR-Guest OPEN NONE");
  control("set netsetup hostid add 0a1b2c3d4e5f0000");
  const ProbeRun r = probe({"netsetup", "info", "--seconds", "60"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* line : {"status=0x00000000", "scan_name_cz=KorrivanYumboMV", "ap_essid_cz=KR-Guest",
                           "ap_auth_cz=OPEN", "ap_ciphers_cz=NONE", "own_mac_addr_cz=02:4B:52:53:49:4D",
                           "addr_cz=192.168.77.20", "netmask_cz=255.255.255.0", "gateway_cz=192.168.77.1",
                           "bWifiSwithOn=1", "szPCMacAddr=0A:1B:2C:3D:4E:5F"})
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
}

TEST_F(NetSetupProbe, EnableRunsTheWholeSetupAndShowsThePasswordOnlyWhenAsked) {
  ASSERT_NO_FATAL_FAILURE(start("netsetup-enable"));
  const std::vector<std::string> args = {"netsetup", "enable", "--ssid", "KR-Office", "--port", "54321",
                                         "--host-mac", "a1b2c3d4e5f60000", "--password", "office-key-1",
                                         "--seconds", "60"};
  ProbeRun r = probe(args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "status=0x00000000")) << r.out;
  EXPECT_TRUE(has(r.out, "port=54321")) << r.out;
  EXPECT_TRUE(has(r.out, "password-length=12")) << r.out;
  EXPECT_EQ((r.out + r.err).find(kScannerPassword), std::string::npos) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("office-key-1"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(sim_.ask("get netsetup hostids"), "ok a1b2c3d4e5f60000:0000000000000000");
  EXPECT_EQ(sim_.ask("get netsetup wifi"), "ok ssid=KR-Office auth=WPA2 cipher=AES key=office-key-1");

  std::vector<std::string> shown = args;
  shown.push_back("--show-password");
  r = probe(shown);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, std::string("password=") + kScannerPassword)) << r.out;

  // An access point the scanner does not list.
  std::vector<std::string> unknown = args;
  unknown[3] = "KR-OFFICE";
  r = probe(unknown);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "status=0x00001001")) << r.out;
}

TEST(NetSetupProbeArguments, BadArgumentsAreRefusedWithTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"netsetup"},
      {"netsetup", "request"},
      {"netsetup", "request", "0x77"},                          // no such opcode
      {"netsetup", "request", "10", "--payload", "00"},         // a read takes no payload
      {"netsetup", "request", "0x100a", "--size", "16"},        // a setting takes no size
      {"netsetup", "request", "0x100a", "--payload", "0g"},     // not hex
      {"netsetup", "request", "0x100a", "--payload", std::string(517 * 2, '0')},  // longer than the record
      {"netsetup", "enable", "--ssid", "x", "--port", "1"},     // no --host-mac
      {"netsetup", "enable", "--ssid", "x", "--port", "70000", "--host-mac", "00"},
      {"netsetup", "enable", "--ssid", "x", "--port", "1", "--host-mac", "xyz"},
      {"netsetup", "info", "--bogus"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ProbeRun r = krprobetest::probe(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("netsetup request OPCODE"), std::string::npos) << r.err;
  }
}

}  // namespace
