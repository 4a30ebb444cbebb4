// KRDevCtlRell: the Rell and Vund models' hooks (identity, property checks,
// mode pages, window table, page-length adjustment, automatic-size crop and
// the A3 carrier-sheet test).
#include "KRDevCtlRell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"

namespace {

constexpr uint32_t kCodeCard = 53;            // 55 x 90 mm card
constexpr uint32_t kCodeCardWide = 32822;     // 90 x 55 mm card
constexpr uint32_t kCodeAuto = 32769;         // automatic size
constexpr uint32_t kCodeCustom = 32770;       // CUST_PAGE_WIDTH x CUST_PAGE_LENGTH
constexpr uint32_t kCodeAutoLong = 32771;     // automatic size, long pages

// The window's width where the table gives no other (8.7067 inch).
constexpr uint32_t kFullWidth = 10448;

// Inches in 1/1200 inch, truncated; never negative.
uint32_t inUnits(double inches) {
  const double units = inches * 1200.0;
  if (!(units > 0)) return 0;
  return units >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(units);
}

// `mm` millimetres at `dpi`, truncated and rounded down to a multiple of 8.
int32_t mmPixels8(double mm, uint32_t dpi) { return static_cast<int32_t>(mm * dpi / 25.4) & ~7; }

bool isCard(uint32_t code) { return code == kCodeCard || code == kCodeCardWide; }
bool isAutomatic(uint32_t code) { return code == kCodeAuto || code == kCodeAutoLong; }

}  // namespace

KRDevCtlRell::KRDevCtlRell() = default;
KRDevCtlRell::~KRDevCtlRell() = default;

// ----- set-up, creation and identity ---------------------------------------------------------

int KRDevCtlRell::DoInitailize(std::string* profileName) {
  const int rc = KRDevCtlHoda::DoInitailize(profileName);
  if (rc != 0) KRDEV_LOG(rc, "(Hoda) DoInitailize failed");
  if (profileName) *profileName = kKRRellProfileName;
  return rc;
}

int KRDevCtlRell::DoCreateDevice() {
  const int rc = SetFirstReadDate();
  if (rc != 0) KRDEV_LOG(rc, "Setting first read date failed");
  return rc;
}

const char* KRDevCtlRell::ExpectedProduct(uint16_t productID) const {
  if (productID == kKRProductIdRellM) return "Korrivan Rell   ";
  if (productID == kKRProductIdRellM2) return "Korrivan RellM  ";
  if (productID == kKRProductIdVundM) return "Korrivan Vund   ";
  if (productID == kKRProductIdVundM2) return "Korrivan VundM  ";
  return nullptr;
}

int KRDevCtlRell::DoCheckDeviceCondition() {
  KRHoda_HARDWARE_INFO info;
  const int rc = GetHardwareInfo(&info);
  if (rc != 0) {
    KRDEV_LOG(rc, "Getting hardware information failed");
    return rc;
  }
  return AcceptIdentity(info, __func__);
}

// ----- property checks ----------------------------------------------------------------------------

int KRDevCtlRell::CheckPropList(const PropListRules& rules) {
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  auto fail = [&](uint32_t code, int text) {
    KRDEV_LOG(code, rules.texts[text]);
    return static_cast<int>(code);
  };
  if (s.SCAN_FACE < 1 || s.SCAN_FACE > 3) return fail(kKRDevErrScanFace, 0);
  if (s.SCAN_RES_X < 1 || s.SCAN_RES_X > 600) return fail(kKRDevErrXResolution, 1);
  if (s.SCAN_RES_Y < 1 || s.SCAN_RES_Y > 600) return fail(kKRDevErrYResolution, 2);
  if (s.PAGES_SIZE_CODE == kCodeCustom) {
    // The family reports a custom size out of range with the code that also
    // stands for a reservation conflict.
    constexpr uint32_t kPaperSize = kKRDevErrReservationConflict;
    if (!(s.CUST_PAGE_WIDTH <= 8.706666666666667)) return fail(kPaperSize, 3);
    if (!(s.CUST_PAGE_LENGTH <= rules.maxCustomLength)) return fail(kPaperSize, 4);
    // In whole dots and lines: the largest page at 600 dpi is 5224 x 20400
    // (Pask: 20712) however its inches round in binary.
    const double dots = std::trunc(s.CUST_PAGE_WIDTH * s.SCAN_RES_X);
    if (!(dots >= 9 && dots <= 5224)) return fail(kPaperSize, 5);
    const double lines = std::trunc(s.CUST_PAGE_LENGTH * s.SCAN_RES_Y);
    if (!(lines >= 1 && lines <= rules.maxCustomLines)) return fail(kPaperSize, 6);
  }
  if (s.MIXEDPAPERSIZE_SUPPORT > 2) return fail(kKRDevErrMixedPaperSize, 7);
  if (s.COLOR_MODE > 3) return fail(kKRDevErrColorMode, 8);
  if (s.GAMMA_CONV_TYPE > 1) return fail(kKRDevErrGammaType, 9);
  if (s.BLANK_SKIP > 1) return fail(kKRDevErrBlankPageSkip, 10);
  if (s.DIRECTION_ADJUST > 1) return fail(kKRDevErrDirectionAdjust, 11);
  if (s.INCLINATION_ADJUST > 1) return fail(kKRDevErrInclination, 12);
  if (s.COMPRESS_TYPE > 1) return fail(kKRDevErrCompressionType, 13);
  return 0;
}

int KRDevCtlRell::DoCheckPropList() {
  static const PropListRules kRules = {
      34.0,
      20400.0,
      {"Scan face error", "X directroy DPI error", "Y directroy DPI error", "Paper size error(width error)",
       "Paper size error(length error)", "Paper size error(width error)", "Paper size error(length error)",
       "Mixed paper size error", "Color mode error", "GAMMA convert type error", "Skipping the blank page failed",
       "Direction adjust error", "Inclination adjust error", "Compress type error"}};
  return CheckPropList(kRules);
}

// ----- scan preparation ----------------------------------------------------------------------------

int KRDevCtlRell::DoScanModeSetting() {
  const uint32_t code = m_ScanSettings.PAGES_SIZE_CODE;
  char sizePage[8] = {0x3C, 0x06, 0x00, 0x00, 0x00, static_cast<char>(0x80), 0x00, 0x00};
  if (code == kCodeCard) {
    sizePage[3] = static_cast<char>(0x80);
  } else if (code == kCodeAuto) {
    sizePage[3] = static_cast<char>(0x80);
    sizePage[5] = static_cast<char>(0xC0);
  }
  int rc = KRDevCtlHoda::ModeSelect(sizePage);
  if (rc != 0) {
    KRDEV_LOG(rc, "Selecting mode failed");
    return rc;
  }
  const char modePage[8] = {0x38, 0x06, static_cast<char>(m_ScanSettings.MIXEDPAPERSIZE_SUPPORT == 1 ? 0x80 : 0x89),
                            0x00, 0x00, 0x00, 0x00, 0x00};
  rc = KRDevCtlHoda::ModeSelect(modePage);
  if (rc != 0) KRDEV_LOG(rc, "Selecting mode failed");
  return rc;
}

bool KRDevCtlRell::PageFrame(const KR_SCAN_SETTINGS& s, uint32_t autoLength, uint32_t autoLongLength,
                             uint32_t* width, uint32_t* length) {
  struct Row {
    uint32_t code, width, length;
  };
  static constexpr Row kRows[] = {
      {1, 9921, 14032}, {2, 8598, 12142}, {3, 10200, 13200}, {4, 10200, 16800}, {5, 6992, 9921},
      {7, 6047, 8598},  {13, 4961, 6992}, {52, 4724, 6992},  {kCodeCard, kFullWidth, 4252},
      {kCodeCardWide, kFullWidth, 4252},
  };
  const uint32_t code = s.PAGES_SIZE_CODE;
  uint32_t w = kFullWidth, l = 0;
  if (code == kCodeAuto) {
    l = autoLength;
  } else if (code == kCodeAutoLong) {
    l = autoLongLength;
  } else if (code == kCodeCustom) {
    w = inUnits(s.CUST_PAGE_WIDTH);
    l = inUnits(s.CUST_PAGE_LENGTH);
  } else {
    const Row* row = std::find_if(std::begin(kRows), std::end(kRows), [code](const Row& r) { return r.code == code; });
    if (row == std::end(kRows)) return false;
    w = row->width;
    l = row->length;
  }
  if (width) *width = w;
  if (length) *length = l;
  return true;
}

int KRDevCtlRell::DoSetWindowInfo() {
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  uint32_t width = 0, length = 0;
  if (!PageFrame(s, 17628, 41424, &width, &length)) {
    KRDEV_LOG(kKRDevErrPageSize, "Page size error");
    return static_cast<int>(kKRDevErrPageSize);
  }
  FillWindowInfo(width, length);
  KRHoda_WINDOW_INFO& w = m_stWindowInfo;
  // Fixed sizes are cropped as they are: no carrier sheet is judged for them.
  m_bSkipCarrierJudge = !isAutomatic(s.PAGES_SIZE_CODE);

  int rc = 0;
  switch (s.SCAN_FACE) {
    case 3:
      rc = SetWindow(&w, &w);
      if (rc != 0) KRDEV_LOG(rc, "Double faces, and setting window failed");
      break;
    case 2:
      rc = SetWindow(nullptr, &w);
      if (rc != 0) KRDEV_LOG(rc, "Back face, and setting window failed");
      break;
    case 1:
      rc = SetWindow(&w, nullptr);
      if (rc != 0) KRDEV_LOG(rc, "Front face, and setting Window failed");
      break;
    default:
      break;
  }
  return rc;
}

int KRDevCtlRell::DoADFCheck() {
  KRHoda_HARDWARE_STATUS status;
  return ADFCheckAfterStatus(KRDevCtlHoda::GetHardwareStatus(&status));
}

int KRDevCtlRell::ADFCheckAfterStatus(int statusRc) {
  if (statusRc != 0) {
    KRDEV_LOG(statusRc, "Getting hardware status failed");
    return statusRc;
  }
  const int rc = KRDevCtlHoda::DoADFCheck();
  if (rc != 0) KRDEV_LOG(rc, "(Hoda) Checking ADF failed");
  return rc;
}

// ----- after each page -------------------------------------------------------------------------------

int KRDevCtlRell::DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) {
  if (!info) return static_cast<int>(kKRDevErrBadParameter);
  KR_SCAN_SETTINGS& s = m_ScanSettings;
  const bool backOnly = s.SCAN_FACE != 1 && s.SCAN_FACE != 3;
  const unsigned char face = backOnly ? kKRHodaFaceBack : kKRHodaFaceFront;
  auto lengthInches = [&] { return s.SCAN_RES_Y ? static_cast<double>(info->ulLength) / s.SCAN_RES_Y : 0.0; };

  if (firstPage) {
    const uint32_t code = s.PAGES_SIZE_CODE;
    if (code == kCodeCard || isAutomatic(code)) {
      m_bPatchJPEGHeight = true;
      const int rc = GetImageDataInfo(face, info);
      if (rc != 0) {
        KRDEV_LOG(rc, backOnly ? "Getting back face image data information failed"
                               : "Only front face or double faces, and getting image data information failed");
        return rc;
      }
      if (code == kCodeCard) SetSimilarSize(lengthInches());
    } else {
      m_bPatchJPEGHeight = false;
    }
  } else if (m_bPatchJPEGHeight) {
    const int rc = GetImageDataInfo(face, info);
    if (rc != 0) {
      KRDEV_LOG(rc, backOnly ? "AutoSize, Getting back face image data information failed"
                             : "AutoSize, only front face or double faces, and getting image information failed");
      return rc;
    }
    // A card snapped to the wide card on an earlier page is measured again as a card.
    if (isCard(s.PAGES_SIZE_CODE)) {
      s.PAGES_SIZE_CODE = kCodeCard;
      SetSimilarSize(lengthInches());
    }
  }

  if (!m_bPatchJPEGHeight) {
    unsigned short lines = 0;
    const int rc = GetPaperLength(face, &lines);
    if (rc != 0) {
      KRDEV_LOG(rc, backOnly ? "Not AutoSize and back face, and getting paper length failed"
                             : "Not AutoSize, only front face or double faces, getting paper length failed");
      return rc;
    }
    info->ulLength = lines;
  }
  return 0;
}

int KRDevCtlRell::DoScanDelay(bool, uint64_t*) { return 0; }

// ----- image hooks --------------------------------------------------------------------------------------

int KRDevCtlRell::DoStartImageProcessing(ImageDescription**, KR_IMAGE_PARAMS*) { return 0; }
int KRDevCtlRell::DoFinishImageProcessing() { return 0; }
int KRDevCtlRell::DoDistortion(KRIMG**, ImageDescription**, bool) { return 0; }

void KRDevCtlRell::ShortenFace(KRIMG* img, ImageDescription** desc, uint32_t lines) {
  // Only ever shortened: rows beyond the face's do not exist.
  if (!img || lines == 0 || lines >= img->ulHeight) return;
  img->ulHeight = lines;
  img->ulDataSize = img->ulRowBytes * lines;
  if (desc && *desc) {
    (*desc)->height = static_cast<int16_t>(lines);
    (*desc)->dataSize = static_cast<int32_t>(img->ulDataSize);
  }
}

int KRDevCtlRell::DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool, KR_IMAGE_PARAMS* params) {
  if (!img || !*img || !desc || !*desc || !params) return static_cast<int>(kKRDevErrBadParameter);
  const int32_t W = (*desc)->width;
  const int32_t H = (*desc)->height;
  const uint32_t X = params->usResX;
  const uint32_t Y = params->usResY;
  KRHoda_OPTION_PARAMS none = {};
  const auto* option = params->pOption ? static_cast<const KRHoda_OPTION_PARAMS*>(params->pOption) : &none;
  const uint32_t code = m_ScanSettings.PAGES_SIZE_CODE;
  const bool fixedSize = m_bSkipCarrierJudge;

  KrSvcRect rect = {0, 0, 0, 0};
  if (isCard(code)) {
    int32_t width = 0, length = 0;
    if (m_bCarrierSheet) {
      length = std::min(H, mmPixels8(335, Y));
      width = mmPixels8(220, X);
    } else {
      width = static_cast<int32_t>(option->ulImageWidth);
      length = static_cast<int32_t>(option->ulImageLength);
      if (!fixedSize) length -= static_cast<int32_t>(1.1 * Y / 25.4);
      if (option->bLengthKnown) length &= ~7;
    }
    // A size the block does not give keeps the face's.
    if (width <= 0) width = W;
    if (length <= 0) length = H;
    rect.bottom = static_cast<int16_t>(length);
    rect.left = static_cast<int16_t>((W - width) >> 1);
    rect.right = static_cast<int16_t>(rect.left + width);
  } else if (!m_bCarrierSheet) {
    uint32_t length = option->ulImageLength;
    if (option->bLengthKnown) length &= ~7u;
    ShortenFace(*img, desc, length);
    return 0;
  } else {
    const int32_t length = std::min(H, std::min(H, mmPixels8(335, Y)) + mmPixels8(6.5, Y));
    const int32_t width = mmPixels8(220, X);
    rect.bottom = static_cast<int16_t>(length);
    if (width < W) {
      rect.left = static_cast<int16_t>((W - width) / 2);
      rect.right = static_cast<int16_t>(rect.left + width);
    } else {
      rect.right = static_cast<int16_t>(W);
    }
  }

  KRIMG* cropped = nullptr;
  const KrSvcErr err = KrSvcAutoSize(*img, desc, rect, params->ucColorMode != 2, &cropped);
  const int rc = static_cast<uint16_t>(err);
  if (rc != 0) {
    KRDEV_LOG(rc, "AutoSize failed");
    kr::log::traceError(__func__, static_cast<uint32_t>(rc), "AutoSize failed");
    return rc;
  }
  KrSvcDisposeKRIMG(*img);
  *img = cropped;
  return 0;
}

bool KRDevCtlRell::IsA3CarrierSheetSize(unsigned long length) {
  const uint16_t resY = m_ScanSettings.SCAN_RES_Y;
  if (length == 0 || resY == 0 || !isAutomatic(m_ScanSettings.PAGES_SIZE_CODE)) return false;
  // The paper length in millimetres, less the leading and trailing margins.
  return static_cast<double>(length) * 25.4 / resY - 6.5 - 3.5 >= 355.6;
}
