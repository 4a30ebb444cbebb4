// Geometry and screen helpers.
#include <gtest/gtest.h>

#include "KRGeometry.h"

// The image's height comes before its width in each row and in the call. In the row with origin
// (5, 5), an image 100 wide and 300 high is scaled by 100/300 to a width of 33.33; the spare
// 266.67 is halved and added to 5, which gives x 138.33. An image side of 0 or less returns the
// frame unchanged.
TEST(KRCalculateViewFrame, TheImageFitsTheFrameCentredOnTheLongSide) {
  struct Case {
    double x, y, w, h, imageH, imageW;
    QRectF expected;
  } cases[] = {
      {0, 0, 100, 100, 50, 100, {0, 25, 100, 50}},     // wide image: full width, centred vertically
      {0, 0, 100, 100, 100, 50, {25, 0, 50, 100}},     // tall image: full height, centred horizontally
      {10, 20, 100, 100, 50, 100, {10, 45, 100, 50}},  // the frame's origin carries over
      {0, 0, 200, 100, 100, 200, {0, 0, 200, 100}},    // same proportions
      {5, 5, 300, 100, 300, 100, {138.333333333333, 5, 33.333333333333, 100}},
      {1, 2, 30, 40, 0, 100, {1, 2, 30, 40}},          // no image: the frame itself
      {1, 2, 30, 40, 100, -1, {1, 2, 30, 40}},
  };
  for (const Case& c : cases) {
    const QRectF r = CalculateViewFrame(c.x, c.y, c.w, c.h, c.imageH, c.imageW);
    EXPECT_NEAR(r.x(), c.expected.x(), 1e-6);
    EXPECT_NEAR(r.y(), c.expected.y(), 1e-6);
    EXPECT_NEAR(r.width(), c.expected.width(), 1e-6);
    EXPECT_NEAR(r.height(), c.expected.height(), 1e-6);
  }
}

// Rectangles are written as top, left, bottom, right. For the model 3 high and 1 wide in a 10 by
// 10 frame, the scaled width is 3.33 and the cut on each side 3.33, truncated to 3. The result
// runs from 3 to 7, so it is 4 wide.
TEST(KRScaleRect, TheModelsProportionsInsideTheFrameCutOnTheLongSide) {
  auto rect = [](int16_t top, int16_t left, int16_t bottom, int16_t right) { return KRRect16{top, left, bottom, right}; };
  auto eq = [](const KRRect16& a, const KRRect16& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  };
  struct Case {
    KRRect16 model, frame, expected;
  } cases[] = {
      {rect(0, 0, 50, 100), rect(0, 0, 100, 100), rect(25, 0, 75, 100)},
      {rect(0, 0, 100, 50), rect(10, 10, 110, 110), rect(10, 35, 110, 85)},
      {rect(0, 0, 3, 1), rect(0, 0, 10, 10), rect(0, 3, 10, 7)},  // cut 3.33 truncated to 3
      {rect(0, 0, 1, 3), rect(0, 0, 10, 10), rect(3, 0, 7, 10)},
      {rect(0, 0, 10, 10), rect(0, 0, 20, 20), rect(0, 0, 20, 20)},
      {rect(0, 0, 0, 10), rect(0, 0, 20, 20), rect(0, 0, 0, 0)},  // model without height
      {rect(0, 0, 10, 10), rect(5, 5, 5, 20), rect(0, 0, 0, 0)},  // frame without height
  };
  for (const Case& c : cases) {
    // Starts from 9s so that the rows expecting zeros prove that ScaleRect wrote them.
    KRRect16 out = rect(9, 9, 9, 9);
    ScaleRect(&out, &c.model, &c.frame);
    EXPECT_TRUE(eq(out, c.expected)) << out.top << "," << out.left << "," << out.bottom << "," << out.right;
  }
  KRRect16 out = rect(9, 9, 9, 9);
  const KRRect16 r = rect(0, 0, 10, 10);
  // A missing model clears the output, as a model without height does.
  ScaleRect(&out, nullptr, &r);
  EXPECT_TRUE(eq(out, rect(0, 0, 0, 0)));
  ScaleRect(nullptr, &r, &r);  // nothing to write into
}

// The arguments go left, top, right, bottom, while KRRect16 is filled top first. Four different
// values make a swapped pair show up.
TEST(KRDoSetRect, FillsInQuickDrawOrder) {
  KRRect16 r{};
  DoSetRect(&r, 1, 2, 3, 4);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 3);
  EXPECT_EQ(r.bottom, 4);
  DoSetRect(nullptr, 1, 2, 3, 4);
  EXPECT_EQ(scanWindowType(), 2);
}

TEST(KRGetScreenSize, TheOffscreenDisplayHasASize) {
  // Both start at -1, so the checks below fail if a size is not written.
  int16_t h = -1, w = -1;
  EXPECT_EQ(GetScreenSize(&h, &w), 1);
  EXPECT_GT(h, 0);
  EXPECT_GT(w, 0);
}
