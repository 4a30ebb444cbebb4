// KRDevCtlYumboWifi: the controller of the edition's scanner reached over the
// local network (hardware type 16, connect status 2). Plain C++, no Qt.
//
// It is KRDevCtlGorsk with every scanner command replaced by a call of the
// PC Wi-Fi framework (KrSvcPCWIFIFrmwk.h) through its own framework object,
// made with the scan controller's device finder. The scan controller creates
// one per attach, binds it to the first USB transport (Initialize; used only
// for its USB release number), opens it with CreateDevice(scanner, ...) and
// closes it with ReleaseDevice(flag); it keeps the object in its slot after a
// release and deletes it when another attach replaces it or at shutdown.
//
// Two locks: the device lock, one named POSIX semaphore per object
// ("/wifiScanner.devicelock<N>", never reused within the process), serializes
// the scan thread, the button check and the scan controller's command
// sequences; the lock file keeps the network scanner to one manager on the
// computer across users: a flock on the shared lock file under the
// "/private/tmp" mapping (opened without following links, a regular file,
// made 0666 by the process that created it), held while the controller is
// open, beside a per-user 0600 lock file in the runtime folder for the
// processes of one user.
//
// Every operation returns a device error code (0 success) or the framework's
// result unchanged, as each says. Not copyable.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRDevValueMap.h"
#include "KRUSBLockFile.h"
#include "KrSvcPCWIFIFrmwk.h"

// The lock file of the network scanner (below the folder lookup's "/private/tmp").
inline constexpr char kKRWifiLockFilePath[] = "/private/tmp/pcwifioccupy_MV.filelock";
// Name pattern of the device semaphores: the object's number, then the user
// and the process. Semaphore names are computer-wide; with the user and the
// process in the name, one manager never removes or blocks another's.
inline constexpr char kKRWifiSemNameFormat[] = "/wifiScanner.devicelock%d.%u.%d";
// Stem of the per-user lock file beside it (KRUSBLockFile, location 0, in the
// user's runtime folder).
inline constexpr char kKRWifiUserLockStem[] = "pcwifioccupy_MV";
// CreateDevice's result while another manager holds the network scanner.
inline constexpr uint32_t kKRDevErrWifiScannerLocked = 0xD00400A4;

// The edition's network model's product field.
inline constexpr char kKRYumboWifiProductID[] = "KorrivanYumboMV ";

// Keys of a found scanner's dictionary (KRFoundScannerInfo).
inline constexpr char kKRFoundScannerName[] = "Name";
inline constexpr char kKRFoundScannerMacAddress[] = "MacAddress";
inline constexpr char kKRFoundScannerIp[] = "Ip";
inline constexpr char kKRFoundScannerPort[] = "Port";
inline constexpr char kKRFoundScannerHostID[] = "HostID";
inline constexpr char kKRFoundScannerDeviceStatus[] = "DeviceStatus";
inline constexpr char kKRFoundScannerConnectStatus1[] = "ConnectStatus1";
inline constexpr char kKRFoundScannerHostIPAddress[] = "HostIPAddress";
inline constexpr char kKRFoundScannerProductID[] = "ProductID";
inline constexpr char kKRFoundScannerUseIFVersion[] = "UseIFVersion";
inline constexpr char kKRFoundScannerPassWordExist[] = "PassWordExist";

// A found scanner as the device layer's dictionary and back. "HostID" is
// kept as the 64-bit value's bit pattern in the integer.
KRDevValueMap KRFoundScannerInfoToMap(const KrSvcPCWIFIScannerInfo& info);
KrSvcPCWIFIScannerInfo KRFoundScannerInfoFromMap(const KRDevValueMap& map);
uint64_t KRFoundScannerHostID(const KRDevValueMap& map);

// The number in the next device semaphore's name.
extern std::atomic<uint32_t> g_uiWifiLockID;

class KRDevCtlYumboWifi : public KRDevCtlGorsk, public KRDevCtlYumboWifiOps {
 public:
  // Asks the scan controller for the framework's log settings and makes the
  // framework object with its device finder (none without a scan controller:
  // then every operation answers 0xF0000001); hardware type 16, connect
  // status 2, the device semaphore.
  KRDevCtlYumboWifi();
  // A test stand-in framework in place of the real one (owned).
  explicit KRDevCtlYumboWifi(std::unique_ptr<KrSvcPCWIFIFrmwk> framework);
  ~KRDevCtlYumboWifi() override;

  // ----- opening and closing -------------------------------------------------------------
  // Reserves and checks the scanner: 0, 0xD0010002 already open, 0xF0000001
  // no framework, 0x30006 an interface version of 2 or less, 0xD00400A4 the
  // lock file is held elsewhere, the framework's result or the checks' code.
  int CreateDevice(const KRDevValueMap& scanner, const std::string* password, double keepAliveSeconds,
                   KrSvcPCWIFIEventCallback callback);
  // Leaves batch mode (unless the network was cut off or the device lock is
  // busy), releases the reservation and both locks: 0, 0xD0010003 not open,
  // or the framework's result.
  int ReleaseDevice(bool flag);

  // ----- locks -------------------------------------------------------------------------------
  // KRDevCtlYumboWifiOps: the device semaphore (0, 0xE0020002 busy,
  // 0xE0020001 no semaphore, 0xF0000001 another failure).
  int LockDevice() override;
  int UnlockDevice() override;
  void CloseConnection() override;
  // The lock file (and the per-user lock beside it): true when taken.
  bool LockWifiScanner();
  void UnlockWifiScanner();

  // ----- status, button, intensity ------------------------------------------------------------
  int GetHardwareStatus(KRGorsk_HARDWARE_STATUS* status) override;
  using KRDevCtlGorsk::GetHardwareStatus;
  // One network button check (takes the device lock): starts a scan through
  // the scan controller's scanClick when the button was pressed.
  int CheckButtonClick();
  // The signal intensity, for display: answers the busy code at once while a
  // scan runs and holds the device lock, else waits for the lock within the bound.
  int GetWifiDevIntensity(int* intensity);
  // The framework's scanner status into m_ucLastStatus (2, 8, -1 → 24, else 0).
  void SetAndConvertScannerStatus(unsigned long status);

  // ----- hooks of the family ------------------------------------------------------------------
  int DoCreateDevice() override;
  int DoReleaseDevice() override;
  int CreateMainScanThread() override;
  int DoCheckDeviceCondition() override;
  int DoCheckScanReady() override;
  int DoButtonDectect(bool* pressed) override;
  int DoCheckReturnError(unsigned long code) override;
  int DoBatch(bool on) override;
  int DoScanModeSetting() override;
  int DoADFCheck() override;
  int DoSendLUTTable() override;
  int DoTryLampOn() override;
  int DoStartScan() override;
  int DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) override;
  int DoClearDeviceDataBuf(bool all) override;
  int DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) override;
  int DoClearCount(uint8_t which) override;
  int SetWindow(KRHoda_WINDOW_INFO* front, KRHoda_WINDOW_INFO* back) override;
  int GetImageDataInfo(unsigned char face, KR_IMAGEDATA_INFO* info) override;
  int GetPaperLength(unsigned char face, unsigned short* length) override;
  int RequestSense(KRHoda_SENSE* sense) override;
  int DoSetPreReadMode() override;
  int DoSetDevicePowerOffTime(unsigned char value, unsigned char second) override;
  int DoGetDevicePowerOffTime(unsigned char* value, unsigned char* second) override;
  // Added after DoGetDevicePowerOffTime.
  virtual int SendLUT(unsigned char which, char* table);
  virtual int GetHardwareInfo(KRHoda_HARDWARE_INFO* info);

  // KRDevCtlYumboWifiOps: the paper path after a page.
  int DoLoadPaperEx(bool* paperEnd, char* frontImage, long frontImageSize, bool* isCarrierSheet,
                    int* carrierJudgement) override;
  using KRDevCtlGorsk::DoLoadPaperEx;
  // Hands a framework buffer back; cancels the sheet's image data.
  int ReleaseImageData(char** buffer);
  int CancelReadImageData();

  // ----- state ----------------------------------------------------------------------------------
  // The scanner it was reserved with (none until the first successful CreateDevice).
  std::optional<KRDevValueMap> m_dicDevInfo;
  KrSvcPCWIFIFrmwk* framework() const { return m_pPCWIFIFrmwk.get(); }

 private:
  // A trace line under `function` when the trace switch allows it (with the
  // system's text for `error` when it is not 0).
  static void Trace(uint16_t level, const char* function, const char* text, int error = 0);
  // The two refusals every framework call starts with (not created, no
  // framework object), with their console and trace lines under
  // `operation`: 0 when the call may go on, else its result.
  int Refusal(const char* operation, const char* notCreatedText = "Device not created") const;
  // LockDevice retried every 3 ms while busy, for at most KRDevCtlWaitLimitMs().
  int LockDeviceWithWait();
  // The status mapping after a failed framework call (`result` non-zero).
  void NoteFailure(int32_t result, int32_t scannerStatus);
  // ReleaseDevice; `lockHeld`: the caller holds the device lock (CreateDevice's failure path).
  int ReleaseDeviceHolding(bool flag, bool lockHeld);
  // Makes this object's device semaphore (name from g_uiWifiLockID).
  void OpenSemaphore();
  // The shared lock file, opened and flocked without waiting: its descriptor, or -1.
  int TakeSharedLockFile();

  std::unique_ptr<KrSvcPCWIFIFrmwk> m_pPCWIFIFrmwk;
  char m_szSemName[64] = {};
  sem_t* m_pSemaphore = nullptr;
  bool m_bSemaphoreValid = false;
  // Serializes the check-and-post of UnlockDevice, which keeps the lock binary.
  std::mutex m_semPostMutex;
  // The lock file's path below the folder lookup's "/private/tmp".
  std::string m_szLockFilePath;
  int m_iLockFileFd = -1;
  // The per-user lock beside the shared lock file.
  KRUSBLockFile m_userLock{kKRWifiUserLockStem};
  std::atomic<uint64_t> m_ullLastButtonCheck{0};
  std::atomic<bool> m_bNormalTimeout{true};
};
