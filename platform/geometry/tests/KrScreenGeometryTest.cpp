#include "KrScreenGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kr::geometry;

TEST(KrScreenGeometry, FlipsMacFramesIntoQtAndBack) {
  struct Case {
    MacRect mac;
    int primaryHeight;
    QRect qt;
  };
  const Case cases[] = {
      {{0, 0, 1440, 900}, 900, QRect(0, 0, 1440, 900)},        // the whole screen
      {{420, 250, 600, 400}, 900, QRect(420, 250, 600, 400)},  // centred on 1440 x 900
      {{100, 800, 50, 100}, 900, QRect(100, 0, 50, 100)},      // touching the top
      {{10, 0, 20, 30}, 900, QRect(10, 870, 20, 30)},          // touching the bottom
      {{0, 900, 1280, 1024}, 900, QRect(0, -1024, 1280, 1024)},  // a screen above the primary
      {{10.4, 20.6, 99.2, 50.0}, 600, QRect(10, 529, 100, 50)},  // edges rounded to whole pixels
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toQt(c.mac, c.primaryHeight), c.qt) << c.mac.x << "," << c.mac.y;
    if (c.mac.x == std::floor(c.mac.x) && c.mac.y == std::floor(c.mac.y)) {
      EXPECT_EQ(toMac(c.qt, c.primaryHeight), c.mac);
    }
  }
}

TEST(KrScreenGeometry, ScreenSourceIsSettableAndRestored) {
  const ScreenGeometry before = primaryScreen();
  {
    ScopedScreenGeometry screen({QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)});
    EXPECT_EQ(primaryScreen().frame, QRect(0, 0, 1440, 900));
    // The panel at the top of the Qt frame is the top of the Mac frame: the
    // visible frame starts at y 0 and is 875 high.
    EXPECT_EQ(macVisibleFrame(primaryScreen()), (MacRect{0, 0, 1440, 875}));
    EXPECT_EQ(macFrame(primaryScreen()), (MacRect{0, 0, 1440, 900}));
    {
      ScopedScreenGeometry inner({QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)});
      EXPECT_EQ(primaryScreen().frame.width(), 800);
    }
    EXPECT_EQ(primaryScreen().frame.width(), 1440);
  }
  EXPECT_EQ(primaryScreen().frame, before.frame);
}

TEST(KrScreenGeometry, FramesBelongToTheScreenTheyOverlapMost) {
  // A 1440 x 900 primary and a 1920 x 1080 screen to its right, 100 px higher.
  const ScreenGeometry primary{QRect(0, 0, 1440, 900), QRect(0, 24, 1440, 876)};
  const ScreenGeometry right{QRect(1440, -100, 1920, 1080), QRect(1440, -100, 1920, 1040)};
  ScopedScreenGeometry screens(std::vector<ScreenGeometry>{primary, right});
  EXPECT_EQ(primaryHeight(), 900);
  EXPECT_EQ(primaryScreen().frame, primary.frame);
  EXPECT_EQ(screenFor(QRect(1300, 100, 600, 400)).frame, right.frame);
  EXPECT_EQ(screenFor(QRect(1000, 100, 600, 400)).frame, primary.frame);
  EXPECT_EQ(screenFor(QRect(5000, 5000, 10, 10)).frame, primary.frame);  // on none
  // Every screen's Mac frame flips by the primary screen's height.
  EXPECT_EQ(macFrame(right), (MacRect{1440, -80, 1920, 1080}));
  EXPECT_EQ(macVisibleFrame(right), (MacRect{1440, -40, 1920, 1040}));
}

TEST(KrScreenGeometry, ClampsIntoTheBoundsTopLeftWinning) {
  const QRect bounds(0, 25, 1440, 875);
  EXPECT_EQ(clampInto(QRect(1300, 800, 600, 400), bounds), QRect(840, 500, 600, 400));
  EXPECT_EQ(clampInto(QRect(-50, -10, 600, 400), bounds), QRect(0, 25, 600, 400));
  EXPECT_EQ(clampInto(QRect(100, 100, 600, 400), bounds), QRect(100, 100, 600, 400));
  // Larger than the bounds: the top-left edges win.
  EXPECT_EQ(clampInto(QRect(300, 300, 2000, 1000), bounds), QRect(0, 25, 2000, 1000));
}

TEST(KrScreenGeometry, TrayFrameFallsBackToTheCursor) {
  const QRect available(0, 0, 800, 576);
  EXPECT_EQ(trayIconFrame(QRect(700, 0, 24, 24), QPoint(5, 5), available), QRect(700, 0, 24, 24));
  EXPECT_EQ(trayIconFrame(QRect(), QPoint(400, 300), available), QRect(389, 289, 22, 22));
  // Near the corner the frame stays on the screen.
  EXPECT_EQ(trayIconFrame(QRect(), QPoint(799, 599), available), QRect(778, 554, 22, 22));
}
