// Geometry and screen helpers of the manager's windows.
//
// KRRect16 is the classic 16-bit rectangle (top, left, bottom, right) that the
// older window code measures in. Main thread for GetScreenSize (it asks the
// GUI application); the others are pure functions.
#pragma once

#include <QRectF>

#include <cstdint>

struct KRRect16 {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// Pixel height and width of the primary display: 1; 0 with both sizes 0 when
// there is no display (or no GUI application). Null outputs are skipped.
int GetScreenSize(int16_t* height, int16_t* width);

// The largest rectangle with the image's proportions inside the frame,
// centred (the frame's height and centred horizontally when the image is
// relatively taller, else the frame's width and centred vertically). An image
// without a positive height and width gives the frame itself.
QRectF CalculateViewFrame(double x, double y, double width, double height, double imageHeight, double imageWidth);

// The largest rectangle inside `frame` with the proportions of `model`,
// centred; the side that is relatively too long is cut, the cut truncated to
// whole pixels on each side. `out` is cleared first; a null argument or a
// rectangle without a positive width and height leaves it at that.
void ScaleRect(KRRect16* out, const KRRect16* model, const KRRect16* frame);

// Fills `r`; nothing for a null rectangle.
void DoSetRect(KRRect16* r, int16_t left, int16_t top, int16_t right, int16_t bottom);

// Always 2.
int scanWindowType();
