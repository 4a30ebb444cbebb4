// Single-pass pixel work on KRIMG records (see KrFaceRaster.h).
#include "KrFaceRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "KrImgInternal.h"

namespace kr::img::face {
namespace {

constexpr double kPi = 3.14159265358979323846;

inline int lum(const uint8_t* p) { return (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8; }

inline bool bitAt(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void setBit(uint8_t* row, uint32_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }

uint32_t reduced(uint32_t n, int factor) { return (n + static_cast<uint32_t>(factor) - 1) / static_cast<uint32_t>(factor); }

PIX* newPix(uint32_t w, uint32_t h, int depth, const KRIMG& img, int factor) {
  PIX* pix = pixCreate(static_cast<l_int32>(w), static_cast<l_int32>(h), depth);
  if (pix) pixSetResolution(pix, static_cast<l_int32>(img.ulXRes / factor), static_cast<l_int32>(img.ulYRes / factor));
  return pix;
}

}  // namespace

int reductionFor(uint32_t dpi, uint32_t targetDpi) {
  if (dpi == 0 || targetDpi == 0) return 2;
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(dpi) / targetDpi)));
}

PIX* sampledGrey(const KRIMG& img, int factor) {
  if (factor < 1 || !img.pucData) return nullptr;
  const uint32_t w = reduced(img.ulWidth, factor), h = reduced(img.ulHeight, factor);
  PIX* pix = newPix(w, h, 8, img, factor);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = img.pucData + static_cast<size_t>(y) * factor * img.ulRowBytes;
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = x * factor;
      int v;
      if (img.usDepth == 24)
        v = lum(src + 3 * sx);
      else if (img.usDepth == 8)
        v = src[sx];
      else
        v = bitAt(src, sx) ? 0 : 255;
      SET_DATA_BYTE(line, x, v);
    }
  }
  return pix;
}

PIX* sampledColour(const KRIMG& img, int factor) {
  if (img.usDepth != 24) return sampledGrey(img, factor);
  if (factor < 1 || !img.pucData) return nullptr;
  const uint32_t w = reduced(img.ulWidth, factor), h = reduced(img.ulHeight, factor);
  PIX* pix = newPix(w, h, 32, img, factor);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = img.pucData + static_cast<size_t>(y) * factor * img.ulRowBytes;
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = src + 3 * static_cast<size_t>(x) * factor;
      composeRGBPixel(p[0], p[1], p[2], line + x);
    }
  }
  return pix;
}

PIX* averagedCopy(const KRIMG& img, int factor) {
  if (factor < 1 || !img.pucData) return nullptr;
  const uint32_t w = reduced(img.ulWidth, factor), h = reduced(img.ulHeight, factor);
  const bool colour = img.usDepth == 24;
  PIX* pix = newPix(w, h, colour ? 32 : 8, img, factor);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  const int channels = colour ? 3 : 1;
  std::vector<uint32_t> sum(static_cast<size_t>(w) * channels);
  std::vector<uint32_t> count(w);
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(sum.begin(), sum.end(), 0);
    std::fill(count.begin(), count.end(), 0);
    const uint32_t y0 = y * factor, y1 = std::min(img.ulHeight, y0 + factor);
    for (uint32_t sy = y0; sy < y1; ++sy) {
      const uint8_t* src = img.pucData + static_cast<size_t>(sy) * img.ulRowBytes;
      for (uint32_t sx = 0; sx < img.ulWidth; ++sx) {
        const uint32_t x = sx / factor;
        ++count[x];
        if (colour) {
          sum[3 * x] += src[3 * sx];
          sum[3 * x + 1] += src[3 * sx + 1];
          sum[3 * x + 2] += src[3 * sx + 2];
        } else {
          sum[x] += img.usDepth == 8 ? src[sx] : (bitAt(src, sx) ? 0 : 255);
        }
      }
    }
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t n = std::max<uint32_t>(1, count[x]);
      if (colour)
        composeRGBPixel(static_cast<l_int32>(sum[3 * x] / n), static_cast<l_int32>(sum[3 * x + 1] / n),
                        static_cast<l_int32>(sum[3 * x + 2] / n), line + x);
      else
        SET_DATA_BYTE(line, x, sum[x] / n);
    }
  }
  return pix;
}

KRIMG* rotateCrop(const KRIMG& img, double cx, double cy, double angleDeg, uint32_t outW, uint32_t outH) {
  if (!img.pucData || outW == 0 || outH == 0 || outW > kMaxSide || outH > kMaxSide) return nullptr;
  KRIMG* out = newKrimg(outW, outH, img.usDepth, img.ulXRes, img.ulYRes);
  if (!out) return nullptr;
  const double rad = angleDeg * kPi / 180.0;
  const double c = std::cos(rad), s = std::sin(rad);
  const double hw = (outW - 1) / 2.0, hh = (outH - 1) / 2.0;
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const int64_t stepX = std::llround(c * 65536.0), stepY = std::llround(s * 65536.0);
  const int depth = img.usDepth;
  for (uint32_t v = 0; v < outH; ++v) {
    const double dv = v - hh;
    int64_t fx = std::llround((cx - c * hw - s * dv) * 65536.0);
    int64_t fy = std::llround((cy - s * hw + c * dv) * 65536.0);
    uint8_t* dst = out->pucData + static_cast<size_t>(v) * out->ulRowBytes;
    for (uint32_t u = 0; u < outW; ++u, fx += stepX, fy += stepY) {
      if (depth == 1) {
        const int64_t ix = (fx + 32768) >> 16, iy = (fy + 32768) >> 16;
        if (ix >= 0 && iy >= 0 && ix < W && iy < H &&
            bitAt(img.pucData + static_cast<size_t>(iy) * img.ulRowBytes, static_cast<uint32_t>(ix)))
          setBit(dst, u);
        continue;
      }
      const int64_t ix = fx >> 16, iy = fy >> 16;
      if (ix < -1 || iy < -1 || ix >= W || iy >= H) continue;  // stays white
      const uint32_t wx = static_cast<uint32_t>((fx >> 8) & 0xff), wy = static_cast<uint32_t>((fy >> 8) & 0xff);
      const int64_t x0 = std::max<int64_t>(ix, 0), x1 = std::min<int64_t>(ix + 1, W - 1);
      const int64_t y0 = std::max<int64_t>(iy, 0), y1 = std::min<int64_t>(iy + 1, H - 1);
      const uint8_t* r0 = img.pucData + static_cast<size_t>(y0) * img.ulRowBytes;
      const uint8_t* r1 = img.pucData + static_cast<size_t>(y1) * img.ulRowBytes;
      const uint32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy), w10 = (256 - wx) * wy, w11 = wx * wy;
      if (depth == 24) {
        const uint8_t *p00 = r0 + 3 * x0, *p01 = r0 + 3 * x1, *p10 = r1 + 3 * x0, *p11 = r1 + 3 * x1;
        uint8_t* d = dst + 3 * static_cast<size_t>(u);
        for (int k = 0; k < 3; ++k)
          d[k] = static_cast<uint8_t>((p00[k] * w00 + p01[k] * w01 + p10[k] * w10 + p11[k] * w11 + 32768) >> 16);
      } else {
        dst[u] = static_cast<uint8_t>((r0[x0] * w00 + r0[x1] * w01 + r1[x0] * w10 + r1[x1] * w11 + 32768) >> 16);
      }
    }
  }
  return out;
}

KRIMG* quarterTurn(const KRIMG& img, int turns) {
  turns = ((turns % 4) + 4) % 4;
  if (!img.pucData) return nullptr;
  if (turns == 0) return copyKrimg(&img);
  const uint32_t W = img.ulWidth, H = img.ulHeight;
  const bool swap = turns != 2;
  KRIMG* out = newKrimg(swap ? H : W, swap ? W : H, img.usDepth, swap ? img.ulYRes : img.ulXRes,
                        swap ? img.ulXRes : img.ulYRes);
  if (!out) return nullptr;
  const uint32_t OW = out->ulWidth, OH = out->ulHeight;
  const int bpp = img.usDepth == 24 ? 3 : 1;
  constexpr uint32_t kTile = 64;
  // Source pixel of output (x, y).
  auto source = [&](uint32_t x, uint32_t y, uint32_t* sx, uint32_t* sy) {
    if (turns == 1) {
      *sx = y;
      *sy = H - 1 - x;
    } else if (turns == 2) {
      *sx = W - 1 - x;
      *sy = H - 1 - y;
    } else {
      *sx = W - 1 - y;
      *sy = x;
    }
  };
  for (uint32_t ty = 0; ty < OH; ty += kTile)
    for (uint32_t tx = 0; tx < OW; tx += kTile)
      for (uint32_t y = ty; y < std::min(OH, ty + kTile); ++y) {
        uint8_t* dst = out->pucData + static_cast<size_t>(y) * out->ulRowBytes;
        for (uint32_t x = tx; x < std::min(OW, tx + kTile); ++x) {
          uint32_t sx, sy;
          source(x, y, &sx, &sy);
          const uint8_t* src = img.pucData + static_cast<size_t>(sy) * img.ulRowBytes;
          if (img.usDepth == 1) {
            if (bitAt(src, sx)) setBit(dst, x);
          } else {
            std::memcpy(dst + static_cast<size_t>(x) * bpp, src + static_cast<size_t>(sx) * bpp, bpp);
          }
        }
      }
  return out;
}

void applyCurves(KRIMG& img, const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* grey) {
  if (!img.pucData) return;
  if (img.usDepth == 24) {
    if (!red && !green && !blue) return;
    std::array<uint8_t, 256> id{};
    for (int i = 0; i < 256; ++i) id[i] = static_cast<uint8_t>(i);
    const uint8_t* r = red ? red : id.data();
    const uint8_t* g = green ? green : id.data();
    const uint8_t* b = blue ? blue : id.data();
    for (uint32_t y = 0; y < img.ulHeight; ++y) {
      uint8_t* p = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
      for (uint32_t x = 0; x < img.ulWidth; ++x, p += 3) {
        p[0] = r[p[0]];
        p[1] = g[p[1]];
        p[2] = b[p[2]];
      }
    }
  } else if (img.usDepth == 8 && grey) {
    for (uint32_t y = 0; y < img.ulHeight; ++y) {
      uint8_t* p = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
      for (uint32_t x = 0; x < img.ulWidth; ++x) p[x] = grey[p[x]];
    }
  }
}

KRIMG* toGrey(const KRIMG& img, const uint8_t* curve) {
  if (!img.pucData || img.usDepth == 1) return nullptr;
  KRIMG* out = newKrimg(img.ulWidth, img.ulHeight, 8, img.ulXRes, img.ulYRes);
  if (!out) return nullptr;
  for (uint32_t y = 0; y < img.ulHeight; ++y) {
    const uint8_t* src = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
    uint8_t* dst = out->pucData + static_cast<size_t>(y) * out->ulRowBytes;
    for (uint32_t x = 0; x < img.ulWidth; ++x) {
      const int v = img.usDepth == 24 ? lum(src + 3 * static_cast<size_t>(x)) : src[x];
      dst[x] = curve ? curve[v] : static_cast<uint8_t>(v);
    }
  }
  return out;
}

KRIMG* toBinary(const KRIMG& img, int threshold, const uint8_t* curve) {
  if (!img.pucData) return nullptr;
  if (img.usDepth == 1) return copyKrimg(&img);
  KRIMG* out = newKrimg(img.ulWidth, img.ulHeight, 1, img.ulXRes, img.ulYRes);
  if (!out) return nullptr;
  for (uint32_t y = 0; y < img.ulHeight; ++y) {
    const uint8_t* src = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
    uint8_t* dst = out->pucData + static_cast<size_t>(y) * out->ulRowBytes;
    for (uint32_t x = 0; x < img.ulWidth; ++x) {
      int v = img.usDepth == 24 ? lum(src + 3 * static_cast<size_t>(x)) : src[x];
      if (curve) v = curve[v];
      if (v < threshold) setBit(dst, x);
    }
  }
  return out;
}

}  // namespace kr::img::face
