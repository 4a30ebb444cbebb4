// KRMainConfig over the manager's preferences domain: keys, validated kinds
// and their defaults, write-through saves and the merge of the changed keys.
#include <gtest/gtest.h>

#include <QFile>

#include "KRConfigTestUtil.h"
#include "KRMainConfig.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"

namespace {

using kr::test::NConfig;
using kr::test::readDomainFile;
using kr::test::writeDomain;

constexpr unsigned kFailed = KRMainConfig::kFailed;

class MainConfig : public NConfig {};

// Covers the edges of the table and its gaps. Numbers outside the range, such as -1 and 94, give
// the same null string as a gap like 16.
TEST_F(MainConfig, KeyStrings) {
  const struct {
    int kind;
    const char* key;  // null: no key here
  } cases[] = {
      {0, "Non Viewer"},          {34, "Continue Scan"},   {67, "Custom Pagesizes"},
      {78, "Last Connected Devices"}, {81, "PowerOffTime"}, {82, "Continue Scan Window Width"},
      {83, "Continue Scan Window Height"}, {84, "Timer Scan Window Width"}, {85, "Timer Scan Window Height"},
      {87, "Wifi Info"},          {91, "Reception Port"},  {92, "Set Reception Port"},
      {16, nullptr}, {17, nullptr}, {41, nullptr}, {42, nullptr}, {43, nullptr}, {68, nullptr},
      {74, nullptr}, {93, nullptr}, {94, nullptr}, {-1, nullptr},
  };
  for (const auto& c : cases) {
    const QString key = KRMainConfig::createKeyString(c.kind);
    if (c.key)
      EXPECT_EQ(key, c.key) << c.kind;
    else
      EXPECT_TRUE(key.isNull()) << c.kind;
  }
}

// A domain that does not exist opens as an empty copy and is no failure. -1 stands both for a kind
// with nothing stored, such as 81, and for one with no key, such as 16, so a caller can't tell
// them apart by the value.
TEST_F(MainConfig, WithNothingStoredValidatedKindsReadTheirDefaultsAndTheOthersMinusOne) {
  KRMainConfig config;
  ASSERT_EQ(config.openConfig(40), 0u);  // no domain: an empty working copy
  const struct {
    int kind, value;
  } cases[] = {{34, 0}, {35, 1}, {44, 0}, {79, 1}, {80, 1}, {78, -1}, {81, -1}, {91, -1}, {16, -1}, {93, -1}};
  for (const auto& c : cases) EXPECT_EQ(config.readIntValueForKey(c.kind), c.value) << c.kind;
  // Only the direct call stores the defaults of 78 and 81.
  config.setDefaultSettingsForKey(78);
  config.setDefaultSettingsForKey(81);
  // These two were -1 before the direct call, which shows that reading them does not fill in the
  // default.
  EXPECT_EQ(config.readIntValueForKey(78), 40);
  EXPECT_EQ(config.readIntValueForKey(81), 240);
  // Defaults go to the working copy; without a save the domain on disk stays empty.
  EXPECT_TRUE(readDomainFile().isEmpty());
}

TEST_F(MainConfig, AnOutOfRangeValueReadsItsDefaultWhileTheFileKeepsIt) {
  // One entry per way of reading: two numbers out of range, a number as text, a type that gives no
  // number, and a kind with no range check, whose 30 is returned as stored.
  writeDomain({{"PowerOff", 2}, {"Continue Scan For Kiber", -1}, {"Connect Message", "0"},
               {"Continue Scan", QVariantList{1}}, {"PowerOffTime", 30}});
  KRMainConfig config;
  ASSERT_EQ(config.openConfig(16), 0u);
  EXPECT_EQ(config.readIntValueForKey(80), 1);
  // The object read is validated as well and returns the default 1, not the stored 2.
  EXPECT_EQ(config.readObjectValueForKey(80), QVariant(1));
  EXPECT_EQ(config.readIntValueForKey(35), 1);
  EXPECT_EQ(config.readIntValueForKey(79), 0);  // a decimal string counts
  EXPECT_EQ(config.readIntValueForKey(34), 0);  // an array is no value
  EXPECT_EQ(config.readIntValueForKey(81), 30);
  const QVariantMap file = readDomainFile();
  // Reading changes the working copy, not the file, so the 2 remains on disk until a save.
  EXPECT_EQ(file.value("PowerOff"), QVariant(2));
  EXPECT_EQ(file.value("Continue Scan For Kiber"), QVariant(-1));
}

// The save merges the keys this object changed into the domain as it is now:
// what another process wrote since the open survives.
TEST_F(MainConfig, SaveWritesOnlyTheChangedKeysAtOnce) {
  writeDomain({{"PowerOff", 2}, {"PowerOffTime", 30}, {"Reception Port", 5000}});
  KRMainConfig config;
  ASSERT_EQ(config.openConfig(16), 0u);
  // The value comes first and the kind second: this stores 640 under kind 82. Both are integers,
  // so swapped arguments would still compile.
  config.setConfigValue(640, 82);
  config.setConfigValue(1, 16);  // no key here: nothing
  // This read counts as a change: the stored 2 fails validation, the default 1 goes into the
  // working copy, and the save below writes it without any call to set it.
  EXPECT_EQ(config.readIntValueForKey(80), 1);  // the default stored by the failed validation
  EXPECT_FALSE(readDomainFile().contains("Continue Scan Window Width"));

  // Meanwhile the plug-in writes its own key and changes one the object read.
  kr::prefs::KrPrefsDomain domain(kr::test::kTestBundleId);
  // These three writes go round the open object, whose copy still has 30 for "PowerOffTime" and
  // 5000 for "Reception Port".
  ASSERT_EQ(domain.setValue("Plugin Setting", "kept"), kr::prefs::PrefsStatus::Ok);
  ASSERT_EQ(domain.setValue("PowerOffTime", 15), kr::prefs::PrefsStatus::Ok);
  ASSERT_EQ(domain.removeValue("Reception Port"), kr::prefs::PrefsStatus::Ok);

  EXPECT_EQ(config.saveConfigToPlist(), 0u);
  const QVariantMap file = readDomainFile();
  EXPECT_EQ(file.value("Continue Scan Window Width"), QVariant(640));
  EXPECT_EQ(file.value("PowerOff"), QVariant(1));
  EXPECT_EQ(file.value("Plugin Setting"), QVariant("kept"));
  // Writing the whole copy back would have restored 30 here and brought the removed "Reception
  // Port" back.
  EXPECT_EQ(file.value("PowerOffTime"), QVariant(15));
  EXPECT_FALSE(file.contains("Reception Port"));
}

// The save calls write to the domain at once and need no open set, while reads and
// saveConfigToPlist do need one.
TEST_F(MainConfig, WriteThroughSavesChangeTheDomainOpenOrNot) {
  KRMainConfig closed;
  closed.saveConfigValue(1, 90);
  closed.saveObjectConfigValue(QVariantMap{{"IP", "192.0.2.7"}}, 87);
  EXPECT_EQ(readDomainFile().value("Specified IP"), QVariant(1));
  EXPECT_EQ(readDomainFile().value("Wifi Info").toMap().value("IP"), QVariant("192.0.2.7"));
  EXPECT_EQ(closed.saveConfigToPlist(), kFailed);  // closed: writes nothing
  // The domain holds 1 for this kind by now, but a closed object has no copy to read from and
  // answers -1.
  EXPECT_EQ(closed.readIntValueForKey(90), -1);

  KRMainConfig config;
  ASSERT_EQ(config.openConfig(16), 0u);
  EXPECT_EQ(config.readObjectValueForKey(87).toMap().value("IP"), QVariant("192.0.2.7"));
  // An invalid QVariant is ignored and does not remove the key; removal has its own call below.
  config.saveObjectConfigValue(QVariant(), 87);  // nil: nothing
  EXPECT_TRUE(readDomainFile().contains("Wifi Info"));
  config.removeObjectConfigValue(87);
  EXPECT_FALSE(readDomainFile().contains("Wifi Info"));
  // The removal reached the working copy too, not just the file.
  EXPECT_FALSE(config.readObjectValueForKey(87).isValid());
  config.saveConfigValue(7, 78);
  EXPECT_EQ(readDomainFile().value("Last Connected Devices"), QVariant(7));
  // Read from the open object without a new open, so the call updated the copy along with the
  // domain.
  EXPECT_EQ(config.readIntValueForKey(78), 7);
  config.closeConfig();
  EXPECT_FALSE(config.readObjectValueForKey(78).isValid());
}

TEST_F(MainConfig, OpenFailsWithoutAnIdentifierOrOnADamagedDomain) {
  // The bundle identifier names the preferences domain, so without one there is nothing to open.
  kr::bundle::setMainBundlePath(kr::test::makeManagerBundle(kr::test::freshDir("noid"), 0, false).string());
  KRMainConfig config;
  EXPECT_EQ(config.openConfig(16), kFailed);
  EXPECT_FALSE(config.isOpen());
  // Back to the fixture's bundle, so the second failure is due to the damaged file alone.
  kr::bundle::setMainBundlePath(bundle.string());
  // A valid write first makes sure that the domain's file exists at the path that is then
  // overwritten.
  writeDomain({{"PowerOff", 0}});
  const QString path = kr::prefs::KrPrefsDomain(kr::test::kTestBundleId).filePath();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("not a property list");
  f.close();
  // A damaged domain is not treated like a missing one: a missing one opens empty, this one fails
  // and leaves the object closed.
  EXPECT_EQ(config.openConfig(16), kFailed);
  EXPECT_FALSE(config.isOpen());
}

}  // namespace
