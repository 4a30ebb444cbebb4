// The scanner's Wi-Fi settings over USB: reading its network settings for the
// plug-in's Wi-Fi pane and writing the Wi-Fi scanning setup.
//
// Both operations share one frame: the controller in slot 1 must be open and
// be the edition's model on USB (a network controller or another model counts
// as no USB scanner); its transport's device lock is taken (retried every
// kKRDevCtlLockRetryMs while busy, given up when the controller closes, or
// after the device layer's wait bound without page progress on it);
// a setup session is opened (LockScanner), the operation runs, the session is
// closed (UnlockScanner) and the batch mode is sent again, forced, because the
// session left it; the lock is released and the result copied out. Every
// network-setup call leaves its detail code in the operation's status, so the
// status is the last call's.
//
// m_stMavlorinScannerInfo persists between calls. The device lock serialises
// the operations; the record is worked on as a copy and stored back under
// a mutex of its own, so the copy out after the lock is released never races
// with the next operation's writes.
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRDevErrorCodes.h"
#include "KRDevValueMap.h"
#include "KRScanController.h"
#include "KRScanControllerValues.h"
#include "KRScanControllerWifiSettingsTestSeam.h"
#include "KRUSBDriver.h"

namespace {

constexpr int32_t kStatusNotOpened = static_cast<int32_t>(kKRDevErrNotOpened);
// The requested access point is not in the scanner's list.
constexpr int32_t kStatusSSIDNotListed = 4097;
// The scanner's Wi-Fi is switched off (session refusal or reply status 0x81).
constexpr int32_t kStatusWifiOff = 129;
// Reads of the scanner information while it has no address yet.
constexpr int kScannerInfoReads = 10;
constexpr char kUnassignedAddress[] = "0.0.0.0";
constexpr char kAdditionalHostId[] = "0000000000000000";

// Keys of the plug-in's Wi-Fi enable request that this file reads.
constexpr char kRequestSSID[] = "Wi-Fi ssid";
constexpr char kRequestHostId[] = "Computer Mac Address";

std::atomic<uint32_t> gRereadMsForTest{0};
// Guards m_stMavlorinScannerInfo (one scan controller per process).
std::mutex gRecordMutex;

uint32_t rereadIntervalMs() {
  const uint32_t v = gRereadMsForTest.load();
  return v != 0 ? v : kKRScannerInfoRereadMs;
}

void sleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// A console line written only when LOG_MODE is 1.
void modeLog(const std::string& text) {
  if (LOG_MODE == 1) kr::log::consoleWrite(text + "\n");
}

// A NUL-padded text field of a record from the scanner, as a string.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The controller of slot 1 when it is the edition's model, open and on USB.
KRDevCtlGorsk* openUSBController(KRDevCtl* slot) {
  if (!slot || !slot->GetDeviceConnectStatus() || KRScanController::isWifiController(slot)) return nullptr;
  KRDevCtlGorsk* gorsk = dynamic_cast<KRDevCtlGorsk*>(slot);
  return gorsk && gorsk->GetUSBDriver() ? gorsk : nullptr;
}

// Holds the transport's device lock of one operation. A lock that answers
// anything but busy lets the operation run (as the button poll does); only a
// lock taken is released.
class DeviceLock {
 public:
  DeviceLock(KRDevCtl& ctl, KRUSBDriver& usb) : ctl_(ctl), usb_(usb) {}
  ~DeviceLock() {
    if (held_) usb_.UnlockDevice();
  }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // 0 once the lock is taken; 0xD0010003 when the controller closed while
  // the lock stayed busy; 0xE0020002 when it stayed busy for the device
  // layer's wait bound without page progress on the controller (a scan job
  // that moves pages keeps the wait going).
  int32_t take() {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const int rc = usb_.LockDevice();
      if (static_cast<uint32_t>(rc) != kKRDevErrLockBusy) {
        held_ = rc == 0;
        return 0;
      }
      if (!ctl_.GetDeviceConnectStatus()) return kStatusNotOpened;
      if (ctl_.NoPageProgressSince(start)) return static_cast<int32_t>(kKRDevErrLockBusy);
      sleepMs(kKRDevCtlLockRetryMs);
    }
  }

  void release() {
    if (held_) usb_.UnlockDevice();
    held_ = false;
  }

 private:
  KRDevCtl& ctl_;
  KRUSBDriver& usb_;
  bool held_ = false;
};

// Runs `body(status)` inside one setup session on `ctl` (device lock held by
// the caller). A session that does not start leaves its detail in `status`.
template <typename Body>
void inSetupSession(KRDevCtlGorsk& ctl, int& status, Body body) {
  if (!ctl.LockScanner(&status)) return;
  body(status);
  int ignored = 0;
  ctl.UnlockScanner(&ignored);
  // The session leaves the scanner out of batch mode: send it again.
  ctl.m_bForceBatch = true;
  ctl.DoBatch(true);
  ctl.m_bForceBatch = false;
}

// The reads of getMavlorinScannerInfo inside the session.
void readScannerInfo(KRDevCtlGorsk& ctl, tag_mavlorin_scannerinfo_st& record, bool forEnableWIFIScanning,
                     int& status) {
  char version[32] = {};
  const bool with8021X = ctl.GetFunctionalVersion(version, &status);
  bool read = false;
  for (int i = 0; i < kScannerInfoReads; ++i) {
    read = with8021X ? ctl.GetScannerInfo_8021X(&record.scannerWifiInfo, &status)
                     : ctl.GetScannerInfo(&record.scannerWifiInfo, &status);
    // A scanner still joining its network has no address yet: while the
    // user is enabling Wi-Fi scanning, give it time and ask again (no pause
    // after the last read).
    const bool unassigned = fieldText(record.scannerWifiInfo.addr_cz) == kUnassignedAddress;
    if (!read || !unassigned || !forEnableWIFIScanning || i + 1 == kScannerInfoReads) break;
    sleepMs(rereadIntervalMs());
  }
  if (!read) return;
  unsigned short length = 0;
  if (ctl.GetHostIDLen(&length, &status)) ctl.GetHostIDInfo(length, record.szPCMacAddr, &status);
}

// The writes of setWifiScanningInfo inside the session.
void writeScanningSetup(KRDevCtlGorsk& ctl, const QVariantMap& request, int32_t port,
                        tag_scanner_connectinfo_st& connectInfo, int& status) {
  int ignored = 0;
  ctl.ClrHostIdAData(&ignored);
  const std::string hostId = request.value(QString::fromLatin1(kRequestHostId)).toString().toStdString();
  if (!ctl.RegHostIDData(hostId, kAdditionalHostId, &status)) return;

  char version[32] = {};
  const bool with8021X = ctl.GetFunctionalVersion(version, &status);
  tag_sys_aplist_st list;
  std::memset(&list, 0, sizeof list);
  if (!(with8021X ? ctl.GetWlanAPList_8021X(&list, &status) : ctl.GetWlanAPList(&list, &status))) return;

  const std::string ssid = request.value(QString::fromLatin1(kRequestSSID)).toString().toStdString();
  modeLog("APList count = " + std::to_string(static_cast<int32_t>(list.count)));
  modeLog("SSID from UI = " + ssid);
  // Only the valid entries, and never more than the list holds.
  const uint32_t count = list.count < 32 ? list.count : 32;
  const tag_sys_apinfo_st* found = nullptr;
  for (uint32_t i = 0; i < count && !found; ++i) {
    const std::string listed = fieldText(list.ap[i].ssid);
    modeLog("stAPList index" + std::to_string(i) + ": " + listed);
    if (listed == ssid) found = &list.ap[i];
  }
  if (!found) {
    status = kStatusSSIDNotListed;
    kr::log::consoleWrite("Not find SSID from APlist\n");
    return;
  }

  if (!ctl.com_WLAN_SSID_Submit(KRDevValueMapFromVariantMap(request), found, &status)) return;
  if (!ctl.SetPortNumber(port, &status)) return;
  int size = 0;
  if (!ctl.GetConfigFileSize(&size, &status)) return;
  ctl.GetConfigFile(size, &connectInfo, &status);
}

// The frame both operations share: the opened slot-1 controller's USB lock
// held around `body`, which works on a copy of the kept record; the copy is
// stored back and, once the lock is released, handed out in `record`. Without
// a controller or its lock the body does not run and `record` stays empty.
template <class Body>
int32_t withLockedRecord(KRDevCtl* slot, tag_mavlorin_scannerinfo_st& kept,
                         std::optional<tag_mavlorin_scannerinfo_st>& record, Body body) {
  KRDevCtlGorsk* ctl = openUSBController(slot);
  if (!ctl) return kStatusNotOpened;
  DeviceLock lock(*ctl, *ctl->GetUSBDriver());
  if (const int32_t rc = lock.take(); rc != 0) return rc;

  tag_mavlorin_scannerinfo_st work;
  {
    std::lock_guard<std::mutex> g(gRecordMutex);
    work = kept;
  }
  const int32_t status = body(*ctl, work);
  {
    std::lock_guard<std::mutex> g(gRecordMutex);
    kept = work;
  }
  lock.release();
  record = work;
  return status;
}

}  // namespace

void KRScanControllerSetScannerInfoRereadMsForTest(uint32_t intervalMs) { gRereadMsForTest.store(intervalMs); }

int32_t KRScanController::getMavlorinScannerInfo(tag_mavlorin_scannerinfo_st* info, bool forEnableWIFIScanning) {
  std::optional<tag_mavlorin_scannerinfo_st> record;
  const int32_t status = withLockedRecord(m_DeviceCtl, m_stMavlorinScannerInfo, record,
                                          [&](KRDevCtlGorsk& ctl, tag_mavlorin_scannerinfo_st& r) {
                                            int s = 0;
                                            inSetupSession(ctl, s, [&](int& st) {
                                              readScannerInfo(ctl, r, forEnableWIFIScanning, st);
                                            });
                                            // Also when the session was refused: 129 is the
                                            // scanner saying its Wi-Fi is off.
                                            r.bWifiSwithOn = s != kStatusWifiOff;
                                            return s;
                                          });
  if (record && info) std::memcpy(info, &*record, sizeof *record);
  return status;
}

int32_t KRScanController::setWifiScanningInfo(const QVariantMap& request, int32_t port, char* password) {
  std::optional<tag_mavlorin_scannerinfo_st> record;
  const int32_t status = withLockedRecord(m_DeviceCtl, m_stMavlorinScannerInfo, record,
                                          [&](KRDevCtlGorsk& ctl, tag_mavlorin_scannerinfo_st& r) {
                                            int s = 0;
                                            inSetupSession(ctl, s, [&](int& st) {
                                              writeScanningSetup(ctl, request, port, r.scannerConnectInfo, st);
                                            });
                                            return s;
                                          });
  // The scanner password: at most 16 characters, always terminated.
  if (record && password) {
    std::memcpy(password, record->scannerConnectInfo.dec, sizeof record->scannerConnectInfo.dec - 1);
    password[sizeof record->scannerConnectInfo.dec - 1] = '\0';
  }
  return status;
}
