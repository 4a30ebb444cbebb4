#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "KrChildProcess.h"
#include "KrFourCC.h"
#include "KrProcInfo.h"
#include "KrTestSandbox.h"

using namespace kr::process;
using kr::process::test::KrChildProcess;

TEST(KrFourCC, CodesAreBigEndianValuesOfTheirCharacters) {
  static_assert(kr::fourCC("ZQMX") == 0x5A514D58u);
  static_assert(kr::fourCC("aevt") == 0x61657674u);
  EXPECT_EQ(kr::fourCCToString(kr::fourCC("misc")), "misc");
  EXPECT_EQ(kr::fourCCToString(0x2D2D2D2Du), "----");
  uint32_t code = 7;
  EXPECT_TRUE(kr::fourCCFromString("ocec", &code));
  EXPECT_EQ(code, kr::fourCC("ocec"));
  for (const char* bad : {"", "abc", "abcde"}) {
    EXPECT_FALSE(kr::fourCCFromString(bad, &code)) << bad;
  }
  EXPECT_EQ(code, kr::fourCC("ocec"));
  unsigned char buf[4];
  kr::putBE32(0x01020304u, buf);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[3], 4);
  EXPECT_EQ(kr::getBE32(buf), 0x01020304u);
}

TEST(KrProcInfo, ReadsThisProcess) {
  KrProcInfo me;
  ASSERT_EQ(readProcInfo(getpid(), &me), 0);
  EXPECT_EQ(me.uid, getuid());
  EXPECT_GT(me.startTime, 0u);
  EXPECT_FALSE(me.isZombie());
  EXPECT_EQ(me.executable, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(me.name(), "KrProcessTest");
  EXPECT_TRUE(isRunning(getpid()));
  KrProcInfo none;
  EXPECT_EQ(readProcInfo(INT_MAX, &none), ESRCH);
  EXPECT_EQ(readProcInfo(0, &none), EINVAL);
}

// The name in /proc/<pid>/stat may hold spaces and parentheses; the full
// executable name is found although comm is cut at 15 characters.
TEST(KrProcInfo, FindsProcessesByTheirFullExecutableName) {
  const auto dir = kr::test::freshDir("bin");
  const auto odd = dir / "sleeper) (with a long name";
  std::filesystem::copy_file("/usr/bin/sleep", odd);
  std::filesystem::permissions(odd, std::filesystem::perms::owner_all);
  KrChildProcess child(odd.string(), {odd.string(), "30"});
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.waitForExecutable(odd.string()));
  KrProcInfo info;
  ASSERT_EQ(readProcInfo(child.pid(), &info), 0);
  KrProcInfo me;
  ASSERT_EQ(readProcInfo(getpid(), &me), 0);
  EXPECT_GE(info.startTime, me.startTime);
  EXPECT_NE(info.state, '?');

  auto found = findByName("sleeper) (with a long name");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, child.pid());
  EXPECT_EQ(findFirstByName("sleeper) (with a lo"), 0);
  EXPECT_EQ(findFirstByName(""), 0);

  // Lists are in start order and hold this process.
  auto all = listUserProcesses();
  ASSERT_FALSE(all.empty());
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].startTime, all[i].startTime);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const KrProcInfo& p) { return p.pid == getpid(); }));
}

TEST(KrProcInfo, AZombieIsNotRunning) {
  KrChildProcess child("/usr/bin/sleep", {"sleep", "30"});
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.waitForExecutable("/usr/bin/sleep"));
  EXPECT_TRUE(isRunning(child.pid()));
  auto listed = [&] {
    const auto found = findByName("sleep");
    return std::any_of(found.begin(), found.end(), [&](const KrProcInfo& p) { return p.pid == child.pid(); });
  };
  EXPECT_TRUE(listed());
  child.kill();
  ASSERT_TRUE(child.waitForState('Z'));
  EXPECT_FALSE(isRunning(child.pid()));
  EXPECT_FALSE(listed());
  const pid_t gone = child.pid();
  child.reap();
  EXPECT_FALSE(isRunning(gone));
}
