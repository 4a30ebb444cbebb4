// The principal object, linked directly: loading, the job's calls, progress
// texts, device information from worker threads, and the notifications it posts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "KRMVBundleControllerImpl.h"
#include "KRMVCommonFuc.h"
#include "KRMVMvscanDocument.h"
#include "KRMVPartnerTestSupport.h"
#include "KRMVSettingsInfo.h"
#include "KRNotificationCenter.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

// Spins the event loop until `pred` holds (bounded).
template <typename Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  // The steady clock does not follow changes of the wall clock, so the limit stays true to the
  // given duration.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    // The condition is tested before the deadline, so it is checked at least once even with a
    // timeout of zero, and one that already holds returns true without running any event.
    if (std::chrono::steady_clock::now() >= end) return false;
    // Hand-overs and delayed steps of the controller run only while this thread processes events;
    // a plain sleep here would let the wait run out. Each round handles events for at most about
    // 10 ms, then the condition is tested again.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A plug-in bundle made by the test: its Info.plist's KRMVLogOn value (raw
// XML, or none) and a string table of its own.
fs::path makePluginBundle(const std::string& name, const std::string& logOnXml) {
  // The name alone decides the directory, so bundles that must differ in their Info.plist need
  // different names.
  const fs::path bundle = kr::test::sandboxRoot() / (name + ".bundle");
  // The log switch XML goes into the dictionary unescaped. It must be a complete key and value
  // pair, or empty to leave the key out.
  kr::test::writeFile(bundle / "Contents/Info.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>CFBundleIdentifier</key><string>" KR_PLUGIN_BUNDLE_ID "</string>" +
                          logOnXml + "</dict></plist>\n");
  // The texts are the test's own, so the expected strings depend on this table alone. The longest
  // format takes the two page numbers, the page word, an amount and its unit: 3, 10, "pages", 59,
  // "seconds" gives "3/10 pages, 59 seconds left".
  const char* const table[][2] = {
      {"IDS_SCANNED_PAGE_ZERO", "nothing yet"},
      {"IDS_SCANNED_PAGE_FORMAT", "%d %@ scanned"},
      {"IDS_PAGE_SINGULAR", "page"},
      {"IDS_PAGE_PLURAL", "pages"},
      {"IDS_OCR_PROCESS_INFO_FORMAT", "%d/%d %@, %d %@ left"},
      {"IDS_OCR_PROCESS_INFO_ZERO", "%d/%d %@"},
      {"IDS_OCR_MINUTE_SINGULAR", "minute"},
      {"IDS_OCR_MINUTE_PLURAL", "minutes"},
      {"IDS_OCR_SECOND_SINGULAR", "second"},
      {"IDS_OCR_SECOND_PLURAL", "seconds"},
  };
  std::string strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  // Keys and texts are joined without XML escaping, so an entry with an ampersand or an angle
  // bracket would make the table unreadable.
  for (const auto& kv : table) strings += std::string("<key>") + kv[0] + "</key><string>" + kv[1] + "</string>";
  strings += "</dict></plist>\n";
  kr::test::writeFile(bundle / "Contents/Resources/en.lproj/Localizable.strings", strings);
  return bundle;
}

// Records the notifications of some names: user information, sender, thread.
struct Recorder {
  // One notification as it arrived. The sender is kept as a bare address for comparison and is not
  // dereferenced, so it may be gone by the time a test looks at it.
  struct Seen {
    QString name;
    const void* object;
    QVariantMap userInfo;
    // Tells a notification without user information from one with an empty dictionary; both give
    // an empty map in the field above.
    bool hadUserInfo;
    QThread* thread;
  };
  // Registers one observer for each name with a null sender, which accepts notifications from
  // every sender: the tests see some with a null object and some with the controller. The
  // callbacks hold the address of this recorder, so it must stay where it was made and must not be
  // copied or moved.
  explicit Recorder(std::initializer_list<const char*> names) {
    for (const char* n : names)
      tokens.push_back(KRNotificationCenter::defaultCenter().addObserver(
          QString::fromLatin1(n), nullptr, [this](const KRNotification& note) {
            seen.push_back({note.name, note.object, note.userInfo.value_or(QVariantMap()), note.userInfo.has_value(),
                            QThread::currentThread()});
          }));
  }
  // The callbacks write into this object, so they are removed before its members go; otherwise a
  // later notification would write into a destroyed vector.
  ~Recorder() {
    for (auto t : tokens) KRNotificationCenter::defaultCenter().removeObserver(t);
  }
  // Gives copies in order of arrival, so index 0 is the earliest. The result is a snapshot: what
  // arrives after the call is not in it.
  std::vector<Seen> of(const char* name) const {
    std::vector<Seen> out;
    for (const auto& s : seen)
      if (s.name == QLatin1String(name)) out.push_back(s);
    return out;
  }
  std::vector<KRObserverToken> tokens;
  std::vector<Seen> seen;
};

// Gives each test its own loaded controller. The controller is a member, so it is constructed
// before SetUp sets the bundle path and destroyed after TearDown; only loadNib runs with the path
// in place.
class BundleControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path must be set before loadNib, which reads the log switch from this bundle's
    // Info.plist.
    krmv::setPluginBundlePath(QString::fromStdString(makePluginBundle("Plugin", "").string()));
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use
    // settingsInfo() without checking it for null.
    ASSERT_TRUE(controller.loadNib());
  }
  void TearDown() override {
    delete g_MvscanDocument;
    krmv::setPluginBundlePath(QString());
  }
  KRMVBundleControllerImpl controller;
};

// A failed loadNib leaves no settings model behind, and the same object can be loaded again once
// the identifier is usable.
TEST(BundleControllerLoadTest, LoadFailsWhenTheSettingsModelCannotBeMade) {
  // The domain is named by the main bundle's identifier; this one is no usable name.
  const fs::path manager = kr::test::sandboxRoot() / "Bad.app";
  kr::test::writeFile(manager / "Contents/Info.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>CFBundleIdentifier</key><string>bad/../id</string></dict></plist>\n");
  kr::bundle::setMainBundlePath(manager.string());
  KRMVBundleControllerImpl controller;
  EXPECT_FALSE(controller.loadNib());
  EXPECT_EQ(controller.settingsInfo(), nullptr);
  // The main bundle path is shared by the whole process, so it is put back both for the second
  // attempt and for the tests that follow.
  kr::bundle::setMainBundlePath("");
  EXPECT_TRUE(controller.loadNib());
  EXPECT_NE(controller.settingsInfo(), nullptr);
}

// The integer 1 and the boolean true switch logging on. The integer 0, a missing key and the text
// "1" switch it off, so text is not converted to a number.
TEST(BundleControllerLoadTest, LogSwitchTakesTheTruthValueOfANumber) {
  const struct {
    const char* name;
    const char* xml;
    bool on;
  } cases[] = {{"LogOne", "<key>KRMVLogOn</key><integer>1</integer>", true},
               {"LogTrue", "<key>KRMVLogOn</key><true/>", true},
               {"LogZero", "<key>KRMVLogOn</key><integer>0</integer>", false},
               {"LogText", "<key>KRMVLogOn</key><string>1</string>", false},
               {"LogNone", "", false}};
  for (const auto& c : cases) {
    // Starts from the opposite of the expected value, so a case passes only if loadNib really
    // writes the switch, also when the result is off.
    krmv::g_LogOn = !c.on;
    krmv::setPluginBundlePath(QString::fromStdString(makePluginBundle(c.name, c.xml).string()));
    KRMVBundleControllerImpl controller;
    ASSERT_TRUE(controller.loadNib()) << c.name;
    EXPECT_EQ(krmv::g_LogOn.load(), c.on) << c.name;
  }
  krmv::g_LogOn = false;
  krmv::setPluginBundlePath(QString());
}

// Below 60 the remaining time is shown in seconds, from 60 on in whole minutes rounded down: 119
// gives 1 minute and 3599 gives 59. Zero or a negative time leaves the remaining part out. A
// scanning report of 0 pages gives "0 page scanned", not the text for zero pages that ScanStart
// shows.
TEST_F(BundleControllerTest, ProgressTextsFollowTheCountsAndTheRemainingTime) {
  const struct {
    int mode;
    QVariantMap info;
    const char* text;
  } cases[] = {
      {0, {{"Scanning page num", 0}}, "0 page scanned"},
      {0, {{"Scanning page num", 1}}, "1 page scanned"},
      {0, {{"Scanning page num", 2}}, "2 pages scanned"},
      {1, {{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 0}}, "3/10 pages"},
      {1, {{"Processed page num", 1}, {"Total page count", 1}, {"Total time info", -4}}, "1/1 page"},
      {1, {{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 1}}, "3/10 pages, 1 second left"},
      {1, {{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 2}}, "3/10 pages, 2 seconds left"},
      {1, {{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 59}}, "3/10 pages, 59 seconds left"},
      {1, {{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 60}}, "3/10 pages, 1 minute left"},
      {1, {{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 119}}, "3/10 pages, 1 minute left"},
      {1, {{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 120}}, "3/10 pages, 2 minutes left"},
      {1, {{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 3599}}, "3/10 pages, 59 minutes left"},
  };
  for (const auto& c : cases) {
    controller.refreshInfo(c.info, c.mode);
    EXPECT_EQ(controller.popoverState().progressText.toStdString(), c.text);
  }
}

TEST_F(BundleControllerTest, ProgressReportsThatSayNothingLeaveTheText) {
  // An empty report is ignored altogether and does not even switch the view. It has to come first,
  // since the next report moves the view to progress.
  controller.refreshInfo({}, 0);
  EXPECT_EQ(controller.viewType(), 0);
  EXPECT_EQ(controller.popoverState().mode, 0);

  controller.refreshInfo({{"Scanning page num", 4}}, 0);
  ASSERT_EQ(controller.popoverState().progressText, "4 pages scanned");
  // Any report switches the popover to progress; one lacking a value or of
  // another mode changes no text.
  EXPECT_EQ(controller.viewType(), 1);
  EXPECT_EQ(controller.popoverState().mode, 1);
  // The three reports fail in different ways: the first lacks the remaining time, the second gives
  // its count as text instead of a number, and the third uses mode 2.
  controller.refreshInfo({{"Processed page num", 3}, {"Total page count", 10}}, 1);
  controller.refreshInfo({{"Scanning page num", QStringLiteral("5")}}, 0);
  controller.refreshInfo({{"Scanning page num", 5}}, 2);
  EXPECT_EQ(controller.popoverState().progressText, "4 pages scanned");
}

TEST_F(BundleControllerTest, AJobSwitchesThePopoverAndTheScanningFlags) {
  Recorder rec{kKRMVNoteSetResetEnable, kKRMVNoteSetWiFiButtonsEnable};
  controller.updateDeviceInfo(QVariantMap{{"Scanner name", "Korrivan Mavlorin Edition"}}, true);

  // The scanning flag and the view type change within the call. No event runs before the checks
  // below, so the delayed popover step cannot have happened yet.
  controller.ScanStart();
  EXPECT_TRUE(controller.isScanning());
  EXPECT_EQ(controller.viewType(), 1);
  // The popover follows 0.2 s later.
  EXPECT_EQ(controller.popoverState().mode, 0);
  ASSERT_TRUE(spinUntil([&] { return controller.popoverState().mode == 1; }));
  EXPECT_EQ(controller.popoverState().progressText, "nothing yet");
  EXPECT_TRUE(controller.popoverState().scanning);

  EXPECT_EQ(controller.ScanEnd(false), 0);  // no note: nothing to finish
  EXPECT_FALSE(controller.isScanning());
  EXPECT_TRUE(controller.quitAnimationRequested());
  EXPECT_EQ(controller.viewType(), 0);
  EXPECT_EQ(controller.popoverState().mode, 0);
  EXPECT_TRUE(controller.popoverState().progressText.isNull());

  const auto reset = rec.of(kKRMVNoteSetResetEnable);
  const auto wifi = rec.of(kKRMVNoteSetWiFiButtonsEnable);
  // Only ScanStart and ScanEnd post these two notifications, once each; the device information
  // before them adds none. The sizes are asserted because the entries are indexed below.
  ASSERT_EQ(reset.size(), 2u);
  ASSERT_EQ(wifi.size(), 2u);
  // Both notifications carry the same whole dictionary, and its two values run opposite to each
  // other: during a scan the reset value is false while the Wi-Fi value is true, and at the end
  // they swap.
  const QVariantMap scanning{{"Reset Button Enable", false}, {"Set Wi-fi Window Buttons Enable", true}};
  const QVariantMap idle{{"Reset Button Enable", true}, {"Set Wi-fi Window Buttons Enable", false}};
  EXPECT_EQ(reset[0].userInfo, scanning);
  EXPECT_EQ(wifi[0].userInfo, scanning);
  EXPECT_EQ(reset[1].userInfo, idle);
  EXPECT_EQ(wifi[1].userInfo, idle);
  EXPECT_EQ(reset[0].object, nullptr);
  EXPECT_EQ(controller.settingsWindowState().scanningFlags, idle);
}

TEST_F(BundleControllerTest, ACancelledJobRemovesItsFile) {
  const fs::path dir = kr::test::freshDir("cancel");
  const fs::path jpg = krmv::test::writeFixture(dir, "page.jpg", krmv::test::kJpegFixture);
  controller.ScanStart();
  // The first delivery makes the document that the next line reads through the global pointer, so
  // a failure has to stop the test here.
  ASSERT_EQ(controller.SendFileToMavlorin({krmv::test::fileRecord(jpg, 0, 0)}), 0);
  // The path is copied now because ScanEnd clears the global document, after which it can no
  // longer be asked.
  const QString path = g_MvscanDocument->getFilePath();
  ASSERT_TRUE(fs::exists(path.toStdString()));
  EXPECT_EQ(controller.ScanEnd(true), 0);
  EXPECT_FALSE(fs::exists(path.toStdString()));
  EXPECT_EQ(g_MvscanDocument, nullptr);
}

TEST_F(BundleControllerTest, DeviceInformationFromAWorkerThreadIsHandledOnTheMainThread) {
  Recorder rec{kKRMVNoteUpdateDeviceInfo};
  // The page count starts at 10, so the 12 awaited below can come only from the later count
  // update.
  const QVariantMap info{{"Scanner name", "Korrivan Mavlorin Edition"}, {"Total Page Count", 10}};
  std::thread worker([&] {
    controller.updateDeviceInfo(info, true);
    controller.deviceIsFoundInNet(true);
    controller.updatePageCountAndRollerCount(QVariantMap{{"Total Page Count", 12}, {"Roller set count", 7}});
  });
  // Joining before any event is processed works only because the calls hand their work over
  // without waiting. If one of them waited for the main thread, both threads would block here for
  // good.
  worker.join();
  // The hand-overs run in their order; the counts come last.
  ASSERT_TRUE(spinUntil([&] {
    return controller.deviceInfoDic().value("Device info").toMap().value("Total Page Count").toInt() == 12;
  }));

  const auto seen = rec.of(kKRMVNoteUpdateDeviceInfo);
  // One entry for three calls: the network result and the count update do not post this
  // notification. Its user information therefore still holds the page count of 10.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].thread, QCoreApplication::instance()->thread());
  EXPECT_EQ(seen[0].object, &controller);
  EXPECT_EQ(seen[0].userInfo, (QVariantMap{{"Device info", info}, {"Device Connect info", true}}));
  EXPECT_TRUE(controller.isConnected());
  EXPECT_TRUE(*controller.settingsWindowState().deviceFoundInNet);
  // The counts reached the kept state after the device information.
  const QVariantMap kept = controller.deviceInfoDic().value("Device info").toMap();
  EXPECT_EQ(kept.value("Total Page Count").toInt(), 12);
  EXPECT_EQ(kept.value("Roller set count").toInt(), 7);
  EXPECT_EQ(kept.value("Scanner name"), info.value("Scanner name"));
  EXPECT_EQ(controller.settingsWindowState().deviceState, controller.deviceInfoDic());

  // No device dictionary: an empty state.
  controller.updateDeviceInfo(std::nullopt, false);
  EXPECT_TRUE(controller.deviceInfoDic().isEmpty());
  EXPECT_FALSE(controller.settingsWindowState().scanningFlags.has_value());
}

TEST_F(BundleControllerTest, OnlyANetworkScannerInTheDeviceInformationIsSaved) {
  // Reads the same stored preferences that the settings model saves to, so the test can tell
  // whether a save took place.
  kr::prefs::KrPrefsDomain domain = KRMVSettingsInfo::preferencesDomain();
  // A save would write "ScanMode" back.
  ASSERT_EQ(domain.removeValue("ScanMode"), kr::prefs::PrefsStatus::Ok);
  // A missing dictionary, an empty one and a value of another type all count as no network
  // scanner, so none of them causes a save.
  controller.updateDeviceInfo(QVariantMap{{"Scanner name", "x"}}, true);
  controller.updateDeviceInfo(QVariantMap{{"Scanner info dictionary", QVariantMap()}}, true);
  controller.updateDeviceInfo(QVariantMap{{"Scanner info dictionary", QStringLiteral("not a dictionary")}}, true);
  EXPECT_FALSE(domain.value("ScanMode").has_value());
  EXPECT_FALSE(domain.value("WiFi").has_value());

  controller.settingsInfo()->wifiSettings()->setScannerMacAdd("00:11:22:33:44:55");
  controller.settingsInfo()->wifiSettings()->setScannerIP("192.0.2.7");
  // The saved Wi-Fi entry is exactly this dictionary. The address set on the model just before
  // does not appear in it.
  const QVariantMap scanner{{"MacAddress", "001122334455"}, {"PassWordExist", 1}};
  controller.updateDeviceInfo(QVariantMap{{"Scanner info dictionary", scanner}}, true);
  EXPECT_TRUE(domain.value("ScanMode").has_value());
  EXPECT_EQ(domain.value("WiFi")->toMap(), (QVariantMap{{"Scanner info dictionary", scanner}}));
}

TEST_F(BundleControllerTest, RollerCountAndWiFiResultsArePosted) {
  Recorder rec{kKRMVNoteUpdateRollerCount, kKRMVNoteWiFiSettingFinished, kKRMVNoteUpdatePageRollerCount};
  controller.updateDeviceInfo(QVariantMap{{"Roller set count", 5}}, true);
  controller.updatePageCountAndRollerCount(QVariantMap{{"Total Page Count", 40}, {"Roller set count", 9}});
  // A copy by value, so it keeps the roller count of 9 and the page count of 40 for the
  // comparisons after the resets.
  const QVariantMap before = controller.deviceInfoDic();

  // With false the window's state stays as it was, yet the notification is still posted; that is
  // why two are expected below.
  controller.resetRollerCount(false);
  EXPECT_EQ(controller.settingsWindowState().deviceState, before);
  controller.resetRollerCount(true);
  // The window shows 0; the kept state is unchanged.
  EXPECT_EQ(controller.settingsWindowState().deviceState->value("Device info").toMap().value("Roller set count"), 0);
  EXPECT_EQ(controller.deviceInfoDic(), before);
  controller.updatePageCountAndRollerCount(std::nullopt);
  controller.updatePageCountAndRollerCount(QVariantMap());
  EXPECT_EQ(controller.deviceInfoDic(), before);

  const auto roller = rec.of(kKRMVNoteUpdateRollerCount);
  ASSERT_EQ(roller.size(), 2u);
  // Under this key the notification carries the call's flag as a boolean. In the device
  // information the same key holds a number.
  EXPECT_EQ(roller[0].userInfo, (QVariantMap{{"Roller set count", false}}));
  EXPECT_EQ(roller[1].userInfo, (QVariantMap{{"Roller set count", true}}));
  EXPECT_EQ(roller[0].object, &controller);

  // An invalid code is posted as 0, and a null password leaves its key out. The third call passes
  // an empty password that is not null, and there the key is kept.
  controller.wifiScanningIsSucceed(QVariant(), QString());
  // The code is 3489726467 in decimal, more than a signed 32-bit integer can hold, so it has to
  // travel as a 64-bit value all the way into the notification.
  controller.wifiScanningIsSucceed(QVariant(qlonglong(0xD0010003)), QStringLiteral("s3cret"));
  controller.wifiScanningIsSucceed(QVariant(4097), QStringLiteral(""));
  const auto wifi = rec.of(kKRMVNoteWiFiSettingFinished);
  ASSERT_EQ(wifi.size(), 3u);
  EXPECT_EQ(wifi[0].userInfo, (QVariantMap{{"Wi-fi Setting Finished Errcode", 0}}));
  EXPECT_EQ(wifi[1].userInfo,
            (QVariantMap{{"Wi-fi Setting Finished Errcode", qlonglong(0xD0010003)}, {"Scanner Password", "s3cret"}}));
  EXPECT_EQ(wifi[2].userInfo, (QVariantMap{{"Wi-fi Setting Finished Errcode", 4097}, {"Scanner Password", ""}}));
  EXPECT_EQ(wifi[0].object, nullptr);

  // The popover's request for the settings window asks the manager for fresh counts.
  KRNotificationCenter::defaultCenter().postNotificationName(kKRMVNoteOpenSettingWindow, nullptr);
  const auto counts = rec.of(kKRMVNoteUpdatePageRollerCount);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].object, nullptr);
  EXPECT_FALSE(counts[0].hadUserInfo);
}

// A count of zero is a real value and replaces the 9, while a key with an empty QVariant is
// treated as left out and keeps the 40. Unknown keys are not copied into the kept state.
TEST_F(BundleControllerTest, ACountUpdateWithOneKeyChangesThatCountOnly) {
  const QVariantMap device{{"Scanner name", "x"}, {"Total Page Count", 40}, {"Roller set count", 9}};
  const struct {
    const char* what;
    QVariantMap counts;
    int pages, roller;
  } cases[] = {
      {"pages only", {{"Total Page Count", 41}}, 41, 9},
      {"roller only", {{"Roller set count", 0}}, 40, 0},
      {"both", {{"Total Page Count", 42}, {"Roller set count", 1}}, 42, 1},
      {"neither", {{"Something else", 5}}, 40, 9},
      {"an empty value", {{"Total Page Count", QVariant()}, {"Roller set count", 3}}, 40, 3},
  };
  for (const auto& c : cases) {
    // Puts the counts back to 40 and 9, so no case depends on the one before it.
    controller.updateDeviceInfo(device, true);
    controller.updatePageCountAndRollerCount(c.counts);
    const QVariantMap kept = controller.deviceInfoDic().value("Device info").toMap();
    EXPECT_EQ(kept.value("Total Page Count"), QVariant(c.pages)) << c.what;
    EXPECT_EQ(kept.value("Roller set count"), QVariant(c.roller)) << c.what;
    EXPECT_EQ(kept.value("Scanner name"), "x") << c.what;
    EXPECT_FALSE(kept.contains("Something else")) << c.what;
    EXPECT_EQ(controller.settingsWindowState().deviceState, controller.deviceInfoDic()) << c.what;
  }
}

TEST_F(BundleControllerTest, SettingsWindowEnabledAndSettingsSavedAtQuit) {
  controller.setSettingsWndEnabled(false);
  EXPECT_FALSE(controller.settingsWindowState().enabled);
  controller.setSettingsWndEnabled(true);
  EXPECT_TRUE(controller.settingsWindowState().enabled);

  kr::prefs::KrPrefsDomain domain = KRMVSettingsInfo::preferencesDomain();
  controller.settingsInfo()->setScanMode(kKRMVScanModeReceipt);
  controller.closeMainWindow();
  // The value is read from the stored preferences and not from the model, which would show the new
  // mode even without a save.
  EXPECT_EQ(domain.value("ScanMode")->toInt(), kKRMVScanModeReceipt);
}

}  // namespace
