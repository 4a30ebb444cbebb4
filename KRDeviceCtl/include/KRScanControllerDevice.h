// The scan controller as the device layer sees it (plain C++, no Qt): the
// fields the transport, the arrival handler, the device core and the page
// pipeline read and write, and the calls they make. `KRScanControllerIface` (the manager's
// view) derives from it, so the single scan controller is both.
//
// `g_pScanControllerDevice` points at the same object as `g_pScanController`;
// whoever installs the scan controller sets both. Fields are written on the
// main thread; device threads only read them, except where a field says so.
// The scan controller owns the two transports it points to.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KRDevCtlTypes.h"
#include "KRDevValueMap.h"

class KRUSBDriver;
class KRDevCtl;
class KrSvcPCWIFIDeviceFinder;

// A list of USB location identifiers that the main thread and the button
// thread both change; every call takes the list's own lock.
class KRLocationIDList {
 public:
  void add(uint32_t location) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(location);
  }
  // Removes every entry equal to `location` (walking from the end); true
  // when the list is empty afterwards.
  bool removeAll(uint32_t location) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = items_.size(); i-- > 0;)
      if (items_[i] == location) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    return items_.empty();
  }
  bool contains(uint32_t location) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(items_.begin(), items_.end(), location) != items_.end();
  }
  bool empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.empty();
  }
  std::vector<uint32_t> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<uint32_t> items_;
};

// The job's sheet records (`m_arrSheetImage`), shared by the scan thread
// (append, insert), the transfer thread (look-up) and the main thread (removal,
// clearing); every call takes the list's own lock. The list owns its records:
// removing or clearing deletes them (their files stay; deleting those is the
// scan controller's job). A pointer from at() stays valid until that record is
// removed, which only the scan controller does, on its own schedule.
class KRSheetImageList {
 public:
  KRSheetImageList() = default;
  KRSheetImageList(const KRSheetImageList&) = delete;
  KRSheetImageList& operator=(const KRSheetImageList&) = delete;
  ~KRSheetImageList() { clear(); }

  // Takes ownership of `sheet`.
  void append(KR_SHEET_IMG* sheet) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(sheet);
  }
  // Takes ownership; an index past the end appends.
  void insert(size_t index, KR_SHEET_IMG* sheet) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= items_.size())
      items_.push_back(sheet);
    else
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), sheet);
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  // The record at `index`, null outside the list (a negative index too).
  KR_SHEET_IMG* at(long index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
    return items_[static_cast<size_t>(index)];
  }
  // Deletes the record at `index`; false when there is none.
  bool removeAt(long index) {
    KR_SHEET_IMG* gone = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (index < 0 || static_cast<size_t>(index) >= items_.size()) return false;
      gone = items_[static_cast<size_t>(index)];
      items_.erase(items_.begin() + index);
    }
    delete gone;
    return true;
  }
  // Deletes `sheet` wherever it stands now (another thread may have inserted
  // records before it since its index was read); false when it is not listed.
  bool remove(KR_SHEET_IMG* sheet) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = std::find(items_.begin(), items_.end(), sheet);
      if (it == items_.end()) return false;
      items_.erase(it);
    }
    delete sheet;
    return true;
  }
  std::vector<KR_SHEET_IMG*> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  void clear() {
    std::vector<KR_SHEET_IMG*> gone;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gone.swap(items_);
    }
    for (KR_SHEET_IMG* s : gone) delete s;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<KR_SHEET_IMG*> items_;
};

// The business-card files of a job (`m_arrBizTempFile`): lists of file paths,
// one per card or per sheet. A device thread appends single files (each a
// list of its own); the finish rebuilds the lists per sheet.
class KRPathList {
 public:
  void add(std::filesystem::path path) {
    std::lock_guard<std::mutex> lock(mutex_);
    groups_.push_back({std::move(path)});
  }
  void addGroup(std::vector<std::filesystem::path> group) {
    std::lock_guard<std::mutex> lock(mutex_);
    groups_.push_back(std::move(group));
  }
  // Every file, list by list.
  std::vector<std::filesystem::path> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::filesystem::path> all;
    for (const auto& g : groups_) all.insert(all.end(), g.begin(), g.end());
    return all;
  }
  std::vector<std::vector<std::filesystem::path>> groups() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return groups_;
  }
  // The number of lists.
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return groups_.size();
  }
  // Removes the first list holding a file for which `match` is true; false when none does.
  template <typename Match>
  bool removeFirstGroupIf(Match&& match) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = groups_.begin(); it != groups_.end(); ++it)
      for (const auto& file : *it)
        if (match(file)) {
          groups_.erase(it);
          return true;
        }
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    groups_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::filesystem::path>> groups_;
};

// The job's condensed scan settings (`m_ScanningSettingForKRCrop`), filled by
// the scan controller at every job start and read by the device layer, the
// page output, the searchable-PDF thread and the dialogs. Fields in the
// record's order; all 32-bit signed unless said otherwise.
struct KRScanningSettingForKRCrop {
  int32_t iCMCompressQTbl = 0;       // property 40
  int32_t iCardMode = 0;             // business-card mode
  int32_t iColorMode = 0;            // property 11 + 1
  int32_t iCompressQTbl = 0;         // JPEG quality (0..1024) from the compression table
  int32_t iFileFormat = 0;           // property 21
  int32_t iMojikukiri = 0;           // property 13
  int32_t iMonoLevel = 0;            // property 12
  int32_t iPageSizeCode = 0;         // set for an overhead-model sheet handed to the crop tool
  int32_t iResolution = 0;           // configuration kind 7, when property 38 is in the array
  int32_t iScanMode = 0;             // 1 both faces, else 2
  int32_t iCheckMultiFeed = 0;       // property 8 (16 bits); its low byte becomes property 8
  char charSavePath[512] = {};       // property 52
  int32_t iScanType = 0;             // the partner profile's scan mode, copied at scan start
  int32_t iFileFormatInDocument = 0; // "File Format" of the "Document" profile
  int32_t iKatamukihosei = 0;        // property 15
  double dPageSizeHeight = 0;        // millimetres (crop tool hand-over)
  double dPageSizeWidth = 0;
  int32_t iIsDoMukihosei = 0;        // automatic rotation
  int32_t iIsDoMarkerOCR = 0;
  int32_t iIsDoSearchablePDF = 0;
  int32_t iOCRLanguageID = 0;        // OCR language number of the engine
  int32_t iResourceID = 0;           // interface language number
  bool bIsEnglishVersion = false;
  int32_t iOCRMode = 0;
  int32_t iSearchablePDFMode = 0;
  int32_t iPageSplitCnt = 0;         // pages per searchable PDF
  int32_t iPageCntSplit = 0;
  int32_t iContinueScan = 0;         // the common setting "Continue Scan"
  int32_t iContinue4Kiber = 0;       // continue flag of the mobile model
};

// The searchable-PDF state reported to an extension application.
struct KRExtAppManagerSettings {
  int32_t iCancelPDFs = 0;
  int32_t iPDFPages = 0;
};

class KRScanControllerDevice {
 public:
  virtual ~KRScanControllerDevice() = default;

  // Whether a newly attached scanner may be added now (main thread; the
  // edition's button poll asks it too, from the button thread).
  virtual bool checkCanDeviceAdd() = 0;
  // Whether the edition's scanner in slot 1 is held by another user (its
  // controller's m_bOccupied). Any thread.
  virtual bool isMobileOccupy() = 0;

  // The transport of the device controller in device slot 1 (`m_DeviceCtl`)
  // or 2 (`m_DeviceCtl2`); null when that slot has no controller (main thread).
  virtual KRUSBDriver* slotControllerTransport(int slot) = 0;

  // ----- calls of the device threads and the page pipeline -------------------
  // A finished face (or, with `lastPage`, the end of the job: the scan thread
  // passes null, true, null, null, 2). Acts only while a scan is shown; the
  // results the pipeline passes on unchanged are 0, 9, 36, 38, 40, 42, 48, 152.
  virtual int scanComplete2mavlorin(KR_FACE_COMPRESS* face, bool lastPage, const KRDevValueMap* settings,
                                    KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) = 0;
  // The last-page call of the scan-thread variants, with (null, true).
  virtual int scanComplete(KR_FACE_COMPRESS* face, bool lastPage) = 0;
  // Records a job's device error code and posts 'soer'; returns 0.
  virtual int occurScanError(unsigned long code) = 0;
  // Removes one sheet record of m_arrSheetImage and deletes its files.
  virtual void removeSheetImageWithIndex(long index) = 0;
  // The settings of the partner profile that applies to `sheet` (by the scan
  // mode, or in automatic mode by the sheet's document kind), copied into `out`.
  virtual void getScanProperty(KRDevValueMap* out, KR_SHEET_IMG* sheet) = 0;
  // 2 (JPEG) or 1 (PDF) for `sheet`.
  virtual void getSaveFileType(int* out, KR_SHEET_IMG* sheet) = 0;
  // Announces a finished page ("Receive Scan Data", synchronously, on the
  // calling thread) and copies its files into the save folder when one is set.
  virtual int sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG* sheet, KR_SCAN_PAGE_INFO* pageInfo, int pageIndex) = 0;
  // Millimetre size of a page-size code: 0 or 0xC0000001.
  virtual int paperSizeWidth(double* width, double* height, int code, uint8_t deviceType) = 0;
  // A device controller's button check saw the scan button pressed (button
  // thread): the scan controller starts a job for `controller` on its main
  // thread. 0, or 0xF0000001 for a missing controller (the scan controller
  // also refuses one whose device is not opened). This default has no job to
  // start and only checks the argument.
  virtual uint32_t scanClick(KRDevCtl* controller) { return controller ? 0 : 0xF0000001u; }

  // ----- the network model ------------------------------------------------------------
  // The process's PC Wi-Fi device finder (m_pPCWifiDevFinder; null when none:
  // a network controller made then has no framework object).
  virtual KrSvcPCWIFIDeviceFinder* pcWifiDeviceFinder() { return nullptr; }
  // Hands the framework's log settings over (only while LOG_MODE is set);
  // every network controller asks for it when it is made.
  virtual void setWifiLogInfo() {}
  // Set while the computer's network is unreachable: a network controller's
  // release then skips its batch-end command. Main thread writes, any reads.
  std::atomic<bool> m_bIsNetWorkCutOff{false};

  // Hardware type of the active scanner: the device type the configuration
  // is opened with; the transport chooses its time-outs from it. Device
  // threads read it during transfers while the main thread may change it:
  // both sides access it through std::atomic_ref.
  uint8_t m_ucHardWareType = 0;
  uint8_t hardwareType() const { return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(m_ucHardWareType)).load(); }
  void setHardwareType(uint8_t type) { std::atomic_ref<uint8_t>(m_ucHardWareType).store(type); }

  // The two transports (slot 1 first), created by the scan controller's init.
  // The arrival handler writes the first one's product and location identifiers.
  KRUSBDriver* m_usbDriver = nullptr;
  KRUSBDriver* m_usbDriver2 = nullptr;

  // USB locations of the scanners connected in slot 1 and slot 2 (0: none).
  uint32_t m_uiConnectingDeviceLocationID = 0;
  uint32_t m_uiConnectingDeviceLocationID2 = 0;

  // Locations of scanners that failed (sleeping, not answering) and of
  // scanners used by another computer; arrivals and removals prune them.
  KRLocationIDList m_arrLcocationIDError;
  KRLocationIDList m_arrLcocationIDOtherUsedError;

  // Cleared when the error list becomes empty.
  bool m_bIsNeedShowDeviceSleepingAlert = false;
  // The multi-device error state: 0 none, 1 or 2 while several scanners are attached.
  int32_t m_bIsMultiDevError = 0;
  // Set by a removal during a multi-device error: the devices are to be added again.
  bool m_bIsNeedDoDeviceChangeByManyScanner = false;

  // ----- read by the device core and the page pipeline -------------------------
  // The device controllers of slots 1 and 2 (owned by the scan controller).
  KRDevCtl* m_DeviceCtl = nullptr;
  KRDevCtl* m_DeviceCtl2 = nullptr;
  // The job's sheet records; the pipeline takes the entry at the device
  // controller's m_ulSheetIndex + m_DFCKStartIndex. Written too (see there).
  KRSheetImageList m_arrSheetImage;
  int32_t m_DFCKStartIndex = 0;
  int32_t m_DFCKScanCount = 0;
  // Size the PDF being written has reached, and whether its writer holds the
  // scan mutex (both written by the PDF writer's thread).
  std::atomic<uint64_t> m_ulPDFSimilarSize{0};
  std::atomic<bool> m_bPDFMakeThreadLock{false};
  // Written by the main thread and by the edition's button poll.
  std::atomic<bool> m_IsDeviceConnected{false};
  // A job is scanning or processing pages (the job engine sets and clears it).
  std::atomic<bool> m_bScanOrProcessing{false};
  // An error state the monitor status must report (7) whatever else is open.
  std::atomic<bool> m_bAbsoluteErr{false};
  // A job's batch-begin command was sent and its job-end command is still
  // owed (set at job start, cleared by the job end).
  std::atomic<bool> m_bJobStarting{false};
  // The scanner-parameter table (the "KrCropUpdate" resource) as text, read
  // once when the scan controller starts; empty when it could not be read.
  // The edition's EEPROM repair looks its rows up.
  std::optional<std::string> m_strCSVFile;
  bool m_bIsTimerScan = false;
  int32_t m_iTimerScanStopFlag = 0;
  // Passed whole to the uniting step; procType chooses the carrier-sheet mode.
  KRSVC_A3_PAGE_SIZE_PROPERTY m_A3PageSizeProperty = {};
  KRExtAppManagerSettings m_extApp_ManagerSettings;
  bool m_bFinishSearchablePDF = false;
  KRScanningSettingForKRCrop m_ScanningSettingForKRCrop;

  // ----- written by the device core and the page pipeline ----------------------
  std::atomic<int32_t> m_nLastestScanCount{0};     // plus one per finished sheet
  std::atomic<uint32_t> m_uiScannedPaperCount{0};  // plus one per finished sheet
  std::atomic<int32_t> m_nScanPageIndex{0};        // plus one per delivered page
  std::atomic<bool> m_bLastDoubleScan{false};
  std::atomic<bool> m_bBriskoHasBigPage{false};
  KRPathList m_arrBizTempFile;                     // business-card files, appended
  std::atomic<int32_t> m_iFaceOrBackErr{0};
  std::atomic<int32_t> m_iTimerScanFlag{0};        // bits 0 and 1 cleared by the device layer
};

// The model comment appended to the application comment: " #" and the model
// name of the hardware type (the scan controller's m_ucHardWareType when
// `hardwareType` is null; " #Lenk" without a scan controller or for a type not
// listed); type 16 gives " #YumboMV (W)" while the active device controller is
// connected over the network. A static text; callable from any thread.
const char* GetCommentWithHardWareType(const uint8_t* hardwareType);

extern KRScanControllerDevice* g_pScanControllerDevice;
