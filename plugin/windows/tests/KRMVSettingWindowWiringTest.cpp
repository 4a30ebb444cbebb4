// The principal object and its settings window: the window opens on "Open the
// setting window", follows the device state, the scanning flags, the enabled
// flag and the network-search result the object keeps, and closes (keeping
// its frame) when the manager quits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>


#include "KRMVBundleControllerImpl.h"
#include "KRMVCommonFuc.h"
#include "KRMVPopoverWndController.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KRMVWiFiSettingController.h"
#include "KRNotificationCenter.h"
#include "KrBundleCore.h"
#include "KRMVWindowTestSupport.h"
#include "KrScreenGeometry.h"

namespace {

// Counts the posts of one notification name that arrive before the observer is removed. The
// handler writes to the local n by reference, so the observer has to go before the function
// returns.
int countPosts(const char* name, const std::function<void()>& action) {
  int n = 0;
  const KRObserverToken t = KRNotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(name), nullptr, [&n](const KRNotification&) { ++n; });
  action();
  KRNotificationCenter::defaultCenter().removeObserver(t);
  return n;
}

// The principal object under test is a member, so it is constructed before SetUp runs. SetUp
// stages the bundles before loadNib, then takes the window controller from the principal object,
// which goes on owning the state the tests change.
class SettingWindowWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    krmv::test::useStagedBundles();
    ASSERT_TRUE(principal_.loadNib());
    ctl_ = principal_.settingWndController();
    ASSERT_NE(ctl_, nullptr);
  }
  void open() {
    KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kKRMVNoteOpenSettingWindow),
                                                               nullptr);
  }

  // Declared ahead of principal_, so the 1440 x 900 screen is in place before the principal object
  // is constructed and is still there when it is destroyed. The expected frames below depend on
  // this size.
  kr::geometry::ScopedScreenGeometry screen_{{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
  KRMVBundleControllerImpl principal_;
  KRMVSettingWndCtroller* ctl_ = nullptr;
};

}  // namespace

TEST_F(SettingWindowWiringTest, OpeningShowsTheWindowOnceAndAsksForTheCounts) {
  EXPECT_EQ(ctl_->window(), nullptr);  // made at the first showing
  EXPECT_EQ(countPosts(kKRMVNoteUpdatePageRollerCount, [this] { open(); }), 1);
  ASSERT_NE(ctl_->window(), nullptr);
  EXPECT_TRUE(ctl_->bWndShow());
  // Centred across the screen: (1440 - 600) / 2 = 420. The y of 300 counts from the top.
  EXPECT_EQ(ctl_->window()->geometry(), QRect(420, 300, 600, 400));
  EXPECT_EQ(ctl_->settingsInfo(), principal_.settingsInfo());
  // Shown already: nothing more.
  EXPECT_EQ(countPosts(kKRMVNoteUpdatePageRollerCount, [this] { open(); }), 0);
}

TEST_F(SettingWindowWiringTest, TheWindowFollowsTheStateThePrincipalObjectKeeps) {
  const QVariantMap info{{"Scanner name", "Korrivan Mavlorin Edition"}, {"Roller set count", 12}};
  principal_.updateDeviceInfo(info, true);
  open();
  EXPECT_EQ(ctl_->dicDeviceInfo(), principal_.deviceInfoDic());
  EXPECT_FALSE(ctl_->dicScanningFlag().has_value());

  principal_.setBScanning(true);
  EXPECT_TRUE(ctl_->isScanning());
  EXPECT_EQ(ctl_->dicScanningFlag(), principal_.settingsWindowState().scanningFlags);

  principal_.resetRollerCount(true);
  // The device facts sit one level down, under their own key. The reset turns the 12 given above
  // into 0 there, and the open window sees it without being shown again.
  EXPECT_EQ(ctl_->dicDeviceInfo()->value(kKRMVKeyDeviceInfo).toMap().value(kKRMVKeyRollerSetCount), 0);

  principal_.deviceIsFoundInNet(true);
  EXPECT_TRUE(ctl_->wifiSettingCtl()->scannerFoundInWifiNet());

  principal_.setSettingsWndEnabled(false);
  EXPECT_TRUE(ctl_->isCovering());
  principal_.setSettingsWndEnabled(true);
  EXPECT_FALSE(ctl_->isCovering());

  // No device: the window gets the empty state, not the last one.
  principal_.updateDeviceInfo(std::nullopt, false);
  // This is an optional that holds an empty map, which is not equal to an unset one.
  EXPECT_EQ(ctl_->dicDeviceInfo(), QVariantMap());
}

TEST_F(SettingWindowWiringTest, QuittingClosesTheWindowAndKeepsItsFrame) {
  // Set before the window exists, so the check after open() also proves that a new window picks up
  // the flag.
  principal_.setSettingsWndEnabled(false);  // even a covered window closes at quit
  open();
  ASSERT_TRUE(ctl_->isCovering());
  principal_.closeMainWindow();
  EXPECT_FALSE(ctl_->bWndShow());
  EXPECT_FALSE(ctl_->window()->isVisible());
  QVariantMap stored;
  ASSERT_EQ(KRMVSettingsInfo::preferencesDomain().read(&stored), kr::prefs::PrefsStatus::Ok);
  // The stored frame counts y from the bottom of the screen: 900 - 300 - 400 = 200, for the window
  // whose top is at 300.
  EXPECT_EQ(stored.value(QString::fromLatin1(kKRMVKeySettingWindowFrame)).toString(),
            QStringLiteral("{{420, 200}, {600, 400}}"));
  // The disabled state still holds at the next showing.
  open();
  EXPECT_TRUE(ctl_->isCovering());
}

TEST_F(SettingWindowWiringTest, AClickInTheSettingsWindowClosesThePopover) {
  open();
  KRMVPopoverWndController* popover = principal_.popoverWndCtrl();
  ASSERT_NE(popover, nullptr);
  principal_.showPopoverAction(nullptr);
  ASSERT_TRUE(popover->bPopoverShow());
  QWidget* window = ctl_->window();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), window->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the press before it returns, so the popover's flag can be checked straight
  // away.
  QApplication::sendEvent(window, &press);
  EXPECT_FALSE(popover->bPopoverShow());
}
