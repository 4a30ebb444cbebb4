// Both extension-application settings readers over settings files made here:
// conversions, the old key set, launch bundles, labels and the file checks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <functional>
#include <optional>

#include "KRConfigKinds.h"
#include "KRExtAppConfigController.h"
#include "KRLogGlobals.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"
#include "NExtAppConfigMethods.h"

namespace {

// Writes through EXPECT_EQ, so a failed write is reported but the path still comes back. With the
// default name, a second call for the same folder replaces the first file, which lets a test open
// one content after another.
QString writeSettings(const QString& dir, const QVariantMap& file, const QString& name = "Korrivan.plist") {
  QDir().mkpath(dir);
  const QString path = dir + "/" + name;
  EXPECT_EQ(kr::plist::writePlistFile(path, file, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
  return path;
}

// Runs the static reader and the controller over the same input. The static one keeps its
// dictionary in the global gDict, the controller inside the object, so a test can compare what
// both kept from one file.
class ExtAppReaders : public ::testing::Test {
 protected:
  // LANG_ID and gIntApplicationType are globals that change what the readers hand out and check.
  // The paper size test leaves LANG_ID at 11, so without the reset here its value would carry over
  // to the next test.
  void SetUp() override {
    dir = QString::fromStdString(kr::test::freshDir("extapp").string());
    gIntApplicationType = 0;
    LANG_ID = 0;
  }
  // The dictionary of the static reader outlives the fixture because it is global; closing it here
  // keeps one test's entries out of the next.
  void TearDown() override {
    NExtAppConfigMethods::CloseConfig();
    controller.closeConfig();
  }
  // Opens the same file with both readers; both results must agree.
  int openBoth(const QVariantMap& file) {
    const QUrl url = QUrl::fromLocalFile(writeSettings(dir, file));
    const int a = NExtAppConfigMethods::OpenConfig(url);
    // The controller returns its status unsigned. The cast back to int lets a failure compare
    // equal to kKRExtAppFailed from the static reader.
    const int b = static_cast<int>(controller.openConfig(url));
    EXPECT_EQ(a, b);
    return a;
  }
  QString dir;
  KRExtAppConfigController controller;
};

// The entry a key holds in each reader's dictionary (nullopt when absent).
std::optional<int> staticEntry(const QString& key) {
  // A null gDict, as after a failed open, gives the same nullopt as a missing key, so a test that
  // expects an absent entry first asserts that the open returned 0. Text that is no number reads
  // as 0 through toInt, not as absent.
  if (!gDict || !gDict->contains(key)) return std::nullopt;
  return gDict->value(key).toInt();
}
// Counterpart of staticEntry for the controller's own dictionary, with the same treatment of a
// null dictionary and of text.
std::optional<int> controllerEntry(const KRExtAppConfigController& c, const QString& key) {
  const QVariantMap* d = c.getConfigDictionary();
  if (!d || !d->contains(key)) return std::nullopt;
  return d->value(key).toInt();
}

// Traces values from the file to the stored entry. "PaperSize" moves up by one, 0 to 1 and 9 to
// 10, and 10 is dropped. "MarkerIndex" 2 is split into "Marker OCR" 1 and "ExtMarkerMode" 0 and
// leaves no entry of its own. Some values depend on a neighbour: "ColorMode" 3 is dropped beside
// "Format" 2 but kept beside "Format" 1, while "ColorMode" 5 becomes 4 and stays with either.
TEST_F(ExtAppReaders, ScanningValuesAreConvertedOrDropped) {
  using Entries = std::map<QString, std::optional<int>>;
  const std::nullopt_t none = std::nullopt;
  // A row lists the keys worth checking, not the whole dictionary; nullopt demands that the key is
  // absent.
  const struct {
    QVariantMap scanning;
    Entries expected;
  } rows[] = {
      {{{"ScanMode", 99}}, {{"ScanMode", 5}}},
      {{{"ScanMode", 4}}, {{"ScanMode", 4}}},
      {{{"ScanMode", 0}}, {{"ScanMode", none}}},
      {{{"ScanMode", 5}}, {{"ScanMode", none}}},
      {{{"ScanMode", "1"}}, {{"ScanMode", none}}},
      {{{"PaperSize", 0}}, {{"PaperSize", 1}}},
      {{{"PaperSize", 9}}, {{"PaperSize", 10}}},
      {{{"PaperSize", 10}}, {{"PaperSize", none}}},
      {{{"PaperSize", -1}}, {{"PaperSize", none}}},
      {{{"MarkerIndex", 0}}, {{"Marker OCR", 0}, {"ExtMarkerMode", none}, {"MarkerIndex", none}}},
      {{{"MarkerIndex", 1}}, {{"Marker OCR", 1}, {"ExtMarkerMode", 1}, {"MarkerIndex", none}}},
      {{{"MarkerIndex", 2}}, {{"Marker OCR", 1}, {"ExtMarkerMode", 0}, {"MarkerIndex", none}}},
      {{{"MarkerIndex", 3}}, {{"Marker OCR", none}, {"ExtMarkerMode", none}}},
      {{{"ColorMode", 1}}, {{"ColorMode", 1}}},
      {{{"ColorMode", 3}}, {{"ColorMode", 3}}},
      {{{"ColorMode", 5}}, {{"ColorMode", 4}}},
      {{{"ColorMode", 4}}, {{"ColorMode", none}}},
      {{{"ColorMode", 3}, {"Format", 2}}, {{"ColorMode", none}, {"Format", 2}}},
      {{{"ColorMode", 3}, {"Format", 1}}, {{"ColorMode", 3}, {"Format", 1}}},
      {{{"ColorMode", 5}, {"Format", 2}}, {{"ColorMode", 4}, {"Format", 2}}},
      {{{"FileNameFormat", 2}, {"FileName", "Invoice"}, {"FileCounterDigits", 4}},
       {{"FileNameFormat", 3}, {"FileCounterDigits", 4}}},
      {{{"FileNameFormat", 1}, {"FileName", "Invoice"}, {"FileCounterDigits", 4}},
       {{"FileNameFormat", 2}, {"FileName", none}, {"FileCounterDigits", none}}},
      {{{"FileName", "Invoice"}, {"FileCounterDigits", 4}}, {{"FileName", none}, {"FileCounterDigits", none}}},
  };
  for (const auto& row : rows) {
    // A dropped value must not fail the open, hence 0 for the rows with refused values too. ASSERT
    // stops at the first failed open, since the look-ups below would then find no dictionary.
    ASSERT_EQ(openBoth({{"Scanning", row.scanning}}), 0);
    for (const auto& [key, value] : row.expected) {
      SCOPED_TRACE(key.toStdString() + " from " + row.scanning.keys().join(",").toStdString() + " = " +
                   row.scanning.first().toString().toStdString());
      if (key == "FileName" && value) continue;
      EXPECT_EQ(staticEntry(key), value) << "static reader";
      EXPECT_EQ(controllerEntry(controller, key), value) << "controller";
    }
  }
  // The file name survives only behind "FileNameFormat" 3, as text.
  ASSERT_EQ(openBoth({{"Scanning", QVariantMap{{"FileNameFormat", 2}, {"FileName", "Invoice"}}}}), 0);
  // Compared as text, because staticEntry would turn "Invoice" into 0. The controller hands out
  // the same entry as kind 22.
  EXPECT_EQ(gDict->value("FileName").toString(), "Invoice");
  QString name;
  EXPECT_EQ(controller.getStringConfig(22, &name), 0u);
  EXPECT_EQ(name, "Invoice");
}

// Two conversions follow one another: the file's 9 is stored as 10 by the open, and the look-up
// then turns the stored 10 into a popup position for the current language.
TEST_F(ExtAppReaders, PaperSizeIsHandedOutAsAPopupPosition) {
  ASSERT_EQ(openBoth({{"Scanning", QVariantMap{{"PaperSize", 9}}}}), 0);
  // The file is opened once, before the loop, so the answer has to follow the LANG_ID set at the
  // time of the look-up and not the one at the open.
  for (int language : {0, 11}) {
    LANG_ID = language;
    long value = -1;
    int viaIface = -1;
    EXPECT_EQ(NExtAppConfigMethods::GetConfig(9, &value), 0);
    EXPECT_EQ(controller.getIntConfig(9, &viaIface), 0u);
    EXPECT_EQ(value, kr::config::pageSizeStoredToPopup(10, language));
    EXPECT_EQ(viaIface, value);
  }
  EXPECT_NE(kr::config::pageSizeStoredToPopup(10, 0), 10) << "the fixture must tell stored from popup values";
}

// Old entries are renamed on the way in: "QTbl" arrives as "Compression" and "Compress Tab" as
// "CompressionTab". Values outside their range are handled in two ways: "Muki Hosei" 3 just leaves
// no "Rotation", while "AutoConnect" 2 makes the whole open fail.
TEST_F(ExtAppReaders, OldFormatValuesAreCheckedAndARefusedOneFailsTheOpen) {
  const QVariantMap old{{"Application", QVariantMap{{"AutoConnect", 1}}},
                        {"Scanning Settings", QVariantList{QVariantMap{{"QTbl", 4}, {"Muki Hosei", 3}}}},
                        {"Compress Tab", 1}};
  ASSERT_EQ(openBoth(old), 0);
  EXPECT_EQ(staticEntry("Compression"), 4);
  EXPECT_EQ(controllerEntry(controller, "Compression"), 4);
  EXPECT_EQ(staticEntry("AutoConnect"), 1);
  EXPECT_EQ(staticEntry("Rotation"), std::nullopt) << "an old value outside its range is skipped";
  EXPECT_EQ(staticEntry("CompressionTab"), 1);

  // A copy of the accepted file with one value changed, so the failure below can come from
  // "AutoConnect" alone.
  QVariantMap refused = old;
  refused["Application"] = QVariantMap{{"AutoConnect", 2}};
  // Both readers still hold the dictionary of the successful open above. A failed open has to drop
  // it, otherwise later look-ups would answer from the previous file.
  EXPECT_EQ(openBoth(refused), kKRExtAppFailed);
  EXPECT_EQ(gDict, nullptr);
  EXPECT_EQ(controller.getConfigDictionary(), nullptr);
  // With no dictionary the look-up reports failure instead of returning 0 with some default.
  long v = 7;
  EXPECT_EQ(NExtAppConfigMethods::GetConfig(3, &v), kKRExtAppFailed);

  // A card reader's file is not read for old entries at all.
  refused["Launch"] = QVariantMap{{"Icon", "icon.png"}};
  refused["Label"] = "Brisko";
  // The file still holds "AutoConnect" 2, which failed the open a moment ago, and "QTbl" 4.
  // Success together with an absent "Compression" shows that neither old section was looked at.
  ASSERT_EQ(openBoth(refused), 0);
  EXPECT_EQ(staticEntry("Compression"), std::nullopt);
}

// The same key means different things to the two readers. The controller keeps 3 as a count along
// with three identifiers, where the first key has no number and the next ones end in 2 and 3. The
// static reader keeps one identifier and stores 0 for the 3, as it does for the 7 under
// "OCRValidity".
TEST_F(ExtAppReaders, LaunchBundlesAreACountForTheControllerOnly) {
  ASSERT_EQ(openBoth({{"LaunchBundle", 3},
                      {"LaunchBundleID", "org.example.one"},
                      {"LaunchBundleID2", "org.example.two"},
                      {"LaunchBundleID3", "org.example.three"},
                      {"OCRValidity", 7}}),
            0);
  // A 0 here is a stored entry; a dropped key would read as nullopt.
  EXPECT_EQ(staticEntry("LaunchBundle"), 0);
  EXPECT_FALSE(gDict->contains("LaunchBundleID2"));
  EXPECT_EQ(gDict->value("LaunchBundleID").toString(), "org.example.one");
  EXPECT_EQ(staticEntry("OCRValidity"), 0);
  EXPECT_EQ(controllerEntry(controller, "LaunchBundle"), 3);
  const QVariantMap* d = controller.getConfigDictionary();
  EXPECT_EQ(d->value("LaunchBundleID3").toString(), "org.example.three");
  EXPECT_EQ(d->value("LaunchBundleID2").toString(), "org.example.two");
  EXPECT_EQ(d->value("LaunchBundleID").toString(), "org.example.one");
}

// Kinds 53 and 54 sit inside "Launch" in the file and are answered through the interface, a number
// and a text.
TEST_F(ExtAppReaders, ControllerAnswersTheScanControllersLookUps) {
  ASSERT_EQ(openBoth({{"Launch", QVariantMap{{"NeedAENotify", 1}, {"AENotifyBundleID", "org.example.post"}}}}), 0);
  KRExtAppConfigIface& iface = controller;
  int need = 0;
  QString bundle;
  EXPECT_EQ(iface.getIntConfig(53, &need), 0u);
  EXPECT_EQ(need, 1);
  EXPECT_EQ(iface.getStringConfig(54, &bundle), 0u);
  EXPECT_EQ(bundle, "org.example.post");
  // The static reader has no keys for these kinds.
  EXPECT_FALSE(gDict->contains("NeedAENotify"));
  long v = 0;
  // Kind 53 has an empty key string in the static reader, so the look-up fails there although the
  // same file gave the controller a value.
  EXPECT_EQ(NExtAppConfigMethods::GetConfig(53, &v), kKRExtAppFailed);
  // A string where a number is read (and the reverse) counts as missing.
  EXPECT_NE(iface.getIntConfig(54, &need), 0u);
  // The variable held 1 from the look-up above. A failed look-up overwrites the output with 0, and
  // the text variant with a null string, so a caller can't go on with an old answer by mistake.
  EXPECT_EQ(need, 0);
  EXPECT_NE(iface.getStringConfig(53, &bundle), 0u);
  EXPECT_TRUE(bundle.isNull());
}

// The failures differ in what they leave behind. An empty URL is refused before the open
// dictionary is touched; a file that can't be parsed fails after the old dictionary is gone.
TEST_F(ExtAppReaders, AnUnreadableFileFailsAndAnEmptyUrlChangesNothing) {
  // A successful open comes first so that there is a dictionary to keep or to lose.
  ASSERT_EQ(openBoth({{"OCRValidity", 1}}), 0);
  EXPECT_EQ(NExtAppConfigMethods::OpenConfig(QUrl()), kKRExtAppFailed);
  EXPECT_NE(gDict, nullptr);
  QFile junk(dir + "/junk.plist");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a property list");
  junk.close();
  EXPECT_EQ(NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(junk.fileName())), kKRExtAppFailed);
  // Null now, although the refused empty URL had left the dictionary in place.
  EXPECT_EQ(gDict, nullptr);
  EXPECT_EQ(controller.openConfig(QUrl::fromLocalFile(dir + "/missing.plist")), static_cast<unsigned>(kKRExtAppFailed));
}

// A "Scanning" entry that is not a dictionary (an array of settings, a
// string) is taken as missing: the open succeeds and reads the rest.
TEST_F(ExtAppReaders, AScanningEntryOfAnotherTypeCountsAsMissing) {
  // One list and one string, the two shapes that could be mistaken for settings: the list even
  // holds a dictionary with a valid "ScanMode", which must not be picked up.
  for (const QVariant& scanning : {QVariant(QVariantList{QVariantMap{{"ScanMode", 1}}}), QVariant("ScanMode")}) {
    SCOPED_TRACE(scanning.typeName());
    // "Compress Tab" is an old key, so its arrival as "CompressionTab" shows that the wrong type
    // under "Scanning" does not stop the reading of old entries either.
    ASSERT_EQ(openBoth({{"Scanning", scanning}, {"OCRValidity", 1}, {"Compress Tab", 1}}), 0);
    EXPECT_EQ(staticEntry("OCRValidity"), 1);
    EXPECT_EQ(controllerEntry(controller, "CompressionTab"), 1);
    EXPECT_EQ(staticEntry("ScanMode"), std::nullopt);
  }
}

// The length limit depends on where the label was found. GetLabel returns labels from "Launch" and
// from the current language name whole, and cuts those from the old language code and the top
// level to 62 characters; the controller cuts all of them. With no label in the file, both fall
// back to the application's name, "Sorter" from "Sorter.app".
TEST_F(ExtAppReaders, LabelsComeWholeOrCutByTheirSourceAndReader) {
  // Eight characters over the limit of 62, so a cut is visible. The row with exactly 62 characters
  // checks that a label of the full length passes unchanged.
  const QString long70(70, QChar('L'));
  const QString app = dir + "/Sorter.app";
  QDir().mkpath(app + "/Contents");
  // The identifier is needed for the rows that reach the old sources; Bare.app at the end of the
  // test has none and fails.
  writeSettings(app + "/Contents", {{"CFBundleIdentifier", "org.example.sorter"}}, "Info.plist");
  const struct {
    const char* source;
    QVariantMap file;
    QString fromGetLabel;
    QString fromController;
  } rows[] = {
      {"languages", {{"Languages", QVariantMap{{"English", QVariantMap{{"Label", long70}}}}}}, long70, long70.left(62)},
      {"launch", {{"Launch", QVariantMap{{"Label", long70}}}}, long70, long70.left(62)},
      {"old language code", {{"Languages", QVariantMap{{"en", QVariantMap{{"Label", long70}}}}}}, long70.left(62),
       long70.left(62)},
      {"top level", {{"Label", long70}}, long70.left(62), long70.left(62)},
      {"top level, 62", {{"Label", long70.left(62)}}, long70.left(62), long70.left(62)},
      {"file name", {{"Other", 1}}, "Sorter", "Sorter"},
      {"launch before top level", {{"Launch", QVariantMap{{"Label", "Sorter Pro"}}}, {"Label", "Old"}}, "Sorter Pro",
       "Sorter Pro"},
  };
  // "English" names the language by name and by the old code "en".
  kr::bundle::setMainBundlePath("");
  ASSERT_EQ(kr::prefs::KrPrefsDomain(".GlobalPreferences").replace({{"AppleLanguages", QVariantList{"English"}}}),
            kr::prefs::PrefsStatus::Ok);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    // Replaces the settings of the previous row, while Info.plist with the identifier stays in
    // place for all rows.
    writeSettings(app + "/Contents", row.file);
    QString label = "stale";
    // The last argument tells how the path is meant: false takes it relative to the application,
    // true takes it as a full path. Both forms must find the same label.
    EXPECT_EQ(NExtAppConfigMethods::GetLabel(app, "/Contents/Korrivan.plist", &label, false), 0);
    EXPECT_EQ(label, row.fromGetLabel);
    EXPECT_EQ(NExtAppConfigMethods::GetLabel(app, app + "/Contents/Korrivan.plist", &label, true), 0);
    EXPECT_EQ(label, row.fromGetLabel);
    EXPECT_EQ(controller.getLabel(app, "/Contents/Korrivan.plist", &label), 0u);
    EXPECT_EQ(label, row.fromController);
  }
  QString label = "stale";
  // A failed look-up clears the label, so the "stale" text must not survive.
  EXPECT_EQ(NExtAppConfigMethods::GetLabel(app, "/Contents/Missing.plist", &label, false), kKRExtAppFailed);
  EXPECT_TRUE(label.isNull());
  // Without a bundle identifier the look-up that would pass on to the old sources fails.
  const QString bare = dir + "/Bare.app";
  // Bare.app gets settings with a usable top-level label but no Info.plist, so the missing
  // identifier is what fails both readers.
  writeSettings(bare, {{"Label", "Old"}});
  EXPECT_EQ(NExtAppConfigMethods::GetLabel(bare, "/Korrivan.plist", &label, false), kKRExtAppFailed);
  EXPECT_EQ(controller.getLabel(bare, "/Korrivan.plist", &label), static_cast<unsigned>(kKRExtAppFailed));
}

// The limit is inclusive: 50 characters pass and 51 fail. Blank names, a leading dot, a colon and
// a slash are refused, but a dot further in, as in "a.b", is allowed.
TEST(ExtAppChecks, FileNames) {
  const struct {
    QString name;
    int expected;
  } rows[] = {
      {"Invoice", 0},         {QString(50, 'a'), 0}, {QString(51, 'a'), kKRExtAppFailed},
      {"", kKRExtAppFailed},  {" \n\t", kKRExtAppFailed}, {".hidden", kKRExtAppFailed},
      {"a:b", kKRExtAppFailed}, {"a/b", kKRExtAppFailed},  {"a.b", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(checkFileNameIsValide(row.name), row.expected) << row.name.toStdString();
}

TEST(ExtAppChecks, SaveFolders) {
  const QString dir = QString::fromStdString(kr::test::freshDir("savefolder").string());
  gIntApplicationType = 0;
  EXPECT_EQ(checkSaveFolderIsValide(dir), 0);
  EXPECT_EQ(checkSaveFolderIsValide(dir + "/missing"), kKRExtAppFailed);
  EXPECT_EQ(checkSaveFolderIsValide("   "), kKRExtAppFailed);
  // Grows by 11 characters a step until it has at least 256. The folder is then really made, so a
  // refusal can't come from a missing folder.
  QString deep = dir;
  while (deep.size() < 256) deep += "/abcdefghij";
  QDir().mkpath(deep);
  EXPECT_EQ(checkSaveFolderIsValide(deep), kKRExtAppFailed) << "256 or more UTF-16 units";
  // With type 1 the same missing folder that failed above is accepted.
  gIntApplicationType = 1;
  EXPECT_EQ(checkSaveFolderIsValide(dir + "/missing"), 0);
  gIntApplicationType = 0;

  // A "Scanning" save folder that fails the check is dropped, unless the type is 1.
  const QString file = writeSettings(dir, {{"Scanning", QVariantMap{{"SaveFolder", dir + "/missing"}}}});
  // The refused folder does not fail the open; the entry is left out, and the look-up of kind 0
  // below then replaces "stale" with a null string.
  ASSERT_EQ(NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(file)), 0);
  QString folder = "stale";
  NExtAppConfigMethods::GetConfig(0, &folder);
  EXPECT_TRUE(folder.isNull());
  // Set before the open because the check runs while the file is read. The file is unchanged, so
  // the type alone decides whether the folder is kept.
  gIntApplicationType = 1;
  ASSERT_EQ(NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(file)), 0);
  NExtAppConfigMethods::GetConfig(0, &folder);
  EXPECT_EQ(folder, dir + "/missing");
  NExtAppConfigMethods::CloseConfig();
  // Closing sets the type back to 0, so code that needs type 1 has to set it again after a close.
  EXPECT_EQ(gIntApplicationType, 0);
}

TEST(ExtAppChecks, ReadOnlySaveFolderFailsUnlessTheTypeIsOne) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  const QString dir = QString::fromStdString(kr::test::freshDir("readonly").string());
  // The owner may list and enter the folder but not write to it. The checks below use EXPECT so
  // that the permissions are restored even when one of them fails.
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  gIntApplicationType = 0;
  EXPECT_EQ(checkSaveFolderIsValide(dir), kKRExtAppFailed);
  gIntApplicationType = 1;
  EXPECT_EQ(checkSaveFolderIsValide(dir), 0);
  gIntApplicationType = 0;
  // Without write permission the contents of the folder could not be changed or removed later.
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The two readers have separate tables that agree in part. Kinds 53 and 54 have a key in the
// controller but an empty one in the static reader, and value 1 of kind 16 is accepted by the
// static reader and refused by the controller. Bringing one table in line with the other would
// change what a reader accepts.
TEST(ExtAppChecks, KeyTables) {
  EXPECT_EQ(NExtAppConfigMethods::GetKeyString(33), "SettingFile");
  EXPECT_EQ(NExtAppConfigMethods::GetKeyString(42), "SettingFile");
  for (short k : {26, 35, 44, 56, 53, 54, 60}) EXPECT_EQ(NExtAppConfigMethods::GetKeyString(k), "") << k;
  EXPECT_EQ(KRExtAppConfigController::getKeyString(53), "NeedAENotify");
  EXPECT_EQ(KRExtAppConfigController::getKeyString(63), "Active Setting Index");
  EXPECT_EQ(KRExtAppConfigController::getKeyString(64), "");
  // Kind 7 links the old key to the new one, the path by which "QTbl" 4 became "Compression" 4 in
  // the old-format test. Kind 2 has no such link and gives an empty string.
  EXPECT_EQ(NExtAppConfigMethods::GetOldKeyString(7), "QTbl");
  EXPECT_EQ(NExtAppConfigMethods::GetKeyStringForOldType(7), "Compression");
  EXPECT_EQ(NExtAppConfigMethods::GetKeyStringForOldType(2), "");
  EXPECT_EQ(NExtAppConfigMethods::VerifyValidateConfig(16, 1), 0);
  EXPECT_EQ(KRExtAppConfigController::verifyValidateConfig(16, 1), static_cast<unsigned>(kKRExtAppFailed));
  EXPECT_EQ(NExtAppConfigMethods::VerifyValidateConfig(14, 17), 0);
  // Kind 35 is among those without a key above, and its value is refused as well.
  EXPECT_EQ(NExtAppConfigMethods::VerifyValidateConfig(35, 1), kKRExtAppFailed);
  // Conversion is separate for each kind: 14 turns 9 into 16, and 25 turns 0 into 1. An input
  // outside the kind's range, such as 11 for kind 14, returns the failure code.
  long out = -1;
  EXPECT_EQ(NExtAppConfigMethods::ConvertConfigValue(14, 9, &out), 0);
  EXPECT_EQ(out, 16);
  EXPECT_EQ(NExtAppConfigMethods::ConvertConfigValue(25, 0, &out), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(NExtAppConfigMethods::ConvertConfigValue(14, 11, &out), kKRExtAppFailed);
}

}  // namespace
