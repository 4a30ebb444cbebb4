// The popover: placement under the status item and on its screen, the modes
// and opacity, the menu's enable rules and posts, the scan-mode change,
// closing, clicks elsewhere, the ordinary window it becomes without a system
// tray, and the progress view's text and animation as the principal object
// drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVBundleControllerImpl.h"
#include "KRMVPopoverWndController.h"
#include "KRMVSettingsInfo.h"
#include "KRMVTrayItem.h"
#include "KRMVWindowTestSupport.h"
#include "KRNotificationCenter.h"

using kr::geometry::MacRect;
using kr::geometry::ScreenGeometry;
using krmv::test::spinUntil;

namespace {

// Records the notifications of one name while alive.
class NoteRecorder {
 public:
  // Filters by name and accepts any sender; the tests compare the sender themselves.
  explicit NoteRecorder(const char* name) {
    token_ = KRNotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), nullptr,
                                                                [this](const KRNotification& n) { notes.push_back(n); });
  }
  // Ends the delivery before the vector is destroyed.
  ~NoteRecorder() { KRNotificationCenter::defaultCenter().removeObserver(token_); }
  std::vector<KRNotification> notes;

 private:
  KRObserverToken token_;
};

// sendEvent() returns after the press has been handled, so the caller can check the result on the
// next line. The event also passes the filters installed on the application, as a real click does.
// No release follows: the press alone has to have the effect.
void press(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Counts the calls, so a test can tell a single notice from a repeated one.
struct CountingDelegate : KRMVPopoverWndDelegate {
  int closing = 0;
  void changeStatusIconBeforeWndClosed() override { ++closing; }
};

// The popover is declared last and therefore destroyed first, before the settings, the delegate
// and the screen geometry it works with.
class PopoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    krmv::test::useStagedBundles();
    settings_ = KRMVSettingsInfo::create();
    ASSERT_NE(settings_, nullptr);
    // A known starting mode: the tests expect Receipt to be selected until something changes it.
    settings_->setScanMode(kKRMVScanModeReceipt);
    popover_.setSettingsInfo(settings_.get());
    popover_.setDelegate(&delegate_);
  }
  void TearDown() override { krmv::setPluginBundlePath(QString()); }

  // The available part starts 25 px down, as with a panel at the top, and is 875 px high, so it
  // still ends at the screen's bottom.
  kr::geometry::ScopedScreenGeometry screen_{{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)}};
  std::unique_ptr<KRMVSettingsInfo> settings_;
  CountingDelegate delegate_;
  KRMVPopoverWndController popover_;
};

TEST(PopoverFrameTest, TopEdgeMeetsTheStatusItemCentredOnIt) {
  struct Case {
    MacRect status;
    QSize view;
    MacRect expected;
  };
  // In these coordinates y grows upwards, so the popover's y is the item's y less the view's
  // height. The second row gives x = 1000 + 11 - 150 = 861 and y = 878 - 200 = 678. The third
  // keeps its half pixels: 10.5 + 10.5 - 50.5 = -29.5. Negative results are expected, because
  // fitting to the screen is left to placedFrame().
  const Case cases[] = {
      // No status item window: top edge at y = 0, centred on x = 0.
      {{0, 0, 0, 0}, {300, 200}, {-150, -200, 300, 200}},
      {{1000, 878, 22, 22}, {300, 200}, {861, 678, 300, 200}},
      {{10.5, 500, 21, 22}, {101, 50}, {-29.5, 450, 101, 50}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRMVPopoverWndController::popoverFrame(c.status, c.view), c.expected)
        << c.status.x << "," << c.status.y;
  }
}

TEST(PopoverPlacementTest, ThePopoverLiesInsideTheAvailablePartOfItsAnchorsScreen) {
  const QRect screen(0, 0, 1440, 900);
  const QSize view(360, 278);
  struct Case {
    const char* name;
    std::vector<ScreenGeometry> screens;
    QRect anchor;  // the status item in Qt coordinates
    QRect expected;
  };
  // Below the item is tried first, then above it, then a shift into the available part. With the
  // bottom panel, 862 + 22 + 278 passes 868, so the top edge is 862 - 278 = 584. In the right
  // corner the centred x of 1241 would end at 1601 and becomes 1440 - 360 = 1080. On the short
  // screen 202 + 278 passes 400 and 180 - 278 is negative, so the popover ends at the bottom edge,
  // starting at 400 - 278 = 122.
  const Case cases[] = {
      // Fits: the top edge at the item's bottom, centred on it, as it always was.
      {"top tray", {{screen, screen}}, {1000, 0, 22, 22}, {831, 22, 360, 278}},
      {"top tray inside a 25 px panel", {{screen, {0, 25, 1440, 875}}}, {1000, 1, 22, 22}, {831, 25, 360, 278}},
      // A bottom panel: above the item instead of below the screen's edge.
      {"16 px above the bottom", {{screen, {0, 0, 1440, 868}}}, {1000, 862, 22, 22}, {831, 584, 360, 278}},
      {"bottom right corner", {{screen, {0, 0, 1440, 868}}}, {1410, 862, 22, 22}, {1080, 584, 360, 278}},
      {"top left corner", {{screen, screen}}, {0, 0, 22, 22}, {0, 22, 360, 278}},
      // No status item window: at the primary screen's bottom left corner.
      {"no anchor", {{screen, screen}}, {0, 900, 0, 0}, {0, 622, 360, 278}},
      {"second screen's bottom",
       {{screen, screen}, {{1440, 0, 1280, 1024}, {1440, 0, 1280, 1024}}},
       {2000, 990, 22, 22},
       {1831, 712, 360, 278}},
      // Neither below nor above fits: moved inside, bottom edges met.
      {"short screen", {{{0, 0, 1440, 400}, {0, 0, 1440, 400}}}, {1000, 180, 22, 22}, {831, 122, 360, 278}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be in force before the conversion below, which uses the height of the primary screen.
    kr::geometry::ScopedScreenGeometry screens(c.screens);
    // Turns the y axis round: an item at y = 862, 22 px high, on a 900 px screen gets y = 900 -
    // 862 - 22 = 16, hence the name of that row.
    const MacRect anchor = kr::geometry::toMac(c.anchor, kr::geometry::primaryHeight());
    const QRect placed = KRMVPopoverWndController::placedFrame(anchor, view);
    EXPECT_EQ(placed, c.expected);
    // An empty rectangle covers no point, so the search for the screen gets one of 1 x 1 at the
    // same corner.
    const QRect available = kr::geometry::screenFor(c.anchor.isEmpty() ? QRect(c.anchor.topLeft(), QSize(1, 1)) : c.anchor).available;
    EXPECT_TRUE(available.contains(placed)) << available.x() << "," << available.y();
  }
}

TEST_F(PopoverTest, EachModeShowsItsViewUnderTheStatusItemWithTheScanModeSelected) {
  // The item's bottom is Qt's y = 22, inside the 25 px top panel: the popover
  // starts below the panel, at the available part's top.
  popover_.setStatusBtnFrame(MacRect{1000, 878, 22, 22});
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    popover_.setProcessMode(mode);
    // The casts give both branches of the conditional one type; the progress view derives from the
    // normal one, so the same checks fit both.
    KRMVNormalPopoverViewController* shown =
        mode == 0 ? popover_.normalPopoverView() : static_cast<KRMVNormalPopoverViewController*>(popover_.processPopoverView());
    KRMVNormalPopoverViewController* hidden =
        mode == 1 ? popover_.normalPopoverView() : static_cast<KRMVNormalPopoverViewController*>(popover_.processPopoverView());
    EXPECT_FALSE(shown->isHidden());
    EXPECT_TRUE(hidden->isHidden());
    const QSize s = shown->size();
    // 1011 is the item's centre, 1000 + 22 / 2. The window is not shown yet in the first pass, so
    // choosing the mode has to set the frame by itself.
    EXPECT_EQ(popover_.window()->geometry(), QRect(1011 - s.width() / 2, 25, s.width(), s.height()));
    // There is a single setting view, and it has to move into whichever view is shown.
    EXPECT_EQ(popover_.settingView()->parentWidget(), shown->settingView());
    // Stops the test before the loop would index past a shorter list.
    ASSERT_EQ(shown->arrScanModeCtrl().size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shown->arrScanModeCtrl()[i]->bSelected(), i == kKRMVScanModeReceipt) << i;
    popover_.showWindow();
    krmv::test::saveArtifact(popover_.window()->grab(), QStringLiteral("popover-mode-%1").arg(mode));
  }
}

TEST_F(PopoverTest, ModeTwoOnlySetsTheOpacity) {
  popover_.setStatusBtnFrame(MacRect{400, 870, 22, 22});
  popover_.setProcessMode(0);
  const QRect frame = popover_.window()->geometry();
  // Lowered by hand, so the 1.0 checked below can come only from mode 2.
  popover_.window()->setWindowOpacity(0.4);
  popover_.setProcessMode(2);
  EXPECT_DOUBLE_EQ(popover_.window()->windowOpacity(), 1.0);
  EXPECT_EQ(popover_.window()->geometry(), frame);
  // Mode 2 is not stored: the mode chosen before stays in force, together with its view.
  EXPECT_EQ(popover_.processMode(), 0);
  EXPECT_FALSE(popover_.normalPopoverView()->isHidden());
  EXPECT_TRUE(popover_.processPopoverView()->isHidden());
}

TEST_F(PopoverTest, QuitIsDisabledWhileScanningAndTheMenuPostsItsNotifications) {
  popover_.setBScanning(true);
  // The enabled state is worked out when the menu is about to open, so the signal is sent by hand
  // in place of opening the menu.
  emit popover_.settingMenu()->aboutToShow();
  EXPECT_FALSE(popover_.quitItem()->isEnabled());
  EXPECT_TRUE(popover_.openSettingsItem()->isEnabled());
  popover_.setBScanning(false);
  emit popover_.settingMenu()->aboutToShow();
  EXPECT_TRUE(popover_.quitItem()->isEnabled());

  NoteRecorder exits(kKRMVNoteExitKorrivan);
  NoteRecorder opens(kKRMVNoteOpenSettingWindow);
  // A disabled action ignores trigger(), so this depends on the scan having been ended above.
  popover_.quitItem()->trigger();
  popover_.openSettingsItem()->trigger();
  ASSERT_EQ(exits.notes.size(), 1u);
  // Compared as literal text, so a change to the constant's value is noticed here even though the
  // recorder uses the constant.
  EXPECT_EQ(exits.notes[0].name, QStringLiteral("Exit Korrivan Mavlorin Edition"));
  EXPECT_EQ(exits.notes[0].object, &popover_);
  ASSERT_EQ(opens.notes.size(), 1u);
  EXPECT_EQ(opens.notes[0].object, &popover_);
}

TEST_F(PopoverTest, AModeClickChangesTheScanModeUnlessAScanRuns) {
  // Reads the stored preference anew at each call, so the tests see what was saved and not just
  // what the settings object holds.
  const auto storedScanMode = [] { return KRMVSettingsInfo::preferencesDomain().value(QStringLiteral("ScanMode")); };
  popover_.setProcessMode(0);
  KRMVScanModeView* photo = popover_.normalPopoverView()->modeView(kKRMVScanModePhoto);
  ASSERT_NE(photo, nullptr);
  NoteRecorder changes(kKRMVNoteChangeTheScanmode);
  const auto before = storedScanMode();
  // If Photo were already stored, finding it after the click would prove nothing.
  ASSERT_NE(before, QVariant(kKRMVScanModePhoto));

  popover_.setBScanning(true);
  // During a scan the click must leave all four things alone: the setting, the notifications, the
  // stored value and the selection.
  press(photo);
  EXPECT_EQ(settings_->scanMode(), kKRMVScanModeReceipt);
  EXPECT_TRUE(changes.notes.empty());
  EXPECT_EQ(storedScanMode(), before);
  EXPECT_FALSE(photo->bSelected());

  popover_.setBScanning(false);
  // The same click now changes all four, with exactly one notification, and takes the selection
  // away from Receipt.
  press(photo);
  EXPECT_EQ(settings_->scanMode(), kKRMVScanModePhoto);
  ASSERT_EQ(changes.notes.size(), 1u);
  EXPECT_EQ(changes.notes[0].object, &popover_);
  EXPECT_EQ(changes.notes[0].userInfo->value("Selected scanmode").toInt(), kKRMVScanModePhoto);
  EXPECT_EQ(storedScanMode(), QVariant(kKRMVScanModePhoto));
  EXPECT_TRUE(photo->bSelected());
  EXPECT_FALSE(popover_.normalPopoverView()->modeView(kKRMVScanModeReceipt)->bSelected());
}

TEST_F(PopoverTest, AScanModeChangeFromElsewhereSelectsItInBothViews) {
  // Goes through both modes first, so that each view has been shown before the change arrives.
  popover_.setProcessMode(0);
  popover_.setProcessMode(1);
  // Only its address is used, as a sender that is not the popover.
  int other = 0;
  KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kKRMVNoteChangeTheScanmode), &other,
                                                             QVariantMap{{"Selected scanmode", 2}});
  // The view that is hidden has to follow as well, or it would show the old selection when the
  // mode changes.
  for (KRMVNormalPopoverViewController* v :
       {popover_.normalPopoverView(), static_cast<KRMVNormalPopoverViewController*>(popover_.processPopoverView())}) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v->arrScanModeCtrl()[i]->bSelected(), i == 2) << i;
  }
}

TEST_F(PopoverTest, ClosingFadesOutOnceAndAFadedPopoverDoesNotCallTheDelegateAgain) {
  popover_.setProcessMode(0);
  popover_.showWindow();
  popover_.closeWindow();
  // The flag drops and the delegate is told as soon as closing starts, while the window itself
  // stays visible until the fade has ended.
  EXPECT_FALSE(popover_.bPopoverShow());
  EXPECT_EQ(delegate_.closing, 1);
  // The fade needs the event loop, so the test keeps it running until the window is hidden.
  ASSERT_TRUE(spinUntil([&] { return popover_.window()->isHidden(); }));
  EXPECT_DOUBLE_EQ(popover_.window()->windowOpacity(), 0.0);
  // The popover counts as closed already, so a second call must not reach the delegate.
  popover_.closeWindow();
  EXPECT_EQ(delegate_.closing, 1);

  // Opening again brings the opacity back.
  popover_.setProcessMode(0);
  popover_.showWindow();
  // The fade left the window at opacity 0; if that were kept, the window would be open but could
  // not be seen.
  EXPECT_DOUBLE_EQ(popover_.window()->windowOpacity(), 1.0);
  EXPECT_FALSE(popover_.window()->isHidden());
}

TEST_F(PopoverTest, AClickInTheSettingsWindowClosesThePopoverAClickInsideDoesNot) {
  QWidget settingsWindow;
  settingsWindow.resize(600, 400);
  settingsWindow.show();
  QWidget other;
  other.resize(200, 100);
  other.show();
  // The popover does not know the settings window itself and asks this function whether a clicked
  // widget belongs to it.
  popover_.setSettingsWindowTest([&](const QWidget* w) { return w == &settingsWindow; });
  popover_.setProcessMode(0);
  popover_.showWindow();

  // The two clicks that must not close it come first, since they need an open popover.
  press(popover_.normalPopoverView()->modeView(0));
  EXPECT_TRUE(popover_.bPopoverShow());
  press(&other);  // an ordinary window while no modal one is up
  EXPECT_TRUE(popover_.bPopoverShow());
  press(&settingsWindow);
  EXPECT_FALSE(popover_.bPopoverShow());
  EXPECT_EQ(delegate_.closing, 1);
}

TEST_F(PopoverTest, WithoutATrayItIsAnOrdinaryWindowThatOnlyItsCloseButtonCloses) {
  QMenu managerMenu;
  QMenu* scan = managerMenu.addMenu(QStringLiteral("Scan"));
  scan->addAction(QStringLiteral("Duplex Scan"));
  managerMenu.addMenu(QStringLiteral("Help"));
  popover_.setManagerMenu(QStringLiteral("Korrivan Manager Mavlorin Edition"), &managerMenu);
  popover_.setPresentation(KRMVPopoverWndController::Presentation::Window);
  popover_.setStatusBtnFrame(MacRect{1000, 878, 22, 22});  // not used by the window
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    popover_.setProcessMode(mode);
    popover_.showWindow();
    KRMVPopoverWnd* w = popover_.window();
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Korrivan Manager Mavlorin Edition"));
    // The manager's menus in its menu bar, the chosen view below it.
    ASSERT_EQ(w->menuBar()->actions().size(), 2);
    // The menu bar shows the manager's own menu object and not a copy, so its actions stay
    // connected.
    EXPECT_EQ(w->menuBar()->actions()[0]->menu(), scan);
    EXPECT_FALSE(w->menuBar()->isHidden());
    QWidget* shown = mode == 0 ? static_cast<QWidget*>(popover_.normalPopoverView()) : popover_.processPopoverView();
    // The view starts below the menu bar, and the window's height grows by the same amount so that
    // the view is not cut off.
    EXPECT_EQ(shown->pos(), QPoint(0, w->contentTop()));
    EXPECT_GT(w->contentTop(), 0);
    EXPECT_EQ(w->size(), QSize(shown->width(), shown->height() + w->contentTop()));
    // Centred on the available part of the primary screen (0, 25, 1440, 875).
    EXPECT_LE(std::abs(w->geometry().center().x() - 720), 2);
    EXPECT_LE(std::abs(w->geometry().center().y() - 462), 2);
    krmv::test::saveArtifact(w->grab(), QStringLiteral("popover-window-mode-%1").arg(mode));
    popover_.closeWindow();
    // The next mode starts only when the fade is over, so it opens from a hidden window.
    ASSERT_TRUE(spinUntil([&] { return w->isHidden(); }));
  }

  // Clicks elsewhere, the application losing the focus and the host's
  // dismissal leave it open; its close button hides it.
  QWidget other;
  other.resize(200, 100);
  other.show();
  // Passes the other widget off as the settings window, the one click elsewhere that closes the
  // popover under a status item.
  popover_.setSettingsWindowTest([&](const QWidget* w) { return w == &other; });
  popover_.setProcessMode(0);
  popover_.showWindow();
  press(&other);
  QEvent inactive(QEvent::ApplicationStateChange);
  QApplication::sendEvent(qApp, &inactive);
  // Also without effect in this presentation: the window stays open after all three attempts.
  popover_.dismissPopover();
  EXPECT_TRUE(popover_.bPopoverShow());
  // The closings in the loop above were counted too, so the checks below compare with this number
  // and not with 0.
  const int closingBefore = delegate_.closing;
  // Closing the window directly has to update the flag and tell the delegate just as closeWindow()
  // does.
  EXPECT_TRUE(popover_.window()->close());  // the close button (or the application's quit)
  EXPECT_TRUE(popover_.window()->isHidden());
  EXPECT_FALSE(popover_.bPopoverShow());
  EXPECT_EQ(delegate_.closing, closingBefore + 1);
  popover_.closeWindow();  // already closed: the delegate is not told again
  EXPECT_EQ(delegate_.closing, closingBefore + 1);

  // Back under a status item: a borderless popover again, without a menu bar.
  popover_.setPresentation(KRMVPopoverWndController::Presentation::UnderStatusItem);
  popover_.setProcessMode(0);
  // Changing the presentation has to work in both directions on the same controller; the view
  // moves back to the top because there is no menu bar above it any more.
  EXPECT_TRUE(popover_.window()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(popover_.window()->menuBar()->isHidden());
  EXPECT_EQ(popover_.normalPopoverView()->pos(), QPoint(0, 0));
  popover_.dismissPopover();
}

TEST_F(PopoverTest, TheProgressAnimationStopsAtANullText) {
  KRMVProcessPopoverViewController* progress = popover_.processPopoverView();
  popover_.updateProcessInfo(QStringLiteral("3 pages scanned"));
  EXPECT_EQ(progress->txtProcessInfo()->text(), QStringLiteral("3 pages scanned"));
  ASSERT_TRUE(progress->animationRunning());
  // The pictures follow in turn.
  for (int frame : {1, 2, 3}) ASSERT_TRUE(spinUntil([&] { return progress->shownFrame() == frame; })) << frame;

  const auto start = std::chrono::steady_clock::now();
  // A null text is the signal to stop; it does not clear the field, which keeps the last text.
  popover_.updateProcessInfo(QString());
  ASSERT_TRUE(spinUntil([&] { return !progress->animationRunning(); }, std::chrono::seconds(2)));
  // The two seconds above only limit the waiting. This is the real demand: the animation has to
  // stop within 50 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(progress->txtProcessInfo()->text(), QStringLiteral("3 pages scanned"));

  // A new text starts it again.
  popover_.updateProcessInfo(QStringLiteral("4 pages scanned"));
  EXPECT_TRUE(progress->animationRunning());
}

// The principal object drives the popover here, so the test covers how it picks the presentation
// and the mode without a tray.
TEST(PrincipalPopoverTest, WithoutATrayShowPopoverOpensTheWindowWhichTheSettingsAndACancelledScanLeaveOpen) {
  krmv::test::useStagedBundles();
  // No panel is taken off the screen, so the window's vertical centre is expected at 900 / 2 =
  // 450.
  kr::geometry::ScopedScreenGeometry screen({QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)});
  KRMVBundleControllerImpl controller;
  ASSERT_TRUE(controller.loadNib());
  KRMVPopoverWndController* popover = controller.popoverWndCtrl();
  ASSERT_NE(popover, nullptr);
  // Has to come before showPopover(), which then chooses the ordinary window over a popover under
  // the status item.
  controller.setSystemTrayAvailable(false);  // offscreen there is none anyway
  EXPECT_EQ(controller.statusBarItem()->trayIcon(), nullptr);

  controller.showPopover();
  EXPECT_EQ(popover->presentation(), KRMVPopoverWndController::Presentation::Window);
  EXPECT_TRUE(popover->bPopoverShow());
  EXPECT_FALSE(popover->window()->isHidden());
  EXPECT_EQ(popover->processMode(), 0);
  const QRect frame = popover->window()->geometry();
  EXPECT_LE(std::abs(frame.center().x() - 720), 2);
  EXPECT_LE(std::abs(frame.center().y() - 450), 2);
  // Shown again (a second start): still open, in the same place.
  controller.showPopover();
  EXPECT_TRUE(popover->bPopoverShow());
  // A second call must not place the window anew, or it would jump on the screen.
  EXPECT_EQ(popover->window()->geometry(), frame);

  controller.openSettingWindow();
  EXPECT_TRUE(popover->bPopoverShow());
  controller.ScanStart();
  // The change to the progress view is waited for, as it need not have happened when ScanStart()
  // returns.
  ASSERT_TRUE(spinUntil([&] { return popover->processMode() == 1; }));
  EXPECT_TRUE(popover->bPopoverShow());
  controller.ScanEnd(true);
  EXPECT_TRUE(popover->bPopoverShow());
  // After a cancelled scan the mode is back at 0 as soon as ScanEnd() returns, and the window
  // stays open.
  EXPECT_EQ(popover->processMode(), 0);
  // The settings window was opened above, so it is closed before the controller goes out of scope.
  if (controller.settingWndController() != nullptr) controller.settingWndController()->closeSettingsWnd();
  krmv::setPluginBundlePath(QString());
}

TEST(PrincipalPopoverTest, TheProgressFieldShowsThePrincipalObjectsTextAndTheJobEndStopsIt) {
  krmv::test::useStagedBundles();
  KRMVBundleControllerImpl controller;
  ASSERT_TRUE(controller.loadNib());
  KRMVPopoverWndController* popover = controller.popoverWndCtrl();
  ASSERT_NE(popover, nullptr);
  KRMVProcessPopoverViewController* progress = popover->processPopoverView();

  controller.ScanStart();
  // Waits on the principal object's own state; by then the popover has to have followed, as the
  // next lines check without waiting.
  ASSERT_TRUE(spinUntil([&] { return controller.popoverState().mode == 1; }));
  EXPECT_EQ(popover->processMode(), 1);
  EXPECT_TRUE(popover->bScanning());
  // Compared with the principal object's text and not with fixed words, so the test does not
  // depend on the localized wording. The check for an empty text below keeps two empty strings
  // from passing as equal.
  EXPECT_EQ(progress->txtProcessInfo()->text(), controller.popoverState().progressText);
  EXPECT_FALSE(controller.popoverState().progressText.isEmpty());

  // The page number has to appear in the text, and the text has to reach the field before
  // refreshInfo() returns.
  controller.refreshInfo(QVariantMap{{"Scanning page num", 3}}, 0);
  EXPECT_EQ(progress->txtProcessInfo()->text(), controller.popoverState().progressText);
  EXPECT_TRUE(controller.popoverState().progressText.contains(QLatin1String("3")));
  EXPECT_TRUE(progress->animationRunning());
  // Opens the popover as a click on the status item does, so that the picture shows it in use.
  controller.showPopoverAction(controller.statusBarView());
  krmv::test::saveArtifact(popover->window()->grab(), QStringLiteral("popover-progress"));

  controller.ScanEnd(false);
  // The end of the job has to stop the animation as well as switch the view; otherwise it would go
  // on running in a hidden view.
  ASSERT_TRUE(spinUntil([&] { return !progress->animationRunning(); }, std::chrono::seconds(2)));
  EXPECT_EQ(popover->processMode(), 0);
  EXPECT_FALSE(popover->bScanning());
  // There is no fixture here, so the test itself resets the bundle path for those that follow.
  krmv::setPluginBundlePath(QString());
}

}  // namespace
