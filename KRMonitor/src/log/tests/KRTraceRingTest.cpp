/*
 * Exercises the trace ring from inside one process and, with forked children, across several. The
 * ring is a file of a 316-byte header and 1 MiB of records that fill from the end downwards, so
 * most tests write through WriteTraceLog or WriteLog and then compare the header's W and L and the
 * raw bytes at W with computed offsets. Other tests plant files at the ring or lock path before
 * InitLog and check what is refused, reused or replaced. The ring, the lock file and KR_ROOT are
 * state shared by the steps of a test, so the order of InitLog, TerminateLog and the file changes
 * matters.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "KRLogTestUtil.h"
#include "KrFnv1a.h"
#include "KrTestSandbox.h"

using namespace krlogtest;
namespace fs = std::filesystem;

namespace {

class KRTraceRing : public KRLogFixture {};

// For tests that must prepare files before the ring is opened: they call InitLog themselves. The
// flag is cleared in the constructor because gtest runs that before SetUp.
class KRTraceRingNoInit : public KRLogFixture {
 protected:
  KRTraceRingNoInit() { initLog_ = false; }
};

// Offset of the newest record from the start of the header, or 0 while nothing has been written.
// It moves down with each record until it wraps back to the ring's end.
uint32_t W(const uint8_t* b) { return le32(b + 4); }
// Offset of the newest record's last byte. It lies below W when that record runs over the ring's
// end and continues at the ring's start.
uint32_t L(const uint8_t* b) { return le32(b + 8); }

// A record whose data is `seq` repeated to `dataLen` bytes.
void writeSeq(uint32_t seq, int dataLen) {
  std::vector<uint8_t> data(static_cast<size_t>(dataLen));
  // The bytes go in lowest first, so le32 at the start of the data gives seq back. For example,
  // 0x0105 is stored as 05 01 00 00, repeated.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seq >> (8 * (i % 4)));
  ASSERT_EQ(WriteTraceLog(0x0201, dataLen, data.data(), nullptr), 0);
}
// Record data starts after the 24-byte record header. A record that crosses the ring's end must be
// copied into one piece first, which is why this takes a vector and not a pointer into the ring.
uint32_t seqOf(const std::vector<uint8_t>& rec) { return le32(rec.data() + 24); }

}  // namespace

TEST_F(KRTraceRing, InitCreatesRingFileWithHeader) {
  const std::string path = kr::log::ringFilePath();
  EXPECT_EQ(path, kr::log::logsFolderPath() + "/.krlogbuf.sharemem0001");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1048892);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(kr::log::logsFolderPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_directory(kr::log::logFolderPath()));

  const uint8_t* b = ring();
  EXPECT_EQ(le32(b), 0x100000u);
  EXPECT_EQ(W(b), 0u);
  EXPECT_EQ(L(b), 0u);
  EXPECT_EQ(le32(b + 0x10), 300u);  // 5 s since start in 1/60 s
  time_t t = clock_.wallNow().tv_sec;
  struct tm lt {};
  localtime_r(&t, &lt);
  // The weekday (Sunday is 0) stands before the day of the month, and the month counts from 1,
  // unlike tm_mon.
  const uint16_t fields[8] = {static_cast<uint16_t>(lt.tm_year + 1900), static_cast<uint16_t>(lt.tm_mon + 1),
                              static_cast<uint16_t>(lt.tm_wday),        static_cast<uint16_t>(lt.tm_mday),
                              static_cast<uint16_t>(lt.tm_hour),        static_cast<uint16_t>(lt.tm_min),
                              static_cast<uint16_t>(lt.tm_sec),         123};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(le16(b + 0x14 + 2 * i), fields[i]) << "time field " << i;
  EXPECT_EQ(le32(b + 0x12C), static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  struct utsname u {};
  uname(&u);
  uint8_t kernel[4];
  Str2Int(u.release, kernel);
  EXPECT_EQ(std::memcmp(b + 0x134, kernel, 4), 0);
  // 0x24 and 0x124 are the first word of the EEPROM image and the word after it; 0x138 is the last
  // word of the 316-byte header.
  for (uint32_t off : {0x0Cu, 0x24u, 0x124u, 0x138u}) EXPECT_EQ(le32(b + off), 0u) << off;
  EXPECT_EQ(kr::log::wrapSignalValue(), 0);
}

TEST_F(KRTraceRing, LockFileIsPrivateToTheUserAndOutlivesTheRing) {
  const std::string lock = kr::log::lockFilePath();
  EXPECT_EQ(lock, kr::folders::path(kr::folders::Folder::Runtime) + "/krlogbuf.lock");
  struct stat st {};
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(lstat(fs::path(lock).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Another root has its own lock.
  const std::string root = kr::folders::root();
  // The lock path follows KR_ROOT at the time of the call. The old root is put back before
  // TerminateLog, since the checks after it look for the ring under that root.
  setenv("KR_ROOT", (root + "/other").c_str(), 1);
  EXPECT_NE(kr::log::lockFilePath(), lock);
  setenv("KR_ROOT", root.c_str(), 1);
  // The ring goes with the last process that maps it; the lock file stays, as
  // another process may hold it.
  TerminateLog();
  EXPECT_FALSE(fs::exists(kr::log::ringFilePath()));
  EXPECT_TRUE(fs::exists(lock));
}

TEST_F(KRTraceRingNoInit, ALinkOrOtherEntryThatIsNotAFileAtTheRingPathRefusesTheRing) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    int err;
  };
  const Case cases[] = {
      {"link to a file of ours", refusedEntries()[0].make, ELOOP},
      {"FIFO", refusedEntries()[1].make, EINVAL},
      {"folder", [](const std::string& path) { fs::create_directories(path); }, EINVAL},
  };
  const std::string path = kr::log::ringFilePath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears the entry of the case before. For a link this removes the link itself and not its
    // target, and the folder case is last, so nothing has to be emptied first.
    fs::remove(path, ec);
    c.make(path);
    // Compared again after InitLog: a refused entry must be left exactly as it was found, not
    // truncated, given another mode or removed.
    const std::string before = entryState(path);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    InitLog();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ring(), nullptr);
    EXPECT_EQ(err, "Failed to open shared memory for write. errno = " + std::to_string(c.err) + "\n");
    EXPECT_EQ(out, "Failed to init KRLog files in InitLog(), the error code is " + std::to_string(c.err) + ".\n");
    EXPECT_EQ(entryState(path), before);
    testing::internal::CaptureStdout();
    // With no ring mapped, a write has to fail and say so on the console instead of using a null
    // buffer.
    EXPECT_NE(WriteTraceLog(0x0601, 0, nullptr, "x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dbg_buf.buf_ptr is null, can't write log.\n");
  }
}

TEST_F(KRTraceRingNoInit, AnotherUsersFileAtTheRingPathIsReplacedByAFileOfOurOwnAndLeftAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root can give a file to another uid";
  ASSERT_EQ(kr::folders::makeDirs(kr::log::logsFolderPath()), 0);
  const std::string path = kr::log::ringFilePath();
  refusedEntries().back().make(path);  // another user's 0666 file
  const int theirs = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // keeps it reachable once replaced
  ASSERT_GE(theirs, 0);
  InitLog();
  ASSERT_NE(ring(), nullptr);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 1048892);
  WriteLog(0, "f", 0, 0, "written to our own file");
  EXPECT_NE(kr::test::readFile(path).find("written to our own file"), std::string::npos);

  struct stat old {};
  ASSERT_EQ(fstat(theirs, &old), 0);
  // The comparison of inode numbers can be relied on because the descriptor still holds the old
  // file: its number cannot be given to the new one while it is open.
  EXPECT_NE(old.st_ino, st.st_ino);
  EXPECT_EQ(old.st_uid, 12345u);
  EXPECT_EQ(old.st_mode & 07777, 0666u);
  // Zero-filled and read one byte short of its size, so the 12 bytes of "their lines\n" end in a
  // null for the string comparison.
  char buf[64] = {};
  EXPECT_EQ(pread(theirs, buf, sizeof buf - 1, 0), 12);
  EXPECT_STREQ(buf, "their lines\n");
  close(theirs);
}

TEST_F(KRTraceRingNoInit, AStaleRingOfOursIsEmptiedInPlaceAndOneWithASecondNameIsReplaced) {
  ASSERT_EQ(kr::folders::makeDirs(kr::log::logsFolderPath()), 0);
  const std::string path = kr::log::ringFilePath();
  // Left by an earlier run: too short, wrong mode, old records.
  kr::test::writeFile(path, std::string(4096, 'r'));
  // Set explicitly, since the mode a new file gets depends on the umask. InitLog must bring it
  // back to 0600.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(lstat(path.c_str(), &before), 0);
  InitLog();
  ASSERT_NE(ring(), nullptr);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  // The same inode shows that the file was reused; size, mode and content are then checked to be
  // those of a new ring.
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 1048892);
  EXPECT_EQ(le32(ring()), 0x100000u);
  EXPECT_EQ(W(ring()), 0u);
  EXPECT_EQ(kr::test::readFile(path).find('r'), std::string::npos);
  TerminateLog();

  // A second name elsewhere would show (and keep) whatever the ring holds.
  kr::test::writeFile(path, "seen elsewhere");
  const std::string other = (kr::test::freshDir("aside") / "copy").string();
  // A hard link gives the same inode a second name. Emptying the file in place would change what
  // that name shows, so here a new file must take the ring's path, with a link count of 1, and the
  // other name keeps the old content.
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  InitLog();
  ASSERT_NE(ring(), nullptr);
  WriteLog(0, "f", 0, 0, "not elsewhere");
  EXPECT_EQ(kr::test::readFile(other), "seen elsewhere");
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_size, 1048892);
}

TEST_F(KRTraceRingNoInit, AnotherUsersFileAtTheLockPathRefusesTheRing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root can give a file to another uid";
  // The fixture has not called InitLog, so the folder of the lock file must be made here before an
  // entry can be planted in it.
  ASSERT_EQ(kr::folders::ensure(kr::folders::Folder::Runtime), 0);
  const std::string lock = kr::log::lockFilePath();
  refusedEntries().back().make(lock);
  const std::string before = entryState(lock);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  InitLog();
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ring(), nullptr);
  // errno 1 is EPERM. Without the lock there must be no ring either, so the ring file must not
  // exist afterwards.
  EXPECT_EQ(err, "Failed to create lock for shared memory. errno = 1\n");
  EXPECT_EQ(entryState(lock), before);
  EXPECT_FALSE(fs::exists(kr::log::ringFilePath()));
}

TEST_F(KRTraceRingNoInit, SemaphoreNamesOfTheOldLockSchemeMadeFirstDoNotTurnTheTraceOff) {
  // The names the ring once used in /dev/shm, which any user could make
  // first: "/krlogbuf.semlock0001.<uid>.<hash of KR_ROOT>" and its wrap twin.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm on this system";
  const uint32_t h = kr::fnv1a32(kr::folders::root());
  char tail[32];
  std::snprintf(tail, sizeof tail, ".%u.%08x", static_cast<unsigned>(getuid()), h);
  // The destructor removes the planted files even when a failed ASSERT leaves the test early, as
  // they lie in /dev/shm, outside the sandbox.
  struct Planted {
    std::vector<std::string> paths;
    ~Planted() {
      for (const auto& p : paths) unlink(p.c_str());
    }
  } planted;
  for (const char* stem : {"/dev/shm/sem.krlogbuf.semlock0001", "/dev/shm/sem.krlogbuf.Fulllock0001"}) {
    const std::string p = stem + std::string(tail);
    // O_EXCL makes the open fail if the name already exists, so the test never overwrites, and
    // later unlinks, a file that it did not make. The path is recorded right after the open so
    // that a failure further down still cleans up.
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << p;
    planted.paths.push_back(p);
    ASSERT_EQ(write(fd, "held by someone else", 20), 20);
    close(fd);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(p.c_str(), 12345, 12345), 0);
    }
  }
  std::vector<std::string> before;
  for (const auto& p : planted.paths) before.push_back(entryState(p));

  testing::internal::CaptureStderr();
  InitLog();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(ring(), nullptr);
  EXPECT_EQ(WriteTraceLog(0x0601, 0, nullptr, "traced"), 0);
  EXPECT_NE(W(ring()), 0u);
  TerminateLog();
  for (size_t i = 0; i < planted.paths.size(); ++i) EXPECT_EQ(entryState(planted.paths[i]), before[i]);
}

namespace {

// Forks a process that takes the ring lock (as a dump does) and keeps it
// until it is killed; its pid once it holds the lock, or -1.
pid_t holdRingLockInChild() {
  // The pipe is how the parent learns that the lock is held; without it the parent could run on
  // before the child has taken the lock.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const char ok = kr::log::lockRing() ? 'y' : 'n';
    // _exit and not exit: the child is a copy of the test process and must not run its exit
    // handlers or flush its buffered output a second time.
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  // The parent must drop its own write end first. If the child dies before it reports, read then
  // returns 0 instead of waiting for ever.
  close(ready[1]);
  char ok = 0;
  const bool holds = child > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
  close(ready[0]);
  // A child that runs but did not get the lock is ended here, so that a result of -1 leaves no
  // process behind.
  if (child > 0 && !holds) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return holds ? child : -1;
}

// Waiting for the child as well as killing it ensures that it is really gone, and its lock with
// it, before the caller tries the lock.
void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

TEST_F(KRTraceRing, TheLockIsHeldAcrossProcessesAndADeadHolderFreesIt) {
  const pid_t holder = holdRingLockInChild();
  ASSERT_GT(holder, 0);
  // A write that cannot get the lock gives up with an error and drops its record, so W stays 0. It
  // must not wait for the holder, which never lets go by itself.
  EXPECT_NE(WriteTraceLog(0x0601, 0, nullptr, "while held"), 0);
  EXPECT_EQ(W(ring()), 0u);
  EXPECT_FALSE(kr::log::lockRing());
  // Killed while holding it: the lock is free again.
  killAndReap(holder);
  EXPECT_EQ(WriteTraceLog(0x0601, 0, nullptr, "after"), 0);
  EXPECT_NE(W(ring()), 0u);
}

TEST_F(KRTraceRing, ALockLeftHeldByAStoppedComputerDoesNotWedgeTheNextStart) {
  // The lock file as a computer that stopped would leave it: held by a
  // process that is gone, with no kernel left to free it.
  const pid_t holder = holdRingLockInChild();
  ASSERT_GT(holder, 0);
  // Copied while the child still holds the lock, because its death frees the lock. Writing these
  // bytes back after the kill and TerminateLog gives a lock marked as held with nobody left to
  // release it.
  const std::string held = kr::test::readFile(kr::log::lockFilePath());
  killAndReap(holder);
  TerminateLog();
  kr::test::writeFile(kr::log::lockFilePath(), held);
  ASSERT_FALSE(kr::log::lockRing());  // still the old lock: held
  // A start that finds the ring unused makes the lock afresh.
  InitLog();
  ASSERT_NE(ring(), nullptr);
  EXPECT_EQ(WriteTraceLog(0x0601, 0, nullptr, "after a stop"), 0);
}

TEST_F(KRTraceRingNoInit, LogsFolderThatCannotBeMadeIsReported) {
  // A file where the Logs folder's parent should be.
  const fs::path logs = kr::log::logsFolderPath();
  // A regular file in the place of a parent folder makes creating the folder fail with ENOTDIR,
  // which is the errno 20 expected below.
  kr::test::writeFile(logs.parent_path(), "not a folder");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  InitLog();
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ring(), nullptr);
  EXPECT_EQ(err, "Failed to create folder for shared memory. errno = 20\n");
}

TEST_F(KRTraceRing, RecordLengthAndAlignment) {
  struct Case {
    int dataLen;
    const char* text;
    uint16_t n;
    uint16_t textArea;
  };
  // A record takes 24 bytes, the data rounded up to 8, and the text area. The text area is length
  // / 8 * 8 + 8, which leaves room for at least one null: 7 characters take 8 bytes, 8 take 16. So
  // 3 data bytes with "abc" give 24 + 8 + 8 = 40. A null text has no area.
  const Case cases[] = {
      {0, nullptr, 24, 0}, {1, nullptr, 32, 0},     {8, nullptr, 32, 0},     {9, nullptr, 40, 0},
      {16, nullptr, 40, 0}, {0, "1234567", 32, 8}, {0, "12345678", 40, 16}, {3, "abc", 40, 8},
  };
  uint32_t expectW = kKRRingEnd;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "data " << c.dataLen << " text " << (c.text ? c.text : "(none)"));
    std::vector<uint8_t> data(static_cast<size_t>(c.dataLen), 0xAB);
    ASSERT_EQ(WriteTraceLog(0x0305, c.dataLen, data.data(), c.text), 0);
    expectW -= c.n;
    const uint8_t* b = ring();
    ASSERT_EQ(W(b), expectW);
    // Records are aligned to 8 from the ring's start, not from the file's: the header is 316
    // bytes, which is not a multiple of 8, so W itself is not one either.
    EXPECT_EQ((W(b) - kKRRingHeaderSize) % 8, 0u);
    EXPECT_EQ(L(b), expectW + c.n == kKRRingEnd ? kKRRingEnd - 1 : expectW + c.n - 1);
    const uint8_t* r = b + W(b);
    EXPECT_EQ(le16(r), c.n);
    EXPECT_EQ(le16(r + 2), 0x0305);
    EXPECT_EQ(le32(r + 4), 300u);
    EXPECT_EQ(le32(r + 8), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(le32(r + 12), static_cast<uint32_t>(gettid()));
    EXPECT_EQ(le16(r + 16), c.textArea);
    EXPECT_EQ(le16(r + 18), 0);
    EXPECT_EQ(le32(r + 20), 0u);
    // The data length rounded up to 8, with zeros in the padding: 9 bytes take 16, of which the
    // last 7 must be 0.
    const size_t D = (static_cast<size_t>(c.dataLen) + 7) / 8 * 8;
    for (size_t i = 0; i < D; ++i) EXPECT_EQ(r[24 + i], i < static_cast<size_t>(c.dataLen) ? 0xAB : 0) << i;
    if (c.text) {
      EXPECT_EQ(std::memcmp(r + 24 + D, c.text, std::strlen(c.text)), 0);
      for (size_t i = std::strlen(c.text); i < c.textArea; ++i) EXPECT_EQ(r[24 + D + i], 0);
    }
  }
  EXPECT_EQ(trcLogProID.load(), static_cast<int32_t>(getpid()));
}

TEST_F(KRTraceRing, FirstFortyByteRecordLandsAtRingEnd) {
  uint8_t data[16] = {};
  WriteTraceLog(0x0601, 16, data, nullptr);
  // The ring ends at 0x10013C, and 24 + 16 = 40 bytes (0x28) below that is 0x100114. L is the last
  // byte before the end.
  EXPECT_EQ(W(ring()), 0x100114u);
  EXPECT_EQ(L(ring()), 0x10013Bu);
}

TEST_F(KRTraceRing, OversizedRecordIsRefusedWithConsoleLine) {
  // With the 24-byte header this makes 65536, one more than the record's 16-bit length field can
  // hold. The later write has 65504 data bytes, already a multiple of 8, for a total of 65528, the
  // largest multiple of 8 that fits.
  std::vector<uint8_t> big(65536 - 24, 1);
  EXPECT_NE(WriteTraceLog(0x0601, static_cast<int>(big.size()), big.data(), nullptr), 0);
  EXPECT_EQ(W(ring()), 0u);
  EXPECT_NE(consoleText().find("WriteTraceLog"), std::string::npos) << consoleText();
  // The largest record that fits is written whole.
  EXPECT_EQ(WriteTraceLog(0x0601, 65535 - 24 - 7, big.data(), nullptr), 0);
  EXPECT_EQ(le16(ring() + W(ring())), 65528);
}

TEST_F(KRTraceRing, WrapDropsOldestKeepsNewestAndWalksAcrossWrapPoint) {
  // n = 120 does not divide the ring: record 8738 straddles the wrap point.
  for (uint32_t s = 0; s < 8738; ++s) writeSeq(s, 90);
  EXPECT_EQ(W(ring()), kKRRingHeaderSize + 16);
  EXPECT_EQ(kr::log::wrapSignalValue(), 0);
  writeSeq(8738, 90);
  EXPECT_EQ(kr::log::wrapSignalValue(), 1);
  // Record 8738 needs 104 bytes more than the 16 that are left. It starts 104 bytes before the
  // ring's end, and its last 16 bytes go to the ring's start, where L points.
  EXPECT_EQ(W(ring()), kKRRingEnd - 104);
  EXPECT_EQ(L(ring()), kKRRingHeaderSize + 15);
  for (uint32_t s = 8739; s < 9000; ++s) writeSeq(s, 90);

  uint16_t part = 0;
  int index = 0;
  bool sawStraddle = false;
  const uint8_t* b = ring();
  // The limit on index is needed because 8738 records leave 16 bytes over, and these still hold
  // the beginning of record 261, length field included. Going on would take that remnant for a
  // record.
  for (uint8_t* r = TraceLogDataPop(nullptr, &part); r && index < 8738; r = TraceLogDataPop(r, &part), ++index) {
    const std::vector<uint8_t> rec = kr::log::copyRecord(b, r);
    ASSERT_EQ(rec.size(), 120u);
    ASSERT_EQ(seqOf(rec), 8999u - static_cast<uint32_t>(index)) << "record " << index;
    if (seqOf(rec) == 8738) {
      // part is the number of bytes that lie in one piece from r on. The other 16 of the 120 are
      // at the ring's start, and copyRecord joins the two.
      EXPECT_EQ(part, 104);
      sawStraddle = true;
    } else {
      EXPECT_EQ(part, 120);
    }
  }
  EXPECT_TRUE(sawStraddle);
  const auto all = walkAll(b);
  ASSERT_EQ(all.size(), 8738u);  // 8999 down to 262; older ones are overwritten
  EXPECT_EQ(seqOf(all.front()), 8999u);
  EXPECT_EQ(seqOf(all.back()), 262u);
}

TEST_F(KRTraceRing, RingEndingExactlyAtRingStartWrapsWholeRecord) {
  for (uint32_t s = 0; s < 8192; ++s) writeSeq(s, 104);  // 8192 × 128 = 1 MiB
  EXPECT_EQ(W(ring()), kKRRingHeaderSize);
  // The ring is full to the byte, but nothing has been overwritten yet, so the wrap is signalled
  // only by the next record.
  EXPECT_EQ(kr::log::wrapSignalValue(), 0);
  writeSeq(8192, 104);
  EXPECT_EQ(W(ring()), kKRRingEnd - 128);
  EXPECT_EQ(L(ring()), kKRRingEnd - 1);
  EXPECT_EQ(kr::log::wrapSignalValue(), 1);
  const auto all = walkAll(ring());
  // Exactly one ring's worth: record 0 was overwritten, 1 to 8192 remain.
  ASSERT_EQ(all.size(), 8192u);
  EXPECT_EQ(seqOf(all[0]), 8192u);
  EXPECT_EQ(seqOf(all[1]), 8191u);
  EXPECT_EQ(seqOf(all.back()), 1u);
}

TEST_F(KRTraceRing, WalkOfEmptyAndClosedRing) {
  uint16_t part = 7;
  EXPECT_EQ(TraceLogDataPop(nullptr, &part), nullptr);
  WriteTraceLog(0x0601, 0, nullptr, "one");
  // The text "one" takes an area of 8 bytes, so the record is 24 + 8 = 32.
  uint8_t* r = TraceLogDataPop(nullptr, &part);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(part, 32);
  EXPECT_EQ(TraceLogDataPop(r, &part), nullptr);  // zero bytes follow at the ring start
  TerminateLog();
  testing::internal::CaptureStdout();
  EXPECT_EQ(TraceLogDataPop(nullptr, &part), nullptr);
  EXPECT_EQ(LogEvtSetEeprom(nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "dbg_buf.buf_ptr is null, can't write log.\ndbg_buf.buf_ptr is null, can't write log.\n");
}

TEST_F(KRTraceRing, EepromImageGoesToHeader) {
  uint8_t image[256];
  for (int i = 0; i < 256; ++i) image[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(LogEvtSetEeprom(nullptr), 0);
  EXPECT_EQ(LogEvtSetEeprom(image), 1);
  EXPECT_EQ(std::memcmp(ring() + 0x24, image, 256), 0);
  // The image ends at 0x24 + 256 = 0x124, so this word would change if the copy ran past it.
  EXPECT_EQ(le32(ring() + 0x124), 0u);
}

TEST(KRStr2Int, DottedTexts) {
  struct Case {
    const char* text;
    uint8_t out[4];
  };
  // Each part is kept as one byte, so 300 becomes 300 - 256 = 44. Reading stops at a character
  // that is neither digit nor dot, as in "0-18", and a fifth part is ignored.
  const Case cases[] = {{"10.8.0", {10, 8, 0, 0}},
                        {"6.1.0-18-amd64", {6, 1, 0, 0}},
                        {"1.2.3.4.5", {1, 2, 3, 4}},
                        {"300.1", {44, 1, 0, 0}},
                        {"12", {12, 0, 0, 0}},
                        {"", {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    // Filled with 9 so that a part missing from the text must be written as 0 and not merely left
    // alone.
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(Str2Int(c.text, out), 0) << c.text;
    EXPECT_EQ(std::memcmp(out, c.out, 4), 0) << c.text;
  }
  uint8_t out[4];
  EXPECT_EQ(Str2Int(nullptr, out), 1);
}

TEST_F(KRTraceRing, WriteLogLineFormat) {
  struct Case {
    uint16_t kind;
    int32_t error;
    std::string errorText;
  };
  char sys2[128];
  // The returned pointer is used, not sys2: the GNU strerror_r may return a fixed string and leave
  // the buffer untouched.
  const std::string noEnt = strerror_r(2, sys2, sizeof sys2);
  // The kind chooses how the error is shown in quotes: 0 and 2 as eight hex digits, 1 as the
  // system's text for the errno. The number before it stays signed decimal, so -1 appears both as
  // -1 and as ffffffff.
  const Case cases[] = {{0, 0, "00000000"},
                        {2, -1, "ffffffff"},
                        {2, static_cast<int32_t>(0xd0000001), "d0000001"},
                        {1, 2, noEnt},
                        {3, 0x1234, "00001234"}};  // no translation: the key itself
  time_t t = clock_.wallNow().tv_sec;
  struct tm lt {};
  localtime_r(&t, &lt);
  char date[64];
  std::snprintf(date, sizeof date, "%d-%.2d-%.2d %.2d:%.2d:%.2d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec);
  for (const Case& c : cases) {
    WriteLog(3, "DoStart", c.kind, c.error, "Some message");
    const uint8_t* r = ring() + W(ring());
    EXPECT_EQ(le16(r + 2), 0x0601);
    const std::string line(reinterpret_cast<const char*>(r + 24));
    const std::string expect = std::string(date) + " 3 " + std::to_string(c.kind) + " " + std::to_string(c.error) +
                               " \"DoStart\" \"" + c.errorText + "\" \"Some message\"\n";
    EXPECT_EQ(line, expect);
  }
  const uint32_t before = W(ring());
  // Kind 4 is outside the range 0 to 3, so nothing is written and W does not move.
  WriteLog(0, "f", 4, 0, "ignored");
  EXPECT_EQ(W(ring()), before);
  // A long line is cut to 1023 characters.
  WriteLog(0, "f", 0, 0, std::string(2000, 'x').c_str());
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(ring() + W(ring()) + 24)), 1023u);
}

TEST_F(KRTraceRingNoInit, TraceSwitchFromSupportToolPlist) {
  struct Case {
    const char* body;
    uint32_t expect;
  };
  // A whole number from 0 to 65535 is shifted into the upper 16 bits. A missing file or key, a
  // string, or a number out of range gives the default. 4294967296 is 2 to the 32nd: cut to 32
  // bits it would be 0 and turn the switch off, so it must be rejected instead.
  const Case cases[] = {
      {nullptr, 0xFFFF0000u},
      {"<key>KRLogLevel</key><integer>0</integer>\n", 0u},
      {"<key>KRLogLevel</key><integer>32768</integer>\n", 0x80000000u},
      {"<key>KRLogLevel</key><integer>65535</integer>\n", 0xFFFF0000u},
      {"<key>KRLogLevel</key><string>abc</string>\n", 0xFFFF0000u},
      {"<key>KRLogLevel</key><integer>4294967296</integer>\n", 0xFFFF0000u},
      {"<key>LogMode</key><integer>1</integer>\n", 0xFFFF0000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(no file)");
    std::error_code ec;
    fs::remove(kr::log::supportToolPlistPath(), ec);
    if (c.body) writeSupportToolPlist(c.body);
    EXPECT_EQ(kr::log::traceSwitchFromSupportTool(), c.expect);
    // Reset so that InitLog has to set the value for this case; one left by the case before could
    // otherwise hide a missing update.
    dwTrcOnOffFlg = kKRTraceSwitchDefault;
    InitLog();
    ASSERT_NE(ring(), nullptr);
    EXPECT_EQ(dwTrcOnOffFlg, c.expect);
    TerminateLog();
  }
  kr::test::writeFile(kr::log::supportToolPlistPath(), "not a property list");
  EXPECT_EQ(kr::log::traceSwitchFromSupportTool(), 0xFFFF0000u);
  EXPECT_EQ(kr::log::readLogMode(), 0);
  writeSupportToolPlist("<key>LogMode</key><integer>1</integer>\n");
  EXPECT_EQ(kr::log::readLogMode(), 1);
  EXPECT_EQ(kr::log::supportToolPlistPath(),
            kr::folders::path(kr::folders::Folder::LocalApplicationSupport) + "/QOR/Korrivan/Mavlorin Edition/" +
                KR_MANAGER_BUNDLE_ID + ".SupportTool.plist");
}

TEST_F(KRTraceRing, ConcurrentWritersLeaveACleanRing) {
  kr::clock::install(nullptr);
  constexpr int kThreads = 8;
  constexpr uint32_t kPerThread = 20000;
  std::vector<std::thread> threads;
  std::atomic<uint32_t> dropped{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &dropped] {
      for (uint32_t s = 0; s < kPerThread; ++s) {
        // Data: thread, sequence, and a check word; text length varies with s.
        uint32_t data[3] = {static_cast<uint32_t>(t), s, 0xA5A5A5A5u ^ (s * 2654435761u) ^ static_cast<uint32_t>(t)};
        // Lengths run from 0 to 22, so records vary from 48 to 64 bytes and neighbours written by
        // different threads do not line up.
        std::string text(s % 23, static_cast<char>('a' + t));
        if (WriteTraceLog(0x0501, sizeof data, data, text.c_str()) != 0) dropped++;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Read only after the writers have been joined, so the ring cannot change during the walk. If
  // half of the 160000 writes arrive, they come to at least 3.8 MB, so the 1 MiB ring has wrapped
  // several times.
  const auto all = walkAll(ring());
  ASSERT_GT(all.size(), 1000u);
  std::map<uint32_t, uint32_t> lastSeq;
  std::map<uint32_t, uint32_t> tidOf;
  for (const auto& rec : all) {
    // The 12 data bytes are padded to 16, which is also why the text is read from offset 40.
    ASSERT_GE(rec.size(), 24u + 16u);
    EXPECT_EQ(le16(rec.data() + 2), 0x0501);
    EXPECT_EQ(le32(rec.data() + 8), static_cast<uint32_t>(getpid()));
    const uint32_t t = le32(rec.data() + 24), s = le32(rec.data() + 28), check = le32(rec.data() + 32);
    ASSERT_LT(t, static_cast<uint32_t>(kThreads));
    ASSERT_EQ(check, 0xA5A5A5A5u ^ (s * 2654435761u) ^ t) << "torn record";
    const uint16_t textArea = le16(rec.data() + 16);
    // An empty text still gets an area of 8 bytes, because the pointer passed is not null; 22
    // characters give 22 / 8 * 8 + 8 = 24.
    ASSERT_EQ(textArea, (s % 23) / 8 * 8 + 8);
    ASSERT_EQ(rec.size(), 24u + 16u + textArea);
    for (size_t i = 0; i < s % 23; ++i) ASSERT_EQ(rec[40 + i], 'a' + t);
    const uint32_t tid = le32(rec.data() + 12);
    if (tidOf.count(t)) {
      EXPECT_EQ(tidOf[t], tid);
    }
    tidOf[t] = tid;
    // Newest first: each thread's sequence numbers strictly decrease.
    if (lastSeq.count(t)) {
      ASSERT_LT(s, lastSeq[t]);
    }
    lastSeq[t] = s;
  }
  // A busy lock drops records (three tries), but most must arrive.
  RecordProperty("dropped", static_cast<int>(dropped.load()));
  EXPECT_LT(dropped.load(), kThreads * kPerThread / 2);
}
