// Geometry operations on whole images: crop (KrSvcAutoSize), preview reduction
// and distortion correction. Each hands out a new record and leaves its input.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "KrImgInternal.h"

// ---- Crop ------------------------------------------------------------------------

KrSvcErr KrSvcAutoSize(const KRIMG* img, ImageDescriptionHandle desc, KrSvcRect rect, bool colour, KRIMG** out) {
  (void)colour;
  if (out) *out = nullptr;
  if (!out || !kr::img::validKrimg(img)) return kKrSvcErrParam;
  ImageDescription* d = desc ? kr::img::descriptionOf(desc) : nullptr;
  // A null handle means no description is wanted, but a handle that yields no description is an
  // error.
  if (desc && !d) return kKrSvcErrParam;
  if (rect.bottom <= rect.top || rect.right <= rect.left) return kKrSvcErrParam;
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  // The result takes the size of the rectangle, even where that reaches past the image.
  KRIMG* c = kr::img::newKrimg(static_cast<uint32_t>(w), static_cast<uint32_t>(h), img->usDepth, img->ulXRes,
                               img->ulYRes);
  if (!c) return kKrSvcErrMemory;
  // Overlap of the rectangle with the image; the rest stays white.
  const int32_t x0 = std::max<int32_t>(rect.left, 0), x1 = std::min<int32_t>(rect.right, img->ulWidth);
  // With left -10 and right 90 on an image 50 wide, x0 is 0 and x1 is 50, so the 100-column result
  // holds the image in columns 10 to 59 and white on both sides. A rectangle wholly outside the
  // image gives an all-white result, not an error.
  const int32_t y0 = std::max<int32_t>(rect.top, 0), y1 = std::min<int32_t>(rect.bottom, img->ulHeight);
  if (x0 < x1 && y0 < y1) {
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* s = img->pucData + static_cast<size_t>(y) * img->ulRowBytes;
      uint8_t* t = c->pucData + static_cast<size_t>(y - rect.top) * c->ulRowBytes;
      if (img->usDepth == 1) {
        // Source and target bits rarely line up, so 1-bit rows move pixel by pixel. With left 3,
        // source pixel 8 (byte 1, mask 0x80) becomes target pixel 5 (byte 0, mask 0x04). White is
        // 0 here, so setting the black bits is enough.
        for (int32_t x = x0; x < x1; ++x) {
          const int32_t tx = x - rect.left;
          if (s[x >> 3] & (0x80 >> (x & 7))) t[tx >> 3] |= static_cast<uint8_t>(0x80 >> (tx & 7));
        }
      } else {
        const size_t bpp = img->usDepth / 8;
        std::memcpy(t + (x0 - rect.left) * bpp, s + x0 * bpp, (x1 - x0) * bpp);
      }
    }
  }
  // The description is changed only once the crop exists, so a failed call leaves it as it was.
  if (d) kr::img::describeGeometry(*d, *c);
  *out = c;
  return kKrSvcNoErr;
}

// ---- Preview -----------------------------------------------------------------------

KrSvcErr KrSvcQDPreviewZoomImg(const KRIMG* img, ImageDescriptionHandle desc, KRIMG** out, uint32_t* resolution) {
  if (out) *out = nullptr;
  if (!out || !resolution || !kr::img::validKrimg(img)) return kKrSvcErrParam;
  const ImageDescription* d = desc ? kr::img::descriptionOf(desc) : nullptr;
  PIX* pix = kr::img::pixFromKrimg(img, d);
  if (!pix) return kKrSvcErrMemory;
  l_int32 xr = 0, yr = 0;
  pixGetResolution(pix, &xr, &yr);
  const uint32_t res = xr > 0 ? static_cast<uint32_t>(xr) : 300;
  // Integer reduction to about 75 dpi.
  uint32_t factor = (res + 37) / 75;
  // Adding 37 rounds to the nearest factor: 300 dpi gives 337 / 75 = 4 and 200 dpi gives 237 / 75
  // = 3. Below 38 dpi the quotient is 0 and is raised to 1.
  if (factor < 1) factor = 1;
  PIX* small = nullptr;
  if (img->usDepth == 1) {
    // 1-bit pages become grey through the reduction itself, so the factor is at least 2, and other
    // values drop to the next one listed. At 400 dpi the factor 5 becomes 4; storing it back makes
    // the reported resolution 100, matching the real reduction.
    const l_int32 f = factor >= 16 ? 16 : factor >= 8 ? 8 : factor >= 6 ? 6 : factor >= 4 ? 4 : factor >= 3 ? 3 : 2;
    factor = static_cast<uint32_t>(f);
    small = pixScaleToGray(pix, 1.0f / static_cast<l_float32>(f));
  } else if (factor == 1) {
    // The clone is a second reference to the same PIX, so destroying pix below leaves small valid.
    small = pixClone(pix);
  } else {
    small = pixScaleAreaMap(pix, 1.0f / static_cast<l_float32>(factor), 1.0f / static_cast<l_float32>(factor));
  }
  pixDestroy(&pix);
  if (!small) return kKrSvcErrMemory;
  const uint32_t outX = res / factor;
  uint32_t outY = (yr > 0 ? static_cast<uint32_t>(yr) : res) / factor;
  // Callers label the copy with the one resolution handed back, in both
  // directions: a page scanned at different resolutions is evened out.
  if (outY != outX && outY > 0) {
    // Only the height is scaled. A page of 300 by 600 dpi has factor 4, giving 75 by 150, and is
    // then scaled by 0.5 vertically to 75 in both directions.
    PIX* even = pixScale(small, 1.0f, static_cast<l_float32>(outX) / static_cast<l_float32>(outY));
    pixDestroy(&small);
    if (!even) return kKrSvcErrMemory;
    small = even;
    outY = outX;
  }
  const KrSvcErr e = kr::img::krimgFromPix(small, outX, outY, out, nullptr);
  pixDestroy(&small);
  if (e == kKrSvcNoErr) *resolution = outX;
  return e;
}

// ---- Distortion correction -------------------------------------------------------------

namespace {

struct FaceModel {
  double a, b, c, d, e, f, g;  // coefficients (value / 10000)
  double dx, dy;               // offsets in pixels
  // Comparing with exact zero works because the values are scaled integers: a zero in the record
  // stays exactly zero.
  bool identity() const { return !a && !b && !c && !d && !e && !f && !g && !dx && !dy; }
};

struct DistModel {
  uint32_t handle = 0;
  int32_t width = 0, height = 0;
  FaceModel face[2];  // front, back
};

// Each thread holds one model, and a new one replaces the last. Handles are numbered per thread,
// so a handle has meaning only on the thread that made it.
struct ThreadDist {
  uint32_t nextHandle = 1;
  bool valid = false;
  DistModel current;
};
thread_local ThreadDist t_dist;

// Offsets become pixels through sx and sy. In 1200ths of an inch at 600 dpi the scale is 0.5, so
// an offset of 24 moves the image by 12 pixels; in dots the scale is 1.
FaceModel faceModel(const int32_t v[7], int32_t offset, uint32_t position, double sx, double sy) {
  FaceModel m{};
  m.a = v[0] / 10000.0;
  m.b = v[1] / 10000.0;
  m.c = v[2] / 10000.0;
  m.d = v[3] / 10000.0;
  m.e = v[4] / 10000.0;
  m.f = v[5] / 10000.0;
  m.g = v[6] / 10000.0;
  m.dx = offset * sx;
  m.dy = position * sy;
  return m;
}

// Refuses coefficients beyond 0.2 either way, that is beyond 2000 in the record. The offsets are
// not bounded here.
bool plausible(const FaceModel& m) {
  for (double k : {m.a, m.b, m.c, m.d, m.e, m.f, m.g})
    if (std::fabs(k) > 0.2) return false;
  return true;
}

}  // namespace

namespace kr::img {
// nextHandle is kept, so a handle from before the reset does not match the next model made.
void resetThreadDistortion() { t_dist.valid = false; }
}  // namespace kr::img

void KrSvcQDDistClear() { t_dist.valid = false; }

bool KrSvcQDDistInit(ImageDescriptionHandle desc, const KRHoda_HOSEI_PARAMS* hosei, int32_t hoseiModel,
                     const KRHoda_OFFSET* offset, int32_t offsetUnit, uint32_t* handle) {
  // Until the model is stored at the end, every failure returns with the thread's previous model
  // and handle still in force.
  const ImageDescription* d = kr::img::descriptionOf(desc);
  if (!d || !hosei || !offset || !handle) return false;
  if (hoseiModel != kKrSvcDistModelGeometric) return false;
  if (offsetUnit != kKrSvcDistOffsetDots && offsetUnit != kKrSvcDistOffset1200) return false;
  if (d->width <= 0 || d->height <= 0) return false;
  double sx = 1.0, sy = 1.0;
  if (offsetUnit == kKrSvcDistOffset1200) {
    if (d->hRes <= 0 || d->vRes <= 0) return false;
    sx = d->hRes / 1200.0;
    sy = d->vRes / 1200.0;
  }
  const int32_t front[7] = {hosei->slFrontA, hosei->slFrontB, hosei->slFrontC, hosei->slFrontD,
                            hosei->slFrontE, hosei->slFrontF, hosei->slFrontG};
  const int32_t back[7] = {hosei->slBackA, hosei->slBackB, hosei->slBackC, hosei->slBackD,
                           hosei->slBackE, hosei->slBackF, hosei->slBackG};
  DistModel m;
  m.width = d->width;
  m.height = d->height;
  m.face[0] = faceModel(front, offset->scOffsetFront, offset->uiPositionOffsetFront, sx, sy);
  m.face[1] = faceModel(back, offset->scOffsetBack, offset->uiPositionOffsetBack, sx, sy);
  if (!plausible(m.face[0]) || !plausible(m.face[1])) return false;
  m.handle = t_dist.nextHandle++;
  // The counter skips 0 when it wraps, because KrSvcQDDistCorr refuses 0 as a handle.
  if (t_dist.nextHandle == 0) t_dist.nextHandle = 1;
  t_dist.current = m;
  t_dist.valid = true;
  *handle = m.handle;
  return true;
}

KrSvcErr KrSvcQDDistCorr(const KRIMG* img, ImageDescriptionHandle desc, KRIMG** out, bool back, uint32_t handle) {
  if (out) *out = nullptr;
  if (!out || !kr::img::validKrimg(img)) return kKrSvcErrParam;
  if (!t_dist.valid || handle == 0 || handle != t_dist.current.handle) return kKrSvcErrParam;
  const ImageDescription* d = desc ? kr::img::descriptionOf(desc) : nullptr;
  if (desc && !d) return kKrSvcErrParam;
  if (d && (d->width != static_cast<int32_t>(img->ulWidth) || d->height != static_cast<int32_t>(img->ulHeight)))
    return kKrSvcErrParam;
  const FaceModel& m = t_dist.current.face[back ? 1 : 0];
  // Nothing to correct still yields a separate image, so the caller owns the result in both cases.
  if (m.identity()) {
    KRIMG* c = kr::img::copyKrimg(img);
    if (!c) return kKrSvcErrMemory;
    *out = c;
    return kKrSvcNoErr;
  }
  KRIMG* c = kr::img::newKrimg(img->ulWidth, img->ulHeight, img->usDepth, img->ulXRes, img->ulYRes);
  if (!c) return kKrSvcErrMemory;
  const int32_t W = static_cast<int32_t>(img->ulWidth), H = static_cast<int32_t>(img->ulHeight);
  // Columns are measured from the middle of the page: s runs from -1 at the left edge to nearly 1
  // at the right.
  const double cx = W / 2.0;
  const int channels = img->usDepth == 24 ? 3 : 1;
  for (int32_t v = 0; v < H; ++v) {
    uint8_t* t = c->pucData + static_cast<size_t>(v) * c->ulRowBytes;
    for (int32_t u = 0; u < W; ++u) {
      const double du = u - cx, s = du / cx;
      // The mapping runs backwards, from each output pixel to the source point it shows, so the
      // output has no holes. With W 1000, u 750, a and e both 0.01 and the rest 0, du is 250 and s
      // is 0.5, so x = 750 + 2.5 + 0.625 = 753.125.
      const double x = u + m.a * du + m.e * du * s * s + m.c * v + m.dx;
      // The f term bows the rows: with f 0.01 and cx 500 it adds 5 pixels at the left edge and
      // nothing in the middle.
      const double y = v + m.b * v + m.d * du + m.f * cx * s * s + m.g * v * s + m.dy;
      if (img->usDepth == 1) {
        // One-bit pixels have no levels to blend, so the nearest source pixel is taken.
        const long xi = std::lround(x), yi = std::lround(y);
        if (xi >= 0 && xi < W && yi >= 0 && yi < H) {
          const uint8_t* row = img->pucData + static_cast<size_t>(yi) * img->ulRowBytes;
          if (row[xi >> 3] & (0x80 >> (xi & 7))) t[u >> 3] |= static_cast<uint8_t>(0x80 >> (u & 7));
        }
        continue;
      }
      // Bilinear; samples outside the image count as white.
      const double fx = std::floor(x), fy = std::floor(y);
      const long x0 = static_cast<long>(fx), y0 = static_cast<long>(fy);
      // Column and row -1 are let through so that edges fade into white: at x -0.25, wx is 0.75,
      // and a black edge pixel with wy 0 gives 255 * 0.25, rounded to 64.
      if (x0 < -1 || x0 >= W || y0 < -1 || y0 >= H) continue;  // stays white
      const double wx = x - fx, wy = y - fy;
      for (int ch = 0; ch < channels; ++ch) {
        auto sample = [&](long xx, long yy) -> double {
          if (xx < 0 || xx >= W || yy < 0 || yy >= H) return 255.0;
          return img->pucData[static_cast<size_t>(yy) * img->ulRowBytes + static_cast<size_t>(xx) * channels + ch];
        };
        // The weights of each blend add up to 1, so the result stays within 0 to 255 and needs no
        // clamping before the cast.
        const double top = sample(x0, y0) * (1 - wx) + sample(x0 + 1, y0) * wx;
        const double bot = sample(x0, y0 + 1) * (1 - wx) + sample(x0 + 1, y0 + 1) * wx;
        t[static_cast<size_t>(u) * channels + ch] = static_cast<uint8_t>(std::lround(top * (1 - wy) + bot * wy));
      }
    }
  }
  *out = c;
  return kKrSvcNoErr;
}
