/*
 * Converts frames between Mac and Qt coordinates, picks screens and places rectangles. Screen
 * lookups go through screens(), which returns the list in screenOverride() when one is set and
 * asks Qt otherwise, so a test list reaches primaryHeight(), screenFor() and the Mac frames alike.
 * The primary screen comes first, and callers depend on that order.
 */
#include "KrScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kr::geometry {
namespace {

// nullopt means ask Qt; a list that is set but empty means there are no screens.
std::optional<std::vector<ScreenGeometry>>& screenOverride() {
  static std::optional<std::vector<ScreenGeometry>> list;
  return list;
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

QRect toQt(const MacRect& mac, int primaryHeight) {
  // Edges are rounded, not sizes, so frames that share an edge still meet. With x 10.4 and width
  // 99.2, the edges 10.4 and 109.6 become 10 and 110, giving width 100.
  const int left = rounded(mac.x);
  const int top = rounded(primaryHeight - mac.maxY());
  return QRect(left, top, rounded(mac.maxX()) - left, rounded(primaryHeight - mac.y) - top);
}

MacRect toMac(const QRect& qt, int primaryHeight) {
  // Adds the height because QRect::bottom() is one pixel less than y + height.
  return MacRect{double(qt.x()), double(primaryHeight - (qt.y() + qt.height())), double(qt.width()),
                 double(qt.height())};
}

std::vector<ScreenGeometry> screens() {
  if (screenOverride()) return *screenOverride();
  std::vector<ScreenGeometry> list;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return list;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) list.push_back({primary->geometry(), primary->availableGeometry()});
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen != primary) list.push_back({screen->geometry(), screen->availableGeometry()});
  return list;
}

ScreenGeometry primaryScreen() {
  const std::vector<ScreenGeometry> list = screens();
  return list.empty() ? ScreenGeometry{} : list.front();
}

int primaryHeight() {
  const QRect frame = primaryScreen().frame;
  return frame.y() + frame.height();
}

ScreenGeometry screenFor(const QRect& frame) {
  const std::vector<ScreenGeometry> list = screens();
  if (list.empty()) return {};
  const ScreenGeometry* best = &list.front();
  long long bestArea = 0;
  for (const ScreenGeometry& screen : list) {
    const QRect overlap = screen.frame.intersected(frame);
    const long long area = overlap.isEmpty() ? 0 : 1LL * overlap.width() * overlap.height();
    // Strictly greater, so a tie keeps the earlier screen and no overlap keeps the primary.
    if (area > bestArea) {
      bestArea = area;
      best = &screen;
    }
  }
  return *best;
}

MacRect macFrame(const ScreenGeometry& screen) { return toMac(screen.frame, primaryHeight()); }

MacRect macVisibleFrame(const ScreenGeometry& screen) { return toMac(screen.available, primaryHeight()); }

void setScreenGeometry(std::optional<ScreenGeometry> screen) {
  if (screen) setScreens(std::vector<ScreenGeometry>{*screen});
  else setScreens(std::nullopt);
}

void setScreens(std::optional<std::vector<ScreenGeometry>> list) { screenOverride() = std::move(list); }

// `previous_` is copied before the override changes, so nested scopes unwind correctly in reverse
// order.
ScopedScreenGeometry::ScopedScreenGeometry(ScreenGeometry screen) : previous_(screenOverride()) {
  setScreenGeometry(std::move(screen));
}

ScopedScreenGeometry::ScopedScreenGeometry(std::vector<ScreenGeometry> list) : previous_(screenOverride()) {
  setScreens(std::move(list));
}

ScopedScreenGeometry::~ScopedScreenGeometry() { setScreens(previous_); }

QRect clampInto(const QRect& rect, const QRect& bounds) {
  if (bounds.isEmpty()) return rect;
  QRect r = rect;
  // Right and bottom go first so that left and top win for an oversized rect: x 300, width 2000 in
  // 0..1439 moves to -560, then to 0.
  if (r.right() > bounds.right()) r.moveRight(bounds.right());
  if (r.bottom() > bounds.bottom()) r.moveBottom(bounds.bottom());
  if (r.left() < bounds.left()) r.moveLeft(bounds.left());
  if (r.top() < bounds.top()) r.moveTop(bounds.top());
  return r;
}

QRect trayIconFrame(const QRect& reported, const QPoint& cursor, const QRect& available, const QSize& iconSize) {
  if (reported.isValid() && !reported.isEmpty()) return reported;
  // Centres the icon on the cursor: (400, 300) with 22 x 22 starts at (389, 289).
  const QRect atCursor(cursor - QPoint(iconSize.width() / 2, iconSize.height() / 2), iconSize);
  return clampInto(atCursor, available);
}

}  // namespace kr::geometry
