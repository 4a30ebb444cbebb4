/*
 * Checks the device log by writing entries through the public static calls and comparing the
 * resulting file byte for byte. The fixture empties the log folder and installs a fake clock
 * before each of its tests, so tick times and the names of renamed files are known in advance. The
 * tests cover the entry layout, rejected and redacted entries, renaming at the size limit, file
 * modes, a symbolic link at the log's path and concurrent writers. The format test at the end
 * needs neither folder nor clock.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KRDevCtlCommandLog.h"
#include "KRLog.h"
#include "KrClock.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

class CommandLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stamp in a renamed file's name is local time, so the zone is pinned; tzset makes the C
    // library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    clock_.setWall(1767323045);  // 2026-01-02 03:04:05 UTC
    // Tick entries divide microseconds by 1000 and drop the remainder, so this start is logged as
    // 123456ms.
    clock_.setMonotonicMicros(123456789);
    kr::clock::install(&clock_);
    // The log is opened for appending, so entries left by an earlier test would break the exact
    // comparisons.
    fs::remove_all(folder());
  }
  // The clock is a member of the fixture, so it is uninstalled here, before the fixture's
  // destruction would leave a dangling pointer.
  void TearDown() override { kr::clock::install(nullptr); }

  static fs::path folder() { return kr::log::logFolderPath(); }
  static fs::path logFile() { return folder() / "DeviceLog.log"; }
  static std::string contents() { return kr::test::readFile(logFile()); }

  static void write(unsigned long kind, int32_t count, const char* text, const std::vector<uint8_t>& data) {
    // An empty vector becomes a null data pointer, which is how the tests ask for an entry without
    // data; the count is passed separately and need not match the vector.
    KRDevCtlCommandLog::WriteToDeviceLog(LOG_VALUE{count, text, data.empty() ? nullptr : data.data()}, kind);
  }

  kr::clock::KrFakeClock clock_;
};

std::vector<uint8_t> sequence(size_t n) {
  std::vector<uint8_t> v(n);
  // The cast wraps at 256: index 15 gives FF and index 16 gives 00, so a second dump row is easy
  // to tell from the first.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0xF0 + i);
  return v;
}

// The command block of INQUIRY (12 00 00 00 60 00) as the family frames it
// in a 31-byte USB command block: 0x43 'C', 18 zeros, then the CDB.
std::vector<uint8_t> inquiryBlock() {
  std::vector<uint8_t> b(31, 0);
  b[0] = 0x43;
  const uint8_t cdb[] = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
  // The six command bytes fill indexes 19 to 24; the rest stay zero, which puts 12 fourth in the
  // dump's second row.
  std::copy(std::begin(cdb), std::end(cdb), b.begin() + 19);
  return b;
}

TEST_F(CommandLog, OneCommandIsWrittenByteForByte) {
  const std::vector<uint8_t> cdb = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
  write(kKRDevLogCommand, 0, "INQUIRY", {});
  write(kKRDevLogTickTime1, 0, "INQUIRY", {});
  write(kKRDevLogCDB, 6, nullptr, cdb);
  // Seventeen bytes are one more than a dump row holds, so this forces a continuation line with a
  // single byte.
  write(kKRDevLogReceive, 17, nullptr, sequence(17));
  write(kKRDevLogStatus, 0, nullptr, {});
  // 123456789 + 2500 = 123459289 microseconds, logged as 123459ms.
  clock_.advanceMicros(2500);
  write(kKRDevLogTickTime2, 0, nullptr, {});
  write(kKRDevLogError, -805175291, nullptr, {});
  write(kKRDevLogText, 0, "EndScan", {});
  // Exactly 16 bytes must end after one row, without an empty continuation line.
  write(kKRDevLogSend, 16, nullptr, sequence(16));
  write(kKRDevLogCDB, 31, nullptr, inquiryBlock());

  const std::string expected =
      "[Command] :  INQUIRY\n"
      "        TickTime1 :  123456ms\n"
      "        CDB       :  12 00 00 00 60 00 \n"
      "        Data [Receive]\n"
      "                  :  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"
      "                  :  00 \n"
      "        Status    :  0\n"
      "        TickTime2 :  123459ms\n"
      "        Err       :  -805175291\n"
      "EndScan\n"
      "        Data [Send]\n"
      "                  :  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"
      "        CDB       :  43 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
      "                  :  00 00 00 12 00 00 00 60 00 00 00 00 00 00 00 \n";
  EXPECT_EQ(contents(), expected);
}

TEST_F(CommandLog, EntriesWithoutTheirTextOrDataWriteNothing) {
  write(kKRDevLogCommand, 3, nullptr, {});
  write(kKRDevLogText, 3, nullptr, {});
  write(kKRDevLogCDB, 6, nullptr, {});
  write(kKRDevLogReceive, 6, nullptr, {});
  write(kKRDevLogSend, 6, nullptr, {});
  // Kind 9 is just past the last valid kind; its text and data are both present, so the kind alone
  // causes the refusal.
  write(9, 1, "x", sequence(4));
  write(kKRDevLogCommand, 0, "\xff\xfe", {});  // not a text the file system can take
  // Passes both when no file exists and when an empty one does, since only written content matters
  // here.
  EXPECT_FALSE(fs::exists(logFile()) && !contents().empty()) << contents();
  write(kKRDevLogCDB, 0, nullptr, sequence(1));  // a dump of no bytes is its head and a line end
  EXPECT_EQ(contents(), "        CDB       :  \n");
}

TEST_F(CommandLog, RedactedDataPhasesKeepOnlyTheirLength) {
  const std::string secret = "Wi-Fi key 0123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(secret.data());
  KRDevCtlCommandLog::WriteToDeviceLogRedacted(LOG_VALUE{0, "SET WIFI KEY", nullptr}, kKRDevLogCommand);
  // The count is the secret's 20 characters, and that number is all the log may show of them.
  KRDevCtlCommandLog::WriteToDeviceLogRedacted(LOG_VALUE{static_cast<int32_t>(secret.size()), nullptr, bytes},
                                               kKRDevLogSend);
  KRDevCtlCommandLog::WriteToDeviceLogRedacted(LOG_VALUE{4, nullptr, bytes}, kKRDevLogReceive);
  // Status is not a data phase, so its number is written in full even through the redacting call.
  KRDevCtlCommandLog::WriteToDeviceLogRedacted(LOG_VALUE{2, nullptr, nullptr}, kKRDevLogStatus);
  EXPECT_EQ(contents(),
            "[Command] :  SET WIFI KEY\n"
            "        Data [Send]\n"
            "                  :  20 bytes <redacted>\n"
            "        Data [Receive]\n"
            "                  :  4 bytes <redacted>\n"
            "        Status    :  2\n");
}

TEST_F(CommandLog, FileAtTheLimitStaysOneByteMoreIsRenamed) {
  fs::create_directories(folder());
  {
    // The temporary stream closes at the end of this statement, so the full size is on disk before
    // the next entry checks it.
    std::ofstream(logFile(), std::ios::binary) << std::string(kKRDevLogMaxSize, 'a');
  }
  write(kKRDevLogText, 0, "at the limit", {});
  // The size test is a strict "greater than", so a file of exactly 10485760 bytes still takes the
  // entry: 12 characters and a line end make 13.
  EXPECT_EQ(fs::file_size(logFile()), static_cast<uintmax_t>(kKRDevLogMaxSize) + 13);
  // A single folder entry shows that nothing was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator{}), 1);

  // Now one byte and more past the limit: renamed with the date stamp, and
  // the entry starts a fresh file.
  write(kKRDevLogText, 0, "next", {});
  const fs::path rotated = folder() / "DeviceLog_20260102030405.log";
  ASSERT_TRUE(fs::exists(rotated));
  EXPECT_EQ(fs::file_size(rotated), static_cast<uintmax_t>(kKRDevLogMaxSize) + 13);
  EXPECT_EQ(contents(), "next\n");

  char* path = nullptr;
  KRDevCtlCommandLog::GetLogFilePath(&path);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), logFile().string());
  std::free(path);
}

TEST_F(CommandLog, ExactlyOneByteOverTheLimitIsRenamed) {
  fs::create_directories(folder());
  {
    std::ofstream(logFile(), std::ios::binary) << std::string(kKRDevLogMaxSize + 1, 'b');
  }
  char* path = nullptr;
  // Asking for the path also renames an oversized file but does not create a new one, hence no log
  // file exists afterwards.
  KRDevCtlCommandLog::GetLogFilePath(&path);
  ASSERT_NE(path, nullptr);
  std::free(path);
  EXPECT_FALSE(fs::exists(logFile()));
  EXPECT_EQ(fs::file_size(folder() / "DeviceLog_20260102030405.log"), static_cast<uintmax_t>(kKRDevLogMaxSize) + 1);
}

TEST_F(CommandLog, ASecondRotationInTheSameSecondKeepsTheFirstRotatedFile) {
  fs::create_directories(folder());
  const fs::path rotated = folder() / "DeviceLog_20260102030405.log";
  const std::string earlier = "rotated earlier in this second\n";
  kr::test::writeFile(rotated, earlier);
  {
    std::ofstream(logFile(), std::ios::binary) << std::string(kKRDevLogMaxSize + 1, 'c');
  }
  // The stamped name is already taken, so the rename is refused and the entry is appended to the
  // oversized file: "entry" and a line end add 6 bytes.
  write(kKRDevLogText, 0, "entry", {});
  EXPECT_TRUE(kr::test::readFile(rotated) == earlier) << "the earlier rotated file was replaced";
  EXPECT_EQ(fs::file_size(logFile()), static_cast<uintmax_t>(kKRDevLogMaxSize) + 1 + 6);  // the entry went in

  clock_.setWall(1767323046);  // one second later the large file gets its own name
  // The file is still over the limit, so this write tries the rename again and now finds a free
  // name ending in 46.
  write(kKRDevLogText, 0, "later", {});
  EXPECT_EQ(fs::file_size(folder() / "DeviceLog_20260102030406.log"), static_cast<uintmax_t>(kKRDevLogMaxSize) + 7);
  EXPECT_EQ(contents(), "later\n");
  EXPECT_TRUE(kr::test::readFile(rotated) == earlier);
}

TEST_F(CommandLog, FolderIs0700AndFileIs0600) {
  write(kKRDevLogText, 0, "first", {});
  struct stat st{};
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(logFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A file left readable by others by an earlier version is narrowed.
  ASSERT_EQ(chmod(logFile().c_str(), 0644), 0);
  // Opening an existing file does not change its mode; the writer resets it to 0600 on the open
  // descriptor, and the first entry must survive that.
  write(kKRDevLogText, 0, "second", {});
  ASSERT_EQ(stat(logFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(contents(), "first\nsecond\n");
}

TEST_F(CommandLog, ALinkInThePlaceOfTheFileIsNotFollowed) {
  fs::create_directories(folder());
  const fs::path elsewhere = kr::test::freshDir("elsewhere") / "target";
  kr::test::writeFile(elsewhere, "");
  fs::create_symlink(elsewhere, logFile());
  // The log is opened with O_NOFOLLOW, so the open fails on the link and the entry is dropped,
  // leaving the target empty.
  write(kKRDevLogText, 0, "entry", {});
  EXPECT_EQ(kr::test::readFile(elsewhere), "");
}

TEST_F(CommandLog, EntriesFromManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      // Forty bytes make rows of 16, 16 and 8, so each entry takes several writes to the stream
      // and would show any interleaving.
      for (int i = 0; i < 50; ++i) write(kKRDevLogReceive, 40, nullptr, sequence(40));
    });
  // All writers must have finished before the file is read.
  for (auto& t : threads) t.join();
  const std::string one =
      "        Data [Receive]\n"
      "                  :  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"
      "                  :  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
      "                  :  10 11 12 13 14 15 16 17 \n";
  std::string all;
  // 8 threads times 50 entries make 400; the entries are identical, so the order in which threads
  // get the lock does not affect the result.
  for (int i = 0; i < 400; ++i) all += one;
  EXPECT_EQ(contents(), all);
}

TEST(CommandLogFormats, HeadsOfTheKinds) {
  EXPECT_STREQ(KRDevCtlCommandLog::GetLogFormatString(0), "[Command] :  %s\n");
  EXPECT_STREQ(KRDevCtlCommandLog::GetLogFormatString(3), "        Data [Receive]\n                  :  ");
  EXPECT_STREQ(KRDevCtlCommandLog::GetLogFormatString(8), "%s\n");
  // Kind 8 is the last with a head text; 9 must yield null rather than index past the table.
  EXPECT_EQ(KRDevCtlCommandLog::GetLogFormatString(9), nullptr);
}

}  // namespace
