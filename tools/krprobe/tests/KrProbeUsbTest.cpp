// A failing krprobe usb call: its error line goes into the root's trace ring
// (one left behind, or one made for the call), never a complaint on stdout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRLog.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

constexpr const char* kComplaint = "dbg_buf.buf_ptr is null";

TEST(KrProbeUsb, AFailingCallTracesIntoTheRootsRingAndPrintsNoComplaint) {
  const std::string root = kr::test::freshDir("root").string();
  setenv("KR_ROOT", root.c_str(), 1);
  // No scanner and no simulated one: the open fails. A product nobody makes
  // keeps a scanner on the machine out of it.
  const std::vector<std::string> args = {"usb", "open", "--product", "0xFFFE"};
  krprobetest::ProbeRun r = krprobetest::probe(args, root);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.rfind("open: rc=0x", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find(kComplaint), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(kr::log::ringFilePath()));  // the ring made for the call went with it

  // A ring left behind by a manager that ended: the probe writes its error line into it.
  InitLog();
  kr::log::detachRing();
  r = krprobetest::probe(args, root);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.find(kComplaint), std::string::npos) << r.out;
  std::vector<uint8_t> image;
  ASSERT_EQ(kr::log::snapshotRingFile(image), 0);
  std::string lines;
  kr::log::forEachRecord(image.data(), [&](const uint8_t* r, uint16_t, uint16_t) {
    const std::vector<uint8_t> rec = kr::log::copyRecord(image.data(), r);
    lines.append(rec.begin() + 24, rec.end());
  });
  EXPECT_NE(lines.find("\"OpenDevice\""), std::string::npos) << lines;
}

}  // namespace
