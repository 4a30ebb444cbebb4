// Single-pass pixel work on KRIMG records (see KrFaceRaster.h); the rotating
// crop is in KrFaceResample.cpp.
#include "KrFaceRaster.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kr::img::face {
namespace {

inline int lum(const uint8_t* p) { return (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8; }

// A 32-bit Leptonica pixel (Leptonica's composeRGBPixel, inline).
inline l_uint32 rgbPixel(uint32_t r, uint32_t g, uint32_t b) {
  return r << L_RED_SHIFT | g << L_GREEN_SHIFT | b << L_BLUE_SHIFT;
}

inline bool bitAt(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void setBit(uint8_t* row, uint32_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }

uint32_t reduced(uint32_t n, int factor) { return (n + static_cast<uint32_t>(factor) - 1) / static_cast<uint32_t>(factor); }

PIX* newPix(uint32_t w, uint32_t h, int depth, const KRIMG& img, int factor) {
  PIX* pix = pixCreateNoInit(static_cast<l_int32>(w), static_cast<l_int32>(h), depth);
  if (pix) pixSetResolution(pix, static_cast<l_int32>(img.ulXRes / factor), static_cast<l_int32>(img.ulYRes / factor));
  return pix;
}

bool haveSsse3() { return simdLevel() >= Simd::Ssse3; }
bool haveVbmi() { return simdLevel() >= Simd::Avx512; }

// ---- Row kernels -----------------------------------------------------------

// Asks for the cache lines of a row about to be read. The passes over a page
// read rows the hardware prefetcher does not foresee (every other or fourth
// row of a reduced copy) or foresees too late, and wait on memory otherwise.
inline void prefetchRow(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i += 64) _mm_prefetch(reinterpret_cast<const char*>(p + i), _MM_HINT_T0);
}

// The 8-bit row `grey` into a PIX line, whose bytes lie big-endian in 32-bit
// words; the spare bytes of the last word are cleared.
void toPixLine(const uint8_t* grey, uint32_t n, l_uint32* line, int wpl) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t w;
    std::memcpy(&w, grey + i, 4);
    line[i / 4] = __builtin_bswap32(w);
  }
  if (i < n) {
    l_uint32 w = 0;
    for (uint32_t k = 0; i + k < n; ++k) w |= l_uint32{grey[i + k]} << (24 - 8 * k);
    line[i / 4] = w;
    i += 4;
  }
  for (uint32_t k = i / 4; k < static_cast<uint32_t>(wpl); ++k) line[k] = 0;
}

// Luminance of every other pixel of an RGB row: n samples, 8 a step from the
// 48 bytes of 16 pixels, gathered straight into 16-bit lanes.
__attribute__((target("ssse3"))) size_t lumEvenSsse3(const uint8_t* s, uint8_t* d, size_t n) {
  const __m128i ra = _mm_setr_epi8(0, -1, 6, -1, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, -1, 8, -1, 14, -1, -1, -1, -1, -1);
  const __m128i rc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, -1, 10, -1);
  const __m128i ga = _mm_setr_epi8(1, -1, 7, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i gb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 3, -1, 9, -1, 15, -1, -1, -1, -1, -1);
  const __m128i gc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, -1, 11, -1);
  const __m128i ba = _mm_setr_epi8(2, -1, 8, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i bb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, -1, 10, -1, -1, -1, -1, -1, -1, -1);
  const __m128i bc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 6, -1, 12, -1);
  const __m128i kr = _mm_set1_epi16(77), kg = _mm_set1_epi16(150), kb = _mm_set1_epi16(29);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8_t* p = s + 6 * i;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i r =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ra), _mm_shuffle_epi8(b, rb)), _mm_shuffle_epi8(c, rc));
    const __m128i g =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ga), _mm_shuffle_epi8(b, gb)), _mm_shuffle_epi8(c, gc));
    const __m128i bl =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ba), _mm_shuffle_epi8(b, bb)), _mm_shuffle_epi8(c, bc));
    const __m128i l = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, kr), _mm_mullo_epi16(g, kg)), _mm_mullo_epi16(bl, kb)), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(l, l));
  }
  return i;
}

// Luminance of n RGB pixels, 16 a step: the channels are gathered with pshufb
// and weighted in 16-bit lanes (77 + 150 + 29 = 256 keeps every sum in range).
__attribute__((target("ssse3"))) size_t lumRowSsse3(const uint8_t* s, uint8_t* d, size_t n) {
  const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  const __m128i kr = _mm_set1_epi16(77), kg = _mm_set1_epi16(150), kb = _mm_set1_epi16(29), zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm_prefetch(reinterpret_cast<const char*>(s + 3 * i + 1024), _MM_HINT_T0);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i + 32));
    const __m128i r =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(b, r1)), _mm_shuffle_epi8(c, r2));
    const __m128i g =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(b, g1)), _mm_shuffle_epi8(c, g2));
    const __m128i bl =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)), _mm_shuffle_epi8(c, b2));
    auto half = [&](__m128i rr, __m128i gg, __m128i bb) {
      return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(rr, kr), _mm_mullo_epi16(gg, kg)),
                                          _mm_mullo_epi16(bb, kb)),
                            8);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(bl, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(bl, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
  return i;
}

void lumRow(const uint8_t* s, uint8_t* d, size_t n) {
  size_t i = haveSsse3() ? lumRowSsse3(s, d, n) : 0;
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(lum(s + 3 * i));
}

// Bytes through a 256-entry table, 64 a step: vpermi2b looks up the lower and
// the upper half of the table, the top bit of each byte chooses.
// (GCC 12 warns about the undefined vector its AVX-512 intrinsics start from.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t lookupVbmi(const uint8_t* table, const uint8_t* s,
                                                                         uint8_t* d, size_t n) {
  const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    const __m512i lo = _mm512_permutex2var_epi8(t0, v, t1), hi = _mm512_permutex2var_epi8(t2, v, t3);
    _mm512_storeu_si512(d + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi));
  }
  return i;
}
#pragma GCC diagnostic pop

void lookup(const uint8_t* table, const uint8_t* s, uint8_t* d, size_t n) {
  size_t i = haveVbmi() ? lookupVbmi(table, s, d, n) : 0;
  for (; i < n; ++i) d[i] = table[s[i]];
}

struct BitOrder {
  uint8_t reversed[256];
  alignas(16) uint16_t white[256][8];  // the 8 pixels of a 1-bit byte: 255 white, 0 black
  BitOrder() {
    for (int v = 0; v < 256; ++v) {
      uint8_t r = 0;
      for (int b = 0; b < 8; ++b) {
        if (v & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
        white[v][b] = (v >> (7 - b)) & 1 ? 0 : 255;
      }
      reversed[v] = r;
    }
  }
};
const BitOrder& bitOrder() {
  static const BitOrder t;
  return t;
}

// Black (1) where v < limit, for n 8-bit values, into a 1-bit row (bit 7 first).
void thresholdRow(const uint8_t* v, size_t n, int limit, uint8_t* bits) {
  const BitOrder& order = bitOrder();
  size_t i = 0;
  if (limit >= 1 && limit <= 255) {
    const __m128i top = _mm_set1_epi8(static_cast<char>(limit - 1));
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
      const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, top), x));
      bits[i / 8] = order.reversed[m & 0xFF];
      bits[i / 8 + 1] = order.reversed[(m >> 8) & 0xFF];
    }
  }
  for (; i < n; i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8 && i + k < n; ++k)
      if (v[i + k] < limit) b |= static_cast<uint8_t>(0x80 >> k);
    bits[i / 8] = b;
  }
}

// The curve's first level at or above `threshold` when the curve never falls
// (then "curve[v] < threshold" is "v < limit"); -1 for a curve that falls.
int monotoneLimit(const uint8_t* curve, int threshold) {
  if (!curve) return std::clamp(threshold, 0, 256);
  for (int v = 1; v < 256; ++v)
    if (curve[v] < curve[v - 1]) return -1;
  for (int v = 0; v < 256; ++v)
    if (curve[v] >= threshold) return v;
  return 256;
}

}  // namespace

int reductionFor(uint32_t dpi, uint32_t targetDpi) {
  if (dpi == 0 || targetDpi == 0) return 2;
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(dpi) / targetDpi)));
}

RowSampler::RowSampler(const KRIMG& shape, int factor, bool colour)
    : factor_(factor), depth_(shape.usDepth), colour_(colour && shape.usDepth == 24) {
  if (factor < 1 || shape.ulWidth == 0 || shape.ulHeight == 0) return;
  const uint32_t w = reduced(shape.ulWidth, factor), h = reduced(shape.ulHeight, factor);
  pix_ = newPix(w, h, colour_ ? 32 : 8, shape, factor);
  try {
    grey_.resize(w + 8);
  } catch (...) {
    pixDestroy(&pix_);
  }
}

RowSampler::~RowSampler() { pixDestroy(&pix_); }

void RowSampler::add(uint32_t y, const uint8_t* src) {
  if (!pix_ || y % factor_ != 0) return;
  const uint32_t w = static_cast<uint32_t>(pixGetWidth(pix_));
  const int wpl = pixGetWpl(pix_);
  l_uint32* line = pixGetData(pix_) + static_cast<size_t>(y / factor_) * wpl;
  const size_t f3 = 3 * static_cast<size_t>(factor_);
  if (colour_) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = src + f3 * x;
      line[x] = rgbPixel(p[0], p[1], p[2]);
    }
    return;
  }
  uint8_t* grey = grey_.data();
  if (depth_ == 24) {
    // lumEvenSsse3 reads 48 bytes a step: it leaves the last sample to the loop.
    size_t x = factor_ == 2 && haveSsse3() ? lumEvenSsse3(src, grey, w - 1) : 0;
    for (; x < w; ++x) grey[x] = static_cast<uint8_t>(lum(src + f3 * x));
  } else if (depth_ == 8) {
    for (uint32_t x = 0; x < w; ++x) grey[x] = src[static_cast<size_t>(x) * factor_];
  } else {
    for (uint32_t x = 0; x < w; ++x) grey[x] = bitAt(src, x * factor_) ? 0 : 255;
  }
  toPixLine(grey, w, line, wpl);
}

PIX* RowSampler::release() {
  PIX* p = pix_;
  pix_ = nullptr;
  return p;
}

void prefetchRows(const KRIMG& img, uint32_t from, int a, int b) {
  for (uint32_t y = from; y < img.ulHeight; ++y) {
    if (y % a != 0 && y % b != 0) continue;
    prefetchRow(img.pucData + static_cast<size_t>(y) * img.ulRowBytes,
                img.ulWidth * (img.usDepth == 24 ? 3u : 1u));
    return;
  }
}

PIX* sampledGrey(KRIMG& img, int factor, const ToneMap* tones) {
  if (factor < 1 || !img.pucData) return nullptr;
  RowSampler sampler(img, factor);
  if (!sampler.ok()) return nullptr;
  if (tones && !tones->active(img.usDepth)) tones = nullptr;
  // With tones, every row is mapped and the sampled ones are read while they
  // are in the cache; without, only the sampled rows are read.
  const size_t stride = img.ulRowBytes, bytes = img.ulWidth * (img.usDepth == 24 ? 3u : 1u);
  const uint32_t step = tones ? 1 : static_cast<uint32_t>(factor);
  for (uint32_t y = 0; y < img.ulHeight; y += step) {
    uint8_t* row = img.pucData + static_cast<size_t>(y) * stride;
    if (y + step < img.ulHeight) prefetchRow(row + step * stride, bytes);
    if (tones) tones->apply(img, 0, y, img.ulWidth, y + 1);
    sampler.add(y, row);
  }
  return sampler.release();
}

PIX* sampledGrey(const KRIMG& img, int factor) { return sampledGrey(const_cast<KRIMG&>(img), factor, nullptr); }

PIX* sampledColour(const KRIMG& img, int factor, int turns) {
  turns = ((turns % 4) + 4) % 4;
  if (factor < 1 || !img.pucData) return nullptr;
  const uint32_t W = img.ulWidth, H = img.ulHeight;
  const bool swap = turns % 2 == 1;
  const uint32_t tw = swap ? H : W, th = swap ? W : H;  // the turned image
  const uint32_t w = reduced(tw, factor), h = reduced(th, factor);
  const bool colour = img.usDepth == 24;
  PIX* pix = newPix(w, h, colour ? 32 : 8, img, factor);
  if (!pix) return nullptr;
  if (swap) pixSetResolution(pix, static_cast<l_int32>(img.ulYRes / factor), static_cast<l_int32>(img.ulXRes / factor));
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  const ptrdiff_t stride = static_cast<ptrdiff_t>(img.ulRowBytes);
  const ptrdiff_t bpp = colour ? 3 : 1;
  // Sample (x, y) of the turned image is source pixel (sx, sy): turns 1:
  // (Y, H-1-X); 2: (W-1-X, H-1-Y); 3: (W-1-Y, X), with X = x f, Y = y f. Along a
  // row of samples the source moves by `step` bytes.
  const ptrdiff_t f = factor;
  std::vector<uint8_t> grey(w + 8);
  for (uint32_t y = 0; y < h; ++y) {
    const ptrdiff_t Y = static_cast<ptrdiff_t>(y) * f;
    ptrdiff_t sx = 0, sy = 0, step = 0;
    if (turns == 0) {
      sx = 0, sy = Y, step = f * bpp;
    } else if (turns == 1) {
      sx = Y, sy = H - 1, step = -f * stride;
    } else if (turns == 2) {
      sx = W - 1, sy = H - 1 - Y, step = -f * bpp;
    } else {
      sx = W - 1 - Y, sy = 0, step = f * stride;
    }
    const uint8_t* p = img.pucData + sy * stride + sx * bpp;
    // The next row of samples along a source row; along a column, a few samples ahead.
    const ptrdiff_t next = turns == 0 ? Y + f : H - 1 - Y - f;
    if (turns % 2 == 0 && next >= 0 && next < static_cast<ptrdiff_t>(H))
      prefetchRow(img.pucData + next * stride, img.ulRowBytes);
    const uint32_t ahead = turns % 2 ? 8 : 0;
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    if (colour) {
      for (uint32_t x = 0; x < w; ++x, p += step) {
        if (x + ahead < w && ahead) _mm_prefetch(reinterpret_cast<const char*>(p + ahead * step), _MM_HINT_T0);
        line[x] = rgbPixel(p[0], p[1], p[2]);
      }
    } else if (img.usDepth == 8) {
      for (uint32_t x = 0; x < w; ++x, p += step) grey[x] = *p;
      toPixLine(grey.data(), w, line, wpl);
    } else {
      for (uint32_t x = 0; x < w; ++x) {
        const ptrdiff_t X = static_cast<ptrdiff_t>(x) * f;
        const ptrdiff_t bx = turns == 0 ? X : turns == 1 ? Y : turns == 2 ? W - 1 - X : W - 1 - Y;
        const ptrdiff_t by = turns == 0 ? Y : turns == 1 ? H - 1 - X : turns == 2 ? H - 1 - Y : X;
        grey[x] = bitAt(img.pucData + by * stride, static_cast<uint32_t>(bx)) ? 0 : 255;
      }
      toPixLine(grey.data(), w, line, wpl);
    }
  }
  return pix;
}

PIX* averagedCopy(const KRIMG& img, int factor) {
  if (factor < 1 || factor > 256 || !img.pucData) return nullptr;
  const uint32_t W = img.ulWidth, H = img.ulHeight;
  const uint32_t w = reduced(W, factor), h = reduced(H, factor);
  const bool colour = img.usDepth == 24;
  PIX* pix = newPix(w, h, colour ? 32 : 8, img, factor);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  const size_t channels = colour ? 3 : 1, n = static_cast<size_t>(W) * channels;
  // Column sums of each band of `factor` rows (at most 256 * 255: 16 bits),
  // then the sums of `factor` columns. A 1-bit row adds 255 for each white pixel.
  std::vector<uint16_t> acc(n + 16);
  const BitOrder& order = bitOrder();
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const uint32_t y0 = y * factor, y1 = std::min(H, y0 + factor);
    for (uint32_t sy = y0; sy < y1; ++sy) {
      const uint8_t* src = img.pucData + static_cast<size_t>(sy) * img.ulRowBytes;
      const __m128i zero = _mm_setzero_si128();
      if (img.usDepth == 1) {
        for (uint32_t x = 0; x < W; x += 8) {
          __m128i* a = reinterpret_cast<__m128i*>(acc.data() + x);
          const __m128i add = _mm_load_si128(reinterpret_cast<const __m128i*>(order.white[src[x >> 3]]));
          _mm_storeu_si128(a, _mm_add_epi16(_mm_loadu_si128(a), add));
        }
        continue;
      }
      size_t i = 0;
      for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i* a = reinterpret_cast<__m128i*>(acc.data() + i);
        _mm_storeu_si128(a, _mm_add_epi16(_mm_loadu_si128(a), _mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(a + 1, _mm_add_epi16(_mm_loadu_si128(a + 1), _mm_unpackhi_epi8(v, zero)));
      }
      for (; i < n; ++i) acc[i] = static_cast<uint16_t>(acc[i] + src[i]);
    }
    const uint32_t rows = y1 - y0;
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    // A block's sum (at most count * 255) divided by its pixel count as a
    // multiplication by the rounded-up reciprocal, which is exact while
    // count * count * 255 < 2^32 (blocks up to 64 x 64); larger ones divide.
    struct Divide {
      uint32_t count;
      uint64_t m;
      explicit Divide(uint32_t c) : count(c), m(c <= 4096 ? ((uint64_t{1} << 32) + c - 1) / c : 0) {}
      uint32_t operator()(uint32_t sum) const {
        return m ? static_cast<uint32_t>((sum * m) >> 32) : sum / count;
      }
    };
    const Divide whole(rows * static_cast<uint32_t>(factor));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t x0 = x * factor, x1 = std::min(W, x0 + factor);
      const Divide mean = x1 - x0 == static_cast<uint32_t>(factor) ? whole : Divide(rows * (x1 - x0));
      if (colour) {
        uint32_t r = 0, g = 0, b = 0;
        for (uint32_t sx = x0; sx < x1; ++sx) {
          r += acc[3 * sx];
          g += acc[3 * sx + 1];
          b += acc[3 * sx + 2];
        }
        line[x] = rgbPixel(mean(r), mean(g), mean(b));
      } else {
        uint32_t sum = 0;
        for (uint32_t sx = x0; sx < x1; ++sx) sum += acc[sx];
        SET_DATA_BYTE(line, x, mean(sum));
      }
    }
    if (!colour)
      for (uint32_t x = w; x < static_cast<uint32_t>(wpl) * 4; ++x) SET_DATA_BYTE(line, x, 0);
  }
  return pix;
}

namespace {

// Columns c0 .. c0 + 7 of a 1-bit row, the first in bit 7; columns outside
// 0 .. width-1 read as white.
inline uint8_t window8(const uint8_t* row, uint32_t width, int64_t c0) {
  uint32_t bits = 0;
  for (int64_t b = c0 >> 3; b <= (c0 + 7) >> 3; ++b)
    bits = bits << 8 | (b >= 0 && b < static_cast<int64_t>((width + 7) / 8) ? row[b] : 0u);
  // bits holds the two bytes around the window (or one when it is aligned).
  const int shift = (c0 & 7) == 0 ? 0 : 8 - static_cast<int>(c0 & 7);
  uint8_t w = static_cast<uint8_t>(bits >> shift);
  if (c0 + 8 > width) w &= static_cast<uint8_t>(0xFF00 >> std::min<int64_t>(8, std::max<int64_t>(0, width - c0)));
  return w;
}

// Transposes an 8 x 8 bit block: byte k of `rows` is row k (its bit 7 column
// 0); byte j of the result is column j (row 0 in bit 7).
inline uint64_t transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}

// Quarter turns of a 1-bit image in 8 x 8 blocks (out is cleared, OW x OH).
void quarterTurnBits(const KRIMG& img, int turns, KRIMG& out) {
  const uint32_t W = img.ulWidth, H = img.ulHeight, OW = out.ulWidth, OH = out.ulHeight;
  const BitOrder& order = bitOrder();
  auto row = [&](int64_t y) { return img.pucData + static_cast<size_t>(y) * img.ulRowBytes; };
  if (turns == 2) {
    // Output row y is source row H-1-y read backwards.
    for (uint32_t y = 0; y < OH; ++y) {
      const uint8_t* s = row(H - 1 - y);
      uint8_t* d = out.pucData + static_cast<size_t>(y) * out.ulRowBytes;
      for (uint32_t bx = 0; bx < out.ulRowBytes; ++bx)
        d[bx] = order.reversed[window8(s, W, static_cast<int64_t>(W) - 8 - 8 * static_cast<int64_t>(bx))];
    }
    return;
  }
  // Turn 1: output (x, y) is source (y, H-1-x); turn 3: source (W-1-y, x).
  // A block of output rows y0..y0+7 and columns 8 bx..8 bx+7 gathers one byte
  // of eight source rows and transposes it.
  for (uint32_t y0 = 0; y0 < OH; y0 += 8) {
    for (uint32_t bx = 0; bx < out.ulRowBytes; ++bx) {
      uint64_t block = 0;
      for (int k = 0; k < 8; ++k) {
        const int64_t x = 8 * static_cast<int64_t>(bx) + k;
        uint8_t b = 0;
        if (x < OW) {
          if (turns == 1)
            b = window8(row(H - 1 - x), W, y0);
          else
            b = order.reversed[window8(row(x), W, static_cast<int64_t>(W) - 8 - y0)];
        }
        block = block << 8 | b;
      }
      block = transpose8(block);
      for (uint32_t j = 0; j < 8 && y0 + j < OH; ++j)
        out.pucData[static_cast<size_t>(y0 + j) * out.ulRowBytes + bx] = static_cast<uint8_t>(block >> (56 - 8 * j));
    }
  }
}

}  // namespace

KRIMG* quarterTurn(const KRIMG& img, int turns) {
  turns = ((turns % 4) + 4) % 4;
  if (!img.pucData) return nullptr;
  if (turns == 0) return copyKrimg(&img);
  const uint32_t W = img.ulWidth, H = img.ulHeight;
  const bool swap = turns != 2;
  const uint32_t OW = swap ? H : W, OH = swap ? W : H;
  // Every byte of every row is written.
  KRIMG* out = newKrimgUnfilled(OW, OH, img.usDepth, swap ? img.ulYRes : img.ulXRes, swap ? img.ulXRes : img.ulYRes);
  if (!out) return nullptr;
  if (img.usDepth == 1) {
    quarterTurnBits(img, turns, *out);
    return out;
  }
  const size_t bpp = img.usDepth == 24 ? 3 : 1;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(img.ulRowBytes);
  // Output (x, y) comes from source (sx, sy): turns 1: (y, H-1-x); 2: (W-1-x,
  // H-1-y); 3: (W-1-y, x). Along an output row the source moves by `step`
  // pixels: up a column (1), left along a row (2), down a column (3).
  constexpr uint32_t kTile = 64;
  for (uint32_t ty = 0; ty < OH; ty += kTile)
    for (uint32_t tx = 0; tx < OW; tx += kTile) {
      const uint32_t yEnd = std::min(OH, ty + kTile), xEnd = std::min(OW, tx + kTile);
      for (uint32_t y = ty; y < yEnd; ++y) {
        uint8_t* dst = out->pucData + static_cast<size_t>(y) * out->ulRowBytes;
        uint32_t sx0, sy0;
        ptrdiff_t rowStep, colStep;  // source moves per output pixel: rows, pixels
        if (turns == 1) {
          sx0 = y, sy0 = H - 1 - tx, rowStep = -1, colStep = 0;
        } else if (turns == 2) {
          sx0 = W - 1 - tx, sy0 = H - 1 - y, rowStep = 0, colStep = -1;
        } else {
          sx0 = W - 1 - y, sy0 = tx, rowStep = 1, colStep = 0;
        }
        const uint8_t* s = img.pucData + static_cast<ptrdiff_t>(sy0) * stride + static_cast<ptrdiff_t>(sx0 * bpp);
        const ptrdiff_t step = rowStep * stride + colStep * static_cast<ptrdiff_t>(bpp);
        uint8_t* d = dst + static_cast<size_t>(tx) * bpp;
        if (bpp == 1) {
          for (uint32_t x = tx; x < xEnd; ++x, s += step) *d++ = *s;
        } else {
          for (uint32_t x = tx; x < xEnd; ++x, s += step, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
          }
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
    const bool same = r == g && g == b;
    for (uint32_t y = 0; y < img.ulHeight; ++y) {
      uint8_t* p = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
      if (same) {
        lookup(r, p, p, 3 * static_cast<size_t>(img.ulWidth));
        continue;
      }
      for (uint32_t x = 0; x < img.ulWidth; ++x, p += 3) {
        p[0] = r[p[0]];
        p[1] = g[p[1]];
        p[2] = b[p[2]];
      }
    }
  } else if (img.usDepth == 8 && grey) {
    for (uint32_t y = 0; y < img.ulHeight; ++y) {
      uint8_t* p = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
      lookup(grey, p, p, img.ulWidth);
    }
  }
}

KRIMG* toGrey(const KRIMG& img, const uint8_t* curve) {
  if (!img.pucData || img.usDepth == 1) return nullptr;
  KRIMG* out = newKrimgUnfilled(img.ulWidth, img.ulHeight, 8, img.ulXRes, img.ulYRes);
  if (!out) return nullptr;
  for (uint32_t y = 0; y < img.ulHeight; ++y) {
    const uint8_t* src = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
    uint8_t* dst = out->pucData + static_cast<size_t>(y) * out->ulRowBytes;
    if (img.usDepth == 24)
      lumRow(src, dst, img.ulWidth);
    else
      std::memcpy(dst, src, img.ulWidth);
    if (curve) lookup(curve, dst, dst, img.ulWidth);
  }
  return out;
}

KRIMG* toBinary(const KRIMG& img, int threshold, const uint8_t* curve) {
  if (!img.pucData) return nullptr;
  if (img.usDepth == 1) return copyKrimg(&img);
  KRIMG* out = newKrimgUnfilled(img.ulWidth, img.ulHeight, 1, img.ulXRes, img.ulYRes);
  if (!out) return nullptr;
  const int limit = monotoneLimit(curve, threshold);
  std::vector<uint8_t> grey(img.ulWidth);
  for (uint32_t y = 0; y < img.ulHeight; ++y) {
    const uint8_t* src = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
    uint8_t* dst = out->pucData + static_cast<size_t>(y) * out->ulRowBytes;
    const uint8_t* g = src;
    if (img.usDepth == 24) {
      lumRow(src, grey.data(), img.ulWidth);
      g = grey.data();
    }
    if (limit >= 0) {
      thresholdRow(g, img.ulWidth, limit, dst);
      continue;
    }
    // A curve that falls somewhere: through the curve pixel by pixel.
    std::memset(dst, 0, out->ulRowBytes);
    for (uint32_t x = 0; x < img.ulWidth; ++x)
      if (curve[g[x]] < threshold) setBit(dst, x);
  }
  return out;
}

}  // namespace kr::img::face
