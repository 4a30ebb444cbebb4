// The note-export file: exact bytes, note grouping, record checks, disk space,
// the well-formedness fixes and the hand-over to the partner application.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "KRMVCommonFuc.h"
#include "KRMVMvscanDocument.h"
#include "KRMVPartnerTestSupport.h"
#include "KrPartnerRecorder.h"
#include "KrPartnerSettings.h"
#include "KrClock.h"
#include "KrFolders.h"

using namespace krmv::test;
namespace fs = std::filesystem;

namespace {

// The head for the time set in SetUp, so it matches only batches begun before a test moves the
// clock. It is also what a file holds when its sole note has failed.
constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF8\"?>\r\n"
    "<!DOCTYPE mv-export SYSTEM \"" KR_PARTNER_EXPORT_DTD_URL "\">\r\n"
    "<mv-export export-date=\"201435T973Z\" application=\"scanner.korrivan.mavlorin\" version=\"1.0\">\r\n";

// Spells the note out by hand instead of calling the format functions, so a byte changed there
// fails these tests. The title must be passed already escaped.
std::string noteHead(const std::string& title, const std::string& mediaTags, const std::string& typeWord,
                     int pages) {
  return "<note><title>" + title +
         "</title><content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE mv-note SYSTEM \"" +
         KR_PARTNER_MVML_DTD_URL + "\">\r\n\r\n<mv-note>" + mediaTags +
         "</mv-note>]]></content><created></created><note-attributes><source-application>scanner.korrivan."
         "mavlorin</source-application><source>scan." +
         typeWord + "</source><application-data key=\"scanner.korrivan.mavlorin\"><![CDATA[{\"NumberOfPages\":" +
         std::to_string(pages) + "}]]></application-data></note-attributes>";
}

std::string media(const std::string& mime, const std::string& md5) {
  return "<mv-media type =\"" + mime + "\" hash=\"" + md5 + "\"/>";
}

// A JPEG resource has no CR LF between its Base64 text and the end tag. The PDF one has, so the
// tests write that one out in full.
std::string jpegResource(const std::string& base64) {
  return "<resource><data encoding=\"base64\">\r\n" + base64 + "</data><mime>image/jpeg</mime></resource>";
}

// Gives each test a fixed time zone and clock, an empty input folder and both hand-over switches
// off. The document is made by the first doc(), add() or finish() of a test, or by the next one
// after a delete, so a test can run several batches.
class MvscanDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The export date is made from local time; with UTC the clock value below reads as 09:07:03 on
    // any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    clock_.setWall(1394010423);  // 5 March 2014, 09:07:03
    kr::clock::install(&clock_);
    dir_ = kr::test::freshDir("files");
    kr::test::storeHandOverSwitches(0, 0);
  }
  void TearDown() override {
    // Ends the batch and clears the global, so the next test starts with a new file. A test that
    // has already deleted the document leaves null here, which delete accepts.
    delete g_MvscanDocument;
    // Drops a source set by a test, whose lambda refers to a local variable of that test.
    krmv::setFreeSpaceSource({});
    // The installed clock is a member of this fixture, so it must be taken out before the fixture
    // is destroyed.
    kr::clock::install(nullptr);
  }

  // After a delete this makes a new document with another file name. A test that needs the old
  // file must keep its path first.
  KRMVMvscanDocument* doc() { return KRMVMvscanDocument::defaultMvscanDocument(); }
  int add(const QVariantList& records) { return doc()->saveMvscan(&records, 0, true); }
  int finish() { return doc()->saveMvscan(nullptr, 0, false); }
  QByteArray fileBytes() { return readAll(doc()->getFilePath()); }

  kr::clock::KrFakeClock clock_;
  fs::path dir_;
};

TEST_F(MvscanDocumentTest, OneJpegAndOnePdfGiveTheExactBytes) {
  const fs::path jpg = writeFixture(dir_, "page 1.jpg", kJpegFixture);
  const fs::path pdf = writeFixture(dir_, "letter.pdf", kPdfFixture);
  // Both switches on means folder only. A partner application is present all the same, so that the
  // empty list at the end shows it was not called, not that it was missing.
  kr::test::storeHandOverSwitches(1, 1);
  kr::test::PartnerRecorder partner(dir_, KR_PARTNER_BUNDLE_ID);

  // Two calls give two notes in one file; the records of a single call would share one note.
  ASSERT_EQ(add({fileRecord(jpg, 0, 0)}), 0);
  ASSERT_EQ(add({fileRecord(pdf, 0, 1)}), 0);
  EXPECT_EQ(doc()->getNoteCount(), 2);
  EXPECT_EQ(QFileInfo(doc()->getFilePath()).dir().path(), KRMVCommonFuc::tempCacheFolderPath());
  EXPECT_TRUE(doc()->getFilePath().endsWith(".mvscan"));
  ASSERT_EQ(finish(), 0);

  // The page number is the count of files for the JPEG note (1) and the count of pages in the
  // document for the PDF note (2).
  const std::string expected = std::string(kHead) +
                               noteHead("page 1", media("image/jpeg", kJpegFixtureMd5), "document", 1) +
                               jpegResource(kJpegFixtureBase64) + "</note>" +
                               noteHead("letter", media("application/pdf", kPdfFixtureMd5), "document", 2) +
                               "<resource><data encoding=\"base64\">\r\n" + kPdfFixtureBase64 +
                               "\r\n</data><mime>application/pdf</mime></resource></note>" + "</mv-export>";
  EXPECT_EQ(fileBytes().toStdString(), expected);
  // The handle object is still there after finishing, just closed, so it can be asked without a
  // null check.
  EXPECT_FALSE(doc()->getStrHandle()->isOpen());
  // Saving to a folder only: finished, not handed over.
  EXPECT_TRUE(partner.received().isEmpty());
}

TEST_F(MvscanDocumentTest, TwoPdfRecordsGiveOneNoteForTheFirstWithTheLastRecordsType) {
  const fs::path first = writeFixture(dir_, "first.pdf", kPdfFixture);
  // Not a real PDF, and the call still succeeds: the second file's content plays no part, while
  // its record supplies the type word (2, "receipt").
  const fs::path second = writeFixture(dir_, "second.pdf", "%PDF-1.4 not really\n");
  ASSERT_EQ(add({fileRecord(first, 0, 1), fileRecord(second, 2, 1)}), 0);

  const std::string text = fileBytes().toStdString();
  // The text stops at the note end, because the end element comes with finishing and this batch is
  // not finished.
  EXPECT_EQ(text, std::string(kHead) + noteHead("first", media("application/pdf", kPdfFixtureMd5), "receipt", 2) +
                      "<resource><data encoding=\"base64\">\r\n" + kPdfFixtureBase64 +
                      "\r\n</data><mime>application/pdf</mime></resource></note>");
  EXPECT_EQ(doc()->getNoteCount(), 1);
}

TEST_F(MvscanDocumentTest, JpegRecordsOfOneCallGiveOneNoteInTheirOrder) {
  const fs::path a = writeFixture(dir_, "scan_001.jpg", kJpegFixture);
  // An empty file still counts as a page: it gets a media tag with the digest of no bytes and a
  // resource without data.
  const fs::path empty = writeFixture(dir_, "scan_002.JPG", "");
  // The last record decides the kind: a business card is always JPEG, even as "PDF".
  ASSERT_EQ(add({fileRecord(a, 0, 0), fileRecord(empty, 1, 1)}), 0);

  // Both media tags stand in the one content, followed by both resources in the same order; the
  // page number is 2, one for each file.
  EXPECT_EQ(fileBytes().toStdString(),
            std::string(kHead) +
                noteHead("scan_001", media("image/jpeg", kJpegFixtureMd5) + media("image/jpeg", kEmptyMd5),
                         "businesscard", 2) +
                jpegResource(kJpegFixtureBase64) + jpegResource("") + "</note>");
}

TEST_F(MvscanDocumentTest, TypeWordFollowsTheLastRecordsDocumentType) {
  const struct {
    int type;
    const char* word;
  } cases[] = {{0, "document"}, {1, "businesscard"}, {2, "receipt"}, {3, "photo"}, {7, "document"}, {-1, "document"}};
  for (const auto& c : cases) {
    const fs::path jpg = writeFixture(dir_, "t.jpg", kJpegFixture);
    ASSERT_EQ(add({fileRecord(jpg, c.type, 0)}), 0) << c.type;
    EXPECT_NE(fileBytes().indexOf(QByteArray("<source>scan.") + c.word + "</source>"), -1) << c.type;
    // Each case needs its own file, since the search above would also find a type word left by an
    // earlier case.
    delete g_MvscanDocument;
  }
}

TEST_F(MvscanDocumentTest, RejectedCallsReturnTheirCode) {
  const fs::path folder = dir_ / "a folder.pdf";
  // The folder has a PDF extension, so it is refused for being a folder and not for its name.
  fs::create_directories(folder);
  const fs::path jpeg4 = writeFixture(dir_, "photo.jpeg", kJpegFixture);
  const fs::path upper = writeFixture(dir_, "UPPER.PDF", kPdfFixture);
  // The file exists, so its record passes the check and the call fails later, while the note is
  // being written.
  const fs::path socket = makeUnreadableFile(dir_, "locked.jpg");
  const fs::path socketPdf = makeUnreadableFile(dir_, "locked.pdf");
  QVariantMap wrongType = fileRecord(upper, 0, 1);
  // The right digits as a string: the value's type is what gets it refused.
  wrongType["File Size"] = QStringLiteral("422");
  QVariantMap noPath = fileRecord(upper, 0, 1);
  noPath.remove("Document Path");

  // The two codes differ in what they leave behind. Records are checked before the file is made,
  // so -1001 leaves no file, even when a good record comes first. With -1004 the head was already
  // written and remains.
  const struct {
    const char* what;
    QVariantList records;
    int result;
    bool fileWritten;
  } cases[] = {
      {"a record naming a folder", {fileRecord(folder, 0, 1)}, -1001, false},
      {"an empty list", {}, -1001, false},
      {"a record that is not a dictionary", {QVariant(QStringLiteral("x"))}, -1001, false},
      {"a size that is not a number", {wrongType}, -1001, false},
      {"no path", {noPath}, -1001, false},
      {"a good record before a bad one", {fileRecord(upper, 0, 1), fileRecord(folder, 0, 1)}, -1001, false},
      {"the four-letter JPEG extension", {fileRecord(jpeg4, 0, 0)}, -1004, true},
      {"an unreadable JPEG", {fileRecord(socket, 0, 0)}, -1004, true},
      {"an unreadable PDF", {fileRecord(socketPdf, 0, 1)}, -1004, true},
      {"an upper-case PDF extension", {fileRecord(upper, 0, 1)}, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add(c.records), c.result) << c.what;
    EXPECT_EQ(QFileInfo::exists(doc()->getFilePath()), c.fileWritten) << c.what;
    if (c.result != 0) {
      EXPECT_EQ(doc()->getNoteCount(), 0) << c.what;
      // Nothing but the head: the failed note left no trace.
      if (c.fileWritten) {
        EXPECT_EQ(fileBytes().toStdString(), kHead) << c.what;
      }
    }
    delete g_MvscanDocument;
  }
  // The loop deleted the last document, so this runs on a new one: a null list is refused like an
  // empty one.
  EXPECT_EQ(doc()->saveMvscan(nullptr, 0, true), -1001);
}

TEST_F(MvscanDocumentTest, TooLittleDiskSpaceStopsTheCallBeforeAnythingIsWritten) {
  const fs::path pdf = writeFixture(dir_, "big.pdf", kPdfFixture);
  const fs::path jpg = writeFixture(dir_, "big.jpg", kJpegFixture);
  int64_t freeBytes = 0;
  // The variable is captured by reference, so each later assignment changes what the next call is
  // told.
  krmv::setFreeSpaceSource([&](const QString&) { return freeBytes; });

  // Less than the sum of the call's sizes (422 + 22).
  freeBytes = 443;
  // The sizes add up to 444, one byte more than is free. Either file alone would fit, so the sum
  // is what counts.
  EXPECT_EQ(add({fileRecord(pdf, 0, 1), fileRecord(jpg, 0, 1)}), -1002);
  EXPECT_FALSE(QFileInfo::exists(doc()->getFilePath()));

  // Enough for the file, not for its Base64 text on the way through the
  // temporary file: the note fails, no temporary file stays behind.
  freeBytes = 500;
  // The file's 422 bytes pass the first check, but their Base64 text takes (422 + 2) / 3 * 4 = 564
  // bytes, more than the 500 free.
  EXPECT_EQ(add({fileRecord(pdf, 0, 1)}), -1004);
  EXPECT_EQ(fileBytes().toStdString(), kHead);
  // The temporary files' names begin with a dot, so without the Hidden filter the list would be
  // empty whatever was left behind.
  EXPECT_EQ(QDir(KRMVCommonFuc::tempCacheFolderPath()).entryList({".*.txt*"}, QDir::Files | QDir::Hidden),
            QStringList());

  freeBytes = 1 << 20;
  // The same document goes on after both failures; no new batch is needed.
  EXPECT_EQ(add({fileRecord(pdf, 0, 1)}), 0);
  EXPECT_EQ(doc()->getNoteCount(), 1);
}

// Runs `call` with writes past `bytes` failing (EFBIG) in every file of the process.
int withFileSizeLimit(qint64 bytes, const std::function<int()>& call) {
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
  // the write fails with EFBIG instead and the code under test sees an error.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Starts from the old limits so that the hard limit stays as it was; lowering that too would
  // stop an ordinary user from raising the soft limit again.
  struct rlimit lim = old;
  lim.rlim_cur = static_cast<rlim_t>(bytes);
  // INT_MIN is none of the export codes, so a limit that could not be set fails the caller's
  // comparison instead of passing for a result.
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return INT_MIN;
  const int result = call();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  return result;
}

TEST_F(MvscanDocumentTest, ANoteThatFailsHalfWayIsCutBackAndTheFileStaysWellFormed) {
  // The name holds the three characters that need escaping, so the well-formedness check below
  // covers titles too.
  const fs::path first = writeFixture(dir_, "a&b <1>.jpg", kJpegFixture);
  const fs::path bigJpeg = writeFixture(dir_, "big.jpg", std::string(300000, '\x5a'));
  // The padding after the PDF is a run of percent signs, which start a comment in PDF, so the
  // pages can still be read while the file becomes large.
  const fs::path bigPdf = writeFixture(dir_, "big.pdf", kPdfFixture + std::string(300000, '%'));
  kr::test::storeHandOverSwitches(1, 1);
  kr::test::PartnerRecorder partner(dir_, KR_PARTNER_BUNDLE_ID);

  const struct {
    const char* what;
    fs::path file;
    int fileType;
  } cases[] = {{"JPEG", bigJpeg, 0}, {"PDF", bigPdf, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(add({fileRecord(first, 0, 0)}), 0) << c.what;
    const qint64 goodSize = QFileInfo(doc()->getFilePath()).size();

    // The limit lets the PDF's Base64 text through its temporary file (the
    // text's own size) but not into the export file: both notes break off
    // inside their Base64 text.
    const qint64 pdfBase64 = (static_cast<qint64>(fs::file_size(c.file)) + 2) / 3 * 4;
    const qint64 limit = c.fileType == 1 ? pdfBase64 : goodSize + 100000;
    EXPECT_EQ(withFileSizeLimit(limit, [&] { return add({fileRecord(c.file, 0, c.fileType)}); }), -1004) << c.what;
    // The size is back to what it was before the call, so the partly written note was cut off, its
    // head included.
    EXPECT_EQ(QFileInfo(doc()->getFilePath()).size(), goodSize) << c.what;
    EXPECT_EQ(doc()->getNoteCount(), 1) << c.what;
    EXPECT_EQ(QDir(KRMVCommonFuc::tempCacheFolderPath()).entryList({".*.txt*"}, QDir::Files | QDir::Hidden),
              QStringList())
        << c.what;

    // Later notes and the end element follow the good note directly.
    ASSERT_EQ(add({fileRecord(c.file, 0, c.fileType)}), 0) << c.what;
    ASSERT_EQ(finish(), 0) << c.what;
    const QByteArray bytes = fileBytes();
    QString why;
    EXPECT_TRUE(isWellFormedXml(bytes, &why)) << c.what << ": " << why.toStdString();
    // The first note and the repeated one; the failed attempt has left no start tag.
    EXPECT_EQ(bytes.count("<note>"), 2) << c.what;
    EXPECT_NE(bytes.indexOf("<title>a&amp;b &lt;1&gt;</title>"), -1) << c.what;
    delete g_MvscanDocument;
  }
}

TEST_F(MvscanDocumentTest, AHeadCutShortIsWrittenAgainWithTheNextNote) {
  const fs::path jpg = writeFixture(dir_, "page.jpg", kJpegFixture);
  // The XML declaration and its CR LF take 39 bytes, so 50 ends inside the document type line.
  EXPECT_EQ(withFileSizeLimit(50, [&] { return add({fileRecord(jpg, 0, 0)}); }), -1004);
  EXPECT_EQ(doc()->getNoteCount(), 0);

  ASSERT_EQ(add({fileRecord(jpg, 0, 0)}), 0);
  // The comparison covers the whole file: one complete head, with nothing of the broken one before
  // it.
  EXPECT_EQ(fileBytes().toStdString(), std::string(kHead) + noteHead("page", media("image/jpeg", kJpegFixtureMd5),
                                                                       "document", 1) +
                                           jpegResource(kJpegFixtureBase64) + "</note>");
}

TEST_F(MvscanDocumentTest, FinishingHandsTheFileToThePartnerApplicationOnce) {
  const fs::path jpg = writeFixture(dir_, "page.jpg", kJpegFixture);
  kr::test::PartnerRecorder partner(dir_, KR_PARTNER_BUNDLE_ID);

  // Saving to a folder only: closed, not opened.
  kr::test::storeHandOverSwitches(1, 1);
  ASSERT_EQ(add({fileRecord(jpg, 0, 0)}), 0);
  EXPECT_EQ(finish(), 0);
  // Kept now, because the delete below ends the batch and doc() would then name another file.
  const QString savedOnly = doc()->getFilePath();
  delete g_MvscanDocument;

  // Either switch alone still hands the file over.
  kr::test::storeHandOverSwitches(1, 0);
  ASSERT_EQ(add({fileRecord(jpg, 0, 0)}), 0);
  EXPECT_EQ(finish(), 0);
  const QString handedOver = doc()->getFilePath();
  // Waits until the hand-over has been recorded, since the list is compared right after.
  ASSERT_TRUE(partner.waitForCount(1));
  // Equality with a one-element list also shows that the first batch's file was not handed over.
  EXPECT_EQ(partner.received(), QStringList{handedOver});
  EXPECT_NE(savedOnly, handedOver);
  // Deleting the document leaves the finished file in place, so it can still be read by its path.
  EXPECT_TRUE(readAll(savedOnly).endsWith("</mv-export>"));
}

// No recorder is set up here, so the lookup of the partner application finds nothing. The file
// must be complete even when finishing reports -1006.
TEST_F(MvscanDocumentTest, FinishingWithoutThePartnerApplicationClosesTheFile) {
  const fs::path jpg = writeFixture(dir_, "page.jpg", kJpegFixture);
  // Saving to a folder only needs no partner application; every other
  // setting hands the file over and so reports the missing application.
  const struct {
    int shouldSaveToFolder, notUpload, result;
  } cases[] = {{0, 0, -1006}, {1, 0, -1006}, {0, 1, -1006}, {1, 1, 0}};
  for (const auto& c : cases) {
    kr::test::storeHandOverSwitches(c.shouldSaveToFolder, c.notUpload);
    ASSERT_EQ(add({fileRecord(jpg, 0, 0)}), 0);
    EXPECT_EQ(finish(), c.result) << c.shouldSaveToFolder << c.notUpload;
    EXPECT_FALSE(doc()->getStrHandle()->isOpen());
    // The finished file stays in the export folder.
    EXPECT_EQ(QFileInfo(doc()->getFilePath()).dir().path(), KRMVCommonFuc::tempCacheFolderPath());
    QString why;
    EXPECT_TRUE(isWellFormedXml(fileBytes(), &why)) << why.toStdString();
    EXPECT_TRUE(fileBytes().endsWith("</mv-export>"));
    // The end element is written once.
    EXPECT_EQ(finish(), -1004);
    delete g_MvscanDocument;
  }
}

// Uses lstat, so a link would show its own mode and not its target's. On failure it returns 07777,
// which no test here expects, so a missing path fails the comparison.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

TEST_F(MvscanDocumentTest, TheExportFolderAndFileAreTheUsersAloneWhateverTheUmask) {
  const fs::path pdf = writeFixture(dir_, "letter.pdf", kPdfFixture);
  const fs::path jpg = writeFixture(dir_, "page.jpg", kJpegFixture);
  const fs::path caches = kr::folders::path(kr::folders::Folder::UserCaches);
  // With a umask of 0 nothing is masked out, so a folder or file created with wider rights would
  // show them.
  const mode_t oldMask = ::umask(0);
  const int pdfResult = add({fileRecord(pdf, 0, 1)});
  const int jpegResult = add({fileRecord(jpg, 0, 0)});
  ::umask(oldMask);
  // Checked only after the umask is back, because a failed ASSERT leaves the test at once and
  // would keep the mask at 0 for later tests.
  ASSERT_EQ(pdfResult, 0);
  ASSERT_EQ(jpegResult, 0);
  // No partner application is present and the switches are off, hence -1006; the file is closed by
  // then.
  ASSERT_EQ(finish(), -1006);

  // The parent folders are created along the way and must be as private as the last one.
  for (const char* folder : {"TemporaryItems", "TemporaryItems/QOR", "TemporaryItems/QOR/KorrivanMavlorinEdition",
                             "TemporaryItems/QOR/KorrivanMavlorinEdition/mvscan temp"})
    EXPECT_EQ(modeOf(caches / folder), 0700u) << folder;
  EXPECT_EQ(modeOf(doc()->getFilePath().toStdString()), 0600u);
  // The PDF note's temporary file (itself 0600) is gone; only the export file is left.
  EXPECT_EQ(QDir(KRMVCommonFuc::tempCacheFolderPath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{QFileInfo(doc()->getFilePath()).fileName()});
}

TEST_F(MvscanDocumentTest, AnExportFolderOfOursIsNarrowedAndAnotherOwnersIsRefused) {
  const fs::path jpg = writeFixture(dir_, "page.jpg", kJpegFixture);
  const fs::path folder = KRMVCommonFuc::tempCacheFolderPath().toStdString();
  // Made in advance with wider rights, so the call meets an existing folder and has to narrow it.
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(add({fileRecord(jpg, 0, 0)}), 0);
  EXPECT_EQ(modeOf(folder), 0700u);
  delete g_MvscanDocument;

  // A link in its place: refused, the linked folder untouched.
  const fs::path elsewhere = kr::test::freshDir("elsewhere");
  ::chmod(elsewhere.c_str(), 0755);
  // The folder holds the first batch's file, so it has to be removed with its content before a
  // link can take its name.
  fs::remove_all(folder);
  fs::create_directory_symlink(elsewhere, folder);
  EXPECT_EQ(add({fileRecord(jpg, 0, 0)}), -1005);
  // Nothing was written through the link, and the mode check below shows that the target's rights
  // were not narrowed either.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(modeOf(elsewhere), 0755u);
  delete g_MvscanDocument;

  // Removes the link itself and not the folder it points to.
  fs::remove(folder);
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  // Changing the owner needs privileges. Without them the test is reported as skipped, though the
  // two parts above have already run.
  if (::chown(folder.c_str(), 12345, 12345) != 0) GTEST_SKIP() << "only root can give a folder to another user id";
  EXPECT_EQ(add({fileRecord(jpg, 0, 0)}), -1005);
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(modeOf(folder), 0777u);
}

TEST_F(MvscanDocumentTest, AnExportFolderThatCannotBeMadeGivesMinus1005) {
  const fs::path jpg = writeFixture(dir_, "page.jpg", kJpegFixture);
  const fs::path exportFolder = KRMVCommonFuc::tempCacheFolderPath().toStdString();
  // A file where the folder's parent should be.
  fs::remove_all(exportFolder.parent_path());
  // A regular file now has the parent's name, so no folder can be created below it.
  kr::test::writeFile(exportFolder.parent_path(), "in the way");
  EXPECT_EQ(add({fileRecord(jpg, 0, 0)}), -1005);
  // Finishing needs the folder as well, so it gives the folder's code and not the one for a
  // missing partner application.
  EXPECT_EQ(finish(), -1005);
  fs::remove(exportFolder.parent_path());
  // The same document works again once the obstacle is gone; the earlier failures did not use it
  // up.
  EXPECT_EQ(add({fileRecord(jpg, 0, 0)}), 0);
}

TEST_F(MvscanDocumentTest, RemovingACancelledBatchDeletesItsFile) {
  const fs::path jpg = writeFixture(dir_, "page.jpg", kJpegFixture);
  ASSERT_EQ(add({fileRecord(jpg, 0, 0)}), 0);
  // The path is kept first, so the check names the file that was written.
  const QString path = doc()->getFilePath();
  doc()->removeMvscanFile();
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(MvscanDocumentTest, EachDocumentIsANewBatch) {
  KRMVMvscanDocument* first = doc();
  EXPECT_EQ(KRMVMvscanDocument::defaultMvscanDocument(), first);
  EXPECT_EQ(first->getCreateTime(), "201435T973Z");
  const QString name = QFileInfo(first->getFilePath()).fileName();
  // Upper-case hexadecimal groups without the braces that QUuid's default text has.
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mvscan$")
                  .match(name)
                  .hasMatch())
      << name.toStdString();
  delete first;
  EXPECT_EQ(g_MvscanDocument, nullptr);
  // Set before the next doc(), because the date is fixed when the document is made.
  clock_.setWall(1418428799);  // 12 December 2014, 23:59:59
  EXPECT_NE(QFileInfo(doc()->getFilePath()).fileName(), name);
  // Two-digit values appear in full, so this text is longer than the first batch's "201435T973Z".
  EXPECT_EQ(doc()->getCreateTime(), "20141212T235959Z");
}

}  // namespace
