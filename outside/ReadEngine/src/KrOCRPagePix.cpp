// Page bitmaps as grey Leptonica images (see KrOCRPagePix.h).
#include "KrOCRPagePix.h"

#include <algorithm>
#include <cstring>

namespace kr::ocrengine {

// Copies a 32-bit page bitmap, or a rectangle of it, into a new 8-bit Leptonica image. greyPix
// first asks bitmapUsable, so its pixel loop can rely on non-null bits and rows wide enough. The
// resolution comes from bitmapDpi.
bool bitmapUsable(const KRSVC_PAGE_BITMAP* b) {
  return b && b->pBits && b->lBitsPerPixel == 32 && b->lWidth > 0 && b->lHeight > 0 && b->lWidth <= kMaxBitmapSide &&
         b->lHeight <= kMaxBitmapSide && b->lRowBytes / 4 >= b->lWidth;
}

int32_t bitmapDpi(const KRSVC_PAGE_BITMAP& b) { return b.lXResolution > 0 ? b.lXResolution : 300; }

PIX* greyPix(const KRSVC_PAGE_BITMAP& b, GreyOf how, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!bitmapUsable(&b)) return nullptr;
  if (w <= 0 || h <= 0) {
    x = 0, y = 0, w = b.lWidth, h = b.lHeight;
  }
  const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
  // The part outside the bitmap is dropped, not shifted in: x = -10 with w = 50 leaves columns 0
  // to 39.
  const int32_t x1 = std::min(b.lWidth, x + w), y1 = std::min(b.lHeight, y + h);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  PIX* pix = pixCreate(x1 - x0, y1 - y0, 8);
  if (!pix) return nullptr;
  const int32_t dpiX = bitmapDpi(b), dpiY = b.lYResolution > 0 ? b.lYResolution : dpiX;
  pixSetResolution(pix, dpiX, dpiY);
  l_uint32* data = pixGetData(pix);
  const int32_t wpl = pixGetWpl(pix);
  for (int32_t row = y0; row < y1; ++row) {
    const uint8_t* src = b.pBits + static_cast<size_t>(row) * static_cast<size_t>(b.lRowBytes);
    l_uint32* line = data + static_cast<size_t>(row - y0) * wpl;
    for (int32_t col = x0; col < x1; ++col) {
      uint32_t argb;  // rows need not start on a word boundary
      std::memcpy(&argb, src + 4 * static_cast<size_t>(col), 4);
      const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, bl = argb & 0xFF;
      // The weights add up to 256, so the shift scales back to 0..255, and 128 rounds. Pure red
      // becomes 77 by luminance but 255 by brightest channel.
      const uint32_t grey = how == GreyOf::Luminance ? (r * 77 + g * 150 + bl * 29 + 128) >> 8 : std::max({r, g, bl});
      // The macro handles Leptonica's byte order within 32-bit words, which a plain byte pointer
      // would get wrong on little-endian machines.
      SET_DATA_BYTE(line, col - x0, std::min<uint32_t>(grey, 255));
    }
  }
  return pix;
}

}  // namespace kr::ocrengine
