// The face operations on rendered pages: crop and deskew, blank judgement,
// orientation, colour choice, the automatic mode's stages, carrier sheets,
// previews, and their answers to bad arguments.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KrImgFixtures.h"
#include "KrImgInternal.h"
#include "KrTestSandbox.h"
#include "analysis/KrAnalysis.h"
#include "face/KrFaceRaster.h"

namespace fx = kr::img::fixtures;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A processed face as the caller receives it; freed at the end of the test.
struct Result {
  KRIMG* img = nullptr;
  ImageDescriptionHandle desc = nullptr;
  KrSvcHandle preview = nullptr;
  uint32_t flags = 0;
  Result() = default;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() {
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
    KrSvcDisposeHandle(preview);
  }
};

KRSVC_IMAGE_PARAMS paramsFor(uint8_t colourMode, bool autoSize = false) {
  KRSVC_IMAGE_PARAMS p{};
  p.ucColorMode = colourMode;
  p.ucResolutionCode = 3;
  p.ulPageSizeCode = autoSize ? kKrSvcPageSizeAuto : 4;
  return p;
}

KrSvcErr process(const QImage& page, int dpi, const KRSVC_IMAGE_PARAMS& p, Result& r, bool front = true,
                 BLANK_PAPER_INFO* info = nullptr, KRSVC_SHEET_INFO* sheet = nullptr, int depth = 24) {
  KRIMG* img = fx::toKrimg(page, dpi, depth);
  ImageDescriptionHandle desc = fx::descriptionFor(img);
  return KrSvcDoSingleFaceImageProcess(img, desc, &r.img, &r.desc, &r.preview, &r.flags, front ? 1 : 0, 0, &p, info,
                                       sheet);
}

// The face of a JPEG scan decoded as the pipeline decodes it, in the fixed
// mode (one call) or the automatic mode (first stage, then the finishing step).
KrSvcErr processJpeg(const std::vector<uint8_t>& jpeg, int dpi, const KRSVC_IMAGE_PARAMS& p, Result& r,
                     BLANK_PAPER_INFO* info, KRSVC_SHEET_INFO* sheet, bool automatic = false) {
  ImageDescriptionHandle desc = nullptr;
  KRIMG* img = nullptr;
  if (const KrSvcErr e = KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &desc, &img, dpi)) return e;
  if (!automatic)
    return KrSvcDoSingleFaceImageProcess(img, desc, &r.img, &r.desc, &r.preview, &r.flags, 1, 0, &p, info, sheet);
  Result first;
  unsigned long value = 0;
  if (const KrSvcErr e = KrSvcDoPreImageProcess(img, desc, &first.img, &first.desc, &value, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, &p, sheet))
    return e;
  const KrSvcErr e = KrSvcDoSingleFaceFinishImageProcess(first.img, first.desc, &r.img, &r.desc, &r.preview, &r.flags,
                                                         1, &p, info, value, sheet);
  first.img = nullptr;  // the finishing step takes the first stage's face over
  first.desc = nullptr;
  return e;
}

// First dark pixel (grey below 128) along a row or column, from either end.
int firstDark(const QImage& img, bool alongRow, int index, bool fromEnd) {
  const int n = alongRow ? img.width() : img.height();
  for (int i = 0; i < n; ++i) {
    const int k = fromEnd ? n - 1 - i : i;
    const QRgb c = alongRow ? img.pixel(k, index) : img.pixel(index, k);
    if (qGray(c) < 128) return i;
  }
  return -1;
}

double meanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  const QImage ga = a.convertToFormat(QImage::Format_Grayscale8), gb = b.convertToFormat(QImage::Format_Grayscale8);
  double sum = 0;
  for (int y = 0; y < ga.height(); ++y) {
    const uchar* pa = ga.constScanLine(y);
    const uchar* pb = gb.constScanLine(y);
    for (int x = 0; x < ga.width(); ++x) sum += std::abs(pa[x] - pb[x]);
  }
  return sum / (double(ga.width()) * ga.height());
}

// Whether a processed face shows `upright` the right way up (see
// KrImgFixtures.h), with the distances that decided.
::testing::AssertionResult showsUpright(const KRIMG& face, const QImage& upright) {
  std::string why;
  if (fx::showsUpright(fx::toQImage(face), upright, &why)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why;
}

// The tones a scan job maps before the orientation: the colour world of the
// edition's device profile and the document gamma table of the bundle (the
// face record's gamma conversion 1 selects it), as the transfer thread's
// global record carries them. Freed with the holder.
struct JobTones {
  KRSVC_COLORWORLD* world = nullptr;
  GAMMA_LUT* doc = nullptr;
  JobTones() {
    const auto resources = kr::test::managerApp() / "Contents" / "Resources";
    const KrSvcURL profile = (resources / "Korrivan Yumbo.icm").string();
    const KrSvcURL table = (resources / "Docmode.gmm").string();
    EXPECT_EQ(KrSvcCreateCWfromDevClrProfile(&world, &profile), 0) << profile;
    EXPECT_EQ(KrSvcReadGammaLUTForDoc(&table, &doc), 0) << table;
  }
  ~JobTones() {
    KrSvcImgFrmwkReset();
    KrSvcDisposeCW(world);
    KrSvcReleaseGammaLUT(doc);
  }
  void install() const {
    KRSVC_IMAGE_GLOBAL_PARAMS global{};
    global.pColorWorld = world;
    global.pDocGammaLUT = doc;
    ASSERT_EQ(KrSvcImgFrmwkInit(&global), 0);
  }
};

}  // namespace

TEST(FaceCrop, SkewedSheetOnDarkBackgroundComesBackStraightAndCropped) {
  const int dpi = 300;
  const QImage sheet = fx::framedSheet(dpi);
  Result r;
  KRSVC_SHEET_INFO info{};
  ASSERT_EQ(process(fx::onDarkBackground(sheet, 3.0, 60), dpi, paramsFor(1, true), r, true, nullptr, &info), 0);
  ASSERT_NE(r.img, nullptr);
  EXPECT_EQ((*r.desc)->width, static_cast<int16_t>(r.img->ulWidth));
  EXPECT_EQ((*r.desc)->height, static_cast<int16_t>(r.img->ulHeight));
  EXPECT_EQ(info.ucFrontCropFailed, 0);
  const QImage out = fx::toQImage(*r.img);
  // The frame lies 10 mm inside the sheet's edges: its distance from each
  // border of the result is the crop's error on that edge.
  const int inset = fx::px(10, dpi);
  const int h = out.height(), w = out.width();
  const int leftA = firstDark(out, true, h / 4, false), leftB = firstDark(out, true, 3 * h / 4, false);
  const int rightA = firstDark(out, true, h / 4, true), rightB = firstDark(out, true, 3 * h / 4, true);
  const int topA = firstDark(out, false, w / 4, false), topB = firstDark(out, false, 3 * w / 4, false);
  const int botA = firstDark(out, false, w / 4, true), botB = firstDark(out, false, 3 * w / 4, true);
  for (int d : {leftA, leftB, rightA, rightB, topA, topB, botA, botB}) EXPECT_NEAR(d, inset, 3);
  const double skewLeft = std::atan2(leftB - leftA, h / 2.0) * 180 / kPi;
  const double skewTop = std::atan2(topB - topA, w / 2.0) * 180 / kPi;
  EXPECT_LT(std::fabs(skewLeft), 0.2);
  EXPECT_LT(std::fabs(skewTop), 0.2);
  EXPECT_NEAR(static_cast<double>(w), sheet.width(), 6);
  EXPECT_NEAR(static_cast<double>(h), sheet.height(), 6);
}

TEST(FaceCrop, FixedSizeFaceIsLeftWhole) {
  const int dpi = 100;
  Result r;
  const QImage scan = fx::onDarkBackground(fx::framedSheet(dpi), 2.0, 20);
  ASSERT_EQ(process(scan, dpi, paramsFor(1), r), 0);
  EXPECT_EQ(r.img->ulWidth, static_cast<uint32_t>(scan.width()));
  EXPECT_EQ(r.img->ulHeight, static_cast<uint32_t>(scan.height()));
}

TEST(FaceBlank, DustIsSkippedAndOneLineIsKept) {
  const int dpi = 150;
  KRSVC_IMAGE_PARAMS p = paramsFor(3);
  p.ucBlankPageSkip = 1;
  {
    Result r;
    BLANK_PAPER_INFO info{};
    KRSVC_SHEET_INFO sheet{};
    ASSERT_EQ(process(fx::dustPage(dpi, 8, 7), dpi, p, r, true, &info, &sheet), 0);
    EXPECT_EQ(info.ucFrontBlank, 1);
    EXPECT_EQ(sheet.ucFrontBlank, 1);
    EXPECT_EQ(r.flags, kKrSvcPreviewClearFront);
    EXPECT_EQ(r.preview, nullptr);
    EXPECT_NE(r.img, nullptr);  // handed out all the same
  }
  {
    Result r;
    BLANK_PAPER_INFO info{};
    KRSVC_SHEET_INFO sheet{};
    ASSERT_EQ(process(fx::oneLinePage(dpi), dpi, p, r, false, &info, &sheet), 0);
    EXPECT_EQ(info.ucBackBlank, 0);
    EXPECT_EQ(sheet.ucBackBlank, 0);
    EXPECT_EQ(r.flags, kKrSvcPreviewBack);
    ASSERT_NE(r.preview, nullptr);
    EXPECT_EQ(static_cast<uint8_t>((*r.preview)[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>((*r.preview)[1]), 0xD8);
  }
}

// With the automatic size asked, a face whose sheet was not found is never
// judged blank, in the fixed mode and in the automatic mode's two stages: the
// judgement would be of the window, and the page would be lost without a word.
TEST(FaceBlank, FaceWhoseSheetWasNotFoundIsKept) {
  const int dpi = 100;
  // A dusty blank sheet on a white background: no edge to find.
  const QImage scan = fx::onDarkBackground(fx::dustPage(dpi, 6, 3), 0.0, 30, 255);
  KRSVC_IMAGE_PARAMS p = paramsFor(3, true);
  p.ucBlankPageSkip = 1;
  {
    Result r;
    BLANK_PAPER_INFO info{};
    KRSVC_SHEET_INFO sheet{};
    ASSERT_EQ(process(scan, dpi, p, r, true, &info, &sheet), 0);
    EXPECT_EQ(info.ucFrontCropFailed, 1);
    EXPECT_EQ(info.ucFrontBlank, 0);
    EXPECT_EQ(sheet.ucFrontBlank, 0);
    EXPECT_EQ(r.flags, kKrSvcPreviewFront);
  }
  {
    KRIMG* img = fx::toKrimg(scan, dpi);
    KRSVC_SHEET_INFO sheet{};
    Result pre;
    unsigned long value = 0;
    ASSERT_EQ(KrSvcDoPreImageProcess(img, fx::descriptionFor(img), &pre.img, &pre.desc, &value, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, &p, &sheet),
              0);
    EXPECT_EQ(sheet.ucFrontCropFailed, 1);
    Result done;
    BLANK_PAPER_INFO info{};
    ASSERT_EQ(KrSvcDoSingleFaceFinishImageProcess(pre.img, pre.desc, &done.img, &done.desc, &done.preview, &done.flags,
                                                  1, &p, &info, value, &sheet),
              0);
    pre.img = nullptr;
    pre.desc = nullptr;
    EXPECT_EQ(info.ucFrontBlank, 0);
    EXPECT_EQ(sheet.ucFrontBlank, 0);
    // Without the first stage's value the sheet record tells the same.
    KRIMG* again = fx::toKrimg(scan, dpi);
    Result alone;
    BLANK_PAPER_INFO info2{};
    ASSERT_EQ(KrSvcDoSingleFaceFinishImageProcess(again, fx::descriptionFor(again), &alone.img, &alone.desc,
                                                  &alone.preview, &alone.flags, 1, &p, &info2, 0, &sheet),
              0);
    EXPECT_EQ(info2.ucFrontBlank, 0);
  }
  // The same sheet on the dark plate is found and judged blank.
  {
    Result r;
    BLANK_PAPER_INFO info{};
    ASSERT_EQ(process(fx::onDarkBackground(fx::dustPage(dpi, 6, 3), 0.0, 30), dpi, p, r, true, &info), 0);
    EXPECT_EQ(info.ucFrontCropFailed, 0);
    EXPECT_EQ(info.ucFrontBlank, 1);
  }
}

TEST(FaceOrientation, UpsideDownAndSidewaysPagesAreTurnedUpright) {
  const int dpi = 150;
  const QImage upright = fx::textPage(dpi);
  KRSVC_IMAGE_PARAMS p = paramsFor(3);
  p.ucInclinationAdjust = 1;
  for (int k : {2, 1, 3}) {
    SCOPED_TRACE(k);
    Result r;
    BLANK_PAPER_INFO info{};
    ASSERT_EQ(process(fx::turned(upright, k), dpi, p, r, true, &info), 0);
    const QImage out = fx::toQImage(*r.img);
    ASSERT_EQ(out.size(), upright.size());
    EXPECT_LT(meanDifference(out, upright), 2.0);
    EXPECT_EQ(info.ucFrontTurn, (4 - k) % 4);
  }
  // Without the setting the page stays as it came.
  Result r;
  ASSERT_EQ(process(fx::turned(upright, 2), dpi, paramsFor(3), r), 0);
  EXPECT_GT(meanDifference(fx::toQImage(*r.img), upright), 5.0);
}

// At the scan's own resolution, on the scanner's plate: upside-down and sideways
// text pages come upright in both modes, answered by the text-line pass.
TEST(FaceOrientation, TextPagesOnThePlateAt300DpiComeUprightInBothModes) {
  const int dpi = 300;
  const QImage upright = fx::textPage(dpi, 14, 11, 148, 210);  // an A5 letter, its lower half empty
  KRSVC_IMAGE_PARAMS p = paramsFor(0, true);
  p.ucInclinationAdjust = 1;
  p.ucBlankPageSkip = 1;
  for (int k : {2, 1, 3}) {
    SCOPED_TRACE(k);
    const std::vector<uint8_t> jpeg =
        fx::toJpeg(fx::onScannerPlate(fx::turned(upright, k), 0.7 * k - 1.4, 230, 230, 0, 0, k), dpi, 85);
    for (bool automatic : {false, true}) {
      SCOPED_TRACE(automatic);
      KRSVC_FACE_REPORT report{};
      KrSvcSetFaceReport(&report);
      Result r;
      BLANK_PAPER_INFO info{};
      KRSVC_SHEET_INFO sheet{};
      ASSERT_EQ(processJpeg(jpeg, dpi, p, r, &info, &sheet, automatic), 0);
      KrSvcSetFaceReport(nullptr);
      EXPECT_EQ(info.ucFrontTurn, (4 - k) % 4);
      EXPECT_EQ(report.ucTurns, (4 - k) % 4);
      EXPECT_EQ(report.ucOrientationBy, 1);  // the text-line pass, no OSD needed
      EXPECT_EQ(info.ucFrontBlank, 0);
      // Upright and of the sheet's size, within the crop's inset.
      EXPECT_NEAR(static_cast<double>(r.img->ulWidth), upright.width(), 6);
      EXPECT_NEAR(static_cast<double>(r.img->ulHeight), upright.height(), 6);
      // The text sits in the upper half.
      PIX* grey = kr::img::face::sampledGrey(*r.img, 4);
      BOX* top = boxCreate(0, 0, pixGetWidth(grey), pixGetHeight(grey) / 2);
      BOX* bottom = boxCreate(0, pixGetHeight(grey) / 2, pixGetWidth(grey), pixGetHeight(grey) / 2);
      l_float32 topMean = 0, bottomMean = 0;
      pixAverageInRect(grey, nullptr, top, 0, 255, 1, &topMean);
      pixAverageInRect(grey, nullptr, bottom, 0, 255, 1, &bottomMean);
      EXPECT_LT(topMean, bottomMean - 5) << topMean << " " << bottomMean;  // ink darkens the mean
      boxDestroy(&top);
      boxDestroy(&bottom);
      pixDestroy(&grey);
    }
  }
}

// Till receipts and business cards, fed any way round and 1 to 3 degrees
// crooked on the plate at 300 dpi, come out upright and say how they were
// turned, with the job's tones mapped before the orientation and without them.
// Their print (6.5 to 11 points) is judged at the scan's resolution: at half of
// it the text-line pass reads a narrow receipt a quarter turn off, and the OSD
// engine is unsure of a card.
TEST(FaceOrientation, ReceiptsAndCardsComeUprightWithAndWithoutTheJobsTones) {
  const int dpi = 300;
  JobTones tones;
  struct Sheet {
    const char* name;
    QImage upright;
  } sheets[] = {{"receipt 80 x 180", fx::receipt(dpi, 80, 180)}, {"business card 91 x 55", fx::businessCard(dpi)}};
  for (const Sheet& sheet : sheets)
    for (int k = 0; k < 4; ++k) {
      // Turned by k quarters as fed, in a window of the feeder's width and the
      // sheet's length and a little.
      const QImage fed = fx::turned(sheet.upright, k);
      const double length = fed.height() * 25.4 / dpi + 15;
      const std::vector<uint8_t> jpeg =
          fx::toJpeg(fx::onScannerPlate(fed, 1.0 + (k % 3), 220, length, 0, 0, 40 + k), dpi, 85);
      for (bool withTones : {false, true}) {
        SCOPED_TRACE(testing::Message() << sheet.name << ", fed turned " << k << ", tones " << withTones);
        if (withTones) tones.install();
        else
          KrSvcImgFrmwkReset();
        KRSVC_IMAGE_PARAMS p = paramsFor(0, true);
        p.ucInclinationAdjust = p.ucBlankPageSkip = 1;
        p.ucGammaConversion = withTones ? 1 : 0;
        for (bool automatic : {false, true}) {
          SCOPED_TRACE(automatic ? "automatic mode" : "fixed mode");
          KRSVC_FACE_REPORT report{};
          KrSvcSetFaceReport(&report);
          Result r;
          BLANK_PAPER_INFO info{};
          KRSVC_SHEET_INFO sheetInfo{};
          ASSERT_EQ(processJpeg(jpeg, dpi, p, r, &info, &sheetInfo, automatic), 0);
          KrSvcSetFaceReport(nullptr);
          EXPECT_EQ(info.ucFrontTurn, (4 - k) % 4);
          EXPECT_EQ(report.ucTurns, info.ucFrontTurn);
          EXPECT_EQ(info.ucOrientationUnjudged, 0);
          EXPECT_TRUE(showsUpright(*r.img, sheet.upright));
        }
      }
    }
}

// A face under 20 mm on its shorter side (a slip cut out at a fixed page size;
// the sheet finder takes nothing that small for a sheet) holds too little print
// for either pass: it keeps the orientation it was scanned in, however its few
// words lie, and the report and the result record say it was not judged.
TEST(FaceOrientation, AFaceTooSmallToJudgeKeepsItsScannedOrientation) {
  const int dpi = 300;
  const QImage fed = fx::turned(fx::slip(dpi, 15, 70, 4), 2);
  KRSVC_IMAGE_PARAMS p = paramsFor(3);
  p.ucInclinationAdjust = 1;
  for (bool front : {true, false}) {
    SCOPED_TRACE(front ? "front" : "back");
    KRSVC_FACE_REPORT report{};
    KrSvcSetFaceReport(&report);
    Result r;
    BLANK_PAPER_INFO info{};
    info.ucOrientationUnjudged = front ? kKrSvcUnjudgedBack : kKrSvcUnjudgedFront;  // the other face's, kept
    ASSERT_EQ(process(fed, dpi, p, r, front, &info), 0);
    KrSvcSetFaceReport(nullptr);
    EXPECT_EQ(report.ucOrientationBy, 3);
    EXPECT_EQ(report.ucTurns, 0);
    EXPECT_EQ(info.ucOrientationUnjudged, kKrSvcUnjudgedFront | kKrSvcUnjudgedBack);
    EXPECT_LT(meanDifference(fx::toQImage(*r.img), fed), 2.0);  // as it was fed
  }
  // A judged face clears its own bit.
  Result r;
  BLANK_PAPER_INFO info{};
  info.ucOrientationUnjudged = kKrSvcUnjudgedFront;
  ASSERT_EQ(process(fx::textPage(150), 150, p, r, true, &info), 0);
  EXPECT_EQ(info.ucOrientationUnjudged, 0);
}

// The stage report: set by the caller, filled by the operations on its thread
// (times added up, findings written), left alone once it is unset.
TEST(FaceReport, StageTimesAndFindingsReachTheCallersRecordOnly) {
  const int dpi = 100;
  const QImage scan = fx::onDarkBackground(fx::framedSheet(dpi, 150, 200), 2.0, 30);
  const std::vector<uint8_t> jpeg = fx::toJpeg(scan, dpi, 90);
  KRSVC_IMAGE_PARAMS p = paramsFor(0, true);
  p.ucInclinationAdjust = p.ucBlankPageSkip = p.ucReduceBleedThrough = 1;
  KRSVC_FACE_REPORT report{};
  KrSvcSetFaceReport(&report);
  Result r;
  BLANK_PAPER_INFO info{};
  KRSVC_SHEET_INFO sheet{};
  ASSERT_EQ(processJpeg(jpeg, dpi, p, r, &info, &sheet), 0);
  KrSvcHandle out = nullptr;
  ASSERT_EQ(KrSvcCompressJPEG(r.img, r.desc, 389, 0, &out), 0);
  KrSvcDisposeHandle(out);
  for (uint32_t k : {kKrSvcStageDecode, kKrSvcStageCrop, kKrSvcStageBlank, kKrSvcStageOrientation, kKrSvcStageColour,
                     kKrSvcStagePreview, kKrSvcStageEncode})
    EXPECT_GT(report.adStageMs[k], 0.0) << k;
  for (double t : report.adStageMs) EXPECT_GE(t, 0.0);
  EXPECT_NEAR(report.dAngleDeg, 2.0, 0.1);
  EXPECT_EQ(report.ucCornersFound, 1);
  EXPECT_EQ(report.ucCropFailed, 0);
  EXPECT_EQ(std::memcmp(report.aslCorners, sheet.aslFrontCorners, sizeof report.aslCorners), 0);
  EXPECT_EQ(report.ucColourKind, info.ucFrontKind);
  EXPECT_EQ(report.ucTurns, info.ucFrontTurn);
  EXPECT_EQ(report.ullDocumentKind, kKrSvcDocDocument);
  // Both calls of the automatic mode add to one record; the first stage's kind.
  const double decodeSoFar = report.adStageMs[kKrSvcStageDecode];
  const QImage card = fx::onDarkBackground(fx::framedSheet(dpi, 55, 91), 1.0, 30);
  KRIMG* cardImg = fx::toKrimg(card, dpi);
  Result first, done;
  unsigned long value = 0;
  ASSERT_EQ(KrSvcDoPreImageProcess(cardImg, fx::descriptionFor(cardImg), &first.img, &first.desc, &value, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, &p, &sheet),
            0);
  EXPECT_EQ(report.ullDocumentKind, kKrSvcDocBusinessCard);
  const double cropAfterFirst = report.adStageMs[kKrSvcStageCrop];
  ASSERT_EQ(KrSvcDoSingleFaceFinishImageProcess(first.img, first.desc, &done.img, &done.desc, &done.preview,
                                                &done.flags, 1, &p, nullptr, value, &sheet),
            0);
  first.img = nullptr;
  first.desc = nullptr;
  EXPECT_EQ(report.adStageMs[kKrSvcStageDecode], decodeSoFar);
  EXPECT_EQ(report.adStageMs[kKrSvcStageCrop], cropAfterFirst);  // no crop in the finishing step
  // Unset: the record stays as it is.
  KrSvcSetFaceReport(nullptr);
  const KRSVC_FACE_REPORT before = report;
  KRIMG* again = fx::toKrimg(scan, dpi);
  Result other;
  ASSERT_EQ(KrSvcDoSingleFaceImageProcess(again, fx::descriptionFor(again), &other.img, &other.desc, &other.preview,
                                          &other.flags, 1, 0, &p, nullptr, nullptr),
            0);
  EXPECT_EQ(std::memcmp(&before, &report, sizeof report), 0);
}

TEST(FaceColour, AutomaticModeTellsPhotoGreyScanAndLetterApart) {
  const int dpi = 150;
  struct Case {
    QImage page;
    uint16_t depth;
    uint8_t kind;
  } cases[] = {{fx::photoPage(dpi), 24, 0}, {fx::greyScan(dpi), 8, 1}, {fx::textPage(dpi), 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Result r;
    BLANK_PAPER_INFO info{};
    // Every page arrives as a colour scan.
    ASSERT_EQ(process(c.page, dpi, paramsFor(0), r, true, &info, nullptr, 24), 0);
    EXPECT_EQ(r.img->usDepth, c.depth);
    EXPECT_EQ((*r.desc)->depth, c.depth);
    EXPECT_EQ(info.ucFrontKind, c.kind);
  }
  // A fixed mode is kept whatever the page.
  Result r;
  ASSERT_EQ(process(fx::photoPage(dpi), dpi, paramsFor(2), r), 0);
  EXPECT_EQ(r.img->usDepth, 1);
  EXPECT_EQ(r.img->ulImageType, 1u);
}

TEST(FaceAutomatic, FirstStageSetsTheDocumentKindBySizeAndContent) {
  const int dpi = 100;
  struct Case {
    QImage sheet;
    uint64_t kind;
  } cases[] = {{fx::framedSheet(dpi, 55, 91), kKrSvcDocBusinessCard},
               {fx::textPage(dpi, 20, 9, 80, 200), kKrSvcDocReceipt},
               {fx::photoPage(dpi, 102, 152), kKrSvcDocPhotograph},
               {fx::framedSheet(dpi), kKrSvcDocDocument}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const QImage scan = fx::onDarkBackground(c.sheet, 1.0, 30);
    KRIMG* front = fx::toKrimg(scan, dpi);
    KRIMG* back = fx::toKrimg(scan, dpi);
    KRSVC_IMAGE_PARAMS p = paramsFor(0, true);
    KRSVC_SHEET_INFO sheet{};
    sheet.ullDocumentKind = 99;
    Result f, b;
    unsigned long vf = 0, vb = 0;
    ASSERT_EQ(KrSvcDoPreImageProcess(front, fx::descriptionFor(front), &f.img, &f.desc, &vf, back,
                                     fx::descriptionFor(back), &b.img, &b.desc, &vb, &p, &sheet),
              0);
    EXPECT_EQ(sheet.ullDocumentKind, c.kind);
    EXPECT_NEAR(static_cast<double>(f.img->ulWidth), c.sheet.width(), 4);
    EXPECT_NEAR(static_cast<double>(b.img->ulHeight), c.sheet.height(), 4);
    // The finishing step takes the first stage's output and its value.
    Result done;
    KRIMG* img = f.img;
    ImageDescriptionHandle desc = f.desc;
    f.img = nullptr;
    f.desc = nullptr;
    ASSERT_EQ(KrSvcDoSingleFaceFinishImageProcess(img, desc, &done.img, &done.desc, &done.preview, &done.flags, 1, &p,
                                                  nullptr, vf, &sheet),
              0);
    EXPECT_EQ(done.flags, kKrSvcPreviewFront);
  }
}

TEST(FaceAutomatic, FaceWithoutEdgesTakesTheOtherFacesCorners) {
  const int dpi = 100;
  const QImage sheet = fx::framedSheet(dpi, 150, 200);
  const QImage scan = fx::onDarkBackground(sheet, 0.0, 30);
  // The same sheet on a white background shows no edges.
  QImage white = fx::onDarkBackground(sheet, 0.0, 30, 255);
  KRSVC_IMAGE_PARAMS p = paramsFor(1, true);
  KRSVC_SHEET_INFO info{};
  Result back;
  ASSERT_EQ(process(scan, dpi, p, back, false, nullptr, &info), 0);
  EXPECT_EQ(info.ucBackCropFailed, 0);
  KRIMG* img = fx::toKrimg(white, dpi);
  Result retry;
  ASSERT_EQ(KrSvcDoCropProcessForMavlorinRetry(img, fx::descriptionFor(img), &retry.img, &retry.desc, 1, &p, &info),
            0);
  EXPECT_EQ(info.ucFrontCropFailed, 0);
  EXPECT_NEAR(static_cast<double>(retry.img->ulWidth), sheet.width(), 4);
  EXPECT_NEAR(static_cast<double>(retry.img->ulHeight), sheet.height(), 4);
  // Without the other face's corners the face is reported as not cropped.
  KRSVC_SHEET_INFO none{};
  img = fx::toKrimg(white, dpi);
  Result whole;
  ASSERT_EQ(KrSvcDoCropProcessForMavlorinRetry(img, fx::descriptionFor(img), &whole.img, &whole.desc, 1, &p, &none),
            0);
  EXPECT_EQ(none.ucFrontCropFailed, 1);
  EXPECT_EQ(whole.img->ulWidth, static_cast<uint32_t>(white.width()));
  // The first stage of the automatic mode does the same within one sheet, and
  // reports the face as cropped as the retry does.
  KRIMG* f = fx::toKrimg(scan, dpi);
  KRIMG* b = fx::toKrimg(white, dpi);
  KRSVC_SHEET_INFO both{};
  Result rf, rb;
  unsigned long vf = 0, vb = 0;
  ASSERT_EQ(KrSvcDoPreImageProcess(f, fx::descriptionFor(f), &rf.img, &rf.desc, &vf, b, fx::descriptionFor(b), &rb.img,
                                   &rb.desc, &vb, &p, &both),
            0);
  EXPECT_EQ(both.ucBackCropFailed, 0);
  EXPECT_NEAR(static_cast<double>(rb.img->ulWidth), sheet.width(), 4);
}

TEST(FaceCarrier, JudgedFromTheGreyCopyAndUnited) {
  const int dpi = 150;
  KRIMG* front = fx::toKrimg(fx::carrierSheet(dpi), dpi);
  KRIMG* back = fx::toKrimg(fx::carrierSheet(dpi), dpi);
  ImageDescriptionHandle d1 = fx::descriptionFor(front), d2 = fx::descriptionFor(back);
  ImageDescriptionHandle copy = KrSvcCopyImageDescription(d1);
  KRIMG* grey = nullptr;
  ASSERT_EQ(KrSvcGetScaleCopy(front, &grey, copy), 0);
  EXPECT_EQ(grey->usDepth, 8);
  EXPECT_EQ((*copy)->depth, 8);
  int32_t aux = 0, value = 0;
  EXPECT_TRUE(KrSvcIsCarrierSheet(grey, copy, &aux, 0, &value));
  EXPECT_GE(value, 50);
  EXPECT_NEAR(aux, fx::px(22, dpi), 6);
  KrSvcDisposeKRIMG(grey);
  KrSvcDisposeHandle(copy);

  KRSVC_A3_PAGE_SIZE_PROPERTY a3{};
  a3.procType = 1;
  KRIMG* united = nullptr;
  uint8_t turned = 7;
  ASSERT_EQ(KrSvcUniteImages(&united, front, d1, back, d2, 0, 1, 0, &turned, 0, a3, 0, 0x409), 0);
  EXPECT_EQ(turned, 0);
  EXPECT_EQ(united->ulWidth, 2 * front->ulWidth);
  EXPECT_LT(united->ulHeight, front->ulHeight - static_cast<uint32_t>(fx::px(20, dpi)));
  EXPECT_EQ((*d2)->width, static_cast<int16_t>(united->ulWidth));
  ImageDescriptionHandle ud = KrSvcCopyImageDescription(d2);
  KRIMG* ugrey = nullptr;
  ASSERT_EQ(KrSvcGetScaleCopy(united, &ugrey, ud), 0);
  EXPECT_FALSE(KrSvcIsCarrierSheet(ugrey, ud, nullptr, 0, nullptr));  // the band is gone
  KrSvcDisposeKRIMG(ugrey);
  KrSvcDisposeHandle(ud);
  KrSvcDisposeKRIMG(united);

  // Two halves: the second is the back without its band.
  a3.procType = 0;
  ASSERT_EQ(KrSvcUniteImages(&united, front, d1, back, d2, 1, 1, 0, nullptr, 0, a3, 0, 0), 0);
  EXPECT_EQ(united->ulWidth, back->ulWidth);
  KrSvcDisposeKRIMG(united);
  // A plain page is not a carrier sheet.
  KRIMG* plain = fx::toKrimg(fx::textPage(dpi), dpi, 8);
  ImageDescriptionHandle pd = fx::descriptionFor(plain);
  EXPECT_FALSE(KrSvcIsCarrierSheet(plain, pd, &aux, 0, &value));
  EXPECT_EQ(aux, -1);
  KrSvcDisposeKRIMG(plain);
  KrSvcDisposeHandle(pd);
  KrSvcDisposeKRIMG(front);
  KrSvcDisposeKRIMG(back);
  KrSvcDisposeHandle(d1);
  KrSvcDisposeHandle(d2);
}

TEST(FacePreview, ReducedJpegLeavesTheFaceWithTheCaller) {
  const int dpi = 300;
  KRIMG* img = fx::toKrimg(fx::photoPage(dpi), dpi);
  ImageDescriptionHandle desc = fx::descriptionFor(img);
  KrSvcHandle h = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(KrSvcDoCreatePreviewImageData(img, desc, &h, &size, true, nullptr), 0);
  ASSERT_EQ(size, KrSvcGetHandleSize(h));
  ImageDescriptionHandle pd = nullptr;
  KRIMG* preview = nullptr;
  ASSERT_EQ(KrSvcReadJPEG(*h, size, &pd, &preview, 75), 0);
  EXPECT_LE(std::max(preview->ulWidth, preview->ulHeight), 1024u);
  EXPECT_GE(std::max(preview->ulWidth, preview->ulHeight), 800u);
  EXPECT_EQ(img->ulWidth, 2480u);  // untouched
  KrSvcDisposeKRIMG(preview);
  KrSvcDisposeHandle(pd);
  KrSvcDisposeHandle(h);
  KrSvcDisposeKRIMG(img);
  KrSvcDisposeHandle(desc);
}

// Bad arguments: every operation answers with a code (or false), hands nothing
// out, and frees what it took over (the leak checker of the sanitizer build
// sees the rest).
TEST(FaceArguments, NullZeroAndDamagedInputsFailCleanly) {
  const int dpi = 50;
  const QImage page = fx::textPage(dpi);
  const KRSVC_IMAGE_PARAMS good = paramsFor(0, true);
  enum Damage { NullImage, NullDesc, NullParams, NullOut, ZeroSize, ShortRows, BadDepth, ShortDesc, BadColourMode,
                BadResolutionCode };
  for (int d = NullImage; d <= BadResolutionCode; ++d) {
    SCOPED_TRACE(d);
    for (int op = 0; op < 3; ++op) {
      KRIMG* img = d == NullImage ? nullptr : fx::toKrimg(page, dpi);
      ImageDescriptionHandle desc = nullptr;
      if (d != NullDesc) {
        KRIMG* described = fx::toKrimg(page, dpi);
        desc = fx::descriptionFor(described);
        KrSvcDisposeKRIMG(described);
      }
      KRSVC_IMAGE_PARAMS p = good;
      if (d == ZeroSize) img->ulWidth = 0;
      if (d == ShortRows) img->ulRowBytes = 3;
      if (d == BadDepth) img->usDepth = 16;
      if (d == ShortDesc) {
        KrSvcDisposeHandle(desc);
        desc = reinterpret_cast<ImageDescriptionHandle>(KrSvcNewHandle(20));
      }
      if (d == BadColourMode) p.ucColorMode = 9;
      if (d == BadResolutionCode) p.ucResolutionCode = 200;
      Result r;
      KRIMG** out = d == NullOut ? nullptr : &r.img;
      const KRSVC_IMAGE_PARAMS* pp = d == NullParams ? nullptr : &p;
      KrSvcErr err = 0;
      if (op == 0) {
        err = KrSvcDoSingleFaceImageProcess(img, desc, out, &r.desc, &r.preview, &r.flags, 1, 0, pp, nullptr, nullptr);
      } else if (op == 1) {
        err = KrSvcDoSingleFaceFinishImageProcess(img, desc, out, &r.desc, &r.preview, &r.flags, 2, pp, nullptr, 0,
                                                  nullptr);
      } else {
        err = KrSvcDoCropProcessForMavlorinRetry(img, desc, out, &r.desc, 0, pp, nullptr);
      }
      EXPECT_NE(err, 0);
      EXPECT_EQ(r.img, nullptr);
      EXPECT_EQ(r.desc, nullptr);
      EXPECT_EQ(r.preview, nullptr);
    }
  }
}

TEST(FaceArguments, OperationsThatLeaveTheirInputAnswerBadArguments) {
  KRIMG* img = fx::toKrimg(fx::textPage(50), 50);
  ImageDescriptionHandle desc = fx::descriptionFor(img);
  KRIMG* out = reinterpret_cast<KRIMG*>(1);
  EXPECT_NE(KrSvcGetScaleCopy(nullptr, &out, desc), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(KrSvcGetScaleCopy(img, nullptr, desc), 0);
  EXPECT_NE(KrSvcGetScaleCopy(img, &out, nullptr), 0);
  int32_t aux = 5, value = 5;
  EXPECT_FALSE(KrSvcIsCarrierSheet(nullptr, desc, &aux, 0, &value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(KrSvcIsCarrierSheet(img, nullptr, &aux, 0, &value));
  KRSVC_A3_PAGE_SIZE_PROPERTY a3{};
  EXPECT_NE(KrSvcUniteImages(nullptr, img, desc, nullptr, nullptr, 0, 0, 0, nullptr, 0, a3, 0, 0), 0);
  EXPECT_NE(KrSvcUniteImages(&out, img, desc, nullptr, nullptr, 0, 1, 0, nullptr, 0, a3, 0, 0), 0);
  EXPECT_NE(KrSvcUniteImages(&out, img, desc, nullptr, nullptr, 2, 0, 0, nullptr, 0, a3, 0, 0), 0);
  EXPECT_EQ(out, nullptr);
  KrSvcHandle h = reinterpret_cast<KrSvcHandle>(1);
  uint32_t size = 9;
  EXPECT_NE(KrSvcDoCreatePreviewImageData(nullptr, desc, &h, &size, true, nullptr), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_NE(KrSvcDoCreatePreviewImageData(img, desc, nullptr, &size, true, nullptr), 0);
  unsigned long v = 0;
  EXPECT_NE(KrSvcDoPreImageProcess(nullptr, nullptr, &out, nullptr, &v, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
            0);
  KrSvcDisposeKRIMG(img);
  KrSvcDisposeHandle(desc);
}

TEST(FaceTones, GammaTableOfTheRecordsIsApplied) {
  const int dpi = 50;
  // An inverting table for front faces at code 3, a halving one as document table.
  GAMMA_LUT invert{}, half{};
  for (int i = 0; i < 256; ++i) {
    invert.aucRed[i] = invert.aucGreen[i] = invert.aucBlue[i] = invert.aucGray[i] = static_cast<uint8_t>(255 - i);
    half.aucRed[i] = half.aucGreen[i] = half.aucBlue[i] = half.aucGray[i] = static_cast<uint8_t>(i / 2);
  }
  half.ucKind = 1;
  KRSVC_IMAGE_GLOBAL_PARAMS global{};
  global.aGammaLUTs1[3] = &invert;
  global.pDocGammaLUT = &half;
  ASSERT_EQ(KrSvcImgFrmwkInit(&global), 0);
  const QImage page = fx::dustPage(dpi, 0, 0);  // white
  struct Case {
    bool front;
    uint8_t gammaConversion;
    int expected;
  } cases[] = {{true, 0, 0}, {false, 0, 255}, {true, 1, 127}};
  for (const Case& c : cases) {
    KRSVC_IMAGE_PARAMS p = paramsFor(1);
    p.ucGammaConversion = c.gammaConversion;
    Result r;
    ASSERT_EQ(process(page, dpi, p, r, c.front), 0);
    EXPECT_EQ(r.img->pucData[0], c.expected) << c.front << " " << int(c.gammaConversion);
  }
  KrSvcImgFrmwkReset();
}

TEST(FaceTones, BleedThroughIsLiftedAndInkKept) {
  const int dpi = 100;
  QImage page = fx::textPage(dpi, 10);
  {
    QPainter p(&page);
    p.fillRect(QRect(fx::px(30, dpi), fx::px(150, dpi), fx::px(100, dpi), fx::px(20, dpi)), QColor(222, 222, 222));
  }
  const QPoint faint(fx::px(80, dpi), fx::px(160, dpi));
  for (uint8_t reduce : {0, 1}) {
    KRSVC_IMAGE_PARAMS p = paramsFor(3);
    p.ucReduceBleedThrough = reduce;
    Result r;
    ASSERT_EQ(process(page, dpi, p, r), 0);
    const QImage out = fx::toQImage(*r.img);
    EXPECT_EQ(qGray(out.pixel(faint)), reduce ? 255 : 222);
    // The heading's ink stays dark.
    int darkest = 255;
    for (int x = fx::px(20, dpi); x < fx::px(60, dpi); ++x)
      for (int y = fx::px(18, dpi); y < fx::px(26, dpi); ++y) darkest = std::min(darkest, qGray(out.pixel(x, y)));
    EXPECT_LT(darkest, 60);
  }
}

TEST(FaceCrop, DirectionAdjustmentStraightensAFixedSizePageByItsText) {
  const int dpi = 150;
  const QImage skewed = fx::onDarkBackground(fx::textPage(dpi), 2.0, 0, 255);
  KRSVC_IMAGE_PARAMS p = paramsFor(3);
  p.ucDirectionAdjust = 1;
  Result r;
  ASSERT_EQ(process(skewed, dpi, p, r), 0);
  EXPECT_EQ(r.img->ulWidth, static_cast<uint32_t>(skewed.width()));
  PIX* grey = fx::toPix(fx::toQImage(*r.img), dpi, true);
  PIX* bin = pixThresholdToBinary(grey, 160);
  double residual = 99;
  ASSERT_TRUE(kr::img::analysis::measureContentSkew(bin, &residual));
  EXPECT_LT(std::fabs(residual), 0.2);
  pixDestroy(&bin);
  pixDestroy(&grey);
}

// Faces of one pixel's width or height, a single pixel and a 1-bit page go
// through every stage; a back face takes the front's corners from the sheet
// record and is cut with a rotation, which reads around each source position.
TEST(FaceOddSizes, ThinTinyAndOneBitFacesAreProcessed) {
  const int dpi = 100;
  KRIMG* page = fx::toKrimg(fx::onDarkBackground(fx::textPage(dpi), 1.5, 0, 255), dpi);
  ASSERT_NE(page, nullptr);
  KRIMG* oneBit = kr::img::face::toBinary(*page, 128, nullptr);
  KrSvcDisposeKRIMG(page);
  struct Case {
    uint32_t w, h;
    uint16_t depth;
  } cases[] = {{1, 400, 24}, {400, 1, 24}, {1, 1, 8}, {2, 300, 24}, {0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 1000 + c.h + c.depth * 1000000);
    KRIMG* img = c.depth == 1 ? kr::img::copyKrimg(oneBit) : kr::img::newKrimg(c.w, c.h, c.depth, dpi, dpi);
    ASSERT_NE(img, nullptr);
    KRSVC_IMAGE_PARAMS p = paramsFor(0, true);
    p.ucDirectionAdjust = p.ucInclinationAdjust = p.ucBlankPageSkip = p.ucReduceBleedThrough = 1;
    KRSVC_SHEET_INFO sheet{};
    const int32_t corners[8] = {12, 4, 300, 14, 2, 380, 290, 390};  // the front, 2 degrees skewed
    std::memcpy(sheet.aslFrontCorners, corners, sizeof corners);
    Result r;
    ASSERT_EQ(KrSvcDoSingleFaceImageProcess(img, fx::descriptionFor(img), &r.img, &r.desc, &r.preview, &r.flags, 0,
                                            0, &p, nullptr, &sheet),
              0);
    ASSERT_NE(r.img, nullptr);
    EXPECT_TRUE(kr::img::validKrimg(r.img));
    EXPECT_EQ((*r.desc)->width, static_cast<int16_t>(r.img->ulWidth));
  }
  KrSvcDisposeKRIMG(oneBit);
  // A damaged sheet record: corners far outside any image are refused, not cut.
  KRIMG* img = kr::img::newKrimg(300, 200, 24, dpi, dpi);
  KRSVC_IMAGE_PARAMS p = paramsFor(1, true);
  KRSVC_SHEET_INFO sheet{};
  const int32_t far[8] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX};
  std::memcpy(sheet.aslFrontCorners, far, sizeof far);
  Result r;
  EXPECT_EQ(KrSvcDoSingleFaceImageProcess(img, fx::descriptionFor(img), &r.img, &r.desc, &r.preview, &r.flags, 0, 0,
                                          &p, nullptr, &sheet),
            kKrSvcErrMemory);
  EXPECT_EQ(r.img, nullptr);
}
