// The scan-thread and transfer-thread bodies of KRDevCtl and the steps they
// share: the page queue with its two mutexes, the temporary page files, the
// sheet records, the transfer thread, the timing lines and the report of a
// job's end to the scan controller. Internal to the device controller's
// sources (KRDevCtlScanThread.cpp, KRDevCtlScanVariants.cpp).
//
// One KRDevCtlScanJob per job, made and used on the scan thread only; the
// public static thread bodies of KRDevCtl (ScanPapers, ScanPapers_YumboWifi,
// ScanPapers_Exclusive) make it, run one of the Run* bodies and call
// ScanThreadEnded() once it is gone, as their last use of the controller. The
// object never outlives a transfer thread it started: it joins it, giving it an
// end record first when none was queued.
//
// Every page wait here (room in the page queue, the scan mutex, an emptied
// queue) ends once KRDevCtlWaitLimitMs() has passed without page progress
// (KRDevCtl::NoPageProgressSince): a page queued or taken here, or a page the
// PDF writer noted. The page-queue mutex, held only around a queue access, is
// bounded as a plain lock. Either ending stops the job with
// kKRDevErrNoProgress, logged where the wait ended and reported once with the
// job's final report. Unbounded are the join of the transfer thread, whose own
// waits end once the scan thread has queued its end record, and the transfer
// thread's wait for the next record, which the scan thread's bounded steps
// bound in turn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "KRDevCtl.h"

class KRScanControllerDevice;

class KRDevCtlScanJob {
 public:
  explicit KRDevCtlScanJob(KRDevCtl* ctl);
  ~KRDevCtlScanJob();
  KRDevCtlScanJob(const KRDevCtlScanJob&) = delete;
  KRDevCtlScanJob& operator=(const KRDevCtlScanJob&) = delete;

  // The scan-thread bodies (the steps of KRDevCtl::ScanPapers and its variants).
  void RunScanPapers();
  void RunScanPapersYumboWifi();
  void RunScanPapersExclusive();

  // The transfer-thread bodies.
  static void RunXferImage(KRDevCtl* ctl);
  static void RunXferImageExclusive(KRDevCtl* ctl);

  // ----- the transfer threads' queue steps; the queue mutex is bounded as in LockQueue.
  // Takes `ctl`'s queue mutex: 0, kKRDevErrNoProgress when it stayed held for
  // the wait bound, or 0xF0000001 without a mutex.
  static int LockQueueOf(KRDevCtl* ctl);
  // Waits for a record at the head of the queue, looking again every 3 ms while
  // the queue is empty. 0 with the queue mutex held and `*record` the head (still
  // queued), or the lock's failure code.
  static int WaitForRecord(KRDevCtl* ctl, KR_SCAN_IMAGE** record);
  // With the queue mutex held and the end record at the head: removes it,
  // releases the mutex, frees it and calls DoFinishImageProcessing().
  static void FinishAtEndRecord(KRDevCtl* ctl);
  // Removes a processed record from the head of the queue, frees it and notes
  // the page's progress: 0, or the lock's failure code, and the record then
  // stays queued for the scan thread to free at the end of the job.
  static int RemoveRecord(KRDevCtl* ctl, KR_SCAN_IMAGE* record);
  // Sets the scan-setting fields of a page's image parameters and the page
  // length from `record`; the face data and the option block are the transfer
  // thread's own. `resX`/`resY` is the resolution the image step is told.
  static void SetImageParams(const KRDevCtl* ctl, const KR_SCAN_IMAGE& record, uint16_t resX, uint16_t resY,
                             KR_IMAGE_PARAMS* params);

  // Frees a page record with what it still holds (in-memory face data; the
  // file names go with the record, the files themselves stay). Null is ignored.
  static void FreeRecord(KR_SCAN_IMAGE* record);

 private:
  // ----- the two mutexes: 0, kKRDevErrNoProgress when the bound ended the wait
  // (the scan mutex: time without page progress; the queue mutex: the whole
  // wait), 0xF0000001 without a mutex.
  int LockQueue();
  void UnlockQueue();
  int LockScanMutex();
  void UnlockScanMutex();

  // ----- the page queue ----------------------------------------------------------------
  // Frees every record in the queue (the start of a job, the end of one).
  void DiscardQueue();
  // Queues a page (ScanPapers step n) and notes its progress: when the queue
  // exists posts 'krih' and waits in 100 ms steps while it holds `limit` or
  // more records; otherwise creates it. 0, or kKRDevErrNoProgress or the lock's
  // code (the record is then freed).
  int AppendPage(KR_SCAN_IMAGE* record, size_t limit);
  // Queues an end record under the queue mutex, whatever the queue holds.
  int AppendEndRecord();
  // Waits in 100 ms steps until the queue is empty (the in-memory variant).
  int WaitQueueEmpty();

  // ----- the transfer thread -------------------------------------------------------------
  // Starts `body` on a new joinable thread: 0 or 0xD0010006.
  int StartTransfer(void (*body)(KRDevCtl*));
  bool TransferStarted() const { return transfer_.joinable(); }
  // With `giveEndRecord`, queues an end record first. Then joins.
  void JoinTransfer(bool giveEndRecord);

  // ----- the sheet loop of ScanPapers and ScanPapers_YumboWifi -----------------------------
  // One sheet from its read to its page record: the faces (owned until they are
  // written into page files), their image-data information and what loading the
  // next sheet said about this one.
  struct Sheet {
    char* front = nullptr;
    char* back = nullptr;
    unsigned long frontSize = 0;
    unsigned long backSize = 0;
    KR_IMAGEDATA_INFO info = {};
    bool doubleFeed = false;
    bool judgement = false;  // the double-fed sheet is the carrier sheet
    int judgementValue = 0;
    // The load after this sheet failed once the sheet had left the scanner:
    // the page is still written and queued before the job ends.
    bool keepAfterFailedLoad = false;
    // A double feed with mixed paper size 2 that is no carrier sheet ends the
    // job after this page, so the next sheet's read is not started.
    bool StopsAfterDoubleFeed(uint8_t mixedPaper) const { return doubleFeed && mixedPaper == 2 && !judgement; }
  };
  // The model's own steps of the loop. Each returns 0 or the code that ends the
  // job and logs its own failures. FirstSheet starts the first sheet (after
  // 'krsc' is posted). NextSheet runs under the scan mutex once the sheet has
  // been read: it loads the next sheet (see NextSheetLoaded), starts its read
  // and posts 'LoPa' as the model does; on a failure the loop frees the faces
  // and releases the scan mutex (a sheet marked keepAfterFailedLoad is written,
  // recorded and queued first).
  using FirstSheetStep = std::function<int()>;
  using NextSheetStep = std::function<int(Sheet&)>;
  // Reads, writes, records and queues sheets until the paper ends (`paperEnd`,
  // which the steps set), a stop request, a failure or a pending image-step
  // error, and starts the transfer thread after the first page. Returns the
  // code that ended the loop (0 for the paper end and a stop request).
  uint32_t RunSheetLoop(bool& paperEnd, uint8_t mixedPaper, const FirstSheetStep& startFirstSheet,
                        const NextSheetStep& startNextSheet);
  // The result of loading the next sheet: 0xD0040050 (double feed on the sheet
  // just read) marks `sheet` and counts as loaded; another failure is logged
  // "Can not load paper" and returned.
  static int NextSheetLoaded(int rc, Sheet& sheet);

  // ----- the steps of RunScanPapersExclusive -----------------------------------------------
  // They log under the body's name. The sheet steps return the code that ends
  // the sheet loop (0 for the paper end and a stop request) or nothing to go on.
  // Takes the device lock and prepares the scanner: false once a failure is
  // reported (the lock then released).
  bool BeginExclusiveJob();
  // Reads and queues sheets one page at a time; the code that ended the loop.
  uint32_t RunExclusiveSheetLoop(bool& firstSheet);
  // A pending image-step error, the first sheet's load ('krsc' posted first)
  // and the paper end.
  std::optional<uint32_t> ExclusiveSheetStart(int pageNumber, bool& firstSheet, bool& paperEnd);
  // Starts the read, takes the faces and their image-data information and
  // loads the next sheet; the faces are freed on every path that ends the loop.
  std::optional<uint32_t> ExclusiveReadSheet(int pageNumber, bool& firstSheet, bool& paperEnd, Sheet& sheet);
  // Queues the sheet's page as data (waiting until the transfer thread has
  // taken the last one) and starts the transfer thread after the first page.
  std::optional<uint32_t> ExclusiveQueuePage(int pageNumber, Sheet& sheet);
  // A pending image-step error, the paper end, the pacing and the wait for the
  // transfer thread to take the page.
  std::optional<uint32_t> ExclusivePageQueued(int pageNumber, bool paperEnd, uint64_t* sheetStart);
  // Joins the transfer thread, ends the scan on the scanner, releases the
  // device lock and reports the job.
  void EndExclusiveJob(uint32_t code, bool firstSheet);

  // ----- one page -------------------------------------------------------------------------
  // Writes the faces into page files and makes the page record (step l). The
  // face buffers are freed and nulled in every case. 0, the writer's 38 or 152,
  // or 0xD0040030 for every other failure; on a failure `*out` stays null.
  int WritePageFiles(char*& front, unsigned long frontSize, char*& back, unsigned long backSize,
                     const KR_IMAGEDATA_INFO& info, KR_SCAN_IMAGE** out);
  // Builds the sheet record of the page and puts it into the scan controller's
  // sheet array (step m). `doubleFeed` is cleared for a judged carrier sheet.
  void AddSheetRecord(const KR_SCAN_IMAGE& page, int pageNumber, bool& doubleFeed, bool carrierSheet,
                      int judgementValue);
  // The 2-second pause while the scan controller's PDF is 512 MiB or more and
  // its writer does not hold the scan mutex.
  void PauseForLargePDF();
  // Patches the page height into each face that has data (m_bPatchJPEGHeight).
  void PatchJPEGHeight(char* front, unsigned long frontSize, char* back, unsigned long backSize,
                       const KR_IMAGEDATA_INFO& info);

  // ----- results and reports --------------------------------------------------------------
  // DoCheckReturnError, logged "Check error" when non-zero; the job's own
  // kKRDevErrNoProgress passes unchanged, without the model's check.
  uint32_t CheckError(uint32_t code);
  // Ends the scan on the scanner after the sheet loop: a failure `code` is
  // turned by CheckError and the scanner's data is discarded, as after a failed
  // image step; otherwise the scan is ended normally and that step's result
  // (logged when non-zero) is returned.
  int ClearDeviceData(uint32_t& code);
  // 0xD0040005 after the first sheet becomes 0xD0040027.
  static uint32_t CoverOpenRule(uint32_t code, bool afterFirstSheet);
  void ReportError(uint32_t code);
  // scanComplete2mavlorin (the USB thread) or scanComplete (the variants),
  // only while the scan controller says a device is connected unless `always`.
  void ReportLastPage(bool twoMavlorin, bool always);

  // ----- timing log ----------------------------------------------------------------------
  void TimingBegin();
  void TimingEnd();
  static void TimingImageEnd();

  // The shared epilogue of a failed step inside the sheet loop.
  static void FreeFaces(char*& front, char*& back);

  KRDevCtl* ctl_;
  KRScanControllerDevice* sc_;
  std::thread transfer_;
  bool endRecordQueued_ = false;
};
