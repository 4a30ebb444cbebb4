// Page orientation with Tesseract's orientation and script detection. One
// engine per thread, made on first use and kept for the thread's life (its
// start-up costs more than a detection).
#include <tesseract/baseapi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "KrAnalysis.h"

namespace kr::img::analysis {
namespace {

// An orientation answer is acted on from this confidence on.
constexpr float kMinConfidence = 2.0f;

struct Engine {
  std::unique_ptr<tesseract::TessBaseAPI> api;
  bool tried = false;
};

std::string dataFolder() {
  if (const char* env = std::getenv("KR_TESSDATA"); env && *env) return env;
  if (const char* env = std::getenv("TESSDATA_PREFIX"); env && *env) return env;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

tesseract::TessBaseAPI* engine() {
  // The detection runs on the calling thread and starts no thread of its own.
  // (OMP_THREAD_LIMIT is not set from here: OpenMP reads it when the engine's
  // library loads, before any call, and setenv would race other threads.)
  thread_local Engine e;
  if (e.tried) return e.api.get();
  e.tried = true;
  try {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const std::string folder = dataFolder();
    if (api->Init(folder.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) return nullptr;
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    api->SetVariable("debug_file", "/dev/null");
    e.api = std::move(api);
  } catch (...) {
    e.api.reset();
  }
  return e.api.get();
}

}  // namespace

OrientationResult detectOrientation(PIX* binary) {
  OrientationResult result;
  if (!binary || pixGetWidth(binary) < 32 || pixGetHeight(binary) < 32) return result;
  try {
    tesseract::TessBaseAPI* api = engine();
    if (!api) return result;
    api->SetImage(binary);
    const int dpi = pixGetXRes(binary);
    api->SetSourceResolution(dpi > 0 ? dpi : 150);
    int degrees = 0;
    float confidence = 0, scriptConfidence = 0;
    const char* script = nullptr;
    const bool ran = api->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    api->Clear();
    result.ok = true;
    if (!ran) return result;
    // degrees: the page's rotation clockwise; turning it back takes the rest of
    // the full turn.
    result.confidence = confidence;
    result.turnsClockwise = ((360 - degrees) / 90) % 4;
    result.confident = confidence >= kMinConfidence;
  } catch (...) {
    result = OrientationResult{};
  }
  return result;
}

}  // namespace kr::img::analysis
