// The manager's side of the OCR controller process: decides whether a job
// needs OCR, starts the controller from the manager's Resources or finds it
// running (by executable, /proc), watches it, sends the requester's events of
// the OCR protocol (start, add page, end, page status), decodes the page
// results into the job's page entries, frees them, and holds the job's OCR
// state. One object per manager, made by the scan controller's construct
// (m_ocrProcess). Sends run on the calling thread; with no controller process
// id (0) every send returns 0 and sends nothing. Fields are atomic: written by
// one thread, read by others.
//
// The controller counts as running when a process of this user named
// kControllerProcessName (its executable's file name, never comm) runs and its
// event socket is in this process's runtime folder: until it listens nothing
// could reach it, and one of another sandbox root (KR_ROOT) listens elsewhere.
// The watcher threads are detached; the destructor tells them to stop and
// waits until the last has let go of the object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "KROCRPageInfo.h"
#include "KrAppleEvent.h"

class KRScanController;
struct KROCRWatchState;

// The manager's page archive record (encodeData).
struct KROCRPageArchiveInfo {
  int32_t markerFlag = 0;
  bool searchable = false;
  QString path;
  int32_t fileIndex = 0;
  int32_t pageIndex = 0;
};

class KROCRProcess {
 public:
  explicit KROCRProcess(KRScanController* scanController);
  ~KROCRProcess();
  KROCRProcess(const KROCRProcess&) = delete;
  KROCRProcess& operator=(const KROCRProcess&) = delete;

  // ----- state accessors ------------------------------------------------------------
  int32_t getProcessID() const { return m_iOCRControllerProID.load(); }
  // The controller of the current job, kept after a disconnect: the results it
  // sent just before it ended are still in this process's queue and are its.
  int32_t jobControllerID() const { return m_iJobControllerProID.load(); }
  bool getOCRProcessIsLaunch() const { return m_bIsOcrControllerLaunch.load(); }
  void setOCRProcessIsLaunch(bool v) { m_bIsOcrControllerLaunch.store(v); }
  uint32_t getOCRProcessErrorCode() const { return m_errorOCRProcess.load(); }
  void setOCRProcessErrorCode(uint32_t v) { m_errorOCRProcess.store(v); }
  bool getOCRProcessThreadActive() const { return m_bOCRProcessThreadActive.load(); }
  void setOCRProcessThreadActive(bool v) { m_bOCRProcessThreadActive.store(v); }
  int32_t getOCRCanceledMode() const { return m_iOCRCancelRemoveFile.load(); }
  void setOCRCanceledMode(int32_t v) { m_iOCRCancelRemoveFile.store(v); }
  int32_t getOCRControllerCancelFileIndex() const { return m_bIndicateCancelFileIndex.load(); }
  void setOCRControllerCancelFileIndex(int32_t v) { m_bIndicateCancelFileIndex.store(v); }
  int32_t ocrTotalTime() const { return m_s32OcrTotalTime.load(); }
  void setOcrTotalTime(int32_t v) { m_s32OcrTotalTime.store(v); }
  int32_t maxOCRProcessNumber() const { return m_nMaxProcessNumber.load(); }
  // Pages of the job's searchable files that went in without text because
  // their recognition was given up (set by the searchable-PDF thread at its end).
  int32_t getPagesWithoutTextCount() const { return m_iPagesWithoutText.load(); }
  void setPagesWithoutTextCount(int32_t v) { m_iPagesWithoutText.store(v); }
  void disconnectWithOCRCtrl() { m_iOCRControllerProID.store(0); }
  void resetOCRProcessParameter();

  // ----- job decisions and the controller process -------------------------------------
  bool checkIsDoOCR() const;
  bool checkIsDoOCR(int fileFormat) const;
  // Main thread; blocks up to about one second while the controller starts.
  bool launchOCRProcess();
  static int32_t findOCRController();
  // The watcher's body (its own thread, started by launchOCRProcess).
  void stakeoutOCRControllerProcessFinish();

  // ----- events ---------------------------------------------------------------------
  int sendScanStartToOCRProcess(unsigned scanType, long language);
  int sendScanPageInfoToOCRProcess(const QString& onePagePDF, int fileIndex, int markerFlag, bool searchable);
  int sendScanFinishToOCRProcess(bool cancel);
  // The status question waits for its answer (the default time-out) and acts
  // on it (decodeDataForPageStatus); a taken result is written into the entry
  // under g_OCRResultLock, so the caller must not hold the lock. An entry that
  // is done already is not written again. `status` (when given) receives the
  // controller's answer, and is left alone when no answer could be read.
  int sendCheckPageStatusEventToOCRProcess(KR_OCR_PAGE_INFO* entry, int32_t* status = nullptr);
  long decodeDataForPageStatus(const kr::messages::KrAppleEvent* reply, KR_OCR_PAGE_INFO* entry,
                               int32_t* status = nullptr);
  // A page result ('ocpo') into `info`: 0, or -50 (info untouched) without the
  // archive or when it cannot be read.
  int receiveAndDecodeData(const kr::messages::KrAppleEvent* event, KR_OCR_PAGE_INFO* info);
  static QByteArray encodeData(const KROCRPageArchiveInfo& info);
  // The two senders: archive data blocks, or ready-made values, under up to
  // three keywords (0 = absent pair). `reply` non-null waits for the answer.
  int sendEventClassDataWithProcessID(uint32_t eventClass, uint32_t eventId, uint32_t key1, const QByteArray& data1,
                                      uint32_t key2, const QByteArray& data2, uint32_t key3,
                                      const QByteArray& data3, int32_t processId,
                                      kr::messages::KrAppleEvent* reply);
  int sendEventClassDataDesWithProcessID(uint32_t eventClass, uint32_t eventId, const QVariant& data1, uint32_t key1,
                                         const QVariant& data2, uint32_t key2, const QVariant& data3, uint32_t key3,
                                         int32_t processId, kr::messages::KrAppleEvent* reply);
  void cancelOCR(int mode);

  // ----- page entries and the searchable files ------------------------------------------
  // Takes g_OCRResultLock (when it exists) itself: the caller must not hold it.
  static void releaseStructPDFOCRInfo(std::vector<KR_OCR_PAGE_INFO*>& entries);
  static void redoPDFCreator(const QString& onePagePDF, QString* creator);
  static void trimmingAndAppendPDFKey(QStringList* keywords, const QStringList& markers, int* length);
  uint32_t createPDFForOCRThread();

 private:
  friend struct KROCRProcessTestAccess;
  void startWatcher();

  KRScanController* m_pScanController;  // not owned
  std::atomic<int32_t> m_iOCRControllerProID{0};
  std::atomic<int32_t> m_iJobControllerProID{0};
  std::atomic<bool> m_bIsOcrControllerLaunch{false};
  std::atomic<uint32_t> m_errorOCRProcess{0};
  std::atomic<bool> m_bOCRProcessThreadActive{false};
  std::atomic<int32_t> m_iOCRCancelRemoveFile{0};
  std::atomic<int32_t> m_bIndicateCancelFileIndex{0};
  std::atomic<int32_t> m_s32OcrTotalTime{0};
  std::atomic<int32_t> m_nMaxProcessNumber{0};
  std::atomic<int32_t> m_iPagesWithoutText{0};
  std::shared_ptr<KROCRWatchState> m_watch;  // shared with the watcher threads
};

// Initialises the manager's OCR engine for `language` when the OCR library is
// loaded (KrSvcOCRInitLibrary on g_StructOCRParam); the first two arguments
// are not used. Returns that result, or 0 when the library is not loaded.
int initEngine(long, long, long language);

// The body of the searchable-PDF thread (argument unused).
void* ThreadCreatePDFForOCR(void*);

// Whether a searchable-PDF thread for `sc` runs or has been created and not
// begun yet.
bool KRSearchablePDFThreadRuns(const KRScanController& sc);

// Stops the searchable-PDF thread before what it uses goes: no finish step is
// posted any more, the thread is cancelled, and the call waits until no
// thread runs, at most `timeoutMs`. True when none runs; false (logged) when
// the bound passed, and the caller must then keep the page entries and the
// OCR client alive.
bool KRStopSearchablePDFThread(KRScanController& sc, int timeoutMs);
// The bound of that wait where the manager frees the thread's state.
inline constexpr int kKRSearchableStopLimitMs = 120000;

// Searchable files the thread has announced in the current job (it sets 0 at
// its start); the searchable finishing delivers the plain files from there on.
extern std::atomic<int32_t> g_nCurPDFIndex;
// Searchable files the thread has written whole in the current job, announced
// or not (after the user's stop it writes every file with all of its pages
// and leaves their delivery to the finish): at least g_nCurPDFIndex. The
// finishing puts plain copies only under the names from here on.
extern std::atomic<int32_t> g_nWrittenPDFCount;

// The last job's OCR time in microseconds (timing log, OCR_COST_TIMES_LOG_MODE 1),
// set by the searchable-PDF thread at its end.
extern std::atomic<uint64_t> g_ui64ProcessTime_OCR;
