// Gamma tables: reading the .gmm files (format in KrImgGammaFormat.h) and
// applying a table to an image.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KrImgGammaFormat.h"
#include "KrImgInternal.h"

namespace {

// Both public readers come here and differ only in wantKind, which is compared with byte 6, so a
// document-mode table given to the normal reader is refused as a bad resource. Once lut itself is
// non-null, *lut is null after every failure.
KrSvcErr readTable(const KrSvcURL* url, GAMMA_LUT** lut, uint8_t wantKind) {
  if (!lut) return kKrSvcErrParam;
  *lut = nullptr;
  if (!url || url->empty()) return kKrSvcErrParam;
  std::FILE* f = std::fopen(url->c_str(), "rb");
  if (!f) return kr::img::statusFromErrno(errno);
  // The spare byte lets one read tell three cases apart: 1040 bytes is right, fewer means a
  // truncated file, and 1041 means the file is longer than the format allows.
  uint8_t file[kr::img::gmm::kFileSize + 1];
  const size_t n = std::fread(file, 1, sizeof file, f);
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) return kKrSvcErrIO;
  if (n < kr::img::gmm::kFileSize) return kKrSvcErrEOF;
  if (n > kr::img::gmm::kFileSize) return kKrSvcErrBadResource;
  const uint32_t stored = uint32_t{file[1036]} | uint32_t{file[1037]} << 8 | uint32_t{file[1038]} << 16 |
                          uint32_t{file[1039]} << 24;
  if (std::memcmp(file, "KRGM", 4) != 0 || (file[4] | file[5] << 8) != kr::img::gmm::kVersion || file[7] != 4 ||
      kr::img::gmm::crc32(file, kr::img::gmm::kCrcOffset) != stored)
    return kKrSvcErrBadResource;
  if (file[6] != wantKind || file[8] >= file[9]) return kKrSvcErrBadResource;
  for (int ch = 0; ch < 4; ++ch) {
    const uint8_t* c = file + 12 + 256 * ch;
    // Equal neighbours pass, so the flat runs at 0 and 255 are allowed. Starting at 1 keeps c[i -
    // 1] inside the same curve.
    for (int i = 1; i < 256; ++i)
      if (c[i] < c[i - 1]) return kKrSvcErrBadResource;
  }
  // Allocated with calloc because KrSvcReleaseGammaLUT hands the table to free.
  auto* t = static_cast<GAMMA_LUT*>(std::calloc(1, sizeof(GAMMA_LUT)));
  if (!t) return kKrSvcErrMemory;
  t->ucKind = file[6];
  t->ucBlackPoint = file[8];
  t->ucWhitePoint = file[9];
  std::memcpy(t->aucRed, file + 12, 256);
  std::memcpy(t->aucGreen, file + 12 + 256, 256);
  std::memcpy(t->aucBlue, file + 12 + 512, 256);
  std::memcpy(t->aucGray, file + 12 + 768, 256);
  *lut = t;
  return kKrSvcNoErr;
}

}  // namespace

KrSvcErr KrSvcReadGammaLUT(const KrSvcURL* url, GAMMA_LUT** lut) { return readTable(url, lut, 0); }

KrSvcErr KrSvcReadGammaLUTForDoc(const KrSvcURL* url, GAMMA_LUT** lut) { return readTable(url, lut, 1); }

void KrSvcReleaseGammaLUT(GAMMA_LUT* lut) { std::free(lut); }

namespace kr::img {

const uint8_t* gammaCurve(const GAMMA_LUT* lut, GammaChannel channel) {
  if (!lut) return nullptr;
  switch (channel) {
    case GammaChannel::Red:
      return lut->aucRed;
    case GammaChannel::Green:
      return lut->aucGreen;
    case GammaChannel::Blue:
      return lut->aucBlue;
    case GammaChannel::Gray:
      return lut->aucGray;
  }
  // Reached only by a value outside the enumeration.
  return nullptr;
}

void applyGamma(PIX* pix, const GAMMA_LUT* lut) {
  // With a colour map the pixel values are palette indices, not levels, so running them through a
  // curve would pick unrelated colours.
  if (!pix || !lut || pixGetColormap(pix)) return;
  const l_int32 d = pixGetDepth(pix);
  const l_int32 w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
  l_uint32* data = pixGetData(pix);
  if (d == 32) {
    for (l_int32 y = 0; y < h; ++y) {
      // wpl counts 32-bit words, which suits the arithmetic on an l_uint32 pointer.
      l_uint32* line = data + static_cast<size_t>(y) * wpl;
      for (l_int32 x = 0; x < w; ++x) {
        const l_uint32 p = line[x];
        // The three colours go through their own curves, while the low byte, which holds no
        // colour, is carried over unchanged.
        line[x] = (l_uint32{lut->aucRed[(p >> L_RED_SHIFT) & 0xFF]} << L_RED_SHIFT) |
                  (l_uint32{lut->aucGreen[(p >> L_GREEN_SHIFT) & 0xFF]} << L_GREEN_SHIFT) |
                  (l_uint32{lut->aucBlue[(p >> L_BLUE_SHIFT) & 0xFF]} << L_BLUE_SHIFT) | (p & 0xFF);
      }
    }
  } else if (d == 8) {
    for (l_int32 y = 0; y < h; ++y) {
      l_uint32* line = data + static_cast<size_t>(y) * wpl;
      for (l_int32 x = 0; x < w; ++x) SET_DATA_BYTE(line, x, lut->aucGray[GET_DATA_BYTE(line, x)]);
    }
  }
}

}  // namespace kr::img
