// Single-pass pixel work on KRIMG records (see KrFaceRaster.h).
#include "KrFaceRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>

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

namespace {

// Three bytes at p spread into 16-bit lanes of one word (R, G, B).
inline uint64_t lanes(const uint8_t* p) {
  return uint64_t{p[0]} | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 32);
}
constexpr uint64_t kLaneMask = 0x000000ff00ff00ffull;

// Bilinear sample of a 24-bit image at an interior position (all four
// neighbours inside), weights in 1/128: both passes stay within 16-bit lanes.
inline void sample24(const uint8_t* p, size_t stride, uint32_t wx, uint32_t wy, uint8_t* d) {
  const uint64_t ax = 128 - wx, ay = 128 - wy;
  const uint8_t* q = p + stride;
  const uint64_t top = ((lanes(p) * ax + lanes(p + 3) * wx + 0x0000004000400040ull) >> 7) & kLaneMask;
  const uint64_t bottom = ((lanes(q) * ax + lanes(q + 3) * wx + 0x0000004000400040ull) >> 7) & kLaneMask;
  const uint64_t v = ((top * ay + bottom * wy + 0x0000004000400040ull) >> 7) & kLaneMask;
  d[0] = static_cast<uint8_t>(v);
  d[1] = static_cast<uint8_t>(v >> 16);
  d[2] = static_cast<uint8_t>(v >> 32);
}

// Bilinear sample at any position: neighbours outside the image are clamped,
// positions more than one pixel outside stay white.
inline void sampleEdge(const KRIMG& img, int64_t fx, int64_t fy, uint8_t* d, int bpp) {
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const int64_t ix = fx >> 16, iy = fy >> 16;
  if (ix < -1 || iy < -1 || ix >= W || iy >= H) return;
  const uint32_t wx = static_cast<uint32_t>((fx >> 8) & 0xff), wy = static_cast<uint32_t>((fy >> 8) & 0xff);
  const int64_t x0 = std::max<int64_t>(ix, 0), x1 = std::min<int64_t>(ix + 1, W - 1);
  const int64_t y0 = std::max<int64_t>(iy, 0), y1 = std::min<int64_t>(iy + 1, H - 1);
  const uint8_t* r0 = img.pucData + static_cast<size_t>(y0) * img.ulRowBytes;
  const uint8_t* r1 = img.pucData + static_cast<size_t>(y1) * img.ulRowBytes;
  const uint32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy), w10 = (256 - wx) * wy, w11 = wx * wy;
  for (int k = 0; k < bpp; ++k)
    d[k] = static_cast<uint8_t>((r0[x0 * bpp + k] * w00 + r0[x1 * bpp + k] * w01 + r1[x0 * bpp + k] * w10 +
                                 r1[x1 * bpp + k] * w11 + 32768) >>
                                16);
}

// One output row of a 24-bit rotation with SSSE3: the two neighbours of each
// source row are interleaved per channel and blended with pmaddubsw (weights
// in 1/64), the two rows with pmaddwd. Positions whose 2 x 2 neighbourhood (and
// the 8-byte loads) are not inside the image go to the portable sampler.
__attribute__((target("ssse3"))) void rotateRow24Ssse3(const KRIMG& img, int64_t fx, int64_t fy, int64_t stepX,
                                                      int64_t stepY, uint32_t outW, uint8_t* dst) {
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const uint8_t* const src = img.pucData;
  const size_t stride = img.ulRowBytes;
  const __m128i order = _mm_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 8, 11, 9, 12, 10, 13, -1, -1);
  const __m128i pairRows = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, -1, -1, -1, -1);
  for (uint32_t u = 0; u < outW; ++u, fx += stepX, fy += stepY) {
    const int64_t ix = fx >> 16, iy = fy >> 16;
    uint8_t* d = dst + 3 * static_cast<size_t>(u);
    // Signed bounds: on an image one or two pixels wide or high no position is
    // interior, and all of them go to the portable sampler.
    if (ix < 0 || iy < 0 || ix > W - 3 || iy > H - 3) {
      sampleEdge(img, fx, fy, d, 3);
      continue;
    }
    const int wx = static_cast<int>((fx >> 10) & 0x3f), wy = static_cast<int>((fy >> 10) & 0x3f);
    const uint8_t* p = src + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix) * 3;
    const __m128i rows = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
    const __m128i wxs = _mm_set1_epi16(static_cast<int16_t>((64 - wx) | (wx << 8)));
    const __m128i h = _mm_maddubs_epi16(_mm_shuffle_epi8(rows, order), wxs);  // r g b . | r g b . (16-bit)
    const __m128i wys = _mm_set1_epi32((64 - wy) | (wy << 16));
    const __m128i v = _mm_madd_epi16(_mm_shuffle_epi8(h, pairRows), wys);    // r g b (32-bit, x 4096)
    const __m128i r = _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(2048)), 12);
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r, r), r)));
    if (u + 1 < outW) {
      std::memcpy(d, &packed, 4);  // the fourth byte is the next pixel's, written next
    } else {
      d[0] = static_cast<uint8_t>(packed);
      d[1] = static_cast<uint8_t>(packed >> 8);
      d[2] = static_cast<uint8_t>(packed >> 16);
    }
  }
}

bool haveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

}  // namespace

KRIMG* rotateCrop(const KRIMG& img, double cx, double cy, double angleDeg, uint32_t outW, uint32_t outH) {
  if (!img.pucData || outW == 0 || outH == 0 || outW > kMaxSide || outH > kMaxSide) return nullptr;
  KRIMG* out = newKrimg(outW, outH, img.usDepth, img.ulXRes, img.ulYRes);
  if (!out) return nullptr;
  const double rad = angleDeg * kPi / 180.0;
  const double c = std::cos(rad), s = std::sin(rad);
  const double hw = (outW - 1) / 2.0, hh = (outH - 1) / 2.0;
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const int depth = img.usDepth;
  const int bpp = depth == 24 ? 3 : 1;
  const uint8_t* const src = img.pucData;
  const size_t stride = img.ulRowBytes;

  // No rotation and whole-pixel offsets: a plain cut.
  const double x0 = cx - hw, y0 = cy - hh;
  if (angleDeg == 0 && x0 == std::floor(x0) && y0 == std::floor(y0) && depth != 1) {
    const int64_t left = static_cast<int64_t>(x0), top = static_cast<int64_t>(y0);
    const int64_t from = std::max<int64_t>(0, left), to = std::min<int64_t>(W, left + outW);
    for (uint32_t v = 0; v < outH; ++v) {
      const int64_t sy = top + v;
      if (sy < 0 || sy >= H || to <= from) continue;
      std::memcpy(out->pucData + static_cast<size_t>(v) * out->ulRowBytes + (from - left) * bpp,
                  src + static_cast<size_t>(sy) * stride + from * bpp, static_cast<size_t>(to - from) * bpp);
    }
    return out;
  }

  const int64_t stepX = std::llround(c * 65536.0), stepY = std::llround(s * 65536.0);
  for (uint32_t v = 0; v < outH; ++v) {
    const double dv = v - hh;
    int64_t fx = std::llround((cx - c * hw - s * dv) * 65536.0);
    int64_t fy = std::llround((cy - s * hw + c * dv) * 65536.0);
    uint8_t* const dst = out->pucData + static_cast<size_t>(v) * out->ulRowBytes;
    if (depth == 24 && haveSsse3()) {
      rotateRow24Ssse3(img, fx, fy, stepX, stepY, outW, dst);
      continue;
    }
    for (uint32_t u = 0; u < outW; ++u, fx += stepX, fy += stepY) {
      if (depth == 1) {
        const int64_t ix = (fx + 32768) >> 16, iy = (fy + 32768) >> 16;
        if (ix >= 0 && iy >= 0 && ix < W && iy < H && bitAt(src + static_cast<size_t>(iy) * stride, static_cast<uint32_t>(ix)))
          setBit(dst, u);
        continue;
      }
      const int64_t ix = fx >> 16, iy = fy >> 16;
      if (static_cast<uint64_t>(ix) < static_cast<uint64_t>(W - 1) && static_cast<uint64_t>(iy) < static_cast<uint64_t>(H - 1)) {
        const uint32_t wx = static_cast<uint32_t>((fx >> 9) & 0x7f), wy = static_cast<uint32_t>((fy >> 9) & 0x7f);
        const uint8_t* p = src + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix) * bpp;
        if (depth == 24) {
          sample24(p, stride, wx, wy, dst + 3 * static_cast<size_t>(u));
        } else {
          const uint32_t top = p[0] * (128 - wx) + p[1] * wx, bottom = p[stride] * (128 - wx) + p[stride + 1] * wx;
          dst[u] = static_cast<uint8_t>((top * (128 - wy) + bottom * wy + 8192) >> 14);
        }
      } else {
        sampleEdge(img, fx, fy, dst + static_cast<size_t>(u) * bpp, bpp);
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
