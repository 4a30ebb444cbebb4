// libInkSpot: highlighter marks found on rendered pages and read back as
// marker items, in both modes and in English and Japanese; pages without
// marks and with coloured type; the session rules; and the staged library
// opened as the OCR framework opens it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QPainter>
#include <set>
#include <string>
#include <vector>

#include "KrInkSpotRegions.h"
#include "KrOCREngineCodes.h"
#include "KrOCREngineEntryPoints.h"
#include "KrOcrTestEnv.h"
#include "KrOcrTestPages.h"
#include "KrTestSandbox.h"

namespace ot = kr::ocrtest;
using Bitmap = kr::ocrtest::OwnedBitmap;
using kr::ocrtest::ScopedEnv;

namespace {

// The tests read with the packs installed here, so they need both the English and the Japanese
// one.
const std::string kSystemData = "/usr/share/tesseract-ocr/5/tessdata";

// The items of a result as the values between item ends, in UTF-8; "!" plus
// a reason when the record is malformed.
std::vector<std::string> items(const KRSVC_MARKER_RESULT& r) {
  std::vector<std::string> out;
  if (r.lCount == 0) {
    // Without items the library leaves the pointer null and the length 0, so there is nothing to
    // free.
    if (r.pText || r.lTextLength != 0) out.push_back("!text without items");
    return out;
  }
  if (!r.pText || r.lTextLength <= 0) return {"!items without text"};
  std::u16string item;
  for (int32_t i = 0; i < r.lTextLength; ++i) {
    const uint32_t v = r.pText[i];
    if (v == 0xFFFE) {
      out.push_back(QString::fromUtf16(item.data(), static_cast<qsizetype>(item.size())).toStdString());
      item.clear();
    } else if (v > 0xFFFF || v == 0xFFFF || v == 10) {
      // Above 0xFFFF would be a whole code point where two UTF-16 units belong; 0xFFFF is removed
      // when a word is cleaned, and an item holds no line feed.
      return {"!value " + std::to_string(v)};
    } else {
      item.push_back(static_cast<char16_t>(v));
    }
  }
  // The last item has its end value too, so anything left over here means that one is missing.
  if (!item.empty()) return {"!text after the last item end"};
  if (static_cast<int32_t>(out.size()) != r.lCount) return {"!count " + std::to_string(r.lCount)};
  return out;
}

// Marker OCR of one page in a session of `language`.
std::vector<std::string> markerItems(const ot::TextPage& page, int16_t language, int16_t mode) {
  // One whole session: open, read, free, end. The checks are EXPECTs because gtest's ASSERTs work
  // only in functions returning void.
  Bitmap bitmap(ot::toBitmap(page));
  EXPECT_EQ(qormkocr_OCRInit(language), 0);
  KRSVC_MARKER_RESULT result{};
  EXPECT_EQ(qormkocr_MarkerOCR2(&bitmap.b, 0, 0, mode, 0, 0, 0, &result), 0);
  // Copied into strings first, because the free call below releases the text and clears the
  // record.
  std::vector<std::string> got = items(result);
  qormkocr_FreeResultData(&result);
  EXPECT_EQ(result.pText, nullptr);
  EXPECT_EQ(result.lCount, 0);
  // Ending keeps the loaded recogniser, so the next call for the same language and data folder
  // opens without loading the pack again.
  qormkocr_OCREnd();
  return got;
}

ot::TextPage englishPage() {
  const QStringList& all = ot::paragraphs(ot::Script::English);
  return ot::renderPage(ot::Script::English, {all[0], all[1], all[2]});
}

}  // namespace

class InkSpotMarks : public ::testing::Test {
 protected:
  // qormkocr_OCRInit asks for the data folder at every call, so the variable has to be set before
  // a test opens its first session.
  ScopedEnv data_{"KR_TESSDATA", kSystemData};
};

TEST_F(InkSpotMarks, TwoMarkedWordsAreTheOnlyItemsInEveryInk) {
  struct Case {
    const char* ink;
    QColor colour;
    QStringList words;  // marked, in reading order
    double stroke;      // share of the line's ascent the stroke covers
  };
  const Case cases[] = {
      {"yellow", QColor(255, 236, 64), {"invoices", "feeder"}, 1},
      {"green", QColor(150, 240, 110), {"drawer", "customer"}, 1},
      {"pink", QColor(255, 150, 205), {"straightens", "colleagues"}, 1},
      {"blue", QColor(120, 205, 255), {"recognition", "contracts"}, 1},
      // A thin stroke leaves the tops of tall letters and the tails uncovered.
      {"yellow, thin stroke", QColor(255, 236, 64), {"typing", "blank"}, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ink);
    // A fresh page for each ink; marks left from the case before would add to the two expected.
    ot::TextPage page = englishPage();
    ASSERT_TRUE(ot::markWords(page, c.words, c.colour, c.stroke));
    Bitmap bitmap(ot::toBitmap(page));
    // Counted apart from the reading, since a region in which no word is read gives no item: a
    // false mark would not show in the items below.
    EXPECT_EQ(kr::inkspot::findMarkedRegions(bitmap.b).size(), 2u);
    const std::vector<std::string> expected = {c.words[0].toStdString(), c.words[1].toStdString()};
    EXPECT_EQ(markerItems(page, 10, kKrMarkerModePhrase), expected);
  }
}

TEST_F(InkSpotMarks, APhraseIsOneStringOrOneStringPerWord) {
  ot::TextPage page = englishPage();
  // Named against their order on the page, to show that the items follow the page and not the
  // order of marking.
  ASSERT_TRUE(ot::markWords(page, {"electronic version", "Monthly"}));
  // Reading order: "Monthly" is on the first paragraph's first line.
  EXPECT_EQ(markerItems(page, 10, kKrMarkerModePhrase), (std::vector<std::string>{"Monthly", "electronic version"}));
  // The comma and blank stand inside the second item: the mode changes how the words of a mark are
  // joined, not the number of items.
  EXPECT_EQ(markerItems(page, 10, kKrMarkerModeWords), (std::vector<std::string>{"Monthly", "electronic, version"}));
}

TEST_F(InkSpotMarks, JapaneseMarksReadWithTheJapanesePack) {
  const QStringList& all = ot::paragraphs(ot::Script::Japanese);
  ot::TextPage page = ot::renderPage(ot::Script::Japanese, {all[0], all[3]});
  const QString bill = QString::fromUtf8("請求書"), card = QString::fromUtf8("電話番号");
  ASSERT_TRUE(ot::markWords(page, {bill, card}));
  // The mode for single words is used on purpose: in a script written without blanks a mark stays
  // in one piece even if the recogniser splits it, so no ", " may appear.
  EXPECT_EQ(markerItems(page, 1, kKrMarkerModeWords),
            (std::vector<std::string>{bill.toStdString(), card.toStdString()}));
}

TEST_F(InkSpotMarks, UnmarkedPagesAndColouredTypeGiveNoItems) {
  EXPECT_EQ(markerItems(englishPage(), 10, kKrMarkerModePhrase), std::vector<std::string>{});

  // Red and blue type, a blue rule and a tinted sheet are not marks.
  ot::TextPage page = englishPage();
  {
    // The painter lives in its own block so that it has finished with the image before the bitmap
    // is made from it.
    QPainter p(&page.image);
    QFont big = page.font;
    big.setPixelSize(page.font.pixelSize() * 2);
    big.setBold(true);
    p.setFont(big);
    // This red passes isMarkerInk (200 is bright enough, 4 * 170 >= 200), as does the blue below,
    // so the shape and fill rules must turn the type away.
    p.setPen(QColor(200, 30, 30));
    p.drawText(QPointF(300, 2900), "Quarterly Statement");
    p.setFont(page.font);
    p.setPen(QColor(20, 60, 220));
    p.drawText(QPointF(300, 3050), "Please keep this page with your records.");
    // At 300 dpi the rule is 2 cells thick, and the opening with its brick of 5 cells removes it.
    p.fillRect(QRectF(300, 3100, 1600, 6), QColor(20, 60, 220));
  }
  Bitmap bitmap(ot::toBitmap(page));
  EXPECT_TRUE(kr::inkspot::findMarkedRegions(bitmap.b).empty());
  EXPECT_EQ(markerItems(page, 10, kKrMarkerModePhrase), std::vector<std::string>{});

  QImage tinted(page.image.size(), QImage::Format_ARGB32);
  // The tint counts as ink too (4 * (255 - 190) = 260 >= 255) and fills its box without bare
  // paper, so only the height limit, about 295 pixels at 300 dpi, rejects the sheet.
  tinted.fill(QColor(255, 250, 190));
  Bitmap sheet(ot::toBitmap(tinted, 300));
  EXPECT_TRUE(kr::inkspot::findMarkedRegions(sheet.b).empty());
}

TEST(InkSpotInk, BrightSaturatedPixelsOnly) {
  struct Case {
    uint32_t argb;
    bool ink;
  };
  // Both conditions are tried: 0xF0F0E8 is bright but grey (4 * 8 = 32 < 240), while 0x3C3610 is
  // saturated but dark (60 < 150).
  const Case cases[] = {
      {0xFFFFEC40, true},  {0xFF96F06E, true},  {0xFFFF96CD, true},  {0xFF78CDFF, true},  {0xFFFFFFFF, false},
      {0xFF000000, false}, {0xFF808080, false}, {0xFFF0F0E8, false}, {0xFF3C3610, false},  // black type under yellow
                                                                                           // ink: dark
  };
  for (const Case& c : cases) EXPECT_EQ(kr::inkspot::isMarkerInk(c.argb), c.ink) << std::hex << c.argb;
}

TEST(InkSpotSession, CallsOutsideASessionAndBadArgumentsAreRefused) {
  QImage white(64, 64, QImage::Format_ARGB32);
  white.fill(Qt::white);
  Bitmap bitmap(ot::toBitmap(white, 300));
  KRSVC_MARKER_RESULT result{};
  {
    ScopedEnv data("KR_TESSDATA", kr::test::freshDir("empty-tessdata").string());
    EXPECT_EQ(qormkocr_OCRInit(10), kKrEngineNotInstalled);
    // The bitmap has to be a usable one, because it is checked before the session and would
    // otherwise give kKrEngineBadParam.
    EXPECT_EQ(qormkocr_MarkerOCR2(&bitmap.b, 0, 0, 0, 0, 0, 0, &result), kKrEngineNoSession);
  }
  ScopedEnv data("KR_TESSDATA", kSystemData);
  ASSERT_EQ(qormkocr_OCRInit(10), 0);
  EXPECT_EQ(qormkocr_MarkerOCR2(&bitmap.b, 0, 0, 0, 0, 0, 0, nullptr), kKrEngineBadParam);
  EXPECT_EQ(qormkocr_MarkerOCR2(nullptr, 0, 0, 0, 0, 0, 0, &result), kKrEngineBadParam);
  // A copy of the record that shares the pixels with `bitmap`; only the stated depth differs.
  KRSVC_PAGE_BITMAP grey = bitmap.b;
  grey.lBitsPerPixel = 8;
  EXPECT_EQ(qormkocr_MarkerOCR2(&grey, 0, 0, 0, 0, 0, 0, &result), kKrEngineBadParam);
  // Scan type 1 is accepted and changes nothing; a blank page is a success with no items.
  EXPECT_EQ(qormkocr_MarkerOCR2(&bitmap.b, 0, 0, 0, 1, 0, 0, &result), 0);
  EXPECT_EQ(result.lCount, 0);
  EXPECT_EQ(result.pText, nullptr);
  qormkocr_OCREnd();
  // The recogniser is still loaded at this point, so it is the closed session alone that refuses
  // the call.
  EXPECT_EQ(qormkocr_MarkerOCR2(&bitmap.b, 0, 0, 0, 0, 0, 0, &result), kKrEngineNoSession);
  qormkocr_FreeResultData(nullptr);
}

TEST(InkSpotLibrary, StagedLibraryExportsTheEntryPointsAndReadsMarks) {
  const std::string path = KR_INKSPOT_SO;
  ASSERT_NE(path.find("/Contents/Lib/libInkSpot.so"), std::string::npos) << path;
  // The sets are compared whole, so an extra exported function fails the test just as a missing
  // one does.
  EXPECT_EQ(ot::definedFunctions(path), (std::set<std::string>{"qormkocr_FreeResultData", "qormkocr_MarkerOCR2",
                                                               "qormkocr_OCREnd", "qormkocr_OCRInit"}));
  ScopedEnv data("KR_TESSDATA", kSystemData);
  // RTLD_NOW resolves the functions at once, so an unresolved one fails here with its dlerror text
  // and not at a later call.
  void* lib = dlopen(path.c_str(), RTLD_LOCAL | RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  const auto init = reinterpret_cast<KrSvcMarkerOCRInitFn>(dlsym(lib, "qormkocr_OCRInit"));
  const auto read = reinterpret_cast<KrSvcMarkerOCR2Fn>(dlsym(lib, "qormkocr_MarkerOCR2"));
  const auto freeData = reinterpret_cast<KrSvcMarkerFreeResultDataFn>(dlsym(lib, "qormkocr_FreeResultData"));
  const auto end = reinterpret_cast<KrSvcMarkerOCREndFn>(dlsym(lib, "qormkocr_OCREnd"));
  ASSERT_TRUE(init && read && freeData && end);

  ot::TextPage page = englishPage();
  ASSERT_TRUE(ot::markWords(page, {"receipts", "button"}));
  Bitmap bitmap(ot::toBitmap(page));
  ASSERT_EQ(init(10), 0);
  KRSVC_MARKER_RESULT result{};
  ASSERT_EQ(read(&bitmap.b, 0, 0, 0, 0, 0, 0, &result), 0);
  EXPECT_EQ(items(result), (std::vector<std::string>{"receipts", "button"}));
  // 8 letters and an item end, then 6 letters and an item end: 16 values, the ends being part of
  // the length.
  EXPECT_EQ(result.lTextLength, 8 + 1 + 6 + 1);
  freeData(&result);
  EXPECT_EQ(result.pText, nullptr);
  end();
  // Closing comes last: the text is freed by the library's own function, and none of the four
  // pointers may be called afterwards.
  EXPECT_EQ(dlclose(lib), 0);
}
