// The scan thread (ScanPapers) and the transfer thread (XferImage) of a job,
// the page queue between them and WaitForImageProcessArray.
//
// A job's way: the scan thread holds the device lock for the whole job,
// prepares the scanner, and per sheet reads the faces (under the scan mutex),
// loads and starts the next sheet at once so the scanner streams, writes the
// faces into temporary page files, records the sheet in the scan controller's
// sheet array and queues a page record. The transfer thread, started after the
// first page, takes the records in order, reads the files back and runs the
// image step (DoImageProcess). An end record closes the queue; the scan thread
// joins the transfer thread and reports the job once: the last-page call, or
// occurScanError with the final code.
#include <pthread.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlCommandLog.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevCtlScanJob.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorSend.h"
#include "KRScanControllerDevice.h"
#include "KRTempFile.h"
#include "KrSvcImgFrmwk.h"

namespace {

using Clock = std::chrono::steady_clock;

using kr::devctl::kMonitorImageHandling;
using kr::devctl::kMonitorLoadPaper;
using kr::devctl::kMonitorScanning;
using kr::devctl::kMonitorScanOver;

// WaitForImageProcessArray's time-out result.
constexpr int kWaitTimeout = 32;
// Stands in when a caller passes a sleep of 0 or less, as LockQueueOf does: one try every 100 ms.
constexpr long kDefaultSleepMicros = 100000;
// The queue holds at most this many waiting records.
constexpr size_t kQueueLimit = 100;
// Pause between two looks at the queue in AppendPage and WaitQueueEmpty. The queue mutex is free
// meanwhile, so the transfer thread can remove its record.
constexpr auto kQueueStep = std::chrono::milliseconds(100);
// Attempts on the scan mutex while another party (the PDF writer) holds it.
constexpr auto kScanMutexStep = std::chrono::milliseconds(100);
constexpr auto kTransferPoll = std::chrono::milliseconds(3);
constexpr uint64_t kLargePDFSize = 0x20000000;  // 512 MiB
constexpr auto kLargePDFPause = std::chrono::seconds(2);

using kr::devctl::postMonitorCode;

bool isEdition(const KRDevCtl* ctl) { return ctl->GetDeviceType() == kKRHardwareTypeEdition; }

// A malloc'd copy of a page file's bytes (null for none).
char* mallocCopy(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  // A failed allocation also gives null. RunXferImage then sets the size to 0, so pointer and size
  // stay in step.
  char* out = static_cast<char*>(std::malloc(bytes.size()));
  if (out) std::memcpy(out, bytes.data(), bytes.size());
  return out;
}

}  // namespace

// ----- WaitForImageProcessArray ------------------------------------------------------------

int KRDevCtl::WaitForImageProcessArray(pthread_mutex_t* mutex, long sleepMicroseconds, long timeoutMilliseconds) {
  // This test comes before the sleep and the time-out are looked at, so LockScanMutex can pass
  // zeros along with a null mutex just to get the log entry and the code.
  if (!mutex) {
    KRDEV_LOG(kKRDevErrGeneral, "The value of pThreadMutex is null");
    return static_cast<int>(kKRDevErrGeneral);
  }
  const long step = sleepMicroseconds > 0 ? sleepMicroseconds : kDefaultSleepMicros;
  const auto start = Clock::now();
  // A time-out of 0 gives up without one attempt, and a negative one waits without limit. With a
  // positive one the clock is read after a failed attempt, so at least one is made and the wait
  // can overrun by a step: with a 100 ms step and 250 ms, the tries fall near 0, 100, 200 and 300
  // ms, and the last ends it.
  if (timeoutMilliseconds != 0) {
    for (;;) {
      if (pthread_mutex_trylock(mutex) == 0) return 0;
      if (timeoutMilliseconds > 0 && Clock::now() - start >= std::chrono::milliseconds(timeoutMilliseconds)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(step));
    }
  }
  KRDEV_LOG(kWaitTimeout, "Timeout");
  return kWaitTimeout;
}

// ----- the thread bodies -------------------------------------------------------------------

void KRDevCtl::ScanPapers(KRDevCtl* ctl) {
  {
    // The inner block destroys the job, and with it joins a transfer thread still running, before
    // ScanThreadEnded is called. Without the block the thread would count as ended while the job
    // still used ctl.
    KRDevCtlScanJob job(ctl);
    job.RunScanPapers();
  }
  ctl->ScanThreadEnded();
}

// Runs on the transfer thread and gets ctl alone, so what the two threads share goes through the
// controller and its queue, not through the job object.
void KRDevCtl::XferImage(KRDevCtl* ctl) { KRDevCtlScanJob::RunXferImage(ctl); }

// ----- KRDevCtlScanJob: the shared steps -----------------------------------------------------

KRDevCtlScanJob::KRDevCtlScanJob(KRDevCtl* ctl) : ctl_(ctl), sc_(g_pScanControllerDevice) {}

// Backstop for a way out that did not join: destroying a joinable std::thread ends the process.
// The end record goes in first if none was queued, because the transfer thread leaves its wait on
// an empty queue only when a record comes.
KRDevCtlScanJob::~KRDevCtlScanJob() {
  if (transfer_.joinable()) JoinTransfer(!endRecordQueued_);
}

// Returns 0 with the queue mutex held by the caller; after any other value it is not held and must
// not be unlocked. The wait's own time-out result, 32, is turned into kKRDevErrNoProgress so that
// it can travel as a job code, while the code for a null mutex passes unchanged.
int KRDevCtlScanJob::LockQueueOf(KRDevCtl* ctl) {
  // Both threads hold the queue mutex only around a queue access, so this is
  // a plain bounded lock; no page can pass the queue while it cannot be taken,
  // so a lock that stays held ends the job as any other lack of progress does.
  const int rc =
      KRDevCtl::WaitForImageProcessArray(ctl->m_pImageThreadMutex, 0, static_cast<long>(KRDevCtlWaitLimitMs()));
  if (rc != kWaitTimeout) return rc;
  KRDEV_LOG(kKRDevErrNoProgress, "The page queue stayed locked");
  return static_cast<int>(kKRDevErrNoProgress);
}

int KRDevCtlScanJob::LockQueue() { return LockQueueOf(ctl_); }

void KRDevCtlScanJob::UnlockQueue() { pthread_mutex_unlock(ctl_->m_pImageThreadMutex); }

// Returns 0 with the scan mutex held, and the caller then has to release it on each way out. There
// is no fixed time limit here, only the test for page progress.
int KRDevCtlScanJob::LockScanMutex() {
  pthread_mutex_t* const mutex = ctl_->m_pScanThreadMutex;
  if (!mutex) return KRDevCtl::WaitForImageProcessArray(nullptr, 0, 0);  // logs it; 0xF0000001
  // The PDF writer holds the scan mutex to pause feeding while it writes a
  // large PDF, for as long as that takes; the pages it writes keep this going.
  const auto start = Clock::now();
  for (;;) {
    if (pthread_mutex_trylock(mutex) == 0) return 0;
    // AppendPage and RemoveRecord note the progress this asks about, so a slow writer is waited
    // for as long as pages still move through the queue.
    if (ctl_->NoPageProgressSince(start)) {
      KRDEV_LOG(kKRDevErrNoProgress, "The scan mutex stayed held without page progress");
      return static_cast<int>(kKRDevErrNoProgress);
    }
    std::this_thread::sleep_for(kScanMutexStep);
  }
}

void KRDevCtlScanJob::UnlockScanMutex() { pthread_mutex_unlock(ctl_->m_pScanThreadMutex); }

// Frees the record with the face data it still owns. Page-file records carry no face data, and
// free accepts null. Files named by the record stay on disk.
void KRDevCtlScanJob::FreeRecord(KR_SCAN_IMAGE* record) {
  if (!record) return;
  std::free(record->pFrontData);
  std::free(record->pBackData);
  delete record;
}

// The pointers come by reference and are set to null, so a second call on the same sheet does no
// harm.
void KRDevCtlScanJob::FreeFaces(char*& front, char*& back) {
  std::free(front);
  std::free(back);
  front = nullptr;
  back = nullptr;
}

// Empties the queue but keeps the deque itself, so a later job finds m_arrScanImage set and takes
// the waiting branch of AppendPage from its first page on. If the mutex cannot be taken, the queue
// is left as it is.
void KRDevCtlScanJob::DiscardQueue() {
  if (LockQueue() != 0) return;
  if (ctl_->m_arrScanImage) {
    for (KR_SCAN_IMAGE* r : *ctl_->m_arrScanImage) FreeRecord(r);
    ctl_->m_arrScanImage->clear();
  }
  UnlockQueue();
}

// Takes over the record whatever the result: it is either queued or freed here, so the caller must
// not touch it after the call. With a limit of 100, a queue of 99 takes the page at once and a
// queue of 100 makes the scan thread wait. The page in work still counts, so a limit of 1 means
// waiting until the last page is done.
int KRDevCtlScanJob::AppendPage(KR_SCAN_IMAGE* record, size_t limit) {
  int rc = LockQueue();
  if (rc != 0) {
    FreeRecord(record);
    return rc;
  }
  if (ctl_->m_arrScanImage) {
    // The mutex is released for the monitor call and the waits. Holding it here would keep the
    // transfer thread from removing the record this loop waits for.
    UnlockQueue();
    postMonitorCode(kMonitorImageHandling);
    const auto start = Clock::now();
    for (;;) {
      rc = LockQueue();
      if (rc != 0) {
        FreeRecord(record);
        return rc;
      }
      // Leaves the loop with the mutex held; the push below relies on that, as no other page can
      // fill the free place in between.
      if (ctl_->m_arrScanImage->size() < limit) break;
      UnlockQueue();
      if (ctl_->NoPageProgressSince(start)) {
        KRDEV_LOG(kKRDevErrNoProgress, "The page queue stayed full without page progress");
        FreeRecord(record);
        return static_cast<int>(kKRDevErrNoProgress);
      }
      std::this_thread::sleep_for(kQueueStep);
    }
  } else {
    ctl_->m_arrScanImage = new std::deque<KR_SCAN_IMAGE*>();
  }
  // The face counter: both faces of a duplex page are queued with it.
  ctl_->m_ulFaceCount.fetch_add(ctl_->m_ScanSettings.SCAN_FACE == 3 ? 2 : 1);
  // The faces are counted before the push and under the same lock, so the transfer thread cannot
  // meet a page that is not yet counted.
  ctl_->m_arrScanImage->push_back(record);
  UnlockQueue();
  ctl_->NotePageProgress();
  return 0;
}

// Closes the queue. The record ignores the limit, so it gets in even when the queue is full, and
// it adds nothing to the face count.
int KRDevCtlScanJob::AppendEndRecord() {
  auto* end = new KR_SCAN_IMAGE();
  end->bEnd = true;
  const int rc = LockQueue();
  if (rc != 0) {
    delete end;
    return rc;
  }
  if (!ctl_->m_arrScanImage) ctl_->m_arrScanImage = new std::deque<KR_SCAN_IMAGE*>();
  ctl_->m_arrScanImage->push_back(end);
  UnlockQueue();
  // Set only after the push. When the lock failed, the flag stays false and the final JoinTransfer
  // tries again, which is why callers in the sheet loops can ignore the result.
  endRecordQueued_ = true;
  return 0;
}

// Empty here means processed, not just taken, because a page's record leaves the queue in
// RemoveRecord after the image step. A queue that was not created yet counts as empty.
int KRDevCtlScanJob::WaitQueueEmpty() {
  const auto start = Clock::now();
  for (;;) {
    const int rc = LockQueue();
    if (rc != 0) return rc;
    const bool empty = !ctl_->m_arrScanImage || ctl_->m_arrScanImage->empty();
    UnlockQueue();
    if (empty) return 0;
    if (ctl_->NoPageProgressSince(start)) {
      KRDEV_LOG(kKRDevErrNoProgress, "The page queue did not empty and no page progressed");
      return static_cast<int>(kKRDevErrNoProgress);
    }
    std::this_thread::sleep_for(kQueueStep);
  }
}

// Called once the first page is queued. If the thread cannot be created, transfer_ stays
// unjoinable, so JoinTransfer does nothing and DiscardQueue frees the waiting page.
int KRDevCtlScanJob::StartTransfer(void (*body)(KRDevCtl*)) {
  try {
    transfer_ = std::thread(body, ctl_);
  } catch (const std::system_error&) {
    KRDEV_LOG(kKRDevErrCreateThread, "The pthread_create() function returns an error");
    return static_cast<int>(kKRDevErrCreateThread);
  }
  return 0;
}

// Does nothing when no transfer thread was started, so no stray end record is queued either. With
// a running thread and no end record yet, giveEndRecord must be true: WaitForRecord polls an empty
// queue without a time limit and the join would not return.
void KRDevCtlScanJob::JoinTransfer(bool giveEndRecord) {
  if (!transfer_.joinable()) return;
  if (giveEndRecord) AppendEndRecord();
  transfer_.join();
}

// Uses up both faces on success and on failure: they are freed and the caller's pointers set to
// null. On success the caller owns *out, on failure *out is null. A null back is a one-sided page
// and leaves urlBack empty, which RunXferImage takes as no back face.
int KRDevCtlScanJob::WritePageFiles(char*& front, unsigned long frontSize, char*& back, unsigned long backSize,
                                    const KR_IMAGEDATA_INFO& info, KR_SCAN_IMAGE** out) {
  *out = nullptr;
  auto* record = new KR_SCAN_IMAGE();
  // The writer's 38 and 152 pass on; every other failure, a missing file
  // name too, is a page file that could not be written.
  auto writeFace = [](char* data, unsigned long size, std::filesystem::path* url) -> int {
    // The writer takes an int, and a larger size would not survive the cast. The bound also makes
    // the later casts to 32 bits exact.
    if (size > static_cast<unsigned long>(INT_MAX)) return static_cast<int>(kKRDevErrWriteTempFile);
    const int rc = WriteScanTempFile(data, static_cast<int>(size), url, "ScanFiles", ".stemp", 2);
    if (rc == static_cast<int>(kKRTempFileDiskFull) || rc == static_cast<int>(kKRTempFileAccessDenied)) return rc;
    if (rc != 0 || url->empty()) return static_cast<int>(kKRDevErrWriteTempFile);
    return 0;
  };
  int rc = writeFace(front, frontSize, &record->urlFront);
  std::free(front);
  front = nullptr;
  if (rc == 0) {
    record->ulFrontSize = static_cast<uint32_t>(frontSize);
    if (back) {
      rc = writeFace(back, backSize, &record->urlBack);
      if (rc == 0) record->ulBackSize = static_cast<uint32_t>(backSize);
    }
  }
  std::free(back);
  back = nullptr;
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "The WriteScanTempFile() function returns an error");
    FreeRecord(record);
    return rc;
  }
  record->stImageDataInfo = info;
  record->bEnd = false;
  *out = record;
  return 0;
}

// Describes the page for the scan controller. doubleFeed works both ways: a double feed judged to
// be the carrier sheet is cleared here, so the caller's test after queuing lets the job go on,
// while a real one stays set and marks the sheet.
void KRDevCtlScanJob::AddSheetRecord(const KR_SCAN_IMAGE& page, int pageNumber, bool& doubleFeed, bool carrierSheet,
                                     int judgementValue) {
  if (!sc_) return;
  auto* sheet = new KR_SHEET_IMG();
  sheet->urlPageFront = page.urlFront;
  sheet->urlPageBack = page.urlBack;
  sheet->siDFCKScanCount = sc_->m_DFCKScanCount;
  // The normal or rescan status set here is replaced below when the sheet is a real double feed.
  sheet->siDFCKStatus = sc_->m_DFCKScanCount != 0 ? kKRSheetRescan : kKRSheetNormal;
  sheet->iCarrierData = 0;
  sheet->iCarrierSheetMode = 0;
  sheet->iJudgementValue = 1;
  // The field is a plain byte, read atomically through atomic_ref; any access at the same moment
  // has to go the same way.
  sheet->iHardwareType = std::atomic_ref<uint8_t>(sc_->m_ucHardWareType).load();
  if (doubleFeed) {
    sheet->bCarrierSheet = carrierSheet;
    if (carrierSheet) {
      sheet->iCarrierSheetMode = ctl_->m_ucCarrierSheetMode == 1 ? 1 : 0;
      sheet->iJudgementValue = judgementValue;
      doubleFeed = false;
    } else {
      sheet->siDFCKStatus = kKRSheetDoubleFeed;
    }
  }
  // The sheet belongs at index start + pageNumber - 1. With start 0 and an empty array, page 1 is
  // appended (0 < 1). With start 2 and five sheets, page 1 gives 5 < 3, which is false, so it is
  // inserted at index 2 and the later sheets follow it. With start 5 and five sheets it is
  // appended again.
  const long start = sc_->m_DFCKStartIndex;
  if (static_cast<long>(sc_->m_arrSheetImage.count()) < start + pageNumber)
    sc_->m_arrSheetImage.append(sheet);
  else
    sc_->m_arrSheetImage.insert(static_cast<size_t>(pageNumber + start - 1), sheet);
}

// Slows the scan thread by 2 s per page while the PDF size is at or over the bound and the
// writer's flag is not set. The caller has released the scan mutex by then, so the writer can take
// it during the pause.
void KRDevCtlScanJob::PauseForLargePDF() {
  if (sc_ && sc_->m_ulPDFSimilarSize.load() >= kLargePDFSize && !sc_->m_bPDFMakeThreadLock.load())
    std::this_thread::sleep_for(kLargePDFPause);
}

void KRDevCtlScanJob::PatchJPEGHeight(char* front, unsigned long frontSize, char* back, unsigned long backSize,
                                      const KR_IMAGEDATA_INFO& info) {
  if (!ctl_->m_bPatchJPEGHeight) return;
  // The height field in a JPEG frame header has 16 bits, so only the low 16 bits of the length go
  // in: 3508 stays 3508, 70000 would become 4464.
  const uint16_t height = static_cast<uint16_t>(info.ulLength & 0xFFFF);
  if (front && frontSize) KrSvcChangeJPEGHeight(front, static_cast<uint32_t>(frontSize), height);
  if (back && backSize) KrSvcChangeJPEGHeight(back, static_cast<uint32_t>(backSize), height);
}

// Lets the model refine a raw code. The result can be 0, and at the end of a job that leads to the
// last-page report instead of an error.
uint32_t KRDevCtlScanJob::CheckError(uint32_t code) {
  // The job's own bound is no scanner result: the model has nothing to refine.
  if (code == kKRDevErrNoProgress) return code;
  const uint32_t checked = static_cast<uint32_t>(ctl_->DoCheckReturnError(code));
  if (checked != 0) KRDEV_LOG(checked, "Check error");
  return checked;
}

// Replaces code with its refined value, which the callers send through CheckError once more in
// their final step. The return value is the end-of-scan result, and it is 0 when the job had
// already failed.
int KRDevCtlScanJob::ClearDeviceData(uint32_t& code) {
  // Remembered before the check, because CheckError may turn the code into 0 and the failed job's
  // device data must still be thrown away.
  const bool failed = code != 0;
  if (failed) code = CheckError(code);
  if (failed || ctl_->GetImageThreadError() != 0) {
    ctl_->DoClearDeviceDataBuf(true);
    return 0;
  }
  const int endOfScan = ctl_->DoClearDeviceDataBuf(false);
  if (endOfScan != 0) KRDEV_LOG(static_cast<uint32_t>(endOfScan), "Clearing device data buffer failed");
  return endOfScan;
}

// Expects a code that has been through CheckError. Cover open becomes the in-job code once the
// first sheet is past; before that it is reported as it is.
uint32_t KRDevCtlScanJob::CoverOpenRule(uint32_t code, bool afterFirstSheet) {
  if (code == kKRDevErrCoverOpen && afterFirstSheet) {
    KRDEV_LOG(code, "Cover open and not first time");
    return kKRDevErrCoverOpenedInJob;
  }
  return code;
}

void KRDevCtlScanJob::ReportError(uint32_t code) {
  if (sc_) sc_->occurScanError(code);
}

// always skips the test for a connected device, but not the one for a missing controller.
void KRDevCtlScanJob::ReportLastPage(bool twoMavlorin, bool always) {
  if (!sc_ || (!always && !sc_->m_IsDeviceConnected.load())) return;
  if (twoMavlorin)
    sc_->scanComplete2mavlorin(nullptr, true, nullptr, nullptr, 2);
  else
    sc_->scanComplete(nullptr, true);
}

void KRDevCtlScanJob::TimingBegin() {
  if (OCR_COST_TIMES_LOG_MODE != 1) return;
  const uint64_t now = getCurrentTimes();
  dwStartScan.store(now);
  WriteLogToFile("------------------Korrivan Log For OCRProcess begin------------------\n");
  char line[64];
  std::snprintf(line, sizeof line, "Scan is begin at %llu.\n", static_cast<unsigned long long>(now));
  WriteLogToFile(line);
}

// Closes the scan time and opens the image time at the same instant: begun at 1000 and ended at
// 4000, the scan took 3000 and image time counts from 4000. TimingImageEnd hands over to the OCR
// time in the same way.
void KRDevCtlScanJob::TimingEnd() {
  if (OCR_COST_TIMES_LOG_MODE != 1) return;
  const uint64_t now = getCurrentTimes();
  char line[64];
  std::snprintf(line, sizeof line, " Scan is end at %llu.\n", static_cast<unsigned long long>(now));
  WriteLogToFile(line);
  g_ui64ProcessTime_Scan.store(now - dwStartScan.load());
  dwStartImage.store(now);
}

void KRDevCtlScanJob::TimingImageEnd() {
  if (OCR_COST_TIMES_LOG_MODE != 1) return;
  const uint64_t now = getCurrentTimes();
  char line[64];
  std::snprintf(line, sizeof line, "Image Process is end at %llu.\n", static_cast<unsigned long long>(now));
  WriteLogToFile(line);
  g_ui64ProcessTime_Image.store(now - dwStartImage.load());
  dwStartOCR.store(now);
}

// ----- the sheet loop ------------------------------------------------------------------------

int KRDevCtlScanJob::NextSheetLoaded(int rc, Sheet& sheet) {
  if (static_cast<uint32_t>(rc) == kKRDevErrDoubleFeedCheck) {
    sheet.doubleFeed = true;
    return 0;
  }
  if (rc != 0) KRDEV_LOG(static_cast<uint32_t>(rc), "Can not load paper");
  return rc;
}

// Returns 0 after the last sheet or a stop, otherwise the raw code, which the caller refines. The
// transfer thread may still be running on return, so the caller has to join it. paperEnd is set by
// the caller's steps while they load the sheet after the current one.
uint32_t KRDevCtlScanJob::RunSheetLoop(bool& paperEnd, uint8_t mixedPaper, const FirstSheetStep& startFirstSheet,
                                       const NextSheetStep& startNextSheet) {
  KRDevCtl* const ctl = ctl_;
  int pageNumber = 1;
  for (;;) {
    uint64_t sheetStart = getCurrentTimes();
    // On page 1 this job has no transfer thread yet, so a code found here is just logged and the
    // sheet goes ahead. The same test after queuing the page ends the job if the code is still
    // set.
    if (const uint32_t pending = ctl->GetImageThreadError()) {
      KRDEV_LOG(pending, "Error return to monitor");
      if (pageNumber > 1) return pending;
    }
    if (pageNumber == 1) {
      postMonitorCode(kMonitorScanning);
      if (const int rc = startFirstSheet(); rc != 0) return static_cast<uint32_t>(rc);
    }

    Sheet sheet;
    // Held from reading the faces until the page files are written, so a holder such as the PDF
    // writer stops feeding between two sheets and not in the middle of one. Each way out in
    // between unlocks it.
    if (const int rc = LockScanMutex(); rc != 0) return static_cast<uint32_t>(rc);
    // A failed read may still have filled one face, so both are freed.
    if (const int rc = ctl->DoGetImageData(&sheet.front, &sheet.frontSize, &sheet.back, &sheet.backSize); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "TheGetting image data failed");
      FreeFaces(sheet.front, sheet.back);
      UnlockScanMutex();
      return static_cast<uint32_t>(rc);
    }
    // Tested after the read, so the sheet just scanned is dropped while pages already queued are
    // still processed. The 0 makes a stopped job end like a finished one.
    if (ctl->m_bStopScan.load()) {
      FreeFaces(sheet.front, sheet.back);
      if (TransferStarted()) AppendEndRecord();
      UnlockScanMutex();
      return 0;
    }
    if (const int rc = ctl->DoAdjustmentAfterPageScan(pageNumber == 1, &sheet.info); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "The DoAdjustmentAfterPageScan() function returns an error");
      FreeFaces(sheet.front, sheet.back);
      UnlockScanMutex();
      return static_cast<uint32_t>(rc);
    }
    // Has to happen before the faces are written to files, as the transfer thread works from
    // those.
    PatchJPEGHeight(sheet.front, sheet.frontSize, sheet.back, sheet.backSize, sheet.info);
    if (const int rc = startNextSheet(sheet); rc != 0) {
      // The page is whole although the step after it failed, so it is written, recorded and queued
      // before the job ends with the step's code. An error in saving the page takes the place of
      // that code.
      if (sheet.keepAfterFailedLoad) {
        KR_SCAN_IMAGE* page = nullptr;
        const int written =
            WritePageFiles(sheet.front, sheet.frontSize, sheet.back, sheet.backSize, sheet.info, &page);
        UnlockScanMutex();
        if (written != 0) return static_cast<uint32_t>(written);
        AddSheetRecord(*page, pageNumber, sheet.doubleFeed, sheet.judgement, sheet.judgementValue);
        if (const int queued = AppendPage(page, kQueueLimit); queued != 0) return static_cast<uint32_t>(queued);
        // Needed on this path too: without a transfer thread, a kept first page would be thrown
        // away by DiscardQueue.
        if (pageNumber == 1) {
          if (const int started = StartTransfer(&KRDevCtl::XferImage); started != 0)
            return static_cast<uint32_t>(started);
        }
        return static_cast<uint32_t>(rc);
      }
      FreeFaces(sheet.front, sheet.back);
      UnlockScanMutex();
      return static_cast<uint32_t>(rc);
    }

    KR_SCAN_IMAGE* page = nullptr;
    const int written = WritePageFiles(sheet.front, sheet.frontSize, sheet.back, sheet.backSize, sheet.info, &page);
    UnlockScanMutex();
    if (written != 0) return static_cast<uint32_t>(written);
    // Must come before AppendPage. Once queued, the record belongs to the transfer thread, which
    // clears its paths and frees it.
    AddSheetRecord(*page, pageNumber, sheet.doubleFeed, sheet.judgement, sheet.judgementValue);
    if (const int rc = AppendPage(page, kQueueLimit); rc != 0) return static_cast<uint32_t>(rc);
    PauseForLargePDF();
    if (pageNumber == 1) {
      if (const int rc = StartTransfer(&KRDevCtl::XferImage); rc != 0) return static_cast<uint32_t>(rc);
    }
    // The flag is already cleared for a carrier sheet, so only a real double feed ends the job
    // here. Its page is queued and still processed. With any other mixed-paper value the sheet is
    // marked and scanning goes on.
    if (sheet.doubleFeed && mixedPaper == 2) {
      KRDEV_LOG(kKRDevErrDoubleFeedCheck, "Multi feed and mixed paper size ");
      return kKRDevErrDoubleFeedCheck;
    }
    if (const uint32_t pending = ctl->GetImageThreadError()) {
      KRDEV_LOG(pending, "Error return to monitor");
      return pending;
    }
    // The load after this page found no more paper, so this page was the last. The test for image
    // errors comes first, so a failed page wins over a normal end.
    if (paperEnd) {
      AppendEndRecord();
      return 0;
    }
    ctl->DoScanDelay(pageNumber == 1, &sheetStart);
    ++pageNumber;
  }
}

// ----- ScanPapers ----------------------------------------------------------------------------

void KRDevCtlScanJob::RunScanPapers() {
  KRDevCtl* const ctl = ctl_;
  g_nPageCount.store(0);
  TimingBegin();
  ctl->SetScanRunning(true);
  const bool edition = isEdition(ctl);
  KRDevCtlGorskOps* const gorsk = edition ? ctl->GorskOps() : nullptr;

  // Held from here to ReleaseDeviceLock on the way out. Both failure exits below come before a
  // transfer thread exists, so they have nothing to join.
  const int lock = ctl->LockDeviceWithRetry();
  if (lock != 0) {
    KRDEV_LOG(static_cast<uint32_t>(lock), "Can not lock the device");
    ReportError(static_cast<uint32_t>(lock));
    g_bIsSkipAGCAndShading.store(false);
    g_AGCErr.store(0);
    return;
  }
  if (const int prep = ctl->ScanPrepare(); prep != 0) {
    KRDEV_LOG(static_cast<uint32_t>(prep), "It's not prepared to scan");
    // The code is refined while the device lock is still held, and reported after it is released,
    // the same order as at the end of the job.
    const uint32_t code = CheckError(static_cast<uint32_t>(prep));
    ctl->ReleaseDeviceLock();
    ReportError(code);
    // Both globals are reset on each way out of this function, so their values do not carry over
    // into the next job.
    g_bIsSkipAGCAndShading.store(false);
    g_AGCErr.store(0);
    return;
  }

  // A leftover end record would stop the new transfer thread at its first look at the queue.
  DiscardQueue();
  // The load calls change these two through pointers, and the steps below capture them by
  // reference, so the sheet loop and the end of the job see the same values.
  bool firstSheet = true;
  bool paperEnd = false;
  const uint8_t mixedPaper = ctl->m_ScanSettings.MIXEDPAPERSIZE_SUPPORT;

  // The edition's call also gets the front face and fills in the judgement. The other types' call
  // takes neither and leaves the judgement as it was.
  auto loadPaper = [&](char* front, unsigned long frontSize, bool* judgement, int* value) -> int {
    if (gorsk) return gorsk->DoLoadPaperEx(&firstSheet, &paperEnd, front, static_cast<long>(frontSize), judgement, value);
    return ctl->DoLoadPaper(&firstSheet, &paperEnd);
  };
  auto startFirstSheet = [&]() -> int {
    if (const int rc = loadPaper(nullptr, 0, nullptr, nullptr); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Can not loading paper");
      return rc;
    }
    postMonitorCode(kMonitorLoadPaper);
    if (const int rc = ctl->DoStartScan(); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Can not start to scan");
      return rc;
    }
    return 0;
  };
  // Load the next sheet now, so the scanner goes on while this page is written.
  auto startNextSheet = [&](Sheet& sheet) -> int {
    const int loaded = loadPaper(sheet.front, sheet.frontSize, &sheet.judgement, &sheet.judgementValue);
    if (const int rc = NextSheetLoaded(loaded, sheet); rc != 0) {
      // The edition's load failed after the page had left the scanner: the page stays.
      sheet.keepAfterFailedLoad = edition && ctl->m_bPageEndConfirmed.load();
      return rc;
    }
    if (!paperEnd) postMonitorCode(kMonitorLoadPaper);
    // The edition's paper loading judges a double-fed sheet itself; for the
    // other hardware types the first band of the front tells whether the
    // "double feed" was the carrier sheet. A failed judgement leaves the sheet
    // a double feed.
    if (mixedPaper == 2 && sheet.doubleFeed && !edition) {
      bool carrier = false;
      int value = 0;
      if (ctl->DoJudgeCarrierSheetForUSSensor(sheet.front, static_cast<long>(sheet.frontSize), &carrier, &value) == 0) {
        sheet.judgement = carrier;
        sheet.judgementValue = value;
      }
    }
    // After the last sheet no start may follow, because the loop ends at paperEnd and nothing
    // would read the data of another scan.
    if (!paperEnd && !sheet.StopsAfterDoubleFeed(mixedPaper)) {
      if (const int rc = ctl->DoStartScan(); rc != 0) {
        KRDEV_LOG(static_cast<uint32_t>(rc), "Can not start to scan");
        // The next sheet is in, so this page had left the scanner whole (a
        // scanner unplugged between the two): it stays, as after a failed load.
        sheet.keepAfterFailedLoad = edition && ctl->m_bPageEndConfirmed.load();
        return rc;
      }
    }
    return 0;
  };
  uint32_t code = RunSheetLoop(paperEnd, mixedPaper, startFirstSheet, startNextSheet);

  // The end of the loop: every ending passes here.
  if (LOG_MODE == 1 && edition) {
    char line[96];
    std::snprintf(line, sizeof line, "===================== EndScan(%d) =====================", g_nPageCount.load());
    LOG_VALUE value;
    value.strText = line;
    KRDevCtlCommandLog::WriteToDeviceLog(value, kKRDevLogText);
  }
  TimingEnd();
  postMonitorCode(kMonitorScanOver);

  // The edition clears its device data before the join, the other types after it. This call also
  // puts the refined code in place of the raw one.
  const int endOfScan = edition ? ClearDeviceData(code) : 0;

  // After the join the transfer thread can set no more errors, so GetImageThreadError below gives
  // its final word.
  JoinTransfer(!endRecordQueued_);
  // Records the transfer thread left behind (it stopped on an error) go now;
  // their page files stay for the scan controller.
  DiscardQueue();

  const bool afterFirstSheet = !firstSheet;
  uint32_t finalCode = 0;
  // The first failure in this order is reported: the loop's code, the transfer thread's error,
  // then the result of clearing the device data. CheckError can still bring a loop code down to 0,
  // which then counts as success.
  if (code != 0) {
    finalCode = CoverOpenRule(CheckError(code), afterFirstSheet);
    if (!edition) ctl->DoClearDeviceDataBuf(true);
  } else if (const uint32_t pending = ctl->GetImageThreadError()) {
    KRDEV_LOG(pending, "Error returns to monitor");
    finalCode = pending;
    if (!edition) ctl->DoClearDeviceDataBuf(true);
  } else if (edition) {
    // The data was already cleared above, so just the saved result is judged here.
    if (endOfScan != 0) finalCode = CoverOpenRule(CheckError(static_cast<uint32_t>(endOfScan)), afterFirstSheet);
  } else if (const int rc = ctl->DoClearDeviceDataBuf(false); rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "Clearing device data buffer failed");
    finalCode = CheckError(static_cast<uint32_t>(rc));
  }

  // Released before the report, so a receiver that goes to the device at once does not run into
  // this job's lock.
  ctl->ReleaseDeviceLock();
  if (finalCode == 0)
    ReportLastPage(true, false);
  else
    ReportError(finalCode);
  g_bIsSkipAGCAndShading.store(false);
  g_AGCErr.store(0);
}

// ----- XferImage -----------------------------------------------------------------------------

int KRDevCtlScanJob::WaitForRecord(KRDevCtl* ctl, KR_SCAN_IMAGE** record) {
  pthread_mutex_t* const mutex = ctl->m_pImageThreadMutex;
  for (;;) {
    if (const int rc = LockQueueOf(ctl); rc != 0) return rc;
    std::deque<KR_SCAN_IMAGE*>* queue = ctl->m_arrScanImage;
    if (queue && !queue->empty()) {
      *record = queue->front();
      return 0;
    }
    pthread_mutex_unlock(mutex);
    std::this_thread::sleep_for(kTransferPoll);
  }
}

// Needs the queue mutex held and the end record at the front, and releases the mutex itself. The
// closing image step runs after that, so it does not block the queue.
void KRDevCtlScanJob::FinishAtEndRecord(KRDevCtl* ctl) {
  KR_SCAN_IMAGE* end = ctl->m_arrScanImage->front();
  ctl->m_arrScanImage->pop_front();
  pthread_mutex_unlock(ctl->m_pImageThreadMutex);
  FreeRecord(end);
  ctl->DoFinishImageProcessing();
}

// Ends a page that was processed with the mutex free, so the front is compared before it is
// popped; the record is freed either way. If the lock fails the record stays queued and
// DiscardQueue frees it. The place set free here is what AppendPage waits for.
int KRDevCtlScanJob::RemoveRecord(KRDevCtl* ctl, KR_SCAN_IMAGE* record) {
  if (const int rc = LockQueueOf(ctl); rc != 0) return rc;
  std::deque<KR_SCAN_IMAGE*>* queue = ctl->m_arrScanImage;
  if (!queue->empty() && queue->front() == record) queue->pop_front();
  pthread_mutex_unlock(ctl->m_pImageThreadMutex);
  FreeRecord(record);
  ctl->NotePageProgress();
  return 0;
}

// Fills in the settings shared by both transfer bodies; face data, sizes and pOption are the
// caller's. Blank skip is on at exactly 1, while the two adjust settings are on at any value but
// 0: a 2 leaves the first off and turns the others on.
void KRDevCtlScanJob::SetImageParams(const KRDevCtl* ctl, const KR_SCAN_IMAGE& record, uint16_t resX, uint16_t resY,
                                     KR_IMAGE_PARAMS* params) {
  const KR_SCAN_SETTINGS& s = ctl->m_ScanSettings;
  params->bDuplex = s.SCAN_FACE == 3;
  params->usResX = resX;
  params->usResY = resY;
  params->ulImageData = record.stImageDataInfo.ulLength;
  params->ucColorMode = s.COLOR_MODE;
  params->ucMonoLevel = s.MONO_LEVEL;
  params->bBlankSkip = s.BLANK_SKIP == 1;
  params->bInclinationAdjust = s.INCLINATION_ADJUST != 0;
  params->bDirectionAdjust = s.DIRECTION_ADJUST != 0;
  params->ucCompressLevel = s.COMPRESS_LEVEL;
}

// Takes pages until the end record, an error or a lock failure. An error is published through
// SetImageThreadError, which the scan thread looks at between its steps; all ways out of the loop
// pass the framework reset below.
void KRDevCtlScanJob::RunXferImage(KRDevCtl* ctl) {
  KRSVC_IMAGE_GLOBAL_PARAMS global;
  std::memset(&global, 0, sizeof global);
  ctl->CreateSvcImgGlobalParams(&global);
  KrSvcImgFrmwkInit(&global);

  bool firstPage = true;
  int lastResult = 0;
  for (;;) {
    KR_SCAN_IMAGE* record = nullptr;
    if (const int rc = WaitForRecord(ctl, &record); rc != 0) {
      lastResult = rc;
      break;
    }
    // A failed page does not end the loop at once: the next record brings the thread here with the
    // mutex held. If the end record is not in yet, the thread leaves all the same, and the scan
    // thread's DiscardQueue takes what comes later.
    if (ctl->GetImageThreadError() != 0) {
      // A page failed: the pages still queued are dropped, up to the end record.
      std::deque<KR_SCAN_IMAGE*>* queue = ctl->m_arrScanImage;
      while (!queue->empty()) {
        KR_SCAN_IMAGE* r = queue->front();
        queue->pop_front();
        const bool end = r->bEnd;
        FreeRecord(r);
        if (end) break;
      }
      pthread_mutex_unlock(ctl->m_pImageThreadMutex);
      break;
    }
    if (record->bEnd) {
      FinishAtEndRecord(ctl);
      break;
    }
    // The record stays queued (and counts against the limit) while its page is processed.
    pthread_mutex_unlock(ctl->m_pImageThreadMutex);

    KR_IMAGE_PARAMS params;
    std::memset(&params, 0, sizeof params);
    {
      std::vector<uint8_t> bytes;
      int size = static_cast<int>(record->ulFrontSize);
      // A page file that cannot be read is just logged. The face stays null with size 0 from the
      // memset, and the page still goes through the image step.
      if (ReadScanTempFile(record->urlFront, &bytes, &size) == 0) {
        // The image step owns this copy once it has the params, so nothing is freed here after
        // DoImageProcess.
        params.pFrontData = mallocCopy(bytes);
        params.ulFrontSize = params.pFrontData ? static_cast<uint32_t>(bytes.size()) : 0;
      } else {
        KRDEV_LOG(kKRDevErrGeneral, "The ReadScanTempFile returns an error");
      }
      record->urlFront.clear();
    }
    if (!record->urlBack.empty()) {
      std::vector<uint8_t> bytes;
      int size = static_cast<int>(record->ulBackSize);
      if (ReadScanTempFile(record->urlBack, &bytes, &size) == 0) {
        params.pBackData = mallocCopy(bytes);
        params.ulBackSize = params.pBackData ? static_cast<uint32_t>(bytes.size()) : 0;
      } else {
        KRDEV_LOG(kKRDevErrGeneral, "The ReadScanTempFile() function returns an error");
      }
      record->urlBack.clear();
    }
    const KR_SCAN_SETTINGS& s = ctl->m_ScanSettings;
    // The overhead scanner's pages are processed as 300 dpi whatever the setting.
    const bool overhead = ctl->GetDeviceType() == kKRHardwareTypeOverhead;
    SetImageParams(ctl, *record, overhead ? 300 : s.SCAN_RES_X, overhead ? 300 : s.SCAN_RES_Y, &params);
    void* option = nullptr;
    ctl->DoPrepareOptionImageProcessParams(record, &option);
    params.pOption = option;
    lastResult = ctl->DoImageProcess(&params, firstPage);
    std::free(option);

    if (lastResult != 0) {
      KRDEV_LOG(static_cast<uint32_t>(lastResult), "The DoImageProcess() function returns an error");
      // Set before RemoveRecord makes room in the queue, so a scan thread waiting for that place
      // finds the error at its next test.
      ctl->SetImageThreadError(static_cast<uint32_t>(lastResult));
      if (KRScanControllerDevice* sc = g_pScanControllerDevice) {
        // The sheet index counts within this job, and the start index shifts it to the
        // controller's array: index 2 with start 4 is entry 6.
        const long index = static_cast<long>(ctl->m_ulSheetIndex) + sc->m_DFCKStartIndex;
        if (KR_SHEET_IMG* sheet = sc->m_arrSheetImage.at(index)) {
          // Looked at before the removal below, after which the sheet may be gone.
          if (!sheet->urlResultFront[2].empty() || sheet->bFrontBlank) sc->m_iFaceOrBackErr.store(1);
        }
        // Result 40 is the one failure that leaves the sheet in the array.
        if (lastResult != 40) sc->removeSheetImageWithIndex(index);
      }
    }
    if (const int rc = RemoveRecord(ctl, record); rc != 0) {
      lastResult = rc;
      break;
    }
    firstPage = false;
  }

  KrSvcImgFrmwkReset();
  TimingImageEnd();
  // Also publishes the lock failures that left the loop by break, which were not set as an error
  // inside it.
  if (lastResult != 0) ctl->SetImageThreadError(static_cast<uint32_t>(lastResult));
}
