// netbringup's network steps in the child: the Wi-Fi device, the power
// setting program, the deployment and its retries; and "stop".
#include <gtest/gtest.h>

#include <filesystem>

#include "KrTestSandbox.h"
#include "NetbringupRun.h"

namespace fs = std::filesystem;
using namespace nb::test;

namespace {

std::string config(const std::string& ifName) { return "[system]\nWifiIfName=" + ifName + "\n"; }

// A device that does not appear ends setup_network with 1, and run_child passes that on as the
// child's exit status. The parent still reports 0, as it left right after the fork. The second
// round also lets the hardware-error report fail, which must change nothing but the trace.
TEST(NetbringupNetwork, MissingWirelessDevice) {
  for (bool reportFails : {false, true}) {
    SCOPED_TRACE(reportFails ? "hardware-error report fails" : "hardware-error report succeeds");
    NetbringupRun nb;
    nb.storeConfig(config("wlan0"));
    // A script line holds the function, its return value and then the error numbers it reports; 7,
    // 8 and 9 come back in the err_info line checked below.
    nb.script("ctlbase", std::string("wait_crt_wifi_dev 1\n") + (reportFails ? "exec_wifi_status_hard_error -1 7 8 9\n" : ""));
    RunResult r = nb.run();
    EXPECT_EQ(r.parent, 0);
    EXPECT_EQ(r.child, 1);
    EXPECT_TRUE(fs::is_regular_file(nb.path("/tmp/scanner/app/sys_wifi_chip_fail")));
    EXPECT_EQ(fs::file_size(nb.path("/tmp/scanner/app/sys_wifi_chip_fail")), 0u);
    auto ev = nb.events();
    ASSERT_EQ(ev.size(), 1u);
    // This event has its own number, kind and class, unlike the failure event 0x2900 that
    // nb_put_failure records.
    EXPECT_EQ(ev[0].event, 0x2907u);
    EXPECT_EQ(ev[0].kind, 0x10u);
    EXPECT_EQ(ev[0].klass, 0u);
    EXPECT_EQ(values(ev[0]), (std::vector<uint32_t>{5, 0, 0}));
    EXPECT_EQ(nb.calls("ctlbase", "exec_wifi_status_hard_error").size(), 1u);
    auto trace = nb.trace();
    EXPECT_EQ(tagged(trace, "[ERR]", "wait_crt_wifi_dev ret=1").size(), 1u);
    EXPECT_EQ(tagged(trace, "[ERR]", "exec_wifi_status_hard_error ret=-1").size(), reportFails ? 1u : 0u);
    if (reportFails) {
      // The closing "setup_network end (error)" is the last line, so the error details are the one
      // before it.
      EXPECT_EQ(trace[trace.size() - 2], "  err_info[No:7 Detail:8 line:9]");
    }
    EXPECT_TRUE(contains(trace.back(), " setup_network end (error)"));
    // Nothing is set up and nothing panics.
    EXPECT_TRUE(nb.wmiconfigRuns().empty());
    EXPECT_TRUE(nb.calls("ctlbase", "set_system_wlan_deploy_ex").empty());
    EXPECT_TRUE(nb.calls("ctlpanic").empty());
  }
}

// Runs the power setting with good and bad interface names and with a program that fails or is
// absent. Whatever happens there, the child must still deploy the network and exit with 0; a
// problem shows only as event 0x2969.
TEST(NetbringupNetwork, PowerSettingProgram) {
  const std::string wmiconfig = "/usr/sbin/wmiconfig";
  struct Case {
    const char* name;
    std::string ifName;
    int exitStatus;
    bool present;
    bool runs;
    // May list fewer than three values; those left out are not compared, apart from the third,
    // which must be 0 in any event.
    std::vector<uint32_t> event;  // empty: no event
  } cases[] = {
      {"runs and succeeds", "wlan0", 0, true, true, {}},
      {"other interface", "wlan1", 0, true, true, {}},
      {"exits non-zero", "wlan0", 3, true, true, {0, 3, 0}},
      {"cannot be run", "wlan0", 0, false, false, {0xFFFFFFFFu}},
      {"name too long for the buffer", "wlan0123", 0, true, false, {0xFFFFFFFFu, 0, 0}},
      {"name with a slash", "wl/0", 0, true, false, {0xFFFFFFFFu, 0, 0}},
      {"name with a colon", "wl:0", 0, true, false, {0xFFFFFFFFu, 0, 0}},
      {"name \"..\"", "..", 0, true, false, {0xFFFFFFFFu, 0, 0}},
      {"name with a shell word", "a;b", 0, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetbringupRun nb;
    nb.storeConfig(config(c.ifName));
    nb.wmiconfig(c.exitStatus, c.present);
    RunResult r = nb.run();
    EXPECT_EQ(r.parent, 0);
    EXPECT_EQ(r.child, 0) << "the deployment goes on in any case";
    auto runs = nb.wmiconfigRuns();
    if (c.runs) {
      ASSERT_EQ(runs.size(), 1u);
      // The first bracket holds the path below the test root, which shows that the root prefix was
      // applied to the fixed path.
      EXPECT_EQ(runs[0], "[" + nb.path(wmiconfig).string() + "][-i][" + c.ifName + "][--power][maxperf]");
    } else {
      EXPECT_TRUE(runs.empty());
    }
    auto create = nb.calls("lowbase", "app_cmn_create_process");
    // A rejected name stops before any process is created, giving 0 calls. A missing program is
    // noticed only by trying, so that case has 1 call although nothing ran.
    EXPECT_EQ(create.size(), c.present && c.runs ? 1u : (c.present ? 0u : 1u));
    auto ev = nb.events();
    if (c.event.empty()) {
      EXPECT_TRUE(ev.empty());
    } else {
      ASSERT_EQ(ev.size(), 1u);
      EXPECT_EQ(ev[0].event, 0x2969u);
      EXPECT_EQ(ev[0].kind, 0x30u);
      EXPECT_EQ(ev[0].klass, 3u);
      EXPECT_EQ(ev[0].length, 16);
      auto v = values(ev[0]);
      ASSERT_EQ(v.size(), 3u);
      for (size_t i = 0; i < c.event.size(); ++i) EXPECT_EQ(v[i], c.event[i]) << "value " << i + 1;
      EXPECT_EQ(v[2], 0u);
    }
    EXPECT_EQ(nb.calls("ctlbase", "set_system_wlan_deploy_ex").size(), 1u);
  }
}

// After a failed deployment the error number decides: 0 ends the attempts at once, while 2 leads
// to another try, up to three calls in all. The child's exit status follows the last call.
TEST(NetbringupNetwork, DeploymentRetries) {
  struct Case {
    const char* name;
    // The figures are the return value, wpa_set_errcode, and the error's No, Detail and line. "9 8
    // 3 4 5" is thus traced as ret=9 wpa_set_errcode=8 with No:3 Detail:4 line:5. Calls beyond the
    // scripted lines succeed, as the first case with no lines shows.
    std::string answers;
    size_t calls;
    int child;
    std::vector<std::string> retryLines;
  } cases[] = {
      {"first try succeeds", "", 1, 0, {}},
      {"failure without an error number is not retried", "set_system_wlan_deploy_ex 1 7 0 5 6\n", 1, 1, {}},
      {"first retry succeeds", "set_system_wlan_deploy_ex 1 7 2 5 6\n", 2, 0, {"count=1"}},
      {"second retry succeeds", "set_system_wlan_deploy_ex 1 7 2 5 6\nset_system_wlan_deploy_ex 1 7 2 5 6\n", 3, 0,
       {"count=1", "count=2"}},
      {"every try fails",
       "set_system_wlan_deploy_ex 1 7 2 5 6\nset_system_wlan_deploy_ex 1 7 2 5 6\nset_system_wlan_deploy_ex 9 8 3 4 5\n",
       3, 1, {"count=1", "count=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetbringupRun nb;
    nb.storeConfig(config("wlan0"));
    nb.script("ctlbase", c.answers);
    RunResult r = nb.run();
    EXPECT_EQ(r.parent, 0);
    EXPECT_EQ(r.child, c.child);
    auto deploys = nb.calls("ctlbase", "set_system_wlan_deploy_ex");
    ASSERT_EQ(deploys.size(), c.calls);
    // The flag first=1 belongs to the initial call alone; a retry must carry first=0.
    for (size_t i = 0; i < deploys.size(); ++i)
      EXPECT_TRUE(contains(deploys[i], i == 0 ? "first=1" : "first=0")) << deploys[i];
    auto trace = nb.trace();
    std::vector<std::string> retries;
    for (std::string count : {"count=1", "count=2"})
      if (!tagged(trace, "[INFO]", "system_wlan_deploy retry " + count).empty()) retries.push_back(count);
    EXPECT_EQ(retries, c.retryLines);
    // Both conditions are needed: three calls may also end in success, and exit status 1 also
    // comes from the failure that is not retried.
    bool exhausted = c.calls == 3 && c.child == 1;
    EXPECT_EQ(tagged(trace, "[ERR]", "system_wlan_deploy ret=9 wpa_set_errcode=8").size(), exhausted ? 1u : 0u);
    if (exhausted) {
      EXPECT_EQ(trace[trace.size() - 2], "  err_info[No:3 Detail:4 line:5]");
    }
    EXPECT_TRUE(contains(trace.back(), c.child == 0 ? " setup_network end (ok)" : " setup_network end (error)"));
    EXPECT_TRUE(nb.calls("ctlpanic").empty());
  }
}

// Both down steps run even when the first one fails, and any failure gives exit status 1, whether
// the step returned -1 or 2. "stop" returns from main before the fork, so the status is the
// parent's and there is no child.
TEST(NetbringupNetwork, Stop) {
  struct Case {
    const char* name;
    std::string answers;
    int status;
    std::vector<std::string> errLines;
  } cases[] = {
      {"both steps succeed", "", 0, {}},
      {"interface-down step fails", "exec_system_wlan_if_down -1 1 2 3\n", 1, {"exec_system_wlan_if_down ret=-1"}},
      {"network-down step fails", "exec_system_wlan_nw_down 2 4 5 6\n", 1, {"exec_system_wlan_nw_down ret=2"}},
      {"both fail", "exec_system_wlan_if_down -1 1 2 3\nexec_system_wlan_nw_down 2 4 5 6\n", 1,
       {"exec_system_wlan_if_down ret=-1", "exec_system_wlan_nw_down ret=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The judge file must be gone afterwards in both rounds; the round without it shows that its
    // absence is not an error.
    for (bool judgeFile : {true, false}) {
      NetbringupRun nb;
      if (judgeFile) kr::test::writeFile(nb.path("/tmp/scanner/app/wps_judge.conf"), "judge\n");
      nb.script("ctlbase", c.answers);
      RunResult r = nb.run({"stop"});
      EXPECT_EQ(r.parent, c.status);
      EXPECT_FALSE(r.child);
      EXPECT_FALSE(fs::exists(nb.path("/tmp/scanner/app/wps_judge.conf")));
      EXPECT_EQ(nb.calls("ctlbase", "exec_system_wlan_if_down").size(), 1u);
      EXPECT_EQ(nb.calls("ctlbase", "exec_system_wlan_nw_down").size(), 1u);
      auto trace = nb.trace();
      EXPECT_EQ(tagged(trace, "[INFO]", "stop_network start").size(), 1u);
      // main traces the end line only for result 0, so after a failure the trace has a start
      // without an end.
      EXPECT_EQ(tagged(trace, "[INFO]", "stop_network end").size(), c.status == 0 ? 1u : 0u);
      for (const std::string& e : c.errLines) EXPECT_EQ(tagged(trace, "[ERR]", e).size(), 1u) << e;
      // "stop" neither announces itself nor touches the configuration.
      EXPECT_TRUE(nb.calls("pubkit").empty());
      EXPECT_TRUE(nb.calls("flxeeprom").empty());
    }
  }
}

}  // namespace
