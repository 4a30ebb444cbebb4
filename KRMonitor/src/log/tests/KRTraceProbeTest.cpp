// Runs the built krprobe against this test's sandbox (KR_ROOT is inherited).
#include <cstdio>
#include <filesystem>

#include "KRLogTestUtil.h"
#include "KrTestSandbox.h"

using namespace krlogtest;

namespace {
struct ProbeResult {
  int status;
  std::string out;
};

ProbeResult probe(const std::string& args) {
  const std::string cmd = std::string("'") + KR_PROBE_BIN + "' trace " + args + " 2>&1";
  ProbeResult r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
}  // namespace

TEST(KRTraceProbe, InitWriteWalkAcrossProcesses) {
  const ProbeResult init = probe("init");
  ASSERT_EQ(init.status, 0) << init.out;
  EXPECT_NE(init.out.find("ring " + kr::log::ringFilePath() + "\n"), std::string::npos) << init.out;
  EXPECT_NE(init.out.find("capacity 0x100000\nW 0x0\nL 0x0\n"), std::string::npos) << init.out;
  EXPECT_EQ(std::filesystem::file_size(kr::log::ringFilePath()), 1048892u);

  ASSERT_EQ(probe("write 'first line'").status, 0);
  const ProbeResult w = probe("write second");
  ASSERT_EQ(w.status, 0) << w.out;

  const std::string before = kr::test::readFile(kr::log::ringFilePath());
  const ProbeResult walk = probe("walk");
  ASSERT_EQ(walk.status, 0) << walk.out;
  const size_t second = walk.out.find("\"second\"");
  const size_t first = walk.out.find("\"first line\"");
  ASSERT_NE(second, std::string::npos) << walk.out;
  ASSERT_NE(first, std::string::npos) << walk.out;
  EXPECT_LT(second, first);  // newest first
  EXPECT_NE(walk.out.find("type 0x0601"), std::string::npos);
  EXPECT_NE(walk.out.find("records 2 "), std::string::npos) << walk.out;
  EXPECT_EQ(kr::test::readFile(kr::log::ringFilePath()), before);  // walking changed nothing
  // No semaphore of this sandbox is left behind.
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/sem." + kr::log::lockSemaphoreName().substr(1)));
}

TEST(KRTraceProbe, SwitchAndSyslog) {
  ProbeResult s = probe("switch");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out, "0xffff0000\n");
  writeSupportToolPlist("<key>KRLogLevel</key><integer>32768</integer>\n");
  EXPECT_EQ(probe("switch").out, "0x80000000\n");

  const std::string sysLog = (kr::test::freshDir("probe") / "syslog.txt").string();
  setenv("KR_SYSLOG_FILE", sysLog.c_str(), 1);
  setenv("KR_MANAGER_APP", kr::test::managerApp().c_str(), 1);
  s = probe("syslog 100 0");
  EXPECT_EQ(s.status, 0) << s.out;
  EXPECT_NE(kr::test::readFile(sysLog).find("event 00100 (INFO): Scanner TavoM was connected (USB)."),
            std::string::npos)
      << kr::test::readFile(sysLog);
  s = probe("syslog 99 0");
  EXPECT_NE(s.status, 0);
  EXPECT_NE(s.out.find("result 0x10020"), std::string::npos) << s.out;
  unsetenv("KR_SYSLOG_FILE");
}
