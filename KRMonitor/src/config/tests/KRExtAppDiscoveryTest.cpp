// The discovery pass over extension folders made here: versions, the user
// folder over the computer-wide one, stale files, backups, the limit, the
// trust of computer-wide files, order, and the fixed registrations first.
#include <QFile>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "KRExtAppDiscovery.h"
#include "KRExtAppTestUtil.h"
#include "NConfigMethods.h"

namespace {

using namespace kr::test;

// Adds short forms for installing an application and running the pass. Files go into the
// computer-wide or the user folder, and the outcome is read back from the stored list.
class ExtAppDiscovery : public ExtApps {
 protected:
  // An application "<id>.app" and, in `folder`, its installed file "<id>.<suffix>.plist".
  QString install(const QString& folder, const QString& id, const QVariant& version = 1,
                  const QString& suffix = "settings") {
    // A second file for the same identifier reuses the existing bundle, so both files point to one
    // application. The identifier also serves as the bundle's name.
    const QString app = QFileInfo::exists(apps + "/" + id + ".app") ? apps + "/" + id + ".app" : makeApp(apps, id, id);
    // The suffix makes the file names differ, which lets several files of one identifier lie in
    // the same folder.
    return installFile(folder, id + "." + suffix + ".plist", app, version);
  }
  int pass() { return AddExtAppList(); }
};

// Versions compare as numbers: as text "9" would beat "10", yet the second file wins there. The
// string "7" ties with the number 7, and "4 beta" counts as 4, so it ties with "4"; on a tie the
// first file stays.
TEST_F(ExtAppDiscovery, OneRecordPerIdentifierTheHighestFileVersionTheFirstOnATie) {
  struct Row {
    QVariant first, second;
    const char* registered;  // the file that registers
  } rows[] = {
      {"9", "10", "second"}, {"10", "9", "first"}, {3, 5, "second"}, {"7", 7, "first"}, {"4 beta", "4", "first"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.registered);
    QDir(local).removeRecursively();
    // An empty list has to be stored, because the pass registers no installed application when the
    // list is absent. It also removes the entry made by the previous row.
    storeList({});
    const QString a = install(local, "org.example.app", r.first, "a");
    const QString b = install(local, "org.example.app", r.second, "b");
    EXPECT_EQ(pass(), 0);
    // Comparing with a list of one element checks the winner and also that the other file made no
    // second record.
    EXPECT_EQ(storedField("Application Plist Install Location"),
              QStringList{QString(r.registered) == QLatin1String("first") ? a : b});
  }
}

// Three cases in one pass: files in both folders, a file in the computer-wide folder alone, and a
// user file that can't be parsed beside a good computer-wide one.
TEST_F(ExtAppDiscovery, AReadableUserFileWinsOverTheComputerWideOne) {
  storeList({});
  install(local, "org.example.both");
  const QString mine = install(user, "org.example.both");
  install(local, "org.example.onlylocal");
  // An unreadable user file does not hide the computer-wide one.
  const QString localOther = install(local, "org.example.damaged");
  // Has the same name as the computer-wide file, so it would take precedence if it could be read.
  QFile damaged(user + "/org.example.damaged.settings.plist");
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("garbage");
  damaged.close();
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(storedField("Application Bundle"),
            (QStringList{"org.example.both", "org.example.damaged", "org.example.onlylocal"}));
  // The list is in identifier order, so index 0 is "both", taken from the user folder, and index 1
  // is "damaged", taken from the computer-wide folder.
  EXPECT_EQ(storedField("Application Plist Install Location")[0], mine);
  EXPECT_EQ(storedField("Application Plist Install Location")[1], localOther);
  EXPECT_EQ(storedField("Application Type"), (QStringList{"1", "1", "1"}));
}

// What happens to a file whose application is gone depends on its folder: the pass removes it from
// the user folder but leaves the computer-wide one on disk. Neither gets a record.
TEST_F(ExtAppDiscovery, AStaleUserFileIsDeletedAStaleLocalOneIsPassedOver) {
  storeList({});
  const QString gone = apps + "/Gone.app";
  const QString staleUser = installFile(user, "org.example.gone.settings.plist", gone);
  // Uses its own identifier so that the stale user file above plays no part in how this one is
  // treated.
  const QString staleLocal = installFile(local, "org.example.gone2.settings.plist", gone);
  // An application path whose bundle names another identifier counts as gone too.
  const QString other = makeApp(apps, "Other", "org.example.other");
  // The file name says "org.example.mismatch" while the bundle it points to says
  // "org.example.other". The path exists, so an existence check alone would have kept the file.
  const QString wrongUser = installFile(user, "org.example.mismatch.settings.plist", other);
  EXPECT_EQ(pass(), 0);
  EXPECT_FALSE(QFileInfo::exists(staleUser));
  EXPECT_FALSE(QFileInfo::exists(wrongUser));
  EXPECT_TRUE(QFileInfo::exists(staleLocal));
  // The list must be present and empty; an absent one would read as the string "absent".
  EXPECT_EQ(storedList(), QVariant(QVariantList{}));
}

// The pass moves a ".bak" file over the settings file it is named after and deletes other files of
// that identifier, so a single file is left to register.
TEST_F(ExtAppDiscovery, ABackupReplacesTheFilesOfItsIdentifier) {
  storeList({});
  const QString current = install(user, "org.example.app", 1);
  const QString second = install(user, "org.example.app", 1, "extra");
  const QString backup = current + ".bak";
  // Built in the applications folder, outside the two extension folders, and then copied, so the
  // pass meets its content just as a ".bak" file.
  ASSERT_TRUE(QFile::copy(installFile(apps, "backup.plist", apps + "/org.example.app.app", 42), backup));
  EXPECT_EQ(pass(), 0);
  EXPECT_FALSE(QFileInfo::exists(backup));
  EXPECT_FALSE(QFileInfo::exists(second));
  QVariantMap restored;
  ASSERT_EQ(kr::plist::readPlistDictionary(current, &restored), kr::plist::PlistStatus::Ok);
  // The installed files had version 1; the 42 can come from the backup alone.
  EXPECT_EQ(restored.value("Info").toMap().value("FileVersion"), 42);
  EXPECT_EQ(storedField("Application Plist Install Location"), QStringList{current});
}

// The limit applies to both folders together, after sorting by identifier, and not to each folder.
TEST_F(ExtAppDiscovery, AtMostFiftyInstalledApplicationsRegisterInOnePass) {
  storeList({});
  // Even numbers go to the computer-wide folder and odd ones to the user folder, 30 each. Padding
  // to two digits makes text order equal to number order, so the first fifty are 00 to 49.
  for (int n = 0; n < 60; ++n) install(n % 2 ? user : local, QString("org.example.app%1").arg(n, 2, 10, QChar('0')));
  EXPECT_EQ(pass(), 0);
  const QStringList ids = storedField("Application Bundle");
  ASSERT_EQ(ids.size(), 50);
  EXPECT_EQ(ids.first(), "org.example.app00");
  EXPECT_EQ(ids.last(), "org.example.app49");
  // Ids are given out from 200, so the fiftieth application gets 200 + 49 = 249.
  EXPECT_EQ(storedField("Application Command").last(), "249");
  // The next pass keeps them and their ids, and registers fifty again from the start.
  EXPECT_EQ(pass(), 0);
  // Compares the first fifty entries, the part that the second pass has to leave as it was.
  EXPECT_EQ(storedField("Application Bundle").mid(0, 50), ids);
  EXPECT_EQ(storedField("Application Command")[0], "200");
}

TEST_F(ExtAppDiscovery, WithoutAStoredListOrAFolderNothingInstalledRegisters) {
  install(local, "org.example.app");
  // Stores a domain without the list. An installed file is present, yet the pass neither registers
  // it nor creates the list.
  writeDomain(storedDomain());
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(storedList(), QVariant("absent"));
  // No extension folder at all: the fixed registrations alone, result 0.
  QDir(local).removeRecursively();
  storeList({});
  // The starting value shows whether the call writes to the counter; with no folder to search it
  // returns 0 and leaves -1 in place.
  int counter = -1;
  EXPECT_EQ(autoAddExtApp(3, &counter), 0);
  EXPECT_EQ(counter, -1);
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(storedList(), QVariant(QVariantList{}));
}

// Each row installs a file that would register, then changes one property of the file or its
// folder. The empty list that follows is therefore due to that property, and the last part
// confirms that an unchanged file does register.
TEST_F(ExtAppDiscovery, ComputerWideFilesCountOnlyWhenTrusted) {
  struct Row {
    const char* name;
    bool needsRoot;
    // Returns whether the change worked; without that check a failed chmod would look like a file
    // that was wrongly registered.
    std::function<bool(const QString& folder, const QString& file)> spoil;
  } rows[] = {
      {"file writable by others", false,
       [](const QString&, const QString& f) { return ::chmod(qPrintable(f), 0666) == 0; }},
      {"folder writable by others", false,
       [](const QString& d, const QString&) { return ::chmod(qPrintable(d), 0777) == 0; }},
      {"file of another user", true,
       [](const QString&, const QString& f) { return ::chown(qPrintable(f), 12345, 12345) == 0; }},
      {"file as a link", false,
       [](const QString& d, const QString& f) {
         const QString target = d + "/../elsewhere.plist";
         // QFile::rename does not overwrite, so a target left by an earlier run would make it
         // fail.
         QFile::remove(target);
         // The file moves out of the folder and a link takes its old name. Its content stays
         // readable through the same path, so being a link is the sole difference.
         return QFile::rename(f, target) && QFile::link(target, f);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.needsRoot && geteuid() != 0) continue;  // only root can give a file to another user
    QDir(local).removeRecursively();
    storeList({});
    const QString file = install(local, "org.example.app");
    // Sets fixed folder permissions, so that the process's umask can't add a second reason for the
    // file to be passed over.
    ASSERT_EQ(::chmod(qPrintable(local), 0755), 0);
    ASSERT_TRUE(r.spoil(local, file));
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(storedList(), QVariant(QVariantList{}));
  }
  // The same file, trusted, registers.
  QDir(local).removeRecursively();
  storeList({});
  install(local, "org.example.app");
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(storedField("Application Bundle"), QStringList{"org.example.app"});
}

TEST_F(ExtAppDiscovery, FixedRegistrationsComeFirstThenStoredThenNewApplicationsByIdentifier) {
  // The maker's folder application inside the full manager bundle beside this one.
  const QString office = QString::fromStdString(bundle.parent_path().string()) +
                         "/Korrivan Manager.app/Contents/Resources/Office";
  // Placed where the fixed registrations look, not in an extension folder, so it needs no
  // installed settings file.
  makeApp(office, "Korrivan Folder", "com.korrivan.KorrivanFolder", {{"Label", "Folder"}});
  // "org.example.z" was registered before; "b" and "A" are new.
  const QString z = install(local, "org.example.z");
  install(local, "org.example.b");
  install(user, "org.example.A");
  // The stored command ids are out of sequence on purpose: 205 and 230 must be kept, and the new
  // applications take the lowest free ids, 200 for "A" and 201 for "b".
  storeList({QVariantMap{{"Application Bundle", "com.korrivan.KorrivanFolder"}, {"Application Command", 205}},
             QVariantMap{{"Application Bundle", "org.example.z"}, {"Application Command", 230},
                         {"Application Location", apps + "/org.example.z.app"},
                         {"Application Plist Install Location", z}}});
  EXPECT_EQ(pass(), 0);
  // Counts the fixed registrations alone; the three installed applications are not part of it.
  EXPECT_EQ(gExtAppCount, 1);
  // "z" precedes "A" and "b" because it was stored already; sorting by identifier applies among
  // the new ones, whichever folder they come from.
  EXPECT_EQ(storedField("Application Bundle"),
            (QStringList{"com.korrivan.KorrivanFolder", "org.example.z", "org.example.A", "org.example.b"}));
  EXPECT_EQ(storedField("Application Command"), (QStringList{"205", "230", "200", "201"}));
  // Type 0 marks the fixed registration and type 1 the installed applications.
  EXPECT_EQ(storedField("Application Type"), (QStringList{"0", "1", "1", "1"}));
}

TEST_F(ExtAppDiscovery, TheDefaultProfilesFindTheOfficeApplicationsWhereThePassRegistersThem) {
  // The maker's folder, mail and printing applications inside the full manager
  // bundle beside this one, and nowhere a look-up by identifier would find them.
  const QString office = QString::fromStdString(bundle.parent_path().string()) +
                         "/Korrivan Manager.app/Contents/Resources/Office";
  makeApp(office, "Korrivan Folder", "com.korrivan.KorrivanFolder", {{"Label", "Folder"}});
  makeApp(office, "Korrivan Mail", "com.korrivan.KorrivanMail", {{"Label", "Mail"}});
  makeApp(office, "Korrivan Print", "com.korrivan.KorrivanPrint", {{"Label", "Print"}});
  storeList({});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(gExtAppCount, 3);
  EXPECT_EQ(storedField("Application Command"), (QStringList{"200", "201", "202"}));
  // Must follow the pass, because the default profiles refer to the applications by the command
  // ids registered there.
  open(16);  // no device type stored: the recovery reset makes the default profiles
  const struct {
    const char* name;
    long command, resolutions;
  } expected[] = {{"Folder", 200, 5}, {"Mail", 201, 1}, {"Print", 202, 5}};
  const QVariantList profiles = profilesOf(gPropertyListFenx);
  // ASSERT, since the loop reads the list by index.
  ASSERT_EQ(profiles.size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    const QVariantMap p = profiles[i].toMap();
    EXPECT_EQ(p.value("Setting Name").toString(), expected[i].name);
    // Field 1 of a profile holds the command id, which ties "Mail" to 201 from the list above.
    // Field 7 holds the resolutions value, which differs for "Mail".
    EXPECT_EQ(intOf(p, 1), expected[i].command);
    EXPECT_EQ(intOf(p, 7), expected[i].resolutions);
  }
}

// An entry stays when both its application and its settings file exist. "nofile" has a real
// application but no settings file, and leaves the list just like "gone".
TEST_F(ExtAppDiscovery, StoredEntriesOfApplicationsThatAreGoneLeaveTheListAfterTheFixedOnes) {
  const QString kept = install(local, "org.example.kept");
  storeList({QVariantMap{{"Application Bundle", "org.example.fixed"}, {"Application Location", apps + "/None.app"}},
             QVariantMap{{"Application Bundle", "org.example.gone"}, {"Application Location", apps + "/None.app"}},
             QVariantMap{{"Application Bundle", "org.example.kept"}, {"Application Location", apps + "/org.example.kept.app"},
                         {"Application Plist Install Location", kept}},
             QVariantMap{{"Application Bundle", "org.example.nofile"},
                         {"Application Location", apps + "/org.example.kept.app"},
                         {"Application Plist Install Location", apps + "/none.plist"}}});
  // The check starts at index 1, so "fixed" at index 0 stays although its application does not
  // exist.
  checkExtAppExistFromStartedIndex(1);
  EXPECT_EQ(storedField("Application Bundle"), (QStringList{"org.example.fixed", "org.example.kept"}));
  // While a set is open the stored list stays as it is.
  storeList({QVariantMap{{"Application Bundle", "org.example.gone"}}}, storedDomain());
  open(16);
  // Index 0 would include the one entry, and its application is gone, so the open set is what
  // keeps it in the list.
  checkExtAppExistFromStartedIndex(0);
  EXPECT_EQ(storedField("Application Bundle"), QStringList{"org.example.gone"});
}

}  // namespace
