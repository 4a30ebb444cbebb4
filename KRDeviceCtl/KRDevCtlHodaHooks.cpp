// KRDevCtlHoda: the device-level hooks of the family's base controller:
// set-up and gamma tables, device creation and identity, readiness, lamp,
// paper load, button, mode setting, gamma table, property checks, custom
// properties and the first-read date.
#include <chrono>
#include <cstring>
#include <ctime>

#include "KRDevCtlHoda.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrBundleCore.h"
#include "KrClock.h"

namespace {

constexpr char kBizGammaFile[] = "Bizmode.gmm";

// Pauses of the retry loops.
constexpr uint32_t kBusyPauseMs = 3;
constexpr uint32_t kLampPauseMs = 50;
// The lamp's own bound: it warms up for at most this long.
constexpr int64_t kLampLimitMs = 120000;

// The page sizes with automatic size detection.
constexpr uint32_t kPageSizeAuto = 53;
constexpr uint32_t kPageSizeAutoLong = 32769;
constexpr uint32_t kPageSizeCustom = 32770;
// A custom page size out of range: the family reports it with the code that
// also stands for a reservation conflict.
constexpr uint32_t kPaperSizeError = 0xD004001B;

// The steady clock keeps the waits independent of changes to the system time. The result is cut to
// whole milliseconds.
int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// ----- set-up ------------------------------------------------------------------------------------

int KRDevCtlHoda::DoInitailize(std::string* profileName) {
  // The profile name is optional and is written before the tables are read, so the caller has it
  // even when a table fails to load.
  if (profileName) *profileName = DEVICE_CLR_FILE;
  const std::string resources = kr::bundle::mainBundle().resourcesPath() + "/";
  struct Table {
    const char* file;
    bool document;
    GAMMA_LUT** target;
    const char* failure;
  };
  // Each row pairs a file with the member that receives its table; `document` picks the reader,
  // and `failure` is the text logged for it.
  const Table tables[] = {
      {GAMMA_CONVERT_FILE, true, &m_pDocGammaLUT, "ReadGammaLUTForDoc failed"},
      {CS_GAMMA_CONVERT_FILE, false, &m_pCSGammaLUT, "ReadGammaLUT failed"},
      {CS_DOC_GAMMA_CONVERT_FILE, true, &m_pCSDocGammaLUT, "ReadGammaLUTForDoc failed"},
      {kBizGammaFile, false, &m_pBizGammaLUT, "ReadGammaLUT failed"},
  };
  // The first table that fails ends the set-up. Those loaded before it stay in their members, and
  // the later members are not touched.
  for (const Table& t : tables) {
    const KrSvcURL url = resources + t.file;
    // A second set-up replaces the tables of the first.
    KrSvcReleaseGammaLUT(*t.target);
    *t.target = nullptr;
    const KrSvcErr err = t.document ? KrSvcReadGammaLUTForDoc(&url, t.target) : KrSvcReadGammaLUT(&url, t.target);
    if (err != 0) {
      // The framework code is only logged, widened with its sign, so -1 appears as 0xFFFFFFFF. The
      // caller gets the general error instead.
      KRDEV_LOG(static_cast<uint32_t>(static_cast<int32_t>(err)), t.failure);
      return static_cast<int>(kKRDevErrGeneral);
    }
  }
  return 0;
}

// ----- device creation and release -----------------------------------------------------------------

int KRDevCtlHoda::SetFirstReadDate() {
  const tm now = kr::clock::localNow();
  // `tm_year` counts from 1900 and `tm_mon` from 0, so a year value of 124 is sent as 24 and a
  // month value of 0 as 1.
  const int rc = SetSelfTestDate(static_cast<unsigned char>(now.tm_year % 100), static_cast<unsigned char>(now.tm_mon + 1),
                                 static_cast<unsigned char>(now.tm_mday));
  if (rc != 0) KRDEV_LOG(rc, "Setting test date failed");
  return rc;
}

// Sends the date, then reads the correction values and the offset that the image hooks later use.
// The order matters on failure: each step returns at once, so a failed offset read leaves the new
// correction values next to the previous offset.
int KRDevCtlHoda::DoCreateDevice() {
  int rc = SetFirstReadDate();
  if (rc != 0) {
    KRDEV_LOG(rc, "SetFirstReadDate failed");
    return rc;
  }
  // Read into a local first, so that a failed read leaves `m_stHoseiParams` as it was.
  KRHoda_HOSEI_PARAMS hosei = {};
  rc = GetHoseiParams(&hosei);
  if (rc != 0) {
    KRDEV_LOG(rc, "GetHoseiParams failed");
    return rc;
  }
  m_stHoseiParams = hosei;
  KRHoda_OFFSET offset = {};
  rc = GetOffset(&offset);
  if (rc != 0) {
    KRDEV_LOG(rc, "GetOffset failed");
    return rc;
  }
  m_stOffset = offset;
  return 0;
}

// Has nothing to undo from DoCreateDevice(), which only sends a date and fills two members. The
// gamma tables stay loaded.
int KRDevCtlHoda::DoReleaseDevice() { return 0; }

// This controller has no custom properties: every ID is refused, and the value is left unwritten.
int KRDevCtlHoda::DoReadCustProps(uint16_t, KR_PROPVALUE*) { return static_cast<int>(kKRDevErrUnknownPropRead); }

int KRDevCtlHoda::DoWriteCustProp(uint16_t, KR_PROPVALUE) { return static_cast<int>(kKRDevErrUnknownPropWrite); }

// The trailing blanks count, because AcceptIdentity() compares the whole product field byte by
// byte. A null result means an unknown product ID, which is refused.
const char* KRDevCtlHoda::ExpectedProduct(uint16_t productID) const {
  if (productID == kKRProductIdHodanrevix2M) return "HodanrevixM     ";
  if (productID == kKRProductIdHodanrevix3M) return "Hodanrevix3     ";
  if (productID == kKRProductIdHodanrevixM) return "Hodanrevix      ";
  return nullptr;
}

int KRDevCtlHoda::DoCheckDeviceCondition() {
  KRHoda_HARDWARE_INFO info;
  const int rc = GetHardwareInfo(&info);
  if (rc != 0) {
    KRDEV_LOG(rc, "Geting hardware information failed");
    return rc;
  }
  // Passing `__func__` makes the log name this hook as the source of an identity error.
  return AcceptIdentity(info, __func__);
}

// Checks the vendor first, then the product, and stores the firmware revision only when both
// match, so a refused device leaves the settings unchanged.
int KRDevCtlHoda::AcceptIdentity(const KRHoda_HARDWARE_INFO& info, const char* caller) {
  // The vendor is compared with its terminator: a shorter text padded with
  // zeros is not the expected one.
  if (std::memcmp(info.szVendor, kKRHodaVendor, sizeof kKRHodaVendor) != 0) {
    kr::log::traceError(caller, kKRDevErrVendorIdentity, "vendor not correct");
    return static_cast<int>(kKRDevErrVendorIdentity);
  }
  // Without a driver there is no product ID to look up, and the check ends in the product identity
  // error.
  const char* product = m_pobjKRUSBDriver ? ExpectedProduct(m_pobjKRUSBDriver->m_usProductID) : nullptr;
  if (!product || (*product && std::memcmp(info.szProduct, product, sizeof info.szProduct) != 0)) {
    kr::log::traceError(caller, kKRDevErrProductIdentity, "productID not correct");
    return static_cast<int>(kKRDevErrProductIdentity);
  }
  std::memcpy(m_ScanSettings.FIRMWARE_REVISION, info.szRevision, sizeof m_ScanSettings.FIRMWARE_REVISION);
  return 0;
}

// ----- readiness, lamp and paper ------------------------------------------------------------------

int KRDevCtlHoda::DoCheckScanReady() {
  // A scanner that stays busy or not ready gives up after the wait bound.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int rc = TestUnitReady();
    if (rc == 0) return 0;
    // Only a bad status is worth another try; other errors end the wait at once.
    if (rc != static_cast<int>(kKRDevErrNotGoodStatus)) {
      KRDEV_LOG(rc, "TestUnitReady failed");
      return rc;
    }
    int waiting = rc;  // the code the bound ends the wait with
    // A busy scanner is simply asked again. For another status DoCheckReturnError() turns the
    // general code into a specific one, and only "not ready" keeps the loop going.
    if (m_ucLastStatus != kKRHodaStatusBusy) {
      const int checked = DoCheckReturnError(static_cast<uint32_t>(rc));
      // A result of 0 here counts as ready, without another TestUnitReady().
      if (checked == 0) return 0;
      if (checked != static_cast<int>(kKRDevErrNotReady)) {
        KRDEV_LOG(checked, "Checking error failed");
        return checked;
      }
      waiting = checked;
    }
    // Tested after the attempt, so the scanner is asked at least once even with a bound of 0. The
    // code returned is that of the last attempt.
    if (msSince(start) >= static_cast<int64_t>(KRDevCtlWaitLimitMs())) {
      KRDEV_LOG(waiting, "The scanner did not become ready");
      return waiting;
    }
    Pause(kBusyPauseMs);
  }
}

// Repeats the lamp command until it succeeds or the sense data shows no reason to wait. Each round
// sends the command, pauses, checks the time and then reads the sense data.
int KRDevCtlHoda::DoTryLampOn() {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int rc = LampControl(true);
    if (rc == 0) return 0;
    // Sense data is only asked for after a check condition; a busy status therefore ends the loop
    // as an error.
    if (rc != static_cast<int>(kKRDevErrNotGoodStatus) || m_ucLastStatus != kKRHodaStatusCheckCondition) {
      KRDEV_LOG(rc, "The LampControl() function returns an error");
      return rc;
    }
    Pause(kLampPauseMs);
    if (msSince(start) > kLampLimitMs) {
      KRDEV_LOG(rc, "Set lamp on and milliseconds are positive, and time is more than 120000");
      return rc;
    }
    KRHoda_SENSE sense;
    rc = RequestSense(&sense);
    if (rc != 0) {
      KRDEV_LOG(rc, "The RequestSense() function returns an error");
      return rc;
    }
    // Sense key 0x2 is NOT READY in SCSI, the one key that sends the lamp command again.
    if (sense.ucSenseKey != 0x2) return 0;  // on (key 0) or a condition the lamp does not wait for
  }
}

// `firstSheet` is read and written: it must be true for the first sheet of a batch and is cleared
// once a sheet loads. `paperEnd` is only ever set, so the caller has to clear it beforehand. A
// return of 0 with `paperEnd` true is the normal end of a batch.
int KRDevCtlHoda::DoLoadPaper(bool* firstSheet, bool* paperEnd) {
  if (!firstSheet || !paperEnd) return static_cast<int>(kKRDevErrBadParameter);
  int rc = 0;
  if (!*firstSheet) {
    KRHoda_HARDWARE_STATUS status;
    rc = GetHardwareStatus(&status);
    if (rc != 0) {
      KRDEV_LOG(rc, "Getting hardware status failed");
      return rc;
    }
    if (status.bByte6Bit7) {
      *paperEnd = true;
      // No sense data means an ordinary end. Any other code is returned, with `paperEnd` already
      // true.
      rc = GetProperError();
      if (rc == static_cast<int>(kKRDevErrNoSense)) return 0;
      KRDEV_LOG(rc, "Get proper error");
      return rc;
    }
  }
  rc = PaperControl(true);
  if (rc == 0) {
    *firstSheet = false;
    return 0;
  }
  if (rc == static_cast<int>(kKRDevErrNotGoodStatus) && m_ucLastStatus == kKRHodaStatusCheckCondition) {
    // The bad status alone does not tell an empty feeder from another fault, so the specific code
    // is fetched before deciding.
    rc = GetProperError();
    if (rc == static_cast<int>(kKRDevErrNoPaper)) {
      if (*firstSheet) return rc;  // no paper at the start
      *paperEnd = true;            // the batch has ended
      return 0;
    }
    KRDEV_LOG(rc, "Checking condition, and get proper error");
    return rc;
  }
  KRDEV_LOG(rc, "PaperControl failed");
  return rc;
}

int KRDevCtlHoda::DoButtonDectect(bool* pressed) {
  if (!pressed) return static_cast<int>(kKRDevErrBadParameter);
  *pressed = false;
  KRHoda_HARDWARE_STATUS status;
  const int rc = GetHardwareStatus(&status);
  if (rc != 0) {
    KRDEV_LOG(rc, "Getting ADF information failed");
    return rc;
  }
  if (status.bScanButton) {
    // The press is reported through `pressed` even when there is no global controller to notify.
    if (g_pScanControllerDevice) g_pScanControllerDevice->scanClick(this);
    *pressed = true;
  }
  return 0;
}

// ----- scan preparation ----------------------------------------------------------------------------

int KRDevCtlHoda::DoScanModeSetting() {
  const uint32_t code = m_ScanSettings.PAGES_SIZE_CODE;
  const bool autoSize = code == kPageSizeAuto || code == kPageSizeAutoLong;
  // Only the fourth byte varies: code 53 gives 0x80 there, code 4 gives 0x00. The second byte, 6,
  // is the number of bytes that follow. The casts are needed because 0x80 does not fit a signed
  // char in a braced list.
  const char sizePage[8] = {0x3C, 0x06, 0x00, static_cast<char>(autoSize ? 0x80 : 0x00), 0x00, static_cast<char>(0x80),
                            0x00, 0x00};
  int rc = ModeSelect(sizePage);
  if (rc != 0) {
    KRDEV_LOG(rc, autoSize ? "Auto size, selecting mode failed" : "Not auto size, selecting mode failed");
    return rc;
  }
  const char modePage[8] = {0x38, 0x06, static_cast<char>(0x89), 0x00, 0x00, 0x00, 0x00, 0x00};
  rc = ModeSelect(modePage);
  if (rc != 0) KRDEV_LOG(rc, "Selecting mode failed");
  return rc;
}

int KRDevCtlHoda::DoSendLUTTable() {
  MakeLUTTable();
  const int rc = SendLUT(8, reinterpret_cast<const char*>(m_ucLUTTable));
  if (rc != 0) KRDEV_LOG(rc, "Sending LUT failed");
  return rc;
}

// Checks the settings without talking to the scanner and returns the code of the first one out of
// range, so later ones go unreported.
int KRDevCtlHoda::DoCheckPropList() {
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  auto fail = [](uint32_t code, const char* text) {
    KRDEV_LOG(code, text);
    return static_cast<int>(code);
  };
  if (s.SCAN_FACE < 1 || s.SCAN_FACE > 3) return fail(kKRDevErrScanFace, "Scan face error");
  if (s.SCAN_RES_X < 1 || s.SCAN_RES_X > 600) return fail(kKRDevErrXResolution, "X directory DPI error");
  if (s.SCAN_RES_Y < 1 || s.SCAN_RES_Y > 600) return fail(kKRDevErrYResolution, "Y directory DPI error");
  // The resolutions were checked above, so the products below use values from 1 to 600. Other page
  // sizes skip this block.
  if (s.PAGES_SIZE_CODE == kPageSizeCustom) {
    if (s.CUST_PAGE_WIDTH > 8.853333333333333) return fail(kPaperSizeError, "Paper size error(width)");
    if (s.CUST_PAGE_LENGTH > 34) return fail(kPaperSizeError, "Paper size error(length)");
    const double dots = s.CUST_PAGE_WIDTH * s.SCAN_RES_X;
    // At 600 dpi the upper bound matches the width limit: 8.8533 x 600 = 5312. The lower bound
    // catches narrow pages: 0.02 inches at 300 dpi is 6 dots and is refused, as is a zero or
    // negative width.
    if (dots < 9 || dots > 5312) return fail(kPaperSizeError, "Paper size error");
    const double lines = s.CUST_PAGE_LENGTH * s.SCAN_RES_Y;
    // Likewise 34 x 600 = 20400 lines, and a length that gives less than one line is refused.
    if (lines < 1 || lines > 20400) return fail(kPaperSizeError, "Paper size error");
  }
  if (s.COLOR_MODE > 3) return fail(kKRDevErrColorMode, "Color mode error");
  if (s.GAMMA_CONV_TYPE > 1) return fail(kKRDevErrGammaType, "GAMMA convert type error");
  if (s.BLANK_SKIP > 1) return fail(kKRDevErrBlankPageSkip, "Blank skip failed");
  if (s.DIRECTION_ADJUST > 1) return fail(kKRDevErrDirectionAdjust, "Direction adjust");
  if (s.INCLINATION_ADJUST > 1) return fail(kKRDevErrInclination, "Inclination adjust");
  if (s.COMPRESS_TYPE > 1) return fail(kKRDevErrCompressionType, "Compress type error");
  return 0;
}
