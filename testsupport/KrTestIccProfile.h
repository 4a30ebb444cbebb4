// A small matrix/TRC RGB colour profile made by the tests themselves: sRGB's
// primaries adapted to D50 and one gamma curve per channel. Header-only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace kr::test {

// Header (128 bytes), a tag table of six tags, then the tags: the three
// colorant columns and three gamma curves. Device class and version are left 0.
inline std::string iccProfile(double gamma) {
  std::string p(128, '\0');
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  std::memcpy(&p[16], "RGB XYZ ", 8);
  std::memcpy(&p[36], "acsp", 4);
  const char* tags[6] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
  const double xyz[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
  std::string table(4 + 6 * 12, '\0'), data;
  put32(table, 0, 6);
  const size_t base = 128 + table.size();
  for (size_t i = 0; i < 6; ++i) {
    std::string t;
    if (i < 3) {
      t = std::string("XYZ \0\0\0\0", 8) + std::string(12, '\0');
      for (size_t k = 0; k < 3; ++k) put32(t, 8 + 4 * k, static_cast<uint32_t>(std::lround(xyz[i][k] * 65536)));
    } else {
      t = std::string("curv\0\0\0\0\0\0\0\1\0\0", 14);
      const uint16_t g = static_cast<uint16_t>(std::lround(gamma * 256));
      t[12] = static_cast<char>(g >> 8);
      t[13] = static_cast<char>(g);
      t += std::string(2, '\0');
    }
    std::memcpy(&table[4 + 12 * i], tags[i], 4);
    put32(table, 4 + 12 * i + 4, static_cast<uint32_t>(base + data.size()));
    put32(table, 4 + 12 * i + 8, static_cast<uint32_t>(t.size()));
    data += t;
  }
  p += table + data;
  put32(p, 0, static_cast<uint32_t>(p.size()));
  return p;
}

}  // namespace kr::test
