// krprobe scanjob run of duplex sheets whose two faces differ in length: the
// job scans every sheet and each face reaches the save folder at its sheet's
// full length, whether the back is half as long as the front or longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KRDevCtlPageMaker.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using krprobetest::linesStartingWith;

constexpr uint32_t kDpi = 300;
constexpr double kPlateMm = 8;  // the dark plate around the sheet, 4 mm on each side

// A face of a sheet `lengthMm` long (A4's width) on the dark plate, as the scanner delivers it.
fs::path writeFace(const fs::path& dir, const std::string& name, double lengthMm, uint32_t seed) {
  const auto px = [](double mm) { return static_cast<uint32_t>(mm * kDpi / 25.4); };
  const std::vector<uint8_t> jpeg = kr::test::KRDocumentPageJpeg(px(210 + kPlateMm), px(lengthMm + kPlateMm), kDpi, seed);
  const fs::path file = dir / name;
  kr::test::writeFile(file, std::string(jpeg.begin(), jpeg.end()));
  return file;
}

// The length in millimetres of a JPEG file, as krprobe img read reports its height and resolution.
double lengthMm(const fs::path& jpeg) {
  const krprobetest::ProbeRun r = krprobetest::probe({"img", "read", jpeg.string()});
  const std::vector<double> height = r.numbers("height"), resolution = r.numbers("resolution");
  if (r.status != 0 || height.size() != 1 || resolution.size() != 2 || resolution[1] <= 0) {
    ADD_FAILURE() << jpeg << ": " << r.out << r.err;
    return 0;
  }
  return height[0] * 25.4 / resolution[1];
}

TEST(ScanJobDuplexProbe, SheetsWhoseBacksDifferInLengthScanWholeWithEveryFaceAtItsLength) {
  struct Case {
    const char* what;
    double frontMm, backMm;
  } cases[] = {{"backs half as long as the fronts", 297, 148.5}, {"backs longer than the fronts", 148.5, 297}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = kr::test::freshDir("duplex-lengths");
    const fs::path save = dir / "save";
    fs::create_directories(save);
    const fs::path front = writeFace(dir, "front.jpg", c.frontMm, 1), back = writeFace(dir, "back.jpg", c.backMm, 2);
    const krprobetest::ProbeRun r =
        krprobetest::probe({"scanjob", "run", "--sheets", "2", "--front", front.string(), "--back", back.string(),
                            "--save-folder", save.string(), "--idle", "60"},
                           {}, 150s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (r.status != 0) continue;
    EXPECT_EQ(r["result"].rfind("finished announcements=2 ", 0), 0u) << r.out;
    EXPECT_TRUE(linesStartingWith(r.out, "alert ").empty()) << r.out;

    // Each sheet's two faces in the save folder, each as long as its sheet
    // (the crop may take a little of the edge; cutting a face short takes more).
    std::vector<double> lengths;
    for (const auto& e : fs::directory_iterator(save)) lengths.push_back(lengthMm(e.path()));
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths.size(), 4u) << r.out;
    const double shorter = std::min(c.frontMm, c.backMm), longer = std::max(c.frontMm, c.backMm);
    for (size_t i = 0; i < lengths.size(); ++i) {
      const double sheet = i < 2 ? shorter : longer;
      EXPECT_GT(lengths[i], sheet - 4) << "face " << i << " of the sorted lengths\n" << r.out;
      EXPECT_LT(lengths[i], sheet + kPlateMm + 4) << "face " << i << " of the sorted lengths\n" << r.out;
    }
  }
}

}  // namespace
