// Extension-application settings lists: the exchange file of the Preferences
// folder, the settings kept in profiles, the private folders and the names
// that are refused.
#include <QFile>

#include <optional>

#include "KRConfigHooks.h"
#include "KRExtAppConfigController.h"
#include "KRExtAppSettingsLists.h"
#include "KRExtAppTestUtil.h"
#include "KrFolders.h"
#include "NConfigMethods.h"

namespace {

using namespace kr::test;

// Checks how one application's settings travel between the open set in gPropertyList and an
// exchange file in the Preferences folder, in both directions. The fixture stores a fresh domain
// and opens it; a test then edits the set or the files, calls NConfigMethods and compares the
// returned code, the file and the profile. The current profile decides whose settings are
// exchanged and who gets an "AppSettingsFolder", so the order of the SetConfigSettingIndex calls
// matters. The numbered private folders lie under one root, and the names still free there
// determine the numbers the tests expect.
const QString kApp = "org.example.app";
const QString kFile = "org.example.app.exchange.plist";

class ExtAppSettings : public ExtApps {
 protected:
  void SetUp() override {
    ExtApps::SetUp();
    prefs = QString::fromStdString(kr::folders::path(kr::folders::Folder::UserPreferences));
    root = getAppSettingsFolderPrefix();
    // Folders left on disk are passed over when a number is given out, so the root has to be gone
    // for the first folder to be 00001.
    QDir(root).removeRecursively();
    QFile::remove(prefs + "/" + kFile);
    // The domain must be stored before the open, which takes the set from it.
    writeDomain(storedDomain());
    open(16);
  }
  void TearDown() override {
    QDir(root).removeRecursively();
    QFile::remove(prefs + "/" + kFile);
    ExtApps::TearDown();
  }
  // With `writeFile` false and a null name, as some tests call it, no exchange file is involved
  // and the call is used for the private folder alone.
  int write(const QVariantMap& options = {{"OCRValidity", 0}}, bool writeFile = true, const QString& file = kFile) {
    return NConfigMethods::WriteExtAppSettingList(file, kApp, options, writeFile);
  }
  // The read status is dropped, so a failed read shows up only in the comparison of the contents.
  QVariantMap exchange() {
    QVariantMap m;
    kr::plist::readPlistDictionary(prefs + "/" + kFile, &m);
    return m;
  }
  // Profile `n` of the current set (0: its top level).
  QVariantMap profile(long n) { return n == 0 ? *gPropertyList : profilesOf(gPropertyList)[n - 1].toMap(); }

  QString prefs, root;
};

TEST_F(ExtAppSettings, TheFirstWriteMakesFolder00001AndTheNextProfileGets00002) {
  // Adding a profile does not select it: the first write below still serves the top level, profile
  // 0.
  ASSERT_EQ(NConfigMethods::AddConfigSettingAtIndex(1, "Second"), 0);
  gPropertyList->insert("Extension App Settings", QVariantMap{{kApp, QVariantMap{{"Mode", 3}}}, {"other", 1}});
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(profile(0).value("AppSettingsFolder"), "00001");
  EXPECT_TRUE(QFileInfo(root + "/00001").isDir());
  // The whole map is compared, so this also shows that the settings of "other" stay out and that
  // no "Manager Settings" appear with "OCRValidity" 0.
  EXPECT_EQ(exchange(), (QVariantMap{{"Korrivan Settings", QVariantMap{{"Mode", 3}}}, {"LaunchMode", 1}}));

  ASSERT_EQ(NConfigMethods::SetConfigSettingIndex(1), 0);
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(profile(1).value("AppSettingsFolder"), "00002");
  // The second profile has no settings for the application, so an empty dictionary replaces the
  // first profile's "Mode" 3 instead of leaving it in the file.
  EXPECT_EQ(exchange().value("Korrivan Settings"), QVariant(QVariantMap{}));
  // The same profile again keeps its folder.
  EXPECT_EQ(write({}, false, QString()), 0);
  EXPECT_EQ(profile(1).value("AppSettingsFolder"), "00002");
  EXPECT_FALSE(QFileInfo::exists(root + "/00003"));
}

TEST_F(ExtAppSettings, AnExistingExchangeFileKeepsForeignKeysAndGainsTheManagers) {
  KRConfigSetManagerSettingsSource([] { return KRConfigManagerSettingsState{false, 3, 12}; });
  // One key for each treatment: "Own" is foreign and survives, "Korrivan Settings" is replaced
  // whole so that "Old" goes, and "Manager Settings" is merged so that "Mine" stays beside the new
  // values.
  writePlist(prefs + "/" + kFile, {{"Own", "kept"},
                                   {"Korrivan Settings", QVariantMap{{"Old", 1}}},
                                   {"Manager Settings", QVariantMap{{"Mine", 7}}}});
  gPropertyList->insert("Extension App Settings", QVariantMap{{kApp, QVariantMap{{"New", 2}}}});
  EXPECT_EQ(write({{"OCRValidity", 1}}), 0);
  const QVariantMap file = exchange();
  EXPECT_EQ(file.value("Own"), "kept");
  EXPECT_EQ(file.value("Korrivan Settings"), QVariant(QVariantMap{{"New", 2}}));
  EXPECT_EQ(file.value("LaunchMode"), 1);
  const QVariantMap manager = file.value("Manager Settings").toMap();
  EXPECT_EQ(manager.value("Mine"), 7);
  // The 3 and the 12 are the numbers handed in through the settings source above.
  EXPECT_EQ(manager.value("CancelPDFs"), 3);
  EXPECT_EQ(manager.value("PDFPages"), 12);
  EXPECT_TRUE(manager.contains("ManagerOCR"));

  // Without "OCRValidity" 1 the manager's part is left as the file had it; a
  // damaged file is started afresh.
  EXPECT_EQ(write({{"OCRValidity", 0}}), 0);
  EXPECT_EQ(exchange().value("Manager Settings"), QVariant(manager));
  QFile damaged(prefs + "/" + kFile);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // An unclosed element does not parse, so nothing of the old file can be carried over: "Own" and
  // the manager's part are gone from the map expected below.
  damaged.write("<plist>");
  damaged.close();
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(exchange(), (QVariantMap{{"Korrivan Settings", QVariantMap{{"New", 2}}}, {"LaunchMode", 1}}));
}

TEST_F(ExtAppSettings, AStoredFolderNameCountsOnlyAsFiveDigits) {
  struct Row {
    QVariant stored;
    const char* expected;
  } rows[] = {
      {"00007", "00007"}, {"7", "00001"}, {"../x", "00001"}, {"000070", "00001"}, {"0000a", "00001"}, {12, "00001"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.stored.toString().toStdString());
    // Without this the 00001 made by one row would still be on disk, and the next row with a
    // refused name would get 00002.
    QDir(root).removeRecursively();
    gPropertyList->insert("AppSettingsFolder", r.stored);
    EXPECT_EQ(write({}, false, QString()), 0);
    EXPECT_EQ(profile(0).value("AppSettingsFolder"), r.expected);
    EXPECT_TRUE(QFileInfo(root + "/" + r.expected).isDir());
    // A stored "../x" must not be used as a path, which would make a folder beside the root.
    EXPECT_FALSE(QFileInfo::exists(root + "/../x"));
  }
  // Names used by the set and a folder left on disk are passed over; in
  // quick-launch mode the quick-launch settings get the folder.
  QDir(root).removeRecursively();
  gPropertyList->insert("AppSettingsFolder", "00001");
  ASSERT_EQ(NConfigMethods::AddConfigSettingAtIndex(1, "Second"), 0);
  ASSERT_EQ(NConfigMethods::AddConfigSettingAtIndex(2, "Third"), 0);
  // Kind 42 is a profile's folder name. With 00001 at the top level, 00002 and 00003 in the
  // profiles and 00004 on disk, the next free name is 00005.
  ASSERT_EQ(NConfigMethods::SetConfigAtIndex(1, 42, QString("00002")), 0);
  ASSERT_EQ(NConfigMethods::SetConfigAtIndex(2, 42, QString("00003")), 0);
  QDir().mkpath(root + "/00004");
  hub.m_bPickPane = 1;
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(gPropertyList->value("Pickpane Settings").toMap().value("AppSettingsFolder"), "00005");
  // The order is the top level, the quick-launch settings, then the profiles by position.
  EXPECT_EQ(*createAppSettingsFolderListInProperty(), (QStringList{"00001", "00005", "00002", "00003"}));
  NConfigMethods::CloseConfig();
  // Without an open set there is no list at all, which differs from an empty one.
  EXPECT_FALSE(createAppSettingsFolderListInProperty().has_value());
}

TEST_F(ExtAppSettings, ANameThatIsNotOnePlainFileOfThePreferencesFolderIsRefused) {
  const QString outside = QString::fromStdString(freshDir("outside").string());
  // The link's target does not exist, so a write that followed the link would create it outside
  // the folder; the second link leads to a real file and tests the reading side.
  QFile::link(outside + "/target.plist", prefs + "/link-out.plist");
  writePlist(outside + "/real.plist", {{"Korrivan Settings", QVariantMap{{"Stolen", 1}}}});
  QFile::link(outside + "/real.plist", prefs + "/link-real.plist");
  QDir().mkpath(prefs + "/folder.plist");
  struct Row {
    QString name;
    int expected;  // for both directions
  } rows[] = {
      {"", 4097},         {".", 4097},           {"..", 4097},
      {"a/b.plist", 4097}, {"../evil.plist", 4097}, {"link-out.plist", 4097},
      {"link-real.plist", 4097}, {"folder.plist", 4097}, {QString("a") + QChar(0) + "b", 4097},
      {"plain.plist", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name.toStdString());
    // The write comes first, so for "plain.plist" the read finds the file just made.
    EXPECT_EQ(write({}, true, r.name), r.expected);
    EXPECT_EQ(NConfigMethods::ReadExtAppSettingList(r.name, kApp), r.expected);
  }
  // The codes alone would not show a file written before the refusal, so the places outside the
  // folder are looked at as well.
  EXPECT_FALSE(QFileInfo::exists(outside + "/target.plist"));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(prefs).absolutePath() + "/evil.plist"));
  EXPECT_NE(profile(0).value("Extension App Settings").toMap().value(kApp), QVariant(QVariantMap{{"Stolen", 1}}));
  QFile::remove(prefs + "/plain.plist");
  QFile::remove(prefs + "/link-out.plist");
  QFile::remove(prefs + "/link-real.plist");
  QDir(prefs + "/folder.plist").removeRecursively();

  // The searchable-PDF converter's own settings file follows the same rule.
  const QString stored = outside + "/stored", named = outside + "/named";
  writePlist(prefs + "/conv.plist", {{"Scanning", QVariantMap{{"SaveFolder", named}}}});
  writePlist(outside + "/conv.plist", {{"Scanning", QVariantMap{{"SaveFolder", outside + "/escaped"}}}});
  KRExtAppConfigController controller;
  // A plain name makes the named file's "SaveFolder" win over the stored one. A name with a path
  // is passed over: the open still returns 0 and the stored folder stays.
  for (const auto& [file, folder] : {std::pair<QString, QString>{"conv.plist", named},
                                     std::pair<QString, QString>{"../" + QFileInfo(outside).fileName() +
                                                                     "/conv.plist", stored}}) {
    SCOPED_TRACE(file.toStdString());
    const QString settings = writePlist(outside + "/TextLayerPress.app/Contents/KorrivanInfo.plist",
                                        {{"Scanning", QVariantMap{{"SaveFolder", stored}, {"SettingFile", file}}}});
    ASSERT_EQ(controller.openConfig(QUrl::fromLocalFile(settings)), 0u);
    QString value;
    EXPECT_EQ(controller.getStringConfig(0, &value), 0u);
    EXPECT_EQ(value, folder);
  }
  QFile::remove(prefs + "/conv.plist");
}

TEST_F(ExtAppSettings, ReadingBackCopiesTheApplicationsSettingsIntoTheCurrentProfile) {
  ASSERT_EQ(NConfigMethods::AddConfigSettingAtIndex(1, "Second"), 0);
  ASSERT_EQ(NConfigMethods::SetConfigSettingIndex(1), 0);
  // A missing file counts as success and leaves the profile without an entry; a damaged one,
  // further down, gives 4097.
  EXPECT_EQ(NConfigMethods::ReadExtAppSettingList(kFile, kApp), 0);  // no file yet
  EXPECT_FALSE(profile(1).contains("Extension App Settings"));

  writePlist(prefs + "/" + kFile, {{"Korrivan Settings", QVariantMap{{"Mode", 9}}}, {"LaunchMode", 1}});
  EXPECT_EQ(NConfigMethods::ReadExtAppSettingList(kFile, kApp), 0);
  EXPECT_EQ(profile(1).value("Extension App Settings"), QVariant(QVariantMap{{kApp, QVariantMap{{"Mode", 9}}}}));
  EXPECT_EQ(profile(1).value("AppSettingsFolder"), "00001");
  EXPECT_FALSE(profile(0).contains("Extension App Settings"));

  // Neither a file without "Korrivan Settings" nor a damaged one may change the set, so the whole
  // of it is compared with this copy.
  const QVariantMap before = *gPropertyList;
  writePlist(prefs + "/" + kFile, {{"LaunchMode", 1}});
  EXPECT_EQ(NConfigMethods::ReadExtAppSettingList(kFile, kApp), 0);
  EXPECT_EQ(*gPropertyList, before);
  QFile damaged(prefs + "/" + kFile);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
  damaged.write("garbage");
  damaged.close();
  EXPECT_EQ(NConfigMethods::ReadExtAppSettingList(kFile, kApp), 4097);
  EXPECT_EQ(*gPropertyList, before);
}

TEST_F(ExtAppSettings, APrivateFolderIsCopiedWholeIntoAnother) {
  const QString from = root + "/00001", to = root + "/00002";
  writeFile((from + "/a.txt").toStdString(), "a");
  writeFile((from + "/sub/b.txt").toStdString(), "b");
  // The target has to exist: the last call shows that moveFiles does not create it. Despite its
  // name it leaves the source files in place.
  QDir().mkpath(to);
  moveFiles(from, to);
  EXPECT_EQ(readFile((to + "/a.txt").toStdString()), "a");
  EXPECT_EQ(readFile((to + "/sub/b.txt").toStdString()), "b");
  EXPECT_TRUE(QFileInfo::exists(from + "/a.txt"));
  moveFiles(from, root + "/missing");
  EXPECT_FALSE(QFileInfo::exists(root + "/missing"));
}

}  // namespace
