// krprobe img process and prestage, run as a user runs them, on feeder scans
// rendered here (text in real glyphs on the scanner's dark plate) and written
// as JPEG files into the test's sandbox.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "KrImgFixtures.h"
#include "KrSvcImgFrmwk.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
namespace fx = kr::img::fixtures;

namespace {

constexpr int kDpi = 150;

// A face record in hex: automatic size and colour, rotation to upright, blank skip.
std::string autoRecord() {
  KRSVC_IMAGE_PARAMS p{};
  p.ucResolutionCode = 1;
  p.ucColorMode = 0;
  p.ucBlankPageSkip = 1;
  p.ucInclinationAdjust = 1;
  p.ulPageSizeCode = kKrSvcPageSizeAuto;
  p.ulJPEGCompressRate = 389;
  return krprobetest::hexOf(&p, sizeof p);
}

// The same at 300 dpi with the resolution code of 300 dpi and the page size
// given: automatic (cut to the sheet) or a fixed size (the face as it is).
std::string record300(bool autoSize) {
  KRSVC_IMAGE_PARAMS p{};
  p.ucResolutionCode = 3;
  p.ucColorMode = 0;
  p.ucBlankPageSkip = 1;
  p.ucInclinationAdjust = 1;
  p.ulPageSizeCode = autoSize ? kKrSvcPageSizeAuto : 4;
  p.ulJPEGCompressRate = 389;
  return krprobetest::hexOf(&p, sizeof p);
}

// Writes a scan as a JPEG of quality 85, as the scanner sends it.
fs::path writeScan(const fs::path& dir, const std::string& name, const QImage& scan, int dpi = kDpi) {
  const std::vector<uint8_t> j = fx::toJpeg(scan, dpi, 85);
  const fs::path p = dir / name;
  kr::test::writeFile(p, std::string(j.begin(), j.end()));
  return p;
}

using Probe = krprobetest::ProbeRun;

Probe run(const std::vector<std::string>& args) {
  return krprobetest::probe(krprobetest::joined({"img"}, args), krprobetest::Env{}, std::chrono::seconds(120));
}

}  // namespace

TEST(KrProbeImgFace, ProcessPrintsTheAngleCornersKindAndStageTimes) {
  const fs::path dir = kr::test::freshDir("probe-img");
  fx::SheetCorners placed;
  const fs::path scan =
      writeScan(dir, "page.jpg", fx::onScannerPlate(fx::textPage(kDpi), 2.0, 220, 305, 0, 0, 5, &placed));
  const Probe r = run({"process", scan.string(), autoRecord(), (dir / "out.jpg").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  // The lines printed before stay as they were.
  EXPECT_EQ(r["depth"], "1") << r.out;
  EXPECT_EQ(r["blank"], "0");
  EXPECT_EQ(r["crop failed"], "0");
  EXPECT_EQ(r["quarter turns"], "0");
  EXPECT_EQ(r["colour kind"], "2");
  EXPECT_NEAR(std::stod(r["angle"]), 2.0, 0.1);
  const std::vector<double> c = r.numbers("corners");
  ASSERT_EQ(c.size(), 8u) << r.out;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(c[2 * i], placed.corner[i].x(), 3) << i;
    EXPECT_NEAR(c[2 * i + 1], placed.corner[i].y(), 3) << i;
  }
  EXPECT_EQ(r["document kind"], "document 0");
  EXPECT_EQ(r["orientation by"], "text lines");
  for (const char* stage : {"decode", "tones", "crop+deskew", "blank", "orientation", "colour", "bleed-through",
                            "preview", "encode"}) {
    const std::string t = r[std::string("time ") + stage];
    ASSERT_NE(t, "<missing>") << stage << "\n" << r.out;
    EXPECT_GE(std::stod(t), 0.0) << stage;
    EXPECT_EQ(t.substr(t.size() - 3), " ms") << stage;
  }
  for (const char* ran : {"decode", "crop+deskew", "orientation", "colour", "encode"})
    EXPECT_GT(std::stod(r[std::string("time ") + ran]), 0.0) << ran;
  EXPECT_TRUE(fs::file_size(dir / "out.jpg") > 0);

  // A sheet on a white window shows no edges: no corners, the crop failed.
  const fs::path white = writeScan(dir, "white.jpg", fx::onDarkBackground(fx::textPage(kDpi), 0, 30, 255));
  const Probe w = run({"process", white.string(), autoRecord(), (dir / "out2.jpg").string()});
  ASSERT_EQ(w.status, 0) << w.out;
  EXPECT_EQ(w["crop failed"], "1");
  EXPECT_EQ(w["corners"], "none");

  EXPECT_EQ(run({"process", scan.string(), "12ab", (dir / "out3.jpg").string()}).status, 2);
}

TEST(KrProbeImgFace, PrestageTellsTheSheetsKindAndEachFacesCrop) {
  const fs::path dir = kr::test::freshDir("probe-img");
  struct Case {
    QImage sheet;
    double windowW, windowH;
    std::string kind;
  } cases[] = {{fx::businessCard(kDpi), 110, 75, "business card 2"},
               {fx::receipt(kDpi, 57, 160), 75, 175, "receipt 1"},
               {fx::photoPage(kDpi, 102, 152), 120, 170, "photograph 3"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fx::SheetCorners placed;
    const fs::path front = writeScan(dir, "f" + std::to_string(n++) + ".jpg",
                                     fx::onScannerPlate(c.sheet, -1.0, c.windowW, c.windowH, 0, 0, 3, &placed));
    const Probe r = run({"prestage", front.string(), autoRecord()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r["document kind"], c.kind) << r.out;
    EXPECT_EQ(r["front crop failed"], "0");
    const std::vector<double> k = r.numbers("front corners");
    ASSERT_EQ(k.size(), 8u) << r.out;
    EXPECT_NEAR(k[0], placed.corner[0].x(), 3);
    EXPECT_NEAR(k[7], placed.corner[3].y(), 3);
    EXPECT_NEAR(std::stod(r["front width"]), c.sheet.width(), 4);
    EXPECT_EQ(r["front first stage"], "0x1000000 blank 0 crop failed 0");
    EXPECT_EQ(r["back crop failed"], "<missing>");  // one face only
  }

  // Two faces: a letter and a blank back (dust only); then a sheet whose faces
  // show no edges (on a white window), which are kept, never judged blank.
  const fs::path letter =
      writeScan(dir, "letter.jpg", fx::onScannerPlate(fx::textPage(kDpi), 0.5, 220, 305, 0, 0, 7));
  const fs::path dust =
      writeScan(dir, "dust.jpg", fx::onScannerPlate(fx::dustPage(kDpi, 6, 2), 0.5, 220, 305, 0, 0, 8));
  Probe r = run({"prestage", letter.string(), dust.string(), autoRecord()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r["document kind"], "document 0");
  EXPECT_EQ(r["front first stage"], "0x1000000 blank 0 crop failed 0");
  EXPECT_EQ(r["back crop failed"], "0");
  EXPECT_EQ(r["back first stage"], "0x1010000 blank 1 crop failed 0");
  const fs::path whiteFront = writeScan(dir, "wf.jpg", fx::onDarkBackground(fx::textPage(kDpi), 0, 30, 255));
  const fs::path whiteBack = writeScan(dir, "wb.jpg", fx::onDarkBackground(fx::dustPage(kDpi, 6, 2), 0, 30, 255));
  r = run({"prestage", whiteFront.string(), whiteBack.string(), autoRecord()});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const std::string face : {"front", "back"}) {
    EXPECT_EQ(r[face + " crop failed"], "1") << r.out;
    EXPECT_EQ(r[face + " corners"], "none");
    EXPECT_EQ(r[face + " first stage"], "0x1020000 blank 0 crop failed 1");
  }

  EXPECT_EQ(run({"prestage", letter.string()}).status, 2);
  EXPECT_EQ(run({"prestage", (dir / "missing.jpg").string(), autoRecord()}).status, 1);
}

// A till receipt fed sideways and a business card fed upside down, 2 degrees
// crooked on a plate of the feeder's width at 300 dpi (their print is 6.5 to 11
// points), come out upright, and the probe says how they were turned.
TEST(KrProbeImgFace, ProcessTurnsReceiptsAndCardsUprightAndSaysHow) {
  const int dpi = 300;
  const fs::path dir = kr::test::freshDir("probe-img");
  struct Case {
    const char* name;
    QImage upright;
    int fedTurns;
  } cases[] = {{"receipt", fx::receipt(dpi, 80, 180), 1}, {"card", fx::businessCard(dpi), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage fed = fx::turned(c.upright, c.fedTurns);
    const fs::path scan = writeScan(dir, std::string(c.name) + ".jpg",
                                    fx::onScannerPlate(fed, 2.0, 220, fed.height() * 25.4 / dpi + 15, 0, 0, 11), dpi);
    const fs::path out = dir / (std::string(c.name) + "-out.jpg");
    const Probe r = run({"process", scan.string(), record300(true), out.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r["quarter turns"], std::to_string((4 - c.fedTurns) % 4)) << r.out;
    EXPECT_EQ(r["orientation by"], "osd") << r.out;
    EXPECT_EQ(r["orientation not judged:"], "<missing>");
    const std::string bytes = kr::test::readFile(out);
    ImageDescriptionHandle desc = nullptr;
    KRIMG* img = nullptr;
    ASSERT_EQ(KrSvcReadJPEG(bytes.data(), static_cast<uint32_t>(bytes.size()), &desc, &img, dpi), 0);
    std::string why;
    EXPECT_TRUE(fx::showsUpright(fx::toQImage(*img), c.upright, &why)) << why;
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
  }
}

// A face under 20 mm on its shorter side is kept as scanned, and the probe says
// its orientation was not judged.
TEST(KrProbeImgFace, ProcessKeepsAFaceTooSmallToJudgeAsScannedAndSaysSo) {
  const int dpi = 300;
  const fs::path dir = kr::test::freshDir("probe-img");
  const fs::path scan = writeScan(dir, "slip.jpg", fx::turned(fx::slip(dpi, 15, 70, 4), 2), dpi);
  const Probe r = run({"process", scan.string(), record300(false), (dir / "out.jpg").string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["quarter turns"], "0") << r.out;
  EXPECT_EQ(r["orientation by"], "too small") << r.out;
  EXPECT_EQ(r["orientation not judged:"], "the face is too small, it keeps its scanned orientation") << r.out;
}
