// krprobe's scanner group: the device-information store as libctlscan reads
// it, and INI settings, below the test's own root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own root directory, so a store file or INI file written by one test is not
// found by the next.
class ScannerProbe : public ::testing::Test {
 protected:
  void SetUp() override { root_ = kr::test::freshDir("probe-root"); }
  // Runs the probe binary to its end with KR_ROOT set to this test's root, returning its output
  // and leaving the exit status in *status.
  std::string probe(const std::vector<std::string>& args, int* status) {
    return kr::test::runToEnd(KR_PROBE_BIN, args, status,
                              {{"KR_ROOT", root_.string()}, {"KR_SCANNER_LAYER_RECORD", std::nullopt}});
  }
  fs::path root_;
};

TEST_F(ScannerProbe, StoreWriteThenReadGivesTheTextAndItsPlace) {
  int status = -1;
  // Never written: the whole zeroed block, no text.
  EXPECT_EQ(probe({"scanner", "store", "read"}, &status), "offset 0\nlength 4080\n");
  EXPECT_EQ(status, 0);

  // The text is 28 bytes. Offset 2 skips the leading "xx" and leaves 26, so the read below must
  // start at "[system]".
  kr::test::writeFile(root_ / "text.conf", "xx[system]\nWifiIfName=wlan1\n");
  EXPECT_EQ(probe({"scanner", "store", "write", (root_ / "text.conf").string(), "--offset", "2", "--length", "26"},
                  &status),
            "stored 28 bytes, offset 2, length 26\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(probe({"scanner", "store", "read"}, &status), "offset 2\nlength 26\n[system]\nWifiIfName=wlan1\n");
  EXPECT_TRUE(fs::is_regular_file(root_ / "var/scanner/sdk/devc_info_app.bin"));

  // One byte more than the 4080 the store reports as its whole length, so the write must fail with
  // status 1.
  kr::test::writeFile(root_ / "big.conf", std::string(4081, 'a'));
  probe({"scanner", "store", "write", (root_ / "big.conf").string()}, &status);
  EXPECT_EQ(status, 1);
  // A negative length ends with status 2, distinct from the 1 of an oversized file.
  probe({"scanner", "store", "write", (root_ / "text.conf").string(), "--length", "-1"}, &status);
  EXPECT_EQ(status, 2);
}

TEST_F(ScannerProbe, IniSettingsAreReadBelowTheRoot) {
  fs::create_directories(root_ / "etc");
  // The spaces around "=" must not reach the value, and 0x10 must be read as hexadecimal, giving
  // 16.
  kr::test::writeFile(root_ / "etc/a.ini", "[WifiMonitorTime]\nFLGM_EXEC_GAP_SEC = 0x10\nName=abc\n");
  int status = -1;
  EXPECT_EQ(probe({"scanner", "ini", "/etc/a.ini", "WifiMonitorTime", "FLGM_EXEC_GAP_SEC"}, &status),
            "text 0x10\nnumber 16\n");
  // "abc" is no number, so only the text line is printed.
  EXPECT_EQ(probe({"scanner", "ini", "/etc/a.ini", "WifiMonitorTime", "Name"}, &status), "text abc\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(probe({"scanner", "ini", "/etc/a.ini", "Other", "Name"}, &status), "missing\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
