// krprobe hub: the hub's value queries over the scanners named on the command
// line, the stored last connected device when none is named, and the names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KRMainConfig.h"
#include "KrBundleCore.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

krprobetest::ProbeRun hub(const std::vector<std::string>& args) { return krprobetest::probe(krprobetest::joined({"hub"}, args)); }

// Kind 78 of the manager's domain, which the probe (in this test's sandbox) reads.
void storeLastConnected(int type) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  KRMainConfig config;
  if (type < 0)
    config.removeObjectConfigValue(78);
  else
    config.saveConfigValue(type, 78);
}

TEST(KrProbeHub, ValuesOverTheGivenScanners) {
  storeLastConnected(30);
  const struct {
    std::vector<std::string> args;
    int value;
  } rows[] = {
      {{"0", "--slot1", "22", "--slot2", "40"}, 162},
      {{"2", "--slot1", "22", "--slot2", "40"}, 22},
      {{"3", "--slot1", "22", "--slot2", "40"}, 40},
      {{"4", "--slot1", "22", "--slot2", "40"}, 2},
      {{"0", "--slot1", "14", "--slot2", "40"}, 154},
      {{"0", "--slot1", "16"}, 16},
      {{"3", "--slot1", "16"}, -1},
      {{"0", "--slot2", "40", "--active", "16"}, 40},
      {{"1", "--slot1", "22", "--active", "30"}, 30},
      {{"0", "--active", "40"}, 30},  // no scanner: the stored last connected type
      {{"4"}, 0},
      {{"13", "--slot1", "16"}, -1},
      {{"-1"}, -1},
  };
  for (const auto& r : rows) {
    const krprobetest::ProbeRun p = hub(krprobetest::joined({"value"}, r.args));
    EXPECT_EQ(p.out, "value " + std::to_string(r.value) + "\n") << r.args[0];
    EXPECT_EQ(p.status, 0) << p.err;
  }
  // Nothing stored: the active hardware type.
  storeLastConnected(-1);
  EXPECT_EQ(hub({"value", "0", "--active", "40"}).out, "value 40\n");
  EXPECT_EQ(hub({"value", "5", "--active", "14"}).out, "value 14\n");
}

TEST(KrProbeHub, Names) {
  const struct {
    const char* type;
    const char* out;
    int status;
  } rows[] = {{"162", "name Norla and Lenk\n", 0}, {"16", "name Yumbo\n", 0}, {"40", "name Lenk\n", 0},
              {"3", "no name\n", 1},                 {"200", "no name\n", 1}};
  for (const auto& r : rows) {
    const krprobetest::ProbeRun p = hub({"name", r.type});
    EXPECT_EQ(p.out, r.out) << r.type;
    EXPECT_EQ(p.status, r.status) << r.type;
  }
}

TEST(KrProbeHub, BadArgumentsAreUsageErrors) {
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"value"},
      {"value", "x"},
      {"value", "0", "--slot1"},
      {"value", "0", "--slot1", "300"},
      {"value", "0", "--slot3", "16"},
      {"name"},
      {"name", "1", "2"},
      {"other"},
  };
  for (const auto& r : rows) {
    const krprobetest::ProbeRun p = hub(r);
    EXPECT_EQ(p.status, 2) << (r.empty() ? "(none)" : r.back());
    EXPECT_EQ(p.out, "");
  }
}

}  // namespace
