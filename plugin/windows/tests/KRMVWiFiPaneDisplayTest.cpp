// The Wi-Fi pane's display: every row of its two tables (light, texts,
// buttons and the keyboard loop), screenshots of some rows, the pane's height
// in the settings window, the hold after the scanner goes away, the requests
// for the scanner's information, and the buttons that only open something.
#include "KRMVWiFiPaneFixture.h"

using namespace krmv::wifipane_test;

namespace {

// ---- Display tables -------------------------------------------------------------

struct DisplayRow {
  // The label displayRow() must return. It need not be unique: B10 has two entries, which differ
  // in the scanner's facts and so in the detail text.
  const char* row;
  bool macNetwork;      // the computer is on "Home"
  int64_t security;     // of that network
  // 0 cannot be sent as a device information. The test reports the scanner on USB first and then
  // disconnects it.
  int connected;        // 1 USB, 2 Wi-Fi, 0 gone after being on USB
  bool enabled;         // the scanner's Wi-Fi password item exists
  int32_t firmware;     // "Should update firmware version"
  QVariantMap facts;    // the scanner's Wi-Fi facts
  bool found;           // the manager found the USB scanner on the network
  KRMVWiFiLight light;
  const char* status;
  const char* detail;
  // Values for the placeholders of the detail text, in order. An empty string is still an
  // argument, as in B3.
  QVariantList detailArgs;
  KRMVWiFiButtons buttons;
};

using L = KRMVWiFiLight;

// The A rows have no network on the computer, the B rows are on "Home". Several conditions can
// hold at once, and the entries pin which one wins. B1 has a working Wi-Fi connection and a
// password item, yet the boot-state firmware decides. With unknown security, B2 over Wi-Fi still
// shows scanning as on, while B3 over USB reports the network as unsupported. B8 and B9 differ
// only in whether the manager found the scanner on the network.
const DisplayRow kDisplayRows[] = {
    {"A1", false, kWpa2, 1, false, kKRMVFirmwareBootState, {}, false, L::None, "IDS_STATUS_WIFI_SCAN_OFF",
     "IDS_STATUS_ENABLE_WIFI_UPDATE_FIRMWARE", {}, {.firmUpdate = true}},
    {"A2", false, kWpa2, 2, true, 0, {}, false, L::Available, "IDS_STATUS_WIFI_SCAN_ON",
     "IDS_STATUS_WIFI_SCAN_ON_DETAIL", {}, {.disable = true}},
    {"A3", false, kWpa2, 1, true, 0, sameSetUp(), false, L::Unavailable, "IDS_STATUS_CONNECT_SCANNER_FAILED",
     "IDS_STATUS_NO_NETWORK_CONNECT_DETAIL", {}, {.networkSettings = true, .disable = true}},
    {"A4", false, kWpa2, 0, true, 0, sameSetUp(), false, L::Unavailable, "IDS_STATUS_CONNECT_SCANNER_FAILED",
     "IDS_STATUS_WIFI_NOT_CONNECT_DETAIL", {}, {}},
    {"A5", false, kWpa2, 1, false, 0, sameSetUp(), false, L::None, "IDS_STATUS_WIFI_SCAN_OFF",
     "IDS_STATUS_ENABLE_WIFI_SCANNING_DETAIL", {}, {.networkSettings = true}},
    {"A6", false, kWpa2, 2, false, 0, {}, false, L::None, "IDS_STATUS_WIFI_SCAN_OFF", "IDS_STATUS_WIFI_OFF_DETAIL",
     {}, {}},
    {"B1", true, kWpa2, 2, true, kKRMVFirmwareBootState, {}, false, L::None, "IDS_STATUS_WIFI_SCAN_OFF",
     "IDS_STATUS_ENABLE_WIFI_UPDATE_FIRMWARE", {}, {.firmUpdate = true}},
    {"B2", true, kKrWiFiSecurityUnknown, 2, false, 0, {}, false, L::Available, "IDS_STATUS_WIFI_SCAN_ON",
     "IDS_STATUS_WIFI_SCAN_ON_DETAIL", {}, {.disable = true}},
    {"B3", true, kKrWiFiSecurityUnknown, 1, true, 0, sameSetUp(), true, L::None, "IDS_STATUS_WIFI_SCAN_OFF",
     "IDS_STATUS_GET_WIFI_UNSUPPORT", {"Home", ""}, {}},
    {"B4", true, kKrWiFiSecurityWpa2Enterprise, 1, true, kKRMVFirmwareOlder, sameSetUp(), true, L::None,
     "IDS_STATUS_WIFI_SCAN_OFF", "IDS_STATUS_ENABLE_WIFI_UPDATE_FIRMWARE", {}, {.firmUpdate = true}},
    // An older firmware alone asks for nothing on a personal network.
    {"B5", true, kWpa2, 1, false, kKRMVFirmwareOlder, sameSetUp(), false, L::None, "IDS_STATUS_WIFI_SCAN_OFF",
     "IDS_STATUS_SCANNER_WIFI_OFF_DETAIL", {"Home"}, {.enable = true}},
    {"B6", true, kWpa2, 2, false, 0, {}, false, L::None, "IDS_STATUS_WIFI_SCAN_OFF", "IDS_STATUS_WIFI_OFF_DETAIL",
     {}, {}},
    {"B7", true, kWpa2, 2, true, 0, {}, false, L::Available, "IDS_STATUS_WIFI_SCAN_ON",
     "IDS_STATUS_WIFI_SCAN_ON_DETAIL", {}, {.disable = true}},
    {"B8", true, kWpa2, 1, true, 0, sameSetUp(), true, L::Available, "IDS_STATUS_WIFI_SCAN_ON",
     "IDS_STATUS_UNPULG_USB_DETAIL", {}, {.disable = true}},
    {"B9", true, kWpa2, 1, true, 0, sameSetUp(), false, L::Unavailable, "IDS_STATUS_CONNECT_SCANNER_FAILED",
     "IDS_STATUS_USB_ON_WIFI_ADDITIONAL_AUTHENTICATION", {"Home"}, {.disable = true}},
    {"B10", true, kWpa2, 1, true, 0, otherNetwork(), true, L::Unavailable, "IDS_STATUS_CONNECT_SCANNER_FAILED",
     "IDS_STATUS_USB_ON_WIFI_OFF_DETAIL", {"Office"}, {.disable = true, .reconfigure = true}},
    {"B10", true, kWpa2, 1, true, 0, ipOnly(), true, L::Unavailable, "IDS_STATUS_CONNECT_SCANNER_FAILED",
     "IDS_STATUS_USB_ON_WIFI_OFF_DETAIL_INITAIL", {}, {.disable = true, .reconfigure = true}},
    {"B11", true, kWpa2, 0, true, 0, sameSetUp(), false, L::Unavailable, "IDS_STATUS_CONNECT_SCANNER_FAILED",
     "IDS_STATUS_WIFI_NOT_CONNECT_DETAIL", {}, {}},
};

TEST_F(WiFiPaneTest, EveryRowOfTheDisplayTablesShowsItsLightTextsAndButtons) {
  // Keeps the rows with a lost scanner from waiting out the normal hold. It is set before the
  // panes of this test are made.
  KRMVWiFiSettingController::setHoldDuration(0ms);
  for (const DisplayRow& r : kDisplayRows) {
    SCOPED_TRACE(std::string(r.row) + " " + r.detail);
    // A new pane for each entry, so that a hold, a button flag or the facts of the entry before
    // cannot decide this one's row.
    freshPaneFor(r.macNetwork, r.security, r.enabled, r.found);
    KRMVWiFiSettingController& p = pane();
    deviceInfo(r.connected == 0 ? 1 : r.connected, r.facts, true, r.firmware);
    if (r.connected == 0) {
      disconnected();
      // Even a hold of 0 ms ends from the event loop, not inside disconnected(). The B11 entry
      // passes through B9 and is held there first; A4 comes from A3, which is not held, so the
      // wait is over at once.
      ASSERT_TRUE(krmv::test::spinUntil([&] { return !p.isHolding(); }));
    }

    EXPECT_STREQ(p.displayRow(), r.row);
    EXPECT_EQ(p.statusImage(), r.light);
    EXPECT_EQ(p.status(), tr(r.status));
    EXPECT_EQ(p.detailText(), text(r.detail, r.detailArgs));
    EXPECT_EQ(p.shownButtons(), r.buttons);
    // What the view shows.
    KRMVWiFiSettingView& v = view();
    EXPECT_TRUE(krmv::test::samePixels(v.statusImageView()->pixmap(), KRMVWiFiSettingView::lightPixmap(r.light)));
    EXPECT_EQ(v.statusTextField()->text(), tr(r.status));
    EXPECT_EQ(v.detailTextView()->text(), text(r.detail, r.detailArgs));
    // isVisibleTo asks whether the button would show if the pane did, so the check does not need
    // the pane on screen.
    EXPECT_EQ(v.enableWifiScanningBtn()->isVisibleTo(&v), r.buttons.enable);
    EXPECT_EQ(v.disableWifiScanningBtn()->isVisibleTo(&v), r.buttons.disable);
    EXPECT_EQ(v.reconfigureWifiScanningBtn()->isVisibleTo(&v), r.buttons.reconfigure);
    EXPECT_EQ(v.networkSettingBtn()->isVisibleTo(&v), r.buttons.networkSettings);
    EXPECT_EQ(v.firmUpdate()->isVisibleTo(&v), r.buttons.firmUpdate);
    EXPECT_TRUE(v.helpBtn()->isVisibleTo(&v));
    // The keyboard loop starts at the tagged button and comes back to it.
    QWidget* lead = p.initialFirstResponder();
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->property("tag").toInt(), 10);
    EXPECT_TRUE(lead->isVisibleTo(&v));
    QWidget* w = lead;
    // Walks to the last widget before the loop closes, which must be Help. With Disable,
    // Reconfigure and Help that takes two steps; with Help alone it takes none, since the lead is
    // its own successor. The limit of 3 stops a loop that never returns to its lead.
    for (int i = 0; i < 3 && p.nextKeyView(w) != lead; ++i) w = p.nextKeyView(w);
    EXPECT_EQ(w, v.helpBtn());
  }
}

TEST_F(WiFiPaneTest, ScreenshotsOfSomeRows) {
  for (const char* wanted : {"A5", "B5", "B8", "B10"}) {
    for (const DisplayRow& r : kDisplayRows) {
      if (std::string(r.row) != wanted) continue;
      freshPaneFor(r.macNetwork, r.security, r.enabled, r.found);
      // The connection value goes in as it stands, which works because none of the wanted rows
      // uses 0.
      deviceInfo(r.connected, r.facts, true, r.firmware);
      ASSERT_STREQ(pane().displayRow(), wanted);
      view().show();
      parent_.resize(KRMVPaneController::kViewWidth, 400);
      parent_.show();
      const QPixmap shot = view().grab();
      EXPECT_EQ(shot.size(), QSize(KRMVPaneController::kViewWidth, KRMVWiFiSettingController::kViewHeight));
      krmv::test::saveArtifact(shot, QStringLiteral("wifi-pane-%1").arg(QLatin1String(wanted)));
      // B10 is in the table twice; the first entry, with the "Office" network, gives the picture.
      break;
    }
  }
}

TEST_F(WiFiPaneTest, UnknownSecurityKeepsEnableAsItWasAndReadsTheNetworkAfresh) {
  wifi_->personal = {};
  KRMVWiFiSettingController& p = pane();
  // No password item is stored for the scanner, so on a personal network over USB this is B5, the
  // row that offers Enable.
  deviceInfo(1, sameSetUp());
  ASSERT_STREQ(p.displayRow(), "B5");
  // The network changes while the scanner is on USB: the pane asks for the scanner's information.
  setNetwork("Cafe", kKrWiFiSecurityUnknown);
  p.pollWiFiSettings();
  // The poll itself brings no new facts. It leads to a request without user info, and the row
  // changes when the answer below arrives.
  ASSERT_TRUE(krmv::test::spinUntil([&] { return !scannerInfoAsks_.posts.empty(); }));
  EXPECT_FALSE(scannerInfoAsks_.posts.front().userInfo.has_value());
  EXPECT_EQ(p.supportNetWork(), kKrWiFiSecurityUnknown);
  deviceInfo(1, sameSetUp());
  EXPECT_STREQ(p.displayRow(), "B3");
  EXPECT_EQ(p.detailText(), text("IDS_STATUS_GET_WIFI_UNSUPPORT", {"Cafe", ""}));
  // B3 shows no Enable button, yet the flag keeps the value it got in B5: unknown security does
  // not settle whether scanning can be enabled.
  EXPECT_TRUE(p.showEnableWiFiButton());
  // The interface loses its name before the next poll; a device information without content only redraws.
  wifi_->network = {};
  // The row stays B3 because no poll has run, so the pane still counts the computer as connected.
  // The network's name is read again while drawing, though, and its absence changes the detail
  // text.
  center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdateDeviceInfo), nullptr);
  EXPECT_STREQ(p.displayRow(), "B3");
  EXPECT_EQ(p.detailText(), tr("IDS_STATUS_GET_PCWIFI_INFO_FAILED_DETAIL"));
  EXPECT_TRUE(p.showEnableWiFiButton());
  EXPECT_TRUE(p.scannerConnectedViaUSB());
  EXPECT_TRUE(p.hasWiFiConnection());
}

TEST_F(WiFiPaneTest, KeyViewLoopFollowsTheShownButtons) {
  using B = KRMVWiFiButton;
  // In these cases Help comes last, with at most two buttons before it. Enable goes ahead of
  // Disable when both are shown, network settings push out Reconfigure, and the firmware button
  // gets a place only when nothing else is shown.
  const struct {
    KRMVWiFiButtons shown;
    std::vector<B> loop;
  } cases[] = {
      {{.enable = true, .disable = true}, {B::Enable, B::Help}},
      {{.networkSettings = true, .disable = true, .reconfigure = true}, {B::Disable, B::NetworkSettings, B::Help}},
      {{.disable = true, .reconfigure = true}, {B::Disable, B::Reconfigure, B::Help}},
      {{.disable = true}, {B::Disable, B::Help}},
      {{.networkSettings = true, .firmUpdate = true}, {B::NetworkSettings, B::Help}},
      {{.firmUpdate = true}, {B::FirmUpdate, B::Help}},
      {{}, {B::Help}},
  };
  for (const auto& c : cases) EXPECT_EQ(KRMVWiFiKeyViewLoop(c.shown), c.loop);

  // On the pane: only the lead carries tag 10, and Help alone loops to itself.
  wifi_->network = {};
  // No device information has arrived and no password item is stored, so the pane starts in A6,
  // where Help is the lead.
  KRMVWiFiSettingController& p = pane();
  EXPECT_STREQ(p.displayRow(), "A6");
  EXPECT_EQ(p.initialFirstResponder(), view().helpBtn());
  EXPECT_EQ(p.nextKeyView(view().helpBtn()), view().helpBtn());
  storeScannerItem();
  setNetwork("Home", kWpa2);
  // The pane already exists, so it has to learn of the new network by a poll; the device
  // information that names "Office" then takes it to B10.
  p.pollWiFiSettings();
  deviceInfo(1, otherNetwork());
  ASSERT_STREQ(p.displayRow(), "B10");
  EXPECT_EQ(p.nextKeyView(view().disableWifiScanningBtn()), view().reconfigureWifiScanningBtn());
  EXPECT_EQ(p.nextKeyView(view().reconfigureWifiScanningBtn()), view().helpBtn());
  EXPECT_EQ(p.nextKeyView(view().helpBtn()), view().disableWifiScanningBtn());
  // Help was the lead in A6 and carried tag 10. It must have lost the tag when Disable took over.
  for (QPushButton* b : {view().enableWifiScanningBtn(), view().networkSettingBtn(), view().helpBtn(), view().firmUpdate()})
    EXPECT_EQ(b->property("tag").toInt(), 0) << b->objectName().toStdString();
  EXPECT_EQ(view().disableWifiScanningBtn()->property("tag").toInt(), 10);
}

TEST_F(WiFiPaneTest, ThePaneGrowsWithItsDetailTextAndTheWindowFollowsWithoutAnimation) {
  kr::geometry::ScopedScreenGeometry screen{{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
  KRMVSettingWndCtroller ctl;
  ctl.setSettingsInfo(model_.get());
  ctl.showSettingsWnd();
  ctl.toolbarItemClicked(ctl.window()->toolbarItemWithTag(KRMVSettingWndCtroller::kPaneWiFi));
  // Switching panes animates the window. Waiting here means the later check of isAnimating()
  // speaks of the text change alone.
  ASSERT_TRUE(krmv::test::spinUntil([&] { return !ctl.isAnimating(); }));
  KRMVWiFiSettingController* p = ctl.wifiSettingCtl();
  ASSERT_EQ(p->view()->height(), KRMVWiFiSettingController::kViewHeight);

  QString longText;
  for (int i = 0; i < 12; ++i) longText += QStringLiteral("A long explanation of why the scanner cannot be reached. ");
  p->setDetailText(longText);
  const int grown = p->view()->height();
  EXPECT_GT(grown, KRMVWiFiSettingController::kViewHeight);
  EXPECT_EQ(grown, p->requiredPaneHeight());
  EXPECT_FALSE(ctl.isAnimating());
  // The window takes the pane's new height at once, with its own chrome added on top.
  EXPECT_EQ(ctl.window()->height(), ctl.window()->chromeHeight() + grown);
  EXPECT_EQ(ctl.window()->shownPane(), p->view());
  // The whole text fits its field.
  QLabel* detail = p->settingView()->detailTextView();
  // Wrapped at the field's present width, the text must need no more height than the field has.
  EXPECT_LE(detail->heightForWidth(detail->width()), detail->height());
  krmv::test::saveArtifact(ctl.window(), QStringLiteral("wifi-pane-long-detail"));

  p->setDetailText(QStringLiteral("Short."));
  // The pane shrinks again, but kViewHeight is its floor, for a short text and for an empty one
  // alike.
  EXPECT_EQ(p->view()->height(), KRMVWiFiSettingController::kViewHeight);
  EXPECT_EQ(ctl.window()->height(), ctl.window()->chromeHeight() + KRMVWiFiSettingController::kViewHeight);
  p->setDetailText(QString());
  EXPECT_EQ(p->requiredPaneHeight(), KRMVWiFiSettingController::kViewHeight);
  ctl.closeSettingsWnd();
}

// ---- Device information -----------------------------------------------------------

TEST_F(WiFiPaneTest, UnpluggingAnEnabledScannerHoldsTheDisplayUntilItComesBack) {
  storeScannerItem();
  KRMVWiFiSettingController& p = pane();
  // With the password item stored, the network matching and the scanner found, this leads to B8
  // and not B9.
  p.setScannerFoundInWifiNet(true);
  deviceInfo(1, sameSetUp());
  ASSERT_STREQ(p.displayRow(), "B8");
  disconnected();
  EXPECT_TRUE(p.isHolding());
  // During the hold the old row stays as it was, but its scanner action is greyed: the button is
  // still visible and cannot be used.
  EXPECT_STREQ(p.displayRow(), "B8");
  EXPECT_TRUE(view().disableWifiScanningBtn()->isVisibleTo(&view()));
  EXPECT_FALSE(view().disableWifiScanningBtn()->isEnabled());
  // Back over Wi-Fi before the hold ends: it ends now.
  deviceInfo(2);
  // The device information over Wi-Fi ends the hold without its time running out, and B7 is drawn
  // straight away with Disable usable again.
  EXPECT_FALSE(p.isHolding());
  EXPECT_STREQ(p.displayRow(), "B7");
  EXPECT_TRUE(view().disableWifiScanningBtn()->isEnabled());
}

TEST_F(WiFiPaneTest, TheHoldEndsInTheNotConnectedRow) {
  KRMVWiFiSettingController::setHoldDuration(0ms);
  storeScannerItem();
  KRMVWiFiSettingController& p = pane();
  deviceInfo(1, sameSetUp());
  ASSERT_STREQ(p.displayRow(), "B9");
  disconnected();
  // The timer has not had a chance to fire yet, so the old row still shows; B11 comes once events
  // are processed.
  EXPECT_STREQ(p.displayRow(), "B9");
  ASSERT_TRUE(krmv::test::spinUntil([&] { return std::string(p.displayRow()) == "B11"; }));
  EXPECT_FALSE(p.scannerConnectedViaUSB());
}

TEST_F(WiFiPaneTest, NoHoldWhenTheDisplayAlreadyExplainsTheScannersAbsence) {
  // B10 and A3 go to their disconnected rows inside disconnected(), with no hold between. B8 and
  // B9, in the tests above, are held first.
  const struct {
    const char* name;
    bool macNetwork;
    QVariantMap facts;
    const char* before;
    const char* after;
  } cases[] = {
      {"Reconfigure shown", true, otherNetwork(), "B10", "B11"},
      {"no network on the computer", false, sameSetUp(), "A3", "A4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshPane();
    // Each case gets its own recording keychain. It must be the default before storeScannerItem()
    // runs, so that the item lands in it and nothing is left from the case before.
    keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain_);
    storeScannerItem();
    if (c.macNetwork)
      setNetwork("Home", kWpa2);
    else
      wifi_->network = {};
    KRMVWiFiSettingController& p = pane();
    deviceInfo(1, c.facts);
    ASSERT_STREQ(p.displayRow(), c.before);
    disconnected();
    EXPECT_FALSE(p.isHolding());
    EXPECT_STREQ(p.displayRow(), c.after);
  }
}

TEST_F(WiFiPaneTest, InFrontWithoutTheScannersWiFiFactsThePaneAsksForThem) {
  window_.inFront = true;
  KRMVWiFiSettingController& p = pane();
  // Copied into a string so that the comparison below looks at the text and not at the pointer.
  const std::string row = p.displayRow();
  // An empty ssid does not count as having the facts, so the pane in front asks and puts off
  // drawing.
  deviceInfo(1, {{"Wi-Fi ssid", ""}});
  EXPECT_EQ(p.displayRow(), row);  // nothing redrawn until the facts come
  ASSERT_TRUE(krmv::test::spinUntil([&] { return !scannerInfoAsks_.posts.empty(); }));
  EXPECT_FALSE(scannerInfoAsks_.posts.front().userInfo.has_value());
  // A failed reading does not ask again: the pane draws what it has.
  deviceInfo(1, {{"Get Scanner info succeed", false}});
  EXPECT_STREQ(p.displayRow(), "B5");
}

TEST_F(WiFiPaneTest, TheScanningFlagGreysTheScannerActions) {
  KRMVWiFiSettingController& p = pane();
  deviceInfo(1, sameSetUp());
  auto flags = [](std::optional<QVariantMap> info) {
    center().postNotificationName(QString::fromLatin1(kKRMVNoteSetWiFiButtonsEnable), nullptr, info);
  };
  // True means a scan is running: it greys the scanner actions although the key speaks of
  // enabling. False makes them usable again.
  flags(QVariantMap{{kKRMVKeySetWiFiWindowButtonsEnable, true}});
  EXPECT_TRUE(p.enableButton());
  EXPECT_FALSE(view().enableWifiScanningBtn()->isEnabled());
  flags(QVariantMap());  // empty: nothing changes
  flags(std::nullopt);
  EXPECT_TRUE(p.enableButton());
  flags(QVariantMap{{kKRMVKeySetWiFiWindowButtonsEnable, false}});
  EXPECT_FALSE(p.enableButton());
  EXPECT_TRUE(view().enableWifiScanningBtn()->isEnabled());
}

TEST_F(WiFiPaneTest, TheOtherButtonsOpenTheNetworkSettingsHelpAndTheUpdater) {
  std::vector<QStringList> ran;
  // Replaces the launching of programs, so the clicks below only record the command they would
  // run.
  KRMVWiFiSettingController::setCommandRunner([&](const QStringList& command) {
    ran.push_back(command);
    return true;
  });
  std::vector<QUrl> opened;
  krmv::setHelpOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  PostRecorder updates(kKRMVNoteUpdateFirmware);
  wifi_->network = {};
  pane();
  deviceInfo(1, sameSetUp());
  ASSERT_TRUE(view().networkSettingBtn()->isVisibleTo(&view()));
  view().networkSettingBtn()->click();
  // The first click used the default command, which the test checks only for not being empty. The
  // setting is read at each click, so the second one uses the new command without a new pane.
  KRMVWiFiSettingController::setNetworkSettingsCommand({"my-network-editor", "--wifi"});
  view().networkSettingBtn()->click();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_FALSE(ran[0].isEmpty());
  EXPECT_EQ(ran[1], (QStringList{"my-network-editor", "--wifi"}));
  view().helpBtn()->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].toString().endsWith(QStringLiteral("/") + tr("TabWiFiHelp"))) << opened[0].toString().toStdString();
  // click() acts on an enabled button even when it is hidden, so the updater's notification can be
  // checked without staging a firmware row.
  view().firmUpdate()->click();
  ASSERT_EQ(updates.posts.size(), 1u);
  EXPECT_FALSE(updates.posts[0].userInfo.has_value());
}

TEST_F(WiFiPaneTest, OnlyPersonalKindsCountAsSupportedNetworks) {
  const struct {
    bool present;
    int64_t security;
    bool supported;
    // Null stands for an empty name, which holds for the supported kinds and also for some
    // unsupported ones, such as unknown security.
    const char* nameKey;
  } cases[] = {
      {true, kKrWiFiSecurityNone, true, nullptr},
      {true, kKrWiFiSecurityWep, true, nullptr},
      {true, kWpa2, true, nullptr},
      {true, kKrWiFiSecurityPersonal, false, nullptr},
      {true, kKrWiFiSecurityDynamicWep, false, "IDS_WIFI_SECURITY_ENTERPRISE_WEP"},
      {true, kKrWiFiSecurityWpaEnterprise, false, "IDS_WIFI_SECURITY_ENTERPRISE_WPA"},
      {true, kKrWiFiSecurityWpaEnterpriseMixed, false, "IDS_WIFI_SECURITY_ENTERPRISE_WPA_WPA2"},
      {true, kKrWiFiSecurityWpa2Enterprise, false, "IDS_WIFI_SECURITY_ENTERPRISE_WPA2"},
      {true, kKrWiFiSecurityWpa3Enterprise, false, nullptr},
      {true, kKrWiFiSecurityUnknown, false, nullptr},
      {false, kWpa2, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.security));
    freshPane();
    if (c.present)
      setNetwork("Home", c.security);
    else
      wifi_->network = {};
    EXPECT_EQ(pane().checkIsSupportNetWork(), c.supported);
    // An unsupported kind without a name gives an empty string, which is why the detail text of B3
    // is built from "Home" and an empty second argument.
    EXPECT_EQ(pane().strEnterpriseSecurity(), c.nameKey ? tr(c.nameKey) : QString());
  }
}

}  // namespace
