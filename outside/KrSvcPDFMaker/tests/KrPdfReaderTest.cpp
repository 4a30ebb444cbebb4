// The reading half: source documents, pages taken into a document being
// written (with the OCR text layer, checked through pdftotext, pdffonts and
// FreeType), attributes of closed files and page bitmaps. Sources are written
// with qpdf by the tests (KrPdfReaderFixtures.h).
#include <dirent.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KrImgFixtures.h"
#include "KrPdfReaderFixtures.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace kr::pdf::test;

namespace {

// --- Helpers ---------------------------------------------------------------

// A rendered text page as the scanner's faces come, and its size in pixels.
struct Face {
  // The whole encoded JPEG file. The import test compares the image stream of the output with
  // these bytes, so they must reach the source PDF unchanged.
  Bytes jpeg;
  int width = 0, height = 0;
};

// The size is read back from the rendered page, not computed from the dpi, so it fits the JPEG
// after rounding: 210 x 297 mm at 300 dpi gives 2480 x 3508, which the bitmap test asserts before
// it relies on it.
Face textFace(int dpi) {
  const QImage page = kr::img::fixtures::textPage(dpi, 8, 11, 210, 297);
  return Face{kr::img::fixtures::toJpeg(page, dpi), page.width(), page.height()};
}

// The 3 is the component count of the colour JPEG; a grey image has to call writeSourcePdf itself
// with 1. With the default shape the page measures 595 x 842 points, and several expected values
// below are worked out from that.
fs::path imageSource(const fs::path& dir, const std::string& name, const Face& face, KrPdfSourceShape shape = {}) {
  const fs::path p = dir / name;
  writeSourcePdf(p, face.jpeg, face.width, face.height, 3, shape);
  return p;
}

// Empty JPEG bytes with a zero size and zero components ask the fixture for a page without an
// image, so no image resolution is there to set the size of a page bitmap.
fs::path vectorSource(const fs::path& dir, const std::string& name, double w, double h) {
  KrPdfSourceShape shape;
  shape.width = w;
  shape.height = h;
  const fs::path p = dir / name;
  writeSourcePdf(p, {}, 0, 0, 0, shape);
  return p;
}

// Pages `pages` of `source` (with a chain each, or none) into a new file.
KrSvcErr importPages(const fs::path& source, const fs::path& out, const std::vector<const tagPAGEOCRWORDRESULT*>& words) {
  // The page taken is index 0 each time, once per entry of `words`: {en, ja, en} gives a file of
  // three copies of the first page, each with its own chain, and {nullptr} one copy without a text
  // layer.
  KrSvcPDFSourceRef src = nullptr;
  // An open failure returns before the output document is created, so `out` is not touched in that
  // case.
  if (KrSvcErr e = KrSvcPDFOpenDocumentWithURL(source.string(), &src)) return e;
  KrSvcPDFDocRef doc = nullptr;
  KrSvcErr e = KrSvcPDFCreateEmptyFileWithQuartz(out.string(), &doc);
  // The status is part of the loop condition, so the first page that fails ends the import and its
  // code is kept.
  for (size_t i = 0; e == kKrSvcNoErr && i < words.size(); ++i) e = KrSvcPDFAddPDFPageWithQuartz(doc, src, 0, words[i], 0);
  // The source goes before the save, on the failure path too, so each test that uses this helper
  // also checks that imported pages don't need their source any more.
  KrSvcPDFReleaseDocument(src);
  if (doc) {
    // The document is saved even after a failed import, since the save is the step that finishes
    // it. An earlier error wins over the code of the save.
    const KrSvcErr saved = KrSvcPDFSavePDFWithQuartz(&doc);
    if (e == kKrSvcNoErr) e = saved;
  }
  return e;
}

// Collects the standard output of a shell command. The exit status is not passed on, and a command
// that can't be started gives an empty string, so callers judge by the text alone.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  // fread gives a short count for the last block and 0 at the end; appending exactly n bytes keeps
  // zero bytes and leaves out stale buffer content.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Single quotes keep the shell from splitting or expanding the path. The path must not hold a
// single quote itself, as that would end the quoting early.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// One word as pdftotext reports it, in points with y growing downwards, so yMin is the upper edge.
// The text is kept as it stands in the markup: an ampersand would still be escaped and would not
// equal the plain fixture text.
struct ExtractedWord {
  double xMin, yMin, xMax, yMax;
  std::string text;
};

// The value of attribute `name` in the tag starting at `tag`.
double attribute(const std::string& html, size_t tag, const std::string& name) {
  // The search starts at the tag but does not stop at its end, so it relies on pdftotext writing
  // all four box attributes on every word tag.
  const size_t at = html.find(name + "=\"", tag);
  // The + 2 skips the equals sign and the opening quote, and strtod stops at the closing one. A
  // missing attribute becomes NAN, which fails every EXPECT_NEAR because no comparison with it
  // holds.
  return at == std::string::npos ? NAN : std::strtod(html.c_str() + at + name.size() + 2, nullptr);
}

// pdftotext -bbox's words of the first page.
std::vector<ExtractedWord> extractedWords(const fs::path& pdf) {
  // The lone dash sends the result to standard output, where run picks it up; tool messages are
  // dropped so that they can't mix with the markup.
  const std::string html = run("pdftotext -bbox -f 1 -l 1 " + quoted(pdf) + " - 2>/dev/null");
  std::vector<ExtractedWord> out;
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    const size_t open = html.find('>', at), close = html.find("</word>", at);
    // Output cut off inside a word ends the list early; the word count checked by the callers then
    // shows the loss.
    if (open == std::string::npos || close == std::string::npos) break;
    out.push_back(ExtractedWord{attribute(html, at, "xMin"), attribute(html, at, "yMin"), attribute(html, at, "xMax"),
                                attribute(html, at, "yMax"), html.substr(open + 1, close - open - 1)});
  }
  return out;
}

// The white-space separated fields of pdffonts' line for `font`.
std::vector<std::string> fontLine(const fs::path& pdf, const std::string& font) {
  std::istringstream in(run("pdffonts " + quoted(pdf) + " 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // The name must match as a whole, so a font listed with a subset prefix in front of its name
    // is not found. No match ends in an empty vector, and callers must check the size before
    // indexing.
    if (!f.empty() && f[0] == font) return f;
  }
  return {};
}

// Every word of `words` comes back from pdftotext -bbox at its box, within a
// point, in order.
// (pdftotext measures from the media box's top-left corner, as the boxes do.)
void expectWordsAtTheirBoxes(const fs::path& pdf, const std::vector<KrPdfWord>& words) {
  const std::vector<ExtractedWord> got = extractedWords(pdf);
  // The counts must agree before the loop indexes both lists. A failed ASSERT leaves only this
  // helper; the calling test carries on after it.
  ASSERT_EQ(got.size(), words.size()) << run("pdftotext -bbox " + quoted(pdf) + " -");
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i].text);
    EXPECT_EQ(got[i].text, words[i].text);
    EXPECT_NEAR(got[i].xMin, words[i].left, 1.0);
    EXPECT_NEAR(got[i].xMax, words[i].right, 1.0);
    EXPECT_NEAR(got[i].yMin, words[i].top, 1.0);
    EXPECT_NEAR(got[i].yMax, words[i].bottom, 1.0);
  }
}

// Any failure to load the file or the page gives an invalid image, which samePixels counts as
// different, so a broken file can't pass as equal.
poppler::image renderPage(const fs::path& pdf, int index, double dpi) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.string()));
  if (!doc) return poppler::image();
  std::unique_ptr<poppler::page> page(doc->create_page(index));
  if (!page) return poppler::image();
  poppler::page_renderer r;
  // Four bytes per pixel: samePixels depends on this when it takes width * 4 as the used length of
  // a row.
  r.set_image_format(poppler::image::format_argb32);
  return r.render_page(page.get(), dpi, dpi);
}

bool samePixels(const poppler::image& a, const poppler::image& b) {
  // Validity comes first, so two failed renderings don't compare as equal, and equal sizes are
  // needed before the rows of both images are walked together.
  if (!a.is_valid() || !b.is_valid() || a.width() != b.width() || a.height() != b.height()) return false;
  // Rows are compared one by one over their visible bytes only, because each image may have its
  // own row stride with padding of no defined content.
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.const_data() + static_cast<size_t>(a.bytes_per_row()) * y,
                    b.const_data() + static_cast<size_t>(b.bytes_per_row()) * y, static_cast<size_t>(a.width()) * 4))
      return false;
  return true;
}

// The count includes the two dot entries and the descriptor of the listing itself. These are the
// same in each call, so only the difference between two counts means anything.
size_t openFileCount() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

double luminance(uint32_t argb) {
  // The weights add up to 1, so the result stays within 0 to 255, and the alpha byte is ignored.
  // Pure red, 0xFFFF0000, gives 0.299 * 255, about 76.
  return 0.299 * ((argb >> 16) & 0xFF) + 0.587 * ((argb >> 8) & 0xFF) + 0.114 * (argb & 0xFF);
}

// Boxes are left, top, right, bottom in points from the top-left corner of the page. The first two
// pairs share a line with a gap of 6 points (150 to 156, 140 to 146), which the layout check needs
// to find "Invoice 2024" and "Total amount".
const std::vector<KrPdfWord> kEnglish = {
    {72, 90, 150, 104, "Invoice"}, {156, 90, 190, 104, "2024"}, {72, 300, 140, 318, "Total"},
    {146, 300, 220, 318, "amount"}, {400, 700, 480, 712, "Korrivan"},
};
// The one supplementary character takes two UTF-16 units, so its word covers surrogate pairs. It
// is also what gives this page a font dictionary of its own in the font test; without it that
// check would fail.
const std::vector<KrPdfWord> kJapanese = {
    {60, 120, 240, 140, "日本語の文書を検索"},
    {60, 200, 120, 220, "東京"},
    {130, 200, 190, 220, "𠮷野家"},  // one character outside the basic plane
};

}  // namespace

// --- Sources -----------------------------------------------------------------

TEST(KrPdfReaderSource, PagesAndMediaBoxesOwnOrInherited) {
  const fs::path dir = kr::test::freshDir("pdfread-source");
  const Face face = textFace(50);
  for (bool inherited : {false, true}) {
    SCOPED_TRACE(inherited ? "inherited" : "own");
    KrPdfSourceShape shape;
    shape.inherited = inherited;
    // The half point and the off-zero, partly negative origin catch a box that is rounded or
    // assumed to start at 0,0. 420.5 is exact in a float, so the comparison loses nothing.
    shape.width = 420.5;
    shape.height = 595;
    shape.originX = 10;
    shape.originY = -20;
    const fs::path p = imageSource(dir, inherited ? "inherited.pdf" : "own.pdf", face, shape);
    KrSvcPDFSourceRef src = nullptr;
    ASSERT_EQ(KrSvcPDFOpenDocumentWithURL(p.string(), &src), kKrSvcNoErr);
    EXPECT_EQ(KrSvcPDFGetPageCount(src), 1);
    KrSvcPDFRect box{};
    ASSERT_EQ(KrSvcPDFGetPageMediaBox(src, 0, &box), kKrSvcNoErr);
    EXPECT_FLOAT_EQ(box.x, 10);
    EXPECT_FLOAT_EQ(box.y, -20);
    EXPECT_FLOAT_EQ(box.width, 420.5f);
    EXPECT_FLOAT_EQ(box.height, 595);
    // The file has one page, so index 1 is the first one past the end; page indexes start at 0.
    EXPECT_EQ(KrSvcPDFGetPageMediaBox(src, 1, &box), kKrSvcErrParam);
    EXPECT_EQ(KrSvcPDFGetPageMediaBox(src, -1, &box), kKrSvcErrParam);
    EXPECT_EQ(KrSvcPDFGetPageMediaBox(src, 0, nullptr), kKrSvcErrParam);
    KrSvcPDFReleaseDocument(src);
  }
  // This call returns a count and no code, so a null source can only show as 0 pages. The release
  // of null at the end has no result to check and simply has to return.
  EXPECT_EQ(KrSvcPDFGetPageCount(nullptr), 0);
  KrSvcPDFRect box{};
  EXPECT_EQ(KrSvcPDFGetPageMediaBox(nullptr, 0, &box), kKrSvcErrParam);
  KrSvcPDFReleaseDocument(nullptr);
}

TEST(KrPdfReaderSource, MissingDamagedAndEncryptedFilesGiveTheirCodes) {
  const fs::path dir = kr::test::freshDir("pdfread-open");
  const Face face = textFace(30);
  const fs::path good = imageSource(dir, "good.pdf", face);
  const std::string bytes = kr::test::readFile(good);
  kr::test::writeFile(dir / "text.pdf", "This is not a PDF file at all.\n");
  // The first 60 bytes keep the start of a valid file but lose the trailer and cross-reference
  // data, which stand at the end.
  kr::test::writeFile(dir / "cut.pdf", bytes.substr(0, 60));
  kr::test::writeFile(dir / "empty.pdf", "");
  KrPdfSourceShape locked;
  locked.userPassword = "secret";
  imageSource(dir, "locked.pdf", face, locked);
  // An owner password alone restricts what may be done with a file but is not needed to read it,
  // so this one must open, while the file with a user password gives the unsupported code.
  KrPdfSourceShape ownerOnly;
  ownerOnly.ownerPassword = "owner";
  imageSource(dir, "owner-only.pdf", face, ownerOnly);
  // A folder exists but is no readable file; it has to give the parameter code, apart from the
  // code for a missing path.
  fs::create_directory(dir / "folder.pdf");

  const struct {
    std::string name;
    KrSvcErr want;
  } cases[] = {
      {"missing.pdf", kKrSvcErrFileNotFound}, {"text.pdf", kKrSvcErrBadData},  {"cut.pdf", kKrSvcErrBadData},
      {"empty.pdf", kKrSvcErrBadData},        {"locked.pdf", kKrSvcErrUnsupported}, {"folder.pdf", kKrSvcErrParam},
      {"owner-only.pdf", kKrSvcNoErr},        {"good.pdf", kKrSvcNoErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int stale = 0;
    KrSvcPDFSourceRef src = reinterpret_cast<KrSvcPDFSourceRef>(&stale);  // must be cleared
    EXPECT_EQ(KrSvcPDFOpenDocumentWithURL((dir / c.name).string(), &src), c.want);
    // Checks both directions: a failure must leave null in place of the stale pointer, and a
    // success must give a document.
    EXPECT_EQ(src == nullptr, c.want != kKrSvcNoErr);
    if (src) {
      EXPECT_EQ(KrSvcPDFGetPageCount(src), 1);
    }
    KrSvcPDFReleaseDocument(src);
  }
  EXPECT_EQ(KrSvcPDFOpenDocumentWithURL("", nullptr), kKrSvcErrParam);
  KrSvcPDFSourceRef src = nullptr;
  EXPECT_EQ(KrSvcPDFOpenDocumentWithURL("", &src), kKrSvcErrParam);
}

// --- Attributes of closed files --------------------------------------------

TEST(KrPdfReaderAttributes, TextsDecodedAndFailuresCoded) {
  const fs::path dir = kr::test::freshDir("pdfread-attr");
  const Face face = textFace(30);
  KrPdfSourceShape ascii;
  ascii.creator = "Korrivan Manager #YumboMV";
  ascii.producer = "qpdf fixture";
  imageSource(dir, "ascii.pdf", face, ascii);
  KrPdfSourceShape utf16;
  // utf8_to_utf16 puts the byte order mark in front, which tells a reader that the string is
  // UTF-16 and not PDFDocEncoding. The kana need it, as PDFDocEncoding has no codes for them.
  utf16.creator = QUtil::utf8_to_utf16("スキャン Manager #YumboMV (W)");
  imageSource(dir, "utf16.pdf", face, utf16);
  KrPdfSourceShape docEncoding;
  docEncoding.creator = "Caf\xe9 \x80";  // PDFDocEncoding: e acute, bullet
  imageSource(dir, "docenc.pdf", face, docEncoding);
  imageSource(dir, "none.pdf", face);
  // A header and the start of one object, with no trailer that could lead to an information
  // dictionary. The expected code is bad data, not the parameter code of a sound file without the
  // attribute.
  kr::test::writeFile(dir / "damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n");

  // The creator the writing half stores, read back.
  KrSvcPDFDocRef doc = nullptr;
  ASSERT_EQ(KrSvcPDFCreateEmptyFileWithQuartz((dir / "written.pdf").string(), &doc), kKrSvcNoErr);
  // The two kanji have no PDFDocEncoding code, so the writing half must store this text in a
  // Unicode form for it to come back unchanged.
  ASSERT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, "Korrivan Manager 日本 #Lenk"), kKrSvcNoErr);
  ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), kKrSvcNoErr);

  // An absent attribute, a file without any creator and an empty attribute name all share the
  // parameter code, while a missing or damaged file has a code of its own.
  const struct {
    std::string file, name;
    KrSvcErr want;
    std::string text;
  } cases[] = {
      {"ascii.pdf", "Creator", kKrSvcNoErr, "Korrivan Manager #YumboMV"},
      {"ascii.pdf", "Producer", kKrSvcNoErr, "qpdf fixture"},
      {"utf16.pdf", "Creator", kKrSvcNoErr, "スキャン Manager #YumboMV (W)"},
      {"docenc.pdf", "Creator", kKrSvcNoErr, "Café •"},
      {"written.pdf", "Creator", kKrSvcNoErr, "Korrivan Manager 日本 #Lenk"},
      {"ascii.pdf", "Keywords", kKrSvcErrParam, ""},
      {"none.pdf", "Creator", kKrSvcErrParam, ""},
      {"ascii.pdf", "", kKrSvcErrParam, ""},
      {"missing.pdf", "Creator", kKrSvcErrFileNotFound, ""},
      {"damaged.pdf", "Creator", kKrSvcErrBadData, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.name);
    // The old content must be replaced in each case; the failing ones expect an empty text, so a
    // call that returned early without clearing it would show "stale".
    std::string text = "stale";
    EXPECT_EQ(KrSvcPDFGetPDFAttributeWithQuartzByURL((dir / c.file).string(), c.name, &text), c.want);
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(KrSvcPDFGetPDFAttributeWithQuartzByURL((dir / "ascii.pdf").string(), "Creator", nullptr), kKrSvcErrParam);
}

// --- Page import -------------------------------------------------------------

TEST(KrPdfReaderImport, PageKeepsItsContentAndBoxAfterTheSourceIsGone) {
  const fs::path dir = kr::test::freshDir("pdfread-import");
  const Face face = textFace(72);
  KrPdfSourceShape shape;
  // Inherited attributes and a shifted origin make the copy work for its result: a page that is
  // copied without the values of its parent node would lose its box.
  shape.inherited = true;
  shape.originX = 5;
  shape.originY = 7;
  const fs::path source = imageSource(dir, "source.pdf", face, shape);
  // Rendered now because the source file is deleted before the comparison at the end.
  const poppler::image before = renderPage(source, 0, 72);

  KrSvcPDFSourceRef src = nullptr;
  ASSERT_EQ(KrSvcPDFOpenDocumentWithURL(source.string(), &src), kKrSvcNoErr);
  KrSvcPDFDocRef doc = nullptr;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(KrSvcPDFCreateEmptyFileWithQuartz(out.string(), &doc), kKrSvcNoErr);
  ASSERT_EQ(KrSvcPDFAddPDFPageWithQuartz(doc, src, 0, nullptr, 0), kKrSvcNoErr);
  // A failure adds no page.
  EXPECT_EQ(KrSvcPDFAddPDFPageWithQuartz(doc, src, 1, nullptr, 0), kKrSvcErrParam);
  // These rejected calls stand between the good import and the save on purpose: the page count of
  // 1 checked below shows that none of them left a page behind.
  EXPECT_EQ(KrSvcPDFAddPDFPageWithQuartz(doc, src, -1, nullptr, 0), kKrSvcErrParam);
  EXPECT_EQ(KrSvcPDFAddPDFPageWithQuartz(nullptr, src, 0, nullptr, 0), kKrSvcErrParam);
  EXPECT_EQ(KrSvcPDFAddPDFPageWithQuartz(doc, nullptr, 0, nullptr, 0), kKrSvcErrParam);
  // Nothing of the copy refers back to the source: released and its file gone before the save.
  KrSvcPDFReleaseDocument(src);
  fs::remove(source);
  ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), kKrSvcNoErr);

  QPDF pdf;
  pdf.processFile(out.c_str());
  ASSERT_EQ(pdf.getAllPages().size(), 1u);
  QPDFObjectHandle page = pdf.getAllPages()[0];
  // getKey looks at the page dictionary alone and not at its parents, so the inherited box must
  // have been written onto the page itself. Corners: 5 + 595 = 600 and 7 + 842 = 849.
  EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 5 7 600 849 ]");
  QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
  ASSERT_TRUE(image.isStream());
  // Raw data is the stream before any filter is undone, so equality with the JPEG file proves that
  // the image was neither decoded nor compressed again.
  const std::shared_ptr<Buffer> raw = image.getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
            std::string(face.jpeg.begin(), face.jpeg.end()));
  // qpdf reports damage it could work around as warnings instead of throwing. Asking after the
  // page and image were read includes what their loading turned up.
  EXPECT_TRUE(pdf.getWarnings().empty());
  EXPECT_TRUE(samePixels(renderPage(out, 0, 72), before));
}

TEST(KrPdfReaderImport, ManyImportedPagesKeepNoFileOpen) {
  const fs::path dir = kr::test::freshDir("pdfread-many");
  const Face face = textFace(20);
  KrSvcPDFDocRef doc = nullptr;
  ASSERT_EQ(KrSvcPDFCreateEmptyFileWithQuartz((dir / "job.pdf").string(), &doc), kKrSvcNoErr);
  const KrPdfChain words(chainOf({{10, 10, 60, 22, "page"}}));
  // The baseline is taken with the output document already created, so whatever that document
  // holds open is part of it and only descriptors left behind by sources count.
  const size_t open = openFileCount();
  constexpr int kPages = 60;
  for (int i = 0; i < kPages; ++i) {
    const fs::path p = imageSource(dir, "one" + std::to_string(i) + ".pdf", face);
    KrSvcPDFSourceRef src = nullptr;
    ASSERT_EQ(KrSvcPDFOpenDocumentWithURL(p.string(), &src), kKrSvcNoErr);
    // Odd pages carry a text layer and even ones don't, so both ways of importing are checked for
    // descriptors that stay open.
    ASSERT_EQ(KrSvcPDFAddPDFPageWithQuartz(doc, src, 0, i % 2 ? words.get() : nullptr, 0), kKrSvcNoErr);
    KrSvcPDFReleaseDocument(src);
    EXPECT_EQ(openFileCount(), open) << "after page " << i;
  }
  ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), kKrSvcNoErr);
  KrSvcPDFSourceRef back = nullptr;
  ASSERT_EQ(KrSvcPDFOpenDocumentWithURL((dir / "job.pdf").string(), &back), kKrSvcNoErr);
  EXPECT_EQ(KrSvcPDFGetPageCount(back), kPages);
  KrSvcPDFReleaseDocument(back);
}

TEST(KrPdfReaderImport, LongReferenceChainsAreCopiedWithoutDeepRecursion) {
  // A page reaching 20000 dictionaries and 3000 streams one behind the
  // other, each referring to the next.
  const fs::path dir = kr::test::freshDir("pdfread-chain");
  const fs::path source = vectorSource(dir, "plain.pdf", 100, 100);
  {
    // The inner block ends the life of the reader and the writer, so chain.pdf is complete and
    // closed before importPages opens it.
    QPDF pdf;
    pdf.processFile(source.c_str());
    QPDFObjectHandle next = QPDFObjectHandle::newNull();
    // The chain is built from its tail: the first dictionary made points to null, which ends the
    // walk, and the last one made becomes the head that the page refers to.
    for (int i = 0; i < 20000; ++i) {
      QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
      d.replaceKey("/Next", next);
      // Each dictionary needs an object number of its own, so that the next one holds a reference.
      // Without this step they would be nested inside one another as one direct object.
      next = pdf.makeIndirectObject(d);
    }
    QPDFObjectHandle stream = QPDFObjectHandle::newNull();
    for (int i = 0; i < 3000; ++i) {
      // Streams are indirect objects by nature, so newStream needs no extra step to become one.
      // The single byte of data is what the count at the end looks for.
      QPDFObjectHandle s = pdf.newStream("x");
      s.getDict().replaceKey("/Next", stream);
      stream = s;
    }
    QPDFObjectHandle page = pdf.getAllPages()[0];
    // These keys are not ones a page normally has; the import must still follow and copy what
    // hangs on them.
    page.replaceKey("/KrDictChain", next);
    page.replaceKey("/KrStreamChain", stream);
    const fs::path chain = dir / "chain.pdf";  // the writer keeps the name's pointer
    QPDFWriter w(pdf, chain.c_str());
    w.write();
  }
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(importPages(dir / "chain.pdf", out, {nullptr}), kKrSvcNoErr);
  QPDF back;
  back.processFile(out.c_str());
  QPDFObjectHandle page = back.getAllPages()[0];
  QPDFObjectHandle d = page.getKey("/KrDictChain");
  int dicts = 0;
  for (; d.isDictionary(); d = d.getKey("/Next")) ++dicts;
  EXPECT_EQ(dicts, 20000);
  QPDFObjectHandle s = page.getKey("/KrStreamChain");
  int streams = 0;
  // A stream counts only when its one byte came along, so a copy that kept the links but lost the
  // data would fall short of 3000.
  for (; s.isStream(); s = s.getDict().getKey("/Next")) streams += s.getStreamData()->getSize() == 1;
  EXPECT_EQ(streams, 3000);
}

// --- The text layer ----------------------------------------------------------

TEST(KrPdfReaderTextLayer, EnglishWordsComeBackAtTheirBoxes) {
  const fs::path dir = kr::test::freshDir("pdfread-en");
  KrPdfSourceShape shape;
  // The expected boxes stay the same although the media box is shifted, so the layer must add the
  // origin itself. "Invoice" with left 72 and top 90 belongs at x = 20 + 72 = 92, with its upper
  // edge at y = 30 + 842 - 90 = 782 in PDF coordinates, where y grows upwards.
  shape.originX = 20;
  shape.originY = 30;
  const fs::path source = imageSource(dir, "source.pdf", textFace(72), shape);
  const KrPdfChain words(chainOf(kEnglish));
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(importPages(source, out, {words.get()}), kKrSvcNoErr);
  expectWordsAtTheirBoxes(out, kEnglish);
  // Words on one line stay apart where the chain had a space.
  const std::string text = run("pdftotext -layout " + quoted(out) + " - 2>/dev/null");
  EXPECT_NE(text.find("Invoice 2024"), std::string::npos) << text;
  EXPECT_NE(text.find("Total amount"), std::string::npos) << text;
}

TEST(KrPdfReaderTextLayer, JapaneseAndSupplementaryCharactersComeBackAtTheirBoxes) {
  const fs::path dir = kr::test::freshDir("pdfread-ja");
  const fs::path source = imageSource(dir, "source.pdf", textFace(72));
  const KrPdfChain first(chainOf(kJapanese));
  // This page uses supplementary characters that the first one does not have, so a character
  // mapping carried over from page one would show up as wrong text. The first word also mixes a
  // surrogate pair with a space and plain letters.
  const std::vector<KrPdfWord> other = {{50, 50, 110, 70, "😀 ok"}, {300, 50, 360, 70, "𠀋"}};
  const KrPdfChain second(chainOf(other));
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(importPages(source, out, {first.get(), second.get()}), kKrSvcNoErr);
  expectWordsAtTheirBoxes(out, kJapanese);
  // The second page's own characters outside the basic plane, not the first's.
  const std::string page2 = run("pdftotext -f 2 -l 2 " + quoted(out) + " - 2>/dev/null");
  EXPECT_NE(page2.find("😀 ok"), std::string::npos) << page2;
  EXPECT_NE(page2.find("𠀋"), std::string::npos) << page2;
  EXPECT_EQ(page2.find("𠮷"), std::string::npos) << page2;
}

TEST(KrPdfReaderTextLayer, OddRecordsAreSkippedOrReplaced) {
  const fs::path dir = kr::test::freshDir("pdfread-odd");
  const fs::path source = vectorSource(dir, "source.pdf", 300, 200);
  // "ab" with a zero-width and an inverted record between, a control
  // character, then a lone low surrogate (shown as U+FFFD).
  KrPdfChain chain(chainOf({{10, 10, 30, 20, "ab"}}));
  // The walk to the tail lets the odd records follow "ab" in the same chain, so they are met after
  // good ones.
  tagPAGEOCRWORDRESULT* last = chain.get();
  while (last->pNext) last = last->pNext;
  // Links a record behind the current tail and moves the tail on, so records keep the order of the
  // calls. The arguments are left, top, right, bottom and one UTF-16 unit.
  auto append = [&](int l, int t, int r, int b, uint16_t c) {
    auto* rec = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    *rec = tagPAGEOCRWORDRESULT{l, t, r, b, c, 0, 0, 0, 0, 0, 0.0, nullptr};
    last->pNext = rec;
    last = rec;
  };
  // Left equals right here, and in the next record top 20 lies below bottom 10. The two after that
  // have good boxes, so only their character code can decide what happens to them.
  append(40, 10, 40, 20, 'X');
  append(60, 20, 70, 10, 'Y');
  append(50, 10, 60, 20, 0x07);
  append(100, 10, 110, 20, 0xDC00);
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(importPages(source, out, {chain.get()}), kKrSvcNoErr);
  const std::vector<ExtractedWord> got = extractedWords(out);
  ASSERT_EQ(got.size(), 2u) << run("pdftotext -bbox " + quoted(out) + " -");
  EXPECT_EQ(got[0].text, "ab");
  // The three bytes are U+FFFD in UTF-8. Its left edge near 100 shows that the replacement keeps
  // the box of the record it stands for.
  EXPECT_EQ(got[1].text, "\xEF\xBF\xBD");
  EXPECT_NEAR(got[1].xMin, 100, 1.0);

  // A chain with no usable record leaves the page as it was: no font.
  KrPdfChain none(chainOf({{10, 10, 10, 20, "z"}}));
  ASSERT_EQ(importPages(source, dir / "none.pdf", {none.get()}), kKrSvcNoErr);
  // "KrOCR" is the beginning of the font name KrOCRGlyphless that pdffonts lists for a file with a
  // text layer.
  EXPECT_EQ(run("pdffonts " + quoted(dir / "none.pdf") + " 2>/dev/null").find("KrOCR"), std::string::npos);
}

TEST(KrPdfReaderTextLayer, TextIsInvisibleAndTheFontEmbeddedOncePerDocument) {
  const fs::path dir = kr::test::freshDir("pdfread-font");
  const fs::path source = imageSource(dir, "source.pdf", textFace(72));
  const KrPdfChain en(chainOf(kEnglish)), ja(chainOf(kJapanese));
  const fs::path plain = dir / "plain.pdf", layered = dir / "layered.pdf";
  ASSERT_EQ(importPages(source, plain, {nullptr}), kKrSvcNoErr);
  // The order matters for the font checks below: the outer pages have no supplementary characters
  // and the middle one does.
  ASSERT_EQ(importPages(source, layered, {en.get(), ja.get(), en.get()}), kKrSvcNoErr);
  for (int page = 0; page < 3; ++page) EXPECT_TRUE(samePixels(renderPage(layered, page, 72), renderPage(plain, 0, 72)));

  // name, type (two words), encoding, embedded, subset, ToUnicode.
  const std::vector<std::string> font = fontLine(layered, "KrOCRGlyphless");
  // fontLine returns nothing for an unlisted font, so the size is asserted before indexes up to 6
  // are read.
  ASSERT_GE(font.size(), 7u) << run("pdffonts " + quoted(layered));
  EXPECT_EQ(font[1] + " " + font[2], "CID TrueType");
  EXPECT_EQ(font[3], "Identity-H");
  EXPECT_EQ(font[4], "yes");
  // The ToUnicode column. The glyphs are empty and Identity-H codes carry no meaning of their own,
  // so text can be searched and copied only through this map.
  EXPECT_EQ(font[6], "yes");

  QPDF pdf;
  pdf.processFile(layered.c_str());
  std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  ASSERT_EQ(pages.size(), 3u);
  auto fontOf = [](QPDFObjectHandle page) { return page.getKey("/Resources").getKey("/Font").getKey("/KrOCR"); };
  // Pages 1 and 3 share the document's font; page 2 (characters outside the
  // basic plane) has its own Type0 dictionary over the same CID font.
  EXPECT_EQ(fontOf(pages[0]).getObjGen(), fontOf(pages[2]).getObjGen());
  EXPECT_NE(fontOf(pages[0]).getObjGen(), fontOf(pages[1]).getObjGen());
  QPDFObjectHandle cid = fontOf(pages[0]).getKey("/DescendantFonts").getArrayItem(0);
  EXPECT_EQ(cid.getObjGen(), fontOf(pages[1]).getKey("/DescendantFonts").getArrayItem(0).getObjGen());
  // The default width of one em has to agree with the glyph advance of 1000 units read from the
  // embedded program below, or readers would place the text differently.
  EXPECT_EQ(cid.getKey("/DW").getIntValue(), 1000);
  // The content of the page itself is wrapped in q/Q before the text.
  QPDFObjectHandle contents = pages[0].getKey("/Contents");
  ASSERT_TRUE(contents.isArray());
  // The three parts are the saving q, the page's own content and the text layer, in that order.
  ASSERT_EQ(contents.getArrayNItems(), 3);
  const std::shared_ptr<Buffer> head = contents.getArrayItem(0).getStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head->getBuffer()), head->getSize()), "q\n");
  // The glyphs draw nothing anyway; the text is also marked invisible for
  // readers that substitute a font of their own.
  const std::shared_ptr<Buffer> tail = contents.getArrayItem(2).getStreamData();
  const std::string text(reinterpret_cast<const char*>(tail->getBuffer()), tail->getSize());
  // rfind with position 0 is a test for the beginning of the string. Q undoes any transformation
  // left by the page content before the text starts, and the line break in front keeps Q apart
  // from the last operator of that content. Mode 3 neither fills nor strokes.
  EXPECT_EQ(text.rfind("\nQ\nBT\n3 Tr\n", 0), 0u) << text.substr(0, 40);

  // The embedded program is a valid TrueType font that FreeType loads: two
  // empty glyphs one em wide.
  const std::shared_ptr<Buffer> program = cid.getKey("/FontDescriptor").getKey("/FontFile2").getStreamData();
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  FT_Face face = nullptr;
  // FreeType reads from this buffer without copying it, so `program` has to stay alive until
  // FT_Done_Face.
  ASSERT_EQ(FT_New_Memory_Face(ft, program->getBuffer(), static_cast<FT_Long>(program->getSize()), 0, &face), 0);
  EXPECT_EQ(face->num_glyphs, 2);
  EXPECT_EQ(face->units_per_EM, 1000);
  EXPECT_STREQ(FT_Get_Postscript_Name(face), "KrOCRGlyphless");
  // Without scaling no pixel size has to be set first, and the advance comes in font units: 1000
  // of 1000 per em.
  ASSERT_EQ(FT_Load_Glyph(face, 1, FT_LOAD_NO_SCALE), 0);
  EXPECT_EQ(face->glyph->advance.x, 1000);
  EXPECT_EQ(face->glyph->outline.n_points, 0);
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}

// --- Page bitmaps ------------------------------------------------------------

struct BitmapResult {
  KrSvcErr status = 0;
  KRSVC_PAGE_BITMAP bitmap{};
  KrSvcHandle handle = nullptr;
  // The receiver owns both the pixels, freed with free, and the handle. Doing it here covers tests
  // that leave early through a failed ASSERT; after a failed acquire both are null. A copy of this
  // struct would release them twice.
  ~BitmapResult() {
    std::free(bitmap.pBits);
    KrSvcDisposeHandle(handle);
  }
};

// Expects a fresh result, since whatever it already held would be overwritten and not freed. When
// the open fails, the bitmap and the handle keep their null start values.
void acquire(const fs::path& pdf, int32_t index, BitmapResult* r) {
  KrSvcPDFSourceRef src = nullptr;
  r->status = KrSvcPDFOpenDocumentWithURL(pdf.string(), &src);
  if (r->status) return;
  r->status = KrSvcPDFAcquireBitmapWithQuartz(src, index, &r->bitmap, &r->handle);
  KrSvcPDFReleaseDocument(src);  // the pixels are the receiver's
}

TEST(KrPdfReaderBitmap, ImagePageRendersAtTheImageResolution) {
  const fs::path dir = kr::test::freshDir("pdfread-bitmap");
  const Face face = textFace(300);
  ASSERT_EQ(face.width, 2480);
  ASSERT_EQ(face.height, 3508);
  const fs::path p = imageSource(dir, "a4.pdf", face);
  BitmapResult r;
  acquire(p, 0, &r);
  ASSERT_EQ(r.status, kKrSvcNoErr);
  const KRSVC_PAGE_BITMAP& b = r.bitmap;
  EXPECT_EQ(b.lBitsPerPixel, 32);
  // The size follows from the page in points, not from the image: 595 * 300 / 72 = 2479.2 and 842
  // * 300 / 72 = 3508.3. The resolution comes from the image over the page: 2480 * 72 / 595 is
  // about 300.
  EXPECT_NEAR(b.lWidth, 2480, 2);
  EXPECT_NEAR(b.lHeight, 3508, 2);
  EXPECT_EQ(b.lRowBytes, b.lWidth * 4);
  EXPECT_EQ(b.lXResolution, 300);
  EXPECT_EQ(b.lYResolution, 300);
  EXPECT_FLOAT_EQ(b.fPageWidth, 595);
  EXPECT_FLOAT_EQ(b.fPageHeight, 842);
  EXPECT_EQ(b.lPageIndex, 0);
  // The OR of the three fields is zero only when each of them is.
  EXPECT_EQ(b.reserved[0] | b.reserved[1] | b.reserved[2], 0);

  ASSERT_NE(r.handle, nullptr);
  ASSERT_EQ(KrSvcGetHandleSize(r.handle), 86u);
  // A handle points to the pointer of its block, hence the double step to reach the description.
  // Its idSize must equal the size of the handle, 86 bytes.
  const ImageDescription& d = *reinterpret_cast<ImageDescription*>(*r.handle);
  EXPECT_EQ(d.idSize, 86);
  EXPECT_EQ(d.cType, kKrSvcCodecRaw);
  EXPECT_EQ(d.width, b.lWidth);
  EXPECT_EQ(d.height, b.lHeight);
  EXPECT_EQ(d.hRes, 300);
  EXPECT_EQ(d.vRes, 300);
  EXPECT_EQ(d.depth, 32);
  EXPECT_EQ(d.dataSize, b.lRowBytes * b.lHeight);
  EXPECT_EQ(d.frameCount, 1);
  EXPECT_EQ(d.clutID, -1);

  // The text of the image is where the image has it: dark pixels of the
  // decoded JPEG are dark in the bitmap and the other way round (within a
  // pixel, the page being a pixel narrower), and the page is opaque.
  std::vector<uint8_t> grey(static_cast<size_t>(face.width) * face.height);
  tjhandle t = tjInitDecompress();
  // Pitch 0 means rows without padding, which jpegAt relies on when it computes y * width + x.
  ASSERT_EQ(tjDecompress2(t, face.jpeg.data(), face.jpeg.size(), grey.data(), face.width, 0, face.height, TJPF_GRAY, 0), 0);
  tjDestroy(t);
  const auto* px = reinterpret_cast<const uint32_t*>(b.pBits);
  // Takes the lowest value in the 3 x 3 pixels around a point. Clamping repeats edge pixels, so
  // the corners need no special case and nothing outside the image is read.
  auto darkest = [](int x, int y, int w, int h, auto value) {
    double v = 255;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        v = std::min(v, value(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1)));
    return v;
  };
  auto bitmapAt = [&](int x, int y) { return luminance(px[static_cast<size_t>(y) * b.lWidth + x]); };
  auto jpegAt = [&](int x, int y) { return static_cast<double>(grey[static_cast<size_t>(y) * face.width + x]); };
  size_t dark = 0, darkInBitmap = 0, bitmapDark = 0, darkInJpeg = 0, opaque = 0, samples = 0;
  // Every second pixel in both directions, a quarter of all, is enough for the ratios.
  for (int y = 0; y < b.lHeight; y += 2) {
    for (int x = 0; x < b.lWidth; x += 2) {
      ++samples;
      opaque += (px[static_cast<size_t>(y) * b.lWidth + x] >> 24) == 0xFF;
      // Scales bitmap positions to image positions with integer division. As x stays below lWidth,
      // jx stays below face.width: with 2479 columns, x = 2478 gives 2478.
      const int jx = x * face.width / b.lWidth, jy = y * face.height / b.lHeight;
      // The limits differ on purpose: a pixel that is clearly dark on one side, below 80, only has
      // to be darker than mid-grey on the other, which leaves room for smoothing at the edges of
      // letters.
      if (jpegAt(jx, jy) < 80) {
        ++dark;
        darkInBitmap += darkest(x, y, b.lWidth, b.lHeight, bitmapAt) < 128;
      }
      if (bitmapAt(x, y) < 80) {
        ++bitmapDark;
        darkInJpeg += darkest(jx, jy, face.width, face.height, jpegAt) < 128;
      }
    }
  }
  EXPECT_EQ(opaque, samples);
  // Guards the ratio against an empty or nearly empty sample. Should the bitmap have no dark
  // pixel, the second ratio is 0 / 0, a NaN, and its check fails as well.
  ASSERT_GT(dark, 1000u);
  EXPECT_GT(static_cast<double>(darkInBitmap) / dark, 0.98);
  EXPECT_GT(static_cast<double>(darkInJpeg) / bitmapDark, 0.98);
}

TEST(KrPdfReaderBitmap, VectorAndLowResolutionPagesAndLimits) {
  const fs::path dir = kr::test::freshDir("pdfread-vector");
  {
    BitmapResult r;
    acquire(vectorSource(dir, "vector.pdf", 200, 100), 0, &r);
    ASSERT_EQ(r.status, kKrSvcNoErr);
    // Without an image to take a resolution from, the page is rendered at 300 dpi: 200 * 300 / 72
    // = 833.3 columns and 100 * 300 / 72 = 416.7 rows.
    EXPECT_EQ(r.bitmap.lXResolution, 300);
    EXPECT_NEAR(r.bitmap.lWidth, 833, 1);
    EXPECT_NEAR(r.bitmap.lHeight, 417, 1);
    const auto* px = reinterpret_cast<const uint32_t*>(r.bitmap.pBits);
    const auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * r.bitmap.lWidth + x]; };
    // Pixel 100 lies 24 points from the left edge and pixel 700 lies 168 points from it; row 10 is
    // 2.4 points below the top.
    EXPECT_LT(luminance(at(100, r.bitmap.lHeight / 2)), 40);   // the bar
    EXPECT_GT(luminance(at(700, r.bitmap.lHeight / 2)), 215);  // right of it
    EXPECT_GT(luminance(at(100, 10)), 215);                    // above it
  }
  {
    // A 100-pixel image over an A4 page would give 12 dpi: kept at 72.
    Face small;
    small.width = 100;
    small.height = 141;
    small.jpeg = jpegOf(std::vector<uint8_t>(100 * 141, 128), 100, 141, 1);
    const fs::path p = dir / "small.pdf";
    // Called directly and not through imageSource because this JPEG has one component. 100 pixels
    // over 595 points would be 100 * 72 / 595 = 12.1 dpi; at 72 dpi one pixel is one point, so 595
    // columns are expected.
    writeSourcePdf(p, small.jpeg, small.width, small.height, 1);
    BitmapResult r;
    acquire(p, 0, &r);
    ASSERT_EQ(r.status, kKrSvcNoErr);
    EXPECT_EQ(r.bitmap.lXResolution, 72);
    EXPECT_NEAR(r.bitmap.lWidth, 595, 1);
  }
  {
    // 4900 points at 300 dpi is above 20000 pixels.
    BitmapResult r;
    // 4900 * 300 / 72 = 20416 pixels. The height is small, so one side above the limit is enough
    // for the refusal, and the bitmap and the handle must stay empty.
    acquire(vectorSource(dir, "huge.pdf", 4900, 100), 0, &r);
    EXPECT_EQ(r.status, kKrSvcErrMemory);
    EXPECT_EQ(r.bitmap.pBits, nullptr);
    EXPECT_EQ(r.bitmap.lWidth, 0);
    EXPECT_EQ(r.handle, nullptr);
  }
  KrSvcPDFSourceRef src = nullptr;
  ASSERT_EQ(KrSvcPDFOpenDocumentWithURL(vectorSource(dir, "v.pdf", 50, 50).string(), &src), kKrSvcNoErr);
  KRSVC_PAGE_BITMAP b{};
  KrSvcHandle h = reinterpret_cast<KrSvcHandle>(&b);  // must be cleared
  EXPECT_EQ(KrSvcPDFAcquireBitmapWithQuartz(src, 1, &b, &h), kKrSvcErrParam);
  // Even a refused page index must clear the handle, otherwise a caller that disposes of it after
  // a failure would pass on a stale pointer.
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(KrSvcPDFAcquireBitmapWithQuartz(src, 0, nullptr, &h), kKrSvcErrParam);
  EXPECT_EQ(KrSvcPDFAcquireBitmapWithQuartz(src, 0, &b, nullptr), kKrSvcErrParam);
  EXPECT_EQ(KrSvcPDFAcquireBitmapWithQuartz(nullptr, 0, &b, &h), kKrSvcErrParam);
  EXPECT_EQ(b.pBits, nullptr);
  // Two pages of one source in a row use the same rendering.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(KrSvcPDFAcquireBitmapWithQuartz(src, 0, &b, &h), kKrSvcNoErr);
    EXPECT_NEAR(b.lWidth, 208, 1);
    std::free(b.pBits);
    // The pixels of each round belong to this test and are freed before the next call, so the
    // second result must come with memory of its own. The reset keeps no pointer to freed pixels
    // in b. 50 points give 50 * 300 / 72 = 208.3 columns.
    b = KRSVC_PAGE_BITMAP{};
    KrSvcDisposeHandle(h);
  }
  KrSvcPDFReleaseDocument(src);
  // Comes last, when the source, the pixels and the handles of this test have all been released.
  KrSvcPDFFreeFramework();
}
