// The borderless window, offscreen: its flags and dragging inside the drag area.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <optional>

#include "KRMainWindow.h"
#include "KrScreenGeometry.h"

namespace {

// Stands in for the window's controller with a fixed drag area. The rectangle covers rows 0 to 29,
// so a press at (50, 10) can begin a drag and one at (50, 30) is already a row too low.
class TitleArea : public KRDragAreaSource {
 public:
  QRect getDraggedArea() const override { return QRect(0, 0, 300, 30); }
};

// Presses at `press`, moves through `points` (window coordinates at each
// step) and releases; returns the window's frame origin after each move.
std::vector<QPoint> drag(KRMainWindow& w, QPoint press, std::initializer_list<QPoint> points) {
  std::vector<QPoint> origins;
  QTest::mousePress(&w, Qt::LeftButton, {}, press);
  for (const QPoint& p : points) {
    // The point counts from the window's own corner, which earlier moves may have shifted, so the
    // same point can mean another screen position at the next step.
    QTest::mouseMove(&w, p);
    origins.push_back(w.frameGeometry().topLeft());
  }
  // An empty list has no last point to dereference, so the release then happens where the press
  // was.
  QTest::mouseRelease(&w, Qt::LeftButton, {}, points.size() ? *(points.end() - 1) : press);
  return origins;
}

}  // namespace

TEST(KRMainWindow, IsAFramelessTranslucentTopLevelWindow) {
  KRMainWindow w(QRect(10, 20, 300, 150));
  EXPECT_TRUE(w.isWindow());
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_FALSE(w.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(w.geometry(), QRect(10, 20, 300, 150));
}

TEST(KRMainWindow, DraggingTheAreaMovesTheWindowAndKeepsItsTop21PxBelowTheScreenTop) {
  // The real offscreen screen, and a set one whose top lies elsewhere in Qt's terms.
  struct Case {
    const char* what;
    std::optional<kr::geometry::ScreenGeometry> screen;
  };
  const Case cases[] = {
      {"offscreen screen", std::nullopt},
      {"set screen", kr::geometry::ScreenGeometry{QRect(0, 0, 1600, 1200), QRect(0, 0, 1600, 1160)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::optional<kr::geometry::ScopedScreenGeometry> scoped;
    if (k.screen) scoped.emplace(*k.screen);
    const QRect screen = k.screen ? k.screen->frame : QGuiApplication::primaryScreen()->geometry();

    TitleArea title;
    // Starting 200 px below the screen top leaves room for the small first move; only the second
    // one reaches the limit.
    KRMainWindow w(QRect(screen.x() + 100, screen.y() + 200, 300, 150));
    w.setMainWindowController(&title);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QPoint start = w.frameGeometry().topLeft();

    // Each step shifts the window by the point minus the press point (50, 10). So (70, 5) gives
    // (20, -5), (70, -600) asks for 610 px up and is stopped, (90, 9) gives 40 px right with the 1
    // px up refused, and (90, 40) gives (40, 30).
    const auto origins = drag(w, {50, 10}, {{70, 5}, {70, -600}, {90, 9}, {90, 40}});
    ASSERT_EQ(origins.size(), 4u);
    EXPECT_EQ(origins[0], start + QPoint(20, -5));
    // Far upwards: stopped with the top 21 px below the screen's top.
    const QPoint stopped(start.x() + 40, screen.top() + kKRMainWindowTopMargin);
    EXPECT_EQ(origins[1], stopped);
    // A little further up from there still stops; downwards moves again.
    EXPECT_EQ(origins[2], stopped + QPoint(40, 0));
    EXPECT_EQ(origins[3], origins[2] + QPoint(40, 30));
    // The press point stays as it was through all four moves, since each shift is measured from
    // it.
    EXPECT_EQ(KRMainWindow::mouseDownPoint(), QPoint(50, 10));
  }
}

TEST(KRMainWindow, ADragBegunOutsideTheAreaOrWithoutAControllerMovesNothing) {
  TitleArea title;
  struct Case {
    const char* what;
    KRDragAreaSource* controller;
    QPoint press;
  };
  const Case cases[] = {
      {"below the title", &title, {50, 100}},
      {"just outside the title", &title, {50, 30}},
      {"no controller", nullptr, {50, 10}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    KRMainWindow w(QRect(100, 200, 300, 150));
    w.setMainWindowController(k.controller);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QPoint start = w.frameGeometry().topLeft();
    const auto origins = drag(w, k.press, {k.press + QPoint(30, -20), k.press + QPoint(60, 40)});
    // Both steps are checked, so a window that moved and came back would fail too.
    for (const QPoint& o : origins) EXPECT_EQ(o, start);
  }
}

TEST(KRMainWindow, MovingWithoutTheLeftButtonMovesNothing) {
  TitleArea title;
  KRMainWindow w(QRect(100, 200, 300, 150));
  w.setMainWindowController(&title);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QPoint start = w.frameGeometry().topLeft();
  // The press lies inside the drag area, so the button is all that sets this apart from a drag
  // that works.
  QTest::mousePress(&w, Qt::RightButton, {}, {50, 10});
  QTest::mouseMove(&w, {80, 40});
  QTest::mouseRelease(&w, Qt::RightButton, {}, {80, 40});
  EXPECT_EQ(w.frameGeometry().topLeft(), start);
}
