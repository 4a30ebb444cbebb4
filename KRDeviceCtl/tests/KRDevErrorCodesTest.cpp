#include <gtest/gtest.h>

#include <set>

#include "KRDevErrorCodes.h"

namespace {

bool inFamily(uint32_t c) {
  const uint32_t hi = c & 0xFFFF0000u;
  return (hi >= 0xD0000000u && hi <= 0xD0040000u) || hi == 0xE0010000u || hi == 0xE0020000u || c == 0xF0000001u;
}

TEST(KRDevErrorCodes, TableIsAscendingUniqueAndInsideTheFamilies) {
  EXPECT_EQ(kKRDevErrorCount, 80u);
  std::set<uint32_t> seen;
  uint32_t previous = 0;
  for (const KRDevErrorInfo& e : kKRDevErrorTable) {
    EXPECT_TRUE(inFamily(e.code)) << std::hex << e.code;
    EXPECT_GT(e.code, previous) << std::hex << e.code;
    EXPECT_TRUE(seen.insert(e.code).second);
    EXPECT_NE(std::string(e.meaning), "");
    EXPECT_NE(std::string(e.producer), "");
    previous = e.code;
  }
}

TEST(KRDevErrorCodes, ValuesTheBridgeAndTheScanThreadsRelyOn) {
  static_assert(kKRDevErrAlreadyOpened == 0xD0010002u);
  static_assert(kKRDevErrOpenArrivingDevice == 0xD00400A0u);
  static_assert(kKRDevErrUsedByOtherHost == 0xD00400A1u);
  static_assert(kKRDevErrUsedByOtherHostType16 == 0xD00400A3u);
  static_assert(kKRDevErrLockBusy == 0xE0020002u);
  ASSERT_NE(KRDevErrorFind(kKRDevErrDoubleFeedCheck), nullptr);
  EXPECT_STREQ(KRDevErrorFind(kKRDevErrWriteTempFile)->producer, "scan threads");
  // Codes of other sources are not device-layer codes.
  EXPECT_EQ(KRDevErrorFind(kKRUSBPipeStalled), nullptr);
  EXPECT_EQ(KRDevErrorFind(kKRTempFileDiskFull), nullptr);
  EXPECT_EQ(KRDevErrorFind(0xD0040003u), nullptr);
  for (uint32_t c : {0u, 9u, 36u, 38u, 40u, 42u, 48u, 152u}) EXPECT_TRUE(KRIsPagePassThroughResult(c)) << c;
  for (uint32_t c : {1u, 37u, 153u, kKRDevErrSaveFace}) EXPECT_FALSE(KRIsPagePassThroughResult(c)) << c;
}

}  // namespace
