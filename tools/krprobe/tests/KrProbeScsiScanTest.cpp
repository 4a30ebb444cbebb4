// krprobe scsi scan against the simulated scanner streaming two text pages of
// the page maker: the faces arrive in the output folder byte for byte, one
// face or two, and a scanner condition in the middle of the page leaves no
// file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KRDevCtlPageMaker.h"
#include "KRUSBSimSupport.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;

fs::path probe() { return kr::test::binaryDir() / "bin" / "krprobe"; }

std::string bytesOf(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

struct Pages {
  fs::path dir, front, back;
  std::string frontBytes, backBytes;
};

// Two A6-sized text pages at 150 dpi, written as the scanner's faces.
Pages writePages() {
  Pages p;
  p.dir = kr::test::freshDir("scan-pages");
  p.frontBytes = bytesOf(kr::test::KRDocumentPageJpeg(620, 874, 150, 11));
  p.backBytes = bytesOf(kr::test::KRDocumentPageJpeg(620, 874, 150, 12));
  p.front = p.dir / "front-in.jpg";
  p.back = p.dir / "back-in.jpg";
  kr::test::writeFile(p.front, p.frontBytes);
  kr::test::writeFile(p.back, p.backBytes);
  return p;
}

// The simulator as a Dweft scanner streaming both faces in 16 KiB chunks,
// with two data-not-enough reports before each, plus `extra` script lines.
bool startScanner(kr::test::KRUSBSim& sim, const std::string& name, const std::string& location, const Pages& p,
                  const std::string& extra = "") {
  const fs::path script = p.dir / "scanner.script";
  kr::test::writeFile(script, "set stream on chunk=16K waits=2\n"
                              "set face front jpeg " + p.front.string() + "\n"
                              "set face back jpeg " + p.back.string() + "\n" + extra);
  return sim.start(name, {"--model", "dweftm", "--location", location, "--script", script.string()});
}

TEST(ScsiScanProbe, WritesTheFacesOfOnePage) {
  const Pages pages = writePages();
  ASSERT_GT(pages.frontBytes.size(), 3u * 16384) << "the page spans several chunks";
  struct Case {
    const char* name;
    bool duplex;
  };
  for (const Case& c : {Case{"one face", false}, Case{"both faces", true}}) {
    SCOPED_TRACE(c.name);
    kr::test::KRUSBSim sim;
    const std::string location = c.duplex ? "0x14710000" : "0x14720000";
    ASSERT_TRUE(startScanner(sim, c.duplex ? "scan-duplex" : "scan-front", location, pages));
    const fs::path out = kr::test::freshDir("scan-out") / "faces";
    std::vector<std::string> args = {"scsi", "scan"};
    if (c.duplex) args.push_back("--duplex");
    args.insert(args.end(), {out.string(), "--location", location});
    int status = -1;
    const std::string text = kr::test::runToEnd(probe(), args, &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("front: " + std::to_string(pages.frontBytes.size()) + " bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("result: rc=0x00000000"), std::string::npos) << text;
    EXPECT_EQ(kr::test::readFile(out / "front.jpg"), pages.frontBytes);
    if (c.duplex) {
      EXPECT_NE(text.find("back: " + std::to_string(pages.backBytes.size()) + " bytes"), std::string::npos) << text;
      EXPECT_EQ(kr::test::readFile(out / "back.jpg"), pages.backBytes);
    } else {
      EXPECT_FALSE(fs::exists(out / "back.jpg"));
    }
  }
}

TEST(ScsiScanProbe, AJamInThePageLeavesNoFile) {
  const Pages pages = writePages();
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(startScanner(sim, "scan-jam", "0x14730000", pages, "set streamfault back 2 jam\n"));
  const fs::path out = kr::test::freshDir("scan-out");
  int status = -1;
  const std::string text =
      kr::test::runToEnd(probe(), {"scsi", "scan", "--duplex", out.string(), "--location", "0x14730000"}, &status);
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find("image data: rc=0xd0040004"), std::string::npos) << text;
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(ScsiScanProbe, BadArgumentsAreAUsageError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scsi", "scan"}, {"scsi", "scan", "a", "b"}, {"scsi", "scan", "--location"},
        {"scsi", "scan", "out", "--resolution", "0"}, {"scsi", "scan", "out", "--colour"}}) {
    int status = -1;
    kr::test::runToEnd(probe(), args, &status);
    EXPECT_EQ(status, 2) << args.back();
  }
}

}  // namespace
