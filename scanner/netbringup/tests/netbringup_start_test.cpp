// netbringup's start: the SDK announcement, loading the configuration and the
// EEPROM settings, and what the child does with the result.
#include <gtest/gtest.h>

#include "KrTestSandbox.h"
#include "NetbringupRun.h"

using namespace nb::test;

namespace {

constexpr const char* kConfig = "[system]\nWifiIfName=wlan0\n";

// One script line answers one call, so repeating a line n times scripts n equal answers in a row.
std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

std::string panicLine(const std::string& message) {
  return "scl_panic process=\"netbringup\" message=\"" + message + "\"";
}

// Covers the three ways out of announce_start: success after busy answers, all tries used up, and
// an error other than busy. In a script line the first figure is the call's result, 0 for failure,
// and the second is the error number, where 3 means busy.
TEST(NetbringupStart, SdkAnnouncementRetriesWhileBusy) {
  struct Case {
    const char* name;
    std::string answers;
    size_t calls;
    bool goesOn;
    const char* errLine;  // trace text after "[ERR]<place> "
    std::vector<uint32_t> event;
    std::chrono::milliseconds waited;  // at least 100 ms after each busy answer but the 60th
  } cases[] = {
      {"59 busy answers, then success", repeat("sdk_proc_entry_end 0 3 0 0\n", 59), 60, true, nullptr, {}, 5900ms},
      {"60 busy answers", repeat("sdk_proc_entry_end 0 3 4 5\n", 60), 60, false,
       "sdk_proc_entry_end retry_over err_info[No:3 Detail:4 line:5]", {2, 0, 0}, 5900ms},
      {"another error", "sdk_proc_entry_end 0 3 0 0\nsdk_proc_entry_end 0 7 -2 9\n", 2, false,
       "proc_entry_end err_info[No:7 Detail:-2 line:9]", {1, 7, 0xFFFFFFFEu}, 100ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetbringupRun nb;
    nb.storeConfig(kConfig);
    nb.script("pubkit", c.answers);
    RunResult r = nb.run();
    EXPECT_EQ(nb.calls("pubkit", "sdk_proc_entry_end").size(), c.calls);
    EXPECT_GE(r.parentTime, c.waited);
    auto trace = nb.trace();
    if (c.goesOn) {
      EXPECT_EQ(r.parent, 0);
      EXPECT_EQ(r.child, 0);
      // The start line is traced once per try, but the end line only for the try that succeeds.
      // Being among the later lines, it is still in the ring of 100.
      EXPECT_EQ(tagged(trace, "[INFO]", "proc_entry_end end").size(), 1u);
      EXPECT_EQ(tagged(trace, "[INFO]", "setup_network end (ok)").size(), 1u);
      EXPECT_TRUE(nb.calls("ctlpanic").empty());
      EXPECT_TRUE(nb.events().empty());
      continue;
    }
    EXPECT_EQ(r.parent, 1);
    EXPECT_FALSE(r.child) << "no fork after a failed announcement";
    // 121 lines after 60 tries: the ring of 100 has wrapped and still holds the last.
    EXPECT_EQ(tagged(trace, "[ERR]", c.errLine).size(), 1u);
    // The 4 lines of the other error are the start and busy warning of the first try, then the
    // start and error of the second.
    EXPECT_EQ(trace.size(), c.calls == 60 ? 100u : 4u);
    auto ev = nb.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event, 0x2900u);
    EXPECT_EQ(ev[0].klass, 1u);
    EXPECT_EQ(values(ev[0]), c.event);
    auto panic = nb.calls("ctlpanic");
    ASSERT_EQ(panic.size(), 1u);
    EXPECT_TRUE(contains(panic[0], panicLine("faild to notify sdk process entry end"))) << panic[0];
    // The configuration must not be read once the announcement has failed.
    EXPECT_TRUE(nb.calls("pubkit", "sdk_devc_info_get_app").empty());
  }
}

// Error 6 with a detail that is not negative is worth another read, up to ten in all; error 5 or a
// negative detail ends the loading at once. Every failure to load must end the parent with 1
// before the fork, leaving one event and one panic line.
TEST(NetbringupStart, LoadConfigRetries) {
  struct Case {
    const char* name;
    std::string pubkit, eeprom;
    size_t reads;      // tries of the configuration read
    bool loaded;
    std::vector<std::string> errLines;  // "[ERR]" texts after the place
    size_t retryLines;
    int waited;  // seconds at least: one after each failed try but the tenth
  } cases[] = {
      {"two failures, then success", repeat("sdk_devc_info_get_app 0 6 1 2\n", 2), "", 3, true, {}, 2, 2},
      {"SDK error 5 ends at once", "sdk_devc_info_get_app 0 5 1 2\n", "", 1, false, {"load_config"}, 0, 0},
      {"SDK error 6 with a negative detail ends at once", "sdk_devc_info_get_app 0 6 -1 2\n", "", 1, false,
       {"load_config"}, 0, 0},
      {"ten failures", repeat("sdk_devc_info_get_app 0 6 1 2\n", 10), "", 10, false, {"load_config retry_over"}, 10,
       9},
      {"EEPROM settings fail", "", "set_eeprom_info 1 2 3 4\n", 1, false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetbringupRun nb;
    nb.storeConfig(kConfig);
    nb.script("pubkit", c.pubkit);
    nb.script("flxeeprom", c.eeprom);
    RunResult r = nb.run();
    auto trace = nb.trace();
    EXPECT_EQ(nb.calls("pubkit", "sdk_devc_info_get_app").size(), c.reads);
    EXPECT_EQ(tagged(trace, "[WARN]", "load_config_retry").size(), c.retryLines);
    // Only a lower bound is checked, since a loaded machine may take longer. Two failures mean at
    // least 2 s; ten mean 9 s, as the last failure is not followed by a wait.
    EXPECT_GE(r.parentTime, std::chrono::seconds(c.waited));
    for (const std::string& e : c.errLines) EXPECT_EQ(tagged(trace, "[ERR]", e).size(), 1u) << e;
    if (c.loaded) {
      EXPECT_EQ(r.parent, 0);
      EXPECT_EQ(r.child, 0);
      EXPECT_EQ(tagged(trace, "[INFO]", "load_config end").size(), 1u);
      // The stored text must reach the configuration file unchanged, byte for byte.
      EXPECT_EQ(kr::test::readFile(nb.path("/tmp/scanner/app/sys_config.conf")), kConfig);
      continue;
    }
    EXPECT_EQ(r.parent, 1);
    EXPECT_FALSE(r.child);
    EXPECT_TRUE(tagged(trace, "[INFO]", "load_config end").empty());
    // Giving up after ten tries adds two lines after the error: the last SDK error with its
    // scripted values, and the last scanner-library error, of which only the label is compared.
    if (c.retryLines == 10) {
      EXPECT_EQ(trace[trace.size() - 2], "  last_sdk_err_info[No:6 Detail:1 line:2]");
      EXPECT_EQ(trace[trace.size() - 1].substr(0, 20), "  last_scn_err_info[");
    }
    if (!c.eeprom.empty()) {
      EXPECT_EQ(tagged(trace, "[WARN]", "load_eeprom ret=1 err_info[No:2 Detail:3 line:4]").size(), 1u);
    }
    // The EEPROM settings come after a successful read, so the cases whose read failed must not
    // reach them.
    EXPECT_EQ(nb.calls("flxeeprom", "set_eeprom_info").size(), c.eeprom.empty() ? 0u : 1u);
    auto ev = nb.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event, 0x2900u);
    // The first value tells the failures of event 0x2900 apart: 1 and 2 come from the
    // announcement, 3 from loading, 4 from the reset.
    EXPECT_EQ(values(ev[0]), (std::vector<uint32_t>{3, 0, 0}));
    auto panic = nb.calls("ctlpanic");
    ASSERT_EQ(panic.size(), 1u);
    EXPECT_TRUE(contains(panic[0], panicLine("faild to load config data"))) << panic[0];
  }
}

// load_config's result selects the child's work: 0 leads to the network set-up, 2 (nothing stored)
// to the reset. The counts of library calls show that exactly one of the two ran.
TEST(NetbringupStart, WhatTheChildDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* stored;      // the stored block (null: the store was never written)
    std::string ctlbase;
    bool readsConfig;
    bool setsUp;             // set-up (true) or reset (false)
    std::optional<int> child;
  } cases[] = {
      {"stored configuration", {}, kConfig, "", true, true, 0},
      {"unknown argument counts as none", {"--other"}, kConfig, "", true, true, 0},
      {"nothing stored", {}, "no configuration here", "", true, false, 0},
      {"store never written", {}, nullptr, "", true, false, 0},
      {"\"-a\"", {"-a"}, "no configuration here", "", false, true, 0},
      {"reset fails", {}, "no configuration here", "set_system_reset_ex -1 4 5 6\n", true, false, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetbringupRun nb;
    if (c.stored != nullptr) nb.storeConfig(c.stored);
    nb.script("ctlbase", c.ctlbase);
    RunResult r = nb.run(c.args);
    auto trace = nb.trace();
    EXPECT_EQ(r.parent, 0);
    // Comparing with an optional also proves that a child existed; without a fork the result would
    // be empty and differ from 0.
    EXPECT_EQ(r.child, c.child);
    // The announcement is made in each case, with "-a" too, because main calls it before looking
    // at the configuration.
    EXPECT_EQ(nb.calls("pubkit", "sdk_proc_entry_end").size(), 1u);
    EXPECT_EQ(nb.calls("pubkit", "sdk_devc_info_get_app").size(), c.readsConfig ? 1u : 0u);
    // The EEPROM settings are applied even when no configuration is stored; only "-a" leaves them
    // out.
    EXPECT_EQ(nb.calls("flxeeprom", "set_eeprom_info").size(), c.readsConfig ? 1u : 0u);
    EXPECT_EQ(tagged(trace, "[WARN]", "loadconf -> false").size(), c.readsConfig ? 0u : 1u);
    EXPECT_EQ(nb.calls("ctlbase", "wait_crt_wifi_dev").size(), c.setsUp ? 1u : 0u);
    EXPECT_EQ(nb.wmiconfigRuns().size(), c.setsUp ? 1u : 0u);
    EXPECT_EQ(nb.calls("ctlbase", "set_system_wlan_deploy_ex").size(), c.setsUp ? 1u : 0u);
    EXPECT_EQ(nb.calls("ctlbase", "set_system_reset_ex").size(), c.setsUp ? 0u : 1u);
    if (c.setsUp) {
      EXPECT_EQ(trace.back().substr(0, 6), "[INFO]");
      EXPECT_EQ(tagged(trace, "[INFO]", "setup_network end (ok)").size(), 1u);
    } else if (c.child == 0) {
      // The warning shows that the reset was chosen because nothing was stored, and not after a
      // read error, which would have ended the parent with 1.
      EXPECT_EQ(tagged(trace, "[WARN]", "load_config non_flash_data ret:-3").size(), 1u);
      EXPECT_EQ(tagged(trace, "[INFO]", "system_reset end (ok)").size(), 1u);
      // The library recorded that nothing is stored.
      auto lib = nb.events(true);
      ASSERT_EQ(lib.size(), 1u);
      EXPECT_EQ(lib[0].event, 0x2956u);
    }
    if (c.child == 255) {
      EXPECT_EQ(tagged(trace, "[ERR]", "system_reset_ex ret:-1 err_info[No:4 Detail:5 line:6]").size(), 1u);
      EXPECT_EQ(trace.back().substr(0, 6), "[INFO]");
      EXPECT_TRUE(contains(trace.back(), " system_reset end (error)"));
      auto ev = nb.events();
      ASSERT_EQ(ev.size(), 1u);
      // A failed reset is recorded by the child itself, long after the parent has reported 0.
      EXPECT_EQ(values(ev[0]), (std::vector<uint32_t>{4, 0, 0}));
      auto panic = nb.calls("ctlpanic");
      ASSERT_EQ(panic.size(), 1u);
      EXPECT_TRUE(contains(panic[0], panicLine("faild to reset system config"))) << panic[0];
    } else {
      EXPECT_TRUE(nb.calls("ctlpanic").empty());
      // Only netbringup's own sources are looked at here, so the library's event 0x2956 from the
      // cases with nothing stored does not count.
      EXPECT_TRUE(nb.events().empty());
    }
  }
}

TEST(NetbringupStart, ParentEndsAtOnceWhileTheChildGoesOn) {
  NetbringupRun nb;
  nb.storeConfig(kConfig);
  // Without the hold, a quick child could be gone before run() polls for the first time, and
  // childRanOn would stay false.
  nb.holdingWmiconfig();  // the child waits in the power setting until netbringup itself has ended
  RunResult r = nb.run();
  EXPECT_EQ(r.parent, 0);
  EXPECT_TRUE(r.childRanOn);
  EXPECT_EQ(r.child, 0);
  EXPECT_EQ(nb.wmiconfigRuns(), std::vector<std::string>{"held"});
  // Once released, the child must carry on from the power setting to the deployment and finish
  // normally, although its parent is gone.
  EXPECT_EQ(nb.calls("ctlbase", "set_system_wlan_deploy_ex").size(), 1u);
  auto trace = nb.trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_TRUE(contains(trace.back(), " setup_network end (ok)"));
}

}  // namespace
