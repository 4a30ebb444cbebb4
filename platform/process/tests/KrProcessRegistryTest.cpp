#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "KrFolders.h"

#include "KrChildProcess.h"
#include "KrFourCC.h"
#include "KrProcInfo.h"
#include "KrProcessRegistry.h"

using namespace kr::process;
using kr::process::test::KrChildProcess;

namespace {

constexpr uint32_t kCreator = kr::fourCC("ZQMX");

bool entryFileExists(pid_t pid) {
  return std::filesystem::exists(registryDir() + "/" + std::to_string(pid) + ".plist");
}

}  // namespace

TEST(KrProcessRegistry, RegisteredProcessesAreFoundByCreatorAndBundleId) {
  KrChildProcess child("/usr/bin/sleep", {"sleep", "30"});
  ASSERT_TRUE(child.waitForExecutable("/usr/bin/sleep"));
  ASSERT_EQ(registerProcess(kCreator, "com.example.manager", child.pid()), 0);
  ASSERT_EQ(registerProcess(kr::fourCC("OCRc"), "com.example.ocr"), 0);

  KrRegistryEntry e;
  ASSERT_EQ(findOtherWithCreator(kCreator, &e), 0);
  EXPECT_EQ(e.pid, child.pid());
  EXPECT_EQ(e.executable, "/usr/bin/sleep");
  EXPECT_EQ(e.bundleId, "com.example.manager");
  // Our own entry is skipped by the walk.
  EXPECT_EQ(findOtherWithCreator(kr::fourCC("OCRc"), &e), ESRCH);
  EXPECT_EQ(findOtherWithCreator(kCreator, &e, child.pid()), ESRCH);
  ASSERT_EQ(findByBundleId("com.example.ocr", &e), 0);
  EXPECT_EQ(e.pid, getpid());
  ASSERT_EQ(entryForPid(child.pid(), &e), 0);
  EXPECT_EQ(e.creator, kCreator);
  EXPECT_EQ(registeredProcesses().size(), 2u);

  EXPECT_EQ(unregisterProcess(), 0);
  EXPECT_EQ(findByBundleId("com.example.ocr", &e), ESRCH);
  EXPECT_EQ(unregisterProcess(), 0);
}

// Entries that no longer describe a running process of ours do not count and
// are removed by the next look-up.
TEST(KrProcessRegistry, StaleEntriesDoNotCountAndAreRemoved) {
  KrChildProcess dead("/usr/bin/sleep", {"sleep", "30"});
  KrChildProcess zombie("/usr/bin/sleep", {"sleep", "30"});
  KrChildProcess otherExe("/usr/bin/sleep", {"sleep", "30"});
  KrChildProcess reused("/usr/bin/sleep", {"sleep", "30"});
  for (auto* c : {&dead, &zombie, &otherExe, &reused}) {
    ASSERT_TRUE(c->waitForExecutable("/usr/bin/sleep"));
    ASSERT_EQ(registerProcess(kCreator, "b", c->pid()), 0);
  }
  dead.kill();
  const pid_t deadPid = dead.pid();
  dead.reap();
  zombie.kill();
  ASSERT_TRUE(zombie.waitForState('Z'));
  KrRegistryEntry e;
  ASSERT_EQ(entryForPid(otherExe.pid(), &e), 0);
  e.executable = "/usr/bin/not-sleep";
  ASSERT_EQ(writeEntry(e), 0);
  ASSERT_EQ(entryForPid(reused.pid(), &e), 0);
  e.startTime -= 1;  // the pid of an earlier process that ran before this one
  ASSERT_EQ(writeEntry(e), 0);
  // A damaged entry file.
  std::FILE* f = std::fopen((registryDir() + "/424242.plist").c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("not a list", f);
  std::fclose(f);

  EXPECT_TRUE(registeredProcesses().empty());
  EXPECT_EQ(findOtherWithCreator(kCreator, &e), ESRCH);
  for (pid_t p : {deadPid, zombie.pid(), otherExe.pid(), reused.pid(), pid_t(424242)}) {
    EXPECT_FALSE(entryFileExists(p)) << p;
  }
  // A crashed holder never blocks the next start.
  pid_t other = -1;
  ASSERT_EQ(findOtherOrRegister(kCreator, "b", &other), 0);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(entryFileExists(getpid()));
}

TEST(KrProcessRegistry, FindOtherOrRegisterFindsTheFirstOtherInStartOrder) {
  KrChildProcess first("/usr/bin/sleep", {"sleep", "30"});
  KrChildProcess second("/usr/bin/sleep", {"sleep", "30"});
  ASSERT_TRUE(first.waitForExecutable("/usr/bin/sleep"));
  ASSERT_TRUE(second.waitForExecutable("/usr/bin/sleep"));
  ASSERT_EQ(registerProcess(kCreator, "b", second.pid()), 0);
  ASSERT_EQ(registerProcess(kCreator, "b", first.pid()), 0);
  ASSERT_EQ(registerProcess(kr::fourCC("XXXX"), "b"), 0);  // another creator: never matches
  pid_t other = 0;
  ASSERT_EQ(findOtherOrRegister(kCreator, "b", &other), 0);
  EXPECT_EQ(other, first.pid());
  KrRegistryEntry e;
  ASSERT_EQ(entryForPid(getpid(), &e), 0);
  EXPECT_EQ(e.creator, kr::fourCC("XXXX"));  // not replaced by the failed check
  EXPECT_EQ(findOtherOrRegister(kCreator, "b", nullptr), EINVAL);
}

// Two programs starting at the same moment: exactly one registers, the other
// sees the winner. Repeated, since one round may not overlap.
TEST(KrProcessRegistry, ExactlyOneOfTwoRacingStartsWins) {
  for (int round = 0; round < 5; ++round) {
    int go[2], results[2], release[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t kids[2];
    for (pid_t& kid : kids) {
      kid = fork();
      ASSERT_GE(kid, 0);
      if (kid == 0) {
        close(go[1]);
        close(results[0]);
        close(release[1]);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(3);
        pid_t other = -1;
        int rc = findOtherOrRegister(kCreator, "race", &other);
        int msg[3] = {getpid(), rc, other};
        if (write(results[1], msg, sizeof msg) != sizeof msg) _exit(4);
        // Stay alive until the parent has seen both answers.
        (void)!read(release[0], &c, 1);
        _exit(0);
      }
    }
    close(go[0]);
    close(results[1]);
    close(release[0]);
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    int answers[2][3];
    for (auto& a : answers) {
      pollfd p{results[0], POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 10000), 1);
      ASSERT_EQ(read(results[0], a, sizeof a), static_cast<ssize_t>(sizeof a));
    }
    close(release[1]);
    for (pid_t kid : kids) waitpid(kid, nullptr, 0);
    close(go[1]);
    close(results[0]);
    EXPECT_EQ(answers[0][1], 0);
    EXPECT_EQ(answers[1][1], 0);
    const int winners = (answers[0][2] == 0) + (answers[1][2] == 0);
    ASSERT_EQ(winners, 1) << "round " << round;
    const int w = answers[0][2] == 0 ? 0 : 1;
    EXPECT_EQ(answers[1 - w][2], answers[w][0]);
    // The winner is gone now, so its entry no longer counts.
    EXPECT_TRUE(registeredProcesses().empty());
  }
}

// A stopped process of this user that holds the registry lock makes every
// operation give up after the lock time-out instead of hanging.
TEST(KrProcessRegistry, AStoppedLockHolderGivesATimeOut) {
  ASSERT_EQ(kr::folders::makeDirs(registryDir()), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open((registryDir() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    raise(SIGSTOP);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  const bool locked = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  int status = 0;
  const bool stopped = waitpid(holder, &status, WUNTRACED) == holder && WIFSTOPPED(status);

  setRegistryLockTimeoutMs(300);
  const auto start = std::chrono::steady_clock::now();
  pid_t other = -1;
  const int findRc = findOtherOrRegister(kCreator, "b", &other);
  const auto waited = std::chrono::steady_clock::now() - start;
  const int registerRc = registerProcess(kCreator, "b");
  const int unregisterRc = unregisterProcess();
  const bool listEmpty = registeredProcesses().empty();

  kill(holder, SIGCONT);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(locked);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(findRc, ETIMEDOUT);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(5000));  // the shortened wait, not the default
  EXPECT_EQ(registerRc, ETIMEDOUT);
  EXPECT_EQ(unregisterRc, ETIMEDOUT);
  EXPECT_TRUE(listEmpty);
  // With the holder gone, the registry works again.
  EXPECT_EQ(findOtherOrRegister(kCreator, "b", &other), 0);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(entryFileExists(getpid()));
  setRegistryLockTimeoutMs(0);
}

// A runtime folder that is a link (here to a folder of ours) is refused: the
// registry reads and writes nothing through it.
TEST(KrProcessRegistry, ARuntimeFolderThatIsALinkIsRefused) {
  const std::string run = kr::folders::path(kr::folders::Folder::Runtime);
  const std::filesystem::path target = std::filesystem::path(run).parent_path() / "elsewhere";
  std::filesystem::create_directories(target);
  ASSERT_EQ(symlink(target.c_str(), run.c_str()), 0);

  pid_t other = -1;
  EXPECT_EQ(findOtherOrRegister(kCreator, "b", &other), EPERM);
  EXPECT_EQ(registerProcess(kCreator, "b"), EPERM);
  EXPECT_TRUE(registeredProcesses().empty());
  EXPECT_TRUE(std::filesystem::is_empty(target));
}
