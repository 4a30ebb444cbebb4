// Runs the built krprobe against this test's sandbox (KR_ROOT is inherited).
#include <cstdio>
#include <filesystem>

#include "KRLogTestUtil.h"
#include "KrTestSandbox.h"

using namespace krlogtest;

namespace {
// A status of -1 means that the shell could not be started or that the command did not exit
// normally; otherwise it is the exit code. The out field mixes stdout and stderr, because probe
// redirects the second into the first.
struct ProbeResult {
  int status;
  std::string out;
};

// The args text reaches the shell unquoted, so a caller must quote an argument with spaces itself:
// "write 'first line'" passes two arguments after trace, not three.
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
  // 1048892 is the 0x100000 (1048576) bytes of the ring plus a header of 316 bytes.
  EXPECT_EQ(std::filesystem::file_size(kr::log::ringFilePath()), 1048892u);

  ASSERT_EQ(probe("write 'first line'").status, 0);
  const ProbeResult w = probe("write second");
  ASSERT_EQ(w.status, 0) << w.out;

  // Both writers have ended by now, yet their records must still be found: a write or a walk by
  // the probe does not empty the ring as InitLog does in the last test.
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
}

TEST(KRTraceProbe, SwitchAndSyslog) {
  ProbeResult s = probe("switch");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out, "0xffff0000\n");
  // The level becomes the upper half of the switch: 32768 is 0x8000, and shifted left by 16 bits
  // it gives 0x80000000. Without the plist the result above is the default, 0xffff0000.
  writeSupportToolPlist("<key>KRLogLevel</key><integer>32768</integer>\n");
  EXPECT_EQ(probe("switch").out, "0x80000000\n");

  const std::string sysLog = (kr::test::freshDir("probe") / "syslog.txt").string();
  // The probe is a child process, so these variables must be set before it is started to take
  // effect there.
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

TEST(KRTraceProbe, ARingAnotherProcessHasOpenIsKeptAndAStaleOneIsEmptied) {
  // A stale ring: made and written by processes that have ended.
  ASSERT_EQ(probe("init").status, 0);
  ASSERT_EQ(probe("write stale").status, 0);
  InitLog();  // as a starting manager
  uint8_t* ring = kr::log::ringBuffer();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(le32(ring + 4), 0u);

  // A tool started while this process has the ring open writes into it and
  // re-initialises nothing.
  WriteLog(0, "test", 0, 0, "live record");
  // The probe must print the W this process sees after its own record; a ring made afresh would
  // print 0x0 instead.
  char w[32];
  std::snprintf(w, sizeof w, "W 0x%x\n", le32(ring + 4));
  const ProbeResult init = probe("init");
  ASSERT_EQ(init.status, 0) << init.out;
  EXPECT_NE(init.out.find(w), std::string::npos) << init.out;
  ASSERT_EQ(probe("write 'from a tool'").status, 0);
  // The walk gives the newest record first, so the tool's record comes before the live one.
  const auto all = walkAll(ring);
  ASSERT_EQ(all.size(), 2u);
  const auto text = [](const std::vector<uint8_t>& rec) { return std::string(rec.begin() + 24, rec.end()); };
  EXPECT_NE(text(all[0]).find("\"from a tool\""), std::string::npos);
  EXPECT_NE(text(all[1]).find("\"live record\""), std::string::npos);

  TerminateLog();  // the last process with the ring open removes it
  EXPECT_FALSE(std::filesystem::exists(kr::log::ringFilePath()));
}
