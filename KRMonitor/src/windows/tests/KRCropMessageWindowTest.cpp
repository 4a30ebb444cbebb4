// The crop message window, offscreen: its texts, OK with the check box, its
// failures, the help page and the resident-application notice.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <mutex>
#include <string>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRCommonApps.h"
#include "KRConsoleLog.h"
#include "KRCropMessageWndController.h"
#include "KRExtAppConfigController.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRUIController.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrKeyedArchive.h"
#include "KrMessageServer.h"
#include "KrPlistQt.h"
#include "KrProcessRegistry.h"

using kr::test::KRAlertAnswerer;
using kr::test::KRPressAlertWindowButton;
using kr::test::KRSeeAlertWindow;

namespace {

// Opens the crop message window through its controller, finds it by this nib name and presses its
// buttons by their text. A press on OK carries the check box's answer into the scan controller's
// m_sCropReport, and the closing then shows up as two calls on the recording hub. The notice tests
// add a message server in the test process that plays the resident application and collects the
// codes it is sent. The main bundle path, the nib registration and the help opener are shared by
// all tests in the process, so a test that changes them depends on their being restored.
constexpr const char* kNib = "CropMessageWindow";

// The hub's calls the window makes when it closes.
class RecordingHub : public KRUIController {
 public:
  // Both overrides only note their name and don't call the base, so the order of the calls can be
  // compared and the hub's own work stays out of the test.
  void updateDockIcon() override { calls.push_back("updateDockIcon"); }
  void cropMsgWindowCloseCallBack() override { calls.push_back("cropMsgWindowCloseCallBack"); }
  std::vector<std::string> calls;
};

// Settings of an extension application, read from a settings file as the scan controller reads them.
class Settings {
 public:
  // Writes the given entries under the "Launch" key of a new App.plist and opens it. The checks
  // are EXPECT because gtest's ASSERT macros return from the function, which a constructor doesn't
  // allow.
  explicit Settings(const QVariantMap& launch) {
    const QString path = QString::fromStdString((kr::test::freshDir("extapp") / "App.plist").string());
    EXPECT_EQ(kr::plist::writePlistFile(path, QVariantMap{{"Launch", launch}}, kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
    EXPECT_EQ(config.openConfig(QUrl::fromLocalFile(path)), 0u);
  }
  KRExtAppConfigController config;
};

class KRCropMessageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    alertHub.construct();
    // A type other than the 20 that the failure cases expect to see while their alert is up.
    alertHub.setWindowTypeWhenWindowOpen(3);
    scan.install();
    // Starts at 1, so the 0 left by OK with the box checked is a visible change.
    scan.m_sCropReport = 1;
  }
  // Runs even when an ASSERT leaves a test halfway, so an unloadable nib, a reduced bundle or an
  // opener that refers to a test's locals doesn't reach the next test.
  void TearDown() override {
    KRSetHelpOpener({});
    KRCropMessageWndController::registerNib();
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }
  KRUIControllerBase alertHub;  // the window-type bracket of the failure alert
  RecordingHub hub;
  kr::test::KrFakeScanController scan;
};

QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }

}  // namespace

TEST_F(KRCropMessageWindow, OkWithTheBoxCheckedTurnsCropReportingOffAndHandsTheFinishBack) {
  KRCropMessageWndController crop(&hub);
  // The unchecked pass must come first: it expects m_sCropReport still at 1, while the checked
  // pass leaves it at 0 and nothing here sets it back. Both passes share one controller, so the
  // second also shows that a closed window can be opened again.
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "checked" : "unchecked");
    hub.calls.clear();
    ASSERT_EQ(crop.openWindow(), 0);
    EXPECT_TRUE(crop.isWindowOpenning());
    const auto seen = KRSeeAlertWindow(kNib);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->texts, QStringList{text("CropMsg")});
    EXPECT_EQ(seen->buttons, (QStringList{"Help", "OK"}));
    EXPECT_EQ(seen->defaultButton, "OK");
    EXPECT_EQ(seen->checkBoxes, QStringList{text("CropMsgCheckBox")});
    ASSERT_NE(crop.iconView(), nullptr);
    EXPECT_FALSE(crop.iconView()->pixmap().isNull());
    EXPECT_TRUE(hub.calls.empty());

    if (check) {
      ASSERT_TRUE(KRPressAlertWindowButton(kNib, text("CropMsgCheckBox")));
    }
    ASSERT_TRUE(KRPressAlertWindowButton(kNib, "OK"));
    EXPECT_EQ(scan.m_sCropReport, check ? 0 : 1);
    EXPECT_FALSE(crop.isWindowOpenning());
    EXPECT_EQ(kr::test::KRFindVisibleWindow(kNib), nullptr);
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"updateDockIcon", "cropMsgWindowCloseCallBack"}));
  }
}

TEST_F(KRCropMessageWindow, AFailureToOpenShowsTheTitledAlertAndKeepsTheWindowClosed) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    int32_t status;
    const char* codeText;
  };
  // The negative statuses appear in the alert as 32-bit two's complement hex: -50 is 0x100000000 -
  // 0x32 = ffffffce, and -4960 is 0x100000000 - 0x1360 = ffffeca0. Status 0xf0000001 is expected
  // as plain "1".
  const Case cases[] = {
      {"nib does not load", [] { KRRegisterWindowNib(kNib, {}); }, -50, "ffffffce"},
      {"no picture \"icon\"",
       [] { kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({}, false)); }, -4960, "ffffeca0"},
      {"no text \"CropMsg\"",
       [] { kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({"CropMsg"}, true)); },
       static_cast<int32_t>(0xf0000001u), "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case, so no window loaded earlier can hide the failure. The case's
    // setUp comes before openWindow(), which is the call that has to meet it.
    KRCropMessageWndController crop(&hub);
    c.setUp();
    // Must exist before openWindow(): the alert is shown and answered inside that call, and seen()
    // is already filled when it returns.
    KRAlertAnswerer answer({"OK"});
    EXPECT_EQ(crop.openWindow(), c.status);
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, "Crop Message Window Failed to Open!");
    EXPECT_EQ(answer.seen()[0].informativeText, QString("System Error Occured!\nError Code: ") + c.codeText);
    EXPECT_EQ(answer.seen()[0].windowType, 20);
    EXPECT_FALSE(crop.isWindowOpenning());
    EXPECT_EQ(kr::test::KRFindVisibleWindow(kNib), nullptr);
    // Undoes the case's change, so the next one fails for its own reason only.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    KRCropMessageWndController::registerNib();
  }
  // Closing a window that never loaded fails and tells the hub nothing.
  KRCropMessageWndController never(&hub);
  EXPECT_EQ(never.closeWindow(), static_cast<int32_t>(0xf0000001u));
  EXPECT_TRUE(hub.calls.empty());
}

TEST_F(KRCropMessageWindow, HelpOpensTheCropPageAndLeavesTheWindowUp) {
  std::vector<QUrl> opened;
  KRSetHelpOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  KRCropMessageWndController crop(&hub);
  ASSERT_EQ(crop.openWindow(), 0);
  ASSERT_TRUE(KRPressAlertWindowButton(kNib, "Help"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].toString().endsWith("/crop-message.html")) << opened[0].toString().toStdString();
  EXPECT_TRUE(crop.isWindowOpenning());
  EXPECT_EQ(crop.closeWindow(), 0);
}

TEST_F(KRCropMessageWindow, TheSettingsAreCopiedFromTheExtensionApplicationsDictionary) {
  KRCropMessageWndController crop(&hub);
  {
    Settings settings({{"NeedAENotify", 1}, {"AENotifyBundleID", "org.example.posthand"}});
    crop.setExtAppConfigCtrl(&settings.config);
  }  // the copy outlives the settings object
  EXPECT_EQ(crop.configDictionary().value("NeedAENotify").toInt(), 1);
  EXPECT_EQ(crop.configDictionary().value("AENotifyBundleID").toString(), "org.example.posthand");
  crop.setExtAppConfigCtrl(&scan.extAppSettings());  // a holder without a dictionary
  EXPECT_TRUE(crop.configDictionary().isEmpty());
  crop.setExtAppConfigCtrl(nullptr);
  EXPECT_TRUE(crop.configDictionary().isEmpty());
}

namespace {

class KRCropMessageNotice : public KRCropMessageWindow {
 protected:
  void SetUp() override {
    // The base SetUp has to be called by hand, since this override replaces it; it sets the bundle
    // and installs the scan controller that the notice tests use.
    KRCropMessageWindow::SetUp();
    ASSERT_EQ(server.listen(), 0);
    // Unpacks the archived dictionary and keeps its "code". A notice without the parameter, or
    // with one that can't be unarchived, is kept as -1, so it still counts as arrived but doesn't
    // match an expected code.
    server.handle(kKRResidentEventClass, kKRResidentEventId,
                  [this](const kr::messages::KrAppleEvent& e, kr::messages::KrAppleEvent*) {
                    QVariantMap top;
                    if (e.hasParam(kKRResidentKeyword) &&
                        kr::archive::unarchive(e.param(kKRResidentKeyword).toByteArray(), &top) ==
                            kr::archive::kArchiveOk)
                      codes.push_back(top.value("code").toInt());
                    else
                      codes.push_back(-1);
                    return 0;
                  });
    // The bundle id that the tests' settings name, so a notice addressed to it finds the server
    // above.
    ASSERT_EQ(kr::process::registerProcess(0, "org.example.posthand"), 0);
  }
  void TearDown() override {
    kr::process::unregisterProcess();
    KRCropMessageWindow::TearDown();
  }
  // Runs the event loop until `count` notices arrived (bounded, for a lost one).
  void waitFor(size_t count) {
    // Returns as soon as enough codes are in, or silently after ten seconds; the caller's
    // comparison of `codes` then reports the lost notice. It doesn't wait for surplus ones.
    QElapsedTimer t;
    t.start();
    while (codes.size() < count && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  KrMessageServer server;
  std::vector<int> codes;
};

}  // namespace

TEST_F(KRCropMessageNotice, AnExtensionApplicationsJobTellsTheApplicationOnOpenAndClose) {
  scan.setResult("isActiveScan", 1);
  KRCropMessageWndController crop(&hub);
  Settings settings({{"NeedAENotify", 1}, {"AENotifyBundleID", "org.example.posthand"}});
  crop.setExtAppConfigCtrl(&settings.config);
  ASSERT_EQ(crop.openWindow(), 0);
  ASSERT_TRUE(KRPressAlertWindowButton(kNib, "OK"));
  // Code 2 comes from the opening and 0 from the closing by OK. Either may still be on its way
  // when the press returns, so the event loop has to run before the codes are compared.
  waitFor(2);
  EXPECT_EQ(codes, (std::vector<int>{2, 0}));
}

TEST_F(KRCropMessageNotice, NothingIsSentUnlessTheJobAndItsSettingsAskForIt) {
  struct Case {
    const char* name;
    QVariantMap launch;
    bool activeScan;
  };
  // The same settings that do produce notices in the test above, so the first case differs from it
  // only in the scan not being active.
  const QVariantMap asked{{"NeedAENotify", 1}, {"AENotifyBundleID", "org.example.posthand"}};
  // Each case takes away one condition: an active scan, a NeedAENotify that is a nonzero number,
  // or a bundle id that isn't empty. The text "1" doesn't count as the number 1.
  const Case cases[] = {
      {"not an extension application's job", asked, false},
      {"NeedAENotify 0", {{"NeedAENotify", 0}, {"AENotifyBundleID", "org.example.posthand"}}, true},
      {"NeedAENotify missing", {{"AENotifyBundleID", "org.example.posthand"}}, true},
      {"NeedAENotify as text", {{"NeedAENotify", "1"}, {"AENotifyBundleID", "org.example.posthand"}}, true},
      {"no bundle id", {{"NeedAENotify", 1}}, true},
      {"empty bundle id", {{"NeedAENotify", 1}, {"AENotifyBundleID", ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan.setResult("isActiveScan", c.activeScan);
    KRCropMessageWndController crop(&hub);
    Settings settings(c.launch);
    crop.setExtAppConfigCtrl(&settings.config);
    ASSERT_EQ(crop.openWindow(), 0);
    ASSERT_TRUE(KRPressAlertWindowButton(kNib, "OK"));
  }
  // Notices arrive in the order they were sent: once this one is in, any
  // earlier one would be too.
  const QVariantMap params{{"descKey", static_cast<qlonglong>(kKRResidentKeyword)}, {"descData", 99}};
  ASSERT_EQ(sendAppleEvent("org.example.posthand", kKRResidentEventClass, kKRResidentEventId, 255, 0, &params), 0);
  waitFor(1);
  EXPECT_EQ(codes, std::vector<int>{99});
}

namespace {

// Collects the console lines while it lives.
class ConsoleCapture {
 public:
  // The sink takes a plain function pointer, so the lambda captures nothing and gets the object
  // through the void pointer. The lock keeps a line logged on another thread from changing text_
  // while text() copies it.
  ConsoleCapture() {
    kr::log::setConsoleSink(
        [](const std::string& t, void* self) {
          auto* c = static_cast<ConsoleCapture*>(self);
          std::lock_guard<std::mutex> lock(c->mutex_);
          c->text_ += t;
        },
        this);
  }
  // The sink holds a pointer to this object, so it is removed before the text and the mutex are
  // destroyed.
  ~ConsoleCapture() { kr::log::setConsoleSink(nullptr, nullptr); }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

}  // namespace

TEST_F(KRCropMessageWindow, ANoticeToAnApplicationThatIsNotRunningIsNotLogged) {
  scan.setResult("isActiveScan", 1);
  KRCropMessageWndController crop(&hub);
  // These settings do ask for a notice, but no process is registered under this id, so there is
  // nobody to receive it.
  Settings settings({{"NeedAENotify", 1}, {"AENotifyBundleID", "org.example.absent"}});
  crop.setExtAppConfigCtrl(&settings.config);
  // Made just before the opening, so the captured text covers both the opening and the closing
  // notice.
  ConsoleCapture console;
  ASSERT_EQ(crop.openWindow(), 0);
  EXPECT_EQ(crop.closeWindow(), 0);
  EXPECT_EQ(console.text().find("Fail to send apple event"), std::string::npos) << console.text();
  // The undelivered notices don't hold up the closing: the hub still gets both calls, in the usual
  // order.
  EXPECT_EQ(hub.calls, (std::vector<std::string>{"updateDockIcon", "cropMsgWindowCloseCallBack"}));
}
