// The USB scan thread (ScanPapers), the transfer thread (XferImage), the page
// queue and WaitForImageProcessArray, with the scripted model, the recording
// scan controller and the real monitor bridge.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "KRDevCtlPageMaker.h"
#include "KRDevCtlScanTestSupport.h"
#include "KRDevErrorCodes.h"
#include "KRTempFileTestSeam.h"

namespace kr::test {
namespace {

// Gives a file's raw bytes, with no whitespace skipped and no line ends changed. A file that
// cannot be opened gives an empty vector, so a comparison with non-empty page bytes fails in the
// test's own EXPECT instead of throwing.
std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An image step that keeps what it was given and frees the page buffers, as
// the pipeline does; it advances the sheet index as the pipeline does for a
// finished sheet.
struct SeenPage {
  // Copies of the faces, because the buffers they come from are freed inside the image step. A
  // face handed over as a null pointer stays empty here, which is how the simplex test tells that
  // there was no back.
  std::vector<uint8_t> front;
  std::vector<uint8_t> back;
  bool firstPage = false;
  std::thread::id thread;
};

class Pages {
 public:
  // Runs on the thread that calls the image step, while the test's main thread may be asking for
  // count(). A page is recorded whatever `result` is, so a failed page counts as seen too: in
  // ScanPapersPageFailure two good pages and the failing third make a count of 3.
  int take(KRScanTestModel& model, KR_IMAGE_PARAMS* p, bool firstPage, int result = 0) {
    SeenPage s;
    if (p->pFrontData) s.front.assign(p->pFrontData, p->pFrontData + p->ulFrontSize);
    if (p->pBackData) s.back.assign(p->pBackData, p->pBackData + p->ulBackSize);
    s.firstPage = firstPage;
    s.thread = std::this_thread::get_id();
    // The copies above must be made before this. The pointers are then cleared in the caller's
    // struct, so that nothing reached through it refers to, or frees, the released buffers.
    std::free(p->pFrontData);
    std::free(p->pBackData);
    p->pFrontData = p->pBackData = nullptr;
    // A failing page leaves the index on its own sheet. With two good pages before it, the third
    // page fails while the index is 2, the index that ScanPapersPageFailure expects to be removed.
    if (result == 0) model.setSheetIndex(model.sheetIndex() + 1);
    // The page is added last, so once count() includes a page its buffers are freed and the sheet
    // index has already moved on. The lock covers just the vector; the model is changed outside
    // it.
    std::lock_guard<std::mutex> lock(m_);
    seen_.push_back(std::move(s));
    return result;
  }
  // Returns a copy taken under the lock, so a test can walk the pages while the image step might
  // still be adding more.
  std::vector<SeenPage> seen() const {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(m_);
    return seen_.size();
  }

 private:
  mutable std::mutex m_;
  std::vector<SeenPage> seen_;
};

// An image step that holds the first page at `gate` until the test opens it,
// so the page queue fills up behind it.
void holdFirstPageAt(KRScanGate& gate, KRScanTestModel& model, Pages& pages) {
  // The step keeps references, so the gate, the model and the page list must live until the job's
  // threads have ended. The tests therefore open the gate and call waitForJob() before these
  // locals go out of scope.
  model.imageProcess = [&gate, &model, &pages](KR_IMAGE_PARAMS* p, bool first) {
    // The gate's own limit of 20 s ends this wait even if nobody opens it, and its result is
    // ignored, so the page is then processed as usual. Later pages do not wait here; they stay
    // queued because the first one has not returned.
    if (first) gate.wait();
    return pages.take(model, p, first);
  };
}

// Whether `names` occur in `all` in this order (others may lie between).
bool inOrder(const std::vector<std::string>& all, const std::vector<std::string>& names) {
  // One pass that matches the next wanted name and then moves on, so one entry of `all` satisfies
  // at most one wanted name. A name listed twice must occur twice: DoLoadPaperEx before and again
  // after DoAdjustmentAfterPageScan, for example. An empty `names` gives true.
  size_t at = 0;
  for (const auto& n : all)
    if (at < names.size() && n == names[at]) ++at;
  return at == names.size();
}

using ScanPapersTest = KRScanThreadFixture;

TEST_F(ScanPapersTest, OneSimplexSheetMakesOnePageFileOneSheetRecordAndOneLastPageReport) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(1));
  Pages pages;
  // Set before the job starts, since the transfer thread calls it. It holds references to `model`
  // and `pages`, which stay valid because runJob() returns after the scan thread has ended.
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) { return pages.take(model, p, first); };
  // The transfer thread lingers after the end record: a scan thread that did
  // not join it would end first.
  std::atomic<bool> transferDone{false};
  model.afterFinishImageProcessing = [&] {
    std::this_thread::sleep_for(150ms);
    transferDone.store(true);
  };
  runJob();

  EXPECT_TRUE(transferDone.load()) << "the scan thread ended before the transfer thread";
  const auto files = KRScanPageFiles();
  ASSERT_EQ(files.size(), 1u);
  // With a start position of 0, rfind can match at the beginning of the name and nowhere else, so
  // this is a prefix test. It gives npos when the name begins differently.
  EXPECT_EQ(files[0].filename().string().rfind(".stemp", 0), 0u) << files[0];
  EXPECT_EQ(files[0].extension(), ".jpg");
  EXPECT_EQ(readBytes(files[0]), KRScanFaceBytes(0));

  ASSERT_EQ(fake_.m_arrSheetImage.count(), 1u);
  const KR_SHEET_IMG* sheet = fake_.m_arrSheetImage.at(0);
  EXPECT_EQ(sheet->siDFCKStatus, kKRSheetNormal);
  EXPECT_EQ(sheet->urlPageFront, files[0]);
  EXPECT_TRUE(sheet->urlPageBack.empty());
  EXPECT_EQ(sheet->iHardwareType, kKRHardwareTypeEdition);
  EXPECT_EQ(sheet->iJudgementValue, 1);
  EXPECT_FALSE(sheet->bCarrierSheet);

  const auto seen = pages.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].front, KRScanFaceBytes(0));
  EXPECT_TRUE(seen[0].back.empty());
  EXPECT_TRUE(seen[0].firstPage);
  // DoGetImageData is called by the scan thread, so its recorded thread id stands for that thread.
  // The image step must have run neither there nor on the test's main thread, which leaves the
  // transfer thread.
  const auto reads = model.callsOf("DoGetImageData");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_NE(seen[0].thread, reads[0].thread) << "the image step ran on the scan thread";
  EXPECT_NE(seen[0].thread, std::this_thread::get_id());
  // The page record, then the end record.
  EXPECT_TRUE(inOrder(model.callNames(), {"DoImageProcess", "DoFinishImageProcessing"}));
  EXPECT_EQ(model.countOf("DoFinishImageProcessing"), 1u);

  // The scanner's side of the job, in order.
  EXPECT_TRUE(inOrder(model.callNames(), {"DoCheckScanReady", "DoCheckQTThreadSafe", "DoLoadPaperEx", "DoStartScan",
                                          "DoGetImageData", "DoAdjustmentAfterPageScan", "DoLoadPaperEx",
                                          "DoClearDeviceDataBuf"}));
  EXPECT_EQ(model.countOf("DoLoadPaper"), 0u);
  EXPECT_EQ(model.countOf("DoStartScan"), 1u) << "no next sheet is started after the paper end";
  const auto clears = model.callsOf("DoClearDeviceDataBuf");
  ASSERT_EQ(clears.size(), 1u);
  // The argument tells how the scan ended: 0 is expected here after a normal paper end, and 1 in
  // the tests where an error ends the job.
  EXPECT_EQ(clears[0].args, std::vector<long>{0});

  const auto last = fake_.callsOf("scanComplete2mavlorin");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].args, (QVariantList{-1, -1, -1, true, false, false, 2}));
  EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
  EXPECT_TRUE(fake_.callsOf("scanComplete").empty());
  // The list is complete at this point because waitForJob() pumps the bridge once more after the
  // scan thread has ended. The first job of a model posts no "StatusImageHandling"; the next test
  // shows a later job doing so.
  EXPECT_EQ(names_, (QStringList{"StatusScanning", "Scan Start and Load Paper", "ScanPaperOver"}));

  EXPECT_FALSE(model.GetScanRunning());
  EXPECT_TRUE(model.queueLength() == 0);
  // The device lock was given back.
  ASSERT_EQ(driver_.LockDevice(), 0);
  driver_.UnlockDevice();
}

TEST_F(ScanPapersTest, LaterJobsPostImageHandlingForTheirFirstPageAndNoLastPageWithoutADevice) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(1));
  runJob();
  // The same model runs twice, so what the first job left in the names, the recorded calls and the
  // sheet array is cleared. The expectations below then describe the second job alone.
  names_.clear();
  fake_.clear();
  fake_.m_arrSheetImage.clear();
  // The missing connection suppresses just the last-page report. The sheet is still scanned and
  // recorded, "ScanPaperOver" is still posted and no error is raised.
  fake_.m_IsDeviceConnected.store(false);
  model.setSheets(KRScanSimplexSheets(1));
  runJob();
  EXPECT_EQ(names_,
            (QStringList{"StatusScanning", "Scan Start and Load Paper", "StatusImageHandling", "ScanPaperOver"}));
  EXPECT_TRUE(fake_.callsOf("scanComplete2mavlorin").empty());
  EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
  EXPECT_EQ(fake_.m_arrSheetImage.count(), 1u);
}

TEST_F(ScanPapersTest, DuplexSheetsKeepTheirFacesApartAndTheSheetIndexFollowsTheMultiFeedStart) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  auto sheets = KRScanSimplexSheets(2);
  // The back has other bytes and another length than the front (3000 against 4096), so swapped
  // faces, or one face's size used for the other, would show in the comparisons below.
  for (int i = 0; i < 2; ++i) sheets[static_cast<size_t>(i)].back = KRScanFaceBytes(i, true, 3000);
  model.setSheets(sheets);
  model.GetScanSettings().SCAN_FACE = 3;
  // A multi-feed rescan: two earlier sheets exist, the rescanned one sits at index 1.
  fake_.m_DFCKStartIndex = 1;
  fake_.m_DFCKScanCount = 1;
  fake_.m_arrSheetImage.append(new KR_SHEET_IMG());
  fake_.m_arrSheetImage.append(new KR_SHEET_IMG());
  Pages pages;
  // Filled on the transfer thread and read here without a lock. That works because the scan thread
  // joins the transfer thread before it ends, and runJob() waits for the scan thread.
  std::vector<bool> duplex;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) {
    duplex.push_back(p->bDuplex);
    return pages.take(model, p, first);
  };
  runJob();

  const auto seen = pages.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[static_cast<size_t>(i)].front, KRScanFaceBytes(i));
    EXPECT_EQ(seen[static_cast<size_t>(i)].back, KRScanFaceBytes(i, true, 3000));
  }
  EXPECT_EQ(duplex, (std::vector<bool>{true, true}));
  // Two sheets with two faces make four files, since a front and its back are written separately.
  EXPECT_EQ(KRScanPageFiles().size(), 4u);
  // Both pages went in from index 1 on; the earlier sheet there moved back.
  ASSERT_EQ(fake_.m_arrSheetImage.count(), 4u);
  for (long i : {1L, 2L}) {
    const KR_SHEET_IMG* s = fake_.m_arrSheetImage.at(i);
    EXPECT_EQ(s->siDFCKStatus, kKRSheetRescan) << i;
    EXPECT_EQ(s->siDFCKScanCount, 1) << i;
    // The array index is one ahead of the sheet number: the rescan began at index 1, so sheet 0 is
    // at 1 and sheet 1 at 2. The two insertions moved the record that was at index 1 to index 3,
    // where its empty front path identifies it.
    EXPECT_EQ(readBytes(s->urlPageBack), KRScanFaceBytes(static_cast<int>(i) - 1, true, 3000)) << i;
  }
  EXPECT_TRUE(fake_.m_arrSheetImage.at(3)->urlPageFront.empty()) << "an earlier sheet was pushed back";
}

TEST_F(ScanPapersTest, TheQueueHoldsAHundredRecordsAndTheNextAppendWaitsForTheImageStep) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  // More sheets than the queue has room for, so the scan thread must block while the first page is
  // held. The 30 beyond the limit also show that feeding resumes once room appears.
  model.setSheets(KRScanSimplexSheets(130));
  KRScanGate gate;
  Pages pages;
  holdFirstPageAt(gate, model, pages);
  ASSERT_EQ(model.Start(), 0);
  // Page 101 has been read and written and waits for room.
  ASSERT_TRUE(eventually([&] { return model.queueLength() == 100 && model.sheetsRead() == 101; }));
  // Reaching the numbers once does not prove that the scan thread is blocked, so they are checked
  // again after a pause. The page held in the image step still counts in the queue: records 1 to
  // 100 fill it, and sheet 101 is read but has no record yet.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(model.queueLength(), 100u);
  EXPECT_EQ(model.sheetsRead(), 101);
  EXPECT_EQ(pages.count(), 0u);
  gate.open();
  waitForJob();
  EXPECT_EQ(pages.count(), 130u);
  EXPECT_EQ(fake_.callsOf("scanComplete2mavlorin").size(), 1u);
  EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
}

TEST_F(ScanPapersTest, AQueueThatStaysFullEndsTheJobAtTheWaitLimit) {
  // Replaces the 20 s that SetUp chose, and must come before Start() so the job runs with it. It
  // is far shorter than the gate's own 20 s limit, so the scan thread gives up while the first
  // page is still held. TearDown sets the limit back to 0.
  KRDevCtlSetWaitLimitMsForTest(400);
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(110));
  KRScanGate gate;
  Pages pages;
  holdFirstPageAt(gate, model, pages);
  ASSERT_EQ(model.Start(), 0);
  // The scan thread gave up waiting for room and ends the scan on the scanner.
  ASSERT_TRUE(eventually([&] { return model.countOf("DoClearDeviceDataBuf") > 0; }));
  EXPECT_EQ(model.sheetsRead(), 101);
  // Opened only after the scanner side was ended. Opening it earlier would make room in the queue,
  // and the wait would end normally instead of at its limit.
  gate.open();
  waitForJob();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrNoProgress});
  // Sheet 101 was read, but its record found no room, so it does not reach the image step. The 100
  // records already queued are still worked through after the error.
  EXPECT_EQ(pages.count(), 100u) << "the queued pages are still processed";
  EXPECT_EQ(model.callsOf("DoClearDeviceDataBuf")[0].args, std::vector<long>{1});
  EXPECT_TRUE(fake_.callsOf("scanComplete2mavlorin").empty());
}

TEST_F(ScanPapersTest, AHolderOfTheScanMutexPausesFeedingUntilItLetsGo) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(3));
  // As the PDF writer does while its PDF is very large.
  ASSERT_EQ(KRDevCtl::WaitForImageProcessArray(model.GetScanThreadMutex(), 10, -1), 0);
  // The main thread holds the scan mutex from before the start. The scan thread gets as far as
  // DoStartScan and then has to wait for the mutex before it can read the sheet, so no
  // DoGetImageData call may appear during the pause.
  ASSERT_EQ(model.Start(), 0);
  ASSERT_TRUE(eventually([&] { return model.countOf("DoStartScan") == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(model.countOf("DoGetImageData"), 0u);
  // The thread that locked a pthread mutex must also unlock it. Here both happen on the test's
  // main thread.
  pthread_mutex_unlock(model.GetScanThreadMutex());
  waitForJob();
  EXPECT_EQ(model.sheetsRead(), 3);
  EXPECT_EQ(fake_.callsOf("scanComplete2mavlorin").size(), 1u);
}

TEST_F(ScanPapersTest, AScanMutexHeldPastTheWaitLimitEndsTheJob) {
  KRDevCtlSetWaitLimitMsForTest(300);
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(2));
  ASSERT_EQ(KRDevCtl::WaitForImageProcessArray(model.GetScanThreadMutex(), 10, -1), 0);
  // The mutex stays locked for the whole job and is released after it, so the job can end only by
  // its own 300 ms limit. A sheet read would mean that the scan thread had not waited for the
  // mutex.
  runJob();
  pthread_mutex_unlock(model.GetScanThreadMutex());
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrNoProgress});
  EXPECT_EQ(model.sheetsRead(), 0);
}

// ----- page-file failures --------------------------------------------------------------

std::atomic<int> gWrites{0};
// The replaced open and write are plain function pointers and cannot capture anything, so their
// settings are globals. They are atomic because the test's main thread sets them and the job's
// thread reads them.
std::atomic<int> gFailFrom{0};
std::atomic<int> gFailErrno{0};
std::atomic<bool> gFailOpen{false};

// In open mode gWrites counts the page files already written, as seamWrite adds one for each
// write. With gFailFrom 2, the opens seen at counts 0 and 1 go to the real call, and the one at
// count 2 fails.
int seamOpen(const char* path, int flags, unsigned mode) {
  if (gFailOpen.load() && gWrites.load() >= gFailFrom.load()) {
    gWrites.fetch_add(1);
    // Set last, directly before the return, so that no call in between can change it. errno
    // belongs to the calling thread, so the page writer sees the value when it handles the -1.
    errno = gFailErrno.load();
    return -1;
  }
  return ::open(path, flags, mode);
}
// In write mode the count before this call decides: with gFailFrom 1 the first write sees 0 and
// passes, and the second sees 1 and fails. Both modes equate a page file with one write call, so a
// writer that split a page into several writes would shift the failing index.
ssize_t seamWrite(int fd, const void* buf, size_t count) {
  if (!gFailOpen.load() && gWrites.fetch_add(1) >= gFailFrom.load()) {
    errno = gFailErrno.load();
    return -1;
  }
  if (gFailOpen.load()) gWrites.fetch_add(1);
  return ::write(fd, buf, count);
}
const kr::tempfile::KRTempFileIo kSeamIo{seamOpen, seamWrite};

struct WriteFailureCase {
  const char* name;
  int err;             // errno of the failing call (0: the model hands over no front data)
  bool atOpen;         // the file cannot be made, rather than written
  int failFrom;        // index of the first failing page file (0: the first)
  unsigned long code;  // what the job ends with
};

class ScanPapersWriteFailure : public KRScanThreadFixture, public ::testing::WithParamInterface<WriteFailureCase> {
 protected:
  void TearDown() override {
    // The replacement is not tied to the fixture object and would carry over into later tests. It
    // is removed before the base class's TearDown waits for the job and takes the rest down.
    kr::tempfile::setIoForTesting(nullptr);
    KRScanThreadFixture::TearDown();
  }
};

TEST_P(ScanPapersWriteFailure, EndsTheJobWithTheWritersCodeOrTheTempFileCode) {
  const WriteFailureCase c = GetParam();
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  auto sheets = KRScanSimplexSheets(4);
  // The case without an errno needs no replaced file calls: the failing sheet simply has no front
  // data, and the other sheets go to disk in the usual way.
  if (c.err == 0) sheets[static_cast<size_t>(c.failFrom)].front.clear();
  model.setSheets(sheets);
  Pages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) { return pages.take(model, p, first); };
  // The counter and the settings must be in place before the hook is installed and the job starts.
  // A count left by the previous case would make the first page fail too early.
  gWrites = 0;
  gFailFrom = c.failFrom;
  gFailErrno = c.err;
  gFailOpen = c.atOpen;
  if (c.err != 0) kr::tempfile::setIoForTesting(&kSeamIo);
  runJob();
  kr::tempfile::setIoForTesting(nullptr);

  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{c.code});
  EXPECT_TRUE(fake_.callsOf("scanComplete2mavlorin").empty());
  // Only the pages written before the failure reach the queue and the sheet array.
  EXPECT_EQ(pages.count(), static_cast<size_t>(c.failFrom));
  EXPECT_EQ(fake_.m_arrSheetImage.count(), static_cast<size_t>(c.failFrom));
  // A failed write comes after the file was created, so this also requires that the incomplete
  // file is removed. With failFrom 1, two sheets are read but one file, one sheet record and one
  // processed page remain.
  EXPECT_EQ(KRScanPageFiles().size(), static_cast<size_t>(c.failFrom)) << "no partial page file";
  const auto clears = model.callsOf("DoClearDeviceDataBuf");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].args, std::vector<long>{1});
  EXPECT_EQ(model.sheetsRead(), c.failFrom + 1) << "feeding stops at the failed page";
}

// The rows pair the failing call and its errno with the expected code. ENOSPC and EIO on a write
// give 38, and EACCES on opening gives 152. EMFILE, ENAMETOOLONG and a page without front data
// give the general temp-file code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPapersWriteFailure,
    ::testing::Values(WriteFailureCase{"DiskFull", ENOSPC, false, 0, 38},
                      WriteFailureCase{"InputOutput", EIO, false, 1, 38},
                      WriteFailureCase{"AccessDenied", EACCES, true, 0, 152},
                      WriteFailureCase{"AccessDeniedLater", EACCES, true, 2, 152},
                      WriteFailureCase{"TooManyFiles", EMFILE, true, 1, kKRDevErrWriteTempFile},
                      WriteFailureCase{"NameTooLong", ENAMETOOLONG, true, 0, kKRDevErrWriteTempFile},
                      WriteFailureCase{"NoFrontData", 0, false, 1, kKRDevErrWriteTempFile}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& i) { return std::string(i.param.name); });

// ----- scanner conditions ----------------------------------------------------------------

struct ConditionCase {
  const char* name;
  // Counted from 0. The sheets before the failing one are read normally, so sheetsRead() must
  // equal this number at the end.
  int failingSheet;        // the sheet whose load fails with the code
  unsigned long raw;       // the scanner's code
  unsigned long reported;  // what the job reports
};

class ScanPapersCondition : public KRScanThreadFixture, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ScanPapersCondition, ALoadFailureIsReportedOnce) {
  const ConditionCase c = GetParam();
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  auto sheets = KRScanSimplexSheets(3);
  sheets[static_cast<size_t>(c.failingSheet)].loadResult = static_cast<int>(c.raw);
  model.setSheets(sheets);
  runJob();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{c.reported});
  EXPECT_TRUE(fake_.callsOf("scanComplete2mavlorin").empty());
  EXPECT_EQ(model.sheetsRead(), c.failingSheet);
  EXPECT_TRUE(model.callsOf("DoClearDeviceDataBuf").back().args == std::vector<long>{1});
  // The epilogue runs for every ending: the scan-over code comes last.
  ASSERT_FALSE(names_.isEmpty());
  EXPECT_EQ(names_.back(), "ScanPaperOver");
}

// An open cover is reported under its own code when the first sheet cannot be loaded, but as
// kKRDevErrCoverOpenedInJob once a sheet has been read. A paper jam keeps its code even on the
// third sheet.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPapersCondition,
    ::testing::Values(ConditionCase{"CoverOpenOnSheet1", 0, kKRDevErrCoverOpen, kKRDevErrCoverOpen},
                      ConditionCase{"CoverOpenOnSheet2", 1, kKRDevErrCoverOpen, kKRDevErrCoverOpenedInJob},
                      ConditionCase{"PaperJamOnSheet3", 2, kKRDevErrPaperJam, kKRDevErrPaperJam}),
    [](const ::testing::TestParamInfo<ConditionCase>& i) { return std::string(i.param.name); });

// The edition's load of the next sheet, or the start of its scan, fails
// after the sheet just read has left the scanner (the end of its page
// confirmed; a scanner unplugged between two sheets): that page is still
// written, recorded and processed before the job ends with the error; without
// the confirmation it is dropped.
struct ConfirmedPageEndCase {
  const char* name;
  // Counted from 0 and at most 1 here, because the test uses three sheets and sets the failure on
  // the sheet after this one.
  int lastReadSheet;  // the load (or scan start) after this sheet fails
  bool confirmed;
  // One more than lastReadSheet when the page end is confirmed, otherwise equal to it. In
  // "SecondPageDropped" two sheets are read, but only page 0 reaches the image step.
  size_t pages;       // pages that reach the image step
  bool startFails = false;  // the next sheet loads, its DoStartScan fails
};

class ScanPapersConfirmedPageEnd : public KRScanThreadFixture,
                                   public ::testing::WithParamInterface<ConfirmedPageEndCase> {};

TEST_P(ScanPapersConfirmedPageEnd, KeepsThePageWhoseFollowingSheetFailed) {
  const ConfirmedPageEndCase c = GetParam();
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  auto sheets = KRScanSimplexSheets(3);
  sheets[static_cast<size_t>(c.lastReadSheet)].pageEndConfirmedAfter = c.confirmed;
  // The conditional below yields the chosen field itself, so the jam code is stored either as the
  // result of starting the next sheet's scan or as the result of loading it. The other field keeps
  // its value.
  auto& next = sheets[static_cast<size_t>(c.lastReadSheet) + 1];
  (c.startFails ? next.startScanResult : next.loadResult) = static_cast<int>(kKRDevErrPaperJam);
  model.setSheets(sheets);
  Pages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) { return pages.take(model, p, first); };
  runJob();

  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrPaperJam});
  EXPECT_TRUE(fake_.callsOf("scanComplete2mavlorin").empty());
  // Independent of the confirmation, since the last sheet was read in both cases. Whether its page
  // was kept shows in the image step, the sheet array and the page files, which must all agree.
  EXPECT_EQ(model.sheetsRead(), c.lastReadSheet + 1);
  const auto seen = pages.seen();
  ASSERT_EQ(seen.size(), c.pages);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].front, KRScanFaceBytes(static_cast<int>(i))) << i;
  EXPECT_EQ(fake_.m_arrSheetImage.count(), c.pages);
  EXPECT_EQ(KRScanPageFiles().size(), c.pages);
  EXPECT_EQ(model.queueLength(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPapersConfirmedPageEnd,
    ::testing::Values(ConfirmedPageEndCase{"FirstPageKept", 0, true, 1},
                      ConfirmedPageEndCase{"FirstPageDropped", 0, false, 0},
                      ConfirmedPageEndCase{"SecondPageKept", 1, true, 2},
                      ConfirmedPageEndCase{"SecondPageDropped", 1, false, 1},
                      ConfirmedPageEndCase{"FirstPageKeptWhenTheNextScanCannotStart", 0, true, 1, true},
                      ConfirmedPageEndCase{"SecondPageKeptWhenTheNextScanCannotStart", 1, true, 2, true},
                      ConfirmedPageEndCase{"SecondPageDroppedWhenTheNextScanCannotStartUnconfirmed", 1, false, 1, true}),
    [](const ::testing::TestParamInfo<ConfirmedPageEndCase>& i) { return std::string(i.param.name); });

TEST_F(ScanPapersTest, APreparationFailureIsTurnedAndReportedWithoutFeeding) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(2));
  model.setResult("DoTryLampOn", static_cast<int>(kKRDevErrNotGoodStatus));
  // Turns one code into another and passes the rest through. The error reported must be the turned
  // code, which shows that a preparation failure goes through this step before it is reported.
  model.checkReturnError = [](unsigned long code) {
    return code == kKRDevErrNotGoodStatus ? static_cast<int>(kKRDevErrReservationConflict) : static_cast<int>(code);
  };
  runJob();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrReservationConflict});
  EXPECT_EQ(model.countOf("DoLoadPaperEx"), 0u);
  // The job fails before the first status is posted, so even "ScanPaperOver" is missing, unlike a
  // load failure, which ends with it.
  EXPECT_TRUE(names_.isEmpty());
  ASSERT_EQ(driver_.LockDevice(), 0);
  driver_.UnlockDevice();
}

// ----- double feed -------------------------------------------------------------------------

struct DoubleFeedCase {
  const char* name;
  uint8_t mixedPaperSize;
  bool carrierSheet;
  // Also selects the branch of checks at the end of the test, so a row that stops the job must
  // give a non-zero code.
  unsigned long reported;   // 0: the job goes on to its end
  int32_t firstSheetKind;
};

class ScanPapersDoubleFeed : public KRScanThreadFixture, public ::testing::WithParamInterface<DoubleFeedCase> {};

TEST_P(ScanPapersDoubleFeed, TheDoubleFedPageIsQueuedAndTheSettingDecidesWhetherFeedingGoesOn) {
  const DoubleFeedCase c = GetParam();
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  auto sheets = KRScanSimplexSheets(3);
  sheets[0].doubleFeed = true;
  sheets[0].carrierSheet = c.carrierSheet;
  sheets[0].judgementValue = 7;
  model.setSheets(sheets);
  // Set in every case, although the sheet record is expected to carry the mode just for a carrier
  // sheet. The rows without one must show 0, which proves that the mode is not simply copied from
  // the model.
  model.setCarrierSheetMode(1);
  model.GetScanSettings().MIXEDPAPERSIZE_SUPPORT = c.mixedPaperSize;
  Pages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) { return pages.take(model, p, first); };
  runJob();

  ASSERT_GE(fake_.m_arrSheetImage.count(), 1u);
  const KR_SHEET_IMG* first = fake_.m_arrSheetImage.at(0);
  EXPECT_EQ(first->siDFCKStatus, c.firstSheetKind);
  EXPECT_EQ(first->bCarrierSheet, c.carrierSheet);
  EXPECT_EQ(first->iCarrierSheetMode, c.carrierSheet ? 1 : 0);
  // The scripted value 7 is kept for a carrier sheet. For another sheet the record holds 1, the
  // same value as for an ordinary page.
  EXPECT_EQ(first->iJudgementValue, c.carrierSheet ? 7 : 1);
  if (c.reported != 0) {
    EXPECT_EQ(scanErrors(), std::vector<unsigned long>{c.reported});
    EXPECT_EQ(model.countOf("DoStartScan"), 1u) << "no further sheet is started";
    EXPECT_EQ(fake_.m_arrSheetImage.count(), 1u);
    EXPECT_EQ(pages.count(), 1u) << "the double-fed page is queued";
  } else {
    EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
    EXPECT_EQ(fake_.callsOf("scanComplete2mavlorin").size(), 1u);
    EXPECT_EQ(fake_.m_arrSheetImage.count(), 3u);
    EXPECT_EQ(pages.count(), 3u);
  }
}

// With setting 2 a double feed stops the job unless the sheet is a carrier sheet, which then
// counts as normal. With setting 1 the job goes on, but the sheet is still marked as a double
// feed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPapersDoubleFeed,
    ::testing::Values(DoubleFeedCase{"MixedSizeStopsTheJob", 2, false, kKRDevErrDoubleFeedCheck, kKRSheetDoubleFeed},
                      DoubleFeedCase{"WithoutMixedSizeGoesOn", 1, false, 0, kKRSheetDoubleFeed},
                      DoubleFeedCase{"CarrierSheetGoesOn", 2, true, 0, kKRSheetNormal}),
    [](const ::testing::TestParamInfo<DoubleFeedCase>& i) { return std::string(i.param.name); });

// A double feed on a model other than the edition's, with mixed paper sizes:
// the first band of the front tells the carrier sheet (which goes on as a
// normal sheet) from a real double feed (which stops the job).
struct LoadingJudgementCase {
  const char* name;
  bool carrierPage;
  int32_t firstSheetKind;
  unsigned long reported;  // 0: the job goes on to its end
};

class ScanPapersLoadingJudgement : public KRScanThreadFixture,
                                   public ::testing::WithParamInterface<LoadingJudgementCase> {};

TEST_P(ScanPapersLoadingJudgement, TheFrontsFirstBandJudgesADoubleFeed) {
  const LoadingJudgementCase c = GetParam();
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers, kKRHardwareTypeNorlai);
  auto sheets = KRScanSimplexSheets(2);
  // The script does not say that this is a carrier sheet, as the edition's test does. The answer
  // has to come from the picture, so real JPEG data is needed here instead of the patterned bytes.
  sheets[0].front = c.carrierPage ? KRCarrierSheetJpeg(640, 1000, 300) : KRDocumentPageJpeg(640, 1000, 300);
  sheets[0].doubleFeed = true;
  model.setSheets(sheets);
  model.setSkipCarrierJudge(false);
  model.GetScanSettings().SCAN_RES_X = 300;
  model.GetScanSettings().SCAN_RES_Y = 300;
  model.GetScanSettings().MIXEDPAPERSIZE_SUPPORT = 2;
  Pages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) { return pages.take(model, p, first); };
  runJob();

  ASSERT_GE(fake_.m_arrSheetImage.count(), 1u);
  const KR_SHEET_IMG* first = fake_.m_arrSheetImage.at(0);
  EXPECT_EQ(first->siDFCKStatus, c.firstSheetKind);
  EXPECT_EQ(first->bCarrierSheet, c.carrierPage);
  if (c.carrierPage) {
    EXPECT_GT(first->iJudgementValue, 1) << "the judgement's value is kept";
  }
  if (c.reported != 0) {
    EXPECT_EQ(scanErrors(), std::vector<unsigned long>{c.reported});
    EXPECT_EQ(pages.count(), 1u);
  } else {
    EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
    EXPECT_EQ(pages.count(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPapersLoadingJudgement,
    ::testing::Values(LoadingJudgementCase{"CarrierSheetGoesOn", true, kKRSheetNormal, 0},
                      LoadingJudgementCase{"DocumentIsADoubleFeed", false, kKRSheetDoubleFeed,
                                           kKRDevErrDoubleFeedCheck}),
    [](const ::testing::TestParamInfo<LoadingJudgementCase>& i) { return std::string(i.param.name); });

// ----- a failing page ----------------------------------------------------------------------

struct PageFailureCase {
  const char* name;
  int result;
  bool removesTheSheet;
};

class ScanPapersPageFailure : public KRScanThreadFixture, public ::testing::WithParamInterface<PageFailureCase> {};

TEST_P(ScanPapersPageFailure, StopsAfterTheCurrentSheetDiscardsTheQueuedPagesAndReportsOnce) {
  const PageFailureCase c = GetParam();
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(10));
  Pages pages;
  // Page 3 fails once pages 4 and 5 are queued behind it; the scan thread
  // finishes sheet 5 only after the failure is known.
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) {
    // Two pages have been taken, so this call is for the third. Its own record is still in the
    // queue while it is processed, so a length of 3 means pages 3, 4 and 5.
    if (pages.count() == 2) {
      eventually([&] { return model.queueLength() >= 3; }, 10s);
      return pages.take(model, p, first, c.result);
    }
    return pages.take(model, p, first);
  };
  // Holds the scan thread after its fifth delay until the transfer thread's error is visible.
  // Without this it might read a sixth sheet first, and the expected count of 5 would depend on
  // timing. The deadline keeps a missing error from hanging the test.
  model.afterScanDelay = [&](int n) {
    if (n == 5) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (model.GetImageThreadError() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    }
  };
  runJob();

  // The cast to 32 bits comes before the widening to unsigned long. A negative int would otherwise
  // be sign-extended where long has 64 bits: -1 would become 0xFFFFFFFFFFFFFFFF instead of
  // 0xFFFFFFFF.
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{static_cast<uint32_t>(c.result)});
  EXPECT_TRUE(fake_.callsOf("scanComplete2mavlorin").empty());
  EXPECT_EQ(pages.count(), 3u) << "pages 4 and 5 were not processed";
  EXPECT_EQ(model.sheetsRead(), 5);
  // The end step belongs to a job whose pages were all processed, so a failing page must leave it
  // out.
  EXPECT_EQ(model.countOf("DoFinishImageProcessing"), 0u);
  EXPECT_EQ(model.queueLength(), 0u) << "the discarded records are gone";
  EXPECT_EQ(KRScanPageFiles().size(), 5u) << "the page files stay for the scan controller";
  const auto removed = fake_.callsOf("removeSheetImageWithIndex");
  if (c.removesTheSheet) {
    ASSERT_EQ(removed.size(), 1u);
    // Index 2 is the third sheet, counted from 0. Five sheets were recorded and one is removed,
    // which leaves 4, while its page file still counts among the five on disk.
    EXPECT_EQ(removed[0].args.value(0).toLongLong(), 2);
    EXPECT_EQ(fake_.m_arrSheetImage.count(), 4u);
  } else {
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(fake_.m_arrSheetImage.count(), 5u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanPapersPageFailure,
                         ::testing::Values(PageFailureCase{"SaveFailure", static_cast<int>(kKRDevErrSaveFace), true},
                                           PageFailureCase{"Result40KeepsTheSheet", 40, false}),
                         [](const ::testing::TestParamInfo<PageFailureCase>& i) { return std::string(i.param.name); });

TEST_F(ScanPapersTest, RecordsLeftInTheQueueAreFreedAtTheNextJobAndTheirFilesStay) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(1));
  // This job also makes the page queue, which does not exist before a model's first job. Without
  // it pageQueue() would give null, and the stale record could not be added below.
  runJob();
  // A record an earlier job could not hand over, with its page file.
  std::filesystem::path stale;
  static const char kBytes[] = "stale page";
  ASSERT_EQ(WriteScanTempFile(kBytes, sizeof kBytes, &stale, "ScanFiles", ".stemp", 2), 0);
  auto* leftover = new KR_SCAN_IMAGE();
  leftover->urlFront = stale;
  leftover->ulFrontSize = sizeof kBytes;
  leftover->pBackData = static_cast<char*>(std::malloc(16));
  // The queue is shared with the transfer thread, so it is changed under the same mutex that
  // queueLength() takes, even though no job is running now.
  pthread_mutex_lock(model.GetImageThreadMutex());
  model.pageQueue()->push_back(leftover);
  pthread_mutex_unlock(model.GetImageThreadMutex());

  Pages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) { return pages.take(model, p, first); };
  model.setSheets(KRScanSimplexSheets(1));
  runJob();
  // The page list was attached after the first job, so a count of 1 is the second job's own page.
  // The comparison of its bytes rules out that the stale record was the one processed.
  ASSERT_EQ(pages.count(), 1u) << "the stale record was not processed";
  EXPECT_EQ(pages.seen()[0].front, KRScanFaceBytes(0));
  EXPECT_TRUE(std::filesystem::exists(stale));
  EXPECT_EQ(model.queueLength(), 0u);
}

TEST_F(ScanPapersTest, TheImageStepGetsThePageSettings) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(1));
  KR_SCAN_SETTINGS& s = model.GetScanSettings();
  s.SCAN_RES_X = 200;
  s.SCAN_RES_Y = 150;
  s.COLOR_MODE = 2;
  s.MONO_LEVEL = 9;
  s.BLANK_SKIP = 2;  // only 1 switches the skip on
  s.INCLINATION_ADJUST = 3;
  s.DIRECTION_ADJUST = 0;
  s.COMPRESS_LEVEL = 4;
  KR_IMAGE_PARAMS seen{};
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool) {
    // Copies the struct but not the page data, so its pointer dangles after the free below. The
    // checks may use the plain values and the size, but not the data.
    seen = *p;
    std::free(p->pFrontData);
    p->pFrontData = nullptr;
    return 0;
  };
  runJob();
  EXPECT_FALSE(seen.bDuplex);
  EXPECT_EQ(seen.usResX, 200);
  EXPECT_EQ(seen.usResY, 150);
  // Comes from the scripted sheet's info, whose third value is 1000 plus the sheet number, here
  // 1000 + 0.
  EXPECT_EQ(seen.ulImageData, 1000u);
  EXPECT_EQ(seen.ucColorMode, 2);
  EXPECT_EQ(seen.ucMonoLevel, 9);
  EXPECT_FALSE(seen.bBlankSkip);
  EXPECT_TRUE(seen.bInclinationAdjust);
  EXPECT_FALSE(seen.bDirectionAdjust);
  EXPECT_EQ(seen.ucCompressLevel, 4);
  EXPECT_EQ(seen.ulFrontSize, KRScanFaceBytes(0).size());
}

TEST_F(ScanPapersTest, APatchedPageHeightReachesThePageFile) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  // A minimal baseline frame header: SOI, SOF0 with height 0x0100 and width 0x0200.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0x00,
                               0x02, 0x00, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
  auto sheets = KRScanSimplexSheets(1);
  sheets[0].front = jpeg;
  // 0x00010234 cut to 16 bits is 0x0234. JPEG stores the high byte first, and the height is at
  // bytes 7 and 8 of this header, so 01 00 there must become 02 34. The file's length must not
  // change.
  sheets[0].info = {0, 0, 0x00010234};  // only the low 16 bits are written
  model.setSheets(sheets);
  model.setPatchJPEGHeight(true);
  runJob();
  const auto files = KRScanPageFiles();
  ASSERT_EQ(files.size(), 1u);
  const auto bytes = readBytes(files[0]);
  ASSERT_EQ(bytes.size(), jpeg.size());
  EXPECT_EQ(bytes[7], 0x02);
  EXPECT_EQ(bytes[8], 0x34);
}

// ----- WaitForImageProcessArray ----------------------------------------------------------------

TEST(WaitForImageProcessArray, NullMutexAndZeroTimeout) {
  EXPECT_EQ(static_cast<uint32_t>(KRDevCtl::WaitForImageProcessArray(nullptr, 10, -1)), kKRDevErrGeneral);
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  // A time-out of 0 makes no attempt, even on a free mutex.
  EXPECT_EQ(KRDevCtl::WaitForImageProcessArray(&m, 10, 0), 32);
  // trylock succeeds only on a free mutex, so this proves that the call before it left the mutex
  // alone. It also locks it, hence the unlock that follows.
  ASSERT_EQ(pthread_mutex_trylock(&m), 0) << "the mutex was taken";
  pthread_mutex_unlock(&m);
  EXPECT_EQ(KRDevCtl::WaitForImageProcessArray(&m, 10, 50), 0);
  // A held mutex refuses trylock even to the thread that holds it, so a non-zero result confirms
  // that the wait returned with the lock. The caller must then unlock it, and must do so before
  // the mutex is destroyed.
  EXPECT_NE(pthread_mutex_trylock(&m), 0) << "returned 0 without holding the mutex";
  pthread_mutex_unlock(&m);
  pthread_mutex_destroy(&m);
}

struct WaitCase {
  const char* name;
  long sleepMicros;
  // Negative means no limit, and 0 means that no attempt is made.
  long timeoutMs;
  int holdMs;        // the other thread lets go after this long
  int expected;
  int atLeastMs;     // the call took at least this long
};

class WaitForImageProcessArrayHeld : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitForImageProcessArrayHeld, WaitsForAHeldMutexWithinItsTimeOut) {
  const WaitCase c = GetParam();
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  // The gates fix the order: the holder owns the mutex before the clock starts, and its holding
  // time begins after that. Otherwise the call could find the mutex free at once, or the lower
  // bound on the time could fail by chance.
  KRScanGate taken, go, letGo;
  // The holding time counts from `start`, so the call cannot see the mutex
  // free sooner than holdMs after it.
  std::thread holder([&] {
    pthread_mutex_lock(&m);
    taken.open();
    go.wait();
    letGo.wait(std::chrono::milliseconds(c.holdMs));
    pthread_mutex_unlock(&m);
  });
  ASSERT_TRUE(taken.wait());
  const auto start = std::chrono::steady_clock::now();
  go.open();
  const int rc = KRDevCtl::WaitForImageProcessArray(&m, c.sleepMicros, c.timeoutMs);
  const auto took = std::chrono::steady_clock::now() - start;
  // Ends the holder's timed wait early when the call has already returned. In "TimesOut" the
  // holder would otherwise keep the mutex for 5000 ms, although the call gives up after about 60.
  letGo.open();
  holder.join();
  EXPECT_EQ(rc, c.expected);
  EXPECT_GE(took, std::chrono::milliseconds(c.atLeastMs));
  // The mutex belongs to this thread only when the call returned 0. After a time-out there is
  // nothing to unlock, and the join above makes sure the holder has let go before the mutex is
  // destroyed.
  if (rc == 0) pthread_mutex_unlock(&m);
  pthread_mutex_destroy(&m);
}

// In the last row the mutex is freed after 10 ms, but the first attempt has failed by then and the
// next comes about 100 ms later. The lower bound of 95 leaves a little room for timing and still
// rules out a retry without a pause.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForImageProcessArrayHeld,
    ::testing::Values(WaitCase{"TimesOut", 1000, 60, 5000, 32, 60},
                      WaitCase{"NoLimitWaitsForTheOwner", 1000, -1, 200, 0, 200},
                      WaitCase{"TakesItWhenFreedInTime", 1000, 2000, 100, 0, 100},
                      // A sleep of 0 means 100 ms between attempts.
                      WaitCase{"ZeroSleepMeansATenthOfASecond", 0, -1, 10, 0, 95}),
    [](const ::testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kr::test
