// The dialogs' small views, the icon-to-image function and the shipped pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QUrl>

#include <climits>
#include <vector>

#include "KRHelpPage.h"
#include "KRMessageViews.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"

namespace {

// Fixture for tests that need the app bundle and the help opener. Both are set through free
// functions rather than held in the fixture, so they outlast a single widget and are handled
// around each test.
class KRMessageViews : public ::testing::Test {
 protected:
  void SetUp() override { kr::bundle::setMainBundlePath(kr::test::managerApp().string()); }
  // The help test installs a lambda that refers to a local vector. Putting an empty opener back
  // keeps later clicks from reaching that vector after the test has returned.
  void TearDown() override { KRSetHelpOpener({}); }
};

// Renders a widget alone (no window background) over `background`.
QImage renderOver(QWidget& w, QColor background) {
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  // The empty flags replace Qt's default of window background plus children, so what lands on the
  // image is the widget's own painting and the fill stays visible under it.
  w.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

// The bounding box of the pixels darker than mid-grey; empty when there are none.
QRect darkPixels(const QImage& image) {
  // The box starts inside out, so the first dark pixel sets all four edges; right still at -1
  // afterwards means nothing was found. qGray ignores alpha, so transparent pixels would count as
  // dark and callers must render over a light colour.
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // Built from two corner points, both included: ink in columns 3 to 7 gives a width of 5.
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

TEST_F(KRMessageViews, TheMultiFeedShadeIsGreyAtFortyPercent) {
  KRMultiFeedBackgroupColor shade;
  shade.resize(20, 10);
  // Over nothing the shade itself: 0.325 grey at alpha 0.4 (83 and 102 of 255).
  const QColor alone = renderOver(shade, Qt::transparent).pixelColor(10, 5);
  EXPECT_NEAR(alone.alpha(), 102, 1);
  // The image stores colour multiplied by alpha, about 33 here, and pixelColor divides it out
  // again. That rounding is why the tolerance is 2.
  EXPECT_NEAR(alone.red(), 83, 2);
  EXPECT_EQ(alone.red(), alone.green());
  EXPECT_EQ(alone.red(), alone.blue());
  // Over a white page 60 % of the page stays: 0.6 × 255 + 0.4 × 83.
  const QImage over = renderOver(shade, Qt::white);
  for (QPoint p : {QPoint(0, 0), QPoint(19, 9), QPoint(10, 5)}) EXPECT_NEAR(qRed(over.pixel(p)), 186, 2);
}

TEST_F(KRMessageViews, TheTitleViewDrawsItsStringLeftAlignedWrappedAndCentredVertically) {
  KRErrorMessageWndTitleView title;
  title.resize(400, 120);
  title.setString("Scanner error");
  QRect ink = darkPixels(renderOver(title, Qt::white));
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_LE(ink.left(), 3);
  // Half of the height of 120. The ink box depends on which letters rise or descend, so its middle
  // may miss 60 by a few pixels.
  EXPECT_NEAR(ink.center().y(), 60, 4);
  const int oneLine = ink.height();

  // A narrow view wraps the words onto several lines, still centred.
  title.resize(90, 120);
  title.setString("The paper jammed in the scanner feed");
  ink = darkPixels(renderOver(title, Qt::white));
  ASSERT_FALSE(ink.isEmpty());
  // The single line measured above is the yardstick, which keeps the check independent of the font
  // size; gaps between the lines count towards the height too.
  EXPECT_GT(ink.height(), 2 * oneLine);
  EXPECT_LE(ink.right(), 90);
  EXPECT_NEAR(ink.center().y(), 60, 4);

  title.setString(QString());
  EXPECT_TRUE(darkPixels(renderOver(title, Qt::white)).isEmpty());
}

TEST_F(KRMessageViews, HelpTextFieldsShowTheHandAndOpenTheirPageOnlyWithAKey) {
  std::vector<QUrl> opened;
  KRSetHelpOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  KRTroubleShootTextField plain;
  EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_NE(plain.focusPolicy(), Qt::NoFocus);

  KRErrorMessageHelpTextField field;
  field.resize(100, 20);
  EXPECT_EQ(field.cursor().shape(), Qt::PointingHandCursor);
  // No key has been set yet, so the click must not reach the opener, although the hand cursor is
  // already shown.
  QTest::mouseClick(&field, Qt::LeftButton);
  EXPECT_TRUE(opened.empty());

  field.setHelpLink("DlgCropURL");  // its text is the page name "crop-message.html"
  QTest::mouseClick(&field, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].toString().endsWith("/crop-message.html")) << opened[0].toString().toStdString();

  // A null key takes the link away again: the count stays at the 1 from the earlier click.
  field.setHelpLink(QString());
  QTest::mouseClick(&field, Qt::LeftButton);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(KRMessageViews, AnIconBecomesASquareImageAndNoIconNoImage) {
  EXPECT_TRUE(CreateNSImageFromICON(QIcon(), 32).isNull());
  QPixmap red(16, 16);
  red.fill(Qt::red);
  const QIcon icon(red);
  EXPECT_TRUE(CreateNSImageFromICON(icon, 0).isNull());
  // The source pixmap is 16 pixels wide, and QIcon does not enlarge pixmaps by itself. Merely
  // centred, it would cover 16 to 31 and leave the sampled corners unpainted.
  const QImage image = CreateNSImageFromICON(icon, 48);
  ASSERT_EQ(image.size(), QSize(48, 48));
  // Drawn over the whole square, corners included.
  for (QPoint p : {QPoint(0, 0), QPoint(47, 47), QPoint(24, 24)}) EXPECT_EQ(image.pixelColor(p), QColor(Qt::red));
}

TEST_F(KRMessageViews, TheWindowPicturesShipInTheBundle) {
  const struct {
    const char* name;
    int side;
  } pictures[] = {{"icon", 128}, {"Delete", 64}, {"Caution", 64}};
  for (const auto& p : pictures) {
    const QImage image = KRImageNamed(p.name);
    // Fatal, because the pixel reads below need a loaded image.
    ASSERT_FALSE(image.isNull()) << p.name;
    EXPECT_EQ(image.size(), QSize(p.side, p.side)) << p.name;
    EXPECT_TRUE(image.hasAlphaChannel()) << p.name;
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << p.name;          // transparent around the shape
    // Samples the middle column three quarters of the way down: (64, 96) in the 128 picture and
    // (32, 48) in the 64 ones.
    EXPECT_GT(qAlpha(image.pixel(p.side / 2, p.side * 3 / 4)), 200) << p.name;  // solid inside
  }
  EXPECT_TRUE(KRImageNamed("NoSuchPicture").isNull());
  EXPECT_TRUE(KRImageNamed(QString()).isNull());
}
