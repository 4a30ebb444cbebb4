// The scan-thread variants: ScanPapers_YumboWifi, the edition's model over the
// network (its own device lock and connection, no paper load before the first
// sheet, an empty hopper seen at the next sheet's start), and the in-memory
// pair ScanPapers_Exclusive / XferImage_Exclusive, which hands one page at a
// time to its transfer thread as data instead of page files and keeps no sheet
// records. Both share the queue, the transfer-thread protocol and the report
// of ScanPapers (KRDevCtlScanThread.cpp); the network variant also runs its
// sheet loop, with its own first-sheet and next-sheet steps.
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevCtlScanJob.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorSend.h"
#include "KRScanControllerDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

using kr::devctl::kMonitorLoadPaper;
using kr::devctl::kMonitorScanning;
using kr::devctl::kMonitorScanOver;

using kr::devctl::postMonitorCode;

// The network model's lock, 3 ms between attempts, bounded by the wait limit.
int lockNetwork(KRDevCtlYumboWifiOps* net) {
  // The deadline is tested after an attempt, so at least one is made. Only the busy code is tried
  // again; success and other errors return at once, and at the deadline the busy code itself goes
  // back.
  const auto deadline = Clock::now() + std::chrono::milliseconds(KRDevCtlWaitLimitMs());
  for (;;) {
    const int rc = net->LockDevice();
    if (static_cast<uint32_t>(rc) != kKRDevErrLockBusy || Clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(kKRDevCtlLockRetryMs));
  }
}

}  // namespace

void KRDevCtl::ScanPapers_YumboWifi(KRDevCtl* ctl) {
  {
    // As in ScanPapers, the block ends the job and joins its transfer thread before
    // ScanThreadEnded is called.
    KRDevCtlScanJob job(ctl);
    job.RunScanPapersYumboWifi();
  }
  ctl->ScanThreadEnded();
}

void KRDevCtl::ScanPapers_Exclusive(KRDevCtl* ctl) {
  {
    KRDevCtlScanJob job(ctl);
    job.RunScanPapersExclusive();
  }
  ctl->ScanThreadEnded();
}

void KRDevCtl::XferImage_Exclusive(KRDevCtl* ctl) { KRDevCtlScanJob::RunXferImageExclusive(ctl); }

// ----- ScanPapers_YumboWifi ------------------------------------------------------------------

void KRDevCtlScanJob::RunScanPapersYumboWifi() {
  KRDevCtl* const ctl = ctl_;
  g_nPageCount.store(0);
  TimingBegin();
  ctl->SetScanRunning(true);
  // Asked for before any lock is taken, so this way out has nothing to release.
  KRDevCtlYumboWifiOps* const net = ctl->YumboWifiOps();
  if (!net) {
    KRDEV_LOG(kKRDevErrNoTransport, "The controller has no network connection");
    ReportError(kKRDevErrNoTransport);
    g_bIsSkipAGCAndShading.store(false);
    return;
  }
  if (const int lock = lockNetwork(net); lock != 0) {
    KRDEV_LOG(static_cast<uint32_t>(lock), "Can not lock the device");
    ReportError(static_cast<uint32_t>(lock));
    g_bIsSkipAGCAndShading.store(false);
    return;
  }

  // Three steps in a fixed order: drop old device data, prepare, start the batch. The first
  // failure stops the chain and stays in prep for the shared way out below.
  int prep = ctl->DoClearDeviceDataBuf(true);
  if (prep == 0) prep = ctl->ScanPrepare();
  if (prep != 0) {
    KRDEV_LOG(static_cast<uint32_t>(prep), "It's not prepared to scan");
  } else if ((prep = ctl->DoBatch(true)) != 0) {
    KRDEV_LOG(static_cast<uint32_t>(prep), "StartJob is failed");
  }
  if (prep != 0) {
    // The code is checked while the connection is still open. Closing comes next and the unlock
    // last, so the device is not given up with this job's connection still on it.
    ReportError(CheckError(static_cast<uint32_t>(prep)));
    g_bIsSkipAGCAndShading.store(false);
    net->CloseConnection();
    net->UnlockDevice();
    return;
  }

  DiscardQueue();
  bool paperEnd = false;
  // Takes the part that firstSheet has in RunScanPapers, as no load call here reports the first
  // sheet. Cover open counts as before the first sheet only if the very first start failed.
  bool firstStartFailed = false;
  const uint8_t mixedPaper = ctl->m_ScanSettings.MIXEDPAPERSIZE_SUPPORT;

  // The network scanner loads its first sheet itself at the start.
  auto startFirstSheet = [&]() -> int {
    if (const int rc = ctl->DoStartScan(); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Can not start to scan");
      firstStartFailed = true;
      return rc;
    }
    // Posted after the start, because the sheet is loaded by the start itself.
    postMonitorCode(kMonitorLoadPaper);
    return 0;
  };
  // Runs while the current page is still in memory. Setting paperEnd and returning 0 lets
  // RunSheetLoop write and queue that page and then close the queue.
  auto startNextSheet = [&](Sheet& sheet) -> int {
    const int loaded = net->DoLoadPaperEx(&paperEnd, sheet.front, static_cast<long>(sheet.frontSize), &sheet.judgement,
                                          &sheet.judgementValue);
    if (const int rc = NextSheetLoaded(loaded, sheet); rc != 0) return rc;
    if (!paperEnd && !sheet.StopsAfterDoubleFeed(mixedPaper)) {
      // A failed start is not always an error here, so its code is checked first. If the check
      // gives kKRDevErrNoPaper, the job ends normally after the current page; otherwise the raw
      // code goes back and the caller refines it.
      if (const int rc = ctl->DoStartScan(); rc != 0) {
        // An empty hopper shows here: the current page is the last one. The
        // code goes to the check as the 32-bit value it is, not sign-extended.
        if (static_cast<uint32_t>(ctl->DoCheckReturnError(static_cast<uint32_t>(rc))) == kKRDevErrNoPaper) {
          paperEnd = true;
        } else {
          KRDEV_LOG(static_cast<uint32_t>(rc), "Can not start to scan");
          return rc;
        }
      }
    }
    // Tested after the start, since the start may have just found the hopper empty.
    if (!paperEnd) postMonitorCode(kMonitorLoadPaper);
    return 0;
  };
  uint32_t code = RunSheetLoop(paperEnd, mixedPaper, startFirstSheet, startNextSheet);

  TimingEnd();
  postMonitorCode(kMonitorScanOver);
  // Comes before the join, so it sees an image error only if one is already set. In that case, or
  // after a failed loop, it returns 0 and clears the data as for a failed job.
  const int endOfScan = ClearDeviceData(code);
  JoinTransfer(!endRecordQueued_);
  DiscardQueue();
  // A failed end of scan is treated like a loop code from here on, so it is refined and goes ahead
  // of an image error. RunScanPapers puts the image error first.
  if (code == 0) code = static_cast<uint32_t>(endOfScan);

  uint32_t finalCode = 0;
  if (code != 0) {
    finalCode = CoverOpenRule(CheckError(code), !firstStartFailed);
  } else if (const uint32_t pending = ctl->GetImageThreadError()) {
    KRDEV_LOG(pending, "Error returns to monitor");
    finalCode = pending;
  }
  // The same order as on the failure path: connection first, then the lock, and the report after
  // both.
  net->CloseConnection();
  net->UnlockDevice();
  // Success uses the plain last-page call, and only while the device is connected.
  if (finalCode == 0)
    ReportLastPage(false, false);
  else
    ReportError(finalCode);
  g_bIsSkipAGCAndShading.store(false);
  g_AGCErr.store(0);
}

// ----- ScanPapers_Exclusive --------------------------------------------------------------------

// The steps log under the body's name.
#define KRDEV_LOG_EXCLUSIVE(code, text) KRDEV_LOG_AS(__FILE__, "RunScanPapersExclusive", (code), (text))

void KRDevCtlScanJob::RunScanPapersExclusive() {
  ctl_->SetScanRunning(true);
  // On false the failure has been reported and the device lock is not held, so EndExclusiveJob
  // must not run.
  if (!BeginExclusiveJob()) return;
  // Records a failed earlier job left behind go first.
  DiscardQueue();
  // Cleared through the load calls in the loop and read again at the end, where it decides how a
  // cover-open code is reported.
  bool firstSheet = true;
  const uint32_t code = RunExclusiveSheetLoop(firstSheet);
  EndExclusiveJob(code, firstSheet);
}

// Returns true with the device lock held; EndExclusiveJob releases it.
bool KRDevCtlScanJob::BeginExclusiveJob() {
  KRDevCtl* const ctl = ctl_;
  if (const int lock = ctl->LockDeviceWithRetry(); lock != 0) {
    KRDEV_LOG_EXCLUSIVE(static_cast<uint32_t>(lock), "Can not lock the device");
    ReportError(static_cast<uint32_t>(lock));
    return false;
  }
  if (const int prep = ctl->ScanPrepare(); prep != 0) {
    KRDEV_LOG_EXCLUSIVE(static_cast<uint32_t>(prep), "It's not prepared to scan");
    const uint32_t code = CheckError(static_cast<uint32_t>(prep));
    ctl->ReleaseDeviceLock();
    ReportError(code);
    return false;
  }
  return true;
}

// A step returns no value to go on and a value to end the job. The tests ask whether a value is
// there, not whether it is 0, so a returned 0 ends the loop as a success.
uint32_t KRDevCtlScanJob::RunExclusiveSheetLoop(bool& firstSheet) {
  bool paperEnd = false;
  for (int pageNumber = 1;; ++pageNumber) {
    uint64_t sheetStart = getCurrentTimes();
    if (const auto end = ExclusiveSheetStart(pageNumber, firstSheet, paperEnd)) return *end;
    Sheet sheet;
    if (const auto end = ExclusiveReadSheet(pageNumber, firstSheet, paperEnd, sheet)) return *end;
    if (const auto end = ExclusiveQueuePage(pageNumber, sheet)) return *end;
    if (const auto end = ExclusivePageQueued(pageNumber, paperEnd, &sheetStart)) return *end;
  }
}

std::optional<uint32_t> KRDevCtlScanJob::ExclusiveSheetStart(int pageNumber, bool& firstSheet, bool& paperEnd) {
  KRDevCtl* const ctl = ctl_;
  // On page 1 no transfer thread of this job exists yet, so the code is just logged. On later
  // pages this test catches a failure that WaitQueueEmpty has waited out, since a failed page
  // leaves the queue too.
  if (const uint32_t pending = ctl->GetImageThreadError()) {
    KRDEV_LOG_EXCLUSIVE(pending, "Error returns to monitor");
    if (pageNumber > 1) return pending;
  }
  if (pageNumber == 1) {
    postMonitorCode(kMonitorScanning);
    if (const int rc = ctl->DoLoadPaper(&firstSheet, &paperEnd); rc != 0) {
      KRDEV_LOG_EXCLUSIVE(static_cast<uint32_t>(rc), "Can not load paper");
      return static_cast<uint32_t>(rc);
    }
  }
  // On page 1 this means the first load found no paper: nothing was queued, and the job ends with
  // 0.
  if (paperEnd) {
    if (TransferStarted()) AppendEndRecord();
    return 0;
  }
  return std::nullopt;
}

// Reads one sheet and loads the next, but the next is started only in the following round, after
// WaitQueueEmpty. So the scanner does not run ahead of the image step as it does in RunSheetLoop.
std::optional<uint32_t> KRDevCtlScanJob::ExclusiveReadSheet(int pageNumber, bool& firstSheet, bool& paperEnd,
                                                            Sheet& sheet) {
  KRDevCtl* const ctl = ctl_;
  if (const int rc = ctl->DoStartScan(); rc != 0) {
    KRDEV_LOG_EXCLUSIVE(static_cast<uint32_t>(rc), "Can not start scan");
    return static_cast<uint32_t>(rc);
  }
  if (const int rc = ctl->DoGetImageData(&sheet.front, &sheet.frontSize, &sheet.back, &sheet.backSize); rc != 0) {
    KRDEV_LOG_EXCLUSIVE(static_cast<uint32_t>(rc), "Getting image data failed");
    FreeFaces(sheet.front, sheet.back);
    return static_cast<uint32_t>(rc);
  }
  // The sheet just read is dropped and the 0 ends the job as a success. An end record is needed
  // only if a transfer thread is there to take it.
  if (ctl->m_bStopScan.load()) {
    FreeFaces(sheet.front, sheet.back);
    if (TransferStarted()) AppendEndRecord();
    return 0;
  }
  if (const int rc = ctl->DoAdjustmentAfterPageScan(pageNumber == 1, &sheet.info); rc != 0) {
    KRDEV_LOG_EXCLUSIVE(static_cast<uint32_t>(rc), "The DoAdjustmentAfterPageScan() function returns an error");
    FreeFaces(sheet.front, sheet.back);
    return static_cast<uint32_t>(rc);
  }
  // Any code but 0 ends the job here, a double feed included, and the page just read is freed with
  // it.
  if (const int rc = ctl->DoLoadPaper(&firstSheet, &paperEnd); rc != 0) {
    KRDEV_LOG_EXCLUSIVE(static_cast<uint32_t>(rc), "Can not load paper");
    FreeFaces(sheet.front, sheet.back);
    return static_cast<uint32_t>(rc);
  }
  return std::nullopt;
}

std::optional<uint32_t> KRDevCtlScanJob::ExclusiveQueuePage(int pageNumber, Sheet& sheet) {
  auto* page = new KR_SCAN_IMAGE();
  page->pFrontData = sheet.front;
  // A missing face gets size 0 whatever the scanner call left in the size.
  page->ulFrontSize = sheet.front ? static_cast<uint32_t>(sheet.frontSize) : 0;
  page->pBackData = sheet.back;
  page->ulBackSize = sheet.back ? static_cast<uint32_t>(sheet.backSize) : 0;
  page->stImageDataInfo = sheet.info;
  // The record owns the faces from here on.
  sheet.front = nullptr;
  // Both pointers must be null before AppendPage, which may free the record and its faces on
  // failure.
  sheet.back = nullptr;
  // One page at a time: wait until the transfer thread has taken the last one.
  if (const int rc = AppendPage(page, 1); rc != 0) return static_cast<uint32_t>(rc);
  if (pageNumber == 1) {
    if (const int rc = StartTransfer(&KRDevCtl::XferImage_Exclusive); rc != 0) return static_cast<uint32_t>(rc);
  }
  return std::nullopt;
}

std::optional<uint32_t> KRDevCtlScanJob::ExclusivePageQueued(int pageNumber, bool paperEnd, uint64_t* sheetStart) {
  KRDevCtl* const ctl = ctl_;
  // Tested before paperEnd, so an image error wins over a normal end.
  if (const uint32_t pending = ctl->GetImageThreadError()) {
    KRDEV_LOG_EXCLUSIVE(pending, "Error returns to monitor");
    return pending;
  }
  if (paperEnd) {
    AppendEndRecord();
    return 0;
  }
  ctl->DoScanDelay(pageNumber == 1, sheetStart);
  // The record leaves the queue after the image step, so the next sheet is not started until this
  // page is done. That keeps at most one page's faces in the queue.
  if (const int rc = WaitQueueEmpty(); rc != 0) return static_cast<uint32_t>(rc);
  return std::nullopt;
}

void KRDevCtlScanJob::EndExclusiveJob(uint32_t code, bool firstSheet) {
  KRDevCtl* const ctl = ctl_;
  // After an error the transfer thread has already returned, so an end record added here may stay
  // in the queue; DiscardQueue removes it.
  JoinTransfer(!endRecordQueued_);
  // What is still queued (after a failure) goes with its data.
  DiscardQueue();
  const uint32_t pending = ctl->GetImageThreadError();
  uint32_t finalCode = 0;
  if (code != 0 || pending != 0) {
    // The loop's code wins over the transfer thread's error. Only the loop's code is refined, as
    // it comes from the scanner side.
    finalCode = code != 0 ? CoverOpenRule(CheckError(code), !firstSheet) : pending;
    ctl->DoClearDeviceDataBuf(true);
  } else if (const int rc = ctl->DoClearDeviceDataBuf(false); rc != 0) {
    KRDEV_LOG_EXCLUSIVE(static_cast<uint32_t>(rc), "Clearing device data buffer failed");
    finalCode = CheckError(static_cast<uint32_t>(rc));
  }
  ctl->ReleaseDeviceLock();
  // The last page is reported even when the device is no longer connected, as the second argument
  // skips that test.
  if (finalCode == 0)
    ReportLastPage(false, true);
  else
    ReportError(finalCode);
}

#undef KRDEV_LOG_EXCLUSIVE

// ----- XferImage_Exclusive -----------------------------------------------------------------

void KRDevCtlScanJob::RunXferImageExclusive(KRDevCtl* ctl) {
  bool firstPage = true;
  for (;;) {
    KR_SCAN_IMAGE* record = nullptr;
    if (const int rc = WaitForRecord(ctl, &record); rc != 0) {
      ctl->SetImageThreadError(static_cast<uint32_t>(rc));
      return;
    }
    if (record->bEnd) {
      FinishAtEndRecord(ctl);
      return;
    }
    // The record stays at the front while its page is processed, which is what holds back
    // AppendPage and WaitQueueEmpty.
    pthread_mutex_unlock(ctl->m_pImageThreadMutex);

    KR_IMAGE_PARAMS params;
    std::memset(&params, 0, sizeof params);
    params.pFrontData = record->pFrontData;
    params.ulFrontSize = record->ulFrontSize;
    params.pBackData = record->pBackData;
    params.ulBackSize = record->ulBackSize;
    SetImageParams(ctl, *record, ctl->m_ScanSettings.SCAN_RES_X, ctl->m_ScanSettings.SCAN_RES_Y, &params);
    void* option = nullptr;
    // Called while the record still points to its faces; they are handed over right after.
    ctl->DoPrepareOptionImageProcessParams(record, &option);
    params.pOption = option;
    // The image step owns the face data from here on.
    record->pFrontData = nullptr;
    // Without these two lines RemoveRecord would free, through FreeRecord, data that the image
    // step already owns.
    record->pBackData = nullptr;
    const int result = ctl->DoImageProcess(&params, firstPage);
    std::free(option);
    if (result != 0) {
      KRDEV_LOG(static_cast<uint32_t>(result), "The DoImageProcess() function returns an error");
      // Set before RemoveRecord empties the queue, so the scan thread finds the error when its
      // wait ends.
      ctl->SetImageThreadError(static_cast<uint32_t>(result));
    }
    if (const int rc = RemoveRecord(ctl, record); rc != 0) {
      // An image error is already set and says more than the lock failure, so it is not
      // overwritten.
      if (result == 0) ctl->SetImageThreadError(static_cast<uint32_t>(rc));
      return;
    }
    if (result != 0) return;
    firstPage = false;
  }
}
