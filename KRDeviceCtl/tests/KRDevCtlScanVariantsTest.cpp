// The scan-thread variants: the network model's scan thread
// (ScanPapers_YumboWifi) and the in-memory pair (ScanPapers_Exclusive,
// XferImage_Exclusive), with the scripted model, the recording scan controller
// and the real monitor bridge.
#include <gtest/gtest.h>

#include "KRDevCtlScanTestSupport.h"
#include "KRDevErrorCodes.h"

namespace kr::test {
namespace {

// Greedy subsequence match: `at` moves on only when the next wanted name turns up, so other calls
// in between are ignored. With calls {A, B, C}, the names {A, C} take `at` from 0 to 1 at A and to
// 2 at C, which gives true; {C, A} stops at 1. A name listed twice needs two separate calls, and
// an empty list matches trivially.
bool inOrder(const std::vector<std::string>& all, const std::vector<std::string>& names) {
  size_t at = 0;
  for (const auto& n : all)
    if (at < names.size() && n == names[at]) ++at;
  return at == names.size();
}

// The image step of these tests: keeps each page's front bytes, frees the buffers.
class FrontPages {
 public:
  // Takes ownership of both page buffers: the front bytes are copied before the frees, and the
  // pointers are nulled so that a later free of the same record does nothing. A page without front
  // data is still recorded, as an empty vector, so seen().size() counts pages. `result` is handed
  // back unchanged, which lets a test script a failing image step.
  int take(KR_IMAGE_PARAMS* p, int result = 0) {
    std::vector<uint8_t> front;
    if (p->pFrontData) front.assign(p->pFrontData, p->pFrontData + p->ulFrontSize);
    std::free(p->pFrontData);
    std::free(p->pBackData);
    p->pFrontData = p->pBackData = nullptr;
    std::lock_guard<std::mutex> lock(m_);
    seen_.push_back(std::move(front));
    return result;
  }
  // Returns a copy made under the lock, so the caller can compare it while further pages are being
  // added.
  std::vector<std::vector<uint8_t>> seen() const {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }

 private:
  // Mutable because the const seen() has to lock it too.
  mutable std::mutex m_;
  std::vector<std::vector<uint8_t>> seen_;
};

// ----- the network model ---------------------------------------------------------------

class ScanPapersYumboWifiTest : public KRScanThreadFixture {
 protected:
  KRScanTestModel& makeNetworkModel() {
    KRScanTestModel& m = makeModel(&KRDevCtl::ScanPapers_YumboWifi);
    m.SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
    return m;
  }
};

TEST_F(ScanPapersYumboWifiTest, AJobRunsUnderTheNetworkLockAndEndsWithTheVariantsLastPageCall) {
  KRScanTestModel& model = makeNetworkModel();
  model.setSheets(KRScanSimplexSheets(1));
  FrontPages pages;
  std::atomic<bool> lockedDuringJob{false};
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool) {
    // Sampled inside the page callback, because the job has released the lock again by the time
    // runJob() returns.
    lockedDuringJob.store(model.networkLocked());
    return pages.take(p);
  };
  // The transport's device lock stays free: the network job does not use it.
  std::atomic<int> transportLock{-1};
  // The initial -1 means the hook never ran, so the later check for 0 proves both that it ran and
  // that the lock was free. The hook unlocks only what it managed to lock.
  model.afterFinishImageProcessing = [&] {
    transportLock.store(driver_.LockDevice());
    if (transportLock.load() == 0) driver_.UnlockDevice();
  };
  runJob();

  EXPECT_TRUE(lockedDuringJob.load());
  EXPECT_EQ(transportLock.load(), 0);
  EXPECT_FALSE(model.networkLocked());
  // DoClearDeviceDataBuf is listed twice on purpose: one call has to come before the batch and
  // another after the paper load, ahead of closing the connection and releasing the lock.
  EXPECT_TRUE(inOrder(model.callNames(),
                      {"LockDeviceWifi", "DoClearDeviceDataBuf", "DoCheckScanReady", "DoCheckQTThreadSafe", "DoBatch",
                       "DoStartScan", "DoGetImageData", "DoAdjustmentAfterPageScan", "DoLoadPaperExWifi",
                       "DoClearDeviceDataBuf", "CloseConnection", "UnlockDeviceWifi"}));
  const auto clears = model.callsOf("DoClearDeviceDataBuf");
  ASSERT_EQ(clears.size(), 2u);
  EXPECT_EQ(clears[0].args, std::vector<long>{1}) << "a stale scan is ended first";
  // A final argument of 0 goes with a normal end; the cover-open cases below expect 1 in the same
  // place.
  EXPECT_EQ(clears[1].args, std::vector<long>{0});
  ASSERT_EQ(model.callsOf("DoBatch").size(), 1u);
  EXPECT_EQ(model.callsOf("DoBatch")[0].args.at(0), 1);
  // The counts are unsigned, so a zero sum means neither call was made.
  EXPECT_EQ(model.countOf("DoLoadPaper") + model.countOf("DoLoadPaperEx"), 0u);

  EXPECT_EQ(pages.seen(), std::vector<std::vector<uint8_t>>{KRScanFaceBytes(0)});
  // Asserted rather than expected, so that at(0) below is not reached with an empty list.
  ASSERT_EQ(fake_.m_arrSheetImage.count(), 1u);
  EXPECT_EQ(fake_.m_arrSheetImage.at(0)->siDFCKStatus, kKRSheetNormal);
  EXPECT_EQ(KRScanPageFiles().size(), 1u);
  const auto last = fake_.callsOf("scanComplete");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].args, (QVariantList{false, true}));
  EXPECT_TRUE(fake_.callsOf("scanComplete2mavlorin").empty());
  EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
  EXPECT_EQ(names_, (QStringList{"StatusScanning", "Scan Start and Load Paper", "ScanPaperOver"}));
}

TEST_F(ScanPapersYumboWifiTest, NoPaperAtTheNextSheetsStartEndsTheJobNormallyWithTheCurrentPage) {
  KRScanTestModel& model = makeNetworkModel();
  auto sheets = KRScanSimplexSheets(3);
  // Index 1 is the second sheet: the first is read and delivered, and the third is never started,
  // hence sheetsRead() of 1 below.
  sheets[1].startScanResult = static_cast<int>(kKRDevErrNoPaper);
  model.setSheets(sheets);
  FrontPages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool) { return pages.take(p); };
  runJob();
  EXPECT_EQ(pages.seen(), std::vector<std::vector<uint8_t>>{KRScanFaceBytes(0)});
  EXPECT_EQ(model.sheetsRead(), 1);
  EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
  EXPECT_EQ(fake_.callsOf("scanComplete").size(), 1u);
  EXPECT_EQ(model.callsOf("DoClearDeviceDataBuf").back().args, std::vector<long>{0});
}

// The scanner answers the next sheet's start with a check condition; the
// model's error check turns it into "no paper" from the sense data, comparing
// the whole code as the family's check does.
TEST_F(ScanPapersYumboWifiTest, NoPaperFoundByTheModelsErrorCheckEndsTheJobNormally) {
  KRScanTestModel& model = makeNetworkModel();
  auto sheets = KRScanSimplexSheets(3);
  sheets[1].startScanResult = static_cast<int>(kKRDevErrNotGoodStatus);
  model.setSheets(sheets);
  std::vector<unsigned long> checked;
  std::mutex checkedMutex;
  // The hook runs during the job, so the list has its own mutex, held just for the push. Only the
  // one status is translated; other codes pass through unchanged.
  model.checkReturnError = [&](unsigned long code) {
    {
      std::lock_guard<std::mutex> lock(checkedMutex);
      checked.push_back(code);
    }
    return code == kKRDevErrNotGoodStatus ? static_cast<int>(kKRDevErrNoPaper) : static_cast<int>(code);
  };
  FrontPages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool) { return pages.take(p); };
  runJob();
  EXPECT_EQ(pages.seen(), std::vector<std::vector<uint8_t>>{KRScanFaceBytes(0)});
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{});
  EXPECT_EQ(fake_.callsOf("scanComplete").size(), 1u);
  std::lock_guard<std::mutex> lock(checkedMutex);
  EXPECT_NE(std::find(checked.begin(), checked.end(), static_cast<unsigned long>(kKRDevErrNotGoodStatus)),
            checked.end());
  // An error code with its top bit set is negative as an int. Converted straight to a 64-bit
  // unsigned long it would be sign-extended, for example 0xD0020005 to 0xFFFFFFFFD0020005, and the
  // hook's whole-code comparison would no longer match.
  for (unsigned long code : checked) EXPECT_LE(code, 0xFFFFFFFFul) << "a widened 32-bit code";
}

TEST_F(ScanPapersYumboWifiTest, AFailedStartOfTheJobClosesTheConnectionAndReportsTheCode) {
  KRScanTestModel& model = makeNetworkModel();
  model.setSheets(KRScanSimplexSheets(2));
  model.setResult("DoBatch", static_cast<int>(kKRDevErrSendCommand));
  runJob();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrSendCommand});
  EXPECT_EQ(model.countOf("DoStartScan"), 0u);
  // DoBatch fails with the lock already held and the connection in use, so both still have to be
  // given up, the connection first.
  EXPECT_TRUE(inOrder(model.callNames(), {"DoBatch", "CloseConnection", "UnlockDeviceWifi"}));
  EXPECT_FALSE(model.networkLocked());
  // The failure comes before the first notification, so not even "StatusScanning" is recorded.
  EXPECT_TRUE(names_.isEmpty());
}

TEST_F(ScanPapersYumboWifiTest, ABusyNetworkLockEndsTheJobAtTheWaitLimit) {
  // Must be set before the job runs; it bounds how long runJob() waits for the lock that this test
  // itself holds until the job is over.
  KRDevCtlSetWaitLimitMsForTest(200);
  KRScanTestModel& model = makeNetworkModel();
  model.setSheets(KRScanSimplexSheets(1));
  ASSERT_EQ(model.LockDevice(), 0);  // another user of the network scanner
  runJob();
  model.UnlockDevice();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrLockBusy});
  EXPECT_EQ(model.countOf("DoStartScan"), 0u);
  EXPECT_EQ(model.countOf("CloseConnection"), 0u) << "the connection belongs to the lock's holder";
}

// One cover-open case. `sheet` is zero-based, so it also equals the number of sheets read before
// the failing start; `name` becomes the suffix of the generated test's name.
struct NetworkCoverCase {
  const char* name;
  int sheet;               // the sheet whose start reports the cover open
  unsigned long reported;
};

class ScanPapersYumboWifiCover : public ScanPapersYumboWifiTest,
                                 public ::testing::WithParamInterface<NetworkCoverCase> {};

TEST_P(ScanPapersYumboWifiCover, CoverOpenIsTheFirstStartsCodeOnlyOnTheFirstSheet) {
  const NetworkCoverCase c = GetParam();
  KRScanTestModel& model = makeNetworkModel();
  auto sheets = KRScanSimplexSheets(3);
  sheets[static_cast<size_t>(c.sheet)].startScanResult = static_cast<int>(kKRDevErrCoverOpen);
  model.setSheets(sheets);
  runJob();
  // Both cases script the same code, kKRDevErrCoverOpen; only the position of the sheet changes
  // what is reported.
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{c.reported});
  EXPECT_EQ(model.sheetsRead(), c.sheet);
  EXPECT_EQ(model.callsOf("DoClearDeviceDataBuf").back().args, std::vector<long>{1});
  EXPECT_TRUE(inOrder(model.callNames(), {"CloseConnection", "UnlockDeviceWifi"}));
}

// The names from the generator must be unique and free of spaces or punctuation, as GoogleTest
// requires for parameterised tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPapersYumboWifiCover,
    ::testing::Values(NetworkCoverCase{"FirstSheet", 0, kKRDevErrCoverOpen},
                      NetworkCoverCase{"SecondSheet", 1, kKRDevErrCoverOpenedInJob}),
    [](const ::testing::TestParamInfo<NetworkCoverCase>& i) { return std::string(i.param.name); });

TEST_F(ScanPapersYumboWifiTest, AMixedSizeDoubleFeedStopsFeedingAfterQueueingThePage) {
  KRScanTestModel& model = makeNetworkModel();
  auto sheets = KRScanSimplexSheets(3);
  sheets[0].doubleFeed = true;
  model.setSheets(sheets);
  model.GetScanSettings().MIXEDPAPERSIZE_SUPPORT = 2;
  FrontPages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool) { return pages.take(p); };
  runJob();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrDoubleFeedCheck});
  // Three sheets are scripted but only one is started, while the double-fed page itself still gets
  // its sheet record and reaches the image step.
  EXPECT_EQ(model.countOf("DoStartScan"), 1u);
  ASSERT_EQ(fake_.m_arrSheetImage.count(), 1u);
  EXPECT_EQ(fake_.m_arrSheetImage.at(0)->siDFCKStatus, kKRSheetDoubleFeed);
  EXPECT_EQ(pages.seen().size(), 1u);
}

// ----- the in-memory pair -----------------------------------------------------------------

class ScanPapersExclusiveTest : public KRScanThreadFixture {};

TEST_F(ScanPapersExclusiveTest, PagesGoOneAtATimeAsDataWithoutPageFilesOrSheetRecords) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers_Exclusive, 22);
  model.setSheets(KRScanSimplexSheets(3));
  fake_.m_IsDeviceConnected.store(false);  // the in-memory pair reports without asking
  FrontPages pages;
  std::vector<size_t> queued;
  std::vector<bool> firstPages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) {
    // Read before take(), while the current page's record is still queued. A value of 1 each time
    // means no second page was waiting behind it.
    queued.push_back(model.pageRecordsQueued());
    firstPages.push_back(first);
    return pages.take(p);
  };
  runJob();

  EXPECT_EQ(pages.seen(), (std::vector<std::vector<uint8_t>>{KRScanFaceBytes(0), KRScanFaceBytes(1), KRScanFaceBytes(2)}));
  EXPECT_EQ(queued, (std::vector<size_t>{1, 1, 1}));
  EXPECT_EQ(firstPages, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(KRScanPageFiles().empty());
  EXPECT_EQ(fake_.m_arrSheetImage.count(), 0u);
  EXPECT_EQ(model.countOf("DoFinishImageProcessing"), 1u);
  // Three sheets need four loads: the last one finds the hopper empty and ends the job.
  EXPECT_EQ(model.countOf("DoLoadPaper"), 4u);
  EXPECT_EQ(model.callsOf("DoClearDeviceDataBuf").back().args, std::vector<long>{0});
  EXPECT_EQ(fake_.callsOf("scanComplete").size(), 1u);
  EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
  EXPECT_FALSE(names_.contains("Scan Start and Load Paper"));
  // value(0) yields an empty string when the list is empty, so a missing notification fails the
  // comparison instead of indexing out of range.
  EXPECT_EQ(names_.value(0), "StatusScanning");
  // Taking the device lock here shows that the finished job gave it back; it is released at once
  // for the teardown.
  ASSERT_EQ(driver_.LockDevice(), 0);
  driver_.UnlockDevice();
}

TEST_F(ScanPapersExclusiveTest, AFailedPageEndsTheJobOnceAndFreesWhatWasQueued) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers_Exclusive, 22);
  model.setSheets(KRScanSimplexSheets(5));
  FrontPages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool) {
    // seen().size() is evaluated before take() adds the current page, so it counts the earlier
    // ones: the first page sees 0 and succeeds, the second sees 1 and fails.
    return pages.take(p, pages.seen().size() == 1 ? static_cast<int>(kKRDevErrSaveFace) : 0);
  };
  runJob();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrSaveFace});
  EXPECT_EQ(pages.seen().size(), 2u);
  // An upper bound, not an exact count, because scanning may already be ahead of the image step
  // when the second page fails.
  EXPECT_LE(model.sheetsRead(), 3);
  EXPECT_EQ(model.callsOf("DoClearDeviceDataBuf").back().args, std::vector<long>{1});
  EXPECT_TRUE(fake_.callsOf("scanComplete").empty());
  EXPECT_EQ(model.queueLength(), 0u);
}

TEST_F(ScanPapersExclusiveTest, AnEmptyHopperEndsTheJobWithoutATransferThread) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers_Exclusive, 22);
  model.setSheets({});
  // With no sheets scripted, the first load already reports the paper end without an error, so the
  // job completes normally before a scan is started or image processing has to be finished.
  model.emptyHopperResult = 0;  // the load succeeds and reports the paper end
  runJob();
  EXPECT_EQ(model.countOf("DoStartScan"), 0u);
  EXPECT_EQ(model.countOf("DoFinishImageProcessing"), 0u);
  EXPECT_EQ(fake_.callsOf("scanComplete").size(), 1u);
  EXPECT_TRUE(fake_.callsOf("occurScanError").empty());
}

}  // namespace
}  // namespace kr::test
