// KRDevCtlGorsk: the edition's scanner on USB: its commands (32-byte hardware
// status, end-of-page check, USB information page, batch mode) and hooks
// (set-up, identity, scan-mode pages, paper load with the carrier-sheet
// judgement, button poll with the occupancy and sleep notices, image data).
// The power-off time, first-read date and EEPROM repair live in
// KRDevCtlGorskRom.cpp.
#include "KRDevCtlGorsk.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "KRAppGlobals.h"
#include "KRCommonSwitches.h"
#include "KRDevCtlCommandLog.h"
#include "KRDevCtlDuplexRead.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevErrorCodes.h"
#include "KRDevValueMap.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"

namespace {

constexpr int kNotGood = static_cast<int>(kKRDevErrNotGoodStatus);
constexpr int kNoSense = static_cast<int>(kKRDevErrNoSense);
constexpr int kNotReady = static_cast<int>(kKRDevErrNotReady);
constexpr int kMultiFeed = static_cast<int>(kKRDevErrDoubleFeedCheck);
// The end-of-page check asks again after this pause while the scanner is not ready.
constexpr auto kPageEndPause = std::chrono::milliseconds(200);

// A status phase completed: the reply was decoded whatever the status.
bool statusRead(int rc) { return rc == 0 || rc == kNotGood; }

// One free-text page marker of the device command log.
void writePageMarker(const char* format, int page) {
  char line[96];
  std::snprintf(line, sizeof line, format, page);
  LOG_VALUE value;
  value.strText = line;
  KRDevCtlCommandLog::WriteToDeviceLog(value, kKRDevLogText);
}

// The occupancy notice 'dcoc' with its three values.
void postOccupancyNotice(const KRDevCtl& ctl, bool connected) {
  KRDevValueMap info;
  info.setInt("HardWare Type", ctl.GetDeviceType());
  info.setInt("Device Connect", connected ? 1 : 0);
  info.setInt("Occupy Status", ctl.m_iDeviceOccupyStatus);
  SendNotificationQueueToMonitorToUSerInfoValues(kr::devctl::kMonitorDeviceChangeOccupy, 2, &info);
}

// Whether the scan controller has a usable scanner: slot 1's controller
// opened and not held by another user, or slot 2's opened.
bool deviceConnectedRule(KRScanControllerDevice& sc) {
  if (sc.m_DeviceCtl && sc.m_DeviceCtl->GetDeviceConnectStatus() && !sc.isMobileOccupy()) return true;
  return sc.m_DeviceCtl2 && sc.m_DeviceCtl2->GetDeviceConnectStatus();
}

// The paper load of the model; `judgeAndMark` adds the carrier-sheet
// judgement and the device-log page markers (DoLoadPaperEx).
int loadPaper(KRDevCtlGorsk& ctl, bool* firstSheet, bool* paperEnd, char* frontImage, long frontImageSize,
              bool* isCarrierSheet, int* carrierJudgement, bool judgeAndMark) {
  if (!firstSheet || !paperEnd) return static_cast<int>(kKRDevErrBadParameter);
  bool multiFeed = false;
  auto result = [&multiFeed]() {
    if (!multiFeed) return 0;
    KRDEV_LOG(kKRDevErrDoubleFeedCheck, "Multi feed checkout");
    return kMultiFeed;
  };
  ctl.m_bPageEndConfirmed.store(false);

  if (!*firstSheet) {
    // The page just read must have left the scanner before the next is fed.
    const uint64_t start = getCurrentTimes();
    const uint64_t limitUs = uint64_t{KRDevCtlWaitLimitMs()} * 1000;
    for (;;) {
      const int rc = ctl.EndPaperCheck();
      if (rc == 0) break;
      if (rc != kNotGood || ctl.m_ucLastStatus != kKRHodaStatusCheckCondition) {
        KRDEV_LOG(rc, "The EndPaperCheck() function returns an error");
        return rc;
      }
      std::this_thread::sleep_for(kPageEndPause);
      if (getCurrentTimes() - start > limitUs) {
        KRDEV_LOG(rc, "Paper End Check and time is more than 120000");
        return rc;
      }
      const int sense = ctl.GetProperError();
      if (sense == kNoSense) break;
      if (sense != kNotReady) {
        KRDEV_LOG(sense, "The EndPaperCheck() function returns an error");
        return sense;
      }
    }
  }
  ctl.m_bPageEndConfirmed.store(true);

  if (!*firstSheet) {
    KRGorsk_HARDWARE_STATUS status;
    int rc = ctl.GetHardwareStatus(&status);
    if (rc != 0) {
      KRDEV_LOG(rc, "Getting hardware status failed");
      return rc;
    }
    multiFeed = ctl.m_ScanSettings.MIXEDPAPERSIZE_SUPPORT == 2 && status.bDoubleFeed &&
                status.lDoubleFeedCode == kKRPaskDoubleFeedCode;
    if (status.bPaperEnd) {
      *paperEnd = true;
      rc = ctl.GetProperError();
      if (rc == kNoSense) return result();
      KRDEV_LOG(rc, "EJECT the paper after scan end");
      return rc;
    }
  }

  // A real double feed (not the carrier sheet) stops the feeding.
  bool feed = true;
  if (judgeAndMark && frontImage && frontImageSize > 0 && isCarrierSheet && carrierJudgement &&
      ctl.m_ScanSettings.MIXEDPAPERSIZE_SUPPORT == 2 && multiFeed) {
    *isCarrierSheet = false;  // a judgement that fails leaves the sheet a double feed
    ctl.DoJudgeCarrierSheetForUSSensor(frontImage, frontImageSize, isCarrierSheet, carrierJudgement);
    feed = *isCarrierSheet;
  }

  if (feed) {
    if (judgeAndMark && LOG_MODE == 1) {
      if (!*firstSheet) writePageMarker("===================== EndScan(%d) =====================", g_nPageCount.load());
      writePageMarker("===================== BeginScan(%d) =====================", ++g_nPageCount);
    }
    int rc = ctl.PaperControl(true);
    if (rc != 0) {
      bool noPaper = false;
      rc = ctl.PaperFeedFailure(rc, &noPaper);
      if (noPaper && !*firstSheet) {
        *paperEnd = true;  // no eject here, unlike the Pask family's load
        return result();
      }
      return rc;
    }
  }
  *firstSheet = false;
  return result();
}

}  // namespace

KRDevCtlGorsk::KRDevCtlGorsk() = default;

KRDevCtlGorsk::~KRDevCtlGorsk() {
  std::free(m_pEEPROMData);
  m_pEEPROMData = nullptr;
}

// ----- set-up and identity --------------------------------------------------------------------

int KRDevCtlGorsk::DoInitailize(std::string* profileName) {
  const int rc = KRDevCtlPask::DoInitailize(profileName);
  if (rc != 0) KRDEV_LOG(rc, "(Rell) Initailize failed");
  if (profileName) *profileName = kKRGorskProfileName;
  return rc;
}

const char* KRDevCtlGorsk::ExpectedProduct(uint16_t productID) const {
  if (productID == kKRProductIdYumboMV) return "KorrivanYumboMV ";
  if (productID == kKRProductIdYumboMVSibling) return "Korrivan Yumbo  ";
  return nullptr;
}

int KRDevCtlGorsk::DoCheckDeviceCondition() {
  Gorsk_DEVICE_STATUS device;
  int rc = GetDeviceStatus(&device);
  if (rc != 0) {
    KRDEV_LOG(rc, "Getting device status failed");
    return rc;
  }
  KRHoda_HARDWARE_INFO info;
  rc = GetHardwareInfo(&info);
  if (rc != 0) {
    KRDEV_LOG(rc, "Geting hardware information failed");
    return rc;
  }
  rc = AcceptIdentity(info, __func__);  // keeps FIRMWARE_REVISION
  if (rc != 0) return rc;
  m_ScanSettings.USBPower = device.bUSBPower;
  if (m_pobjKRUSBDriver) m_pobjKRUSBDriver->m_usUSBReleaseNumber = device.usUSBRelease;
  return 0;
}

int KRDevCtlGorsk::DoCheckDeviceIsReserve(bool* reserved) {
  if (!reserved) return static_cast<int>(kKRDevErrBadParameter);
  *reserved = false;
  return 0;
}

// ----- commands --------------------------------------------------------------------------------

int KRDevCtlGorsk::GetHardwareStatus(KRGorsk_HARDWARE_STATUS* status) {
  if (!status) return static_cast<int>(kKRDevErrBadParameter);
  uint8_t reply[32];
  const int rc = ReadHardwareStatus(reply, sizeof reply);
  if (statusRead(rc)) {
    DecodeHardwareStatus(reply, status);
    status->bOccupied = reply[16] & 0x40;
    status->bOccupiedByPC = reply[16] & 0x20;
    status->bSleep = reply[6] & 0x10;
    // The manager's Info.plist can force the occupancy (read at each call).
    if (getMobileDebugMode()) status->bOccupied = getMobileOccupyStatus();
  }
  return rc;
}

int KRDevCtlGorsk::EndPaperCheck() {
  const uint8_t cdb[10] = {0xF1, 0x09, 0, 0, 0, 0, 0, 0, 0, 0};
  KRHodaExchange x{.logName = "Paper End Check", .cdb = cdb, .cdbLength = sizeof cdb,
                   .commandFailedText = "Sending command to device failed",
                   .statusFailedText = "Receive status byte failed"};
  return RunExchange(x);
}

int KRDevCtlGorsk::GetDeviceStatus(Gorsk_DEVICE_STATUS* status) {
  if (!status) return static_cast<int>(kKRDevErrBadParameter);
  const uint8_t cdb[6] = {0x12, 0x01, 0xF0, 0x00, 0x90, 0x00};
  uint8_t reply[144];
  KRHodaExchange x{.logName = "Get Usb Info", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::In, .data = reply, .length = sizeof reply,
                   .commandFailedText = "Sending command to device failed",
                   .dataFailedText = "Receiving data (in) failed", .statusFailedText = "Receiving status byte failed"};
  const int rc = RunExchange(x);
  if (statusRead(rc)) {
    const uint8_t usb = reply[98];
    const uint8_t release = usb & 0x07;
    status->usUSBRelease = release == 3 ? 0x0300 : release == 2 ? 0x0200 : 0x0101;
    status->bUSBPower = (usb >> 4) & 1;
  }
  return rc;
}

int KRDevCtlGorsk::DoBatch(bool on) {
  if (on == m_bBatchMode && !m_bForceBatch) return 0;
  const bool forced = m_bForceBatch;
  // Revisions before "0G01" know only plain on and off.
  const bool oldFirmware = std::memcmp(m_ScanSettings.FIRMWARE_REVISION, "0G01", 4) < 0;
  uint8_t mode = 0;
  if (oldFirmware)
    mode = on ? 0 : 1;
  else
    mode = on ? (forced ? 6 : 4) : (forced ? 7 : 5);

  int rc = 0;
  if (!GetDeviceConnectStatus()) {
    KRDEV_LOG(kKRDevErrNotOpened, "Device can not be created");
    rc = static_cast<int>(kKRDevErrNotOpened);
  } else {
    const char page[8] = {0x2C, 0x06, static_cast<char>(mode), 0, 0, 0, 0, 0};
    rc = SendModePage(page, sizeof page, "Sending command to device failed", "Sending data to device failed",
                      "It's failed to receive status byte");
  }
  if (!forced) m_bBatchMode = rc == 0 ? on : false;
  return rc;
}

// ----- hooks -----------------------------------------------------------------------------------

int KRDevCtlGorsk::DoScanModeSetting() { return SendScanModePages(true, 0x80); }

int KRDevCtlGorsk::DoADFCheck() {
  KRGorsk_HARDWARE_STATUS status;
  return ADFCheckAfterStatus(GetHardwareStatus(&status));
}

int KRDevCtlGorsk::DoTryLampOn() { return 0; }

int KRDevCtlGorsk::DoLoadPaperEx(bool* firstSheet, bool* paperEnd, char* frontImage, long frontImageSize,
                                 bool* isCarrierSheet, int* carrierJudgement) {
  return loadPaper(*this, firstSheet, paperEnd, frontImage, frontImageSize, isCarrierSheet, carrierJudgement, true);
}

int KRDevCtlGorsk::DoLoadPaper(bool* firstSheet, bool* paperEnd) {
  return loadPaper(*this, firstSheet, paperEnd, nullptr, 0, nullptr, nullptr, false);
}

int KRDevCtlGorsk::DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) {
  KRDuplexReadVariant variant = KRDuplexReadVariant::Gorsk();
  variant.readHardwareStatus = [this](bool* adfOpen, bool* doubleFeed) {
    // The fields count also when the status was not good.
    KRGorsk_HARDWARE_STATUS status;
    const int rc = GetHardwareStatus(&status);
    if (adfOpen) *adfOpen = status.bADFOpen;
    if (doubleFeed) *doubleFeed = status.bDoubleFeed;
    return rc;
  };
  return KRDevCtlReadDuplexImageData(*this, variant, front, frontSize, back, backSize);
}

int KRDevCtlGorsk::DoButtonDectect(bool* pressed) {
  if (!pressed) return static_cast<int>(kKRDevErrBadParameter);
  *pressed = false;
  KRGorsk_HARDWARE_STATUS status;
  const int rc = GetHardwareStatus(&status);
  if (rc != 0) {
    KRDEV_LOG(rc, "Getting hardware information failed");
    return rc;
  }
  KRScanControllerDevice* const sc = g_pScanControllerDevice;
  // A forced batch-mode command; its result does not count.
  auto forceBatch = [this]() {
    m_bForceBatch = true;
    DoBatch(true);
    m_bForceBatch = false;
  };
  auto updateConnected = [sc]() {
    if (sc) sc->m_IsDeviceConnected.store(deviceConnectedRule(*sc));
  };

  if (status.bOccupied && status.bOccupiedByPC) forceBatch();

  if (status.bOccupied != m_bOccupied) {
    if (m_bPowerOffTimerReset) {
      int result = 0;
      if (status.bOccupied) {
        m_bOccupied = true;
        m_bOccupiedByPC = status.bOccupiedByPC;
        updateConnected();
        postOccupancyNotice(*this, false);
      } else {
        forceBatch();
        if (sc && sc->checkCanDeviceAdd()) {
          if (sc->m_bJobStarting.load()) result = DoBatch(true);
          m_bOccupied = false;
          m_bOccupiedByPC = status.bOccupiedByPC;
          updateConnected();
          postOccupancyNotice(*this, true);
        } else {
          // m_bOccupied stays: the end of the occupation is seen again next time.
          updateConnected();
        }
      }
      if (result != 0) {
        const int checked = DoCheckReturnError(static_cast<unsigned long>(static_cast<uint32_t>(result)));
        if (checked == 0) return 0;
        KRDEV_LOG(checked, "Check error");
        return checked;
      }
    }
  } else if (status.bOccupiedByPC != m_bOccupiedByPC) {
    m_bOccupiedByPC = status.bOccupiedByPC;
    postOccupancyNotice(*this, false);
  }

  if (status.bScanButton && !m_bOccupied) {
    m_bLongPageScan.store(status.bLongPageRequest);
    if (sc) sc->scanClick(this);
    *pressed = true;
  } else if (status.bSleep && m_bPowerOffTimerReset) {
    kr::devctl::postMonitorCode(kr::devctl::kMonitorDevSleep);
  }
  return 0;
}
