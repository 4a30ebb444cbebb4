// The judgements over reduced copies, on rendered pages.
#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>

#include "KrImgFixtures.h"
#include "analysis/KrAnalysis.h"
#include "analysis/KrTextOrientation.h"

namespace an = kr::img::analysis;
namespace fx = kr::img::fixtures;

namespace {

// Owns one PIX and gives it back through pixDestroy when the test's scope ends, also when a failed
// ASSERT returns early. Copying is deleted because two holders would release the same pointer
// twice.
struct PixHolder {
  PIX* pix;
  explicit PixHolder(PIX* p) : pix(p) {}
  ~PixHolder() { pixDestroy(&pix); }
  PixHolder(const PixHolder&) = delete;
  PixHolder& operator=(const PixHolder&) = delete;
};

// Pixels below 160 become 1, which is black in a 1-bit PIX. The result is a new PIX that the
// caller must free.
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
    // The middle is counted between pixel centres: a row of 5 pixels has indices 0 to 4 and its
    // centre at (5 - 1) / 2 = 2.
    EXPECT_NEAR(g.centre.x, (scan.width() - 1) / 2.0, 2.0);
    EXPECT_NEAR(g.centre.y, (scan.height() - 1) / 2.0, 2.0);
  }
}

TEST(SheetEdges, NoDarkBackgroundMeansNoSheet) {
  PixHolder grey(fx::toPix(fx::textPage(100), 100, true));
  EXPECT_FALSE(an::findSheet(grey.pix).found);
  EXPECT_FALSE(an::findSheet(nullptr).found);
}

// The realistic plate (uneven, lamp fall-off, noise) at the judging resolution.
TEST(SheetEdges, PlateAloneOrAScrapOnItIsNoSheet) {
  const int dpi = 150;
  const QImage scrap = fx::dustPage(dpi, 0, 0).copy(0, 0, fx::px(12, dpi), fx::px(12, dpi));
  struct Case {
    const char* name;
    // An offset of 400 mm pushes the scrap out of the 216 mm wide window, which leaves the bare
    // plate.
    double offsetXMm;
  } cases[] = {{"a 12 mm scrap", 0}, {"nothing in the window", 400}};
  for (const Case& c : cases) {
    PixHolder grey(fx::toPix(fx::onScannerPlate(scrap, 0, 216, 120, c.offsetXMm, 0, 3), dpi, true));
    EXPECT_FALSE(an::findSheet(grey.pix).found) << c.name;
  }
}

// Print dark along most of a side makes a straight line further in; the sheet's
// edge is the outermost one, seen where the print leaves it bare.
TEST(SheetEdges, DarkPrintAlongASideDoesNotPullItsEdgeIn) {
  const int dpi = 150;
  QImage sheet = fx::textPage(dpi, 12, 11, 150, 100);
  {
    QPainter p(&sheet);
    const QColor ink(20, 20, 24);
    // The two bars cover 0 to 40 mm and 60 to 100 mm of the left side, so only 20 mm of bare edge
    // remain to find it by. The bars' inner border lies 30 mm in, about 177 pixels, far outside
    // the 1.5 pixels allowed below.
    p.fillRect(QRectF(0, 0, fx::px(30, dpi), fx::px(40, dpi)), ink);
    p.fillRect(QRectF(0, fx::px(60, dpi), fx::px(30, dpi), fx::px(40, dpi)), ink);
  }
  fx::SheetCorners placed;
  PixHolder grey(fx::toPix(fx::onScannerPlate(sheet, 1.0, 216, 130, 10, 0, 4, &placed), dpi, true));
  const an::SheetGeometry g = an::findSheet(grey.pix);
  ASSERT_TRUE(g.found);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(g.corners[i].x, placed.corner[i].x(), 1.5) << i;
    EXPECT_NEAR(g.corners[i].y, placed.corner[i].y(), 1.5) << i;
  }
  EXPECT_NEAR(g.angleDeg, 1.0, 0.1);
}

// A sheet wider than the window: its sides follow the window's, its top and
// bottom edges are found.
TEST(SheetEdges, SheetWiderThanTheWindowTakesTheWindowsSides) {
  const int dpi = 150;
  // The sheet is 230 mm wide and the window 216, so the placed corners lie outside the scan in x
  // and can serve as expected values only in y.
  const QImage sheet = fx::textPage(dpi, 20, 11, 230, 150);
  fx::SheetCorners placed;
  PixHolder grey(fx::toPix(fx::onScannerPlate(sheet, 0, 216, 190, 0, 0, 5, &placed), dpi, true));
  const an::SheetGeometry g = an::findSheet(grey.pix);
  ASSERT_TRUE(g.found);
  const int w = pixGetWidth(grey.pix);
  EXPECT_NEAR(g.corners[0].x, 0, 0.5);
  // The right side is expected at w and not at w - 1: the corner lies on the outer border of the
  // last pixel column, and the tolerance of 0.5 tells the two apart.
  EXPECT_NEAR(g.corners[1].x, w, 0.5);
  EXPECT_NEAR(g.corners[0].y, placed.corner[0].y(), 1.5);
  EXPECT_NEAR(g.corners[3].y, placed.corner[3].y(), 1.5);
}

TEST(ContentSkew, MeasuresTheTextLines) {
  const int dpi = 150;
  for (double angle : {2.0, -1.0}) {
    SCOPED_TRACE(angle);
    // No border and a white background leave no sheet edge to go by, so the angle has to come from
    // the print.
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

TEST(Blank, PagesUsersScan) {
  const int dpi = 150;
  // A blank back of punched paper: the holes show the dark background.
  QImage punched = fx::dustPage(dpi, 4, 9);
  {
    QPainter p(&punched);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 24, 24));
    const double r = fx::px(3.2, dpi);  // 6.4 mm holes, 12 mm from the edge
    for (double y : {40.0, 148.5, 257.0}) p.drawEllipse(QPointF(fx::px(12, dpi), fx::px(y, dpi)), r, r);
  }
  // One short line of small print, and a pencilled note.
  QImage small = fx::dustPage(dpi, 0, 0), pencil = fx::dustPage(dpi, 0, 0);
  {
    QPainter p(&small);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f("DejaVu Sans");
    // 7 points are 7 * 25.4 / 72 = 2.47 mm, about 15 pixels at 150 dpi.
    f.setPixelSize(fx::px(7 * 25.4 / 72, dpi));
    p.setFont(f);
    p.drawText(QPointF(fx::px(150, dpi), fx::px(285, dpi)), "page 2 of 2");
    QPainter q(&pencil);
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(QPen(QColor(150, 150, 155), fx::px(0.4, dpi)));
    f.setPixelSize(fx::px(5, dpi));
    q.setFont(f);
    q.drawText(QPointF(fx::px(30, dpi), fx::px(60, dpi)), "call back");
  }
  // Paper shading by a tenth towards its sides under the lamp, and a photograph
  // with nothing dark enough for ink.
  QImage shaded = fx::dustPage(dpi, 6, 4);
  for (int y = 0; y < shaded.height(); ++y) {
    uchar* row = shaded.scanLine(y);
    for (int x = 0; x < shaded.width(); ++x) {
      // u runs from -1 at the left side to nearly 1 at the right, so the factor is 1 in the middle
      // and 0.9 at the sides: a value of 250 stays 250 in the centre and drops to about 225 at the
      // left edge.
      const double u = 2.0 * x / shaded.width() - 1;
      for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<uchar>(row[3 * x + k] * (1 - 0.1 * u * u));
    }
  }
  struct Case {
    const char* name;
    QImage page;
    bool blank;
  } cases[] = {{"punched", punched, true},
               {"small print", small, false},
               {"pencil", pencil, false},
               {"shaded under the lamp", shaded, true},
               {"photo print", fx::photoPage(dpi, 152, 102), false}};
  for (const Case& c : cases) {
    PixHolder grey(fx::toPix(c.page, dpi, true));
    EXPECT_EQ(an::judgeBlank(grey.pix, nullptr).blank, c.blank) << c.name;
  }
}

TEST(ColourKind, TellsPhotoGreyScanAndLetterApart) {
  const int dpi = 75;
  PixHolder photo(fx::toPix(fx::photoPage(dpi), dpi));
  PixHolder grey(fx::toPix(fx::greyScan(dpi), dpi, true));
  // The letter goes in as a colour image, like the photo, so it has to be told black and white by
  // its pixels and not by its depth.
  PixHolder letter(fx::toPix(fx::textPage(dpi), dpi));
  EXPECT_EQ(an::chooseColourKind(photo.pix).kind, an::ColourKind::Colour);
  EXPECT_EQ(an::chooseColourKind(grey.pix).kind, an::ColourKind::Grey);
  EXPECT_EQ(an::chooseColourKind(letter.pix).kind, an::ColourKind::BlackWhite);
}

TEST(ColourKind, PagesUsersScan) {
  const int dpi = 75;
  // A letter on recycled grey paper, and a dark photograph.
  QImage tinted = fx::textPage(dpi);
  for (int y = 0; y < tinted.height(); ++y) {
    uchar* row = tinted.scanLine(y);
    // White paper falls to 190 and black stays 0, so the page must still count as black and white
    // though its paper is no longer white. The loop covers three bytes a pixel.
    for (int x = 0; x < 3 * tinted.width(); ++x) row[x] = static_cast<uchar>(row[x] * 190 / 255);
  }
  QImage dark = fx::greyScan(dpi);
  for (int y = 0; y < dark.height(); ++y) {
    uchar* row = dark.scanLine(y);
    for (int x = 0; x < dark.width(); ++x) row[x] = static_cast<uchar>(row[x] / 3);
  }
  QImage darkColour = fx::photoPage(dpi);
  for (int y = 0; y < darkColour.height(); ++y) {
    uchar* row = darkColour.scanLine(y);
    // Dividing all three channels keeps the hue but shrinks their differences: 210, 120, 60
    // becomes 70, 40, 20, a spread of 50 instead of 150.
    for (int x = 0; x < 3 * darkColour.width(); ++x) row[x] = static_cast<uchar>(row[x] / 3);
  }
  struct Case {
    const char* name;
    QImage page;
    bool grey;
    an::ColourKind kind;
  } cases[] = {{"tinted letter", tinted, false, an::ColourKind::BlackWhite},
               {"dark grey photo", dark, true, an::ColourKind::Grey},
               {"dark colour photo", darkColour, false, an::ColourKind::Colour}};
  for (const Case& c : cases) {
    PixHolder pix(fx::toPix(c.page, dpi, c.grey));
    const an::ColourResult r = an::chooseColourKind(pix.pix);
    EXPECT_EQ(r.kind, c.kind) << c.name << " coloured " << r.colouredShare << " mid " << r.midtoneShare;
  }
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
    // A page fed k quarter turns clockwise needs the rest of the full circle: k = 1 asks for 3,
    // and for k = 0 the remainder turns 4 into 0.
    EXPECT_EQ(r.turnsClockwise, (4 - k) % 4);
  }
  EXPECT_FALSE(an::detectOrientation(nullptr).ok);
}

// The text-line pass decides only when both directions were measured: an
// upright till receipt of 80 mm at 150 dpi has too few ascenders and descenders
// along its lines to measure, and across them a strong balance that would turn
// it three quarters.
TEST(Orientation, TextLinePassDoesNotDecideWithADirectionUnmeasured) {
  const int dpi = 150;
  PixHolder grey(fx::toPix(fx::receipt(dpi, 80, 230), dpi, true));
  PixHolder bin(binaryOf(grey.pix));
  l_float32 up = 0, left = 0;
  // Leptonica's own measurement is taken first to prove that the receipt still has the property
  // this test is about; without it the later checks could pass for another reason. The balance in
  // left may have either sign, hence the absolute value.
  ASSERT_EQ(pixOrientDetect(bin.pix, &up, &left, 0, 0), 0);
  ASSERT_EQ(up, 0.0f) << "the fixture no longer shows an unmeasured direction";
  ASSERT_GE(std::fabs(left), 8.0f) << left;
  const an::OrientationResult r = an::detectTextLineOrientation(bin.pix);
  // An undecided page is still a successful call: ok stays true and only confident is false, so a
  // caller has to look at both.
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.confident) << r.turnsClockwise << " " << r.confidence;
  // A letter's lines are measured both ways and decide.
  PixHolder letter(fx::toPix(fx::turned(fx::textPage(dpi), 1), dpi, true));
  PixHolder letterBin(binaryOf(letter.pix));
  const an::OrientationResult l = an::detectTextLineOrientation(letterBin.pix);
  EXPECT_TRUE(l.confident);
  EXPECT_EQ(l.turnsClockwise, 3);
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
  // A curve that never falls keeps the order of the tones, so no darker tone comes out lighter
  // than a paler one. Together with the two values of 255 above, it means that every tone from 215
  // to 250 becomes 255.
  for (int v = 1; v < 256; ++v) EXPECT_GE(curve[v], curve[v - 1]);
  const auto dark = an::bleedThroughCurve(100);
  // With a paper level of 100 even a tone lighter than the paper is left as it is, so a dark page
  // is not washed out.
  EXPECT_EQ(dark[150], 150);
}
