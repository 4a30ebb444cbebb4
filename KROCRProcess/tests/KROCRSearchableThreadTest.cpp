// The searchable-PDF thread: a job's page entries, with their results put in
// as the controller's page results are, become searchable files (each page's
// words, the marker keywords, the creator) that are announced once each, with
// progress reported per page; its ends by finish, cancel and error (the code
// recorded, the end event, what is written and what announced) and the finish
// step it posts. The test process stands for the controller where one is needed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KROCRMainHandlers.h"
#include "KROCRSearchableThreadTestSeam.h"
#include "KROCRTestSupport.h"
#include "KrKeyedArchive.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrClock.h"
#include "KrSvcPDFMaker.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
namespace proto = kr::ocrproto;
using kr::messages::KrAppleEvent;
using kr::ocrtest::ConsoleCapture;
using kr::ocrtest::RecordingServer;
using kr::ocrtest::spinUntil;

// Posted with the path, number and type of a finished file. Posted also opens that file at this
// very moment, so a file announced before it is complete shows up as a wrong page count.
const QString kReceiveScanData = QStringLiteral("Receive Scan Data");
const QString kProgress = QStringLiteral("RefreshSearchablePDFWindow");
// Written into the one-page inputs and looked for in the finished file, whose Creator must match
// it to the letter.
const std::string kCreator = "Korrivan Manager #YumboMV";

// A poppler tool's standard output (its messages are left out).
std::string popplerOutput(const std::string& tool, const std::vector<std::string>& args) {
  // The exit status is collected because runToEnd wants a place for it; callers judge by the text
  // they get back.
  int status = -1;
  return kr::test::runToEnd("/usr/bin/" + tool, args, &status);
}

// One field of pdfinfo's report ("" when the file has none).
std::string pdfInfo(const QString& pdf, const std::string& field) {
  std::istringstream in(popplerOutput("pdfinfo", {pdf.toStdString()}));
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 matches at the start of the line only, and the colon keeps a field
    // from matching a longer name: asking for "Pages" does not stop at "Page size:".
    if (line.rfind(field + ":", 0) != 0) continue;
    // The search starts behind the colon and skips the padding pdfinfo puts there. A field that is
    // present but blank gives the same empty string as a missing one.
    const size_t value = line.find_first_not_of(' ', field.size() + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return {};
}

// Gives the text of one page, counted from 1: first and last page are set to the same number, and
// the final "-" sends the text to standard output instead of a file.
std::string pageText(const QString& pdf, int page) {
  const std::string n = std::to_string(page);
  return popplerOutput("pdftotext", {"-f", n, "-l", n, pdf.toStdString(), "-"});
}

// Counts with the PDF library under test rather than with poppler. A file that cannot be opened
// gives -1, which no expected count equals, so a missing file cannot pass for an empty one.
int32_t pageCount(const QString& pdf) {
  KrSvcPDFSourceRef source = nullptr;
  if (KrSvcPDFOpenDocumentWithURL(QFile::encodeName(pdf).toStdString(), &source) != 0) return -1;
  const int32_t pages = KrSvcPDFGetPageCount(source);
  KrSvcPDFReleaseDocument(source);
  return pages;
}

// The characters of `text` (ASCII) as an engine hands them: 10 x 14 point boxes on one line from (60, top).
tagPAGEOCRWORDRESULT* wordsOf(const std::string& text, int top) {
  tagPAGEOCRWORDRESULT* head = nullptr;
  // tail points at the link to be filled next, first head and then the pNext of the last node, so
  // the first character needs no case of its own. An empty text returns null.
  tagPAGEOCRWORDRESULT** tail = &head;
  int left = 60;
  for (char c : text) {
    // Each character is its own calloc'd node, and the chain belongs to whoever receives it: a
    // page entry through pOCRResult, or a test that hands it to KrSvcOCRFreeResult once it is
    // serialised.
    auto* r = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    *r = tagPAGEOCRWORDRESULT{left, top, left + 10, top + 14, static_cast<uint16_t>(c), 0, 0, 0, 0, 0, 14.0, nullptr};
    *tail = r;
    tail = &r->pNext;
    // The boxes touch without a gap: the first character spans 60 to 70, the second 70 to 80.
    // Spaces get a box too, so a phrase of two words stays in one chain.
    left += 10;
  }
  return head;
}

// Delivers the queued main-thread notifications.
void pump() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  // Two rounds run even when both counts are zero, for events already handed to the loop. After
  // that it goes on while something is queued or handed over, and 200 rounds are the limit, so a
  // queue that keeps refilling cannot hang a test.
  for (int i = 0; i < 200 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// What was posted on the default centre (the announcements arrive on the
// thread, the monitor codes on the main thread); an announced file's page
// count is taken when it is announced.
class Posted {
 public:
  struct Note {
    QString name;
    QVariantMap info;
    // Stays -1 for notes that announce no file, and is -1 as well when the announced file could
    // not be opened.
    int32_t pagesWhenAnnounced = -1;
  };
  Posted() {
    // Drains what an earlier job left in the queue before the observer exists, so that the record
    // starts with the job under test.
    pump();
    // One observer records all the names the tests ask about, and the reading methods filter
    // afterwards. It captures this, so the object must stay where it is for as long as the token
    // is registered.
    token_ = KRNotificationCenter::defaultCenter().addObserver(QString(), nullptr, [this](const KRNotification& n) {
      Note note{n.name, n.userInfo.value_or(QVariantMap()), -1};
      // The file is opened before the lock is taken, so that a reader or a note from the other
      // thread does not wait behind the file access.
      if (n.name == kReceiveScanData) note.pagesWhenAnnounced = pageCount(note.info.value("Document Path").toString());
      std::lock_guard<std::mutex> lock(mutex_);
      notes_.push_back(note);
    });
  }
  // The observer goes before the members do; a notification arriving later would otherwise write
  // into a destroyed vector.
  ~Posted() { KRNotificationCenter::defaultCenter().removeObserver(token_); }
  // A copy would hold the same token and remove the observer a second time, while the callback
  // still pointed at the first object.
  Posted(const Posted&) = delete;
  Posted& operator=(const Posted&) = delete;

  // Hands out copies in the order they were posted, so the caller can look at them without holding
  // the lock.
  std::vector<Note> named(const QString& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Note> out;
    for (const Note& n : notes_)
      if (n.name == name) out.push_back(n);
    return out;
  }
  // Takes no lock of its own: named() does that, and locking the same std::mutex again on one
  // thread is not allowed.
  std::vector<int> finishedPages() const {
    std::vector<int> out;
    for (const Note& n : named(kProgress)) out.push_back(n.info.value("FinishedPage").toInt());
    return out;
  }
  // The finish codes posted ('vofs', 'vosf'), by name.
  QStringList finishCodes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList out;
    for (const Note& n : notes_)
      if (n.name == QLatin1String("Scan Finish For OCR") || n.name == QLatin1String("Do Scan Finish For OCR"))
        out << n.name;
    return out;
  }

 private:
  // Mutable because the const readers have to lock it; notes are added from the searchable thread
  // as well as from the main thread.
  mutable std::mutex mutex_;
  std::vector<Note> notes_;
  KRObserverToken token_ = 0;
};

// Gives each test an installed scan controller with searchable output switched on, one folder for
// the one-page inputs and one for the finished files. Tests add output names and page entries, run
// the thread, then look at the files, the notes and the recorded state.
class SearchableThread : public ::testing::Test {
 protected:
  SearchableThread() {
    const fs::path dir = kr::test::freshDir("searchable");
    pages_ = QString::fromStdString((dir / "ResultFiles").string());
    out_ = QString::fromStdString((dir / "Mavlorin").string());
    fs::create_directories(pages_.toStdString());
    fs::create_directories(out_.toStdString());
    KRScanningSettingForKRCrop& s = sc().m_ScanningSettingForKRCrop;
    s.iIsDoSearchablePDF = 1;
    s.iOCRLanguageID = 1;
    // Stale on purpose: the tests expect 0, 1 or 2 afterwards, which holds only if the run starts
    // its own count instead of adding to this one.
    g_nCurPDFIndex.store(7);  // a previous job's count
  }
  ~SearchableThread() override {
    // The hooks are global and the free-space one captures locals of the test body, which are gone
    // by now, so it has to be replaced before another test runs the thread.
    KRSetSearchableFreeSpaceForTesting({});
    KRSetSearchablePageWaitForTesting(0);
    // Delivers leftovers while the installed controller still exists; members are destroyed after
    // this body.
    pump();
  }

  KRScanController& sc() { return installed.sc(); }
  KROCRProcess& ocr() { return installed.ocr(); }

  // A searchable file's name registered by the per-face output.
  QString outputName(const QString& name) {
    // Only the list gets the name, no file is made here. The thread takes names in the order of
    // these calls, so they must follow the order of the files in the job.
    const QString path = out_ + QLatin1Char('/') + name;
    sc().m_ArrayFilesURL.append(QUrl::fromLocalFile(path));
    return path;
  }

  // A one-page PDF as the writer makes it (an image page with the creator).
  QString onePage(int index) {
    const QString path = pages_ + QStringLiteral("/page%1.pdf").arg(index);
    // An input made for an earlier case is used again. Jobs share the pages folder, and page N has
    // the same content each time.
    if (QFile::exists(path)) return path;
    KrSvcPDFDocRef doc = nullptr;
    EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz(path.toStdString(), &doc), 0);
    // 8 x 8 pixels at one bit each are one byte per row, eight bytes in all; the pattern itself
    // does not matter.
    const std::vector<uint8_t> bits(8, 0x5A);
    KrSvcPDFImageRef image = nullptr;
    EXPECT_EQ(KrSvcPDFCreateImageFromBitmap(bits.data(), 8, 8, 1, 1, {255, 0}, &image), 0);
    // The image fills an A4 page, 595 x 842 points, and leaves no text on it, so any text found
    // later comes from the recognised words.
    EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, image, {0, 0, 595, 842}, 0, 0), 0);
    EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, kCreator), 0);
    EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
    KrSvcPDFReleaseImage(image);
    return path;
  }

  // The next page entry, as the per-face output records it (waiting).
  KR_OCR_PAGE_INFO& addEntry(bool firstPage) {
    installed.addEntries(1);
    // entry() counts from 1, so the size of the list after the addition is the number of the new
    // entry.
    KR_OCR_PAGE_INFO& e = installed.entry(static_cast<int>(sc().m_arrPDFInfoForOCR.size()));
    e.urlOnePagePDF = onePage(e.nFileIndex);
    e.bFirstPage = firstPage ? 1 : 0;
    // Only an entry that begins a file gets a number: the first file 1, the second 2. The
    // announcement of the file shows it as ScannedIndex.
    if (firstPage) e.nScanPageIndex = ++filesStarted_;
    return e;
  }

  // A page entry whose result is in: `word` recognised, `markers` marked, 10 ms.
  KR_OCR_PAGE_INFO& addPage(bool firstPage, const std::string& word, std::optional<QStringList> markers = {}) {
    KR_OCR_PAGE_INFO& e = addEntry(firstPage);
    // The entry owns this chain from here on; the tests see the pointer become null once the words
    // are in the file.
    e.pOCRResult = wordsOf(word, 100);
    e.arrMarker = std::move(markers);
    e.nOCRTime = 10;
    // Comes last: the mark tells the thread that the page's result is in, so words, markers and
    // time have to be in place before it.
    e.markDone();
    return e;
  }

  // Runs the thread to its end; `whileRunning` runs on this thread meanwhile.
  void runThread(const std::function<void()>& whileRunning = {}) {
    std::atomic<bool> ended{false};
    // The thread function is called directly with a null argument, so createPDFForOCRThread and
    // its bookkeeping of the start are not involved here.
    std::thread t([&] {
      ThreadCreatePDFForOCR(nullptr);
      ended = true;
    });
    if (whileRunning) whileRunning();
    const bool inTime = spinUntil([&] { return ended.load(); });
    EXPECT_TRUE(inTime) << "the thread did not end";
    // A thread that missed the time limit gets the cancel flag before the join, which would
    // otherwise block for as long as the thread keeps waiting for pages.
    if (!inTime) sc().m_bCreatePDFThreadCancel.store(true);
    t.join();
    // The finish codes are delivered on the main thread, so they are handed out here, before the
    // caller checks what was posted.
    pump();
  }
  void runToFinish() {
    // Raised before the thread starts: the entries already listed are the whole job, and the
    // thread ends after the last of them instead of waiting for more.
    sc().m_bCreatePDFThreadFinish.store(true);
    runThread();
  }

  // The end event with cancel reached the controller (this process's server).
  static bool cancelSent(const RecordingServer& controller) {
    // The first end event decides. One that carries another mode gives false even if a cancel
    // follows it.
    for (const KrAppleEvent& e : controller.events())
      if (e.eventClass == proto::kClassController && e.eventId == proto::kEventEnd)
        return e.param(proto::kKeyEndMode).toInt() == proto::kEndCancel;
    return false;
  }

  kr::ocrtest::InstalledScanController installed;
  QString pages_, out_;
  // Counts the files begun through addEntry. Tests that run several jobs and compare
  // ScannedIndex-dependent state set it back to zero between them.
  int filesStarted_ = 0;
};

// ----- searchable files -------------------------------------------------------------------

TEST_F(SearchableThread, ThreePagesWithResultsFromTheControllerMakeOneFileAnnouncedOnce) {
  // The test's own process id stands as the connected controller, and the results below carry the
  // same id as their sender.
  KROCRProcessTestAccess::setProcessID(ocr(), getpid());
  KROCRMainHandlers handlers;
  const QString file = outputName("job.pdf");
  const std::vector<std::string> words = {"Harbour ledger", "Lantern invoice", "Meadow receipt"};
  // Only the first of the three entries begins a file, so all three pages must land in job.pdf.
  // The type set here has to come back in the announcement.
  for (size_t i = 0; i < words.size(); ++i) addEntry(i == 0).nFileType = 2;
  Posted posted;

  // The results come back while the thread waits, as the controller sends them.
  runThread([&] {
    for (int index = 1; index <= 3; ++index) {
      tagPAGEOCRWORDRESULT* chain = wordsOf(words[static_cast<size_t>(index - 1)], 100);
      QByteArray ocrData;
      // An ASSERT that fails in this lambda leaves only the lambda. The finish flag then stays
      // down, and runThread ends the thread through its time limit and the cancel flag.
      ASSERT_EQ(KrSvcOCRGetDataFromResult(&ocrData, chain), 0);
      // The serialised bytes are all that travels on, so the chain is freed here; the entry gets a
      // chain of its own from the handler.
      KrSvcOCRFreeResult(nullptr, &chain);
      const QVariantMap keys{{"FILEINDEX", index},    {"OCRRESULT", ocrData},   {"MARKERERR", 0},
                             {"SEARCHABLEERR", 0},    {"OCRPROCESSTIME", 100 * index}, {"MAXPROCESSNUM", 3}};
      QByteArray data;
      ASSERT_EQ(kr::archive::archive(keys, &data), 0);
      KrAppleEvent result(proto::kClassController, proto::kEventPageResult);
      result.setParam(proto::kKeyPageArchive, data);
      result.senderPid = getpid();
      handlers.ocrProcessPerPageCallBack(result, nullptr);
      // Gives the main thread's event loop a turn between results, as it would have in the running
      // program.
      QCoreApplication::processEvents();
    }
    sc().m_bCreatePDFThreadFinish.store(true);
  });

  const std::vector<Posted::Note> announced = posted.named(kReceiveScanData);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].info.value("Document Path").toString(), file);
  EXPECT_EQ(announced[0].info.value("ScannedIndex").toInt(), 1);
  EXPECT_EQ(announced[0].info.value("Document Type").toInt(), 2);
  EXPECT_EQ(announced[0].pagesWhenAnnounced, 3) << "announced once the third page is in";

  const std::vector<Posted::Note> progress = posted.named(kProgress);
  ASSERT_EQ(progress.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    const QVariantMap& info = progress[static_cast<size_t>(i)].info;
    EXPECT_EQ(info.value("FinishedPage").toInt(), i + 1);
    EXPECT_EQ(info.value("TotalPage").toInt(), 3);
    // The pages took 100, 200 and 300, so the running totals are 100, 300 and 600; for the second
    // page, 100 * 2 * 3 / 2 = 300.
    EXPECT_EQ(info.value("TotalTime").toLongLong(), 100 * (i + 1) * (i + 2) / 2) << "the pages' times add up";
    EXPECT_EQ(info.value("MaxProcessNumber").toInt(), 3);
  }

  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const std::string text = pageText(file, page);
    EXPECT_NE(text.find(words[static_cast<size_t>(page - 1)]), std::string::npos) << text;
    // Each page is also searched for the words of the other two, so words attached to the wrong
    // page, or to all pages, are caught.
    for (int other = 1; other <= 3; ++other)
      if (other != page) {
        EXPECT_EQ(text.find(words[static_cast<size_t>(other - 1)]), std::string::npos) << text;
      }
  }
  EXPECT_EQ(pdfInfo(file, "Pages"), "3");
  EXPECT_EQ(pdfInfo(file, "Creator"), kCreator);
  EXPECT_EQ(pdfInfo(file, "Keywords"), "") << "no marker texts, no keywords";

  // One file announced gives 1; the 7 planted by the fixture would show here if the run had not
  // reset the count.
  EXPECT_EQ(g_nCurPDFIndex.load(), 1);
  EXPECT_EQ(ocr().getOCRProcessErrorCode(), 0u);
  EXPECT_EQ(ocr().getOCRCanceledMode(), 0);
  EXPECT_FALSE(ocr().getOCRProcessThreadActive());
  EXPECT_EQ(ocr().getProcessID(), getpid()) << "a normal end leaves the connection to the finish";
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(installed.entry(i).pOCRResult, nullptr) << "words freed once in the file";
}

// Pages whose recognition was given up go in without text and are counted
// for the finish to report: a result the controller gave up (its clients kept
// ending on the page), and a page passed over by a later page's result. A
// page recognised without any word is no such page.
TEST_F(SearchableThread, PagesGivenUpGoInWithoutTextAndAreCounted) {
  KROCRProcessTestAccess::setProcessID(ocr(), getpid());
  KROCRMainHandlers handlers;
  const QString file = outputName("given-up.pdf");
  for (int i = 1; i <= 5; ++i) addEntry(i == 1);
  // Sends one page result by way of the handler. Without a word the OCRRESULT key is left out
  // altogether, so a page given up and a page read as blank differ only in SEARCHABLEERR.
  auto deliver = [&](int index, const char* word, int searchableErr) {
    QVariantMap keys{{"FILEINDEX", index}, {"MARKERERR", 0}, {"SEARCHABLEERR", searchableErr},
                     {"OCRPROCESSTIME", 10}, {"MAXPROCESSNUM", 1}};
    if (word) {
      tagPAGEOCRWORDRESULT* chain = wordsOf(word, 100);
      QByteArray ocrData;
      ASSERT_EQ(KrSvcOCRGetDataFromResult(&ocrData, chain), 0);
      KrSvcOCRFreeResult(nullptr, &chain);
      keys.insert("OCRRESULT", ocrData);
    }
    QByteArray data;
    ASSERT_EQ(kr::archive::archive(keys, &data), 0);
    KrAppleEvent result(proto::kClassController, proto::kEventPageResult);
    result.setParam(proto::kKeyPageArchive, data);
    result.senderPid = getpid();
    handlers.ocrProcessPerPageCallBack(result, nullptr);
  };
  runThread([&] {
    deliver(1, "Papa", 0);
    // The code has its top bit set, so the cast makes it a negative int, the type in which the
    // archive carries the error.
    deliver(2, nullptr, static_cast<int>(0x80000003));  // given up by the controller
    deliver(4, "Romeo", 0);                             // page 3 is passed over
    deliver(5, nullptr, 0);                             // read, without a word
    sc().m_bCreatePDFThreadFinish.store(true);
  });

  ASSERT_EQ(pageCount(file), 5);
  EXPECT_NE(pageText(file, 1).find("Papa"), std::string::npos);
  EXPECT_NE(pageText(file, 4).find("Romeo"), std::string::npos);
  // Pages 2 and 3 make the two. Page 5 has no words either, but its result came in with error 0,
  // so it does not count.
  EXPECT_EQ(ocr().getPagesWithoutTextCount(), 2);
  EXPECT_EQ(ocr().getOCRProcessErrorCode(), 0u);
}

TEST_F(SearchableThread, MarkerTextsBecomeEachFilesKeywordsWithinTheBudget) {
  sc().m_ScanningSettingForKRCrop.iIsDoMarkerOCR = 1;
  const QString first = outputName("first.pdf");
  outputName("sheet.jpg");  // a JPEG sheet's file between them is passed over
  // The ending is in capitals to show that the search for the next PDF name ignores case; only the
  // JPEG may be skipped.
  const QString second = outputName("second.PDF");
  // The lengths are chosen to hit the limit inside a text: 5 for Alpha and 200 here are 205, and
  // 50 of the 60 characters below bring the file to 255. The separators are not counted.
  const QString b200(200, QLatin1Char('b')), c60(60, QLatin1Char('c'));
  // The blanks and the line break around the text are trimmed before it is counted, so it uses 5
  // characters of the budget.
  addPage(true, "Alpha", QStringList{"  Alpha \n", b200});
  addPage(false, "Bravo", QStringList{c60, "Delta"});  // 205 used: cut to 50 characters, Delta left out
  addPage(false, "Charlie", QStringList{"Echo"});        // the budget is spent
  // Blank texts are dropped without leaving an empty place between separators, so the expected
  // result is two keywords and one comma.
  addPage(true, "Foxtrot", QStringList{" Echo ", "", "Golf"});
  Posted posted;
  runToFinish();

  EXPECT_EQ(pdfInfo(first, "Keywords"), ("Alpha, " + b200 + ", " + c60.left(50)).toStdString());
  EXPECT_EQ(pdfInfo(second, "Keywords"), "Echo, Golf") << "a new file starts with an empty budget";
  EXPECT_EQ(pdfInfo(first, "Pages"), "3");
  EXPECT_EQ(pdfInfo(second, "Pages"), "1");
  const std::vector<Posted::Note> announced = posted.named(kReceiveScanData);
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0].info.value("Document Path").toString(), first);
  EXPECT_EQ(announced[0].info.value("ScannedIndex").toInt(), 1);
  EXPECT_EQ(announced[0].pagesWhenAnnounced, 3) << "the first file is announced when the second begins";
  EXPECT_EQ(announced[1].info.value("Document Path").toString(), second);
  EXPECT_EQ(announced[1].info.value("ScannedIndex").toInt(), 2);
  EXPECT_EQ(g_nCurPDFIndex.load(), 2);
  // The marker lists are cleared on all four entries, also where the budget left some of their
  // texts out of the file.
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(installed.entry(i).arrMarker.has_value()) << i;
}

TEST_F(SearchableThread, ATakenNameGetsTheFirstFreeSerialWhichTheListHoldsAndTheAnnouncementNames) {
  // The serial has three digits, starts at 000 and goes in front of the extension. With scan.pdf,
  // scan000.pdf and scan001.pdf present, the first free name is scan002.pdf.
  struct Case {
    std::vector<QString> taken;
    QString expected;
  };
  const Case cases[] = {
      {{"scan.pdf"}, "scan000.pdf"},
      {{"scan.pdf", "scan000.pdf", "scan001.pdf"}, "scan002.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    // The three steps put the shared controller back to an empty job: entries released, names
    // cleared, and the finish flag lowered until runToFinish raises it again.
    KROCRProcess::releaseStructPDFOCRInfo(sc().m_arrPDFInfoForOCR);
    sc().m_ArrayFilesURL.clear();
    sc().m_bCreatePDFThreadFinish.store(false);
    const fs::path folder = kr::test::freshDir("taken");
    out_ = QString::fromStdString(folder.string());
    // The content is a marker of its own, so that overwriting one of these files would be seen at
    // the end of the case.
    for (const QString& name : c.taken) kr::test::writeFile(folder / name.toStdString(), "someone else's");
    outputName("scan.pdf");
    addPage(true, "Kilo");
    Posted posted;
    runToFinish();

    const QString expected = out_ + QLatin1Char('/') + c.expected;
    // Still one name: the free name has to replace the registered one, because a second entry
    // would be taken as the name of a further file.
    ASSERT_EQ(sc().m_ArrayFilesURL.size(), 1);
    EXPECT_EQ(sc().m_ArrayFilesURL[0].toLocalFile(), expected);
    const std::vector<Posted::Note> announced = posted.named(kReceiveScanData);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].info.value("Document Path").toString(), expected);
    EXPECT_NE(pageText(expected, 1).find("Kilo"), std::string::npos);
    for (const QString& name : c.taken)
      EXPECT_EQ(kr::test::readFile(folder / name.toStdString()), "someone else's") << "left as it was";
  }
}

// ----- free space --------------------------------------------------------------------------

// The page's reserve by the settings: each page must find its one-page file's
// size plus its reserve free, never the file's whole estimate.
TEST_F(SearchableThread, EachPageNeedsItsOnePageSizePlusItsReserveFree) {
  struct Case {
    const char* name;
    // mode 0 puts text on each page, 1 on the first page of each file. split switches splitting
    // on, and perFile is then the number of pages in a file.
    int mode, split, perFile, marker;
    std::vector<uint64_t> reserves;  // pages 1..4
  };
  const uint64_t text = 102400, marker = 2097152;
  // The marker reserve falls due once per file, on its first page. Split by 2, pages 1 and 3 begin
  // files and need 102400 + 2097152 bytes beyond their own size, while page 2 needs 102400, or
  // nothing when only first pages carry text.
  const Case cases[] = {
      {"text layer on every page", 0, 0, 0, 0, {text, text, text, text}},
      {"text layer on the first page only", 1, 0, 0, 0, {text, 0, 0, 0}},
      {"split by 2 with marker OCR", 0, 1, 2, 1, {text + marker, text, text + marker, text}},
      {"split by 2, first pages only, marker OCR", 1, 1, 2, 1, {text + marker, 0, text + marker, 0}},
      {"one page per file, first pages only", 1, 1, 1, 0, {text, text, text, text}},
  };
  // Four of the five runs of each case end in an error on purpose; the capture keeps their
  // messages out of the test output.
  ConsoleCapture quiet;
  for (const Case& c : cases) {
    KRScanningSettingForKRCrop& s = sc().m_ScanningSettingForKRCrop;
    s.iSearchablePDFMode = c.mode;
    s.iPageCntSplit = c.split;
    s.iPageSplitCnt = c.perFile;
    s.iIsDoMarkerOCR = c.marker;
    // Short by one byte at page `shortAt` (0: never).
    for (int shortAt = 0; shortAt <= 4; ++shortAt) {
      SCOPED_TRACE(std::string(c.name) + ", short at page " + std::to_string(shortAt));
      KROCRProcess::releaseStructPDFOCRInfo(sc().m_arrPDFInfoForOCR);
      sc().m_ArrayFilesURL.clear();
      filesStarted_ = 0;
      // Cleared for each run, since the 149 of a run that was short would otherwise be read as the
      // result of the next.
      ocr().setOCRProcessErrorCode(0);
      sc().m_bCreatePDFThreadFinish.store(false);
      out_ = QString::fromStdString(kr::test::freshDir("reserve").string());
      for (int i = 0; i < 4; ++i) {
        // Without splitting only page 1 begins a file. Split by 2 it is i = 0 and 2, and with one
        // page per file it is each page.
        const bool first = c.split == 0 ? i == 0 : i % c.perFile == 0;
        if (first) outputName(QStringLiteral("file%1.pdf").arg(i));
        addPage(first, "Lima");
      }
      // The number of the check is also the number of the page: pages go in order and each is
      // checked once, which the last expectation of the run confirms.
      int call = 0;
      KRSetSearchableFreeSpaceForTesting([&](const QString&, uint64_t* freeBytes) {
        ++call;
        // The space offered is exactly what the page needs, so the limit is tested from both
        // sides. For a 1000-byte page with the text reserve, 103400 bytes must be enough and
        // 103399 must not.
        const uint64_t size = fs::file_size(installed.entry(call).urlOnePagePDF.toStdString());
        *freeBytes = size + c.reserves[static_cast<size_t>(call - 1)] - (call == shortAt ? 1 : 0);
        return 0;
      });
      runToFinish();
      EXPECT_EQ(ocr().getOCRProcessErrorCode(), shortAt == 0 ? 0u : 149u);
      // A check that fails is the last one: short at page 3 means three calls, and page 4 is not
      // looked at.
      EXPECT_EQ(call, shortAt == 0 ? 4 : shortAt) << "checked once per page";
    }
  }
}

TEST_F(SearchableThread, FreeSpaceRunningOutOnPage5WritesTheFourPagesUnannouncedAndCancelsTheJob) {
  RecordingServer controller;
  ASSERT_EQ(controller.listen(), 0);
  KROCRProcessTestAccess::setProcessID(ocr(), getpid());
  ocr().setOCRProcessErrorCode(148);  // an earlier error is replaced
  // Leaves a finish step waiting, so the test also shows that a job ended by an error still posts
  // it.
  sc().m_iNotificationForOCR = 2;
  const QString file = outputName("big.pdf");
  for (int i = 1; i <= 6; ++i) addPage(i == 1, "Page" + std::to_string(i));
  std::vector<QString> measured;
  // The path is recorded before the size is looked at, so the first four calls offer 2 to the
  // power of 40 bytes and the fifth offers 1000.
  KRSetSearchableFreeSpaceForTesting([&](const QString& path, uint64_t* freeBytes) {
    measured.push_back(path);
    *freeBytes = measured.size() < 5 ? (uint64_t{1} << 40) : 1000;
    return 0;
  });
  Posted posted;
  ConsoleCapture console;
  runToFinish();

  EXPECT_EQ(ocr().getOCRProcessErrorCode(), 149u);
  EXPECT_EQ(ocr().getOCRCanceledMode(), 1);
  EXPECT_EQ(ocr().getProcessID(), 0) << "disconnected";
  // Polled because the event has to reach the recording server first; it need not be there the
  // moment the thread has ended.
  EXPECT_TRUE(spinUntil([&] { return cancelSent(controller); })) << "the end event with cancel";
  EXPECT_TRUE(console.contains("The size is more than Free Sizes.")) << console.text();
  EXPECT_TRUE(posted.named(kReceiveScanData).empty()) << "a file cut short is not announced";
  // The count covers announced files only, so the four pages on disk do not raise it.
  EXPECT_EQ(g_nCurPDFIndex.load(), 0);
  EXPECT_EQ(pageCount(file), 4) << "written with the pages before";
  EXPECT_NE(pageText(file, 4).find("Page4"), std::string::npos);
  // Page 5 is reported although it does not go in: its result was there, and progress counts pages
  // taken up, not pages written. Page 6 is not reached.
  EXPECT_EQ(posted.finishedPages(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(posted.finishCodes(), QStringList{"Do Scan Finish For OCR"});
  ASSERT_EQ(measured.size(), 5u);
  for (const QString& path : measured) EXPECT_EQ(path, file) << "the searchable file's volume";
  EXPECT_FALSE(ocr().getOCRProcessThreadActive());
}

// ----- waiting pages -------------------------------------------------------------------------

TEST_F(SearchableThread, ACancelWhilePage5WaitsAnnouncesTheFourPageFileWithoutAnOCRError) {
  RecordingServer controller;
  ASSERT_EQ(controller.listen(), 0);
  KROCRProcessTestAccess::setProcessID(ocr(), getpid());
  KRSetSearchablePageWaitForTesting(2000);
  std::vector<int32_t> asked;
  // The controller still has the page; the user cancels while the thread asks about it.
  controller.answer = [&](const KrAppleEvent& question, KrAppleEvent* reply) {
    proto::OCRPageStatusArchive request;
    ASSERT_EQ(proto::decodePageStatusArchive(question.param(proto::kKeyPageStatusRequest).toByteArray(), &request), 0);
    asked.push_back(request.nFileIndex);
    QByteArray answer;
    ASSERT_EQ(proto::encodePageStatusAnswer(proto::kPageStatusAtClient, &answer), 0);
    reply->setParam(proto::kKeyPageStatusAnswer, answer);
    // Raised from inside the answer, so the cancel is certain to come while the thread waits on
    // page 5 and not before or after.
    sc().m_bCreatePDFThreadCancel.store(true);
  };
  const QString file = outputName("stopped.pdf");
  for (int i = 1; i <= 4; ++i) addPage(i == 1, "Page" + std::to_string(i));
  addEntry(false);  // page 5: no result yet
  Posted posted;
  runThread();

  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), 5) << "the thread waited on page 5";
  const std::vector<Posted::Note> announced = posted.named(kReceiveScanData);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].info.value("Document Path").toString(), file);
  // Only the cancel flag is up here and the cancel mode is still 0. In that state the thread
  // closes the file with the pages it has and announces it.
  EXPECT_EQ(announced[0].pagesWhenAnnounced, 4);
  EXPECT_EQ(ocr().getOCRProcessErrorCode(), 0u);
  EXPECT_EQ(ocr().getOCRCanceledMode(), 0);
  EXPECT_FALSE(cancelSent(controller)) << "a cancel is the finish's to send";
  // A page without a result is not reported, so the progress stops at 4.
  EXPECT_EQ(posted.finishedPages(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(g_nCurPDFIndex.load(), 1);
}

// The user's stop: every page of the job still goes in, those whose words are
// back with them and the others without text; the files are written whole and
// left for the finish to deliver, so none that was not announced before the
// stop is announced now.
TEST_F(SearchableThread, AfterTheUsersStopEveryPageGoesInWithTheWordsThatCameBack) {
  struct Case {
    const char* name;
    std::vector<int> firstPages;      // file indexes that begin a file
    int pages;                        // entries in the job
    int waiting;                      // first page without a result (the stop comes while it waits); 0: none
    int stopOnPage;                   // without a waiting page: the stop comes while this page goes in
    std::vector<int> announcedPages;  // pages of each file announced
    std::vector<int> writtenPages;    // pages in each file written
  };
  // In the second case the files begin at pages 1 and 4. The first is announced with 3 pages when
  // page 4 begins the next, before the stop; the second gets pages 4 to 6 afterwards, so it is
  // written and not announced.
  const std::vector<Case> cases = {
      {"page 5 of an 8-page file waits", {1}, 8, 5, 0, {}, {8}},
      {"file 1 of 2 announced, page 5 waits", {1, 4}, 6, 5, 0, {3}, {3, 3}},
      {"after the last page went in", {1}, 3, 0, 3, {}, {3}},
  };
  RecordingServer controller;
  ASSERT_EQ(controller.listen(), 0);
  KRSetSearchablePageWaitForTesting(2000);
  // The user's stop, in cancelOCR's order: the cancel mode, then the thread's flag.
  auto userStop = [this] {
    // The mode must be set before the flag. A thread that saw the flag while the mode was still 0
    // would take it for a plain cancel, and would end the file at the waiting page and announce
    // it.
    ocr().setOCRCanceledMode(1);
    sc().m_bCreatePDFThreadCancel.store(true);
  };
  controller.answer = [&](const KrAppleEvent&, KrAppleEvent* reply) {
    QByteArray answer;
    ASSERT_EQ(proto::encodePageStatusAnswer(proto::kPageStatusAtClient, &answer), 0);
    reply->setParam(proto::kKeyPageStatusAnswer, answer);
    userStop();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KROCRProcess::releaseStructPDFOCRInfo(sc().m_arrPDFInfoForOCR);
    sc().m_ArrayFilesURL.clear();
    sc().m_bCreatePDFThreadCancel.store(false);
    sc().m_bCreatePDFThreadFinish.store(true);  // the scan has finished; the OCR window is up
    ocr().setOCRCanceledMode(0);
    ocr().setOCRProcessErrorCode(0);
    KROCRProcessTestAccess::setProcessID(ocr(), getpid());
    filesStarted_ = 0;
    std::vector<QString> files;
    // The names carry the number of the case and of the file. The cases share one output folder,
    // and a name used twice would get a serial and no longer match files[k].
    for (size_t f = 0; f < c.firstPages.size(); ++f)
      files.push_back(outputName(QStringLiteral("%1-%2.pdf").arg(&c - cases.data()).arg(f)));
    for (int i = 1; i <= c.pages; ++i) {
      const bool first = std::find(c.firstPages.begin(), c.firstPages.end(), i) != c.firstPages.end();
      // From the waiting page on no entry has a result, so these pages can only go in without
      // text.
      if (c.waiting != 0 && i >= c.waiting)
        addEntry(first);
      else
        addPage(first, "Page" + std::to_string(i));
    }
    int measured = 0;
    KRSetSearchableFreeSpaceForTesting([&](const QString&, uint64_t* freeBytes) {
      // Counts the pages as their room is checked. The count is at least 1 when compared, so a
      // stopOnPage of 0 does not match and the stop then comes from the controller's answer.
      if (++measured == c.stopOnPage) userStop();
      *freeBytes = uint64_t{1} << 40;
      return 0;
    });
    Posted posted;
    runThread();

    const std::vector<Posted::Note> announced = posted.named(kReceiveScanData);
    ASSERT_EQ(announced.size(), c.announcedPages.size());
    for (size_t k = 0; k < announced.size(); ++k) {
      EXPECT_EQ(announced[k].info.value("Document Path").toString(), files[k]);
      EXPECT_EQ(announced[k].pagesWhenAnnounced, c.announcedPages[k]);
    }
    EXPECT_EQ(g_nCurPDFIndex.load(), static_cast<int32_t>(c.announcedPages.size()));
    // Two counts are kept apart: files announced and files written. In the second case they end at
    // 1 and 2.
    EXPECT_EQ(g_nWrittenPDFCount.load(), static_cast<int32_t>(c.writtenPages.size()))
        << "the finish puts no plain copy over these";
    // page runs on through the whole job while p starts again in each file: in the second case
    // page 5 of the job is page 2 of the second file.
    int page = 1;
    for (size_t k = 0; k < c.writtenPages.size(); ++k) {
      ASSERT_EQ(pageCount(files[k]), c.writtenPages[k]) << k;
      for (int p = 1; p <= c.writtenPages[k]; ++p, ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        // Pages before the waiting one keep their words, and those from it on must have none;
        // without a waiting page all of them have words.
        const bool words = c.waiting == 0 || page < c.waiting;
        EXPECT_EQ(pageText(files[k], p).find("Page" + std::to_string(page)) != std::string::npos, words);
      }
    }
    EXPECT_EQ(ocr().getOCRProcessErrorCode(), 0u) << "a stop is no OCR error";
    EXPECT_EQ(ocr().getOCRCanceledMode(), 1);
    EXPECT_FALSE(ocr().getOCRProcessThreadActive());
  }
}

// A stop while the scan still feeds pages: the thread goes on taking them as
// they come (a page whose result is in keeps its words) until the finish says
// the last one is in.
TEST_F(SearchableThread, AfterTheUsersStopThePagesStillScannedAreTakenUntilTheFinish) {
  const QString file = outputName("fed.pdf");
  addPage(true, "Page1");
  addEntry(false);  // page 2 waits
  KROCRProcessTestAccess::setProcessID(ocr(), getpid());
  runThread([&] {
    ocr().setOCRCanceledMode(1);
    sc().m_bCreatePDFThreadCancel.store(true);
    // Leaves the thread time to notice the stop before page 3 exists, so that page is one that
    // comes after the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Page 3 comes from the scan with its result in.
    auto* third = new KR_OCR_PAGE_INFO;
    // Continues the numbering of the two entries above; a gap in the indexes ends a job with an
    // error.
    third->nFileIndex = 3;
    third->urlOnePagePDF = onePage(3);
    third->pOCRResult = wordsOf("Page3", 100);
    // Everything is filled in and marked before the entry is listed, so the thread cannot meet it
    // half made.
    third->markDone();
    {
      // The thread reads the same list while it runs, so an entry is added under the lock that
      // guards the results.
      std::lock_guard<std::mutex> lock(*g_OCRResultLock);
      sc().m_arrPDFInfoForOCR.push_back(third);
    }
    // Time to take page 3 while the job is still open, before the finish says that no more will
    // come.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sc().m_bCreatePDFThreadFinish.store(true);
  });
  ASSERT_EQ(pageCount(file), 3);
  EXPECT_NE(pageText(file, 1).find("Page1"), std::string::npos);
  // pdftotext ends a page with a form feed even when it holds no text, so the output is searched
  // for anything other than blanks, line breaks and form feeds.
  EXPECT_EQ(pageText(file, 2).find_first_not_of(" \n\f"), std::string::npos);
  EXPECT_NE(pageText(file, 3).find("Page3"), std::string::npos);
  // Written and not announced: the stop came before the file was complete, and its delivery is
  // left to the finish.
  EXPECT_EQ(g_nWrittenPDFCount.load(), 1);
  EXPECT_EQ(g_nCurPDFIndex.load(), 0);
}

TEST_F(SearchableThread, APageWaitingTooLongIsAskedAboutThenGivenUpOrTheJobEnds) {
  struct Case {
    const char* name;
    bool controllerConnected;
    int32_t status;  // the controller's answer
    uint32_t error;
    int pages;
    size_t questions;
  };
  // The first two answers mean that no result will come, so page 2 goes in blank and the job goes
  // on. No controller, or a second question with nothing moved, ends the job with 150 and page 1
  // alone in the file.
  const Case cases[] = {
      {"the controller gave the page up", true, proto::kPageStatusNoServer, 0, 3, 1},
      {"the controller does not know the request", true, proto::kPageStatusNoRequest, 0, 3, 1},
      {"no controller any more", false, 0, 150, 1, 0},
      {"the page stays at a client: given up after the second question", true, proto::kPageStatusAtClient, 150, 1, 2},
  };
  KRSetSearchablePageWaitForTesting(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KROCRProcess::releaseStructPDFOCRInfo(sc().m_arrPDFInfoForOCR);
    sc().m_ArrayFilesURL.clear();
    sc().m_bCreatePDFThreadFinish.store(false);
    ocr().setOCRProcessErrorCode(0);
    ocr().setOCRCanceledMode(0);
    // Made anew for each case, so its list of events holds the questions of this case only.
    RecordingServer controller;
    ASSERT_EQ(controller.listen(), 0);
    controller.answer = [&](const KrAppleEvent&, KrAppleEvent* reply) {
      QByteArray answer;
      ASSERT_EQ(proto::encodePageStatusAnswer(c.status, &answer), 0);
      reply->setParam(proto::kKeyPageStatusAnswer, answer);
    };
    // An id of 0 means that no controller is connected. The server listens all the same, so a
    // question sent by mistake would be counted.
    KROCRProcessTestAccess::setProcessID(ocr(), c.controllerConnected ? getpid() : 0);
    out_ = QString::fromStdString(kr::test::freshDir("wait").string());
    const QString file = outputName("wait.pdf");
    addPage(true, "Mike");
    addEntry(false);  // never answered by a result
    // Page 3 has its result from the start but does not overtake page 2. That is why the cases
    // that end in an error leave one page in the file and not two.
    addPage(false, "November");
    Posted posted;
    runToFinish();

    EXPECT_EQ(ocr().getOCRProcessErrorCode(), c.error);
    EXPECT_EQ(pageCount(file), c.pages);
    size_t questions = 0;
    // Other events, such as the end event with cancel, reach the same server, so only the status
    // questions are counted.
    for (const KrAppleEvent& e : controller.events()) questions += e.eventId == proto::kEventPageStatus ? 1 : 0;
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(posted.named(kReceiveScanData).size(), c.error == 0 ? 1u : 0u);
    if (c.error == 0) {
      EXPECT_EQ(ocr().getPagesWithoutTextCount(), 1) << "the page given up is counted";
    }
    if (c.pages == 3) {
      EXPECT_EQ(pageText(file, 2).find_first_not_of(" \n\f"), std::string::npos) << "the page goes in without text";
      EXPECT_NE(pageText(file, 3).find("November"), std::string::npos);
    }
  }
}

// The controller keeps a page on purpose: queued until the end event (its
// wait mode), or at a client while later pages come back. Neither ends the
// job; two questions in a row with nothing moving do.
TEST_F(SearchableThread, APageTheControllerHoldsWhileTheJobMovesIsWaitedFor) {
  struct Case {
    const char* name;
    int32_t status;  // the answer to every question before the result
    bool endSent;    // the finish (the end event) came before the wait
    bool moving;     // a later page's result comes in with each answer
    uint32_t error;
    size_t questions;
  };
  // A page queued before the end event may wait through any of these answers. After the end event,
  // or at a client, each question needs some progress since the last one; the last case has none
  // and ends at its second question.
  const Case cases[] = {
      {"queued until the end event", proto::kPageStatusQueued, false, false, 0, 5},
      {"at a client while later pages come back", proto::kPageStatusAtClient, true, true, 0, 5},
      {"queued after the end event while later pages come back", proto::kPageStatusQueued, true, true, 0, 5},
      {"queued after the end event with nothing moving", proto::kPageStatusQueued, true, false, 150, 2},
  };
  KRSetSearchablePageWaitForTesting(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KROCRProcess::releaseStructPDFOCRInfo(sc().m_arrPDFInfoForOCR);
    sc().m_ArrayFilesURL.clear();
    sc().m_bCreatePDFThreadFinish.store(c.endSent);
    ocr().setOCRProcessErrorCode(0);
    ocr().setOCRCanceledMode(0);
    filesStarted_ = 0;
    out_ = QString::fromStdString(kr::test::freshDir("held").string());
    const QString file = outputName("held.pdf");
    addEntry(true);  // page 1: its result comes with the fifth answer
    // Where the job is to move, pages 2 to 5 start without results and get them one by one;
    // otherwise they are in from the start and nothing changes between the questions.
    for (int i = 2; i <= 5; ++i) {
      if (c.moving)
        addEntry(false);
      else
        addPage(false, "Later" + std::to_string(i));
    }
    RecordingServer controller;
    ASSERT_EQ(controller.listen(), 0);
    KROCRProcessTestAccess::setProcessID(ocr(), getpid());
    size_t asked = 0;
    controller.answer = [&](const KrAppleEvent&, KrAppleEvent* reply) {
      ++asked;
      QByteArray answer;
      if (asked < 5) {
        ASSERT_EQ(proto::encodePageStatusAnswer(c.status, &answer), 0);
        if (c.moving) {
          // Answer n completes page n + 1: the first answer page 2, the fourth page 5. So each of
          // the first four questions is followed by some progress.
          KR_OCR_PAGE_INFO& later = installed.entry(static_cast<int>(asked) + 1);
          std::lock_guard<std::mutex> lock(*g_OCRResultLock);
          later.pOCRResult = wordsOf("Later" + std::to_string(asked + 1), 100);
          later.markDone();
        }
      } else {
        // The fifth answer says delivered and brings the page's result in the same reply, so the
        // words do not depend on a separate result event.
        ASSERT_EQ(proto::encodePageStatusAnswer(proto::kPageStatusDelivered, &answer), 0);
        tagPAGEOCRWORDRESULT* chain = wordsOf("Sierra", 100);
        QByteArray ocrData;
        ASSERT_EQ(KrSvcOCRGetDataFromResult(&ocrData, chain), 0);
        KrSvcOCRFreeResult(nullptr, &chain);
        QByteArray page;
        ASSERT_EQ(kr::archive::archive({{"FILEINDEX", 1}, {"OCRRESULT", ocrData}, {"MARKERERR", 0},
                                        {"SEARCHABLEERR", 0}, {"OCRPROCESSTIME", 10}, {"MAXPROCESSNUM", 1}},
                                       &page),
                  0);
        reply->setParam(proto::kKeyPageArchive, page);
        // In the first case the flag is still down, and without it the thread would go on waiting
        // for further pages after page 5.
        sc().m_bCreatePDFThreadFinish.store(true);  // the scan has ended meanwhile
      }
      reply->setParam(proto::kKeyPageStatusAnswer, answer);
    };
    ConsoleCapture console;
    runThread();

    EXPECT_EQ(ocr().getOCRProcessErrorCode(), c.error);
    EXPECT_EQ(asked, c.questions);
    if (c.error == 0) {
      EXPECT_EQ(pageCount(file), 5);
      EXPECT_NE(pageText(file, 1).find("Sierra"), std::string::npos) << "page 1 went in with its words";
      EXPECT_NE(pageText(file, 5).find("Later5"), std::string::npos);
    } else {
      EXPECT_TRUE(console.contains("The page is still at OCRProcess")) << console.text();
    }
  }
}

// ----- endings -------------------------------------------------------------------------------

TEST_F(SearchableThread, TheEndPostsTheFinishStepThatWaits) {
  struct Case {
    int32_t waiting;  // m_iNotificationForOCR
    bool cancel;      // ended by a cancel rather than the finish
    QStringList posted;
  };
  // The number decides which code is posted, 1 or 2 for the two names and 0 for none, and it makes
  // no difference whether a finish or a cancel ended the job.
  const Case cases[] = {
      {1, false, {"Scan Finish For OCR"}}, {2, false, {"Do Scan Finish For OCR"}}, {0, false, {}},
      {1, true, {"Scan Finish For OCR"}},  {0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.waiting) + (c.cancel ? " cancelled" : " finished"));
    g_nCurPDFIndex.store(7);
    sc().m_iNotificationForOCR = c.waiting;
    // Exactly one of the two flags is up in each case, so it is clear which of them ended the
    // thread.
    sc().m_bCreatePDFThreadFinish.store(!c.cancel);
    sc().m_bCreatePDFThreadCancel.store(c.cancel);
    Posted posted;
    runThread();  // no entries: it ends at once
    EXPECT_EQ(posted.finishCodes(), c.posted);
    // Back at 0, so the same step cannot be posted a second time by the finish itself.
    EXPECT_EQ(sc().m_iNotificationForOCR.load(), 0) << "the thread takes the code it posts";
    EXPECT_TRUE(posted.named(kReceiveScanData).empty());
    EXPECT_TRUE(posted.named(kProgress).empty());
    EXPECT_EQ(g_nCurPDFIndex.load(), 0);
    EXPECT_EQ(ocr().getOCRProcessErrorCode(), 0u);
    EXPECT_FALSE(ocr().getOCRProcessThreadActive());
  }
}

TEST_F(SearchableThread, EntriesOutOfOrderOrWithoutTheirFilesEndWithTheirCodes) {
  struct Case {
    const char* name;
    // Runs after the first name and page are in place. The lambdas capture this and read out_ when
    // called, so they use the folder of the current case.
    std::function<void()> setUp;  // page 1 (a first page) is in; set up page 2
    uint32_t error;
    const char* log;
    int pagesWritten;
    size_t announced;  // the first file is announced when page 2 starts the next
  };
  // 150 stands for entries out of order, 146 for an output file without a usable name or place,
  // 147 for a one-page input that cannot be used. The first file is announced only where page 2
  // begins another one, since that closes it.
  const Case cases[] = {
      {"an entry out of order", [this] { addPage(false, "Oscar").nFileIndex = 3; }, 150, nullptr,
       1, 0},
      {"no name for the next file",
       [this] {
         addPage(true, "Oscar");
         // The list does have a second name, but it is no PDF and is passed over, so the search
         // runs off the end of the list.
         sc().m_ArrayFilesURL.append(QUrl::fromLocalFile(out_ + "/sheet.jpg"));
       },
       146, "PDF File Name is NULL", 1, 1},
      {"the next file cannot be made",
       [this] {
         addPage(true, "Oscar");
         // The folder "missing" is not created, so the name is accepted and it is the making of
         // the file that fails.
         sc().m_ArrayFilesURL.append(QUrl::fromLocalFile(out_ + "/missing/next.pdf"));
       },
       146, "KrSvcPDFCreateEmptyFileWithQuartz is failed", 1, 1},
      {"an entry without its one-page PDF", [this] { addPage(false, "Oscar").urlOnePagePDF.clear(); },
       147, "One PDF File name is NULL", 1, 0},
      {"a one-page file that is no PDF",
       [this] {
         KR_OCR_PAGE_INFO& e = addPage(false, "Oscar");
         e.urlOnePagePDF = pages_ + "/broken.pdf";
         kr::test::writeFile(e.urlOnePagePDF.toStdString(), "not a PDF");
       },
       147, "cgPDFDocument == NULL", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KROCRProcess::releaseStructPDFOCRInfo(sc().m_arrPDFInfoForOCR);
    sc().m_ArrayFilesURL.clear();
    sc().m_bCreatePDFThreadFinish.store(false);
    ocr().setOCRProcessErrorCode(0);
    ocr().setOCRCanceledMode(0);
    filesStarted_ = 0;
    RecordingServer controller;
    ASSERT_EQ(controller.listen(), 0);
    KROCRProcessTestAccess::setProcessID(ocr(), getpid());
    out_ = QString::fromStdString(kr::test::freshDir("codes").string());
    const QString file = outputName("first.pdf");
    addPage(true, "Papa");
    c.setUp();
    Posted posted;
    ConsoleCapture console;
    runToFinish();

    EXPECT_EQ(ocr().getOCRProcessErrorCode(), c.error);
    EXPECT_EQ(ocr().getOCRCanceledMode(), 1);
    EXPECT_EQ(ocr().getProcessID(), 0);
    EXPECT_TRUE(spinUntil([&] { return cancelSent(controller); }));
    if (c.log) {
      // A null log marks the case that has no message to look for.
      EXPECT_TRUE(console.contains(c.log)) << console.text();
    }
    // Page 1 is kept in all cases: an error on page 2 still writes the file that was open.
    EXPECT_EQ(pageCount(file), c.pagesWritten);
    // Only a file finished before the error is announced.
    EXPECT_EQ(posted.named(kReceiveScanData).size(), c.announced);
    EXPECT_EQ(static_cast<size_t>(g_nCurPDFIndex.load()), c.announced);
  }
}

TEST_F(SearchableThread, AFileThatCannotBeWrittenIsNotAnnouncedAndEndsTheJob) {
  RecordingServer controller;
  ASSERT_EQ(controller.listen(), 0);
  KROCRProcessTestAccess::setProcessID(ocr(), getpid());
  out_ = QString::fromStdString(kr::test::freshDir("vanishing").string());
  const QString file = outputName("gone.pdf");
  addPage(true, "Quebec");
  // The file is made, then its folder goes (a volume taken away) before the page and the save.
  KRSetSearchableFreeSpaceForTesting([&](const QString&, uint64_t* freeBytes) {
    // The free-space check is used as a hook because it comes after the output file is made and
    // before the page is added, so the loss of the folder first shows when the file is saved.
    fs::remove_all(out_.toStdString());
    *freeBytes = uint64_t{1} << 40;
    return 0;
  });
  Posted posted;
  ConsoleCapture console;
  runToFinish();

  EXPECT_TRUE(console.contains("KrSvcPDFSavePDFWithQuartz is failed")) << console.text();
  // The same code as for a file that cannot be made, although here the failure comes at the save.
  EXPECT_EQ(ocr().getOCRProcessErrorCode(), 146u);
  EXPECT_EQ(ocr().getOCRCanceledMode(), 1);
  EXPECT_TRUE(posted.named(kReceiveScanData).empty()) << "no announcement of a file that is not there";
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(g_nCurPDFIndex.load(), 0);
  EXPECT_TRUE(spinUntil([&] { return cancelSent(controller); }));
}

TEST_F(SearchableThread, WithTheTimingLogOnTheEndWritesTheJobsTimes) {
  char logPath[1024];
  GetKorrivanLogPath("/Log.txt", logPath);
  std::error_code ec;
  // The log is compared as a whole, so an old one has to go first. The overload with an error code
  // does not throw when there is no file.
  fs::remove(logPath, ec);
  kr::clock::KrFakeClock clock(0, 100000000);
  kr::clock::install(&clock);
  // With the clock held at 100000000 microseconds, a scan begun at 91000000 gives a total of 9
  // seconds and recognition begun at 97000000 gives 3. The scan and image times are not measured
  // but printed as stored here, 4 and 2.5 seconds.
  dwStartScan.store(91000000);
  g_ui64ProcessTime_Scan.store(4000000);
  g_ui64ProcessTime_Image.store(2500000);
  dwStartOCR.store(97000000);
  OCR_COST_TIMES_LOG_MODE = 1;
  sc().m_bCreatePDFThreadFinish.store(true);
  runThread();
  OCR_COST_TIMES_LOG_MODE = 0;
  // The clock is a local object and was installed by address, so it has to be taken out before the
  // test returns; the log switch above is global too and goes back to off.
  kr::clock::install(nullptr);

  EXPECT_EQ(kr::test::readFile(logPath),
            " OCR Process is end at 100000000.\n"
            "\n"
            " Scan spend total time is 4.000000s.\n"
            " Image Process spend total time is 2.500000s.\n"
            " OCR Process spend total time is 3.000000s.\n"
            " Total time is 9.000000s.\n"
            "------------------Korrivan Log For OCRProcess end------------------\n");
  EXPECT_EQ(g_ui64ProcessTime_OCR.load(), 3000000u);
}

// ----- the thread's start ------------------------------------------------------------------------

TEST_F(SearchableThread, StartedByTheOCRClientItIsActiveUntilItHasEnded) {
  const QString file = outputName("started.pdf");
  addPage(true, "Romeo");
  ASSERT_EQ(ocr().createPDFForOCRThread(), 0u);
  // The finish flag is still down, so the thread waits for more pages after the first and cannot
  // have ended before this check.
  EXPECT_TRUE(ocr().getOCRProcessThreadActive()) << "active from its start, so that a finish waits for it";
  sc().m_bCreatePDFThreadFinish.store(true);
  ASSERT_TRUE(KRWaitForSearchableThreadForTesting(ocr(), 20000));
  EXPECT_EQ(pageCount(file), 1);
  EXPECT_EQ(g_nCurPDFIndex.load(), 1);
}


// The scan controller going (the manager quitting) stops its thread before
// the page entries, the page lock and the OCR client go; no finish step is
// posted any more.
TEST_F(SearchableThread, TheScanControllerGoingStopsItsThreadFirst) {
  // A second controller besides the one of the fixture, held by pointer so that the test can
  // choose the moment of its end.
  auto doomed = std::make_unique<kr::ocrtest::InstalledScanController>();
  KRScanController& gone = doomed->sc();
  gone.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = 1;
  // A finish step is left waiting on purpose: a thread that ended in the usual way would post it,
  // so its absence at the end means something.
  gone.m_iNotificationForOCR = 2;
  const QString file = out_ + QStringLiteral("/quitting.pdf");
  gone.m_ArrayFilesURL.append(QUrl::fromLocalFile(file));
  doomed->addEntries(2);
  KR_OCR_PAGE_INFO& first = doomed->entry(1);
  first.urlOnePagePDF = onePage(1);
  first.bFirstPage = 1;
  first.pOCRResult = wordsOf("Tango", 100);
  first.markDone();
  // The entry without a result keeps the thread waiting after page 1, so the thread is still
  // running when its controller goes.
  doomed->entry(2).urlOnePagePDF = onePage(2);  // never answered
  // Page 1 is being written once its room is checked; page 2 waits after it.
  std::atomic<bool> writing{false};
  KRSetSearchableFreeSpaceForTesting([&](const QString&, uint64_t* freeBytes) {
    *freeBytes = uint64_t{1} << 40;
    writing = true;
    return 0;
  });
  Posted posted;
  ASSERT_EQ(doomed->ocr().createPDFForOCRThread(), 0u);
  // Without this wait the controller could go before the thread has opened its file, and the page
  // count at the end would not hold.
  ASSERT_TRUE(spinUntil([&] { return writing.load(); }));
  doomed.reset();

  // A client that has started nothing, used to ask about the thread after its own client is gone.
  // With a limit of 0 the call succeeds only if no thread is left.
  KROCRProcess idle(nullptr);
  EXPECT_TRUE(KRWaitForSearchableThreadForTesting(idle, 0)) << "no thread outlives its scan controller";
  // Hands out whatever might still be queued, so that an empty list of codes means none was posted
  // and not that one is yet to arrive.
  pump();
  EXPECT_TRUE(posted.finishCodes().isEmpty());
  EXPECT_EQ(pageCount(file), 1) << "the open file is written as a cancel writes it";
}

}  // namespace
