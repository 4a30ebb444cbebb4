// The partner error dialog, offscreen, over the recording scan controller: a
// modeless critical alert whose answers continue or finish the job, the
// multi-feed accessory with its keep and delete flows, and a dialog replaced
// from inside its own answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "KRAlert.h"
#include "KRAlertTestApp.h"
#include "KRAppGlobals.h"
#include "KRDevCtlScriptedModel.h"
#include "KRErrorMessageKeys.h"
#include "KRErrorMessageWndControllerForMavlorin.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRSheetAlert.h"
#include "KRUIController.h"
#include "KRWindowTestSupport.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrStringFormat.h"
#include "KrTestSandbox.h"
#include "KrTestScreenshot.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KRDevCtlScriptedModel;
using kr::test::KRWindowTestPlugIn;
using kr::test::PostedCount;
using kr::test::pumpNotifications;
using Finish = std::tuple<bool, bool, bool>;  // delete, validate, launch

// Kept as a signed value because the calls below return int32_t; the bits 0xf0000001 read as
// -268435455.
constexpr int32_t kFailure = static_cast<int32_t>(0xf0000001u);

// A hub recording the calls the dialog makes of parts of it built elsewhere.
class TestHub : public KRUIController {
 public:
  void setFrontProcess() override { ++frontRequests; }
  void updateDockIcon() override { ++dockIconUpdates; }
  // The overrides count calls and do not pass them on to the base class, so a test can tell how
  // often the dialog asked.
  int frontRequests = 0;
  int dockIconUpdates = 0;
};

// Lets a test name an expected text by its key. The looked-up text goes through the formatter
// without arguments, so texts with placeholders need another comparison.
QString text(const QString& key) { return kr::bundle::formatLocalized(KRLocalizedString(key), {}); }

// Keeps the alert's own button order, which the tests rely on: continue comes first when it is
// offered, and the finishing button is last.
QStringList buttonTexts(const KRSheetAlert* alert) {
  QStringList out;
  for (const QPushButton* b : alert->buttons()) out << b->text();
  return out;
}

// A small page picture on disk.
fs::path writePage(const fs::path& folder, const char* name, const char* format, Qt::GlobalColor colour) {
  QImage page(60, 80, QImage::Format_RGB32);
  // A new QImage of this format holds uninitialised pixels, so the fill gives the colour tests a
  // defined picture.
  page.fill(colour);
  const fs::path file = folder / name;
  EXPECT_TRUE(page.save(QString::fromStdString(file.string()), format));
  return file;
}

class KRErrorMessageWindow : public ::testing::Test {
 protected:
  // Sets up the plain case: one open scanner of type 16 and three scanned pages. Tests then change
  // just what they are about.
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
    scan.setHardwareType(16);
    model.SetDeviceType(16);
    model.m_bDeviceOpened.store(true);
    scan.m_DeviceCtl = &model;
    // The same model serves as the scan controller's device and as the global active one, so
    // closing it in a test is seen through both.
    g_pobjActiveDeviceCtl = &model;
    // Any count above zero gives the finishing button its finish text; the tests of the close text
    // set this to 0.
    scan.m_u32PageCnt = 3;
    hub.m_mavlorinBundle = &bundle;
    // Records the address in place of opening it; the comma expression then reports success. The
    // lambda captures this fixture, so it has to be removed again in TearDown.
    KRSetHelpOpener([this](const QUrl& url) { return helpPages.push_back(url), true; });
  }
  void TearDown() override {
    // The hub's dialog goes with the hub; the alert must not outlive the scan controller's records.
    g_pobjActiveDeviceCtl = nullptr;
    scan.m_DeviceCtl = nullptr;
    KRSetHelpOpener({});
    // A global that the test of deleted sheets changes.
    DELETE_FILE_MODE = 0;
    // One test empties the nib registration. Registering again here restores it even when that
    // test stops early at a fatal assertion.
    KRErrorMessageWndControllerForMavlorin::registerNib();
  }

  // Asks the hub afresh on each call. An answer can close or replace the dialog, so a pointer kept
  // across a press may be stale.
  KRErrorMessageWndControllerForMavlorin* dialog() { return hub.errorMessageWindow(); }
  KRSheetAlert* alert() { return dialog() ? dialog()->errorAlert() : nullptr; }
  // Presses the alert's button with that text, as the user does.
  void press(const QString& title) {
    ASSERT_NE(alert(), nullptr);
    // Returns straight from the click, because the click may take down the alert whose buttons are
    // being walked. Nothing here may touch the alert after it.
    for (QPushButton* b : alert()->buttons())
      if (b->text() == title) return b->click();
    FAIL() << "no button " << title.toStdString();
  }
  // Turns each recorded finishScan call into a tuple in the order of its arguments, so one
  // comparison checks both the number of calls and their flags.
  std::vector<Finish> finishes() const {
    std::vector<Finish> out;
    for (const auto& c : scan.callsOf("finishScan"))
      out.emplace_back(c.args[0].toBool(), c.args[1].toBool(), c.args[2].toBool());
    return out;
  }
  size_t callCount(const char* method) const { return scan.callsOf(QString::fromLatin1(method)).size(); }

  // A multi-fed sheet as the last record of the job, with its two face files
  // and the two held-back faces (images the fake never frees).
  KR_SHEET_IMG* addMultiFedSheet(bool twoSided = true) {
    const fs::path folder = kr::test::freshDir("pages");
    auto* sheet = new KR_SHEET_IMG;
    sheet->siDFCKStatus = kKRSheetDoubleFeed;
    sheet->urlPageFront = writePage(folder, "front.png", "PNG", Qt::red);
    sheet->urlResultFront[0] = writePage(folder, "front-result.jpg", "JPEG", Qt::red);
    if (twoSided) {
      sheet->urlPageBack = writePage(folder, "back.jpg", "JPEG", Qt::blue);
      sheet->urlResultBack[0] = writePage(folder, "back-result.jpg", "JPEG", Qt::blue);
    }
    scan.m_arrSheetImage.append(new KR_SHEET_IMG);  // an earlier sheet of the job
    scan.m_arrSheetImage.append(sheet);
    // Only the address matters: a non-null pointer marks a face as held back, and tests look for
    // null after the answer. The integers behind it are never an image.
    scan.m_faceCompress.theKRIMG = reinterpret_cast<KRIMG*>(&faceImages[0]);
    scan.m_faceCompress.bFront = true;
    if (twoSided) scan.m_backCompress.theKRIMG = reinterpret_cast<KRIMG*>(&faceImages[1]);
    scan.m_backCompress.bFront = false;
    return sheet;
  }
  // Gives null when the dialog has no accessory, or no child of that name and type, so callers
  // check it before use where a missing child is possible.
  template <typename T>
  T* accessoryChild(const char* name) {
    return dialog()->multiFeedView() ? dialog()->multiFeedView()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  void chooseRow(int row) {
    auto* radio = accessoryChild<QRadioButton>(row == 0 ? "m_btnKeep" : "m_btnDelete");
    ASSERT_NE(radio, nullptr);
    // A click, unlike setChecked, goes the way of a user's choice and emits the clicked signal
    // too.
    radio->click();
  }

  KRDevCtlScriptedModel model;
  kr::test::KrFakeScanController scan;
  KRWindowTestPlugIn bundle;
  std::vector<QUrl> helpPages;
  int faceImages[2] = {0, 0};
  // Members are destroyed in reverse order, so the hub, declared last, goes first while the model,
  // scan controller and plug-in it points to still exist. Keep it last.
  TestHub hub;
};

}  // namespace

TEST_F(KRErrorMessageWindow, OpensAModelessCriticalAlertAndReturnsAtOnce) {
  // Changed on the scan controller alone while the device model stays at 16, so the texts for type
  // 25 checked below show which of the two the dialog asks.
  scan.setHardwareType(25);
  // Starts from no window type, so the error window type read below must come from the opening.
  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeNone);
  // Made before the dialog opens, so that a notification posted during the opening is counted.
  PostedCount addDevice(QStringLiteral("AddDeviceByController"));

  EXPECT_EQ(hub.openErrorWindow(2, 0, false), 0);

  // Back at once, with the alert standing as a window of its own.
  ASSERT_NE(alert(), nullptr);
  EXPECT_TRUE(alert()->isRunning());
  EXPECT_TRUE(alert()->isVisible());
  EXPECT_EQ(alert()->parentWidget(), nullptr);
  EXPECT_TRUE(hub.isErrorWindowOpenning());
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeErrorWindow);
  EXPECT_EQ(alert()->alertStyle(), kKRAlertStyleCritical);
  // The texts of the number on the scan controller's hardware type.
  EXPECT_EQ(alert()->messageText(), text("00001002"));
  EXPECT_EQ(alert()->informativeText(), text("00000202"));
  EXPECT_EQ(dialog()->helpLinkKey(), "00000202_ErrorHelpURL");
  EXPECT_EQ(dialog()->allPages(), 3u);
  // A single false: the settings window is disabled once at the opening and stays so until the
  // alert is answered.
  EXPECT_EQ(bundle.settingsEnabled(), std::vector<bool>{false});
  EXPECT_EQ(hub.frontRequests, 1);
  EXPECT_GE(hub.dockIconUpdates, 1);

  // The event loop goes on while the alert waits for its answer.
  QTest::qWait(30);
  pumpNotifications();
  EXPECT_TRUE(alert()->isRunning());
  EXPECT_EQ(addDevice.count, 1);
  EXPECT_TRUE(finishes().empty());

  kr::test::saveScreenshot(alert(), QStringLiteral("error-dialog"));
}

TEST_F(KRErrorMessageWindow, HelpButtonAndContinueButtonByNumber) {
  struct Row {
    int32_t number;
    bool withoutHelp;
    bool continueOffered;
    const char* finishKey;
  };
  const Row rows[] = {
      {5, false, true, "MultiFeedFinishScan"},        {22, true, false, "MultiFeedFinishScan"},
      {39, false, true, "SheetWindowFinishScanText"}, {36, false, false, "SheetWindowFinishScanText"},
      {113, false, false, "MultiFeedFinishScan"},     {54, false, true, "MultiFeedFinishScan"},
  };
  // No alert is answered between rows, so each opening also replaces the dialog left by the row
  // before.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    const int32_t rc =
        r.withoutHelp ? hub.openErrorWindowWithoutHelp(r.number, 0, false) : hub.openErrorWindow(r.number, 0, false);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(alert()->showsHelp(), !r.withoutHelp);
    // A widget is visible only if its parents are shown too, so for the rows with help this also
    // proves that the alert is on screen.
    EXPECT_EQ(alert()->helpButton()->isVisible(), !r.withoutHelp);
    EXPECT_EQ(hub.canDoContinueScan(), r.continueOffered);
    const QStringList expected = r.continueOffered ? QStringList{text("SheetWindowContinueScanText"), text(r.finishKey)}
                                                   : QStringList{text(r.finishKey)};
    EXPECT_EQ(buttonTexts(alert()), expected);
    EXPECT_EQ(dialog()->continueButton() != nullptr, r.continueOffered);
  }
  // With no page scanned the only button closes the dialog.
  scan.m_u32PageCnt = 0;
  // Number 113 does not offer to continue, so at 0 pages nothing is left to finish and the text
  // changes to the closing one.
  ASSERT_EQ(hub.openErrorWindow(113, 0, false), 0);
  EXPECT_EQ(buttonTexts(alert()), QStringList{text("ErrWndCloseButtonTitle")});
}

TEST_F(KRErrorMessageWindow, HelpOpensThePageOfTheHelpKeyAndLeavesTheAlertUp) {
  // 42 is 0x2a and type 16 takes the first variant, so its message key is 0000012a and the help
  // key follows from that.
  ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
  alert()->helpButton()->click();
  ASSERT_EQ(helpPages.size(), 1u);
  // Compares the end alone, because the localized help text is just the last part of the full
  // address.
  EXPECT_TRUE(helpPages[0].toString().endsWith(KRLocalizedString("0000012a_ErrorHelpURL")))
      << helpPages[0].toString().toStdString();
  EXPECT_TRUE(alert()->isRunning());
}

TEST_F(KRErrorMessageWindow, FinishingEndsTheJobAndLaunchesTheApplicationUnlessTheNumberSaysNot) {
  struct Row {
    int32_t number;
    bool launch;
  };
  for (const Row& r : {Row{5, true}, Row{22, true}, Row{97, false}, Row{4161, false}, Row{4162, true}, Row{4163, false},
                       Row{4164, false}, Row{4165, false}}) {
    SCOPED_TRACE(r.number);
    // Forgets the calls recorded for the row before, so the comparison below can demand exactly
    // one finish.
    scan.clear();
    bundle.clear();
    ASSERT_EQ(hub.openErrorWindow(r.number, 0, false), 0);
    // The last button is the finishing one whether the alert has two buttons, as for 5, or a
    // single one, as for 22.
    press(alert()->buttons().last()->text());
    EXPECT_EQ(finishes(), (std::vector<Finish>{{false, false, r.launch}}));
    EXPECT_FALSE(hub.isErrorWindowOpenning());
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeNone);
    // The pair shows the whole cycle: disabled at the opening, enabled again by the answer.
    EXPECT_EQ(bundle.settingsEnabled(), (std::vector<bool>{false, true}));
    EXPECT_EQ(callCount("continueScan"), 0u);
  }
}

TEST_F(KRErrorMessageWindow, ContinuingResumesTheJobOnTheConnectedScanner) {
  ASSERT_EQ(hub.openErrorWindow(5, 0, false), 0);
  // Set after the opening, so the idle status found below can be credited to the answer.
  hub.m_MonitorStatus = EStatusError;
  press(text("SheetWindowContinueScanText"));
  EXPECT_EQ(callCount("continueScan"), 1u);
  EXPECT_TRUE(finishes().empty());
  EXPECT_FALSE(hub.isErrorWindowOpenning());
  EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusIdle);
  EXPECT_EQ(bundle.settingsEnabled(), (std::vector<bool>{false, true}));

  // The scanner's button presses the continue button of a dialog that offers it.
  ASSERT_EQ(hub.openErrorWindow(41, 0, false), 0);
  // Takes the path without a mouse click. The recorded calls were not cleared, so the count goes
  // on from 1 to 2.
  dialog()->continueScan();
  EXPECT_EQ(callCount("continueScan"), 2u);
  EXPECT_FALSE(hub.isErrorWindowOpenning());
  // ... and does nothing to one that does not.
  ASSERT_EQ(hub.openErrorWindow(22, 0, false), 0);
  // Number 22 has no continue button to press, so the dialog stays open and the count remains 2.
  dialog()->continueScan();
  EXPECT_TRUE(hub.isErrorWindowOpenning());
  EXPECT_EQ(callCount("continueScan"), 2u);
}

// Each case answers "continue" when the job cannot go on, so the answer opens
// the next error dialog from inside the first one's answer (run under ASan).
TEST_F(KRErrorMessageWindow, ContinuingWithoutAScannerOpensTheErrorThatSaysWhy) {
  struct Case {
    const char* name;
    // Run while the first dialog is already up, since the state that counts is the one at the
    // moment of the answer.
    std::function<void()> setUp;
    int32_t number;
    uint32_t detail;
  };
  // In the first three cases the scanner is still open, so being connected is not enough to go on.
  // The last three close it and differ in why: asleep gives 128, a lost network gives 35 with
  // detail 0x10004, and no known reason gives 54.
  const Case cases[] = {
      {"several scanners", [this] { scan.m_bIsMultiDevError = 1; }, 24, 0},
      {"occupied by a computer", [this] { scan.setResult("isMobileOccupy", 1), hub.m_iOccupyStatus = 1; }, 55, 0},
      {"occupied", [this] { scan.setResult("isMobileOccupy", 1), hub.m_iOccupyStatus = 0; }, 56, 0},
      {"asleep", [this] { model.m_bDeviceOpened.store(false), scan.m_bDeviceNotConnectBySleep = true; }, 128, 0},
      {"network lost", [this] { model.m_bDeviceOpened.store(false), hub.setDeviceWifiDisconnect(true); }, 35, 0x10004},
      {"gone", [this] { model.m_bDeviceOpened.store(false); }, 54, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan.clear();
    // Each case leaves its flags behind, so all of them are put back before the next. The occupy
    // status is not, because both occupied cases set it themselves.
    scan.setResult("isMobileOccupy", 0);
    scan.m_bIsMultiDevError = 0;
    scan.m_bDeviceNotConnectBySleep = false;
    model.m_bDeviceOpened.store(true);
    hub.setDeviceWifiDisconnect(false);
    ASSERT_EQ(hub.openErrorWindow(5, 0, false), 0);
    c.setUp();
    press(text("SheetWindowContinueScanText"));
    // This is already the second dialog: the press closed the first and opened this one before
    // returning.
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->getErrorCode(), c.number);
    EXPECT_EQ(dialog()->detailCode(), c.detail);
    EXPECT_TRUE(hub.isErrorWindowOpenning());
    EXPECT_TRUE(alert()->isRunning());
    EXPECT_EQ(callCount("continueScan"), 0u);
    // The lost network case set this flag, and opening its error uses it up. Otherwise a later
    // disconnection would be reported as a network loss again.
    EXPECT_FALSE(hub.getDeviceWifiDisconnect());
    // Lets work posted by the replaced dialog run while the new one stands, before the next case
    // opens over it.
    pumpNotifications();
  }
  // The last one answers too: it was made from inside an answer and is whole.
  press(alert()->buttons().last()->text());
  EXPECT_EQ(finishes().size(), 1u);
}

TEST_F(KRErrorMessageWindow, ADialogReplacedFromItsOwnAnswerBySeveralOpensStaysSound) {
  // The answer of the scanner's button goes on to a second error, whose own
  // answer goes on to a third: each dialog outlives its answer's handling.
  model.m_bDeviceOpened.store(false);
  ASSERT_EQ(hub.openErrorWindow(41, 0, false), 0);
  dialog()->continueScan();
  ASSERT_EQ(dialog()->getErrorCode(), 54);
  // Number 54 offers to continue as well, and the scanner is still closed, so this answer leads to
  // 54 once more. Events are not pumped in between, so whatever the earlier dialogs put off is
  // still pending here.
  dialog()->continueScan();
  ASSERT_EQ(dialog()->getErrorCode(), 54);
  EXPECT_TRUE(alert()->isRunning());
  pumpNotifications();
}

TEST_F(KRErrorMessageWindow, AFailureToOpenShowsItsAlertsAndReturnsTheCode) {
  {
    // The first dialog made registers the nib: make one before taking it away.
    KRErrorMessageWndControllerForMavlorin{&hub};
    // An empty registration makes the window impossible to load, which is the first way for an
    // opening to fail.
    KRRegisterWindowNib(QStringLiteral("ErrorMessageWindow"), {});
    kr::test::KRAlertAnswerer answerer({"OK"});
    EXPECT_EQ(hub.openErrorWindow(5, 0, false), -50);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, "Message Window Failed to Open!");
    EXPECT_EQ(answerer.seen()[0].informativeText, KRMsgAlertText("System Error Occured!", -50));
    EXPECT_FALSE(hub.isErrorWindowOpenning());
    // The blocks below need a loadable window, so that their failure comes from the texts.
    KRErrorMessageWndControllerForMavlorin::registerNib();
  }
  {
    // A size error of a model without a name: the texts cannot be made.
    scan.setHardwareType(99);
    // Two answers for two alerts: the composing of the texts reports first, then the opening that
    // it made fail.
    kr::test::KRAlertAnswerer answerer({"OK", "OK"});
    EXPECT_EQ(hub.openErrorWindow(100, 0, false), kFailure);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].text, "Form Openning Failed!");
    EXPECT_EQ(answerer.seen()[1].text, "Message Window Failed to Open!");
    // The second alert carries the status that the composing returned, so the code passes through
    // the opening unchanged.
    EXPECT_EQ(answerer.seen()[1].informativeText, KRMsgAlertText("System Error Occured!", kFailure));
    EXPECT_FALSE(hub.isErrorWindowOpenning());
    EXPECT_EQ(alert(), nullptr);
  }
  {
    // Through the hub's error router the same failure ends the status and the
    // processing, and leaves the plug-in's settings window and the window type alone.
    hub.m_MonitorStatus = EStatusError;
    hub.setWindowTypeWhenWindowOpen(kKRWindowTypeNone);
    scan.m_bScanOrProcessing = true;
    kr::test::KRAlertAnswerer answerer({"OK", "OK"});
    // The hardware type is still 99 from the block before, which is what makes 101 fail here.
    // Moving this block on its own would change its outcome.
    EXPECT_EQ(hub.doWithError(101, 0), kFailure);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].text, "Form Openning Failed!");
    EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});
    EXPECT_FALSE(scan.m_bScanOrProcessing.load());
    EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeNone);
    // The recorder is not cleared in this test, so an empty list covers all three failures: none
    // of them disabled the settings window.
    EXPECT_TRUE(bundle.settingsEnabled().empty());
    EXPECT_FALSE(hub.isErrorWindowOpenning());
  }
}

TEST_F(KRErrorMessageWindow, MultiFeedShowsBothFacesAndTheKeepOrDeleteChoice) {
  // The record has to be there before the opening, because the faces are loaded into the accessory
  // then.
  addMultiFedSheet();
  ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
  ASSERT_NE(dialog()->multiFeedView(), nullptr);
  EXPECT_EQ(alert()->accessoryView(), dialog()->multiFeedView());
  auto* front = accessoryChild<QLabel>("m_imgFront");
  auto* back = accessoryChild<QLabel>("m_imgBack");
  ASSERT_TRUE(front && back);
  // The faces are the sheet's page files: red in front, blue at the back.
  const QImage frontShown = front->pixmap().toImage();
  const QImage backShown = back->pixmap().toImage();
  ASSERT_FALSE(frontShown.isNull());
  ASSERT_FALSE(backShown.isNull());
  // Sampled in the middle, away from edges that scaling could blend. PNG is lossless, so red can
  // be compared exactly, while the JPEG back needs a tolerance.
  EXPECT_EQ(QColor(frontShown.pixel(frontShown.width() / 2, frontShown.height() / 2)), QColor(Qt::red));
  const QColor backMiddle(backShown.pixel(backShown.width() / 2, backShown.height() / 2));  // JPEG: nearly blue
  EXPECT_GE(backMiddle.blue(), 245);
  EXPECT_LE(backMiddle.red(), 10);
  // Asks for visibility relative to the accessory, so the result does not depend on the alert
  // being shown on screen.
  EXPECT_TRUE(back->isVisibleTo(dialog()->multiFeedView()));

  auto* applyToAll = accessoryChild<QCheckBox>("m_btnApplyToAll");
  ASSERT_NE(applyToAll, nullptr);
  // Checked first, so that the delete choice has something to undo.
  applyToAll->setChecked(true);
  const char* marks[] = {"m_imgLeftDelete", "m_imgRightDelete", "m_viewLeftImageBackground",
                         "m_viewRightImageBackground"};
  chooseRow(1);
  // Delete both clears the box and disables it, so a choice to apply to all cannot be carried
  // along with a deletion.
  EXPECT_FALSE(applyToAll->isChecked());
  EXPECT_FALSE(applyToAll->isEnabled());
  for (const char* m : marks) EXPECT_TRUE(accessoryChild<QWidget>(m)->isVisibleTo(dialog()->multiFeedView())) << m;
  EXPECT_FALSE(accessoryChild<QLabel>("m_imgLeftDelete")->pixmap().isNull());
  kr::test::saveScreenshot(alert(), QStringLiteral("error-dialog-multifeed"));
  chooseRow(0);
  EXPECT_TRUE(applyToAll->isEnabled());
  // Going back to keep has to hide each of the four marks again, not just enable the box.
  for (const char* m : marks) EXPECT_FALSE(accessoryChild<QWidget>(m)->isVisibleTo(dialog()->multiFeedView())) << m;
}

TEST_F(KRErrorMessageWindow, OneSidedOrBlankFacesOfAMultiFeedSheet) {
  KR_SHEET_IMG* sheet = addMultiFedSheet(false);
  sheet->urlPageFront.clear();
  // With no page file and the blank flag set, the front shows the blank page text in place of a
  // picture.
  sheet->bFrontBlank = true;
  ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
  QWidget* view = dialog()->multiFeedView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(accessoryChild<QLabel>("m_txtLeftBlankPage")->isVisibleTo(view));
  EXPECT_FALSE(accessoryChild<QLabel>("m_imgBack")->isVisibleTo(view));
  EXPECT_FALSE(accessoryChild<QLabel>("m_txtRightTitle")->isVisibleTo(view));
  // With one face there is nothing to lay side by side, so the front view and the hidden back
  // share one rectangle.
  EXPECT_EQ(accessoryChild<QWidget>("m_viewFrontView")->geometry(),
            accessoryChild<QWidget>("m_viewBackView")->geometry());
  // Deleting marks the front only.
  chooseRow(1);
  EXPECT_TRUE(accessoryChild<QWidget>("m_imgLeftDelete")->isVisibleTo(view));
  EXPECT_FALSE(accessoryChild<QWidget>("m_imgRightDelete")->isVisibleTo(view));

  // Other numbers, and 42 without a sheet, show no accessory.
  ASSERT_EQ(hub.openErrorWindow(41, 0, false), 0);
  EXPECT_EQ(dialog()->multiFeedView(), nullptr);
  scan.m_arrSheetImage.clear();
  ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
  EXPECT_EQ(dialog()->multiFeedView(), nullptr);
}

TEST_F(KRErrorMessageWindow, ContinuingWithTheSheetKeptSavesBothFacesAndCountsTheSheet) {
  KR_SHEET_IMG* sheet = addMultiFedSheet();
  scan.m_ScanningSettingForKRCrop.iScanType = 3;  // JPEG files
  // Writes the path for the side it is called with. The two paths come back in the announcement,
  // which shows that both saves fill the same page info.
  scan.onSaveImage = [](KR_FACE_COMPRESS* face, KR_SCAN_PAGE_INFO* info, int) {
    std::strcpy(face->bFront ? info->szDocumentPath : info->szBackImagePath, face->bFront ? "/f.jpg" : "/b.jpg");
  };
  // The counters start at different values, so a mix-up between them would show. The sheet count
  // goes from 4 to 0, the latest scan from 1 to 2, and page index 6 is announced as page 7.
  model.m_ulSheetCount = 4;
  scan.m_nLastestScanCount = 1;
  scan.m_nScanPageIndex = 6;
  scan.m_ulScannedPaperCount = 2;
  scan.m_uiScannedPaperCount = 5;
  PostedCount updateScanStatus(QStringLiteral("UpdateScanStatus"));
  ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
  accessoryChild<QCheckBox>("m_btnApplyToAll")->setChecked(true);
  // Set after the opening, so finding it cleared shows that the answer did it.
  hub.setNeedOpenMultiFeedWindow(true);

  press(text("SheetWindowContinueScanText"));
  pumpNotifications();

  const auto saves = scan.callsOf("saveImage2Mavlorin");
  ASSERT_EQ(saves.size(), 2u);
  // The first argument is the side, front before back. The last is 2 here, with the apply box
  // checked, and 1 in the finishing test, where the box is left alone.
  EXPECT_EQ(saves[0].args, (QVariantList{true, true, true, 2}));
  EXPECT_EQ(saves[1].args, (QVariantList{false, true, true, 2}));
  EXPECT_EQ(scan.m_nDFCKSaveImageError, 0);
  EXPECT_EQ(sheet->siDFCKStatus, kKRSheetNormal);
  EXPECT_FALSE(hub.isNeedOpenMultiFeedWindow());
  EXPECT_EQ(model.m_ulSheetCount.load(), 0u);
  EXPECT_EQ(scan.m_nLastestScanCount.load(), 2);
  EXPECT_EQ(callCount("addScannedPaperCount"), 1u);
  // The job's scanned-paper count and its sheet total each grow by one.
  EXPECT_EQ(scan.m_ulScannedPaperCount.load(), 3);
  EXPECT_EQ(scan.m_uiScannedPaperCount.load(), 6u);
  const auto announced = scan.callsOf("sendMavlorinNotifyAndSaveCopy");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].args, (QVariantList{"/f.jpg", "", "/b.jpg", "", 7}));
  EXPECT_EQ(scan.m_DFCKStartIndex, 0);  // two records, two of the latest scan
  EXPECT_EQ(updateScanStatus.count, 1);
  // A null pointer means the held-back face was given up after saving, so a later answer cannot
  // save it twice.
  EXPECT_EQ(scan.m_faceCompress.theKRIMG, nullptr);
  EXPECT_EQ(scan.m_backCompress.theKRIMG, nullptr);
  EXPECT_EQ(callCount("continueScan"), 1u);
  // The kept sheet was already the last record; it changes its status in place and is not appended
  // again.
  EXPECT_EQ(scan.m_arrSheetImage.count(), 2u);
}

TEST_F(KRErrorMessageWindow, AFailedSaveOfAKeptFaceStopsTheFlow) {
  addMultiFedSheet();
  // The save of the first face fails, so the second is not tried. The code 40 is kept, and neither
  // the counts nor the status notification move.
  scan.setResult("saveImage2Mavlorin", 40);
  scan.m_nLastestScanCount = 1;
  PostedCount updateScanStatus(QStringLiteral("UpdateScanStatus"));
  ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
  press(text("SheetWindowContinueScanText"));
  pumpNotifications();
  EXPECT_EQ(callCount("saveImage2Mavlorin"), 1u);
  EXPECT_EQ(scan.m_nDFCKSaveImageError, 40);
  EXPECT_EQ(callCount("addScannedPaperCount"), 0u);
  EXPECT_EQ(scan.m_nLastestScanCount.load(), 1);
  EXPECT_EQ(updateScanStatus.count, 0);
  // The held-back image is let go even though its save failed.
  EXPECT_EQ(scan.m_faceCompress.theKRIMG, nullptr);
}

TEST_F(KRErrorMessageWindow, ContinuingWithTheSheetDeletedRemovesItsRecordAndFiles) {
  // Mode 0 removes the files with the record; mode 1 removes the record and leaves the files on
  // disk.
  for (int keepFiles : {0, 1}) {
    SCOPED_TRACE(keepFiles);
    scan.clear();
    // Without this the sheets of the first round would still be there, and the count of one record
    // below would not hold.
    scan.m_arrSheetImage.clear();
    DELETE_FILE_MODE = keepFiles;
    KR_SHEET_IMG* sheet = addMultiFedSheet();
    // Copied before the answer, because the record that holds these paths is gone afterwards.
    const std::vector<fs::path> files = {sheet->urlPageFront, sheet->urlPageBack, sheet->urlResultFront[0],
                                         sheet->urlResultBack[0]};
    scan.m_DFCKScanCount = 3;
    scan.m_nLastestScanCount = 0;
    ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
    chooseRow(1);
    press(text("SheetWindowContinueScanText"));

    ASSERT_EQ(scan.m_arrSheetImage.count(), 1u);  // only the earlier sheet is left
    for (const fs::path& f : files) EXPECT_EQ(fs::exists(f), keepFiles == 1) << f;
    EXPECT_EQ(scan.m_DFCKScanCount, 4);
    // The start index is the number of records less those of the latest scan: one record left and
    // none of the latest scan give 1. In the kept case two less two give 0.
    EXPECT_EQ(scan.m_DFCKStartIndex, 1);
    EXPECT_EQ(callCount("saveImage2Mavlorin"), 0u);
    EXPECT_GE(callCount("releaseDFCKFaceImages"), 1u);
    EXPECT_EQ(callCount("continueScan"), 1u);
  }
}

TEST_F(KRErrorMessageWindow, FinishingAMultiFeedWithTheSheetKeptSavesItBeforeTheJobEnds) {
  addMultiFedSheet();
  scan.m_ScanningSettingForKRCrop.iScanType = 1;  // a PDF: no page is announced
  scan.m_nLastestScanCount = 1;
  // The first count says that one sheet is held back. With 0 there, finishing saves nothing, as
  // the loop below shows.
  scan.setDFCKCounts(1, 0, 0);
  ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
  press(text("MultiFeedFinishScan"));
  EXPECT_EQ(callCount("saveImage2Mavlorin"), 2u);
  // The apply box was not touched here, and the last argument of the save is 1.
  EXPECT_EQ(scan.callsOf("saveImage2Mavlorin")[0].args.last(), 1);
  EXPECT_EQ(callCount("addScannedPaperCount"), 1u);
  EXPECT_EQ(scan.m_nLastestScanCount.load(), 2);
  EXPECT_EQ(callCount("sendMavlorinNotifyAndSaveCopy"), 0u);
  EXPECT_EQ(finishes(), (std::vector<Finish>{{false, false, true}}));

  // Deleting, or no held-back sheet, saves nothing at the finish.
  for (bool deleteRow : {true, false}) {
    scan.clear();
    addMultiFedSheet();
    scan.setDFCKCounts(deleteRow ? 1 : 0, 0, 0);
    ASSERT_EQ(hub.openErrorWindow(42, 0, false), 0);
    if (deleteRow) chooseRow(1);
    press(text("MultiFeedFinishScan"));
    EXPECT_EQ(callCount("saveImage2Mavlorin"), 0u) << deleteRow;
    EXPECT_EQ(finishes().size(), 1u);
  }
}
