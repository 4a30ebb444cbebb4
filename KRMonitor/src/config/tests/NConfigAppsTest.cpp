// The application lists with the store's own lists backend: predefined
// viewers found through desktop entries made in the test's root, the user's
// list and its checks, the popup numbering and the file format of a scan.
#include <QDir>
#include <QFile>

#include "KRConfigListsStore.h"
#include "KRConfigTestUtil.h"
#include "KRExtAppConfigController.h"
#include "KrLaunch.h"
#include "KrTestSandbox.h"
#include "NExtAppConfigMethods.h"
#include "KrPlistQt.h"
#include "NConfigMethods.h"

namespace {

using namespace kr::test;

// Runs the application lists from their sources to the lookups: desktop entries written by entry()
// become the predefined list at open(), the stored "Application List" becomes the user list after
// its checks, and extension entries are inserted straight into gPropertyListFenx once the set is
// open. Popup positions run through the predefined, extension and user lists in that order,
// counting from 1, so a change in an earlier list moves the positions behind it. Folder and domain
// must be prepared before open(), and a test that changes them has to close and open again to see
// the effect.
class NConfigApps : public NConfig {
 protected:
  void SetUp() override {
    NConfig::SetUp();
    apps = kr::launch::applicationFolders().first();
    // Any entry left in this folder could be picked up as a predefined viewer, so each test starts
    // with it empty and lists only what it writes itself.
    QDir(apps).removeRecursively();
    QDir().mkpath(apps);
    KRConfigInstallStoreLists();
  }
  void TearDown() override {
    QDir(apps).removeRecursively();
    NConfig::TearDown();
  }
  // The id forms the file name, and that is what a viewer is recognised by; the display name is
  // free, as the different names given to the same viewer show. Writing an id again replaces its
  // earlier entry.
  QString entry(const QString& id, const QString& name, const QString& extra = {}) {
    const QString path = apps + "/" + id + ".desktop";
    // The file is closed when this object goes out of scope, so the entry is complete on disk
    // before a following open() scans the folder.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/usr/bin/" + id + " %f\n" + extra).toUtf8());
    return path;
  }
  // An absent command or format leaves the key out, which is not the same as storing 0: only
  // missing keys are filled in by the open.
  QVariantMap user(const QString& name, std::optional<long> command, std::optional<long> format) {
    QVariantMap m{{"Application Name", name}, {"Application Location", "/opt/" + name}};
    if (command) m.insert("Application Command", static_cast<int>(*command));
    if (format) m.insert("Support Format", static_cast<int>(*format));
    return m;
  }
  // Dereferences the global without a check, so it may be called only while a set is open.
  QVariantList userList() { return gPropertyListFenx->value("Application List").toList(); }
  QString apps;
};

TEST_F(NConfigApps, OnlyTheImageViewerIsPositionOneAndTheDefault) {
  const QString viewer = entry("org.gnome.eog", "Image Viewer");
  open();
  ASSERT_EQ(NConfigMethods::GetAppListCount(true), 1);
  long command = 0;
  QString name, location;
  NConfigMethods::GetAppListConfig(1, kKRAppFieldCommand, &command, true);
  NConfigMethods::GetAppListConfig(1, kKRAppFieldName, &name, true);
  NConfigMethods::GetAppListConfig(1, kKRAppFieldLocation, &location, true);
  EXPECT_EQ(command, 55);
  EXPECT_EQ(name, "Image Viewer");
  EXPECT_EQ(location, viewer);
  short dflt = 0;
  EXPECT_EQ(NConfigMethods::GetPredefApps(dflt), 0);
  EXPECT_EQ(dflt, 55);
  EXPECT_EQ(getLong(1), 55) << "the profile made from the defaults opens the default viewer";
  EXPECT_EQ(NConfigMethods::GetAppListPopupButtonIndex(55), 1);
}

TEST_F(NConfigApps, ThePhotoLibraryIsListedAboveVersionFourAndNeverTheDefault) {
  const struct {
    const char* version;
    int listed;
  } rows[] = {{"4.0.3", 0}, {"4", 0}, {"5.0", 1}, {"12.1", 1}};
  // The major number must be above 4, so "4" and "4.0.3" stay out. "12.1" guards against comparing
  // versions as text, where it would sort before "4".
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version);
    entry("org.gnome.Shotwell", "Photos", QString("X-CFBundleVersion=") + row.version + "\n");
    open();
    EXPECT_EQ(NConfigMethods::GetAppListCount(true), row.listed);
    long command = 0;
    NConfigMethods::GetAppListConfig(1, kKRAppFieldCommand, &command, true);
    EXPECT_EQ(command, row.listed ? 56 : 0);
    // Starts at -1 so that the expected 0, meaning no default viewer, has to come from the call.
    short dflt = -1;
    NConfigMethods::GetPredefApps(dflt);
    EXPECT_EQ(dflt, 0);
    EXPECT_EQ(getLong(0), 1) << "no viewer: Non Viewer";
    NConfigMethods::CloseConfig();
  }
  // With the image viewer beside it, the viewer comes first and stays the default.
  entry("org.gnome.eog", "Image Viewer");
  open();
  // The 12.1 entry from the last row is still in the folder, which is why two applications are
  // found. It was written first, yet is listed second.
  ASSERT_EQ(NConfigMethods::GetAppListCount(true), 2);
  long first = 0, second = 0;
  NConfigMethods::GetAppListConfig(1, kKRAppFieldCommand, &first, true);
  NConfigMethods::GetAppListConfig(2, kKRAppFieldCommand, &second, true);
  EXPECT_EQ(first, 55);
  EXPECT_EQ(second, 56);
  EXPECT_EQ(getLong(1), 55);
}

TEST_F(NConfigApps, AViewerInstalledBetweenTwoOpensIsSeenAtTheSecond) {
  open();
  EXPECT_EQ(NConfigMethods::GetAppListCount(true), 0);
  NConfigMethods::CloseConfig();
  entry("org.gnome.Evince", "Documents");
  open();
  EXPECT_EQ(NConfigMethods::GetAppListCount(true), 1);
  NConfigMethods::CloseConfig();
  // The removal is tested as well as the arrival: each open scans the folder anew and keeps
  // nothing from the scan before.
  QFile::remove(apps + "/org.gnome.Evince.desktop");
  open();
  EXPECT_EQ(NConfigMethods::GetAppListCount(true), 0);
}

TEST_F(NConfigApps, UserEntriesWithoutFormatAndCommandGetTheNextFreeId) {
  // The search starts at the index plus one, wraps from 199 to 100 and skips ids in use. With
  // index 198 and 199 and 100 taken, it passes both and settles on 101. Indexes 0 and 99 lie below
  // the range and start at 100.
  const struct {
    long customIndex;
    std::vector<long> inUse;
    long expected;
  } rows[] = {
      {120, {}, 121}, {199, {}, 100}, {0, {}, 100}, {99, {}, 100}, {198, {}, 199},
      {120, {121, 122}, 123}, {199, {100}, 101}, {198, {199, 100}, 101},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.customIndex);
    QVariantList list;
    for (long id : row.inUse) list << user("Used" + QString::number(id), id, 1);
    // The incomplete entry goes last, so last() finds it after the open, and the complete ones
    // before it can be checked by position for unchanged commands.
    list << user("New", std::nullopt, std::nullopt);
    writeDomain(storedDomain({{"Application List", list}, {"Custom App Index", static_cast<int>(row.customIndex)}}));
    open();
    const QVariantMap repaired = userList().last().toMap();
    EXPECT_EQ(repaired.value("Application Command").toInt(), row.expected);
    EXPECT_EQ(repaired.value("Support Format").toInt(), 0);
    // The index moves on to the id just given, so the next new entry continues after it.
    EXPECT_EQ(intOf(*gPropertyListFenx, 72), row.expected);
    for (int i = 0; i < static_cast<int>(row.inUse.size()); ++i)
      EXPECT_EQ(userList()[i].toMap().value("Application Command").toInt(), row.inUse[i]);
    NConfigMethods::CloseConfig();
  }
}

TEST_F(NConfigApps, AnInvalidUserListIsRemovedWhole) {
  QVariantList eleven;
  // Commands 100 to 110 and the short names are all valid, so the count alone makes this list
  // fail.
  for (int n = 0; n < 11; ++n) eleven << user("App" + QString::number(n), 100 + n, 0);
  QVariantMap wrongName = user("x", 101, 0);
  wrongName["Application Name"] = 5;
  QVariantMap noLocation = user("x", 101, 0);
  noLocation.remove("Application Location");
  const struct {
    const char* why;
    QVariant entry;  // appended after one good entry (or the whole list)
  } rows[] = {
      {"eleven entries", QVariant()},
      {"a 63-character name", user(QString(63, 'n'), 101, 0)},
      {"a command outside 100..199", user("x", 250, 0)},
      {"a name that is not text", wrongName},
      {"no location", noLocation},
      {"not a dictionary", "entry"},
      {"fewer than two keys", QVariantMap{{"Application Name", "x"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // The invalid QVariant of the first row selects the eleven entries. Every other row puts its
    // bad entry behind a good one, so the missing key shows that the good entry is dropped along
    // with it.
    const QVariantList list = row.entry.isValid() ? QVariantList{user("Good", 100, 0), row.entry} : eleven;
    writeDomain(storedDomain({{"Application List", list}}));
    open();
    EXPECT_FALSE(gPropertyListFenx->contains("Application List"));
    NConfigMethods::CloseConfig();
  }
  // Ten entries with a 62-character name stay.
  QVariantList ten = eleven.mid(0, 10);
  ten[0] = user(QString(62, 'n'), 100, 0);
  writeDomain(storedDomain({{"Application List", ten}}));
  open();
  EXPECT_EQ(NConfigMethods::GetAppListCount(false), 10);
}

TEST_F(NConfigApps, IsExtensionAppOverIdsAndPopupPositions) {
  entry("org.kde.okular", "Editor");
  entry("com.github.xournalpp.xournalpp", "Editor Pro");
  entry("org.gnome.Evince", "Reader");
  const QVariantList ext{QVariantMap{{"Application Bundle", "org.example.a"}, {"Application Command", 200}},
                         QVariantMap{{"Application Bundle", "org.example.b"}, {"Application Command", 201}}};
  writeDomain(storedDomain());
  open();
  // Placed after the open: entries that point at nothing would not pass its validation.
  gPropertyListFenx->insert("Extension App List", ext);
  ASSERT_EQ(NConfigMethods::GetAppListCount(true), 3);
  ASSERT_EQ(NConfigMethods::GetExtensionAppListCount(), 2);
  // Values from 200 to 299 are ids and are answered by range alone, even 250, which no entry uses.
  // Small values are positions and depend on the lists: with three predefined and two extension
  // entries, 5 and 6 are extensions while 4 and 7 are not.
  const struct {
    int value;
    bool expected;
  } rows[] = {{250, true}, {200, true}, {299, true}, {199, false}, {300, false}, {50, false}, {55, false},
              {1, false},  {4, false},  {5, true},   {6, true},    {7, false},   {49, false}, {0, false}};
  for (const auto& row : rows) EXPECT_EQ(IsExtensionApp(row.value), row.expected) << row.value;
  NConfigMethods::CloseConfig();
  EXPECT_TRUE(IsExtensionApp(250)) << "ids need no open set";
  EXPECT_FALSE(IsExtensionApp(2));
}

TEST_F(NConfigApps, TheFileFormatOfAUserApplicationIsFoundByItsCommand) {
  // Ids are not positions once the list was edited: 130 sits at position 2.
  QVariantMap profile = storedProfile("Mail");
  const QVariantList list{user("First", 105, 0), user("Second", 130, 1), user("Third", 131, 2)};
  // A match with a format other than 0 overrides the profile's own 2. Command 105 is found but has
  // format 0, and 101 and 0 match no entry, so all three give the profile's 2. Only the row for
  // 130 tells the two sources apart, as 131 also stands for 2.
  const struct {
    long applicationId;
    long expected;
  } rows[] = {{130, 1}, {131, 2}, {105, 2}, {101, 2}, {0, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.applicationId);
    profile["Application ID"] = static_cast<int>(row.applicationId);
    profile["File Format"] = 2;
    writeDomain(storedDomain({{"Application List", list}, {"Scanning Settings", QVariantList{profile}},
                              {"Setting Index", 1}}));
    open();
    long format = -1;
    NConfigMethods::GetFileFormatConfig(&format);
    EXPECT_EQ(format, row.expected);
    NConfigMethods::CloseConfig();
  }
  // With no set open the call must leave the caller's value as it was.
  long untouched = -7;
  NConfigMethods::GetFileFormatConfig(&untouched);
  EXPECT_EQ(untouched, -7);
}

TEST_F(NConfigApps, PopupNumberingAndLocationsJoinTheThreeLists) {
  entry("org.gnome.eog", "Viewer");
  const QString extDir = QString::fromStdString(kr::test::freshDir("ext").string());
  // Only Sorter.app is made on disk. Gone.app is named but absent, and the third entry names no
  // location at all, so the checks below meet three different states.
  QDir().mkpath(extDir + "/Sorter.app/Contents");
  kr::plist::writePlistFile(extDir + "/Sorter.app/Contents/Korrivan.plist", QVariantMap{{"OCRValidity", 1}},
                            kr::plist::PlistFormat::Xml);
  const QVariantList ext{
      QVariantMap{{"Application Bundle", "org.example.sorter"}, {"Application Location", extDir + "/Sorter.app"},
                  {"Application Plist Location", "/Contents/Korrivan.plist"}, {"Application Command", 210}},
      QVariantMap{{"Application Bundle", "org.example.gone"}, {"Application Location", extDir + "/Gone.app"},
                  {"Application Plist Location", "/Contents/Korrivan.plist"}, {"Application Command", 211}},
      QVariantMap{{"Application Bundle", "org.example.nowhere"}, {"Application Command", 212}}};
  writeDomain(storedDomain({{"Application List", QVariantList{user("Mine", 140, 0)}}}));
  open();
  // Placed after the open: the open's validation would drop the entries that point at nothing.
  gPropertyListFenx->insert("Extension App List", ext);
  // Viewer 55 takes position 1, the extensions 2 to 4 and the user's entry 5. Command 211 is
  // looked up as 0, yet its entry still occupies position 3; otherwise 140 would move up.
  EXPECT_EQ(NConfigMethods::GetAppListPopupButtonIndex(55), 1);
  EXPECT_EQ(NConfigMethods::GetAppListPopupButtonIndex(210), 2);
  EXPECT_EQ(NConfigMethods::GetAppListPopupButtonIndex(211), 0) << "its settings file does not open";
  EXPECT_EQ(NConfigMethods::GetAppListPopupButtonIndex(140), 5);
  EXPECT_EQ(NConfigMethods::GetAppListPopupButtonIndex(141), 0);
  // This check counts within the extension list, not the popup, so 1 is the entry at popup
  // position 2. An entry without a location has an error code of its own, apart from a settings
  // file that cannot be opened.
  EXPECT_EQ(checkExtAppKorrivanInfoPlist(1), 0);
  EXPECT_EQ(checkExtAppKorrivanInfoPlist(2), static_cast<int>(kKRExtAppFailed));
  EXPECT_EQ(checkExtAppKorrivanInfoPlist(3), static_cast<int>(0xF0000001u));

  QString location;
  // The number passed is a popup position, not an application command.
  EXPECT_EQ(NConfigMethods::GetAppLocationByID(1, &location), 0);
  EXPECT_EQ(location, apps + "/org.gnome.eog.desktop");
  EXPECT_EQ(NConfigMethods::GetAppLocationByID(2, &location), 0);
  EXPECT_EQ(location, extDir + "/Sorter.app");
  EXPECT_EQ(NConfigMethods::GetAppLocationByID(4, &location), kKRConfigFailed) << "an entry without a location";
  EXPECT_EQ(NConfigMethods::GetAppLocationByID(5, &location), 0);
  EXPECT_EQ(location, "/opt/Mine");
  // Past the end of all three lists the call still succeeds but clears the string, which held
  // "/opt/Mine" until then. Callers have to test the string, not only the result.
  EXPECT_EQ(NConfigMethods::GetAppLocationByID(6, &location), 0);
  EXPECT_TRUE(location.isNull());

  // The controller opens the settings of an extension entry by its popup position.
  KRExtAppConfigController controller;
  EXPECT_EQ(controller.openExtAppConfigWithAppIndex(2), 0u);
  int ocr = -1;
  // Reads back the OCRValidity of 1 written to Sorter's settings file above; ocr starts at -1 so
  // the value must come from there.
  EXPECT_EQ(controller.getIntConfig(57, &ocr), 0u);
  EXPECT_EQ(ocr, 1);
  // Positions 1 and 5 belong to the predefined and the user list. They are refused although the
  // controller opened an extension entry just before.
  EXPECT_EQ(controller.openExtAppConfigWithAppIndex(1), static_cast<unsigned>(kKRExtAppFailed));
  EXPECT_EQ(controller.openExtAppConfigWithAppIndex(5), static_cast<unsigned>(kKRExtAppFailed));
}

TEST_F(NConfigApps, SettersKeepCommandsAndIgnoreOutOfRangePositions) {
  writeDomain(storedDomain({{"Application List", QVariantList{user("Mine", 140, 0)}}, {"Custom App Index", 140}}));
  open();
  // For an existing entry the command argument is ignored: 199 is passed and 140 stays, so
  // profiles that refer to the application by its command still find it. The format is replaced.
  NConfigMethods::SetAppListConfig(1, "Renamed", "/opt/renamed", 2, "text", 199, false);
  // Position 2 is one past the only entry, so this call appends, and here the given command is
  // used. Positions 11 and 0 below change nothing.
  NConfigMethods::SetAppListConfig(2, "Added", "/opt/added", 0, QString(), 150, false);
  NConfigMethods::SetAppListConfig(11, "Beyond", "/opt/beyond", 0, QString(), 151, false);
  NConfigMethods::SetAppListConfig(0, "Before", "/opt/before", 0, QString(), 152, false);
  ASSERT_EQ(NConfigMethods::GetAppListCount(false), 2);
  long command = 0, format = 0;
  NConfigMethods::GetAppListConfig(1, kKRAppFieldCommand, &command, false);
  NConfigMethods::GetAppListConfig(1, kKRAppFieldSupportFormat, &format, false);
  EXPECT_EQ(command, 140);
  EXPECT_EQ(format, 2);
  NConfigMethods::GetAppListConfig(2, kKRAppFieldCommand, &command, false);
  EXPECT_EQ(command, 150);
  EXPECT_EQ(intOf(*gPropertyList, 72), 0) << "an append resets Custom App Index";
  // Deleting the first entry moves "Added" up to position 1. Position 5 does not exist, and
  // deleting it has no effect.
  NConfigMethods::DeleteAppListItem(1, false);
  NConfigMethods::DeleteAppListItem(5, false);
  ASSERT_EQ(NConfigMethods::GetAppListCount(false), 1);
  QString name;
  NConfigMethods::GetAppListConfig(1, kKRAppFieldName, &name, false);
  EXPECT_EQ(name, "Added");
  // The name still holds "Added" here, so the null string shows that reading past the end clears
  // the caller's text.
  NConfigMethods::GetAppListConfig(2, kKRAppFieldName, &name, false);
  EXPECT_TRUE(name.isNull());
}

}  // namespace
