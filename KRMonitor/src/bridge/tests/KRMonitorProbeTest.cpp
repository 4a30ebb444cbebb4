/*
 * Runs the probe program as a child process and compares its printed text with what the senders,
 * the queue and the tables should produce.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "KrTestProcess.h"

namespace {

// Runs the probe to its end, returns its output and stores its exit status in status.
std::string runProbe(const std::vector<std::string>& args, int* status) {
  return kr::test::runToEnd(KR_PROBE_BIN, args, status);
}

TEST(KRMonitorProbe, PostsFromAWorkerAndShowsCoalescedDeliveriesOnTheMainThread) {
  int status = 0;
  // Four posts give three deliveries: the two 'udss' fold into one, the two 'rspw' do not.
  const std::string out = runProbe({"monitor", "post", "--info", "FinishedPage=1", "udss", "udss", "rspw", "rspw"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("post 'udss' plain -> 0"), std::string::npos) << out;
  // Searched for as one string, so the order of the lines is checked too, and that nothing stands
  // between them.
  EXPECT_NE(out.find("delivered 'udss' \"UpdateScanStatus\" userInfo none on main\n"
                     "delivered 'rspw' \"RefreshSearchablePDFWindow\" userInfo {FinishedPage=1} on main\n"
                     "delivered 'rspw' \"RefreshSearchablePDFWindow\" userInfo {FinishedPage=1} on main\n"
                     "deliveries 3\n"),
            std::string::npos)
      << out;
}

TEST(KRMonitorProbe, TableAndErrorCodes) {
  int status = 0;
  const std::string table = runProbe({"monitor", "table"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(table.find("'sclk' 0x73636C6B info           ScanClick"), std::string::npos) << table;
  EXPECT_NE(table.find("error 0xD00400A3 DeviceIsUsed"), std::string::npos) << table;
  // The code is printed as a signed number: 0xD0010002 is 3489726466, and less 4294967296 that is
  // -805240830.
  const std::string err = runProbe({"monitor", "error", "0xD0010002"}, &status);
  EXPECT_NE(err.find("delivered error \"MultiDeviceConnect\" userInfo {Error Code Keystring=-805240830} on main"),
            std::string::npos)
      << err;
  // 'sclk' needs user information, so the plain sender refuses it and nothing is delivered.
  const std::string refused = runProbe({"monitor", "post", "--sender", "plain", "sclk"}, &status);
  EXPECT_NE(refused.find("post 'sclk' plain -> -50\ndeliveries 0"), std::string::npos) << refused;
}

}  // namespace
