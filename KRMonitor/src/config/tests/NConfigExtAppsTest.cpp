// The extension-application registry: registration and its ids, positions,
// limit and failures, hidden entries, validation of a stored list, the
// manager bundle's own list and the profiles made for registered applications.
#include <QFile>

#include <optional>

#include <unistd.h>

#include "KRConfigHooks.h"
#include "KRExtAppRegistry.h"
#include "KRExtAppTestUtil.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrPrefs.h"
#include "NConfigMethods.h"

namespace {

using namespace kr::test;

// Exercises the list of registered extension applications: how entries get in, get their ids, are
// hidden or dropped, and lead to profiles. Applications are built as bundles on disk, then
// registered through AddExternAppByID or put into a list directly. Without an open set the result
// lands in the stored domain; with one it lands in gPropertyListFenx, so whether open(16) has run
// decides where a test must look. The later tests start from the list files in the manager's
// bundle and follow them to registration and to new profiles.
const QString kInfo = "/Contents/KorrivanInfo.plist";

// The location does not exist, so such an entry suits tests of registration but would be dropped
// by VerifyValidateExAppList. "Application Command" is the id.
QVariantMap entry(const QString& bundle, long command) {
  return {{"Application Bundle", bundle},
          {"Application Command", static_cast<int>(command)},
          {"Application Location", "/nowhere"},
          {"Application Plist Location", kInfo},
          {"Application Type", 0}};
}

// app() and add() build the identifier and the path from the same short name, so add() finds what
// app() made; without app() first, the location would be missing.
class ExtAppRegistry : public ExtApps {
 protected:
  // An application with a plain settings file, registered with it.
  QString app(const QString& name, const QVariantMap& settings = {{"Label", "L"}}) {
    return makeApp(apps, name, "org.example." + name, settings);
  }
  int add(const QString& name, int position) {
    return NConfigMethods::AddExternAppByID("org.example." + name, kInfo, apps + "/" + name + ".app", position, false);
  }
};

TEST_F(ExtAppRegistry, RegistrationsWithoutAnOpenSetAccumulateInTheDomainInRegistrationOrder) {
  app("A");
  app("B");
  ASSERT_EQ(add("A", 0), 0);
  ASSERT_EQ(add("B", 1), 0);
  const QVariantList list = storedList().toList();
  ASSERT_EQ(list.size(), 2);
  // The first id is 200, and a settings file given relative to the application is recorded as type
  // 0.
  EXPECT_EQ(list[0].toMap(), (QVariantMap{{"Application Bundle", "org.example.A"},
                                          {"Application Command", 200},
                                          {"Application Plist Location", kInfo},
                                          {"Application Location", apps + "/A.app"},
                                          {"Application Type", 0}}));
  EXPECT_EQ(list[1].toMap().value("Application Command").toInt(), 201);

  // Again at a lower position: it moves there and keeps its id; at a higher one it stays.
  ASSERT_EQ(add("B", 0), 0);
  EXPECT_EQ(storedField("Application Bundle"), (QStringList{"org.example.B", "org.example.A"}));
  EXPECT_EQ(storedField("Application Command"), (QStringList{"201", "200"}));
  // Position 5 lies past the end of the list, yet the call succeeds and leaves the order as it
  // was.
  ASSERT_EQ(add("B", 5), 0);
  EXPECT_EQ(storedField("Application Bundle"), (QStringList{"org.example.B", "org.example.A"}));

  // With a set open the result goes into the set only.
  app("C");
  // The open takes over the two entries of the domain; C then makes three in the set, while the
  // domain keeps its two.
  open(16);
  ASSERT_EQ(add("C", 2), 0);
  EXPECT_EQ(NConfigMethods::GetExtensionAppListCount(), 3);
  EXPECT_EQ(storedList().toList().size(), 2);
}

TEST_F(ExtAppRegistry, ANewIdFollowsExternAppIndexPassingOverIdsInUse) {
  // Ids run from 200 to 299. The search starts one past the index and wraps: from 298, with 299
  // and 200 in use, it arrives at 201. With no index, or with 198 below the range, the result is
  // 200.
  struct Row {
    std::optional<int> externIndex;
    std::vector<long> used;
    int expected;
  } rows[] = {
      {std::nullopt, {}, 200}, {299, {}, 200},        {250, {251, 252}, 253},
      {198, {}, 200},          {298, {299, 200}, 201}, {210, {200}, 211},
  };
  app("New");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    QVariantList list;
    for (long id : r.used) list.append(entry("org.example.other" + QString::number(id), id));
    QVariantMap extra;
    if (r.externIndex) extra.insert("Extern App Index", *r.externIndex);
    storeList(list, extra);
    // Position 99 is past the end of these lists, so the new entry is appended and last() finds
    // it.
    ASSERT_EQ(add("New", 99), 0);
    EXPECT_EQ(storedList().toList().last().toMap().value("Application Command").toInt(), r.expected);
    // Registration reads the index but does not store a new one: a missing index stays missing.
    // Validation, tested further down, does move it.
    EXPECT_EQ(readDomainFile().value("Extern App Index"), r.externIndex ? QVariant(*r.externIndex) : QVariant());
  }
}

TEST_F(ExtAppRegistry, AStoredListAtItsLimitIsLeftUnchanged) {
  QVariantList full;
  // The hundred entries take each id from 200 to 299 once, so neither a place nor an id is free.
  for (int i = 0; i < 100; ++i) full.append(entry("org.example.n" + QString::number(i), 200 + i % 100));
  storeList(full);
  app("A");
  // The full list is not reported: the code is 0 although A was not added, so a caller cannot tell
  // from it.
  EXPECT_EQ(add("A", 0), 0);
  EXPECT_EQ(storedList().toList(), full);
}

TEST_F(ExtAppRegistry, FormerIdentifiersOfTheMakersApplicationsAreReadAsTheCurrentOnes) {
  QVariantMap old = entry("com.korrivan.ScanToMail", 207);
  storeList({old});
  makeApp(apps, "Mail", "com.korrivan.KorrivanMail", {{"Label", "Mail"}});
  // The stored entry under the former identifier counts as this application. It is rewritten in
  // place and keeps id 207 instead of a second entry being added.
  ASSERT_EQ(NConfigMethods::AddExternAppByID("com.korrivan.KorrivanMail", kInfo, apps + "/Mail.app", 0, false), 0);
  EXPECT_EQ(storedField("Application Bundle"), QStringList{"com.korrivan.KorrivanMail"});
  EXPECT_EQ(storedField("Application Command"), QStringList{"207"});
}

TEST_F(ExtAppRegistry, BadInputGivesItsCodeAndRegistersNothing) {
  app("Good");
  makeApp(apps, "Damaged", "org.example.Damaged");
  QFile damaged(apps + "/Damaged.app" + kInfo);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("not a property list");
  damaged.close();
  // A folder where the settings file should be cannot be read as one, whoever asks.
  makeApp(apps, "Folder", "org.example.Folder");
  QDir().mkpath(apps + "/Folder.app" + kInfo);
  // "LaunchBundle" 1 makes registration depend on the application named beside it, which is not
  // installed here.
  app("Launcher", {{"LaunchBundle", 1}, {"LaunchBundleID", "org.example.not.installed"}});
  const QString installedElsewhere = writePlist(apps + "/loose.plist", {{"Label", "Loose"}});

  // `absolute` says how `plist` is meant: true for a full path, false for a path inside the
  // application. A null `location` makes the call look the application up by its identifier, and a
  // null `plist` falls back on a default file, which "Good" does not have.
  struct Row {
    const char* name;
    QString bundle, plist, location;
    bool absolute;
    int expected;
  } rows[] = {
      {"no identifier", QString(), kInfo, apps + "/Good.app", false, -50},
      {"not found by identifier", "org.example.missing", kInfo, QString(), false, -10814},
      {"missing location", "org.example.Good", kInfo, apps + "/Gone.app", false, kKRExtAppNoLocation},
      {"missing settings file", "org.example.Good", "/Contents/None.plist", apps + "/Good.app", false,
       kKRExtAppNoPlist},
      {"missing installed file", "org.example.Good", apps + "/none.plist", apps + "/Good.app", true,
       kKRExtAppNoPlist},
      {"unreadable settings file", "org.example.Folder", kInfo, apps + "/Folder.app", false, kKRExtAppRegFailed},
      {"damaged settings file", "org.example.Damaged", kInfo, apps + "/Damaged.app", false, kKRExtAppRegFailed},
      {"launch bundle not installed", "org.example.Launcher", kInfo, apps + "/Launcher.app", false,
       kKRExtAppRegFailed},
      {"defaulted settings file missing", "org.example.Good", QString(), apps + "/Good.app", false, kKRExtAppNoPlist},
      {"installed file given", "org.example.Good", installedElsewhere, apps + "/Good.app", true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from an empty domain. The checks after the loop read what the last row left
    // behind, so the row that succeeds has to stay last.
    writeDomain({});
    EXPECT_EQ(NConfigMethods::AddExternAppByID(r.bundle, r.plist, r.location, 0, r.absolute), r.expected);
    if (r.expected == 0)
      EXPECT_EQ(storedList().toList().size(), 1);
    else
      EXPECT_EQ(storedList(), QVariant("absent"));
  }
  // A full path is kept under a key of its own and gives type 1, where a relative one gives type
  // 0.
  EXPECT_EQ(storedField("Application Plist Install Location"), QStringList{installedElsewhere});
  EXPECT_EQ(storedField("Application Type"), QStringList{"1"});

  // Root can read a file whatever its permission bits say, so for root the registration would
  // succeed and the case is left out.
  if (geteuid() != 0) {
    QFile::setPermissions(apps + "/Good.app" + kInfo, QFileDevice::WriteOwner);
    writeDomain({});
    EXPECT_EQ(add("Good", 0), kKRExtAppRegFailed);
    EXPECT_EQ(storedList(), QVariant("absent"));
  }

  // Without an identifier of its own the manager keeps no list.
  kr::bundle::setMainBundlePath(makeManagerBundle(freshDir("anonymous"), 0, false).string());
  EXPECT_EQ(add("Good", 0), kKRExtAppRegFailed);
}

TEST_F(ExtAppRegistry, AnInaccessiblePreferencesFolderAlertsAndEndsTheApplication) {
  app("A");
  std::vector<QString> alerts;
  std::vector<bool> ends;
  // The hooks record the alert and the request to end, so the test can go on and check that each
  // came once.
  KRConfigSetAlertHook([&](const QString& title, const QString& message, const QString& help) {
    alerts.push_back(title + "|" + message + "|" + help);
  });
  KRConfigSetTerminateHook([&](bool releaseEngine) { ends.push_back(releaseEngine); });
  const std::string prefs = kr::folders::path(kr::folders::Folder::UserPreferences);
  std::filesystem::remove_all(prefs);
  // A plain file in the folder's place makes the folder unusable for root too, which taking away
  // permissions would not.
  writeFile(prefs, "not a folder");

  EXPECT_EQ(add("A", 0), kKRExtAppRegFailed);
  EXPECT_EQ(alerts, std::vector<QString>{"Manager|Preferences unusable (0xC0000003)|AlertFailToGetDataFileURL"});
  EXPECT_EQ(ends, std::vector<bool>{false});
  EXPECT_TRUE(hub.m_bAppExitError);
  // The file has to go, or the folder could not be made again at this path.
  std::filesystem::remove(prefs);
}

TEST_F(ExtAppRegistry, AHiddenInstalledApplicationLeavesTheOpenListUnlessAnApplicationOrItsScanHoldsTheManager) {
  app("Shown");
  app("Hidden");
  // The wish to be hidden stands in the settings file under "Launch", not in the registered entry,
  // so the file must be readable for it to count.
  const QString hiddenFile = writePlist(apps + "/hidden.plist", {{"Launch", QVariantMap{{"HideAppList", 1}}}});
  const QString shownFile = writePlist(apps + "/shown.plist", {{"Launch", QVariantMap{{"HideAppList", 0}}}});
  // Either flag alone is enough to keep the hidden application in the list.
  struct Row {
    const char* name;
    bool registered, activeScan;
    QStringList expected;
  } rows[] = {
      {"plain", false, false, {"org.example.Shown"}},
      {"registered by an application", true, false, {"org.example.Shown", "org.example.Hidden"}},
      {"scanning for an application", false, true, {"org.example.Shown", "org.example.Hidden"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The list starts empty in the domain, and the flags are set before the open, so a row sees
    // nothing of the one before it.
    storeList({}, storedDomain());
    hub.m_bRegisterByExtApp = r.registered;
    scan.setResult("isActiveScan", r.activeScan ? 1 : 0);
    open(16);
    ASSERT_EQ(NConfigMethods::AddExternAppByID("org.example.Shown", shownFile, apps + "/Shown.app", 0, true), 0);
    // Registering the hidden application returns 0 in all three rows; whether it stayed shows only
    // in the list.
    ASSERT_EQ(NConfigMethods::AddExternAppByID("org.example.Hidden", hiddenFile, apps + "/Hidden.app", 1, true), 0);
    QStringList bundles;
    for (const QVariant& e : gPropertyListFenx->value("Extension App List").toList())
      bundles << e.toMap().value("Application Bundle").toString();
    EXPECT_EQ(bundles, r.expected);
    NConfigMethods::CloseConfig();
  }
  // The scan result of the last row is still 1 from here on, and the copy made below leaves the
  // hidden entry out all the same.
  hub.m_bRegisterByExtApp = false;

  // The copy the store reads leaves out installed entries that ask to be
  // hidden; entries with only a relative settings file are kept.
  app("HiddenInside", {{"Launch", QVariantMap{{"HideAppList", 1}}}});
  // Entry "a" alone is dropped. For "d" there is no file that could ask for hiding, and the string
  // is no entry at all, yet both are passed through: this copy filters and does not validate.
  const QVariantList stored{
      QVariantMap{{"Application Bundle", "a"}, {"Application Plist Install Location", hiddenFile}},
      QVariantMap{{"Application Bundle", "b"}, {"Application Plist Install Location", shownFile}},
      QVariantMap{{"Application Bundle", "c"}, {"Application Location", apps + "/HiddenInside.app"},
                  {"Application Plist Location", kInfo}},
      QVariantMap{{"Application Bundle", "d"}, {"Application Plist Install Location", apps + "/missing.plist"}},
      "not a dictionary"};
  EXPECT_EQ(createExtAppList(stored), QVariant(QVariantList{stored[1], stored[2], stored[3], stored[4]}));
  // A value that is not an array gives an invalid QVariant, not an empty list.
  EXPECT_FALSE(createExtAppList(QVariantMap{{"a", 1}}).isValid());
}

// One entry through validation: removed (nullopt), kept as it is or repaired.
TEST_F(ExtAppRegistry, ValidationRemovesEntriesThatPointAtNothingAndRepairsIdsAndTypes) {
  const QString a = app("A");
  const QString installed = writePlist(apps + "/a.plist", {{"Label", "A"}});
  const QString damaged = apps + "/damaged.plist";
  QFile f(damaged);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<plist");
  f.close();
  // The manager bundle lists one application whose launch bundle is not installed.
  writePlist(QString::fromStdString((bundle / "Contents/ExtAppList.plist").string()),
             {{"Extension App List", QVariantList{QVariantMap{{"Application Bundle", "org.example.Listed"},
                                                              {"Application Location", a},
                                                              {"Application Infoplist", "/Contents/Launch.plist"}}}}});
  // This launch check fails, but it counts only for an application in the manager's own list: the
  // last two rows use the same file, and the entry that is not listed is kept.
  writePlist(a + "/Contents/Launch.plist", {{"LaunchBundle", 1}, {"LaunchBundleID", "org.example.absent"}});

  // The valid entry the rows start from; a row changes one or two keys of it, so its outcome can
  // be put down to that change.
  const QVariantMap relative{{"Application Bundle", "org.example.A"},
                             {"Application Location", a},
                             {"Application Plist Location", kInfo},
                             {"Application Command", 230},
                             {"Application Type", 0}};
  // The map is taken by value, so the entry passed in stays as it was. An invalid QVariant as
  // value removes the key.
  auto with = [](QVariantMap m, const QString& key, const QVariant& v) {
    if (v.isValid())
      m.insert(key, v);
    else
      m.remove(key);
    return m;
  };
  // This still carries "Application Type" 0 from `relative`, which is why the rows below set the
  // type to 1 or remove it.
  const QVariantMap onlyInstalled = with(with(relative, "Application Plist Location", QVariant()),
                                         "Application Plist Install Location", installed);
  // `externIndexAfter` is the index once the pass is over, starting from 250. A new command takes
  // 251 and moves the index there; a repaired type moves it to the entry's own command, 230; the
  // other rows leave it alone. In the row with both files the missing installed one decides,
  // although the relative one exists.
  struct Row {
    const char* name;
    QVariant stored;
    std::optional<QVariantMap> expected;
    long externIndexAfter;
  } rows[] = {
      {"a relative settings file", relative, relative, 250},
      {"an installed settings file", with(onlyInstalled, "Application Type", 1), with(onlyInstalled, "Application Type", 1),
       250},
      {"no command", with(relative, "Application Command", QVariant()), with(relative, "Application Command", 251), 251},
      {"no type: from the file it names", with(onlyInstalled, "Application Type", QVariant()),
       with(onlyInstalled, "Application Type", 1), 230},
      {"command 150", with(relative, "Application Command", 150), std::nullopt, 250},
      {"command not a number", with(relative, "Application Command", "230"), std::nullopt, 250},
      {"not a dictionary", QVariant("x"), std::nullopt, 250},
      {"empty bundle", with(relative, "Application Bundle", ""), std::nullopt, 250},
      {"location gone", with(relative, "Application Location", apps + "/Gone.app"), std::nullopt, 250},
      {"relative settings file gone", with(relative, "Application Plist Location", "/Contents/None.plist"),
       std::nullopt, 250},
      {"no settings file at all", with(relative, "Application Plist Location", QVariant()), std::nullopt, 250},
      {"installed file gone", with(onlyInstalled, "Application Plist Install Location", apps + "/none.plist"),
       std::nullopt, 250},
      {"both, installed file gone", with(relative, "Application Plist Install Location", apps + "/none.plist"),
       std::nullopt, 250},
      {"type 1 whose file does not open", with(with(onlyInstalled, "Application Type", 1),
                                               "Application Plist Install Location", damaged),
       std::nullopt, 250},
      {"listed by the bundle, launch check fails",
       with(with(relative, "Application Bundle", "org.example.Listed"), "Application Plist Location",
            "/Contents/Launch.plist"),
       std::nullopt, 250},
      {"the same entry not listed", with(relative, "Application Plist Location", "/Contents/Launch.plist"),
       with(relative, "Application Plist Location", "/Contents/Launch.plist"), 250},
  };
  open(16);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gPropertyListFenx->insert("Extension App List", QVariantList{r.stored});
    // Set anew for each row, since a repair moves the index and would shift the id expected next.
    gPropertyList->insert("Extern App Index", 250);
    // The code is 0 whether the entry was kept, repaired or removed, so the list itself has to be
    // compared.
    EXPECT_EQ(NConfigMethods::VerifyValidateExAppList(), 0);
    const QVariantList out = gPropertyListFenx->value("Extension App List").toList();
    if (r.expected) {
      ASSERT_EQ(out.size(), 1);
      EXPECT_EQ(out[0].toMap(), *r.expected);
    } else {
      EXPECT_TRUE(out.isEmpty());
    }
    EXPECT_EQ(gPropertyList->value("Extern App Index").toInt(), r.externIndexAfter);
  }
  // A repaired id passes over the ids of the other entries; a value that is not an array goes.
  gPropertyListFenx->insert("Extension App List",
                            QVariantList{with(relative, "Application Command", 251),
                                         with(relative, "Application Command", QVariant())});
  // The index is still 250 from the last row, and 251 belongs to the first entry, so the second
  // one gets 252.
  NConfigMethods::VerifyValidateExAppList();
  EXPECT_EQ(gPropertyListFenx->value("Extension App List").toList()[1].toMap().value("Application Command"), 252);
  gPropertyListFenx->insert("Extension App List", QVariantMap{});
  NConfigMethods::VerifyValidateExAppList();
  EXPECT_FALSE(gPropertyListFenx->contains("Extension App List"));
}

TEST_F(ExtAppRegistry, TheManagerBundlesListNamesTheApplicationsThatAskForAProfile) {
  app("Wants", {{"NeedAddProfile", 1}});
  app("Declines", {{"NeedAddProfile", 0}});
  app("Blocked", {{"NeedAddProfile", 1}, {"LaunchBundle", 1}, {"LaunchBundleID", "org.example.absent"}});
  // Entries of a bundle's list name the settings file under "Application Infoplist", not under
  // "Application Plist Location" as registered entries do.
  auto listed = [&](const QString& name) {
    return QVariantMap{{"Application Bundle", "org.example." + name},
                       {"Application Location", apps + "/" + name + ".app"},
                       {"Application Infoplist", kInfo}};
  };
  writePlist(QString::fromStdString((bundle / "Contents/ExtAppList.plist").string()),
             {{"Extension App List", QVariantList{listed("Wants"), listed("Declines"), listed("Blocked"),
                                                  listed("NotInstalled"), QVariantMap{{"Application Bundle", "x"}}}}});
  const std::vector<KRBundledExtApp> found = KRConfigGetLists().bundledExtensionApps();
  // "Declines" has the wish set to 0, "Blocked" fails its launch check, "NotInstalled" has no
  // bundle on disk and the last entry has no location.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].bundleId, "org.example.Wants");
  EXPECT_EQ(found[0].location, apps + "/Wants.app");
  EXPECT_EQ(found[0].labelPlist, kInfo);
  // The index counts the entries as they stand in the file, not the ones found above, so 1 is
  // "Declines" even though it wants no profile.
  EXPECT_EQ(createPathOfExtAppInPlist(1, "Contents/ExtAppList.plist"),
            QUrl::fromLocalFile(apps + "/Declines.app" + kInfo));
  // Index 4 is the entry without a location and 5 is one past the end; both give an empty URL.
  EXPECT_TRUE(createPathOfExtAppInPlist(4, "Contents/ExtAppList.plist").isEmpty());
  EXPECT_TRUE(createPathOfExtAppInPlist(5, "Contents/ExtAppList.plist").isEmpty());
}

TEST_F(ExtAppRegistry, TheShippedListsNameTheirApplicationsWhichRegisterOnlyWhenInstalled) {
  // From here the manager is another bundle with its own identifier, so its domain is asked for by
  // that identifier and not through the fixture's helpers.
  kr::bundle::setMainBundlePath(managerApp().string());
  QString id;
  NConfigMethods::CopyRreferenceID(&id);
  kr::prefs::KrPrefsDomain domain(id);
  // Starting from an empty array lets the comparison below show that a pass which registers
  // nothing leaves the list as it is.
  ASSERT_EQ(domain.replace({{"Extension App List", QVariantList{}}}), kr::prefs::PrefsStatus::Ok);
  QString partner;
  for (const char* file : {"Contents/ExtAppList.plist", "Contents/ExtAppList2.plist"}) {
    SCOPED_TRACE(file);
    const QVariantList entries = kr::config::extapps::bundleListEntries(file, "Extension App List");
    EXPECT_FALSE(entries.isEmpty());
    for (const QVariant& e : entries) {
      QString id, location, info;
      EXPECT_TRUE(kr::config::extapps::bundleListEntry(e, &id, &location, &info));
      EXPECT_TRUE(location.startsWith(QString::fromStdString(kr::folders::path(kr::folders::Folder::Applications))))
          << location.toStdString();
      if (id == "com.korrivan.ScanToPartner") partner = location;
    }
  }
  // None installed: none asks for a profile and the pass registers none.
  EXPECT_TRUE(KRConfigGetLists().bundledExtensionApps().empty());
  EXPECT_EQ(AddExtAppList(), 0);
  EXPECT_EQ(domain.value("Extension App List"), QVariant(QVariantList{}));
  // The partner scan-to application installed where the list says: it alone registers.
  ASSERT_FALSE(partner.isEmpty());
  // To count as installed, the bundle has to lie exactly where the list says, carry the listed
  // identifier and hold the settings file that asks for a profile.
  writePlist(partner + "/Contents/Info.plist", {{"CFBundleIdentifier", "com.korrivan.ScanToPartner"}});
  writePlist(partner + kInfo, {{"Label", "Partner"}, {"NeedAddProfile", 1}});
  EXPECT_EQ(KRConfigGetLists().bundledExtensionApps().size(), 1u);
  EXPECT_EQ(AddExtAppList(), 0);
  const QVariantList list = domain.value("Extension App List")->toList();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].toMap().value("Application Bundle"), "com.korrivan.ScanToPartner");
  EXPECT_EQ(list[0].toMap().value("Application Location"), partner);
  EXPECT_EQ(gExtAppCount, 1);
  // This domain and this application were made by the test outside the fixture's `apps` folder, so
  // it removes both itself.
  domain.remove();
  QDir(partner).removeRecursively();
}

// Puts three applications straight into the open set, with ids 200 to 202 in the order of the
// names, so these tests depend on neither registration nor its checks. All three ask to be added,
// but "org.example.Other" does not ask to be updated, which matters to the list-file test.
class ExtAppProfiles : public ExtAppRegistry {
 protected:
  void SetUp() override {
    ExtAppRegistry::SetUp();
    for (const char* id : {"com.korrivan.ScanToPartner", "com.korrivan.ScanToPartner2", "org.example.Other"})
      makeApp(apps, id, id, {{"Launch", QVariantMap{{"Label", QString(id) + " label"}}}, {"NeedAddProfile", 1},
                             {"NeedUpdateProfile", QString(id) == "org.example.Other" ? 0 : 1}});
    writeDomain(storedDomain({{"AppleLanguages", QVariantList{"en"}}}));
    open(16);
    long command = 200;
    QVariantList list;
    for (const char* id : {"com.korrivan.ScanToPartner", "com.korrivan.ScanToPartner2", "org.example.Other"})
      list.append(QVariantMap{{"Application Bundle", id}, {"Application Command", static_cast<int>(command++)},
                              {"Application Location", apps + "/" + id + ".app"},
                              {"Application Plist Location", kInfo}});
    gPropertyListFenx->insert("Extension App List", list);
  }
  // Kind 39 is the profile's name; the string stays null if the call does not fill it.
  QString nameOf(long profile) {
    QString name;
    NConfigMethods::GetConfigAtIndex(profile, 39, &name);
    return name;
  }
  long valueOf(long profile, unsigned long kind) {
    // None of the expected values is -1, so a call that leaves `v` alone cannot pass for a match.
    long v = -1;
    NConfigMethods::GetConfigAtIndex(profile, kind, &v);
    return v;
  }
};

TEST_F(ExtAppProfiles, ARegisteredApplicationGetsOneProfileNamedByItsLabel) {
  // The identifier is matched without regard to case: the registered one is in lower case.
  EXPECT_EQ(addExtensionApp2Profile("ORG.EXAMPLE.OTHER"), 0);
  ASSERT_EQ(NConfigMethods::GetConfigSettingCount(), 2);
  EXPECT_EQ(nameOf(1), "org.example.Other label");
  // Kind 1 ties the profile to its application by the id, 202 for the third entry.
  EXPECT_EQ(valueOf(1, 1), 202);
  EXPECT_EQ(addExtensionApp2Profile("org.example.Other"), 0);  // a profile of that name exists
  EXPECT_EQ(NConfigMethods::GetConfigSettingCount(), 2);
  // The code does not fit a signed int as written, hence the cast to compare it with the returned
  // value.
  EXPECT_EQ(addExtensionApp2Profile("org.example.unknown"), static_cast<int>(0xF0000001u));
  // addExtensionAppProfile returns true on failure, here for a null and an unknown identifier, and
  // false when the profile was made.
  EXPECT_TRUE(addExtensionAppProfile(QString()));
  EXPECT_TRUE(addExtensionAppProfile("org.example.unknown"));

  // The partner scan-to applications' profiles get their own settings.
  EXPECT_FALSE(addExtensionAppProfile("com.korrivan.ScanToPartner"));
  EXPECT_FALSE(addExtensionAppProfile("com.korrivan.ScanToPartner2"));
  ASSERT_EQ(NConfigMethods::GetConfigSettingCount(), 4);
  EXPECT_EQ(nameOf(2), "com.korrivan.ScanToPartner label");
  EXPECT_EQ((std::vector<long>{valueOf(2, 8), valueOf(2, 18), valueOf(2, 7)}), (std::vector<long>{2, 2, 5}));
  EXPECT_EQ((std::vector<long>{valueOf(3, 18), valueOf(3, 7)}), (std::vector<long>{1, 5}));

  // Twenty profiles: nothing more is added.
  ASSERT_EQ(NConfigMethods::DeleteConfigSettingAtIndex(1), 0);
  for (long n = NConfigMethods::GetConfigSettingCount(); n < 20; ++n)
    ASSERT_EQ(NConfigMethods::AddConfigSettingAtIndex(n, "P" + QString::number(n)), 0);
  // Like the name that already exists, the limit is answered with 0, so the names of all twenty
  // profiles are looked through.
  EXPECT_EQ(addExtensionApp2Profile("org.example.Other"), 0);
  ASSERT_EQ(NConfigMethods::GetConfigSettingCount(), 20);
  for (long p = 0; p < 20; ++p) EXPECT_NE(nameOf(p), "org.example.Other label") << p;
}

TEST_F(ExtAppProfiles, AListFileMakesProfilesOnceForApplicationsThatAskTwice) {
  QVariantList entries;
  for (const char* id : {"com.korrivan.ScanToPartner", "org.example.Other"})
    entries.append(QVariantMap{{"Application Bundle", id},
                               {"Application Location", apps + "/" + id + ".app"},
                               {"Application Infoplist", kInfo}});
  writePlist(QString::fromStdString((bundle / "Contents/ExtAppList2.plist").string()),
             {{"Extension App List", entries}});
  EXPECT_EQ(autoAddProfile("Contents/ExtAppList2.plist", "Extension App List"), 0);
  EXPECT_EQ(NConfigMethods::GetConfigSettingCount(), 2);  // "Other" asks to be added, not updated
  EXPECT_EQ(nameOf(1), "com.korrivan.ScanToPartner label");
  // Kind 48 reads the list of applications that have had their profile made; "Other" is not
  // entered, since it got none.
  EXPECT_EQ(NConfigMethods::GetArrayForKey(48), QVariant(QVariantList{"com.korrivan.ScanToPartner"}));
  // With the profile deleted its name is free again, so what keeps the second pass from adding it
  // is the remembered identifier. A profile the user deletes therefore does not come back.
  NConfigMethods::DeleteConfigSettingAtIndex(1);
  EXPECT_EQ(autoAddProfile("Contents/ExtAppList2.plist", "Extension App List"), 0);
  EXPECT_EQ(NConfigMethods::GetConfigSettingCount(), 1);  // already in "First Launch List"
  // A list file that does not exist counts as an empty one and gives 0.
  EXPECT_EQ(autoAddProfile("Contents/Missing.plist", "Extension App List"), 0);
}

}  // namespace
