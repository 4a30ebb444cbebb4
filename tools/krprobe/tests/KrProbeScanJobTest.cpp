// krprobe scanjob run against a simulator it starts in the test's sandbox: a
// two-sheet duplex JPEG job is announced sheet by sheet, handed to the
// plug-in and finished; without the partner application and without a save
// folder the job is refused with error 4161 before any sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "KrProbeTestSupport.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& head) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(head, 0) == 0) out.push_back(l);
  return out;
}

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

}  // namespace
