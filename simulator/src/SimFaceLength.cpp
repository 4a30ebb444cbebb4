// One length for both faces of a sheet (SimFaceLength.h). The scanner reads a sheet's two faces
// over the same travel of the paper, so both faces' images are as long as the
// longer of the two, and the host writes the one length the scanner reports
// (its front's) into both faces' JPEG headers. A face whose page file is
// shorter than the other face's file is sent extended to that length (pages
// made for the window, the carrier sleeve's say, keep the window's), the rows
// below its end showing what lies around the sheet: the median colour of the
// face's outermost rows and columns.
#include <algorithm>
#include <array>

#include "SimFaceLength.h"
#include "SimJpeg.h"
#include "SimScanner.h"

namespace krsim {
namespace {

// The median of each component over the image's border pixels.
std::array<uint8_t, 3> borderColour(const DecodedJpeg& d) {
  std::array<std::vector<uint8_t>, 3> samples;
  const size_t pitch = size_t(d.width) * size_t(d.components);
  auto take = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = d.px.data() + size_t(y) * pitch + size_t(x) * size_t(d.components);
    for (int c = 0; c < d.components; ++c) samples[size_t(c)].push_back(p[c]);
  };
  for (uint32_t x = 0; x < d.width; ++x) {
    take(x, 0);
    take(x, d.height - 1);
  }
  for (uint32_t y = 1; y + 1 < d.height; ++y) {
    take(0, y);
    take(d.width - 1, y);
  }
  std::array<uint8_t, 3> colour{};
  for (int c = 0; c < d.components; ++c) {
    std::vector<uint8_t>& s = samples[size_t(c)];
    std::nth_element(s.begin(), s.begin() + long(s.size() / 2), s.end());
    colour[size_t(c)] = s[s.size() / 2];
  }
  return colour;
}

constexpr int kExtendedQuality = 90;

}  // namespace

std::vector<uint8_t> extendJpegFace(const std::vector<uint8_t>& jpeg, uint32_t height, std::string& error) {
  DecodedJpeg d;
  if (!decodeJpeg(jpeg, d, error)) return {};
  if (height <= d.height || height > 65535) {
    error = "cannot extend a face of " + std::to_string(d.height) + " lines to " + std::to_string(height);
    return {};
  }
  const std::array<uint8_t, 3> colour = borderColour(d);
  const size_t pitch = size_t(d.width) * size_t(d.components);
  d.px.resize(pitch * height);
  for (size_t at = pitch * d.height; at < d.px.size(); at += size_t(d.components))
    std::copy_n(colour.begin(), d.components, d.px.begin() + long(at));
  std::vector<uint8_t> out = encodeJpeg(d.px, d.width, height, d.components, d.chroma, kExtendedQuality, error);
  copyJfifDensity(jpeg, out);
  return out;
}

void SimScanner::evenFaceLengths(std::map<uint8_t, Page>& pages) const {
  if (pages.size() != 2) return;
  Page& a = pages.begin()->second;
  Page& b = std::next(pages.begin())->second;
  if (!a.fromFile || !b.fromFile || a.lines == b.lines) return;
  Page& shorter = a.lines < b.lines ? a : b;
  const uint32_t lines = std::max(a.lines, b.lines);
  std::string error;
  std::vector<uint8_t> extended = extendJpegFace(*shorter.bytes, lines, error);
  if (extended.empty()) return;  // a file that does not decode goes out as it is
  shorter.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(extended));
  shorter.lines = lines;
  shorter.total = shorter.bytes->size();
}

}  // namespace krsim
