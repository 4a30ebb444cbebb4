// Automatic colour mode: colour, grey or black and white from a reduced copy.
#include <algorithm>
#include <vector>

#include "KrAnalysis.h"

namespace kr::img::analysis {
namespace {

constexpr int kChroma = 48;            // max - min of R, G, B that reads as a hue
constexpr double kColourShare = 0.003;
constexpr double kMidtoneShare = 0.03;

bool mid(int v) { return v > 64 && v < 200; }
bool nearMid(int v) { return v > 48 && v < 216; }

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
  // Mid-tones that lie in a flat mid-tone area; the soft edges of text have a
  // dark or a white neighbour and do not count.
  size_t flatMid = 0;
  for (int y = 1; y < h - 1; ++y) {
    const uint8_t* row = lum.data() + static_cast<size_t>(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      if (!mid(row[x])) continue;
      if (nearMid(row[x - 1]) && nearMid(row[x + 1]) && nearMid(row[x - w]) && nearMid(row[x + w])) ++flatMid;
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
