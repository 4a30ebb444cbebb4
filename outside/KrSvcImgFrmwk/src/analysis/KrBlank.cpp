// Blank-page judgement: marks darker than the ink threshold, counted by size so
// that dust specks do not make a page non-blank.
#include <algorithm>
#include <cmath>

#include "KrAnalysis.h"

namespace kr::img::analysis {
namespace {

constexpr int kLightPaper = 180;  // the 95th percentile of blank paper is at least this light
constexpr int kToneSpread = 60;   // levels between the 5th and 95th percentiles of a blank face, at most

}  // namespace

BlankResult judgeBlank(PIX* grey, BOX* box) {
  BlankResult result;
  if (!grey || pixGetDepth(grey) != 8) return result;
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const int dpiRaw = pixGetXRes(grey);
  const double dpi = dpiRaw > 0 ? dpiRaw : 150.0;
  const int margin = static_cast<int>(std::lround(5.0 / 25.4 * dpi));
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (box) {
    l_int32 bx, by, bw, bh;
    boxGetGeometry(box, &bx, &by, &bw, &bh);
    x0 = bx;
    y0 = by;
    x1 = bx + bw;
    y1 = by + bh;
  }
  x0 = std::clamp(x0 + margin, 0, w);
  y0 = std::clamp(y0 + margin, 0, h);
  x1 = std::clamp(x1 - margin, 0, w);
  y1 = std::clamp(y1 - margin, 0, h);
  if (x1 - x0 < 4 || y1 - y0 < 4) return result;

  BOX* inner = boxCreate(x0, y0, x1 - x0, y1 - y0);
  PIX* clip = pixClipRectangle(grey, inner, nullptr);
  const GreyLevels levels = greyLevels(clip, nullptr);
  boxDestroy(&inner);
  result.toneSpread = levels.high - levels.low;
  // Blank paper is light and shades by a few tens of levels at most (the lamp's
  // fall-off towards the window's sides, noise). A face without light paper is
  // covered in tones (a photograph, a print on dark stock), and one whose tones
  // spread wider is a picture too, even where nothing is dark enough for ink.
  if (clip && (levels.high < kLightPaper || result.toneSpread > kToneSpread)) {
    pixDestroy(&clip);
    result.blank = false;
    return result;
  }
  PIX* ink = clip ? pixThresholdToBinary(clip, inkThreshold(levels.paper)) : nullptr;
  pixDestroy(&clip);
  if (!ink) return result;

  const double minMark = 1.2 / 25.4 * dpi;  // smaller marks are dust
  const double bigMark = 8.0 / 25.4 * dpi;
  l_int32 inkPixels = 0;
  pixCountPixels(ink, &inkPixels, nullptr);
  const double area = static_cast<double>(x1 - x0) * (y1 - y0);
  result.inkPermyriad = static_cast<uint32_t>(std::min(10000.0, inkPixels * 10000.0 / area));
  // Half a percent of ink is far more than dust ever makes: no need to count.
  if (result.inkPermyriad > 50) {
    pixDestroy(&ink);
    result.blank = false;
    return result;
  }
  BOXA* marks = pixConnCompBB(ink, 8);
  bool big = false;
  const int n = marks ? boxaGetCount(marks) : 0;
  const double holeMin = 4.0 / 25.4 * dpi, holeMax = 9.0 / 25.4 * dpi, holeReach = 25.0 / 25.4 * dpi;
  for (int i = 0; i < n; ++i) {
    l_int32 bx, by, bw, bh;
    boxaGetBoxGeometry(marks, i, &bx, &by, &bw, &bh);
    const int side = std::max(bw, bh);
    if (side < minMark) continue;
    // A punched hole: a solid disc near an edge of the page (box coordinates
    // are in the clipped area, which starts at x0, y0).
    const int gx = bx + x0, gy = by + y0;
    const bool nearEdge = gx < holeReach || gy < holeReach || w - (gx + bw) < holeReach || h - (gy + bh) < holeReach;
    if (nearEdge && side >= holeMin && side <= holeMax && std::min(bw, bh) * 4 >= side * 3) {
      BOX* b = boxaGetBox(marks, i, L_CLONE);
      l_int32 filled = 0;
      pixCountPixelsInRect(ink, b, &filled, nullptr);
      boxDestroy(&b);
      if (filled * 10 >= bw * bh * 6) continue;
    }
    ++result.marks;
    if (side >= bigMark) big = true;
  }
  boxaDestroy(&marks);
  pixDestroy(&ink);
  result.blank = result.marks < 3 && !big;
  return result;
}

}  // namespace kr::img::analysis
