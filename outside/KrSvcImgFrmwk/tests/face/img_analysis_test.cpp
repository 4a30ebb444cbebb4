// The judgements over reduced copies, on rendered pages.
#include <gtest/gtest.h>

#include <cmath>

#include "KrImgFixtures.h"
#include "analysis/KrAnalysis.h"

namespace an = kr::img::analysis;
namespace fx = kr::img::fixtures;

namespace {

struct PixHolder {
  PIX* pix;
  explicit PixHolder(PIX* p) : pix(p) {}
  ~PixHolder() { pixDestroy(&pix); }
  PixHolder(const PixHolder&) = delete;
  PixHolder& operator=(const PixHolder&) = delete;
};

PIX* binaryOf(PIX* grey) { return pixThresholdToBinary(grey, 160); }

}  // namespace

TEST(SheetEdges, FindsTheSkewedSheetOnTheDarkBackground) {
  const int dpi = 150;
  const QImage sheet = fx::framedSheet(dpi);
  for (double angle : {0.0, 1.5, -3.0, 3.0}) {
    SCOPED_TRACE(angle);
    const QImage scan = fx::onDarkBackground(sheet, angle, 40);
    PixHolder grey(fx::toPix(scan, dpi, true));
    const an::SheetGeometry g = an::findSheet(grey.pix);
    ASSERT_TRUE(g.found);
    EXPECT_NEAR(g.angleDeg, angle, 0.1);
    EXPECT_NEAR(g.width, sheet.width(), 2.0);
    EXPECT_NEAR(g.height, sheet.height(), 2.0);
    EXPECT_NEAR(g.centre.x, (scan.width() - 1) / 2.0, 2.0);
    EXPECT_NEAR(g.centre.y, (scan.height() - 1) / 2.0, 2.0);
  }
}

TEST(SheetEdges, NoDarkBackgroundMeansNoSheet) {
  PixHolder grey(fx::toPix(fx::textPage(100), 100, true));
  EXPECT_FALSE(an::findSheet(grey.pix).found);
  EXPECT_FALSE(an::findSheet(nullptr).found);
}

TEST(ContentSkew, MeasuresTheTextLines) {
  const int dpi = 150;
  for (double angle : {2.0, -1.0}) {
    SCOPED_TRACE(angle);
    PixHolder grey(fx::toPix(fx::onDarkBackground(fx::textPage(dpi), angle, 0, 255), dpi, true));
    PixHolder bin(binaryOf(grey.pix));
    double measured = 0;
    ASSERT_TRUE(an::measureContentSkew(bin.pix, &measured));
    EXPECT_NEAR(measured, angle, 0.2);
  }
}

TEST(Blank, DustIsBlankAndOneShortLineIsNot) {
  const int dpi = 150;
  for (unsigned seed : {1u, 2u, 3u}) {
    PixHolder dust(fx::toPix(fx::dustPage(dpi, 8, seed), dpi, true));
    EXPECT_TRUE(an::judgeBlank(dust.pix, nullptr).blank) << "seed " << seed;
  }
  PixHolder line(fx::toPix(fx::oneLinePage(dpi), dpi, true));
  const an::BlankResult r = an::judgeBlank(line.pix, nullptr);
  EXPECT_FALSE(r.blank);
  EXPECT_GE(r.marks, 3);
  PixHolder text(fx::toPix(fx::textPage(dpi), dpi, true));
  EXPECT_FALSE(an::judgeBlank(text.pix, nullptr).blank);
  PixHolder white(fx::toPix(fx::dustPage(dpi, 0, 0), dpi, true));
  EXPECT_TRUE(an::judgeBlank(white.pix, nullptr).blank);
}

TEST(ColourKind, TellsPhotoGreyScanAndLetterApart) {
  const int dpi = 75;
  PixHolder photo(fx::toPix(fx::photoPage(dpi), dpi));
  PixHolder grey(fx::toPix(fx::greyScan(dpi), dpi, true));
  PixHolder letter(fx::toPix(fx::textPage(dpi), dpi));
  EXPECT_EQ(an::chooseColourKind(photo.pix).kind, an::ColourKind::Colour);
  EXPECT_EQ(an::chooseColourKind(grey.pix).kind, an::ColourKind::Grey);
  EXPECT_EQ(an::chooseColourKind(letter.pix).kind, an::ColourKind::BlackWhite);
}

TEST(Orientation, FindsTheTurnThatMakesTextUpright) {
  const int dpi = 150;
  const QImage page = fx::textPage(dpi);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    PixHolder grey(fx::toPix(fx::turned(page, k), dpi, true));
    PixHolder bin(binaryOf(grey.pix));
    const an::OrientationResult r = an::detectOrientation(bin.pix);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.confident) << r.confidence;
    EXPECT_EQ(r.turnsClockwise, (4 - k) % 4);
  }
  EXPECT_FALSE(an::detectOrientation(nullptr).ok);
}

TEST(CarrierSheet, FindsTheBarBandOnly) {
  const int dpi = 150;
  PixHolder carrier(fx::toPix(fx::carrierSheet(dpi), dpi, true));
  const an::CarrierResult r = an::judgeCarrierSheet(carrier.pix);
  EXPECT_TRUE(r.carrier);
  EXPECT_GE(r.value, 70);
  EXPECT_NEAR(r.bandBottom, fx::px(22, dpi), 4);
  for (const QImage& page : {fx::textPage(dpi), fx::photoPage(dpi)}) {
    PixHolder p(fx::toPix(page, dpi, true));
    EXPECT_FALSE(an::judgeCarrierSheet(p.pix).carrier);
  }
}

TEST(BleedThrough, LiftsFaintTonesAndKeepsInk) {
  const auto curve = an::bleedThroughCurve(250);
  EXPECT_EQ(curve[250], 255);
  EXPECT_EQ(curve[215], 255);  // show-through 35 levels under the paper
  EXPECT_EQ(curve[100], 100);  // ink
  for (int v = 1; v < 256; ++v) EXPECT_GE(curve[v], curve[v - 1]);
  const auto dark = an::bleedThroughCurve(100);
  EXPECT_EQ(dark[150], 150);
}
