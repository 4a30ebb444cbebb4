// KRScanController: the manager's single scan-job object.
//
// One object lives for the whole process. Its constructor is the first-stage
// set-up (transports, arrival client, lists, face records); construct() is the
// second (configured device type, `g_pScanController`, the three global locks,
// the USB arrival client, the power and button threads, the OCR client);
// releaseScanObserver() ends the button thread and closes and deletes every
// device controller at shutdown; the destructor tears down the rest. Both
// release steps tolerate empty slots, so releaseScanObserver() followed by the
// destructor deletes every controller exactly once.
//
// Device slots: slot 1 (`m_DeviceCtl`, transport `m_usbDriver`) serves every
// model but the overhead model; slot 2 (`m_DeviceCtl2`, `m_usbDriver2`) serves
// only the overhead model. A slot points into one of the model slots
// (`m_HodaDevCtl` ... `m_LenkDevCtl`), which own their controllers; a model
// slot keeps its controller, opened or not, until the same class is attached
// again or the object shuts down.
//
// Threads: the main thread (construct, USB arrival and removal, the
// dispatcher's calls), the button thread (polls both slots every 100 ms under
// `g_Lock`), the power thread, the device controllers' scan and transfer
// threads and the searchable-PDF thread. Lock order: `g_Lock` before any
// transport's device lock; `g_imgArrayLock` and `g_OCRResultLock` are leaves.
// Flags read across threads are atomics.
//
// Methods return 32-bit unsigned results: 0 success, 0xF0000001 a missing
// argument or object, 0xC0000001 an unknown value; refusals that are no
// errors return 0 and write a console line only when LOG_MODE is 1.
//
// What later parts of the manager build goes through named seams that answer
// "not available" (kKRScanNotAvailable, or nothing for the calls without a
// result) until they land: the crop tool and the power thread.
#pragma once

#include <pthread.h>

#include <QList>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRDevCtlTypes.h"
#include "KRDevValueMap.h"
#include "KRNetSetupRecords.h"
#include "KRNetworkReachability.h"
#include "KRRunLoopTimers.h"
#include "KrSvcPCWIFIFrmwk.h"
#include "KRScanControllerIface.h"
#include "KRUIControllerBase.h"
#include "KrPower.h"

class KRDevCtl;
class KRDevCtlHoda;
class KRDevCtlRell;
class KRDevCtlPask;
class KRDevCtlGorsk;
class KRDevCtlTavo;
class KRDevCtlNorla;
class KRDevCtlNorlai;
class KRDevCtlKiber;
class KRDevCtlLenk;
class KRExtAppConfigController;
class KRIOServiceClient;
class KRUSBDriver;
class KROCRProcess;
struct KR_OCR_PAGE_INFO;
struct KrSvcPDFDocument;
using KrSvcPDFDocRef = KrSvcPDFDocument*;
// The rename save panel as the hub hands it over (KRScanControllerRename.h).
struct KRSavePanelState;
class KRCropConfigController;

// ---------------------------------------------------------------------------
// Results and values of the scan controller.
inline constexpr uint32_t kKRScanResultOK = 0;
inline constexpr uint32_t kKRScanErrMissing = 0xF0000001;       // a missing argument or object
inline constexpr uint32_t kKRScanErrUnknownValue = 0xC0000001;  // an unknown value
// What a seam answers until the part of the manager behind it is built.
inline constexpr uint32_t kKRScanNotAvailable = kKRScanErrMissing;

// changeActiveDevice results.
inline constexpr uint32_t kKRChangeActiveNoDevice = 3;
inline constexpr uint32_t kKRChangeActiveMobileOccupied = 162;

// m_bIsMultiDevError values.
inline constexpr int32_t kScanTwoMultiError = 1;
inline constexpr int32_t kScanThreeMultiError = 2;

// The counter resets refuse with this while the consumables window's device
// was switched off.
inline constexpr uint32_t kKRManipulateDeviceTurnedOff = 25;

// The button thread's pause between cycles and between device-lock attempts.
inline constexpr uint32_t kKRButtonPollIntervalMs = 100;

// The firmware updater in the manager's Resources folder.
inline constexpr char kKRFirmwareUpdaterBundle[] = "/QorKrFirmwareUpdate.app";
inline constexpr char kKRFirmwareUpdaterExecutable[] = "/Contents/MacOS/QorKrFirmwareUpdate";

// ---------------------------------------------------------------------------
// Records of the job state that the later parts of the job engine fill.
struct KRScanSettingsForExtApp {
  int32_t iScanSide = 0;
  int32_t iColorMode = 0;
  int32_t iPageSizeCode = 0;
  int32_t iResolution = 0;
  int32_t iLaunchMode = 0;
};

// KRAssociatedAPPParam (doExtAppScan's request) is declared in KRScanControllerIface.h.

struct KRBizCardPropInfo {
  int32_t CARD_MODE_VALID = 0;
  uint8_t COMPRESS_LEVEL = 0;
};


// ---------------------------------------------------------------------------
// Globals the scan controller creates or owns.
//
// `g_Lock` serialises device access between the button thread, the power
// callback, the USB attach up to device creation and the network attach.
// `g_imgArrayLock` guards the scan-time windows' preview arrays;
// `g_OCRResultLock` guards `m_arrPDFInfoForOCR`. construct() creates all
// three before it starts any thread; the destructor deletes them after the
// threads have ended and clears the pointers.
extern std::mutex* g_Lock;
extern std::mutex* g_imgArrayLock;
extern std::mutex* g_OCRResultLock;

// The job's output state (KRScanControllerFaceOutput.cpp), reset at every job
// start: the format of the previous face (1 PDF, 2 JPEG), the detected
// document kind of the previous face's sheet, and the document type of the
// PDF being written (2 receipt, 0 otherwise). Written by the transfer
// thread while a batch runs and by the main thread between batches.
extern int16_t g_sFormat;
extern uint64_t g_u64FaceDocType;
extern int32_t g_nLastPDFFileType;

// The arrival client's connect callback: sends deviceChange to
// `g_pScanController` (main thread).
void KRDeviceConnectCallback(bool connected, void* transport);

// The button thread's body (argument unused).
void* ThreadButtonDetector(void* unused);

// The PC Wi-Fi framework's callbacks (framework threads): a scanner's
// power-on notice, and an event of the attached network scanner. Both hand
// their work to the main thread.
void KRWifiDeviceCanConnectNotificationCallback(const char* address, const char* macAddress);
void KRWifiDeviceConnectCallback(const KrSvcPCWIFIScannerInfo& scanner, int32_t type);

// The system power callback (sleep, wake; `messageType` such as 0xE0000300
// for "has powered on"). It does nothing until system power is watched.
void SystemPowerCallback(void* refCon, uint32_t service, uint32_t messageType, void* messageArgument);

class KRScanController final : public KRScanControllerIface {
 public:
  // init: the first-stage set-up (step list A). `hub` is the user-interface
  // hub (not owned), kept in m_pUIController.
  explicit KRScanController(KRUIControllerBase* hub = nullptr);
  // dealloc (step list D).
  ~KRScanController() override;
  KRScanController(const KRScanController&) = delete;
  KRScanController& operator=(const KRScanController&) = delete;

  // ----- set-up and teardown (7.140) ---------------------------------------------
  // Second stage (step list B): 0, or the error of reading the configured device type.
  int construct() override;
  // Shutdown release of the button thread and every device (step list C).
  void releaseScanObserver() override;

  // ----- USB arrival and switching (7.141) --------------------------------------
  void deviceChange(bool connected, void* usbObject) override;
  // The whole arrival or removal step; its result (a device error code or the
  // hub's result; no caller uses it). `pUSBDriver` is a KRUSBDriver.
  uint32_t deviceChangeUSB(bool inIsDeviceConnected, KRUSBDriver* pUSBDriver);
  // The product table: hardware type of a USB product identifier, -1 when unknown.
  static int32_t getDeviceType(int32_t productID);
  bool checkIsMultiDevConnected(int32_t productID);
  int32_t checkIsTwoOrThreeDev();
  uint32_t changeActiveDevice(int32_t hardwareType) override;
  void needAddDeviceByController() override;
  void terminateAppWhenUSBDriverError() override;

  // ----- button thread (7.142) ---------------------------------------------------
  uint32_t CreateButtonDetectorThread();
  bool checkManagerStatusCanExecUSBError();
  uint32_t scanClick(KRDevCtl* controller) override;

  // ----- device checks, firmware update, consumable counters (7.144) -----------
  bool checkCanDeviceAdd() override;
  bool checkCanTerminateApp();
  bool checkErrWindowCanContinueScan();
  void showPowerOffAndSleepErrorWindow();
  void closeAllSheetWindow();
  void terminateApp();
  bool isMobileOccupy() override;
  bool isWIFIOccupy() override;
  int32_t getScannnerConnectStatusUSBorWIFI() override;
  bool isUpdateFirmVersion() override;
  bool isLaunchFirmupdateTool();
  void launchFirmupdateTool();
  void getDevicePower() override;
  int resetManipulateCount2() override;
  int resetManipulateCount3() override;
  uint32_t getManipulateCount1(uint32_t* value) override;
  uint32_t getManipulateCount2(uint32_t* value) override;
  uint32_t getManipulateCount3(uint32_t* value);
  static uint32_t doBizConvertProcess(KRIMG* front, KRIMG* back, std::string* outStr);

  // ----- accessors (7.140) ---------------------------------------------------------
  bool getCropHasOpened() const { return m_bCropHasOpened; }
  // The hub's view of the crop-tool state and of its result files (KRScanControllerIface.h).
  void setLenkImgIndex(int32_t index) override { m_nLenkImgIndex = index; }
  bool getQuitCropDoFinishScan() const override { return m_bQuitCropDoFinishScan; }
  void setCropHasOpened(bool on) override { m_bCropHasOpened = on; }
  void setCropAppCommand(int32_t command) override { m_nCropAppCommand = command; }
  void setCroped(bool on) override { m_bCroped = on; }
  void clearResultFiles() override {
    removeAllArrayFilesURL();
    m_arrBizTempFile.clear();
    m_aFileURL.clear();
  }
  int32_t getExtAppPopupIndex() const override { return m_nExtAppIndex; }
  void flushScanPapeNumber() override;
  void occourDFCKErr();
  const QUrl& getThumbNailImg() const { return m_urlThumbNail; }
  QUrl getThumbNailImgForErrWnd() const override {
    std::lock_guard<std::mutex> lock(m_thumbNailLock);
    return m_urlThumbNailForErrWnd;
  }
  void setScanFlag(int32_t flag) { m_iScanFinishFlag = flag; }
  uint32_t scannedPaperCount() const override { return m_uiScannedPaperCount.load(); }
  void addScannedPaperCount() override { m_uiScannedPaperCount.fetch_add(1); }
  uint32_t getLastScanType() const override;
  bool getIsManipulateWndDeviceTurnOff() const { return m_bManipulateWndDeviceTurnOff.load(); }
  void setIsManipulateWndDeviceTurnOff(bool v) { m_bManipulateWndDeviceTurnOff.store(v); }
  int32_t getBIsMultiDevError() const override { return m_bIsMultiDevError; }
  void setTimerScanFlagAsLightFlag() override { m_iTimerScanFlag.fetch_or(1); }
  void setTimerScanFlagAsScanStartFlag() override { m_iTimerScanFlag.fetch_or(2); }
  int32_t getTimerScanFlag() const { return m_iTimerScanFlag.load(); }
  bool isTimerScan() const override;
  void setTimerScanStopFlag(int32_t flag) { m_iTimerScanStopFlag = flag; }
  bool isAnyDeviceConnecting() const override { return m_IsDeviceConnected.load(); }
  bool isActiveScan() override { return m_bActiveScan; }
  int32_t getActiveAppID() const { return m_nActiveAppID; }
  bool getIsDevOtherUsedErrOccur() const override { return m_bDevOtherUsedErrOccur; }
  int32_t getScanSettingValueForExtApp(int32_t which) const override;
  // Taken under g_OCRResultLock (the searchable-PDF thread renames entries).
  QList<QUrl> getResultFileURLs() const override {
    if (!g_OCRResultLock) return m_ArrayFilesURL;
    std::lock_guard<std::mutex> lock(*g_OCRResultLock);
    return m_ArrayFilesURL;
  }

  // ----- the device view (KRScanControllerDevice) -----------------------------------
  KRUSBDriver* slotControllerTransport(int slot) override;

  // ----- profiles and device properties (KRScanControllerProfiles.cpp) ------------
  // The job's 23 device properties from the partner profiles and the common
  // settings: 0 with *count 23, or 0x8001 for a page-size code outside 0..9
  // (*count stays 0). `props` holds 512 records, all cleared first.
  // `scanType` is unused. A continuation (`isContinue`) keeps the long-page
  // size of the job it continues.
  uint32_t makePropertyArray(KR_PROP* props, uint32_t scanType, uint8_t* count, bool isContinue = false);
  // The profile index of a sheet: by the scan mode, in automatic mode (0) by
  // the sheet's whole 64-bit document kind (1 Receipt, 2 Business Card, 3
  // Photograph; an unknown kind, or no sheet, is Document).
  static int profileIndexForSheet(int scanMode, const KR_SHEET_IMG* sheet);
  // The profile for a sheet (by the job's scan mode, in automatic mode by the
  // sheet's document kind), copied into `out`; `out` is cleared when the job
  // holds no profiles.
  void getScanProperty(KRDevValueMap* out, KR_SHEET_IMG* sheet) override;
  // The profile of a scan mode 1..5 (borrowed); other values leave *out untouched.
  void getScanProperty(const QVariantMap** out, int scanMode);
  // 2 (JPEG) or 1 (PDF) for a sheet.
  void getSaveFileType(int* out, KR_SHEET_IMG* sheet) override;

  // ----- job settings record and paper sizes (KRScanControllerCropSettings.cpp) -----
  // Fills m_ScanningSettingForKRCrop from the first `count` property records.
  void setScanningSettingsForKRCrop(const KR_PROP* props, uint8_t count);
  // The OCR switches and language of the job into m_ScanningSettingForKRCrop;
  // returns the engine's language number.
  int32_t getOCRLanguageIDAndSetOCRInfoForCrop() override;
  // The carrier-sheet page-size parameters of a job (procType, outputImageSize).
  void changeLocalPaperSizeParam(KRSVC_A3_PAGE_SIZE_PROPERTY* property);
  // Millimetre size of a page-size code: 0 or 0xC0000001.
  int paperSizeWidth(double* width, double* height, int code, uint8_t deviceType) override;
  // The page-size code chosen in the settings for the sheet's model (0 for a
  // missing sheet or an unknown menu position).
  int32_t getPaperSizeCodeOfSheetImageIndex(long index);
  // For an overhead-model sheet: its page-size code and size into m_ScanningSettingForKRCrop.
  void setPageSizeCodeToKRCropPlistOfIndexSheetImage(long index);

  // ----- sheet-image bookkeeping (KRScanControllerSheets.cpp) ------------------------
  // Appends the files of one kind of every sheet: 0 result files, 1 temporary
  // files, 2 card-mode files. 0, or 0xF0000001 for a null list or a sheet of
  // an unknown kind (what was appended stays).
  uint32_t getSheetIMGFilesURL(QList<QUrl>* files, uint32_t type);
  // Multi-feed counts: held-back sheets over all batches; continued and
  // scanned-again sheets of batch `scanCount` (0: every batch). Null
  // pointers are skipped; nothing is written without sheets.
  void countDFCKOccurPages(uint32_t* heldBack, uint32_t* continued, uint32_t* repeated, uint32_t scanCount) override;
  void setSheetIMGStatusWhenContinueScan() override;
  // Removes one sheet record (transfer thread): its card-mode files are deleted,
  // its other files forgotten.
  void removeSheetImageWithIndex(long index) override;
  // Removes the sheets with neither a temporary file nor a blank face, with their files.
  void cleanSheetArray();
  // Removes every sheet with its files; with `removeFolders` also the job's
  // temporary folders. DELETE_FILE_MODE keeps every file and folder.
  void releaseSheetArray(bool removeFolders) override;
  // Releases the files of a sheet whose business cards were combined; the record stays.
  void removeAndReleaseSheetImgForCombineCard(KR_SHEET_IMG* sheet);
  void releaseThumbNailImg();
  // The held first half of a two-part (A3) scan: the image passes to the
  // scan controller, the 86-byte description is copied.
  void setA3Image(KRIMG* image, ImageDescriptionHandle description);
  void releaseA3Image();

  // ----- file renaming and file operations (KRScanControllerRename.cpp) ---------------
  // Gives every group of same-second PDF output files a "_NNN" serial suffix.
  void modifySerialNumberForArray() override;
  // Renames one group (`files`, in list order) from number `first`; their
  // entries in m_ArrayFilesURL start after position `index`.
  void updateSerialNumber(const QList<QUrl>& files, int first, int length, int index);
  // The rename panel's end: 0, or 0xF0000001 (the hub shows the panel again).
  uint32_t savePanelDidEnd(const KRSavePanelState* panel, int32_t returnCode, int32_t digitValue,
                           QList<QUrl>* files) override;
  int32_t extAppOrder() const override { return m_siExtAppOrder; }
  void resultFilesRenamed(const QList<QUrl>& before, const QList<QUrl>& after) override {
    std::unique_lock<std::mutex> lock;
    if (g_OCRResultLock) lock = std::unique_lock<std::mutex>(*g_OCRResultLock);
    for (qsizetype i = 0; i < before.size(); ++i) {
      const qsizetype at = m_ArrayFilesURL.indexOf(before.at(i));
      if (at < 0) continue;
      if (i < after.size())
        m_ArrayFilesURL[at] = after.at(i);
      else
        m_ArrayFilesURL.removeAt(at);
    }
  }
  // YES when the base name can be used; otherwise shows the reason and answers NO.
  bool checkFileNameValid(const QString& name, const QString& extension);
  // 0 failed (alert shown), 1 the target already is the source, 2 moved.
  int saveFiles(const QUrl& source, const QUrl& target);
  // Deletes the job's output files and their saved copies.
  void deleteSaveFile();
  // Logs a failed file operation ("Error" and "Path" of `errorInfo`); answers NO.
  bool fileManager(const QVariantMap& errorInfo);

  // ----- PDF writer (KRPDFWriter.h) ----------------------------------------------------
  // NO when the URL's path lies below the file-system root's "Volumes" folder.
  bool checkFileIsInSystemDisk(const QUrl& url) const;
  // Ends the open PDF (`m_pdfContext`) and clears it.
  void PDF_End();

  // ----- scanner Wi-Fi settings over USB (KRScanControllerWifiSettings.cpp) ----------
  // Both run on worker threads of the application shell, holding the slot-1
  // controller's USB device lock for one network-setup session. Status:
  // 0xD0010003 without an opened controller in slot 1, or when it closes while
  // its lock is busy; 0xE0020002 when the lock stays busy for the device
  // layer's wait bound without page progress (the caller's buffer is
  // untouched in these three cases); 4097 when the requested access point is
  // not listed; else the last network-setup operation's status (0 success).
  // Reads the scanner's Wi-Fi information and registered computer into
  // m_stMavlorinScannerInfo and copies the whole record to *info.
  int32_t getMavlorinScannerInfo(tag_mavlorin_scannerinfo_st* info, bool forEnableWIFIScanning) override;
  // Registers this computer, joins the requested access point, sets the
  // reception port and reads back the scanner password into `password` (17 bytes).
  int32_t setWifiScanningInfo(const QVariantMap& request, int32_t port, char* password) override;

  // ----- job start (KRScanControllerJobStart.cpp) ---------------------------------------
  // Starts a job, or appends a batch to the interrupted one (m_bScanCanceled
  // set), on the active device: scan type 0 takes the configured side. 0
  // when the scan started or the start was refused silently; else the scan
  // error number shown or the error behind the alert shown.
  uint32_t doScan(uint32_t scanType, bool isContinue) override;
  // The job property array (512 records, the first m_u8JobPropCount filled),
  // kept between jobs: a continuation writes it again.
  std::vector<KR_PROP> m_arrJobProps = std::vector<KR_PROP>(512);
  uint8_t m_u8JobPropCount = 0;
  // Writes and removes a probe file "CheckFolderValid%.10u" in slot 1's save
  // folder: 0 when there is no save folder or it is writable, 38 when the
  // disk or folder is full, 0xECA0 when no URL could be made, else the file
  // system's error.
  uint32_t checkSaveAsFolder();
  // The same probe on the job's save folder (getSaveFolder); -50 without one.
  int32_t checkSaveFolder();
  // The job's save folder into `path`: the extension application's folder in
  // an extension-application job, else configuration kind 2 "Save Folder".
  // 0, or -50 without `path` or without a folder (`path` is then cleared).
  int getSaveFolder(QString* path) override;

  // ----- per-face output (KRScanControllerFaceOutput.cpp) ----------------------------------
  // Transfer thread: one processed face (saved as a JPEG file or a page of
  // the job's PDF), or with `lastPage` the end of the batch ('scfn' or 'sccl').
  int scanComplete2mavlorin(KR_FACE_COMPRESS* face, bool lastPage, const KRDevValueMap* settings,
                            KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) override;
  // The same without profile and page record (the network scan thread's end call).
  int scanComplete(KR_FACE_COMPRESS* face, bool lastPage) override;
  // Writes one face: 0, or 1, 9, 38, 40, 48, 152, a file-system error,
  // 0xF0000001 or the PDF writer's error (the page counters are given back).
  int saveImage2Mavlorin(KR_FACE_COMPRESS* face, const KRDevValueMap* settings, KR_SCAN_PAGE_INFO* pageInfo,
                         int fileFormat) override;
  // The configuration-driven saver of scanComplete (no caller with a face).
  int saveImage(KR_FACE_COMPRESS* face);
  // Records a device error code for the job and posts 'soer'; returns 0.
  int occurScanError(unsigned long code) override;
  // Forwards a preview image dictionary to the hub (any thread).
  void addScanPreviewImage(const QVariantMap& preview) override;
  // A free date-time name in `folder` (".pdf" while the job's format is PDF,
  // else ".jpg"): 0, or -4960 when no URL could be made. `isTempFolder` is unused.
  int getFileName(QUrl* outURL, const QUrl& folder, bool isTempFolder);
  // Whether the job's last output file holds the expected page count (a
  // mismatching file is deleted and unlisted).
  bool checkPDF(bool flag);

  // ----- finished-file notification (KRScanControllerNotify.cpp) ----------------------------
  // "Receive Scan Data", posted synchronously on the calling thread, then a
  // copy of each announced file into slot 1's save folder when one is set.
  // One JPEG sheet (the page record's paths); returns 0.
  int sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG* sheet, KR_SCAN_PAGE_INFO* pageInfo, int pageIndex) override;
  // The plain PDF just closed (m_PDFFilePath, m_PDFThumbFilePath, both cleared after).
  void sendMavlorinNotifyAndSaveCopy(int pageIndex, int fileType);
  // A searchable PDF (its own path as the preview).
  void sendMavlorinNotifyAndSaveCopy(const QString& path, int pageIndex, int fileType);
  // Records an output file whose copy into the save folder failed (errno
  // `error`) while it reached no other destination; any thread.
  void recordUnsavedFile(const QString& file, int error);
  // The recorded files, taken out: the record is empty again, its error and
  // its shown flag cleared.
  QStringList takeUnsavedFiles();

  // ----- finish, cancel and continue (KRScanControllerFinish.cpp) ---------------------------
  void doScanFinish() override;
  void finishScan(bool isDelete, bool isDFCKValidate, bool isLaunchApp) override;
  // Any thread: posts 'sccl' (the hub marks the job interrupted and shows the error).
  void cancelScan() override;
  void continueScan() override;
  // 0 only overhead-model sheets, 1 only other sheets, 2 both, 3 neither (or none).
  int checkIsAllLenkAndFenxFiles(const std::vector<KR_SHEET_IMG*>& sheets);
  // The job end: once per job (while m_bJobStarting is set) the batch-end commands.
  void jobEnd();

  // ----- combining result files (KRScanControllerCombine.cpp) -------------------------------
  // Closes the job's open PDF and, for a card-mode extension job, rebuilds the
  // output files from the sheets' card files: 0, 36, 38, 40, 81, 83 or 0xd0040028.
  int combineScanResultFiles();
  // Rebuilds m_arrBizTempFile (one list of card files per sheet); 0.
  int getBriskoFilesForPP();
  // The model comment of `pdf`'s creator appended to `creator` (once), then
  // `dict`'s "Creator" entry replaced by it.
  void redoPDFCreator(const QUrl& pdf, QVariantMap* dict, QString* creator);
  // A scan on request of a registered application (no caller): 0, or 1, 4, 5, 6, 153.
  uint32_t doExtAppScan(const KRAssociatedAPPParam& param, const QString& bundleID) override;
  // Removes the first card-file list that refers to the file at `url`.
  void removeBizTempFileWithURL(const QUrl& url);
  // *out = the home folder's ".Korrivan/" plus the source's file name (an
  // existing file of that name is deleted); 0.
  int GetMakeSearchableFileName(QUrl* out, const QUrl& source);
  // The card-mode rebuild of combineScanResultFiles (one file per sheet): 0 or its error.
  int rebuildCardModeFiles(bool searchable, const QString& searchableFolder);

  // ----- batch commands, power settings, carrier sheet, menu scans (KRScanControllerBatch.cpp) --
  // Batch begin (true) or end on the edition's model: device error code, 0 when nothing was sent.
  uint32_t sentJobEndCommandForGorsk(bool begin);
  void sentJobEndCommandForNorlai(bool begin);
  void sentJobEndCommandForKiber() override;
  void sentJobEndCommandForLenk() override;
  uint32_t ResetPowerOffTimer() override;
  uint32_t setDeviceShouldSleep(bool sleep, unsigned long minutes) override;
  // 0 written, 1 failed.
  int writeCurrentCarrierSheetSettings(int mode, int pageSzCode, int customPagesCode, bool readConfig);
  // 0, or 1 when the domain name cannot be made; absent values stay untouched.
  int readCurrentCarrierSheetSettings(int* mode, int* pageSzCode, int* customPagesCode);
  void sendCommondToMonitor(uint32_t code) override;
  void DoScanCancelForKiber() override;

  // ----- the searchable-PDF finishing (KRScanControllerSearchable.cpp) -------------------------
  void deleteTempFileAndFinishSearchablePDF(bool launchApp);
  // Deletes the plain files and their folder "SearchablePDFFiles" (unless
  // DELETE_FILE_MODE keeps them) and empties m_aFileURL.
  void removePlainFiles();
  void validateSearchablePDFNameArray(QList<QUrl>* names);
  void OCRErrorOccurred(uint32_t code);
  void removeFileAndMoveSearchableFileWhenIndicateCancel(QList<QUrl>* names, const QList<QUrl>& plainFiles,
                                                         int first);
  void DoCreatThreadError();
  void DoSearchablePDFFinish() override;
  void DoSearchablePDFError() override;
  void DoCancelSearchablePDF() override;
  void moveAndSendFilesWithoutOCR() override;
  // Hands each file of `files` from position `start` on to the plug-in alone
  // (its copy in the job's save path, its missing announcement index); a
  // refusal stops the delivery and is posted as the job's error ('soer').
  void sendFilesToMavlorinFrom(const QList<QUrl>& files, qsizetype start);
  // A file record for the plug-in ("Document Path", "Document Type" 0, "File
  // Type" 1, "Page Count", "File Size", "Create Time", "ScannedIndex"), or
  // nullopt when the path is empty, not a PDF, or lacks its size or date.
  std::optional<QVariantMap> createFileInfoSendToMavlorin(const QString& path, int scannedIndex);
  // Moves each file into `folder` under its own name; failures are ignored.
  void KRMoveFiles(const QList<QUrl>& urls, const QString& folder);
  void moveSearchablePDF2SaveFolder();
  uint32_t FinishMakeSearchablePDF();
  uint32_t InitSearchablePDFError();

  // ----- extension-application look-up and active settings (KRScanControllerExtApps.cpp) ------
  // The registration of `bundleID` in the "Extension App List" of the
  // manager's preferences domain (exact, case-sensitive match). Each output
  // may be null; one asked for must be found. *outPlistPath is
  // "Application Plist Location", else "Application Plist Install Location"
  // with *outFullPlistPath set; *outAppOrder the 1-based list position.
  // Outputs are written only when the result is true. Main thread.
  bool getExtAppIndex(const QString& bundleID, QString* outAppPath, QString* outPlistPath, bool* outFullPlistPath,
                      uint32_t* outAppOrder) override;
  // The registered application's folder and its settings file both exist;
  // then *index (may be null) is its 1-based list position. `param` is unused.
  bool checkExAppLocat(const KRAssociatedAPPParam& param, uint32_t* index, const QString& bundleID);
  // Copies the active "Scanning" entry of an extension application's settings
  // file into the manager's configuration: 0, 0xF0000001 without URL, or the
  // settings file's open error (or the card-mode folder's).
  uint32_t SetActiveSettingForExtApp(const QUrl& settingsFile);
  // Forgets the bundle identifier of the application launched for the last job.
  void clearLaunchedExtAppInfo() override;

  // ----- crop tool exchange (KRScanControllerCrop.cpp) -----
  // 1 when a present, not blank face of a sheet had its automatic crop fail
  // (a card failed, or the face itself when it has no cards), else 0.
  int isCropFailed();
  // Over the overhead-model sheets (hardware type 40): the first one's index,
  // how many lie before m_nLenkImgIndex and how many there are (the caller
  // zeroes the counters). False for a null counter, a hole in the array or no
  // such sheet.
  bool getLenkSheetImgIndexAndCount(uint32_t* index, uint32_t* selectIndex, uint32_t* scanCount) override;
  // Writes one face of sheet `arrIndex` with the job's settings into the crop
  // information file `url`: 0, 0xF0000001 or the save's status.
  uint32_t setSettingToKRCropPlist(const QUrl& url, long arrIndex, int scanIndex, int cropIndex, int scanCount,
                                   bool isFace) override;
  uint32_t setScanSettingToDict(KRCropConfigController* crop);
  uint32_t setSheetImgToDict(const KR_SHEET_IMG* sheet, KRCropConfigController* crop, bool isFace);
  // Takes the crop tool's result for one face back into sheet `arrIndex`: 0,
  // or 0xC0000001 for an unreadable file, a missing or mistyped value, an
  // unknown kind or a file path outside the hand-over's files and the
  // temporary folder (the sheet is then left as it was).
  uint32_t getSettingFromKRCropPlist(const QUrl& url, long arrIndex, bool isFace) override;
  uint32_t updateToSheetImg(KR_SHEET_IMG* sheet, const KRCropConfigController* crop, bool isFace);
  // A face the user deleted in the crop tool: its files and flags go; a sheet
  // left without faces is removed. 0 or 0xF0000001.
  uint32_t removeSheetImageForKRCrop(long index, bool isFace) override;
  // After the crop tool quit: overhead-model sheets become ordinary one-file
  // sheets again; the page count and the error-window thumbnail are renewed.
  void modifySheetImgFromIndexToEnd(long index) override;
  void setQuitCropDoFinishScan(bool finish) override { m_bQuitCropDoFinishScan = finish; }
  int32_t getLenkImgIndex() const override { return m_nLenkImgIndex; }
  // Under g_OCRResultLock (the searchable-PDF thread renames entries).
  void removeAllArrayFilesURL() override;
  // Not built yet: nothing is combined (0).
  uint32_t combineCropResultFiles();
  // The overhead model's countdown was stopped: the hub's timer-scan timers
  // stop and the job ends with error 99 ("OcurError").
  void LenkCountDownStopped();
  // ----- seams of the parts built later (KRScanControllerSeams.cpp) --------------------------
  KRExtAppConfigIface* extAppConfig() override;
  // Frees both held-back faces (images and descriptions).
  void releaseDFCKFaceImages() override;
  // m_KiberDevCtl exists and its A3 half-sheet index is set.
  bool isKiberHalfSheetPending() const override;
  // The power thread's body (construct starts it on a thread of its own) and
  // the stop of its run loop.
  void CreateSystemPowerThread();
  void stopSystemPowerThread();
  // ----- system power and user switching (KRScanControllerPower.cpp) ------------------------
  // The source of the power messages and session changes the power thread
  // listens to (null: kr::power::defaultPowerSource()); install before construct.
  void setPowerSourceForTest(std::shared_ptr<kr::power::KrPowerSource> source);
  // Starts the power thread (construct; nothing without an application object).
  void startSystemPowerThread();
  // The workspace observer's body: this session came to the front or went
  // to the background (main thread, without g_Lock).
  void switchHandler(kr::power::KrSessionChange change);
  // A scan does not run (true as well without an active controller).
  bool checkCanDeviceSleep();
  // The monitor status is 10, or 7 with the scan, caution or error window up.
  bool checkDoReleaseDeviceSleep();
  std::shared_ptr<kr::power::KrPowerSource> m_powerSource;
  std::unique_ptr<kr::power::KrPowerListener> m_powerListener;
  std::thread m_powerThread;
  std::mutex m_powerThreadMutex;  // guards m_sysPowerRunLoop and m_bPowerThreadStop
  bool m_bPowerThreadStop = false;
  // ----- network scanner: search and automatic connection (KRScanControllerWifiSearch.cpp) -----
  // All run on the main thread unless said otherwise; results 0 or
  // 0xF0000001 (missing finder or input) unless said otherwise.
  // Registers the power-on callback on `port` and starts listening: the
  // finder's result (non-zero: the port cannot be used), 0xF0000001 without finder.
  int setScannerCanConnectCallBackWithPort(uint16_t port) override;
  uint32_t startSearchWifiScanner(int32_t kind, const std::string* ipAddress, double sendTimeInterval,
                                  int32_t sendCount, bool clearDeviceList) override;
  // The finder's found list as dictionaries (kKRFoundScanner* keys).
  uint32_t getWifiScannerList(std::vector<KRDevValueMap>* out) override;
  uint32_t cancelSearchWifiScanner();
  uint32_t deleteSearchWifiScanner();
  // One search for a target (kind 1 with SpecifiedIP 1, else 2; 0.5 s, 3 sends, list cleared).
  uint32_t sendBroadCast(const std::optional<KRAutoConnectInfo>& info);
  // Starts a cycle of `kind` (0 ordinary, 1 mobile wait, 2 the setup tool's scanner).
  uint32_t doTryAutoConnectWifiScanner(const std::optional<KRAutoConnectInfo>& info, bool first,
                                       int32_t kind) override;
  // One poll of the cycle for `target`: the last connection result or 0.
  uint32_t getSpecifyIPAndMacAdressToConnect(const KRAutoConnectInfo& target);
  // Invalidates the search, poll and check timers (counts and kind stay).
  void doStopAutoConnectWifiScanner() override;
  void releaseAndInvaildNSTimer(KRRunLoopTimers::TimerId* timer);
  // The power callback's forms: stop the cycle / start a kind-0 cycle with the hub's info.
  static void classMethodStopAutoConnectWifiScanner();
  static void classMethodStartAutoConnectWifiScanner();
  // The reachability monitor: construct starts it, the destructor stops it.
  void startReachabilityMonitor();
  void stopReachabilityMonitor();
  void updateInterfaceWithReachability(KRNetworkReachability* monitor);
  // The existence check of a scanner attached over USB (any thread; its
  // timer runs on the main thread): 0, or 0xF0000001 without info or scanner info.
  uint32_t doCheckSpecifyScannerExist(const KRAutoConnectInfo& info) override;
  // One check of it; always 0.
  uint32_t checkSpecifyScannerExist(const KRAutoConnectInfo& target);
  void wifiConnectmobileOccupyChangeIcon();

  // ----- network scanner: attach, release and events (KRScanControllerWifiDevice.cpp) --------------
  // Attaches (`connect`) or releases the network scanner `scanner` (a found
  // scanner's dictionary; null is bad input) with `password` (null for a
  // release): 0 also for refusals that are no errors, 0xF0000001 bad input,
  // 0xD0010002 a multi-scanner state, or CreateDevice's result.
  uint32_t deviceChangeForWifi(bool connect, const KRDevValueMap* scanner, const std::string* password) override;
  // Closes the control connection of an attached network scanner.
  void closeWifiConnection();
  // The attached network scanner's signal intensity, -1 without one.
  int32_t getWifiScannerIntensity() override;
  // The framework's log settings (only while LOG_MODE is set).
  void setWifiLogInfo() override;
  // The network controller's own release at shutdown (also closes its connection).
  void releaseWifiController(KRDevCtl* controller, bool closeConnection);
  KrSvcPCWIFIDeviceFinder* pcWifiDeviceFinder() override { return m_pPCWifiDevFinder.get(); }

  // ----- test seams of the network scanner --------------------------------------------------------
  // Stand-ins for the finder, the timer service and the reachability monitor
  // (install before construct; null keeps the real one).
  void setPCWifiDeviceFinderForTest(std::unique_ptr<KrSvcPCWIFIDeviceFinder> finder);
  void setRunLoopTimersForTest(std::unique_ptr<KRRunLoopTimers> timers);
  void setNetworkReachabilityForTest(std::unique_ptr<KRNetworkReachability> monitor);
  KRRunLoopTimers& runLoopTimers();
  // The OCR client object: construct makes it; the release frees the page
  // entries (KROCRProcess::releaseStructPDFOCRInfo) and deletes it.
  KROCRProcess* createOCRProcess();
  void releaseOCRProcess();

  // ----- helpers shared by the arrival, button and check code -----------------------
  // m_IsDeviceConnected := (slot 1 holds an opened controller and
  // isMobileOccupy() is false) or slot 2 holds an opened controller.
  void recomputeDeviceConnected();
  // The USB device dictionary handed to the hub's deviceChangeForUSB.
  static KRDevValueMap usbDeviceInfo(int32_t hardwareType, bool connected, int32_t occupyStatus);
  // Whether `ctl` is a network controller (m_iDevCtlConnectStatus 2).
  static bool isWifiController(const KRDevCtl* ctl);

  // =================================================================================
  // Fields (named as the rest of the manager knows them).
  // ----- device slots, transports, threads ------------------------------------------
  // m_usbDriver, m_usbDriver2, m_DeviceCtl, m_DeviceCtl2, the two locations,
  // the two location lists, m_IsDeviceConnected, m_bIsMultiDevError and the
  // need flags live in the device view (KRScanControllerDevice).
  std::unique_ptr<KRIOServiceClient> m_ioServiceClient;
  KRUIControllerBase* m_pUIController = nullptr;  // not owned
  KRDevCtlHoda* m_HodaDevCtl = nullptr;
  KRDevCtlRell* m_RellDevCtl = nullptr;
  KRDevCtlTavo* m_TavoDevCtl = nullptr;
  KRDevCtlNorla* m_NorlaDevCtl = nullptr;
  KRDevCtlNorlai* m_NorlaiDevCtl = nullptr;
  KRDevCtlKiber* m_KiberDevCtl = nullptr;
  KRDevCtlLenk* m_LenkDevCtl = nullptr;
  KRDevCtlPask* m_PaskDevCtl = nullptr;
  KRDevCtlGorsk* m_GorskDevCtl = nullptr;
  KRDevCtl* m_YumboWifiDevCtl = nullptr;  // the network model's controller
  pthread_t m_threadButtonDetector{};
  bool m_bButtonThreadStarted = false;  // m_threadButtonDetector is joinable
  std::atomic<bool> m_bButtonDetectorThreadActive{false};
  void* m_sysPowerRunLoop = nullptr;  // not owned
  uint32_t m_PowerNotifyPort = 0;
  void* m_PowerNotify = nullptr;
  void* m_runLoopSource = nullptr;
  std::atomic<bool> m_bCurrentUser{true};
  std::atomic<bool> m_bIsNeedDoDeviceChangeBySwitchHandler{false};
  std::atomic<bool> m_bIsDevicePowerOff{false};
  bool m_bDevOtherUsedErrOccur = false;
  std::atomic<bool> m_bManipulateWndDeviceTurnOff{false};
  uint8_t m_ucPowerVal = 0;
  bool m_bIsUSBInit = false;
  // m_ucHardWareType lives in the device view.

  // ----- job settings and job state ---------------------------------------------------
  // m_ScanningSettingForKRCrop, m_A3PageSizeProperty, m_extApp_ManagerSettings,
  // m_bJobStarting, m_bScanOrProcessing, m_bAbsoluteErr, m_bIsTimerScan,
  // m_iTimerScanStopFlag, m_iTimerScanFlag and m_bLastDoubleScan live in the device view;
  // m_bScanCanceled, m_iScanFinishFlag, m_lastKRReturn, m_errSendMavlorin,
  // m_bLongPageSizeScan, m_iContinueScanWndOpenning and m_sCropReport in the
  // interface (KRScanControllerIface.h).
  KRScanSettingsForExtApp m_ScanSettingsForExtApp;
  KRBizCardPropInfo m_BizCardPropInfo;
  uint32_t m_lastScanType = 0;
  uint32_t m_nowScanType = 0;
  int16_t m_siSearchPDFError = 0;
  int32_t m_iSupportCustSize = 0;
  bool m_bCustSizeAlertOpened = false;
  bool m_bNotSupportCustSizeErr = false;
  int32_t m_iScanButtonClickedStatusKiber = 0;
  bool m_bActiveScan = false;
  int32_t m_nActiveAppID = 0;
  // m_strAppBundleID lives in the interface.
  int32_t m_siExtAppOrder = 0;
  int32_t m_nExtAppIndex = 0;
  std::unique_ptr<KRExtAppConfigController> m_ctrlExtAppConfig;
  QVariantList m_arrAllDifferentSetting;
  // The job's scan mode (the partner profile's "ScanMode"), read by getLastScanType
  // while no job has run yet.
  uint32_t m_iScanMode = 0;

  // ----- page output, files and counters ----------------------------------------------
  // m_ulPDFSimilarSize, m_bPDFMakeThreadLock, m_uiScannedPaperCount,
  // m_arrSheetImage, m_DFCKStartIndex, m_DFCKScanCount, m_nLastestScanCount,
  // m_nScanPageIndex, m_arrBizTempFile, m_bBriskoHasBigPage, m_iFaceOrBackErr
  // and m_strCSVFile live in the device view; m_u32PageCnt and
  // m_u32ScanFileSize in the interface.
  KrSvcPDFDocRef m_pdfContext = nullptr;  // the job's open multi-page PDF, none when null
  QString m_PDFFilePath;
  QString m_PDFThumbFilePath;
  bool m_bPDFFirstPage = false;
  int32_t m_s32FNameNum = 0;
  uint64_t m_ulPDFSimilarDiskSize = 0;
  bool m_bDoOcr = false;
  QList<QUrl> m_aFileURL;
  // The job's output files. While the searchable-PDF thread runs it reads and
  // renames entries beside the transfer thread, so both hold g_OCRResultLock.
  QList<QUrl> m_ArrayFilesURL;
  QVariantList m_arrSavedFiles;
  // The job's output files whose copy into the save folder could not be made
  // while the partner application took no file (the copy was their only
  // lasting place), the errno of the first refused copy, and whether the save
  // error was shown: the finish raises it once instead of ending the job, and
  // the job's end keeps the files. Written by the announcing threads (transfer,
  // searchable-PDF, main) under m_unsavedLock; emptied at a new job's start.
  QStringList m_arrUnsavedFiles;
  int m_iUnsavedCopyError = 0;
  bool m_bUnsavedErrorShown = false;
  mutable std::mutex m_unsavedLock;
  QUrl m_urlThumbNail;
  QUrl m_urlThumbNailForErrWnd;
  // The transfer thread sets the two thumbnails while the error window may read one.
  mutable std::mutex m_thumbNailLock;
  bool m_bThumbNailBlank = false;
  QVariantMap m_dicPDFCreator;
  QString m_strMutableComment;
  KRIMG* m_pImgPreviousFace = nullptr;
  ImageDescription** m_hPreviousFace = nullptr;
  QStringList m_arrSheetImgResultFilesPath;
  bool m_bCroped = false;
  bool m_bCropCombined = false;
  int32_t m_nLenkImgIndex = 0;
  int32_t m_nCropAppCommand = 0;
  bool m_bQuitCropDoFinishScan = false;
  bool m_bCropHasOpened = false;

  // ----- OCR and searchable PDF ----------------------------------------------------------
  KROCRProcess* m_ocrProcess = nullptr;
  // The OCR page entries (owned; KROCRProcess::releaseStructPDFOCRInfo frees them), guarded by g_OCRResultLock.
  std::vector<KR_OCR_PAGE_INFO*> m_arrPDFInfoForOCR;
  bool m_bDoSearchablePDFEnd = false;
  std::atomic<bool> m_bCreatePDFThreadCancel{false};
  std::atomic<bool> m_bCreatePDFThreadFinish{false};
  // m_bFinishSearchablePDF lives in the device view, m_iNotificationForOCR in the interface.

  // ----- network scanner ---------------------------------------------------------------
  // The PC Wi-Fi device finder, made by init (its search destination from the
  // user default "WifiSearchDestination", "ADDRESS:PORT").
  std::unique_ptr<KrSvcPCWIFIDeviceFinder> m_pPCWifiDevFinder;
  std::atomic<bool> m_bIsMobileOccupyOfWifi{false};
  // The cycle's state: main thread only.
  KRRunLoopTimers::TimerId m_timerSendBroadCast = 0;
  KRRunLoopTimers::TimerId m_timerGetWifiList = 0;
  int32_t m_iGetWifiListCount = 0;
  std::atomic<int32_t> m_iAutoConnectWifiStatus{0};
  KRRunLoopTimers::TimerId m_timerCheckSpecifyScanner = 0;
  int32_t m_iCheckSpecifyScannerCount = 0;
  std::unique_ptr<std::mutex> m_connectDevicelock;
  std::unique_ptr<KRNetworkReachability> m_internetReach;
  // The timer service (the real one is made on first use, on the main thread).
  std::unique_ptr<KRRunLoopTimers> m_runLoopTimers;
  tag_mavlorin_scannerinfo_st m_stMavlorinScannerInfo;

 private:
  // Releases and deletes every model controller: Hoda, Rell, Tavo, Pask,
  // Gorsk, the network model, then Kiber, Norla, Norlai (or Norla, Norlai,
  // Kiber), Lenk; clears g_pobjActiveDeviceCtl when it pointed to one.
  void releaseModelControllers(bool kiberBeforeNorla);
  // Ends the button thread when it runs: clears the flag and joins it.
  void stopButtonThread();
};

// The scan controller, as `g_pScanController` points to it (null when none
// or when the installed one is another implementation).
KRScanController* KRTheScanController();
