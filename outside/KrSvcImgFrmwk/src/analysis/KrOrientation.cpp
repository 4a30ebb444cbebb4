// Page orientation: the text-line pass over ascenders and descenders, and
// Tesseract's orientation and script detection. The engines are kept for the
// process (an engine's start costs about as much as a detection): a detection
// borrows an idle one or makes one, and gives it back.
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KrTessdataFolder.h"
#include "KrTextOrientation.h"

namespace kr::img::analysis {
namespace {

// An orientation answer is acted on from this confidence on.
constexpr float kMinConfidence = 2.0f;
// The text-line pass decides when one direction's balance reaches kLineMin and
// exceeds the other direction's kLineRatio times (Leptonica's own defaults).
constexpr float kLineMin = 8.0f;
constexpr float kLineRatio = 2.5f;
// The OSD engine classifies up to a few hundred marks of a page, about a
// millisecond each, and answers as surely from the marks of a few lines: it is
// given the band across the middle of the text that holds this many marks of
// character size (0.8 to 8 mm).
constexpr size_t kOsdMarks = 100;
constexpr double kMarkMinMm = 0.8, kMarkMaxMm = 8.0;
constexpr double kBandMarginMm = 3.0;

using EnginePtr = std::unique_ptr<tesseract::TessBaseAPI>;

// An engine with its data folder (KR_TESSDATA may name another later).
struct Idle {
  std::string folder;
  EnginePtr api;
};
std::mutex g_engineMutex;
std::vector<Idle>& idleEngines() {
  static auto* idle = new std::vector<Idle>;  // outlives static destructors
  return *idle;
}

// A new engine for `folder`; null without its data. The detection runs on the
// calling thread and starts no thread of its own. (OMP_THREAD_LIMIT is not set
// from here: OpenMP reads it when the engine's library loads, before any call,
// and setenv would race other threads.)
EnginePtr makeEngine(const std::string& folder) {
  try {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(folder.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) return nullptr;
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    api->SetVariable("debug_file", "/dev/null");
    return api;
  } catch (...) {
    return nullptr;
  }
}

// An idle engine of `folder`, or a new one.
EnginePtr borrowEngine(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(g_engineMutex);
    auto& idle = idleEngines();
    for (auto it = idle.begin(); it != idle.end(); ++it)
      if (it->folder == folder) {
        EnginePtr api = std::move(it->api);
        idle.erase(it);
        return api;
      }
  }
  return makeEngine(folder);
}

void returnEngine(const std::string& folder, EnginePtr api) {
  if (!api) return;
  try {
    std::lock_guard<std::mutex> lock(g_engineMutex);
    idleEngines().push_back(Idle{folder, std::move(api)});
  } catch (...) {
  }
}

// The band of `binary` the OSD engine reads: the whole copy when it holds at
// most kOsdMarks marks of character size, else the band along the copy's
// longer side, across its whole width, that holds the kOsdMarks marks about the
// middle of the text (lines run across a narrow face's long side whether it
// is upright or turned).
PIX* osdBand(PIX* binary) {
  const int w = pixGetWidth(binary), h = pixGetHeight(binary);
  const int dpi = pixGetXRes(binary) > 0 ? pixGetXRes(binary) : 150;
  const int least = static_cast<int>(kMarkMinMm * dpi / 25.4), most = static_cast<int>(kMarkMaxMm * dpi / 25.4);
  const bool alongX = w > h;
  BOXA* boxes = pixConnCompBB(binary, 8);
  if (!boxes) return pixClone(binary);
  std::vector<int> centres;
  for (int i = 0; i < boxaGetCount(boxes); ++i) {
    l_int32 x = 0, y = 0, bw = 0, bh = 0;
    boxaGetBoxGeometry(boxes, i, &x, &y, &bw, &bh);
    const int size = std::max(bw, bh);
    if (size >= least && size <= most) centres.push_back(alongX ? x + bw / 2 : y + bh / 2);
  }
  boxaDestroy(&boxes);
  if (centres.size() <= kOsdMarks) return pixClone(binary);
  std::sort(centres.begin(), centres.end());
  const size_t first = (centres.size() - kOsdMarks) / 2;
  const int margin = static_cast<int>(kBandMarginMm * dpi / 25.4);
  const int from = std::max(0, centres[first] - margin);
  const int to = std::min(alongX ? w : h, centres[first + kOsdMarks - 1] + margin + 1);
  BOX* box = alongX ? boxCreate(from, 0, to - from, h) : boxCreate(0, from, w, to - from);
  PIX* band = box ? pixClipRectangle(binary, box, nullptr) : nullptr;
  boxDestroy(&box);
  return band ? band : pixClone(binary);
}

}  // namespace

OrientationResult detectOrientation(PIX* binary) {
  OrientationResult result;
  if (!binary || pixGetWidth(binary) < 32 || pixGetHeight(binary) < 32) return result;
  const std::string folder = kr::tessdata::dataFolder();
  EnginePtr engine = borrowEngine(folder);
  if (!engine) return result;
  try {
    std::unique_ptr<PIX, void (*)(PIX*)> band(osdBand(binary), [](PIX* p) { pixDestroy(&p); });
    if (band) {
      engine->SetImage(band.get());
      const int dpi = pixGetXRes(binary);
      engine->SetSourceResolution(dpi > 0 ? dpi : 150);
      int degrees = 0;
      float confidence = 0, scriptConfidence = 0;
      const char* script = nullptr;
      const bool ran = engine->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
      engine->Clear();
      result.ok = true;
      if (ran) {
        // degrees: the page's rotation clockwise; turning it back takes the
        // rest of the full turn.
        result.confidence = confidence;
        result.turnsClockwise = ((360 - degrees) / 90) % 4;
        result.confident = confidence >= kMinConfidence;
      }
    }
  } catch (...) {
    return OrientationResult{};  // an engine that threw is not used again
  }
  returnEngine(folder, std::move(engine));
  return result;
}

void prepareOrientationEngine() {
  const std::string folder = kr::tessdata::dataFolder();
  {
    std::lock_guard<std::mutex> lock(g_engineMutex);
    for (const Idle& e : idleEngines())
      if (e.folder == folder) return;
  }
  returnEngine(folder, makeEngine(folder));
}

namespace {

// The balance of ascenders and descenders of the text in `binary`, read as an
// orientation that is confident from `least` on. A direction with too few
// ascenders and descenders to be measured reads 0, and no ratio to a 0 is
// evidence: the answer is confident only when both directions were measured
// (a narrow face turned a quarter gives the hit-miss pass more matches
// across its lines than along them, so the unmeasured direction is often the
// right one).
OrientationResult textLines(PIX* binary, float least) {
  OrientationResult result;
  l_float32 up = 0, left = 0;
  if (pixOrientDetect(binary, &up, &left, 0, 0) != 0) return result;
  result.ok = true;
  // up: text upright (positive) or upside down (negative); left: text turned
  // with its top to the left (positive) or to the right (negative).
  const float absUp = std::fabs(up), absLeft = std::fabs(left);
  if (absUp >= absLeft) {
    result.confidence = absUp;
    result.turnsClockwise = up >= 0 ? 0 : 2;
    result.confident = absLeft > 0 && absUp >= least && absUp > kLineRatio * absLeft;
  } else {
    result.confidence = absLeft;
    result.turnsClockwise = left >= 0 ? 1 : 3;
    result.confident = absUp > 0 && absLeft >= least && absLeft > kLineRatio * absUp;
  }
  return result;
}

}  // namespace

OrientationResult detectTextLineOrientation(PIX* binary) {
  if (!binary || pixGetDepth(binary) != 1 || pixGetWidth(binary) < 32 || pixGetHeight(binary) < 32)
    return OrientationResult{};
  // The middle quarter of a page first (a quarter of the work): a page of text
  // answers there with twice the confidence asked of the whole page.
  const int w = pixGetWidth(binary), h = pixGetHeight(binary);
  if (w >= 256 && h >= 256) {
    BOX* box = boxCreate(w / 4, h / 4, w / 2, h / 2);
    PIX* middle = box ? pixClipRectangle(binary, box, nullptr) : nullptr;
    boxDestroy(&box);
    if (middle) {
      const OrientationResult r = textLines(middle, 2 * kLineMin);
      pixDestroy(&middle);
      if (r.ok && r.confident) return r;
    }
  }
  return textLines(binary, kLineMin);
}

TextOrientation detectTextOrientation(PIX* binary) {
  TextOrientation t;
  t.result = detectTextLineOrientation(binary);
  if (t.result.ok && t.result.confident) {
    t.by = OrientationSource::TextLines;
    return t;
  }
  t.result = detectOrientation(binary);
  t.by = t.result.ok ? OrientationSource::Osd : OrientationSource::None;
  return t;
}

}  // namespace kr::img::analysis
