// krprobe trace record, writelog and console against the logging core's own
// output for the same input under the same fixed clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KRLog.h"
#include "KrBundleCore.h"
#include "KrByteOrder.h"
#include "KrClock.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

using krprobetest::atTime;
using krprobetest::kAt;
using krprobetest::ProbeRun;

// Compares what krprobe trace writes or prints with what the logging core produces in this process
// for the same values. The fixture gives both sides one root and one fixed time, the library
// through a fake clock and the probe through --at. Where this process has the ring open, the
// probe's record lands in that same ring, so it can be checked from its printed bytes and from the
// ring's memory. The library's record must be copied before the probe runs, because the probe then
// adds a newer one.
ProbeRun probe(const std::vector<std::string>& args, const std::string& root) {
  return krprobetest::probe(args, root, {{"KR_MANAGER_APP", kr::test::managerApp().string()}});
}

// The bytes of the "bytes <hex>" line of a record or writelog run.
std::vector<uint8_t> printedRecord(const ProbeRun& r) { return krprobetest::fromHex(r["bytes"]); }

// Does no bounds check: the vector needs at least at + 4 bytes.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return kr::getLE32(b.data() + at); }

// The newest record of the ring this process has open.
std::vector<uint8_t> newestRecord() {
  const uint8_t* base = kr::log::ringBuffer();
  // The little-endian word at offset 4 of the ring holds the distance from its start to the newest
  // record. The ring must be open, or there is no base to read from.
  const uint32_t w = kr::getLE32(base + 4);
  return kr::log::copyRecord(base, base + w);
}

class KrProbeTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = kr::test::freshDir("root").string();
    // The root and the bundle path are set before a test opens the log, and the clock is in place
    // before the first record is written.
    setenv("KR_ROOT", root_.c_str(), 1);
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    kr::clock::install(&clock_);
  }
  void TearDown() override {
    // Tests that never open the ring, such as the console one, have nothing to terminate.
    if (kr::log::ringBuffer()) TerminateLog();
    // The clock is a member of the fixture, so it is uninstalled here, before the fixture is
    // destroyed.
    kr::clock::install(nullptr);
  }
  std::string root_;
  kr::clock::KrFakeClock clock_{atTime(), 0};
};

TEST_F(KrProbeTrace, RecordsAreTheLibrarysBytesAndGoIntoTheLiveRingOfTheRoot) {
  InitLog();  // this process has the root's ring open, as a running manager would
  ASSERT_NE(kr::log::ringBuffer(), nullptr);
  struct Case {
    std::vector<std::string> args;
    std::function<void()> write;
  };
  // Static, so the lambdas below can use the arrays without capturing them and the pointers stay
  // valid when they are called later.
  static const uint8_t three[] = {0x0a, 0x0b, 0x0c};
  static const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Each row pairs the probe's words with the library call they must equal. Hex data may mix cases
  // (0a0b0C), numbers may be decimal or 0x, and 0x80000001 as an error is the 32-bit pattern of
  // -2147483647. Empty arguments stand for no data or no text.
  const Case cases[] = {
      {{"record", "0x0201", "0a0b0C", "hi"}, [] { WriteTraceLog(0x0201, 3, three, "hi"); }},
      {{"record", "7", ""}, [] { WriteTraceLog(7, 0, nullptr, nullptr); }},
      {{"record", "65535", "0102030405060708", ""}, [] { WriteTraceLog(0xFFFF, 8, eight, ""); }},
      {{"record", "0x0601", "", "12345678"}, [] { WriteTraceLog(0x0601, 0, nullptr, "12345678"); }},
      {{"writelog", "3", "KRDevCtl::DoScan", "2", "-50", "Not ready"},
       [] { WriteLog(3, "KRDevCtl::DoScan", 2, -50, "Not ready"); }},
      {{"writelog", "0", "f", "0", "0x80000001", "m"}, [] { WriteLog(0, "f", 0, static_cast<int32_t>(0x80000001u), "m"); }},
      {{"writelog", "1", "open", "1", "2", "no file"}, [] { WriteLog(1, "open", 1, 2, "no file"); }},
      {{"writelog", "65535", "", "3", "0x1234", ""}, [] { WriteLog(0xFFFF, "", 3, 0x1234, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    c.write();
    const std::vector<uint8_t> lib = newestRecord();
    std::vector<std::string> args = {"trace"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--at", kAt});
    const ProbeRun r = probe(args, root_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("result 0\n", 0), 0u) << r.out;
    const std::vector<uint8_t> got = printedRecord(r);
    // Must hold before the copy below, which reads and overwrites bytes 8 to 15 in both vectors.
    ASSERT_EQ(got.size(), lib.size()) << r.out;
    // Only the writer's process and thread (bytes 8 to 15) are the probe's own.
    std::vector<uint8_t> expect = lib;
    // Takes the probe's own process and thread over into the expected record, so that the
    // remaining bytes, time included, are compared exactly.
    std::copy(got.begin() + 8, got.begin() + 16, expect.begin() + 8);
    EXPECT_EQ(got, expect);
    // Bytes 8 to 11 hold the process id. A value other than this process's shows that the record
    // came from the child and is not the library's own read back.
    EXPECT_NE(le32(got, 8), static_cast<uint32_t>(getpid()));
    // The probe wrote into this process's ring, on top of the library's record.
    EXPECT_EQ(newestRecord(), got);
  }
  const uint8_t* base = kr::log::ringBuffer();
  // A full copy of the ring, header included. Comparing it with the live memory after the run
  // shows that kind 4 neither added a record nor moved the offset of the newest one, although the
  // probe still ends with status 0.
  const std::vector<uint8_t> ring(base, base + kKRRingFileSize);
  const ProbeRun none = probe({"trace", "writelog", "0", "f", "4", "0", "kind 4 writes nothing", "--at", kAt}, root_);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "result 0\nno record\n");
  EXPECT_TRUE(std::equal(ring.begin(), ring.end(), base));
}

TEST_F(KrProbeTrace, ARootWithoutRingGetsOneForTheCallOnly) {
  const ProbeRun r = probe({"trace", "record", "1", "00", "--at", kAt}, root_);
  ASSERT_EQ(r.status, 0) << r.err;
  // Has to be checked before InitLog, which gives this process a ring under the same root.
  EXPECT_FALSE(std::filesystem::exists(kr::log::ringFilePath()));
  InitLog();
  const uint8_t zero = 0;
  // The probe was given no text argument, which must match a null text here.
  WriteTraceLog(1, 1, &zero, nullptr);
  std::vector<uint8_t> expect = newestRecord();
  const std::vector<uint8_t> got = printedRecord(r);
  ASSERT_EQ(got.size(), expect.size()) << r.out;
  std::copy(got.begin() + 8, got.begin() + 16, expect.begin() + 8);
  EXPECT_EQ(got, expect);
}

// The sink's context pointer is the std::string that collects the text.
void appendText(const std::string& text, void* out) { *static_cast<std::string*>(out) += text; }

TEST_F(KrProbeTrace, ConsoleLinesAreTheLibrarys) {
  struct Case {
    std::vector<std::string> args;
    uint16_t line;
    const char *file, *function;
    uint32_t code;
    const char* message;
  };
  // The code is an unsigned 32-bit value, yet the probe also takes it signed: -50 becomes
  // 0xFFFFFFCE. 65535 is the highest line number that fits the 16-bit parameter.
  const Case cases[] = {
      {{"120", "/src/KRDevCtl.cpp", "DoScan", "0x8000000A", "Not ready"}, 120, "/src/KRDevCtl.cpp", "DoScan",
       0x8000000Au, "Not ready"},
      {{"65535", "plain.cpp", "f", "-50", "negative code"}, 65535, "plain.cpp", "f", static_cast<uint32_t>(-50),
       "negative code"},
      {{"0", "", "", "0", ""}, 0, "", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string lib;
    kr::log::setConsoleSink(&appendText, &lib);
    ConsoleLogPrint(c.line, c.file, c.function, c.code, c.message);
    // The sink points at a string that lives for one pass of the loop, so it is removed before
    // that string is gone.
    kr::log::setConsoleSink(nullptr, nullptr);
    // Here --at stands before the subcommand, while the record tests put it last; both places are
    // accepted.
    std::vector<std::string> args = {"trace", "--at", kAt, "console"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProbeRun r = probe(args, root_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, lib);
  }
}

TEST_F(KrProbeTrace, MalformedNumbersHexAndDatesGiveTheUsageAndStatus2) {
  // Many rows sit just past a limit: 0x10000 and 65536 exceed 16 bits, 4294967296 is 2 to the
  // 32nd, and -2147483649 is one below the smallest signed 32-bit number. Among the dates,
  // February 30 does not exist even in the leap year 2024, and a space for the T, missing leading
  // zeros, hour 24 and a trailing Z are refused too. The last row has a valid time but an unknown
  // subcommand.
  const std::vector<std::vector<std::string>> cases = {
      {"record", "zz", "00"},
      {"record", "0x10000", "00"},
      {"record", "-1", "00"},
      {"record", "1", "0g"},
      {"record", "1", "abc"},
      {"record", "1", "0a 0b"},
      {"record", "1", "00", "--at", "2024-02-30T09:07:02"},
      {"record", "1", "00", "--at", "2024-03-05 09:07:02"},
      {"record", "1", "00", "--at", "2024-3-5T9:7:2"},
      {"record", "1", "00", "--at", "2024-03-05T24:00:00"},
      {"record", "1", "00", "--at", "2024-03-05T09:07:02Z"},
      {"record", "1", "00", "--at"},
      {"writelog", "x", "f", "0", "0", "m"},
      {"writelog", "0", "f", "0", "12x", "m"},
      {"writelog", "0", "f", "0", "4294967296", "m"},
      {"writelog", "0", "f", "0", "-2147483649", "m"},
      {"writelog", "0", "f", "65536", "0", "m"},
      {"console", "65536", "f", "f", "0", "m"},
      {"console", "1", "f", "f", "0x1FFFFFFFF", "m"},
      {"--at", kAt, "walk"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"trace"};
    args.insert(args.end(), c.begin(), c.end());
    std::string shown;
    for (const auto& a : c) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProbeRun r = probe(args, root_);
    EXPECT_EQ(r.status, 2);
    // The usage goes to standard error alone, so a caller reading standard output never takes it
    // for a record.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("krprobe trace: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("  trace record [--at T]"), std::string::npos) << r.err;
  }
}

TEST_F(KrProbeTrace, HelpListsTheCommands) {
  const ProbeRun r = probe({"--help"}, root_);
  EXPECT_EQ(r.status, 0);
  // Looks for the full usage text of each subcommand, so a change to the order or names of its
  // arguments shows up here.
  for (const char* line : {"  trace record [--at T] <type> <hex data> [text]",
                           "  trace writelog [--at T] <level> <function> <kind> <error> <message>",
                           "  trace console [--at T] <line> <file> <function> <code> <message>"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

}  // namespace
