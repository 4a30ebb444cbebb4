// The hub's side of the partner plug-in: loading the staged plug-in bundle
// (this program is a plug-in host, as the manager is), the roller-counter
// reset, the count refresh, the login item, the delivery-error alert and the
// renamed JPEG copies. The scan controller is the recording fake; the hub's
// requests go to a recording plug-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KRConsoleLines.h"
#include "KRAlertTestApp.h"
#include "KRConsoleLog.h"
#include "KRDevCtlScriptedModel.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRMVBundleController.h"
#include "KRRecordingHub.h"
#include "KRMainControllerIface.h"
#include "KRPartnerProfiles.h"
#include "KRUSBDriver.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KRAlertAnswerer;
using kr::test::KRDevCtlScriptedModel;
using kr::test::KrFakeScanController;
using kr::test::KRRecordedCall;

// Stands in for the main controller behind g_pMainController. Only the two login-item calls leave
// a trace in `calls`; notifications are dropped, so a test that compares `calls` sees nothing
// else.
class RecordingDelegate final : public KRMainControllerIface {
 public:
  void QueueNotification(const KRNotification&) override {}
  void handleErrorQueue(const KRNotification&) override {}
  void addLaunchWhenWindowStart() override { calls << "add"; }
  void removeLaunchWhenWindowStart() override { calls << "remove"; }
  QStringList calls;
};


// The manager's preferences domain, where the plug-in keeps its settings.
kr::prefs::KrPrefsDomain managerDomain() {
  // The domain name is read from the current main bundle, so the bundle path has to be set before
  // this runs. The check below is an EXPECT because a function that returns a value cannot use
  // ASSERT; an empty identifier marks the test failed but does not stop it.
  const std::string id = kr::bundle::mainBundleIdentifierOr("");
  EXPECT_FALSE(id.empty());
  return kr::prefs::KrPrefsDomain(QString::fromStdString(id));
}

// Gives each test its own hub, scan fake and recording plug-in, and connects them through
// process-wide state: the main bundle path, the global hub pointer and the help opener.
class MavlorinHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
    g_pUIController = &hub;
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so plugIn goes before hub. Clearing the pointer here
    // keeps the hub from holding a dead plug-in while it is destroyed itself.
    hub.m_mavlorinBundle = nullptr;
    // A test may have pointed this at a model that is its own local variable. That model is
    // already gone when TearDown runs, so the pointer is dropped before the fake is used or
    // destroyed.
    scan.m_DeviceCtl = nullptr;
    // Tests that switch to a copied bundle leave its path set; the path is process-wide and would
    // otherwise carry over into the next test.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    // An opener set by a test captures that test's local variables by reference, so it must not
    // outlive the test.
    KRSetHelpOpener({});
  }

  // A manager bundle of the sandbox: the staged Info.plist and string table,
  // and the plug-in folder made by `makePlugIn` (nothing when null).
  std::string managerCopy(const std::function<void(const fs::path& plugInBundle)>& makePlugIn) {
    // The folder has to be fresh: copy_file without options fails when the target already exists.
    const fs::path app = kr::test::freshDir("bundle") / "Manager.app";
    const fs::path from = kr::test::managerApp();
    fs::create_directories(app / "Contents/Resources/en.lproj");
    fs::copy_file(from / "Contents/Info.plist", app / "Contents/Info.plist");
    fs::copy_file(from / "Contents/Resources/en.lproj/Localizable.strings",
                  app / "Contents/Resources/en.lproj/Localizable.strings");
    // The plug-in folder itself is not created here. The maker receives only the path and must
    // create it, so an empty maker gives a bundle with no plug-in folder at all.
    if (makePlugIn) makePlugIn(app / kKRMVPlugInBundleRelativePath);
    return app.string();
  }

  KrFakeScanController scan;
  KRUIController hub;
  kr::test::KRRecordingBundle plugIn;
};

// The roller-counter resets the plug-in was told of, in order.
std::vector<bool> resetsOf(const kr::test::KRRecordingBundle& plugIn) {
  std::vector<bool> out;
  // Each call adds one entry, so the size of the result is also the number of resets reported.
  for (const KRRecordedCall& c : plugIn.callsOf("resetRollerCount")) out.push_back(c.arg.toBool());
  return out;
}

// ----- loading ------------------------------------------------------------------------------------

TEST_F(MavlorinHubTest, TheStagedPlugInIsLoadedAndSetUp) {
  QVariantList profiles;
  // This has to come before the load: it shows that the settings found afterwards were written by
  // loading the plug-in and were not there already.
  ASSERT_FALSE(createMavlorinSetting(&profiles));  // a fresh sandbox: the plug-in has stored nothing yet
  ASSERT_TRUE(hub.openMavlorinBundle());
  ASSERT_NE(hub.getMavlorinBundle(), nullptr);
  // Its loadNib ran: the plug-in's settings are in the manager's domain, where the manager reads them.
  EXPECT_TRUE(createMavlorinSetting(&profiles));
  EXPECT_EQ(profiles.size(), 4);
  EXPECT_EQ(getMavlorinLaunchAtStart(), 1);
}

TEST_F(MavlorinHubTest, WithoutAUsablePlugInTheAnswerIsNo) {
  const std::string library = (kr::test::managerApp() / kKRMVPlugInBundleRelativePath / "Contents/MacOS").string();
  // Builds a maker for managerCopy. The inner lambda captures by value because it is stored in the
  // case table and runs long after this call's parameters are gone. An ASSERT inside it ends only
  // the maker, not the test.
  const auto plugInWith = [library](QVariantMap info, bool withLibrary) {
    return [info, withLibrary, library](const fs::path& bundle) {
      fs::create_directories(bundle / "Contents/MacOS");
      ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString((bundle / "Contents/Info.plist").string()), info,
                                          kr::plist::PlistFormat::Xml),
                kr::plist::PlistStatus::Ok);
      if (withLibrary)
        for (const auto& e : fs::directory_iterator(library))
          fs::copy_file(e.path(), bundle / "Contents/MacOS" / e.path().filename());
    };
  };
  QString executable;
  // Takes the file name of the library from the staged folder instead of spelling it out. With
  // several files there, the last one visited would win.
  for (const auto& e : fs::directory_iterator(library)) executable = QString::fromStdString(e.path().filename().string());
  ASSERT_FALSE(executable.isEmpty());

  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    // Whether the console line about a nil bundle is expected. Only a missing folder gives it;
    // when the folder exists but cannot be used, the load must fail without that line.
    bool nilLine;
  } cases[] = {
      {"no plug-in folder", nullptr, true},
      {"no principal class", plugInWith({{"CFBundleExecutable", executable}}, true), false},
      {"another principal class", plugInWith({{"CFBundleExecutable", executable}, {"NSPrincipalClass", "KRMVOther"}}, true),
       false},
      {"no library", plugInWith({{"CFBundleExecutable", executable}, {"NSPrincipalClass", kKRMVPrincipalClassName}}, false),
       false},
      {"no executable named", plugInWith({{"NSPrincipalClass", kKRMVPrincipalClassName}}, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kr::bundle::setMainBundlePath(managerCopy(c.make));
    // A new hub for each case, made after the path is switched, so neither a bundle nor a failure
    // from the case before can affect the answer.
    KRUIController fresh;
    kr::test::KRConsoleLines console;
    EXPECT_FALSE(fresh.openMavlorinBundle());
    EXPECT_EQ(fresh.getMavlorinBundle(), nullptr);
    EXPECT_EQ(console.contains(" bundleMavlorin is nil , so return"), c.nilLine);
  }
}

// ----- the delivery-error alert ----------------------------------------------------------------------

TEST_F(MavlorinHubTest, TheDeliveryErrorAlertShowsTheKeysOfItsNumberPlus256) {
  // The keys are the error number in hexadecimal, padded to eight digits. For example 4161 is
  // 0x1041, which gives "00001041" for the message; 4161 + 256 = 4417 is 0x1141, which gives
  // "00001141" for the informative text and the start of the help key.
  const struct {
    int16_t error;
    const char* message;
    const char* informative;
    const char* help;
  } cases[] = {
      {4161, "00001041", "00001141", "00001141_ErrorHelpURL"},
      {4163, "00001043", "00001143", "00001143_ErrorHelpURL"},
      {4164, "00001044", "00001144", "00001144_ErrorHelpURL"},
      {4165, "00001045", "00001145", "00001145_ErrorHelpURL"},
  };
  const QString finish = KRLocalizedString(QStringLiteral("MultiFeedFinishScan"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    scan.m_errSendMavlorin = c.error;
    hub.setWindowTypeWhenWindowOpen(kKRWindowTypeScanWindow);
    // The answer is queued before the alert opens, because the alert is shown and answered inside
    // the next call, which returns only afterwards.
    KRAlertAnswerer answerer({finish});
    hub.openScanEndMavlorinError();
    ASSERT_EQ(answerer.seen().size(), 1u);
    const kr::test::KRAlertSeen& seen = answerer.seen().front();
    // Texts of the string table, not the keys themselves.
    EXPECT_EQ(seen.text, KRLocalizedStringIfPresent(QString::fromLatin1(c.message)).value_or("missing"));
    // A key that is absent from the string table turns into "missing" here and fails the
    // comparison. With the plain lookup, a key shown raw could be compared with itself and pass.
    EXPECT_EQ(seen.informativeText, KRLocalizedStringIfPresent(QString::fromLatin1(c.informative)).value_or("missing"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons.size(), 2);
    EXPECT_TRUE(seen.buttons.contains(finish));
    EXPECT_FALSE(seen.textSelectable);
    // Run directly: the window type stays.
    EXPECT_EQ(seen.windowType, kKRWindowTypeScanWindow);
    EXPECT_EQ(hub.m_strHelpLinkKey, QString::fromLatin1(c.help));
    EXPECT_TRUE(KRLocalizedStringIfPresent(hub.m_strHelpLinkKey).has_value());
  }
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeScanWindow);
}

TEST_F(MavlorinHubTest, TheHelpButtonOpensThePageAndLeavesTheAlertUp) {
  std::vector<QUrl> opened;
  KRSetHelpOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  // Without a stored key the help button opens nothing.
  EXPECT_TRUE(hub.alertShowHelp());
  EXPECT_TRUE(opened.empty());

  scan.m_errSendMavlorin = 4163;
  const QString finish = KRLocalizedString(QStringLiteral("MultiFeedFinishScan"));
  // Two answers for one alert: Help must leave it up, and the finish button then ends it. The
  // answerer notes the alert once per answer, hence two entries below.
  KRAlertAnswerer answerer({QStringLiteral("Help"), finish});
  hub.openScanEndMavlorinError();
  ASSERT_EQ(answerer.seen().size(), 2u);  // the same alert came back after the help
  EXPECT_EQ(answerer.seen()[1].text, answerer.seen()[0].text);
  ASSERT_EQ(opened.size(), 1u);
  // Error 4163 leads to the help key with 4163 + 256 = 4419, or 0x1143. Only the end of the
  // address is compared, so what the hub puts before the table's text is left open.
  EXPECT_TRUE(opened.front().toString().endsWith(KRLocalizedString(QStringLiteral("00001143_ErrorHelpURL"))))
      << opened.front().toString().toStdString();
}

// ----- the roller counter and the counts -------------------------------------------------------------

TEST_F(MavlorinHubTest, ARollerResetIsReportedOrTheScannerIsMissing) {
  hub.m_mavlorinBundle = &plugIn;
  hub.resetRollerCount();
  EXPECT_EQ(scan.callsOf("resetManipulateCount2").size(), 1u);
  EXPECT_EQ(resetsOf(plugIn), std::vector<bool>{true});

  // From here on the fake's reset fails. The cast is needed because the value has its top bit set
  // and becomes a negative int.
  scan.setResult("resetManipulateCount2", static_cast<int>(0xD0040002u));
  // The flag is raised only while the alert is up and is down again when the call returns, so it
  // has to be sampled from inside the alert. The timer below fires in the alert's own event loop
  // and reads the flag only when a modal window is active.
  bool absoluteErrorWhileShown = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget()) absoluteErrorWhileShown = scan.m_bAbsoluteErr.load();
  });
  probe.start(5);
  KRAlertAnswerer answerer({QStringLiteral("OK")});
  hub.resetRollerCount();
  probe.stop();
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text, KRLocalizedString(QStringLiteral("QorKrMon")));
  EXPECT_EQ(answerer.seen()[0].informativeText, KRLocalizedStringIfPresent(QStringLiteral("DeviceDisconnect")).value_or("missing"));
  EXPECT_TRUE(answerer.seen()[0].buttons.contains(QStringLiteral("Help")));
  EXPECT_TRUE(absoluteErrorWhileShown);
  EXPECT_FALSE(scan.m_bAbsoluteErr.load());
  EXPECT_EQ(resetsOf(plugIn).size(), 1u);  // not told again
  EXPECT_TRUE(KRLocalizedStringIfPresent(QStringLiteral("AlertDeviceDisconnectURL")).has_value());
}

TEST_F(MavlorinHubTest, TheCountRefreshSendsTheFirstScannersCounts) {
  hub.m_mavlorinBundle = &plugIn;
  // Runs the refresh on a second thread and waits for it, so the recorded calls are complete when
  // they are read. This thread's event loop stands still meanwhile; a refresh that needed it would
  // hang here.
  const auto refreshOnItsThread = [&] {
    std::thread refresh([&] { hub.refreshScannerInfo(); });
    refresh.join();
  };
  // No scanner: nil.
  // The counts each refresh sent (an invalid QVariant for nil) and the thread it ran on.
  const auto countUpdates = [&] { return plugIn.callsOf("updatePageCountAndRollerCount"); };
  refreshOnItsThread();
  ASSERT_EQ(countUpdates().size(), 1u);
  EXPECT_FALSE(countUpdates()[0].arg.isValid());
  // The plug-in is called directly on the refreshing thread, not handed over to the main one.
  EXPECT_NE(countUpdates()[0].thread, std::this_thread::get_id());

  KRDevCtlScriptedModel model;
  KRUSBDriver usb;
  model.m_pobjKRUSBDriver = &usb;  // bound without a scanner: the device lock is enough
  model.SetDeviceType(16);
  model.m_bDeviceOpened.store(true);
  // Only the first of the three counters may reach the plug-in; the exact key list checked below
  // leaves no room for the other two.
  model.setCounters(123456, 99, 7);
  scan.m_DeviceCtl = &model;
  scan.setRollerCount(321);
  refreshOnItsThread();
  ASSERT_EQ(countUpdates().size(), 2u);
  ASSERT_TRUE(countUpdates()[1].arg.isValid());
  const QVariantMap counts = countUpdates()[1].arg.toMap();
  // QVariantMap keeps its keys sorted, so this order does not depend on the order in which the hub
  // inserts them.
  EXPECT_EQ(counts.keys(), QStringList({"Roller set count", "Total Page Count"}));
  EXPECT_EQ(counts.value("Total Page Count"), QVariant(123456));
  EXPECT_EQ(counts.value("Roller set count"), QVariant(qlonglong{321}));

  // An unreadable roller counter counts 0.
  scan.setResult("getManipulateCount2", static_cast<int>(0xD0040002u));
  refreshOnItsThread();
  // A failed roller read must not suppress the update: it is still sent, with the page count
  // intact.
  ASSERT_EQ(countUpdates().size(), 3u);
  EXPECT_EQ(countUpdates()[2].arg.toMap().value("Roller set count"), QVariant(qlonglong{0}));
  EXPECT_EQ(countUpdates()[2].arg.toMap().value("Total Page Count"), QVariant(123456));
}

TEST_F(MavlorinHubTest, TheLoginItemFollowsLaunchAtStart) {
  RecordingDelegate delegate;
  // The global is put back at the end because the delegate is a local variable of this test.
  KRMainControllerIface* saved = g_pMainController;
  g_pMainController = &delegate;
  // Only a stored 1 adds the login item. A 0, no value at all and any other number, such as 2,
  // remove it.
  const struct {
    std::optional<QVariant> stored;
    const char* call;
  } cases[] = {{QVariant(1), "add"}, {QVariant(0), "remove"}, {std::nullopt, "remove"}, {QVariant(2), "remove"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    kr::prefs::KrPrefsDomain domain = managerDomain();
    if (c.stored)
      ASSERT_EQ(domain.setValue(QStringLiteral("Launch At Start"), *c.stored), kr::prefs::PrefsStatus::Ok);
    else
      domain.removeValue(QStringLiteral("Launch At Start"));
    // The list is compared whole, so it must start empty: each case has to make exactly one call.
    delegate.calls.clear();
    hub.setLaunchAtLogOn();
    EXPECT_EQ(delegate.calls, QStringList{QString::fromLatin1(c.call)});
  }
  g_pMainController = saved;
}

// ----- renamed copies ------------------------------------------------------------------------------------

TEST_F(MavlorinHubTest, JpegRecordsAreCopiedUnderTheirTypesName) {
  const fs::path dir = kr::test::freshDir("rename");
  const auto file = [&](const std::string& name, const std::string& bytes) {
    kr::test::writeFile(dir / name, bytes);
    return QString::fromStdString((dir / name).string());
  };
  // The copy is named after the record's type and the last four digits of the source name: type 0
  // with 202401020001.jpg becomes Document_0001.jpg. The extra "ScannedIndex" entry is there to
  // show that unrelated entries survive.
  const QVariantMap document{{"Document Path", file("202401020001.jpg", "front")}, {"Document Type", 0},
                             {"File Type", 0}, {"ScannedIndex", 1}};
  const QVariantMap card{{"Document Path", file("202401020002.jpg", "card")}, {"Document Type", 1}, {"File Type", 0}};
  // File type 1 is not renamed, although its document type 0 has a name.
  const QVariantMap pdf{{"Document Path", file("202401020003.pdf", "%PDF")}, {"Document Type", 0}, {"File Type", 1}};
  // Document type 4 has no name of its own, so the record passes through unchanged even though it
  // is a JPEG.
  const QVariantMap other{{"Document Path", file("202401020004.jpg", "x")}, {"Document Type", 4}, {"File Type", 0}};
  const QVariantMap photo{{"Document Path", file("202401020006.jpg", "photo")}, {"Document Type", 3}, {"File Type", 0}};
  // The copy's name is taken already: the record stays.
  file("Receipt_0005.jpg", "older");
  const QVariantMap taken{{"Document Path", file("202401020005.jpg", "receipt")}, {"Document Type", 2}, {"File Type", 0}};

  // The blocked record stands before the photo on purpose: a name that is taken must not stop the
  // records after it. The photo is sixth in both list and name, but the card, second in the list,
  // carries no "ScannedIndex" and still gets 0002.
  const std::optional<QVariantList> out = hub.getFilesForMavlorin(QVariantList{document, card, pdf, other, taken, photo});
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 6);
  QVariantMap renamed = document;
  renamed["Document Path"] = QString::fromStdString((dir / "Document_0001.jpg").string());
  // Comparing the whole map shows that the path is the only entry that changes.
  EXPECT_EQ((*out)[0].toMap(), renamed);
  EXPECT_EQ(kr::test::readFile(dir / "Document_0001.jpg"), "front");
  // The source file stays, so this is a copy and not a move.
  EXPECT_TRUE(fs::exists(dir / "202401020001.jpg"));
  EXPECT_EQ((*out)[1].toMap().value("Document Path").toString(),
            QString::fromStdString((dir / "BusinessCard_0002.jpg").string()));
  EXPECT_EQ((*out)[2].toMap(), pdf);
  EXPECT_EQ((*out)[3].toMap(), other);
  EXPECT_EQ((*out)[4].toMap(), taken);
  // The older file keeps its contents; an existing copy is never overwritten here.
  EXPECT_EQ(kr::test::readFile(dir / "Receipt_0005.jpg"), "older");
  EXPECT_EQ((*out)[5].toMap().value("Document Path").toString(),
            QString::fromStdString((dir / "Photograph_0006.jpg").string()));
  EXPECT_EQ(kr::test::readFile(dir / "Photograph_0006.jpg"), "photo");

  // No list in gives no list out, which is distinct from an empty list.
  EXPECT_FALSE(hub.getFilesForMavlorin(std::nullopt).has_value());
}

}  // namespace
