// Page bitmaps (KRSVC_PAGE_BITMAP: 32-bit 0xAARRGGBB words, rows top first)
// as the 8-bit grey Leptonica images the recogniser reads.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>

#include "KrSvcOCRRecords.h"

namespace kr::ocrengine {

// The largest side accepted, in pixels (A3 at 1200 dpi fits).
inline constexpr int32_t kMaxBitmapSide = 30000;

// True for a record with pixels, 32 bits per pixel, a size within
// kMaxBitmapSide and rows at least a row of pixels apart.
bool bitmapUsable(const KRSVC_PAGE_BITMAP* bitmap);

// The dots per inch the page was rendered at; 300 when the record gives none.
int32_t bitmapDpi(const KRSVC_PAGE_BITMAP& bitmap);

// How a colour pixel becomes grey: its luminance (a page as printed), or its
// brightest channel (marker ink turns white, dark text stays dark).
enum class GreyOf { Luminance, Brightest };

// The grey image of the rectangle (x, y, w, h) of a usable bitmap, cut to the
// bitmap, resolution set; the whole page when w or h is 0. Null when the
// rectangle is empty or memory runs out. The caller destroys it.
PIX* greyPix(const KRSVC_PAGE_BITMAP& bitmap, GreyOf how, int32_t x = 0, int32_t y = 0, int32_t w = 0, int32_t h = 0);

}  // namespace kr::ocrengine
