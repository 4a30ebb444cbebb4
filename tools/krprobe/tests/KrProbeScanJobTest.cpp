// krprobe scanjob run against a simulator it starts in the test's sandbox: a
// two-sheet duplex JPEG job is announced sheet by sheet, handed to the
// plug-in and finished; without the partner application and without a save
// folder the job is refused with error 4161 before any sheet; a searchable
// job goes through the real OCR controller and client, and a stop keeps the
// pages read; without the partner application the pages reach a save folder
// whose names are taken, and a save folder that refuses them ends the job
// with the save error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KrProbeTestSupport.h"
#include "KrTestProcess.h"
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

// The OCR window's stop once two pages came back: the job still finishes,
// with no OCR error shown; the delivered (and saved) file holds all four
// pages, the two read before the stop with their words.
TEST(ScanJobProbe, AStopDuringOCRKeepsThePagesReadSoFarWithTheirWordsAndEveryPage) {
  const fs::path save = kr::test::freshDir("scanjob-stop");
  const krprobetest::ProbeRun r =
      krprobetest::probe({"scanjob", "run", "--searchable", "--simplex", "--sheets", "4", "--stop-after-ocr-page", "2",
                          "--save-folder", save.string(), "--idle", "120"},
                         {}, 300s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(hasLine(r.out, "ocr stop")) << r.out;
  EXPECT_LT(linesStartingWith(r.out, "ocr page ").size(), 4u) << r.out;
  EXPECT_TRUE(linesStartingWith(r.out, "alert ").empty()) << r.out;
  EXPECT_EQ(r["result"].rfind("finished ", 0), 0u) << r.out;

  std::vector<fs::path> saved;
  for (const auto& e : fs::directory_iterator(save)) saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 1u) << r.out;
  int status = -1;
  const std::string info = kr::test::runToEnd("/usr/bin/pdfinfo", {saved[0].string()}, &status);
  EXPECT_NE(info.find("\nPages:           4\n"), std::string::npos) << info;
  for (const char* page : {"1", "2"}) {
    const std::string text =
        kr::test::runToEnd("/usr/bin/pdftotext", {"-f", page, "-l", page, saved[0].string(), "-"}, &status);
    EXPECT_NE(text.find("Report 1"), std::string::npos) << "page " << page << ": " << text;
  }
}

// The time stamp names the job's files may take (local time, as the scan
// controller names them): every second from `from` on for `seconds` seconds.
std::vector<std::string> stampsFrom(time_t from, int seconds) {
  std::vector<std::string> out;
  for (int i = 0; i < seconds; ++i) {
    const time_t t = from + i;
    struct tm local {};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    out.push_back(stamp);
  }
  return out;
}

// Without the partner application the copy into the save folder is all that
// lasts of a page. Another user has planted empty files, links to a file of
// theirs and links to nothing under the names of the next minutes: every page
// still reaches the save folder, under a free name, and nothing planted is
// followed or changed.
TEST(ScanJobProbe, PagesReachASaveFolderWhoseNamesAreTakenUnderFreeNames) {
  const fs::path dir = kr::test::freshDir("scanjob-planted");
  const fs::path save = dir / "save", theirs = dir / "theirs.jpg";
  fs::create_directories(save);
  kr::test::writeFile(theirs, "another user's file");
  std::map<std::string, std::string> planted;  // name -> "" (empty file) or the link's target
  int n = 0;
  for (const std::string& stamp : stampsFrom(std::time(nullptr) - 2, 300))
    for (const char* serial : {"", "000", "001", "002"}) {
      const std::string name = stamp + serial + ".jpg";
      switch (n++ % 3) {
        case 0:
          kr::test::writeFile(save / name, "");
          planted[name] = "";
          break;
        case 1:
          fs::create_symlink(theirs, save / name);
          planted[name] = theirs.string();
          break;
        default:
          fs::create_symlink(dir / "nowhere.jpg", save / name);
          planted[name] = (dir / "nowhere.jpg").string();
          break;
      }
    }

  const krprobetest::ProbeRun r = krprobetest::probe(
      {"scanjob", "run", "--sheets", "2", "--no-partner", "--save-folder", save.string(), "--idle", "60"}, {}, 150s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["result"].rfind("finished announcements=2 ", 0), 0u) << r.out;

  std::vector<std::string> pages;
  for (const auto& e : fs::directory_iterator(save)) {
    const std::string name = e.path().filename().string();
    const auto p = planted.find(name);
    if (p == planted.end()) {
      pages.push_back(name);
      const std::string bytes = kr::test::readFile(e.path());
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << name << " is not a page";
      continue;
    }
    if (p->second.empty()) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(e.path()))) << name;
      EXPECT_EQ(fs::file_size(e.path()), 0u) << name;
    } else {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(e.path()))) << name;
      EXPECT_EQ(fs::read_symlink(e.path()).string(), p->second) << name;
    }
  }
  EXPECT_EQ(pages.size(), 4u) << "both faces of both sheets";
  EXPECT_EQ(kr::test::readFile(theirs), "another user's file");
  EXPECT_FALSE(fs::exists(dir / "nowhere.jpg"));
}

// The save folder stops taking files once the job has started (its path now
// names a plain file, so that every new name below it is refused): without
// the partner application the pages have nowhere else to go, so the job keeps
// them in the temporary folder and ends with the save error instead of
// "finished". The probe then removes the job's temporary folders, as the
// manager's job end does: nothing is left to fill a small disk.
TEST(ScanJobProbe, ASaveFolderThatRefusesThePagesEndsWithTheSaveErrorAndTheProbeLeavesNoTemporaryFile) {
  const fs::path dir = kr::test::freshDir("scanjob-refused");
  const fs::path save = dir / "save";
  fs::create_directories(save);
  kr::test::KrTestProcess probe;
  ASSERT_TRUE(probe.start(KR_PROBE_BIN, {"scanjob", "run", "--sheets", "2", "--simplex", "--no-partner", "--save-folder",
                                         save.string(), "--rate", "150000", "--idle", "60"}));
  // The job start's check of the folder has passed once the start returns.
  ASSERT_TRUE(kr::test::waitUntil([&] { return probe.stdoutText().find("doScan -> 0x0") != std::string::npos; }, 120s))
      << probe.stdoutText() << probe.stderrText();
  fs::rename(save, dir / "save-gone");
  kr::test::writeFile(save, "not a folder any more");
  const std::optional<int> status = probe.wait(240s);
  const std::string out = probe.stdoutText(), err = probe.stderrText();
  ASSERT_TRUE(status.has_value()) << out << err;
  EXPECT_EQ(*status, 1) << out << err;

  krprobetest::ProbeRun r;
  r.out = out;
  EXPECT_EQ(r["result"].rfind("error ", 0), 0u) << out;
  EXPECT_TRUE(hasLine(out, "hub doWithError 22 0x0")) << out;
  EXPECT_TRUE(linesStartingWith(out, "plug-in ScanEnd").empty()) << out;
  // Both pages were still in the temporary folder when the job ended.
  std::vector<std::string> kept;
  std::string temporaryFolder;
  for (const std::string& line : linesStartingWith(out, "file ")) {
    const size_t at = line.find("/KorrivanMavl/Mavlorin/");
    if (at == std::string::npos) continue;
    kept.push_back(line);
    temporaryFolder = line.substr(5, at + std::string("/KorrivanMavl").size() - 5);
  }
  EXPECT_EQ(kept.size(), 2u) << out;
  ASSERT_FALSE(temporaryFolder.empty()) << out;
  std::string left;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(temporaryFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory(ec)) left += it->path().string() + "\n";
  EXPECT_EQ(left, "") << "left in the temporary folder";
  EXPECT_TRUE(fs::is_empty(dir / "save-gone")) << "nothing reached the folder";
}

}  // namespace
