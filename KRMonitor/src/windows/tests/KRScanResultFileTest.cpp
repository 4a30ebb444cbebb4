// The scan-result file for extension applications: its keys and value
// mappings, its name from the local time, where it is written, the hub's
// file for a job compared with the expected property list, and the alert of
// a file that cannot be written (No deletes the scanned files).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <filesystem>
#include <string>

#include "KRAlertTestApp.h"
#include "KRExtAppScanResultFileController.h"
#include "KRScanResultTestSupport.h"
#include "KRTempFile.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrClock.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using kr::test::expectedPlistDictionary;
using kr::test::readPlistDictionaryFile;
using Controller = KRExtAppScanResultFileController;

// The wall time of a local date and time.
time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  // The braces zero the fields that are not set below, so mktime reads no leftover values.
  struct tm t {};
  // struct tm counts years from 1900 and months from 0, so January 2024 is stored as 124 and 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value makes mktime work out for itself whether daylight saving time applied on that
  // date. The zero left by the braces would claim standard time and could shift a summer time by
  // an hour.
  t.tm_isdst = -1;
  return mktime(&t);
}

// Expected paths are built from the folder that GetTempFolder reports, not from a literal path.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value, so
// the text is returned even after a failure.
QString extensionTempFolder() {
  std::string temp;
  EXPECT_EQ(GetTempFolder(temp, kKRExtAppTempSubfolder), 0);
  return QString::fromStdString(temp);
}

// Two scanned files in a folder of the sandbox.
struct ScannedFiles {
  QString folder;
  QList<QUrl> urls;
};
// The files really exist on disk, because the tests of a failed save look at whether they are
// still there afterwards. The order of the URLs is the order in which the "FILES" array is
// expected.
ScannedFiles makeScannedFiles() {
  ScannedFiles files;
  files.folder = QString::fromStdString(kr::test::freshDir("scanned").string());
  for (const char* name : {"Scan_0001.pdf", "Scan_0002.jpg"}) {
    const QString path = files.folder + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("page");
    files.urls.append(QUrl::fromLocalFile(path));
  }
  return files;
}

// Refuses whatever folder it is asked about. No permission bits are involved, so a refusal can be
// tested as root too, where the test with a locked folder is skipped.
bool refuseFolder(const QString&) { return false; }

// Fixes the local time at 2024-01-03 09:05:07, which is why tests that do not move the clock
// expect the name "ScanResult_202413957.plist" in the temporary folder.
class KRScanResultFile : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    kr::clock::install(&clock);
    scan.install();
  }
  void TearDown() override {
    // The installed clock is a member of the fixture, so its pointer has to be withdrawn before
    // the fixture is destroyed. The folder check is reset as well, since a test may leave
    // refuseFolder installed and later saves would then be refused.
    kr::clock::install(nullptr);
    KRSetScanResultFolderWritableCheck(nullptr);
  }
  kr::clock::KrFakeClock clock{localTime(2024, 1, 3, 9, 5, 7)};
  kr::test::KrFakeScanController scan;
};

}  // namespace

TEST(KRScanResultFileKeys, KindsNameTheirKeysAndGroups) {
  // The group is itself a kind: 9 to 12 belong to 8 ("SCAN"), and 14 and 15 to 13 ("FILES"). Group
  // 0 stands for a top-level key and also for a kind without a key, such as 0, 16 and -1. The
  // "File%d" key comes back as a pattern with its number not filled in.
  const struct {
    int kind;
    const char* key;  // null: no key
    int group;
  } cases[] = {
      {0, nullptr, 0},       {1, "INFO", 0},         {2, "FileDesc", 1},   {3, "Version", 1},
      {4, "Application", 1}, {5, "AppSetting", 1},   {6, "LaunchMode", 1}, {7, "ScannerName", 1},
      {8, "SCAN", 0},        {9, "Duplex", 8},       {10, "ScanMode", 8},  {11, "ColorMode", 8},
      {12, "PaperSize", 8},  {13, "FILES", 0},       {14, "FileCount", 13}, {15, "File%d", 13},
      {16, nullptr, 0},      {-1, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Controller::createKeyString(c.kind), c.key ? QString::fromLatin1(c.key) : QString());
    // QString compares a null and an empty string as equal, so the check above would accept "" for
    // an unknown kind. This one insists on a null string.
    EXPECT_EQ(Controller::createKeyString(c.kind).isNull(), c.key == nullptr);
    EXPECT_EQ(Controller::getTypeOfKeyKind(c.kind), c.group);
  }
}

TEST(KRScanResultFileKeys, TheJobsSettingsMapOntoTheFilesValues) {
  // Pairs of the job's value and the file's value. What an unlisted value becomes differs by
  // setting: colour falls back to 1, scan mode to 99 and paper to 0, while paper 32770 is a listed
  // value that gives 99. For the side, 3 alone gives 1.
  const struct {
    int in, out;
  } colour[] = {{2, 2}, {3, 3}, {4, 5}, {1, 1}, {0, 1}, {5, 1}}, mode[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 99}, {5, 99}},
    paper[] = {{1, 1},   {2, 4},    {3, 8},      {4, 9},      {5, 2}, {7, 5},
               {13, 3},  {52, 6},   {53, 7},     {32770, 99}, {0, 0}, {6, 0},
               {32769, 0}, {99, 0}},
    side[] = {{3, 1}, {1, 0}, {2, 0}, {0, 0}};
  for (const auto& c : colour) EXPECT_EQ(Controller::colorModeValue(c.in), c.out) << "colour " << c.in;
  for (const auto& c : mode) EXPECT_EQ(Controller::scanModeValue(c.in), c.out) << "mode " << c.in;
  for (const auto& c : paper) EXPECT_EQ(Controller::paperSizeValue(c.in), c.out) << "paper " << c.in;
  for (const auto& c : side) EXPECT_EQ(Controller::duplexValue(c.in), c.out) << "side " << c.in;

  // The setters store the mapped value in the "SCAN" group.
  Controller controller;
  controller.setExtAppSettingColorMode(4);
  controller.setExtAppSettingPaperSize(32770);
  controller.setExtAppSettingScanSide(3);
  const QVariantMap scanGroup = controller.dictionary()->value("SCAN").toMap();
  // The job's 4, 32770 and 3 must be found as 5, 99 and 1, which shows that the setters go through
  // the mappings above and do not store the raw numbers.
  EXPECT_EQ(scanGroup.value("ColorMode").toInt(), 5);
  EXPECT_EQ(scanGroup.value("PaperSize").toInt(), 99);
  EXPECT_EQ(scanGroup.value("Duplex").toInt(), 1);
}

TEST(KRScanResultFileKeys, TheNameRunsTheLocalDateAndTimeTogetherWithoutLeadingZeros) {
  struct tm t {};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  // The fields are joined without padding and the month is counted from 1: 2024, 1, 3, 9, 5 and 7
  // give 202413957. With two digits in every field, as in the second half, the name has fourteen
  // digits.
  EXPECT_EQ(KRScanResultFileName(t), "ScanResult_202413957.plist");
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  EXPECT_EQ(KRScanResultFileName(t), "ScanResult_20241231235958.plist");
}

// The job's file: a new file in "Extension/temp" named after the fake local
// time, whatever the caller's reference held, with the settings mapped.
TEST_F(KRScanResultFile, TheHubWritesTheJobsFileNamedByTheLocalTime) {
  const ScannedFiles files = makeScannedFiles();
  scan.setHardwareType(16);
  // The numbers 9 to 12 are the key kinds for Duplex, ScanMode, ColorMode and PaperSize. The raw
  // values 3, 2, 4 and 32770 are expected in the file as 1, 2, 5 and 99.
  scan.setScanSettingValueForExtApp(9, 3);
  scan.setScanSettingValueForExtApp(10, 2);
  scan.setScanSettingValueForExtApp(11, 4);
  scan.setScanSettingValueForExtApp(12, 32770);
  KRUIController hub;
  // This switch ends up in the file as LaunchMode, 1 here and 0 in the second half.
  hub.m_bPickPane = 1;
  // An earlier file in a folder that exists is not written again: the reference is cleared first.
  const QString earlier = files.folder + "/earlier.plist";
  QUrl file = QUrl::fromLocalFile(earlier);

  ASSERT_EQ(hub.createScanResultFile(&file, files.urls, "/prefs/AppSettings.plst"), 0);
  EXPECT_EQ(file.toLocalFile(), extensionTempFolder() + "/ScanResult_202413957.plist");
  EXPECT_FALSE(QFileInfo::exists(earlier));
  // arg() replaces both %1 markers with the scanned folder. The whole dictionary is compared, so
  // an extra key in the file fails the test just as a missing one does.
  const QVariantMap expected = expectedPlistDictionary(QStringLiteral(R"(<dict>
  <key>INFO</key>
  <dict>
    <key>FileDesc</key><string>QORFILELISTFORMAT</string>
    <key>Version</key><string>1.0</string>
    <key>Application</key><string>Korrivan Manager</string>
    <key>AppSetting</key><string>/prefs/AppSettings.plst</string>
    <key>LaunchMode</key><integer>1</integer>
    <key>ScannerName</key><string>Yumbo</string>
  </dict>
  <key>SCAN</key>
  <dict>
    <key>Duplex</key><integer>1</integer>
    <key>ScanMode</key><integer>2</integer>
    <key>ColorMode</key><integer>5</integer>
    <key>PaperSize</key><integer>99</integer>
  </dict>
  <key>FILES</key>
  <array><string>%1/Scan_0001.pdf</string><string>%1/Scan_0002.jpg</string></array>
</dict>)")
                                                        .arg(files.folder));
  EXPECT_EQ(readPlistDictionaryFile(file.toLocalFile()), expected);

  // Without a settings file there is no "AppSetting"; quick-launch off gives LaunchMode 0.
  clock.setWall(localTime(2024, 11, 20, 14, 30, 0));
  // Side 1 maps to 0, the unlisted mode 7 to 99, colour 2 to 2 and paper 5 to 2, as checked for
  // the whole group below.
  scan.setScanSettingValueForExtApp(9, 1);
  scan.setScanSettingValueForExtApp(10, 7);
  scan.setScanSettingValueForExtApp(11, 2);
  scan.setScanSettingValueForExtApp(12, 5);
  hub.m_bPickPane = 0;
  // The reference still holds the first file's path, yet a new name is expected, so the hub has to
  // drop the old path here as well. A single URL is passed, and "FILES" must shrink to one entry.
  ASSERT_EQ(hub.createScanResultFile(&file, files.urls.mid(0, 1), QString()), 0);
  EXPECT_EQ(QFileInfo(file.toLocalFile()).fileName(), "ScanResult_2024112014300.plist");
  const QVariantMap second = readPlistDictionaryFile(file.toLocalFile());
  EXPECT_FALSE(second.value("INFO").toMap().contains("AppSetting"));
  EXPECT_EQ(second.value("INFO").toMap().value("LaunchMode").toInt(), 0);
  EXPECT_EQ(second.value("SCAN").toMap(),
            (QVariantMap{{"Duplex", 0}, {"ScanMode", 99}, {"ColorMode", 2}, {"PaperSize", 2}}));
  EXPECT_EQ(second.value("FILES").toList(), QVariantList{files.folder + "/Scan_0001.pdf"});
}

TEST_F(KRScanResultFile, AGivenFileIsWrittenInPlaceAndOneWhoseFolderIsGoneMovesToTheTemporaryFolder) {
  const ScannedFiles files = makeScannedFiles();
  Controller controller;
  // One controller is saved three times in this test, so saving must leave its dictionary intact.
  controller.createScanResultDictionaryWithScanFiles(files.urls);
  controller.setExtAppSettingFileDesc();

  const QString inPlace = files.folder + "/result.plist";
  QUrl file = QUrl::fromLocalFile(inPlace);
  ASSERT_EQ(controller.saveDictionaryToFile(&file), 0);
  EXPECT_EQ(file.toLocalFile(), inPlace);
  EXPECT_EQ(readPlistDictionaryFile(inPlace).value("INFO").toMap().value("FileDesc").toString(), "QORFILELISTFORMAT");

  const QString gone = files.folder + "/gone/result.plist";
  file = QUrl::fromLocalFile(gone);
  ASSERT_EQ(controller.saveDictionaryToFile(&file), 0);
  // The path actually used is handed back through the pointer. A caller has to read it after the
  // save and not rely on the path it passed in.
  EXPECT_EQ(file.toLocalFile(), extensionTempFolder() + "/ScanResult_202413957.plist");
  // The missing folder must not be created to make the given path work.
  EXPECT_FALSE(QFileInfo::exists(files.folder + "/gone"));
  EXPECT_EQ(readPlistDictionaryFile(file.toLocalFile()).value("FILES").toList().size(), 2);

  // The null reference takes the same way.
  file = QUrl();
  ASSERT_EQ(controller.saveDictionaryToFile(&file), 0);
  // The clock has not moved, so this save gets the same name as the one before and must succeed
  // with that file already in place.
  EXPECT_EQ(QFileInfo(file.toLocalFile()).fileName(), "ScanResult_202413957.plist");
}

// A file that cannot be written: the alert with the status and the folder of
// the first scanned file; No deletes every listed file, Yes keeps them.
TEST_F(KRScanResultFile, AFailedSaveAsksAndNoDeletesTheScannedFiles) {
  // Two ways to fail, told apart by the status: a folder turned down by the check gives 4097,
  // while a target that passes the check but cannot be written gives -4960.
  enum class Fault { RefusedFolder, TargetIsAFolder };
  const struct {
    const char* name;
    Fault fault;
    const char* answer;
    int status;
    bool filesKept;
  } cases[] = {
      {"refused folder, No", Fault::RefusedFolder, "No", 4097, false},
      {"refused folder, Yes", Fault::RefusedFolder, "Yes", 4097, true},
      {"unwritable target, No", Fault::TargetIsAFolder, "No", -4960, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New files are needed in each round, because a round answered with No has deleted its own.
    const ScannedFiles files = makeScannedFiles();
    Controller controller;
    controller.createScanResultDictionaryWithScanFiles(files.urls);
    QString target = files.folder + "/result.plist";
    if (c.fault == Fault::RefusedFolder) {
      KRSetScanResultFolderWritableCheck(refuseFolder);
    } else {
      // The check outlives a round. Left in place, refuseFolder would turn the last case into a
      // refused folder with 4097.
      KRSetScanResultFolderWritableCheck(nullptr);
      ASSERT_TRUE(QDir().mkpath(target));  // a folder where the file should go
    }
    QUrl file = QUrl::fromLocalFile(target);
    kr::test::KRAlertAnswerer answerer({c.answer});

    EXPECT_EQ(controller.saveDictionaryToFile(&file), c.status);

    // This has to be an ASSERT, since the next line reads the first entry and must not run on an
    // empty list.
    ASSERT_EQ(answerer.seen().size(), 1u);
    const kr::test::KRAlertSeen& alert = answerer.seen()[0];
    EXPECT_EQ(alert.text, "Korrivan Manager");
    EXPECT_TRUE(alert.informativeText.contains(QString::number(c.status))) << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.contains(files.folder)) << alert.informativeText.toStdString();
    EXPECT_EQ(alert.icon, QMessageBox::Critical);
    EXPECT_TRUE(alert.buttons.contains("Yes") && alert.buttons.contains("No") && alert.buttons.contains("Help"))
        << alert.buttons.join(",").toStdString();
    for (const QUrl& url : files.urls) EXPECT_EQ(QFileInfo::exists(url.toLocalFile()), c.filesKept);
    // In the other case the target is the folder made above, so its existence says nothing about
    // the save.
    if (c.fault == Fault::RefusedFolder) {
      EXPECT_FALSE(QFileInfo::exists(target));
    }
  }
}

TEST_F(KRScanResultFile, AFolderWithoutWriteAccessIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write to any folder";
  const ScannedFiles files = makeScannedFiles();
  const QString locked = QString::fromStdString(kr::test::freshDir("locked").string());
  // Read and execute without write: the folder can be entered and listed, but no file can be
  // created in it.
  fs::permissions(locked.toStdString(), fs::perms::owner_read | fs::perms::owner_exec);
  Controller controller;
  controller.createScanResultDictionaryWithScanFiles(files.urls);
  QUrl file = QUrl::fromLocalFile(locked + "/result.plist");
  kr::test::KRAlertAnswerer answerer({"Yes"});
  // No check is installed here, so the refusal comes from the folder's real permissions. It must
  // give the same status as a refusal by an installed check.
  EXPECT_EQ(controller.saveDictionaryToFile(&file), 4097);
  EXPECT_EQ(answerer.seen().size(), 1u);
  // Gives the owner write access again, so that the sandbox can reuse or clear the folder. The
  // checks above are EXPECTs, so this line is reached after a failure too.
  fs::permissions(locked.toStdString(), fs::perms::owner_all);
}

TEST_F(KRScanResultFile, NothingToSaveIsAFailureThatDeletesNothing) {
  const QString wouldBe = extensionTempFolder() + "/ScanResult_202413957.plist";
  // Other tests run at the same fake time and may have left a file of this very name, which would
  // make the last check fail.
  QFile::remove(wouldBe);
  Controller controller;
  QUrl file;
  // No is the answer that deletes the listed files, and this controller was given none.
  kr::test::KRAlertAnswerer answerer({"No"});
  EXPECT_EQ(controller.saveDictionaryToFile(&file), 4097);
  EXPECT_EQ(answerer.seen().size(), 1u);
  // A failed save must not hand back a path to a file that was never written.
  EXPECT_TRUE(file.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(wouldBe));
}
