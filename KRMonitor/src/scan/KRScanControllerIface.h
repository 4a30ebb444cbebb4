// The scan controller as the rest of the manager calls it, until the scan-job
// engine itself is built: `KRScanController` implements this interface, and
// tests use the recording fake of testsupport (never linked into the manager).
//
// `g_pScanController` is set once during the scan controller's construct and
// read from any thread; `g_pScanControllerDevice` (the device layer's view,
// KRScanControllerDevice.h) is set to the same object at the same time. Each method says on which thread it is called;
// addScanPreviewImage runs on the caller's thread (a device thread).
// Methods that carry the device layer's page and sheet records join this
// interface with those records.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KRDevValueMap.h"
#include "KRNetSetupRecords.h"
#include "KRScanControllerDevice.h"

struct KRAutoConnectInfo;
struct KRSavePanelState;

// The scanner's network settings read over USB and what the Wi-Fi scanning
// setup read back (KRScanControllerWifiSettings.cpp); zeroed by init, kept
// between calls, handed out as a byte copy.
struct tag_mavlorin_scannerinfo_st {
  tag_scanner_wifiinfo_st scannerWifiInfo;
  tag_scanner_connectinfo_st scannerConnectInfo;
  bool bWifiSwithOn;
  char szPCMacAddr[32];
};

// The settings of the active extension application as the scan controller
// holds them (`m_ctrlExtAppConfig`, a `KRExtAppConfigController`). Both
// look-ups clear the value first (0, an empty string), then fill it with what
// is stored under the kind; they return 0, or non-zero (the settings
// reader's 4097) when the holder is null, no settings are held, the kind has
// no key, or nothing is stored.
// Callable from any thread while the scan controller lives.
class KRExtAppConfigIface {
 public:
  virtual ~KRExtAppConfigIface() = default;
  virtual unsigned getIntConfig(unsigned kind, int* value) = 0;
  virtual unsigned getStringConfig(unsigned kind, QString* value) = 0;
  // The whole settings dictionary as read (the crop message window copies
  // it); null when none is held or the holder keeps no dictionary.
  virtual const QVariantMap* getConfigDictionary() const { return nullptr; }
};

// The request of a registered application to scan (doExtAppScan): the second
// word chooses the side (1 simplex, 0 the configured one; 2 and above are refused).
struct KRAssociatedAPPParam {
  uint32_t first = 0;
  uint32_t second = 0;
};

class KRScanControllerIface : public KRScanControllerDevice {
 public:
  virtual ~KRScanControllerIface() = default;

  // Second-stage start-up (main thread); 0, or the status that fails start-up.
  virtual int construct() = 0;
  // Arrival (true) or removal (false) of a USB scanner, with its transport.
  virtual void deviceChange(bool connected, void* usbObject) = 0;
  // Observer of "AddDeviceByController".
  virtual void needAddDeviceByController() = 0;
  // End of a job on the main thread: closes the configuration and delivers what waits.
  virtual void doScanFinish() = 0;
  // Delivers each finished file alone.
  virtual void moveAndSendFilesWithoutOCR() = 0;
  // Cancels the running job (posts 'sccl').
  virtual void cancelScan() = 0;
  // Whether a scan runs for a registered extension application.
  virtual bool isActiveScan() = 0;
  // occurScanError, removeSheetImageWithIndex, paperSizeWidth and the other
  // calls of the device threads are declared in KRScanControllerDevice.h.
  // Takes the preview image dictionary {"ScanPreviewHandle", "ScanPreviewHandleSize"}.
  virtual void addScanPreviewImage(const QVariantMap& preview) = 0;
  // Counter resets through the device's properties 34 and 35; device error code.
  virtual int resetManipulateCount2() = 0;
  virtual int resetManipulateCount3() = 0;
  // `m_ctrlExtAppConfig`: the active extension application's settings, owned
  // by the scan controller; never null once the controller is constructed.
  virtual KRExtAppConfigIface* extAppConfig() = 0;

  // ----- what the user-interface hub and its windows call (main thread) ---------------
  // The job's save folder into `path`: the extension application's folder in
  // an extension-application job, else the configured folder of the job.
  // 0, or -50 without `path` or without a folder (`path` is then cleared).
  virtual int getSaveFolder(QString* path) = 0;
  // Finishes the job's files: delete them (`isDelete`), keep the multi-feed
  // pages (`isDFCKValidate`), open the partner application (`isLaunchApp`).
  virtual void finishScan(bool isDelete, bool isDFCKValidate, bool isLaunchApp) = 0;
  // Adds the active device controller's sheets of the batch to the job's
  // scanned-paper count, unless combining the multi-feed images failed.
  virtual void flushScanPapeNumber() = 0;
  // The job's scanned-paper count (value type 9 of the hub).
  virtual uint32_t scannedPaperCount() const = 0;
  // Makes the slot holding `hardwareType` the active device (slot 2 for 40,
  // slot 1 for the others): 0, 3 no such device, 162 the network scanner is occupied.
  virtual uint32_t changeActiveDevice(int32_t hardwareType) = 0;
  // The network scanner is occupied by another computer's PC Wi-Fi connection.
  virtual bool isWIFIOccupy() = 0;
  // A timer scan is armed (hardware type 40 to 149).
  virtual bool isTimerScan() const = 0;
  // Connection kind of slot 1: 0 none, 1 USB, 2 network.
  virtual int32_t getScannnerConnectStatusUSBorWIFI() = 0;
  // The rename panel's end (KRScanControllerRename.h): renames `files` with
  // the confirmed name; 0, or non-zero to have the panel shown again. The
  // default accepts at once (a scan controller without renaming).
  virtual uint32_t savePanelDidEnd(const KRSavePanelState* /*panel*/, int32_t /*returnCode*/,
                                   int32_t /*digitValue*/, QList<QUrl>* /*files*/) {
    return 0;
  }
  // The job's extension-application order (m_siExtAppOrder; 0 by default).
  virtual int32_t extAppOrder() const { return 0; }
  // The rename panel moved the files `before` to `after` (same order; an
  // empty `after`: they were deleted): the job's output list follows.
  virtual void resultFilesRenamed(const QList<QUrl>& /*before*/, const QList<QUrl>& /*after*/) {}
  // A field of the job's extension-application scan settings: 9 the scan
  // side, 10 the resolution setting, 11 the colour mode, 12 the page-size
  // code; 0 for any other kind (this default: 0 for all).
  virtual int32_t getScanSettingValueForExtApp(int32_t /*which*/) const { return 0; }
  // A copy of the job's result files (m_ArrayFilesURL) in the job's order
  // (this default: none).
  virtual QList<QUrl> getResultFileURLs() const { return {}; }

  // ----- what the application delegate and its dispatcher call (main thread) ----------
  // Shutdown: ends the button thread and closes and deletes every device.
  virtual void releaseScanObserver() = 0;
  // Opens the reception port for the network scanner's power-on notices:
  // 0, or non-zero when that port cannot be used (the caller tries the next).
  virtual int setScannerCanConnectCallBackWithPort(uint16_t port) = 0;
  // Hands the log settings to the network framework.
  virtual void setWifiLogInfo() = 0;
  // The scanner is held by another computer (the last arrival found it in use).
  virtual bool getIsDevOtherUsedErrOccur() const = 0;
  // The multi-device state (0 none; KRScanController.h names the values).
  virtual int32_t getBIsMultiDevError() const = 0;
  // The last job's scan type (2 for the overhead and mobile models).
  virtual uint32_t getLastScanType() const = 0;
  // The first slot's roller counter (property 34): device error code, *value the count.
  virtual uint32_t getManipulateCount2(uint32_t* value) = 0;
  // A USB driver error ends the application.
  virtual void terminateAppWhenUSBDriverError() = 0;
  // The scanner button pressed while the job's images are processed: cancels the job.
  virtual void DoScanCancelForKiber() = 0;
  // The searchable-PDF thread's end, its start-up failure and its cancel.
  virtual void DoSearchablePDFFinish() = 0;
  virtual void DoSearchablePDFError() = 0;
  virtual void DoCancelSearchablePDF() = 0;

  // ----- what the delegate's handlers of the companion programs call (main thread) ------
  // The defaults stand for a scan controller without a job: no files, nothing
  // to release, 0xF0000001 for the scan request.
  // Empties the job's result-file list (m_ArrayFilesURL; the files stay).
  virtual void removeAllArrayFilesURL() {}
  // Removes every sheet with its files (with `removeFolders` the job's temporary folders too).
  virtual void releaseSheetArray(bool /*removeFolders*/) {}
  // Forgets the application launched for the job (m_strAppBundleID).
  virtual void clearLaunchedExtAppInfo() {}
  // A registered extension application's scan request: its result code.
  virtual uint32_t doExtAppScan(const KRAssociatedAPPParam& /*param*/, const QString& /*bundleID*/) {
    return 0xF0000001u;
  }
  // The crop tool's end: the finish-on-quit flag (m_bQuitCropDoFinishScan),
  // the current overhead sheet (m_nLenkImgIndex) and the rebuild of the sheet
  // list from a sheet on.
  virtual void setQuitCropDoFinishScan(bool /*finish*/) {}
  virtual int32_t getLenkImgIndex() const { return 0; }
  virtual void modifySheetImgFromIndexToEnd(long /*index*/) {}

  // ----- what the scan click, the error path and the partner dialogs call (main thread) --
  // Starts a job with the active device: scan type 0 for the scanner's
  // button (the hub passes 0, false); 0 or the status that refused it.
  virtual uint32_t doScan(uint32_t scanType, bool isContinue) = 0;
  // Continues the paused or interrupted job with the same scan type (wakes
  // the device first when it sleeps).
  virtual void continueScan() = 0;
  // Adds 1 to the job's sheet total (m_uiScannedPaperCount).
  virtual void addScannedPaperCount() = 0;
  // The error thumbnail of the job; empty when there is none.
  virtual QUrl getThumbNailImgForErrWnd() const = 0;
  // Sets the state of every sheet record to 5 (kept for a continued scan).
  virtual void setSheetIMGStatusWhenContinueScan() = 0;
  // Multi-feed counts: held-back sheets over all batches; continued and
  // scanned-again sheets of batch `scanCount` (0: every batch). Null
  // pointers are skipped.
  virtual void countDFCKOccurPages(uint32_t* heldBack, uint32_t* continued, uint32_t* repeated,
                                   uint32_t scanCount) = 0;
  // Saves one processed face (a held-back multi-feed face) as JPEG (2) or a
  // page of the running PDF (1) and fills the page paths of `pageInfo`: 0 or
  // an error number.
  virtual int saveImage2Mavlorin(KR_FACE_COMPRESS* face, const KRDevValueMap* settings, KR_SCAN_PAGE_INFO* pageInfo,
                                 int fileFormat) = 0;
  // Frees the held-back face images and their descriptions (m_faceCompress,
  // m_backCompress) and clears both records' image fields.
  virtual void releaseDFCKFaceImages() = 0;
  // The job-end command of the mobile and the overhead model (nothing
  // without that model's controller).
  virtual void sentJobEndCommandForKiber() = 0;
  virtual void sentJobEndCommandForLenk() = 0;
  // The mobile model's controller exists and holds the first half of an A3 sheet.
  virtual bool isKiberHalfSheetPending() const = 0;
  // A monitor command code from the hub (the menu scan codes; 'ThEr' ends
  // the job through the thread-error path).
  virtual void sendCommondToMonitor(uint32_t code) = 0;

  // ----- the hub's device change, Dock icon and About window (main thread unless noted) ---
  // A scanner is connected (m_IsDeviceConnected).
  virtual bool isAnyDeviceConnecting() const = 0;
  // A newer firmware for the first slot's scanner is available.
  virtual bool isUpdateFirmVersion() = 0;
  // Re-reads the power byte of the first slot's device.
  virtual void getDevicePower() = 0;
  // The first slot's scan counter: 0 and *value, or the device error.
  virtual uint32_t getManipulateCount1(uint32_t* value) = 0;
  // The scanner's Wi-Fi information over USB (the hub's refresh thread): 0,
  // or the network-setup status; *info filled on success.
  virtual int32_t getMavlorinScannerInfo(tag_mavlorin_scannerinfo_st* info, bool forEnableWIFIScanning) = 0;
  // Starts the directed network search for that scanner (the hub's refresh
  // thread): 0, or 0xf0000001 when it cannot start. Its end is announced with
  // "CheckSpecifyScannerExist_Yes" or "CheckSpecifyScannerExist_No".
  virtual uint32_t doCheckSpecifyScannerExist(const KRAutoConnectInfo& info) = 0;

  // ----- the network scanner and the power-off setting, as the hub and the
  // delegate ask for them (main thread unless noted). The defaults answer
  // 0xF0000001 (-1 for the intensity) and do nothing: a scan controller
  // without a network side.
  // Starts a cycle of the automatic connection (kind 0 ordinary, 1 mobile
  // wait, 2 the setup tool's scanner).
  virtual uint32_t doTryAutoConnectWifiScanner(const std::optional<KRAutoConnectInfo>& /*info*/, bool /*first*/,
                                               int32_t /*kind*/) {
    return 0xF0000001u;
  }
  virtual void doStopAutoConnectWifiScanner() {}
  virtual uint32_t startSearchWifiScanner(int32_t /*kind*/, const std::string* /*ipAddress*/,
                                          double /*sendTimeInterval*/, int32_t /*sendCount*/,
                                          bool /*clearDeviceList*/) {
    return 0xF0000001u;
  }
  // The finder's found list as dictionaries (kKRFoundScanner* keys).
  virtual uint32_t getWifiScannerList(std::vector<KRDevValueMap>* /*out*/) { return 0xF0000001u; }
  // Attaches (`connect`) or releases the network scanner `scanner` with
  // `password` (null for a release).
  virtual uint32_t deviceChangeForWifi(bool /*connect*/, const KRDevValueMap* /*scanner*/,
                                       const std::string* /*password*/) {
    return 0xF0000001u;
  }
  // The attached network scanner's signal intensity, -1 without one.
  virtual int32_t getWifiScannerIntensity() { return -1; }
  // The Wi-Fi scanning setup over USB (its own thread): registers this
  // computer, joins the requested access point, sets the reception port and
  // reads back the scanner password into `password` (17 bytes, zeroed by the caller).
  virtual int32_t setWifiScanningInfo(const QVariantMap& /*request*/, int32_t /*port*/, char* /*password*/) {
    return static_cast<int32_t>(0xF0000001u);
  }
  // The scanner's automatic power-off (switch, minutes; -1 passed through)
  // and the reset of its power-off timer.
  virtual uint32_t setDeviceShouldSleep(bool /*sleep*/, unsigned long /*minutes*/) { return 0xF0000001u; }
  virtual uint32_t ResetPowerOffTimer() { return 0xF0000001u; }

  // ----- the timer scan and the crop tool, as the hub drives them (main thread). The
  // defaults stand for a scan controller without either: the flag bits are set
  // as the device view keeps them, the crop calls fail (0xF0000001, NO, 0).
  // Bit 0 (switch the light on) and bit 1 (start scanning) of m_iTimerScanFlag.
  virtual void setTimerScanFlagAsLightFlag() { m_iTimerScanFlag.fetch_or(1); }
  virtual void setTimerScanFlagAsScanStartFlag() { m_iTimerScanFlag.fetch_or(2); }
  // The crop tool's OCR language number (the job's OCR switches noted for it).
  virtual int32_t getOCRLanguageIDAndSetOCRInfoForCrop() { return 0; }
  // The crop information file's write and take-back, a face deleted in the
  // crop tool and the overhead-model sheets (KRScanController.h documents them).
  virtual uint32_t setSettingToKRCropPlist(const QUrl& /*url*/, long /*arrIndex*/, int /*scanIndex*/,
                                           int /*cropIndex*/, int /*scanCount*/, bool /*isFace*/) {
    return 0xF0000001u;
  }
  virtual uint32_t getSettingFromKRCropPlist(const QUrl& /*url*/, long /*arrIndex*/, bool /*isFace*/) {
    return 0xF0000001u;
  }
  virtual uint32_t removeSheetImageForKRCrop(long /*index*/, bool /*isFace*/) { return 0xF0000001u; }
  virtual bool getLenkSheetImgIndexAndCount(uint32_t* /*index*/, uint32_t* /*selectIndex*/, uint32_t* /*scanCount*/) {
    return false;
  }
  // More of the job's crop-tool state (beside getLenkImgIndex and
  // setQuitCropDoFinishScan): the current overhead sheet (m_nLenkImgIndex),
  // the finish owed when the tool quits (m_bQuitCropDoFinishScan), the tool
  // opened in this job (m_bCropHasOpened), its command (m_nCropAppCommand) and
  // the cropped flag (m_bCroped).
  virtual void setLenkImgIndex(int32_t /*index*/) {}
  virtual bool getQuitCropDoFinishScan() const { return false; }
  virtual void setCropHasOpened(bool /*on*/) {}
  virtual void setCropAppCommand(int32_t /*command*/) {}
  virtual void setCroped(bool /*on*/) {}
  // The end of the crop message: renumbering the result files (same-second
  // PDFs get serial suffixes), emptying the result-file, business-card and
  // file-URL arrays (m_ArrayFilesURL, m_arrBizTempFile, m_aFileURL; the files
  // stay), and the job's extension-application popup position (m_nExtAppIndex,
  // 0 for none).
  virtual void modifySerialNumberForArray() {}
  virtual void clearResultFiles() {}
  virtual int32_t getExtAppPopupIndex() const { return 0; }
  // The registration of `bundleID` in the extension-application list
  // (KRScanController.h documents the outputs); NO without one.
  virtual bool getExtAppIndex(const QString& /*bundleID*/, QString* /*outAppPath*/, QString* /*outPlistPath*/,
                              bool* /*outFullPlistPath*/, uint32_t* /*outAppOrder*/) {
    return false;
  }

  // ----- job state the hub and its windows read and write (main thread) ---------------
  // The job was cancelled (the hub's cancel marks it; the job engine reads it).
  std::atomic<bool> m_bScanCanceled{false};
  // The scan-finish flag (value type 6; 1 or 2 while a mobile-model half sheet waits).
  std::atomic<int32_t> m_iScanFinishFlag{0};
  // Pages of the job (value type 7).
  uint32_t m_u32PageCnt = 0;
  // The job scans long pages (flag type 1).
  bool m_bLongPageSizeScan = false;
  // The job's last result: a device error code or a scan error number.
  // Atomic: a scan thread records its error while the main thread may write one.
  std::atomic<uint32_t> m_lastKRReturn{0};
  // The error of the last delivery to the partner plug-in.
  int16_t m_errSendMavlorin = 0;
  // Bytes the job has written.
  uint32_t m_u32ScanFileSize = 0;
  // The crop-report setting (the crop message window clears it).
  int32_t m_sCropReport = 0;
  // The continue-scan-window word the hub writes for the continue dialog.
  int32_t m_iContinueScanWndOpenning = 0;
  // The job's error flags the hub's error path reads: combining the
  // multi-feed images failed, every page was blank, saving a multi-feed
  // sheet's image failed (its error; 0 none).
  bool m_bCombineDFCKFileErr = false;
  bool m_bAllWhitePageErr = false;
  int32_t m_nDFCKSaveImageError = 0;
  // A scan was cut by system sleep; the device is not connected because of sleep.
  std::atomic<bool> m_bIsDeviceSleep{false};
  std::atomic<bool> m_bDeviceNotConnectBySleep{false};
  // Sheets counted into the job's scanned-paper count: flushScanPapeNumber
  // adds each finished batch; the hub clears it when a press starts a job.
  std::atomic<int32_t> m_ulScannedPaperCount{0};
  // Pages of the job's searchable PDF (the OCR progress window's total).
  uint32_t m_u32PDFPageCnt = 0;
  // The job runs for an extension application.
  bool m_bExtAppScan = false;
  // The bundle identifier of the application launched for the job (empty:
  // none); the hub's check-scan message reads it.
  QString m_strAppBundleID;
  // The faces held back after a multi-feed (front, back); their images are
  // the scan controller's until saved or released.
  KR_FACE_COMPRESS m_faceCompress = {};
  KR_FACE_COMPRESS m_backCompress = {};
  // The OCR notification type of the job: the finish step that waits for the
  // searchable-PDF thread (1 finishScan, 2 doScanFinish); the thread takes it
  // at its end.
  std::atomic<int32_t> m_iNotificationForOCR{0};
  // The finish chosen while searchable PDFs were still made (finishScan's
  // three flags), run once they are done.
  bool m_bOCRForDelete = false;
  bool m_bOCRForDFCKValidate = false;
  bool m_bOCRForLaunchApp = false;
};

extern KRScanControllerIface* g_pScanController;
