// Carrier-sheet judgement: the sleeve carries a band of regular black bars near
// its leading edge. Tall bars survive a vertical erosion that removes text; the
// rows left are tested for a regular bar-and-gap pattern across the sheet.
#include <algorithm>
#include <cmath>

#include "KrAnalysis.h"

namespace kr::img::analysis {

CarrierResult judgeCarrierSheet(PIX* grey) {
  CarrierResult result;
  if (!grey || pixGetDepth(grey) != 8) return result;
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const int dpiRaw = pixGetYRes(grey);
  const double dpi = dpiRaw > 0 ? dpiRaw : 150.0;
  const double mm = dpi / 25.4;
  const int bandRows = std::min(h, static_cast<int>(60 * mm));
  const int tall = std::max(3, static_cast<int>(5 * mm)) | 1;
  if (w < 32 || bandRows < tall + 2) return result;

  BOX* top = boxCreate(0, 0, w, bandRows);
  PIX* band = pixClipRectangle(grey, top, nullptr);
  boxDestroy(&top);
  if (!band) return result;
  const int threshold = std::min(128, inkThreshold(paperLevel(band, nullptr)));
  PIX* ink = pixThresholdToBinary(band, threshold);
  pixDestroy(&band);
  PIX* bars = ink ? pixErodeBrick(nullptr, ink, 1, tall) : nullptr;
  pixDestroy(&ink);
  if (!bars) return result;

  const double minRun = 1.0 * mm * 0.7, maxRun = 4.0 * mm * 1.3;
  l_uint32* data = pixGetData(bars);
  const int wpl = pixGetWpl(bars);
  int best = 0, first = -1, last = -1;
  for (int y = 0; y < bandRows; ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    // Walk the runs; a chain is a sequence of bars and gaps of bar size.
    int x = 0, chainStart = -1, chainEnd = -1, chainBars = 0, bestRow = 0;
    int prevBarEnd = -1;
    while (x < w) {
      while (x < w && !GET_DATA_BIT(line, x)) ++x;
      if (x >= w) break;
      const int start = x;
      while (x < w && GET_DATA_BIT(line, x)) ++x;
      const int len = x - start;
      const bool barOk = len >= minRun && len <= maxRun;
      const bool gapOk = prevBarEnd >= 0 && start - prevBarEnd >= minRun && start - prevBarEnd <= maxRun;
      if (barOk && chainStart >= 0 && gapOk) {
        chainEnd = x;
        ++chainBars;
      } else if (barOk) {
        chainStart = start;
        chainEnd = x;
        chainBars = 1;
      } else {
        chainStart = -1;
        chainBars = 0;
      }
      if (chainStart >= 0 && chainBars >= 10) bestRow = std::max(bestRow, (chainEnd - chainStart) * 100 / w);
      prevBarEnd = barOk ? x : -1;
    }
    if (bestRow >= 50) {
      if (first < 0) first = y;
      last = y;
    }
    best = std::max(best, bestRow);
  }
  pixDestroy(&bars);
  result.value = best;
  result.carrier = best >= 50;
  if (result.carrier) {
    result.bandTop = std::max(0, first - tall / 2);
    result.bandBottom = std::min(h - 1, last + tall / 2 + 1);
  }
  return result;
}

}  // namespace kr::img::analysis
