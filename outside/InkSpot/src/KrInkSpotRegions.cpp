// Highlighter marks on a page bitmap (see KrInkSpotRegions.h).
#include "KrInkSpotRegions.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KrOCRPagePix.h"

namespace kr::inkspot {
namespace {

constexpr double kCellsPerInch = 75;  // cell side about a third of a millimetre
constexpr double kCloseMm = 1.5;      // fills the text under the ink
constexpr double kOpenMm = 1.2;       // removes thinner coloured strokes
constexpr double kJoinMm = 1.5;       // joins the words of one marked phrase
constexpr double kMinHeightMm = 2, kMinWidthMm = 3, kMaxHeightMm = 25;
constexpr double kMinFill = 0.45;   // of the box inked
constexpr double kMaxPaper = 0.15;  // of the box bare paper

// An odd brick size of `mm` millimetres in cells, at least 1.
int brick(double mm, double cellsPerMm) {
  // Even counts go up to the next odd one, so that the brick has a middle cell and acts evenly on
  // both sides. At 300 dpi (2.95 cells a millimetre) 1.5 mm gives 4.43, rounded to 4, then 5.
  const int n = std::max(1, static_cast<int>(std::lround(mm * cellsPerMm)));
  return n | 1;
}

// Owns one PIX and frees it on every return path; copying is barred because two holders would
// release the same reference. cellMasks assigns `p` directly, so it must be given empty holders.
struct PixHolder {
  PIX* p = nullptr;
  explicit PixHolder(PIX* pix) : p(pix) {}
  ~PixHolder() { pixDestroy(&p); }
  PixHolder(const PixHolder&) = delete;
  PixHolder& operator=(const PixHolder&) = delete;
};

// Bright, unsaturated pixels: the paper.
bool isPaper(uint32_t argb) {
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  return hi >= 180 && 4 * (hi - lo) < hi;
}

// The cell masks: `ink` where a third of a cell's pixels are marker ink,
// `paper` where two thirds are paper.
bool cellMasks(const KRSVC_PAGE_BITMAP& b, int cell, PixHolder* ink, PixHolder* paper) {
  const int cw = (b.lWidth + cell - 1) / cell, ch = (b.lHeight + cell - 1) / cell;
  ink->p = pixCreate(cw, ch, 1);
  paper->p = pixCreate(cw, ch, 1);
  if (!ink->p || !paper->p) return false;
  l_uint32* inkData = pixGetData(ink->p);
  l_uint32* paperData = pixGetData(paper->p);
  const int wpl = pixGetWpl(ink->p);
  std::vector<int> inks(static_cast<size_t>(cw)), papers(static_cast<size_t>(cw));
  for (int cy = 0; cy < ch; ++cy) {
    std::fill(inks.begin(), inks.end(), 0);
    std::fill(papers.begin(), papers.end(), 0);
    const int y0 = cy * cell, y1 = std::min(b.lHeight, y0 + cell);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = b.pBits + static_cast<size_t>(y) * static_cast<size_t>(b.lRowBytes);
      for (int x = 0; x < b.lWidth; ++x) {
        uint32_t argb;
        std::memcpy(&argb, row + 4 * static_cast<size_t>(x), 4);
        if (isMarkerInk(argb))
          ++inks[static_cast<size_t>(x / cell)];
        else if (isPaper(argb))
          ++papers[static_cast<size_t>(x / cell)];
      }
    }
    l_uint32* inkLine = inkData + static_cast<size_t>(cy) * wpl;
    l_uint32* paperLine = paperData + static_cast<size_t>(cy) * wpl;
    for (int cx = 0; cx < cw; ++cx) {
      // The pixels really in the cell, fewer at the right and bottom edges, so that the shares
      // hold there too. A full 4 by 4 cell needs 6 ink pixels (18 >= 16) or 11 paper ones (33 >=
      // 32).
      const int area = (std::min(b.lWidth, (cx + 1) * cell) - cx * cell) * (y1 - y0);
      if (3 * inks[static_cast<size_t>(cx)] >= area) SET_DATA_BIT(inkLine, cx);
      if (3 * papers[static_cast<size_t>(cx)] >= 2 * area) SET_DATA_BIT(paperLine, cx);
    }
  }
  return true;
}

}  // namespace

bool isMarkerInk(uint32_t argb) {
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  return hi >= 150 && 4 * (hi - lo) >= hi;
}

std::vector<MarkRegion> findMarkedRegions(const KRSVC_PAGE_BITMAP& b) {
  std::vector<MarkRegion> marks;
  if (!kr::ocrengine::bitmapUsable(&b)) return marks;
  const double dpi = kr::ocrengine::bitmapDpi(b);
  // 300 dpi gives 4 pixels a cell, 200 dpi 2.67 and so 3. cellsPerMm is taken from the rounded
  // size, which keeps the millimetre limits true in both cases.
  const int cell = std::max(1, static_cast<int>(std::lround(dpi / kCellsPerInch)));
  const double cellsPerMm = dpi / 25.4 / cell;

  PixHolder raw(nullptr), paper(nullptr);
  if (!cellMasks(b, cell, &raw, &paper)) return marks;
  PixHolder closed(pixCloseSafeBrick(nullptr, raw.p, brick(kCloseMm, cellsPerMm), brick(kCloseMm, cellsPerMm)));
  // At 300 dpi the brick is 5 cells, so what is still thinner than 20 pixels after the closing
  // goes. A failed step leaves a null holder, which the next steps pass on to the one test of
  // `joined`.
  PixHolder opened(closed.p ? pixOpenBrick(nullptr, closed.p, brick(kOpenMm, cellsPerMm), brick(kOpenMm, cellsPerMm))
                            : nullptr);
  // Adds two cells on each side at 300 dpi, so gaps of up to 4 cells (16 pixels) close. One cell
  // high, so that marks do not grow towards the lines above and below.
  PixHolder joined(opened.p ? pixDilateBrick(nullptr, opened.p, brick(kJoinMm, cellsPerMm), 1) : nullptr);
  if (!joined.p) return marks;
  BOXA* parts = pixConnCompBB(joined.p, 8);
  if (!parts) return marks;
  for (l_int32 i = 0; i < boxaGetCount(parts); ++i) {
    BOX* loose = boxaGetBox(parts, i, L_CLONE);
    BOX* box = nullptr;
    // The dilation widened the component: its ink is the opened mask inside.
    if (pixClipBoxToForeground(opened.p, loose, nullptr, &box) == 0 && box) {
      l_int32 x, y, w, h;
      boxGetGeometry(box, &x, &y, &w, &h);
      l_int32 inked = 0, bare = 0;
      // Both counts use the masks from before the closing, where type is not yet filled in as ink.
      // A box of 20 by 10 cells needs 90 inked and may have 30 bare.
      pixCountPixelsInRect(raw.p, box, &inked, nullptr);
      pixCountPixelsInRect(paper.p, box, &bare, nullptr);
      const bool sized =
          h >= kMinHeightMm * cellsPerMm && w >= kMinWidthMm * cellsPerMm && h <= kMaxHeightMm * cellsPerMm;
      if (sized && inked >= kMinFill * w * h && bare <= kMaxPaper * w * h) {
        MarkRegion m;
        m.left = x * cell;
        m.top = y * cell;
        // The last cell can reach past the bitmap (638 cells of 4 are 2552 pixels on a width of
        // 2550), and readers of the region touch every pixel up to `right` and `bottom`.
        m.right = std::min(b.lWidth, (x + w) * cell);
        m.bottom = std::min(b.lHeight, (y + h) * cell);
        marks.push_back(m);
      }
    }
    boxDestroy(&box);
    boxDestroy(&loose);
  }
  boxaDestroy(&parts);

  // Reading order: by rows, then left to right.
  std::sort(marks.begin(), marks.end(), [](const MarkRegion& a, const MarkRegion& c) { return a.top < c.top; });
  std::vector<MarkRegion> ordered;
  for (size_t i = 0; i < marks.size();) {
    // The topmost mark left sets the row, and the others are compared with it alone, so a slanting
    // chain cannot pull in the next line. From 100 to 140 the middle is 120 and the reach 20: a
    // middle of 138 joins, 141 does not. `middle` and `reach` are values taken before the sort
    // below, which may put another mark where `first` refers.
    const MarkRegion& first = marks[i];
    const double middle = (first.top + first.bottom) / 2.0, reach = (first.bottom - first.top) / 2.0;
    size_t end = i + 1;
    while (end < marks.size() && std::fabs((marks[end].top + marks[end].bottom) / 2.0 - middle) <= reach) ++end;
    std::sort(marks.begin() + static_cast<long>(i), marks.begin() + static_cast<long>(end),
              [](const MarkRegion& a, const MarkRegion& c) { return a.left < c.left; });
    ordered.insert(ordered.end(), marks.begin() + static_cast<long>(i), marks.begin() + static_cast<long>(end));
    i = end;
  }
  return ordered;
}

}  // namespace kr::inkspot
