// The status view's drawing, and the pictures the principal object gives it
// by state: idle and disconnected, connected, scanning (the animation and its
// stop), an empty device state, the popover shown, and a dark theme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSystemTrayIcon>

#include <chrono>

#include "KRMVBundleControllerImpl.h"
#include "KRMVCommonFuc.h"
#include "KRMVImages.h"
#include "KRMVSettingsInfo.h"
#include "KRMVStatusBarView.h"
#include "KRMVWindowTestSupport.h"
#include "KRMVTrayItem.h"

using krmv::test::samePixels;
using krmv::test::spinUntil;

namespace {

QPixmap statusImage(const char* name) { return krmv::pluginImage(QString::fromLatin1(name), QSize(16, 16)); }

QPixmap solid(QSize size, QColor color) {
  QPixmap p(size);
  p.fill(color);
  return p;
}

void setDarkTheme(bool dark) {
  auto domain = kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID));
  if (dark)
    domain.setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
  else
    domain.removeValue(QStringLiteral("AppleInterfaceStyle"));
}

class StatusViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    krmv::test::useStagedBundles();
    setDarkTheme(false);
  }
};

TEST_F(StatusViewTest, DrawsTheImageCentredAndTheHighlightBehindIt) {
  KRMVStatusBarView view;
  view.setImage(solid(QSize(10, 6), Qt::red));
  view.setDarkModeImage(solid(QSize(10, 6), Qt::blue));
  QImage plain = view.grab().toImage();
  ASSERT_EQ(plain.size(), QSize(16, 16));
  // x = round(16/2 - 10/2) = 3, y = round(16/2 - 6/2) = 5: the picture covers 3..12 x 5..10.
  EXPECT_EQ(plain.pixelColor(3, 5), QColor(Qt::red));
  EXPECT_EQ(plain.pixelColor(12, 10), QColor(Qt::red));
  EXPECT_NE(plain.pixelColor(2, 5), QColor(Qt::red));
  EXPECT_NE(plain.pixelColor(3, 11), QColor(Qt::red));
  EXPECT_NE(plain.pixelColor(13, 10), QColor(Qt::red));

  view.setBHighLight(true);
  const QImage lit = view.grab().toImage();
  EXPECT_EQ(lit.pixelColor(0, 0), view.palette().color(QPalette::Active, QPalette::Highlight));
  EXPECT_EQ(lit.pixelColor(8, 8), QColor(Qt::red));

  // A dark theme shows the dark picture, except on the highlight.
  setDarkTheme(true);
  EXPECT_EQ(view.grab().toImage().pixelColor(8, 8), QColor(Qt::red));
  view.setBHighLight(false);
  EXPECT_EQ(view.grab().toImage().pixelColor(8, 8), QColor(Qt::blue));
  setDarkTheme(false);
  EXPECT_EQ(view.grab().toImage().pixelColor(8, 8), QColor(Qt::red));
}

TEST_F(StatusViewTest, AnOddLeftoverIsRoundedAsTheGapBelowThePicture) {
  struct Case {
    QSize image;
    QPoint topLeft;  // in the view's (y-down) pixels
  };
  // x = round(8 - w / 2) from the left; y = round(8 - h / 2) from the bottom,
  // so 16 - y - h from the top.
  const Case cases[] = {
      {{5, 5}, {6, 5}},  // x round(5.5) = 6; y round(5.5) = 6 below, 5 above
      {{7, 3}, {5, 6}},  // x round(4.5) = 5; y round(6.5) = 7 below, 6 above
      {{16, 16}, {0, 0}},
  };
  for (const Case& c : cases) {
    KRMVStatusBarView view;
    view.setImage(solid(c.image, Qt::red));
    const QImage drawn = view.grab().toImage();
    const QRect expected(c.topLeft, c.image);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(drawn.pixelColor(x, y) == QColor(Qt::red), expected.contains(x, y))
            << c.image.width() << "x" << c.image.height() << " at " << x << "," << y;
  }
}

TEST_F(StatusViewTest, APressGoesToTheDelegate) {
  struct Delegate : KRMVStatusBarViewDelegate {
    int calls = 0;
    KRMVStatusBarView* sender = nullptr;
    void showPopoverAction(KRMVStatusBarView* s) override {
      ++calls;
      sender = s;
    }
  } delegate;
  KRMVStatusBarView view;
  view.setDelegate(&delegate);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(8, 8), QPointF(8, 8), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&view, &press);
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(8, 8), QPointF(8, 8), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&view, &right);
  EXPECT_EQ(delegate.calls, 2);
  EXPECT_EQ(delegate.sender, &view);
}

class PrincipalStatusTest : public StatusViewTest {
 protected:
  void SetUp() override {
    StatusViewTest::SetUp();
    ASSERT_TRUE(controller_.loadNib());
    view_ = controller_.statusBarView();
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override { krmv::setPluginBundlePath(QString()); }

  // The view shows the named normal and white pictures and the highlight flag.
  void expectImages(const char* image, const char* dark, bool highlight, const char* state) {
    SCOPED_TRACE(state);
    EXPECT_TRUE(samePixels(view_->image(), statusImage(image))) << "image " << image;
    EXPECT_TRUE(samePixels(view_->darkModeImage(), statusImage(dark))) << "dark image " << dark;
    EXPECT_EQ(view_->bHighLight(), highlight);
  }

  static QVariantMap device() { return {{"Device Name", "fi-test"}}; }

  KRMVBundleControllerImpl controller_;
  KRMVStatusBarView* view_ = nullptr;
};

TEST_F(PrincipalStatusTest, IdleStatesDrawTheOnAndOffPictures) {
  expectImages("korrivan_icon_off", "korrivan_icon_white_off", false, "idle, disconnected");
  krmv::test::saveArtifact(view_->grab(), QStringLiteral("status-idle-disconnected"));

  controller_.updateDeviceInfo(device(), true);
  expectImages("korrivan_icon_on", "korrivan_icon_white_on", false, "idle, connected");
  krmv::test::saveArtifact(view_->grab(), QStringLiteral("status-idle-connected"));

  // No device dictionary: the empty state, drawn as disconnected whatever came before.
  controller_.updateDeviceInfo(std::nullopt, false);
  expectImages("korrivan_icon_off", "korrivan_icon_white_off", false, "empty device state");
  EXPECT_TRUE(controller_.deviceInfoDic().isEmpty());
}

TEST_F(PrincipalStatusTest, ThePopoverShownMakesTheIconWhiteAndHighlighted) {
  controller_.updateDeviceInfo(device(), true);
  controller_.showPopoverAction(view_);
  ASSERT_TRUE(controller_.popoverWndCtrl()->bPopoverShow());
  expectImages("korrivan_icon_white_on", "korrivan_icon_white_on", true, "popover shown");

  // Closing: the normal pictures as the window starts to fade.
  controller_.showPopoverAction(view_);
  EXPECT_FALSE(controller_.popoverWndCtrl()->bPopoverShow());
  expectImages("korrivan_icon_on", "korrivan_icon_white_on", false, "popover closing");
}

TEST_F(PrincipalStatusTest, ScanningAnimatesTheFourFramesAndScanEndStopsItAtOnce) {
  controller_.updateDeviceInfo(device(), true);
  controller_.ScanStart();
  ASSERT_TRUE(controller_.animationRunning());
  // Every frame shows, normal with the white one as the dark picture, in order.
  for (int frame : {1, 2, 3, 4, 1}) {
    const QPixmap normal = krmv::pluginImage(QStringLiteral("korrivan_icon_anim_%1").arg(frame), QSize(16, 16));
    const QPixmap white = krmv::pluginImage(QStringLiteral("korrivan_icon_anim_white_%1").arg(frame), QSize(16, 16));
    ASSERT_TRUE(spinUntil([&] { return samePixels(view_->image(), normal); })) << "frame " << frame;
    EXPECT_TRUE(samePixels(view_->darkModeImage(), white)) << "frame " << frame;
    EXPECT_FALSE(view_->bHighLight());
    if (frame == 1) krmv::test::saveArtifact(view_->grab(), QStringLiteral("status-scanning"));
  }
  // Updates while connected and scanning leave the animation in charge.
  controller_.updateDeviceInfo(device(), true);
  EXPECT_TRUE(controller_.animationRunning());

  const auto start = std::chrono::steady_clock::now();
  controller_.ScanEnd(false);
  ASSERT_TRUE(spinUntil([&] { return !controller_.animationRunning(); }, std::chrono::seconds(2)));
  const auto stopped = std::chrono::steady_clock::now() - start;
  EXPECT_LT(stopped, std::chrono::milliseconds(50));
  // Frames handed over before the stop do not come back over the idle picture.
  QCoreApplication::processEvents();
  expectImages("korrivan_icon_on", "korrivan_icon_white_on", false, "after the job");
}

TEST(TrayItemTest, WithoutATrayOnlyTheViewExistsAndItsFrameIsEmpty) {
  // The offscreen platform has no system tray.
  KRMVTrayItem item;
  ASSERT_NE(item.view(), nullptr);
  EXPECT_EQ(item.trayIcon() == nullptr, !QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_EQ(item.statusWindowFrame(), kr::geometry::MacRect{});
}

}  // namespace
