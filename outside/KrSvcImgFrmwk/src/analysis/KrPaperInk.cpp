// Paper and ink levels of a grey copy, and the thresholds derived from them.
#include <algorithm>
#include <array>

#include "KrAnalysis.h"

namespace kr::img::analysis {
namespace {

// Histogram of an 8-bit PIX inside a box, every other pixel of every other row.
std::array<uint32_t, 256> histogram(PIX* grey, BOX* box, uint32_t* count) {
  std::array<uint32_t, 256> hist{};
  *count = 0;
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (box) {
    l_int32 bx, by, bw, bh;
    boxGetGeometry(box, &bx, &by, &bw, &bh);
    // A box reaching past the image is cut to it. One lying wholly outside leaves an empty range,
    // so the count stays 0 and the callers return their fallback levels.
    x0 = std::clamp(bx, 0, w);
    y0 = std::clamp(by, 0, h);
    x1 = std::clamp(bx + bw, 0, w);
    y1 = std::clamp(by + bh, 0, h);
  }
  l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  for (int y = y0; y < y1; y += 2) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = x0; x < x1; x += 2) ++hist[GET_DATA_BYTE(line, x)];
  }
  for (uint32_t v : hist) *count += v;
  return hist;
}

int percentile(const std::array<uint32_t, 256>& hist, uint32_t count, double share) {
  const double want = count * share;
  double acc = 0;
  for (int v = 0; v < 256; ++v) {
    acc += hist[v];
    // Requiring acc > 0 keeps an empty histogram from answering 0; it falls through to 255.
    if (acc >= want && acc > 0) return v;
  }
  return 255;
}

}  // namespace

int paperLevel(PIX* grey, BOX* box) {
  if (!grey || pixGetDepth(grey) != 8) return 255;
  uint32_t n = 0;
  const auto hist = histogram(grey, box, &n);
  // The 70th percentile stays on the paper's level as long as darker content covers less than
  // about 30 % of the samples.
  return n ? percentile(hist, n, 0.70) : 255;
}

GreyLevels greyLevels(PIX* grey, BOX* box) {
  GreyLevels levels;
  if (!grey || pixGetDepth(grey) != 8) return levels;
  uint32_t n = 0;
  const auto hist = histogram(grey, box, &n);
  if (!n) return levels;
  levels.paper = percentile(hist, n, 0.70);
  levels.low = percentile(hist, n, 0.05);
  levels.high = percentile(hist, n, 0.95);
  return levels;
}

// The 30 % margin takes over from the fixed 60 above paper 200: paper 240 gives 168, paper 150
// gives 90, and paper 70 stops at the floor of 24.
int inkThreshold(int paper) { return std::max(24, paper - std::max(60, paper * 3 / 10)); }

int monoThreshold(PIX* grey, uint8_t monoLevel) {
  // Level 0 asks for a threshold derived from the image.
  if (monoLevel >= 1) return monoLevel;
  if (!grey || pixGetDepth(grey) != 8) return 128;
  uint32_t n = 0;
  const auto hist = histogram(grey, nullptr, &n);
  if (!n) return 128;
  const int paper = percentile(hist, n, 0.70);
  // Ink: the median of what is clearly darker than the paper.
  const int limit = inkThreshold(paper);
  uint32_t inkCount = 0;
  for (int v = 0; v < limit; ++v) inkCount += hist[v];
  int ink = 0;
  if (inkCount) {
    uint32_t acc = 0;
    for (int v = 0; v < limit; ++v) {
      acc += hist[v];
      if (acc * 2 >= inkCount) {
        ink = v;
        break;
      }
    }
  }
  // Paper 240 with ink 40 gives 140; with no ink found, ink stays 0 and the result is 120.
  return std::clamp((paper + ink) / 2, 1, 254);
}

std::array<uint8_t, 256> bleedThroughCurve(int paper) {
  std::array<uint8_t, 256> curve{};
  for (int v = 0; v < 256; ++v) curve[v] = static_cast<uint8_t>(v);
  // Dark paper keeps the identity curve, which also keeps lo at 30 or more.
  if (paper < 120) return curve;
  const int hi = paper - 40, lo = paper - 90;
  for (int v = lo + 1; v < 256; ++v) {
    if (v >= hi) {
      curve[v] = 255;
    } else {
      // A ramp from lo up to 255 at hi, so the curve has no jump: for paper 200, lo is 110 and hi
      // 160, and level 135 becomes 182.
      curve[v] = static_cast<uint8_t>(lo + (255 - lo) * (v - lo) / (hi - lo));
    }
  }
  return curve;
}

}  // namespace kr::img::analysis
