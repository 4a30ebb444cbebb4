// krprobe process list --all and process named --all: the all-users walk and
// the find by command name, with zombies shown in the listing but never found.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>

#include "KrChildProcess.h"
#include "KrProbeTestSupport.h"

namespace {

using kr::process::test::KrChildProcess;

// The listing's line of `pid` ("pid uid state name"), empty when there is none.
std::string lineOf(const std::string& out, pid_t pid) {
  std::istringstream in(out);
  const std::string head = std::to_string(pid) + "\t";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, head.size(), head) == 0) return line;
  return {};
}

TEST(KrProbeProcess, ListsEveryProcessAndFindsByCommandName) {
  const std::string name = "kr-probe-named-" + std::to_string(getpid());
  KrChildProcess child("/usr/bin/sleep", {name, "30"});
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.waitForArgv0(name));

  auto named = krprobetest::probe({"process", "named", name, "--all"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, std::to_string(child.pid()) + "\t" + std::to_string(getuid()) + "\t/usr/bin/sleep\n");
  auto list = krprobetest::probe({"process", "list", "--all"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(lineOf(list.out, child.pid()), std::to_string(child.pid()) + "\t" + std::to_string(getuid()) + "\tS\tsleep");
  EXPECT_FALSE(lineOf(list.out, getpid()).empty());

  child.kill();
  ASSERT_TRUE(child.waitForState('Z'));
  named = krprobetest::probe({"process", "named", name, "--all"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out, "");
  list = krprobetest::probe({"process", "list", "--all"});
  EXPECT_EQ(lineOf(list.out, child.pid()), std::to_string(child.pid()) + "\t" + std::to_string(getuid()) + "\tZ\t[sleep]");

  EXPECT_NE(krprobetest::probe({"process", "list", "--every"}).status, 0);
}

}  // namespace
