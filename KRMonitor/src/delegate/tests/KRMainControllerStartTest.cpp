// The application delegate's start-up stages and shutdown, over a hub that
// records what later parts of the manager build, the recording scan
// controller and a manager bundle of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KRConsoleLines.h"
#include "KRRecordingHub.h"
#include "KRAlertTestApp.h"
#include "KRCommonOCRState.h"
#include "KRConsoleLog.h"
#include "KRCriticalRegion.h"
#include "KRHostId.h"
#include "KRLocalizedString.h"
#include "KRMVBundleController.h"
#include "KRMainConfig.h"
#include "KRMainController.h"
#include "KRMonitorBridge.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFolders.h"
#include "KrFourCC.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using kr::test::KrFakeScanController;

namespace {

// Wraps `body` as the content of the top-level dictionary, so `body` has to be complete key and
// value pairs; an empty string gives an empty dictionary.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

// The hub with the calls of later parts recorded; no helper programs start.
class TestHub : public KRUIController {
 public:
  // Set to false, it makes the delegate's awakeFromNib show its missing plug-in alert and end the
  // application before construct.
  bool plugInLoads = true;
  // A nonzero value reaches the user through the alert of applicationDidFinishLaunching as eight
  // hex digits (0x1234 shows as "00001234"), while errCode() stays 0.
  uint32_t ocrEngineResult = 0;
  // Taken at the moment construct is entered, because the hub's construct may already use
  // g_pMainController; a check made after awakeFromNib could not tell whether the global was set
  // in time.
  const KRMainControllerIface* mainControllerAtConstruct = nullptr;
  std::function<void()> onConstruct;
  QStringList calls;
  std::vector<QVariantMap> disconnected;

  // Compares whole entries, so each recorded call has to be spelled exactly like its method name.
  int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

  bool openMavlorinBundle() override {
    calls << QStringLiteral("openMavlorinBundle");
    return plugInLoads;
  }
  // Records, then runs the hook, then the real construct: a test's hook acts before any of the
  // base class's own construction has happened.
  void construct() override {
    calls << QStringLiteral("construct");
    mainControllerAtConstruct = g_pMainController;
    if (onConstruct) onConstruct();
    KRUIController::construct();
  }
  void closeDeviceMessageWindow() override { calls << QStringLiteral("closeDeviceMessageWindow"); }
  void closeCheckScanMessageWindow() override { calls << QStringLiteral("closeCheckScanMessageWindow"); }
  uint32_t initOCREngin() override {
    calls << QStringLiteral("initOCREngin");
    return ocrEngineResult;
  }
  // Keeps the scanner's map for comparison and answers 0, so the shutdown goes on without a real
  // device.
  uint32_t disconnectWithSpecialDevice(const QVariantMap& scannerInfo) override {
    disconnected.push_back(scannerInfo);
    return 0;
  }

 protected:
  // Answers success without starting anything, so the inherited construct can run to its end in a
  // test process.
  bool createHelperBridges() override { return true; }
};

// The delegate with the dispatcher's entry recorded.
class TestDelegate : public KRMainController {
 public:
  using KRMainController::KRMainController;
  // Raised by a test only around its awakeFromNib call; QueueNotification reads it to tell a
  // delivery made inside the start-up from a later one.
  bool inStartup = false;
  bool deliveredDuringStartup = false;
  QStringList queued;
  // Does not call the base class: a notification ends here as a name in `queued`, and none of the
  // delegate's handlers run for it.
  void QueueNotification(const KRNotification& notification) override {
    queued << notification.name;
    if (inStartup) deliveredDuringStartup = true;
  }
};

// Gives out a copy of `list` at every call, so a test can change the interfaces between two calls
// on the same delegate.
class FakeInterfaces final : public KRNetInterfaceList {
 public:
  std::vector<KRNetInterfaceEntry> list;
  bool entries(std::vector<KRNetInterfaceEntry>* out) override {
    *out = list;
    return true;
  }
};

// The three objects of the main nib, made afresh: the recording scan
// controller (installed), the hub and the delegate.
struct Rig {
  // The delegate comes last because it is handed pointers to the hub and the scan controller,
  // which must both be set up by then.
  Rig() {
    scan.m_ucHardWareType = 16;
    scan.install();
    delegate = std::make_unique<TestDelegate>(&hub, &scan);
  }
  // Ends the delegate first, while the hub and the scan controller it points to still exist. The
  // order of the members below gives the same guarantee, so keep `delegate` declared last.
  ~Rig() { delegate.reset(); }
  KrFakeScanController scan;
  TestHub hub;
  std::unique_ptr<TestDelegate> delegate;
};

class KRMainControllerStart : public ::testing::Test {
 public:
  void SetUp() override {
    // The bundle comes before the rig, so a delegate is never constructed without a main bundle
    // that has an Info.plist.
    newBundle();
    // No OCR engine to load unless a test asks for the staged one.
    setenv("KR_OCR_ENGINE_DIR", kr::test::freshDir("no-engines").c_str(), 1);
    rig = std::make_unique<Rig>();
  }
  // A main bundle of the test's own, with the staged string table (the
  // bundle layer keeps what it read of a bundle: each case gets a new one).
  void newBundle() {
    app = kr::test::freshDir("delegate") / "Manager.app";
    fs::create_directories(app / "Contents/Resources/en.lproj");
    // Without this table KRLocalizedString would have no text for its keys, and the alert titles
    // could not be told from the keys themselves.
    fs::copy_file(kr::test::managerApp() / "Contents/Resources/en.lproj/Localizable.strings",
                  app / "Contents/Resources/en.lproj/Localizable.strings");
    // Written before the path is made known, so the bundle layer cannot read the bundle while its
    // Info.plist is absent.
    writeInfo("");
    kr::bundle::setMainBundlePath(app.string());
  }
  void TearDown() override {
    // The delegate goes while the environment variable and the bundle path it ran with are still
    // in place.
    rig.reset();
    unsetenv("KR_OCR_ENGINE_DIR");
    kr::bundle::setMainBundlePath("");
  }
  // The explicit reset matters: assigning the new rig directly would construct it before the old
  // one is destroyed, and two delegates and two installed scan controllers would overlap.
  void renew() {
    rig.reset();
    rig = std::make_unique<Rig>();
  }

  // Writes the whole file anew with the identifier first, so keys from an earlier call are gone
  // unless `body` repeats them.
  void writeInfo(const std::string& body) {
    kr::test::writeFile(app / "Contents/Info.plist",
                        plist("<key>CFBundleIdentifier</key><string>" KR_MANAGER_BUNDLE_ID "</string>" + body));
  }
  // The domain carries the same identifier that writeInfo puts in the Info.plist, so what a test
  // stores here is what the delegate finds as its user defaults.
  static kr::prefs::KrPrefsDomain defaults() { return kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID)); }

  KrFakeScanController& scan() { return rig->scan; }
  TestHub& hub() { return rig->hub; }
  // The pointer is good until the next renew() or TearDown; fetch it again after either.
  TestDelegate* delegate() { return rig->delegate.get(); }

  fs::path app;
  std::unique_ptr<Rig> rig;
};

}  // namespace

TEST_F(KRMainControllerStart, TheStagesRunInOrderAndTheObserversAreInPlaceBeforeANotificationArrives) {
  ASSERT_NE(gCriticalSectionRegist, 0u);  // init made it
  // The hub's construct posts a monitor command the way a worker thread does.
  const uint32_t code = kr::fourCC("soer");
  const QString name = QString::fromLatin1(KRMonitorFindCommand(code)->name);
  bool scanConstructedBeforeHub = false;
  // Runs inside awakeFromNib below, while the locals it refers to are alive. It notes whether the
  // scan controller was already constructed, then posts the command at the earliest point the hub
  // can.
  hub().onConstruct = [this, code, &scanConstructedBeforeHub] {
    scanConstructedBeforeHub = !scan().callsOf(QStringLiteral("construct")).empty();
    SendNotificationQueueToMonitor(code, 2);
  };

  delegate()->inStartup = true;
  delegate()->awakeFromNib();
  delegate()->inStartup = false;
  EXPECT_EQ(delegate()->errCode(), 0u);
  // Only the first two calls are compared, since construct may lead to further recorded ones.
  EXPECT_EQ(hub().calls.mid(0, 2), (QStringList{"openMavlorinBundle", "construct"}));
  EXPECT_EQ(hub().mainControllerAtConstruct, delegate());
  EXPECT_EQ(g_pMainController, delegate());
  EXPECT_TRUE(hub().m_bHasWidePageKit);
  // The scan controller is constructed after the hub, then given the log settings.
  EXPECT_FALSE(scanConstructedBeforeHub);
  const auto calls = scan().calls();
  // Stops the test here when too few calls were recorded, because the next check indexes the list.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, QStringLiteral("construct"));
  EXPECT_EQ(scan().callsOf(QStringLiteral("setWifiLogInfo")).size(), 1u);

  // The wait runs the event loop, which the queued command needs to reach the delegate; nothing is
  // expected to arrive before it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return delegate()->queued.contains(name); }, 10000));
  EXPECT_EQ(delegate()->queued.count(name), 1);
  EXPECT_FALSE(delegate()->deliveredDuringStartup);
}

TEST_F(KRMainControllerStart, AFailedConstructOrOCREngineIsShownWithItsCode) {
  // `errCode` is what awakeFromNib leaves behind and `codeText` what the alert shows. They differ
  // for the OCR engine, which is initialised later: 0 from the start-up, yet "00001234" in the
  // alert.
  const struct {
    const char* name;
    std::function<void(KRMainControllerStart&)> arrange;
    uint32_t errCode;
    const char* codeText;
    bool hubConstructed;
  } cases[] = {
      {"no Info.plist", [](KRMainControllerStart& t) { fs::remove(t.app / "Contents/Info.plist"); }, 0xf0000001u,
       "F0000001", false},
      {"scan controller fails", [](KRMainControllerStart& t) { t.scan().setResult("construct", 5); }, 0xf0000001u,
       "F0000001", true},
      {"OCR engine fails", [](KRMainControllerStart& t) { t.hub().ocrEngineResult = 0x1234; }, 0u, "00001234", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case deletes the Info.plist, so each pass needs its own bundle, then a rig made
    // over it; `arrange` follows because it changes both.
    newBundle();
    renew();
    c.arrange(*this);
    kr::test::KRConsoleLines console;
    delegate()->awakeFromNib();
    EXPECT_EQ(delegate()->errCode(), c.errCode);
    EXPECT_EQ(hub().count("construct"), c.hubConstructed ? 1 : 0);
    if (!c.hubConstructed) {
      EXPECT_EQ(console.count("Can not find KorrivanManager info.plist"), 1);
      EXPECT_TRUE(scan().callsOf(QStringLiteral("construct")).empty());
    }

    // Has to exist before applicationDidFinishLaunching, which shows the alert and needs its
    // button answered. The single "OK" matches the single alert expected.
    kr::test::KRAlertAnswerer answer({QStringLiteral("OK")});
    delegate()->applicationDidFinishLaunching();
    ASSERT_EQ(answer.seen().size(), 1u);
    const QString title = KRLocalizedString(QStringLiteral("OpenConfigurationFailed"));
    EXPECT_NE(title, QStringLiteral("OpenConfigurationFailed"));  // the table's text, not the key
    EXPECT_EQ(answer.seen()[0].text, title);
    EXPECT_TRUE(answer.seen()[0].informativeText.contains(QString::fromLatin1(c.codeText)))
        << answer.seen()[0].informativeText.toStdString();
    // The OCR engine is only initialised after a construct that worked.
    EXPECT_EQ(hub().count("initOCREngin"), c.errCode == 0 ? 1 : 0);
  }
}

TEST_F(KRMainControllerStart, AMissingPlugInIsShownAndTheManagerQuitsWithoutConstruct) {
  hub().plugInLoads = false;
  // Here the alert comes up inside awakeFromNib itself, so the answer is prepared before the
  // start-up and not after it.
  kr::test::KRAlertAnswerer answer({QStringLiteral("OK")});
  delegate()->awakeFromNib();
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, QStringLiteral("Error Occured"));
  EXPECT_EQ(answer.seen()[0].informativeText, QStringLiteral("Mavlorin bundle is not exist."));
  EXPECT_TRUE(delegate()->hasTerminated());
  EXPECT_EQ(hub().count("construct"), 0);
  EXPECT_TRUE(scan().callsOf(QStringLiteral("construct")).empty());
  // The global must not be left pointing at a delegate whose start-up was broken off.
  EXPECT_NE(g_pMainController, delegate());
}

TEST_F(KRMainControllerStart, ThePortSearchMovesOnFromARefusedPortAndEndsWhenAPortComesRound) {
  // The search counts up from the stored port, goes from 65535 to 54220 and stops at a port
  // already tried. From 60000 with all refused: 5536 ports up to 65535, then 5780 from 54220 to
  // 59999, 11316 in all. From 1000 it makes 64536 tries, and 54220 is then one of those already
  // made.
  const struct {
    const char* name;
    // A QVariant, because the stored value may be a number or text; without a value the key is
    // removed, so that an earlier case's port is not found.
    std::optional<QVariant> portID;
    std::set<int> refused;  // {-1}: every port
    int port;               // 0: none opened
    size_t tries;
  } cases[] = {
      {"absent: 54220, refused, then 54221", std::nullopt, {54220}, 54221, 2},
      {"the stored port", 60001, {}, 60001, 1},
      {"a port given as text", QStringLiteral("54300"), {}, 54300, 1},
      {"not a port: 54220", 0, {}, 54220, 1},
      {"after 65535 comes 54220", 65535, {65535}, 54220, 2},
      {"every port refused from 60000", 60000, {-1}, 0, (65535 - 60000 + 1) + (60000 - 54220)},
      {"every port refused from 1000", 1000, {-1}, 0, 65535 - 1000 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.portID) ASSERT_EQ(defaults().setValue(QStringLiteral("PortID"), *c.portID), kr::prefs::PrefsStatus::Ok);
    else ASSERT_EQ(defaults().removeValue(QStringLiteral("PortID")), kr::prefs::PrefsStatus::Ok);
    std::vector<uint16_t> tried;
    // A result of 1 refuses the port and 0 opens it. The function refers to this pass's `tried`
    // and `c`, so every pass installs its own before searching.
    scan().portResult = [&](uint16_t port) {
      tried.push_back(port);
      return c.refused.count(-1) || c.refused.count(port) ? 1 : 0;
    };
    // No case expects port 1, so finding it afterwards proves that a failed search leaves the
    // hub's port number alone.
    hub().m_nPortNO = 1;
    kr::test::KRConsoleLines console;
    EXPECT_EQ(delegate()->openReceptionPort(), c.port);
    EXPECT_EQ(tried.size(), c.tries);
    EXPECT_EQ(hub().m_nPortNO, c.port ? c.port : 1);
    EXPECT_EQ(console.count("No reception port could be opened"), c.port ? 0 : 1);
    EXPECT_EQ(std::set<uint16_t>(tried.begin(), tried.end()).size(), tried.size());  // never a port twice
    scan().clear();
  }
}

TEST_F(KRMainControllerStart, TheHostIdentifierComesFromTheInfoPlistTheWizardListOrTheInterface) {
  // An interface address fills the upper 48 bits of the identifier and the lower 16 are zero: a0
  // b1 c2 d3 e4 f5 becomes 0xa0b1c2d3e4f50000.
  const KRNetInterfaceEntry en0{"en0", kKRLinkLevelFamily, {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}};
  const KRNetInterfaceEntry en1{"en1", kKRLinkLevelFamily, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
  const struct {
    const char* name;
    const char* hostID;    // Info.plist "HostID"; null: none
    bool wifiDefaults;     // the user defaults have "WiFi"
    const char* wizardID;  // the wizard list's "Wifi_ManagerID"; null: no list
    std::vector<KRNetInterfaceEntry> interfaces;
    uint64_t id;
    // A configured identifier keeps its own spelling ("1A2B"), while one made from an interface is
    // written as 16 lowercase hex digits.
    const char* text;
  } cases[] = {
      {"HostID", "1A2B", false, nullptr, {en0}, 0x1A2B, "1A2B"},
      {"HostID before the wizard list", "BEEF", true, "1234", {en0}, 0xBEEF, "BEEF"},
      {"unparsable HostID: the interface", "zz", false, nullptr, {en0}, 0xa0b1c2d3e4f50000ull, "a0b1c2d3e4f50000"},
      {"a HostID with its own 0x reads as 0", "0x1A2B", false, nullptr, {en0}, 0xa0b1c2d3e4f50000ull,
       "a0b1c2d3e4f50000"},
      {"the wizard list when WiFi is set up", nullptr, true, "0011223344556677", {en0}, 0x0011223344556677ull,
       "0011223344556677"},
      {"the wizard list without WiFi is not read", nullptr, false, "0011223344556677", {en0},
       0xa0b1c2d3e4f50000ull, "a0b1c2d3e4f50000"},
      {"no en0 address: getHostId", nullptr, false, nullptr, {en1}, 0x0102030405060000ull, "0102030405060000"},
  };
  FakeInterfaces interfaces;
  // The delegate gets the address of the local object, so setting `interfaces.list` in each pass
  // below is enough to change what it sees.
  delegate()->setNetInterfaceList(&interfaces);
  const QString wizardPath = KRMainController::getWizardPlistPath();
  ASSERT_FALSE(wizardPath.isEmpty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All passes rewrite the Info.plist of one bundle and expect the identifier to follow, so
    // determineHostID has to work from the file's present content.
    writeInfo(c.hostID ? std::string("<key>HostID</key><string>") + c.hostID + "</string>" : std::string());
    // The dictionary's content is unrelated to a scanner: its presence alone is enough for the
    // wizard list to be consulted.
    if (c.wifiDefaults) defaults().setValue(QStringLiteral("WiFi"), QVariantMap{{QStringLiteral("x"), 1}});
    else defaults().removeValue(QStringLiteral("WiFi"));
    QFile::remove(wizardPath);
    if (c.wizardID) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(wizardPath).path()));
      ASSERT_EQ(kr::plist::writePlistFile(wizardPath, QVariantMap{{QStringLiteral("Wifi_ManagerID"), c.wizardID}},
                                          kr::plist::PlistFormat::Xml),
                kr::plist::PlistStatus::Ok);
    }
    interfaces.list = c.interfaces;
    // A value no case expects, so a call that left the identifier untouched would be noticed.
    g_uiHostID = 7;
    delegate()->determineHostID();
    EXPECT_EQ(g_uiHostID, c.id);
    EXPECT_EQ(delegate()->hostIDText().toStdString(), c.text);
  }
}

TEST_F(KRMainControllerStart, TheShutdownSavesThePlugInOnceAndUnloadsTheOCRLibrary) {
  // Undoes the setting from SetUp, and has to come before awakeFromNib, after which the library is
  // expected to be loaded.
  unsetenv("KR_OCR_ENGINE_DIR");  // the staged engine library
  delegate()->awakeFromNib();
  ASSERT_EQ(delegate()->errCode(), 0u);
  EXPECT_EQ(g_StructOCRParam.bIsLoadLibrary, 1);
  kr::test::KRRecordingBundle plugIn;
  hub().m_mavlorinBundle = &plugIn;
  const QVariantMap wifi{{QStringLiteral("Scanner Mac Address"), QStringLiteral("00:11:22:33:44:55")}};
  // Stored before the shutdown, which is expected to hand this same map to the hub's
  // disconnectWithSpecialDevice.
  KRMainConfig().saveObjectConfigValue(wifi, 87);

  EXPECT_TRUE(delegate()->terminate());
  EXPECT_TRUE(delegate()->hasTerminated());
  EXPECT_EQ(plugIn.countOf("closeMainWindow"), 1u);
  EXPECT_EQ(g_StructOCRParam.bIsLoadLibrary, 0);
  ASSERT_EQ(hub().disconnected.size(), 1u);
  EXPECT_EQ(hub().disconnected[0], wifi);
  EXPECT_EQ(hub().count("closeDeviceMessageWindow"), 1);
  EXPECT_EQ(hub().count("closeCheckScanMessageWindow"), 1);
  EXPECT_EQ(scan().callsOf(QStringLiteral("releaseScanObserver")).size(), 1u);
  EXPECT_EQ(gCriticalSectionRegist, 0u);
  // No refresh thread can start once the scan controller is being released.
  EXPECT_FALSE(hub().startRefreshThread([] {}));

  // A second request finds the application ending: nothing runs again.
  EXPECT_TRUE(delegate()->terminate());
  EXPECT_EQ(plugIn.countOf("closeMainWindow"), 1u);
  EXPECT_EQ(hub().count("closeDeviceMessageWindow"), 1);
  // The hub outlives the local `plugIn`, so its pointer is cleared before that object goes out of
  // scope.
  hub().m_mavlorinBundle = nullptr;
}

TEST_F(KRMainControllerStart, TerminationIsRefusedWhileTheMonitorStatusIsNotIdle) {
  // Quitting is allowed when the scan controller is idle, and also when it is busy but the hub has
  // flagged an exit error.
  const struct {
    bool busy;
    bool exitError;
    bool allowed;
  } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
  for (const auto& c : cases) {
    scan().m_bScanOrProcessing.store(c.busy);
    hub().m_bAppExitError = c.exitError;
    EXPECT_EQ(delegate()->applicationShouldTerminate(), c.allowed) << c.busy << c.exitError;
  }
  kr::test::KRRecordingBundle plugIn;
  hub().m_mavlorinBundle = &plugIn;
  scan().m_bScanOrProcessing.store(true);
  hub().m_bAppExitError = false;
  // A refused request must leave everything running: no window closed, no observer released, and
  // the same delegate still able to end once the flag is cleared below.
  EXPECT_FALSE(delegate()->terminate());
  EXPECT_FALSE(delegate()->hasTerminated());
  EXPECT_EQ(plugIn.countOf("closeMainWindow"), 0u);
  EXPECT_TRUE(scan().callsOf(QStringLiteral("releaseScanObserver")).empty());
  scan().m_bScanOrProcessing.store(false);
  EXPECT_TRUE(delegate()->terminate());
  EXPECT_EQ(plugIn.countOf("closeMainWindow"), 1u);
  hub().m_mavlorinBundle = nullptr;
}

TEST_F(KRMainControllerStart, ASettingsFileIsImportedIntoTheExtensionFolderWithABakForTheNextOnes) {
  const fs::path folder =
      fs::path(kr::folders::path(kr::folders::Folder::UserApplicationSupport)) / "QOR/Korrivan/Korrivan Manager/Extension";
  const fs::path from = kr::test::freshDir("settings");
  // Two dots in the name show that the extension is taken from the last one and that ".bak" is
  // added to the full name, giving "x.y.plist.bak".
  const fs::path file = from / "x.y.plist";
  // Rewrites the same source file each time, so successive imports differ in content but collide
  // in name.
  const auto open = [&](const std::string& content) {
    kr::test::writeFile(file, content);
    return delegate()->application(QString::fromStdString(file.string()));
  };

  kr::test::KRConsoleLines console;
  // An empty path is refused without one of the messages counted below.
  EXPECT_FALSE(delegate()->application(QString()));
  EXPECT_FALSE(delegate()->application(QString::fromStdString((from / "missing.plist").string())));
  EXPECT_EQ(console.count("application_" + (from / "missing.plist").string() + " does not exist."), 1);
  kr::test::writeFile(from / "x.txt", "text");
  EXPECT_FALSE(delegate()->application(QString::fromStdString((from / "x.txt").string())));
  EXPECT_EQ(console.count("application_The extension of " + (from / "x.txt").string() + " is not plist."), 1);
  // A refused file must not leave an empty folder behind; the folder appears only with the first
  // accepted import.
  EXPECT_FALSE(fs::exists(folder));

  // The first import makes the folder; another application's ".bak" stays throughout.
  ASSERT_TRUE(open("one"));
  EXPECT_EQ(kr::test::readFile(folder / "x.y.plist"), "one");
  // Its name also ends in "y.plist.bak", so a deletion that matched by ending and not by the full
  // name would take it too.
  kr::test::writeFile(folder / "w.y.plist.bak", "other");
  ASSERT_TRUE(open("two"));
  // The file first imported is never overwritten; later ones of that name go to the ".bak".
  EXPECT_EQ(kr::test::readFile(folder / "x.y.plist"), "one");
  EXPECT_EQ(kr::test::readFile(folder / "x.y.plist.bak"), "two");
  // The third replaces the ".bak": it is deleted first, else the copy would fail.
  ASSERT_TRUE(open("three"));
  EXPECT_EQ(kr::test::readFile(folder / "x.y.plist"), "one");
  EXPECT_EQ(kr::test::readFile(folder / "x.y.plist.bak"), "three");
  EXPECT_EQ(kr::test::readFile(folder / "w.y.plist.bak"), "other");
  EXPECT_EQ(console.count("application_Failed"), 0);
}

TEST_F(KRMainControllerStart, TheLoginItemIsAddedLastAndRemovedByItsPath) {
  // A folder that really exists, so its path can be resolved and compared, and is then kept
  // because it differs from the manager's.
  const QString other = QString::fromStdString(kr::test::freshDir("Other.app").string());
  const QString gone = QStringLiteral("/nowhere/Gone.app");  // cannot be resolved: kept
  // Puts a known list in place first, with differing hide flags, so that the order and the flags
  // can be checked after the changes.
  ASSERT_EQ(kr::launch::writeLoginItems({{other, false}, {gone, true}}), 0);
  delegate()->addLaunchWhenWindowStart();
  std::vector<kr::launch::KrLoginItem> items = kr::launch::readLoginItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].path, QDir::cleanPath(QString::fromStdString(app.string())));
  EXPECT_FALSE(items[2].hide);

  delegate()->removeLaunchWhenWindowStart();
  items = kr::launch::readLoginItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].path, other);
  EXPECT_EQ(items[1].path, gone);
  // The flag of the unresolvable entry is checked as well, since removal has to carry the other
  // items over whole and not only their paths.
  EXPECT_TRUE(items[1].hide);
}
