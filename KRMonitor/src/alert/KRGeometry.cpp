/*
 * Measures the primary display and fits one rectangle inside another for window layout. Two
 * fitting routines share one idea, comparing proportions and shrinking the side with the excess:
 * one in floating point, one in 16-bit whole pixels.
 */
#include "KRGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

int GetScreenSize(int16_t* height, int16_t* width) {
  if (height) *height = 0;
  if (width) *width = 0;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 0;
  // The screen size is in logical units, so the scale factor turns it into pixels, which are then
  // capped to fit int16_t.
  const QSize px = screen->size() * screen->devicePixelRatio();
  if (height) *height = static_cast<int16_t>(std::min(px.height(), 32767));
  if (width) *width = static_cast<int16_t>(std::min(px.width(), 32767));
  return 1;
}

QRectF CalculateViewFrame(double x, double y, double width, double height, double imageHeight, double imageWidth) {
  // The negated tests also catch NaN, which a plain <= 0 would let through.
  if (!(imageHeight > 0) || !(imageWidth > 0)) return QRectF(x, y, width, height);
  if (height <= 0 || width <= 0 || imageHeight / imageWidth > height / width) {
    const double w = height * imageWidth / imageHeight;
    return QRectF(x + (width - w) / 2, y, w, height);
  }
  // A 100 x 100 frame and an image 50 high, 200 wide give h = 25, moved down by 37.5.
  const double h = width * imageHeight / imageWidth;
  return QRectF(x, y + (height - h) / 2, width, h);
}

void ScaleRect(KRRect16* out, const KRRect16* model, const KRRect16* frame) {
  if (!out) return;
  *out = KRRect16{0, 0, 0, 0};
  if (!model || !frame) return;
  const double mw = model->right - model->left, mh = model->bottom - model->top;
  const double fw = frame->right - frame->left, fh = frame->bottom - frame->top;
  if (mw <= 0 || mh <= 0 || fw <= 0 || fh <= 0) return;
  *out = *frame;
  // Model 100 x 100 in a frame 201 x 100: the excess 101 halves to 50.5, cut 50, leaving a width
  // of 101.
  if (fw / fh > mw / mh) {
    // Too wide: keep the height, cut left and right.
    const auto cut = static_cast<int16_t>(std::trunc((fw - fh * mw / mh) / 2));
    out->left = static_cast<int16_t>(frame->left + cut);
    out->right = static_cast<int16_t>(frame->right - cut);
  } else {
    const auto cut = static_cast<int16_t>(std::trunc((fh - fw * mh / mw) / 2));
    out->top = static_cast<int16_t>(frame->top + cut);
    out->bottom = static_cast<int16_t>(frame->bottom - cut);
  }
}

void DoSetRect(KRRect16* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (!r) return;
  r->top = top;
  r->left = left;
  r->bottom = bottom;
  r->right = right;
}

int scanWindowType() { return 2; }
