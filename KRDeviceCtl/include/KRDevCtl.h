// KRDevCtl: the abstract base of every scanner controller (plain C++, no Qt).
//
// The scan controller makes one concrete controller per scanner, binds it to a
// transport with Initialize, opens the scanner with CreateDevice, writes the
// job's settings with WriteProps, starts a job with Start and closes the
// scanner with ReleaseDevice; then it deletes the controller. The base owns the
// order in which the model hooks (names beginning with Do) are called, the
// device lock around every command sequence, the scan settings, the page queue
// and its two mutexes, and the colour world and gamma tables of the image
// step. Every operation returns a device error code (KRDevErrorCodes.h), 0 for
// success; nothing throws.
//
// Ownership: the controller owns its page queue, both mutexes (made by
// Initialize), the colour world and the gamma tables; it never owns the
// transport. Not copyable.
//
// Threads: the main thread (creation, WriteProps, ReadProps, Start,
// ReleaseDevice), the scan controller's button thread and power callback (the
// flags with accessors below), and the controller's scan and transfer threads.
// A scan thread body ends by calling ScanThreadEnded() as its very last use of
// the controller; ReleaseDevice and the destructor wait for that (until the
// job has made no page progress for KRDevCtlWaitLimitMs()).
//
// Page progress: the controller keeps one progress stamp, the steady-clock time
// of the last page that moved. The scan thread moves it when it queues a page,
// the transfer thread when it takes one off the queue, and the scan
// controller's PDF writer, which may hold the scan mutex (the feeder) for
// minutes on a large batch, through NotePageProgress() for every page it
// writes. The page waits of the scan threads (room in the page queue, the scan
// mutex, an emptied queue) and the closing waits for a scan thread end only
// once KRDevCtlWaitLimitMs() has passed since the later of the wait's start
// and the last progress. A job ended by a bound (one of those, or a page-queue
// mutex that stayed held for the whole bound) reports kKRDevErrNoProgress, once.
//
// The edition's model (hardware type 16) has operations the base calls that
// are not among its virtual hooks; the base reaches them through the
// KRDevCtlGorskOps and KRDevCtlYumboWifiOps interfaces, which the edition's
// controllers implement alongside KRDevCtl (found with dynamic_cast).
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "KRDevCtlImageFramework.h"
#include "KRDevCtlTypes.h"
#include "KrSvcImgFrmwk.h"

class KRUSBDriver;
class KRDevCtl;

// ---------------------------------------------------------------------------
// Bound of every wait the device layer would otherwise leave open: 120 s. A
// lock that stays busy (device lock, network lock, page-queue mutex) and the
// start's wait for the sleep flags count the whole wait; the page waits of a
// job (room in the page queue, the scan mutex, an emptied queue) and the
// closing waits for a scan thread count time without page progress (see
// NotePageProgress). Tests shorten it with KRDevCtlSetWaitLimitMsForTest
// (KRDevCtlTestSeam.h).
inline constexpr uint32_t kKRDevCtlWaitLimitMs = 120000;
uint32_t KRDevCtlWaitLimitMs();

// Steps of the device lock's retries outside the scan threads' own waits.
inline constexpr uint32_t kKRDevCtlLockRetryMs = 3;

// Hardware types the base code tests.
inline constexpr uint8_t kKRHardwareTypeEdition = 16;  // KRDevCtlGorsk, KRDevCtlYumboWifi
inline constexpr uint8_t kKRHardwareTypeNorlai = 23;
inline constexpr uint8_t kKRHardwareTypeOverhead = 40;  // KRDevCtlLenk

// ---------------------------------------------------------------------------
// Process-wide switches of the device layer.
// Set by Start; cleared for each job.
extern std::atomic<bool> g_bCheckMemory;
// 1 until a model's DoCheckQTThreadSafe says otherwise; copied into the image
// framework's global parameters.
extern std::atomic<uint8_t> gQTThreadSafe;
// Cleared by the scan threads when a job ends.
extern std::atomic<bool> g_bIsSkipAGCAndShading;
extern std::atomic<uint32_t> g_AGCErr;
// Page counter of the device command log's page markers: the scan thread sets
// it to 0 when a job starts and the model's paper loading adds one per sheet fed.
extern std::atomic<int32_t> g_nPageCount;
// Timing of the last job in microseconds (timing log, OCR_COST_TIMES_LOG_MODE 1).
extern std::atomic<uint64_t> g_ui64ProcessTime_Scan;
extern std::atomic<uint64_t> g_ui64ProcessTime_Image;
extern std::atomic<uint64_t> dwStartScan;
extern std::atomic<uint64_t> dwStartImage;
extern std::atomic<uint64_t> dwStartOCR;

// The device controller of the scanner in use; set by the scan controller on
// the main thread.
extern KRDevCtl* g_pobjActiveDeviceCtl;

// ---------------------------------------------------------------------------
// Operations of the edition's USB model (KRDevCtlGorsk) that the base calls.
class KRDevCtlGorskOps {
 public:
  virtual ~KRDevCtlGorskOps() = default;
  // Sets `*reserved` (never true on this model) and returns 0 or a device error code.
  virtual int DoCheckDeviceIsReserve(bool* reserved) = 0;
  // Repairs the scanner's EEPROM parameters when needed; callers ignore the result.
  virtual int DoEEPRomUpdate() = 0;
  // Reads and decodes the scanner's hardware status.
  virtual int GetHardwareStatus(KRGorsk_HARDWARE_STATUS* status) = 0;
  // Loads the next sheet like DoLoadPaper; with front data it also evaluates the
  // double-feed sensor for the sheet just read and judges the carrier sheet:
  // 0xD0040050 for a double feed (then `*carrierSheet` and `*judgementValue`
  // tell the judgement), 0, or another device error code. The two judgement
  // pointers may be null when `front` is null.
  virtual int DoLoadPaperEx(bool* firstSheet, bool* paperEnd, char* front, long frontSize, bool* carrierSheet,
                            int* judgementValue) = 0;
};

// Operations of the edition's network model (KRDevCtlYumboWifi) that the scan
// thread calls.
class KRDevCtlYumboWifiOps {
 public:
  virtual ~KRDevCtlYumboWifiOps() = default;
  // The network form of DoLoadPaperEx (no first-sheet flag).
  virtual int DoLoadPaperEx(bool* paperEnd, char* front, long frontSize, bool* carrierSheet,
                            int* judgementValue) = 0;
  // The network model's own device lock: 0, or 0xE0020002 while it is busy.
  virtual int LockDevice() = 0;
  virtual int UnlockDevice() = 0;
  // Closes the control connection to the scanner.
  virtual void CloseConnection() = 0;
};

// ---------------------------------------------------------------------------
class KRDevCtl {
 public:
  KRDevCtl();
  KRDevCtl(const KRDevCtl&) = delete;
  KRDevCtl& operator=(const KRDevCtl&) = delete;

  // ----- virtual operations, in table order ------------------------------------
  // Forgets the transport (waiting first for a running scan thread), disposes of
  // the colour world, destroys both mutexes, deletes the page queue and the
  // records still in it (with their data), and releases the 22 gamma tables of
  // the two arrays and the document and business-card tables (a model's
  // DoInitailize stores those two here and leaves their release to the base).
  virtual ~KRDevCtl();
  // Model set-up; returns the resource name of the device colour profile.
  virtual int DoInitailize(std::string* profileName) = 0;
  virtual int DoCreateDevice() = 0;
  virtual int DoReleaseDevice() = 0;
  virtual int DoReadCustProps(uint16_t id, KR_PROPVALUE* value) = 0;
  virtual int DoWriteCustProp(uint16_t id, KR_PROPVALUE value) = 0;
  // Starts the scan thread (a detached thread running one of the bodies below).
  virtual int CreateMainScanThread() = 0;
  virtual int DoCheckDeviceCondition() = 0;
  virtual int DoCheckScanReady() = 0;
  // End of a job; the base returns 0.
  virtual int JobEnd();
  virtual int DoButtonDectect(bool* pressed) = 0;
  // Turns a raw result into the final device error code.
  virtual int DoCheckReturnError(unsigned long code) = 0;
  // Enter or leave batch mode; the base stores `enter` in m_bBatchMode and returns 0.
  virtual int DoBatch(bool enter);
  virtual int DoCheckPropList() = 0;
  virtual int DoScanModeSetting() = 0;
  virtual int DoSetWindowInfo() = 0;
  virtual int DoADFCheck() = 0;
  virtual int DoSendLUTTable() = 0;
  virtual int DoTryLampOn() = 0;
  // Loads the next sheet; clears `*firstSheet` once the first sheet is loaded and
  // sets `*paperEnd` when the hopper is empty.
  virtual int DoLoadPaper(bool* firstSheet, bool* paperEnd) = 0;
  virtual int DoStartScan() = 0;
  // The faces of the sheet just read as malloc'd JPEG buffers the caller frees
  // (back null and size 0 for a simplex sheet).
  virtual int DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) = 0;
  virtual int DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) = 0;
  // Pacing between sheets; `pageStart` is the sheet's start (microseconds of up time).
  virtual int DoScanDelay(bool firstPage, uint64_t* pageStart) = 0;
  // Ends the scan on the scanner; `discard` after an error.
  virtual int DoClearDeviceDataBuf(bool discard) = 0;
  // Processes one queued page; takes over (frees) the page's two data buffers.
  virtual int DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage);
  virtual int DoStartImageProcessing(ImageDescription** desc, KR_IMAGE_PARAMS* params) = 0;
  // Called once when the transfer thread ends; the base body does nothing.
  virtual int DoFinishImageProcessing() = 0;
  // The option block handed to DoImageProcess (malloc'd; the transfer thread frees it).
  virtual int DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE* image, void** block) = 0;
  virtual int DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front, KR_IMAGE_PARAMS* params) = 0;
  virtual int DoDistortion(KRIMG** img, ImageDescription** desc, bool front) = 0;
  // The three consumable counters.
  virtual int DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) = 0;
  // Resets a counter (1 the second, 2 the third).
  virtual int DoClearCount(uint8_t which) = 0;
  virtual int DoCheckQTThreadSafe() = 0;
  virtual bool IsA3CarrierSheetSize(unsigned long length) = 0;
  // Fills the image framework's global parameters (nothing for null).
  virtual void CreateSvcImgGlobalParams(KRSVC_IMAGE_GLOBAL_PARAMS* global);

  // The overhead model's original-image preview of a face (the fixed mode calls
  // it for device type 40): 0 with a new file in `*url` (the caller deletes the
  // name; the file is a temporary "DFCKFiles" file), or a device error code.
  // The base has none: it logs and returns 0xF0000001.
  virtual int DoCreateOriginaliPreviewImageData(KRIMG* img, ImageDescription** desc, bool flag,
                                                std::filesystem::path* url);

  // ----- non-virtual operations --------------------------------------------------
  // Binds the transport, runs DoInitailize, builds the colour world from the
  // profile in the main bundle's resources and makes the two mutexes.
  int Initialize(KRUSBDriver* driver);
  // Opens the scanner.
  int CreateDevice();
  // Closes the scanner; waits first for a scan thread that still runs.
  int ReleaseDevice();
  // Starts a job with the settings written before.
  int Start();
  // The preparation sequence; the scan threads call it holding the device lock.
  int ScanPrepare();
  // Requests a stop: 0, or 0xD004000A when one was already requested.
  int StopScan();
  // The property interface.
  int WriteProps(KR_PROP* props, uint8_t count);
  int ReadProps(uint16_t id, KR_PROPVALUE* value);

  // Takes `mutex` by polling (sleeping `sleepMicroseconds`, 100000 when 0,
  // between attempts) for up to `timeoutMilliseconds` (-1: no limit, 0: no
  // attempt): 0 with the mutex held, 32 on time-out, 0xF0000001 for null.
  static int WaitForImageProcessArray(pthread_mutex_t* mutex, long sleepMicroseconds, long timeoutMilliseconds);

  // Thread bodies, started with the controller as the argument.
  static void ScanPapers(KRDevCtl* ctl);
  static void XferImage(KRDevCtl* ctl);
  static void ScanPapers_YumboWifi(KRDevCtl* ctl);
  // The in-memory variant: one page at a time, no page files, no sheet records.
  static void ScanPapers_Exclusive(KRDevCtl* ctl);
  static void XferImage_Exclusive(KRDevCtl* ctl);
  // The mobile model's A3 halves.
  static void ResetKiberA3Flag(KRDevCtl* ctl);
  static void ResetKiberA3FlagWhenStopScan(KRDevCtl* ctl);

  // The image framework's face parameters (nothing for a null `out`).
  void CreateSvcImgGParams(KR_IMAGE_PARAMS page, KR_SHEET_IMG* sheet, KRSVC_IMAGE_PARAMS* out);
  void CreateSvcImgGParamsCommon(KR_IMAGE_PARAMS page, KR_SHEET_IMG* sheet, KRSVC_IMAGE_PARAMS* out);
  void CreateSvcImgGParamsCustom(KR_IMAGE_PARAMS page, KR_SHEET_IMG* sheet, KRSVC_IMAGE_PARAMS* out);
  // Loads one array of eleven gamma tables from a model table; returns 0.
  int DoInitailizeRBTTable(const char (*table)[12][20], GAMMA_LUT** luts);

  // ----- building blocks of the page pipeline (transfer thread) ---------------------
  // The page's sheet record: the scan controller's m_arrSheetImage entry at
  // m_ulSheetIndex + m_DFCKStartIndex (null when there is none).
  KR_SHEET_IMG* PipelineSheet() const;
  // Processes one face (KrSvcDoSingleFaceImageProcess, or ...FinishImageProcess
  // with `value` for the second form) and hands it to the scan controller
  // (scanComplete2mavlorin) with `fileFormat` (1 PDF, 2 JPEG). Takes over `img`
  // and `desc` on every path; the processed face goes to the scan controller
  // only for a double-fed sheet (kind 2) whose face is not blank, and is
  // disposed here otherwise. 0, the framework's code, the scan controller's
  // results 9, 36, 38, 40, 42, 48 and 152, or 0xD0040028 for any other result.
  int DoDfckwSingleFaceImageProcess(KRIMG* img, ImageDescription** desc, bool front, KRSVC_IMAGE_PARAMS* faceParams,
                                    BLANK_PAPER_INFO* blank, KR_SCAN_PAGE_INFO* pageInfo, int fileFormat);
  int DoDfckwSingleFaceImageProcess2(KRIMG* img, ImageDescription** desc, bool front,
                                     KRSVC_IMAGE_PARAMS* faceParams, BLANK_PAPER_INFO* blank, unsigned long value,
                                     KR_SCAN_PAGE_INFO* pageInfo, int fileFormat);
  // Makes and shows the preview of a face (carrier sheets). The image and the
  // description stay with the caller. 0, 0xF0000001 for a missing argument or
  // preview, or the framework's code.
  int DoProcessPreviewImage(KRIMG* img, ImageDescription** desc, bool noPreview, bool front, KR_SHEET_IMG* sheet);
  // Judges the carrier sheet from the first 50 mm band of a face's JPEG data
  // (scan thread or paper loading). 0 with `*isCarrier` set, 0xF0000001 for a
  // missing argument, or the decoder's code.
  int DoJudgeCarrierSheetForUSSensor(char* jpegData, long size, bool* isCarrier, int* value);

  // The image framework the pipeline calls; null restores the real one. Set
  // before a job starts (tests).
  void SetImageFramework(KRDevCtlImageFramework* framework);
  KRDevCtlImageFramework& ImageFramework() const;

  // ----- scan-thread state ----------------------------------------------------------
  // Marks a scan thread as running (Start and the thread bodies) or ended. A
  // thread body calls ScanThreadEnded() as its last use of the controller.
  void SetScanRunning(bool running);
  void ScanThreadEnded() { SetScanRunning(false); }
  // Waits until no scan thread runs: true, or false after `limitMs`.
  bool WaitForScanThreadEnd(uint32_t limitMs);

  // ----- page progress ----------------------------------------------------------------
  // Moves the controller's progress stamp to now: one page has moved. The scan
  // and transfer threads call it for every page queued and taken; the scan
  // controller's PDF writer calls it for every page it writes, also while it
  // holds the scan mutex. Lock-free, callable from any thread, at any time
  // while the controller exists; the stamp never moves backwards.
  void NotePageProgress();
  // The time of the last progress (the controller's construction before any).
  std::chrono::steady_clock::time_point LastPageProgress() const;
  // Whether a page wait that began at `waitStart` has run out: more than
  // KRDevCtlWaitLimitMs() has passed since the later of `waitStart` and the
  // last progress.
  bool NoPageProgressSince(std::chrono::steady_clock::time_point waitStart) const;

  // The device lock of the transport, retried every kKRDevCtlLockRetryMs up to
  // KRDevCtlWaitLimitMs(): 0 with the lock held, the transport's code when it
  // cannot be taken, 0xD0010001 without a transport.
  int LockDeviceWithRetry();
  // One attempt only.
  int TryLockDevice();
  // Releases the transport's device lock.
  int ReleaseDeviceLock();

  // The edition's operations (null when this controller does not have them).
  KRDevCtlGorskOps* GorskOps() { return dynamic_cast<KRDevCtlGorskOps*>(this); }
  KRDevCtlYumboWifiOps* YumboWifiOps() { return dynamic_cast<KRDevCtlYumboWifiOps*>(this); }

  // ----- accessors -----------------------------------------------------------------
  bool GetDeviceConnectStatus() const { return m_bDeviceOpened.load(); }

  bool GetButtonChecking() const { return m_bButtonChecking.load(); }
  void SetButtonChecking(bool v) { m_bButtonChecking.store(v); }
  bool GetSystemSleeping() const { return m_bSystemSleeping.load(); }
  void SetSystemSleeping(bool v) { m_bSystemSleeping.store(v); }
  bool GetWakeUpPending() const { return m_bWakeUpPending.load(); }
  void SetWakeUpPending(bool v) { m_bWakeUpPending.store(v); }
  bool GetScanRunning() const { return m_bScanRunning.load(); }
  KR_SCAN_SETTINGS& GetScanSettings() { return m_ScanSettings; }
  const KR_SCAN_SETTINGS& GetScanSettings() const { return m_ScanSettings; }
  uint32_t GetImageThreadError() const { return m_ulImageThreadError.load(); }
  void SetImageThreadError(uint32_t v) { m_ulImageThreadError.store(v); }
  int32_t GetLastFlaggedFace() const { return m_iLastFlaggedFace.load(); }
  void SetLastFlaggedFace(int32_t v) { m_iLastFlaggedFace.store(v); }
  uint8_t GetDeviceType() const { return m_ucDeviceType; }
  void SetDeviceType(uint8_t v) { m_ucDeviceType = v; }
  int32_t GetDevCtlConnectStatus() const { return m_iDevCtlConnectStatus.load(); }
  void SetDevCtlConnectStatus(int32_t v) { m_iDevCtlConnectStatus.store(v); }
  bool GetOccupied() const { return m_bOccupied; }
  bool GetOccupiedByPC() const { return m_bOccupiedByPC; }
  bool GetBatchMode() const { return m_bBatchMode; }
  KRUSBDriver* GetUSBDriver() const { return m_pobjKRUSBDriver; }
  uint32_t GetLastUSBError() const { return m_ulLastUSBError.load(); }
  bool GetLastFaceState() const { return m_bLastFaceState.load(); }
  void SetLastFaceState(bool v) { m_bLastFaceState.store(v); }
  bool GetStopScan() const { return m_bStopScan.load(); }
  pthread_mutex_t* GetImageThreadMutex() const { return m_pImageThreadMutex; }
  pthread_mutex_t* GetScanThreadMutex() const { return m_pScanThreadMutex; }
  const KRSVC_COLORWORLD* GetDeviceColorWorld() const { return m_cwDeviceProfile; }

  // ----- members, in the documented order ---------------------------------------------
  // Public: the thread bodies' helpers, the scan controller and the page
  // pipeline read and write them as documented; prefer the accessors above
  // for the flags other threads poll.
  // The page queue between the scan and the transfer thread (guarded by
  // m_pImageThreadMutex); null until the first page of the first job; records
  // are made with new and belong to the queue until removed.
  std::deque<KR_SCAN_IMAGE*>* m_arrScanImage = nullptr;
  std::atomic<bool> m_bButtonChecking{false};
  std::atomic<bool> m_bSystemSleeping{false};
  std::atomic<bool> m_bWakeUpPending{false};
  pthread_mutex_t* m_pImageThreadMutex = nullptr;
  pthread_mutex_t* m_pScanThreadMutex = nullptr;
  bool m_bPatchJPEGHeight = false;
  std::atomic<bool> m_bScanRunning{false};
  KRSVC_COLORWORLD* m_cwDeviceProfile = nullptr;
  GAMMA_LUT* m_pBizGammaLUT = nullptr;  // owned; released by the destructor
  KR_SCAN_SETTINGS m_ScanSettings = {};
  int32_t m_iReserved = 0;
  uint32_t m_ulSheetIndex = 0;
  bool m_bCarrierSheet = false;
  // Set by the image step's carrier-sheet judgement on the transfer thread
  // while the scan thread reads it for the record of a carrier sheet.
  std::atomic<uint8_t> m_ucCarrierSheetMode{0};
  GAMMA_LUT* m_pGammaLUTs1[kKrSvcGammaTableCount] = {};
  GAMMA_LUT* m_pGammaLUTs2[kKrSvcGammaTableCount] = {};
  GAMMA_LUT* m_pDocGammaLUT = nullptr;  // owned; released by the destructor
  bool m_bImageFlag1 = false;  // used by the image pipeline and the overhead model
  bool m_bImageFlag2 = false;
  std::atomic<uint32_t> m_ulImageThreadError{0};
  std::atomic<int32_t> m_iLastFlaggedFace{0};
  bool m_bSkipCarrierJudge = true;
  uint8_t m_ucDeviceType = 0;
  std::atomic<int32_t> m_iDevCtlConnectStatus{kDevConnectedStatusUSB};
  char m_szModelText[256] = {};
  // The edition's occupancy as last reported to the monitor: another user
  // holds the scanner, and (with it) that user is a computer on the network.
  // Set by CreateDevice from the hardware status, then by the button poll;
  // the scan controller reads them (and m_bBatchMode) from other threads.
  std::atomic<bool> m_bOccupied{false};
  std::atomic<bool> m_bOccupiedByPC{false};
  std::atomic<bool> m_bBatchMode{false};
  // Set only around one forced DoBatch: the command goes out whatever
  // m_bBatchMode says, with the forced mode values, and m_bBatchMode stays.
  bool m_bForceBatch = false;
  // The edition's paper load: cleared when a load begins, set once the end of
  // the page before has been confirmed. A page whose following load failed
  // is kept only when it is set.
  std::atomic<bool> m_bPageEndConfirmed{false};
  // 1 once the scan controller has taken the device into use; sent with the
  // occupancy notice.
  int32_t m_iDeviceOccupyStatus = 0;
  // Sheets counted in the current batch, and whether no page of the job has
  // been saved yet (set at job start and end). The scan controller hands both
  // to the controller that replaces this one when its scanner is attached again.
  std::atomic<uint32_t> m_ulSheetCount{0};
  std::atomic<bool> m_bFirstPage{true};
  // The face counter (faces the scan thread has queued in the batch; the
  // scan controller clears it when a batch starts) and the job-pending byte
  // (set by the scan controller at job start and at the end of a job whose
  // files wait, cleared once the last queued face is saved).
  std::atomic<uint32_t> m_ulFaceCount{0};
  std::atomic<bool> m_bJobPending{false};
  // The long-page request of the last button press (written by the button
  // poll of the Pask family's models, cleared by the scan controller).
  std::atomic<bool> m_bLongPageScan{false};
  std::atomic<bool> m_bDeviceOpened{false};
  KRUSBDriver* m_pobjKRUSBDriver = nullptr;
  std::atomic<uint32_t> m_ulLastUSBError{0};
  std::atomic<bool> m_bStopScan{false};
  std::atomic<bool> m_bLastFaceState{true};

 protected:
  // The unsharp-mask switch of the face records (getDoUSMMode): read when the
  // controller is made and again when each job starts (Start), so the face
  // builders of a job share one value without reading KRImg.plist per face.
  std::atomic<uint8_t> m_ucDoUSMMode{0};

  // ----- the edition's page processing (the scanners whose controllers derive
  // from the Pask family call these from their DoImageProcess) -----------------------
  // Chooses by the scan controller's iScanType: non-zero runs the fixed mode
  // with that mode, 0 the automatic mode.
  int DoImageProcessByScanType(KR_IMAGE_PARAMS* params, bool firstPage);
  // Fixed mode (scan modes 1 to 5) and automatic mode (0). Each takes over the
  // page's two data buffers and returns 0 or the code of the first failing step.
  int DoImageProcessFixed(KR_IMAGE_PARAMS* params, bool firstPage, int scanMode);
  int DoImageProcessAuto(KR_IMAGE_PARAMS* params, bool firstPage);

  // ----- steps the base pipeline and the two modes share ----------------------------
  // Writes the page's X and Y resolutions into `desc` and, when `img` is given,
  // the image's data size.
  static void SetDescriptionFields(ImageDescription** desc, const KR_IMAGE_PARAMS* params, const KRIMG* img);
  // The carrier-sheet judgement on the front face after DoDistortion. The
  // two-face form leaves the sheet's mode flag alone in the loading-judgement
  // case. The carrier-sheet mode comes from configuration kind 36, or with
  // `modeFromProcessType` from the scan controller's m_A3PageSizeProperty.
  // 0, or the grey copy's code.
  int JudgeCarrierSheet(KRIMG* img, ImageDescription** desc, KR_IMAGE_PARAMS* params, KR_SHEET_IMG* sheet,
                        bool twoFaceForm, bool modeFromProcessType);
  // KrSvcUniteImages with the pipeline's fixed arguments (DIRECTION_ADJUST, the
  // scan controller's m_A3PageSizeProperty and m_ucHardWareType, the language
  // code from LANG_ID). The inputs stay with the caller.
  KrSvcErr UniteCarrierImages(KRIMG** out, const KRIMG* img1, ImageDescription** desc1, const KRIMG* img2,
                              ImageDescription** desc2, int32_t part, int32_t bothFaces);
  // Unites a two-face carrier sheet by m_ucCarrierSheetMode and hands the result
  // over (DoDfckwSingleFaceImageProcess with `fileFormat`): mode 0 one united
  // face with its preview, mode 1 the two halves (front with a copy of
  // `frontDesc`, back with `backDesc`). Posts 'krcs' first. Takes over both
  // images and both descriptions. 0 or the first failing step's code
  // (0xD004002B when uniting fails).
  int HandOverTwoFaceCarrierSheet(KRIMG* front, ImageDescription** frontDesc, KRIMG* back,
                                  ImageDescription** backDesc, KRSVC_IMAGE_PARAMS* faceParams,
                                  BLANK_PAPER_INFO* blank, KR_SCAN_PAGE_INFO* pageInfo, KR_SHEET_IMG* sheet,
                                  int fileFormat);
  // A carrier sheet scanned on one face: posts 'krcs', cuts the sleeve's band
  // off the face (uniting it alone) and hands the result over as a front face
  // with `fileFormat`. Takes over `img` and `desc`. 0 or the first failing
  // step's code (0xD004002B when uniting fails).
  int HandOverSingleFaceCarrierSheet(KRIMG* img, ImageDescription** desc, KRSVC_IMAGE_PARAMS* faceParams,
                                     BLANK_PAPER_INFO* blank, KR_SCAN_PAGE_INFO* pageInfo, int fileFormat);
  // The framework's view of `sheet` with its input fields (hardware type,
  // carrier sheet, judgement value) brought up to date; null for null.
  static KRSVC_SHEET_INFO* SvcSheet(KR_SHEET_IMG* sheet);
  // Copies what the framework found (document kind, blank, crop-failed and
  // big-page flags) from the framework's view into the sheet record.
  static void TakeSvcSheetResults(KR_SHEET_IMG* sheet);

  // The closing waits of ReleaseDevice and the destructor: until no scan thread
  // runs (true) or the job has made no page progress for the wait bound (false).
  bool WaitForScanThreadEndWhileProgressing();

 private:
  // The framework the pipeline calls (null: the real one).
  KRDevCtlImageFramework* m_pImageFramework = nullptr;

  // The scan and transfer threads' bodies and the page-queue steps they share
  // (KRDevCtlScanThread.cpp, KRDevCtlScanVariants.cpp).
  friend class KRDevCtlScanJob;
  // The steps the edition's two page modes share (KRDevCtlImageModes.cpp).
  friend struct KRDevCtlEditionSteps;
  // The steps of the base pipeline's page (KRDevCtlImagePipeline.cpp).
  friend struct KRDevCtlBasePage;
  // Guards the scan-thread state for the waits of ReleaseDevice and the destructor.
  std::mutex m_scanStateMutex;
  std::condition_variable m_scanStateChanged;
  // The progress stamp: steady-clock ticks of the last page progress. One per
  // controller rather than per job: the PDF writer reaches the controller (it
  // takes its scan mutex already), a controller runs one job at a time, and a
  // page noted just after a job has ended lands in an object that still lives.
  std::atomic<std::chrono::steady_clock::rep> m_pageProgress{
      std::chrono::steady_clock::now().time_since_epoch().count()};
};
