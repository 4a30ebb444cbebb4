// Sheet edges against the scanner's dark background: edge points from each
// side's scan lines at sub-pixel precision, a robust straight line per side, the
// sheet's angle from the straight sides and its corners from their crossings.
#include <algorithm>
#include <cmath>
#include <vector>

#include "KrAnalysis.h"

namespace kr::img::analysis {
namespace {

constexpr double kPi = 3.14159265358979323846;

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

// Trimmed fit: the middle 80 % of the samples along the side, then three rounds
// that drop samples further than max(1, 3 x median residual) from the line.
Line fitSide(std::vector<Sample> pts, double sideLength) {
  Line line;
  if (pts.size() < 20) return line;
  std::sort(pts.begin(), pts.end(), [](const Sample& l, const Sample& r) { return l.t < r.t; });
  const size_t cut = pts.size() / 10;
  std::vector<Sample> mid(pts.begin() + static_cast<long>(cut), pts.end() - static_cast<long>(cut));
  std::vector<char> use(mid.size(), 1);
  double a = 0, b = 0;
  if (!leastSquares(mid, use, &a, &b)) return line;
  std::vector<double> res(mid.size());
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < mid.size(); ++i) res[i] = std::fabs(mid[i].s - (a * mid[i].t + b));
    std::vector<double> sorted = res;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double limit = std::max(1.0, 3.0 * sorted[sorted.size() / 2]);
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
  // A side counts when most of its samples lie on one line over a quarter of
  // the image and the line is within 10 degrees of the axis.
  line.valid = count >= 20 && count * 10 >= static_cast<int>(pts.size()) * 5 && line.span >= sideLength / 4 &&
               std::fabs(a) < 0.18;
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

// Median level of a rectangle of the view.
int medianLevel(const GreyView& g, int x0, int y0, int x1, int y1) {
  std::array<uint32_t, 256> hist{};
  uint32_t n = 0;
  const int step = std::max(1, std::max(x1 - x0, y1 - y0) / 400);
  for (int y = y0; y < y1; y += (y1 - y0 > x1 - x0 ? step : 1))
    for (int x = x0; x < x1; x += (x1 - x0 >= y1 - y0 ? step : 1)) {
      ++hist[g.at(x, y)];
      ++n;
    }
  uint32_t acc = 0;
  for (int v = 0; v < 256; ++v) {
    acc += hist[v];
    if (acc * 2 >= n) return v;
  }
  return 255;
}

// Sub-pixel crossing of `threshold` between positions p0 (value v0) and p1 (v1).
double crossing(double p0, int v0, double p1, int v1, double threshold) {
  if (v1 == v0) return p1;
  const double f = (threshold - v0) / static_cast<double>(v1 - v0);
  return p0 + std::clamp(f, 0.0, 1.0) * (p1 - p0);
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

  // Background from the border strips, paper from the bright part of the image.
  const int strip = std::max(2, std::min(w, h) / 100);
  const int sideLevel[4] = {medianLevel(g, 0, 0, strip, h), medianLevel(g, w - strip, 0, w, h),
                            medianLevel(g, 0, 0, w, strip), medianLevel(g, 0, h - strip, w, h)};
  const int paper = paperLevel(grey, nullptr);
  bool dark[4];
  int background = 255;
  bool anyDark = false;
  for (int i = 0; i < 4; ++i) {
    dark[i] = sideLevel[i] < 110 && paper - sideLevel[i] >= 60;
    if (dark[i]) {
      anyDark = true;
      background = std::min(background, sideLevel[i]);
    }
  }
  if (!anyDark) return geo;
  int backgroundMax = background;
  for (int i = 0; i < 4; ++i)
    if (dark[i]) backgroundMax = std::max(backgroundMax, sideLevel[i]);
  const double threshold = (paper + backgroundMax) / 2.0;
  const int run = std::max(3, std::min(w, h) / 150);  // bright run that starts the sheet

  auto bright = [&](int x, int y) { return g.at(x, y) > threshold; };
  std::vector<Sample> left, right, top, bottom;
  for (int y = 0; y < h; ++y) {
    if (dark[0]) {
      int x = 0, len = 0;
      for (; x < w / 2; ++x) {
        len = bright(x, y) ? len + 1 : 0;
        if (len == run) break;
      }
      const int start = x - run + 1;
      if (len == run && start > 0) left.push_back({double(y), crossing(start - 1, g.at(start - 1, y), start, g.at(start, y), threshold)});
    }
    if (dark[1]) {
      int x = w - 1, len = 0;
      for (; x >= w / 2; --x) {
        len = bright(x, y) ? len + 1 : 0;
        if (len == run) break;
      }
      const int start = x + run - 1;
      if (len == run && start < w - 1) right.push_back({double(y), crossing(start + 1, g.at(start + 1, y), start, g.at(start, y), threshold)});
    }
  }
  for (int x = 0; x < w; ++x) {
    if (dark[2]) {
      int y = 0, len = 0;
      for (; y < h / 2; ++y) {
        len = bright(x, y) ? len + 1 : 0;
        if (len == run) break;
      }
      const int start = y - run + 1;
      if (len == run && start > 0) top.push_back({double(x), crossing(start - 1, g.at(x, start - 1), start, g.at(x, start), threshold)});
    }
    if (dark[3]) {
      int y = h - 1, len = 0;
      for (; y >= h / 2; --y) {
        len = bright(x, y) ? len + 1 : 0;
        if (len == run) break;
      }
      const int start = y + run - 1;
      if (len == run && start < h - 1) bottom.push_back({double(x), crossing(start + 1, g.at(x, start + 1), start, g.at(x, start), threshold)});
    }
  }

  Line L = fitSide(left, h), R = fitSide(right, h), T = fitSide(top, w), B = fitSide(bottom, w);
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
  const double median = degs[degs.size() / 2];
  double sum = 0, weight = 0;
  for (const auto& e : est)
    if (std::fabs(e.deg - median) <= 0.3) {
      sum += e.deg * e.weight;
      weight += e.weight;
    }
  geo.angleDeg = weight > 0 ? sum / weight : median;
  geo.angleKnown = true;

  // Sides that are missing or not straight follow the image border.
  if (!L.valid) L = Line{true, 0, 0, 0, 0};
  if (!R.valid) R = Line{true, 0, double(w), 0, 0};
  if (!T.valid) T = Line{true, 0, 0, 0, 0};
  if (!B.valid) B = Line{true, 0, double(h), 0, 0};

  geo.corners = {intersect(L, T), intersect(R, T), intersect(L, B), intersect(R, B)};
  const auto& c = geo.corners;
  geo.centre = Point2{(c[0].x + c[1].x + c[2].x + c[3].x) / 4, (c[0].y + c[1].y + c[2].y + c[3].y) / 4};
  geo.width = (dist(c[0], c[1]) + dist(c[2], c[3])) / 2;
  geo.height = (dist(c[0], c[2]) + dist(c[1], c[3])) / 2;
  geo.found = geo.width >= w / 8.0 && geo.height >= h / 8.0;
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
