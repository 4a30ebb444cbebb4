/*
 * Checks the device-layer error table against a hand-written list of codes, then checks single
 * constants and lookups that other code depends on. The first test walks the table by index and
 * again entry by entry, so a missing, extra, reordered or undescribed code fails it. The second
 * mixes compile-time checks of fixed values with run-time calls of the lookup and of the
 * page-result test.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "KRDevErrorCodes.h"

namespace {

// Compares the upper 16 bits with the known families: 0xD00400A4 masks to 0xD0040000 and passes,
// 0xD0050001 masks to 0xD0050000 and fails. 0xF0000001 has to match as a whole code.
bool inFamily(uint32_t c) {
  const uint32_t hi = c & 0xFFFF0000u;
  return (hi >= 0xD0000000u && hi <= 0xD0040000u) || hi == 0xE0010000u || hi == 0xE0020000u || c == 0xF0000001u;
}

// Every device-layer code, as the error-code list of the device layer gives them.
constexpr uint32_t kExpectedCodes[] = {
    0xD0000001u, 0xD0010001u, 0xD0010002u, 0xD0010003u, 0xD0010004u, 0xD0010005u,
    0xD0010006u, 0xD0010007u, 0xD0020001u, 0xD0020002u, 0xD0020003u, 0xD0020004u, 0xD0020005u,
    0xD0020006u, 0xD0020007u, 0xD0020008u, 0xD0020009u, 0xD0030001u, 0xD0030003u,
    0xD0030004u, 0xD0030005u, 0xD0040001u, 0xD0040002u, 0xD0040004u, 0xD0040005u,
    0xD0040006u, 0xD0040007u, 0xD0040008u, 0xD0040009u, 0xD004000Au, 0xD004000Bu,
    0xD004000Cu, 0xD004000Du, 0xD004000Eu, 0xD004000Fu, 0xD0040010u, 0xD0040011u,
    0xD0040012u, 0xD0040013u, 0xD0040014u, 0xD0040016u, 0xD0040017u, 0xD0040018u,
    0xD0040019u, 0xD004001Au, 0xD004001Bu, 0xD004001Cu, 0xD004001Du, 0xD004001Eu,
    0xD0040020u, 0xD0040021u, 0xD0040022u, 0xD0040023u, 0xD0040025u, 0xD0040026u,
    0xD0040027u, 0xD0040028u, 0xD0040029u, 0xD004002Au, 0xD004002Bu, 0xD0040030u,
    0xD0040031u, 0xD0040032u, 0xD0040034u, 0xD0040040u, 0xD0040041u, 0xD0040050u,
    0xD0040060u, 0xD0040070u, 0xD0040080u, 0xD0040090u, 0xD0040091u, 0xD00400A0u,
    0xD00400A1u, 0xD00400A2u, 0xD00400A3u, 0xD00400A4u, 0xE0010001u, 0xE0020001u,
    0xE0020002u, 0xF0000001u,
};

TEST(KRDevErrorCodes, TableIsAscendingUniqueAndInsideTheFamilies) {
  // Fatal on purpose: the loop below indexes both arrays with one counter, so their sizes have to
  // agree first.
  ASSERT_EQ(kKRDevErrorCount, std::size(kExpectedCodes));
  for (size_t i = 0; i < kKRDevErrorCount; ++i)
    EXPECT_EQ(kKRDevErrorTable[i].code, kExpectedCodes[i]) << std::hex << kExpectedCodes[i];
  std::set<uint32_t> seen;
  uint32_t previous = 0;
  for (const KRDevErrorInfo& e : kKRDevErrorTable) {
    EXPECT_TRUE(inFamily(e.code)) << std::hex << e.code;
    // Strictly greater, so a repeated code fails here too, and so does a first code of 0, since
    // previous starts at 0.
    EXPECT_GT(e.code, previous) << std::hex << e.code;
    EXPECT_TRUE(seen.insert(e.code).second);
    EXPECT_NE(std::string(e.meaning), "");
    EXPECT_NE(std::string(e.producer), "");
    previous = e.code;
  }
}

TEST(KRDevErrorCodes, ValuesTheBridgeAndTheScanThreadsRelyOn) {
  // A changed value stops the build here, before a test runs.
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
  // This value falls in a gap of the list, between 0xD0040002 and 0xD0040004, so the lookup has to
  // match exactly and not return a neighbour.
  EXPECT_EQ(KRDevErrorFind(0xD0040003u), nullptr);
  for (uint32_t c : {0u, 9u, 36u, 38u, 40u, 42u, 48u, 152u}) EXPECT_TRUE(KRIsPagePassThroughResult(c)) << c;
  // 37 lies between the accepted 36 and 38, and 153 follows the accepted 152, so a range check in
  // place of single values would fail.
  for (uint32_t c : {1u, 37u, 153u, kKRDevErrSaveFace}) EXPECT_FALSE(KRIsPagePassThroughResult(c)) << c;
}

}  // namespace
