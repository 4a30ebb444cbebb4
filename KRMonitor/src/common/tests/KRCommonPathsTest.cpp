/*
 * Checks path building, bundle switches, home-folder lookup and unit conversion against throwaway
 * folders. The fixture builds an application bundle skeleton, makes it the main bundle and
 * collects console output, and each test adds the property lists it needs. The home-folder test
 * works without the fixture and steers the code through environment variables instead.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KRCommonPaths.h"
#include "KRConfigKinds.h"
#include "KRLog.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The main bundle path and the console sink are process-wide. The sink holds a raw pointer to the
// fixture, so TearDown must detach it before the object is destroyed.
class KRCommonPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = kr::test::freshDir("suite") / "Korrivan Manager Mavlorin Edition.app";
    // Info.plist is left out on purpose of the skeleton, so a test starts with the missing-file
    // case until it calls writeInfo.
    fs::create_directories(app_ / "Contents/Resources");
    kr::bundle::setMainBundlePath(app_.string());
    kr::log::setConsoleSink([](const std::string& t, void* self) { static_cast<KRCommonPathsTest*>(self)->lines_ += t; },
                            this);
  }
  void TearDown() override {
    kr::log::setConsoleSink(nullptr, nullptr);
    kr::bundle::setMainBundlePath("");
  }
  // Replaces the whole file, so keys from an earlier call are gone. A failed ASSERT here returns
  // from this helper only, and the calling test goes on.
  void writeInfo(const QVariantMap& m) {
    ASSERT_EQ(kr::plist::writePlistFile(q(app_ / "Contents/Info.plist"), m), kr::plist::PlistStatus::Ok);
  }
  fs::path app_;
  std::string lines_;
};

TEST_F(KRCommonPathsTest, PicturePathHasTheModelFolderOfTheHardwareType) {
  const QString base = q(app_) + "/Contents/Resources/Pictures/";
  EXPECT_EQ(CreatePicturePath(16, "a.png", true), base + "Yumbo/a.png");
  EXPECT_EQ(CreatePicturePath(30, "a.png", true), base + "Pask/a.png");
  EXPECT_EQ(CreatePicturePath(16, "a.png", false), base + "a.png");
  const struct {
    int type;
    const char* folder;
  } rows[] = {{0, "RvxM/"},  {2, "RvxM/"},   {3, "Pask/"},  {10, "RellM/"}, {13, "RellM/"}, {14, "Pask/"},
              {20, "TavoM/"}, {21, "TavoM/"}, {22, "Norla/"}, {23, "Norla/"}, {40, "Lenk/"},  {41, "Pask/"},
              {-1, "Pask/"}};
  // The rows sit on both sides of the range edges: 13 still gives "RellM/" while 14 gives "Pask/",
  // which is also the answer for -1 and 41.
  for (const auto& r : rows) EXPECT_EQ(KRPictureModelFolder(r.type), QLatin1String(r.folder)) << r.type;
}

TEST_F(KRCommonPathsTest, InfoPlistSwitches) {
  EXPECT_FALSE(getMobileDebugMode());
  EXPECT_FALSE(getMobileOccupyStatus());
  EXPECT_NE(lines_.find("Can not find KorrivanManager info.plist"), std::string::npos);
  writeInfo({{"DeviceOccupy", 0}});
  // Debug mode depends on the key being present, not on its value: with 0 stored it is on while
  // the occupy status is off.
  EXPECT_TRUE(getMobileDebugMode());
  EXPECT_FALSE(getMobileOccupyStatus());
  writeInfo({{"DeviceOccupy", 3}});
  EXPECT_TRUE(getMobileOccupyStatus());
  writeInfo({{"Other", 1}});
  EXPECT_FALSE(getMobileDebugMode());

  EXPECT_EQ(getDoUSMMode(), 0);
  ASSERT_EQ(kr::plist::writePlistFile(q(app_ / "Contents/Resources/KRImg.plist"), QVariantMap{{"DoUSM", 0x1FF}}),
            kr::plist::PlistStatus::Ok);
  // Only the low eight bits survive, so 0x1FF reads as 0xFF.
  EXPECT_EQ(getDoUSMMode(), 0xFF);
  kr::test::writeFile(app_ / "Contents/Resources/KRImg.plist", "damaged");
  EXPECT_EQ(getDoUSMMode(), 0);
}

TEST_F(KRCommonPathsTest, BundlePaths) {
  QString p;
  EXPECT_EQ(GetDylibPath("Contents/Lib/libx.so", &p), 0);
  EXPECT_EQ(p, q(app_) + "/Contents/Lib/libx.so");
  // A null relative path is refused with -50, whereas -4960 below stands for a missing Info.plist
  // or main bundle.
  EXPECT_EQ(GetDylibPath(QString(), &p), -50);
  QUrl folder;
  EXPECT_EQ(GetKRMainAppFolderURL(&folder), 0);
  // The result is the folder that contains the bundle, not the bundle itself.
  EXPECT_EQ(folder.toLocalFile(), q(app_.parent_path()));

  QVariantMap info;
  EXPECT_EQ(KRGetInfoPlistFromAppURL(&info, QUrl::fromLocalFile(q(app_))), -4960);
  writeInfo({{"CFBundleVersion", "2.1"}});
  EXPECT_EQ(KRGetInfoPlistFromAppURL(&info, QUrl::fromLocalFile(q(app_))), 0);
  EXPECT_EQ(info.value("CFBundleVersion").toString(), "2.1");
  EXPECT_EQ(KRGetInfoPlistFromAppURL(nullptr, QUrl::fromLocalFile(q(app_))), -50);

  kr::bundle::setMainBundlePath("");
  EXPECT_EQ(GetDylibPath("x", &p), -4960);
}

TEST(KRCommonHome, BelowTheRootTheHomeFolderAndTheSaveFolderDefaultNeverNameTheRealHome) {
  // Both values are put back at the end. The checks in between are EXPECT, not ASSERT, so a
  // failure can't skip the restoring lines.
  const std::string savedRoot = kr::folders::root();
  const std::string savedHome = qEnvironmentVariable("HOME").toStdString();
  const fs::path root = kr::test::freshDir("root");
  const fs::path realHome = kr::test::freshDir("realhome");
  setenv("KR_ROOT", root.c_str(), 1);
  setenv("HOME", realHome.c_str(), 1);

  QString home;
  EXPECT_EQ(CreateUserHomeFolderPath(&home), 0);
  EXPECT_EQ(home, q(root / "home"));
  std::string same;
  EXPECT_EQ(CreateUserHomeFolderPath(same), 0);
  EXPECT_EQ(QString::fromStdString(same), home);
  EXPECT_EQ(CreateUserHomeFolderPath(static_cast<QString*>(nullptr)), -50);
  // The configuration store's profile defaults.
  QVariantMap defaults;
  EXPECT_EQ(NConfigMethods::ResetConfig(16, &defaults), 0);
  // KR_ROOT is still set here, so the default save folder must lie under the root's home as well.
  EXPECT_EQ(defaults.value(KRConfigKeyString(kr::config::kind::SaveFolder)).toString(), q(root / "home/Pictures"));

  // Without a root: HOME.
  unsetenv("KR_ROOT");
  EXPECT_EQ(CreateUserHomeFolderPath(&home), 0);
  EXPECT_EQ(home, q(realHome));
  setenv("KR_ROOT", savedRoot.c_str(), 1);
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(KRCommonUnits, InchesAreCutToTwoDecimals) {
  const struct {
    double mm, inch;
  } rows[] = {{25.4, 1.00}, {30, 1.18}, {2.54, 0.10}, {0, 0}, {12.69, 0.49}, {254, 10.0}, {-30, -1.18}};
  // Values are cut toward zero, not rounded: 12.69 mm is about 0.4996 inch and gives 0.49, and -30
  // mm gives -1.18 rather than -1.19.
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(GetInch(r.mm), r.inch) << r.mm;
  EXPECT_DOUBLE_EQ(GetMM(1), 25.4);
  EXPECT_DOUBLE_EQ(GetMM(8.5), 215.9);
}

TEST(KRCommonUnits, SystemVersionTakesEveryNewestBranch) {
  // The reported version must reach even the highest threshold, 0x1090, so a comparison against
  // any of these takes the newer branch.
  for (unsigned threshold : {0x1030u, 0x1040u, 0x1050u, 0x1060u, 0x1070u, 0x1080u, 0x1090u})
    EXPECT_GE(GetMacOSVersion(), threshold);
}

}  // namespace
