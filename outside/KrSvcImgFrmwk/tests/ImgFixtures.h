// Test pages made by the tests themselves: synthetic images and their JPEGs.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KrImgInternal.h"
#include "KrTestIccProfile.h"

namespace kr::img::test {

// A colour page: a horizontal grey ramp with a black bar every 64 rows and a
// red square at (100, 100) of side 200 (when it fits).
inline KRIMG* makePage(uint32_t w, uint32_t h, uint16_t depth = 24, uint32_t dpi = 300) {
  KRIMG* img = newKrimg(w, h, depth, dpi, dpi);
  if (!img) return nullptr;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = img->pucData + size_t{y} * img->ulRowBytes;
    const bool bar = (y % 64) < 4;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t ramp = static_cast<uint8_t>(255 - (x * 200) / (w ? w : 1));
      const bool square = x >= 100 && x < 300 && y >= 100 && y < 300;
      if (depth == 24) {
        uint8_t* p = row + 3 * x;
        p[0] = bar ? 0 : square ? 220 : ramp;
        p[1] = bar ? 0 : square ? 20 : ramp;
        p[2] = bar ? 0 : square ? 20 : ramp;
      } else if (depth == 8) {
        row[x] = bar ? 0 : square ? 60 : ramp;
      } else if (bar || square) {
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  return img;
}

// JPEG bytes of an image through TurboJPEG directly (not through the framework).
inline std::vector<uint8_t> jpegOf(const KRIMG& img, int quality = 85, int subsamp = TJSAMP_420, int flags = 0) {
  tjhandle h = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const bool grey = img.usDepth == 8;
  tjCompress2(h, img.pucData, static_cast<int>(img.ulWidth), static_cast<int>(img.ulRowBytes),
              static_cast<int>(img.ulHeight), grey ? TJPF_GRAY : TJPF_RGB, &buf, &size, grey ? TJSAMP_GRAY : subsamp,
              quality, flags);
  std::vector<uint8_t> out(buf, buf + size);
  tjFree(buf);
  tjDestroy(h);
  return out;
}

inline std::vector<uint8_t> pageJpeg(uint32_t w, uint32_t h, uint16_t depth = 24, int subsamp = TJSAMP_420,
                                     int flags = 0) {
  KRIMG* img = makePage(w, h, depth);
  std::vector<uint8_t> j = jpegOf(*img, 85, subsamp, flags);
  KrSvcDisposeKRIMG(img);
  return j;
}

// Two faces side by side: the front a page, the back its colour inverse.
inline std::vector<uint8_t> twoFaceJpeg(uint32_t faceW, uint32_t h, int subsamp = TJSAMP_420) {
  KRIMG* front = makePage(faceW, h);
  KRIMG* both = newKrimg(2 * faceW, h, 24, 300, 300);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* d = both->pucData + size_t{y} * both->ulRowBytes;
    const uint8_t* s = front->pucData + size_t{y} * front->ulRowBytes;
    std::memcpy(d, s, front->ulRowBytes);
    for (uint32_t i = 0; i < front->ulRowBytes; ++i) d[front->ulRowBytes + i] = static_cast<uint8_t>(255 - s[i]);
  }
  std::vector<uint8_t> j = jpegOf(*both, 90, subsamp);
  KrSvcDisposeKRIMG(front);
  KrSvcDisposeKRIMG(both);
  return j;
}

inline int pixelAt(const KRIMG& img, uint32_t x, uint32_t y, int channel = 0) {
  if (img.usDepth == 1) return (img.pucData[size_t{y} * img.ulRowBytes + (x >> 3)] & (0x80 >> (x & 7))) ? 1 : 0;
  const uint32_t bpp = img.usDepth / 8;
  return img.pucData[size_t{y} * img.ulRowBytes + size_t{x} * bpp + static_cast<uint32_t>(channel)];
}

// A matrix/TRC RGB profile with sRGB's D50 primaries and the given gamma.
using ::kr::test::iccProfile;

}  // namespace kr::img::test
