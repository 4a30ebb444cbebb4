// A recording stand-in for the scan controller (tests only; never linked into
// the manager). Every call is recorded with its arguments and the thread it
// ran on; results come from setResult (0 when not set). Safe to call from
// any thread. install() makes it `g_pScanController` and
// `g_pScanControllerDevice` until it is destroyed. The device-layer fields of
// KRScanControllerDevice are plain members that tests set directly; the
// transport of each device slot's controller is set with
// setSlotControllerTransport, and onDeviceChange lets a test act as the scan
// controller's device change (for example clear a slot's connecting location).
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "KRScanControllerIface.h"

namespace kr::test {

// A settable stand-in for the extension application's settings: values set
// with setInt/setString are returned by kind; any other kind gives 0xC0000001.
// Every look-up is recorded as "getIntConfig" or "getStringConfig" with its kind.
class KrFakeExtAppConfig final : public KRExtAppConfigIface {
 public:
  void setInt(unsigned kind, int value);
  void setString(unsigned kind, const QString& value);
  void clearValues();
  std::vector<unsigned> lookups() const;

  unsigned getIntConfig(unsigned kind, int* value) override;
  unsigned getStringConfig(unsigned kind, QString* value) override;

 private:
  mutable std::mutex mutex_;
  std::map<unsigned, int> ints_;
  std::map<unsigned, QString> strings_;
  std::vector<unsigned> lookups_;
};

class KrFakeScanController : public KRScanControllerIface {
 public:
  struct Call {
    QString method;
    QVariantList args;
    std::thread::id thread;
  };

  KrFakeScanController() = default;
  ~KrFakeScanController() override;
  KrFakeScanController(const KrFakeScanController&) = delete;
  KrFakeScanController& operator=(const KrFakeScanController&) = delete;

  // Sets g_pScanController and g_pScanControllerDevice to this fake (restored
  // to null when the fake dies).
  void install();

  // The result the named method returns (its boolean for the BOOL methods).
  void setResult(const QString& method, int result);

  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const QString& method) const;
  void clear();

  int construct() override;
  void deviceChange(bool connected, void* usbObject) override;
  bool checkCanDeviceAdd() override;
  // Recorded; the result set for it (false by default). m_bJobStarting and
  // m_strCSVFile are plain fields of the device view that tests set directly.
  bool isMobileOccupy() override;
  // Recorded as "slotControllerTransport" with the slot.
  KRUSBDriver* slotControllerTransport(int slot) override;
  // The transport slotControllerTransport answers for slot 1 or 2 (null: no controller).
  void setSlotControllerTransport(int slot, KRUSBDriver* transport);
  // Runs after each recorded deviceChange, on the caller's thread.
  std::function<void(bool connected, void* usbObject)> onDeviceChange;
  void needAddDeviceByController() override;
  void doScanFinish() override;
  void moveAndSendFilesWithoutOCR() override;
  void cancelScan() override;
  bool isActiveScan() override;
  // Recorded as (face's bFront, siDFCKStatus and uiImageType, or -1, -1, -1
  // for no face; lastPage; whether settings and pageInfo were given; fileFormat;
  // then, for a face only: whether it has an image, the image's width and
  // height, or 0, 0). A face call (lastPage false) then runs onScanFace, which acts as
  // the scan controller's saving step (fills the page information, keeps a
  // double-fed sheet's face); the call returns the result set with setResult.
  int scanComplete2mavlorin(KR_FACE_COMPRESS* face, bool lastPage, const KRDevValueMap* settings,
                            KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) override;
  std::function<void(KR_FACE_COMPRESS* face, KR_SCAN_PAGE_INFO* pageInfo, int fileFormat)> onScanFace;
  // Recorded as (face given, lastPage).
  int scanComplete(KR_FACE_COMPRESS* face, bool lastPage) override;
  int occurScanError(unsigned long code) override;
  // Recorded with the index; deletes that record of m_arrSheetImage (its files stay).
  void removeSheetImageWithIndex(long index) override;
  // Copies the map set with setScanProperty; recorded with the sheet's document kind (-1 for none).
  void getScanProperty(KRDevValueMap* out, KR_SHEET_IMG* sheet) override;
  void setScanProperty(const KRDevValueMap& settings);
  // The result set for "getSaveFileType" when there is one; otherwise 2 for a
  // sheet of document kind 2 or above, else 1 when the settings' "File Format"
  // is 1, else 2. Recorded with the document kind.
  void getSaveFileType(int* out, KR_SHEET_IMG* sheet) override;
  // Recorded with the four paths of the page information and the page index.
  int sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG* sheet, KR_SCAN_PAGE_INFO* pageInfo, int pageIndex) override;
  // The size set with setPaperSize for the code (0), else (0, 0) and the result
  // set for "paperSizeWidth" (0 by default). Recorded with code and device type.
  int paperSizeWidth(double* width, double* height, int code, uint8_t deviceType) override;
  void setPaperSize(int code, double width, double height);
  // Recorded as "scanClick" with the controller's address (0 for none);
  // returns the result set for it (0 by default).
  uint32_t scanClick(KRDevCtl* controller) override;
  // Recorded with the dictionary; then runs onAddScanPreviewImage, which takes
  // the handle over as the user interface would (dispose it there).
  void addScanPreviewImage(const QVariantMap& preview) override;
  std::function<void(const QVariantMap& preview)> onAddScanPreviewImage;
  int resetManipulateCount2() override;
  int resetManipulateCount3() override;
  // Returns the fake's own settings object (recorded as "extAppConfig").
  KRExtAppConfigIface* extAppConfig() override;
  KrFakeExtAppConfig& extAppSettings() { return extApp_; }

  // ----- the hub's and the windows' calls ------------------------------------------
  // Recorded (with whether `path` was given). Null `path`: -50. A result set
  // for "getSaveFolder" is returned as it is (`path` cleared); otherwise the
  // folder set with setSaveFolder (0), or -50 while none is set.
  int getSaveFolder(QString* path) override;
  void setSaveFolder(const QString& folder);
  // Recorded as "finishScan" with the three flags.
  void finishScan(bool isDelete, bool isDFCKValidate, bool isLaunchApp) override;
  // Recorded; then adds the count set with setFlushSheetCount (0 by default)
  // to m_ulScannedPaperCount.
  void flushScanPapeNumber() override;
  void setFlushSheetCount(uint32_t sheets);
  // m_uiScannedPaperCount (not recorded).
  uint32_t scannedPaperCount() const override;
  // Recorded with the hardware type; the result set for it (0 by default).
  uint32_t changeActiveDevice(int32_t hardwareType) override;
  // Recorded; the results set for them (false, false, 0 by default).
  bool isWIFIOccupy() override;
  bool isTimerScan() const override;
  int32_t getScannnerConnectStatusUSBorWIFI() override;
  // Recorded with the kind; the value set with setScanSettingValueForExtApp (0 when none).
  int32_t getScanSettingValueForExtApp(int32_t which) const override;
  void setScanSettingValueForExtApp(int32_t which, int32_t value);
  // The list set with setResultFileURLs (empty by default); not recorded.
  QList<QUrl> getResultFileURLs() const override;
  void setResultFileURLs(const QList<QUrl>& files);
  // Recorded as "savePanelDidEnd" with (the panel's URL, its name field or a
  // null QVariant, its extension flag, return code, digits, the files); then
  // answers the next of the answers set with setSavePanelAnswers (0 once
  // they are used up), so a test can refuse a name and accept the next.
  uint32_t savePanelDidEnd(const KRSavePanelState* panel, int32_t returnCode, int32_t digitValue,
                           QList<QUrl>* files) override;
  void setSavePanelAnswers(std::vector<uint32_t> answers);
  // The order set with setExtAppOrder (0 by default); not recorded.
  int32_t extAppOrder() const override;
  void setExtAppOrder(int32_t order);
  // Recorded as "resultFilesRenamed" with the two lists.
  void resultFilesRenamed(const QList<QUrl>& before, const QList<QUrl>& after) override;

  // ----- the application delegate's calls ---------------------------------------------
  // Each recorded (with its argument); results from setResult (0 / false by
  // default). getManipulateCount2 writes the count set with setRollerCount.
  void releaseScanObserver() override;
  // Answers portResult(port) when it is set, else the result set for it.
  int setScannerCanConnectCallBackWithPort(uint16_t port) override;
  std::function<int(uint16_t port)> portResult;
  void setWifiLogInfo() override;
  bool getIsDevOtherUsedErrOccur() const override;
  int32_t getBIsMultiDevError() const override;
  uint32_t getLastScanType() const override;
  uint32_t getManipulateCount2(uint32_t* value) override;
  void setRollerCount(uint32_t count);
  void terminateAppWhenUSBDriverError() override;
  void DoScanCancelForKiber() override;
  void DoSearchablePDFFinish() override;
  void DoSearchablePDFError() override;
  void DoCancelSearchablePDF() override;

  // ----- the delegate's handlers of the companion programs ---------------------------------
  // removeAllArrayFilesURL (also empties the list set with setResultFileURLs),
  // releaseSheetArray (flag), clearLaunchedExtAppInfo, doExtAppScan (first,
  // second, bundle identifier; its set result), setQuitCropDoFinishScan (flag)
  // and modifySheetImgFromIndexToEnd (index) are recorded; getLenkImgIndex
  // answers the value last given to setLenkImgIndex (0 by default; not recorded).
  void removeAllArrayFilesURL() override;
  void releaseSheetArray(bool removeFolders) override;
  void clearLaunchedExtAppInfo() override;
  uint32_t doExtAppScan(const KRAssociatedAPPParam& param, const QString& bundleID) override;
  void setQuitCropDoFinishScan(bool finish) override;
  int32_t getLenkImgIndex() const override;
  void setLenkImgIndex(int32_t index) override;
  void modifySheetImgFromIndexToEnd(long index) override;

  // ----- the hub's timer scan, crop tool and registration ----------------------------------
  // Recorded with their arguments, answering the result set with setResult:
  // setTimerScanFlagAsLightFlag and setTimerScanFlagAsScanStartFlag (each also
  // sets its bit of m_iTimerScanFlag), getOCRLanguageIDAndSetOCRInfoForCrop,
  // setSettingToKRCropPlist (path, arrIndex, scanIndex, cropIndex, scanCount,
  // isFace), getSettingFromKRCropPlist (path, arrIndex, isFace),
  // removeSheetImageForKRCrop (index, isFace; takes one face off the sheet's
  // iFaceCount and removes a sheet left without faces, as the scan controller
  // does), setCropHasOpened, setCropAppCommand, setCroped,
  // modifySerialNumberForArray, clearResultFiles (also empties the list set
  // with setResultFileURLs) and getExtAppIndex (bundle identifier; the entry
  // set with setExtAppEntry, matched exactly). getLenkSheetImgIndexAndCount
  // counts over m_arrSheetImage as the scan controller does (not recorded);
  // getQuitCropDoFinishScan answers the flag last given to
  // setQuitCropDoFinishScan (false before); getExtAppPopupIndex the value set
  // with setExtAppPopupIndex (0 by default).
  void setTimerScanFlagAsLightFlag() override;
  void setTimerScanFlagAsScanStartFlag() override;
  int32_t getOCRLanguageIDAndSetOCRInfoForCrop() override;
  uint32_t setSettingToKRCropPlist(const QUrl& url, long arrIndex, int scanIndex, int cropIndex, int scanCount,
                                   bool isFace) override;
  uint32_t getSettingFromKRCropPlist(const QUrl& url, long arrIndex, bool isFace) override;
  uint32_t removeSheetImageForKRCrop(long index, bool isFace) override;
  bool getLenkSheetImgIndexAndCount(uint32_t* index, uint32_t* selectIndex, uint32_t* scanCount) override;
  bool getQuitCropDoFinishScan() const override;
  void setCropHasOpened(bool on) override;
  void setCropAppCommand(int32_t command) override;
  void setCroped(bool on) override;
  void modifySerialNumberForArray() override;
  void clearResultFiles() override;
  int32_t getExtAppPopupIndex() const override;
  void setExtAppPopupIndex(int32_t index);
  bool getExtAppIndex(const QString& bundleID, QString* outAppPath, QString* outPlistPath, bool* outFullPlistPath,
                      uint32_t* outAppOrder) override;
  struct ExtAppEntry {
    QString appPath, plistPath;
    bool fullPlistPath = false;
    uint32_t order = 0;
  };
  void setExtAppEntry(const QString& bundleID, const ExtAppEntry& entry);

  // ----- the scan click, the error path and the partner dialogs ---------------------------
  // Each recorded with its arguments; results from setResult (0 / false by
  // default). addScannedPaperCount also adds 1 to
  // m_uiScannedPaperCount; releaseDFCKFaceImages clears both faces' image
  // fields (the fake owns no images); saveImage2Mavlorin is recorded with
  // the face's bFront and whether it has an image, then runs onSaveImage
  // (which may fill the page paths) and returns the result set for it.
  uint32_t doScan(uint32_t scanType, bool isContinue) override;
  void continueScan() override;
  void addScannedPaperCount() override;
  // The URL set with setThumbNailImgForErrWnd (empty by default); not recorded.
  QUrl getThumbNailImgForErrWnd() const override;
  void setThumbNailImgForErrWnd(const QUrl& url);
  void setSheetIMGStatusWhenContinueScan() override;
  // Writes the counts set with setDFCKCounts (0, 0, 0 by default) through the non-null pointers.
  void countDFCKOccurPages(uint32_t* heldBack, uint32_t* continued, uint32_t* repeated, uint32_t scanCount) override;
  void setDFCKCounts(uint32_t heldBack, uint32_t continued, uint32_t repeated);
  int saveImage2Mavlorin(KR_FACE_COMPRESS* face, const KRDevValueMap* settings, KR_SCAN_PAGE_INFO* pageInfo,
                         int fileFormat) override;
  std::function<void(KR_FACE_COMPRESS* face, KR_SCAN_PAGE_INFO* pageInfo, int fileFormat)> onSaveImage;
  void releaseDFCKFaceImages() override;
  void sentJobEndCommandForKiber() override;
  void sentJobEndCommandForLenk() override;
  bool isKiberHalfSheetPending() const override;
  void sendCommondToMonitor(uint32_t code) override;

  // ----- the hub's device change, Dock icon and About window -----------------------------
  // m_IsDeviceConnected (not recorded).
  bool isAnyDeviceConnecting() const override;
  // Recorded; the result set for it (false / 0 by default). getManipulateCount1
  // writes the count set with setScanCounter.
  bool isUpdateFirmVersion() override;
  void getDevicePower() override;
  uint32_t getManipulateCount1(uint32_t* value) override;
  void setScanCounter(uint32_t count);
  // Recorded with the flag; copies the record set with setScannerInfo into
  // *info (when given) and returns the result set for it.
  int32_t getMavlorinScannerInfo(tag_mavlorin_scannerinfo_st* info, bool forEnableWIFIScanning) override;
  void setScannerInfo(const tag_mavlorin_scannerinfo_st& info);
  // Recorded with the scanner information's "Name" and "MacAddress" (empty
  // strings without one); returns the result set for it.
  uint32_t doCheckSpecifyScannerExist(const KRAutoConnectInfo& info) override;
  // The network scanner and the power-off setting, each recorded and
  // answering the result set for it (0 by default; -1 for the intensity).
  // doTryAutoConnectWifiScanner: (has info, Name, MacAddress, Ip, password,
  // SpecifiedIP, AutoConnect, first, kind); deviceChangeForWifi: (connect,
  // MacAddress, Ip, has password, password); startSearchWifiScanner: (kind,
  // address or a null QVariant, interval, count, clear); setWifiScanningInfo:
  // (request, port), writing the text set with setWifiScanningPassword (at
  // most 16 bytes) into the buffer; getWifiScannerList copies the list set
  // with setWifiScannerList; setDeviceShouldSleep: (sleep, minutes as qulonglong).
  uint32_t doTryAutoConnectWifiScanner(const std::optional<KRAutoConnectInfo>& info, bool first,
                                       int32_t kind) override;
  void doStopAutoConnectWifiScanner() override;
  uint32_t startSearchWifiScanner(int32_t kind, const std::string* ipAddress, double sendTimeInterval,
                                  int32_t sendCount, bool clearDeviceList) override;
  uint32_t getWifiScannerList(std::vector<KRDevValueMap>* out) override;
  void setWifiScannerList(std::vector<KRDevValueMap> list);
  uint32_t deviceChangeForWifi(bool connect, const KRDevValueMap* scanner, const std::string* password) override;
  int32_t getWifiScannerIntensity() override;
  int32_t setWifiScanningInfo(const QVariantMap& request, int32_t port, char* password) override;
  void setWifiScanningPassword(const std::string& password);
  uint32_t setDeviceShouldSleep(bool sleep, unsigned long minutes) override;
  uint32_t ResetPowerOffTimer() override;

 private:
  int record(const char* method, QVariantList args);

  bool hasResult(const QString& method) const;

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<QString, int> results_;
  KRDevValueMap scanProperty_;
  std::map<int, std::pair<double, double>> paperSizes_;
  bool installed_ = false;
  KrFakeExtAppConfig extApp_;
  KRUSBDriver* slotTransport_[2] = {nullptr, nullptr};
  QString saveFolder_;
  bool hasSaveFolder_ = false;
  uint32_t flushSheets_ = 0;
  uint32_t rollerCount_ = 0;
  uint32_t scanCounter_ = 0;
  tag_mavlorin_scannerinfo_st scannerInfo_{};
  std::vector<KRDevValueMap> wifiScannerList_;
  std::string wifiScanningPassword_;
  QUrl thumbNailForErrWnd_;
  std::vector<uint32_t> savePanelAnswers_;
  int32_t extAppOrder_ = 0;
  uint32_t dfckCounts_[3] = {0, 0, 0};
  std::map<int32_t, int32_t> extAppScanSettings_;
  QList<QUrl> resultFiles_;
  int32_t lenkImgIndex_ = 0;
  int32_t extAppPopupIndex_ = 0;
  std::map<QString, ExtAppEntry> extAppEntries_;
};

}  // namespace kr::test
