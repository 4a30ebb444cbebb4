// The quick-launch menu: its launch with the scan-result file and the
// settings file, the settings file's keys, the watch that notices a menu
// that ends by itself ("PPCLOSE" {"PPREOPENERROR": 0}), stopping, restarting,
// bringing it to the front and the launch's refusals. The stand-in program
// plays the menu inside a private copy of the manager's bundle.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KRConfigHooks.h"
#include "KRExtAppSettingsLists.h"
#include "KRNotificationCenter.h"
#include "KRScanResultTestSupport.h"
#include "KRTempFile.h"
#include "KRUIController.h"
#include "KRUIControllerPickPaneTestSeam.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFolders.h"
#include "KrProcInfo.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrStandinRecord;

constexpr auto kWait = 20s;
// The code has its top bit set, so as a signed 32-bit number it is negative: 0xF0000001 becomes
// -268435455. The cast gives the tests the same signed form to compare with what the launch
// returns.
constexpr int32_t kFailure = static_cast<int32_t>(0xF0000001u);
const char kMenuExecutable[] = "Resources/PickPane.app/Contents/MacOS/PickPane";

// Runs Qt's pending events before each look at the condition. The tests run no event loop of their
// own, so a QTimer such as the menu watch can fire only while something pumps events like this.
// With a condition that stays false it pumps for the whole timeout, which is how a test shows that
// nothing more happens.
template <typename Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds timeout = kWait) {
  return kr::test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return pred();
      },
      timeout);
}

// The user information of every "PPCLOSE" posted while it lives.
class PPCloseRecorder {
 public:
  // The callback keeps a pointer to this object, so the destructor has to remove the observer and
  // copying is deleted: a copy would hold the same token while the callback still filled the first
  // object. A notification without user information is recorded as an empty map, so the count
  // stays right.
  PPCloseRecorder()
      : token_(KRNotificationCenter::defaultCenter().addObserver(
            QStringLiteral("PPCLOSE"), nullptr,
            [this](const KRNotification& n) { infos.push_back(n.userInfo.value_or(QVariantMap())); })) {}
  ~PPCloseRecorder() { KRNotificationCenter::defaultCenter().removeObserver(token_); }
  PPCloseRecorder(const PPCloseRecorder&) = delete;
  PPCloseRecorder& operator=(const PPCloseRecorder&) = delete;
  // Declared before the token, so the vector already exists when the observer is registered.
  std::vector<QVariantMap> infos;

 private:
  KRObserverToken token_;
};

// A failed lookup is reported by EXPECT_EQ, which does not stop the test; the path gathered so far
// is still returned.
QString extensionTempFolder() {
  std::string temp;
  EXPECT_EQ(GetTempFolder(temp, kKRExtAppTempSubfolder), 0);
  return QString::fromStdString(temp);
}

// The name is fixed, so successive launches share one path and a test can delete the file and see
// whether it was written again. The scan-result path is instead read from the hub after a launch.
QString settingFilePath() { return extensionTempFolder() + "/PickPaneSettingFileFromKRInfo.plist"; }

class KRUIControllerPickPane : public ::testing::Test {
 protected:
  // Everything a launch reads has to be in place before the test body runs: the record path goes
  // into the environment because a child process inherits it at start, and the settings are opened
  // before values are written to them. The ASSERT skips the test body if they cannot be opened.
  void SetUp() override {
    record_ = std::make_unique<KrStandinRecord>(kr::test::freshDir("record") / "menu.txt");
    setenv("KR_STANDIN_RECORD", record_->file().c_str(), 1);
    bundle_ = kr::test::makeManagerBundleCopy({.replace = {{kMenuExecutable, kr::test::standinProgram()}}});
    kr::bundle::setMainBundlePath(bundle_.app.string());
    // These hooks turn alerts and termination requests into entries the tests can count. Both
    // capture the fixture, so TearDown clears them before it is destroyed.
    KRConfigSetAlertHook([this](const QString&, const QString& message, const QString&) { alerts.push_back(message); });
    KRConfigSetTerminateHook([this](bool releaseEngine) { terminations.push_back(releaseEngine); });

    // The job: two result files, business cards in two groups, a two-sided
    // scan with a card larger than the card size, one A3 carrier sheet.
    const fs::path files = kr::test::freshDir("files");
    for (const char* name : {"Scan_0001.pdf", "Scan_0002.pdf", "card1.jpg", "card2.jpg", "card3.jpg"})
      kr::test::writeFile(files / name, "page");
    folder = QString::fromStdString(files.string());
    scan.install();
    // The same number opens the settings below and comes back as "DeviceNumber" in the settings
    // file.
    scan.setHardwareType(16);
    scan.setResultFileURLs({QUrl::fromLocalFile(folder + "/Scan_0001.pdf"), QUrl::fromLocalFile(folder + "/Scan_0002.pdf")});
    // The grouping matters: the two cards added together and the one added alone come back as two
    // inner arrays of "arrBizTempFile".
    scan.m_arrBizTempFile.addGroup({files / "card1.jpg", files / "card2.jpg"});
    scan.m_arrBizTempFile.add(files / "card3.jpg");
    scan.m_bBriskoHasBigPage = true;
    scan.m_bLastDoubleScan = true;
    scan.m_arrSheetImage.append(new KR_SHEET_IMG());
    auto* carrier = new KR_SHEET_IMG();
    carrier->bCarrierSheet = true;
    scan.m_arrSheetImage.append(carrier);

    // Quick-launch mode with its custom settings, where the job's settings are read.
    g_pUIController = &hub;
    hub.m_bPickPane = 1;
    hub.m_iPickPane = 1;
    ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
    // Comes back as "nResolution" 3 in the settings file.
    NConfigMethods::SetConfig(7, 3L);   // "Resolutions"
    NConfigMethods::SetConfig(36, 1L);  // "CS Process Mode"
    NConfigMethods::SetConfig(37, 19L); // "CS Page Size Code"
    hub.m_iDetectDocTypeInfo = 2;
  }
  // Runs even when a fatal assertion ended the test early, so a menu left running is still
  // stopped, and stopped while the settings are open. The timing pointer, the hooks and the
  // environment variables belong to the whole process and would otherwise carry over into the next
  // test. The timing in particular points at a local variable of the test that set it.
  void TearDown() override {
    hub.makePickPaneTaskTerminate();
    NConfigMethods::CloseConfig();
    KRSetPickPaneTimingForTest(nullptr);
    KRConfigSetAlertHook({});
    KRConfigSetTerminateHook({});
    unsetenv("KR_STANDIN_RECORD");
    unsetenv("KR_STANDIN_EXIT_AFTER_MS");
  }

  // Zero stands for no menu. Stopping clears the task pointer, so a test that wants to check the
  // old process afterwards must take the pid first.
  pid_t menuPid() const { return hub.m_taskPickPane ? static_cast<pid_t>(hub.m_taskPickPane->processId()) : 0; }

  // Held by pointer because its file path is only known once SetUp has made the folder.
  std::unique_ptr<KrStandinRecord> record_;
  kr::test::KrManagerBundleCopy bundle_;
  kr::test::KrFakeScanController scan;
  KRUIController hub;
  QString folder;
  std::vector<QString> alerts;
  std::vector<bool> terminations;
};

}  // namespace

TEST_F(KRUIControllerPickPane, TheMenuStartsWithTheResultAndSettingsFilesAndStopsWhenAsked) {
  PPCloseRecorder closes;
  ASSERT_EQ(hub.lauchPickPane(), 0);
  ASSERT_TRUE(hub.isPickPaneRunning());
  const pid_t pid = menuPid();
  EXPECT_TRUE(hub.m_bPPLaunched);
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusAppRunning});
  // The watch repeats every 2 seconds.
  ASSERT_NE(hub.m_timerCheckPPRunning, nullptr);
  EXPECT_TRUE(hub.m_timerCheckPPRunning->isActive());
  EXPECT_FALSE(hub.m_timerCheckPPRunning->isSingleShot());
  EXPECT_EQ(hub.m_timerCheckPPRunning->interval(), 2000);

  // The arguments: the scan-result file, then the settings file.
  const QString resultFile = hub.m_urlScanResultFilePath.toLocalFile();
  EXPECT_EQ(QFileInfo(resultFile).absolutePath(), extensionTempFolder());
  // This list leaves out the program itself, so the process sees one entry more: two files here,
  // three entries in argv below.
  EXPECT_EQ(hub.m_arrScanFilesToPP, (QVariantList{resultFile, settingFilePath()}));
  // The menu writes its record from another process, so its arguments can be read only after its
  // "start" line has arrived.
  ASSERT_TRUE(record_->waitFor(pid, "start", "", kWait));
  const std::vector<std::string> argv = record_->argvOf(pid);
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], (bundle_.contents / kMenuExecutable).string());
  EXPECT_EQ(argv[1], resultFile.toStdString());
  EXPECT_EQ(argv[2], settingFilePath().toStdString());

  const QVariantMap result = kr::test::readPlistDictionaryFile(resultFile);
  EXPECT_EQ(result.value("FILES").toList(), (QVariantList{folder + "/Scan_0001.pdf", folder + "/Scan_0002.pdf"}));
  EXPECT_EQ(result.value("INFO").toMap().value("LaunchMode").toInt(), 1);
  EXPECT_FALSE(result.value("INFO").toMap().contains("AppSetting"));

  // One arg() call replaces every %1 with the job's folder. The whole dictionaries are compared,
  // so an extra key or a changed type in the settings file fails as surely as a missing key.
  const QVariantMap expected = kr::test::expectedPlistDictionary(QStringLiteral(R"(<dict>
  <key>bDeleteFiles</key><false/>
  <key>bShowPPNextTime</key><true/>
  <key>bSizeLagerThanBiz</key><true/>
  <key>bDoubleScan</key><true/>
  <key>DeviceNumber</key><integer>16</integer>
  <key>nResolution</key><integer>3</integer>
  <key>arrBizTempFile</key>
  <array>
    <array><string>%1/card1.jpg</string><string>%1/card2.jpg</string></array>
    <array><string>%1/card3.jpg</string></array>
  </array>
  <key>Result Size</key><integer>2</integer>
  <key>A3 Separate</key><true/>
  <key>A3 Card</key><true/>
  <key>A3 Scanned</key><true/>
</dict>)")
                                                                    .arg(folder));
  EXPECT_EQ(kr::test::readPlistDictionaryFile(settingFilePath()), expected);

  // The quick-launch settings got a private folder of their own.
  const QString folderName = gPropertyList->value("Pickpane Settings").toMap().value("AppSettingsFolder").toString();
  EXPECT_TRUE(kr::config::extapps::isAppSettingsFolderName(folderName)) << folderName.toStdString();
  EXPECT_TRUE(QFileInfo(getAppSettingsFolderPrefix() + "/" + folderName).isDir());

  // Stopping ends the menu and deletes the settings file, not the scan-result file.
  hub.makePickPaneTaskTerminate();
  EXPECT_FALSE(hub.isPickPaneRunning());
  EXPECT_EQ(hub.m_taskPickPane, nullptr);
  EXPECT_EQ(hub.m_timerCheckPPRunning, nullptr);
  EXPECT_FALSE(hub.m_bPPLaunched);
  EXPECT_FALSE(kr::process::isRunning(pid));
  // A "signal" line shows that the menu was told to end and did not simply run out.
  EXPECT_FALSE(record_->linesOf(pid, "signal").empty());
  EXPECT_FALSE(QFileInfo::exists(settingFilePath()));
  EXPECT_TRUE(QFileInfo::exists(resultFile));
  // A stop that was asked for posts no "PPCLOSE"; that is kept for a menu that ends on its own or
  // a restart that fails.
  EXPECT_TRUE(closes.infos.empty());
}

TEST_F(KRUIControllerPickPane, AMenuThatEndsByItselfIsNoticedAndPostsPPCLOSE) {
  // The menu lives about 200 ms and the watch looks every 50 ms, so the end is noticed within a
  // tick or so and not after up to 2 seconds. The variable must outlive the launch and the watch,
  // as only its address is handed over.
  const KRPickPaneTiming fast{.launchChecks = 5, .launchCheckIntervalMs = 1000, .watchIntervalMs = 50};
  KRSetPickPaneTimingForTest(&fast);
  // Set before the launch, because the child takes its environment when it starts.
  setenv("KR_STANDIN_EXIT_AFTER_MS", "200", 1);
  PPCloseRecorder closes;
  ASSERT_EQ(hub.lauchPickPane(), 0);
  const pid_t pid = menuPid();
  ASSERT_NE(pid, 0);

  // Waiting has to pump events here: the watch is a timer, and a plain sleep would never let it
  // fire.
  ASSERT_TRUE(spinUntil([&] { return !closes.infos.empty(); }));
  ASSERT_EQ(closes.infos.size(), 1u);
  EXPECT_EQ(closes.infos[0], (QVariantMap{{"PPREOPENERROR", 0}}));
  EXPECT_FALSE(record_->linesOf(pid, "exit").empty());
  EXPECT_EQ(hub.m_taskPickPane, nullptr);
  EXPECT_EQ(hub.m_timerCheckPPRunning, nullptr);
  // Nothing more is posted once the menu is gone.
  spinUntil([] { return false; }, 200ms);
  // The 200 ms just pumped cover about four watch intervals, enough for a watch that was still
  // alive to post again.
  EXPECT_EQ(closes.infos.size(), 1u);
}

TEST_F(KRUIControllerPickPane, ASecondLaunchWhileTheMenuRunsIsRefused) {
  ASSERT_EQ(hub.lauchPickPane(), 0);
  const pid_t pid = menuPid();
  EXPECT_EQ(hub.lauchPickPane(), kFailure);
  EXPECT_EQ(menuPid(), pid);
  EXPECT_TRUE(hub.isPickPaneRunning());
  ASSERT_TRUE(record_->waitFor(pid, "start", "", kWait));
  // The refused launch must not have started a process at all, so one start is on record, not two.
  EXPECT_EQ(record_->started("PickPane").size(), 1u);
}

TEST_F(KRUIControllerPickPane, ALaunchThatCannotBeMadeFailsWithoutAMenu) {
  const kr::test::KrManagerBundleCopy noMenu = kr::test::makeManagerBundleCopy();
  const kr::test::KrManagerBundleCopy noResources = kr::test::makeManagerBundleCopy({.omit = {"Resources"}});
  const QVariant pickPaneSettings = gPropertyList->value("Pickpane Settings");
  ASSERT_EQ(pickPaneSettings.typeId(), QMetaType::QVariantMap);
  // Each case breaks one thing the launch needs, and its restore puts it back before the next, so
  // a refusal has a single cause. The checks in the loop are EXPECTs, which do not return early,
  // so restore is always reached.
  const struct {
    const char* name;
    std::function<void()> arrange, restore;
  } cases[] = {
      {"no menu in the bundle", [&] { kr::bundle::setMainBundlePath(noMenu.app.string()); },
       [&] { kr::bundle::setMainBundlePath(bundle_.app.string()); }},
      {"no Resources folder", [&] { kr::bundle::setMainBundlePath(noResources.app.string()); },
       [&] { kr::bundle::setMainBundlePath(bundle_.app.string()); }},
      {"no quick-launch settings", [&] { gPropertyList->remove("Pickpane Settings"); },
       [&] { gPropertyList->insert("Pickpane Settings", pickPaneSettings); }},
      {"no scan controller", [&] { g_pScanController = nullptr; }, [&] { scan.install(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    PPCloseRecorder closes;
    EXPECT_EQ(hub.lauchPickPane(), kFailure);
    EXPECT_FALSE(hub.isPickPaneRunning());
    EXPECT_EQ(hub.m_taskPickPane, nullptr);
    EXPECT_FALSE(hub.m_bPPLaunched);
    EXPECT_EQ(hub.m_timerCheckPPRunning, nullptr);
    EXPECT_TRUE(closes.infos.empty());
    c.restore();
  }
  // Counted over all the cases: none started a process, and none raised an alert, unlike the
  // unusable preferences folder tested further down.
  EXPECT_TRUE(record_->started("PickPane").empty());
  EXPECT_TRUE(alerts.empty());
  // With everything back in place the same hub launches the menu.
  EXPECT_EQ(hub.lauchPickPane(), 0);
  EXPECT_TRUE(hub.isPickPaneRunning());
}

// A stored private folder is made again when missing; a stored name that is
// not a folder name of the settings root is replaced, never followed.
TEST_F(KRUIControllerPickPane, TheQuickLaunchSettingsFolderIsMadeOnlyInsideTheSettingsRoot) {
  // "00042" is a valid name whose folder does not exist yet, so it is kept and the folder made.
  // The path that climbs out and the empty name are both replaced by a generated valid name.
  const struct {
    const char* stored;
    bool kept;
  } cases[] = {{"00042", true}, {"../../escaped", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The map is a copy, so the changed name takes effect only once the map is inserted back.
    QVariantMap settings = gPropertyList->value("Pickpane Settings").toMap();
    settings.insert("AppSettingsFolder", QString::fromLatin1(c.stored));
    gPropertyList->insert("Pickpane Settings", settings);
    ASSERT_EQ(hub.lauchPickPane(), 0);
    const QString name = gPropertyList->value("Pickpane Settings").toMap().value("AppSettingsFolder").toString();
    if (c.kept) {
      EXPECT_EQ(name, c.stored);
    } else {
      EXPECT_TRUE(kr::config::extapps::isAppSettingsFolderName(name)) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(getAppSettingsFolderPrefix() + "/" + name).isDir());
    EXPECT_FALSE(QFileInfo::exists(getAppSettingsFolderPrefix() + "/../../escaped"));
    // Needed in each round, because a launch is refused while a menu is still running.
    hub.makePickPaneTaskTerminate();
  }
}

TEST_F(KRUIControllerPickPane, AnUnusablePreferencesFolderEndsTheManager) {
  std::string preferences;
  ASSERT_EQ(kr::folders::ensure(kr::folders::Folder::UserPreferences, &preferences), 0);
  // A plain file now sits where the folder belongs, so the folder can neither be used nor created.
  fs::remove_all(preferences);
  kr::test::writeFile(preferences, "not a folder");

  EXPECT_EQ(hub.lauchPickPane(), kFailure);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].contains("0xC0000003")) << alerts[0].toStdString();
  EXPECT_EQ(terminations, std::vector<bool>{true});  // with the OCR engine released
  EXPECT_TRUE(hub.m_bAppExitError);
  EXPECT_EQ(hub.m_taskPickPane, nullptr);
  EXPECT_TRUE(record_->started("PickPane").empty());
  fs::remove(preferences);
}

TEST_F(KRUIControllerPickPane, ReopeningReplacesTheMenuWithAFreshSettingsFile) {
  PPCloseRecorder closes;
  ASSERT_EQ(hub.lauchPickPane(), 0);
  const pid_t first = menuPid();
  ASSERT_TRUE(record_->waitFor(first, "start", "", kWait));
  const QVariantList arguments = hub.m_arrScanFilesToPP;
  // With the old file gone, finding it again after the restart proves that the restart wrote it.
  ASSERT_TRUE(QFile::remove(settingFilePath()));

  hub.reOpenPickPane();

  const pid_t second = menuPid();
  ASSERT_NE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_FALSE(kr::process::isRunning(first));
  EXPECT_TRUE(hub.isPickPaneRunning());
  EXPECT_TRUE(hub.m_bPPLaunched);
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusAppRunning});
  ASSERT_NE(hub.m_timerCheckPPRunning, nullptr);
  EXPECT_TRUE(QFileInfo::exists(settingFilePath()));
  EXPECT_EQ(hub.m_arrScanFilesToPP, arguments);
  ASSERT_TRUE(record_->waitFor(second, "start", "", kWait));
  EXPECT_EQ(record_->argvOf(second), record_->argvOf(first));
  // A restart that succeeds is silent, although the first menu did end.
  EXPECT_TRUE(closes.infos.empty());
}

// A restart that ends without a menu tells the delegate with the reopen error.
TEST_F(KRUIControllerPickPane, ReopeningWithoutAMenuToStartPostsTheReopenError) {
  {
    SCOPED_TRACE("never launched");
    // Each block has its own recorder, so one notification is expected in each and not two in the
    // second.
    PPCloseRecorder closes;
    hub.reOpenPickPane();
    ASSERT_EQ(closes.infos.size(), 1u);
    // This differs from the 0 the watch posts, so the receiver can tell a failed restart from a
    // menu that simply ended.
    EXPECT_EQ(closes.infos[0], (QVariantMap{{"PPREOPENERROR", 0x10000001}}));
    EXPECT_EQ(hub.m_taskPickPane, nullptr);
  }
  {
    SCOPED_TRACE("the menu has gone from the bundle");
    ASSERT_EQ(hub.lauchPickPane(), 0);
    const pid_t first = menuPid();
    ASSERT_TRUE(record_->waitFor(first, "start", "", kWait));
    const kr::test::KrManagerBundleCopy without = kr::test::makeManagerBundleCopy();
    // Switched only after the first launch, so a menu is running when the restart finds none to
    // start. The old one is still stopped, and the count of starts stays at one.
    kr::bundle::setMainBundlePath(without.app.string());
    PPCloseRecorder closes;
    hub.reOpenPickPane();
    ASSERT_EQ(closes.infos.size(), 1u);
    EXPECT_EQ(closes.infos[0], (QVariantMap{{"PPREOPENERROR", 0x10000001}}));
    EXPECT_FALSE(kr::process::isRunning(first));
    EXPECT_EQ(hub.m_taskPickPane, nullptr);
    EXPECT_EQ(hub.m_timerCheckPPRunning, nullptr);
    EXPECT_EQ(record_->started("PickPane").size(), 1u);
  }
}

TEST_F(KRUIControllerPickPane, TheRunningMenuIsBroughtToTheFront) {
  hub.setPickPaneActive();  // nothing launched: nothing to do
  ASSERT_EQ(hub.lauchPickPane(), 0);
  const pid_t pid = menuPid();
  // Waits for "ready", not just "start", before the hub asks the menu to come forward.
  ASSERT_TRUE(record_->waitFor(pid, "ready", "", kWait));
  hub.setPickPaneActive();
  // The Apple event for activation, class "misc" and ID "actv", as the menu itself recorded it.
  EXPECT_TRUE(record_->waitFor(pid, "event", "misc actv", kWait));
}
