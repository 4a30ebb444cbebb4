// krprobe ocrwin, run as a reviewer runs it: the estimate, the window of a
// job half done (with its picture), and the engine check over a data folder
// holding only the English pack.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

krprobetest::ProbeRun run(const std::vector<std::string>& args, const krprobetest::Env& env = {}) {
  return krprobetest::probe(krprobetest::joined({"ocrwin"}, args), env);
}

}  // namespace

TEST(KrProbeOcrWin, EstimateWindowAndEngineCheck) {
  // Three of ten pages done after 3000 ms is 1000 ms a page, so the seven left are put at 7
  // seconds.
  krprobetest::ProbeRun r = run({"remain", "3", "10", "3000", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["key"], "SearchablePDFDisplayBySec");
  EXPECT_EQ(r["args"], "10");
  EXPECT_EQ(r["seconds"], "7");
  EXPECT_NE(r["text"], krprobetest::kMissing);
  // Half the pages took 45000 ms, so the plain estimate is 5 x 9 = 45 seconds; that is above the
  // 40 given as the last one shown, and the run reports it as held.
  r = run({"remain", "5", "10", "45000", "1", "--last", "40"});
  EXPECT_EQ(r["held"], "1") << r.out;

  const fs::path shot = kr::test::freshDir("shot") / "ocr.png";
  r = run({"open", "10", "--finished", "3", "--time", "3000", "--procs", "1", "--shot", shot.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["opened"], "1");
  EXPECT_EQ(r["window type"], "9");
  // The page shown is the one being worked on, one past the three finished; the progress counts
  // the finished ones.
  EXPECT_EQ(r["page"], "4 of 10");
  EXPECT_EQ(r["progress"], "3 of 10");
  EXPECT_EQ(r["estimate"], "7");
  EXPECT_EQ(r["window type after"], "0");
  // file_size throws when the picture is missing, so an unwritten file fails the test as well as
  // an empty one.
  EXPECT_GT(fs::file_size(shot), 0u);
  r = run({"open", "0"});
  EXPECT_EQ(r["opened"], "0") << r.out << r.err;

  const fs::path data = kr::test::freshDir("tessdata");
  fs::create_symlink("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", data / "eng.traineddata");
  const krprobetest::Env engOnly{{"KR_TESSDATA", data.string()}};
  r = run({"engine", "1"}, engOnly);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r["loaded"], "1");
  // With only the English pack linked, the mask has bit 1 alone; language 1 then passes and
  // language 0 ends in 151.
  EXPECT_EQ(r["mask"], "0x2");
  EXPECT_EQ(r["result"], "0");
  r = run({"engine", "0"}, engOnly);
  EXPECT_EQ(r["language id"], "1");
  EXPECT_EQ(r["result"], "151");
  r = run({"engine", "1", "--unloaded"}, engOnly);
  EXPECT_EQ(r["mask"], "0x0");
  EXPECT_EQ(r["result"], "151");
}
