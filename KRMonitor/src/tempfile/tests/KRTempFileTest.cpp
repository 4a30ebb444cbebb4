/*
 * Tests the temporary-file functions in process, against real folders and with a fake clock, so
 * that page names can be predicted to the last digit. The fixture removes the tree and sets the
 * clock before each test, and its helpers write a page, list a folder and find the temporary
 * folder. Failures that a disk does not give on demand come from replaced open and write calls,
 * which have to be taken out again before normal writes. Error texts are checked by searching the
 * log's ring buffer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KRLog.h"
#include "KRTempFile.h"
#include "KRTempFileTestSeam.h"
#include "KrClock.h"
#include "KrFolders.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

// 5 April 2013, 14:15:09 local time.
time_t localTime(int y, int mo, int d, int h, int mi, int s) {
  // Years count from 1900 and months from 0 in this structure, so 2013 and 4 are stored as 113 and
  // 3.
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // A negative value lets mktime find out whether daylight saving time applies; a fixed 0 or 1
  // could shift the hour in the file names.
  t.tm_isdst = -1;
  return mktime(&t);
}

// Turns each log record into searchable text: the bytes from offset 24 on are kept and zero bytes
// are dropped, so a text is found even when zeros stand between its characters.
std::vector<std::string> traceTexts() {
  std::vector<std::string> out;
  kr::log::forEachRecord(kr::log::ringBuffer(), [&](const uint8_t* r, uint16_t, uint16_t) {
    const std::vector<uint8_t> rec = kr::log::copyRecord(kr::log::ringBuffer(), r);
    std::string text;
    for (size_t i = 24; i < rec.size(); ++i)
      if (rec[i]) text.push_back(static_cast<char>(rec[i]));
    out.push_back(text);
  });
  return out;
}

// Matches any record still in the ring buffer, so it shows that a text was logged but not which
// call logged it.
bool traced(const std::string& needle) {
  for (const std::string& t : traceTexts())
    if (t.find(needle) != std::string::npos) return true;
  return false;
}

class KRTempFileTest : public ::testing::Test {
 protected:
  // The log starts first so that calls in the test can be traced, and the clock is set before it
  // is installed, so no code reads an unset time through it.
  void SetUp() override {
    InitLog();
    fs::remove_all(tempRoot());  // each test starts without the tree, also when run in one process
    clock_.setWall(localTime(2013, 4, 5, 14, 15, 9));
    kr::clock::install(&clock_);
  }
  // Both replacements are global pointers. The fake clock is a member of the fixture and dies with
  // it, so it must be uninstalled here; a test that stopped early may also have left its I/O calls
  // installed.
  void TearDown() override {
    kr::tempfile::setIoForTesting(nullptr);
    kr::clock::install(nullptr);
    TerminateLog();
  }
  static fs::path tempRoot() {
    return fs::path(kr::folders::path(kr::folders::Folder::TemporaryItems)) / kKRTempFolderName;
  }
  // Without a status pointer the write must succeed and a failure is reported here; with one the
  // caller judges the status itself. The returned path is whatever the writer left in the url,
  // also after a failure.
  static fs::path write(const std::string& bytes, const char* sub = "ScanFiles", int type = 2,
                        const char* base = ".stemp", int* status = nullptr) {
    fs::path url;
    const int st = WriteScanTempFile(bytes.data(), static_cast<int>(bytes.size()), &url, sub, base, type);
    if (status) *status = st;
    else EXPECT_EQ(st, 0);
    return url;
  }
  // Sorted because a directory iterator gives entries in no fixed order.
  static std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  kr::clock::KrFakeClock clock_;
};

// The serial depends on which names already exist, not on a counter: the jpg names take 000 to 002
// within one second, and a new second starts at 000 again.
TEST_F(KRTempFileTest, NamesByDateTimeAndSerialWithTheFileTypesExtension) {
  EXPECT_EQ(write("a").filename(), ".stemp20130405141509000.jpg");
  EXPECT_EQ(write("b").filename(), ".stemp20130405141509001.jpg");
  EXPECT_EQ(write("c", "ScanFiles", 7).filename(), ".stemp20130405141509002.jpg");
  // The serial counts names with their extension: the first PDF of the second is 000.
  EXPECT_EQ(write("d", "ScanFiles", 1).filename(), ".stemp20130405141509000.pdf");
  clock_.setWall(localTime(2013, 4, 5, 14, 15, 10));
  const fs::path next = write("e");
  EXPECT_EQ(next.filename(), ".stemp20130405141510000.jpg");
  EXPECT_EQ(next.parent_path(), tempRoot() / "ScanFiles");
  EXPECT_EQ(kr::test::readFile(next), "e");
  // A null subfolder writes into the temporary folder itself.
  EXPECT_EQ(write("f", nullptr, 1, ".dfcktemp").parent_path(), tempRoot());
}

TEST_F(KRTempFileTest, FolderModesArePrivateItemsAndOpenProductFolders) {
  // One write creates the whole chain of nested folders, so the modes of the outer, a middle and
  // the innermost folder can be checked.
  write("x", "QOR/Korrivan/Korrivan Manager/Extension/temp");
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  // With this umask a plain mkdir with 0755 would give 0700. The old value is put back right after
  // the write, since the umask belongs to the whole process.
  const mode_t old = ::umask(077);  // the product folders do not depend on the umask
  write("y", "CardModeFiles");
  ::umask(old);
  EXPECT_EQ(mode(tempRoot().parent_path()), 0700u);
  EXPECT_EQ(mode(tempRoot()), 0755u);
  EXPECT_EQ(mode(tempRoot() / "QOR"), 0755u);
  EXPECT_EQ(mode(tempRoot() / kKRExtAppTempSubfolder), 0755u);
  EXPECT_EQ(mode(tempRoot() / "CardModeFiles"), 0755u);
}

// Serials 000 to 999 are taken by 1000 existing files. The three in the number format is a minimum
// width, so the next serial prints as 1000 with four digits.
TEST_F(KRTempFileTest, SerialGrowsPastNineHundredNinetyNine) {
  const fs::path dir = tempRoot() / "ScanFiles";
  fs::create_directories(dir);
  char name[64];
  for (int n = 0; n <= 999; ++n) {
    std::snprintf(name, sizeof name, ".stemp20130405141509%.3d.jpg", n);
    std::ofstream(dir / name).put('x');
  }
  // The literal is split only to set the time apart from the serial.
  EXPECT_EQ(write("z").filename(), ".stemp20130405141509" "1000.jpg");
}

// Serial 000 is a link to a real file and 001 a link to nothing. A test that follows links would
// take 001 for a free name, and an open that follows them would create the missing target, which
// the last check rules out.
TEST_F(KRTempFileTest, AnExistingLinkIsSkippedAndNeverFollowed) {
  const fs::path dir = tempRoot() / "ScanFiles";
  fs::create_directories(dir);
  const fs::path outside = kr::test::freshDir("outside") / "victim";
  kr::test::writeFile(outside, "keep");
  fs::create_symlink(outside, dir / ".stemp20130405141509000.jpg");
  fs::create_symlink(kr::test::sandboxRoot() / "dangling", dir / ".stemp20130405141509001.jpg");
  EXPECT_EQ(write("page").filename(), ".stemp20130405141509002.jpg");
  EXPECT_EQ(kr::test::readFile(outside), "keep");
  EXPECT_FALSE(fs::exists(kr::test::sandboxRoot() / "dangling"));
}

// A link that appears under the free name between the test and the open.
int gLoops = 0;
// Fails the first gLoops calls and passes the rest on. With gLoops at 1, the first call sees 1,
// fails and leaves 0; the second sees 0 and opens the file.
int loopOnce(const char* p, int f, unsigned m) {
  if (gLoops-- > 0) {
    errno = ELOOP;
    return -1;
  }
  return ::open(p, f, m);
}
const kr::tempfile::KRTempFileIo kLoopingOpen{loopOnce, ::write};

// No file named 000 exists on disk, so only the refused open can push the name to 001. The writer
// has to treat ELOOP as a taken name and not as an error.
TEST_F(KRTempFileTest, ALinkAppearingUnderTheNameMovesToTheNextSerial) {
  gLoops = 1;
  kr::tempfile::setIoForTesting(&kLoopingOpen);
  EXPECT_EQ(write("page").filename(), ".stemp20130405141509001.jpg");
}

// Size 0 asks for the size, and any other value is a demand that the file must meet. The buffer is
// filled with other bytes before several calls, so that an empty buffer afterwards proves it was
// cleared.
TEST_F(KRTempFileTest, ReaderChecksTheExpectedSize) {
  const fs::path url = write("0123456789");
  std::vector<uint8_t> buf{1, 2, 3};
  int size = 0;
  ASSERT_EQ(ReadScanTempFile(url, &buf, &size), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "0123456789");

  size = 10;
  EXPECT_EQ(ReadScanTempFile(url, &buf, &size), 0);
  EXPECT_EQ(buf.size(), 10u);

  // One too few, one too many, and a negative value, which must not pass for the 0 that means
  // unknown.
  for (int wrong : {9, 11, -1}) {
    size = wrong;
    buf.assign(4, 7);
    EXPECT_EQ(ReadScanTempFile(url, &buf, &size), -4960) << wrong;
    EXPECT_TRUE(buf.empty());
  }
  size = 0;
  EXPECT_EQ(ReadScanTempFile(url.string() + "-missing", &buf, &size), -43);
  buf.assign(4, 7);
  EXPECT_EQ(ReadScanTempFile(fs::path(), &buf, &size), -50);
  EXPECT_TRUE(buf.empty());
  EXPECT_EQ(ReadScanTempFile(url, nullptr, &size), -50);
  EXPECT_EQ(ReadScanTempFile(url, &buf, nullptr), -50);

  // An empty page reads back as zero bytes.
  const fs::path empty = write("");
  size = 0;
  EXPECT_EQ(ReadScanTempFile(empty, &buf, &size), 0);
  EXPECT_EQ(size, 0);
}

TEST_F(KRTempFileTest, NullArgumentsGiveMinus50WithTheirTraceTexts) {
  const char data[] = "x";
  // Starts with a value so that the check after the null data call proves the url is cleared on
  // failure.
  fs::path url = "left over";
  EXPECT_EQ(WriteScanTempFile(data, 1, nullptr, "ScanFiles", ".stemp", 2), -50);
  EXPECT_EQ(WriteScanTempFile(nullptr, 1, &url, "ScanFiles", ".stemp", 2), -50);
  EXPECT_TRUE(url.empty());
  EXPECT_EQ(WriteScanTempFile(data, 1, &url, "ScanFiles", nullptr, 2), -50);
  EXPECT_TRUE(traced("Url handle is NULL"));
  EXPECT_TRUE(traced("Data pointer is NULL"));
  EXPECT_TRUE(traced("strTempFileName is NULL"));
  EXPECT_TRUE(traced("WriteScanTempFile()"));
  // The arguments are checked before any folder is made, so the refused calls leave no ScanFiles
  // behind.
  EXPECT_FALSE(fs::exists(tempRoot() / "ScanFiles"));

  fs::path created;
  EXPECT_EQ(CreateFileWithUrl(tempRoot() / "f", nullptr), -50);
  EXPECT_EQ(CreateFileWithUrl(fs::path(), &created), -50);
  EXPECT_TRUE(traced("FSSpec point is NULL"));
  EXPECT_TRUE(traced("Url point is NULL"));
}

// Fault injection: the write fails after part of the page, or the open is refused.
int gFailErrno = 0;
// Writes half of what it is offered and fails once a single byte is left. A writer that keeps
// offering the rest of a 1000 byte page gets 500, 250, 125, 62 and so on through, so the error
// arrives with 999 bytes already in the file.
ssize_t halfThenFail(int fd, const void* buf, size_t count) {
  if (count > 1) return ::write(fd, buf, count / 2);
  errno = gFailErrno;
  return -1;
}
// Fails before a file is created, so the writer has nothing to remove.
int refuseOpen(const char*, int, unsigned) {
  errno = EACCES;
  return -1;
}
// The lambda is needed because open takes variable arguments and does not fit the function pointer
// type of the structure.
const kr::tempfile::KRTempFileIo kFailingWrite{[](const char* p, int f, unsigned m) { return ::open(p, f, m); },
                                               halfThenFail};
const kr::tempfile::KRTempFileIo kRefusingOpen{refuseOpen, ::write};

TEST_F(KRTempFileTest, WriteFailuresAreMappedAndLeaveNoPartialFile) {
  // The count of one in the later checks then means two things: the partial page is gone and the
  // good page was not removed with it.
  write("first");  // the folder exists and holds one good page
  struct Case {
    int err;
    int status;
  };
  // The errno passes through two mappings: ENOSPC becomes -34 and then 38, EACCES becomes -5000
  // and then 152.
  for (const Case c : {Case{ENOSPC, 38}, Case{EIO, 38}, Case{EDQUOT, 38}, Case{EACCES, 152}}) {
    gFailErrno = c.err;
    kr::tempfile::setIoForTesting(&kFailingWrite);
    int st = 0;
    const fs::path url = write(std::string(1000, 'p'), "ScanFiles", 2, ".stemp", &st);
    // The real calls return before the checks, so each round installs the failing write afresh.
    kr::tempfile::setIoForTesting(nullptr);
    EXPECT_EQ(st, c.status) << c.err;
    EXPECT_FALSE(fs::exists(url)) << url;
    EXPECT_EQ(names(tempRoot() / "ScanFiles").size(), 1u);
  }
  EXPECT_TRUE(traced("FSWriteFork Failed."));

  kr::tempfile::setIoForTesting(&kRefusingOpen);
  int st = 0;
  write("page", "ScanFiles", 2, ".stemp", &st);
  kr::tempfile::setIoForTesting(nullptr);
  EXPECT_EQ(st, 152);
  EXPECT_TRUE(traced("FSOpenFork() failed."));
  EXPECT_EQ(names(tempRoot() / "ScanFiles").size(), 1u);
}

// Values outside the mapped ones pass through unchanged, as -43 and -4960 show. The -33 is given
// directly because statusFromErrno produces it for no errno.
TEST_F(KRTempFileTest, StatusMappingOfTheWriter) {
  using kr::tempfile::mapWriteStatus;
  using kr::tempfile::statusFromErrno;
  EXPECT_EQ(mapWriteStatus(statusFromErrno(ENOSPC)), 38);
  EXPECT_EQ(mapWriteStatus(statusFromErrno(EIO)), 38);
  EXPECT_EQ(mapWriteStatus(-33), 38);
  EXPECT_EQ(mapWriteStatus(statusFromErrno(EACCES)), 152);
  EXPECT_EQ(mapWriteStatus(statusFromErrno(EPERM)), 152);
  EXPECT_EQ(mapWriteStatus(-43), -43);
  EXPECT_EQ(mapWriteStatus(-4960), -4960);
}

// Removing one subfolder leaves its neighbours in place, and null removes the temporary folder but
// not the folder that holds it. The last part shows that the next lookup builds the removed tree
// again.
TEST_F(KRTempFileTest, DeleteTempFolderRemovesOneSubfolderOrTheWholeTree) {
  write("a", "CardModeFiles");
  write("b", "ScanFiles");
  write("c", "SearchablePDFFiles");
  EXPECT_EQ(DeleteTempFolder("CardModeFiles"), 0);
  EXPECT_FALSE(fs::exists(tempRoot() / "CardModeFiles"));
  EXPECT_EQ(names(tempRoot() / "ScanFiles").size(), 1u);
  EXPECT_EQ(DeleteTempFolder(nullptr), 0);
  EXPECT_FALSE(fs::exists(tempRoot()));
  EXPECT_TRUE(fs::is_directory(tempRoot().parent_path()));

  std::string path;
  EXPECT_EQ(GetTempFolder(path, "ResultFiles"), 0);
  EXPECT_EQ(fs::path(path), tempRoot() / "ResultFiles");
  EXPECT_TRUE(fs::is_directory(path));
}

// Compares the listing of everything below the folder above TemporaryItems before and after the
// refused calls, so a file or folder added or removed there shows up.
TEST_F(KRTempFileTest, SubfoldersThatLeaveTheTreeAreRefusedAndTouchNothing) {
  write("a", "ScanFiles");
  const fs::path items = tempRoot().parent_path();  // TemporaryItems
  kr::test::writeFile(items / "sibling", "keep");
  kr::test::writeFile(items.parent_path() / "above", "keep");
  const fs::path outside = kr::test::freshDir("outside");
  const std::string absolute = (outside / "x").string();
  auto tree = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(items.parent_path())) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = tree();

  // ScanFiles/.. would end at the temporary folder itself and is refused all the same: the rule
  // looks at the components, not at where the path ends.
  for (const char* bad : {"..", "../..", "../../x", "ScanFiles/../../x", "ScanFiles/..", "/x", absolute.c_str()}) {
    SCOPED_TRACE(bad);
    // A refused lookup must leave the caller's string alone, so it starts with a recognisable
    // value.
    std::string path = "unchanged";
    EXPECT_EQ(GetTempFolder(path, bad), -50);
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(DeleteTempFolder(bad), -50);
    int st = 0;
    EXPECT_EQ(write("p", bad, 2, ".stemp", &st), fs::path());
    EXPECT_EQ(st, -50);
    fs::path url;
    EXPECT_EQ(WriteScanningPreviewFile("p", 1, &url, bad, "Preview.jpg", nullptr), -50);
  }
  EXPECT_EQ(tree(), before);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(traced("Subfolder leaves the temp folder."));

  // Dots inside a name are no ".." component.
  std::string path;
  EXPECT_EQ(GetTempFolder(path, "a..b/..c"), 0);
  EXPECT_EQ(fs::path(path), tempRoot() / "a..b/..c");
}

// Covers a file, a folder with content, a link and a missing name. The link points to a folder
// with a file in it, and that file must survive, which shows that the removal takes the link and
// does not go through it.
TEST_F(KRTempFileTest, DeleteExtAppSettingFilesRemovesOnlyThatEntry) {
  const fs::path ext = tempRoot() / kKRExtAppTempSubfolder;
  kr::test::writeFile(ext / "ScanSetting.plist", "s");
  kr::test::writeFile(ext / "sub" / "inner", "i");
  kr::test::writeFile(ext / "other.plist", "o");
  kr::test::writeFile(tempRoot() / "Extension-sibling", "keep");
  const fs::path outside = kr::test::freshDir("outside");
  kr::test::writeFile(outside / "precious", "p");
  fs::create_symlink(outside, ext / "link");

  EXPECT_EQ(deleteExtAppSettingFiles("ScanSetting.plist"), 0);
  EXPECT_EQ(deleteExtAppSettingFiles("sub"), 0);
  EXPECT_EQ(deleteExtAppSettingFiles("link"), 0);
  EXPECT_EQ(deleteExtAppSettingFiles("absent"), 0);
  EXPECT_EQ(names(ext), std::vector<std::string>{"other.plist"});
  EXPECT_EQ(kr::test::readFile(outside / "precious"), "p");

  for (const char* bad : {"../../../../Extension-sibling", "sub/inner", ".", "..", "", "/etc"})
    EXPECT_EQ(deleteExtAppSettingFiles(bad), -50) << bad;
  // The status has its top bit set, so it needs the cast to compare with the signed result.
  EXPECT_EQ(deleteExtAppSettingFiles(nullptr), static_cast<int>(0xF0000001u));
  EXPECT_TRUE(fs::exists(tempRoot() / "Extension-sibling"));
  EXPECT_TRUE(fs::exists(ext / "other.plist"));
}

// The name itself is a plain one and passes the name check. Here Extension is a link, so its temp
// folder really lies outside the tree, and only resolving the folder can reveal that.
TEST_F(KRTempFileTest, ExtensionFolderLeadingElsewhereIsRefused) {
  const fs::path outside = kr::test::freshDir("elsewhere");
  kr::test::writeFile(outside / "temp" / "victim", "v");
  const fs::path extParent = tempRoot() / "QOR/Korrivan/Korrivan Manager";
  fs::create_directories(extParent);
  fs::create_symlink(outside, extParent / "Extension");
  EXPECT_EQ(deleteExtAppSettingFiles("victim"), -50);
  EXPECT_TRUE(fs::exists(outside / "temp" / "victim"));
}

// The second create must fail with -48 instead of emptying the existing file. The url passed to
// the lookup is cleared for a found and for a missing object, so it is set again before the second
// call.
TEST_F(KRTempFileTest, ConvAvailAndCreateFileWithUrl) {
  std::string dir;
  ASSERT_EQ(GetTempFolder(dir, "ResultFiles"), 0);
  const fs::path file = fs::path(dir) / "made";
  fs::path created;
  EXPECT_EQ(CreateFileWithUrl(file, &created), 0);
  EXPECT_EQ(created, file);
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(CreateFileWithUrl(file, &created), -48);
  EXPECT_EQ(CreateFileWithUrl(fs::path(dir) / "no-folder" / "x", &created), -43);

  fs::path url = file;
  fs::path found;
  EXPECT_EQ(ConvAvailCFURL2FSSpec(&url, &found), 0);
  EXPECT_TRUE(url.empty());
  EXPECT_EQ(found, file);
  url = fs::path(dir) / "absent";
  EXPECT_EQ(ConvAvailCFURL2FSSpec(&url, &found), -43);
  EXPECT_TRUE(url.empty());
  EXPECT_TRUE(traced("Common/ConvAvailCFURL2FSSpec()"));
}

// Unlike page files, the preview goes directly into the temporary-items folder and keeps a fixed
// name, so a second write replaces the first.
TEST_F(KRTempFileTest, PreviewFileReplacesItsNameAndTmpFileIsUnique) {
  fs::path url;
  ASSERT_EQ(WriteScanningPreviewFile("one", 3, &url, nullptr, "preview.jpg", nullptr), 0);
  ASSERT_EQ(WriteScanningPreviewFile("second", 6, &url, nullptr, "preview.jpg", nullptr), 0);
  EXPECT_EQ(url, fs::path(kr::folders::path(kr::folders::Folder::TemporaryItems)) / "preview.jpg");
  EXPECT_EQ(kr::test::readFile(url), "second");
  // A separate copy of the path, because the next call writes to url while it still needs its
  // source.
  const fs::path copy = url;
  ASSERT_EQ(WriteScanningPreviewFile(nullptr, 0, &url, "sub", "copy.jpg", &copy), 0);
  EXPECT_EQ(kr::test::readFile(url), "second");
  EXPECT_EQ(WriteScanningPreviewFile("x", 1, &url, nullptr, "../escape", nullptr), -50);

  // Two calls in a row at the same clock time must still give two different files.
  fs::path a, b;
  ASSERT_EQ(CreateTmpFile(fs::path(), &a), 0);
  ASSERT_EQ(CreateTmpFile(fs::path(), &b), 0);
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
}

}  // namespace
