// Sheets of every size in a realistic feeder scan (uneven dark plate, lamp
// fall-off, sensor noise, JPEG at quality 85): the automatic mode's first stage
// finds, crops and deskews each, names its document kind, and the finishing step
// judges it blank or not.
#include <gtest/gtest.h>

#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <vector>

#include "KrImgFixtures.h"
#include "KrImgInternal.h"
#include "face/KrFaceSteps.h"

namespace fx = kr::img::fixtures;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDpi = 300;
constexpr double kWindowMm = 216;  // the feeder's full width
constexpr double kInsetPx = 2;     // the crop cuts one pixel inside each found edge

struct Owned {
  KRIMG* img = nullptr;
  ImageDescriptionHandle desc = nullptr;
  KrSvcHandle preview = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
    KrSvcDisposeHandle(preview);
  }
};

// The scan as the scanner's pages arrive: JPEG bytes decoded by the framework.
bool decodeScan(const QImage& scan, Owned& out) {
  const std::vector<uint8_t> jpeg = fx::toJpeg(scan, kDpi, 85);
  return KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &out.desc, &out.img, kDpi) == 0;
}

// Angle of the sheet from its corners (left upper, right upper, left bottom,
// right bottom), clockwise positive, along its longer sides.
double angleOf(const double (&c)[8]) {
  const double topLen = std::hypot(c[2] - c[0], c[3] - c[1]), leftLen = std::hypot(c[4] - c[0], c[5] - c[1]);
  if (topLen >= leftLen)
    return (std::atan2(c[3] - c[1], c[2] - c[0]) + std::atan2(c[7] - c[5], c[6] - c[4])) / 2 * 180 / kPi;
  return -(std::atan2(c[4] - c[0], c[5] - c[1]) + std::atan2(c[6] - c[2], c[7] - c[3])) / 2 * 180 / kPi;
}

// A photograph that darkens towards its edges (a vignette, a night sky).
QImage darkEdgedPhoto(int dpi) {
  QImage photo = fx::photoPage(dpi, 152, 102);
  QPainter p(&photo);
  const QPointF centre(photo.width() / 2.0, photo.height() / 2.0);
  QRadialGradient shade(centre, std::hypot(centre.x(), centre.y()));
  shade.setColorAt(0.4, QColor(0, 0, 0, 0));
  shade.setColorAt(1.0, QColor(0, 0, 0, 120));
  p.fillRect(photo.rect(), shade);
  return photo;
}

}  // namespace

// Every sheet, whatever share of the window it covers and wherever it lies, is
// cut out within 3 pixels of its edges and straightened, gets its document
// kind, and is judged blank only when nothing is on it.
TEST(FeederSheets, EverySheetIsFoundCroppedDeskewedAndJudged) {
  struct Case {
    const char* name;
    QImage sheet;
    double angleDeg;
    double windowHeightMm;
    double offsetXMm;
    double offsetYMm;
    double curlMm;
    uint64_t kind;
    bool blank;
  } cases[] = {
      {"A4 letter", fx::textPage(kDpi), 1.2, 330, 0, 0, 0, kKrSvcDocDocument, false},
      {"business card", fx::businessCard(kDpi), 2.5, 100, 0, 0, 0, kKrSvcDocBusinessCard, false},
      // Against the left side of the window, in a window of a page's length.
      {"card at the left", fx::businessCard(kDpi), -1.5, 297, -(kWindowMm - 91) / 2 + 3, -60, 0, kKrSvcDocBusinessCard,
       false},
      {"57 mm receipt", fx::receipt(kDpi, 57, 180), 1.0, 215, 0, 0, 0, kKrSvcDocReceipt, false},
      {"80 mm receipt, curled", fx::receipt(kDpi, 80, 230), -0.8, 265, 12, 0, 0.2, kKrSvcDocReceipt, false},
      {"photo print", fx::photoPage(kDpi, 152, 102), 1.5, 135, 0, 0, 0, kKrSvcDocPhotograph, false},
      {"dark-edged photo print", darkEdgedPhoto(kDpi), -2.0, 135, -20, 0, 0, kKrSvcDocPhotograph, false},
      {"blank A4 with dust", fx::dustPage(kDpi, 14, 5), -0.7, 330, 0, 0, 0, kKrSvcDocDocument, true},
  };
  unsigned seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::SheetCorners placed;
    const QImage scan = fx::onScannerPlate(c.sheet, c.angleDeg, kWindowMm, c.windowHeightMm, c.offsetXMm, c.offsetYMm,
                                           ++seed, &placed, c.curlMm);
    Owned in;
    ASSERT_TRUE(decodeScan(scan, in));
    KRSVC_IMAGE_PARAMS p{};
    p.ucColorMode = 3;
    p.ucResolutionCode = 3;
    p.ulPageSizeCode = kKrSvcPageSizeAuto;
    p.ucBlankPageSkip = 1;
    KRSVC_SHEET_INFO sheet{};
    sheet.ullDocumentKind = 99;
    Owned first;
    unsigned long value = 0;
    ASSERT_EQ(KrSvcDoPreImageProcess(in.img, in.desc, &first.img, &first.desc, &value, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, &p, &sheet),
              0);
    in.img = nullptr;
    in.desc = nullptr;
    ASSERT_NE(first.img, nullptr);
    EXPECT_EQ(sheet.ucFrontCropFailed, 0);
    double found[8];
    for (int i = 0; i < 4; ++i) {
      found[2 * i] = sheet.aslFrontCorners[2 * i];
      found[2 * i + 1] = sheet.aslFrontCorners[2 * i + 1];
      EXPECT_NEAR(found[2 * i], placed.corner[i].x(), 3) << "corner " << i;
      EXPECT_NEAR(found[2 * i + 1], placed.corner[i].y(), 3) << "corner " << i;
    }
    EXPECT_NEAR(first.img->ulWidth + kInsetPx, c.sheet.width(), 3);
    EXPECT_NEAR(first.img->ulHeight + kInsetPx, c.sheet.height(), 3);
    EXPECT_NEAR(angleOf(found), c.angleDeg, 0.2);
    EXPECT_EQ(sheet.ullDocumentKind, c.kind);

    Owned done;
    uint32_t flags = 0;
    BLANK_PAPER_INFO info{};
    ASSERT_EQ(KrSvcDoSingleFaceFinishImageProcess(first.img, first.desc, &done.img, &done.desc, &done.preview, &flags,
                                                  1, &p, &info, value, &sheet),
              0);
    first.img = nullptr;
    first.desc = nullptr;
    EXPECT_EQ(info.ucFrontBlank, c.blank ? 1 : 0);
    EXPECT_EQ(sheet.ucFrontBlank, c.blank ? 1 : 0);
    EXPECT_EQ(flags, c.blank ? kKrSvcPreviewClearFront : kKrSvcPreviewFront);
  }
}

// The kind by the size of the cropped face (plain white faces: no photograph).
TEST(DocumentKind, FollowsTheSizesOfCardsReceiptsAndPrints) {
  const int dpi = 100;
  struct Case {
    double wMm, hMm;
    bool cropped;
    uint64_t kind;
  } cases[] = {{91, 55, true, kKrSvcDocBusinessCard},   {55, 91, true, kKrSvcDocBusinessCard},
               {85.6, 54, true, kKrSvcDocBusinessCard}, {88.9, 50.8, true, kKrSvcDocBusinessCard},
               {57, 80, true, kKrSvcDocReceipt},        {57, 180, true, kKrSvcDocReceipt},
               {80, 230, true, kKrSvcDocReceipt},       {40, 70, true, kKrSvcDocReceipt},
               {152, 102, true, kKrSvcDocDocument},     {210, 297, true, kKrSvcDocDocument},
               {91, 55, false, kKrSvcDocDocument}};
  for (const Case& c : cases) {
    KRIMG* img = kr::img::newKrimg(static_cast<uint32_t>(fx::px(c.wMm, dpi)), static_cast<uint32_t>(fx::px(c.hMm, dpi)),
                                   24, dpi, dpi);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(kr::img::face::documentKind(*img, c.cropped), c.kind) << c.wMm << " x " << c.hMm;
    KrSvcDisposeKRIMG(img);
  }
}
