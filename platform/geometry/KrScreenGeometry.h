// Screen geometry for windows whose placement rules are written in the Mac's
// global coordinates (origin at the bottom left of the primary screen, y up),
// turned into Qt's (origin at the top left of the primary screen, y down) in
// this one place, and a settable source of the screen's frames so placement
// can be tested on any screen size.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>
#include <vector>

namespace kr::geometry {

// A frame in Mac global coordinates: (x, y) is its bottom-left corner.
struct MacRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const MacRect&) const = default;
};

// One screen in Qt coordinates: its whole frame and the part windows may
// use (without panels and docks).
struct ScreenGeometry {
  QRect frame;
  QRect available;
};

// The frame of `mac` in Qt coordinates, for a primary screen `primaryHeight`
// high; coordinates are rounded to whole pixels.
QRect toQt(const MacRect& mac, int primaryHeight);
// The frame of `qt` in Mac coordinates.
MacRect toMac(const QRect& qt, int primaryHeight);

// The screens: the ones set for tests, else the application's; the primary
// screen first. Empty when there are none (no GUI application).
std::vector<ScreenGeometry> screens();
// The screen windows open on (the first of `screens()`; an empty geometry
// when there is none).
ScreenGeometry primaryScreen();
// The height the Mac and Qt coordinates flip by: the primary screen's bottom.
int primaryHeight();
// The screen a frame (Qt coordinates) is on: the one it overlaps most, else
// the primary screen.
ScreenGeometry screenFor(const QRect& frame);
// A screen's frames in Mac coordinates (the primary screen's frame starts at 0, 0).
MacRect macFrame(const ScreenGeometry& screen);
MacRect macVisibleFrame(const ScreenGeometry& screen);

// Replaces the screen source with one screen or a list, primary first
// (nullopt restores the real screens). Main thread.
void setScreenGeometry(std::optional<ScreenGeometry> screen);
void setScreens(std::optional<std::vector<ScreenGeometry>> list);

// Sets the screens for the lifetime of the object, then restores the previous ones.
class ScopedScreenGeometry {
 public:
  explicit ScopedScreenGeometry(ScreenGeometry screen);
  explicit ScopedScreenGeometry(std::vector<ScreenGeometry> list);
  ~ScopedScreenGeometry();
  ScopedScreenGeometry(const ScopedScreenGeometry&) = delete;
  ScopedScreenGeometry& operator=(const ScopedScreenGeometry&) = delete;

 private:
  std::optional<std::vector<ScreenGeometry>> previous_;
};

// Moves `rect` into `bounds` (a rect larger than the bounds keeps its size
// and its top-left corner at the bounds' top-left).
QRect clampInto(const QRect& rect, const QRect& bounds);

// The frame of a tray icon at its activation, in Qt coordinates: the frame
// the tray reports when it has one, else (many Linux trays report none) an
// icon-sized frame at the cursor position, clamped into the available screen.
QRect trayIconFrame(const QRect& reported, const QPoint& cursor, const QRect& available,
                    const QSize& iconSize = QSize(22, 22));

}  // namespace kr::geometry
