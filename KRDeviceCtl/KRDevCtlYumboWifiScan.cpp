// KRDevCtlYumboWifi: the scanning hooks the network scan thread calls
// (KRDevCtl::ScanPapers_YumboWifi): batch mode, the page size and the window
// (the parameter record and the window descriptor), the start of each sheet,
// the image data of a page, the paper path after a page and cancelling. Each
// is one call of the PC Wi-Fi framework; a failed call records the scanner
// status for DoCheckReturnError and returns the framework's result.
#include <endian.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "KRDevCtlExchangeLog.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlYumboWifi.h"
#include "KRDevErrorCodes.h"
#include "KrBundleCore.h"

namespace {

using kr::devctl::TraceFrame;

constexpr int kBadParameter = static_cast<int>(kKRDevErrBadParameter);
constexpr int kGeneral = static_cast<int>(kKRDevErrGeneral);

// Page-size codes the records treat apart.
constexpr uint32_t kCodeAutoA = 53;
constexpr uint32_t kCodeAutoLong = 32769;
constexpr uint32_t kCodeCustom = 32770;
constexpr uint32_t kCodeLongPage = 32771;
constexpr uint32_t kCodeCard = 32822;

struct PageFrame {
  uint32_t code, width, length;  // 1/1200 inch
};
constexpr PageFrame kPageFrames[] = {
    {1, 9921, 14032},  {2, 8598, 12142},  {3, 10200, 13200},   {4, 10200, 16800},      {5, 6992, 9921},
    {7, 6047, 8598},   {13, 4961, 6992},  {52, 4724, 6992},    {53, 10448, 4252},      {32769, 10448, 17628},
    {32771, 10448, 41424}, {32822, 10448, 4252},
};

// Inches to 1/1200 inch, cut toward zero and kept inside 32 bits.
uint32_t customFrame(double inches) {
  const double v = inches * 1200.0;
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

bool pageFrame(const KR_SCAN_SETTINGS& s, uint32_t* width, uint32_t* length) {
  if (s.PAGES_SIZE_CODE == kCodeCustom) {
    *width = customFrame(s.CUST_PAGE_WIDTH);
    *length = customFrame(s.CUST_PAGE_LENGTH);
    return true;
  }
  for (const PageFrame& f : kPageFrames)
    if (f.code == s.PAGES_SIZE_CODE) {
      *width = f.width;
      *length = f.length;
      return true;
    }
  return false;
}

void putLe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void putLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A JPEG quality key of the manager's Info.plist as one byte (0 when missing).
uint8_t qualityKey(const char* key) {
  const std::optional<int64_t> v = kr::bundle::mainBundle().infoNumber(key);
  return v ? static_cast<uint8_t>(static_cast<uint64_t>(*v) & 0xFF) : 0;
}

bool isScanResolution(uint16_t dpi) { return dpi == 200 || dpi == 300 || dpi == 600; }

// Byte 10 of the parameter record.
uint8_t compressionByte(const KR_SCAN_SETTINGS& s, uint8_t qualityAuto, uint8_t quality300) {
  if (s.RESO_MODE == 1) return qualityAuto != 0 ? 0x80 : 0x90;
  if (s.RESO_MODE != 0) return 0x90;
  switch (s.SCAN_RES_X) {
    case 150:
    case 200:
    case 600:
      return 0x80;
    case 300:
      return quality300 != 0 ? 0x80 : 0x90;
    default:
      return 0x90;
  }
}

// The descriptor's JPEG quality: the resolution's key, or its default when that is 0.
uint8_t descriptorQuality(const KR_SCAN_SETTINGS& s) {
  const uint8_t automatic = qualityKey("JepgQualityAuto");
  if (s.RESO_MODE != 0) return automatic;
  struct Row {
    uint16_t dpi;
    const char* key;
    uint8_t fallback;
  };
  static constexpr Row kRows[] = {
      {150, "JepgQuality150", 5}, {200, "JepgQuality200", 5}, {300, "JepgQuality300", 0}, {600, "JepgQuality600", 10}};
  for (const Row& row : kRows)
    if (row.dpi == s.SCAN_RES_X) {
      const uint8_t v = qualityKey(row.key);
      return v != 0 ? v : row.fallback;
    }
  return automatic;
}

// Copies a framework buffer into a block of its size that the caller frees;
// an empty face leaves the outputs null and 0. False when no block can be made.
bool copyFace(const char* data, uint32_t size, char** out, unsigned long* outSize) {
  if (!data || size == 0) return true;
  char* const block = static_cast<char*>(std::malloc(size));
  if (!block) return false;
  std::memcpy(block, data, size);
  *out = block;
  *outSize = size;
  return true;
}

}  // namespace

// ----- thread and batch mode ---------------------------------------------------------------------------

int KRDevCtlYumboWifi::CreateMainScanThread() {
  try {
    // Nobody joins the scan thread: it tells the base its end (ScanThreadEnded).
    std::thread(&KRDevCtl::ScanPapers_YumboWifi, static_cast<KRDevCtl*>(this)).detach();
  } catch (const std::system_error&) {
    KRDEV_LOG(kKRDevErrCreateThread, "Create thread");
    return static_cast<int>(kKRDevErrCreateThread);
  }
  return 0;
}

int KRDevCtlYumboWifi::DoBatch(bool on) {
  TraceFrame trace("DoBatch");
  // The network scanner takes no forced batch command.
  if (on == m_bBatchMode.load()) return 0;
  if (!GetDeviceConnectStatus()) {
    KRDEV_LOG(kKRDevErrNotOpened, "Device can not be created");
    m_bBatchMode.store(false);
    return static_cast<int>(kKRDevErrNotOpened);
  }
  if (const int refused = Refusal("DoBatch")) return refused;
  int32_t status = 0;
  const int32_t rc = on ? m_pPCWIFIFrmwk->startJob(&status) : m_pPCWIFIFrmwk->endJob(&status);
  if (rc != 0) {
    KRDEV_LOG(kKRDevErrNotOpened, "startJob or EndJob is Failed");
    NoteFailure(rc, status);
    return rc;
  }
  if (status != 0) {
    KRDEV_LOG(m_ucLastStatus, "Status not good");
    Trace(3, __func__, "Status not good");
    m_bBatchMode.store(false);
    return static_cast<int>(kKRDevErrNotGoodStatus);
  }
  m_bBatchMode.store(on);
  return 0;
}

// ----- page size and window ------------------------------------------------------------------------------

int KRDevCtlYumboWifi::DoScanModeSetting() {
  const int rc = DoSetPreReadMode();
  if (rc != 0) KRDEV_LOG(rc, "SetPreReadMode failed");
  return rc;
}

int KRDevCtlYumboWifi::DoSetPreReadMode() {
  TraceFrame trace("DoSetPreReadMode");
  if (const int refused = Refusal("DoSetPreReadMode")) return refused;
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  uint32_t width = 0, length = 0;
  if (!pageFrame(s, &width, &length)) {
    KRDEV_LOG(kKRDevErrPageSize, "Proper page size");
    return static_cast<int>(kKRDevErrPageSize);
  }
  uint8_t record[32] = {};
  putLe16(record + 0, s.SCAN_RES_X);
  putLe16(record + 2, s.SCAN_RES_Y);
  putLe32(record + 4, width);
  putLe32(record + 8, length);
  record[12] = 5;
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->setPreReadMode(record, &status);
  if (rc != 0) {
    KRDEV_LOG(kKRDevErrNotOpened, "setParams is failed");
    NoteFailure(rc, status);
  }
  return rc;
}

int KRDevCtlYumboWifi::SetWindow(KRHoda_WINDOW_INFO* front, KRHoda_WINDOW_INFO*) {
  TraceFrame trace("SetWindow");
  if (const int refused = Refusal("SetWindow")) return refused;
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  const uint32_t code = s.PAGES_SIZE_CODE;

  uint8_t params[32] = {};
  params[1] = 3;
  params[2] = code == kCodeAutoLong || code == kCodeLongPage ? 1 : 0;
  params[3] = code == kCodeAutoA || code == kCodeAutoLong || code == kCodeLongPage || code == kCodeCard ? 1 : 0;
  params[4] = s.MIXEDPAPERSIZE_SUPPORT == 2 ? 0xD0 : s.MIXEDPAPERSIZE_SUPPORT == 1 ? 0x00 : 0x88;
  params[6] = 0xC1;
  params[7] = params[8] = params[9] = 0x80;
  params[10] = compressionByte(s, qualityKey("JepgQualityAuto"), qualityKey("JepgQuality300"));
  params[11] = params[12] = 0x80;
  const bool at600 = front && front->uiXRes == 600 && front->uiYRes == 600;
  params[13] = code == kCodeLongPage || at600 ? 0x80 : 0;
  params[31] = 0x30;

  _KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor descriptor;
  std::memset(&descriptor, 0, sizeof descriptor);
  descriptor.ucFlag = 0x10;
  descriptor.ucByte6 = 5;
  descriptor.ucByte7 = 0x81;
  descriptor.ucJpegQuality = descriptorQuality(s);
  descriptor.ucByte18 = 4;
  // The back window is not used: one descriptor serves both faces.
  if (front) {
    descriptor.usXResolution = htole16(isScanResolution(front->uiXRes) ? front->uiXRes : 150);
    descriptor.usYResolution = htole16(isScanResolution(front->uiYRes) ? front->uiYRes : 150);
    descriptor.ulWidth = htole32(front->ulWidth);
    descriptor.ulLength = htole32(front->ulLength);
  }
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->setParams(sizeof params + sizeof descriptor, params, &descriptor, &status);
  if (rc != 0) {
    KRDEV_LOG(kKRDevErrNotOpened, "setParams is failed");
    NoteFailure(rc, status);
  }
  return rc;
}

int KRDevCtlYumboWifi::GetImageDataInfo(unsigned char, KR_IMAGEDATA_INFO* info) {
  TraceFrame trace("GetImageDataInfo");
  if (const int refused = Refusal("GetImageDataInfo")) return refused;
  if (!info) return kBadParameter;
  uint8_t data[32] = {};
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->getImageInfo(0x80, data, &status);
  if (rc != 0) {
    NoteFailure(rc, status);
    return rc;
  }
  // The framework hands the numbers out in host byte order.
  std::memcpy(&info->ulInfo1, data + 0, 4);
  std::memcpy(&info->ulInfo2, data + 4, 4);
  std::memcpy(&info->ulLength, data + 12, 4);
  return 0;
}

int KRDevCtlYumboWifi::GetPaperLength(unsigned char, unsigned short* length) {
  TraceFrame trace("GetPaperLength");
  if (const int refused = Refusal("GetPaperLength")) return refused;
  if (!length) return kBadParameter;
  uint8_t data[8] = {};
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->getImageInfo(0x81, data, &status);
  if (rc != 0) {
    NoteFailure(rc, status);
    return rc;
  }
  uint16_t lines = 0;
  std::memcpy(&lines, data + 4, 2);
  *length = lines;
  return 0;
}

// ----- what the network scanner does not need -------------------------------------------------------

int KRDevCtlYumboWifi::DoCheckScanReady() { return 0; }
int KRDevCtlYumboWifi::DoSendLUTTable() { return 0; }
int KRDevCtlYumboWifi::DoTryLampOn() { return 0; }
int KRDevCtlYumboWifi::SendLUT(unsigned char, char*) { return 0; }

// ----- sheets and image data -----------------------------------------------------------------------------

int KRDevCtlYumboWifi::DoStartScan() {
  TraceFrame trace("DoStartScan");
  if (const int refused = Refusal("DoStartScan")) return refused;
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->startPaper(&status);
  if (rc != 0) {
    KRDEV_LOG(kKRDevErrNotOpened, "startPaper is Failed");
    NoteFailure(rc, status);
  }
  return rc;
}

int KRDevCtlYumboWifi::DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) {
  TraceFrame trace("DoGetImageData");
  if (const int refused = Refusal("DoGetImageData")) return refused;
  if (!front || !frontSize || !back || !backSize) return kBadParameter;
  *front = *back = nullptr;
  *frontSize = *backSize = 0;
  KrSvcPCWIFIFrmwk& fw = *m_pPCWIFIFrmwk;
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  const bool mutual = s.PAGES_SIZE_CODE == kCodeLongPage || (s.SCAN_RES_X == 600 && s.SCAN_RES_Y == 600);

  // The framework's buffers of this page; each is handed back as soon as it is copied.
  char* fwFront = nullptr;
  char* fwBack = nullptr;
  uint32_t fwFrontSize = 0, fwBackSize = 0;
  auto handBack = [&](char** held) {
    if (*held) fw.deleteImageData(held);
  };
  // Nothing of a failed page is handed on: the copies are freed, the held buffers handed back.
  auto fail = [&](int rc) {
    std::free(*front);
    std::free(*back);
    *front = *back = nullptr;
    *frontSize = *backSize = 0;
    handBack(&fwFront);
    handBack(&fwBack);
    return rc;
  };
  auto failedCall = [&](int32_t rc, int32_t status) {
    NoteFailure(rc, status);
    return fail(rc);
  };
  // Copies a held buffer out (or, with a null target, only hands it back) and hands it back.
  auto take = [&](char** held, uint32_t size, char** out, unsigned long* outSize) {
    const bool copied = !out || copyFace(*held, size, out, outSize);
    handBack(held);
    return copied;
  };
  // The scan thread cannot carry a sheet without a front face: an empty
  // wanted face (or an empty front beside a back) is the scanner's data fault.
  auto done = [&]() {
    if (*front) return 0;
    KRDEV_LOG(kKRDevErrImageTransfer, "The scanner sent no image data for the page's front face");
    return fail(static_cast<int>(kKRDevErrImageTransfer));
  };

  // One face wanted (1 front, 2 back): it goes to the front outputs; the
  // other face is read all the same, so the scanner is done with the sheet,
  // and handed back unread.
  const bool oneFace = s.SCAN_FACE == 1 || s.SCAN_FACE == 2;
  const bool wantFront = s.SCAN_FACE != 2;
  const bool wantBack = s.SCAN_FACE != 1;
  char** frontOut = wantFront ? front : nullptr;
  unsigned long* frontOutSize = wantFront ? frontSize : nullptr;
  char** backOut = wantBack ? (oneFace ? front : back) : nullptr;
  unsigned long* backOutSize = wantBack ? (oneFace ? frontSize : backSize) : nullptr;

  int32_t status = 0;
  if (mutual) {
    const int32_t rc = fw.getImageDataForMutualTransfer(&fwFront, &fwFrontSize, &fwBack, &fwBackSize, &status);
    if (rc != 0) return failedCall(rc, status);
    // The unread face goes back first.
    if (!wantBack) handBack(&fwBack);
    if (!wantFront) handBack(&fwFront);
    if (!take(&fwFront, fwFrontSize, frontOut, frontOutSize)) return fail(kGeneral);
    if (!take(&fwBack, fwBackSize, backOut, backOutSize)) return fail(kGeneral);
    return done();
  }
  int32_t rc = fw.getImageData(kKRHodaFaceFront, &fwFront, &fwFrontSize, &status);
  if (rc != 0) return failedCall(rc, status);
  if (!take(&fwFront, fwFrontSize, frontOut, frontOutSize)) return fail(kGeneral);
  rc = fw.getImageData(kKRHodaFaceBack, &fwBack, &fwBackSize, &status);
  if (rc != 0) return failedCall(rc, status);
  if (!take(&fwBack, fwBackSize, backOut, backOutSize)) return fail(kGeneral);
  return done();
}

int KRDevCtlYumboWifi::ReleaseImageData(char** buffer) {
  TraceFrame trace("ReleaseImageData");
  if (const int refused = Refusal("ReleaseImageData")) return refused;
  m_pPCWIFIFrmwk->deleteImageData(buffer);
  return 0;
}

int KRDevCtlYumboWifi::CancelReadImageData() {
  TraceFrame trace("CancelReadImageData");
  if (const int refused = Refusal("CancelReadImageData")) return refused;
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->cancelScan(0, &status);
  if (rc != 0) {
    KRDEV_LOG(kKRDevErrNotOpened, "Cancel Scan is failed");
    NoteFailure(rc, status);
  }
  return rc;
}

int KRDevCtlYumboWifi::DoClearDeviceDataBuf(bool all) {
  if (all || m_bStopScan.load()) return CancelReadImageData();
  return 0;
}

// ----- paper path after a page -------------------------------------------------------------------------

int KRDevCtlYumboWifi::DoLoadPaperEx(bool* paperEnd, char* frontImage, long frontImageSize, bool* isCarrierSheet,
                                     int* carrierJudgement) {
  if (!paperEnd) return kBadParameter;
  KRGorsk_HARDWARE_STATUS status;
  const int rc = GetHardwareStatus(&status);
  if (rc != 0) {
    KRDEV_LOG(rc, "Getting hardware status failed");
    return rc;
  }
  const bool multiFeed = m_ScanSettings.MIXEDPAPERSIZE_SUPPORT == 2 && status.bDoubleFeed &&
                         status.lDoubleFeedCode == kKRPaskDoubleFeedCode;
  if (status.bPaperEnd) {
    *paperEnd = true;
    const int r = GetProperError();
    if (r == 0) return 0;
    if (static_cast<uint32_t>(r) == kKRDevErrNoSense) {
      if (!multiFeed) return 0;
      KRDEV_LOG(kKRDevErrDoubleFeedCheck, "Multi feed checkout");
      return static_cast<int>(kKRDevErrDoubleFeedCheck);
    }
    KRDEV_LOG(r, "EJECT the paper after scan end");
    return r;
  }
  if (frontImage && frontImageSize > 0 && isCarrierSheet && carrierJudgement &&
      m_ScanSettings.MIXEDPAPERSIZE_SUPPORT == 2 && multiFeed) {
    *isCarrierSheet = false;  // a judgement that fails leaves the sheet a double feed
    DoJudgeCarrierSheetForUSSensor(frontImage, frontImageSize, isCarrierSheet, carrierJudgement);
  }
  if (!multiFeed) return 0;
  KRDEV_LOG(kKRDevErrDoubleFeedCheck, "Multi feed checkout");
  return static_cast<int>(kKRDevErrDoubleFeedCheck);
}
