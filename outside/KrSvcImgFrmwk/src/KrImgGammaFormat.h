// The gamma-table file (.gmm), shared by the reader and the build-time tool
// that writes the shipped tables.
//
// Layout, 1040 bytes, integers little-endian:
//   0  char[4]   "KRGM"
//   4  u16       format version, 1
//   6  u8        kind: 0 normal, 1 document mode
//   7  u8        curve count, 4 (red, green, blue, grey, in that order)
//   8  u8        black point: input level mapped to 0
//   9  u8        white point: input level mapped to 255 (above the black point)
//  10  u16       reserved, 0
//  12  u8[4][256] the curves: output level for each input level, non-decreasing
// 1036 u32       CRC-32 (IEEE) of bytes 0..1035
//
// The shipped tables come from one curve shape: levels below the black point
// go to 0, above the white point to 255, and in between
//   out = 255 * ((in - black) / (white - black)) ^ (1 / gamma), rounded.
// Document-mode tables stretch harder, so that paper goes white and print dark.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kr::img::gmm {

constexpr size_t kFileSize = 1040;
constexpr size_t kCrcOffset = 1036;
constexpr uint16_t kVersion = 1;

struct Curve {
  uint8_t black;
  uint8_t white;
  double gamma;
};

inline uint32_t crc32(const void* data, size_t size) {
  static uint32_t table[256];
  static const bool ready = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  uint32_t c = 0xFFFFFFFFu;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline void buildCurve(const Curve& c, uint8_t out[256]) {
  for (int in = 0; in < 256; ++in) {
    if (in <= c.black) {
      out[in] = 0;
    } else if (in >= c.white) {
      out[in] = 255;
    } else {
      const double t = static_cast<double>(in - c.black) / (c.white - c.black);
      out[in] = static_cast<uint8_t>(std::lround(255.0 * std::pow(t, 1.0 / c.gamma)));
    }
  }
}

// The file bytes of a table with one curve for all four channels.
inline void encode(uint8_t kind, const Curve& c, uint8_t file[kFileSize]) {
  std::memset(file, 0, kFileSize);
  std::memcpy(file, "KRGM", 4);
  file[4] = static_cast<uint8_t>(kVersion);
  file[5] = static_cast<uint8_t>(kVersion >> 8);
  file[6] = kind;
  file[7] = 4;
  file[8] = c.black;
  file[9] = c.white;
  for (int ch = 0; ch < 4; ++ch) buildCurve(c, file + 12 + 256 * ch);
  const uint32_t crc = crc32(file, kCrcOffset);
  for (int i = 0; i < 4; ++i) file[kCrcOffset + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// The shipped tables.
struct Shipped {
  const char* name;
  uint8_t kind;
  Curve curve;
};
constexpr Shipped kShipped[] = {
    // Documents: paper from level 208 up is white, midtones lifted a little.
    {"Docmode.gmm", 1, {16, 208, 1.20}},
    // Carrier sheet, normal mode: the sleeve's haze taken off gently.
    {"CSNmlMode.gmm", 0, {20, 235, 1.10}},
    // Carrier sheet, document mode: the sleeve dims the paper, so stretch harder.
    {"CSDocMode.gmm", 1, {28, 200, 1.25}},
    // Business cards: light card stock, fine print kept.
    {"Bizmode.gmm", 0, {12, 230, 1.15}},
};

}  // namespace kr::img::gmm
