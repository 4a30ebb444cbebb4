#include "SimCarrierSheet.h"

#include "SimJpeg.h"


#include <cmath>
#include <cstring>

namespace krsim {

std::vector<uint8_t> carrierSheetSamples(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres,
                                         int components, const CarrierSheetGeometry& g) {
  const size_t pitch = size_t(width) * size_t(components);
  std::vector<uint8_t> px(pitch * height, 0xff);
  if (width == 0 || height == 0 || xres == 0 || yres == 0) return px;
  const double pxPerMmX = xres / 25.4, pxPerMmY = yres / 25.4;
  const double spanStart = width * (1.0 - g.spanFraction) / 2.0, spanEnd = width - spanStart;
  const double period = g.barMm + g.gapMm;
  // Which columns are black: a bar starts at the span's left end, then bars
  // and gaps alternate by their widths in millimetres; only whole bars.
  const double spanMm = (spanEnd - spanStart) / pxPerMmX;
  const double wholeBars = spanMm < g.barMm ? 0 : std::floor((spanMm - g.barMm) / period) + 1;
  std::vector<bool> black(width, false);
  for (uint32_t x = 0; x < width; ++x) {
    const double centre = x + 0.5;
    if (centre < spanStart || centre >= spanEnd) continue;
    const double mm = (centre - spanStart) / pxPerMmX;
    black[x] = std::floor(mm / period) < wholeBars && std::fmod(mm, period) < g.barMm;
  }
  const auto top = static_cast<uint32_t>(std::lround(g.topMm * pxPerMmY));
  const auto bottom = static_cast<uint32_t>(std::lround((g.topMm + g.heightMm) * pxPerMmY));
  for (uint32_t y = top; y < bottom && y < height; ++y) {
    uint8_t* row = px.data() + size_t(y) * pitch;
    for (uint32_t x = 0; x < width; ++x)
      if (black[x]) std::memset(row + size_t(x) * components, 0, size_t(components));
  }
  return px;
}

std::vector<uint8_t> carrierSheetJpeg(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres, int components,
                                      std::string& error) {
  if (width == 0 || height == 0 || width > 65500 || height > 65500 || (components != 1 && components != 3)) {
    error = "no carrier sheet face of " + std::to_string(width) + "x" + std::to_string(height);
    return {};
  }
  const std::vector<uint8_t> px = carrierSheetSamples(width, height, xres, yres, components);
  return encodeJpeg(px, width, height, components, JpegChroma::Full, 90, error);
}

}  // namespace krsim
