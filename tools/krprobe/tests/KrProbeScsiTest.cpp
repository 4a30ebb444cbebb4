// krprobe scsi against the simulated scanner: the frames it prints are the
// ones the scanner received, and a CHECK CONDITION is mapped through the
// sense data the scanner gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KRUSBSimSupport.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

std::filesystem::path probe() { return kr::test::binaryDir() / "bin" / "krprobe"; }

// The hex payloads of the probe's "out" lines, in order.
std::vector<std::string> probeOut(const std::string& out) {
  std::vector<std::string> frames;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("out len=", 0) == 0) frames.push_back(line.substr(line.find(' ', 4) + 1));
  return frames;
}

// The payloads of the bulk-OUT frames the simulator received, in order.
std::vector<std::string> simOut(const kr::test::KRUSBSim& sim) {
  std::vector<std::string> frames;
  for (const std::string& line : sim.frameLog()) {
    if (line.rfind("rx ", 0) != 0 || line.find(" BULK_OUT ") == std::string::npos) continue;
    const size_t at = line.find(" data=");
    if (at == std::string::npos) continue;
    frames.push_back(line.substr(at + 6, line.find(' ', at + 6) - at - 6));
  }
  return frames;
}

TEST(ScsiProbe, TestUnitReadyFramesStatusAndResult) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("scsiprobe-tur", {"--product", "0x1502"}));
  int status = -1;
  const std::string out = kr::test::runToEnd(probe(), {"scsi", "tur"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("out len=31 43" + std::string(60, '0') + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("in  len=13 53" + std::string(24, '0') + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result: rc=0x00000000 status=0x00"), std::string::npos) << out;
  EXPECT_NE(out.find("mapped: 0x00000000"), std::string::npos) << out;
  EXPECT_EQ(probeOut(out), simOut(sim));
}

TEST(ScsiProbe, CheckConditionIsMappedThroughTheSense) {
  kr::test::KRUSBSim sim;
  // The lamp answers CHECK CONDITION; the sense says no paper (key 3, ASCQ 0x03).
  ASSERT_TRUE(sim.start("scsiprobe-cc", {"--product", "0x1502", "--answer", "0xf1 status=0x02", "--answer",
                                         "0x03 in=hex:700003000000000a00000000000300000000"}));
  int status = -1;
  const std::string out = kr::test::runToEnd(probe(), {"scsi", "lamp"}, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("out len=31 43" + std::string(36, '0') + "f105"), std::string::npos) << out;
  EXPECT_NE(out.find("result: rc=0xd0020005 status=0x02"), std::string::npos) << out;
  // The mapping asked for the sense: REQUEST SENSE went out after "mapping".
  const size_t mapping = out.find("mapping");
  ASSERT_NE(mapping, std::string::npos) << out;
  EXPECT_NE(out.find("out len=31 43" + std::string(36, '0') + "030000001200", mapping), std::string::npos) << out;
  EXPECT_NE(out.find("mapped: 0xd0040006"), std::string::npos) << out;
  EXPECT_EQ(probeOut(out), simOut(sim));
}

TEST(ScsiProbe, UnknownCommandIsAUsageError) {
  int status = -1;
  kr::test::runToEnd(probe(), {"scsi", "nosuch"}, &status);
  EXPECT_EQ(status, 2);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scsi", "window", "1"}, {"scsi", "window", "1", "300", "--model", "gorsk"},
        {"scsi", "window", "1", "300", "--face", "4"}, {"scsi", "tur", "--model", "rell"}}) {
    kr::test::runToEnd(probe(), args, &status);
    EXPECT_EQ(status, 2) << args.back();
  }
}

// The SET WINDOW data of one front face at 300 x 300 dpi (hex): the header,
// then the descriptor with the window's width and length (1/1200 inch,
// bytes 14-21) repeated as the paper's (bytes 54-61).
std::string setWindowData(const std::string& width, const std::string& length) {
  const std::string zeros = "000000000000";  // 6 bytes
  return "0000000000000040"                                     // header: one 64-byte descriptor
         "0000" "012c012c" + std::string(16, '0') + width + length +  // id, resolutions, origin, size
         "000000" "05" "08" "0000" "00" "0000" "81" "05" +      // composition, depth, compression
         zeros + "c1800105" "0000" "00" + zeros +               // vendor bytes 40-52
         "c0" + width + length + "0000";
}

TEST(ScsiProbe, WindowFramesReachTheScanner) {
  struct Case {
    std::vector<std::string> args;
    std::string width, length, window;
  };
  const Case cases[] = {
      {{"1", "300"}, "00002980", "000036d0", "width=10624 length=14032 paperWidth=10624 paperLength=14032 fixed=1"},
      // The Rell controller has a window for the second automatic size: 10448 wide, 41424 long.
      {{"32771", "300", "--model", "rell"}, "000028d0", "0000a1d0",
       "width=10448 length=41424 paperWidth=10448 paperLength=41424 fixed=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    kr::test::KRUSBSim sim;
    ASSERT_TRUE(sim.start("scsiprobe-window", {"--product", "0x1502"}));
    int status = -1;
    std::vector<std::string> args = {"scsi", "window"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string out = kr::test::runToEnd(probe(), args, &status);
    EXPECT_EQ(status, 0) << out;
    const std::vector<std::string> frames = probeOut(out);
    ASSERT_EQ(frames.size(), 2u) << out;
    EXPECT_EQ(frames[0], "43" + std::string(36, '0') + "24000000000000004800" + std::string(4, '0'));
    EXPECT_EQ(frames[1], setWindowData(c.width, c.length));
    EXPECT_NE(out.find("window: xres=300 yres=300 " + c.window), std::string::npos) << out;
    EXPECT_NE(out.find("result: rc=0x00000000 status=0x00"), std::string::npos) << out;
    EXPECT_EQ(frames, simOut(sim));
  }
}

TEST(ScsiProbe, RefusedWindowSendsNothing) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("scsiprobe-nowindow", {"--product", "0x1502"}));
  int status = -1;
  const std::string out = kr::test::runToEnd(probe(), {"scsi", "window", "32771", "300", "--face", "3"}, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("window: none"), std::string::npos) << out;
  EXPECT_NE(out.find("result: rc=0xd0040009"), std::string::npos) << out;
  EXPECT_TRUE(probeOut(out).empty()) << out;
  EXPECT_TRUE(simOut(sim).empty());
}

}  // namespace
