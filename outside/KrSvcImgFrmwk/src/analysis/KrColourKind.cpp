// Automatic colour mode: colour, grey or black and white from a reduced copy.
#include <algorithm>
#include <array>
#include <vector>

#include "KrAnalysis.h"

namespace kr::img::analysis {
namespace {

constexpr int kChroma = 48;            // max - min of R, G, B that reads as a hue
constexpr double kColourShare = 0.003;
constexpr double kMidtoneShare = 0.03;

// Tones that can be grey content: above solid black, below white.
bool mid(int v) { return v > 40 && v < 216; }
// A pixel lies in a flat area when its four neighbours are close to it; the
// soft edges of text sit between ink and paper and are not flat.
bool close(int a, int b) { return a - b <= 24 && b - a <= 24; }

}  // namespace

ColourResult chooseColourKind(PIX* reduced) {
  ColourResult result;
  if (!reduced) return result;
  const int d = pixGetDepth(reduced);
  if (d != 8 && d != 32) return result;
  const int w = pixGetWidth(reduced), h = pixGetHeight(reduced);
  if (w < 3 || h < 3) return result;
  l_uint32* data = pixGetData(reduced);
  const int wpl = pixGetWpl(reduced);
  // Luminance of the whole copy for the flat mid-tone test.
  std::vector<uint8_t> lum(static_cast<size_t>(w) * h);
  size_t coloured = 0;
  for (int y = 0; y < h; ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    uint8_t* out = lum.data() + static_cast<size_t>(y) * w;
    if (d == 8) {
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const l_uint32 px = line[x];
      const int r = (px >> L_RED_SHIFT) & 0xff, g = (px >> L_GREEN_SHIFT) & 0xff, b = (px >> L_BLUE_SHIFT) & 0xff;
      const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
      if (hi - lo > kChroma && hi > 40) ++coloured;
      out[x] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
    }
  }
  const double total = static_cast<double>(w) * h;
  result.colouredShare = coloured / total;
  // The paper's own tone is not content: when most of the page lies within a
  // few levels of one light tone (tinted or recycled paper), that tone is left
  // out. A dark page has no paper to leave out.
  std::array<size_t, 256> hist{};
  for (uint8_t v : lum) ++hist[v];
  size_t acc = 0;
  int paper = 255;
  for (int v = 0; v < 256; ++v) {
    acc += hist[v];
    if (acc * 10 >= lum.size() * 7) {
      paper = v;
      break;
    }
  }
  size_t atPaper = 0;
  for (int v = std::max(0, paper - 8); v <= std::min(255, paper + 8); ++v) atPaper += hist[v];
  const bool uniformPaper = paper >= 140 && atPaper * 5 >= lum.size() * 3;
  // Mid-tones that lie in a flat area of their own level.
  size_t flatMid = 0;
  for (int y = 1; y < h - 1; ++y) {
    const uint8_t* row = lum.data() + static_cast<size_t>(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      const int v = row[x];
      if (!mid(v) || (uniformPaper && v - paper <= 16 && paper - v <= 16)) continue;
      if (close(row[x - 1], v) && close(row[x + 1], v) && close(row[x - w], v) && close(row[x + w], v)) ++flatMid;
    }
  }
  result.midtoneShare = flatMid / total;
  if (result.colouredShare > kColourShare)
    result.kind = ColourKind::Colour;
  else if (result.midtoneShare > kMidtoneShare)
    result.kind = ColourKind::Grey;
  else
    result.kind = ColourKind::BlackWhite;
  return result;
}

}  // namespace kr::img::analysis
