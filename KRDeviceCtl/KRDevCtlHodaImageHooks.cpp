// KRDevCtlHoda: the hooks of the page image pipeline (transfer thread): the
// per-page option block, the distortion correction of the scanner's optics
// (started on the job's first page, applied to every face, cleared at the end),
// the crop of each face to its page size, the thread-safety switch and the
// image framework's global parameters.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "KRDevCtlHoda.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"

namespace {

constexpr double kMmPerInch = 25.4;

// The page width in inches of a page-size code; 0 for the sizes without one.
double pageWidthInches(uint32_t code, double customWidthInches) {
  switch (code) {
    case 1: return 210 / kMmPerInch;     // ISO A4
    case 2: return 182 / kMmPerInch;     // JIS B5
    case 3: return 8.5;                  // letter
    case 4: return 8.5;                  // legal
    case 5: return 148 / kMmPerInch;     // ISO A5
    case 7: return 128 / kMmPerInch;     // JIS B6
    case 13: return 105 / kMmPerInch;    // ISO A6
    case 52: return 100 / kMmPerInch;    // 100 x 148 mm
    case 53: return 55 / kMmPerInch;     // 55 x 90 mm card
    case 32770: return customWidthInches;
    case 32822: return 90 / kMmPerInch;  // 90 x 55 mm card
    case 32823: return 420 / kMmPerInch;
    case 32824: return 17;
    default: return 0;  // the automatic sizes and unknown codes
  }
}

// `inches` at `dpi`, truncated; 0 for a value outside 32 bits.
uint32_t pixels(double inches, uint32_t dpi) {
  const double v = inches * dpi;
  return v >= 0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0;
}

uint32_t down8(uint32_t v) { return v & ~7u; }

int16_t toRect(uint32_t v) { return static_cast<int16_t>(std::min<uint32_t>(v, 32767)); }

int frameworkCode(KrSvcErr rc) { return static_cast<int>(static_cast<uint16_t>(rc)); }

}  // namespace

// ----- the option block ----------------------------------------------------------------------------

int KRDevCtlHoda::DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE* image, void** block) {
  if (!block) return static_cast<int>(kKRDevErrBadParameter);
  auto* o = static_cast<KRHoda_OPTION_PARAMS*>(std::calloc(1, sizeof(KRHoda_OPTION_PARAMS)));
  *block = o;
  if (!o) {
    // The pipeline goes on without one: the faces keep their size.
    KRDEV_LOG(kKRDevErrGeneral, "No memory for the option parameters");
    return static_cast<int>(kKRDevErrGeneral);
  }
  const uint32_t code = m_ScanSettings.PAGES_SIZE_CODE;
  const uint16_t resX = m_stWindowInfo.uiXRes, resY = m_stWindowInfo.uiYRes;
  o->bLengthKnown = (m_bPatchJPEGHeight || code == 32822) ? 1 : 0;
  o->ulImageWidth = pixels(pageWidthInches(code, m_ScanSettings.CUST_PAGE_WIDTH), resX);
  if (m_bPatchJPEGHeight)
    o->ulImageLength = image ? image->stImageDataInfo.ulLength : 0;
  else if (code == 32822)
    o->ulImageLength = pixels(55 / kMmPerInch, resY);
  o->stOffset = m_stOffset;
  o->stHoseiParams = m_stHoseiParams;
  return 0;
}

// ----- distortion correction ------------------------------------------------------------------------

int KRDevCtlHoda::DoStartImageProcessing(ImageDescription** desc, KR_IMAGE_PARAMS* params) {
  KrSvcQDDistClear();
  const auto* o = params ? static_cast<const KRHoda_OPTION_PARAMS*>(params->pOption) : nullptr;
  // Without an option block the scanner's own values (the block would carry copies).
  const KRHoda_HOSEI_PARAMS& hosei = o ? o->stHoseiParams : m_stHoseiParams;
  const KRHoda_OFFSET& offset = o ? o->stOffset : m_stOffset;
  if (!KrSvcQDDistInit(desc, &hosei, kKrSvcDistModelGeometric, &offset, kKrSvcDistOffset1200,
                       &m_ulDistortionHandle)) {
    KRDEV_LOG(kKRDevErrDistortionInit, "The QDDistInit() function returns an error");
    return static_cast<int>(kKRDevErrDistortionInit);
  }
  return 0;
}

int KRDevCtlHoda::DoDistortion(KRIMG** img, ImageDescription** desc, bool front) {
  if (!img || !*img) return static_cast<int>(kKRDevErrBadParameter);
  KRIMG* corrected = nullptr;
  const KrSvcErr rc = KrSvcQDDistCorr(*img, desc, &corrected, !front, m_ulDistortionHandle);
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint16_t>(rc), "Distortion failed");
    return frameworkCode(rc);
  }
  KrSvcDisposeKRIMG(*img);
  *img = corrected;
  return 0;
}

int KRDevCtlHoda::DoFinishImageProcessing() {
  KrSvcQDDistClear();
  return 0;
}

// ----- the crop of a face -------------------------------------------------------------------------

int KRDevCtlHoda::DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front, KR_IMAGE_PARAMS* params) {
  (void)front;
  if (!img || !*img || !desc || !*desc || !params) return static_cast<int>(kKRDevErrBadParameter);
  const uint32_t descWidth = static_cast<uint32_t>(std::max<int16_t>((*desc)->width, 0));
  const uint32_t descHeight = static_cast<uint32_t>(std::max<int16_t>((*desc)->height, 0));
  const uint32_t resX = params->usResX, resY = params->usResY;
  const auto* o = static_cast<const KRHoda_OPTION_PARAMS*>(params->pOption);

  uint32_t w = 0, h = 0;
  if (m_bCarrierSheet) {
    // The carrier sheet's sleeve: 220 x 335 mm.
    h = std::min(descHeight, down8(pixels(335 / kMmPerInch, resY)));
    w = down8(pixels(220 / kMmPerInch, resX));
  } else {
    if (!o) return 0;  // no option block: the face keeps its size
    w = o->ulImageWidth;
    h = o->ulImageLength;
    if (!m_bSkipCarrierJudge) {
      // An automatic size: the scanner's 1.1 mm overrun at the page end goes.
      const uint32_t overrun = pixels(1.1 / kMmPerInch, resY);
      h = h > overrun ? h - overrun : 0;
    }
    if (o->bLengthKnown) h = down8(h);
  }

  KrSvcRect rect = {0, 0, toRect(h), toRect(descWidth)};
  if (w < descWidth) {
    const uint32_t left = (descWidth - w) / 2;
    rect.left = toRect(left);
    rect.right = toRect(left + w);
  }
  // A width or length of 0 is one the page size does not give: the face's own.
  if (w == 0) {
    rect.left = 0;
    rect.right = toRect(descWidth);
  }
  if (h == 0) rect.bottom = toRect(descHeight);

  KRIMG* cropped = nullptr;
  const KrSvcErr rc = KrSvcAutoSize(*img, desc, rect, params->ucColorMode != 2, &cropped);
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint16_t>(rc), "AutoSize failed");
    return frameworkCode(rc);
  }
  KrSvcDisposeKRIMG(*img);
  *img = cropped;
  return 0;
}

// ----- the model's tests and set-up ------------------------------------------------------------------

bool KRDevCtlHoda::IsA3CarrierSheetSize(unsigned long) { return m_ScanSettings.PAGES_SIZE_CODE == 4; }

int KRDevCtlHoda::DoCheckQTThreadSafe() {
  gQTThreadSafe.store(1);
  return 0;
}

void KRDevCtlHoda::CreateSvcImgGlobalParams(KRSVC_IMAGE_GLOBAL_PARAMS* global) {
  if (!global) return;
  KRDevCtl::CreateSvcImgGlobalParams(global);
  global->pModelGammaLUT1 = m_pCSGammaLUT;
  global->pModelGammaLUT2 = m_pCSDocGammaLUT;
}
