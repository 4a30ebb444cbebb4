// wifiwatchd run as the real daemon below its own root with the recording
// layers: start-up, settings, the reporting and IP-check cycles, the modes
// steered by signals, and the end on SIGTERM. Timelines use 1-second gaps and
// are checked by cycle (which level reading a report carries), not by clock,
// except the length of STOP and DELAY, which only the trace time stamps show.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "WifiwatchdChild.h"

namespace fs = std::filesystem;
using namespace scn::test;

namespace {

constexpr auto kWait = 5000ms;
constexpr const char* kExist = "/tmp/scanner/app/wfm_exist";
constexpr const char* kSend = "send_wpa_status lvl:";

bool waitCalls(const WifiwatchdChild& w, const char* layer, const char* function, size_t n,
               std::chrono::milliseconds timeout) {
  return kr::test::waitUntil([&] { return w.calls(layer, function).size() >= n; }, timeout);
}

// The system-control calls in order: 'S' a level reading, 'C' an IP check.
std::string ctlbaseSequence(const WifiwatchdChild& w) {
  std::string seq;
  for (const std::string& l : w.layerLog("ctlbase")) {
    if (l.rfind("get_system_sig_lvl_disp ", 0) == 0) seq += 'S';
    if (l.rfind("chk_ipaddress_overlap ", 0) == 0 || l == "chk_ipaddress_overlap") seq += 'C';
  }
  return seq;
}

std::vector<std::string> sentStatuses(const WifiwatchdChild& w) {
  std::vector<std::string> out;
  for (const std::string& l : w.calls("wisend", "send_wpa_status")) out.push_back(field(l, "status"));
  return out;
}

std::vector<std::string> textsWith(const std::vector<TraceLine>& lines, const std::string& part) {
  std::vector<std::string> out;
  for (const TraceLine& l : lines)
    if (contains(l.text, part)) out.push_back(l.text.substr(l.text.find(part)));
  return out;
}

bool isSource(const ctllog_event& e, unsigned s3) { return e.source1 == 0x96 && e.source2 == 0x20 && e.source3 == s3; }

TEST(WifiwatchdStart, ChipFailFlagEndsAtOnceWithoutDaemonOrTrace) {
  WifiwatchdChild w;
  kr::test::writeFile(w.path("/tmp/scanner/app/sys_wifi_chip_fail"), "");
  ASSERT_TRUE(w.start(false));
  EXPECT_EQ(w.launcherStatus(), 255);  // exit(-1)
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(fs::is_empty(w.path("/var/scanner/app/log")));
  EXPECT_FALSE(fs::exists(w.path(kExist)));
  EXPECT_TRUE(w.layerLog("wisend").empty());
  auto ev = w.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].event, 0x2907u);
  EXPECT_EQ(ev[0].kind, 0x10u);
  EXPECT_EQ(ev[0].klass, 0u);
  EXPECT_TRUE(isSource(ev[0], 0x81));
  ASSERT_TRUE(ev[0].has_record);
  EXPECT_EQ(ev[0].record.value1, 1u);
  EXPECT_EQ(ev[0].record.value2, 0u);
  EXPECT_EQ(ev[0].record.value3, 0u);
}

TEST(WifiwatchdStart, SettingsAreTracedWithDefaultsAndFallbacks) {
  struct Case {
    const char* name;
    const char* ini;         // nullptr: no file
    const char* sysConfig;   // nullptr: no file
    std::vector<std::string> values;  // the eleven value lines, in order
    std::vector<std::string> warnings;
  } cases[] = {
      {"missing file", nullptr, nullptr,
       {"FLGM EXEC GAP           :5.", "FLGM STOP GAP           :5.", "FLGM DELAY GAP          :5.",
        "WFM SEND GAP            :60.", "WFM DELAY INTERVAL      :120.", "WFM STOP MAX INTERVAL   :240.",
        "IPADDR_OVERLAP_CHECK_GAP:60.", "SIGNAL LEVEL WEAKNESS   :-80.", "SIGNAL LEVEL INSIDE     :-70.",
        "SIGNAL LEVEL STRENGTH   :-60.", "FILE_IO_RETRY_MAX       :3."},
       {}},
      {"zeros",
       "[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=0\nFLGM_STOP_GAP_SEC=0\nFLGM_DELAY_GAP_SEC=0\nWFM_SEND_GAP_SEC=0\n"
       "WFM_DELAY_SEC=0\nWFM_STOP_MAX_SEC=0\nIP_OVERLAP_CHK_GAP_SEC=0\n[MemoryTrace]\nWFMD_MAIN_TRC=0\n",
       nullptr,
       {"FLGM EXEC GAP           :5.", "FLGM STOP GAP           :5.", "FLGM DELAY GAP          :5.",
        "WFM SEND GAP            :60.", "WFM DELAY INTERVAL      :0.", "WFM STOP MAX INTERVAL   :0.",
        "IPADDR_OVERLAP_CHECK_GAP:60.", "SIGNAL LEVEL WEAKNESS   :-80.", "SIGNAL LEVEL INSIDE     :-70.",
        "SIGNAL LEVEL STRENGTH   :-60.", "FILE_IO_RETRY_MAX       :3."},
       {"WFMD_MAIN_TRC:0", "FLGM_EXEC_GAP_SEC:0", "FLGM_STOP_GAP_SEC:0", "FLGM_DELAY_GAP_SEC:0",
        "WFM_SEND_GAP_SEC:0", "IP_OVERLAP_CHK_GAP_SEC:0"}},
      {"negative",
       "[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=-1\nFLGM_STOP_GAP_SEC=-5\nFLGM_DELAY_GAP_SEC=-1\nWFM_SEND_GAP_SEC=-60\n"
       "WFM_DELAY_SEC=-1\nWFM_STOP_MAX_SEC=-2\nIP_OVERLAP_CHK_GAP_SEC=-3\n",
       nullptr,
       {"FLGM EXEC GAP           :5.", "FLGM STOP GAP           :5.", "FLGM DELAY GAP          :5.",
        "WFM SEND GAP            :60.", "WFM DELAY INTERVAL      :120.", "WFM STOP MAX INTERVAL   :240.",
        "IPADDR_OVERLAP_CHECK_GAP:60.", "SIGNAL LEVEL WEAKNESS   :-80.", "SIGNAL LEVEL INSIDE     :-70.",
        "SIGNAL LEVEL STRENGTH   :-60.", "FILE_IO_RETRY_MAX       :3."},
       {"FLGM_EXEC_GAP_SEC:-1", "FLGM_STOP_GAP_SEC:-5", "FLGM_DELAY_GAP_SEC:-1", "WFM_SEND_GAP_SEC:-60",
        "WFM_DELAY_SEC:-1", "WFM_STOP_MAX_SEC:-2", "IP_OVERLAP_CHK_GAP_SEC:-3"}},
      {"given",
       "[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=1\nFLGM_STOP_GAP_SEC=2\nFLGM_DELAY_GAP_SEC=3\nWFM_SEND_GAP_SEC=4\n"
       "WFM_DELAY_SEC=6\nWFM_STOP_MAX_SEC=7\nIP_OVERLAP_CHK_GAP_SEC=8\n[WifiMonitorFileIO]\nFILE_IO_RETRY_MAX=5\n",
       "[system]\nSigLvlStrong=-55\nSigLvlInside=-66\nSigLvlWeak=-77\n",
       {"FLGM EXEC GAP           :1.", "FLGM STOP GAP           :2.", "FLGM DELAY GAP          :3.",
        "WFM SEND GAP            :4.", "WFM DELAY INTERVAL      :6.", "WFM STOP MAX INTERVAL   :7.",
        "IPADDR_OVERLAP_CHECK_GAP:8.", "SIGNAL LEVEL WEAKNESS   :-77.", "SIGNAL LEVEL INSIDE     :-66.",
        "SIGNAL LEVEL STRENGTH   :-55.", "FILE_IO_RETRY_MAX       :5."},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WifiwatchdChild w;
    if (c.ini) w.writeIni(c.ini);
    if (c.sysConfig) kr::test::writeFile(w.path("/tmp/scanner/app/sys_config.conf"), c.sysConfig);
    ASSERT_TRUE(w.start());
    EXPECT_EQ(w.launcherStatus(), 0);
    ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(w.path(kExist)); }, kWait));
    // SIGHUP ends the first cycle's sleep (5 s unless given), so the trace
    // comes at once; the second cycle runs both period tests, so a zero
    // period that slipped through would crash.
    auto asked = std::chrono::steady_clock::now();
    auto lines = traceLines(w.writeTrace());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2000ms);
    ASSERT_TRUE(waitCalls(w, "ctlbase", "chk_ipaddress_overlap", 1, kWait));

    std::vector<std::string> values;
    for (const TraceLine& l : lines)
      if (l.text.rfind("  -", 0) == 0) values.push_back(l.text.substr(3));
    EXPECT_EQ(values, c.values);
    std::vector<std::string> warnings;
    for (const TraceLine& l : lines)
      if (l.text.rfind("[WARN]", 0) == 0) warnings.push_back(l.text);
    ASSERT_EQ(warnings.size(), c.warnings.size());
    for (size_t i = 0; i < warnings.size(); ++i) EXPECT_TRUE(contains(warnings[i], c.warnings[i])) << warnings[i];

    // The thresholds reach the level reading in their places.
    auto reads = w.calls("ctlbase", "get_system_sig_lvl_disp");
    ASSERT_FALSE(reads.empty());
    std::string expectStrong = c.sysConfig ? "-55" : "-60", expectInside = c.sysConfig ? "-66" : "-70",
                expectWeak = c.sysConfig ? "-77" : "-80";
    EXPECT_EQ(field(reads[0], "strong"), expectStrong);
    EXPECT_EQ(field(reads[0], "inside"), expectInside);
    EXPECT_EQ(field(reads[0], "weak"), expectWeak);
    EXPECT_EQ(w.stop(), 0);
  }
}

TEST(WifiwatchdExec, ReportsAndIpChecksFollowTheirCycles) {
  WifiwatchdChild w;
  w.writeIni("[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=1\nWFM_SEND_GAP_SEC=2\nIP_OVERLAP_CHK_GAP_SEC=3\n");
  // One level reading per cycle; the dBm value names the cycle in the trace.
  w.script("ctlbase",
           "get_system_sig_lvl_disp 0 2 -61\n"   // 1: first report, 3
           "get_system_sig_lvl_disp 0 7 -62\n"   // 2: unusable level: status kept, not yet due
           "get_system_sig_lvl_disp 0 1 -63\n"   // 3: unchanged, due by the send period
           "get_system_sig_lvl_disp 0 0 -84\n"   // 4: dropped to level 0: 2 at once
           "get_system_sig_lvl_disp 0 3 -45\n"   // 5: back: 3 at once
           "get_system_sig_lvl_disp -3 0 0\n"    // 6: no link: 1 at once
           "get_system_sig_lvl_disp -1 0 0\n"    // 7: failed reading: status kept, not due
           "get_system_sig_lvl_disp 0 3 -48\n");  // 8: 3 at once
  ASSERT_TRUE(w.start());
  EXPECT_EQ(w.launcherStatus(), 0);
  ASSERT_TRUE(waitCalls(w, "ctlbase", "get_system_sig_lvl_disp", 1, kWait));
  EXPECT_TRUE(kr::test::waitUntil([&] { return fs::exists(w.path(kExist)); }, kWait));
  ASSERT_TRUE(waitCalls(w, "ctlbase", "get_system_sig_lvl_disp", 8, 15000ms));
  auto lines = traceLines(w.writeTrace());

  // IP checks from the first cycle after the first report, then every third.
  EXPECT_EQ(ctlbaseSequence(w).substr(0, 11), "SCSSSCSSSCS");
  // Default readings follow the script, and a late SIGHUP lets their reports
  // into the trace: compare the scripted cycles' reports only.
  auto reportLines = textsWith(lines, kSend);
  ASSERT_GE(reportLines.size(), 6u);
  reportLines.resize(6);
  EXPECT_EQ(reportLines,
            (std::vector<std::string>{"send_wpa_status lvl:3 (-61 dbm)", "send_wpa_status lvl:3 (-63 dbm)",
                                      "send_wpa_status lvl:2 (-84 dbm)", "send_wpa_status lvl:3 (-45 dbm)",
                                      "send_wpa_status lvl:1 (0 dbm)", "send_wpa_status lvl:3 (-48 dbm)"}));
  auto sent = sentStatuses(w);
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 6),
            (std::vector<std::string>{"3", "3", "2", "3", "1", "3"}));
  EXPECT_EQ(textsWith(lines, "failed to get_system_sig_lvl_disp"),
            (std::vector<std::string>{"failed to get_system_sig_lvl_disp lvl:7 rtn:0",
                                      "failed to get_system_sig_lvl_disp rtn:-1"}));
  std::vector<ctllog_event> failures;
  for (const auto& e : w.events())
    if (e.event == 0x2900) failures.push_back(e);
  ASSERT_EQ(failures.size(), 2u);
  for (const auto& e : failures) {
    EXPECT_EQ(e.kind, 0x10u);
    EXPECT_EQ(e.klass, 1u);
    EXPECT_TRUE(isSource(e, 0x80));
    EXPECT_TRUE(e.has_record);
  }
  EXPECT_EQ(failures[0].record.value1, 0u);
  EXPECT_EQ(failures[0].record.value2, 7u);
  EXPECT_EQ(failures[0].record.value3, static_cast<uint32_t>(-62));
  EXPECT_EQ(failures[1].record.value1, static_cast<uint32_t>(-1));
  EXPECT_NE(failures[0].record.place, failures[1].record.place);

  // SIGTERM: exit 0, the flag file gone, the stop event last.
  EXPECT_EQ(w.stop(), 0);
  EXPECT_FALSE(fs::exists(w.path(kExist)));
  auto ev = w.events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().event, 0x294Bu);
  EXPECT_EQ(ev.back().kind, 0x30u);
  EXPECT_EQ(ev.back().klass, 4u);
  EXPECT_FALSE(ev.back().has_record);
  EXPECT_EQ(ev.back().length, -1);
  EXPECT_TRUE(isSource(ev.back(), 0x81));
}

TEST(WifiwatchdExec, AddressConflictSendsTwoAndPausesLevelChecks) {
  WifiwatchdChild w;
  w.writeIni("[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=1\nIP_OVERLAP_CHK_GAP_SEC=1\n");
  w.script("ctlbase", "chk_ipaddress_overlap 1\nchk_ipaddress_overlap 1\nchk_ipaddress_overlap 0\n");
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(waitCalls(w, "ctlbase", "get_system_sig_lvl_disp", 2, 10000ms));
  auto lines = traceLines(w.writeTrace());

  // No level reading while the conflict stands; the first after it reports
  // (the conflict restarted the send period).
  EXPECT_EQ(ctlbaseSequence(w).substr(0, 5), "SCCCS");
  auto sent = sentStatuses(w);
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
            (std::vector<std::string>{"3", "2", "2", "3"}));
  EXPECT_EQ(textsWith(lines, "IP address overlap, send_wpa_status lvl:").size(), 2u);
  int overlaps = 0;
  for (const auto& e : w.events()) {
    if (e.event != 0x296B) continue;
    ++overlaps;
    EXPECT_EQ(e.kind, 0x30u);
    EXPECT_EQ(e.klass, 3u);
    EXPECT_FALSE(e.has_record);
    EXPECT_TRUE(isSource(e, 0x80));
  }
  EXPECT_EQ(overlaps, 2);
  EXPECT_EQ(w.stop(), 0);
}

TEST(WifiwatchdExec, ExistFileThatCannotBeMadeIsGivenUpAfterItsTries) {
  WifiwatchdChild w;
  w.writeIni("[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=1\n[WifiMonitorFileIO]\nFILE_IO_RETRY_MAX=2\n");
  fs::create_directories(w.path(kExist));  // fopen "w" fails with EISDIR
  ASSERT_TRUE(w.start());
  // The IP checks start once the first report is no longer pending.
  ASSERT_TRUE(waitCalls(w, "ctlbase", "chk_ipaddress_overlap", 1, 10000ms));
  auto lines = traceLines(w.writeTrace());
  EXPECT_EQ(textsWith(lines, "failed to create wfm_exist file"),
            (std::vector<std::string>(2, "failed to create wfm_exist file errno:" + std::to_string(EISDIR))));
  int failures = 0;
  for (const auto& e : w.events()) {
    if (e.event != 0x2900) continue;
    ++failures;
    EXPECT_EQ(e.record.value1, 1u);
    EXPECT_EQ(e.record.value2, static_cast<uint32_t>(EISDIR));
    EXPECT_TRUE(isSource(e, 0x80));
  }
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(w.stop(), 0);
}

TEST(WifiwatchdExec, SigtermEndsTheFlagFileTriesAtOnce) {
  WifiwatchdChild w;
  w.writeIni("[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=1\n[WifiMonitorFileIO]\nFILE_IO_RETRY_MAX=30\n");
  fs::create_directories(w.path(kExist));  // every try fails, each followed by a 1 s pause
  ASSERT_TRUE(w.start());
  auto failures = [&] {
    int n = 0;
    for (const auto& e : w.events()) n += e.event == 0x2900;
    return n;
  };
  ASSERT_TRUE(kr::test::waitUntil([&] { return failures() >= 1; }, kWait));
  // Waiting for the 29 remaining tries would take half a minute.
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(w.stop(10000ms), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5000ms);
  EXPECT_LT(failures(), 10);
  auto ev = w.events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().event, 0x294Bu);
}

// STOP and DELAY end by themselves after their length; nothing is read or
// reported meanwhile. With a send period of one cycle every EXEC cycle
// reports, so the trace shows exactly when monitoring ran.
TEST(WifiwatchdModes, StopAndDelayReturnByThemselvesAndExecResumesAtOnce) {
  WifiwatchdChild w;
  w.writeIni(
      "[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=1\nWFM_SEND_GAP_SEC=1\nFLGM_STOP_GAP_SEC=1\nWFM_STOP_MAX_SEC=3\n"
      "FLGM_DELAY_GAP_SEC=1\nWFM_DELAY_SEC=2\n");
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(w.path(kExist)); }, kWait));

  // Checks that between the line with `from` and the line with `to` no
  // report was made, that reports follow, and returns the time between.
  auto paused = [](const std::vector<TraceLine>& lines, const std::string& from, const std::string& to) {
    auto a = findLine(lines, from);
    EXPECT_TRUE(a) << from;
    if (!a) return -1.0;
    auto b = findLine(lines, to, *a + 1);
    EXPECT_TRUE(b) << to;
    if (!b) return -1.0;
    EXPECT_FALSE(findLine(lines, kSend, *a + 1).value_or(*b) < *b) << "report during " << from;
    auto next = findLine(lines, kSend, *b + 1);
    EXPECT_TRUE(next) << "no report after " << to;
    if (next) {
      EXPECT_LT(lines[*next].time - lines[*b].time, 1.5);
    }
    return lines[*b].time - lines[*a].time;
  };

  // Every EXEC cycle reports, so at most one report falls between counting
  // them and the signal's cycle: two more mean monitoring has resumed.
  auto reports = [&] { return w.calls("wisend", "send_wpa_status").size(); };
  auto resumed = [&](size_t before) {
    return kr::test::waitUntil([&] { return reports() >= before + 2; }, 15000ms);
  };

  // SIGUSR2: three stop cycles of 1 s, then EXEC again by itself.
  size_t before = reports();
  ASSERT_TRUE(w.signal(SIGUSR2));
  ASSERT_TRUE(resumed(before));
  auto stop = traceLines(w.writeTrace());
  EXPECT_TRUE(findLine(stop, kSend).value_or(SIZE_MAX) < findLine(stop, "catch signal to wfm STOP").value_or(0));
  double stopLength = paused(stop, "catch signal to wfm STOP", "change wfm STOP to EXEC");
  EXPECT_GT(stopLength, 2.9);
  EXPECT_LT(stopLength, 3.9);

  // SIGUSR1 with the delay flag: two delay cycles, then EXEC.
  kr::test::writeFile(w.path("/tmp/scanner/app/wfm_delay"), "");
  before = reports();
  ASSERT_TRUE(w.signal(SIGUSR1));
  ASSERT_TRUE(resumed(before));
  auto delay = traceLines(w.writeTrace());
  double delayLength = paused(delay, "catch signal to wfm DELAY", "change wfm DELAY to EXEC");
  EXPECT_GT(delayLength, 1.9);
  EXPECT_LT(delayLength, 2.9);

  EXPECT_EQ(w.stop(), 0);
}

// SIGUSR1 without the delay flag ends a STOP at once: it cuts the 10 s sleep
// of the stop cycle, so the next report follows within moments, not seconds.
TEST(WifiwatchdModes, Sigusr1EndsStopAtOnce) {
  WifiwatchdChild w;
  w.writeIni("[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC=1\nWFM_SEND_GAP_SEC=1\nFLGM_STOP_GAP_SEC=10\nWFM_STOP_MAX_SEC=100\n");
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(w.path(kExist)); }, kWait));
  ASSERT_TRUE(w.signal(SIGUSR2));
  // The trace shows that STOP was taken (its request is handled before the
  // trace write of the same cycle); the daemon then sleeps a stop cycle.
  ASSERT_TRUE(findLine(traceLines(w.writeTrace()), "catch signal to wfm STOP"));
  size_t before = w.calls("wisend", "send_wpa_status").size();
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.signal(SIGUSR1));
  ASSERT_TRUE(waitCalls(w, "wisend", "send_wpa_status", before + 1, 15000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5000ms);
  auto exec = traceLines(w.writeTrace());
  EXPECT_TRUE(findLine(exec, "catch signal to wfm EXEC"));
  EXPECT_FALSE(findLine(exec, "change wfm STOP to EXEC"));
  EXPECT_EQ(w.stop(), 0);
}

}  // namespace
