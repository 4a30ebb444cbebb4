// A failing krprobe usb call: its error line goes into the root's trace ring
// (one left behind, or one made for the call), never a complaint on stdout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRLog.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

constexpr const char* kComplaint = "dbg_buf.buf_ptr is null";

TEST(KrProbeUsb, AFailingCallTracesIntoTheRootsRingAndPrintsNoComplaint) {
  const std::string root = kr::test::freshDir("root").string();
  setenv("KR_ROOT", root.c_str(), 1);
  // No scanner and no simulated one: the open fails. A product nobody makes
  // keeps a scanner on the machine out of it.
  const std::vector<std::string> args = {"usb", "open", "--product", "0xFFFE"};
  int status = 0;
  std::string out = kr::test::runToEnd(KR_PROBE_BIN, args, &status, {{"KR_ROOT", root}});
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out.rfind("open: rc=0x", 0), 0u) << out;
  EXPECT_EQ(out.find(kComplaint), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(kr::log::ringFilePath()));  // the ring made for the call went with it

  // A ring left behind by a manager that ended: the probe writes its error line into it.
  InitLog();
  kr::log::detachRing();
  out = kr::test::runToEnd(KR_PROBE_BIN, args, &status, {{"KR_ROOT", root}});
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out.find(kComplaint), std::string::npos) << out;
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
