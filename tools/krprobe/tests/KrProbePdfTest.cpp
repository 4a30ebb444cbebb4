// krprobe pdf, run as a reviewer runs it: a PDF made from JPEG faces rendered
// here, its creator read back, a word list laid on one of its pages (read back
// with pdftotext) and its page bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KrImgFixtures.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
namespace fx = kr::img::fixtures;

namespace {

using Probe = krprobetest::ProbeRun;

Probe run(const std::vector<std::string>& args) {
  return krprobetest::probe(krprobetest::joined({"pdf"}, args), krprobetest::Env{}, std::chrono::seconds(120));
}

// The dpi is stored in the JPEG itself; make derives the page size in points from it unless --dpi
// is given.
fs::path writeFace(const fs::path& dir, const std::string& name, const QImage& page, int dpi) {
  const std::vector<uint8_t> j = fx::toJpeg(page, dpi, 85);
  const fs::path p = dir / name;
  kr::test::writeFile(p, std::string(j.begin(), j.end()));
  return p;
}

// Returns what the command wrote to stdout. The exit status is dropped and a failed popen gives an
// empty string, so callers notice a failing tool only by the text they miss.
std::string shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The box pdftotext -bbox gives the first word `text` of the page, or none.
std::vector<double> boxOf(const std::string& html, const std::string& text) {
  // Matching from the closing bracket of the tag to the end tag takes whole words only: a word
  // that merely ends in `text` is passed over. The search then goes back to the opening tag that
  // holds the coordinates.
  const size_t end = html.find(">" + text + "</word>");
  if (end == std::string::npos) return {};
  const size_t tag = html.rfind("<word ", end);
  std::vector<double> box;
  // The keys are read in the order left, top, right, bottom, the same as in the word list, so the
  // boxes compare index by index. strtod stops at the closing quote.
  for (const char* key : {"xMin=\"", "yMin=\"", "xMax=\"", "yMax=\""})
    box.push_back(std::strtod(html.c_str() + html.find(key, tag) + std::strlen(key), nullptr));
  return box;
}

}  // namespace

TEST(KrProbePdf, MakeAttrWordsAndBitmapEndToEnd) {
  const fs::path dir = kr::test::freshDir("probe-pdf");
  const fs::path a = writeFace(dir, "a.jpg", fx::textPage(150, 10), 150);
  const fs::path b = writeFace(dir, "b.jpg", fx::textPage(100, 10), 100);
  const fs::path pdf = dir / "two.pdf";

  Probe r = run({"make", pdf.string(), a.string(), b.string(), "--creator", "Korrivan Manager #YumboMV"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["pages"], "2");
  std::vector<double> page = r.numbers("page");  // the first page line: 1 width height
  ASSERT_EQ(page.size(), 3u) << r.out;
  // 1240 px at 150 dpi are 595.2 pt and 1754 px are 841.92 pt.
  EXPECT_NEAR(page[1], 1240 * 72.0 / 150, 0.01);
  EXPECT_NEAR(page[2], 1754 * 72.0 / 150, 0.01);
  // The second face keeps its own density: 827 x 72 / 100 = 595.44 and 1169 x 72 / 100 = 841.68.
  // It is looked up in the raw output because numbers() gives the first page line.
  EXPECT_NE(r.out.find("page 2 595.44 841.68 pt 827 1169 px 100 dpi"), std::string::npos) << r.out;

  r = run({"attr", pdf.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r["Creator"], "Korrivan Manager #YumboMV");

  // Without --page the first page is rendered, at the density of its face, so the bitmap has the
  // pixels of the JPEG.
  r = run({"bitmap", pdf.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["width"], "1240");
  EXPECT_EQ(r["height"], "1754");
  EXPECT_EQ(r["bits per pixel"], "32");
  EXPECT_EQ(r["resolution"], "150 150");
  // Four bytes a pixel without row padding: 1240 x 4 = 4960, and 4960 x 1754 rows = 8699840, the
  // data size in the description below.
  EXPECT_EQ(r["row bytes"], "4960");
  EXPECT_EQ(r["description"], "1240 x 1754 depth 32 data size 8699840");
  const fs::path ppm = dir / "page2.ppm";
  r = run({"bitmap", pdf.string(), "--page", "2", "--ppm", ppm.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["resolution"], "100 100");
  // Fifteen bytes cover the PPM header up to the maximum value: 3 for the magic line, 9 for the
  // size line, 3 for 255. The pixels are not compared.
  EXPECT_EQ(kr::test::readFile(ppm).substr(0, 15), "P6\n827 1169\n255");

  // A word list on the second page, read back where it was laid.
  kr::test::writeFile(dir / "words.txt",
                      "# left top right bottom text\n"
                      "72 100 160 114 Quarterly\n"
                      "166 100 220 114 report\n"
                      "\n"
                      "72 200 200 220 日本語の文書を検索\n");
  const fs::path layered = dir / "layered.pdf";
  r = run({"words", pdf.string(), layered.string(), (dir / "words.txt").string(), "--page", "2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The heading line starting with # and the blank line in the list count as no words.
  EXPECT_EQ(r["words"], "3");
  // The one space joins Quarterly and report, which share a line from 100 to 114; the Japanese
  // word stands on a line of its own.
  EXPECT_EQ(r["character records"], "25");  // 9 + space + 6 + 9
  const std::string html = shell("pdftotext -bbox '" + layered.string() + "' - 2>/dev/null");
  const struct {
    std::string text;
    std::vector<double> box;
  } want[] = {{"Quarterly", {72, 100, 160, 114}}, {"report", {166, 100, 220, 114}},
              {"日本語の文書を検索", {72, 200, 200, 220}}};
  for (const auto& w : want) {
    SCOPED_TRACE(w.text);
    const std::vector<double> got = boxOf(html, w.text);
    // boxOf gives an empty vector for a word it can't find, so the size has to be checked before
    // indexing.
    ASSERT_EQ(got.size(), 4u) << html;
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], w.box[i], 1.0);
  }
  // The two words must also read as one phrase, not just lie in the right places.
  EXPECT_NE(shell("pdftotext '" + layered.string() + "' - 2>/dev/null").find("Quarterly report"), std::string::npos);

  // The density taken from --dpi instead of the file.
  r = run({"make", (dir / "dense.pdf").string(), a.string(), "--dpi", "300"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The pixels stay as they are and the page shrinks: 1240 x 72 / 300 = 297.6 and 1754 x 72 / 300
  // = 420.96.
  EXPECT_NE(r.out.find("page 1 297.6 420.96 pt 1240 1754 px 300 dpi"), std::string::npos) << r.out;
}

TEST(KrProbePdf, FailuresPrintTheCodeOrTheUsage) {
  const fs::path dir = kr::test::freshDir("probe-pdf-errors");
  kr::test::writeFile(dir / "text.pdf", "not a PDF\n");
  kr::test::writeFile(dir / "not.jpg", "not a JPEG\n");
  const fs::path face = writeFace(dir, "a.jpg", fx::oneLinePage(72), 72);
  // The rows below need a sound one-page PDF, for instance to ask it for page 2, so the test stops
  // here if it can't be made.
  ASSERT_EQ(run({"make", (dir / "one.pdf").string(), face.string()}).status, 0);

  // Status 1 is a command that was understood but failed, status 2 a command line that was
  // refused. Page 2 of a one-page file therefore gives 1 with a code, while page 0 gives 2.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string result;  // the "result" line, when one is printed
  } cases[] = {
      {{"attr", (dir / "missing.pdf").string()}, 1, "-43"},
      {{"attr", (dir / "text.pdf").string()}, 1, "-8969"},
      {{"attr", (dir / "one.pdf").string(), "Producer"}, 1, "-50"},
      {{"bitmap", (dir / "text.pdf").string()}, 1, "-8969"},
      {{"bitmap", (dir / "one.pdf").string(), "--page", "2"}, 1, "-50"},
      {{"make", (dir / "bad.pdf").string(), (dir / "not.jpg").string()}, 1, "-8969"},
      {{"words", (dir / "one.pdf").string(), (dir / "w.pdf").string(), (dir / "none.txt").string()}, 1, ""},
      {{"bitmap", (dir / "one.pdf").string(), "--page", "0"}, 2, ""},
      {{"make", (dir / "x.pdf").string()}, 2, ""},
      {{"make", (dir / "x.pdf").string(), face.string(), "--dpi"}, 2, ""},
      {{"frobnicate"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Probe r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // An empty result means the row checks the status alone.
    if (!c.result.empty()) {
      EXPECT_EQ(r["result"], c.result);
    }
  }
  // A failed make leaves no file behind.
  EXPECT_FALSE(fs::exists(dir / "bad.pdf"));
  // Both rows naming x.pdf are usage errors, which must be found before any output is created.
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));
  // The usage text names the group's subcommands.
  const Probe help = krprobetest::probe({"--help"});
  // Both streams are joined, so the check holds whichever one the usage goes to.
  const std::string usage = help.out + help.err;
  for (const char* sub : {"pdf make", "pdf words", "pdf attr", "pdf bitmap"})
    EXPECT_NE(usage.find(sub), std::string::npos) << sub;
}
