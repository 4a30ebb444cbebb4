// krprobe ocrctl job against the staged OCR controller and its real clients:
// two one-page PDFs of rendered English text come back in order with their
// words and the controller quits after the job; a start asking for no client
// is answered with 'opsf'.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KrOcrTestPagePdf.h"
#include "KrOcrTestPages.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
namespace ot = kr::ocrtest;
using namespace std::chrono_literals;

namespace {

using krprobetest::linesStartingWith;

const krprobetest::Env kEngineEnv{{"KR_TESSDATA", "/usr/share/tesseract-ocr/5/tessdata"}};

// The English paragraphs from `first` on, round, as many as a page holds.
QStringList fullPage(int first) {
  const QStringList& all = ot::paragraphs(ot::Script::English);
  QStringList out;
  for (int i = 0; i < all.size(); ++i) out << all[(first + i) % all.size()];
  return out;
}

std::vector<char32_t> withoutBlanks(const std::string& utf8) {
  std::vector<char32_t> out;
  for (char32_t c : QString::fromStdString(utf8).toUcs4())
    if (c != ' ') out.push_back(c);
  return out;
}

TEST(OcrCtlProbe, AJobOfTwoPagesComesBackInOrderWithTheirWordsAndTheControllerQuits) {
  const fs::path dir = kr::test::freshDir("ocrctl");
  // Full pages of text: a page's result crosses the message layer as an archive of some 200 kB.
  std::vector<ot::TextPage> pages = {ot::renderPage(ot::Script::English, fullPage(0)),
                                     ot::renderPage(ot::Script::English, fullPage(2))};
  std::vector<std::string> args = {"ocrctl", "job"};
  for (size_t i = 0; i < pages.size(); ++i) {
    const fs::path pdf = dir / ("page" + std::to_string(i + 1) + ".pdf");
    ASSERT_TRUE(ot::writePagePdf(pages[i], pdf));
    args.push_back(pdf.string());
  }
  const krprobetest::ProbeRun r = krprobetest::probe(args, kEngineEnv, 180s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // "controller PID started": none ran in this root before.
  EXPECT_NE(r["controller"].find(" started"), std::string::npos) << r.out;

  const std::vector<std::string> results = linesStartingWith(r.out, "page ");
  const std::vector<std::string> texts = linesStartingWith(r.out, "text ");
  ASSERT_EQ(results.size(), 2u) << r.out;
  ASSERT_EQ(texts.size(), 2u) << r.out;
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(results[i]);
    EXPECT_EQ(results[i].rfind("page " + std::to_string(i + 1) + " marker-err 0x00000000 searchable-err 0x00000000 ", 0),
              0u);
    // A background requester is served by one client.
    EXPECT_NE(results[i].find(" max-clients 1 "), std::string::npos);
    EXPECT_GT(ot::accuracy(pages[i].inkText(), withoutBlanks(texts[i].substr(5))), 0.9) << texts[i];
  }
  EXPECT_EQ(r["controller ended"], "yes") << r.out;
  EXPECT_EQ(r["result"].rfind("ok pages=2/2 ", 0), 0u) << r.out;
}

TEST(OcrCtlProbe, AStartAskingForNoClientIsAnsweredWithClientsFailed) {
  const fs::path pdf = kr::test::freshDir("ocrctl") / "page.pdf";
  ASSERT_TRUE(ot::writePagePdf(ot::renderPage(ot::Script::English, {ot::paragraphs(ot::Script::English)[1]}), pdf));
  const krprobetest::ProbeRun r =
      krprobetest::probe({"ocrctl", "job", "--clients", "0", pdf.string()}, kEngineEnv, 120s);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r["clients-failed"], "-1") << r.out;
  EXPECT_TRUE(linesStartingWith(r.out, "page ").empty()) << r.out;
  EXPECT_EQ(r["controller ended"], "yes") << r.out;
  EXPECT_EQ(r["result"].rfind("clients-failed pages=0/1 ", 0), 0u) << r.out;
}

}  // namespace
