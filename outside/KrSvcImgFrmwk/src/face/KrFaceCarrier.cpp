// Grey copy, carrier-sheet judgement and uniting the faces of a carrier sheet.
#include <algorithm>
#include <cstring>

#include "KrFaceRaster.h"
#include "KrFaceSteps.h"
#include "KrImgInternal.h"

using namespace kr::img;
using namespace kr::img::face;

namespace {

// The judging copy only comes near this resolution, because reductionFor rounds to a whole factor:
// a 400 dpi face is reduced by 3 and judged at 133 dpi.
constexpr uint32_t kJudgeDpi = 150;

// Vertical resolution, because the band is cut in rows: the description's value first, then the
// image's own, then 300, so callers can divide by or scale with a value that is never zero.
uint32_t dpiOf(const KRIMG& img, ImageDescriptionHandle desc) {
  const ImageDescription* d = descriptionOf(desc);
  if (d && d->vRes > 0) return static_cast<uint32_t>(d->vRes);
  return img.ulYRes ? img.ulYRes : 300;
}

// The face's rows below the carrier band (and 1 mm more); a copy of the face
// when it has no band.
KRIMG* withoutBand(const KRIMG& img, uint32_t dpi) {
  const int factor = reductionFor(dpi, kJudgeDpi);
  PixPtr grey(sampledGrey(img, factor));
  if (!grey) return nullptr;
  // The sampler stamped the image record's resolution on the copy; dpi may come from the
  // description instead, so both axes are set again before the judgement.
  pixSetResolution(grey.get(), static_cast<l_int32>(dpi / factor), static_cast<l_int32>(dpi / factor));
  const analysis::CarrierResult r = analysis::judgeCarrierSheet(grey.get());
  // A copy even without a band, so that the caller owns a new image either way and the input stays
  // untouched.
  if (!r.carrier) return copyKrimg(&img);
  // bandBottom is a row of the reduced copy. At 300 dpi the factor is 2, so a bandBottom of 99
  // gives (99 + 1) * 2 + 12 = row 212. The minimum leaves at least one row to crop.
  const uint32_t cut = std::min(img.ulHeight - 1, static_cast<uint32_t>((r.bandBottom + 1) * factor) + dpi / 25);
  // The crop is given by its centre, the midpoint of the first and last row kept: for height 1000
  // and cut 212 that is 212 + 787 / 2 = 605.5.
  return rotateCrop(img, (img.ulWidth - 1) / 2.0, cut + (img.ulHeight - cut - 1) / 2.0, 0, img.ulWidth,
                    img.ulHeight - cut);
}

// Two faces side by side on white, tops aligned.
KRIMG* sideBySide(const KRIMG& a, const KRIMG& b) {
  // Added in 64 bits so that the sum cannot wrap before it is compared with kMaxSide.
  const uint64_t w = uint64_t{a.ulWidth} + b.ulWidth;
  if (w > kMaxSide) return nullptr;
  // Depth and resolution come from the first face; KrSvcUniteImages has already refused faces of
  // unequal depth. Rows below the shorter face are not written and keep the fill of newKrimg.
  KRIMG* out = newKrimg(static_cast<uint32_t>(w), std::max(a.ulHeight, b.ulHeight), a.usDepth, a.ulXRes, a.ulYRes);
  if (!out) return nullptr;
  for (const KRIMG* part : {&a, &b}) {
    const uint32_t x0 = part == &a ? 0 : a.ulWidth;
    for (uint32_t y = 0; y < part->ulHeight; ++y) {
      const uint8_t* src = part->pucData + static_cast<size_t>(y) * part->ulRowBytes;
      uint8_t* dst = out->pucData + static_cast<size_t>(y) * out->ulRowBytes;
      // The second face may start inside a byte, so bits are set one by one: after a face 13
      // pixels wide, its first pixel is bit 0x04 of byte 1.
      if (part->usDepth == 1) {
        for (uint32_t x = 0; x < part->ulWidth; ++x)
          if ((src[x >> 3] >> (7 - (x & 7))) & 1) dst[(x0 + x) >> 3] |= static_cast<uint8_t>(0x80 >> ((x0 + x) & 7));
      } else {
        const size_t bpp = part->usDepth / 8;
        std::memcpy(dst + x0 * bpp, src, part->ulWidth * bpp);
      }
    }
  }
  return out;
}

void describeInto(ImageDescriptionHandle desc, const KRIMG& img) {
  if (ImageDescription* d = descriptionOf(desc)) describeGeometry(*d, img);
}

}  // namespace

// The copy is 8-bit grey at full size, with no scaling. The caller owns it, and the description is
// rewritten to match it.
KrSvcErr KrSvcGetScaleCopy(const KRIMG* img, KRIMG** grey, ImageDescriptionHandle desc) {
  if (grey) *grey = nullptr;
  if (!grey || !validKrimg(img) || !descriptionOf(desc)) return kKrSvcErrParam;
  KRIMG* out = nullptr;
  if (img->usDepth == 24) {
    out = toGrey(*img, nullptr);
  } else if (img->usDepth == 8) {
    out = copyKrimg(img);
  } else {
    // Only black pixels are written below; white ones rely on the fill of newKrimg.
    out = newKrimg(img->ulWidth, img->ulHeight, 8, img->ulXRes, img->ulYRes);
    if (out)
      for (uint32_t y = 0; y < img->ulHeight; ++y) {
        const uint8_t* src = img->pucData + static_cast<size_t>(y) * img->ulRowBytes;
        uint8_t* dst = out->pucData + static_cast<size_t>(y) * out->ulRowBytes;
        for (uint32_t x = 0; x < img->ulWidth; ++x)
          if ((src[x >> 3] >> (7 - (x & 7))) & 1) dst[x] = 0;
      }
  }
  if (!out) return kKrSvcErrMemory;
  describeInto(desc, *out);
  *grey = out;
  return kKrSvcNoErr;
}

bool KrSvcIsCarrierSheet(const KRIMG* grey, ImageDescriptionHandle desc, int32_t* aux, int32_t /*option*/,
                         int32_t* value) {
  if (aux) *aux = -1;
  if (value) *value = 0;
  if (!validKrimg(grey) || !descriptionOf(desc)) return false;
  const uint32_t dpi = dpiOf(*grey, desc);
  const int factor = reductionFor(dpi, kJudgeDpi);
  PixPtr small(sampledGrey(*grey, factor));
  if (!small) return false;
  pixSetResolution(small.get(), static_cast<l_int32>(dpi / factor), static_cast<l_int32>(dpi / factor));
  const analysis::CarrierResult r = analysis::judgeCarrierSheet(small.get());
  if (value) *value = r.value;
  // Last full-resolution row of the band, or -1 without one: row 99 at factor 2 becomes 199. It is
  // reported whatever the verdict.
  if (aux) *aux = r.bandBottom < 0 ? -1 : (r.bandBottom + 1) * factor - 1;
  return r.carrier;
}

// With unite 0 only the first face is processed. With unite 1, procType 1 joins both faces, and
// any other procType returns the face that half selects. The inputs are only read, and *out stays
// null on every error.
KrSvcErr KrSvcUniteImages(KRIMG** out, const KRIMG* img1, ImageDescriptionHandle desc1, const KRIMG* img2,
                          ImageDescriptionHandle desc2, int32_t half, int32_t unite, uint8_t directionAdjust,
                          uint8_t* turned, int32_t /*reserved*/, KRSVC_A3_PAGE_SIZE_PROPERTY a3PageSize,
                          uint8_t /*hardwareType*/, int32_t /*languageCode*/) {
  if (out) *out = nullptr;
  if (turned) *turned = 0;
  if (!out || !validKrimg(img1) || (half != 0 && half != 1) || (unite != 0 && unite != 1)) return kKrSvcErrParam;
  if (unite == 1 && (!validKrimg(img2) || img2->usDepth != img1->usDepth)) return kKrSvcErrParam;
  if (unite == 0 && half != 0) return kKrSvcErrParam;
  Img first(withoutBand(*img1, dpiOf(*img1, desc1)));
  if (!first) return kKrSvcErrMemory;
  Img result;
  if (unite == 0) {
    result = std::move(first);
  } else {
    Img second(withoutBand(*img2, dpiOf(*img2, desc2 ? desc2 : desc1)));
    if (!second) return kKrSvcErrMemory;
    if (a3PageSize.procType == 1)
      result.reset(half == 0 ? sideBySide(*first, *second) : nullptr);
    else
      result = half == 0 ? std::move(first) : std::move(second);
    // Side by side has no second half, so half 1 is a parameter error there; otherwise an empty
    // result is reported as lack of memory, including a joined width over kMaxSide.
    if (!result) return a3PageSize.procType == 1 && half == 1 ? kKrSvcErrParam : kKrSvcErrMemory;
  }
  if (directionAdjust) {
    const int turns = turnUpright(result);
    if (turns < 0) return static_cast<KrSvcErr>(turns);
    if (turned) *turned = turns != 0;
  }
  // Described after turning, since a quarter turn swaps width and height; both descriptions
  // receive the geometry of the one result.
  describeInto(desc1, *result);
  describeInto(desc2, *result);
  *out = result.release();
  return kKrSvcNoErr;
}
