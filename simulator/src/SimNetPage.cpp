#include "SimNetPage.h"

#include "SimJpeg.h"

#include <algorithm>
#include <cstring>

namespace krsim {

std::vector<uint8_t> netPageSamples(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres, int components) {
  const size_t pitch = size_t(width) * size_t(components);
  std::vector<uint8_t> px(pitch * height, 0xff);
  if (width == 0 || height == 0) return px;
  // Millimetres to pixels at the page's resolutions (150 dpi when none is given).
  const double perMmX = (xres ? xres : 150) / 25.4, perMmY = (yres ? yres : 150) / 25.4;
  auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t value) {
    for (uint32_t y = y0; y < y1 && y < height; ++y)
      if (x0 < x1 && x0 < width)
        std::memset(px.data() + size_t(y) * pitch + size_t(x0) * components, value,
                    size_t(std::min(x1, width) - x0) * components);
  };
  auto mmX = [&](double mm) { return static_cast<uint32_t>(mm * perMmX); };
  auto mmY = [&](double mm) { return static_cast<uint32_t>(mm * perMmY); };
  // A 1 mm border 5 mm inside the edge.
  const uint32_t l = mmX(5), r = width > mmX(5) ? width - mmX(5) : 0;
  const uint32_t t = mmY(5), b = height > mmY(5) ? height - mmY(5) : 0;
  if (l < r && t < b) {
    fill(l, t, r, t + mmY(1), 0x20);
    fill(l, b > mmY(1) ? b - mmY(1) : 0, r, b, 0x20);
    fill(l, t, l + mmX(1), b, 0x20);
    fill(r > mmX(1) ? r - mmX(1) : 0, t, r, b, 0x20);
  }
  // Lines of words: 3 mm tall every 8 mm from 20 mm down, words 6 to 24 mm
  // wide with 3 mm gaps, their widths a fixed sequence.
  static const double kWords[] = {12, 7, 18, 9, 24, 6, 15, 11, 20, 8, 14, 10};
  size_t k = 0;
  for (double y = 20; mmY(y + 3) + mmY(5) < height; y += 8) {
    for (double x = 20; mmX(x) + mmX(20) < width; ++k) {
      const double w = kWords[k % (sizeof kWords / sizeof kWords[0])];
      if (mmX(x + w) + mmX(20) >= width) break;
      fill(mmX(x), mmY(y), mmX(x + w), mmY(y + 3), 0x30);
      x += w + 3;
    }
  }
  return px;
}

std::vector<uint8_t> netPageJpeg(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres, int components,
                                 std::string& error) {
  if (width == 0 || height == 0 || width > 65500 || height > 65500 || (components != 1 && components != 3)) {
    error = "no page of " + std::to_string(width) + "x" + std::to_string(height);
    return {};
  }
  const std::vector<uint8_t> px = netPageSamples(width, height, xres, yres, components);
  std::vector<uint8_t> jpeg = encodeJpeg(px, width, height, components, JpegChroma::Half, 85, error);
  // The encoder writes no resolution; the host sizes the page by it.
  if (!jpeg.empty()) setJfifDensity(jpeg, uint16_t(xres), uint16_t(yres));
  return jpeg;
}

}  // namespace krsim
