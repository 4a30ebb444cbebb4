#include "KrBundleQt.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using kr::bundle::KrBundle;
using kr::bundle::KrBundleQt;

namespace {
std::string plistDict(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// A bundle whose name has a space and a non-ASCII letter, with a binary Info.plist.
fs::path makeBundle() {
  fs::path app = kr::test::freshDir("bundleqt") / "Démo Manager.app";
  fs::create_directories(app / "Contents");
  QVariantMap info{{"CFBundleIdentifier", QString("com.korrivan.Demo")},
                   {"CFBundleShortVersionString", QString("2.3.1")},
                   {"DeleteFileMode", 1},
                   {"DisableWiFi", false},
                   {"Models", QVariantList{QString("A"), QString("B")}},
                   {"Nested", QVariantMap{{"Inner", 2.5}}}};
  EXPECT_EQ(kr::plist::writePlistFile(QString::fromStdString((app / "Contents/Info.plist").string()), info),
            kr::plist::PlistStatus::Ok);
  kr::test::writeFile(app / "Contents/Resources/en.lproj/Localizable.strings",
                      plistDict("<key>Hello</key><string>Hello, ünïcode</string><key>Empty</key><string></string>"));
  kr::test::writeFile(app / "Contents/Resources/en.lproj/Errors.strings",
                      plistDict("<key>ScanFailed</key><string>The scan failed (%d).</string>"));
  return app;
}
}  // namespace

TEST(KrBundleQt, ReadsAFixtureBundleAsTheMainBundle) {
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C", 1);
  fs::path app = makeBundle();
  kr::bundle::setMainBundlePath(app.string());
  KrBundleQt b = kr::bundle::mainBundleQt();

  EXPECT_EQ(b.path(), QString::fromStdString(app.string()));
  EXPECT_TRUE(b.path().endsWith(QString::fromUtf8("/Démo Manager.app")));
  EXPECT_EQ(b.resourcesPath(), b.path() + "/Contents/Resources");
  EXPECT_EQ(b.resourcePath("x.png"), b.path() + "/Contents/Resources/x.png");
  EXPECT_EQ(b.bundleIdentifier(), "com.korrivan.Demo");

  QVariantMap info = b.infoDictionary();
  EXPECT_EQ(info.size(), 6);
  EXPECT_EQ(b.infoValue("CFBundleShortVersionString"), QVariant(QString("2.3.1")));
  EXPECT_EQ(b.infoValue("DeleteFileMode"), QVariant(qlonglong(1)));
  EXPECT_EQ(b.infoValue("DisableWiFi"), QVariant(false));
  EXPECT_EQ(b.infoValue("Models"), QVariant(QVariantList{QString("A"), QString("B")}));
  EXPECT_EQ(b.infoValue("Nested").toMap().value("Inner"), QVariant(2.5));
  EXPECT_FALSE(b.infoValue("DeviceOccupy").isValid());

  EXPECT_EQ(b.localizedString("Hello"), QString::fromUtf8("Hello, ünïcode"));
  EXPECT_EQ(b.localizedString("Empty"), QString(""));  // present but empty is not absent
  EXPECT_EQ(b.localizedString("Absent"), std::nullopt);
  EXPECT_EQ(b.localizedStringOrKey("Absent"), "Absent");
  EXPECT_EQ(b.localizedString("ScanFailed"), std::nullopt);  // lives in another table
  EXPECT_EQ(b.localizedString("ScanFailed", "Errors"), "The scan failed (%d).");
  EXPECT_EQ(b.localizedStringOrKey("Hello", "NoSuchTable"), "Hello");
}

TEST(KrBundleQt, MissingBundleGivesEmptyAnswers) {
  KrBundle none((kr::test::freshDir("nobundle") / "X.app").string());
  KrBundleQt b(none);
  EXPECT_TRUE(b.infoDictionary().isEmpty());
  EXPECT_TRUE(b.bundleIdentifier().isEmpty());
  EXPECT_FALSE(b.infoValue("CFBundleIdentifier").isValid());
  EXPECT_EQ(b.localizedString("Hello"), std::nullopt);
  EXPECT_EQ(b.localizedStringOrKey("Hello"), "Hello");
}
