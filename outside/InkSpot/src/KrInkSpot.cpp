// libInkSpot: marker OCR. Finds the highlighter marks of a page bitmap
// (KrInkSpotRegions.h) and reads each with Tesseract in the session's
// language; the result is the marks' text as 32-bit values, one UTF-16 code
// unit each (so that the framework's low-16-bit reader keeps characters
// outside the basic plane), every mark's item ended by 0xFFFE.
//
// A session runs from qormkocr_OCRInit to qormkocr_OCREnd. The framework opens
// one for every page, so the recogniser made for a language is kept when the
// session ends and reused by the next one for the same pack; it is freed when
// the library is closed or the process ends. One lock guards the state. The
// scan type (feeder or flatbed models) does not change how marks are found.
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KrInkSpotRegions.h"
#include "KrOCREngineCodes.h"
#include "KrOCREngineData.h"
#include "KrOCREngineEntryPoints.h"
#include "KrOCRPagePix.h"
#include "KrOCRRecogniser.h"
#include "KrOCRText.h"
#include "KrSvcOCREngineABI.h"

#define KR_ENGINE_EXPORT extern "C" KR_ENGINE_ENTRY

namespace {

constexpr uint32_t kItemEnd = 0xFFFE;
// A mark up to this tall is read as one line of text, a taller one as a block.
constexpr double kOneLineMm = 12;
// Words the recogniser is less sure of than this (0 to 100) are left out.
constexpr float kLeastConfidence = 25;

// The recogniser of the sessions. It holds the recogniser library's shared
// caches, so it must go before those: this holder is made only once a
// recogniser has loaded its data (and with it those caches), and so is
// destroyed before them at exit; on dlclose it goes with this library.
struct Recogniser {
  std::unique_ptr<tesseract::TessBaseAPI> api;
  std::string folder, pack;
  bool withoutSpaces = false;

  void reset() {
    if (api) api->End();
    api.reset();
    folder.clear();
    pack.clear();
    withoutSpaces = false;
  }
  ~Recogniser() { reset(); }
};

Recogniser& recogniser() {
  static Recogniser r;
  return r;
}

struct Session {
  std::mutex lock;
  bool open = false;
  Recogniser* made = nullptr;  // set by the first recogniser that loaded its data

  Recogniser* ready() { return made && made->api ? made : nullptr; }
};

Session& session() {
  static Session s;
  return s;
}

// Punctuation a marker stroke catches at a word's ends (commas, stops, quotes, brackets).
bool edgePunctuation(char32_t c) {
  if (c < 0x80)
    return c != 0x20 &&
           std::string_view("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
  return c == 0x3001 || c == 0x3002 || (c >= 0x300C && c <= 0x300F) || c == 0xFF0C || c == 0xFF0E ||
         (c >= 0x2018 && c <= 0x201F) || c == 0x2026 || c == 0xFF08 || c == 0xFF09;
}

// A word as read, without blanks, control values and the punctuation at its ends.
std::vector<char32_t> cleaned(const std::string& utf8) {
  std::vector<char32_t> cps = kr::ocrengine::codePoints(utf8);
  cps.erase(std::remove_if(cps.begin(), cps.end(),
                           [](char32_t c) { return kr::ocrengine::blank(c) || c == 0xFFFE || c == 0xFFFF; }),
            cps.end());
  while (!cps.empty() && edgePunctuation(cps.back())) cps.pop_back();
  size_t first = 0;
  while (first < cps.size() && edgePunctuation(cps[first])) ++first;
  cps.erase(cps.begin(), cps.begin() + static_cast<long>(first));
  return cps;
}

bool dark(const KRSVC_PAGE_BITMAP& b, int32_t x, int32_t y) {
  uint32_t argb;
  std::memcpy(&argb, b.pBits + static_cast<size_t>(y) * static_cast<size_t>(b.lRowBytes) + 4 * static_cast<size_t>(x),
              4);
  const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, bl = argb & 0xFF;
  return std::max({r, g, bl}) < 128;
}

// A mark widened to the text it lies on: a stroke often leaves the tops and
// tails of the letters, or the edge of the first or last one, uncovered. Rows
// and columns next to the mark are taken while they hold dark ink (up to 0.6
// of the mark's height above and below, 0.5 to the sides), never past a blank
// one (the gap to the next line or word). Not to the sides in scripts written
// without blanks: their characters stand closer than a stroke's overhang.
kr::inkspot::MarkRegion widenedToInk(const KRSVC_PAGE_BITMAP& b, kr::inkspot::MarkRegion m, bool sideways) {
  constexpr double kVerticalReach = 0.6, kHorizontalReach = 0.5;
  const int32_t height = m.bottom - m.top;
  const auto rowHasInk = [&](int32_t y) {
    for (int32_t x = m.left; x < m.right; ++x)
      if (dark(b, x, y)) return true;
    return false;
  };
  const auto columnHasInk = [&](int32_t x) {
    for (int32_t y = m.top; y < m.bottom; ++y)
      if (dark(b, x, y)) return true;
    return false;
  };
  const int32_t vReach = static_cast<int32_t>(kVerticalReach * height);
  for (int32_t n = 0; n < vReach && m.top > 0 && rowHasInk(m.top - 1); ++n) --m.top;
  for (int32_t n = 0; n < vReach && m.bottom < b.lHeight && rowHasInk(m.bottom); ++n) ++m.bottom;
  const int32_t hReach = sideways ? static_cast<int32_t>(kHorizontalReach * height) : 0;
  for (int32_t n = 0; n < hReach && m.left > 0 && columnHasInk(m.left - 1); ++n) --m.left;
  for (int32_t n = 0; n < hReach && m.right < b.lWidth && columnHasInk(m.right); ++n) ++m.right;
  return m;
}

// The words of one mark, in reading order.
std::vector<std::vector<char32_t>> readMark(tesseract::TessBaseAPI& api, const KRSVC_PAGE_BITMAP& b,
                                            kr::inkspot::MarkRegion m, bool withoutSpaces) {
  std::vector<std::vector<char32_t>> words;
  m = widenedToInk(b, m, !withoutSpaces);
  PIX* grey =
      kr::ocrengine::greyPix(b, kr::ocrengine::GreyOf::Brightest, m.left, m.top, m.right - m.left, m.bottom - m.top);
  if (!grey) return words;
  // White margins around the mark: the recogniser reads text away from the edges best.
  const int pad = std::max(8, (m.bottom - m.top) / 4);
  PIX* framed = pixAddBorder(grey, pad, 255);
  pixDestroy(&grey);
  if (!framed) return words;
  const int32_t dpi = kr::ocrengine::bitmapDpi(b);
  const double heightMm = (m.bottom - m.top) * 25.4 / dpi;
  api.SetPageSegMode(heightMm <= kOneLineMm ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
  api.SetImage(framed);
  api.SetSourceResolution(dpi);
  if (api.Recognize(nullptr) == 0) {
    if (std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator()); it) {
      it->Begin();
      do {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!text || it->Confidence(tesseract::RIL_WORD) < kLeastConfidence) continue;
        std::vector<char32_t> w = cleaned(text.get());
        if (!w.empty()) words.push_back(std::move(w));
      } while (it->Next(tesseract::RIL_WORD));
    }
  }
  api.Clear();
  pixDestroy(&framed);
  return words;
}

// Appends one item: the mark's words as one string (joined by a blank, or
// directly in scripts written without blanks), or as one string each
// (joined by ", ").
void appendItem(std::vector<uint32_t>& text, const std::vector<std::vector<char32_t>>& words, bool eachWord,
                bool withoutSpaces) {
  std::vector<uint16_t> units;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && eachWord) {
      units.push_back(',');
      units.push_back(' ');
    } else if (i > 0 && !withoutSpaces) {
      units.push_back(' ');
    }
    for (char32_t c : words[i]) kr::ocrengine::appendUtf16(units, c);
  }
  text.insert(text.end(), units.begin(), units.end());
  text.push_back(kItemEnd);
}

}  // namespace

KR_ENGINE_EXPORT int16_t qormkocr_OCRInit(int16_t language) {
  Session& s = session();
  std::lock_guard<std::mutex> hold(s.lock);
  const std::string folder = kr::ocrengine::dataFolder();
  const std::optional<std::string> pack = kr::ocrengine::packFor(language, folder);
  s.open = false;
  if (!pack) return kKrEngineNotInstalled;
  if (Recogniser* r = s.ready(); r && r->folder == folder && r->pack == *pack) {
    s.open = true;
    return 0;
  }
  if (s.made) s.made->reset();
  try {
    std::unique_ptr<tesseract::TessBaseAPI> api = kr::ocrengine::openRecogniser(folder, *pack);
    if (!api) return kKrEngineNotInstalled;
    s.made = &recogniser();
    s.made->api = std::move(api);
    s.made->folder = folder;
    s.made->pack = *pack;
    s.made->withoutSpaces = kr::ocrengine::writtenWithoutSpaces(*pack);
    s.open = true;
  } catch (const std::bad_alloc&) {
    if (s.made) s.made->reset();
    return kKrEngineNoMemory;
  } catch (...) {
    if (s.made) s.made->reset();
    return kKrEngineNotInstalled;
  }
  return 0;
}

KR_ENGINE_EXPORT int16_t qormkocr_MarkerOCR2(const KRSVC_PAGE_BITMAP* bitmap, int32_t /*zero1*/, int32_t /*zero2*/,
                                             int16_t mode, int32_t /*scanType*/, int32_t /*option2*/,
                                             int32_t /*option3*/, KRSVC_MARKER_RESULT* result) {
  if (!result) return kKrEngineBadParam;
  result->lCount = 0;
  result->pText = nullptr;
  result->lTextLength = 0;
  if (!kr::ocrengine::bitmapUsable(bitmap)) return kKrEngineBadParam;
  Session& s = session();
  std::lock_guard<std::mutex> hold(s.lock);
  Recogniser* r = s.ready();
  if (!s.open || !r) return kKrEngineNoSession;
  try {
    std::vector<uint32_t> text;
    int32_t items = 0;
    for (const kr::inkspot::MarkRegion& m : kr::inkspot::findMarkedRegions(*bitmap)) {
      const std::vector<std::vector<char32_t>> words = readMark(*r->api, *bitmap, m, r->withoutSpaces);
      if (words.empty()) continue;
      // Scripts written without blanks keep a mark in one piece in either mode.
      appendItem(text, words, mode != kKrMarkerModePhrase && !r->withoutSpaces, r->withoutSpaces);
      ++items;
    }
    if (items == 0) return 0;
    auto* out = static_cast<uint32_t*>(std::malloc(text.size() * sizeof(uint32_t)));
    if (!out) return kKrEngineNoMemory;
    std::copy(text.begin(), text.end(), out);
    result->pText = out;
    result->lCount = items;
    result->lTextLength = static_cast<int32_t>(text.size());
    return 0;
  } catch (const std::bad_alloc&) {
    return kKrEngineNoMemory;
  } catch (...) {
    return kKrEngineRecogniseFailed;
  }
}

KR_ENGINE_EXPORT void qormkocr_FreeResultData(KRSVC_MARKER_RESULT* result) {
  if (!result) return;
  std::free(result->pText);
  result->pText = nullptr;
  result->lCount = 0;
  result->lTextLength = 0;
}

KR_ENGINE_EXPORT void qormkocr_OCREnd() {
  Session& s = session();
  std::lock_guard<std::mutex> hold(s.lock);
  s.open = false;
}
