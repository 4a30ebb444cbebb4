// Placing the manager's dialogs on screen.
#pragma once

#include <QRect>
#include <QWidget>

#include <cmath>

#include "KrScreenGeometry.h"

// Places a window's centre on the centre of its screen's usable area (half the
// spare room on each side, rounded); nothing when there is no screen.
inline void centreOnScreen(QWidget* window) {
  const QRect own = window->frameGeometry();
  const QRect area = kr::geometry::screenFor(own).available;
  if (area.isEmpty()) return;
  const auto half = [](int areaSide, int ownSide) { return static_cast<int>(std::lround((areaSide - ownSide) * 0.5)); };
  window->move(area.x() + half(area.width(), own.width()), area.y() + half(area.height(), own.height()));
}
