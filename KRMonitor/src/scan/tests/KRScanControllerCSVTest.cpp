// The scanner-parameter table read at the scan controller's start: the text
// of the bundle's resource, or nothing for a missing bundle, a missing or
// unreadable file and a file that is not ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "KRScanControllerCSV.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;

class ScanControllerCSV : public ::testing::Test {
 protected:
  void TearDown() override { kr::bundle::setMainBundlePath(kr::test::managerApp().string()); }

  // A bundle of the test's own whose Resources folder is made but left empty.
  fs::path makeBundle() {
    const fs::path app = kr::test::freshDir("csv") / "Manager.app";
    fs::create_directories(app / "Contents" / "Resources");
    kr::bundle::setMainBundlePath(app.string());
    return app;
  }
  static fs::path tablePath(const fs::path& app) { return app / "Contents" / "Resources" / "KrCropUpdate"; }

  kr::test::KrFakeScanController controller_;
};

TEST_F(ScanControllerCSV, ReadsTheResourceTextOrNothing) {
  const std::string ascii = "; table\r\nABCD100000,86,4,9,8,88,C,8,1F,19\n\tline\x01\x7f\n";
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nothing: no file
    bool folderInstead;                  // a folder of that name
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"ASCII text, kept byte for byte", ascii, false, ascii},
      {"an empty file", std::string(), false, std::string()},
      {"a byte above 0x7F", std::string("ABCD10000\xC3\xA9,1,2,3,4,5,6,7,8,9\n"), false, std::nullopt},
      {"no file", std::nullopt, false, std::nullopt},
      {"a folder of that name", std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path app = makeBundle();
    if (c.content) kr::test::writeFile(tablePath(app), *c.content);
    if (c.folderInstead) fs::create_directories(tablePath(app));
    controller_.m_strCSVFile = "stale";
    KRScanControllerInitCSVString(&controller_);
    EXPECT_EQ(controller_.m_strCSVFile, c.expected);
  }
}

TEST_F(ScanControllerCSV, NoBundleGivesNothingAndANullControllerIsLeftAlone) {
  kr::bundle::setMainBundlePath("");
  controller_.m_strCSVFile = "stale";
  KRScanControllerInitCSVString(&controller_);
  EXPECT_EQ(controller_.m_strCSVFile, std::nullopt);
  KRScanControllerInitCSVString(nullptr);
}

TEST_F(ScanControllerCSV, TheStagedManagerBundleShipsTheTable) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  KRScanControllerInitCSVString(&controller_);
  ASSERT_TRUE(controller_.m_strCSVFile.has_value());
  EXPECT_EQ(*controller_.m_strCSVFile, kr::test::readFile(tablePath(kr::test::managerApp())));
  EXPECT_NE(controller_.m_strCSVFile->find("\n;"), std::string::npos);
}

}  // namespace
