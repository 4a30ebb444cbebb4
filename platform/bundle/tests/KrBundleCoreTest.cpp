#include "KrBundleCore.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using kr::bundle::KrBundle;

namespace {
std::string plistDict(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

fs::path makeBundle() {
  fs::path app = kr::test::freshDir("bundle") / "Demo.app";
  kr::test::writeFile(app / "Contents/Info.plist",
                      plistDict("<key>CFBundleShortVersionString</key><string>2.3.1</string>"
                                "<key>DeleteFileMode</key><integer>1</integer>"
                                "<key>DisableWiFi</key><false/>"
                                "<key>Nested</key><dict/>"));
  kr::test::writeFile(app / "Contents/Resources/en.lproj/Localizable.strings",
                      plistDict("<key>AppLanguage</key><string>0</string>"
                                "<key>Hello</key><string>Hello</string>"));
  kr::test::writeFile(app / "Contents/Resources/ja.lproj/Localizable.strings",
                      plistDict("<key>AppLanguage</key><string>11</string>"));
  return app;
}
}  // namespace

TEST(KrBundleCore, InfoPlistKeysAndAbsence) {
  KrBundle b(makeBundle().string());
  ASSERT_TRUE(b.hasInfoPlist());
  EXPECT_EQ(b.infoString("CFBundleShortVersionString"), "2.3.1");
  EXPECT_EQ(b.infoNumber("DeleteFileMode"), 1);
  EXPECT_EQ(b.infoNumber("DisableWiFi"), 0);
  EXPECT_TRUE(b.hasInfoKey("Nested"));
  EXPECT_FALSE(b.hasInfoKey("DeviceOccupy"));
  EXPECT_EQ(b.infoString("DeviceOccupy"), std::nullopt);

  KrBundle none((kr::test::freshDir("nobundle") / "X.app").string());
  EXPECT_FALSE(none.hasInfoPlist());
  EXPECT_EQ(none.localizedString("Hello"), std::nullopt);
  EXPECT_EQ(none.localizedStringOrKey("Hello"), "Hello");
}

TEST(KrBundleCore, StringTablesFollowTheLanguageAndFallBackToEnglish) {
  fs::path app = makeBundle();
  setenv("LANG", "ja_JP.UTF-8", 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  {
    KrBundle b(app.string());
    EXPECT_EQ(b.localizedString("AppLanguage"), "11");
    EXPECT_EQ(b.localizedString("Hello"), "Hello");  // only in English
    EXPECT_EQ(b.localizedString("Absent"), std::nullopt);
    EXPECT_EQ(b.localizedStringOrKey("Absent"), "Absent");
  }
  setenv("LANG", "C.UTF-8", 1);
  KrBundle b(app.string());
  EXPECT_EQ(b.localizedString("AppLanguage"), "0");
}

TEST(KrBundleCore, BundleOfAnExecutable) {
  EXPECT_EQ(kr::bundle::bundlePathForExecutable("/opt/k/A B.app/Contents/MacOS/A B"), "/opt/k/A B.app");
  EXPECT_EQ(kr::bundle::bundlePathForExecutable("/usr/bin/krprobe"), "");
  EXPECT_EQ(kr::bundle::bundlePathForExecutable("krprobe"), "");
}

TEST(KrBundleCore, MainBundleIdentifierFallsBackWhenThereIsNone) {
  struct Case {
    const char* name;
    const char* info;  // Info.plist body; nullptr: no Info.plist
    std::string expected;
  } cases[] = {
      {"identifier", "<key>CFBundleIdentifier</key><string>com.example.main</string>", "com.example.main"},
      {"empty identifier", "<key>CFBundleIdentifier</key><string></string>", "com.example.fallback"},
      {"no identifier", "<key>CFBundleName</key><string>Main</string>", "com.example.fallback"},
      {"identifier of another type", "<key>CFBundleIdentifier</key><integer>3</integer>", "com.example.fallback"},
      {"no Info.plist", nullptr, "com.example.fallback"},
  };
  for (const Case& c : cases) {
    const fs::path app = kr::test::freshDir("main") / "Main.app";
    if (c.info) kr::test::writeFile(app / "Contents/Info.plist", plistDict(c.info));
    fs::create_directories(app / "Contents");
    kr::bundle::setMainBundlePath(app.string());
    EXPECT_EQ(kr::bundle::mainBundleIdentifierOr("com.example.fallback"), c.expected) << c.name;
  }
  kr::bundle::setMainBundlePath("");  // this test program, which is in no bundle
  ASSERT_EQ(kr::bundle::mainBundle().path(), "");
  EXPECT_EQ(kr::bundle::mainBundleIdentifierOr("com.example.fallback"), "com.example.fallback");
}
