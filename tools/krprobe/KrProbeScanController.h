// A stand-in scan controller for the probe groups that open the manager's
// windows without a scanner: it installs itself as `g_pScanController` while
// it lives, answers the save folder set in `folder`, prints the job calls a
// window makes (finishScan, doScan, continueScan, the job-end commands, the
// monitor codes) on standard output, and answers every other call with
// nothing, 0 or NO. Main thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdio>

#include "KRScanControllerIface.h"

namespace krprobe {

// Answers each configuration read with 4097 and an empty value. Callers must pass a valid pointer,
// since the value is written without a null test.
class ProbeExtAppConfig final : public KRExtAppConfigIface {
 public:
  // The comma expression stores the value first and then yields 4097 as the return value;
  // getStringConfig works the same way.
  unsigned getIntConfig(unsigned, int* value) override { return (*value = 0, 4097u); }
  unsigned getStringConfig(unsigned, QString* value) override { return (*value = QString(), 4097u); }
};

// Keep one instance at a time: the constructor points both globals at itself and the destructor
// sets both to null, without putting back what was there before. Code that goes through the
// globals needs this object alive.
class ProbeScanController final : public KRScanControllerIface {
 public:
  ProbeScanController() { g_pScanController = this, g_pScanControllerDevice = this; }
  ~ProbeScanController() override { g_pScanController = nullptr, g_pScanControllerDevice = nullptr; }
  ProbeScanController(const ProbeScanController&) = delete;
  ProbeScanController& operator=(const ProbeScanController&) = delete;

  // Read anew at each getSaveFolder call, so a group may change it while a window is open.
  QString folder;  // empty: the job has none
  // A null pointer gives -50 with nothing written. An empty folder is still stored in the caller's
  // string, but the answer is -50 as well; a folder such as "/tmp/out" gives 0.
  int getSaveFolder(QString* path) override {
    if (!path) return -50;
    *path = folder;
    return folder.isEmpty() ? -50 : 0;
  }
  // The bools are promoted to int, so each prints as 0 or 1.
  void finishScan(bool isDelete, bool isDFCKValidate, bool isLaunchApp) override {
    std::printf("finishScan delete %d validate %d launch %d\n", isDelete, isDFCKValidate, isLaunchApp);
  }
  bool checkCanDeviceAdd() override { return false; }

  bool isMobileOccupy() override { return false; }
  KRUSBDriver* slotControllerTransport(int) override { return nullptr; }
  int scanComplete2mavlorin(KR_FACE_COMPRESS*, bool, const KRDevValueMap*, KR_SCAN_PAGE_INFO*, int) override {
    return 0;
  }
  int scanComplete(KR_FACE_COMPRESS*, bool) override { return 0; }
  int occurScanError(unsigned long) override { return 0; }
  void removeSheetImageWithIndex(long) override {}
  void getScanProperty(KRDevValueMap*, KR_SHEET_IMG*) override {}
  // Writes through the pointer without a null test, so the caller must supply one.
  void getSaveFileType(int* out, KR_SHEET_IMG*) override { *out = 2; }
  int sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG*, KR_SCAN_PAGE_INFO*, int) override { return 0; }
  // Both sizes are set to 0 before the error is returned. As an int, 0xC0000001 is -1073741823, so
  // a test for a negative result sees it.
  int paperSizeWidth(double* w, double* h, int, uint8_t) override { return (*w = *h = 0, static_cast<int>(0xC0000001u)); }
  int construct() override { return 0; }
  void deviceChange(bool, void*) override {}
  void needAddDeviceByController() override {}
  void doScanFinish() override {}
  void moveAndSendFilesWithoutOCR() override {}
  void cancelScan() override {}
  bool isActiveScan() override { return false; }
  void addScanPreviewImage(const QVariantMap&) override {}
  int resetManipulateCount2() override { return 0; }
  int resetManipulateCount3() override { return 0; }
  // Points into this object, so the result must not be kept beyond the controller's life.
  KRExtAppConfigIface* extAppConfig() override { return &extApp_; }
  void flushScanPapeNumber() override {}
  uint32_t scannedPaperCount() const override { return 0; }
  uint32_t changeActiveDevice(int32_t) override { return 3; }
  bool isWIFIOccupy() override { return false; }
  bool isTimerScan() const override { return false; }
  int32_t getScannnerConnectStatusUSBorWIFI() override { return 0; }
  void releaseScanObserver() override {}
  int setScannerCanConnectCallBackWithPort(uint16_t) override { return 0; }
  void setWifiLogInfo() override {}
  bool getIsDevOtherUsedErrOccur() const override { return false; }
  int32_t getBIsMultiDevError() const override { return 0; }
  uint32_t getLastScanType() const override { return 0; }
  // Needs a valid pointer: the 0 is written through it first, then 0 is returned.
  uint32_t getManipulateCount2(uint32_t* value) override { return (*value = 0, 0); }
  void terminateAppWhenUSBDriverError() override {}
  void DoScanCancelForKiber() override {}
  void DoSearchablePDFFinish() override {}
  void DoSearchablePDFError() override {}
  void DoCancelSearchablePDF() override {}
  // Only prints the request. The 0 is returned at once, no scan runs, and no page or end call
  // follows from here.
  uint32_t doScan(uint32_t scanType, bool isContinue) override {
    std::printf("doScan type %u continue %d\n", scanType, isContinue);
    return 0;
  }
  void continueScan() override { std::printf("continueScan\n"); }
  // Adds to the inherited counter; scannedPaperCount() does not read that member and goes on
  // answering 0.
  void addScannedPaperCount() override { m_uiScannedPaperCount.fetch_add(1); }
  QUrl getThumbNailImgForErrWnd() const override { return {}; }
  void setSheetIMGStatusWhenContinueScan() override {}
  // Sets the three counts to 0 and skips a null one, so a caller may ask for just some of them.
  // The loop copies the pointers, not the numbers, so the caller's variables are written.
  void countDFCKOccurPages(uint32_t* heldBack, uint32_t* continued, uint32_t* repeated, uint32_t) override {
    for (uint32_t* p : {heldBack, continued, repeated})
      if (p) *p = 0;
  }
  int saveImage2Mavlorin(KR_FACE_COMPRESS*, const KRDevValueMap*, KR_SCAN_PAGE_INFO*, int) override { return 0; }
  void releaseDFCKFaceImages() override {}
  void sentJobEndCommandForKiber() override { std::printf("sentJobEndCommandForKiber\n"); }
  void sentJobEndCommandForLenk() override { std::printf("sentJobEndCommandForLenk\n"); }
  bool isKiberHalfSheetPending() const override { return false; }
  // Always eight hex digits, padded with zeros: code 5 prints as 0x00000005.
  void sendCommondToMonitor(uint32_t code) override { std::printf("sendCommondToMonitor 0x%08x\n", code); }
  // Reads the inherited flag, so the answer follows whoever sets it; nothing in this class does.
  bool isAnyDeviceConnecting() const override { return m_IsDeviceConnected.load(); }
  bool isUpdateFirmVersion() override { return false; }
  void getDevicePower() override {}
  uint32_t getManipulateCount1(uint32_t* value) override {
    if (value) *value = 0;
    return 0;
  }
  // The structure is left as the caller passed it. 0xf0000001 becomes -268435455 as an int32_t,
  // and doCheckSpecifyScannerExist returns the same bits unsigned.
  int32_t getMavlorinScannerInfo(tag_mavlorin_scannerinfo_st*, bool) override { return static_cast<int32_t>(0xf0000001u); }
  uint32_t doCheckSpecifyScannerExist(const KRAutoConnectInfo&) override { return 0xf0000001u; }

 private:
  ProbeExtAppConfig extApp_;
};

}  // namespace krprobe
