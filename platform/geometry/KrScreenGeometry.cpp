#include "KrScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kr::geometry {
namespace {

std::optional<ScreenGeometry>& screenOverride() {
  static std::optional<ScreenGeometry> screen;
  return screen;
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

QRect toQt(const MacRect& mac, int primaryHeight) {
  const int left = rounded(mac.x);
  const int top = rounded(primaryHeight - mac.maxY());
  return QRect(left, top, rounded(mac.maxX()) - left, rounded(primaryHeight - mac.y) - top);
}

MacRect toMac(const QRect& qt, int primaryHeight) {
  return MacRect{double(qt.x()), double(primaryHeight - (qt.y() + qt.height())), double(qt.width()),
                 double(qt.height())};
}

ScreenGeometry primaryScreen() {
  if (screenOverride()) return *screenOverride();
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return ScreenGeometry{screen->geometry(), screen->availableGeometry()};
}

MacRect macFrame(const ScreenGeometry& screen) {
  return toMac(screen.frame, screen.frame.y() + screen.frame.height());
}

MacRect macVisibleFrame(const ScreenGeometry& screen) {
  return toMac(screen.available, screen.frame.y() + screen.frame.height());
}

void setScreenGeometry(std::optional<ScreenGeometry> screen) { screenOverride() = std::move(screen); }

ScopedScreenGeometry::ScopedScreenGeometry(ScreenGeometry screen) : previous_(screenOverride()) {
  setScreenGeometry(std::move(screen));
}

ScopedScreenGeometry::~ScopedScreenGeometry() { setScreenGeometry(previous_); }

QRect clampInto(const QRect& rect, const QRect& bounds) {
  if (bounds.isEmpty()) return rect;
  QRect r = rect;
  if (r.right() > bounds.right()) r.moveRight(bounds.right());
  if (r.bottom() > bounds.bottom()) r.moveBottom(bounds.bottom());
  if (r.left() < bounds.left()) r.moveLeft(bounds.left());
  if (r.top() < bounds.top()) r.moveTop(bounds.top());
  return r;
}

QRect trayIconFrame(const QRect& reported, const QPoint& cursor, const QRect& available, const QSize& iconSize) {
  if (reported.isValid() && !reported.isEmpty()) return reported;
  const QRect atCursor(cursor - QPoint(iconSize.width() / 2, iconSize.height() / 2), iconSize);
  return clampInto(atCursor, available);
}

}  // namespace kr::geometry
