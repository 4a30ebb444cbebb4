// The manager program and its two helper message applications: started once
// each with the manager's bundle identifier while the manager starts, and at
// quit terminated and waited for, so both have ended before the manager has.
// The stand-in program plays both helpers in a copy of the staged bundle.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "KrFolders.h"
#include "KrProcInfo.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrStandinRecord;
using kr::test::KrTestProcess;

namespace {

fs::path socketOf(pid_t pid) {
  return fs::path(kr::folders::path(kr::folders::Folder::Runtime)) / (std::to_string(pid) + ".sock");
}

// The parent pid of a running process (0 when it cannot be read).
pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

}  // namespace

TEST(KRManagerHelpers, BothHelpersRunWhileTheManagerRunsAndEndBeforeIt) {
  const kr::test::KrManagerBundleCopy bundle = kr::test::makeManagerBundleCopy({.helpers = true});
  const KrStandinRecord rec(kr::test::freshDir("record") / "helpers.txt");

  // Each helper takes a while to end after SIGTERM: a manager that did not
  // wait for them would end first.
  KrTestProcess manager;
  ASSERT_TRUE(manager.start(bundle.executable, {},
                            {{"KR_STANDIN_RECORD", rec.file().string()}, {"KR_STANDIN_TERM_DELAY_MS", "300"}}));
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(socketOf(manager.pid())) || !manager.running(); }, 30s))
      << manager.stderrText();
  ASSERT_TRUE(manager.running()) << manager.stderrText();

  std::vector<pid_t> helpers;
  for (const char* name : {"KRDeviceMessage", "KRCheckScanMessage"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(rec.waitFor(0, "start", std::string("name=\"") + name + "\"", 20s)) << manager.stderrText();
    const std::vector<pid_t> pids = rec.started(name);
    ASSERT_EQ(pids.size(), 1u) << manager.stderrText();
    const std::vector<std::string> argv = rec.argvOf(pids[0]);
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], (bundle.contents / (std::string("Resources/") + name + ".app/Contents/MacOS/" + name)).string());
    EXPECT_EQ(argv[1], KR_MANAGER_BUNDLE_ID);
    ASSERT_TRUE(rec.waitFor(pids[0], "ready", "", 20s));
    EXPECT_EQ(parentOf(pids[0]), manager.pid());  // the manager's own child tasks
    helpers.push_back(pids[0]);
  }

  EXPECT_EQ(manager.stop(SIGTERM, 30s), 0) << manager.stderrText();
  // When the manager has ended, each helper had got SIGTERM and had ended.
  for (pid_t pid : helpers) {
    SCOPED_TRACE(pid);
    const auto lines = rec.linesOf(pid);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].kind + " " + lines[lines.size() - 2].details, "signal SIGTERM");
    EXPECT_EQ(lines.back().kind + " " + lines.back().details, "exit 0");
    EXPECT_FALSE(kr::process::isRunning(pid));
  }
  EXPECT_EQ(rec.started("KRDeviceMessage").size() + rec.started("KRCheckScanMessage").size(), 2u);
}
