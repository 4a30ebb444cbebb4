// krprobe ocr, run as a reviewer runs it: engines loaded and initialised
// through the framework, a rendered page read back from its PNG file, marker
// OCR of highlighted words, the archive round trip, and missing packs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KrOcrTestPages.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
namespace ot = kr::ocrtest;

namespace {

using Probe = krprobetest::ProbeRun;

// The recogniser on one thread, reading the installed packs.
Probe run(const std::vector<std::string>& args, const std::string& tessdata = "/usr/share/tesseract-ocr/5/tessdata") {
  return krprobetest::probe(krprobetest::joined({"ocr"}, args),
                            krprobetest::Env{{"OMP_THREAD_LIMIT", "1"}, {"KR_TESSDATA", tessdata}},
                            std::chrono::seconds(120));
}

// The "line" lines of a run, as one text without blanks.
std::vector<char32_t> linesText(const Probe& r) {
  std::vector<char32_t> text;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("line ", 0) != 0) continue;
    for (char32_t c : QString::fromStdString(line.substr(5)).toUcs4())
      if (c != ' ') text.push_back(c);
  }
  return text;
}

ot::TextPage englishPage() {
  const QStringList& all = ot::paragraphs(ot::Script::English);
  return ot::renderPage(ot::Script::English, {all[0], all[3]});
}

}  // namespace

TEST(KrProbeOcr, LoadAndInitReportTheInstalledEngines) {
  Probe r = run({"load"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["result"], "0");
  EXPECT_EQ(r["mask"], "0x3");
  EXPECT_EQ(r["loaded"], "1");
  EXPECT_NE(r["folder"].find("/Contents/Lib"), std::string::npos) << r["folder"];

  r = run({"init", "1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["analysis"], "1");
  EXPECT_EQ(r["english"], "0");

  // No packs: the engine library reports nothing installed and loading fails.
  const std::string empty = kr::test::freshDir("empty-tessdata").string();
  r = run({"load"}, empty);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r["mask"], "0x0");
  EXPECT_EQ(r["result"], "6");

  EXPECT_EQ(run({"init"}).status, 2);
  EXPECT_EQ(run({"recognise"}).status, 2);
  EXPECT_EQ(run({"marker", "x.png", "--mode", "2"}).status, 2);
}

TEST(KrProbeOcr, RecogniseMarkerAndArchiveOnRenderedPages) {
  const fs::path dir = kr::test::freshDir("probe-ocr");
  ot::TextPage page = englishPage();
  const std::string plain = (dir / "page.png").string();
  ASSERT_TRUE(ot::savePng(page, plain));

  Probe r = run({"recognise", plain});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["result"], "0");
  EXPECT_EQ(r["image"], "2480 x 3508 px 300 dpi 595 x 841 pt");
  const std::vector<char32_t> read = linesText(r);
  EXPECT_GE(ot::accuracy(page.inkText(), read), 0.98) << r.out;
  EXPECT_EQ(std::stoul(r["characters"]), read.size());
  EXPECT_GT(std::stoul(r["boxes"]), read.size());  // the word gaps

  r = run({"archive", plain});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["roundtrip"], "equal");
  EXPECT_EQ(r["back-boxes"], r["boxes"]);
  EXPECT_GT(std::stoul(r["bytes"]), 0u);

  r = run({"marker", plain});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["count"], "0");

  ASSERT_TRUE(ot::markWords(page, {"receipts", "telephone number"}));
  const std::string marked = (dir / "marked.png").string();
  ASSERT_TRUE(ot::savePng(page, marked));
  // Mode 0 keeps a marked phrase whole; mode 1 gives its words, which the framework splits at ", ".
  const std::pair<const char*, std::vector<std::string>> modes[] = {{"0", {"receipts", "telephone number"}},
                                                                    {"1", {"receipts", "telephone", "number"}}};
  for (const auto& [mode, expected] : modes) {
    r = run({"marker", marked, "--mode", mode});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r["count"], std::to_string(expected.size())) << r.out;
    std::vector<std::string> strings;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("string ", 0) == 0) strings.push_back(line.substr(7));
    EXPECT_EQ(strings, expected) << mode;
  }
}
