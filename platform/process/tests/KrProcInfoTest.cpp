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
// executable name is found although comm is cut at 15 characters, and the
// fields after the name (parent, start time) are read past it.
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
  // The parent is read past the name's parentheses; the child is one of ours.
  EXPECT_EQ(info.ppid, getpid());
  const std::vector<pid_t> children = childrenOf(getpid());
  EXPECT_NE(std::find(children.begin(), children.end(), child.pid()), children.end());
  EXPECT_TRUE(childrenOf(child.pid()).empty());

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

namespace {

bool holds(const std::vector<KrProcInfo>& list, pid_t pid) {
  return std::any_of(list.begin(), list.end(), [&](const KrProcInfo& p) { return p.pid == pid; });
}

std::vector<KrProcInfo> allProcesses() {
  std::vector<KrProcInfo> all;
  EXPECT_EQ(listAllProcesses(&all), 0);
  return all;
}

}  // namespace

// The all-users walk reports another user's process, which the user-only
// lists leave out; it is found by the command name its argv[0] gives.
TEST(KrProcInfo, TheAllUsersWalkReportsOtherUsersProcesses) {
  EXPECT_EQ(listAllProcesses(nullptr), EINVAL);
  if (getuid() != 0) {
    // Without root no process of another user can be started: pid 1 is one.
    KrProcInfo init;
    ASSERT_EQ(readProcInfo(1, &init), 0);
    ASSERT_NE(init.uid, getuid());
    EXPECT_TRUE(holds(allProcesses(), 1));
    EXPECT_FALSE(holds(listUserProcesses(), 1));
    return;
  }
  const uid_t nobody = 65534;
  const std::string name = "kr-other-user-" + std::to_string(getpid());
  KrChildProcess child(nobody, "/usr/bin/sleep", {name, "30"});
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.waitForArgv0(name));

  const auto all = allProcesses();
  const auto it = std::find_if(all.begin(), all.end(), [&](const KrProcInfo& p) { return p.pid == child.pid(); });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->uid, nobody);
  EXPECT_TRUE(holds(all, getpid()));
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].startTime, all[i].startTime);

  EXPECT_FALSE(holds(listUserProcesses(), child.pid()));
  EXPECT_TRUE(findByName(name).empty());
  const auto found = findAllByCommandName(name);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, child.pid());
  EXPECT_FALSE(isRunning(child.pid()));  // running, but not this user's
}

// The command name is the whole file name of the executable or of argv[0],
// never the 15-character comm; a zombie is still listed (by its stat name)
// but never found by its command name.
TEST(KrProcInfo, CommandNamesAreWholeNamesAndZombiesNeverCount) {
  const auto dir = kr::test::freshDir("cmd");
  const std::string longName = "kr-command-name-longer-than-comm-" + std::to_string(getpid());
  const auto exe = dir / longName;
  std::filesystem::copy_file("/usr/bin/sleep", exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  const std::string alias = "kr-alias-" + std::to_string(getpid());
  KrChildProcess byExe(exe.string(), {alias, "30"});
  ASSERT_GT(byExe.pid(), 0);
  ASSERT_TRUE(byExe.waitForExecutable(exe.string()));

  struct Case {
    std::string name;
    bool found;
  } cases[] = {
      {longName, true},                      // the executable's file name
      {alias, true},                         // argv[0]'s file name
      {longName.substr(0, 15), false},       // comm
      {exe.string(), false},                 // a whole path is not a name
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds(findAllByCommandName(c.name), byExe.pid()), c.found) << c.name;
  }

  KrProcInfo info;
  ASSERT_EQ(readProcInfo(byExe.pid(), &info), 0);
  EXPECT_EQ(info.statName, longName.substr(0, 15));
  EXPECT_TRUE(hasCommandName(info, alias));
  EXPECT_FALSE(hasCommandName(info, ""));

  byExe.kill();
  ASSERT_TRUE(byExe.waitForState('Z'));
  EXPECT_TRUE(findAllByCommandName(longName).empty());
  EXPECT_TRUE(findAllByCommandName(alias).empty());
  const auto all = allProcesses();
  const auto zombie =
      std::find_if(all.begin(), all.end(), [&](const KrProcInfo& p) { return p.pid == byExe.pid(); });
  ASSERT_NE(zombie, all.end());
  EXPECT_TRUE(zombie->isZombie());
  EXPECT_EQ(zombie->statName, longName.substr(0, 15));
  EXPECT_TRUE(zombie->argv0.empty());
}
