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
#include "KRDevCtlScanJob.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorSend.h"
#include "KRScanControllerDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMonitorScanning = 0x6B727363;   // 'krsc' "StatusScanning"
constexpr uint32_t kMonitorLoadPaper = 0x4C6F5061;  // 'LoPa' "Scan Start and Load Paper"
constexpr uint32_t kMonitorScanOver = 0x6B72736F;   // 'krso' "ScanPaperOver"

void post(uint32_t code) { SendNotificationQueueToMonitor(code, 2); }

// The network model's lock, 3 ms between attempts, bounded by the wait limit.
int lockNetwork(KRDevCtlYumboWifiOps* net) {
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

  int prep = ctl->DoClearDeviceDataBuf(true);
  if (prep == 0) prep = ctl->ScanPrepare();
  if (prep != 0) {
    KRDEV_LOG(static_cast<uint32_t>(prep), "It's not prepared to scan");
  } else if ((prep = ctl->DoBatch(true)) != 0) {
    KRDEV_LOG(static_cast<uint32_t>(prep), "StartJob is failed");
  }
  if (prep != 0) {
    ReportError(CheckError(static_cast<uint32_t>(prep)));
    g_bIsSkipAGCAndShading.store(false);
    net->CloseConnection();
    net->UnlockDevice();
    return;
  }

  DiscardQueue();
  bool paperEnd = false;
  bool firstStartFailed = false;
  const uint8_t mixedPaper = ctl->m_ScanSettings.MIXEDPAPERSIZE_SUPPORT;

  // The network scanner loads its first sheet itself at the start.
  auto startFirstSheet = [&]() -> int {
    if (const int rc = ctl->DoStartScan(); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Can not start to scan");
      firstStartFailed = true;
      return rc;
    }
    post(kMonitorLoadPaper);
    return 0;
  };
  auto startNextSheet = [&](Sheet& sheet) -> int {
    const int loaded = net->DoLoadPaperEx(&paperEnd, sheet.front, static_cast<long>(sheet.frontSize), &sheet.judgement,
                                          &sheet.judgementValue);
    if (const int rc = NextSheetLoaded(loaded, sheet); rc != 0) return rc;
    if (!paperEnd && !sheet.StopsAfterDoubleFeed(mixedPaper)) {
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
    if (!paperEnd) post(kMonitorLoadPaper);
    return 0;
  };
  uint32_t code = RunSheetLoop(paperEnd, mixedPaper, startFirstSheet, startNextSheet);

  TimingEnd();
  post(kMonitorScanOver);
  const int endOfScan = ClearDeviceData(code);
  JoinTransfer(!endRecordQueued_);
  DiscardQueue();
  if (code == 0) code = static_cast<uint32_t>(endOfScan);

  uint32_t finalCode = 0;
  if (code != 0) {
    finalCode = CoverOpenRule(CheckError(code), !firstStartFailed);
  } else if (const uint32_t pending = ctl->GetImageThreadError()) {
    KRDEV_LOG(pending, "Error returns to monitor");
    finalCode = pending;
  }
  net->CloseConnection();
  net->UnlockDevice();
  if (finalCode == 0)
    ReportLastPage(false, false);
  else
    ReportError(finalCode);
  g_bIsSkipAGCAndShading.store(false);
  g_AGCErr.store(0);
}

// ----- ScanPapers_Exclusive --------------------------------------------------------------------

void KRDevCtlScanJob::RunScanPapersExclusive() {
  KRDevCtl* const ctl = ctl_;
  ctl->SetScanRunning(true);
  if (const int lock = ctl->LockDeviceWithRetry(); lock != 0) {
    KRDEV_LOG(static_cast<uint32_t>(lock), "Can not lock the device");
    ReportError(static_cast<uint32_t>(lock));
    return;
  }
  if (const int prep = ctl->ScanPrepare(); prep != 0) {
    KRDEV_LOG(static_cast<uint32_t>(prep), "It's not prepared to scan");
    const uint32_t code = CheckError(static_cast<uint32_t>(prep));
    ctl->ReleaseDeviceLock();
    ReportError(code);
    return;
  }

  // Records a failed earlier job left behind go first.
  DiscardQueue();
  bool firstSheet = true;
  bool paperEnd = false;
  int pageNumber = 1;
  uint32_t code = 0;
  for (;;) {
    uint64_t sheetStart = getCurrentTimes();
    if (const uint32_t pending = ctl->GetImageThreadError()) {
      KRDEV_LOG(pending, "Error returns to monitor");
      if (pageNumber > 1) {
        code = pending;
        break;
      }
    }
    if (pageNumber == 1) {
      post(kMonitorScanning);
      if (const int rc = ctl->DoLoadPaper(&firstSheet, &paperEnd); rc != 0) {
        KRDEV_LOG(static_cast<uint32_t>(rc), "Can not load paper");
        code = static_cast<uint32_t>(rc);
        break;
      }
    }
    if (paperEnd) {
      if (TransferStarted()) AppendEndRecord();
      break;
    }
    if (const int rc = ctl->DoStartScan(); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Can not start scan");
      code = static_cast<uint32_t>(rc);
      break;
    }
    char* front = nullptr;
    char* back = nullptr;
    unsigned long frontSize = 0, backSize = 0;
    if (const int rc = ctl->DoGetImageData(&front, &frontSize, &back, &backSize); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Getting image data failed");
      FreeFaces(front, back);
      code = static_cast<uint32_t>(rc);
      break;
    }
    if (ctl->m_bStopScan.load()) {
      FreeFaces(front, back);
      if (TransferStarted()) AppendEndRecord();
      break;
    }
    KR_IMAGEDATA_INFO info = {};
    if (const int rc = ctl->DoAdjustmentAfterPageScan(pageNumber == 1, &info); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "The DoAdjustmentAfterPageScan() function returns an error");
      FreeFaces(front, back);
      code = static_cast<uint32_t>(rc);
      break;
    }
    if (const int rc = ctl->DoLoadPaper(&firstSheet, &paperEnd); rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Can not load paper");
      FreeFaces(front, back);
      code = static_cast<uint32_t>(rc);
      break;
    }

    auto* page = new KR_SCAN_IMAGE();
    page->pFrontData = front;
    page->ulFrontSize = front ? static_cast<uint32_t>(frontSize) : 0;
    page->pBackData = back;
    page->ulBackSize = back ? static_cast<uint32_t>(backSize) : 0;
    page->stImageDataInfo = info;
    // One page at a time: wait until the transfer thread has taken the last one.
    if (const int rc = AppendPage(page, 1); rc != 0) {
      code = static_cast<uint32_t>(rc);
      break;
    }
    if (pageNumber == 1) {
      if (const int rc = StartTransfer(&KRDevCtl::XferImage_Exclusive); rc != 0) {
        code = static_cast<uint32_t>(rc);
        break;
      }
    }
    if (const uint32_t pending = ctl->GetImageThreadError()) {
      KRDEV_LOG(pending, "Error returns to monitor");
      code = pending;
      break;
    }
    if (paperEnd) {
      AppendEndRecord();
      break;
    }
    ctl->DoScanDelay(pageNumber == 1, &sheetStart);
    if (const int rc = WaitQueueEmpty(); rc != 0) {
      code = static_cast<uint32_t>(rc);
      break;
    }
    ++pageNumber;
  }

  JoinTransfer(!endRecordQueued_);
  // What is still queued (after a failure) goes with its data.
  DiscardQueue();
  const uint32_t pending = ctl->GetImageThreadError();
  uint32_t finalCode = 0;
  if (code != 0 || pending != 0) {
    finalCode = code != 0 ? CoverOpenRule(CheckError(code), !firstSheet) : pending;
    ctl->DoClearDeviceDataBuf(true);
  } else if (const int rc = ctl->DoClearDeviceDataBuf(false); rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "Clearing device data buffer failed");
    finalCode = CheckError(static_cast<uint32_t>(rc));
  }
  ctl->ReleaseDeviceLock();
  if (finalCode == 0)
    ReportLastPage(false, true);
  else
    ReportError(finalCode);
}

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
    pthread_mutex_unlock(ctl->m_pImageThreadMutex);

    KR_IMAGE_PARAMS params;
    std::memset(&params, 0, sizeof params);
    params.pFrontData = record->pFrontData;
    params.ulFrontSize = record->ulFrontSize;
    params.pBackData = record->pBackData;
    params.ulBackSize = record->ulBackSize;
    SetImageParams(ctl, *record, ctl->m_ScanSettings.SCAN_RES_X, ctl->m_ScanSettings.SCAN_RES_Y, &params);
    void* option = nullptr;
    ctl->DoPrepareOptionImageProcessParams(record, &option);
    params.pOption = option;
    // The image step owns the face data from here on.
    record->pFrontData = nullptr;
    record->pBackData = nullptr;
    const int result = ctl->DoImageProcess(&params, firstPage);
    std::free(option);
    if (result != 0) {
      KRDEV_LOG(static_cast<uint32_t>(result), "The DoImageProcess() function returns an error");
      ctl->SetImageThreadError(static_cast<uint32_t>(result));
    }
    if (const int rc = RemoveRecord(ctl, record); rc != 0) {
      if (result == 0) ctl->SetImageThreadError(static_cast<uint32_t>(rc));
      return;
    }
    if (result != 0) return;
    firstPage = false;
  }
}
