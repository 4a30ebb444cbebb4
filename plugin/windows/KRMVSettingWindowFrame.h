// The settings window's placement rules, in the Mac's global coordinates
// (kr::geometry::MacRect: origin bottom left, y up). The window controller
// computes every frame with these and turns the result into Qt's coordinates
// once (kr::geometry::toQt). Pure functions; nothing here touches a window.
#pragma once

#include <QString>

#include "KrScreenGeometry.h"

namespace krmv::settingwnd {

using kr::geometry::MacRect;

// The first placement of a window of `width` x `height` on a screen whose
// frame is `screen`: centred horizontally, its top edge a third of the screen
// height below the screen's top:
// x = (screen width - width) * 0.5, y = screen height - (screen height / 3 + height).
MacRect defaultFrame(const MacRect& screen, double width, double height);

// `frame` moved into the visible frame `visible`, the size kept: a left edge
// outside moves to the visible left edge, else a right edge outside to the
// visible right edge; then a bottom edge outside moves up, and after that a top
// edge outside moves down, so a window taller than the visible frame ends with
// its top at the visible frame's top.
MacRect clampToVisibleFrame(const MacRect& frame, const MacRect& visible);

// `frame` with its height replaced by `height`, the top edge kept.
MacRect withHeightKeepingTop(const MacRect& frame, double height);

// The text of a rectangle as the settings store it: "{{x, y}, {width, height}}",
// each number in its shortest form (%g).
QString stringFromRect(const MacRect& rect);
// The rectangle of such a text. Numbers are read in order, anything between
// them is skipped, missing ones count as 0; the zero rectangle for a text
// without numbers.
MacRect rectFromString(const QString& text);

}  // namespace krmv::settingwnd
