// The settings window: its placement rules in the Mac's numbers, and the
// window on a set 1440 x 900 screen (default placement, clamping of a stored
// frame, the frame kept at closing, the cover, the Wi-Fi lock, an installation
// without Wi-Fi, pane switching and what each pane's choice posts).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "KRMVAboutController.h"
#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVCommonSettingsController.h"
#include "KRMVDocumentSettingsController.h"
#include "KRMVOtherSettingsController.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingWindowFrame.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KRMVWiFiSettingController.h"
#include "KRNotificationCenter.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KRMVWindowTestSupport.h"
#include "KrScreenGeometry.h"

// Readable failures for the frames compared here.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
using kr::geometry::MacRect;
using namespace krmv::settingwnd;

namespace {

// Records the notifications of some names.
struct Recorder {
  struct Seen {
    QString name;
    const void* object;
    std::optional<QVariantMap> userInfo;
  };
  explicit Recorder(std::initializer_list<const char*> names) {
    for (const char* n : names)
      tokens.push_back(KRNotificationCenter::defaultCenter().addObserver(
          QString::fromLatin1(n), nullptr,
          [this](const KRNotification& note) { seen.push_back({note.name, note.object, note.userInfo}); }));
  }
  ~Recorder() {
    for (KRObserverToken t : tokens) KRNotificationCenter::defaultCenter().removeObserver(t);
  }
  QStringList names() const {
    QStringList out;
    for (const Seen& s : seen) out << s.name;
    return out;
  }
  std::vector<KRObserverToken> tokens;
  std::vector<Seen> seen;
};

// A 1440 x 900 screen whose top 24 and bottom 40 pixels are panels. In Mac
// numbers the visible frame is {0, 40, 1440, 836}.
const kr::geometry::ScreenGeometry kScreen{QRect(0, 0, 1440, 900), QRect(0, 24, 1440, 836)};
constexpr MacRect kVisible{0, 40, 1440, 836};

// The window's height for a pane of `paneHeight`.
int windowHeightFor(int paneHeight) { return KRMVSettingWindow::kToolbarHeight + paneHeight; }

class SettingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { setUpWith({}); }
  void setUpWith(const QVariantMap& managerInfo) {
    krmv::test::useStagedBundles(managerInfo);
    model_ = KRMVSettingsInfo::create();
    ASSERT_NE(model_, nullptr);
    ctl_ = std::make_unique<KRMVSettingWndCtroller>();
    ctl_->setSettingsInfo(model_.get());
  }
  void TearDown() override { ctl_.reset(); }

  KRMVSettingWindow* show() {
    ctl_->showSettingsWnd();
    return ctl_->window();
  }
  void waitForAnimation() {
    if (!ctl_->isAnimating()) return;
    QSignalSpy finished(ctl_.get(), &KRMVSettingWndCtroller::animationFinished);
    ASSERT_TRUE(finished.wait(5000));
  }
  // A click on the toolbar item of `tag` where the user would click it: at
  // its centre, delivered through the window (so whatever lies on top gets it).
  void clickItem(int tag) {
    KRMVSettingWindow* w = ctl_->window();
    KRMVToolbarItem* item = w->toolbarItemWithTag(tag);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, item->mapTo(w, item->rect().center()));
    waitForAnimation();
  }

  kr::geometry::ScopedScreenGeometry screen_{kScreen};
  std::unique_ptr<KRMVSettingsInfo> model_;
  std::unique_ptr<KRMVSettingWndCtroller> ctl_;
};

}  // namespace

TEST(SettingWindowFrameTest, DefaultPlacementCentresWithTheTopAThirdDown) {
  EXPECT_EQ(defaultFrame(MacRect{0, 0, 1440, 900}, 600, 400), (MacRect{420, 200, 600, 400}));
  // Fractions are kept: the flip into Qt rounds once.
  EXPECT_EQ(defaultFrame(MacRect{0, 0, 1366, 768}, 601, 400), (MacRect{382.5, 112, 601, 400}));
}

TEST(SettingWindowFrameTest, ClampingMovesTheFrameIntoTheVisibleFrameTopEdgeWinning) {
  struct Case {
    const char* what;
    MacRect in;
    MacRect out;
  };
  const Case cases[] = {
      {"inside stays", {100, 100, 600, 400}, {100, 100, 600, 400}},
      {"off the left and below", {-100, 10, 600, 400}, {0, 40, 600, 400}},
      {"off the right and above", {1000, 700, 600, 400}, {840, 476, 600, 400}},
      {"taller than the visible frame: top at the visible top", {100, 0, 600, 1000}, {100, -124, 600, 1000}},
      {"wider, left edge outside: left edge in", {-50, 100, 2000, 400}, {0, 100, 2000, 400}},
      {"wider, left edge inside: right edge in", {50, 100, 2000, 400}, {-560, 100, 2000, 400}},
  };
  for (const Case& c : cases) EXPECT_EQ(clampToVisibleFrame(c.in, kVisible), c.out) << c.what;
}

TEST(SettingWindowFrameTest, RectanglesAsTextRoundTripAndBadTextGivesZero) {
  const MacRect r{420.5, -10, 600, 400};
  EXPECT_EQ(stringFromRect(r), QStringLiteral("{{420.5, -10}, {600, 400}}"));
  EXPECT_EQ(rectFromString(stringFromRect(r)), r);
  EXPECT_EQ(rectFromString(QStringLiteral("{{1, 2}, {3}}")), (MacRect{1, 2, 3, 0}));
  EXPECT_EQ(rectFromString(QStringLiteral("no numbers")), MacRect{});
  EXPECT_EQ(rectFromString(QString()), MacRect{});
  EXPECT_EQ(withHeightKeepingTop(MacRect{10, 200, 600, 400}, 251), (MacRect{10, 349, 600, 251}));
}

TEST_F(SettingWindowTest, FirstShowingWithoutStoredFrameOpensWhereTheDefaultPlacementSays) {
  KRMVSettingWindow* w = show();
  ASSERT_NE(w, nullptr);
  // Mac {420, 200, 600, 400} on a 900-high screen: top edge at 300, a third down.
  EXPECT_EQ(w->geometry(), QRect(420, 300, 600, 400));
  EXPECT_TRUE(w->isVisible());
  EXPECT_DOUBLE_EQ(w->windowOpacity(), 1.0);
  EXPECT_TRUE(ctl_->bWndShow());
  EXPECT_EQ(ctl_->currentPanel(), KRMVSettingWndCtroller::kPaneGeneral);
  EXPECT_EQ(w->shownPane(), ctl_->commonSettingsCtl()->view());
  EXPECT_EQ(w->shownPane()->geometry(), QRect(0, 0, 600, KRMVCommonSettingsController::kCollapsedHeight));
  EXPECT_EQ(w->selectedItemIdentifier(), w->toolbarItems().front()->itemIdentifier());
  EXPECT_FALSE(ctl_->isCovering());
  EXPECT_EQ(ctl_->commonSettingsCtl()->settingsInfo(), model_.get());
  EXPECT_EQ(ctl_->commonSettingsCtl()->_delete(), ctl_.get());
  EXPECT_EQ(ctl_->wifiSettingCtl()->delegate(), ctl_.get());
  EXPECT_EQ(ctl_->wifiSettingCtl()->wifiDelegate(), ctl_.get());
  krmv::test::saveArtifact(w, QStringLiteral("settings-general"));
}

// A stored frame is clamped into the visible frame of the screen it is on;
// the two-screen rows add a 1920 x 1080 screen to the right of the primary one,
// and a frame on no screen comes onto the primary one.
TEST_F(SettingWindowTest, StoredFrameIsClampedIntoTheVisibleFrameOfItsScreen) {
  const kr::geometry::ScreenGeometry right{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040)};
  struct Case {
    const char* what;
    bool twoScreens;
    const char* stored;
    QRect shown;
  };
  const Case cases[] = {
      // Mac {840, 476, 600, 400}: its top at 876, the visible frame's top (Qt y 24).
      {"off the right and above", false, "{{1000, 700}, {600, 400}}", QRect(840, 24, 600, 400)},
      // Mac {0, 40, 600, 400}: bottom on the bottom panel's edge (Qt 860).
      {"off the left and below", false, "{{-100, 10}, {600, 400}}", QRect(0, 460, 600, 400)},
      // Taller than the visible frame: the top edge wins.
      {"taller than the screen", false, "{{100, 0}, {600, 1000}}", QRect(100, 24, 600, 1000)},
      // A text without a size counts as no stored frame.
      {"no rectangle", false, "garbage", QRect(420, 300, 600, 400)},
      {"off the second screen's right edge", true, "{{3200, 300}, {600, 400}}", QRect(2760, 200, 600, 400)},
      {"on no screen", true, "{{5000, 5000}, {600, 400}}", QRect(840, 24, 600, 400)},
  };
  for (const Case& c : cases) {
    std::unique_ptr<kr::geometry::ScopedScreenGeometry> screens;
    if (c.twoScreens)
      screens = std::make_unique<kr::geometry::ScopedScreenGeometry>(
          std::vector<kr::geometry::ScreenGeometry>{kScreen, right});
    model_->setWindowFrame(QString::fromLatin1(c.stored));
    ctl_ = std::make_unique<KRMVSettingWndCtroller>();
    ctl_->setSettingsInfo(model_.get());
    KRMVSettingWindow* w = show();
    EXPECT_EQ(w->geometry(), c.shown) << c.what;
    EXPECT_EQ(kr::geometry::toQt(ctl_->tempWindowFrame(), 900), c.shown) << c.what;
    ctl_.reset();
  }
}

TEST_F(SettingWindowTest, ClosingStoresTheFrameWithTheCollapsedGeneralHeight) {
  KRMVSettingWindow* w = show();
  Recorder closes({kKRMVNoteCloseMainWindow});
  clickItem(KRMVSettingWndCtroller::kPaneWiFi);
  // The window fits the Wi-Fi pane with its top edge where it was.
  EXPECT_EQ(w->geometry(), QRect(420, 300, 600, windowHeightFor(KRMVWiFiSettingController::kViewHeight)));
  krmv::test::saveArtifact(w, QStringLiteral("settings-wifi"));

  // Expanded General view: the next opening in this process uses its height,
  // the stored frame the collapsed one.
  KRMVCommonSettingView* general = ctl_->commonSettingsCtl()->view();
  general->setExpanded(true);
  EXPECT_EQ(general->height(), KRMVCommonSettingsController::kExpandedHeight);

  w->close();
  EXPECT_FALSE(ctl_->bWndShow());
  EXPECT_FALSE(w->isVisible());
  ASSERT_EQ(closes.seen.size(), 1u);
  EXPECT_EQ(closes.seen[0].object, ctl_.get());

  // Top at Qt 300 (Mac 600); 400 high: Mac y 200.
  EXPECT_EQ(model_->windowFrame(), QStringLiteral("{{420, 200}, {600, 400}}"));
  QVariantMap stored;
  ASSERT_EQ(KRMVSettingsInfo::preferencesDomain().read(&stored), kr::prefs::PrefsStatus::Ok);
  EXPECT_EQ(stored.value(QString::fromLatin1(kKRMVKeySettingWindowFrame)).toString(), model_->windowFrame());
  const int expanded = windowHeightFor(KRMVCommonSettingsController::kExpandedHeight);
  EXPECT_EQ(ctl_->tempWindowFrame(), (MacRect{420, 600.0 - expanded, 600, double(expanded)}));

  // Reopened in this process: General, expanded, at the kept frame, which
  // now reaches into the bottom panel (bottom 876 > 860) and moves up onto the visible frame.
  show();
  EXPECT_EQ(w->geometry(), QRect(420, 860 - expanded, 600, expanded));
  EXPECT_EQ(ctl_->currentPanel(), KRMVSettingWndCtroller::kPaneGeneral);
}

TEST_F(SettingWindowTest, AdvancedSettingsResizeTheWindowKeepingItsTop) {
  KRMVSettingWindow* w = show();
  KRMVCommonSettingView* general = ctl_->commonSettingsCtl()->view();
  for (bool expanded : {true, false}) {
    general->setExpanded(expanded);
    ctl_->showSettingsAdvancend(general);
    waitForAnimation();
    EXPECT_EQ(w->geometry(), QRect(420, 300, 600, windowHeightFor(int(general->desiredHeight())))) << expanded;
    EXPECT_EQ(general->geometry(), QRect(0, 0, 600, int(general->desiredHeight()))) << expanded;
  }
}

TEST_F(SettingWindowTest, CommonSettingViewKeepsItsTopUnlessItsTopMarginIsFlexible) {
  KRMVCommonSettingView view;
  view.setCollapsedHeight(100);
  view.setExpandedHeight(250);
  view.setGeometry(0, 40, 600, 100);
  view.setExpanded(true);
  EXPECT_EQ(view.geometry(), QRect(0, 40, 600, 250));
  EXPECT_DOUBLE_EQ(view.desiredHeight(), 250);
  view.setAutoresizingMask(KRMVCommonSettingView::kFlexibleTopMargin);
  view.setExpanded(false);
  // The bottom edge (y 290) stays.
  EXPECT_EQ(view.geometry(), QRect(0, 190, 600, 100));
}

TEST_F(SettingWindowTest, CoverFollowsTheLastSetEnableAlsoWhileHidden) {
  struct Case {
    const char* what;
    std::vector<bool> whileHidden;
    bool opensCovered;
  };
  const Case cases[] = {
      {"never set", {}, false},
      {"disabled while hidden", {false}, true},
      {"disabled then enabled", {false, true}, false},
      {"enabled then disabled", {true, false}, true},
  };
  for (const Case& c : cases) {
    ctl_ = std::make_unique<KRMVSettingWndCtroller>();
    ctl_->setSettingsInfo(model_.get());
    for (bool e : c.whileHidden) ctl_->setEnable(e);
    EXPECT_FALSE(ctl_->isCovering()) << c.what;
    KRMVSettingWindow* w = show();
    EXPECT_EQ(ctl_->isCovering(), c.opensCovered) << c.what;
    EXPECT_EQ(w->cover()->isVisible(), c.opensCovered) << c.what;
  }
}

TEST_F(SettingWindowTest, CoveredWindowTakesNoInputUntilEnabled) {
  ctl_->setEnable(false);
  KRMVSettingWindow* w = show();
  ASSERT_TRUE(ctl_->isCovering());
  EXPECT_EQ(w->cover()->geometry(), w->rect());
  krmv::test::saveArtifact(w, QStringLiteral("settings-covered"));

  // A click on an item and the close key reach nothing below the cover.
  KRMVToolbarItem* documents = w->toolbarItemWithTag(KRMVSettingWndCtroller::kPaneDocuments);
  EXPECT_EQ(w->childAt(documents->mapTo(w, documents->rect().center())), w->cover());
  clickItem(KRMVSettingWndCtroller::kPaneDocuments);
  EXPECT_EQ(ctl_->currentPanel(), KRMVSettingWndCtroller::kPaneGeneral);
  QTest::keyClick(w->windowHandle(), Qt::Key_W, Qt::ControlModifier);
  w->close();
  EXPECT_TRUE(ctl_->bWndShow());

  ctl_->setEnable(true);
  EXPECT_FALSE(ctl_->isCovering());
  EXPECT_FALSE(w->cover()->isVisible());
  clickItem(KRMVSettingWndCtroller::kPaneDocuments);
  EXPECT_EQ(ctl_->currentPanel(), KRMVSettingWndCtroller::kPaneDocuments);
  QTest::keyClick(w->windowHandle(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(ctl_->bWndShow());
}

TEST_F(SettingWindowTest, AWiFiOperationKeepsTheWiFiPane) {
  show();
  KRMVSettingWindow* w = ctl_->window();
  clickItem(KRMVSettingWndCtroller::kPaneWiFi);
  EXPECT_TRUE(ctl_->settingWndStatus());
  ctl_->wifiIsSetting(true);

  Recorder posts({kKRMVNoteUpdatePageRollerCount, kKRMVNoteUpdateDeviceInfo, kKRMVNoteSetResetEnable});
  for (int tag : {KRMVSettingWndCtroller::kPaneDocuments, KRMVSettingWndCtroller::kPaneInformation,
                  KRMVSettingWndCtroller::kPaneGeneral}) {
    clickItem(tag);
    EXPECT_EQ(w->selectedItemIdentifier(), QStringLiteral("Wi-Fi")) << tag;
    EXPECT_EQ(ctl_->currentPanel(), KRMVSettingWndCtroller::kPaneWiFi) << tag;
    EXPECT_EQ(w->shownPane(), ctl_->wifiSettingCtl()->view()) << tag;
  }
  EXPECT_TRUE(posts.seen.empty());

  ctl_->wifiIsSetting(false);
  clickItem(KRMVSettingWndCtroller::kPaneDocuments);
  EXPECT_EQ(ctl_->currentPanel(), KRMVSettingWndCtroller::kPaneDocuments);
  EXPECT_FALSE(ctl_->settingWndStatus());
  EXPECT_EQ(w->shownPane(), ctl_->documentSettingsCtl()->view());
}

TEST_F(SettingWindowTest, DisableWiFiInTheManagersInfoRemovesTheWiFiItem) {
  struct Case {
    const char* what;
    QVariantMap info;
    bool hasWiFi;
  };
  const Case cases[] = {
      {"absent", {}, true},
      {"true", {{"DisableWiFi", true}}, false},
      {"number 1", {{"DisableWiFi", 1}}, false},
      {"false", {{"DisableWiFi", false}}, true},
      {"a string is not a number", {{"DisableWiFi", "YES"}}, true},
  };
  for (const Case& c : cases) {
    ctl_.reset();
    setUpWith(c.info);
    KRMVSettingWindow* w = show();
    EXPECT_EQ(w->toolbarItemWithTag(KRMVSettingWndCtroller::kPaneWiFi) != nullptr, c.hasWiFi) << c.what;
    EXPECT_EQ(w->setSelectedItemIdentifier(QStringLiteral("Wi-Fi")), c.hasWiFi) << c.what;
    EXPECT_EQ(w->toolbarItems().size(), c.hasWiFi ? 7u : 6u) << c.what;
    if (!c.hasWiFi) krmv::test::saveArtifact(w, QStringLiteral("settings-without-wifi"));
  }
}

TEST_F(SettingWindowTest, ChoosingAPanePreparesItAndPostsWhatItNeeds) {
  const QVariantMap usb{{kKRMVKeyDeviceInfo, QVariantMap{{kKRMVKeyConnectedType, 1}, {"Scanner name", "S"}}},
                        {kKRMVKeyDeviceConnectInfo, true}};
  const QVariantMap wifi{{kKRMVKeyDeviceInfo, QVariantMap{{kKRMVKeyConnectedType, 2}}},
                         {kKRMVKeyDeviceConnectInfo, true}};
  const QVariantMap flags{{kKRMVKeyResetButtonEnable, true}, {kKRMVKeySetWiFiWindowButtonsEnable, false}};
  ctl_->setDicDeviceInfo(usb);
  ctl_->setDicScanningFlag(flags);
  KRMVSettingWindow* w = show();
  Recorder posts({kKRMVNoteUpdatePageRollerCount, kKRMVNoteUpdateDeviceInfo, kKRMVNoteSetResetEnable,
                  kKRMVNoteGetScannerInfo});

  // Document types: the shared controllers are switched to the type.
  struct TypeCase {
    int tag;
    QWidget* view;
    int height;
  };
  const TypeCase types[] = {
      {KRMVSettingWndCtroller::kPaneDocuments, ctl_->documentSettingsCtl()->view(),
       KRMVDocumentSettingsController::kViewHeight},
      {KRMVSettingWndCtroller::kPaneBusinessCards, ctl_->otherSettingsCtl()->view(),
       KRMVOtherSettingsController::kViewHeight},
      {KRMVSettingWndCtroller::kPaneReceipts, ctl_->documentSettingsCtl()->view(),
       KRMVDocumentSettingsController::kViewHeight},
      {KRMVSettingWndCtroller::kPanePhotographs, ctl_->otherSettingsCtl()->view(),
       KRMVOtherSettingsController::kViewHeight},
  };
  for (const TypeCase& c : types) {
    clickItem(c.tag);
    EXPECT_EQ(ctl_->currentPanel(), c.tag);
    EXPECT_EQ(w->shownPane(), c.view) << c.tag;
    EXPECT_EQ(w->geometry(), QRect(420, 300, 600, windowHeightFor(c.height))) << c.tag;
  }
  EXPECT_EQ(ctl_->documentSettingsCtl()->u8SettingsType(), 3);
  EXPECT_EQ(ctl_->otherSettingsCtl()->u8SettingsType(), 4);
  EXPECT_EQ(ctl_->documentSettingsCtl()->settingsInfo(), model_.get());
  EXPECT_EQ(ctl_->otherSettingsCtl()->settingsInfo(), model_.get());
  EXPECT_TRUE(posts.seen.empty());

  // Information: fresh counts, then the last state and flags for the pane.
  clickItem(KRMVSettingWndCtroller::kPaneInformation);
  ASSERT_EQ(posts.names(), (QStringList{kKRMVNoteUpdatePageRollerCount, kKRMVNoteUpdateDeviceInfo,
                                        kKRMVNoteSetResetEnable}));
  EXPECT_EQ(posts.seen[0].object, nullptr);
  EXPECT_FALSE(posts.seen[0].userInfo.has_value());
  EXPECT_EQ(posts.seen[1].object, ctl_.get());
  EXPECT_EQ(posts.seen[1].userInfo, usb);
  EXPECT_EQ(posts.seen[2].object, nullptr);
  EXPECT_EQ(posts.seen[2].userInfo, flags);
  krmv::test::saveArtifact(w, QStringLiteral("settings-information"));

  // The current pane's item again: nothing.
  posts.seen.clear();
  const QRect before = w->geometry();
  clickItem(KRMVSettingWndCtroller::kPaneInformation);
  EXPECT_TRUE(posts.seen.empty());
  EXPECT_EQ(w->geometry(), before);

  // Wi-Fi over USB asks the manager for the scanner's information.
  clickItem(KRMVSettingWndCtroller::kPaneWiFi);
  ASSERT_EQ(posts.names(), QStringList{kKRMVNoteGetScannerInfo});
  EXPECT_EQ(posts.seen[0].object, nullptr);
  EXPECT_FALSE(posts.seen[0].userInfo.has_value());
  EXPECT_EQ(ctl_->wifiSettingCtl()->settingsInfo(), model_.get());

  // The spinner stops when another pane is chosen.
  KRMVProgressIndicator* spinner = ctl_->wifiSettingCtl()->ProgressIndicatorView();
  spinner->show();
  spinner->startAnimation();
  clickItem(KRMVSettingWndCtroller::kPaneGeneral);
  EXPECT_FALSE(spinner->isAnimating());
  EXPECT_TRUE(spinner->isHidden());
  EXPECT_EQ(w->geometry(), QRect(420, 300, 600, 400));

  // Wi-Fi over the network: the pane gets the device state.
  posts.seen.clear();
  ctl_->setDicDeviceInfo(wifi);
  clickItem(KRMVSettingWndCtroller::kPaneWiFi);
  ASSERT_EQ(posts.names(), QStringList{kKRMVNoteUpdateDeviceInfo});
  EXPECT_EQ(posts.seen[0].object, ctl_.get());
  EXPECT_EQ(posts.seen[0].userInfo, wifi);
}

TEST_F(SettingWindowTest, AnEmptyDeviceStateReachesThePanesNotAStaleOne) {
  ctl_->setDicDeviceInfo(QVariantMap{{kKRMVKeyDeviceInfo, QVariantMap{{"Scanner name", "old"}}},
                                     {kKRMVKeyDeviceConnectInfo, true}});
  show();
  ctl_->setDicDeviceInfo(QVariantMap());
  ctl_->setDicScanningFlag(std::nullopt);
  Recorder posts({kKRMVNoteUpdateDeviceInfo, kKRMVNoteSetResetEnable});
  clickItem(KRMVSettingWndCtroller::kPaneInformation);
  ASSERT_EQ(posts.seen.size(), 2u);
  EXPECT_EQ(posts.seen[0].userInfo, QVariantMap());
  // Cleared flags: "Set Reset Enable" without user information leaves the reset button as it is.
  EXPECT_FALSE(posts.seen[1].userInfo.has_value());
}

TEST_F(SettingWindowTest, FirmwareBitsAndNetworkSearchReachTheWiFiPane) {
  ctl_->setDicDeviceInfo(QVariantMap{{kKRMVKeyDeviceInfo, QVariantMap{{kKRMVKeyShouldUpdateFirmwareVersion, 2}}}});
  ctl_->deviceIsFoundInNet(true);
  show();
  EXPECT_EQ(ctl_->wifiSettingCtl()->shouldUpdateFirmware(), 2);
  EXPECT_TRUE(ctl_->wifiSettingCtl()->scannerFoundInWifiNet());
  ctl_->deviceIsFoundInNet(false);
  EXPECT_FALSE(ctl_->wifiSettingCtl()->scannerFoundInWifiNet());
}
