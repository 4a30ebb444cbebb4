// krprobe scan against the simulated scanner of the edition's model: the
// arrival is admitted and reported, one press gives one 'sclk', a scanner
// whose polls keep stalling is dropped with "DeviceTimeOut", and the device
// checks read the scanner's occupancy and counters and clear a counter.
// Without a scanner: the job's device properties and settings record from the
// partner settings written into the sandbox's preferences, and paper sizes.
#include <gtest/gtest.h>

#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KRScanControllerTestSupport.h"
#include "KRUSBSimSupport.h"
#include "KrPrefs.h"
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
      {"scan", "device", "--reset", "1"},  {"scan", "watch", "--reset", "2"}, {"scan", "props", "--window"},
      {"scan", "papersize"},               {"scan", "papersize", "A4"},  {"scan", "papersize", "1", "256"},
      {"scan", "papersize", "1", "16", "2"}};
  for (const auto& args : refused) {
    int status = -1;
    kr::test::runToEnd(KR_PROBE_BIN, args, &status);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    EXPECT_EQ(status, 2) << shown;
  }
}

// The partner settings the plug-in would have saved: documents as PDF with the
// default profiles, saving to a folder, A5 paper, Japanese OCR.
void writePartnerSettings(int pageSizeCode) {
  auto profile = [](int format, int searchable, int reso, int color, int side, int rotate) {
    return QVariantMap{{"File Format", format}, {"PDFSearchable", searchable}, {"Resolutions", reso},
                       {"Color Mode", color},   {"QTbl", 1},                   {"Button Defination", side},
                       {"Muki Hosei", rotate},  {"Skip Blank Page", 1},        {"Reduce Bleed Through", 0}};
  };
  const QVariantMap common{{"Should Save to Folder", 1}, {"Save Folder", "/srv/scans"}, {"Continue Scan", 1},
                           {"Page Size Code", pageSizeCode}, {"CS Process Mode", 0}, {"CS Page Size Code", 0},
                           {"PDFLagOcr", 0}, {"Mixed Paper Size Scan", 1}};
  ASSERT_EQ(kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID))
                .replace({{"Device Type", 16},
                          {"Plist Version", 6010},
                          {"ScanMode", 1},
                          {"Common", common},
                          {"Document", profile(1, 1, 0, 0, 0, 1)},
                          {"Business Card", profile(0, 0, 1, 0, 0, 1)},
                          {"Receipt", profile(0, 0, 1, 0, 1, 1)},
                          {"Photograph", profile(0, 0, 1, 1, 1, 0)}}),
            kr::prefs::PrefsStatus::Ok);
}

TEST(ScanProbe, PropsPrintsTheJobsPropertiesAndItsSettingsRecord) {
  writePartnerSettings(2);
  for (bool window : {false, true}) {
    int status = -1;
    std::vector<std::string> args = {"scan", "props"};
    if (window) args.push_back("--multifeed-window");
    const std::string out = kr::test::runToEnd(KR_PROBE_BIN, args, &status);
    EXPECT_EQ(status, 0) << out;
    const std::vector<std::string> lines = linesOf(out);
    const std::vector<std::string> props = {
        "prop 11 0",  "prop 2 300", "prop 3 300",  "prop 38 1", "prop 18 0",   "prop 12 138",
        "prop 13 0",  "prop 14 1",  "prop 17 0",   "prop 15 0", "prop 21 1",   "prop 22 9999",
        "prop 4 5",   "prop 42 0",  "prop 23 1",   "prop 24 153", "prop 40 0", "prop 1 3",
        "prop 16 1",  window ? "prop 8 2" : "prop 8 1", "prop 37 2", "prop 53 1",
        "prop 52 \"/srv/scans\""};
    ASSERT_GE(lines.size(), props.size()) << out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 23), props) << out;
    for (const char* field : {"iColorMode=1", "iCompressQTbl=389", "iFileFormat=1", "iMonoLevel=138", "iScanMode=1",
                              window ? "iCheckMultiFeed=2" : "iCheckMultiFeed=1", "charSavePath=\"/srv/scans\"",
                              "iScanType=1", "iFileFormatInDocument=1", "iIsDoMukihosei=1", "iIsDoSearchablePDF=1",
                              "iOCRLanguageID=1", "iPageSplitCnt=9999", "iContinueScan=1"})
      EXPECT_EQ(std::count(lines.begin() + 23, lines.end(), field), 1) << field << "\n" << out;
  }
}

TEST(ScanProbe, PropsReportsAFailedBuild) {
  writePartnerSettings(10);
  int status = -1;
  const std::string out = kr::test::runToEnd(KR_PROBE_BIN, {"scan", "props"}, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(linesOf(out), std::vector<std::string>{"makePropertyArray rc=0x00008001"}) << out;
}

TEST(ScanProbe, PaperSizeInMillimetresOrTheError) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {{"3", "16"}, 0, "width=216 height=279"},       {{"3", "40"}, 0, "width=279.4 height=216"},
      {{"0x8037"}, 0, "width=297 height=420"},        {{"32769", "16"}, 0, "width=0 height=0"},
      {{"9", "16"}, 1, "error 0xc0000001"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"scan", "papersize"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    int status = -1;
    const std::string out = kr::test::runToEnd(KR_PROBE_BIN, args, &status);
    EXPECT_EQ(status, c.status) << c.args[0] << "\n" << out;
    EXPECT_EQ(linesOf(out), std::vector<std::string>{c.line}) << c.args[0];
  }
}

}  // namespace
