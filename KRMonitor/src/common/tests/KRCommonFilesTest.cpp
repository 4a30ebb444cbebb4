/*
 * Exercises the file helpers on real files, with a fresh folder for each test, and checks both the
 * returned status and what is left on disk. Removal can be made to fail on purpose by swapping the
 * removal step, which makes the retry rules countable. That step and the console sink are
 * process-wide and are reset at the end of their use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "KRCommonFiles.h"
#include "KRLog.h"
#include "KrPlistQt.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
QUrl u(const fs::path& p) { return QUrl::fromLocalFile(q(p)); }
// Uses lstat, so a link reports its own mode and not that of its target. When the path is missing
// the zeroed struct gives 0.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(KRCommonFiles, GenerateFolderAsPathCreatesEveryMissingComponent) {
  const fs::path base = kr::test::freshDir("gen");
  EXPECT_EQ(GenerateFolderAsPath(q(base / "a/b/c")), 0);
  EXPECT_TRUE(fs::is_directory(base / "a/b/c"));
  // A folder that is already there counts as success.
  EXPECT_EQ(GenerateFolderAsPath(q(base / "a/b/c")), 0);
  kr::test::writeFile(base / "file", "x");
  // A plain file in the middle of the path cannot be turned into a folder.
  EXPECT_EQ(GenerateFolderAsPath(q(base / "file/sub")), kKRFolderFailed);
  EXPECT_EQ(GenerateFolderAsPath(QString()), kKRFolderFailed);
  EXPECT_EQ(GenerateFolderAsPath(QStringLiteral("")), kKRFolderFailed);
}

TEST(KRCommonFiles, ExistenceSizeAndCreationStatuses) {
  const fs::path base = kr::test::freshDir("exist");
  kr::test::writeFile(base / "f.txt", "12345");
  EXPECT_EQ(CheckFileExistence(u(base / "f.txt")), 0);
  EXPECT_EQ(CheckFileExistence(u(base / "none.txt")), -43);
  // A missing parent folder gives the same status as a missing file.
  EXPECT_EQ(CheckFileExistence(u(base / "nofolder/x.txt")), -43);
  EXPECT_EQ(CheckFileExistence(QUrl()), -50);
  fs::create_symlink(base / "gone", base / "dangling");
  EXPECT_EQ(CheckFileExistence(u(base / "dangling")), 0);  // a link counts as existing

  EXPECT_EQ(GetFileSize(u(base / "f.txt")), 5);
  // A missing file reads as size 0, just like an empty one, so existence must be asked separately.
  EXPECT_EQ(GetFileSize(u(base / "none.txt")), 0);
  EXPECT_GT(GetFreeDiskSize(q(base)), 0);
  EXPECT_EQ(GetFreeDiskSize(q(base / "none")), 0);

  EXPECT_EQ(CheckFolderAccessProperty(q(base)), 3);
  EXPECT_EQ(CheckFolderAccessProperty(QString()), 0);
  EXPECT_EQ(CheckFolderAccessProperty(q(base / "none")), 0);

  QString created;
  EXPECT_EQ(CreateFile(u(base / "new.txt"), &created), 0);
  EXPECT_EQ(created, q(base / "new.txt"));
  EXPECT_EQ(fs::file_size(base / "new.txt"), 0u);
  // An existing file is reported with -48 and not reused.
  EXPECT_EQ(CreateFile(u(base / "new.txt"), &created), -48);
  EXPECT_EQ(CreateFile(u(base / "nofolder/new.txt"), &created), -43);
  EXPECT_EQ(CreateFile(QUrl(), &created), -50);
}

TEST(KRCommonFiles, DeleteFileAsURLOnAMissingFileReturnsAtOnce) {
  const fs::path base = kr::test::freshDir("del");
  const auto t0 = std::chrono::steady_clock::now();
  // Absence is final, so it is not worth a retry; only a removal that fails on an existing file is
  // repeated.
  EXPECT_EQ(DeleteFileAsURL(u(base / "missing")), -43);
  EXPECT_EQ(DeleteFileAsURL(QUrl()), -43);
  // 50 tries 20 ms apart would take a second.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));

  kr::test::writeFile(base / "f", "x");
  EXPECT_EQ(DeleteFileAsURL(u(base / "f")), 0);
  EXPECT_FALSE(fs::exists(base / "f"));

  kr::test::writeFile(base / "g", "x");
  QUrl url = u(base / "g");
  DeleteFile(&url);
  EXPECT_TRUE(url.isEmpty());
  EXPECT_FALSE(fs::exists(base / "g"));
}

// A removal step that fails `failures` times (EBUSY), then removes for real;
// it counts every try. Installed for the scope of the object.
class ScriptedRemoval {
 public:
  explicit ScriptedRemoval(int failures) {
    tries_ = 0;
    failures_ = failures;
    // The lambda captures nothing, so its counters are static. They are shared by all objects of
    // this class: use one at a time, and the constructor resets them.
    KRSetRemoveStep([](const char* path) {
      // Compares the count before raising it: with `failures` 3, the tries numbered 0, 1 and 2
      // fail and the fourth removes the file, leaving `tries_` at 4.
      if (tries_++ < failures_) {
        // Fails in the way ::remove does, with -1 and a reason in errno.
        errno = EBUSY;
        return -1;
      }
      return ::remove(path);
    });
  }
  ~ScriptedRemoval() { KRSetRemoveStep(nullptr); }
  int tries() const { return tries_; }

 private:
  static inline std::atomic<int> tries_{0};
  static inline std::atomic<int> failures_{0};
};

TEST(KRCommonFiles, DeleteFileAsURLTriesFiftyTimesTwentyMillisecondsApart) {
  const fs::path base = kr::test::freshDir("locked");
  kr::test::writeFile(base / "f", "x");
  {
    ScriptedRemoval removal(1000);  // every try fails
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DeleteFileAsURL(u(base / "f")), -43);
    // Fifty tries have 49 pauses between them, at least 980 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(49 * kKRDeleteRetryMs));
    EXPECT_EQ(removal.tries(), kKRDeleteTries);
    EXPECT_TRUE(fs::exists(base / "f"));
  }
  {
    ScriptedRemoval removal(3);  // removed at the fourth try
    EXPECT_EQ(DeleteFileAsURL(u(base / "f")), 0);
    EXPECT_EQ(removal.tries(), 4);
    EXPECT_FALSE(fs::exists(base / "f"));
  }
  kr::test::writeFile(base / "g", "x");
  {
    ScriptedRemoval removal(1000);
    QUrl url = u(base / "g");
    DeleteFile(&url);
    EXPECT_EQ(removal.tries(), kKRDeleteTries);
    EXPECT_TRUE(url.isEmpty());  // cleared whatever the outcome
    EXPECT_TRUE(fs::exists(base / "g"));
  }
}

TEST(KRCommonFiles, MoveFileRenamesIntoTheDestinationAndClearsTheSource) {
  const fs::path base = kr::test::freshDir("move");
  fs::create_directories(base / "to");
  kr::test::writeFile(base / "a", "data");
  QUrl src = u(base / "a");
  EXPECT_EQ(MoveFile(&src, u(base / "to/b")), 0);
  EXPECT_TRUE(src.isEmpty());
  EXPECT_EQ(kr::test::readFile(base / "to/b"), "data");
  src = u(base / "a");
  // The first move took "a" away, so the source is now missing.
  EXPECT_EQ(MoveFile(&src, u(base / "to/c")), -43);
  kr::test::writeFile(base / "d", "x");
  src = u(base / "d");
  // An existing destination is never overwritten: "b" is there from the first move, hence -48.
  EXPECT_EQ(MoveFile(&src, u(base / "to/b")), -48);
  EXPECT_EQ(MoveFile(nullptr, u(base / "to/e")), -50);
}

TEST(KRCommonFiles, DeleteAppSettingsFileSaysWhyItCouldNot) {
  std::string lines;
  // The sink appends to the local `lines`, so it has to be cleared before this test returns.
  kr::log::setConsoleSink([](const std::string& t, void* out) { *static_cast<std::string*>(out) += t; }, &lines);
  const fs::path base = kr::test::freshDir("settings");
  kr::test::writeFile(base / "s.plist", "x");
  EXPECT_TRUE(deleteAppSettingsFile(q(base / "s.plist")));
  EXPECT_FALSE(fs::exists(base / "s.plist"));
  EXPECT_FALSE(deleteAppSettingsFile(q(base / "s.plist")));
  EXPECT_NE(lines.find("deleteAppSettingsFile_" + (base / "s.plist").string() + " does not exist."), std::string::npos);
  EXPECT_FALSE(deleteAppSettingsFile(QString()));
  EXPECT_NE(lines.find("deleteAppSettingsFile_strSettingFileFullPath is NULL."), std::string::npos);
  kr::test::writeFile(base / "t.plist", "x");
  {
    ScriptedRemoval removal(1000);
    EXPECT_FALSE(deleteAppSettingsFile(q(base / "t.plist")));
    EXPECT_EQ(removal.tries(), 1);  // one try, no retries
  }
  EXPECT_NE(lines.find("deleteAppSettingsFile_Failed to delete path."), std::string::npos);
  EXPECT_TRUE(fs::exists(base / "t.plist"));
  kr::log::setConsoleSink(nullptr, nullptr);
}

// The mode is a decimal number whose digits are read as octal, so 777 means 0777 and 789 is
// refused. For a plain file 777 is narrowed to 0644, while a folder gets it in full.
TEST(KRCommonFiles, PermissionsAreTheLeastThatShareAFileWithoutMakingItWorldWritable) {
  const fs::path base = kr::test::freshDir("perm");
  kr::test::writeFile(base / "cache.dat", "x");
  fs::create_directories(base / "shared");
  ASSERT_TRUE(ConvertFileAndDirectoryPermission(q(base / "cache.dat"), 777));
  EXPECT_EQ(modeOf(base / "cache.dat"), 0644u);
  ASSERT_TRUE(ConvertFileAndDirectoryPermission(q(base / "cache.dat"), 600));
  EXPECT_EQ(modeOf(base / "cache.dat"), 0600u);
  ASSERT_TRUE(ConvertFileAndDirectoryPermission(q(base / "shared"), 777));
  EXPECT_EQ(modeOf(base / "shared"), 0777u);  // any user's manager may replace the file in it

  fs::create_symlink(base / "cache.dat", base / "link");
  // Set to 0600 first, so that a change made through the link would show up as 0644.
  chmod((base / "cache.dat").c_str(), 0600);
  EXPECT_FALSE(ConvertFileAndDirectoryPermission(q(base / "link"), 777));
  EXPECT_EQ(modeOf(base / "cache.dat"), 0600u);  // never through a link
  EXPECT_FALSE(ConvertFileAndDirectoryPermission(q(base / "missing"), 777));
  EXPECT_FALSE(ConvertFileAndDirectoryPermission(QString(), 777));
  EXPECT_FALSE(ConvertFileAndDirectoryPermission(q(base / "cache.dat"), 789));  // not octal digits
}

TEST(KRCommonFiles, WritePropertyListToFileWritesXmlAndReportsFailures) {
  const fs::path base = kr::test::freshDir("plist");
  const QVariantMap list{{"a", 1}, {"b", QStringList{"x", "y"}}};
  EXPECT_EQ(WritePropertyListToFile(list, u(base / "l.plist")), 0);
  EXPECT_NE(kr::test::readFile(base / "l.plist").find("<plist"), std::string::npos);
  // Read back through the parser, since finding "<plist" only proves the XML form.
  QVariant back;
  ASSERT_EQ(kr::plist::readPlistFile(q(base / "l.plist"), &back), kr::plist::PlistStatus::Ok);
  EXPECT_EQ(back.toMap().value("a").toInt(), 1);
  EXPECT_EQ(WritePropertyListToFile(QVariant(), u(base / "n.plist")), -50);
  EXPECT_EQ(WritePropertyListToFile(list, QUrl()), -50);
  // Missing parent folders are not created for the caller.
  EXPECT_EQ(WritePropertyListToFile(list, u(base / "nofolder/deeper/l.plist")), -4960);
}

TEST(KRCommonFiles, SmallTextHelpers) {
  EXPECT_EQ(KRCreateURLFromStringAppendingPathComponent("/a/b", "c d", false), QUrl::fromLocalFile("/a/b/c d"));
  // A slash at the end of the folder is not doubled, and `true` marks the result as a folder with
  // a trailing slash.
  EXPECT_EQ(KRCreateURLFromStringAppendingPathComponent("/a/b/", "c", true), QUrl::fromLocalFile("/a/b/c/"));
  EXPECT_TRUE(KRCreateURLFromStringAppendingPathComponent(QString(), "c", false).isEmpty());

  QString s = "Scan #Kiber";
  // The text already ends in the comment, so it is not added twice.
  AppendComment(&s, " #Kiber");
  EXPECT_EQ(s, "Scan #Kiber");
  AppendComment(&s, " (W)");
  EXPECT_EQ(s, "Scan #Kiber (W)");
  AppendComment(nullptr, "x");
  AppendComment(&s, QString());
  EXPECT_EQ(s, "Scan #Kiber (W)");

  // The length byte 3 comes before the text, four bytes in all. The literal is split because
  // "\x03abc" would be read as one long hex escape.
  EXPECT_EQ(ConvertCToPascalString("abc"), QByteArray("\x03" "abc", 4));
  // The length byte holds only the low eight bits of the length: 300 & 0xff is 44.
  EXPECT_EQ(ConvertCToPascalString(std::string(300, 'x').c_str()).at(0), static_cast<char>(300 & 0xff));
  EXPECT_TRUE(ConvertCToPascalString(nullptr).isEmpty());
}

TEST(KRCommonFiles, ReadImageFileInfoGivesSizeResolutionAndDepth) {
  const fs::path base = kr::test::freshDir("img");
  QImage colour(64, 40, QImage::Format_RGB32);
  colour.fill(Qt::red);
  colour.setDotsPerMeterX(11811);  // 300 dpi
  colour.setDotsPerMeterY(7874);   // 200 dpi
  ASSERT_TRUE(colour.save(q(base / "c.jpg"), "JPEG"));
  QImage grey(16, 8, QImage::Format_Grayscale8);
  grey.fill(128);
  ASSERT_TRUE(grey.save(q(base / "g.jpg"), "JPEG"));

  ImageDescription d{};
  ASSERT_EQ(ReadImageFileInfo(&d, q(base / "c.jpg")), 0);
  EXPECT_EQ(d.idSize, 86);
  EXPECT_EQ(d.cType, kKrSvcCodecJPEG);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 40);
  // 11811 dots per metre × 0.0254 is 299.9994, so the resolution has to be rounded, not cut, to
  // give 300.
  EXPECT_EQ(d.hRes, 300);
  EXPECT_EQ(d.vRes, 200);
  // The depth is that of the JPEG, three components of 8 bits, not the 32 bits a pixel took in
  // memory.
  EXPECT_EQ(d.depth, 24);
  ASSERT_EQ(ReadImageFileInfo(&d, q(base / "g.jpg")), 0);
  EXPECT_EQ(d.depth, 8);

  kr::test::writeFile(base / "junk.jpg", "not an image");
  // A file that exists but cannot be decoded gives -2003, which sets it apart from a missing one.
  EXPECT_EQ(ReadImageFileInfo(&d, q(base / "junk.jpg")), -2003);
  EXPECT_EQ(ReadImageFileInfo(&d, q(base / "missing.jpg")), -43);
  ImageDescription untouched{};
  // The 7 is a marker: a null path returns 0 without touching the struct, so 0 alone does not
  // prove that it was filled.
  untouched.width = 7;
  EXPECT_EQ(ReadImageFileInfo(&untouched, QString()), 0);
  EXPECT_EQ(untouched.width, 7);
  EXPECT_EQ(ReadImageFileInfo(nullptr, q(base / "c.jpg")), 0);
}

}  // namespace
