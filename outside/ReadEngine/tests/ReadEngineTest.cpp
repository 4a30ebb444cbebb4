// libReadEngine: the language table and mask over pack folders made here, the
// entry points' state rules, the records built from recognised lines, and
// rendered English and Japanese pages read back through the entry points and
// once through the staged library opened as the OCR framework opens it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KrOCREngineCodes.h"
#include "KrOCREngineData.h"
#include "KrOCREngineEntryPoints.h"
#include "KrOCRText.h"
#include "KrOcrTestEnv.h"
#include "KrOcrTestPages.h"
#include "KrReadEngineBoxes.h"
#include "KrSvcOCREngineABI.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
namespace oe = kr::ocrengine;
namespace ot = kr::ocrtest;
using kr::ocrtest::ScopedEnv;
using Bitmap = kr::ocrtest::OwnedBitmap;

namespace {

const std::string kSystemData = "/usr/share/tesseract-ocr/5/tessdata";

// A pack folder holding `packs`: links to the installed packs where
// `real`, else empty files of the right names.
fs::path packFolder(const std::vector<std::string>& packs, bool real = false) {
  const fs::path dir = kr::test::freshDir("tessdata");
  for (const std::string& p : packs) {
    const fs::path file = dir / (p + ".traineddata");
    if (real)
      fs::create_symlink(fs::path(kSystemData) / file.filename(), file);
    else
      kr::test::writeFile(file, "");
  }
  return dir;
}

struct RecordList {
  tagPAGEOCRWORDRESULT* head = nullptr;
  ~RecordList() { oe::freeRecords(&head); }
  std::vector<const tagPAGEOCRWORDRESULT*> all() const {
    std::vector<const tagPAGEOCRWORDRESULT*> v;
    for (const tagPAGEOCRWORDRESULT* r = head; r; r = r->pNext) v.push_back(r);
    return v;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The language table and the engine-ID mask, over folders of named files.

TEST(ReadEngineLanguages, PacksAndMaskFollowTheInstalledFiles) {
  struct Case {
    std::vector<std::string> installed;
    int32_t mask;
    std::vector<std::pair<int32_t, std::optional<std::string>>> packs;  // language -> pack read with
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {{}, 0, {{1, none}, {2, none}, {10, none}, {12, none}}},
      {{"eng"}, 0x2, {{1, none}, {4, none}, {10, "eng"}, {12, "eng"}, {17, "eng"}, {99, "eng"}}},
      {{"jpn", "eng"}, 0x3, {{1, "jpn"}, {2, none}, {10, "eng"}}},
      {{"jpn"}, 0x1, {{1, "jpn"}, {10, none}}},
      {{"chi_sim"}, 0x4, {{1, none}, {2, "chi_sim"}, {3, none}}},
      {{"jpn", "kor", "fra", "eng"}, 0x7, {{4, "kor"}, {12, "fra"}, {11, "eng"}, {21, "eng"}}},
      {{"fra"}, 0x2, {{12, "fra"}, {10, none}}},
  };
  for (const Case& c : cases) {
    const fs::path dir = packFolder(c.installed);
    SCOPED_TRACE(dir.string());
    EXPECT_EQ(oe::installedMask(dir.string()), c.mask);
    for (const auto& [language, pack] : c.packs) EXPECT_EQ(oe::packFor(language, dir.string()), pack) << language;
  }
  // A folder of that name is not a pack.
  const fs::path dir = kr::test::freshDir("tessdata");
  fs::create_directory(dir / "eng.traineddata");
  EXPECT_EQ(oe::installedMask(dir.string()), 0);
}

TEST(ReadEngineLanguages, DataFolderPrefersOurVariableThenTesseractsThenItsDefault) {
  {
    ScopedEnv a("KR_TESSDATA", "/ours"), b("TESSDATA_PREFIX", "/theirs");
    EXPECT_EQ(oe::dataFolder(), "/ours");
  }
  {
    ScopedEnv a("KR_TESSDATA", ""), b("TESSDATA_PREFIX", "/theirs");
    EXPECT_EQ(oe::dataFolder(), "/theirs");
  }
  ScopedEnv a("KR_TESSDATA", std::nullopt), b("TESSDATA_PREFIX", std::nullopt);
  EXPECT_EQ(oe::dataFolder(), kSystemData);
}

// ---------------------------------------------------------------------------
// The entry points' state rules (no page is read here).

class ReadEngineState : public ::testing::Test {
 protected:
  void SetUp() override { UnLoadLibrary(); }
  void TearDown() override { UnLoadLibrary(); }
};

TEST_F(ReadEngineState, MissingPacksReportTheEngineNotInstalled) {
  ScopedEnv data("KR_TESSDATA", kr::test::freshDir("empty-tessdata").string());
  int32_t mask = -1;
  EXPECT_EQ(getEngineIDInUse(&mask), 0);
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(LoadLibrary(1), kKrEngineNotInstalled);
  EXPECT_EQ(LoadLibrary(10), kKrEngineNotInstalled);
  EXPECT_EQ(InitEngine(10), kKrEngineNotLoaded);

  // English only: the analysis family cannot load, Japanese is not installed.
  ScopedEnv engOnly("KR_TESSDATA", packFolder({"eng"}, true).string());
  EXPECT_EQ(getEngineIDInUse(&mask), 0);
  EXPECT_EQ(mask, kKrEngineMaskEnglish);
  EXPECT_EQ(LoadLibrary(1), kKrEngineNotInstalled);
  EXPECT_EQ(LoadLibrary(10), 0);
  EXPECT_EQ(InitEngine(1), kKrEngineNotLoaded);
  EXPECT_EQ(InitEngine(12), 0);  // French reads with the English pack

  // A pack file the recogniser cannot read is not an installed engine either.
  ScopedEnv broken("KR_TESSDATA", packFolder({"eng", "jpn"}).string());
  EXPECT_EQ(LoadLibrary(1), 0);
  EXPECT_EQ(InitEngine(1), kKrEngineNotInstalled);
}

TEST_F(ReadEngineState, CallsOutOfOrderAndBadArgumentsAreRefused) {
  ScopedEnv data("KR_TESSDATA", kSystemData);
  int32_t mask = 0;
  ASSERT_EQ(getEngineIDInUse(&mask), 0);
  ASSERT_EQ(mask & (kKrEngineMaskJapanese | kKrEngineMaskEnglish), kKrEngineMaskJapanese | kKrEngineMaskEnglish)
      << "the build machine's jpn and eng packs";
  EXPECT_EQ(getEngineIDInUse(nullptr), kKrEngineBadParam);

  QImage white(40, 40, QImage::Format_ARGB32);
  white.fill(Qt::white);
  Bitmap page(ot::toBitmap(white, 300));
  tagPAGEOCRWORDRESULT* list = reinterpret_cast<tagPAGEOCRWORDRESULT*>(&page);  // must be cleared
  const auto recognise = [&](const KRSVC_PAGE_BITMAP* b) {
    list = reinterpret_cast<tagPAGEOCRWORDRESULT*>(&page);
    return OCRDoSearchablePDF(b, 10, 0, 0, 10, 10, &list);
  };

  EXPECT_EQ(LoadLibrary(3), kKrEngineBadParam);  // families are 1 and 10
  EXPECT_EQ(InitEngine(10), kKrEngineNotLoaded);
  ASSERT_EQ(LoadLibrary(10), 0);
  ASSERT_EQ(LoadLibrary(1), 0);
  SetLangAndEngine(10);
  EXPECT_EQ(recognise(&page.b), kKrEngineNotInitialised);
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(InitEngine(10), 0);
  EXPECT_EQ(InitEngine(10), 0);  // the same language again keeps the engine

  // The analysis family is selected but has no engine yet.
  SetLangAndEngine(1);
  EXPECT_EQ(recognise(&page.b), kKrEngineNotInitialised);
  SetLangAndEngine(10);

  KRSVC_PAGE_BITMAP bad = page.b;
  bad.lBitsPerPixel = 24;
  EXPECT_EQ(recognise(&bad), kKrEngineBadParam);
  bad = page.b;
  bad.lRowBytes = 4 * bad.lWidth - 4;
  EXPECT_EQ(recognise(&bad), kKrEngineBadParam);
  bad = page.b;
  bad.pBits = nullptr;
  EXPECT_EQ(recognise(&bad), kKrEngineBadParam);
  EXPECT_EQ(recognise(nullptr), kKrEngineBadParam);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(OCRDoSearchablePDF(&page.b, 10, 0, 0, 10, 10, nullptr), kKrEngineBadParam);

  // A white square holds no text: success, no records.
  EXPECT_EQ(recognise(&page.b), 0);
  EXPECT_EQ(list, nullptr);

  // FreeEngine frees the selected family's engine only.
  SetLangAndEngine(1);
  EXPECT_EQ(FreeEngine(), 0);
  SetLangAndEngine(10);
  EXPECT_EQ(recognise(&page.b), 0);
  EXPECT_EQ(FreeEngine(), 0);
  EXPECT_EQ(recognise(&page.b), kKrEngineNotInitialised);

  // Unloading ends both families.
  UnLoadLibrary();
  EXPECT_EQ(InitEngine(10), kKrEngineNotLoaded);

  // The batch conversions are not offered; cancelling one is a no-op.
  EXPECT_EQ(ExecSearchPDFWithFileURLs(nullptr, nullptr, 10, nullptr, nullptr, nullptr, nullptr, nullptr),
            kKrEngineNotSupported);
  EXPECT_EQ(ExecSearchablePDFWithUrls(nullptr, nullptr, 10, nullptr, nullptr, nullptr, nullptr, nullptr),
            kKrEngineNotSupported);
  EXPECT_EQ(SetExecPDF(0), 0);
  OCRFreeSearchPDFResult(nullptr);
}

// ---------------------------------------------------------------------------
// Records from recognised lines (pixels at 300 dpi onto a page in points).

namespace {

oe::OcrSymbol sym(const char* text, int l, int t, int r, int b) { return oe::OcrSymbol{text, {l, t, r, b}}; }

oe::OcrWord word(std::vector<oe::OcrSymbol> symbols) {
  oe::OcrWord w;
  w.box = symbols.front().box;
  for (const oe::OcrSymbol& s : symbols) {
    w.box.left = std::min(w.box.left, s.box.left);
    w.box.top = std::min(w.box.top, s.box.top);
    w.box.right = std::max(w.box.right, s.box.right);
    w.box.bottom = std::max(w.box.bottom, s.box.bottom);
  }
  w.symbols = std::move(symbols);
  return w;
}

oe::OcrLine line(std::vector<oe::OcrWord> words) {
  oe::OcrLine l;
  l.box = words.front().box;
  for (const oe::OcrWord& w : words) {
    l.box.right = std::max(l.box.right, w.box.right);
    l.box.top = std::min(l.box.top, w.box.top);
    l.box.bottom = std::max(l.box.bottom, w.box.bottom);
  }
  l.words = std::move(words);
  return l;
}

// "u+XXXX@left,top,right,bottom" per record.
std::vector<std::string> described(const tagPAGEOCRWORDRESULT* list) {
  std::vector<std::string> out;
  for (const tagPAGEOCRWORDRESULT* r = list; r; r = r->pNext) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04X@%d,%d,%d,%d", r->usChar, r->lLeft, r->lTop, r->lRight, r->lBottom);
    out.push_back(buf);
  }
  return out;
}

oe::PageScale a4At300() {
  oe::PageScale s;
  s.scaleX = s.scaleY = 72.0 / 300;
  s.pageWidth = 595, s.pageHeight = 842;
  return s;
}

}  // namespace

TEST(ReadEngineBoxes, RecordsSpellTheLinesWithTheirGaps) {
  using V = std::vector<std::string>;
  // Pixel boxes chosen so that points are exact: 100 px = 24 pt.
  const oe::OcrLine first =
      line({word({sym("A", 100, 100, 150, 200), sym("b", 150, 100, 200, 200)}), word({sym("c", 300, 100, 350, 200)})});
  const oe::OcrLine second = line({word({sym("d", 100, 300, 150, 400)})});
  const oe::OcrLine narrowGap = line({word({sym("X", 100, 100, 200, 200)}), word({sym("Y", 275, 100, 375, 200)})});
  const oe::OcrLine wideGap = line({word({sym("X", 100, 100, 200, 200)}), word({sym("Y", 300, 100, 400, 200)})});
  struct Case {
    const char* name;
    std::vector<oe::OcrLine> lines;
    bool withoutSpaces;
    V records;
  };
  const Case cases[] = {
      // A word gap covers the gap; a line end gets a blank 0.3 line heights wide, the last line none.
      {"two lines",
       {first, second},
       false,
       {"0041@24,24,36,48", "0062@36,24,48,48", "0020@48,24,72,48", "0063@72,24,84,48", "0020@84,24,92,48",
        "0064@24,72,36,96"}},
      // Written without blanks: only a gap of a line height is one, lines run on.
      {"narrow gap", {narrowGap, second}, true, {"0058@24,24,48,48", "0059@66,24,90,48", "0064@24,72,36,96"}},
      {"wide gap", {wideGap}, true, {"0058@24,24,48,48", "0020@48,24,72,48", "0059@72,24,96,48"}},
      {"narrow gap with blanks", {narrowGap}, false, {"0058@24,24,48,48", "0020@48,24,66,48", "0059@66,24,90,48"}},
      // Outside the basic plane: two units with the character's box; a ligature's letters share its box out.
      {"surrogates and ligature",
       {line({word({sym("\xF0\x9D\x90\x80", 100, 100, 200, 200), sym("fi", 200, 100, 300, 200)})})},
       false,
       {"D835@24,24,48,48", "DC00@24,24,48,48", "0066@48,24,60,48", "0069@60,24,72,48"}},
      // Blank symbols and words of blanks only leave nothing behind (no doubled gaps).
      {"blanks",
       {line({word({sym("a", 100, 100, 150, 200), sym(" ", 150, 100, 160, 200)}), word({sym(" ", 200, 100, 250, 200)}),
              word({sym("b", 300, 100, 350, 200)})})},
       false,
       {"0061@24,24,36,48", "0020@38,24,72,48", "0062@72,24,84,48"}},
      // Boxes stay on the page and keep left < right, top < bottom.
      {"clamped",
       {line({word({sym("z", 2470, 3500, 2480, 3508), sym("w", 2480, 3508, 2600, 3600)})})},
       false,
       {"007A@592,840,595,842", "0077@594,841,595,842"}},
      {"empty", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordList list;
    ASSERT_EQ(oe::buildRecords(c.lines, a4At300(), c.withoutSpaces, &list.head), 0);
    EXPECT_EQ(described(list.head), c.records);
    for (const tagPAGEOCRWORDRESULT* r : list.all()) {
      EXPECT_EQ(r->bItalic, 0);
      EXPECT_EQ(r->bBold, 0);
      EXPECT_EQ(r->nColor, 0);
      EXPECT_EQ(r->nLineOrient, 0);
    }
  }
}

TEST(ReadEngineBoxes, SizeIsTheBoxHeightAndTheOriginShiftsTheBoxes) {
  oe::PageScale s = a4At300();
  s.originX = 10, s.originY = 20;
  RecordList list;
  ASSERT_EQ(oe::buildRecords({line({word({sym("g", 100, 110, 150, 235)})})}, s, false, &list.head), 0);
  ASSERT_NE(list.head, nullptr);
  EXPECT_DOUBLE_EQ(list.head->dSize, 125 * 72.0 / 300);
  EXPECT_EQ(described(list.head), std::vector<std::string>{"0067@34,46,46,77"});
}

namespace {

// A black-and-white page with ink in the given rectangles (left, top, right, bottom).
struct InkPage {
  PIX* pix = pixCreate(400, 300, 1);
  explicit InkPage(const std::vector<oe::PixelBox>& ink) {
    for (const oe::PixelBox& b : ink)
      pixRasterop(pix, b.left, b.top, b.right - b.left, b.bottom - b.top, PIX_SET, nullptr, 0, 0);
  }
  ~InkPage() { pixDestroy(&pix); }
  InkPage(const InkPage&) = delete;
  InkPage& operator=(const InkPage&) = delete;
};

std::string boxText(const oe::PixelBox& b) {
  return std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
         std::to_string(b.bottom);
}

}  // namespace

TEST(ReadEngineBoxes, SymbolsTakeTheGlyphsOfTheirInk) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<oe::PixelBox> ink;
    std::vector<std::vector<oe::OcrSymbol>> words;  // one line; the recogniser's (shifted) symbol boxes
    bool fixedPitch;
    V symbols;  // the fitted boxes, in reading order
  };
  const Case cases[] = {
      // Each symbol its glyph; the dot above the middle one belongs to it.
      {"glyphs",
       {{100, 100, 140, 150}, {150, 110, 190, 150}, {160, 95, 170, 104}, {200, 100, 240, 150}},
       {{sym("a", 120, 100, 160, 150), sym("i", 170, 100, 200, 150), sym("b", 230, 100, 260, 150)}},
       false,
       {"100,100,140,150", "150,95,190,150", "200,100,240,150"}},
      // Two letters in one piece of ink share it.
      {"touching",
       {{100, 100, 180, 150}},
       {{sym("f", 100, 100, 130, 150), sym("i", 130, 100, 180, 150)}},
       false,
       {"100,100,140,150", "140,100,180,150"}},
      // A glyph the recogniser did not read is left over where its steps skip one.
      {"unread glyph",
       {{100, 100, 140, 150}, {150, 100, 190, 150}, {200, 100, 240, 150}},
       {{sym("a", 110, 100, 130, 150), sym("c", 210, 100, 230, 150)}},
       false,
       {"100,100,140,150", "200,100,240,150"}},
      // Fixed pitch: two halves of a character within one pitch of the line's
      // height make it, a small mark is a character of its own; the
      // recogniser's boxes lag by a character.
      {"fixed pitch",
       {{100, 100, 120, 150}, {125, 100, 148, 150}, {152, 100, 200, 150}, {205, 140, 215, 150}, {252, 100, 300, 150}},
       {{sym("\xE6\x98\x8E", 150, 100, 200, 150), sym("\xE6\x97\xA5", 200, 100, 250, 150)},
        {sym("\xE3\x80\x81", 250, 100, 300, 150), sym("\xE6\x9C\xAC", 300, 100, 350, 150)}},
       true,
       {"100,100,148,150", "152,100,200,150", "205,140,215,150", "252,100,300,150"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InkPage page(c.ink);
    std::vector<oe::OcrWord> words;
    for (const auto& w : c.words) {
      oe::OcrWord ow = word(w);
      // The recogniser's word boxes are the words' ink where there are blanks.
      if (!c.fixedPitch) {
        ow.box = c.ink.front();
        for (const oe::PixelBox& b : c.ink) {
          ow.box.left = std::min(ow.box.left, b.left), ow.box.top = std::min(ow.box.top, b.top);
          ow.box.right = std::max(ow.box.right, b.right), ow.box.bottom = std::max(ow.box.bottom, b.bottom);
        }
      }
      words.push_back(ow);
    }
    std::vector<oe::OcrLine> lines = {line(words)};
    if (c.fixedPitch) lines[0].box = oe::PixelBox{100, 100, 300, 150};
    oe::fitSymbolsToInk(lines, page.pix, c.fixedPitch);
    V got;
    for (const oe::OcrWord& w : lines[0].words)
      for (const oe::OcrSymbol& sy : w.symbols) got.push_back(boxText(sy.box));
    EXPECT_EQ(got, c.symbols);
    if (c.fixedPitch) {
      // The words' boxes follow their characters (the gap between them is real ink's).
      EXPECT_EQ(boxText(lines[0].words[0].box), "100,100,200,150");
      EXPECT_EQ(boxText(lines[0].words[1].box), "205,100,300,150");
    }
  }
  // Without the black-and-white page nothing moves.
  std::vector<oe::OcrLine> lines = {line({word({sym("a", 1, 2, 3, 4)})})};
  oe::fitSymbolsToInk(lines, nullptr, false);
  EXPECT_EQ(boxText(lines[0].words[0].symbols[0].box), "1,2,3,4");
}

TEST(ReadEngineBoxes, MalformedUtf8IsSkippedNotGuessed) {
  EXPECT_EQ(oe::codePoints("a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"),
            (std::vector<char32_t>{'a', 0xE9, 0x3042, 0x1F600}));
  // A lone continuation byte, an overlong slash, a truncated sequence, an encoded surrogate.
  EXPECT_EQ(oe::codePoints("\x80x\xC0\xAFy\xE3\x81"), (std::vector<char32_t>{'x', 'y'}));
  EXPECT_EQ(oe::codePoints("\xED\xA0\x80z"), (std::vector<char32_t>{'z'}));
}

// ---------------------------------------------------------------------------
// Rendered pages through the entry points.

namespace {

struct PageCase {
  const char* name;
  ot::Script script;
  int32_t language;
  double least;        // share of the characters read right
  double placedLeast;  // share of those whose box lies on the character drawn there
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// Checks a page's records: on the page, over ink, at the characters drawn there.
void checkPage(const ot::TextPage& page, const tagPAGEOCRWORDRESULT* head, const PageCase& c) {
  std::vector<const tagPAGEOCRWORDRESULT*> from;
  const std::vector<char32_t> got = ot::recordText(head, &from);
  const std::vector<char32_t> truth = page.inkText();
  const ot::Alignment a = ot::align(truth, got);
  const double acc = 1.0 - static_cast<double>(a.distance) / static_cast<double>(truth.size());
  EXPECT_GE(acc, c.least) << "read: " << ot::utf8(got);
  std::printf("[ %s ] %zu characters, %d edits, %.2f %% read right\n", c.name, truth.size(), a.distance, 100 * acc);

  const int w = static_cast<int>(page.widthPoints()), h = static_cast<int>(page.heightPoints());
  const double toPx = page.dpi / 72.0;
  int records = 0, blanks = 0, inkless = 0;
  for (const tagPAGEOCRWORDRESULT* r = head; r; r = r->pNext, ++records) {
    ASSERT_TRUE(r->lLeft >= 0 && r->lLeft < r->lRight && r->lRight <= w) << r->lLeft << " " << r->lRight;
    ASSERT_TRUE(r->lTop >= 0 && r->lTop < r->lBottom && r->lBottom <= h) << r->lTop << " " << r->lBottom;
    EXPECT_NEAR(r->dSize, r->lBottom - r->lTop, 2.0);  // the box is rounded outward to whole points
    if (r->usChar == 0x20) {
      ++blanks;
      continue;
    }
    // Some pixel of the box is ink.
    bool ink = false;
    for (int y = static_cast<int>(r->lTop * toPx); y < static_cast<int>(r->lBottom * toPx) && !ink; ++y)
      for (int x = static_cast<int>(r->lLeft * toPx); x < static_cast<int>(r->lRight * toPx) && !ink; ++x)
        ink = qGray(page.image.pixel(std::min(x, page.image.width() - 1), std::min(y, page.image.height() - 1))) < 128;
    if (!ink) ++inkless;
  }
  EXPECT_EQ(inkless, 0);

  // A character read right sits where it was drawn: its box's centre inside
  // the drawn character's advance box (a point of slack for the rounding).
  int placed = 0;
  for (const auto& [ti, gi] : a.matches) {
    const tagPAGEOCRWORDRESULT* r = from[static_cast<size_t>(gi)];
    const QPointF centre((r->lLeft + r->lRight) / 2.0 * toPx, (r->lTop + r->lBottom) / 2.0 * toPx);
    if (page.chars[static_cast<size_t>(ti)].rect.adjusted(-toPx, -toPx, toPx, toPx).contains(centre)) ++placed;
  }
  EXPECT_GE(placed, c.placedLeast * static_cast<double>(a.matches.size())) << placed << " of " << a.matches.size();
  std::printf("[ %s ] %d of %zu characters read right lie where they were drawn\n", c.name, placed, a.matches.size());

  // Blanks: English gaps between words and after lines; Japanese almost none.
  size_t gaps = 0;
  for (const ot::DrawnLine& l : page.lines) gaps += static_cast<size_t>(l.text.count(' ')) + 1;
  if (c.script == ot::Script::English) {
    EXPECT_NEAR(blanks, static_cast<double>(gaps - 1), 0.03 * static_cast<double>(gaps));
  } else {
    EXPECT_LE(blanks, 0.02 * static_cast<double>(truth.size()));
  }
}

}  // namespace

class ReadEnginePage : public ::testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override { UnLoadLibrary(); }
  void TearDown() override { UnLoadLibrary(); }
};

TEST_P(ReadEnginePage, RenderedPageComesBackAsItsCharacters) {
  const PageCase& c = GetParam();
  ScopedEnv data("KR_TESSDATA", kSystemData);
  const ot::TextPage page = ot::renderPage(c.script, ot::paragraphs(c.script));
  ASSERT_GT(page.chars.size(), 500u);
  Bitmap bitmap(ot::toBitmap(page));

  const int32_t family = KrSvcOCRIsAnalysisLanguage(c.language) ? 1 : 10;
  ASSERT_EQ(LoadLibrary(family), 0);
  ASSERT_EQ(InitEngine(c.language), 0);
  SetLangAndEngine(c.language);
  RecordList list;
  ASSERT_EQ(OCRDoSearchablePDF(&bitmap.b, c.language, 0, 0, static_cast<float>(static_cast<int>(page.widthPoints())),
                               static_cast<float>(static_cast<int>(page.heightPoints())), &list.head),
            0);
  checkPage(page, list.head, c);
}

INSTANTIATE_TEST_SUITE_P(Languages, ReadEnginePage,
                         ::testing::Values(PageCase{"English", ot::Script::English, 10, 0.98, 0.98},
                                           PageCase{"Japanese", ot::Script::Japanese, 1, 0.95, 0.95}),
                         [](const ::testing::TestParamInfo<PageCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The staged library, opened and looked up by name as the framework does.

TEST(ReadEngineLibrary, StagedLibraryExportsTheEntryPointsAndReadsAPage) {
  const std::string path = KR_READ_ENGINE_SO;
  ASSERT_NE(path.find("/Contents/Lib/libReadEngine.so"), std::string::npos) << path;
  // The functions it exports are exactly the entry points.
  EXPECT_EQ(ot::definedFunctions(path),
            (std::set<std::string>{"ExecSearchPDFWithFileURLs", "ExecSearchablePDFWithUrls", "FreeEngine", "InitEngine",
                                   "LoadLibrary", "OCRDoSearchablePDF", "OCRFreeSearchPDFResult", "SetExecPDF",
                                   "SetLangAndEngine", "UnLoadLibrary", "getEngineIDInUse"}));
  ScopedEnv data("KR_TESSDATA", kSystemData);
  for (int round = 0; round < 2; ++round) {  // closed and opened again, as the manager may
    void* lib = dlopen(path.c_str(), RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"LoadLibrary", "getEngineIDInUse", "InitEngine", "SetLangAndEngine", "OCRDoSearchablePDF",
                             "FreeEngine", "UnLoadLibrary", "OCRFreeSearchPDFResult", "ExecSearchPDFWithFileURLs",
                             "ExecSearchablePDFWithUrls", "SetExecPDF"})
      EXPECT_NE(dlsym(lib, name), nullptr) << name;

    const auto load = reinterpret_cast<KrSvcLoadLibraryFn>(dlsym(lib, "LoadLibrary"));
    const auto mask = reinterpret_cast<KrSvcGetEngineIDInUseFn>(dlsym(lib, "getEngineIDInUse"));
    const auto init = reinterpret_cast<KrSvcInitEngineFn>(dlsym(lib, "InitEngine"));
    const auto select = reinterpret_cast<KrSvcSetLangAndEngineFn>(dlsym(lib, "SetLangAndEngine"));
    const auto recognise = reinterpret_cast<KrSvcOCRDoSearchablePDFFn>(dlsym(lib, "OCRDoSearchablePDF"));
    const auto freeList = reinterpret_cast<KrSvcOCRFreeSearchPDFResultFn>(dlsym(lib, "OCRFreeSearchPDFResult"));
    const auto freeEngine = reinterpret_cast<KrSvcFreeEngineFn>(dlsym(lib, "FreeEngine"));
    const auto unload = reinterpret_cast<KrSvcUnLoadLibraryFn>(dlsym(lib, "UnLoadLibrary"));
    ASSERT_TRUE(load && mask && init && select && recognise && freeList && freeEngine && unload);

    int32_t m = 0;
    EXPECT_EQ(mask(&m), 0);
    EXPECT_EQ(m & 0x3, 0x3);
    if (round == 0) {
      // The library's state is its own: this program's engine is not the library's.
      ASSERT_EQ(LoadLibrary(10), 0);
      EXPECT_EQ(init(10), kKrEngineNotLoaded);
      UnLoadLibrary();
      ASSERT_EQ(load(10), 0);
      ASSERT_EQ(init(10), 0);
      select(10);
      const QStringList& all = ot::paragraphs(ot::Script::English);
      const ot::TextPage page = ot::renderPage(ot::Script::English, {all[0], all[1]});
      Bitmap bitmap(ot::toBitmap(page));
      tagPAGEOCRWORDRESULT* list = nullptr;
      ASSERT_EQ(recognise(&bitmap.b, 10, 0, 0, 595, 841, &list), 0);
      EXPECT_GE(ot::accuracy(page.inkText(), ot::recordText(list)), 0.98) << ot::utf8(ot::recordText(list));
      freeList(&list);
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(freeEngine(), 0);
    }
    unload();
    EXPECT_EQ(dlclose(lib), 0);
  }
}
