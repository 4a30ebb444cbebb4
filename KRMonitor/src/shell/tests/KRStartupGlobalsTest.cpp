// Reading the start-up switches from Info.plist, version.plist and the support-tool list.
#include <gtest/gtest.h>

#include <QLocale>

#include <filesystem>
#include <functional>
#include <optional>

#include "KRAppGlobals.h"
#include "KRAppLocale.h"
#include "KRStartupGlobals.h"
#include "KRSupportToolPlist.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using kr::plist::PlistStatus;

namespace {

// Wraps the body in a property list with a single dictionary. An empty body gives a valid list
// without keys, which the tests use for an absent key.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

// Gives each test a new application folder and start-up globals with values that a run has to
// replace. A test writes its lists, calls run() and then compares the globals and, where it asked
// for one, the report.
class KRStartupGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    app = kr::test::freshDir("startup") / "Manager.app";
    fs::create_directories(app / "Contents");
    // This list is found by its own path and not through the application folder, so one left by an
    // earlier test would still be read and could set LOG_MODE.
    fs::remove(kr::log::supportToolPlistPath());
    // Values no start-up would leave, so that every switch is seen to be set.
    DEFAULT_DEVICE_TYPE = 99;
    LOG_MODE = OCR_COST_TIMES_LOG_MODE = DELETE_FILE_MODE = LOG_IMAGE_MODE = LONG_PAPER_CROP = 99;
    g_WifiTimerSendBroadcastTimeInterval = MIDDLE_IMAGE_FILE_OUT = MIDDLE_IMAGE_PROCESS_TIME = 99;
    g_nBestDepthFunction = TEST_IMAGE = 99;
    g_bIsEnglishLanguageVersion = false;
    g_strLocaleID.clear();
  }
  void TearDown() override { KRReleaseStartupGlobals(); }

  void info(const std::string& body) { kr::test::writeFile(app / "Contents/Info.plist", plist(body)); }
  // Builds a new bundle object for each call, so a test can rewrite Info.plist and run again
  // without reusing the object that read the earlier text. The result is 0 or
  // kKRStartupNoInfoPlist.
  int run(KRStartupGlobalsReport* report = nullptr) {
    kr::bundle::KrBundle core(app.string());
    return KRConstructStartupGlobals(kr::bundle::KrBundleQt(core), report);
  }
  fs::path app;
};

}  // namespace

TEST_F(KRStartupGlobals, InfoPlistSwitches) {
  // The values mix integers, a boolean and numeric strings on purpose: true has to arrive as 1,
  // and the strings 2 and 3 as numbers.
  info("<key>DefaultDeviceType</key><integer>30</integer>"
       "<key>OCRCostTimesLogMode</key><integer>1</integer>"
       "<key>DeleteFileMode</key><true/>"
       "<key>LogImageMode</key><string>2</string>"
       "<key>LongPaperCrop</key><integer>1</integer>"
       "<key>DepthFunction</key><integer>4660</integer>"
       "<key>WifiConnectTimeInterval</key><integer>45</integer>"
       "<key>MiddleImageFileOut</key><integer>1</integer>"
       "<key>MiddleImageProcessTime</key><string>3</string>"
       "<key>TestImage</key><integer>258</integer>");
  KRStartupGlobalsReport report;
  EXPECT_EQ(run(&report), 0);
  EXPECT_EQ(report.infoPlist, PlistStatus::Ok);
  // No version.plist was written. That shows in the report but does not change the result of 0,
  // and the language stays English.
  EXPECT_EQ(report.versionPlist, PlistStatus::NotFound);
  EXPECT_EQ(DEFAULT_DEVICE_TYPE, 30);
  EXPECT_EQ(OCR_COST_TIMES_LOG_MODE, 1);
  EXPECT_EQ(DELETE_FILE_MODE, 1);
  EXPECT_EQ(LOG_IMAGE_MODE, 2);
  EXPECT_EQ(LONG_PAPER_CROP, 1);
  EXPECT_EQ(g_nBestDepthFunction, 0x34);  // low 8 bits of 0x1234
  EXPECT_EQ(g_WifiTimerSendBroadcastTimeInterval, 45);
  EXPECT_EQ(MIDDLE_IMAGE_FILE_OUT, 1);
  EXPECT_EQ(MIDDLE_IMAGE_PROCESS_TIME, 3);
  EXPECT_EQ(TEST_IMAGE, 2);  // low 8 bits of 0x102
  // SetUp removed the support-tool list, so the 99 has to be replaced by 0 and not merely left
  // alone.
  EXPECT_EQ(LOG_MODE, 0);
  EXPECT_TRUE(g_bIsEnglishLanguageVersion);
  EXPECT_EQ(g_strLocaleID, QLocale::system().name());
  EXPECT_FALSE(g_strLocaleID.isNull());
}

// Zero counts as no value here, whether it is written as an integer or as a string, while 60
// passes through unchanged. The null entry leaves the key out altogether.
TEST_F(KRStartupGlobals, TheBroadcastIntervalIsOneHundredEightyWhenAbsentOrZero) {
  for (const auto& [value, expected] : {std::pair{"<integer>0</integer>", 180}, {"<integer>60</integer>", 60},
                                        {"<string>0</string>", 180}, {nullptr, 180}}) {
    // Set again on every round; otherwise a 180 from the round before could hide a run that does
    // not touch the global.
    g_WifiTimerSendBroadcastTimeInterval = 99;
    info(value ? std::string("<key>WifiConnectTimeInterval</key>") + value : std::string());
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_WifiTimerSendBroadcastTimeInterval, expected) << (value ? value : "absent");
  }
}

// -1 has all its low bits set and gives 255, 256 is 0x100 and gives 0, and 7 fits and stays as it
// is.
TEST_F(KRStartupGlobals, TheTestImageIsTheLowByte) {
  for (const auto& [value, expected] : {std::pair{"<integer>-1</integer>", 255}, {"<integer>256</integer>", 0},
                                        {"<integer>7</integer>", 7}}) {
    info(std::string("<key>TestImage</key>") + value);
    run();
    EXPECT_EQ(TEST_IMAGE, expected) << value;
  }
}

// Other values fall back to 16. The 270 is 0x10E, whose low byte is the known type 14, so its
// fallback shows that the whole number is compared and not a shortened one. 15 and 41 are close
// neighbours of known types, and the string x holds no number.
TEST_F(KRStartupGlobals, OnlyTheSixKnownDeviceTypesAreKept) {
  const struct {
    const char* value;
    int expected;
  } cases[] = {{"<integer>14</integer>", 14}, {"<integer>16</integer>", 16}, {"<integer>22</integer>", 22},
               {"<integer>23</integer>", 23}, {"<integer>30</integer>", 30},
               {"<integer>40</integer>", 40}, {"<integer>15</integer>", 16}, {"<integer>41</integer>", 16},
               {"<integer>0</integer>", 16},
               {"<integer>270</integer>", 16}, {"<integer>-1</integer>", 16}, {"<string>40</string>", 40},
               {"<string>x</string>", 16},   {"<real>14.0</real>", 14}};
  for (const auto& c : cases) {
    info(std::string("<key>DefaultDeviceType</key>") + c.value);
    run();
    EXPECT_EQ(DEFAULT_DEVICE_TYPE, c.expected) << c.value;
  }
  // A list without the key has to end at the same 16 as an unknown type.
  info("");
  run();
  EXPECT_EQ(DEFAULT_DEVICE_TYPE, 16);
}

// Zero is a real setting here, unlike in the broadcast interval. 3.9 loses its fraction and
// becomes 3, negative numbers are refused in integer and string form, and an array, dictionary or
// date does not count as a number.
TEST_F(KRStartupGlobals, USBErrorTimesTakesANumberFromZeroUpAndElseKeepsTwenty) {
  const struct {
    const char* value;  // null: no key
    int expected;
  } cases[] = {{nullptr, 20},
               {"<integer>5</integer>", 5},
               {"<integer>0</integer>", 0},
               {"<integer>100</integer>", 100},
               {"<string>7</string>", 7},
               {"<real>3.9</real>", 3},
               {"<integer>-1</integer>", 20},
               {"<string>-4</string>", 20},
               {"<array><integer>5</integer></array>", 20},
               {"<dict/>", 20},
               {"<date>2024-01-01T00:00:00Z</date>", 20}};
  for (const auto& c : cases) {
    USB_ERROR_TIMES = 99;
    info(c.value ? std::string("<key>USBErrorTimes</key>") + c.value : std::string());
    run();
    EXPECT_EQ(USB_ERROR_TIMES, c.expected) << (c.value ? c.value : "no key");
  }
  // A damaged list keeps the default as well.
  USB_ERROR_TIMES = 99;
  // The text breaks off right after the digit 3, so a result of 3 would mean that a half-read
  // value had been used.
  kr::test::writeFile(app / "Contents/Info.plist", "<plist><dict><key>USBErrorTimes</key><integer>3");
  run();
  EXPECT_EQ(USB_ERROR_TIMES, 20);
}

// 2 gives 0, so the setting is compared with 1 and not tested for being non-zero. The boolean true
// reads as 1 and passes.
TEST_F(KRStartupGlobals, LongPaperCropIsOneOnlyForOne) {
  for (const auto& [value, expected] : {std::pair{"<integer>1</integer>", 1}, {"<integer>2</integer>", 0},
                                        {"<true/>", 1}, {"<integer>0</integer>", 0}}) {
    info(std::string("<key>LongPaperCrop</key>") + value);
    run();
    EXPECT_EQ(LONG_PAPER_CROP, expected) << value;
  }
}

// The match is exact: jp in small letters and JP under another key both leave the version English.
// The first case expects false and the second true, so the flag has to be set anew on each run.
TEST_F(KRStartupGlobals, TheInstallTypeJPMakesTheJapaneseVersion) {
  info("");
  const struct {
    const char* body;
    bool english;
    PlistStatus status;
  } cases[] = {{"<key>InstallType</key><string>JP</string>", false, PlistStatus::Ok},
               {"<key>InstallType</key><string>US</string>", true, PlistStatus::Ok},
               {"<key>InstallType</key><string>jp</string>", true, PlistStatus::Ok},
               {"<key>Other</key><string>JP</string>", true, PlistStatus::Ok}};
  for (const auto& c : cases) {
    kr::test::writeFile(app / "Contents/version.plist", plist(c.body));
    KRStartupGlobalsReport report;
    run(&report);
    EXPECT_EQ(g_bIsEnglishLanguageVersion, c.english) << c.body;
    EXPECT_EQ(report.versionPlist, c.status);
  }
  // The file ends right after the letters JP. The value must not count, because the list as a
  // whole could not be read.
  kr::test::writeFile(app / "Contents/version.plist", "<plist><dict><key>InstallType</key><string>JP");
  KRStartupGlobalsReport report;
  run(&report);
  EXPECT_EQ(report.versionPlist, PlistStatus::Damaged);
  EXPECT_TRUE(g_bIsEnglishLanguageVersion);
}

TEST_F(KRStartupGlobals, LogModeComesFromTheSupportToolList) {
  info("");
  kr::test::writeFile(kr::log::supportToolPlistPath(), plist("<key>LogMode</key><integer>1</integer>"));
  KRStartupGlobalsReport report;
  run(&report);
  EXPECT_EQ(report.supportToolPlist, PlistStatus::Ok);
  EXPECT_EQ(LOG_MODE, 1);
  // LOG_MODE is 1 from the run before, so this shows that a damaged list sets it back to 0 and
  // does not keep the earlier value.
  kr::test::writeFile(kr::log::supportToolPlistPath(), "garbage");
  run(&report);
  EXPECT_EQ(report.supportToolPlist, PlistStatus::Damaged);
  EXPECT_EQ(LOG_MODE, 0);
}

TEST_F(KRStartupGlobals, ADamagedOrMissingInfoPlistGivesItsStatusAndTheDefaults) {
  // A good list with LogMode 1 is put in place so that the 0 expected below can only mean that it
  // was not consulted.
  kr::test::writeFile(kr::log::supportToolPlistPath(), plist("<key>LogMode</key><integer>1</integer>"));
  // Cut off after 30, which is a known device type, so the 16 expected below proves that the
  // partial value was dropped.
  kr::test::writeFile(app / "Contents/Info.plist", "<plist><dict><key>DefaultDeviceType</key><integer>30");
  KRStartupGlobalsReport report;
  EXPECT_EQ(run(&report), kKRStartupNoInfoPlist);
  EXPECT_EQ(report.infoPlist, PlistStatus::Damaged);
  EXPECT_EQ(DEFAULT_DEVICE_TYPE, 16);
  EXPECT_EQ(OCR_COST_TIMES_LOG_MODE, 0);
  EXPECT_EQ(DELETE_FILE_MODE, 0);
  EXPECT_EQ(LOG_IMAGE_MODE, 0);
  EXPECT_EQ(LONG_PAPER_CROP, 0);
  EXPECT_EQ(g_nBestDepthFunction, 0);
  EXPECT_EQ(g_WifiTimerSendBroadcastTimeInterval, 180);
  EXPECT_EQ(LOG_MODE, 0);  // without an Info.plist the support-tool list is not read
  fs::remove(app / "Contents/Info.plist");
  // The first run left 16 here, which would hide a second run that sets nothing.
  DEFAULT_DEVICE_TYPE = 99;
  EXPECT_EQ(run(&report), kKRStartupNoInfoPlist);
  EXPECT_EQ(report.infoPlist, PlistStatus::NotFound);
  EXPECT_EQ(DEFAULT_DEVICE_TYPE, 16);
  // The language check does not depend on the Info.plist.
  kr::test::writeFile(app / "Contents/version.plist", plist("<key>InstallType</key><string>JP</string>"));
  run();
  EXPECT_FALSE(g_bIsEnglishLanguageVersion);
}

// The manager's user defaults are the domain of the main bundle's identifier.
// A missing or damaged domain reads as empty; a domain file that cannot be
// read, or an identifier no domain can be named after, gives none.
TEST_F(KRStartupGlobals, TheUserDefaultsReadAsEmptyWhenMissingOrDamagedAndAsNoneWhenUnreadable) {
  info("<key>CFBundleIdentifier</key><string>" KR_MANAGER_BUNDLE_ID "</string>");
  kr::bundle::setMainBundlePath(app.string());
  kr::prefs::KrPrefsDomain domain = KRManagerUserDefaults();
  // The domain found through the main bundle must use the same file as one built directly from the
  // identifier.
  ASSERT_EQ(domain.filePath(), kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID)).filePath());
  const fs::path file = domain.filePath().toStdString();
  // Each case says how to prepare the domain file and what the read must give. An empty map and
  // nullopt are different answers: the first means that there are no settings, the second that
  // they could not be read.
  const struct {
    const char* what;
    std::function<void()> make;
    std::optional<QVariantMap> expected;
  } cases[] = {
      {"no domain file", [] {}, QVariantMap()},
      {"a damaged file", [&] { kr::test::writeFile(file, "<plist><dict><key>"); }, QVariantMap()},
      {"a readable file",
       [&] { ASSERT_EQ(domain.setValue(QStringLiteral("Common"), QStringLiteral("x")), kr::prefs::PrefsStatus::Ok); },
       QVariantMap{{QStringLiteral("Common"), QStringLiteral("x")}}},
      {"a folder in the file's place", [&] { fs::create_directories(file); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts with nothing at this path. remove_all is used because it can clear a
    // folder with contents as well as a file.
    fs::remove_all(file);
    c.make();
    EXPECT_EQ(KRReadManagerUserDefaults(), c.expected);
  }
  fs::remove_all(file);

  // The identifier contains a path separator and a step upwards, so it cannot serve as the name of
  // a domain file. The domain must then be invalid, and reading it must give none.
  const fs::path badName = kr::test::freshDir("startup") / "Bad.app";
  kr::test::writeFile(badName / "Contents/Info.plist",
                      plist("<key>CFBundleIdentifier</key><string>../elsewhere</string>"));
  kr::bundle::setMainBundlePath(badName.string());
  EXPECT_FALSE(KRManagerUserDefaults().isValid());
  EXPECT_EQ(KRReadManagerUserDefaults(), std::nullopt);
  // The main bundle path outlives this test, so the bad application is taken out again before
  // other tests run.
  kr::bundle::setMainBundlePath("");
}
