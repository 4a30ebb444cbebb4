// The rotating crop (KrFaceRaster.h): one bilinear pass from the scan to the
// upright sheet.
//
// Positions step along each output row in 16.16 fixed point. An interior
// position (its 2 x 2 neighbours inside the image) is blended in 1/64 steps:
// each row pair horizontally (t, b, at most 255 * 64), then vertically as
//   v = t + (((b - t) * (wy << 9) + 2^14) >> 15),  result (v + 32) >> 6,
// which is what the SIMD multiply-high-round instruction computes, so that the
// AVX2 paths (ten colour or sixteen grey pixels a step), the SSSE3 path (a
// colour pixel a step) and the portable path give the same bytes. Other positions take their neighbours
// clamped to the image, and positions more than a pixel outside are white.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KrFaceRaster.h"

namespace kr::img::face {
namespace {

constexpr double kPi = 3.14159265358979323846;

inline bool bitAt(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void setBit(uint8_t* row, uint32_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }

inline int blend(int t, int b, int wy) { return (t + (((b - t) * (wy << 9) + 16384) >> 15) + 32) >> 6; }

// An interior position: p is the top-left neighbour.
inline void interior(const uint8_t* p, size_t stride, int bpp, int wx, int wy, uint8_t* d) {
  const uint8_t* q = p + stride;
  for (int k = 0; k < bpp; ++k) {
    const int t = p[k] * (64 - wx) + p[k + bpp] * wx;
    const int b = q[k] * (64 - wx) + q[k + bpp] * wx;
    d[k] = static_cast<uint8_t>(blend(t, b, wy));
  }
}

// Any other position: neighbours clamped to the image; white more than a pixel out.
inline void edge(const KRIMG& img, int64_t fx, int64_t fy, uint8_t* d, int bpp) {
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const int64_t ix = fx >> 16, iy = fy >> 16;
  if (ix < -1 || iy < -1 || ix >= W || iy >= H) {
    std::memset(d, 0xFF, static_cast<size_t>(bpp));
    return;
  }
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

inline void pixel(const KRIMG& img, int64_t fx, int64_t fy, int bpp, uint8_t* d) {
  const int64_t ix = fx >> 16, iy = fy >> 16;
  if (ix >= 0 && iy >= 0 && ix <= int64_t{img.ulWidth} - 2 && iy <= int64_t{img.ulHeight} - 2)
    interior(img.pucData + static_cast<size_t>(iy) * img.ulRowBytes + static_cast<size_t>(ix) * bpp, img.ulRowBytes,
             bpp, static_cast<int>((fx >> 10) & 63), static_cast<int>((fy >> 10) & 63), d);
  else
    edge(img, fx, fy, d, bpp);
}

void rowPortable(const KRIMG& img, int64_t fx, int64_t fy, int64_t stepX, int64_t stepY, uint32_t outW, int bpp,
                 uint8_t* dst) {
  for (uint32_t u = 0; u < outW; ++u, fx += stepX, fy += stepY) pixel(img, fx, fy, bpp, dst + static_cast<size_t>(u) * bpp);
}

// A pixel a step: the 2 x 2 neighbours' channels are paired per row and blended
// with pmaddubsw, the rows with pmulhrsw. Positions whose 8-byte loads would
// leave the image go to the portable code.
__attribute__((target("ssse3"))) void row24Ssse3(const KRIMG& img, int64_t fx, int64_t fy, int64_t stepX,
                                                 int64_t stepY, uint32_t outW, uint8_t* dst) {
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const uint8_t* const src = img.pucData;
  const size_t stride = img.ulRowBytes;
  const __m128i order = _mm_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 8, 11, 9, 12, 10, 13, -1, -1);
  const __m128i round = _mm_set1_epi16(32);
  for (uint32_t u = 0; u < outW; ++u, fx += stepX, fy += stepY) {
    const int64_t ix = fx >> 16, iy = fy >> 16;
    uint8_t* d = dst + 3 * static_cast<size_t>(u);
    if (ix < 0 || iy < 0 || ix > W - 3 || iy > H - 2) {
      pixel(img, fx, fy, 3, d);
      continue;
    }
    const int wx = static_cast<int>((fx >> 10) & 63), wy = static_cast<int>((fy >> 10) & 63);
    const uint8_t* p = src + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix) * 3;
    const __m128i rows = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
    const __m128i h = _mm_maddubs_epi16(_mm_shuffle_epi8(rows, order),
                                        _mm_set1_epi16(static_cast<int16_t>((64 - wx) | (wx << 8))));
    const __m128i t = h, b = _mm_srli_si128(h, 8);
    const __m128i wys = _mm_set1_epi16(static_cast<int16_t>(wy << 9));
    const __m128i v = _mm_add_epi16(t, _mm_mulhrs_epi16(_mm_sub_epi16(b, t), wys));
    const __m128i r = _mm_srli_epi16(_mm_add_epi16(v, round), 6);
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
    d[0] = static_cast<uint8_t>(packed);
    d[1] = static_cast<uint8_t>(packed >> 8);
    d[2] = static_cast<uint8_t>(packed >> 16);
  }
}

// Ten pixels (30 bytes) a step along the row. Where the ten positions advance
// a whole pixel each (no rotation, or one small enough that the rare step where
// they do not goes to the portable code), the four neighbours of every output
// byte are plain loads at byte offsets 0 and 3 of the two rows; the pixels of a
// step that have crossed into the next rows (up or down, at most kMaxCrossings
// of them: skews up to 17 degrees) take those rows' bytes by blend. The weights of each byte's pixel come from the fractions of its
// position, kept in 16-bit lanes in the byte order that unpacklo/unpackhi give
// (bytes 0-7 and 16-23, then 8-15 and 24-31). The rows a few output rows ahead
// are prefetched: the source is read along a slanting band that the hardware
// does not foresee.
constexpr int64_t kMaxCrossings = 3;

struct Avx2Tables {
  alignas(32) int16_t pixLo[16];
  alignas(32) int16_t pixHi[16];
  alignas(32) uint8_t later[10][32];  // bytes of the pixels from j on (24-bit)
  alignas(16) uint8_t later8[16][16];  // the same for 8-bit pixels
  alignas(32) int16_t pix8[16];        // the pixel of each 16-bit lane of an 8-bit step
  Avx2Tables() {
    for (int i = 0; i < 16; ++i) {
      const int lo = i < 8 ? i : i + 8;
      pixLo[i] = static_cast<int16_t>(std::min(9, lo / 3));
      pixHi[i] = static_cast<int16_t>(std::min(9, (lo + 8) / 3));
      pix8[i] = static_cast<int16_t>(i);
    }
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 32; ++k) later[j][k] = k / 3 >= j ? 0xFF : 0;
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 16; ++k) later8[j][k] = k >= j ? 0xFF : 0;
  }
};
const Avx2Tables& avx2Tables() {
  static const Avx2Tables t;
  return t;
}

__attribute__((target("avx2"))) void row24Avx2(const KRIMG& img, int64_t fx, int64_t fy, int64_t stepX,
                                               int64_t stepY, uint32_t outW, uint8_t* dst) {
  constexpr size_t kAheadRows = 8, kAheadBytes = 512;
  const Avx2Tables& t = avx2Tables();
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const size_t stride = img.ulRowBytes;
  const __m256i pixLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pixLo));
  const __m256i pixHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pixHi));
  // Fractions of the positions relative to the step's first (mod 2^16): y
  // advances stepY, x one pixel less than stepX per pixel.
  const __m256i sy = _mm256_set1_epi16(static_cast<int16_t>(stepY & 0xFFFF));
  const __m256i sx = _mm256_set1_epi16(static_cast<int16_t>((stepX - 65536) & 0xFFFF));
  const __m256i fyLo = _mm256_mullo_epi16(pixLo, sy), fyHi = _mm256_mullo_epi16(pixHi, sy);
  const __m256i fxLo = _mm256_mullo_epi16(pixLo, sx), fxHi = _mm256_mullo_epi16(pixHi, sx);
  const __m256i k255 = _mm256_set1_epi16(255), k64 = _mm256_set1_epi16(64), round = _mm256_set1_epi16(32);
  const __m256i top7 = _mm256_set1_epi16(static_cast<int16_t>(0xFE00));
  uint32_t u = 0;
  for (; u + 10 <= outW; u += 10, fx += 10 * stepX, fy += 10 * stepY) {
    const int64_t fx9 = fx + 9 * stepX, fy9 = fy + 9 * stepY;
    const int64_t ix0 = fx >> 16, ix9 = fx9 >> 16, iyA = fy >> 16, iyB = fy9 >> 16;
    // 32-byte loads from pixel ix0 + 1 reach 3 bytes past pixel ix0 + 10.
    if (ix9 - ix0 != 9 || ix0 < 0 || ix0 + 11 > W - 1 || std::min(iyA, iyB) < 0 || std::max(iyA, iyB) > H - 2 ||
        iyA - iyB > kMaxCrossings || iyB - iyA > kMaxCrossings) {
      rowPortable(img, fx, fy, stepX, stepY, 10, 3, dst + 3 * static_cast<size_t>(u));
      continue;
    }
    const __m256i gy = _mm256_set1_epi16(static_cast<int16_t>(fy & 0xFFFF));
    const __m256i gx = _mm256_set1_epi16(static_cast<int16_t>(fx & 0xFFFF));
    const __m256i wxLo = _mm256_srli_epi16(_mm256_add_epi16(fxLo, gx), 10);
    const __m256i wxHi = _mm256_srli_epi16(_mm256_add_epi16(fxHi, gx), 10);
    // Weight pairs (64 - wx, wx) as the bytes of a 16-bit lane, and wy << 9.
    const __m256i pairLo = _mm256_add_epi16(_mm256_mullo_epi16(wxLo, k255), k64);
    const __m256i pairHi = _mm256_add_epi16(_mm256_mullo_epi16(wxHi, k255), k64);
    const __m256i wyLo = _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(fyLo, gy), 1), top7);
    const __m256i wyHi = _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(fyHi, gy), 1), top7);
    const uint8_t* a = img.pucData + static_cast<size_t>(iyA) * stride + static_cast<size_t>(ix0) * 3;
    if (static_cast<size_t>(iyA) + kAheadRows < static_cast<size_t>(H))
      _mm_prefetch(reinterpret_cast<const char*>(a + kAheadRows * stride + kAheadBytes), _MM_HINT_T0);
    __m256i tl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    __m256i tr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 3));
    __m256i bl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + stride));
    __m256i br = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + stride + 3));
    // Each row the step crosses into, from its first pixel on.
    for (int j = 1, row = static_cast<int>(iyA); row != iyB;) {
      while (j < 10 && ((fy + j * stepY) >> 16) == row) ++j;
      row = static_cast<int>((fy + j * stepY) >> 16);
      const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.later[j]));
      const uint8_t* b = a + (row - iyA) * static_cast<ptrdiff_t>(stride);
      tl = _mm256_blendv_epi8(tl, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), m);
      tr = _mm256_blendv_epi8(tr, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 3)), m);
      bl = _mm256_blendv_epi8(bl, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + stride)), m);
      br = _mm256_blendv_epi8(br, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + stride + 3)), m);
    }
    const __m256i tLo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(tl, tr), pairLo);
    const __m256i tHi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(tl, tr), pairHi);
    const __m256i bLo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(bl, br), pairLo);
    const __m256i bHi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(bl, br), pairHi);
    const __m256i vLo = _mm256_add_epi16(tLo, _mm256_mulhrs_epi16(_mm256_sub_epi16(bLo, tLo), wyLo));
    const __m256i vHi = _mm256_add_epi16(tHi, _mm256_mulhrs_epi16(_mm256_sub_epi16(bHi, tHi), wyHi));
    const __m256i out = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(vLo, round), 6),
                                            _mm256_srli_epi16(_mm256_add_epi16(vHi, round), 6));
    // 32 bytes: the two beyond the step are the next pixel's, written again by
    // the next step; at the row's end only the step's own 30.
    uint8_t* d = dst + 3 * static_cast<size_t>(u);
    _mm_prefetch(reinterpret_cast<const char*>(d + kAheadBytes), _MM_HINT_T0);
    if (u + 11 <= outW) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    } else {
      alignas(32) uint8_t last[32];
      _mm256_store_si256(reinterpret_cast<__m256i*>(last), out);
      std::memcpy(d, last, 30);
    }
  }
  rowPortable(img, fx, fy, stepX, stepY, outW - u, 3, dst + 3 * static_cast<size_t>(u));
}

// The left and right neighbours of sixteen pixels, byte by byte in 16-bit lanes
// (pixels 0-7 in the low half, 8-15 in the high one).
__attribute__((target("avx2"))) inline __m256i pairs(__m128i left, __m128i right) {
  return _mm256_set_m128i(_mm_unpackhi_epi8(left, right), _mm_unpacklo_epi8(left, right));
}
inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Sixteen 8-bit pixels a step, as the 24-bit steps above: the left and right
// neighbours are loads at byte offsets 0 and 1 of the rows, paired byte by byte
// with their weights; the pixels past a row crossing take that row's bytes.
__attribute__((target("avx2"))) void row8Avx2(const KRIMG& img, int64_t fx, int64_t fy, int64_t stepX, int64_t stepY,
                                              uint32_t outW, uint8_t* dst) {
  constexpr size_t kAheadRows = 8, kAheadBytes = 256;
  const Avx2Tables& t = avx2Tables();
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const size_t stride = img.ulRowBytes;
  const __m256i pix = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pix8));
  const __m256i fyStep = _mm256_mullo_epi16(pix, _mm256_set1_epi16(static_cast<int16_t>(stepY & 0xFFFF)));
  const __m256i fxStep = _mm256_mullo_epi16(pix, _mm256_set1_epi16(static_cast<int16_t>((stepX - 65536) & 0xFFFF)));
  const __m256i k255 = _mm256_set1_epi16(255), k64 = _mm256_set1_epi16(64), round = _mm256_set1_epi16(32);
  const __m256i top7 = _mm256_set1_epi16(static_cast<int16_t>(0xFE00));
  uint32_t u = 0;
  for (; u + 16 <= outW; u += 16, fx += 16 * stepX, fy += 16 * stepY) {
    const int64_t fx15 = fx + 15 * stepX, fy15 = fy + 15 * stepY;
    const int64_t ix0 = fx >> 16, ix15 = fx15 >> 16, iyA = fy >> 16, iyB = fy15 >> 16;
    // 16-byte loads from pixel ix0 + 1 reach pixel ix0 + 16.
    if (ix15 - ix0 != 15 || ix0 < 0 || ix0 + 16 > W - 1 || std::min(iyA, iyB) < 0 || std::max(iyA, iyB) > H - 2 ||
        iyA - iyB > kMaxCrossings || iyB - iyA > kMaxCrossings) {
      rowPortable(img, fx, fy, stepX, stepY, 16, 1, dst + u);
      continue;
    }
    const __m256i wx = _mm256_srli_epi16(_mm256_add_epi16(fxStep, _mm256_set1_epi16(static_cast<int16_t>(fx & 0xFFFF))), 10);
    const __m256i pair = _mm256_add_epi16(_mm256_mullo_epi16(wx, k255), k64);
    const __m256i wy = _mm256_and_si256(
        _mm256_srli_epi16(_mm256_add_epi16(fyStep, _mm256_set1_epi16(static_cast<int16_t>(fy & 0xFFFF))), 1), top7);
    const uint8_t* a = img.pucData + static_cast<size_t>(iyA) * stride + static_cast<size_t>(ix0);
    if (static_cast<size_t>(iyA) + kAheadRows < static_cast<size_t>(H))
      _mm_prefetch(reinterpret_cast<const char*>(a + kAheadRows * stride + kAheadBytes), _MM_HINT_T0);
    __m128i tl = load(a), tr = load(a + 1), bl = load(a + stride), br = load(a + stride + 1);
    for (int j = 1, row = static_cast<int>(iyA); row != iyB;) {
      while (j < 16 && ((fy + j * stepY) >> 16) == row) ++j;
      row = static_cast<int>((fy + j * stepY) >> 16);
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(t.later8[j]));
      const uint8_t* b = a + (row - iyA) * static_cast<ptrdiff_t>(stride);
      tl = _mm_blendv_epi8(tl, load(b), m);
      tr = _mm_blendv_epi8(tr, load(b + 1), m);
      bl = _mm_blendv_epi8(bl, load(b + stride), m);
      br = _mm_blendv_epi8(br, load(b + stride + 1), m);
    }
    const __m256i top = _mm256_maddubs_epi16(pairs(tl, tr), pair);
    const __m256i bottom = _mm256_maddubs_epi16(pairs(bl, br), pair);
    const __m256i v = _mm256_add_epi16(top, _mm256_mulhrs_epi16(_mm256_sub_epi16(bottom, top), wy));
    const __m256i r = _mm256_srli_epi16(_mm256_add_epi16(v, round), 6);
    const __m128i out = _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + u), out);
  }
  rowPortable(img, fx, fy, stepX, stepY, outW - u, 1, dst + u);
}

bool haveSsse3() { return simdLevel() >= Simd::Ssse3; }
bool haveAvx2() { return simdLevel() >= Simd::Avx2; }

struct Frame {
  double c, s, hw, hh;
};
Frame frameOf(double angleDeg, uint32_t outW, uint32_t outH) {
  const double rad = angleDeg * kPi / 180.0;
  return Frame{std::cos(rad), std::sin(rad), (outW - 1) / 2.0, (outH - 1) / 2.0};
}

}  // namespace

KRIMG rotateCropShape(const KRIMG& img, uint32_t outW, uint32_t outH) {
  KRIMG shape{};
  shape.ulWidth = outW;
  shape.ulHeight = outH;
  shape.usDepth = img.usDepth;
  shape.ulXRes = img.ulXRes;
  shape.ulYRes = img.ulYRes;
  return shape;
}

KRIMG* rotateCrop(const KRIMG& img, double cx, double cy, double angleDeg, uint32_t outW, uint32_t outH,
                  RowSampler* grey, RowSampler* colour) {
  auto sample = [grey, colour](uint32_t v, const uint8_t* row) {
    if (grey) grey->add(v, row);
    if (colour) colour->add(v, row);
  };
  if (!img.pucData || outW == 0 || outH == 0 || outW > kMaxSide || outH > kMaxSide) return nullptr;
  const int depth = img.usDepth;
  // 1-bit rows are set bit by bit into cleared rows; the others write every byte.
  KRIMG* out = depth == 1 ? newKrimg(outW, outH, 1, img.ulXRes, img.ulYRes)
                          : newKrimgUnfilled(outW, outH, img.usDepth, img.ulXRes, img.ulYRes);
  if (!out) return nullptr;
  const Frame f = frameOf(angleDeg, outW, outH);
  const int64_t W = img.ulWidth, H = img.ulHeight;
  const int bpp = depth == 24 ? 3 : 1;
  const uint8_t* const src = img.pucData;
  const size_t stride = img.ulRowBytes;

  // No rotation and whole-pixel offsets: a plain cut.
  const double x0 = cx - f.hw, y0 = cy - f.hh;
  if (angleDeg == 0 && x0 == std::floor(x0) && y0 == std::floor(y0) && depth != 1) {
    const int64_t left = static_cast<int64_t>(x0), top = static_cast<int64_t>(y0);
    const int64_t from = std::clamp<int64_t>(left, 0, W), to = std::clamp<int64_t>(left + outW, 0, W);
    const size_t rowBytes = static_cast<size_t>(outW) * bpp;
    for (uint32_t v = 0; v < outH; ++v) {
      uint8_t* d = out->pucData + static_cast<size_t>(v) * out->ulRowBytes;
      const int64_t sy = top + v;
      if (sy < 0 || sy >= H || to <= from) {
        std::memset(d, 0xFF, rowBytes);
        sample(v, d);
        continue;
      }
      const size_t a = static_cast<size_t>(from - left) * bpp, n = static_cast<size_t>(to - from) * bpp;
      std::memset(d, 0xFF, a);
      std::memcpy(d + a, src + static_cast<size_t>(sy) * stride + from * bpp, n);
      std::memset(d + a + n, 0xFF, rowBytes - a - n);
      sample(v, d);
    }
    return out;
  }

  const int64_t stepX = std::llround(f.c * 65536.0), stepY = std::llround(f.s * 65536.0);
  // The steps of ten (24-bit) or sixteen (8-bit) pixels cross at most
  // kMaxCrossings rows.
  const bool avx2 = depth == 24 && haveAvx2() && stepX > 0 && std::llabs(stepY) * 9 < kMaxCrossings * 65536;
  const bool avx2Grey = depth == 8 && haveAvx2() && stepX > 0 && std::llabs(stepY) * 15 < kMaxCrossings * 65536;
  const bool ssse3 = depth == 24 && haveSsse3();
  for (uint32_t v = 0; v < outH; ++v) {
    const double dv = v - f.hh;
    int64_t fx = std::llround((cx - f.c * f.hw - f.s * dv) * 65536.0);
    int64_t fy = std::llround((cy - f.s * f.hw + f.c * dv) * 65536.0);
    uint8_t* const dst = out->pucData + static_cast<size_t>(v) * out->ulRowBytes;
    if (avx2) {
      row24Avx2(img, fx, fy, stepX, stepY, outW, dst);
    } else if (avx2Grey) {
      row8Avx2(img, fx, fy, stepX, stepY, outW, dst);
    } else if (ssse3) {
      row24Ssse3(img, fx, fy, stepX, stepY, outW, dst);
    } else if (depth == 1) {
      for (uint32_t u = 0; u < outW; ++u, fx += stepX, fy += stepY) {
        const int64_t ix = (fx + 32768) >> 16, iy = (fy + 32768) >> 16;
        if (ix >= 0 && iy >= 0 && ix < W && iy < H && bitAt(src + static_cast<size_t>(iy) * stride, static_cast<uint32_t>(ix)))
          setBit(dst, u);
      }
    } else {
      rowPortable(img, fx, fy, stepX, stepY, outW, bpp, dst);
    }
    sample(v, dst);
  }
  return out;
}

}  // namespace kr::img::face
