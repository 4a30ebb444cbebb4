// The About window, offscreen, opened through the hub: the monitor statuses
// it opens from, the scanner values the hub reads for it, closing, the
// failure to open, the language, engine and companion-application lines,
// the site link, the help page and the e-mail field's Shift+arrow selection.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include "KRAboutWndController.h"
#include "KRAlertTestApp.h"
#include "KRAppGlobals.h"
#include "KRCommonOCRState.h"
#include "KRDevCtlScriptedModel.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRLogGlobals.h"
#include "KRUIController.h"
#include "KRUSBDriver.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "KrStringFormat.h"
#include "KrTestSandbox.h"

namespace {

using kr::test::KrFakeScanController;

// Serves both as the key of the window builder and as the name by which the visible window is
// found.
constexpr const char* kNib = "AboutWindow";
constexpr const char* kCompanionId = "org.example.textstudio";
// Written into the copied Info.plist and expected again in the version line, which shows that the
// window reads the bundle.
constexpr const char* kVersion = "9.8.7";

// Looks expected texts up in the string table, so the tests check which key a widget uses and not
// its wording.
QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }

// A copy of the manager's bundle with its own version, companion-application
// setting (none when empty) and, when asked, its own picture "About".
std::string aboutBundle(bool withPicture, const QString& companionId = QString::fromLatin1(kCompanionId)) {
  const QString app = QString::fromStdString(kr::test::copyManagerBundle({}, false));
  const QString infoPath = app + "/Contents/Info.plist";
  // The existing dictionary is read, changed and written back whole, so the keys not touched here
  // keep their values.
  QVariantMap info;
  EXPECT_EQ(kr::plist::readPlistDictionary(infoPath, &info), kr::plist::PlistStatus::Ok);
  info.insert("CFBundleShortVersionString", QString::fromLatin1(kVersion));
  if (companionId.isEmpty())
    info.remove("CompanionOCRAppBundleID");
  else
    info.insert("CompanionOCRAppBundleID", companionId);
  EXPECT_EQ(kr::plist::writePlistFile(infoPath, info, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
  if (withPicture) {
    EXPECT_TRUE(QDir().mkpath(app + "/Contents/Resources/Pictures"));
    QImage picture(256, 256, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    EXPECT_TRUE(picture.save(app + "/Contents/Resources/Pictures/About.png"));
  }
  return app.toStdString();
}

// The desktop entry that makes the companion application installed.
QString companionEntryPath() {
  // The entry's file name is the companion's bundle identifier plus ".desktop", in the first
  // application folder.
  return kr::launch::applicationFolders().first() + "/" + QString::fromLatin1(kCompanionId) + ".desktop";
}
// Writes or removes the desktop entry on disk. The file outlives a test, so TearDown removes it
// again.
void installCompanion(bool installed) {
  if (!installed) {
    QFile::remove(companionEntryPath());
    return;
  }
  QDir().mkpath(kr::launch::applicationFolders().first());
  kr::test::writeFile(companionEntryPath().toStdString(),
                      "[Desktop Entry]\nType=Application\nName=Text Studio\nExec=/bin/true %F\n");
}

// The hub with its Dock refreshes counted.
class RecordingHub : public KRUIController {
 public:
  // Counts without calling the base, so a test can expect an exact number of refreshes.
  void updateDockIcon() override { ++dockIconUpdates; }
  int dockIconUpdates = 0;
};

// A scripted scanner whose transport reports a USB release number.
class ScannerWithTransport : public kr::test::KRDevCtlScriptedModel {
 public:
  // Stores the bare pointer; null makes a scanner without a transport, whose USB release the
  // window then reports as 0.
  void attachTransport(KRUSBDriver* transport) { m_pobjKRUSBDriver = transport; }
};

// Gives each test its own hub, fake scan controller and bundle copy. The language and OCR settings
// are globals shared with other tests, so they are saved in SetUp and put back in TearDown.
class KRAboutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    savedEnglish_ = g_bIsEnglishLanguageVersion;
    savedLanguage_ = LANG_ID;
    savedOCR_ = g_StructOCRParam;
    // The bundle path and the fake scan controller are in place before construct(), so the hub is
    // built with both of them.
    kr::bundle::setMainBundlePath(aboutBundle(true));
    scan.install();
    scan.setHardwareType(16);
    hub.construct();
    ASSERT_NE(hub.aboutWindow(), nullptr);
  }
  void TearDown() override {
    if (about() && about()->isWindowOpenning()) about()->closeWindow();
    // Tests point this at a scanner on their own stack, which is gone once the test body ends.
    scan.m_DeviceCtl = nullptr;
    KRSetHelpOpener({});
    // One test registers an empty builder under the same name; registering again keeps the later
    // tests able to load the window.
    KRAboutWndController::registerNib();
    installCompanion(false);
    g_bIsEnglishLanguageVersion = savedEnglish_;
    LANG_ID = savedLanguage_;
    g_StructOCRParam = savedOCR_;
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  KRAboutWndController* about() const { return hub.aboutWindow(); }
  QWidget* shown() const { return kr::test::KRFindVisibleWindow(kNib); }
  // Opens the window from the idle status; true when it is up.
  bool openFromIdle() {
    // Forces the idle status, since the hub refuses to open the window from the others tested
    // here. The window type is left as it is, and the result needs both the controller's flag and
    // a visible window.
    hub.m_MonitorStatus = EStatusIdle;
    hub.openAboutWinndow();
    return about()->isWindowOpenning() && shown();
  }

  KrFakeScanController scan;
  RecordingHub hub;

 private:
  bool savedEnglish_ = true;
  int savedLanguage_ = 0;
  _STRUCTOCRPARM savedOCR_{};
};

}  // namespace

TEST_F(KRAboutWindow, OpensOnlyFromTheIdleStatusWithItsStatusAndWindowType) {
  ScannerWithTransport scanner;
  scan.m_DeviceCtl = &scanner;
  // Tries ten busy statuses in turn. For each the command must leave the status, the window type
  // and the window untouched.
  for (uint32_t busy : {EStatusMainWindow, EStatusManipulateWindow, EStatusAboutWindow, EStatusPCWifiWindow,
                        EStatusScanning, EStatusError, EStatusCropMessage, EStatusReady, EStatusMultiFeed,
                        EStatusAppRunning}) {
    SCOPED_TRACE(busy);
    hub.m_MonitorStatus = busy;
    // A type other than None is set first, so the check below would notice an opening that changed
    // or cleared it.
    hub.setWindowTypeWhenWindowOpen(kKRWindowTypeScanWindow);
    hub.openAboutWinndow();
    EXPECT_EQ(hub.m_MonitorStatus.load(), busy);
    EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeScanWindow);
    EXPECT_FALSE(about()->isWindowOpenning());
    EXPECT_EQ(shown(), nullptr);
    // The counter query stands for the scanner reads: no recorded call means the status is checked
    // before the scanner is asked.
    EXPECT_TRUE(scan.callsOf("getManipulateCount1").empty()) << "nothing is read either";
  }

  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeNone);
  ASSERT_TRUE(openFromIdle());
  EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusAboutWindow);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeAbout);
  EXPECT_EQ(hub.getWindowController(kKRWindowTypeAbout), about());
  // The status the hub computes agrees while the window is up.
  hub.updateMonitorStatus();
  EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusAboutWindow);
  // A second About command while it is open does nothing.
  hub.openAboutWinndow();
  // The one call comes from the successful opening. The refused commands made none, and a second
  // opening would have raised the count to 2.
  EXPECT_EQ(scan.callsOf("getManipulateCount1").size(), 1u);
}

// Opens the window three times: with working reads, with failing ones and with no controller. The
// values are fetched at each opening, so the window is closed in between.
TEST_F(KRAboutWindow, TheScannerValuesComeFromTheFirstSlotsController) {
  ScannerWithTransport scanner;
  KRUSBDriver transport;
  transport.m_usUSBReleaseNumber = 0x0200;
  scanner.attachTransport(&transport);
  std::strcpy(scanner.GetScanSettings().FIRMWARE_REVISION, "0G05");
  scanner.GetScanSettings().USBPower = 1;
  scan.setScanCounter(1234);
  scan.m_DeviceCtl = &scanner;
  scan.m_IsDeviceConnected = true;
  scan.setHardwareType(22);

  ASSERT_TRUE(openFromIdle());
  EXPECT_STREQ(about()->fileVersion(), "0G05");
  EXPECT_EQ(about()->usbVersion(), 0x0200);
  EXPECT_EQ(about()->powerVersion(), 1);
  EXPECT_EQ(about()->scanNumber(), 1234u);
  EXPECT_TRUE(about()->isScannerConnected());
  EXPECT_EQ(about()->hardwareType(), 22);
  // A device change tells the open window the new type.
  EXPECT_EQ(about()->setDeviceType(40), 0);
  EXPECT_EQ(about()->hardwareType(), 40);
  about()->closeWindow();

  // Failed reads give 0: no transport for the USB release, a failed counter.
  scanner.attachTransport(nullptr);
  // A nonzero result marks the counter read as failed. The scan number must then be 0 and not the
  // 1234 set earlier, while the firmware text, read separately, stays.
  scan.setResult("getManipulateCount1", 0x0D004000);
  ASSERT_TRUE(openFromIdle());
  EXPECT_STREQ(about()->fileVersion(), "0G05");
  EXPECT_EQ(about()->usbVersion(), 0);
  EXPECT_EQ(about()->scanNumber(), 0u);
  about()->closeWindow();

  // Without a controller every value is empty and the counter is not asked.
  scan.m_DeviceCtl = nullptr;
  scan.m_IsDeviceConnected = false;
  // Drops the calls recorded by the first two openings, so the empty list expected at the end
  // speaks for this opening alone.
  scan.clear();
  ASSERT_TRUE(openFromIdle());
  EXPECT_STREQ(about()->fileVersion(), "");
  EXPECT_EQ(about()->usbVersion(), 0);
  EXPECT_EQ(about()->powerVersion(), 0);
  EXPECT_EQ(about()->scanNumber(), 0u);
  EXPECT_FALSE(about()->isScannerConnected());
  EXPECT_TRUE(scan.callsOf("getManipulateCount1").empty());
}

TEST_F(KRAboutWindow, TheOccupiedNetworkScannerCountsAsConnected) {
  // The full truth table of the two inputs: either one alone is enough, so the expected value is
  // their logical OR.
  const struct {
    bool connectedFlag, occupied, expected;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.connectedFlag << c.occupied);
    scan.m_IsDeviceConnected = c.connectedFlag;
    scan.setResult("isMobileOccupy", c.occupied);
    ASSERT_TRUE(openFromIdle());
    EXPECT_EQ(about()->isScannerConnected(), c.expected);
    // Closed in every round, so that the next one reads the two inputs afresh.
    about()->closeWindow();
  }
}

TEST_F(KRAboutWindow, EveryWayOfClosingEndsTheStatusAndTheWindowTypeAndRefreshesTheDock) {
  // Each way of closing is a lambda without captures, which converts to the plain function pointer
  // in the table. All must end in the same state.
  const struct {
    const char* name;
    void (*close)(KRAboutWndController*);
  } ways[] = {
      {"close button",
       [](KRAboutWndController* c) { c->window()->findChild<QPushButton*>("closeButton")->click(); }},
      {"the window closes", [](KRAboutWndController* c) { c->window()->close(); }},
      {"closeWindow", [](KRAboutWndController* c) { EXPECT_EQ(c->closeWindow(), 0); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(openFromIdle());
    // Reset after the opening, so that only refreshes caused by the closing are counted.
    hub.dockIconUpdates = 0;
    way.close(about());
    EXPECT_FALSE(about()->isWindowOpenning());
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusIdle);
    EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeNone);
    // Exactly one: a close that passes through both the window and the controller must not end the
    // status twice.
    EXPECT_EQ(hub.dockIconUpdates, 1);
  }
  // Closed, the About command opens it again.
  EXPECT_TRUE(openFromIdle());
}

// A window that is not open holds none of the hub's status: closing it, by
// closeWindow or by its own close, leaves a job's status and window type.
TEST_F(KRAboutWindow, ClosingAWindowThatIsNotOpenLeavesTheHubsStatusAlone) {
  // Shared by the two cases below. It sets the status and window type of a scan job, closes the
  // hidden window in both ways and expects that nothing of the job changed.
  const auto closeWhileAJobRuns = [&] {
    // The check needs a window that is loaded but hidden. A failed ASSERT leaves only this lambda,
    // not the whole test.
    ASSERT_NE(about()->window(), nullptr);
    hub.m_MonitorStatus = EStatusScanning;
    hub.setWindowTypeWhenWindowOpen(kKRWindowTypeScanWindow);
    hub.dockIconUpdates = 0;
    EXPECT_EQ(about()->closeWindow(), 0);
    about()->window()->close();
    EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusScanning);
    EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeScanWindow);
    EXPECT_EQ(hub.dockIconUpdates, 0);
    EXPECT_FALSE(about()->isWindowOpenning());
    EXPECT_EQ(shown(), nullptr);
  };
  {
    SCOPED_TRACE("after an opening without the picture");
    kr::bundle::setMainBundlePath(aboutBundle(false));
    // The window is loaded but not shown when the picture is missing, so there is still a window
    // object to close.
    EXPECT_FALSE(openFromIdle());
    closeWhileAJobRuns();
  }
  {
    SCOPED_TRACE("after the window was opened and closed");
    kr::bundle::setMainBundlePath(aboutBundle(true));
    ASSERT_TRUE(openFromIdle());
    EXPECT_EQ(about()->closeWindow(), 0);
    closeWhileAJobRuns();
  }
}

TEST_F(KRAboutWindow, AWindowThatDoesNotOpenLeavesTheIdleStatus) {
  // The nib does not load: the failure alert, nothing stored.
  KRRegisterWindowNib(kNib, {});
  {
    // Lives only in this block, so the alerts it has seen belong to this one opening.
    kr::test::KRAlertAnswerer answer({"OK"});
    hub.setWindowTypeWhenWindowOpen(kKRWindowTypeNone);
    hub.m_MonitorStatus = EStatusIdle;
    hub.openAboutWinndow();
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, "About Window Failed to Open!");
    // The code appears as eight hex digits of a 32-bit value: ffffffce is -50 when read as signed.
    EXPECT_EQ(answer.seen()[0].informativeText, "System Error Occured!\nError Code: ffffffce");
    // While the alert is up the window type is that of a common alert; the check after the block
    // expects None again.
    EXPECT_EQ(answer.seen()[0].windowType, kKRWindowTypeCommonAlert);
  }
  EXPECT_FALSE(about()->isWindowOpenning());
  // A failed load leaves no window at all, so code that uses window() has to allow for null.
  EXPECT_EQ(about()->window(), nullptr);
  EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusIdle);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeNone);
  // The builder must be back before the second part, or that opening would fail at the load and
  // never reach the picture.
  KRAboutWndController::registerNib();

  // No picture "About": the window stays hidden without an alert.
  kr::bundle::setMainBundlePath(aboutBundle(false));
  {
    kr::test::KRAlertAnswerer answer({"OK"});
    EXPECT_FALSE(openFromIdle());
    EXPECT_TRUE(answer.seen().empty());
  }
  EXPECT_FALSE(about()->isWindowOpenning());
  EXPECT_EQ(shown(), nullptr);
  EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusIdle);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeNone);
}

TEST_F(KRAboutWindow, TheTextsComeFromTheTableAndTheBundle) {
  ASSERT_TRUE(openFromIdle());
  QWidget* w = shown();
  EXPECT_EQ(w->windowTitle(), text("AboutWindowTitle"));
  EXPECT_EQ(w->findChild<QLabel*>("nameLine")->text(), text("AboutProductName"));
  // The expected line is the table's format filled with 9.8.7, the version that aboutBundle wrote.
  EXPECT_EQ(w->findChild<QLabel*>("versionLine")->text(),
            kr::bundle::formatLocalized(text("AboutVersion"), {QString::fromLatin1(kVersion)}));
  EXPECT_EQ(about()->urlField()->text(), text("AboutSiteURL"));
  EXPECT_TRUE(about()->urlField()->font().underline());
  EXPECT_EQ(about()->emailField()->text(), text("AboutEmailAddress"));
  EXPECT_EQ(about()->emailLabel()->text(), text("AboutEmailLabel"));
  EXPECT_EQ(about()->engineLine()->text(), text("AboutEngineLine"));
  EXPECT_EQ(about()->productLine()->text(), text("AboutProductLine"));
  EXPECT_FALSE(about()->pictureView()->pixmap().isNull());
  for (const char* button : {"closeButton", "helpButton", "detailButton"})
    EXPECT_NE(w->findChild<QPushButton*>(button), nullptr) << button;
  // The detail view is not part of this edition: its button leaves the window up.
  w->findChild<QPushButton*>("detailButton")->click();
  EXPECT_TRUE(about()->isWindowOpenning());
}

TEST_F(KRAboutWindow, TheEmailLineShowsForTheJapaneseMarketOrLanguage) {
  // The line shows when the English-version flag is off or the language is 11. So {true, 3} hides
  // it, while {false, 0} shows it although the language is 0.
  const struct {
    bool englishVersion;
    int language;
    bool shown;
  } cases[] = {{true, 0, false}, {true, 11, true}, {false, 0, true}, {false, 11, true}, {true, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "English version " << c.englishVersion << ", language " << c.language);
    // Both globals are set before the opening, because the window decides on the line when it
    // opens.
    g_bIsEnglishLanguageVersion = c.englishVersion;
    LANG_ID = c.language;
    ASSERT_TRUE(openFromIdle());
    // isVisible() is true only while the window itself is shown, so these checks come before
    // closeWindow.
    EXPECT_EQ(about()->emailField()->isVisible(), c.shown);
    EXPECT_EQ(about()->emailField()->isEnabled(), c.shown);
    EXPECT_EQ(about()->emailLabel()->isVisible(), c.shown);
    about()->closeWindow();
  }
}

TEST_F(KRAboutWindow, TheEngineAndProductLinesFollowTheEngineMaskAndTheCompanionApplication) {
  // The engine line depends on bit 0x1 of the mask alone: 0x5 contains it and 0x4 does not. The
  // product line needs the companion's identifier in the bundle and its desktop entry on disk, so
  // the last case, installed but without the setting, hides it.
  const struct {
    const char* name;
    int32_t engineMask;
    bool companionInstalled;
    bool settingPresent;
    bool engineShown, productShown;
  } cases[] = {
      {"no engine, no companion", 0, false, true, false, false},
      {"engine bit 1", 0x1, false, true, true, false},
      {"only another engine", 0x4, false, true, false, false},
      {"engine bit among others, companion installed", 0x5, true, true, true, true},
      {"companion installed but no setting", 0x0, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting lives in Info.plist, so each case gets a new bundle copy. The hub stays the
    // same, which means the window has to look the setting up when it opens.
    kr::bundle::setMainBundlePath(aboutBundle(true, c.settingPresent ? QString::fromLatin1(kCompanionId) : QString()));
    g_StructOCRParam.iEngineIDMask = c.engineMask;
    installCompanion(c.companionInstalled);
    ASSERT_TRUE(openFromIdle());
    EXPECT_EQ(about()->engineLine()->isVisible(), c.engineShown);
    EXPECT_EQ(about()->productLine()->isVisible(), c.productShown);
    about()->closeWindow();
  }
}

TEST_F(KRAboutWindow, TheLinkOpensTheSiteAndTheHelpButtonTheAboutPage) {
  std::vector<QUrl> opened;
  // Catches the links instead of starting a browser. The handler holds a reference to the local
  // list, so it must not be called after the test; TearDown replaces it.
  KRSetHelpOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  ASSERT_TRUE(openFromIdle());
  hub.dockIconUpdates = 0;
  // The right button comes first, while the list is still empty, so an ignored click can be told
  // from an opened link.
  QTest::mouseClick(about()->urlField(), Qt::RightButton);
  EXPECT_TRUE(opened.empty());
  QTest::mouseClick(about()->urlField(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(text("AboutSiteURL")));
  // Following the link refreshes the Dock once; the count was reset after the opening to leave
  // that one out.
  EXPECT_EQ(hub.dockIconUpdates, 1);

  shown()->findChild<QPushButton*>("helpButton")->click();
  ASSERT_EQ(opened.size(), 2u);
  // Only the end of the address is compared, since the part before it depends on where the help
  // pages are found.
  EXPECT_TRUE(opened[1].toString().endsWith("/" + text("DlgAboutURL"))) << opened[1].toString().toStdString();
  EXPECT_TRUE(about()->isWindowOpenning());

  // The pointer shows a hand over the link, an I-beam over the address and an arrow elsewhere in the box.
  EXPECT_EQ(about()->urlField()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(about()->emailField()->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(about()->box()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(KRAboutWindow, ShiftWithAnArrowSelectsTheWholeAddressAndAnArrowAloneDoesNot) {
  // Language 11 makes the e-mail field visible and enabled, whatever the English-version flag
  // says, so it can take the keys sent below.
  LANG_ID = 11;
  ASSERT_TRUE(openFromIdle());
  AboutWndTextFieldEmail* email = about()->emailField();
  const QString address = email->text();
  ASSERT_FALSE(address.isEmpty());
  for (Qt::Key arrow : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
    SCOPED_TRACE(arrow);
    email->deselect();
    // From the middle, the cursor can move either way. Ordinary Shift+Left or Shift+Right would
    // select a single character there, so finding the whole address selected proves the special
    // handling.
    email->setCursorPosition(address.size() / 2);
    QTest::keyClick(email, arrow);
    EXPECT_TRUE(email->selectedText().isEmpty());
    QTest::keyClick(email, arrow, Qt::ShiftModifier);
    EXPECT_EQ(email->selectedText(), address);
  }
  email->deselect();
  // In an editable field this key would type a letter, so the text is compared as well to show
  // that the address cannot be changed.
  QTest::keyClick(email, Qt::Key_A, Qt::ShiftModifier);
  EXPECT_TRUE(email->selectedText().isEmpty()) << "Shift with another key selects nothing";
  EXPECT_EQ(email->text(), address);
}
