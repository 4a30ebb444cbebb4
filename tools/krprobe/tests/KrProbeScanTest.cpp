// krprobe scan against the simulated scanner of the edition's model: the
// arrival is admitted and reported, one press gives one 'sclk', a scanner
// whose polls keep stalling is dropped with "DeviceTimeOut", and the device
// checks read the scanner's occupancy and counters and clear a counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KRScanControllerTestSupport.h"
#include "KRUSBSimSupport.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kr::test::hardwareStatusCommands;

// Generous: the polls run every 100 ms; sanitizers and a loaded machine slow them.
constexpr auto kWait = 60s;

// The probe's own lines (the arrival client's "Device 0x... added." and
// "... removed." lines left out).
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("Device 0x", 0) != 0) lines.push_back(l);
  return lines;
}

size_t countLine(const kr::test::KrTestProcess& p, const std::string& line) {
  const std::vector<std::string> lines = linesOf(p.stdoutText());
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(ScanProbe, WatchShowsTheArrivalEachPressAndTheDropOfAScannerThatStopsAnswering) {
  kr::test::KrTestProcess watch;
  // Four events end it: the arrival, the press, the release and the notice.
  ASSERT_TRUE(watch.start(KR_PROBE_BIN, {"scan", "watch", "--seconds", "300", "--events", "4"}));
  ASSERT_TRUE(kr::test::waitUntil([&] { return countLine(watch, "watching") == 1 || !watch.running(); }, kWait))
      << watch.stderrText();
  ASSERT_TRUE(watch.running()) << watch.stdoutText() << watch.stderrText();

  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("scan-probe"));
  ASSERT_TRUE(kr::test::waitUntil([&] { return countLine(watch, "attached type=16 occupy=0") == 1; }, kWait))
      << watch.stdoutText() << watch.stderrText();

  ASSERT_TRUE(sim.control("press button"));
  ASSERT_TRUE(kr::test::waitUntil([&] { return countLine(watch, "sclk") >= 1; }, kWait)) << watch.stdoutText();
  // A few more polls see no press: the press was reported once.
  const size_t polls = hardwareStatusCommands(sim);
  ASSERT_TRUE(kr::test::waitUntil([&] { return hardwareStatusCommands(sim) >= polls + 3; }, kWait));
  EXPECT_EQ(countLine(watch, "sclk"), 1u) << watch.stdoutText();

  ASSERT_TRUE(sim.control("stall in"));
  EXPECT_EQ(watch.wait(kWait), 0) << watch.stdoutText() << watch.stderrText();
  const std::vector<std::string> expected = {"watching", "attached type=16 occupy=0", "sclk",
                                             "released type=16 occupy=1", "DeviceTimeOut 0xd00400a0"};
  EXPECT_EQ(linesOf(watch.stdoutText()), expected) << watch.stderrText();
}

TEST(ScanProbe, DeviceShowsTheChecksOfTheScannerAndClearsACounter) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("scan-device"));
  ASSERT_TRUE(sim.control("set counters 70000 8 9"));
  ASSERT_TRUE(sim.control("set occupied on"));
  ASSERT_TRUE(sim.control("set occupiedbypc on"));

  int status = -1;
  const std::string out =
      kr::test::runToEnd(KR_PROBE_BIN, {"scan", "device", "--seconds", "60", "--reset", "3"}, &status, {}, kWait);
  EXPECT_EQ(status, 0) << out;
  const std::vector<std::string> lines = linesOf(out);
  // Held by a computer over the network: mobile and Wi-Fi occupied, and the
  // attach is reported as not connected. No firmware updater is installed.
  const std::vector<std::string> expected = {
      "released type=16 occupy=0",
      "reset 3 rc=0x00000000",
      "connect=1 mobile=1 wifi-occupy=1 firmware-update=0",
      "count1=70000 rc=0x00000000 count2=8 rc=0x00000000 count3=0 rc=0x00000000",
  };
  ASSERT_GE(lines.size(), expected.size() + 1) << out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected) << out;
  EXPECT_EQ(lines[4].rfind("power=", 0), 0u) << out;
  EXPECT_EQ(sim.ask("get counters"), "ok 70000 8 0");
}

TEST(ScanProbe, DeviceWithoutAScannerSaysSo) {
  int status = -1;
  const std::string out = kr::test::runToEnd(KR_PROBE_BIN, {"scan", "device", "--seconds", "1"}, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(linesOf(out), std::vector<std::string>{"no scanner"}) << out;
}

TEST(ScanProbe, RefusesUnknownSubcommandsAndOptions) {
  const std::vector<std::vector<std::string>> refused = {
      {"scan", "watch", "--minutes", "1"}, {"scan", "listen"},          {"scan", "device", "--events", "2"},
      {"scan", "device", "--reset", "1"},  {"scan", "watch", "--reset", "2"}};
  for (const auto& args : refused) {
    int status = -1;
    kr::test::runToEnd(KR_PROBE_BIN, args, &status);
    EXPECT_EQ(status, 2) << args[1] << " " << args[2];
  }
}

}  // namespace
