// krprobe img read and split on fixtures made here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "ImgFixtures.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"

namespace {

using namespace kr::img::test;

struct ProbeResult {
  // Stays -1 when the shell could not be started or the command did not exit normally, so it never
  // equals an exit code the tests expect.
  int status = -1;
  std::string out;
};

ProbeResult probe(const std::string& args) {
  // The shell splits args, so paths in it must already be quoted with q(); 2>&1 puts error
  // messages into out as well, where the exact comparisons see them.
  const std::string cmd = std::string("'") + KR_PROBE_BIN + "' img " + args + " 2>&1";
  ProbeResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  // pclose gives a wait status, not the exit code: exit code 1 has to be unpacked before it can be
  // compared.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(ImgProbe, ReadPrintsTheDescriptionFields) {
  const auto dir = kr::test::freshDir("probe");
  std::vector<uint8_t> j = pageJpeg(640, 480);
  kr::img::setJfifDensity(j, 300, 300);
  kr::test::writeFile(dir / "page.jpg", std::string(j.begin(), j.end()));
  const ProbeResult r = probe("read " + q(dir / "page.jpg"));
  ASSERT_EQ(r.status, 0) << r.out;
  // 24-bit rows of 640 * 3 = 1920 bytes, times 480 rows, give 921600.
  EXPECT_EQ(r.out, "width 640\nheight 480\ndepth 24\nresolution 300 300\nimage type 0\ndata size 921600\n");

  kr::test::writeFile(dir / "cut.jpg", std::string(j.begin(), j.begin() + 300));
  const ProbeResult bad = probe("read " + q(dir / "cut.jpg"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "result -8969\n");
  // A missing path gives 2, distinct from the 1 of a file that fails to decode.
  EXPECT_EQ(probe("read").status, 2);
}

TEST(ImgProbe, SplitWritesBothFaces) {
  const auto dir = kr::test::freshDir("probe");
  const std::vector<uint8_t> both = twoFaceJpeg(512, 256);
  kr::test::writeFile(dir / "both.jpg", std::string(both.begin(), both.end()));
  const ProbeResult r = probe("split " + q(dir / "both.jpg") + " " + q(dir / "f.jpg") + " " + q(dir / "b.jpg"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("face width 512\nface height 256\n"), std::string::npos) << r.out;
  for (const char* face : {"f.jpg", "b.jpg"}) {
    const ProbeResult f = probe("read " + q(dir / face));
    ASSERT_EQ(f.status, 0) << f.out;
    // 21 characters are exactly the first two lines, 10 + 11 with their newlines; the later fields
    // are not compared.
    EXPECT_EQ(f.out.substr(0, 21), "width 512\nheight 256\n") << face;
  }
}

}  // namespace
