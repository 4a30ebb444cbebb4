// The wait bound of a job counts time without page progress: pages queued and
// taken by the scan and transfer threads, and pages the PDF writer notes with
// NotePageProgress() while it holds the feeder. With the scripted model, the
// recording scan controller and the real monitor bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KRDevCtlScanTestSupport.h"
#include "KRDevErrorCodes.h"

namespace kr::test {
namespace {

using Clock = std::chrono::steady_clock;

// Generous against the 20 ms between the PDF writer's pages: a wait fails a
// moving job only if the writer stalls for a whole second.
constexpr auto kBound = std::chrono::milliseconds(1000);
constexpr auto kPageEvery = std::chrono::milliseconds(20);

// The PDF writer's side: a thread that notes a written page every 20 ms until stopped.
class PDFWriterPages {
 public:
  explicit PDFWriterPages(KRDevCtl& ctl)
      : thread_([this, &ctl] {
          while (!stop_.load()) {
            lastNote_ = Clock::now();  // taken before the note: the stamp is no older
            ctl.NotePageProgress();
            std::this_thread::sleep_for(kPageEvery);
          }
        }) {}
  PDFWriterPages(const PDFWriterPages&) = delete;
  PDFWriterPages& operator=(const PDFWriterPages&) = delete;
  ~PDFWriterPages() { stop(); }

  // Stops the pages; returns the time just before the last one was noted.
  Clock::time_point stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return lastNote_;
  }

 private:
  std::atomic<bool> stop_{false};
  Clock::time_point lastNote_;  // the writer's own until it is joined
  std::thread thread_;
};

// An image step that counts the pages and frees their buffers.
class CountedPages {
 public:
  int take(KR_IMAGE_PARAMS* p) {
    std::free(p->pFrontData);
    std::free(p->pBackData);
    p->pFrontData = p->pBackData = nullptr;
    count_.fetch_add(1);
    return 0;
  }
  int count() const { return count_.load(); }

 private:
  std::atomic<int> count_{0};
};

// What holds a job back, and the waits it puts the scan thread in.
enum class Hold {
  QueueFull,     // ScanPapers: the transfer thread keeps its first page; the scan thread waits for room
  ScanMutex,     // ScanPapers: the PDF writer holds the scan mutex; the scan thread waits for it
  OnePageQueue,  // ScanPapers_Exclusive: the transfer thread keeps its page; the scan thread waits for an empty queue
};

struct HoldCase {
  const char* name;
  Hold hold;
  int sheets;
};

class PageProgress : public KRScanThreadFixture, public ::testing::WithParamInterface<HoldCase> {
 protected:
  void SetUp() override {
    KRScanThreadFixture::SetUp();
    KRDevCtlSetWaitLimitMsForTest(static_cast<uint32_t>(kBound.count()));
  }
  void TearDown() override {
    release();  // a failed test must not leave the job held
    KRScanThreadFixture::TearDown();
  }

  // The case's model and hold, armed but not started.
  KRScanTestModel& arm() {
    const HoldCase c = GetParam();
    KRScanTestModel& model = c.hold == Hold::OnePageQueue ? makeModel(&KRDevCtl::ScanPapers_Exclusive, 22)
                                                          : makeModel(&KRDevCtl::ScanPapers);
    model.setSheets(KRScanSimplexSheets(c.sheets));
    const bool holdFirstPage = c.hold != Hold::ScanMutex;
    model.imageProcess = [this, holdFirstPage](KR_IMAGE_PARAMS* p, bool first) {
      if (first && holdFirstPage) gate_.wait(30s);
      return pages_.take(p);
    };
    model.afterScanDelay = [this](int n) {
      if (n == 1) firstDelayDone_.store(true);
    };
    if (c.hold == Hold::ScanMutex) {
      // As the PDF writer does while its PDF is very large.
      EXPECT_EQ(KRDevCtl::WaitForImageProcessArray(model.GetScanThreadMutex(), 10, -1), 0);
      mutexHeld_ = true;
    }
    return model;
  }

  // The scan thread has reached the wait the hold puts it in.
  bool waiting() const {
    switch (GetParam().hold) {
      case Hold::QueueFull: return model_->queueLength() == 100 && model_->sheetsRead() == 101;
      case Hold::ScanMutex: return model_->countOf("DoStartScan") == 1;
      case Hold::OnePageQueue: return firstDelayDone_.load();
    }
    return false;
  }
  // ... and is still in it: no further sheet read, the job not given up.
  bool stillWaiting() const {
    const int read = GetParam().hold == Hold::QueueFull ? 101 : GetParam().hold == Hold::ScanMutex ? 0 : 1;
    return model_->sheetsRead() == read && !gaveUp();
  }
  // The scan thread has given up its wait and ends the job.
  bool gaveUp() const {
    if (GetParam().hold == Hold::OnePageQueue) return model_->queueLength() > model_->pageRecordsQueued();  // end record
    return model_->countOf("DoClearDeviceDataBuf") > 0;
  }
  void release() {
    gate_.open();
    if (mutexHeld_) {
      pthread_mutex_unlock(model_->GetScanThreadMutex());
      mutexHeld_ = false;
    }
  }
  size_t lastPageCalls() const {
    return fake_.callsOf(GetParam().hold == Hold::OnePageQueue ? "scanComplete" : "scanComplete2mavlorin").size();
  }
  // Runs the event loop until `until`.
  void holdUntil(Clock::time_point until) {
    ASSERT_TRUE(eventually([until] { return Clock::now() >= until; }, 30s));
  }

  KRScanGate gate_;
  CountedPages pages_;
  std::atomic<bool> firstDelayDone_{false};
  bool mutexHeld_ = false;
};

TEST_P(PageProgress, AJobHeldForThreeBoundsWhilePagesMoveCompletes) {
  KRScanTestModel& model = arm();
  PDFWriterPages writer(model);
  ASSERT_EQ(model.Start(), 0);
  ASSERT_TRUE(eventually([this] { return waiting(); }));
  holdUntil(Clock::now() + 3 * kBound + 200ms);
  EXPECT_TRUE(stillWaiting());
  release();
  waitForJob();
  writer.stop();
  EXPECT_TRUE(scanErrors().empty());
  EXPECT_EQ(model.sheetsRead(), GetParam().sheets);
  EXPECT_EQ(pages_.count(), GetParam().sheets);
  EXPECT_EQ(lastPageCalls(), 1u);
}

TEST_P(PageProgress, WithoutProgressForTheBoundTheJobEndsOnceWithTheNoProgressCode) {
  KRScanTestModel& model = arm();
  PDFWriterPages writer(model);
  ASSERT_EQ(model.Start(), 0);
  ASSERT_TRUE(eventually([this] { return waiting(); }));
  // Two bounds with pages moving, then none.
  holdUntil(Clock::now() + 2 * kBound);
  EXPECT_TRUE(stillWaiting());
  const Clock::time_point lastNote = writer.stop();
  ASSERT_TRUE(eventually([this] { return gaveUp(); }));
  EXPECT_GE(Clock::now() - lastNote, kBound) << "the wait ended before a bound without progress had passed";
  release();
  waitForJob();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long>{kKRDevErrNoProgress});
  EXPECT_EQ(lastPageCalls(), 0u);
  // The job's own code goes out as it is, without the model's check.
  for (const auto& call : model.callsOf("DoCheckReturnError"))
    EXPECT_NE(static_cast<uint32_t>(call.args.at(0)), kKRDevErrNoProgress);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageProgress,
                         ::testing::Values(HoldCase{"TransferHeldWithAFullQueue", Hold::QueueFull, 110},
                                           HoldCase{"ScanMutexHeldByThePDFWriter", Hold::ScanMutex, 3},
                                           HoldCase{"TransferHeldWithTheOnePageQueue", Hold::OnePageQueue, 3}),
                         [](const ::testing::TestParamInfo<HoldCase>& i) { return std::string(i.param.name); });

// Pages passing the queue move the stamp themselves: queueing the first page
// before the transfer thread has taken any, and taking the last one after it
// was processed (nothing else moves the stamp in this job).
class PageProgressStamp : public KRScanThreadFixture {};

TEST_F(PageProgressStamp, PagesQueuedAndTakenMoveTheStamp) {
  KRScanTestModel& model = makeModel(&KRDevCtl::ScanPapers);
  model.setSheets(KRScanSimplexSheets(3));
  bool firstRead = false;  // the scan thread's
  Clock::time_point beforeFirstQueued;
  model.onCall = [&](const std::string& name) {
    if (name == "DoAdjustmentAfterPageScan" && !firstRead) {
      firstRead = true;
      beforeFirstQueued = Clock::now();
    }
  };
  Clock::time_point stampAtFirstPage, lastPageDone;
  CountedPages pages;
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) {
    if (first) stampAtFirstPage = model.LastPageProgress();
    const int rc = pages.take(p);
    lastPageDone = Clock::now();
    return rc;
  };
  runJob();
  ASSERT_EQ(pages.count(), 3);
  EXPECT_GE(stampAtFirstPage, beforeFirstQueued) << "queueing a page moves the stamp";
  EXPECT_GE(model.LastPageProgress(), lastPageDone) << "taking a page off the queue moves the stamp";
  EXPECT_TRUE(scanErrors().empty());
}

}  // namespace
}  // namespace kr::test
