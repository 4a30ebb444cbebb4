// Recognised text as character-box records (see KrReadEngineBoxes.h).
#include "KrReadEngineBoxes.h"

#include <leptonica/allheaders.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "KrOCREngineCodes.h"
#include "KrOCRText.h"

namespace kr::ocrengine {
namespace {

// A word gap in scripts written without blanks: at least the line's height,
// about a full-width space (small kana and punctuation leave gaps of up to
// two thirds of one between their neighbours' ink).
constexpr double kWideGap = 1.0;
// The U+0020 record after a line: this share of the line height wide.
constexpr double kLineEndWidth = 0.3;

// Appends records to a chain and frees a partial chain on failure.
class RecordChain {
 public:
  explicit RecordChain(const PageScale& s) : s_(s) {
    maxX_ = std::max(0.0, std::floor(s.originX + s.pageWidth));
    maxY_ = std::max(0.0, std::floor(s.originY + s.pageHeight));
    minX_ = std::floor(s.originX), minY_ = std::floor(s.originY);
  }
  ~RecordChain() { freeRecords(&head_); }
  RecordChain(const RecordChain&) = delete;
  RecordChain& operator=(const RecordChain&) = delete;

  // One record for the pixel rectangle [l, r) x [t, b), which may be fractional.
  bool add(uint16_t unit, double l, double t, double r, double b) {
    auto* rec = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    if (!rec) return false;
    double left = std::floor(s_.originX + l * s_.scaleX), right = std::ceil(s_.originX + r * s_.scaleX);
    double top = std::floor(s_.originY + t * s_.scaleY), bottom = std::ceil(s_.originY + b * s_.scaleY);
    clamp(&left, &right, minX_, maxX_);
    clamp(&top, &bottom, minY_, maxY_);
    rec->lLeft = static_cast<int32_t>(left);
    rec->lTop = static_cast<int32_t>(top);
    rec->lRight = static_cast<int32_t>(right);
    rec->lBottom = static_cast<int32_t>(bottom);
    rec->usChar = unit;
    rec->dSize = std::max(0.0, (b - t) * s_.scaleY);
    if (tail_)
      tail_->pNext = rec;
    else
      head_ = rec;
    tail_ = rec;
    return true;
  }

  tagPAGEOCRWORDRESULT* release() {
    tagPAGEOCRWORDRESULT* h = head_;
    head_ = tail_ = nullptr;
    return h;
  }

 private:
  // Keeps lo < hi inside [min, max] (a page of at least one point).
  static void clamp(double* lo, double* hi, double min, double max) {
    if (max <= min) max = min + 1;
    *lo = std::clamp(*lo, min, max - 1);
    *hi = std::clamp(*hi, *lo + 1, max);
  }

  PageScale s_;
  double minX_, minY_, maxX_, maxY_;
  tagPAGEOCRWORDRESULT* head_ = nullptr;
  tagPAGEOCRWORDRESULT* tail_ = nullptr;
};

// The records of one symbol: its code points share its box out evenly.
bool addSymbol(RecordChain& chain, const OcrSymbol& sym) {
  std::vector<char32_t> cps = codePoints(sym.utf8);
  cps.erase(std::remove_if(cps.begin(), cps.end(), blank), cps.end());
  if (cps.empty()) return true;
  const double width = static_cast<double>(sym.box.right - sym.box.left) / static_cast<double>(cps.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    const double l = sym.box.left + width * static_cast<double>(i), r = l + width;
    std::vector<uint16_t> units;
    appendUtf16(units, cps[i]);
    for (uint16_t u : units)
      if (!chain.add(u, l, sym.box.top, r, sym.box.bottom)) return false;
  }
  return true;
}

bool hasText(const OcrWord& w) {
  for (const OcrSymbol& s : w.symbols)
    for (char32_t c : codePoints(s.utf8))
      if (!blank(c)) return true;
  return false;
}

PixelBox united(const PixelBox& a, const PixelBox& b) {
  return PixelBox{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

// The glyphs of a word or line: its connected ink, pieces that overlap
// horizontally by half the narrower one joined, left to right; page pixels.
std::vector<PixelBox> glyphsOf(Pix* binary, const PixelBox& word) {
  std::vector<PixelBox> glyphs;
  BOX* clip = boxCreate(word.left, word.top, word.right - word.left, word.bottom - word.top);
  PIX* part = clip ? pixClipRectangle(binary, clip, nullptr) : nullptr;
  boxDestroy(&clip);
  BOXA* parts = part ? pixConnCompBB(part, 8) : nullptr;
  pixDestroy(&part);
  if (!parts) return glyphs;
  for (l_int32 i = 0; i < boxaGetCount(parts); ++i) {
    l_int32 x, y, w, h;
    if (boxaGetBoxGeometry(parts, i, &x, &y, &w, &h) != 0) continue;
    glyphs.push_back(PixelBox{word.left + x, word.top + y, word.left + x + w, word.top + y + h});
  }
  boxaDestroy(&parts);
  std::sort(glyphs.begin(), glyphs.end(), [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
  std::vector<PixelBox> joined;
  for (const PixelBox& g : glyphs) {
    if (!joined.empty()) {
      PixelBox& last = joined.back();
      const int overlap = std::min(last.right, g.right) - std::max(last.left, g.left);
      if (2 * overlap >= std::min(last.right - last.left, g.right - g.left)) {
        last = united(last, g);
        continue;
      }
    }
    joined.push_back(g);
  }
  return joined;
}

// Gives each of `symbols` (in reading order, with the recogniser's boxes) one
// of `glyphs` (left to right): the widest glyph is split in two while there
// are fewer glyphs than symbols (letters that touch, a ligature); then the
// order-keeping assignment whose steps from glyph to glyph best follow the
// recogniser's steps from symbol to symbol (a glyph left over is ink the
// recogniser did not read; at most kMaxUnread of them between two symbols).
// False, with the symbols untouched, when the glyphs cannot be split so far.
bool assignGlyphs(const std::vector<OcrSymbol*>& symbols, std::vector<PixelBox> glyphs) {
  const size_t n = symbols.size();
  while (glyphs.size() < n) {
    size_t widest = 0;
    for (size_t i = 1; i < glyphs.size(); ++i)
      if (glyphs[i].right - glyphs[i].left > glyphs[widest].right - glyphs[widest].left) widest = i;
    PixelBox right = glyphs[widest];
    if (right.right - right.left < 2) return false;
    const int middle = (right.left + right.right) / 2;
    glyphs[widest].right = middle;
    right.left = middle;
    glyphs.insert(glyphs.begin() + static_cast<long>(widest) + 1, right);
  }
  // The recogniser places characters late or early by up to one, but the
  // steps between neighbours hold: a glyph left over lies where its reading
  // skipped a step. best[i][j]: the least cost of symbols 0..i with symbol i on
  // glyph j, each step costing how far it differs from the glyphs' step.
  const size_t m = glyphs.size();
  std::vector<double> sym(n), gly(m);
  for (size_t i = 0; i < n; ++i) sym[i] = (symbols[i]->box.left + symbols[i]->box.right) / 2.0;
  for (size_t j = 0; j < m; ++j) gly[j] = (glyphs[j].left + glyphs[j].right) / 2.0;
  constexpr double kNone = 1e300;
  constexpr size_t kMaxUnread = 3;
  std::vector<double> best(n * m, kNone);
  std::vector<size_t> from(n * m, 0);
  for (size_t j = 0; j + n <= m; ++j) best[j] = std::fabs(sym[0] - gly[j]);
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i; j + (n - i) <= m; ++j)
      for (size_t k = std::max(i - 1, j > kMaxUnread + 1 ? j - kMaxUnread - 1 : 0); k < j; ++k) {
        const double prev = best[(i - 1) * m + k];
        if (prev >= kNone) continue;
        const double c = prev + std::fabs((sym[i] - sym[i - 1]) - (gly[j] - gly[k]));
        if (c < best[i * m + j]) {
          best[i * m + j] = c;
          from[i * m + j] = k;
        }
      }
  size_t j = n - 1;
  for (size_t k = n - 1; k < m; ++k)
    if (best[(n - 1) * m + k] < best[(n - 1) * m + j]) j = k;
  if (best[(n - 1) * m + j] >= kNone) return false;
  for (size_t i = n; i-- > 0;) {
    symbols[i]->box = glyphs[j];
    j = from[i * m + j];
  }
  return true;
}

}  // namespace

int16_t buildRecords(const std::vector<OcrLine>& lines, const PageScale& scale, bool writtenWithoutSpaces,
                     tagPAGEOCRWORDRESULT** out) {
  *out = nullptr;
  RecordChain chain(scale);
  // Lines with text, so that "the page's last line" is the last one shown.
  std::vector<const OcrLine*> shown;
  for (const OcrLine& line : lines)
    if (std::any_of(line.words.begin(), line.words.end(), hasText)) shown.push_back(&line);
  for (size_t li = 0; li < shown.size(); ++li) {
    const OcrLine& line = *shown[li];
    const double lineHeight = std::max(1, line.box.bottom - line.box.top);
    const OcrWord* prev = nullptr;
    for (const OcrWord& word : line.words) {
      if (!hasText(word)) continue;
      if (prev) {
        const double gap = word.box.left - prev->box.right;
        if (!writtenWithoutSpaces || gap >= kWideGap * lineHeight) {
          const double l = prev->box.right, r = std::max<double>(word.box.left, l + 1);
          const double t = std::min(prev->box.top, word.box.top), b = std::max(prev->box.bottom, word.box.bottom);
          if (!chain.add(0x20, l, t, r, b)) return kKrEngineNoMemory;
        }
      }
      for (const OcrSymbol& sym : word.symbols)
        if (!addSymbol(chain, sym)) return kKrEngineNoMemory;
      prev = &word;
    }
    if (prev && !writtenWithoutSpaces && li + 1 < shown.size()) {
      const double l = prev->box.right, r = l + std::max(1.0, kLineEndWidth * lineHeight);
      if (!chain.add(0x20, l, line.box.top, r, line.box.bottom)) return kKrEngineNoMemory;
    }
  }
  *out = chain.release();
  return 0;
}

void freeRecords(tagPAGEOCRWORDRESULT** list) {
  if (!list) return;
  for (tagPAGEOCRWORDRESULT* r = *list; r;) {
    tagPAGEOCRWORDRESULT* next = r->pNext;
    std::free(r);
    r = next;
  }
  *list = nullptr;
}

std::vector<OcrLine> linesOf(tesseract::ResultIterator& it) {
  using tesseract::RIL_SYMBOL;
  using tesseract::RIL_TEXTLINE;
  using tesseract::RIL_WORD;
  std::vector<OcrLine> lines;
  it.Begin();
  do {
    if (it.Empty(RIL_SYMBOL)) continue;
    PixelBox box;
    if (lines.empty() || it.IsAtBeginningOf(RIL_TEXTLINE)) {
      it.BoundingBox(RIL_TEXTLINE, &box.left, &box.top, &box.right, &box.bottom);
      lines.push_back(OcrLine{box, {}});
    }
    OcrLine& line = lines.back();
    if (line.words.empty() || it.IsAtBeginningOf(RIL_WORD)) {
      it.BoundingBox(RIL_WORD, &box.left, &box.top, &box.right, &box.bottom);
      line.words.push_back(OcrWord{box, {}});
    }
    std::unique_ptr<char[]> text(it.GetUTF8Text(RIL_SYMBOL));
    if (!text || !it.BoundingBox(RIL_SYMBOL, &box.left, &box.top, &box.right, &box.bottom)) continue;
    line.words.back().symbols.push_back(OcrSymbol{text.get(), box});
  } while (it.Next(RIL_SYMBOL));
  for (OcrLine& line : lines)
    line.words.erase(
        std::remove_if(line.words.begin(), line.words.end(), [](const OcrWord& w) { return w.symbols.empty(); }),
        line.words.end());
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const OcrLine& l) { return l.words.empty(); }),
              lines.end());
  return lines;
}

void fitSymbolsToInk(std::vector<OcrLine>& lines, Pix* binary, bool fixedPitch) {
  if (!binary) return;
  for (OcrLine& line : lines) {
    if (fixedPitch) {
      // Characters on a fixed pitch of about the line's height: the pieces of
      // ink that fit in one pitch from the first make one character.
      std::vector<OcrSymbol*> symbols;
      for (OcrWord& word : line.words)
        for (OcrSymbol& s : word.symbols) symbols.push_back(&s);
      const double pitch = 1.05 * (line.box.bottom - line.box.top);
      std::vector<PixelBox> cells;
      for (const PixelBox& g : glyphsOf(binary, line.box)) {
        if (!cells.empty() && g.right - cells.back().left <= pitch)
          cells.back() = united(cells.back(), g);
        else
          cells.push_back(g);
      }
      if (cells.empty() || symbols.empty() || !assignGlyphs(symbols, cells)) continue;
      for (OcrWord& word : line.words) {
        word.box = word.symbols.front().box;
        for (const OcrSymbol& s : word.symbols) word.box = united(word.box, s.box);
      }
      continue;
    }
    for (OcrWord& word : line.words) {
      std::vector<PixelBox> glyphs = glyphsOf(binary, word.box);
      std::vector<OcrSymbol*> symbols;
      for (OcrSymbol& s : word.symbols) symbols.push_back(&s);
      if (!glyphs.empty() && !symbols.empty()) assignGlyphs(symbols, glyphs);
    }
  }
}

}  // namespace kr::ocrengine
