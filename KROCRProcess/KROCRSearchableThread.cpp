// The searchable-PDF thread: takes the job's page entries in order, waits for
// each page's OCR result, copies the one-page PDF with its recognised words
// into the current searchable file, gathers the marker texts as the file's
// keywords, reports progress ('rspw'), writes and announces each finished
// file, and at its end records its error and posts the finish step that waits
// ('vofs' or 'vosf'). After the user's stop of the OCR it still takes every
// page of the job, without waiting, and writes the files whole for the finish
// to deliver; pages whose recognition was given up are counted for the finish
// to report.
//
// The thread reaches the job through the installed scan controller
// (KRTheScanController) and its OCR client. It holds g_OCRResultLock only
// for single reads of the page list (once per question about a waiting page,
// a count of the later pages done) and for the job's output-name list
// (m_ArrayFilesURL), which the transfer thread extends while this one reads
// it. An entry's results are read after its done flag (acquire). The scan
// controller stops it (KRStopSearchablePDFThread) before it goes.
#include <pthread.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRCommonFiles.h"
#include "KRCommonOCRState.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRMonitorBridge.h"
#include "KROCRProcess.h"
#include "KROCRProcessTestSeam.h"
#include "KROCRSearchableThreadTestSeam.h"
#include "KRPDFWriter.h"
#include "KRScanController.h"
#include "KrFourCC.h"
#include "KrOCRProtocol.h"
#include "KrSvcOCRFrmwk.h"
#include "KrSvcPDFMaker.h"

std::atomic<int32_t> g_nCurPDFIndex{0};
std::atomic<int32_t> g_nWrittenPDFCount{0};
std::atomic<uint64_t> g_ui64ProcessTime_OCR{0};

namespace {

// Exit codes, recorded as the job's OCR error.
constexpr uint32_t kExitNoSearchableFile = 146;  // no name for the next file, or it could not be made
constexpr uint32_t kExitNoOnePagePDF = 147;      // an entry without its one-page PDF, or it cannot be opened
constexpr uint32_t kExitDiskFull = 149;          // not enough free space for the searchable file
constexpr uint32_t kExitOutOfOrder = 150;        // entries out of order, the controller gone or not answering

constexpr int32_t kPagesPerFileWhole = 9999;
constexpr uint64_t kTextLayerReserve = 102400;
constexpr uint64_t kMarkerReserve = 2097152;
// A file estimated at this size or more gets no keywords.
constexpr uint64_t kKeywordFileLimit = 1073741824;  // 1 GiB
constexpr uint64_t kPageWaitUs = 60000000;           // 60 s without a result: ask the controller
// A page the controller still has after this many questions in a row without
// progress (about 120 s) counts as a controller that does not answer.
constexpr int kQuietQuestionLimit = 2;
constexpr auto kEntryPoll = std::chrono::milliseconds(3);
constexpr auto kResultPoll = std::chrono::milliseconds(1);
constexpr int kKrSvcDiskFull = -34;
const QString kCreatorProduct = QStringLiteral("Korrivan Manager");
constexpr uint32_t kThreadCreateErr = 0xD0010006u;
// The source name of the thread's start lines (the console shows its base name).
constexpr const char* kThreadSource = "KROCRProcess/KROCRProcess";

// Test seams.
std::function<int(const QString&, uint64_t*)> gFreeSpaceReader;
std::atomic<uint64_t> gPageWaitUsForTesting{0};
std::atomic<int> gThreadFailStep{0};
int threadStep(int step, int result) { return gThreadFailStep.load() == step ? EAGAIN : result; }

// The scan controllers of thread bodies that have not left yet, and of
// threads created whose body has not begun yet: together, the threads that
// may still use a scan controller.
std::mutex gRunningMutex;
std::condition_variable gRunningCv;
std::vector<const KRScanController*> gRunning;
std::vector<const KRScanController*> gStarting;

bool holds(const std::vector<const KRScanController*>& list, const KRScanController* sc) {
  return std::find(list.begin(), list.end(), sc) != list.end();
}

struct RunningBody {
  explicit RunningBody(const KRScanController* sc) : sc_(sc) {
    std::lock_guard<std::mutex> lock(gRunningMutex);
    gRunning.push_back(sc);
    // This body's start (its creator's entry, or the oldest one).
    if (!gStarting.empty()) {
      const auto it = std::find(gStarting.begin(), gStarting.end(), sc);
      gStarting.erase(it != gStarting.end() ? it : gStarting.begin());
    }
  }
  ~RunningBody() {
    std::lock_guard<std::mutex> lock(gRunningMutex);
    gRunning.erase(std::find(gRunning.begin(), gRunning.end(), sc_));
    gRunningCv.notify_all();
  }
  RunningBody(const RunningBody&) = delete;
  RunningBody& operator=(const RunningBody&) = delete;

 private:
  const KRScanController* sc_;
};

void logLine(uint16_t line, uint32_t code, const char* text) {
  ConsoleLogPrint(line, __FILE__, "ThreadCreatePDFForOCR", code, text);
}

std::unique_lock<std::mutex> lockPageEntries() {
  return g_OCRResultLock ? std::unique_lock<std::mutex>(*g_OCRResultLock) : std::unique_lock<std::mutex>();
}

bool nameTaken(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

int readFreeBytes(const QString& path, uint64_t* freeBytes) {
  if (gFreeSpaceReader) return gFreeSpaceReader(path, freeBytes);
  QUrl url = QUrl::fromLocalFile(path);
  return GetVolumeInfo(&url, freeBytes);
}

uint64_t fileSize(const QString& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(QFile::encodeName(path).toStdString(), ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

double seconds(uint64_t microseconds) { return static_cast<double>(microseconds) / 1000000.0; }

// Waits until no thread body for `sc` (any, when null) runs or is about to
// begin, and `alsoUntil` holds when given; at most `timeoutMs`.
bool waitForNoThread(const KRScanController* sc, int timeoutMs, const std::function<bool()>& alsoUntil = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto busy = [sc] {
    return sc ? holds(gRunning, sc) || holds(gStarting, sc) : !gRunning.empty() || !gStarting.empty();
  };
  std::unique_lock<std::mutex> lock(gRunningMutex);
  while (busy() || (alsoUntil && !alsoUntil())) {
    if (gRunningCv.wait_for(lock, std::chrono::milliseconds(5)) == std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline)
      return false;
  }
  return true;
}

class SearchableThread {
 public:
  SearchableThread(KRScanController& sc, KROCRProcess& ocr) : sc_(sc), ocr_(ocr) {
    // Read once: the job's settings (newest-system rules throughout).
    const KRScanningSettingForKRCrop& s = sc.m_ScanningSettingForKRCrop;
    // A split without a usable page count keeps the whole job in one file, as the per-face output does.
    perFile_ = s.iPageCntSplit != 0 && s.iPageSplitCnt > 0 ? s.iPageSplitCnt : kPagesPerFileWhole;
    searchableMode_ = s.iSearchablePDFMode;
    markerOCR_ = s.iIsDoMarkerOCR;
    searchable_ = s.iIsDoSearchablePDF;
    language_ = s.iOCRLanguageID;
  }

  void run() {
    g_nCurPDFIndex.store(0);
    g_nWrittenPDFCount.store(0);
    uint32_t exitCode = loop();
    end(exitCode);
  }

 private:
  enum class Wait { Done, Cancelled, Failed };

  // A cancel with the cancel mode 1 is the user's stop of the OCR (cancelOCR
  // stores the mode before it sets the flag): the rest of the job's pages still
  // go in, those whose words are back with them and the others without text,
  // so that no page and no recognised word is lost. Any other cancel ends the
  // thread at once.
  bool stoppedByUser() {
    if (!stopped_ && sc_.m_bCreatePDFThreadCancel.load() && ocr_.getOCRCanceledMode() == 1) stopped_ = true;
    return stopped_;
  }

  uint32_t loop() {
    for (;;) {
      // The flags are read before the count: the finish sets them only after
      // the last entry is in, so a set flag means the count read next is complete.
      const bool cancel = sc_.m_bCreatePDFThreadCancel.load();
      const bool finish = sc_.m_bCreatePDFThreadFinish.load();
      const bool stopped = stoppedByUser();
      size_t count = 0;
      KR_OCR_PAGE_INFO* entry = nullptr;
      {
        std::unique_lock<std::mutex> lock = lockPageEntries();
        count = sc_.m_arrPDFInfoForOCR.size();
        if (count >= static_cast<size_t>(nextPage_)) entry = sc_.m_arrPDFInfoForOCR[static_cast<size_t>(nextPage_ - 1)];
      }
      if (count < static_cast<size_t>(nextPage_)) {
        // After the user's stop the pages still being scanned are waited for.
        if (stopped ? finish : (cancel || finish)) return 0;
        std::this_thread::sleep_for(kEntryPoll);
        continue;
      }
      if (!entry || entry->nFileIndex != nextPage_) return kExitOutOfOrder;

      if (!stopped) {
        switch (waitForResult(entry)) {
          case Wait::Done:
            break;
          case Wait::Cancelled:
            if (stoppedByUser()) break;
            return 0;
          case Wait::Failed:
            return kExitOutOfOrder;
        }
      }
      // Once stopped, a page is taken as it is: its results are read only
      // when they are in, and otherwise it goes in without text.
      const bool withResults = !stopped_ || entry->isDone();
      if (withResults && !stopped_) {
        if (entry->nOCRTime > 0) ocr_.setOcrTotalTime(ocr_.ocrTotalTime() + entry->nOCRTime);
        postProgress(static_cast<int32_t>(count));
      }

      if (entry->bFirstPage) {
        if (const uint32_t rc = startFile(*entry); rc != 0) return rc;
      }
      if (const uint32_t rc = addPage(*entry, withResults); rc != 0) return rc;
      ++nextPage_;
      if (sc_.m_bCreatePDFThreadCancel.load() && !stoppedByUser()) return 0;
    }
  }

  // What counts as progress while a page waits: a page added to the job, or
  // the result of a later page in.
  struct Progress {
    size_t entries = 0;
    size_t laterDone = 0;
    bool operator==(const Progress&) const = default;
  };
  Progress progress() {
    Progress p;
    std::unique_lock<std::mutex> lock = lockPageEntries();
    const std::vector<KR_OCR_PAGE_INFO*>& entries = sc_.m_arrPDFInfoForOCR;
    p.entries = entries.size();
    for (size_t i = static_cast<size_t>(nextPage_); i < entries.size(); ++i)
      if (entries[i] && entries[i]->isDone()) ++p.laterDone;
    return p;
  }

  // Each period without the page's result the controller is asked about it.
  // A page it holds until the end event (answer 0 before the finish) is no
  // failure; otherwise two questions in a row with no progress between them
  // end the job.
  Wait waitForResult(KR_OCR_PAGE_INFO* entry) {
    const uint64_t forTesting = gPageWaitUsForTesting.load();
    const uint64_t period = forTesting != 0 ? forTesting : kPageWaitUs;
    uint64_t start = getCurrentTimes();
    Progress seen = progress();
    for (int quietQuestions = 0;;) {
      if (entry->isDone()) return Wait::Done;
      if (sc_.m_bCreatePDFThreadCancel.load()) return Wait::Cancelled;
      if (getCurrentTimes() - start >= period) {
        if (ocr_.getProcessID() == 0) return Wait::Failed;
        // Read before the question: a finish set meanwhile has sent the end event after it.
        const bool beforeEnd = !sc_.m_bCreatePDFThreadFinish.load();
        int32_t status = kr::ocrproto::kPageStatusUnknownPage;
        if (const int rc = ocr_.sendCheckPageStatusEventToOCRProcess(entry, &status); rc != 0) {
          logLine(__LINE__, static_cast<uint32_t>(rc), "Send Reply To OCRProcess is failed");
          return Wait::Failed;
        }
        if (entry->isDone()) return Wait::Done;
        const Progress now = progress();
        const bool held = beforeEnd && status == kr::ocrproto::kPageStatusQueued;
        if (held || now != seen) {
          quietQuestions = 0;
          seen = now;
        } else if (++quietQuestions >= kQuietQuestionLimit) {
          logLine(__LINE__, kExitOutOfOrder, "The page is still at OCRProcess");
          return Wait::Failed;
        }
        start = getCurrentTimes();
      } else {
        std::this_thread::sleep_for(kResultPoll);
      }
    }
  }

  void postProgress(int32_t totalPages) {
    const QVariantMap info{{QStringLiteral("FinishedPage"), nextPage_},
                           {QStringLiteral("TotalTime"), static_cast<qlonglong>(ocr_.ocrTotalTime())},
                           {QStringLiteral("MaxProcessNumber"), ocr_.maxOCRProcessNumber()},
                           {QStringLiteral("TotalPage"), totalPages}};
    SendNotificationQueueToMonitorNoCoalescing(kr::fourCC("rspw"), 2, &info);
  }

  // A first-page entry: the open file is finished and the next one begins.
  uint32_t startFile(const KR_OCR_PAGE_INFO& entry) {
    if (document_) {
      if (const uint32_t rc = finishFile("Set Key is failed", "Redo Creator is failed"); rc != 0) return rc;
      fileWritten();
    }
    pageIndex_ = entry.nScanPageIndex;
    fileType_ = entry.nFileType;

    QString path;
    {
      std::unique_lock<std::mutex> lock = lockPageEntries();
      const QList<QUrl>& names = sc_.m_ArrayFilesURL;
      for (; listPosition_ < names.size(); ++listPosition_) {
        const QString candidate = names.at(listPosition_).toLocalFile();
        if (QFileInfo(candidate).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
          path = candidate;
          break;
        }
      }
    }
    if (path.isEmpty()) {
      logLine(__LINE__, kExitNoSearchableFile, "PDF File Name is NULL");
      return kExitNoSearchableFile;
    }
    if (nameTaken(path)) {
      const QString base = path.left(path.size() - QFileInfo(path).suffix().size() - 1);
      for (int serial = 0;; ++serial) {
        path = KRSerialFileName(base, serial, QStringLiteral(".pdf"));
        {
          std::unique_lock<std::mutex> lock = lockPageEntries();
          QList<QUrl>& names = sc_.m_ArrayFilesURL;
          if (listPosition_ < names.size()) names[listPosition_] = QUrl::fromLocalFile(path);
        }
        if (!nameTaken(path)) break;
      }
    }
    if (const int rc = KrSvcPDFCreateEmptyFileWithQuartz(QFile::encodeName(path).toStdString(), &document_);
        rc != 0 || !document_) {
      document_ = nullptr;
      logLine(__LINE__, static_cast<uint32_t>(rc), "KrSvcPDFCreateEmptyFileWithQuartz is failed");
      return kExitNoSearchableFile;
    }
    currentPath_ = path;
    creator_ = kCreatorProduct;
    keywords_.clear();
    keywordLength_ = 0;
    estimate_ = 0;
    ++listPosition_;
    return 0;
  }

  // Adds the entry's page to the open file; without `withResults` the entry's
  // results are not touched (they may still be written) and the page goes in
  // without text.
  uint32_t addPage(KR_OCR_PAGE_INFO& entry, bool withResults) {
    const QString onePage = entry.urlOnePagePDF;
    if (onePage.isEmpty()) {
      logLine(__LINE__, kExitNoOnePagePDF, "One PDF File name is NULL");
      return kExitNoOnePagePDF;
    }

    // The page's reserve and the file's estimate.
    const int32_t index = entry.nFileIndex;
    const bool filesFirstPage = perFile_ == 1 || index % perFile_ == 1;
    uint64_t reserve = 0;
    if (searchable_ == 1 && (searchableMode_ != 1 || filesFirstPage)) {
      estimate_ += kTextLayerReserve;
      reserve = kTextLayerReserve;
    }
    if (markerOCR_ == 1 && filesFirstPage) {
      estimate_ += kMarkerReserve;
      reserve += kMarkerReserve;
    }
    const uint64_t pageSize = fileSize(onePage);
    estimate_ += pageSize;

    // Room for the page in the searchable file's volume (a failed reading keeps the last value).
    uint64_t freeBytes = 0;
    if (readFreeBytes(currentPath_, &freeBytes) == 0) freeBytes_ = freeBytes;
    if (pageSize + reserve > freeBytes_) {
      logLine(__LINE__, kExitDiskFull, "The size is more than Free Sizes.");
      return kExitDiskFull;
    }

    if (withResults) {
      if (entry.arrMarker && keywordLength_ <= 254)
        KROCRProcess::trimmingAndAppendPDFKey(&keywords_, *entry.arrMarker, &keywordLength_);
      entry.arrMarker.reset();
      if (searchable_ == 1 && entry.isGivenUp()) ++pagesWithoutText_;
    }

    KrSvcPDFSourceRef source = nullptr;
    if (KrSvcPDFOpenDocumentWithURL(QFile::encodeName(onePage).toStdString(), &source) != 0 || !source) {
      logLine(__LINE__, kExitNoOnePagePDF, "cgPDFDocument == NULL");
      return kExitNoOnePagePDF;
    }
    if (KrSvcPDFGetPageCount(source) >= 1) {
      tagPAGEOCRWORDRESULT* words = withResults ? entry.pOCRResult : nullptr;
      if (const int rc = KrSvcPDFAddPDFPageWithQuartz(document_, source, 0, words, language_); rc != 0)
        logLine(__LINE__, static_cast<uint32_t>(rc), "KrSvcPDFAddPDFPageWithQuartz is fail");
      else
        KROCRProcess::redoPDFCreator(onePage, &creator_);
    }
    if (withResults) KrSvcOCRFreeResult(&g_StructOCRParam, &entry.pOCRResult);
    KrSvcPDFReleaseDocument(source);
    return 0;
  }

  // Keywords, creator, save. 0, or the exit code of a file that could not be written.
  uint32_t finishFile(const char* keywordFailure, const char* creatorFailure) {
    if (!keywords_.isEmpty()) {
      if (estimate_ >= kKeywordFileLimit) {
        logLine(__LINE__, 0, "The PDF's size is more than 512MB.");
      } else {
        std::vector<std::string> values;
        values.reserve(static_cast<size_t>(keywords_.size()));
        for (const QString& k : keywords_) values.push_back(k.toStdString());
        if (const int rc = KrSvcPDFSetPDFAttributeWithQuartz(document_, kKrSvcPDFContextKeywordsLiteral, values);
            rc != 0)
          logLine(__LINE__, static_cast<uint32_t>(rc), keywordFailure);
      }
    }
    if (!creator_.isEmpty()) {
      if (const int rc = KrSvcPDFSetPDFAttributeWithQuartz(document_, kKrSvcPDFContextCreator, creator_.toStdString());
          rc != 0)
        logLine(__LINE__, static_cast<uint32_t>(rc), creatorFailure);
    }
    // A file that could not be written is not announced: the job ends with
    // the error, and its plain PDF is delivered in its place.
    if (const int rc = KrSvcPDFSavePDFWithQuartz(&document_); rc != 0) {
      document_ = nullptr;
      logLine(__LINE__, static_cast<uint32_t>(rc), "KrSvcPDFSavePDFWithQuartz is failed");
      return rc == kKrSvcDiskFull ? kExitDiskFull : kExitNoSearchableFile;
    }
    document_ = nullptr;
    return 0;
  }

  // A file written whole: announced, except after the user's stop, when the
  // finish delivers it (with the plain copies of any files not written).
  void fileWritten() {
    if (!stopped_) {
      sc_.sendMavlorinNotifyAndSaveCopy(currentPath_, pageIndex_, fileType_);
      g_nCurPDFIndex.fetch_add(1);
    }
    g_nWrittenPDFCount.fetch_add(1);
  }

  void end(uint32_t exitCode) {
    // A file cut short by an error is written but not announced; a cancel of
    // the whole job announces it with its pages so far.
    if (document_) {
      const uint32_t written = finishFile("KrSvcPDFSetPDFAttributeWithQuartz is failed",
                                          "KrSvcPDFSetPDFAttributeWithQuartz is failed");
      if (exitCode == 0) {
        if (written == 0)
          fileWritten();
        else
          exitCode = written;
      }
    }
    ocr_.setPagesWithoutTextCount(pagesWithoutText_);
    if (exitCode != 0) {
      ocr_.sendScanFinishToOCRProcess(true);
      ocr_.disconnectWithOCRCtrl();
      ocr_.setOCRProcessErrorCode(exitCode);
    }
    if (ocr_.getOCRProcessErrorCode() != 0) ocr_.setOCRCanceledMode(1);
    // The flag is cleared before the code is taken: a finish step that stores
    // its code and then finds the flag clear takes it back itself, or finds it
    // taken and waits for this post.
    ocr_.setOCRProcessThreadActive(false);
    const int32_t waiting = sc_.m_iNotificationForOCR.exchange(0);
    if (waiting == 1)
      SendNotificationQueueToMonitor(kr::fourCC("vofs"), 2);
    else if (waiting == 2)
      SendNotificationQueueToMonitor(kr::fourCC("vosf"), 2);
    keywords_.clear();
    creator_.clear();
    if (OCR_COST_TIMES_LOG_MODE == 1) writeTimingLog();
  }

  static void writeTimingLog() {
    const uint64_t now = getCurrentTimes();
    char line[96];
    std::snprintf(line, sizeof line, " OCR Process is end at %llu.\n", static_cast<unsigned long long>(now));
    WriteLogToFile(line);
    WriteLogToFile("\n");
    g_ui64ProcessTime_OCR.store(now - dwStartOCR.load());
    std::snprintf(line, sizeof line, " Scan spend total time is %fs.\n", seconds(g_ui64ProcessTime_Scan.load()));
    WriteLogToFile(line);
    std::snprintf(line, sizeof line, " Image Process spend total time is %fs.\n",
                  seconds(g_ui64ProcessTime_Image.load()));
    WriteLogToFile(line);
    std::snprintf(line, sizeof line, " OCR Process spend total time is %fs.\n", seconds(g_ui64ProcessTime_OCR.load()));
    WriteLogToFile(line);
    std::snprintf(line, sizeof line, " Total time is %fs.\n", seconds(now - dwStartScan.load()));
    WriteLogToFile(line);
    WriteLogToFile("------------------Korrivan Log For OCRProcess end------------------\n");
  }

  KRScanController& sc_;
  KROCRProcess& ocr_;
  int32_t perFile_ = kPagesPerFileWhole;
  int32_t searchableMode_ = 0;
  int32_t markerOCR_ = 0;
  int32_t searchable_ = 0;
  int32_t language_ = 0;

  int32_t nextPage_ = 1;
  bool stopped_ = false;         // the user stopped the OCR (stoppedByUser)
  int32_t pagesWithoutText_ = 0;  // pages given up that went in without text
  qsizetype listPosition_ = 0;
  KrSvcPDFDocRef document_ = nullptr;
  QString currentPath_;
  QString creator_;
  QStringList keywords_;
  int keywordLength_ = 0;
  uint64_t estimate_ = 0;
  uint64_t freeBytes_ = 0;
  int32_t pageIndex_ = 0;
  int32_t fileType_ = 0;
};

}  // namespace

void* ThreadCreatePDFForOCR(void*) {
  KRScanController* sc = KRTheScanController();
  RunningBody running(sc);
  if (!sc || !sc->m_ocrProcess) return nullptr;
  sc->m_ocrProcess->setOCRProcessThreadActive(true);
  SearchableThread(*sc, *sc->m_ocrProcess).run();
  return nullptr;
}

uint32_t KROCRProcess::createPDFForOCRThread() {
  pthread_attr_t attr;
  if (threadStep(1, pthread_attr_init(&attr)) != 0) {
    ConsoleLogPrint(__LINE__, kThreadSource, __func__, kThreadCreateErr, "init_thread_attr");
    return kThreadCreateErr;
  }
  int oldType = 0;
  if (threadStep(2, pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &oldType)) != 0) {
    ConsoleLogPrint(__LINE__, kThreadSource, __func__, kThreadCreateErr, "Set thread cancel type");
    pthread_attr_destroy(&attr);
    return kThreadCreateErr;
  }
  // Nothing joins the thread. Its flag is set before it starts, so that a
  // finish that comes first still waits for it; it counts as starting until
  // its body begins, so that a stop waits for it too.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread{};
  m_bOCRProcessThreadActive.store(true);
  {
    std::lock_guard<std::mutex> lock(gRunningMutex);
    gStarting.push_back(m_pScanController);
  }
  if (threadStep(3, 0) != 0 || pthread_create(&thread, &attr, &ThreadCreatePDFForOCR, nullptr) != 0) {
    {
      std::lock_guard<std::mutex> lock(gRunningMutex);
      gStarting.erase(std::find(gStarting.begin(), gStarting.end(), m_pScanController));
      gRunningCv.notify_all();
    }
    m_bOCRProcessThreadActive.store(false);
    ConsoleLogPrint(__LINE__, kThreadSource, __func__, kThreadCreateErr, "Create thread");
    pthread_attr_destroy(&attr);
    return kThreadCreateErr;
  }
  pthread_attr_destroy(&attr);
  return 0;
}

bool KRSearchablePDFThreadRuns(const KRScanController& sc) {
  std::lock_guard<std::mutex> lock(gRunningMutex);
  return holds(gRunning, &sc) || holds(gStarting, &sc);
}

bool KRStopSearchablePDFThread(KRScanController& sc, int timeoutMs) {
  if (!KRSearchablePDFThreadRuns(sc)) return true;
  // No finish step waits for it any more, and no page will come: a thread
  // the user stopped takes the pages it has and ends.
  sc.m_iNotificationForOCR.store(0);
  sc.m_bCreatePDFThreadFinish.store(true);
  sc.m_bCreatePDFThreadCancel.store(true);
  if (waitForNoThread(&sc, timeoutMs)) return true;
  logLine(__LINE__, kExitOutOfOrder, "The searchable PDF thread did not end");
  return false;
}

void KRSetOCRThreadFailureForTesting(int step) { gThreadFailStep.store(step); }

void KRSetSearchableFreeSpaceForTesting(std::function<int(const QString& path, uint64_t* freeBytes)> reader) {
  gFreeSpaceReader = std::move(reader);
}

void KRSetSearchablePageWaitForTesting(uint64_t microseconds) { gPageWaitUsForTesting.store(microseconds); }

bool KRWaitForSearchableThreadForTesting(const KROCRProcess& ocr, int timeoutMs) {
  return waitForNoThread(nullptr, timeoutMs, [&ocr] { return !ocr.getOCRProcessThreadActive(); });
}
