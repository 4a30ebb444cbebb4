// krprobe scanerr: device error codes and delivery results to scan error numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KrProbeTestSupport.h"

namespace {

krprobetest::ProbeRun scanerr(const std::vector<std::string>& args) {
  return krprobetest::probe(krprobetest::joined({"scanerr"}, args));
}

TEST(KrProbeScanErr, CodesAndDeliveryResultsGiveTheirNumbers) {
  // Some codes appear twice because an option changes the answer: 97 stays 97 alone but becomes 99
  // with --hw 40, and 0xd0040028 goes from 22 to 88 with --apptype 1. Values may be hexadecimal or
  // signed decimal.
  const struct {
    std::vector<std::string> args;
    int number;
  } rows[] = {
      {{"code", "0xd0040004"}, 1},
      {{"code", "97"}, 97},
      {{"code", "97", "--hw", "40"}, 99},
      {{"code", "0xd0040028"}, 22},
      {{"code", "0xd0040028", "--apptype", "1"}, 88},
      {{"code", "0x30004"}, 113},
      {{"code", "0x10004"}, 35},
      {{"delivery", "0x0000FC12"}, 4161},
      {{"delivery", "-1002"}, 4163},
      {{"delivery", "7"}, 0},
  };
  for (const auto& r : rows) {
    const krprobetest::ProbeRun p = scanerr(r.args);
    EXPECT_EQ(p.status, 0) << r.args[1] << ": " << p.err;
    EXPECT_EQ(p["number"], std::to_string(r.number)) << r.args[1];
  }
  // This value needs 33 bits; it must be refused as a usage error with nothing printed, not cut
  // down to 0xFFFFFFFF and looked up.
  const krprobetest::ProbeRun bad = scanerr({"code", "0x1FFFFFFFF"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
}

}  // namespace
