// Damaged PDF files: valid one-page files made here (an image page, a page
// with inherited attributes, a vector page, a page carrying a text layer),
// mutated at the byte level and written to a file, go through every reading
// entry point: the attribute of a closed file, open, page count, media box,
// page bitmap, and a page import with a text layer followed by the save.
// Every call returns one of its codes and never crashes; an import that
// succeeds gives a file that opens again with that page. KR_FUZZ_SECONDS and
// KR_FUZZ_SEED steer the runs (KrFuzz.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "KrFuzz.h"
#include "KrPdfReaderFixtures.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
namespace fz = kr::test::fuzz;
using namespace kr::pdf::test;

namespace {

bool oneOf(KrSvcErr e, std::initializer_list<KrSvcErr> codes) {
  for (KrSvcErr c : codes)
    if (e == c) return true;
  return false;
}

const std::vector<KrPdfWord> kWords = {{10, 10, 60, 24, "Scan"}, {66, 10, 120, 24, "日本語"}, {10, 40, 40, 52, "𠮷"}};

fz::Bytes fileBytes(const fs::path& p) {
  const std::string s = kr::test::readFile(p);
  return fz::Bytes(s.begin(), s.end());
}

std::vector<fz::Bytes> seeds(const fs::path& dir) {
  std::vector<uint8_t> grey(60 * 80);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((i * 7) % 251);
  const Bytes jpeg = jpegOf(grey, 60, 80, 1);
  KrPdfSourceShape small;
  small.width = 144;
  small.height = 192;
  small.creator = "Korrivan Manager #YumboMV";
  writeSourcePdf(dir / "seed-image.pdf", jpeg, 60, 80, 1, small);
  KrPdfSourceShape inherited = small;
  inherited.inherited = true;
  inherited.creator = QUtil::utf8_to_utf16("スキャン #Lenk");
  writeSourcePdf(dir / "seed-inherited.pdf", jpeg, 60, 80, 1, inherited);
  KrPdfSourceShape vector;
  vector.width = 100;
  vector.height = 120;
  writeSourcePdf(dir / "seed-vector.pdf", {}, 0, 0, 0, vector);

  // A page with a text layer, written by the framework itself.
  KrSvcPDFSourceRef src = nullptr;
  EXPECT_EQ(KrSvcPDFOpenDocumentWithURL((dir / "seed-image.pdf").string(), &src), kKrSvcNoErr);
  KrSvcPDFDocRef doc = nullptr;
  EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz((dir / "seed-layer.pdf").string(), &doc), kKrSvcNoErr);
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, "Korrivan Manager #Kiber"), kKrSvcNoErr);
  const KrPdfChain words(chainOf(kWords));
  EXPECT_EQ(KrSvcPDFAddPDFPageWithQuartz(doc, src, 0, words.get(), 1), kKrSvcNoErr);
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), kKrSvcNoErr);
  KrSvcPDFReleaseDocument(src);

  std::vector<fz::Bytes> out;
  for (const char* name : {"seed-image.pdf", "seed-inherited.pdf", "seed-vector.pdf", "seed-layer.pdf"})
    out.push_back(fileBytes(dir / name));
  return out;
}

fz::Mutator mutator() {
  fz::Mutator m;
  m.tokens = {"obj",     "endobj",   "stream\n",  "\nendstream", "xref\n",    "trailer",     "startxref\n",
              "<<",      ">>",       "[",         "]",           " 0 R",      " 1 0 R",      " 99999 0 R",
              "/Type",   "/Page",    "/Pages",    "/Kids",       "/Count",    "/Parent",     "/MediaBox",
              "/CropBox", "/Rotate 90", "/Resources", "/XObject", "/Contents", "/Length",    "/Filter",
              "/FlateDecode", "/DCTDecode", "/ASCIIHexDecode", "/Width",  "/Height",   "/Subtype /Form",
              "/Subtype /Image", "/BitsPerComponent", "/Info", "/Creator", "/Encrypt", "/Font", "/ToUnicode",
              "/DescendantFonts", "(", ")", "<FEFF", "<FFFE00>", "\\", "-1",  "0",   "2147483648",
              "1e308",   "-0.0",     "99999999999", "null",     "true",      "%%EOF\n",     "%PDF-1.7\n"};
  m.maxSize = 256 * 1024;
  return m;
}

// One mutant through every entry point. True when it opened.
bool target(const fs::path& dir, const fz::Bytes& in) {
  const fs::path file = dir / "in.pdf";
  kr::test::writeFile(file, std::string(in.begin(), in.end()));

  std::string creator;
  const KrSvcErr a = KrSvcPDFGetPDFAttributeWithQuartzByURL(file.string(), "Creator", &creator);
  EXPECT_TRUE(oneOf(a, {kKrSvcNoErr, kKrSvcErrParam, kKrSvcErrBadData, kKrSvcErrUnsupported, kKrSvcErrMemory})) << a;
  if (a != kKrSvcNoErr) {
    EXPECT_TRUE(creator.empty());
  }

  KrSvcPDFSourceRef src = nullptr;
  const KrSvcErr o = KrSvcPDFOpenDocumentWithURL(file.string(), &src);
  EXPECT_TRUE(oneOf(o, {kKrSvcNoErr, kKrSvcErrBadData, kKrSvcErrUnsupported, kKrSvcErrMemory})) << o;
  if (o != kKrSvcNoErr) {
    EXPECT_EQ(src, nullptr);
    return false;
  }
  const int32_t pages = KrSvcPDFGetPageCount(src);
  EXPECT_GE(pages, 0);
  for (int32_t i = 0; i < pages && i < 2; ++i) {
    KrSvcPDFRect box{};
    const KrSvcErr m = KrSvcPDFGetPageMediaBox(src, i, &box);
    EXPECT_TRUE(oneOf(m, {kKrSvcNoErr, kKrSvcErrBadData})) << m;
    // Bitmaps of small pages only: a mutated box may ask for a page of
    // 20000 x 20000 pixels, which is allowed but slow.
    if (m != kKrSvcNoErr || box.width > 200 || box.height > 200) continue;
    KRSVC_PAGE_BITMAP bitmap{};
    KrSvcHandle handle = nullptr;
    const KrSvcErr b = KrSvcPDFAcquireBitmapWithQuartz(src, i, &bitmap, &handle);
    EXPECT_TRUE(oneOf(b, {kKrSvcNoErr, kKrSvcErrBadData, kKrSvcErrMemory, kKrSvcErrUnsupported})) << b;
    if (b == kKrSvcNoErr) {
      EXPECT_EQ(bitmap.lBitsPerPixel, 32);
      EXPECT_GT(bitmap.lWidth, 0);
      EXPECT_EQ(bitmap.lRowBytes, bitmap.lWidth * 4);
      EXPECT_EQ(KrSvcGetHandleSize(handle), 86u);
    } else {
      EXPECT_EQ(bitmap.pBits, nullptr);
      EXPECT_EQ(handle, nullptr);
    }
    std::free(bitmap.pBits);
    KrSvcDisposeHandle(handle);
  }

  // The first page into a new document, with a text layer; the source goes
  // before the save.
  const fs::path out = dir / "out.pdf";
  KrSvcPDFDocRef doc = nullptr;
  EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz(out.string(), &doc), kKrSvcNoErr);
  KrSvcErr added = kKrSvcErrParam;
  if (doc && pages > 0) {
    const KrPdfChain words(chainOf(kWords));
    added = KrSvcPDFAddPDFPageWithQuartz(doc, src, 0, words.get(), 1);
    EXPECT_TRUE(oneOf(added, {kKrSvcNoErr, kKrSvcErrBadData, kKrSvcErrMemory})) << added;
  }
  KrSvcPDFReleaseDocument(src);
  if (doc) {
    EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), kKrSvcNoErr);
    KrSvcPDFSourceRef back = nullptr;
    EXPECT_EQ(KrSvcPDFOpenDocumentWithURL(out.string(), &back), kKrSvcNoErr);
    EXPECT_EQ(KrSvcPDFGetPageCount(back), added == kKrSvcNoErr ? 1 : 0);
    KrSvcPDFReleaseDocument(back);
  }
  return true;
}

}  // namespace

TEST(KrPdfReaderFuzz, SeedsOpenRenderAndImport) {
  const fs::path dir = kr::test::freshDir("pdfread-fuzz-seeds");
  const std::vector<fz::Bytes> corpus = seeds(dir);
  ASSERT_EQ(corpus.size(), 4u);
  for (const fz::Bytes& seed : corpus) {
    EXPECT_TRUE(target(dir, seed));
    KrSvcPDFSourceRef src = nullptr;
    ASSERT_EQ(KrSvcPDFOpenDocumentWithURL((dir / "in.pdf").string(), &src), kKrSvcNoErr);
    KRSVC_PAGE_BITMAP bitmap{};
    KrSvcHandle handle = nullptr;
    EXPECT_EQ(KrSvcPDFAcquireBitmapWithQuartz(src, 0, &bitmap, &handle), kKrSvcNoErr);
    std::free(bitmap.pBits);
    KrSvcDisposeHandle(handle);
    KrSvcPDFReleaseDocument(src);
  }
}

TEST(KrPdfReaderFuzz, MutatedFilesGiveCodesNeverCrashes) {
  const fs::path dir = kr::test::freshDir("pdfread-fuzz");
  const std::vector<fz::Bytes> corpus = seeds(dir);
  fz::FuzzOptions options;
  options.defaultSeconds = 3.0;
  options.minRuns = 150;
  const fz::FuzzStats stats =
      fz::runFuzz(corpus, mutator(), [&](const fz::Bytes& in) { return target(dir, in); }, options);
  // Enough mutants get past the first checks to reach the page code.
  EXPECT_GT(stats.accepted, stats.runs / 10);
}
