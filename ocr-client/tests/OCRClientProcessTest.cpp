// The staged OCR client run as the controller runs it, with this test process
// as its parent: its start and start check, its jobs on the real engines and
// on a stand-in, whom it takes events from, and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <set>

#include "KrMessageClient.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrOCRTestArchives.h"
#include "KrOcrTestPages.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrTessdataFolder.h"
#include "KrTestSandbox.h"
#include "OCRClientTestSupport.h"

using namespace kr::ocrclient::test;
using namespace kr::ocrproto;
using namespace kr::messages;
namespace ot = kr::ocrtest;

namespace {

constexpr const char* kClientBundleName = "OCRClientProcessForMavlorin.app";

// The staged client's bundle.
fs::path stagedClientBundle() { return clientExecutable().parent_path().parent_path().parent_path(); }

// A copy of the staged client's bundle whose Info.plist "logOut" is `logOut`.
fs::path clientBundleCopy(bool logOut) {
  // The copy keeps the bundle's folder name and layout, since callers build the executable's path
  // and the framework's path from the folder returned here.
  const fs::path app = kr::test::freshDir("client-copy") / kClientBundleName;
  fs::copy(stagedClientBundle(), app, fs::copy_options::recursive);
  std::string plist = readText(app / "Contents" / "Info.plist");
  const std::string key = "<key>logOut</key>";
  const size_t at = plist.find(key);
  // A failed search hands npos on to the next one, so one check of `close` covers a missing key, a
  // missing value and an unclosed value.
  const size_t open = at == std::string::npos ? at : plist.find('<', at + key.size());
  const size_t close = open == std::string::npos ? open : plist.find("/>", open);
  EXPECT_NE(close, std::string::npos) << plist;
  // Replaces the whole value element after the key. For "<false/>" the "/>" begins 6 characters
  // after `open`, so close + 2 - open = 8 characters are replaced.
  if (close != std::string::npos) plist.replace(open, close + 2 - open, logOut ? "<true/>" : "<false/>");
  kr::test::writeFile(app / "Contents" / "Info.plist", plist);
  return app;
}

// A small white page (310 x 400 pixels at 300 dpi: 74.4 x 96 points).
fs::path blankPagePdf(const std::optional<std::string>& creator = std::nullopt) {
  QImage white(310, 400, QImage::Format_RGB32);
  white.fill(Qt::white);
  const fs::path pdf = kr::test::freshDir("blank") / "page.pdf";
  EXPECT_TRUE(writeImagePdf(white, 300, pdf, creator));
  return pdf;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed decode
// the caller still gets a list, and the test is already marked as failed.
QStringList markersOf(const OCRPDFPageObject& job) {
  QStringList markers;
  EXPECT_EQ(decodeMarkerResult(job.dataOCRMarkerResult(), &markers), 0);
  return markers;
}

// The characters of a job's word result as text (blanks kept), and its records.
struct Words {
  std::vector<tagPAGEOCRWORDRESULT> records;
  QString text;
};
// Decodes the archived word result into a linked list, copies it out and frees it, so that callers
// have nothing to release.
Words wordsOf(const OCRPDFPageObject& job) {
  Words w;
  tagPAGEOCRWORDRESULT* list = nullptr;
  EXPECT_EQ(KrSvcOCRGreateResultFromData(job.dataOCRResult(), &list), 0);
  for (const tagPAGEOCRWORDRESULT* r = list; r; r = r->pNext) {
    // The record is copied with its link. Once the list is freed, pNext in the copies points to
    // released memory, so walk `records` by index and never through pNext.
    w.records.push_back(*r);
    w.text += QChar(r->usChar);
  }
  KrSvcOCRFreeResult(nullptr, &list);
  return w;
}

// gtest builds a new fixture object for each test, so each test gets its own log folder. Tests
// that start several clients share one log file and remove it between cases.
class OCRClientProcessTest : public ::testing::Test {
 protected:
  fs::path sysLog = kr::test::freshDir("syslog") / "system.log";
  std::string log() const { return readText(sysLog); }
  std::vector<std::string> environment(const fs::path& engine, std::map<std::string, std::string> set = {}) const {
    // emplace leaves an existing key alone, so a test that passes its own KR_SYSLOG_FILE keeps it.
    // `set` is taken by value, so the caller's map is not changed.
    set.emplace("KR_SYSLOG_FILE", sysLog.string());
    return clientEnvironment(engine, set);
  }
};

}  // namespace

// The client also exits with 0 when it cannot start its work, so the log line is what tells this
// ending from a normal one.
TEST_F(OCRClientProcessTest, WithoutItsLanguageItLogsAndQuits) {
  ClientParent parent;
  ASSERT_TRUE(parent.start({}, environment(stagedEngineFolder())));
  EXPECT_EQ(parent.waitEnded(), 0);
  EXPECT_TRUE(lineIn(log(), "arguments counts Error!")) << log();
}

TEST_F(OCRClientProcessTest, AnswersTheStartCheckOnlyOnceItsEngineIsReady) {
  const fs::path engine = standInEngineFolder();
  const fs::path pdf = blankPagePdf();
  // Must be in place before the start; otherwise the engine could be ready before the early job
  // and the checks are sent.
  touch(engine / "init-hold");
  ClientParent parent;
  ASSERT_TRUE(parent.start({"10"}, environment(engine)));
  // Once this line is in "calls" the engine is being initialised and held there, so what follows
  // runs in the not-ready state.
  ASSERT_TRUE(kr::test::waitUntil([&] { return lineIn(readText(engine / "calls"), "init 10"); }, 30s));
  // A job that comes early waits for the engine; the start check has no answer yet
  // (and its reply tells that the job was taken in before it).
  ASSERT_EQ(parent.addPage(jobArchive(1, pdf, true, 0)), kMsgOk);
  // Repeated because a launcher may ask more than once before the engine is ready. `check` starts
  // at -1 so that an expected 0 cannot be its untouched start value.
  for (int i = 0; i < 3; ++i) {
    int32_t check = -1;
    EXPECT_EQ(parent.checkStart(&check), kMsgEventNotHandled);
    EXPECT_EQ(check, 0);
  }
  spinFor(300ms);  // time for the worker's polls
  EXPECT_TRUE(parent.returned().empty());
  EXPECT_TRUE(parent.process().running());
  fs::remove(engine / "init-hold");
  ASSERT_TRUE(parent.waitReady());
  ASSERT_TRUE(spinUntil([&] { return parent.returned().size() == 1; }));
  EXPECT_EQ(parent.returned()[0].job().nSearchableErr(), 0);
  // Only the language's family, OpenMP held to one thread when the engine
  // library was loaded, and the early job recognised once the engine was ready.
  EXPECT_EQ(readText(engine / "calls"),
            "load 10 thread-limit 1\ninit 10\nready\nselect 10\nrecognise 10 page 74x96 bitmap 310x400x32\n");
  EXPECT_EQ(parent.end(kEndFinish), kMsgOk);
  EXPECT_EQ(parent.waitEnded(), 0);
}

// The cases fail at different steps: the first two while the library is loaded, the third only
// when it is initialised. The logged call name and code tell them apart, while the ending is the
// same for all three.
TEST_F(OCRClientProcessTest, AnEngineThatCannotBeLoadedEndsTheClient) {
  struct Case {
    const char* name;
    fs::path engine;
    std::map<std::string, std::string> set;
    const char* language;
    const char* failure;
  };
  const Case cases[] = {
      {"no language data: no engine installed",
       stagedEngineFolder(),
       {{"KR_TESSDATA", kr::test::freshDir("no-tessdata").string()}},
       "10",
       "OCRProcessClient KrSvcOCRSingleLoadLibrary Error: 6"},
      {"no engine library", kr::test::freshDir("no-engine"), {}, "10",
       "OCRProcessClient KrSvcOCRSingleLoadLibrary Error: 16"},
      // The analysis family loads without an engine; initialising Japanese then fails.
      {"Japanese on an English-only engine", standInEngineFolder(), {}, "1",
       "OCRProcessClient KrSvcOCRInitLibrary Error: 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a line logged by the previous case could satisfy the checks of this one.
    fs::remove(sysLog);
    ClientParent parent;
    ASSERT_TRUE(parent.start({c.language}, environment(c.engine, c.set)));
    EXPECT_EQ(parent.waitEnded(), 0);
    EXPECT_TRUE(lineIn(log(), c.failure)) << log();
    EXPECT_TRUE(lineIn(log(), "init OCR Error!")) << log();
    // The start check now finds no process at the client's pid, which a launcher can tell from
    // kMsgEventNotHandled, the answer of a client that runs but is not ready.
    EXPECT_EQ(parent.checkStart(), kMsgNoSuchProcess);
  }
}

TEST_F(OCRClientProcessTest, TraceLinesOnlyWithLogOutAndTheBundlesOwnFramework) {
  for (bool logOut : {false, true}) {
    SCOPED_TRACE(logOut ? "logOut true" : "logOut false");
    fs::remove(sysLog);
    const fs::path app = clientBundleCopy(logOut);
    const fs::path engine = standInEngineFolder();
    ClientParent parent;
    ASSERT_TRUE(parent.start({"10"}, environment(engine), app / "Contents" / "MacOS" / "OCRClientProcessForMavlorin"));
    ASSERT_TRUE(parent.waitReady());
    // Read while the client still runs, since the maps of an ended process are gone. This has to
    // come before the end event.
    const std::string maps = readText("/proc/" + std::to_string(parent.pid()) + "/maps");
    EXPECT_NE(maps.find((app / "Contents" / "Frameworks" / "libKrSvcOCRFrmwk.so").string()), std::string::npos);
    EXPECT_EQ(maps.find("/Korrivan Manager Mavlorin Edition.app/Contents/Frameworks/"), std::string::npos);
    EXPECT_EQ(parent.end(kEndFinish), kMsgOk);
    EXPECT_EQ(parent.waitEnded(), 0);
    for (const char* line :
         {"OCRProcessClient initOCR START", "OCRProcessClient initOCR END",
          "OCRProcessClient handleEndAppleEvent bOCREnd = 1, bQuitThread = 0",
          "OCRProcessClient runOCRProcess do OCR Finish", "OCRProcessClient handleTerminalAppleEvent"}) {
      // Compares with logOut instead of expecting true, so the same list proves that the lines
      // appear with the setting on and are absent with it off.
      EXPECT_EQ(lineIn(log(), line), logOut) << line << "\n" << log();
    }
  }
}

// Sends good and bad pages to one client in one run, so it also shows that a page that fails does
// not disturb the jobs after it.
TEST_F(OCRClientProcessTest, PageJobsComeBackWithTheirResultsOrWithWhyTheyHaveNone) {
  ot::TextPage page = ot::renderPage(ot::Script::English, ot::paragraphs(ot::Script::English).mid(0, 3));
  ASSERT_TRUE(ot::markWords(page, {"electronic version", "Monthly"}));
  const fs::path dir = kr::test::freshDir("pages");
  ASSERT_TRUE(writeImagePdf(page.image, page.dpi, dir / "text.pdf", "Korrivan Manager Mavlorin Edition #YumboMV"));
  ASSERT_TRUE(writeImagePdf(page.image, page.dpi, dir / "no-creator.pdf", std::nullopt));
  kr::test::writeFile(dir / "damaged.pdf", "%PDF-1.4\nnot a document\n");
  fs::create_symlink(dir / "text.pdf", dir / "link.pdf");
  // The client opens files with O_NONBLOCK. Without that flag a read-only open of this FIFO, which
  // has no writer, would block and the worker would never reach the next job.
  ASSERT_EQ(mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.pdf");
  fs::copy_file(dir / "text.pdf", dir / "other.pdf");
  // Only root can give a file away, so without root the chown is not tried and the case is left
  // out. A separate copy is used because text.pdf must stay the client's own file for the other
  // cases.
  const bool otherUsersFile = geteuid() == 0 && chown((dir / "other.pdf").c_str(), 65534, 65534) == 0;

  constexpr int32_t kOpen = kPageErrOpenOrRender;
  // The same marked words in both forms: marker flag 1 yields a phrase as one string, flag 2
  // yields "electronic" and "version" separately.
  const QStringList phrases{"Monthly", "electronic version"};
  const QStringList words{"Monthly", "electronic", "version"};
  struct Case {
    const char* name;
    fs::path pdf;
    bool searchable;
    int32_t marker;
    int32_t pageIndex;
    int32_t markerErr, searchableErr;
    std::optional<QStringList> markers;  // none: no marker result
    bool words;
  };
  // The marker and word results fail independently once the page is rendered: a missing creator
  // sets only the marker code. A page that cannot be opened or rendered sets both codes, even
  // where the marker flag is 0, as in the folder case.
  std::vector<Case> cases = {
      {"text: words and marked phrases", dir / "text.pdf", true, 1, 0, 0, 0, phrases, true},
      {"neither flag: nothing done", dir / "text.pdf", false, 0, 0, 0, 0, std::nullopt, false},
      {"marker mode 2: one string per marked word", dir / "text.pdf", false, 2, 0, 0, 0, words, false},
      {"no creator: marker error, words still read", dir / "no-creator.pdf", true, 1, 0, kPageErrCreator, 0,
       std::nullopt, true},
      {"missing file", dir / "missing.pdf", true, 1, 0, kOpen, kOpen, std::nullopt, false},
      {"symbolic link", dir / "link.pdf", true, 1, 0, kOpen, kOpen, std::nullopt, false},
      {"FIFO", dir / "fifo.pdf", true, 1, 0, kOpen, kOpen, std::nullopt, false},
      {"folder", dir / "folder.pdf", true, 0, 0, kOpen, kOpen, std::nullopt, false},
      {"damaged PDF", dir / "damaged.pdf", true, 1, 0, kOpen, kOpen, std::nullopt, false},
      {"page beyond the document", dir / "text.pdf", true, 1, 3, kOpen, kOpen, std::nullopt, false},
  };
  if (otherUsersFile) {
    cases.push_back({"another user's file", dir / "other.pdf", true, 1, 0, kOpen, kOpen, std::nullopt, false});
  }

  ClientParent parent;
  ASSERT_TRUE(parent.start({"10"}, environment(stagedEngineFolder(), {{"KR_TESSDATA", kr::tessdata::dataFolder()}})));
  ASSERT_TRUE(parent.waitReady());
  // The client runs its own copy of the framework.
  const std::string maps = readText("/proc/" + std::to_string(parent.pid()) + "/maps");
  EXPECT_NE(maps.find((stagedClientBundle() / "Contents" / "Frameworks" / "libKrSvcOCRFrmwk.so").string()),
            std::string::npos);
  for (size_t i = 0; i < cases.size(); ++i) {
    OCRPDFPageObject job;
    // File numbers begin at 1, so a returned 0 could not be mistaken for one of these jobs.
    job.setNFileIndex(static_cast<int32_t>(i + 1));
    job.setPdfPath(QString::fromStdString(cases[i].pdf.string()));
    job.setNPageIndex(cases[i].pageIndex);
    job.setBSearchable(cases[i].searchable);
    job.setNMarkerOCR(cases[i].marker);
    // Results and codes an archive brings along are not the client's: they go.
    job.setDataOCRResult("stale words");
    job.setDataOCRMarkerResult("stale markers");
    // The "neither flag" case proves the reset: no later step writes its codes or results, so 5, 7
    // and the stale bytes would come back if the job did not clear them first.
    job.setNMarkerErr(5);
    job.setNSearchableErr(7);
    ASSERT_EQ(parent.addPage(job.encodeData()), kMsgOk);
  }
  // Sent right behind the last job, while jobs may still be queued. kEndFinish lets the worker
  // empty the queue, so the results are complete only after waitEnded.
  EXPECT_EQ(parent.end(kEndFinish), kMsgOk);
  EXPECT_EQ(parent.waitEnded(180s), 0);

  std::vector<int32_t> all;
  for (size_t i = 0; i < cases.size(); ++i) all.push_back(static_cast<int32_t>(i + 1));
  // Checks the number and the order of the jobs at once. It is an ASSERT because the loop below
  // indexes returned() by case number.
  ASSERT_EQ(parent.returnedFiles(), all);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Returned& r = parent.returned()[i];
    EXPECT_EQ(r.sender, parent.pid());
    const OCRPDFPageObject job = r.job();
    EXPECT_EQ(job.pdfPath().toStdString(), c.pdf.string());
    EXPECT_EQ(job.nPageIndex(), c.pageIndex);
    EXPECT_EQ(job.nMarkerErr(), c.markerErr);
    EXPECT_EQ(job.nSearchableErr(), c.searchableErr);
    // `!c.markers` asks whether the case expects no marker result at all; it does not test for an
    // empty list.
    EXPECT_EQ(job.dataOCRMarkerResult().isEmpty(), !c.markers);
    if (c.markers) {
      EXPECT_EQ(markersOf(job), *c.markers);
    }
    EXPECT_EQ(job.dataOCRResult().isEmpty(), !c.words);
    if (c.words) {
      const Words w = wordsOf(job);
      std::vector<char32_t> read;
      // Blanks are left out of the comparison, so only the inked characters count towards the
      // accuracy.
      for (QChar ch : w.text) {
        if (ch != QLatin1Char(' ')) read.push_back(ch.unicode());
      }
      // Real recognition may misread a character, so the text is held to a share of 0.95 and only
      // two chosen words must be found letter for letter.
      EXPECT_GT(ot::accuracy(page.inkText(), read), 0.95) << w.text.toStdString();
      for (const ot::DrawnWord& drawn : page.words) {
        if (drawn.text == QLatin1String("scanner") || drawn.text == QLatin1String("Monthly")) {
          EXPECT_TRUE(w.text.contains(drawn.text)) << drawn.text.toStdString();
        }
      }
      // Boxes in page points: the first character lies where it was drawn.
      const QRectF first = page.chars.front().rect;
      ASSERT_FALSE(w.records.empty());
      // Pixels become points by 72 / dpi: at 300 dpi, a character drawn at pixel 150 is expected
      // at point 36. The tolerance of 6 points would be 25 pixels there.
      EXPECT_NEAR(w.records.front().lLeft, first.left() * 72 / page.dpi, 6);
      EXPECT_NEAR(w.records.front().lTop, first.top() * 72 / page.dpi, 6);
      // The time is cut to whole milliseconds, so a job that fails at once may report 0. That is
      // why only pages with recognised words are checked.
      EXPECT_GT(job.iOCRProcessTime(), 0);
    }
  }
  // What the client writes: its variant's keys, without the controller's "MAXPROCESSNUM".
  EXPECT_EQ(kr::ocrproto::test::topKeys(parent.returned()[0].archive),
            (QStringList{"OCRRESULT", "MARKERRESULT", "FILEINDEX", "PDFPATH", "PAGEINDEX", "MARKERFLG", "SEARCHABLEFLG",
                         "MARKERERR", "SEARCHABLEERR", "OCRPROCESSTIME"}));
  // A creator that cannot be read is logged under the marker call's name, with the creator code as
  // its number.
  EXPECT_TRUE(lineIn(log(), "OCRProcessClient KrSvcOCRDoMarkerOCR Error: " + std::to_string(kPageErrCreator)));
  EXPECT_TRUE(
      lineIn(log(), "OCRProcessClient CGPDFDocumentCreateWithURL Error: file://" + (dir / "link.pdf").string()));
  // Comes from the page beyond the document: the file opens and rendering fails, so only the log
  // separates it from the cases that fail on opening, whose codes are equal.
  EXPECT_TRUE(lineIn(log(), "OCRProcessClient KrSvcPDFAcquireBitmapWithQuartz Error"));
}

// Each framework outcome must land in its own field and leave the other at 0.
TEST_F(OCRClientProcessTest, FrameworkResultsComeBackInTheirField) {
  struct Case {
    const char* name;
    const char* engineFile;  // a steering file of the stand-in, or null
    int32_t marker;
    int32_t markerErr, searchableErr;
    bool words;
  };
  const Case cases[] = {
      {"words", nullptr, 0, 0, 0, true},
      {"the engine's failure", "recognise-result", 0, 0, 4, false},
      {"no characters: no result list to archive", "recognise-nothing", 0, 0, kKrSvcOCRParamErr, false},
      {"no marker library: words still read", nullptr, 1, kKrSvcOCRDllOpenErr, 0, true},
  };
  // The marker case needs a creator text: without one the job would stop at kPageErrCreator and
  // never reach the marker library.
  const fs::path pdf = blankPagePdf("#YumboMV");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that neither the steering file nor the "calls" lines of one
    // case reach the next.
    const fs::path engine = standInEngineFolder();
    if (c.engineFile) kr::test::writeFile(engine / c.engineFile, "4\n");
    ClientParent parent;
    ASSERT_TRUE(parent.start({"10"}, environment(engine)));
    ASSERT_TRUE(parent.waitReady());
    ASSERT_EQ(parent.addPage(jobArchive(1, pdf, true, c.marker)), kMsgOk);
    ASSERT_TRUE(spinUntil([&] { return parent.returned().size() == 1; }));
    const OCRPDFPageObject job = parent.returned()[0].job();
    EXPECT_EQ(job.nMarkerErr(), c.markerErr);
    EXPECT_EQ(job.nSearchableErr(), c.searchableErr);
    EXPECT_EQ(job.dataOCRMarkerResult().isEmpty(), true);
    EXPECT_EQ(job.dataOCRResult().isEmpty(), !c.words);
    if (c.words) {
      EXPECT_EQ(wordsOf(job).text, "OK");
    }
    // The engine is given page 1's media box truncated to whole points, and the 32-bit page.
    EXPECT_TRUE(lineIn(readText(engine / "calls"), "recognise 10 page 74x96 bitmap 310x400x32"))
        << readText(engine / "calls");
    EXPECT_EQ(parent.end(kEndFinish), kMsgOk);
    EXPECT_EQ(parent.waitEnded(), 0);
  }
}

TEST_F(OCRClientProcessTest, EventsFromAnyoneButItsParentAreIgnored) {
  const fs::path engine = standInEngineFolder();
  const fs::path pdf = blankPagePdf();
  ClientParent parent;
  ASSERT_TRUE(parent.start({"10"}, environment(engine)));
  // Being ready matters here: a client still initialising also answers the start check with
  // kMsgEventNotHandled, and the refusal below would then prove nothing about the sender.
  ASSERT_TRUE(parent.waitReady());
  const fs::path archive = kr::test::freshDir("stranger") / "job";
  // Number 7 marks the stranger's job. The client returns jobs to its parent whoever sent them, so
  // if this one were accepted, 7 would show up in returnedFiles().
  const QByteArray strangersJob = jobArchive(7, pdf, false, 0);
  kr::test::writeFile(archive, strangersJob.toStdString());

  // A job, cancel, terminal and the start check from another process of this user.
  int status = -1;
  const std::string out =
      kr::test::runToEnd(peerProgram(), {"strange", std::to_string(parent.pid()), archive.string()}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "opcs status=" + std::to_string(kMsgEventNotHandled) + " opck=none\n");
  EXPECT_TRUE(parent.process().running());

  // Also shows that the stranger's cancel had no effect, since a client that had taken it would
  // end instead of returning job 8.
  ASSERT_EQ(parent.addPage(jobArchive(8, pdf, false, 0)), kMsgOk);
  ASSERT_TRUE(spinUntil([&] { return parent.returned().size() == 1; }));
  EXPECT_TRUE(parent.process().running());
  EXPECT_EQ(parent.end(kEndFinish), kMsgOk);
  EXPECT_EQ(parent.waitEnded(), 0);
  EXPECT_EQ(parent.returnedFiles(), std::vector<int32_t>{8});
}

TEST_F(OCRClientProcessTest, PageEventsWhoseArchiveCannotBeReadAreDropped) {
  struct Case {
    const char* name;
    QVariantMap params;
  };
  const QString page = KrAppleEvent::keyword(kKeyPageArchive);
  const Case cases[] = {
      {"no page archive", {}},
      {"a text in its place", {{page, QStringLiteral("not an archive")}}},
      {"bytes that are no archive", {{page, QByteArray("not an archive")}}},
      {"no bytes", {{page, QByteArray()}}},
  };
  const fs::path pdf = blankPagePdf();
  ClientParent parent;
  ASSERT_TRUE(parent.start({"10"}, environment(standInEngineFolder())));
  ASSERT_TRUE(parent.waitReady());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The send succeeds although the client drops the event, so the status says nothing about the
    // archive. The proof is the list of returned files at the end.
    EXPECT_EQ(parent.send(kEventClientAddPage, c.params), kMsgOk);
  }
  // Only the good job comes back; a dropped one would come back as file 0.
  ASSERT_EQ(parent.addPage(jobArchive(9, pdf, true, 0)), kMsgOk);
  ASSERT_EQ(parent.end(kEndFinish), kMsgOk);
  EXPECT_EQ(parent.waitEnded(), 0);
  EXPECT_EQ(parent.returnedFiles(), std::vector<int32_t>{9});
}

TEST_F(OCRClientProcessTest, EndFlagsFinishTheQueueOrStopAfterTheCurrentJob) {
  struct Case {
    const char* name;
    std::optional<int32_t> flag;
    const char* taken;  // the client's trace line once it has taken the flag in
    std::vector<int32_t> returned;
  };
  // The flags differ in what they set: finishing sets bOCREnd and lets the queue run out,
  // cancelling sets bQuitThread and leaves jobs 2 and 3 undone.
  const Case cases[] = {
      {"1: the queue is finished, a job sent after the flag included", kEndFinish,
       "OCRProcessClient handleEndAppleEvent bOCREnd = 1, bQuitThread = 0", {1, 2, 3, 4}},
      {"no flag: as 1", std::nullopt, "OCRProcessClient handleEndAppleEvent bOCREnd = 1, bQuitThread = 0",
       {1, 2, 3, 4}},
      {"2: only the job in progress comes back", kEndCancel,
       "OCRProcessClient handleEndAppleEvent bOCREnd = 0, bQuitThread = 1", {1}},
  };
  const fs::path pdf = blankPagePdf();
  // Its trace lines tell when the flag and the late job have been taken in.
  const fs::path app = clientBundleCopy(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(sysLog);
    const fs::path engine = standInEngineFolder();
    // Holds job 1 at the engine, so the flag arrives with one job in progress and two waiting,
    // whatever the machine's speed.
    touch(engine / "recognise-hold");
    ClientParent parent;
    ASSERT_TRUE(parent.start({"10"}, environment(engine), app / "Contents" / "MacOS" / "OCRClientProcessForMavlorin"));
    ASSERT_TRUE(parent.waitReady());
    for (int32_t file : {1, 2, 3}) ASSERT_EQ(parent.addPage(jobArchive(file, pdf, true, 0)), kMsgOk);
    // Job 1 is at the engine; the others wait in the queue.
    ASSERT_TRUE(
        kr::test::waitUntil([&] { return readText(engine / "calls").find("recognise") != std::string::npos; }, 30s));
    EXPECT_EQ(parent.end(c.flag), kMsgOk);
    EXPECT_EQ(parent.addPage(jobArchive(4, pdf, true, 0)), kMsgOk);
    // The flag (and job 4, where the queue is finished) are taken in while job 1
    // still waits. After flag 2 the client may already be ending and leave job 4 unread.
    const bool late = std::count(c.returned.begin(), c.returned.end(), 4) > 0;
    // The hold may be lifted only after this. If job 1 finished before a cancel was taken in, the
    // worker could begin job 2 and return it as well.
    ASSERT_TRUE(spinUntil([&] {
      const std::string text = log();
      return lineIn(text, c.taken) && (!late || lineIn(text, "OCRProcessClient handleAddPageAppleEvent pageID = 4"));
    }))
        << log();
    // Job 1 is still held, so neither flag may have brought a page back yet.
    EXPECT_TRUE(parent.returned().empty());
    fs::remove(engine / "recognise-hold");
    EXPECT_EQ(parent.waitEnded(), 0);
    EXPECT_EQ(parent.returnedFiles(), c.returned);
    // The engine was freed and unloaded before the client quit.
    const std::string calls = readText(engine / "calls");
    EXPECT_NE(calls.find("free\nunload\n"), std::string::npos) << calls;
  }
}

// Covers a launcher lost after the client is ready and one lost during its start. In both cases
// the client must notice by itself, log the reason, free its engine and exit with 0.
TEST_F(OCRClientProcessTest, TheClientEndsWhenItsParentIsGone) {
  struct Case {
    const char* name;
    const char* peerMode;
    bool killWhenReady;  // else the launcher ends by itself
  };
  const Case cases[] = {
      {"the launcher is killed while the client waits for jobs", "parent", true},
      // The client's new parent (this process) would otherwise be taken for its launcher.
      {"the launcher ends while the client starts itself again", "parent-exit", false},
  };
  // This process adopts the client once its parent is gone, so it can see the client end.
  struct Subreaper {
    // On Linux an orphan passes to its nearest living ancestor marked as subreaper. Without this
    // the client would go to another process and waitpid below could not see it end.
    Subreaper() { EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    // Undone in a destructor so that the setting is also reset when an ASSERT leaves the test
    // early.
    ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } subreaper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(sysLog);
    const fs::path engine = standInEngineFolder();
    const fs::path pidFile = kr::test::freshDir("parent") / "client.pid";
    // The peer's arguments in order: the mode, the file for the client's pid, the program to start
    // and its language, followed by the environment entries.
    std::vector<std::string> args{c.peerMode, pidFile.string(), clientExecutable().string(), "10"};
    for (const std::string& e : environment(engine)) args.push_back(e);
    kr::test::KrTestProcess launcher;
    ASSERT_TRUE(launcher.start(peerProgram(), args));
    ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(pidFile); }, 30s));
    const pid_t client = static_cast<pid_t>(std::stol(readText(pidFile)));
    if (c.killWhenReady) {
      ASSERT_TRUE(kr::test::waitUntil([&] { return lineIn(readText(engine / "calls"), "ready"); }, 30s));
      launcher.stop(SIGKILL, 5s);
    } else {
      EXPECT_EQ(launcher.wait(30s), 0);
    }
    int st = 0;
    pid_t reaped = 0;
    // waitpid gives 0 while the client still runs and its pid once it has ended. `reaped` keeps
    // the last answer for the check after the wait.
    EXPECT_TRUE(kr::test::waitUntil([&] { return (reaped = waitpid(client, &st, WNOHANG)) == client; }, 30s));
    // If the client did not end in time it is killed and reaped here, so it does not outlive the
    // failed test. `st` then holds the kill, and the exit check below fails too.
    if (reaped != client) {
      kill(client, SIGKILL);
      waitpid(client, &st, 0);
    }
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_TRUE(lineIn(log(), "OCRClientProcess checkParentExist self's Parent is not exist err = " +
                                  std::to_string(kMsgNoSuchProcess)))
        << log();
    const std::string calls = readText(engine / "calls");
    // Losing the launcher must not shorten the ending: the engine is still freed first and
    // unloaded directly after.
    EXPECT_NE(calls.find("free\nunload\n"), std::string::npos) << calls;
  }
}
