// Sheet edges against the scanner's dark plate. The plate's level comes from the
// image's border strips; the sheet is the band of rows and columns clearly
// brighter than the plate, wherever it lies and whatever share of the window it
// covers. Each side's scan lines run from the plate towards the sheet and give
// one edge point each, at the crossing of the level halfway between the plate
// and the sheet beside it (sub-pixel, and right for a dark photograph's edge as
// for white paper under the lamp's fall-off). A robust straight line per side
// gives the sheet's angle, and the crossings of the lines its corners.
#include <algorithm>
#include <cmath>
#include <vector>

#include "KrAnalysis.h"

namespace kr::img::analysis {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPlateMax = 110;      // border strips darker than this show the plate
constexpr int kRise = 15;           // levels above the plate's brightest that count as sheet
constexpr double kMinSheetMm = 20;  // smaller bright regions are not a sheet

struct Sample {
  double t;  // position along the side (row for left/right, column for top/bottom)
  double s;  // edge position across it
};

struct Line {
  bool valid = false;
  double a = 0;  // s = a * t + b
  double b = 0;
  int inliers = 0;
  double span = 0;
};

// Least squares over the samples flagged in `use`.
bool leastSquares(const std::vector<Sample>& pts, const std::vector<char>& use, double* a, double* b) {
  double n = 0, st = 0, ss = 0, stt = 0, sts = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!use[i]) continue;
    n += 1;
    st += pts[i].t;
    ss += pts[i].s;
    stt += pts[i].t * pts[i].t;
    sts += pts[i].t * pts[i].s;
  }
  const double den = n * stt - st * st;
  if (n < 2 || std::fabs(den) < 1e-9) return false;
  *a = (n * sts - st * ss) / den;
  *b = (ss - *a * st) / n;
  return true;
}

double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Robust fit of one side: the middle 80 % of the samples along it (the ends run
// round the corners), a first line from the median of slopes between samples
// half the side apart (indifferent to the stretch of a neighbouring side that
// the scan lines meet past a corner), then three rounds of least squares that
// drop samples further than max(1, 3 x median residual) from the line. The side
// counts when most samples lie on it over at least half of the side's extent
// and `minSpan` pixels, within 10 degrees of the axis.
Line fitSide(std::vector<Sample> pts, double minSpan) {
  Line line;
  if (pts.size() < 20) return line;
  std::sort(pts.begin(), pts.end(), [](const Sample& l, const Sample& r) { return l.t < r.t; });
  const double extent = pts.back().t - pts.front().t;
  const size_t cut = pts.size() / 10;
  std::vector<Sample> mid(pts.begin() + static_cast<long>(cut), pts.end() - static_cast<long>(cut));
  const size_t half = mid.size() / 2;
  std::vector<double> slopes;
  slopes.reserve(half);
  for (size_t i = 0; i + half < mid.size(); ++i) {
    const double dt = mid[i + half].t - mid[i].t;
    if (dt > 0) slopes.push_back((mid[i + half].s - mid[i].s) / dt);
  }
  if (slopes.empty()) return line;
  double a = median(slopes), b = 0;
  std::vector<double> res(mid.size());
  for (size_t i = 0; i < mid.size(); ++i) res[i] = mid[i].s - a * mid[i].t;
  b = median(res);
  std::vector<char> use(mid.size(), 1);
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < mid.size(); ++i) res[i] = std::fabs(mid[i].s - (a * mid[i].t + b));
    std::vector<double> sorted = res;
    const double limit = std::max(1.0, 3.0 * median(sorted));
    for (size_t i = 0; i < mid.size(); ++i) use[i] = res[i] <= limit;
    if (!leastSquares(mid, use, &a, &b)) return line;
  }
  double lo = 1e18, hi = -1e18;
  int count = 0;
  for (size_t i = 0; i < mid.size(); ++i) {
    if (!use[i]) continue;
    ++count;
    lo = std::min(lo, mid[i].t);
    hi = std::max(hi, mid[i].t);
  }
  line.a = a;
  line.b = b;
  line.inliers = count;
  line.span = hi - lo;
  line.valid = count >= 20 && count * 2 >= static_cast<int>(pts.size()) && line.span >= extent / 2 &&
               line.span >= minSpan && std::fabs(a) < 0.18;
  return line;
}

// The outermost straight stretch of a side: the samples furthest out that lie
// on one line at the slope `a` of the sheet, within 2 pixels, at least an eighth
// of the samples and `minSpan` pixels long. `outwardLow`: the plate lies
// towards smaller s.
Line fitAtSlope(const std::vector<Sample>& pts, double a, bool outwardLow, double minSpan) {
  Line line;
  if (pts.size() < 20) return line;
  struct Offset {
    double inward;  // distance inside the outermost sample's line
    double t;
  };
  std::vector<Offset> off;
  off.reserve(pts.size());
  for (const Sample& p : pts) off.push_back({outwardLow ? p.s - a * p.t : a * p.t - p.s, p.t});
  std::sort(off.begin(), off.end(), [](const Offset& l, const Offset& r) { return l.inward < r.inward; });
  const size_t need = std::max<size_t>(20, pts.size() / 8);
  for (size_t i = 0; i + need <= off.size(); ++i) {
    if (off[i + need - 1].inward - off[i].inward > 2.0) continue;
    double sum = 0, lo = 1e18, hi = -1e18;
    size_t j = i;
    for (; j < off.size() && off[j].inward <= off[i].inward + 2.0; ++j) {
      sum += off[j].inward;
      lo = std::min(lo, off[j].t);
      hi = std::max(hi, off[j].t);
    }
    if (hi - lo < minSpan) continue;
    const double mean = sum / static_cast<double>(j - i);
    line.valid = true;
    line.a = a;
    line.b = outwardLow ? mean : -mean;
    line.inliers = static_cast<int>(j - i);
    line.span = hi - lo;
    return line;
  }
  return line;
}

class GreyView {
 public:
  explicit GreyView(PIX* pix)
      : data_(pixGetData(pix)), wpl_(pixGetWpl(pix)), w_(pixGetWidth(pix)), h_(pixGetHeight(pix)) {}
  int at(int x, int y) const { return GET_DATA_BYTE(data_ + static_cast<ptrdiff_t>(y) * wpl_, x); }
  int w() const { return w_; }
  int h() const { return h_; }

 private:
  l_uint32* data_;
  int wpl_;
  int w_;
  int h_;
};

// Histogram of a rectangle of the view, sampled along its longer side.
std::array<uint32_t, 256> stripHistogram(const GreyView& g, int x0, int y0, int x1, int y1) {
  std::array<uint32_t, 256> hist{};
  const bool tall = y1 - y0 > x1 - x0;
  const int step = std::max(1, std::max(x1 - x0, y1 - y0) / 400);
  for (int y = y0; y < y1; y += tall ? step : 1)
    for (int x = x0; x < x1; x += tall ? 1 : step) ++hist[g.at(x, y)];
  return hist;
}

// Level below which `share` of the histogram's counts lie.
int levelAt(const std::array<uint32_t, 256>& hist, double share) {
  double n = 0;
  for (uint32_t v : hist) n += v;
  double acc = 0;
  for (int v = 0; v < 256; ++v) {
    acc += hist[v];
    if (acc > 0 && acc >= n * share) return v;
  }
  return 255;
}

// Sub-pixel crossing of `threshold` between positions p0 (value v0) and p1 (v1).
double crossing(double p0, int v0, double p1, int v1, double threshold) {
  if (v1 == v0) return p1;
  const double f = (threshold - v0) / static_cast<double>(v1 - v0);
  return p0 + std::clamp(f, 0.0, 1.0) * (p1 - p0);
}

// What a scan line needs to know.
struct EdgeRule {
  int threshold;  // levels above it are sheet
  int run;        // that many sheet pixels in a row start the sheet
};

// The sheet's edge along one scan line of `n` pixels read by `level(k)`, k = 0
// at the plate's end: the first run of sheet pixels with plate before it, then
// the crossing of the level halfway between the plate just outside and the sheet
// just inside. False when the line meets no edge with plate before it.
template <class Level>
bool edgeOnLine(const Level& level, int n, const EdgeRule& rule, double* pos) {
  int len = 0, k = 0;
  for (; k < n; ++k) {
    len = level(k) > rule.threshold ? len + 1 : 0;
    if (len == rule.run) break;
  }
  if (len < rule.run) return false;
  const int start = k - rule.run + 1;
  if (start < 5 || start + 4 >= n) return false;
  const double outside = (level(start - 5) + level(start - 4) + level(start - 3)) / 3.0;
  const double inside = (level(start + 2) + level(start + 3) + level(start + 4)) / 3.0;
  if (outside >= rule.threshold || inside - outside < 20) return false;
  const double mid = (outside + inside) / 2;
  for (int q = start - 2; q <= start + 3; ++q) {
    const int v0 = level(q - 1), v1 = level(q);
    if (v1 >= mid && v0 < mid) {
      *pos = crossing(q - 1, v0, q, v1, mid);
      return true;
    }
  }
  return false;
}

// Rows or columns of the coarse grid that hold sheet: the stretch (gaps of up to
// `gap` cells bridged) with the most sheet cells, among cells counted `minCells`
// or more. False when there is none.
bool sheetStretch(const std::vector<int>& count, int minCells, int gap, int* first, int* last) {
  int bestSum = 0, runFirst = -1, runLast = -1, runSum = 0, since = 0;
  for (int i = 0; i <= static_cast<int>(count.size()); ++i) {
    const bool in = i < static_cast<int>(count.size()) && count[i] >= minCells;
    if (in) {
      if (runFirst < 0) runFirst = i;
      runLast = i;
      runSum += count[i];
      since = 0;
      continue;
    }
    if (runFirst >= 0 && (++since > gap || i == static_cast<int>(count.size()))) {
      if (runSum > bestSum) {
        bestSum = runSum;
        *first = runFirst;
        *last = runLast;
      }
      runFirst = -1;
      runSum = 0;
    }
  }
  return bestSum > 0;
}

Point2 intersect(const Line& vertical, const Line& horizontal) {
  // vertical: x = av * y + bv; horizontal: y = ah * x + bh
  const double den = 1.0 - vertical.a * horizontal.a;
  const double x = (vertical.a * horizontal.b + vertical.b) / (std::fabs(den) < 1e-12 ? 1.0 : den);
  return Point2{x, horizontal.a * x + horizontal.b};
}

double dist(const Point2& p, const Point2& q) { return std::hypot(p.x - q.x, p.y - q.y); }

}  // namespace

SheetGeometry findSheet(PIX* grey) {
  SheetGeometry geo;
  if (!grey || pixGetDepth(grey) != 8 || pixGetColormap(grey)) return geo;
  const GreyView g(grey);
  const int w = g.w(), h = g.h();
  if (w < 32 || h < 32) return geo;
  const double dpi = pixGetXRes(grey) > 0 ? pixGetXRes(grey) : 150.0;
  const auto mm = [dpi](double v) { return v / 25.4 * dpi; };

  // The plate: border strips whose median is dark; its brightest level is that
  // of their dark pixels, noise and unevenness included.
  const int strip = std::max(2, std::min(w, h) / 100);
  const int rects[4][4] = {{0, 0, strip, h}, {w - strip, 0, w, h}, {0, 0, w, strip}, {0, h - strip, w, h}};
  std::array<uint32_t, 256> plate{};
  bool anyPlate = false;
  for (const auto& r : rects) {
    const auto hist = stripHistogram(g, r[0], r[1], r[2], r[3]);
    if (levelAt(hist, 0.5) >= kPlateMax) continue;
    anyPlate = true;
    for (int v = 0; v < kPlateMax; ++v) plate[v] += hist[v];
  }
  if (!anyPlate) return geo;
  const int plateHi = levelAt(plate, 0.99);
  const int plateMid = levelAt(plate, 0.5);

  // A coarse grid of cells about 0.7 mm apart: the rows and columns that hold
  // sheet give its bounding box, the sheet's cells its paper level.
  const int cell = std::max(1, static_cast<int>(std::lround(mm(0.7))));
  const int gw = (w + cell - 1) / cell, gh = (h + cell - 1) / cell;
  const int region = plateHi + kRise;
  std::vector<int> rowCount(gh, 0), colCount(gw, 0);
  for (int j = 0; j < gh; ++j)
    for (int i = 0; i < gw; ++i)
      if (g.at(i * cell, j * cell) > region) {
        ++rowCount[j];
        ++colCount[i];
      }
  const int minCells = std::max(2, static_cast<int>(mm(3) / cell));
  const int gap = std::max(1, static_cast<int>(mm(3) / cell));
  int j0 = 0, j1 = 0, i0 = 0, i1 = 0;
  if (!sheetStretch(rowCount, minCells, gap, &j0, &j1) || !sheetStretch(colCount, minCells, gap, &i0, &i1)) return geo;
  std::array<uint32_t, 256> sheetHist{};
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const int v = g.at(i * cell, j * cell);
      if (v > region) ++sheetHist[v];
    }
  const int paper = levelAt(sheetHist, 0.70);
  if (paper - plateMid < 60) return geo;

  // The scan lines cover the box and a margin of plate around it.
  const int margin = cell + static_cast<int>(std::lround(mm(2)));
  const int x0 = std::max(0, i0 * cell - margin), x1 = std::min(w - 1, i1 * cell + cell - 1 + margin);
  const int y0 = std::max(0, j0 * cell - margin), y1 = std::min(h - 1, j1 * cell + cell - 1 + margin);
  const EdgeRule rule{region, std::max(3, static_cast<int>(std::lround(mm(0.8))))};
  std::vector<Sample> left, right, top, bottom;
  const int spanX = x1 - x0 + 1, spanY = y1 - y0 + 1;
  double pos = 0;
  for (int y = y0; y <= y1; ++y) {
    if (edgeOnLine([&](int k) { return g.at(x0 + k, y); }, spanX, rule, &pos)) left.push_back({double(y), x0 + pos});
    if (edgeOnLine([&](int k) { return g.at(x1 - k, y); }, spanX, rule, &pos)) right.push_back({double(y), x1 - pos});
  }
  for (int x = x0; x <= x1; ++x) {
    if (edgeOnLine([&](int k) { return g.at(x, y0 + k); }, spanY, rule, &pos)) top.push_back({double(x), y0 + pos});
    if (edgeOnLine([&](int k) { return g.at(x, y1 - k); }, spanY, rule, &pos)) bottom.push_back({double(x), y1 - pos});
  }

  const double minSpan = mm(10);
  Line L = fitSide(left, minSpan), R = fitSide(right, minSpan), T = fitSide(top, minSpan), B = fitSide(bottom, minSpan);
  // Skew estimates of the straight sides, weighted by their support.
  struct Estimate {
    double deg;
    double weight;
  };
  std::vector<Estimate> est;
  if (L.valid) est.push_back({-std::atan(L.a) * 180 / kPi, L.inliers * L.span});
  if (R.valid) est.push_back({-std::atan(R.a) * 180 / kPi, R.inliers * R.span});
  if (T.valid) est.push_back({std::atan(T.a) * 180 / kPi, T.inliers * T.span});
  if (B.valid) est.push_back({std::atan(B.a) * 180 / kPi, B.inliers * B.span});
  if (est.empty()) return geo;
  std::vector<double> degs;
  for (const auto& e : est) degs.push_back(e.deg);
  std::sort(degs.begin(), degs.end());
  const double medianDeg = degs[degs.size() / 2];
  double sum = 0, weight = 0;
  for (const auto& e : est)
    if (std::fabs(e.deg - medianDeg) <= 0.3) {
      sum += e.deg * e.weight;
      weight += e.weight;
    }
  geo.angleDeg = weight > 0 ? sum / weight : medianDeg;
  geo.angleKnown = true;

  // The sheet's edge is the outermost straight line of a side: content dark
  // along an edge (a band of print, a photograph dark over much of a side)
  // gives a straight line further in, or none. A side's outermost straight
  // stretch at the sheet's angle takes the place of its own fit when it lies
  // outside it; a side with neither follows the image border where the sheet
  // reaches it, else the box's side at the sheet's angle.
  const double slope = std::tan(geo.angleDeg * kPi / 180);
  const double midX = (x0 + x1) / 2.0, midY = (y0 + y1) / 2.0;
  auto outermost = [&](Line& side, const std::vector<Sample>& pts, double a, bool outwardLow, double mid) {
    const Line outer = fitAtSlope(pts, a, outwardLow, minSpan);
    if (!outer.valid) return;
    const double gain = (side.a * mid + side.b) - (outer.a * mid + outer.b);
    if (!side.valid || (outwardLow ? gain : -gain) > 2.0) side = outer;
  };
  outermost(L, left, -slope, true, midY);
  outermost(R, right, -slope, false, midY);
  outermost(T, top, slope, true, midX);
  outermost(B, bottom, slope, false, midX);
  if (!L.valid) L = x0 == 0 ? Line{true, 0, 0, 0, 0} : Line{true, -slope, x0 + margin + slope * midY, 0, 0};
  if (!R.valid) R = x1 == w - 1 ? Line{true, 0, double(w), 0, 0} : Line{true, -slope, x1 - margin + slope * midY, 0, 0};
  if (!T.valid) T = y0 == 0 ? Line{true, 0, 0, 0, 0} : Line{true, slope, y0 + margin - slope * midX, 0, 0};
  if (!B.valid) B = y1 == h - 1 ? Line{true, 0, double(h), 0, 0} : Line{true, slope, y1 - margin - slope * midX, 0, 0};

  geo.corners = {intersect(L, T), intersect(R, T), intersect(L, B), intersect(R, B)};
  const auto& c = geo.corners;
  geo.centre = Point2{(c[0].x + c[1].x + c[2].x + c[3].x) / 4, (c[0].y + c[1].y + c[2].y + c[3].y) / 4};
  geo.width = (dist(c[0], c[1]) + dist(c[2], c[3])) / 2;
  geo.height = (dist(c[0], c[2]) + dist(c[1], c[3])) / 2;
  // The corners must lie about the box the sheet's cells fill: lines that ran
  // off along the content instead of the edges are no sheet.
  const double slack = margin + mm(5);
  bool inside = true;
  for (const Point2& p : c)
    inside = inside && p.x >= x0 - slack && p.x <= x1 + slack && p.y >= y0 - slack && p.y <= y1 + slack;
  geo.found = inside && geo.width >= mm(kMinSheetMm) && geo.height >= mm(kMinSheetMm);
  return geo;
}

SheetGeometry scaleGeometry(const SheetGeometry& g, double factor) {
  SheetGeometry r = g;
  r.centre = Point2{g.centre.x * factor, g.centre.y * factor};
  r.width = g.width * factor;
  r.height = g.height * factor;
  for (size_t i = 0; i < 4; ++i) r.corners[i] = Point2{g.corners[i].x * factor, g.corners[i].y * factor};
  return r;
}

}  // namespace kr::img::analysis
