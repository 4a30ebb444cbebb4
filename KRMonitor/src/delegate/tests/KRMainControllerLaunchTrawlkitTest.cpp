// checkIfTrawlkitRunning: a process of any user whose command name is exactly
// "Trawlkit" counts, a zombie of that name does not. A live process of that
// name would make every manager that other tests start meanwhile refuse to
// start, so the live cases run under a name of this test's own through the
// same walk; only the zombie carries the collector's name.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "KRMainController.h"
#include "KrChildProcess.h"
#include "KrProcInfo.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using kr::process::test::KrChildProcess;

// A name no other test uses, shaped like the collector's.
std::string ownCollectorName() { return "Trawlkit" + std::to_string(getpid()); }

TEST(KRMainControllerTrawlkit, ARunningCollectorCountsAZombieDoesNot) {
  const std::string name = ownCollectorName();
  EXPECT_FALSE(KRMainController::isCommandRunningForAnyUser(name));

  const fs::path dir = kr::test::freshDir("collector");
  const fs::path collectorPath = dir / name;
  fs::copy_file(kr::test::standinProgram(), collectorPath);
  // Names that are not exactly the collector's never count.
  const fs::path longer = dir / (name + "2");
  fs::copy_file(kr::test::standinProgram(), longer);
  KrChildProcess other(longer.string(), {longer.string()});
  ASSERT_TRUE(other.waitForExecutable(longer.string()));
  EXPECT_FALSE(KRMainController::isCommandRunningForAnyUser(name));

  KrChildProcess collector(collectorPath.string(), {collectorPath.string()});
  ASSERT_GT(collector.pid(), 0);
  ASSERT_TRUE(collector.waitForExecutable(collectorPath.string()));
  EXPECT_TRUE(KRMainController::isCommandRunningForAnyUser(name));

  collector.kill();  // left unreaped: a zombie
  ASSERT_TRUE(collector.waitForState('Z'));
  EXPECT_FALSE(KRMainController::isCommandRunningForAnyUser(name));
  collector.reap();
  EXPECT_FALSE(KRMainController::isCommandRunningForAnyUser(name));
}

TEST(KRMainControllerTrawlkit, AZombieCollectorDoesNotCount) {
  // A child that takes the process name "Trawlkit" and ends at once, left
  // unreaped: a zombie of that name that never ran as a program called so
  // (a live one, however briefly, could stop a manager another test starts).
  const pid_t zombie = fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) {
    prctl(PR_SET_NAME, "Trawlkit", 0, 0, 0);
    _exit(0);
  }
  const bool seen = kr::test::waitUntil(
      [&] {
        kr::process::KrProcInfo info;
        return kr::process::readProcInfo(zombie, &info) == 0 && info.isZombie() && info.statName == "Trawlkit";
      },
      std::chrono::seconds(5));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(KRMainController::checkIfTrawlkitRunning());
  waitpid(zombie, nullptr, 0);
}

// The collector usually runs as another user, whose executable link cannot be
// read: it is known by its argv[0]. Starting a process as another user needs root.
TEST(KRMainControllerTrawlkit, AnotherUsersTrawlkitCounts) {
  if (getuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  const std::string name = ownCollectorName();
  KrChildProcess collector(65534, "/usr/bin/sleep", {name, "30"});
  ASSERT_GT(collector.pid(), 0);
  ASSERT_TRUE(collector.waitForArgv0(name));
  EXPECT_TRUE(KRMainController::isCommandRunningForAnyUser(name));
}

}  // namespace
