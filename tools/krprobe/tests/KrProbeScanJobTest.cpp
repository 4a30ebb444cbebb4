// krprobe scanjob run against a simulator it starts in the test's sandbox: a
// two-sheet duplex JPEG job is announced sheet by sheet, handed to the
// plug-in and finished; without the partner application and without a save
// folder the job is refused with error 4161 before any sheet; a searchable
// job goes through the real OCR controller and client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

using krprobetest::linesStartingWith;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

TEST(ScanJobProbe, ADuplexJpegJobIsAnnouncedPerSheetHandedToThePlugInAndFinished) {
  const krprobetest::ProbeRun r = krprobetest::probe({"scanjob", "run", "--sheets", "2", "--idle", "60"}, {}, 150s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["result"].rfind("finished announcements=2 ", 0), 0u) << r.out;

  const std::vector<std::string> announced = linesStartingWith(r.out, "announce ");
  ASSERT_EQ(announced.size(), 2u) << r.out;
  for (size_t i = 0; i < announced.size(); ++i) {
    const std::string& a = announced[i];
    EXPECT_EQ(a.rfind("announce index=" + std::to_string(i + 1) + " type=0 path=", 0), 0u) << a;
    EXPECT_NE(a.find(".jpg back="), std::string::npos) << "front and back files: " << a;
  }
  EXPECT_EQ(linesStartingWith(r.out, "plug-in SendFileToMavlorin 2 -> 0").size(), 2u) << r.out;
  for (const char* line : {"plug-in ScanStart", "plug-in checkMavlorinApplication -> 1", "code scfn",
                           "plug-in ScanEnd 0 -> 0"})
    EXPECT_TRUE(hasLine(r.out, line)) << line << "\n" << r.out;
}

TEST(ScanJobProbe, WithoutThePartnerApplicationAndSaveFolderTheJobIsRefusedWith4161) {
  const krprobetest::ProbeRun r =
      krprobetest::probe({"scanjob", "run", "--sheets", "2", "--no-partner", "--idle", "30"}, {}, 120s);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r["result"].rfind("not started announcements=0 ", 0), 0u) << r.out;
  EXPECT_EQ(linesStartingWith(r.out, "hub openErrorWindow 4161 ").size(), 1u) << r.out;
  EXPECT_TRUE(linesStartingWith(r.out, "announce ").empty()) << r.out;
}

// A searchable job: the OCR controller of the staged bundle and its client
// (krprobe is a background requester) read the three pages; one searchable
// file is announced, handed over and saved, its pages carrying their text.
TEST(ScanJobProbe, ASearchableJobAnnouncesOneSearchablePDFWithItsPagesText) {
  const fs::path save = kr::test::freshDir("scanjob-save");
  const krprobetest::ProbeRun r = krprobetest::probe(
      {"scanjob", "run", "--searchable", "--simplex", "--sheets", "3", "--save-folder", save.string(), "--idle", "120"},
      {}, 300s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["result"].rfind("finished announcements=1 ", 0), 0u) << r.out;
  std::vector<int> pages;
  for (const std::string& l : linesStartingWith(r.out, "ocr page ")) pages.push_back(std::atoi(l.c_str() + 9));
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3})) << r.out;
  const std::vector<std::string> announced = linesStartingWith(r.out, "announce ");
  ASSERT_EQ(announced.size(), 1u) << r.out;
  EXPECT_NE(announced[0].find("/Mavlorin/"), std::string::npos) << announced[0];
  EXPECT_EQ(announced[0].substr(announced[0].size() - 4), ".pdf") << announced[0];
  EXPECT_TRUE(linesStartingWith(r.out, "alert ").empty()) << r.out;

  // The save folder's copy: three pages, each with the rendered page's heading.
  std::vector<fs::path> saved;
  for (const auto& e : fs::directory_iterator(save)) saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 1u);
  int status = -1;
  const std::string info = kr::test::runToEnd("/usr/bin/pdfinfo", {saved[0].string()}, &status);
  EXPECT_NE(info.find("\nPages:           3\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Korrivan Manager"), std::string::npos) << info;
  for (const char* page : {"1", "2", "3"}) {
    const std::string text =
        kr::test::runToEnd("/usr/bin/pdftotext", {"-f", page, "-l", page, saved[0].string(), "-"}, &status);
    EXPECT_NE(text.find("Report 1"), std::string::npos) << "page " << page << ": " << text;
  }
}

// The OCR window's stop after the first page: the job still finishes, with
// no OCR error shown and the rest of the pages not read.
TEST(ScanJobProbe, AStopDuringOCREndsTheJobWithoutAnOCRError) {
  const krprobetest::ProbeRun r = krprobetest::probe({"scanjob", "run", "--searchable", "--simplex", "--sheets", "4",
                                                      "--stop-after-ocr-page", "1", "--idle", "120"},
                                                     {}, 300s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(hasLine(r.out, "ocr stop")) << r.out;
  EXPECT_LT(linesStartingWith(r.out, "ocr page ").size(), 4u) << r.out;
  EXPECT_TRUE(linesStartingWith(r.out, "alert ").empty()) << r.out;
  EXPECT_EQ(r["result"].rfind("finished ", 0), 0u) << r.out;
}

}  // namespace
