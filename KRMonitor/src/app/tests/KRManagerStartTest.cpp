// The manager program as a whole: single instance per user, quit paths, and a
// crashed manager that must not block the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "KrFolders.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrTestProcess;

namespace {

fs::path managerExe() {
  return kr::test::managerApp() / "Contents/MacOS/Korrivan Manager Mavlorin Edition";
}

fs::path ringFile() {
  return fs::path(kr::folders::path(kr::folders::Folder::UserLogs)) / ".krlogbuf.sharemem0001";
}

fs::path socketOf(pid_t pid) {
  return fs::path(kr::folders::path(kr::folders::Folder::Runtime)) / (std::to_string(pid) + ".sock");
}

int countInRing(const std::string& text) {
  std::string ring = kr::test::readFile(ringFile());
  int n = 0;
  for (size_t at = ring.find(text); at != std::string::npos; at = ring.find(text, at + 1)) ++n;
  return n;
}

// Starts a manager and waits until it listens for events.
void startManager(KrTestProcess& p) {
  ASSERT_TRUE(p.start(managerExe()));
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(socketOf(p.pid())) || !p.running(); }, 20s))
      << p.stderrText();
  ASSERT_TRUE(p.running()) << p.stderrText();
}

}  // namespace

TEST(KRManagerStart, SecondStartBringsTheFirstToTheFrontAndLeavesItsRingAlone) {
  KrTestProcess first;
  startManager(first);
  ASSERT_TRUE(fs::exists(ringFile()));
  EXPECT_EQ(fs::file_size(ringFile()), 1048892u);

  // A record the first manager writes before the second start.
  KrTestProcess poke;
  ASSERT_TRUE(poke.start(kr::test::binaryDir() / "bin/krprobe",
                         {"msg", "send", std::to_string(first.pid()), "misc", "actv"}));
  ASSERT_EQ(poke.wait(10s), 0) << poke.stderrText();
  ASSERT_TRUE(kr::test::waitUntil([] { return countInRing("Activate requested") == 1; }, 5s));

  KrTestProcess second;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(second.start(managerExe()));
  EXPECT_EQ(second.wait(10s), 0) << second.stderrText();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  // The first was asked to come to the front, and its earlier record is still there.
  EXPECT_TRUE(kr::test::waitUntil([] { return countInRing("Activate requested") == 2; }, 5s));
  EXPECT_TRUE(first.running());

  // The standard quit event ends it cleanly: exit 0, ring file and socket removed.
  KrTestProcess quit;
  ASSERT_TRUE(quit.start(kr::test::binaryDir() / "bin/krprobe",
                         {"msg", "send", std::to_string(first.pid()), "aevt", "quit"}));
  EXPECT_EQ(quit.wait(10s), 0) << quit.stderrText();
  EXPECT_EQ(first.wait(20s), 0) << first.stderrText();
  EXPECT_FALSE(fs::exists(ringFile()));
  EXPECT_FALSE(fs::exists(socketOf(first.pid())));
}

TEST(KRManagerStart, SigtermQuitsCleanly) {
  KrTestProcess m;
  startManager(m);
  EXPECT_EQ(m.stop(SIGTERM, 20s), 0) << m.stderrText();
  EXPECT_FALSE(fs::exists(ringFile()));
}

TEST(KRManagerStart, ACrashedManagerDoesNotBlockTheNextStart) {
  KrTestProcess crashed;
  startManager(crashed);
  crashed.stop(SIGKILL, 10s);

  KrTestProcess next;
  startManager(next);  // fails when the stale registration made it exit at once
  EXPECT_EQ(next.stop(SIGTERM, 20s), 0) << next.stderrText();
}

TEST(KRManagerStart, ALogsFolderThatCannotBeMadeIsReportedAndTheManagerRunsOn) {
  // A plain file where the Logs folder's parent should be.
  fs::path logs = kr::folders::path(kr::folders::Folder::UserLogs);
  kr::test::writeFile(logs.parent_path(), "not a folder");

  KrTestProcess m;
  startManager(m);
  EXPECT_EQ(m.stop(SIGTERM, 20s), 0);
  EXPECT_NE(m.stderrText().find("Failed to create folder for shared memory. errno = 20"), std::string::npos)
      << m.stderrText();
  EXPECT_NE(m.stdoutText().find("Failed to init KRLog files in InitLog(), the error code is 20."), std::string::npos)
      << m.stdoutText();
}

TEST(KRManagerStart, AnUnusableProcessRegistryStopsTheStartWithAMessage) {
  // A plain file where the runtime folder should be.
  kr::test::writeFile(kr::folders::path(kr::folders::Folder::Runtime), "not a folder");
  KrTestProcess m;
  ASSERT_TRUE(m.start(managerExe()));
  EXPECT_EQ(m.wait(20s), 1);
  EXPECT_NE(m.stderrText().find("Cannot check for a running manager; not starting"), std::string::npos)
      << m.stderrText();
  EXPECT_FALSE(fs::exists(ringFile()));  // stopped before the trace log
}
