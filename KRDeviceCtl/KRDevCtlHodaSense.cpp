// KRDevCtlHoda: sense data to device error codes (GetProperError), the common
// refinement of failed results (DoCheckReturnError) and the paper-path check
// before a scan (DoADFCheck). The same table serves every model of the family.
#include <cstdint>

#include "KRDevCtlHoda.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"

namespace {

// Pairs a device error code with its console line. The texts are string literals, so the pointer
// SenseToError hands out stays valid after the row itself is gone.
struct SenseRow {
  uint32_t code;
  const char* text;  // null: no console line
};

// Keys 3 and 4 look at the ASCQ only, key 5 at the ASC (and the ASCQ under
// ASC 0x2C), key 0xB at the ASC (and the ASCQ under ASC 0x80).
SenseRow mapSense(const KRHoda_SENSE& s) {
  // This fallback also steers the page read: DoGetImageData goes on reading after an unknown
  // condition under keys 3, 4, 5 and 0xB. Giving such a sense a row of its own makes the same
  // condition end the page.
  const SenseRow unknown = {kKRDevErrUnknownCondition, "Not understand exception"};
  switch (s.ucSenseKey) {
    case 0x0:
      return {kKRDevErrNoSense, nullptr};
    case 0x2:
      return {kKRDevErrNotReady, "Not ready"};
    case 0x3:
      switch (s.ucASCQ) {
        case 0x01: return {kKRDevErrPaperJam, "Paper jam"};
        case 0x02: return {kKRDevErrCoverOpen, "Cover open"};
        // This row and 0x31 do not end a page in DoGetImageData, which reads again after them.
        // They take effect through GetProperError.
        case 0x03: return {kKRDevErrNoPaper, "No paper"};
        case 0x07: return {kKRDevErrDoubleFeed, "Double feed"};
        case 0x13: return {kKRDevErrSenseNotEnoughData, "Data not enough"};
        case 0x31: return {kKRDevErrScanningNotEnabled, "Not enable to scanning"};
        default: return unknown;
      }
    case 0x4:
      switch (s.ucASCQ) {
        case 0x00: return {kKRDevErrInternalDevice, "Inside device exeption"};
        case 0x04: return {kKRDevErrFuseDisconnected, "ADF fuse disconnect"};
        case 0x06: return {kKRDevErrBrightness, "Brightness exception"};
        default: return unknown;
      }
    case 0x5:
      switch (s.ucASC) {
        case 0x00: return {kKRDevErrPaperJam, "Paper jam"};
        case 0x20: return {kKRDevErrInvalidCommand, "Invalid command"};
        case 0x24: return {kKRDevErrInvalidFieldInCDB, "CDB invalidation field"};
        case 0x26: return {kKRDevErrInvalidFieldInParamList, "Paralist invalidation field"};
        // The one ASC under key 5 that needs the ASCQ: 0x2C with 0x02 gives the window combination
        // error, 0x2C with 0x01 falls to unknown.
        case 0x2C:
          if (s.ucASCQ == 0x00) return {kKRDevErrCommandSequence, "Command seuence wrong"};
          if (s.ucASCQ == 0x02) return {kKRDevErrWindowCombination, "Window combination wrong"};
          return unknown;
        default: return unknown;
      }
    case 0xB:
      switch (s.ucASC) {
        case 0x45: return {kKRDevErrSelectFailure, "Select restlect fail"};
        case 0x48: return {kKRDevErrInitiatorDetected, "Initiator detected wrong"};
        case 0x80:
          if (s.ucASCQ == 0x01) return {kKRDevErrImageTransfer, "Image transfer wrong"};
          if (s.ucASCQ == 0x03) return {kKRDevErrImageFlagOverflow, "Image flag data overflow"};
          return unknown;
        default: return unknown;
      }
    default:
      return unknown;
  }
}

}  // namespace

// Maps a sense the caller has already fetched, without logging or a device request. The text comes
// back null for key 0.
uint32_t KRDevCtlHoda::SenseToError(const KRHoda_SENSE& sense, const char** text) {
  const SenseRow row = mapSense(sense);
  if (text) *text = row.text;
  return row.code;
}

// Fetches the sense from the device, then maps it. A failed RequestSense returns its own code, so
// the result is not always one from the table.
int KRDevCtlHoda::GetProperError() {
  KRHoda_SENSE sense;
  const int rc = RequestSense(&sense);
  if (rc != 0) {
    KRDEV_LOG(rc, "The RequestSense() function returns an error");
    return rc;
  }
  const SenseRow row = mapSense(sense);
  if (row.text) KRDEV_LOG(row.code, row.text);
  return static_cast<int>(row.code);
}

int KRDevCtlHoda::DoCheckReturnError(unsigned long code) { return ResolveReturnError(code, kKRDevErrNotGoodStatus); }

int KRDevCtlHoda::ResolveReturnError(unsigned long code, uint32_t statusReported) {
  static constexpr char kFunction[] = "DoCheckReturnError";
  int result = static_cast<int>(static_cast<uint32_t>(code));
  if (static_cast<uint32_t>(code) == statusReported) {
    // Only a result equal to statusReported is refined by the last status. With a status other
    // than the two below, such as busy, the code comes back as it was.
    m_ulLastUSBError.store(0);
    if (m_ucLastStatus == kKRHodaStatusCheckCondition) {
      result = GetProperError();
      if (result != 0) KRDEV_LOG_AS(__FILE__, kFunction, result, "Status is checking condition, and get proper error");
    } else if (m_ucLastStatus == kKRHodaStatusReservationConflict) {
      KRDEV_LOG_AS(__FILE__, kFunction, kKRDevErrReservationConflict, "Last status is reservation conflict");
      result = static_cast<int>(kKRDevErrReservationConflict);
    }
  } else if (code != 0) {
    // Codes already specific, such as a paper jam mapped in DoGetImageData, pass through unchanged
    // and cause no second sense request.
    KRDEV_LOG_AS(__FILE__, kFunction, result, "Check last error");
  }
  return result;
}

int KRDevCtlHoda::DoADFCheck() {
  const uint32_t result = static_cast<uint32_t>(GetProperError());
  // The test relies on the numeric order of the error constants. Anything outside this range, a
  // failed sense request included, counts as no paper-path error and gives 0.
  if (result >= kKRDevErrPaperJam && result <= kKRDevErrSenseNotEnoughData) {
    KRDEV_LOG(result, "Get proper error");
    return static_cast<int>(result);
  }
  return 0;
}
