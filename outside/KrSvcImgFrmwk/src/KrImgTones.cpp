// The tone map's pixel work (KrImgInternal.h).
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "KrImgInternal.h"

namespace kr::img {
namespace {

// One colour through the colour world, in the colour world's own arithmetic.
inline void mapPixel(const ToneMap& m, const uint8_t* s, uint8_t* d) {
  const double r = m.lin[0][s[0]], g = m.lin[1][s[1]], b = m.lin[2][s[2]];
  for (int c = 0; c < 3; ++c) {
    const double l = m.mat[c][0] * r + m.mat[c][1] * g + m.mat[c][2] * b;
    d[c] = m.out[c][l <= 0 ? 0 : l >= 1 ? kToneSteps : static_cast<int>(l * kToneSteps + 0.5)];
  }
}

void mixPortable(const ToneMap& m, const uint8_t* src, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) mapPixel(m, src + 3 * i, dst + 3 * i);
}

// Mixing maps are memoised: scanned pages hold few distinct colours (paper,
// ink and the steps between them; a page of text a few thousand, a photograph
// about a hundred thousand), so most pixels are answered by a direct-mapped
// table keyed by the colour (65536 entries: a photograph's colours miss a
// smaller one often enough to double the pass). The table holds exact results,
// so the answer is the same whichever way it was found.
constexpr int kCacheBits = 16;

void mixCached(const ToneMap& m, uint64_t* cache, const uint8_t* src, uint8_t* dst, size_t n) {
  if (n == 0) return;
  // Pixels are read four bytes at a time (the next pixel's are read before this
  // one is written, so the byte of the next pixel that the four-byte write
  // covers is written back as it was); the last pixel goes byte by byte.
  auto read3 = [](const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; };
  uint32_t next = read3(src);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t key = next & 0xFFFFFF;
    if (i + 2 < n)
      std::memcpy(&next, src + 3 * (i + 1), 4);
    else if (i + 1 < n)
      next = read3(src + 3 * (i + 1));
    const uint32_t tag = key | 1u << 24;  // never 0, the empty entry
    uint64_t& e = cache[(key * 0x9E3779B1u) >> (32 - kCacheBits)];
    uint32_t v;
    if (__builtin_expect(static_cast<uint32_t>(e >> 32) == tag, 1)) {
      v = static_cast<uint32_t>(e);
    } else {
      const uint8_t in[3] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                             static_cast<uint8_t>(key >> 16)};
      uint8_t d[3];
      mapPixel(m, in, d);
      v = uint32_t{d[0]} | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16;
      e = uint64_t{tag} << 32 | v;
    }
    uint8_t* o = dst + 3 * i;
    if (i + 1 < n) {
      const uint32_t w = v | (next & 0xFF) << 24;
      std::memcpy(o, &w, 4);
    } else {
      o[0] = static_cast<uint8_t>(v);
      o[1] = static_cast<uint8_t>(v >> 8);
      o[2] = static_cast<uint8_t>(v >> 16);
    }
  }
}

// The hits of a step of pixels in SIMD: the keys are spread into 32-bit
// lanes, hashed, their entries gathered and compared; a step with a miss goes to
// the scalar code, which fills the table. Plain loads and stores only (masked
// ones are slow on some processors); a step reads past its pixels, so the loops
// stop short of the end and leave the rest to the scalar code.
__attribute__((target("avx2"))) size_t mixAvx2(const ToneMap& m, uint64_t* cache, const uint8_t* src, uint8_t* dst,
                                               size_t n) {
  const __m256i toLanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                          -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                        10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i hi0 = _mm256_setr_epi32(1, 3, 5, 7, 0, 0, 0, 0), hi1 = _mm256_setr_epi32(0, 0, 0, 0, 1, 3, 5, 7);
  const __m256i lo0 = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0), lo1 = _mm256_setr_epi32(0, 0, 0, 0, 0, 2, 4, 6);
  const __m256i mul = _mm256_set1_epi32(static_cast<int>(0x9E3779B1u)), tagBit = _mm256_set1_epi32(1 << 24);
  const long long* table = reinterpret_cast<const long long*>(cache);
  size_t i = 0;
  for (; i + 11 <= n; i += 8) {
    // Bytes 0..15 and 12..27: pixels 0..3 and 4..7 at the start of each lane.
    const __m256i raw =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 3 * i)), toLanes);
    const __m256i key = _mm256_shuffle_epi8(raw, spread);
    const __m256i h = _mm256_srli_epi32(_mm256_mullo_epi32(key, mul), 32 - kCacheBits);
    const __m256i e0 = _mm256_i32gather_epi64(table, _mm256_castsi256_si128(h), 8);
    const __m256i e1 = _mm256_i32gather_epi64(table, _mm256_extracti128_si256(h, 1), 8);
    const __m256i tags =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(e0, hi0), _mm256_permutevar8x32_epi32(e1, hi1), 0xF0);
    const __m256i hit = _mm256_cmpeq_epi32(tags, _mm256_or_si256(key, tagBit));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(hit)) != 0xFF) {
      mixCached(m, cache, src + 3 * i, dst + 3 * i, 8);
      continue;
    }
    const __m256i vals =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(e0, lo0), _mm256_permutevar8x32_epi32(e1, lo1), 0xF0);
    const __m256i out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(vals, pack), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm256_castsi256_si128(out));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * i + 16), _mm256_extracti128_si256(out, 1));
  }
  return i;
}

// (GCC 12 warns about the undefined vector its AVX-512 intrinsics start from.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t mixAvx512(const ToneMap& m, uint64_t* cache,
                                                                        const uint8_t* src, uint8_t* dst, size_t n) {
  alignas(64) uint8_t spreadIdx[64], packIdx[64];
  for (int k = 0; k < 64; ++k) {
    spreadIdx[k] = static_cast<uint8_t>(k % 4 == 3 ? 0 : (k / 4) * 3 + k % 4);
    packIdx[k] = static_cast<uint8_t>(k < 48 ? (k / 3) * 4 + k % 3 : 0);
  }
  const __m512i spread = _mm512_load_si512(spreadIdx), pack = _mm512_load_si512(packIdx);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i mul = _mm512_set1_epi32(static_cast<int>(0x9E3779B1u)), tagBit = _mm512_set1_epi32(1 << 24);
  const __mmask64 keyBytes = 0x7777777777777777ull;
  size_t i = 0;
  for (; i + 22 <= n; i += 16) {
    const __m512i raw = _mm512_loadu_si512(src + 3 * i);
    const __m512i key = _mm512_maskz_permutexvar_epi8(keyBytes, spread, raw);
    const __m512i h = _mm512_srli_epi32(_mm512_mullo_epi32(key, mul), 32 - kCacheBits);
    const __m512i e0 = _mm512_i32gather_epi64(_mm512_castsi512_si256(h), cache, 8);
    const __m512i e1 = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(h, 1), cache, 8);
    const __m512i tags = _mm512_permutex2var_epi32(e0, odd, e1);
    if (_mm512_cmpeq_epi32_mask(tags, _mm512_or_si512(key, tagBit)) != 0xFFFF) {
      mixCached(m, cache, src + 3 * i, dst + 3 * i, 16);
      continue;
    }
    const __m512i out = _mm512_permutexvar_epi8(pack, _mm512_permutex2var_epi32(e0, even, e1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * i), _mm512_castsi512_si256(out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 32), _mm512_extracti32x4_epi32(out, 2));
  }
  return i;
}
#pragma GCC diagnostic pop

}  // namespace

void ToneMap::map24(const uint8_t* src, uint8_t* dst, size_t n) const {
  if (mixes) {
    if (!cache_) cache_.reset(new (std::nothrow) uint64_t[size_t{1} << kCacheBits]());
    if (!cache_) {
      mixPortable(*this, src, dst, n);
      return;
    }
    const Simd simd = simdLevel();
    const size_t done = simd >= Simd::Avx512 ? mixAvx512(*this, cache_.get(), src, dst, n)
                        : simd >= Simd::Avx2 ? mixAvx2(*this, cache_.get(), src, dst, n)
                                             : 0;
    mixCached(*this, cache_.get(), src + 3 * done, dst + 3 * done, n - done);
    return;
  }
  if (!curves) {
    if (src != dst) std::memcpy(dst, src, 3 * n);
    return;
  }
  for (size_t i = 0; i < 3 * n; i += 3) {
    dst[i] = curve[0][src[i]];
    dst[i + 1] = curve[1][src[i + 1]];
    dst[i + 2] = curve[2][src[i + 2]];
  }
}

void ToneMap::map8(const uint8_t* src, uint8_t* dst, size_t n) const {
  if (!greyCurve) {
    if (src != dst) std::memcpy(dst, src, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) dst[i] = curve[3][src[i]];
}

void ToneMap::apply(KRIMG& img, int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
  if (!img.pucData || !active(img.usDepth)) return;
  x0 = std::clamp<int64_t>(x0, 0, img.ulWidth);
  x1 = std::clamp<int64_t>(x1, 0, img.ulWidth);
  y0 = std::clamp<int64_t>(y0, 0, img.ulHeight);
  y1 = std::clamp<int64_t>(y1, 0, img.ulHeight);
  if (x1 <= x0) return;
  const size_t n = static_cast<size_t>(x1 - x0);
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* row = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
    if (img.usDepth == 24)
      map24(row + 3 * x0, row + 3 * x0, n);
    else
      map8(row + x0, row + x0, n);
  }
}

}  // namespace kr::img
