// libReadEngine: the OCR engine control library over Tesseract. Two engine
// families, as the OCR framework selects them: the analysis family (languages
// 1 to 4, 1 is Japanese) and the English family (every other language), each
// holding at most one recogniser for one language at a time.
//
// A family becomes usable by LoadLibrary (its packs are installed), gets its
// recogniser by InitEngine (the language's pack, KrOCREngineData.h), and
// SetLangAndEngine picks the family the next OCRDoSearchablePDF or FreeEngine
// works on. One lock guards the whole state: a recogniser serves one page at
// a time. Exceptions of the recogniser end at these entry points.
#include <tesseract/baseapi.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "KrOCREngineCodes.h"
#include "KrOCREngineData.h"
#include "KrOCREngineEntryPoints.h"
#include "KrOCRPagePix.h"
#include "KrOCRRecogniser.h"
#include "KrReadEngineBoxes.h"
#include "KrSvcOCREngineABI.h"

#define KR_ENGINE_EXPORT extern "C" KR_ENGINE_ENTRY

namespace {

using kr::ocrengine::PageScale;

// Page segmentation: one uniform block of text. It reads prose pages as well
// as the automatic mode and list-like pages far better (a till receipt with
// prices set right of their items: 99 % of the characters, against 43 % in
// the mode of one column of lines and 32 % in the automatic mode, which reads
// the two columns apart), and it spends no time on the layout analysis.
constexpr tesseract::PageSegMode kPageSegMode = tesseract::PSM_SINGLE_BLOCK;

enum Family { kAnalysis = 0, kEnglish = 1 };
// How LoadLibrary names the families.
constexpr int32_t kAnalysisFamilyNumber = 1, kEnglishFamilyNumber = 10;

struct Engine {
  std::unique_ptr<tesseract::TessBaseAPI> api;
  int32_t language = 0;
  bool withoutSpaces = false;

  void reset() {
    if (api) api->End();
    api.reset();
    language = 0;
    withoutSpaces = false;
  }
};

// The recognisers of the two families. They hold the recogniser library's
// shared caches, so they must go before those: this holder is made only once
// a recogniser has loaded its data (and with it those caches), and so is
// destroyed before them at exit; on dlclose it goes with this library.
struct Recognisers {
  Engine engines[2];
  ~Recognisers() {
    for (Engine& e : engines) e.reset();
  }
};

Recognisers& recognisers() {
  static Recognisers r;
  return r;
}

struct EngineState {
  std::mutex lock;
  bool loaded[2] = {false, false};
  Family selected = kEnglish;
  Recognisers* made = nullptr;  // set by the first recogniser that loaded its data

  Engine* engine(Family f) { return made ? &made->engines[f] : nullptr; }
};

EngineState& state() {
  static EngineState s;
  return s;
}

Family familyOf(int32_t languageOrFamily) {
  return KrSvcOCRIsAnalysisLanguage(languageOrFamily) ? kAnalysis : kEnglish;
}

// Page size in points: the caller's, else the record's, else from the pixels
// (a size beyond any page, a million points, counts as none).
double pageSide(float given, float recorded, int32_t pixels, int32_t dpi) {
  constexpr double kLargest = 1e6;
  if (std::isfinite(given) && given > 0 && given <= kLargest) return given;
  if (std::isfinite(recorded) && recorded > 0 && recorded <= kLargest) return recorded;
  return pixels * 72.0 / dpi;
}

int16_t recognise(Engine& e, const KRSVC_PAGE_BITMAP& bitmap, float x, float y, float width, float height,
                  tagPAGEOCRWORDRESULT** out) {
  PIX* pix = kr::ocrengine::greyPix(bitmap, kr::ocrengine::GreyOf::Luminance);
  if (!pix) return kKrEngineNoMemory;
  tesseract::TessBaseAPI& api = *e.api;
  api.SetPageSegMode(kPageSegMode);
  api.SetImage(pix);
  api.SetSourceResolution(kr::ocrengine::bitmapDpi(bitmap));
  int16_t rc = 0;
  if (api.Recognize(nullptr) != 0) {
    rc = kKrEngineRecogniseFailed;
  } else if (std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator()); it) {
    const int32_t dpi = kr::ocrengine::bitmapDpi(bitmap);
    PageScale s;
    s.originX = std::isfinite(x) && std::fabs(x) <= 1e6 ? x : 0;
    s.originY = std::isfinite(y) && std::fabs(y) <= 1e6 ? y : 0;
    s.pageWidth = pageSide(width, bitmap.fPageWidth, bitmap.lWidth, dpi);
    s.pageHeight = pageSide(height, bitmap.fPageHeight, bitmap.lHeight, dpi);
    s.scaleX = s.pageWidth / bitmap.lWidth;
    s.scaleY = s.pageHeight / bitmap.lHeight;
    std::vector<kr::ocrengine::OcrLine> lines = kr::ocrengine::linesOf(*it);
    // The recogniser's own black-and-white page, for the glyphs of each word.
    PIX* binary = api.GetThresholdedImage();
    const bool samePixels = binary && pixGetWidth(binary) == bitmap.lWidth && pixGetHeight(binary) == bitmap.lHeight &&
                            pixGetDepth(binary) == 1;
    kr::ocrengine::fitSymbolsToInk(lines, samePixels ? binary : nullptr, e.withoutSpaces);
    pixDestroy(&binary);
    rc = kr::ocrengine::buildRecords(lines, s, e.withoutSpaces, out);
  }
  api.Clear();
  pixDestroy(&pix);
  return rc;
}

}  // namespace

KR_ENGINE_EXPORT int16_t LoadLibrary(int32_t family) {
  if (family != kAnalysisFamilyNumber && family != kEnglishFamilyNumber) return kKrEngineBadParam;
  const int32_t mask = kr::ocrengine::installedMask(kr::ocrengine::dataFolder());
  const Family f = familyOf(family);
  const int32_t wanted = f == kAnalysis ? (kKrEngineMaskJapanese | kKrEngineMaskOtherAnalysis) : kKrEngineMaskEnglish;
  if ((mask & wanted) == 0) return kKrEngineNotInstalled;
  EngineState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.loaded[f] = true;
  return 0;
}

KR_ENGINE_EXPORT int16_t getEngineIDInUse(int32_t* mask) {
  if (!mask) return kKrEngineBadParam;
  *mask = kr::ocrengine::installedMask(kr::ocrengine::dataFolder());
  return 0;
}

KR_ENGINE_EXPORT int16_t InitEngine(int32_t language) {
  EngineState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const Family f = familyOf(language);
  if (!s.loaded[f]) return kKrEngineNotLoaded;
  const std::string folder = kr::ocrengine::dataFolder();
  const std::optional<std::string> pack = kr::ocrengine::packFor(language, folder);
  if (!pack) return kKrEngineNotInstalled;
  if (Engine* e = s.engine(f)) {
    if (e->api && e->language == language) return 0;
    e->reset();
  }
  try {
    std::unique_ptr<tesseract::TessBaseAPI> api = kr::ocrengine::openRecogniser(folder, *pack);
    if (!api) return kKrEngineNotInstalled;
    s.made = &recognisers();
    Engine& e = s.made->engines[f];
    e.api = std::move(api);
    e.language = language;
    e.withoutSpaces = kr::ocrengine::writtenWithoutSpaces(*pack);
  } catch (const std::bad_alloc&) {
    if (Engine* e = s.engine(f)) e->reset();
    return kKrEngineNoMemory;
  } catch (...) {
    if (Engine* e = s.engine(f)) e->reset();
    return kKrEngineNotInstalled;
  }
  return 0;
}

KR_ENGINE_EXPORT void SetLangAndEngine(int32_t languageOrFamily) {
  EngineState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.selected = familyOf(languageOrFamily);
}

KR_ENGINE_EXPORT int16_t OCRDoSearchablePDF(const KRSVC_PAGE_BITMAP* bitmap, int32_t /*language*/, float x, float y,
                                            float width, float height, tagPAGEOCRWORDRESULT** outList) {
  if (!outList) return kKrEngineBadParam;
  *outList = nullptr;
  if (!kr::ocrengine::bitmapUsable(bitmap)) return kKrEngineBadParam;
  EngineState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  Engine* e = s.engine(s.selected);
  if (!e || !e->api) return kKrEngineNotInitialised;
  try {
    return recognise(*e, *bitmap, x, y, width, height, outList);
  } catch (const std::bad_alloc&) {
    kr::ocrengine::freeRecords(outList);
    return kKrEngineNoMemory;
  } catch (...) {
    kr::ocrengine::freeRecords(outList);
    return kKrEngineRecogniseFailed;
  }
}

KR_ENGINE_EXPORT int16_t FreeEngine() {
  EngineState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (Engine* e = s.engine(s.selected)) e->reset();
  return 0;
}

KR_ENGINE_EXPORT void UnLoadLibrary() {
  EngineState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.made)
    for (Engine& e : s.made->engines) e.reset();
  s.loaded[kAnalysis] = s.loaded[kEnglish] = false;
  s.selected = kEnglish;
}

KR_ENGINE_EXPORT void OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list) { kr::ocrengine::freeRecords(list); }

// The batch conversions are not offered: nothing in this system calls them,
// and SetExecPDF has no running conversion to cancel.
KR_ENGINE_EXPORT int16_t ExecSearchPDFWithFileURLs(void*, void*, int32_t, void*, void*, void*, void*, void*) {
  return kKrEngineNotSupported;
}
KR_ENGINE_EXPORT int16_t ExecSearchablePDFWithUrls(void*, void*, int32_t, void*, void*, void*, void*, void*) {
  return kKrEngineNotSupported;
}
KR_ENGINE_EXPORT int16_t SetExecPDF(int32_t /*run*/) { return 0; }
