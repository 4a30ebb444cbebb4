// The Information pane: the scanner's data from the device state the settings
// window re-posts (valid and malformed values, the roller count's warning
// colour, a scanner that is not connected), the reset button's state, the
// roller-counter reset with its confirmation and its posts, the version text
// from the manager bundle's version.plist (and the shipped file itself), the
// online updater, help and link fields, and pictures kept as artefacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QAbstractButton>
#include <QSignalSpy>

#include <filesystem>
#include <memory>
#include <vector>

#include "KRMVAboutController.h"
#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVLinkFields.h"
#include "KRMVMessage.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KRMVWindowTestSupport.h"
#include "KRNotificationCenter.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrScreenGeometry.h"
#include "KrTestSandbox.h"

// Readable failures for the values compared here.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// The type name is printed beside the text because two variants can read alike, such as the number
// 99999 and the string "99999". An invalid variant has no type name, so the null is caught before
// it reaches the stream. gtest finds this function by argument-dependent lookup, which is why it
// stands in the namespace of QVariant.
inline void PrintTo(const QVariant& v, std::ostream* os) {
  *os << (v.typeName() ? v.typeName() : "invalid") << '(' << v.toString().toStdString() << ')';
}
QT_END_NAMESPACE

namespace fs = std::filesystem;

namespace {

// Used both as the tag of the toolbar item to click and as the value currentPanel() is compared
// with.
constexpr int kInformation = KRMVSettingWndCtroller::kPaneInformation;

// Every notification posted while it lives, in order.
struct Recorder {
  struct Seen {
    QString name;
    // Kept for comparing addresses; it is not dereferenced.
    const void* object;
    // Optional, so that a post without user information can be told from one that carries an empty
    // map.
    std::optional<QVariantMap> userInfo;
  };
  // The observer captures this, so a Recorder has to stay where it was constructed until its
  // destructor has run.
  Recorder() {
    token = KRNotificationCenter::defaultCenter().addObserver(
        QString(), nullptr, [this](const KRNotification& n) { seen.push_back({n.name, n.object, n.userInfo}); });
  }
  // The destructor's body runs before the members are destroyed, so no notification is delivered
  // to a vector that is already gone.
  ~Recorder() { KRNotificationCenter::defaultCenter().removeObserver(token); }
  QStringList names() const {
    QStringList out;
    for (const Seen& s : seen) out << s.name;
    return out;
  }
  KRObserverToken token;
  std::vector<Seen> seen;
};

// A scanner on USB as the manager describes it.
QVariantMap usbScanner() {
  // The values every row starts from. The connected type has no field among the six that
  // sixFields() reads. The roller count is the highest whole number that is still drawn in the
  // normal colour.
  return {{kKRMVKeyScannerName, "Korrivan Mavlorin Edition"},
          {kKRMVKeyFirmwareVersion, "0A12"},
          {kKRMVKeyConnectionType, "USB 3.0"},
          {kKRMVKeyTotalPageCount, 12345},
          {kKRMVKeyRollerSetCount, 99999},
          {kKRMVKeyScannerMacAddress, "00:80:92:0a:1b:2c"},
          {kKRMVKeyConnectedType, 1}};
}

// The info is a QVariant and not a map so that rows can pass an invalid value or a plain string.
// The key is in the result even then, which differs from an empty state, where both keys are
// absent.
QVariantMap state(const QVariant& info, bool connected) {
  return {{kKRMVKeyDeviceInfo, info}, {kKRMVKeyDeviceConnectInfo, connected}};
}

// The share of the label's pixels that are clearly red.
bool drawsRed(QLabel* label) {
  // Grabbing renders the label into a picture, so the test sees what is painted and not only which
  // colour was set.
  const QImage image = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits leave room for smoothed glyph edges, where the text colour is blended with the
      // background. Grey and black text fail the test: in (200, 200, 200) green is not below 90,
      // and in (0, 0, 0) red is not above 160. The first match ends the search.
      if (c.red() > 160 && c.green() < 90 && c.blue() < 90) return true;
    }
  return false;
}

// Each test gets its own model and window controller. The alert presenter, the openers and the
// launcher are shared by the whole process, so TearDown has to clear what a test installed.
class InformationPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes first because versionPlist() takes its path from the main bundle. The copy below
    // has no overwrite option and throws if the target exists, so the staging has to start without
    // a version file.
    krmv::test::useStagedBundles();
    // The manager bundle's version file as shipped.
    fs::copy_file(KR_TEST_MANAGER_CONTENTS "/version.plist", versionPlist());
    // Stands in for the user: the alert is recorded and answered at once with its default button.
    // A test that needs another answer installs its own presenter.
    KRMVMessage::setAlertPresenter([this](const KRMVAlertRequest& r) {
      alerts_.push_back(r);
      return kKRMVAlertDefaultReturn;
    });
    model_ = KRMVSettingsInfo::create();
    // A fatal failure in SetUp skips the test's body but not TearDown, which therefore has to cope
    // with an empty ctl_.
    ASSERT_NE(model_, nullptr);
    ctl_ = std::make_unique<KRMVSettingWndCtroller>();
    // The controller gets a plain pointer, so the model has to live at least as long as the
    // controller.
    ctl_->setSettingsInfo(model_.get());
  }
  void TearDown() override {
    // The controller goes first, while the hooks it may call are still in place. The hooks are
    // cleared afterwards because their lambdas capture this fixture or locals of the test body,
    // which end before the next test.
    ctl_.reset();
    KRMVMessage::setAlertPresenter({});
    krmv::setHelpOpener({});
    krmv::setLinkOpener({});
    krmv::setUpdaterLauncher({});
  }

  // Shows the window with `deviceState` kept and chooses the Information
  // pane, which the window fills by re-posting the state.
  QWidget* showInformation(const std::optional<QVariantMap>& deviceState,
                           const std::optional<QVariantMap>& flags = std::nullopt) {
    // State and flags are stored before any click, because choosing the pane hands over what the
    // window holds at that moment.
    ctl_->setDicDeviceInfo(deviceState);
    ctl_->setDicScanningFlag(flags);
    // Tests with a table call this once per row, and the window stays open from the first row on.
    if (!ctl_->bWndShow()) ctl_->showSettingsWnd();
    KRMVSettingWindow* w = ctl_->window();
    // From the second call on, the Information pane is usually the current one. Going through
    // General makes the next click a real change of pane, so the new state is posted again.
    if (ctl_->currentPanel() == kInformation) w->toolbarItemWithTag(KRMVSettingWndCtroller::kPaneGeneral)->click();
    w->toolbarItemWithTag(kInformation)->click();
    // Lets events queued by the clicks run before the caller reads the fields.
    QCoreApplication::processEvents();
    return w->shownPane();
  }
  void post(const char* name, const std::optional<QVariantMap>& userInfo) {
    // Goes straight to the notification centre without a sender, so a row can test one post
    // without the window adding its own state.
    KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), nullptr, userInfo);
  }
  QString text(const char* field) { return label(field)->text(); }
  QLabel* label(const char* field) {
    QLabel* l = ctl_->aboutCtl()->view()->findChild<QLabel*>(QString::fromLatin1(field));
    // ASSERT macros need a function that returns void, so a field that is not found is recorded
    // here with its name and null is returned. The name is the label's object name.
    EXPECT_NE(l, nullptr) << field;
    return l;
  }
  QAbstractButton* button(const char* name) {
    QAbstractButton* b = ctl_->aboutCtl()->view()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  QStringList sixFields() {
    // The order is fixed: Row::field in the test of the values is an index into this list, so 0 is
    // the name, 3 the page count and 5 the MAC address.
    return {text("txtScannerName"),    text("txtFirmwareVersion"), text("txtConnectionType"),
            text("txtTotalPageCount"), text("txtRollerCount"),     text("txtMacAddress")};
  }
  // Taken from the view's own palette, so the comparison holds with a light and with a dark style.
  QColor normalColor() { return ctl_->aboutCtl()->view()->palette().color(QPalette::WindowText); }
  void waitForAnimation() {
    // Without a running animation the signal would not come and the wait would last its full five
    // seconds. No event is handled between this check and the spy's creation, so the signal cannot
    // slip through in between.
    if (!ctl_->isAnimating()) return;
    QSignalSpy finished(ctl_.get(), &KRMVSettingWndCtroller::animationFinished);
    ASSERT_TRUE(finished.wait(5000));
  }
  // The manager bundle's version.plist (the test's own bundle).
  fs::path versionPlist() const { return fs::path(kr::bundle::mainBundle().contentsPath()) / "version.plist"; }

  // Full and available geometry are the same here. Declared ahead of the controller, it is
  // destroyed after it, so the window sees this screen for its whole life.
  kr::geometry::ScopedScreenGeometry screen_{{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
  // Declared before ctl_, which holds a pointer to it; members are destroyed in reverse order.
  std::unique_ptr<KRMVSettingsInfo> model_;
  std::unique_ptr<KRMVSettingWndCtroller> ctl_;
  std::vector<KRMVAlertRequest> alerts_;
};

}  // namespace

// Each row replaces or removes one value of a complete description and expects the other five
// fields unchanged, so a malformed value must not spoil its neighbours.
TEST_F(InformationPaneTest, AConnectedScannersValuesAreShownAndMalformedOnesAsADash) {
  const QStringList usb = {"Korrivan Mavlorin Edition", "0A12", "USB 3.0", "12345", "99999", "00:80:92:0a:1b:2c"};
  struct Row {
    const char* what;
    const char* key;
    QVariant value;  // invalid: the key is left out
    int field;       // index into the six fields
    QString shown;
  };
  // The rules behind the rows: name and firmware version become a dash when they hold nothing but
  // white space, the ideographic space included, while the MAC address does so only when empty.
  // Counts have to be numbers, so the text "12" gives a dash but the number 0 is shown. 5000000000
  // is above 4294967295, the largest unsigned 32-bit value, and so proves that the count is not
  // cut to 32 bits.
  const Row rows[] = {
      {"all valid", kKRMVKeyScannerName, "Korrivan Mavlorin Edition", 0, usb[0]},
      {"a blank name", kKRMVKeyScannerName, " \t\u3000", 0, "-"},
      {"a name that is a number", kKRMVKeyScannerName, 7, 0, "-"},
      {"a firmware version of spaces", kKRMVKeyFirmwareVersion, "   ", 1, "-"},
      {"no firmware version", kKRMVKeyFirmwareVersion, QVariant(), 1, "-"},
      {"a network connection", kKRMVKeyConnectionType, "Wi-Fi", 2, "Wi-Fi"},
      {"an empty connection", kKRMVKeyConnectionType, "", 2, "-"},
      {"a page count as text", kKRMVKeyTotalPageCount, "12", 3, "-"},
      {"a page count of 0", kKRMVKeyTotalPageCount, 0, 3, "0"},
      {"a large page count", kKRMVKeyTotalPageCount, qlonglong(5000000000), 3, "5000000000"},
      {"a roller count as text", kKRMVKeyRollerSetCount, "99999", 4, "-"},
      {"an empty MAC address", kKRMVKeyScannerMacAddress, "", 5, "-"},
      {"a MAC address of spaces is still a text", kKRMVKeyScannerMacAddress, " ", 5, " "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    QVariantMap info = usbScanner();
    // An invalid value means that the key is missing. Inserting it instead would leave the key in
    // the map with an invalid value, which is another case.
    if (r.value.isValid()) {
      info.insert(QString::fromLatin1(r.key), r.value);
    } else {
      info.remove(QString::fromLatin1(r.key));
    }
    showInformation(state(info, true));
    // For "no firmware version" this gives the USB list with "-" at index 1 and the other five
    // values as they were.
    QStringList expected = usb;
    expected[r.field] = r.shown;
    EXPECT_EQ(sixFields(), expected);
    // The button follows the connection and not the quality of the data, so no row may disable it.
    EXPECT_TRUE(button("btnReset")->isEnabled());
  }
}

TEST_F(InformationPaneTest, TheRollerCountTurnsRedFromOneHundredThousand) {
  struct Row {
    QVariant count;
    bool red;
  };
  // 99999.5 lies between the highest normal whole number and the limit, so it would turn red if
  // the count were rounded before the comparison. The doubles also show that the count need not
  // arrive as an integer.
  const Row rows[] = {{99999, false}, {100000, true}, {250000, true}, {99999.5, false}, {1234567.0, true}, {0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count.toString().toStdString());
    QVariantMap info = usbScanner();
    info.insert(kKRMVKeyRollerSetCount, r.count);
    showInformation(state(info, true));
    // A picture taken while the panes are still changing could miss the label's final look, so the
    // animation has to end before drawsRed() and the artefact.
    waitForAnimation();
    // The expected text is the variant's own conversion, so 99999.5 is shown with its fraction and
    // 1234567.0 as 1234567.
    EXPECT_EQ(text("txtRollerCount"), r.count.toString());
    // The colour is checked twice: here as the controller reports it, and below as the label draws
    // it. The second check fails if the colour is stored but does not reach the painting.
    EXPECT_EQ(ctl_->aboutCtl()->rollerCountColor(), r.red ? QColor(Qt::red) : normalColor());
    EXPECT_EQ(drawsRed(label("txtRollerCount")), r.red);
    if (r.count == 100000) krmv::test::saveArtifact(ctl_->window(), QStringLiteral("pane-information-connected"));
  }
  // A reset the scanner carried out shows 0, no longer red.
  post(kKRMVNoteUpdateRollerCount, QVariantMap{{kKRMVKeyRollerSetCount, true}});
  EXPECT_EQ(text("txtRollerCount"), "0");
  EXPECT_EQ(ctl_->aboutCtl()->rollerCountColor(), normalColor());
}

TEST_F(InformationPaneTest, NoScannerShowsSixDashesAndTheResetFollowsTheConnection) {
  struct Row {
    const char* what;
    std::optional<QVariantMap> state;
    bool resetEnabledBefore;
    bool resetEnabledAfter;
  };
  // Where a state decides the button, its value before is the opposite of the one expected, so a
  // pane that does nothing fails. An empty state counts as not connected and disables the button.
  // With no state at all the button has nothing to follow and keeps either value, yet the fields
  // still turn to dashes.
  const Row rows[] = {
      {"not connected, with data", state(usbScanner(), false), true, false},
      {"not connected, no data", state(QVariant(), false), true, false},
      {"connected without data", state(QVariant(), true), false, true},
      {"connected with empty data", state(QVariantMap(), true), false, true},
      {"connected with data that is no dictionary", state("USB", true), false, true},
      {"an empty state", QVariantMap(), true, false},
      {"no state at all: the button is left as it was", std::nullopt, true, true},
      {"no state at all, disabled", std::nullopt, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Real values are shown first, so the dashes checked below must come from the post and cannot
    // be left over from the row before.
    showInformation(state(usbScanner(), true));
    // Set after the pane is shown, because showing it with a connected scanner sets the button
    // too.
    button("btnReset")->setEnabled(r.resetEnabledBefore);
    post(kKRMVNoteUpdateDeviceInfo, r.state);
    EXPECT_EQ(sixFields(), QStringList(6, QStringLiteral("-")));
    EXPECT_EQ(button("btnReset")->isEnabled(), r.resetEnabledAfter);
    EXPECT_EQ(ctl_->aboutCtl()->rollerCountColor(), normalColor());
  }
  showInformation(state(usbScanner(), false));
  waitForAnimation();
  krmv::test::saveArtifact(ctl_->window(), QStringLiteral("pane-information-not-connected"));
}

TEST_F(InformationPaneTest, SetResetEnableAndUpdateRollerCountChangeOnlyWhatTheyCarry) {
  showInformation(state(usbScanner(), true));
  struct Row {
    const char* what;
    std::optional<QVariantMap> flags;
    bool before;
    bool after;
  };
  // The third row carries a different flag with the value false. It fails if the pane reads any
  // flag it is given, or takes a missing reset flag for false.
  const Row rows[] = {
      {"no user information", std::nullopt, true, true},
      {"empty user information", QVariantMap(), false, false},
      {"other flags only", QVariantMap{{kKRMVKeySetWiFiWindowButtonsEnable, false}}, true, true},
      {"scanning", QVariantMap{{kKRMVKeyResetButtonEnable, false}}, true, false},
      {"idle", QVariantMap{{kKRMVKeyResetButtonEnable, true}}, false, true},
  };
  for (const Row& r : rows) {
    button("btnReset")->setEnabled(r.before);
    post(kKRMVNoteSetResetEnable, r.flags);
    EXPECT_EQ(button("btnReset")->isEnabled(), r.after) << r.what;
  }
  // Choosing the pane hands it the flags the window keeps.
  showInformation(state(usbScanner(), true), QVariantMap{{kKRMVKeyResetButtonEnable, false}});
  // The connected state alone would enable the button, so the kept flag has to take effect after
  // the state or outrank it.
  EXPECT_FALSE(button("btnReset")->isEnabled());

  // Only a reset that was carried out changes the roller count.
  for (const std::optional<QVariantMap>& info :
       {std::optional<QVariantMap>(), std::optional<QVariantMap>(QVariantMap()),
        std::optional<QVariantMap>(QVariantMap{{kKRMVKeyRollerSetCount, false}})}) {
    // No information, an empty map and an explicit false are all taken as no reset, so the 99999
    // from the device state stays.
    post(kKRMVNoteUpdateRollerCount, info);
    EXPECT_EQ(text("txtRollerCount"), "99999");
  }
}

TEST_F(InformationPaneTest, TheResetIsConfirmedOnASheetAndItsPostsFrameTheAnswer) {
  struct Row {
    const char* what;
    int answer;
    QStringList posts;
  };
  // Opening and closing share this name; only the flag in the user information tells them apart.
  const QString open = QString::fromLatin1(kKRMVNoteOpenResetWindow);
  // Both answers end with the closing post. Confirming adds the reset request between the two, so
  // the request goes out while the reset window still counts as open.
  const Row rows[] = {
      {"cancelled", kKRMVAlertAlternateReturn, {open, open}},
      {"confirmed", kKRMVAlertDefaultReturn, {open, QString::fromLatin1(kKRMVNoteResetRollerCount), open}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    alerts_.clear();
    showInformation(state(usbScanner(), true));
    // Kept outside the presenter so that the test decides when the sheet ends and can look at the
    // posts before that.
    std::function<void(int)> endSheet;
    // Installed anew for each row because it refers to endSheet, which lives for one pass of the
    // loop. The value returned is not the user's answer; that arrives through didEnd.
    KRMVMessage::setAlertPresenter([&](const KRMVAlertRequest& req) {
      alerts_.push_back(req);
      endSheet = req.didEnd;
      return 0;
    });
    // Created after the pane is shown, so the window's own posts are not in the list.
    Recorder posts;
    button("btnReset")->click();
    // The sheet is up: only the opening has been posted.
    ASSERT_EQ(posts.names(), QStringList{open});
    EXPECT_EQ(posts.seen[0].object, nullptr);
    EXPECT_EQ(posts.seen[0].userInfo, (QVariantMap{{kKRMVKeyOpenResetWindow, true}}));
    ASSERT_EQ(alerts_.size(), 1u);
    // A reference into alerts_, valid until another alert is added; it is last used before the
    // sheet is ended.
    const KRMVAlertRequest& sheet = alerts_[0];
    EXPECT_EQ(sheet.kind, KRMVAlertRequest::Kind::Sheet);
    EXPECT_EQ(sheet.window, ctl_->window());
    EXPECT_EQ(sheet.title, KRMVCommonFuc::localizedString(QStringLiteral("IDS_ALERT_MSG_TITLE")));
    EXPECT_EQ(sheet.informativeText, KRMVCommonFuc::localizedString(QStringLiteral("IDS_MSG_CONFIRM_RESET_ROLLER")));
    EXPECT_EQ(sheet.defaultButton, KRMVCommonFuc::localizedString(QStringLiteral("IDS_BUTTON_MSG_YES")));
    EXPECT_EQ(sheet.alternateButton, KRMVCommonFuc::localizedString(QStringLiteral("IDS_BUTTON_MSG_NO")));
    EXPECT_TRUE(sheet.otherButton.isEmpty());
    // Calling an empty std::function throws, so the test stops here if no callback came with the
    // request.
    ASSERT_TRUE(endSheet);

    endSheet(r.answer);
    EXPECT_EQ(posts.names(), r.posts);
    EXPECT_EQ(posts.seen.back().object, nullptr);
    EXPECT_EQ(posts.seen.back().userInfo, (QVariantMap{{kKRMVKeyOpenResetWindow, false}}));
    // Holds for the confirmed row alone. The comparison of the names above does not end the test
    // when it fails, so the size is checked before the second post is read.
    if (posts.seen.size() == 3) {
      // The request names the pane's controller as its sender and has no user information, unlike
      // the two posts around it, which have a flag and no sender.
      EXPECT_EQ(posts.seen[1].object, ctl_->aboutCtl());
      EXPECT_FALSE(posts.seen[1].userInfo.has_value());
    }
    // The count changes only when the manager reports the reset.
    EXPECT_EQ(text("txtRollerCount"), "99999");
  }
}

TEST_F(InformationPaneTest, AConfirmationWithoutItsTextEndsAtOnce) {
  // A plug-in bundle whose table has an empty confirmation text.
  const fs::path bundle = kr::test::freshDir("plugin") / "KorrivanMavlorinEdition.bundle";
  fs::create_directories(bundle / "Contents/Resources/en.lproj");
  kr::plist::writePlistFile(QString::fromStdString((bundle / "Contents/Info.plist").string()),
                            QVariantMap{{"CFBundleIdentifier", krmv::pluginBundleIdentifier()}},
                            kr::plist::PlistFormat::Xml, 0644);
  // The table still needs the text of message 6, because that is the message shown in place of the
  // question.
  kr::plist::writePlistFile(
      QString::fromStdString((bundle / "Contents/Resources/en.lproj/Localizable.strings").string()),
      QVariantMap{{"IDS_MSG_ERR_0006", "No text."}, {"IDS_MSG_CONFIRM_RESET_ROLLER", ""}}, kr::plist::PlistFormat::Xml, 0644);
  // The pane is shown while the staged plug-in is in use, and the path changes only afterwards, so
  // just the reset itself meets the small table.
  showInformation(state(usbScanner(), true));
  krmv::setPluginBundlePath(QString::fromStdString(bundle.string()));
  Recorder posts;
  button("btnReset")->click();
  // Put back right after the click and before the checks, so that a failing ASSERT cannot leave
  // the small bundle in use.
  krmv::setPluginBundlePath(QStringLiteral(KR_TEST_MANAGER_CONTENTS "/PlugIns/KorrivanMavlorinEdition.bundle"));
  // The opening is followed by its closing post although no sheet appeared. The fixture's
  // presenter answers the alert with its default button, yet no reset request is posted: agreeing
  // to an error message does not confirm the reset.
  EXPECT_EQ(posts.names(), (QStringList{kKRMVNoteOpenResetWindow, kKRMVNoteOpenResetWindow}));
  EXPECT_EQ(posts.seen.back().userInfo, (QVariantMap{{kKRMVKeyOpenResetWindow, false}}));
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].kind, KRMVAlertRequest::Kind::Modal);
  EXPECT_EQ(alerts_[0].informativeText, "No text.");
}

TEST_F(InformationPaneTest, TheVersionTextComesFromACompleteVersionPlist) {
  const QString fallback = KRMVCommonFuc::localizedString(QStringLiteral("IDS_INFO_VERSION_UNKNOWN"));
  const QString complete = krmv::formatMessage(KRMVCommonFuc::localizedString(QStringLiteral("IDS_VERSION_INFO")),
                                               {QStringLiteral("2.1.0"), QStringLiteral("210004")});
  // Makes sure that the pattern uses both values; otherwise a text that lacks one of them would
  // still match below.
  ASSERT_TRUE(complete.contains("2.1.0") && complete.contains("210004"));
  // Wraps a body in a valid plist document. The damaged row leaves it out because its content has
  // to break off in the middle.
  auto plist = [](const char* body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">") + body + "</plist>";
  };
  struct Row {
    const char* what;
    std::string content;  // empty: no file
    bool folder;          // a folder in the file's place
    QString shown;
  };
  const Row rows[] = {
      {"complete",
       plist("<dict><key>CFBundleShortVersionString</key><string>2.1.0</string>"
             "<key>SourceVersion</key><string>210004</string></dict>"),
       false, complete},
      {"no source version", plist("<dict><key>CFBundleShortVersionString</key><string>2.1.0</string></dict>"), false,
       fallback},
      {"an empty version",
       plist("<dict><key>CFBundleShortVersionString</key><string></string>"
             "<key>SourceVersion</key><string>210004</string></dict>"),
       false, fallback},
      {"a version that is a number",
       plist("<dict><key>CFBundleShortVersionString</key><integer>2</integer>"
             "<key>SourceVersion</key><string>210004</string></dict>"),
       false, fallback},
      {"not a dictionary", plist("<array><string>2.1.0</string></array>"), false, fallback},
      {"damaged", "<plist><dict><key>CFBundleShortVersionString", false, fallback},
      {"missing", "", false, fallback},
      {"a folder", "", true, fallback},
  };
  {
    // The shipped file: the manager's version and its source version.
    QVariantMap shipped;
    // The shipped copy is checked before the loop, whose first step deletes it.
    ASSERT_EQ(kr::plist::readPlistDictionary(QString::fromStdString(versionPlist().string()), &shipped),
              kr::plist::PlistStatus::Ok);
    QWidget parent;
    // The text is read right after construction, so the constructor has to fill it. The parent is
    // declared first and so outlives the controller.
    KRMVAboutController pane(&parent);
    EXPECT_EQ(pane.view()->findChild<QLabel*>(QStringLiteral("txtVersion"))->text(),
              krmv::formatMessage(KRMVCommonFuc::localizedString(QStringLiteral("IDS_VERSION_INFO")),
                                  {shipped.value("CFBundleShortVersionString"), shipped.value("SourceVersion")}));
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Works for a file, for the folder of an earlier row and for nothing at all, so the rows do
    // not depend on their order.
    fs::remove_all(versionPlist());
    if (r.folder) fs::create_directories(versionPlist());
    if (!r.content.empty()) kr::test::writeFile(versionPlist(), r.content);
    QWidget parent;
    KRMVAboutController pane(&parent);
    EXPECT_EQ(pane.view()->findChild<QLabel*>(QStringLiteral("txtVersion"))->text(), r.shown);
  }
}

// Needs no fixture: it reads the shipped files where they are, without staging or a window.
TEST(ShippedVersionPlistTest, MatchesTheManagersVersionAndMakesTheEnglishVersion) {
  QVariantMap version;
  QVariantMap info;
  ASSERT_EQ(kr::plist::readPlistDictionary(QStringLiteral(KR_TEST_MANAGER_CONTENTS "/version.plist"), &version),
            kr::plist::PlistStatus::Ok);
  ASSERT_EQ(kr::plist::readPlistDictionary(QStringLiteral(KR_TEST_MANAGER_CONTENTS "/Info.plist"), &info),
            kr::plist::PlistStatus::Ok);
  const QVariant shortVersion = version.value(QStringLiteral("CFBundleShortVersionString"));
  // The type matters, since a version stored as a number makes the pane fall back to its text for
  // an unknown version.
  EXPECT_EQ(shortVersion.typeId(), QMetaType::QString);
  // Ties the two files together: a new version number has to be entered in both.
  EXPECT_EQ(shortVersion.toString(), info.value(QStringLiteral("CFBundleShortVersionString")).toString());
  // Without a source version the pane shows its fallback text even if the short version is
  // present.
  EXPECT_EQ(version.value(QStringLiteral("SourceVersion")).typeId(), QMetaType::QString);
  EXPECT_FALSE(version.value(QStringLiteral("SourceVersion")).toString().isEmpty());
  EXPECT_FALSE(version.contains(QStringLiteral("InstallType")));
}

TEST_F(InformationPaneTest, TheUpdaterIsStartedWhenInstalledElseMessageSevenOrTen) {
  const fs::path updater = KRMVAboutController::updaterPath().toStdString();
  // The loop deletes whatever lies at this path. This check ends the test before an updater really
  // installed on the machine could be removed.
  ASSERT_FALSE(KRMVAboutController::updaterPath().startsWith(QStringLiteral("/Applications/")));
  struct Row {
    const char* what;
    bool installed;
    int launchStatus;
    int calls;
    int message;  // 0: none
  };
  // A missing updater gives message 7 without a launch attempt. If it is present it is launched
  // once, and a status other than 0, here -10810, gives message 10.
  const Row rows[] = {
      {"not installed", false, 0, 0, 7},
      {"installed and started", true, 0, 1, 0},
      {"installed, start failed", true, -10810, 1, 10},
  };
  showInformation(state(usbScanner(), true));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(updater);
    // Creates the bundle folder with it. The script need not be executable, as the launcher below
    // replaces the real start.
    if (r.installed) kr::test::writeFile(updater / "Contents/MacOS/Freshmate", "#!/bin/sh\n");
    QStringList launched;
    // Refers to variables of this pass of the loop, so each row installs its own launcher.
    krmv::setUpdaterLauncher([&](const QString& path) {
      launched << path;
      return r.launchStatus;
    });
    alerts_.clear();
    button("btnCheckVersion")->click();
    EXPECT_EQ(launched.size(), r.calls);
    if (!launched.isEmpty()) {
      EXPECT_EQ(launched[0], KRMVAboutController::updaterPath());
    }
    if (r.message == 0) {
      EXPECT_TRUE(alerts_.empty());
    } else {
      ASSERT_EQ(alerts_.size(), 1u);
      EXPECT_EQ(alerts_[0].kind, KRMVAlertRequest::Kind::Modal);
      EXPECT_EQ(alerts_[0].informativeText, KRMVMessage::errorMessageText(r.message));
    }
  }
}

TEST_F(InformationPaneTest, TheInstalledUpdaterBundleRunsThroughTheLaunchLayer) {
  const fs::path updater = KRMVAboutController::updaterPath().toStdString();
  // The script leaves this file behind as proof that it ran; the fresh folder rules out one from
  // an earlier run.
  const fs::path ran = kr::test::freshDir("updater") / "ran";
  kr::test::writeFile(updater / "Contents/MacOS/Freshmate", "#!/bin/sh\necho started > '" + ran.string() + "'\n");
  // The launch starts a real process, so the script needs the permission to execute.
  fs::permissions(updater / "Contents/MacOS/Freshmate", fs::perms::owner_all);
  // CFBundleExecutable has to match the script's file name under Contents/MacOS.
  ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString((updater / "Contents/Info.plist").string()),
                            QVariantMap{{"CFBundleExecutable", "Freshmate"},
                                        {"CFBundleIdentifier", "com.korrivan.test.updater"}},
                                      kr::plist::PlistFormat::Xml, 0644),
            kr::plist::PlistStatus::Ok);
  showInformation(state(usbScanner(), true));
  button("btnCheckVersion")->click();
  EXPECT_TRUE(alerts_.empty());
  // The script runs in its own process, so its result is waited for. The shell creates the file
  // before echo writes to it, which is why the size is checked as well.
  EXPECT_TRUE(krmv::test::spinUntil([&] { return fs::exists(ran) && fs::file_size(ran) > 0; }));
}

TEST_F(InformationPaneTest, HelpAndTheLinkFieldsOpenTheirAddresses) {
  std::vector<QUrl> help;
  // Takes the place of the real opener, so no help viewer or browser starts. It refers to a local
  // vector; TearDown removes it.
  krmv::setHelpOpener([&help](const QUrl& url) {
    help.push_back(url);
    return true;
  });
  std::vector<QUrl> links;
  krmv::setLinkOpener([&links](const QUrl& url) {
    links.push_back(url);
    return true;
  });
  // Gives the licence field a file to point at in the staged main bundle.
  kr::test::writeFile(fs::path(kr::bundle::mainBundle().resourcesPath()) / "EULA.rtf", "{\\rtf1 licence}");
  showInformation(state(usbScanner(), true));
  button("btnHelp")->click();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].toString(), KRMVCommonFuc::localizedString(QStringLiteral("HELP_LINK")) + QLatin1Char('/') +
                                    KRMVCommonFuc::localizedString(QStringLiteral("TabInformationHelp")));

  struct Row {
    const char* field;
    QUrl url;
  };
  // The localized web and mail texts hold the bare address; the scheme is added to them. The
  // licence is a local file and not a localized link.
  const Row rows[] = {
      {"txtWebsite", QUrl("http://" + KRMVCommonFuc::localizedString(QStringLiteral("IDS_INFO_WEBSITE_LINK")))},
      {"txtSupportMail", QUrl("mailto:" + KRMVCommonFuc::localizedString(QStringLiteral("IDS_INFO_SUPPORT_MAIL_LINK")))},
      {"txtLicence",
       QUrl::fromLocalFile(QString::fromStdString(kr::bundle::mainBundle().resourcesPath()) + "/EULA.rtf")},
  };
  for (const Row& r : rows) {
    // Emptied for each row, so that links[0] belongs to the field just opened.
    links.clear();
    auto* field = ctl_->aboutCtl()->view()->findChild<KRMVUrlTextField*>(QString::fromLatin1(r.field));
    ASSERT_NE(field, nullptr) << r.field;
    EXPECT_TRUE(field->openLinkUrl()) << r.field;
    ASSERT_EQ(links.size(), 1u) << r.field;
    EXPECT_EQ(links[0], r.url) << r.field;
  }
}
