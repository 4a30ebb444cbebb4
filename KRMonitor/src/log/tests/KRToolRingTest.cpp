// The ring a tool writes to: attached as it is when the root has one, made
// only when there is none, never re-initialised under a process that has it open.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "KRErrorTrace.h"
#include "KRLogTestUtil.h"
#include "KrTestSandbox.h"

using namespace krlogtest;
using kr::log::ToolRing;
namespace fs = std::filesystem;

namespace {

// SetUp has already opened a ring here, as in a running manager.
class KRToolRing : public KRLogFixture {};

class KRToolRingNoInit : public KRLogFixture {
 protected:
  // SetUp opens no ring, so each test decides what a tool finds at the ring's path.
  KRToolRingNoInit() { initLog_ = false; }
};

// Gives what follows the 24-byte header. The record must have at least that many bytes, or the
// range would start past its end.
std::string recordText(const std::vector<uint8_t>& rec) { return std::string(rec.begin() + 24, rec.end()); }

}  // namespace

TEST_F(KRToolRingNoInit, WithNoRingAToolMakesOneAndRemovesItAtItsEnd) {
  ASSERT_FALSE(fs::exists(kr::log::ringFilePath()));
  // Attaching, tracing and releasing must add nothing to the tool's own output, which is checked
  // after the release.
  testing::internal::CaptureStdout();
  const ToolRing how = kr::log::useRingForTool();
  ASSERT_EQ(how, ToolRing::Created);
  ASSERT_NE(ring(), nullptr);
  EXPECT_EQ(le32(ring()), kKRRingCapacity);
  EXPECT_EQ(fs::file_size(kr::log::ringFilePath()), kKRRingFileSize);
  kr::log::traceError("tool", 5, "traced");
  ASSERT_EQ(walkAll(ring()).size(), 1u);
  // The release needs the value that the attach returned: Created removes the file, Attached only
  // lets go of it, and AlreadyOpen leaves the ring open.
  kr::log::releaseRingForTool(how);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ring(), nullptr);
  EXPECT_FALSE(fs::exists(kr::log::ringFilePath()));
}

TEST_F(KRToolRingNoInit, ARingLeftBehindIsAttachedAsItIsAndKept) {
  InitLog();
  WriteLog(0, "manager", 0, 0, "left behind");
  kr::log::detachRing();  // as a manager that ended without TerminateLog
  // The whole file is kept, to show below that attaching changes no byte of it.
  const std::string before = kr::test::readFile(kr::log::ringFilePath());
  ASSERT_EQ(before.size(), kKRRingFileSize);
  writeSupportToolPlist("<key>KRLogLevel</key><integer>32768</integer>\n");

  const ToolRing how = kr::log::useRingForTool();
  ASSERT_EQ(how, ToolRing::Attached);
  EXPECT_EQ(kr::test::readFile(kr::log::ringFilePath()), before);
  // The level 32768 is 0x8000 and shows up in the upper half of the switch, as 0x80000000.
  EXPECT_EQ(dwTrcOnOffFlg, 0x80000000u);  // the root's switch, as InitLog would set it
  WriteLog(0, "tool", 0, 0, "from a tool");
  kr::log::releaseRingForTool(how);

  EXPECT_EQ(ring(), nullptr);
  const std::string after = kr::test::readFile(kr::log::ringFilePath());
  ASSERT_EQ(after.size(), kKRRingFileSize);
  // The walk needs only the bytes, so a copy of the file serves as a ring.
  const auto all = walkAll(reinterpret_cast<const uint8_t*>(after.data()));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(recordText(all[0]).find("\"from a tool\""), std::string::npos);
  EXPECT_NE(recordText(all[1]).find("\"left behind\""), std::string::npos);
  // Only the new record and the write position changed.
  EXPECT_EQ(after.compare(0, 4, before, 0, 4), 0);
  // Bytes 4 to 0x0B are left out of the two comparisons, because a new record moves the write
  // position stored there.
  EXPECT_EQ(after.compare(0x0C, kKRRingHeaderSize - 0x0C, before, 0x0C, kKRRingHeaderSize - 0x0C), 0);
}

TEST_F(KRToolRing, ARingAnotherProcessHasOpenIsNeverReinitialised) {
  WriteLog(0, "manager", 0, 0, "live record");
  const uint32_t w = le32(ring() + 4);
  const std::string header(reinterpret_cast<const char*>(ring()), kKRRingHeaderSize);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A tool of its own: nothing of the parent's mapping is used.
    kr::log::detachRing();
    // Without the detach above this would return AlreadyOpen, as the mapping inherited through
    // fork would still be in place.
    const ToolRing how = kr::log::useRingForTool();
    bool ok = how == ToolRing::Attached && ring() && le32(ring() + 4) == w &&
              std::memcmp(ring(), header.data(), kKRRingHeaderSize) == 0 && walkAll(ring()).size() == 1;
    // Written only after the comparison, since it moves the write position.
    WriteLog(0, "tool", 0, 0, "from a tool");
    kr::log::releaseRingForTool(how);
    // _exit skips the exit handlers copied from the parent, and the verdict goes back as the exit
    // code.
    _exit(ok && !ring() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent reads through its own mapping and finds the child's record on top, so both work on
  // the same ring.
  const auto all = walkAll(ring());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(recordText(all[0]).find("\"from a tool\""), std::string::npos);
  EXPECT_NE(recordText(all[1]).find("\"live record\""), std::string::npos);
  EXPECT_TRUE(fs::exists(kr::log::ringFilePath()));
}

TEST_F(KRToolRing, InAProcessWithTheRingOpenTheHelperAndItsReleaseLeaveIt) {
  uint8_t* open = ring();
  const ToolRing how = kr::log::useRingForTool();
  EXPECT_EQ(how, ToolRing::AlreadyOpen);
  kr::log::releaseRingForTool(how);
  // The same address shows that the mapping was not replaced.
  EXPECT_EQ(ring(), open);
  WriteLog(0, "still", 0, 0, "open");
  EXPECT_EQ(walkAll(ring()).size(), 1u);
}

TEST_F(KRToolRingNoInit, AnEntryThatIsNotARingIsLeftAloneAndTracingIsOff) {
  const std::string path = kr::log::ringFilePath();
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"short file", [](const std::string& p) { kr::test::writeFile(p, "not a ring"); }},
      {"link to a file", [](const std::string& p) {
         const fs::path target = kr::test::freshDir("aside") / "ring";
         // The target has the full size of a ring file, so the size alone would not rule it out;
         // the link does.
         kr::test::writeFile(target, std::string(kKRRingFileSize, '\0'));
         fs::create_symlink(target, p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears away the entry of the case before, since mkfifo and create_symlink fail on a path
    // that exists.
    fs::remove(path, ec);
    fs::create_directories(fs::path(path).parent_path());
    c.make(path);
    const std::string before = entryState(path);
    testing::internal::CaptureStdout();
    const ToolRing outer = kr::log::useRingForTool();
    // A second, nested use: the inner release must keep the switch at 0, and only the outer one
    // brings back the earlier value. Otherwise code between the two releases would run with
    // tracing on and no ring.
    const ToolRing inner = kr::log::useRingForTool();
    EXPECT_EQ(outer, ToolRing::Unavailable);
    EXPECT_EQ(inner, ToolRing::Unavailable);
    EXPECT_EQ(dwTrcOnOffFlg, 0u);
    kr::log::traceError("tool", 5, "not traced");
    kr::log::releaseRingForTool(inner);
    EXPECT_EQ(dwTrcOnOffFlg, 0u);
    kr::log::releaseRingForTool(outer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dwTrcOnOffFlg, kKRTraceSwitchDefault);
    EXPECT_EQ(entryState(path), before);
    EXPECT_EQ(ring(), nullptr);
  }
}
