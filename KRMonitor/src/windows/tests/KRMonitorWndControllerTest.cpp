// The window controller base, offscreen: loading by nib name, the cover and centring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>

#include "KRMonitorWndController.h"
#include "KrScreenGeometry.h"

namespace {

// Registers a nib for the test's lifetime under a name no other test uses.
class ScopedNib {
 public:
  ScopedNib(const char* name, std::function<QWidget*()> build) : name_(QString::fromLatin1(name)) {
    // The registered function keeps this object's address, so the nib has to outlive every open
    // that uses its name. Tests therefore declare it before the controller.
    KRRegisterWindowNib(name_, [this, build = std::move(build)](KRMonitorWndController*) {
      // Counted before building, so a build that returns null is counted as a load as well.
      ++loads;
      return build();
    });
  }
  // An empty function replaces the registered one, which would otherwise point at a destroyed
  // object.
  ~ScopedNib() { KRRegisterWindowNib(name_, {}); }
  const QString& name() const { return name_; }
  int loads = 0;

 private:
  QString name_;
};

QWidget* plainWindow(QSize size) {
  // Without a frame, frameGeometry equals the plain geometry, so the centring test can compare
  // exact rectangles whatever the platform's title bar size.
  auto* w = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  w->resize(size);
  return w;
}

// Records the delegate calls.
class RecordingController : public KRMonitorWndController {
 public:
  using KRMonitorWndController::KRMonitorWndController;
  void windowWillClose() override { ++willClose; }
  int willClose = 0;
};

}  // namespace

TEST(KRMonitorWndController, OpenWithoutANameGivesMinus50AndKeepsNoName) {
  ScopedNib nib("wndctl-name", [] { return plainWindow({100, 80}); });
  KRMonitorWndController c;
  EXPECT_EQ(c.open(), -50);  // no nib at all
  EXPECT_EQ(c.open(QString()), -50);
  EXPECT_TRUE(c.windowName().isEmpty());
  EXPECT_EQ(c.window(), nullptr);

  // The failed opens leave the controller usable: a valid name still loads the window.
  ASSERT_EQ(c.open(nib.name()), 0);
  EXPECT_EQ(c.windowName(), nib.name());
  ASSERT_NE(c.window(), nullptr);
  // A later open without a name drops the kept name but keeps the window.
  EXPECT_EQ(c.open(QString()), -50);
  EXPECT_TRUE(c.windowName().isEmpty());
  EXPECT_NE(c.window(), nullptr);
  EXPECT_FALSE(c.isWindowOpenning());  // the base never marks the window open
}

// Covers two kinds of failure, a registered function that returns null and a name that was never
// registered, and expects the same result from each way of opening.
TEST(KRMonitorWndController, ANibThatDoesNotLoadGivesMinus50FromEveryOpen) {
  ScopedNib broken("wndctl-null", [] { return nullptr; });
  struct Case {
    const char* what;
    std::function<int32_t(KRMonitorWndController&)> open;
  };
  const Case cases[] = {
      {"open", [](KRMonitorWndController& c) { return c.open(); }},
      {"openWithoutMakeWndFront", [](KRMonitorWndController& c) { return c.openWithoutMakeWndFront(); }},
      {"open(name)", [&](KRMonitorWndController& c) { return c.open(broken.name()); }},
      {"open(unregistered)", [](KRMonitorWndController& c) { return c.open(QStringLiteral("wndctl-none")); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh controller for each case, since a failed open drops the name given here and the next
    // case would start without one.
    KRMonitorWndController c(broken.name());
    EXPECT_EQ(k.open(c), -50);
    EXPECT_EQ(c.window(), nullptr);
    EXPECT_TRUE(c.windowName().isEmpty());
  }
}

TEST(KRMonitorWndController, OpenLoadsOnceClearsTheFocusAndActsAsTheDelegate) {
  QLineEdit* edit = nullptr;
  ScopedNib nib("wndctl-once", [&] {
    QWidget* w = plainWindow({120, 90});
    edit = new QLineEdit(w);
    // Makes the field the window's focus widget even before it is shown; without this the null
    // check on focusWidget below would prove nothing.
    edit->setFocus();
    return w;
  });
  RecordingController c(nib.name());
  ASSERT_EQ(c.open(), 0);
  ASSERT_EQ(c.openWithoutMakeWndFront(), 0);
  ASSERT_EQ(c.open(nib.name()), 0);
  // Three opens, by kept name and by explicit name, share one window.
  EXPECT_EQ(nib.loads, 1);
  EXPECT_EQ(c.window()->focusWidget(), nullptr);

  c.window()->show();
  c.window()->close();
  EXPECT_EQ(c.willClose, 1);
}

TEST(KRMonitorWndController, TheCoverIsOneWidgetOnTopThatTakesTheClicks) {
  QPushButton* button = nullptr;
  ScopedNib nib("wndctl-cover", [&] {
    QWidget* w = plainWindow({200, 150});
    button = new QPushButton(QStringLiteral("Go"), w);
    button->setGeometry(40, 40, 80, 30);
    return w;
  });
  KRMonitorWndController c(nib.name());
  // The request is not remembered either: after the open below, the first click still reaches the
  // button.
  c.setEnable(false);  // no window yet: nothing
  EXPECT_EQ(c.coverView(), nullptr);
  ASSERT_EQ(c.open(), 0);
  QWidget* w = c.window();
  w->show();
  // The click goes through windowHandle, which needs the native window that showing creates.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  // Through the window, so that the click lands on whatever lies on top there.
  const auto clickButton = [&] {
    // Sending the click to the button itself would bypass the cover and count even while the
    // window is disabled.
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
  };
  // Baseline: this shows the route reaches the button, so a click missing later is down to the
  // cover.
  clickButton();
  ASSERT_EQ(clicks, 1);

  const auto childCount = [&] { return w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(); };
  const auto before = childCount();
  c.setEnable(true);  // no cover: nothing
  EXPECT_EQ(childCount(), before);
  c.setEnable(false);
  c.setEnable(false);
  // Disabling twice adds a single cover, not a second one on top.
  EXPECT_EQ(childCount(), before + 1);
  ASSERT_NE(c.coverView(), nullptr);
  EXPECT_EQ(c.coverView()->geometry(), QRect(0, 0, 200, 150));
  EXPECT_EQ(w->childAt(button->geometry().center()), c.coverView());
  clickButton();
  EXPECT_EQ(clicks, 1);

  // One enable undoes both disables, so the calls are not counted or nested. The child count must
  // drop at once, without waiting for the event loop.
  c.setEnable(true);
  EXPECT_EQ(c.coverView(), nullptr);
  EXPECT_EQ(childCount(), before);
  clickButton();
  EXPECT_EQ(clicks, 2);
}

TEST(KRMonitorWndController, RepositionCentresOverAnotherWindowOrOnTheScreen) {
  ScopedNib nib("wndctl-centre", [] { return plainWindow({200, 100}); });
  KRMonitorWndController c(nib.name());
  ASSERT_EQ(c.open(), 0);
  struct Case {
    QRect other;
    QPoint origin;
  };
  // Each origin is the other window's origin plus half the size difference. For the first, 100 +
  // (600 - 200) / 2 = 300 and 50 + (400 - 100) / 2 = 200. A smaller window makes the difference
  // negative, 500 + (100 - 200) / 2 = 450, and the last case shows that the result is not pushed
  // back onto the screen.
  const Case cases[] = {
      {{100, 50, 600, 400}, {300, 200}},    // larger: inside
      {{0, 0, 200, 100}, {0, 0}},           // same size: same place
      {{500, 300, 100, 40}, {450, 270}},    // smaller: sticks out on every side
      {{-300, 10, 400, 300}, {-200, 110}},  // partly off the screen
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.other.x() << "," << k.other.y());
    QWidget other(nullptr, Qt::Window | Qt::FramelessWindowHint);
    other.setGeometry(k.other);
    c.repositionWindow(&other);
    EXPECT_EQ(c.window()->frameGeometry(), QRect(k.origin, QSize(200, 100)));
  }

  kr::geometry::ScopedScreenGeometry screen({QRect(0, 0, 1000, 800), QRect(0, 30, 1000, 770)});
  c.repositionWindow(nullptr);
  // Centred in the second rectangle, which starts at y 30: x is (1000 - 200) / 2 = 400 and y is 30
  // + (770 - 100) / 2 = 365. The full 800 height would give 350 instead.
  EXPECT_EQ(c.window()->frameGeometry(), QRect(400, 365, 200, 100));
}
