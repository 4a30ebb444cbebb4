/*
 * Draws synthetic scanner faces into an RGB raster in memory and returns them as JPEG bytes. A
 * page function makes a canvas, places a light sheet inside a dark margin, adds text bars or a
 * band of black bars, and encodes the result. Word lengths and line ends come from a sequence
 * started from the seed and held in a local variable, so pages don't depend on the order in which
 * they are made. Sizes given in millimetres are turned into pixels at the page's density.
 */
#include "KRDevCtlPageMaker.h"

#include <algorithm>
#include <cstring>

#include "KrSvcImgFrmwk.h"

namespace kr::test {

namespace {

constexpr uint8_t kBackground = 24;
constexpr uint8_t kPaper = 245;
constexpr uint8_t kInk = 40;

// Rounds to the nearest pixel: 2 mm at 200 dpi is 15.75 and gives 16, where plain truncation would
// give 15.
uint32_t pixelsOf(double mm, uint32_t dpi) { return static_cast<uint32_t>(mm * dpi / 25.4 + 0.5); }

// An RGB raster of grey levels.
class Canvas {
 public:
  Canvas(uint32_t width, uint32_t height, uint32_t dpi)
      : width_(width), height_(height), dpi_(dpi), pixels_(static_cast<size_t>(width) * height * 3, kBackground) {}

  // Fills columns x0..x1-1 and rows y0..y1-1 (clipped).
  void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t level) {
    // Only the far edges are clipped. A start at or beyond them draws nothing, and the x0 < x1
    // test keeps the unsigned width from wrapping. One memset fills the three channels because
    // grey has equal bytes.
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    for (uint32_t y = y0; y < y1; ++y)
      if (x0 < x1) std::memset(&pixels_[(static_cast<size_t>(y) * width_ + x0) * 3], level, (x1 - x0) * 3);
  }

  std::vector<uint8_t> jpeg() {
    KRIMG img = {};
    img.pucData = pixels_.data();
    img.ulImageType = 0;
    img.ulWidth = width_;
    img.ulHeight = height_;
    img.ulRowBytes = width_ * 3;
    img.ulDataSize = img.ulRowBytes * height_;
    img.usDepth = 24;
    img.ulXRes = img.ulYRes = dpi_;
    KrSvcHandle out = nullptr;
    std::vector<uint8_t> bytes;
    // On failure the vector stays empty, which is how a caller sees the error. The bytes are
    // copied out before the handle is disposed below.
    if (KrSvcCompressJPEG(&img, nullptr, 800, 0, &out) == 0 && out) {
      bytes.assign(*out, *out + KrSvcGetHandleSize(out));
    }
    KrSvcDisposeHandle(out);
    return bytes;
  }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t dpi() const { return dpi_; }

 private:
  uint32_t width_, height_, dpi_;
  std::vector<uint8_t> pixels_;
};

struct Rect {
  uint32_t x0, y0, x1, y1;
};

// The sheet inside the background margin.
Rect sheetOf(uint32_t x0, uint32_t width, uint32_t height, uint32_t dpi) {
  const uint32_t margin = std::max<uint32_t>(8, pixelsOf(4, dpi));
  // A face without room for both margins gives an empty rectangle, which callers detect by x1 <=
  // x0. Without this the unsigned subtractions below would wrap. At 200 dpi the margin is 31
  // pixels, so a face 1600 wide has its sheet in columns 31 to 1568.
  if (width <= 2 * margin || height <= 2 * margin) return {x0, 0, x0, 0};
  return {x0 + margin, margin, x0 + width - margin, height - margin};
}

// A small deterministic sequence (no global state).
struct Sequence {
  uint32_t state;
  uint32_t next(uint32_t bound) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform. The
    // low 8 bits are dropped because they repeat soonest in a generator of this kind.
    state = state * 1664525u + 1013904223u;
    return bound ? (state >> 8) % bound : 0;
  }
};

// Lines of words in `area` of the canvas.
void drawText(Canvas& c, Rect area, uint32_t seed, bool heading) {
  const uint32_t dpi = c.dpi();
  // The lower limits keep bars visible at a low density and the steps above zero, without which
  // the loops below would not end.
  const uint32_t lineStep = std::max<uint32_t>(6, pixelsOf(5, dpi));
  const uint32_t barHeight = std::max<uint32_t>(2, pixelsOf(2.2, dpi));
  const uint32_t space = std::max<uint32_t>(2, pixelsOf(2, dpi));
  Sequence seq{seed * 2654435761u + 17};
  uint32_t y = area.y0;
  if (heading && y + 2 * barHeight <= area.y1) {
    const uint32_t w = (area.x1 - area.x0) / 2;
    c.fill(area.x0, y, area.x0 + w, y + 2 * barHeight, kInk);
    // The heading is two bars high, so the text starts two line steps further down.
    y += 2 * lineStep;
  }
  for (; y + barHeight <= area.y1; y += lineStep) {
    // Lines end unevenly, as ragged text does.
    const uint32_t end = area.x1 - (area.x1 - area.x0) * seq.next(30) / 100;
    uint32_t x = area.x0;
    while (x < end) {
      const uint32_t word = std::max<uint32_t>(2, pixelsOf(3 + seq.next(10), dpi));
      c.fill(x, y, std::min(x + word, end), y + barHeight, kInk);
      x += word + space;
    }
  }
}

// A document sheet in the face at columns x0..x0+width-1.
void drawDocument(Canvas& c, uint32_t x0, uint32_t width, uint32_t seed, uint32_t textTopMm = 0) {
  const Rect s = sheetOf(x0, width, c.height(), c.dpi());
  if (s.x1 <= s.x0) return;
  c.fill(s.x0, s.y0, s.x1, s.y1, kPaper);
  const uint32_t mx = (s.x1 - s.x0) * 8 / 100, my = (s.y1 - s.y0) * 8 / 100;
  // The text starts at the larger of the 8 % margin and textTopMm. A nonzero textTopMm also drops
  // the heading.
  Rect text{s.x0 + mx, s.y0 + std::max(my, pixelsOf(textTopMm, c.dpi())), s.x1 - mx, s.y1 - my};
  if (text.x1 > text.x0 && text.y1 > text.y0) drawText(c, text, seed, textTopMm == 0);
}

}  // namespace

std::vector<uint8_t> KRDocumentPageJpeg(uint32_t width, uint32_t height, uint32_t dpi, uint32_t seed) {
  Canvas c(width, height, dpi);
  drawDocument(c, 0, width, seed);
  return c.jpeg();
}

std::vector<uint8_t> KRBlankPageJpeg(uint32_t width, uint32_t height, uint32_t dpi) {
  Canvas c(width, height, dpi);
  const Rect s = sheetOf(0, width, height, dpi);
  // No test for an empty sheet is needed, as fill draws nothing for it.
  c.fill(s.x0, s.y0, s.x1, s.y1, kPaper);
  return c.jpeg();
}

std::vector<uint8_t> KRTwoFacePageJpeg(uint32_t faceWidth, uint32_t height, uint32_t dpi) {
  Canvas c(2 * faceWidth, height, dpi);
  // Each face gets its own margins, so a dark strip two margins wide separates the sheets.
  drawDocument(c, 0, faceWidth, 1);
  drawDocument(c, faceWidth, faceWidth, 2);
  return c.jpeg();
}

std::vector<uint8_t> KRCarrierSheetJpeg(uint32_t width, uint32_t height, uint32_t dpi) {
  Canvas c(width, height, dpi);
  // Text starts at least 30 mm below the sheet's top, clear of the band that ends at 12 + 10 = 22
  // mm.
  drawDocument(c, 0, width, 3, 30);
  const Rect s = sheetOf(0, width, height, dpi);
  if (s.x1 <= s.x0) return c.jpeg();
  const uint32_t bar = std::max<uint32_t>(2, pixelsOf(1.2, dpi));
  const uint32_t top = s.y0 + pixelsOf(12, dpi), bottom = top + pixelsOf(10, dpi);
  const uint32_t sheetWidth = s.x1 - s.x0;
  const uint32_t from = s.x0 + sheetWidth / 10, to = s.x1 - sheetWidth / 10;
  // Stepping by two bar widths leaves a gap as wide as a bar: at 200 dpi, 9 black pixels and then
  // 9 of paper. A bar that would pass the right limit is left out.
  for (uint32_t x = from; x + bar <= to; x += 2 * bar) c.fill(x, top, x + bar, bottom, 0);
  return c.jpeg();
}

}  // namespace kr::test
