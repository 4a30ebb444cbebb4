// The whole per-face work of the page pipeline, one face at a time on one core:
// decode, tones (colour world and gamma), crop and deskew, blank judgement,
// orientation, automatic colour choice and conversion, bleed-through
// reduction, preview and re-encode, in the fixed mode (one call) and in the
// automatic mode (first stage and finishing step).
//
// Input: 20 A4 300 dpi pages: printed text (rendered glyphs), some of it turned
// upside down or sideways, a photograph, a letter with a coloured heading and
// blank sheets with dust, each skewed on a feeder scan's dark plate (the
// fixtures' onScannerPlate: a slightly uneven plate, lamp fall-off towards the
// sides, sensor noise), JPEG quality 85; then a grey scan of a letter, a letter
// fed 8 degrees crooked, a till receipt of 80 x 180 mm and a business card fed
// upside down, on a plate the feeder's width. The records are set as the
// pipeline sets them: the thread's global record with the colour world of the
// device profile the edition's controller names ("Korrivan Yumbo.icm") and the
// gamma tables of the bundle, the face record with automatic size, automatic
// colour, rotation to upright, blank skip and bleed-through reduction.
//
// A face's time is the CPU time of the calling thread from the decode to the
// re-encode (the framework starts no thread, so all its work is there), which a
// process sharing the core does not lengthen; the letters' wall-clock median is
// printed beside it. Prints per mode the median and 90th percentile per face (all
// faces, and the letters alone, against the 120 ms target), the slowest face and
// the slowest of the receipt and the card (target: none over 200 ms), the median
// per stage (from the framework's stage report, wall clock) and the peak memory
// of one face's way in raw bitmaps (2480 x 3508 x 3 bytes; target <= 3). Checks that the crooked
// letter, the receipt and the card come out upright. Run from a build with
// -DKR_SANITIZE=OFF. The benchmark binds itself to the idlest core of those it
// may use (the one taskset gave it, if any), so that no thread of a library (the
// OCR engine's OpenMP pool included) runs beside it.
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KrBenchCore.h"
#include "KrBenchMemory.h"
#include "KrImgFixtures.h"
#include "KrImgInternal.h"

namespace fx = kr::img::fixtures;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

using kr::bench::resetPeak;
using kr::bench::statusKb;

// A letter whose heading carries a coloured bar: a colour page of text.
QImage colourLetter(int dpi) {
  QImage page = fx::textPage(dpi, 40, 11);
  QPainter p(&page);
  p.fillRect(QRectF(fx::px(20, dpi), fx::px(8, dpi), fx::px(60, dpi), fx::px(8, dpi)), QColor(200, 30, 40));
  return page;
}

struct Face {
  std::vector<uint8_t> jpeg;
  bool text = false;   // a letter of printed text (the median target's input)
  bool small = false;  // a till receipt or a business card
  int turns = -1;      // the quarter turns that make it upright, when checked
  const char* what = "";
};

struct Sample {
  double total = 0;  // CPU time of the thread, ms (the framework starts no thread)
  double wall = 0;   // wall-clock time, ms
  KRSVC_FACE_REPORT report{};
  bool text = false;
  bool small = false;
};

// One face in the fixed mode (automatic = false) or the automatic mode; the
// whole way from JPEG bytes to JPEG bytes. False on an error.
bool runFace(const Face& f, const KRSVC_IMAGE_PARAMS& p, bool automatic, int dpi, Sample* s) {
  s->report = KRSVC_FACE_REPORT{};
  KrSvcSetFaceReport(&s->report);
  const auto t0 = Clock::now();
  const double cpu0 = kr::bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  ImageDescriptionHandle desc = nullptr, outDesc = nullptr;
  KRIMG *img = nullptr, *out = nullptr;
  bool ok = KrSvcReadJPEG(f.jpeg.data(), static_cast<uint32_t>(f.jpeg.size()), &desc, &img, dpi) == 0;
  BLANK_PAPER_INFO info{};
  KRSVC_SHEET_INFO sheet{};
  KrSvcHandle preview = nullptr;
  uint32_t flags = 0;
  if (ok && !automatic) {
    ok = KrSvcDoSingleFaceImageProcess(img, desc, &out, &outDesc, &preview, &flags, 1, 0, &p, &info, &sheet) == 0;
  } else if (ok) {
    KRIMG* first = nullptr;
    ImageDescriptionHandle firstDesc = nullptr;
    unsigned long value = 0;
    ok = KrSvcDoPreImageProcess(img, desc, &first, &firstDesc, &value, nullptr, nullptr, nullptr, nullptr, nullptr, &p,
                                &sheet) == 0 &&
         KrSvcDoSingleFaceFinishImageProcess(first, firstDesc, &out, &outDesc, &preview, &flags, 1, &p, &info, value,
                                             &sheet) == 0;
  }
  KrSvcHandle jpeg = nullptr;
  if (ok) ok = KrSvcCompressJPEG(out, outDesc, p.ulJPEGCompressRate, 0, &jpeg) == 0;
  s->total = 1000 * (kr::bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0);
  s->wall = ms(t0, Clock::now());
  KrSvcSetFaceReport(nullptr);
  s->text = f.text;
  s->small = f.small;
  if (ok && f.turns >= 0 && s->report.ucTurns != f.turns) {
    std::fprintf(stderr, "face (%s) turned %d quarters, not %d\n", f.what, s->report.ucTurns, f.turns);
    ok = false;
  }
  KrSvcDisposeHandle(jpeg);
  KrSvcDisposeHandle(preview);
  KrSvcDisposeKRIMG(out);
  KrSvcDisposeHandle(outDesc);
  return ok;
}

const char* const kStageNames[kKrSvcStageCount] = {
    "decode", "tones (colour world, gamma)", "crop+deskew", "blank", "orientation",
    "colour choice+conversion", "bleed-through", "preview", "encode"};

// The faces timed: twenty A4 pages (letters straight, turned and in colour, a
// photograph, blank pages with dust), each crooked on the plate, and the other
// feeder scans users make: a grey scan of a letter, a letter fed 8 degrees
// crooked, a till receipt (80 x 180 mm) and a business card fed upside down,
// each on the plate the width of the feeder.
std::vector<Face> renderFaces(int dpi) {
  std::vector<Face> faces;
  for (int i = 0; i < 20; ++i) {
    Face f;
    QImage page;
    if (i == 7 || i == 17) {
      page = fx::dustPage(dpi, 10, static_cast<unsigned>(i));
      f.what = "blank";
    } else if (i == 3) {
      page = fx::photoPage(dpi);
      f.what = "photograph";
    } else if (i == 13) {
      page = colourLetter(dpi);
      f.what = "colour letter";
      f.text = true;
    } else {
      page = fx::textPage(dpi, 45, 11);
      if (i == 5 || i == 15) page = fx::turned(page, 2);
      if (i == 11) page = fx::turned(page, 1);
      if (i == 9) page = fx::turned(page, 3);
      f.what = "text";
      f.text = true;
    }
    const double angle = ((i * 7) % 9 - 4) * 0.75;  // -3 .. +3 degrees
    // A feeder window 10 mm wider and 8 mm longer than the sheet as it is fed.
    const bool across = page.width() > page.height();
    f.jpeg = fx::toJpeg(fx::onScannerPlate(page, angle, across ? 305 : 220, across ? 220 : 305, 0, 0,
                                           static_cast<unsigned>(i)),
                        dpi, 85);
    faces.push_back(std::move(f));
  }
  const QImage letter = fx::textPage(dpi, 45, 11);
  faces.push_back({fx::toJpeg(fx::onScannerPlate(letter, 1.5, 220, 305, 0, 0, 20)
                                  .convertToFormat(QImage::Format_Grayscale8),
                              dpi, 85),
                   true, false, -1, "grey letter"});
  faces.push_back({fx::toJpeg(fx::onScannerPlate(letter, 8.0, 250, 320, 0, 0, 21), dpi, 85), true, false, 0,
                   "letter 8 degrees crooked"});
  faces.push_back({fx::toJpeg(fx::onScannerPlate(fx::receipt(dpi, 80, 180), 2.0, 220, 195, 0, 0, 22), dpi, 85),
                   false, true, 0, "receipt"});
  faces.push_back({fx::toJpeg(fx::onScannerPlate(fx::turned(fx::businessCard(dpi), 2), -1.5, 220, 70, 0, 0, 23),
                              dpi, 85),
                   false, true, 2, "business card"});
  return faces;
}

}  // namespace

int main() {
  const int core = kr::bench::bindToIdlestCore();
  if (core < 0) {
    std::fprintf(stderr, "cannot bind to one core\n");
    return 1;
  }
  std::printf("bound to core %d\n", core);
  const int dpi = 300;

  // The colour world from the device profile the edition's controller names,
  // and the gamma tables, read from the staged bundle as the pipeline reads them.
  const std::string resources = KR_BENCH_RESOURCES;
  KRSVC_COLORWORLD* cw = nullptr;
  const KrSvcURL iccUrl = resources + "/Korrivan Yumbo.icm";
  if (const KrSvcErr cwErr = KrSvcCreateCWfromDevClrProfile(&cw, &iccUrl); cwErr != 0) {
    std::fprintf(stderr, "colour world from %s: %d\n", iccUrl.c_str(), cwErr);
    return 1;
  }
  GAMMA_LUT *normal = nullptr, *doc = nullptr;
  const KrSvcURL normalUrl = resources + "/CSNmlMode.gmm", docUrl = resources + "/Docmode.gmm";
  if (KrSvcReadGammaLUT(&normalUrl, &normal) != 0 || KrSvcReadGammaLUTForDoc(&docUrl, &doc) != 0) {
    std::fprintf(stderr, "gamma tables missing in %s\n", resources.c_str());
    return 1;
  }
  KRSVC_IMAGE_GLOBAL_PARAMS global{};
  global.pColorWorld = cw;
  global.pDocGammaLUT = doc;
  for (int k = 0; k < kKrSvcGammaTableCount; ++k) global.aGammaLUTs1[k] = global.aGammaLUTs2[k] = normal;
  if (KrSvcImgFrmwkInit(&global) != 0) return 1;

  std::printf("rendering 24 faces...\n");
  const std::vector<Face> faces = renderFaces(dpi);

  KRSVC_IMAGE_PARAMS p{};
  p.ucColorMode = 0;
  p.ucResolutionCode = 3;
  p.ulPageSizeCode = kKrSvcPageSizeAuto;
  p.ucBlankPageSkip = 1;
  p.ucInclinationAdjust = 1;
  p.ucReduceBleedThrough = 1;
  p.ulJPEGCompressRate = 389;

  const double rawMb = 2480.0 * 3508 * 3 / (1024 * 1024);
  bool allOk = true;
  std::vector<Sample> timed[2];
  // Round 0 warms caches and the engine, rounds 1 to 3 are timed; the two modes
  // take turns face by face, so that a change in the machine's speed meets both.
  for (int round = 0; round < 4; ++round)
    for (const Face& f : faces)
      for (int mode = 0; mode < 2; ++mode) {
        Sample s;
        if (!runFace(f, p, mode == 1, dpi, &s)) {
          std::fprintf(stderr, "face (%s) failed\n", f.what);
          allOk = false;
        }
        if (round >= 1) timed[mode].push_back(s);
      }
  // Then the peak memory, with large blocks taken from and given back to the
  // system and the framework's kept blocks given back before each face, so that
  // the resident size follows what is alive (glibc and the framework otherwise
  // keep freed bitmaps, which hides the peak but also saves page faults).
  double peakBitmaps[2] = {0, 0};
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  for (int mode = 0; mode < 2; ++mode)
    for (const Face& f : faces) {
      kr::img::releasePixelPool();
      malloc_trim(0);
      const long rssBefore = statusKb("VmRSS");
      const bool peakOk = resetPeak();
      Sample s;
      if (!runFace(f, p, mode == 1, dpi, &s)) allOk = false;
      const long peak = statusKb("VmHWM");
      if (peakOk && peak > 0 && rssBefore > 0)
        peakBitmaps[mode] = std::max(peakBitmaps[mode], (peak - rssBefore) / 1024.0 / rawMb);
    }

  for (int mode = 0; mode < 2; ++mode) {
    const bool automatic = mode == 1;
    std::vector<double> all, text, small, wall;
    std::vector<double> stages[kKrSvcStageCount];
    for (const Sample& s : timed[mode]) {
      all.push_back(s.total);
      if (s.text) wall.push_back(s.wall);
      if (s.text) text.push_back(s.total);
      if (s.small) small.push_back(s.total);
      for (uint32_t k = 0; k < kKrSvcStageCount; ++k) stages[k].push_back(s.report.adStageMs[k]);
    }
    std::printf("\n%s mode (%s), %zu faces at 300 dpi (%zu of them letters), 3 rounds\n",
                automatic ? "automatic" : "fixed",
                automatic ? "KrSvcDoPreImageProcess + KrSvcDoSingleFaceFinishImageProcess"
                          : "KrSvcDoSingleFaceImageProcess",
                faces.size(), text.size() / 3);
    std::printf("  text pages: median %7.1f ms  p90 %7.1f ms  (target: median <= 120)\n", quantile(text, 0.5),
                quantile(text, 0.9));
    std::printf("  text pages, wall clock: median %7.1f ms  p90 %7.1f ms\n", quantile(wall, 0.5), quantile(wall, 0.9));
    std::printf("  all faces:  median %7.1f ms  p90 %7.1f ms  slowest %7.1f ms  (target: none over 200)\n",
                quantile(all, 0.5), quantile(all, 0.9), quantile(all, 1.0));
    std::printf("  receipt and card: slowest %7.1f ms  (target: under 200)\n", quantile(small, 1.0));
    for (uint32_t k = 0; k < kKrSvcStageCount; ++k)
      std::printf("    median %-28s %6.1f ms\n", kStageNames[k], quantile(stages[k], 0.5));
    std::printf("  peak memory of one face   %5.2f raw bitmaps of %.1f MiB (target <= 3)\n", peakBitmaps[mode], rawMb);
    std::printf("  per face, first timed round (kind/turns/by/blank/angle/ms):");
    for (size_t i = 0; i < faces.size(); ++i) {
      const Sample& s = timed[mode][i];
      std::printf("%s %d/%d/%d/%d/%.2f/%.0f", i % 5 == 0 ? "\n   " : "", s.report.ucColourKind, s.report.ucTurns,
                  s.report.ucOrientationBy, s.report.ucBlank, s.report.dAngleDeg, s.total);
    }
    std::printf("\n");
  }
  KrSvcImgFrmwkReset();
  KrSvcReleaseGammaLUT(normal);
  KrSvcReleaseGammaLUT(doc);
  KrSvcDisposeCW(cw);
  return allOk ? 0 : 1;
}
