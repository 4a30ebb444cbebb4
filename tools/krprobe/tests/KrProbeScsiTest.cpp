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
}

}  // namespace
