// krprobe scan watch against the simulated scanner of the edition's model:
// the arrival is admitted and reported, one press gives one 'sclk', and a
// scanner whose polls keep stalling is dropped with "DeviceTimeOut".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KRUSBSimSupport.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

size_t hardwareStatusCommands(const kr::test::KRUSBSim& sim) {
  size_t n = 0;
  for (const std::string& l : sim.frameLog())
    if (l.find(" command op=0xc2 ") != std::string::npos) ++n;
  return n;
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

TEST(ScanProbe, WatchRefusesUnknownOptions) {
  int status = -1;
  kr::test::runToEnd(KR_PROBE_BIN, {"scan", "watch", "--minutes", "1"}, &status);
  EXPECT_EQ(status, 2);
  kr::test::runToEnd(KR_PROBE_BIN, {"scan", "listen"}, &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
