/*
 * Runs the console printer, the timing log and small path, clock and system helpers, then compares
 * their output with fixed text and values. The fixture here opens no ring, so these calls are
 * shown to work without InitLog. Console text comes back through the sink that SetUp installs, the
 * timing log from its file under the test's own root. Times come from the fixture's fake clock.
 */
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "KRLogTestUtil.h"
#include "KrTestSandbox.h"

using namespace krlogtest;
namespace fs = std::filesystem;

namespace {
class KRConsoleLog : public KRLogFixture {
 protected:
  // SetUp reads this flag and runs after the constructor; setting it in a test body would be too
  // late.
  KRConsoleLog() { initLog_ = false; }
  // Fields are not padded, so five past nine reads 9:5:0.
  std::string dateTime() const {
    time_t t = clock_.wallNow().tv_sec;
    struct tm lt {};
    localtime_r(&t, &lt);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d  %d:%d:%d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                  lt.tm_min, lt.tm_sec);
    return buf;
  }
};
}  // namespace

TEST_F(KRConsoleLog, LineLayoutCutsFileAtLastSlash) {
  ConsoleLogPrint(1355, "/a/b/KRUSBDriver", "ReadPipe", 0xF0000001u, "Bulk read failed");
  ConsoleLogPrint(7, "KRDevCtl.cpp", "Open", 0x1u, "no slash");
  EXPECT_EQ(consoleText(), "[Korrivan Manager]  " + dateTime() +
                               "  KRUSBDriver  ReadPipe  L1355  0xf0000001  Bulk read failed\n"
                               "[Korrivan Manager]  " + dateTime() + "  KRDevCtl.cpp  Open  L7  0x00000001  no slash\n");
}

TEST_F(KRConsoleLog, DefaultConsoleIsStandardErrorWithPlatformPrefix) {
  kr::log::setConsoleSink(nullptr, nullptr);
  testing::internal::CaptureStderr();
  ConsoleLogPrint(1, "/x/y.cpp", "f", 0, "m");
  const std::string err = testing::internal::GetCapturedStderr();
  int y, mo, d, h, mi, sec, ms, n = 0;
  // %n is not counted in the result, so a full match gives 7; n becomes the offset just past the
  // blank after the milliseconds, where the program name starts.
  ASSERT_EQ(std::sscanf(err.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %n", &y, &mo, &d, &h, &mi, &sec, &ms, &n), 7) << err;
  const std::string rest = err.substr(static_cast<size_t>(n));
  const std::string who = "KRConsoleLogTest[" + std::to_string(getpid()) + ":";
  EXPECT_EQ(rest.rfind(who, 0), 0u) << err;
  EXPECT_NE(rest.find("] [Korrivan Manager]  "), std::string::npos) << err;
  const std::string tail = "  y.cpp  f  L1  0x00000000  m\n";
  // Keeps the unsigned subtraction below from wrapping on a short line.
  ASSERT_GT(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

TEST_F(KRConsoleLog, TimingLogCreatesFolderAndAppends) {
  ASSERT_FALSE(fs::exists(kr::log::logFolderPath()));
  WriteLogToFile("Page 1:\n");
  WriteLogToFile("     Front: Decompress time is 0.250000s.\n");
  WriteLogToFile("caf\xC3\xA9\n");     // é is 0x8E in Mac Roman
  WriteLogToFile("\xE6\x97\xA5\n");    // no Mac Roman form: not written
  EXPECT_EQ(kr::test::readFile(kr::log::logFolderPath() + "/Log.txt"),
            "Page 1:\n     Front: Decompress time is 0.250000s.\ncaf\x8E\n");
}

TEST_F(KRConsoleLog, TimingLogFolderFailureIsReportedAndWritesNothing) {
  // A plain file where a folder is needed makes the creation fail with ENOTDIR, which is 20.
  kr::test::writeFile(fs::path(kr::log::logsFolderPath()).parent_path(), "in the way");
  WriteLogToFile("x\n");
  EXPECT_EQ(consoleText(), "Failed to create folder for shared memory. errno = 20\n");
  char path[1024];
  GetKorrivanLogPath("/KrSvcPCWIFIFrmwk.log", path);
  EXPECT_EQ(std::string(path), kr::log::logFolderPath());
}

TEST_F(KRConsoleLog, KorrivanLogPath) {
  char path[1024];
  // Filler without a zero byte, so the text can only end where the call puts a terminator.
  std::memset(path, 'z', sizeof path);
  GetKorrivanLogPath("/KrSvcPCWIFIFrmwk.log", path);
  EXPECT_EQ(std::string(path), kr::log::logsFolderPath() + "/KorrivanMavl/KrSvcPCWIFIFrmwk.log");
  EXPECT_TRUE(fs::is_directory(kr::log::logFolderPath()));
  // 2000 characters do not fit the 1024-byte buffer: 1023 stay, plus the terminator.
  GetKorrivanLogPath(std::string(2000, 'n').c_str(), path);
  EXPECT_EQ(std::strlen(path), 1023u);
}

TEST_F(KRConsoleLog, ClockAndInterval) {
  EXPECT_EQ(getCurrentTimes(), 5000123u);
  const uint64_t before = getCurrentTimes();
  clock_.advanceMicros(5000000);
  const uint32_t us = CalculateIntervalTimes(getCurrentTimes() - before);
  char text[32];
  std::snprintf(text, sizeof text, "%fs", us / 1000.0 / 1000.0);
  EXPECT_STREQ(text, "5.000000s");
  // Only the low 32 bits of an interval remain, so 2^32 + 5 microseconds come back as 5; the value
  // wraps about every 71.6 minutes.
  EXPECT_EQ(CalculateIntervalTimes((1ull << 32) + 5), 5u);
}

TEST_F(KRConsoleLog, HomeFolderAndSystemVersion) {
  std::string home;
  EXPECT_EQ(CreateUserHomeFolderPath(home), 0);
  EXPECT_EQ(home, kr::folders::path(kr::folders::Folder::Home));
  EXPECT_EQ(home, kr::folders::root() + "/home");
  EXPECT_EQ(GetMacOSVersion(), 0x1099);
  KRSysInfo info{};
  EXPECT_EQ(GetSysInfo(&info), 0);
  EXPECT_GT(info.processors, 0u);
  EXPECT_EQ(info.osVersion[3], 0);
  const std::string deb = kr::test::readFile("/etc/debian_version");
  // Compares only where the file starts with a dotted number: 12.5 gives 12, while a name such as
  // trixie/sid is skipped.
  if (!deb.empty() && std::isdigit(static_cast<unsigned char>(deb[0])) && deb.find('.') != std::string::npos) {
    EXPECT_EQ(info.osVersion[0], std::atoi(deb.c_str()));
  }
}

TEST(KRLogHelpers, FillTemplateNeverReadsPastTexts) {
  using kr::log::fillTemplate;
  // %@ and %s each take the next text; the third placeholder finds none and becomes empty. %%
  // gives one percent sign, while %d and %n stay as they are.
  EXPECT_EQ(fillTemplate("[%@|%s|%@] 100%% %d %n", {"A", "B"}), "[A|B|] 100% %d %n");
  EXPECT_EQ(fillTemplate("%", {}), "%");
  EXPECT_EQ(fillTemplate("no placeholders", {"A"}), "no placeholders");
}

TEST_F(KRConsoleLog, TheTimingLogIsNeverAppendedToAnEntryThatIsNotAFileOfThisUser) {
  expectRefusedEntriesKept(kr::log::logFolderPath() + "/Log.txt", "WriteLogToFile", "Log.txt",
                           [] { WriteLogToFile("Page 1:\n"); });
}
