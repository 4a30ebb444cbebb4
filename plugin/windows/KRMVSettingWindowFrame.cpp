/*
 * Works out window rectangles with y pointing up, where a frame's top edge is y plus height, and
 * converts them to and from their stored text.
 */
#include "KRMVSettingWindowFrame.h"

#include <QRegularExpression>

namespace krmv::settingwnd {

MacRect defaultFrame(const MacRect& screen, double width, double height) {
  // A 600 x 400 window on a 1440 x 900 screen gets x = 420 and y = 900 - (300 + 400) = 200.
  return MacRect{(screen.width - width) * 0.5, screen.height - (screen.height / 3 + height), width, height};
}

MacRect clampToVisibleFrame(const MacRect& frame, const MacRect& visible) {
  MacRect r = frame;
  if (visible.x > r.x) {
    r.x = visible.x;
  } else if (r.x + r.width > visible.x + visible.width) {
    r.x = visible.x + visible.width - r.width;
  }
  if (r.y < visible.y) r.y = visible.y;
  // After the bottom check, so a window taller than the visible frame keeps its top edge on screen.
  if (r.y + r.height > visible.y + visible.height) r.y = visible.y + visible.height - r.height;
  return r;
}

MacRect withHeightKeepingTop(const MacRect& frame, double height) {
  MacRect r = frame;
  // With y = 100 and height 400 the top is 500; a new height of 300 gives y = 200.
  r.y = frame.maxY() - height;
  r.height = height;
  return r;
}

QString stringFromRect(const MacRect& rect) {
  // %g keeps six significant digits and may write an exponent, which the pattern in
  // rectFromString() accepts.
  return QString::asprintf("{{%g, %g}, {%g, %g}}", rect.x, rect.y, rect.width, rect.height);
}

MacRect rectFromString(const QString& text) {
  static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
  double v[4] = {0, 0, 0, 0};
  int n = 0;
  for (auto it = number.globalMatch(text); it.hasNext() && n < 4;) v[n++] = it.next().captured().toDouble();
  return MacRect{v[0], v[1], v[2], v[3]};
}

}  // namespace krmv::settingwnd
