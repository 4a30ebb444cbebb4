// The menu controller: its items' validation by monitor status, what each
// action does (and what it leaves alone), the online updater's launch and
// alerts, and the Dock menu builder's layouts and enabling table; the
// diagnostics of the menus and the Dock icon.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRMenuController.h"
#include "KRShellDiag.h"
#include "KRUIController.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFolders.h"
#include "KrFourCC.h"
#include "KrPlistQt.h"
#include "KrStringFormat.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

using kr::test::KrFakeScanController;
using namespace std::chrono_literals;

// A hub that counts the calls the menus make of it and answers the device
// types a case sets; everything else is the real hub's.
class CountingHub : public KRUIController {
 public:
  // The three counting overrides do not call the base class, so a menu action leaves a number to
  // compare and the real Dock, status and window code stays out of the test.
  void updateDockIcon() override { ++dockRefreshes; }
  void updateMonitorStatus() override { ++statusUpdates; }
  void openAboutWinndow() override { ++aboutOpened; }
  int getScanIntValueWithType(int type) const override {
    // A type missing from the map falls through to the real hub, so a case lists just the types it
    // cares about.
    auto it = types.find(type);
    return it != types.end() ? it->second : KRUIController::getScanIntValueWithType(type);
  }
  bool isPickPaneRunning() const override { return pickPaneRunning; }
  // Writes the inherited image directly, because updateDockIcon, replaced above by a counter, sets
  // none here.
  void setDockImage(const QImage& image) { m_dockIconImage = image; }

  std::map<int, int> types;
  bool pickPaneRunning = false;
  int dockRefreshes = 0;
  int statusUpdates = 0;
  int aboutOpened = 0;
};

// The menus with the extension application's "File Split" setting set by the test.
class TestMenus : public KRMenuController {
 public:
  using KRMenuController::KRMenuController;
  // 0 stands for a successful read. Any other value makes the read fail, which the Dock enabling
  // test expects to see as a console line.
  int fileSplitResult = 0;
  int fileSplit = 0;
  int fileSplitReads = 0;

 protected:
  int readExtAppFileSplit(int* value) override {
    // Counted before the result is decided, so a failed read counts as well.
    ++fileSplitReads;
    *value = fileSplit;
    return fileSplitResult;
  }
};

QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }

// Per item of a menu: 'e' enabled, 'd' disabled, '-' a separator.
std::string states(const QMenu* menu) {
  std::string out;
  // The letter's position is the action's index: an enabled item, a separator and a disabled item
  // give "e-d". The separator is tested first because it is an action with an enabled state of its
  // own.
  for (const QAction* a : menu->actions()) out += a->isSeparator() ? '-' : a->isEnabled() ? 'e' : 'd';
  return out;
}

class KRMenuControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    // The language flag is a global that outlives the fixture, so its value is kept here and put
    // back in TearDown.
    savedEnglish_ = g_bIsEnglishLanguageVersion;
    g_bIsEnglishLanguageVersion = true;
    scan.install();
    // Records the address in place of opening it, and reports success to the caller.
    KRSetHelpOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    // Both quick-launch values start at 0, which the toggle test and the validation table take as
    // their starting point.
    hub.m_bPickPane = 0;
    hub.m_iPickPane = 0;
  }
  void TearDown() override {
    // The opener holds this fixture's pointer, so it has to go before the fixture does.
    KRSetHelpOpener({});
    g_bIsEnglishLanguageVersion = savedEnglish_;
    // Some tests point the main bundle at a copy with texts left out; the next test must find the
    // full one again.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  QAction* item(const char* name) {
    QAction* a = menus.menuBarAction(QString::fromLatin1(name));
    // A non-fatal check, since a function that returns a value cannot use ASSERT; it prints the
    // name that was not found.
    EXPECT_NE(a, nullptr) << name;
    return a;
  }

  // The object names of the built Dock menu's items ("-" for a separator).
  QStringList dockNames() const {
    QStringList names;
    for (const QAction* a : menus.getDockMenu()->actions()) names << (a->isSeparator() ? "-" : a->objectName());
    return names;
  }
  // value() yields a null pointer for an index outside the menu.
  QAction* dockItem(int index) const { return menus.getDockMenu()->actions().value(index); }

  // The menus take their titles from the manager's bundle when they are made.
  struct ManagerBundle {
    // Members are built in the order they are declared and before SetUp runs, so setting the path
    // in SetUp alone would come too late for the titles of the menus below. This member must stay
    // above them.
    ManagerBundle() { kr::bundle::setMainBundlePath(kr::test::managerApp().string()); }
  } bundle_;
  KrFakeScanController scan;
  CountingHub hub;
  int quits = 0;
  // Declared after the hub, the scan controller and the counter it refers to, so it is built after
  // them and destroyed before them. The callback counts a quit and leaves the test process
  // running.
  TestMenus menus{&hub, &scan, [this] { ++quits; }};
  std::vector<QUrl> opened;
  bool savedEnglish_ = true;
};

// ----- validation ---------------------------------------------------------------------------

TEST_F(KRMenuControllerTest, ItemsAreEnabledByMonitorStatusBusinessAndTheQuickLaunchFlag) {
  // Columns: About / Preferences / Settings / Quit; the profile manager; Help,
  // trouble help, FAQ and online update; every other item (scans, tools, establish).
  struct Case {
    const char* what;
    uint32_t status;
    bool modal;
    bool pickPaneRunning;  // the quick-launch menu runs
    uint8_t pickPane;
    bool byExtApp;
    bool main, profile, help, other;
  };
  // The profile column is the main column minus the quick-launch flag and the registration by an
  // extension application. Scanning and error switch off those two columns. A modal window or a
  // running quick-launch menu also takes the other items and leaves help, and a modal window while
  // scanning takes help too.
  const Case cases[] = {
      {"idle", 0, false, false, 0, false, true, true, true, true},
      {"idle with the quick-launch flag", 0, false, false, 1, false, true, false, true, true},
      {"idle, registered by an extension application", 0, false, false, 0, true, true, false, true, true},
      {"scanning", 6, false, false, 0, false, false, false, true, true},
      {"error", 7, false, false, 0, false, false, false, true, true},
      {"idle under a modal window", 0, true, false, 0, false, false, false, true, false},
      {"scanning under a modal window", 6, true, false, 0, false, false, false, false, false},
      {"idle while the quick-launch menu runs", 0, false, true, 0, false, false, false, true, false},
  };
  // Each item is paired with a pointer to the expected flag, so one loop serves all columns: for
  // openProfileManagerSettingAction, c.*column reads c.profile.
  const std::vector<std::pair<const char*, bool Case::*>> columns = {
      {"aboutAction", &Case::main},
      {"preferencesAction", &Case::main},
      {"openMainWindowSettingAction", &Case::main},
      {"quitAction", &Case::main},
      {"openProfileManagerSettingAction", &Case::profile},
      {"helpAction", &Case::help},
      {"helpTroubleAction", &Case::help},
      {"clickFAQAction", &Case::help},
      {"onlineUpdateAction", &Case::help},
      {"duplexScanAction", &Case::other},
      {"LenkScanAction", &Case::other},
      {"openPCWifiWndAction", &Case::other},
      {"usePPAction", &Case::other},
      {"establishAction", &Case::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub.m_MonitorStatus = c.status;
    hub.pickPaneRunning = c.pickPaneRunning;
    hub.m_bPickPane = c.pickPane;
    hub.m_bRegisterByExtApp = c.byExtApp;
    // Lives for one pass of the loop, so its modality ends before the next case begins.
    QWidget modal;
    if (c.modal) {
      modal.setWindowModality(Qt::ApplicationModal);
      modal.show();
      // Without an active modal window the modal rows would quietly repeat the plain ones.
      ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    }
    // As opening each menu does: the menus are updated, then every item validated.
    const int updates = hub.statusUpdates;
    menus.refreshMenuBar();
    EXPECT_GT(hub.statusUpdates, updates);
    for (const auto& [name, column] : columns) {
      EXPECT_EQ(item(name)->isEnabled(), c.*column) << name;
      // Asked again directly, because the state set on the item and the answer of the validation
      // must agree.
      EXPECT_EQ(menus.validateMenuItem(item(name)), c.*column) << name;
    }
  }
}

TEST_F(KRMenuControllerTest, AMenuAboutToShowIsValidated) {
  QAction* about = item("aboutAction");
  ASSERT_TRUE(about->isEnabled());
  hub.m_MonitorStatus = EStatusScanning;
  // The action's parent is the menu that holds it, which gives the test the application menu
  // without a lookup of its own.
  auto* applicationMenu = qobject_cast<QMenu*>(about->parent());
  ASSERT_NE(applicationMenu, nullptr);
  // Emitting the signal by hand runs the validation without popping up a menu, which would need a
  // user to close it.
  Q_EMIT applicationMenu->aboutToShow();
  EXPECT_FALSE(about->isEnabled());
  // One update and one refresh for the whole menu, not one per item.
  EXPECT_EQ(hub.statusUpdates, 1);
  EXPECT_EQ(hub.dockRefreshes, 1);
}

TEST_F(KRMenuControllerTest, EveryDockMenuRefreshValidatesTheMenuBar) {
  // Routes the hub's Dock menu refresh to the validation of the menu bar; until this is set, the
  // hub has no link to these menus from the fixture.
  hub.setDockMenuRefresh([this] { menus.validateMenuBar(); });
  hub.m_MonitorStatus = EStatusScanning;
  hub.updateDockMenu();
  EXPECT_FALSE(item("aboutAction")->isEnabled());
  EXPECT_FALSE(item("quitAction")->isEnabled());
  EXPECT_TRUE(item("helpAction")->isEnabled());
  // Nothing but the items: no status update, no Dock icon refresh.
  EXPECT_EQ(hub.statusUpdates, 0);
  EXPECT_EQ(hub.dockRefreshes, 0);

  // A refresh on another thread reaches the items on theirs.
  hub.m_MonitorStatus = EStatusIdle;
  // The join means the refresh call has returned, yet the item below is still disabled: the
  // validation has been queued, not run on the wrong thread.
  std::thread([this] { hub.updateDockMenu(); }).join();
  EXPECT_FALSE(item("aboutAction")->isEnabled());
  // Delivers what was posted to the menus object, so the test needs no running event loop.
  QCoreApplication::sendPostedEvents(&menus);
  EXPECT_TRUE(item("aboutAction")->isEnabled());
  // The callback captures the fixture, so it is taken off the hub again at the end.
  hub.setDockMenuRefresh({});
}

// ----- the shell diagnostics ------------------------------------------------------------------

// Runs what is queued on the event loop now, 0 ms timers included.
void runZeroTimers() {
  // This timer is started after whatever the caller has queued, and its flag marks the point where
  // the wait may end.
  bool done = false;
  QTimer::singleShot(0, [&done] { done = true; });
  // Bounded, so a timer that does not fire ends in a failed assertion and not in a hang.
  for (int i = 0; i < 1000 && !done; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  ASSERT_TRUE(done);
}

TEST_F(KRMenuControllerTest, TheMenuDiagnosticPressesOnlyWhatIsStillEnabledWhenThePressRuns) {
  using namespace kr::messages;
  // The question names the item to press as its direct object.
  KrAppleEvent ask(kDiagnosticEventClass, kMenuDiagEventId);
  ask.setParam(kDirectObjectKeyword, QStringLiteral("aboutAction"));

  KrAppleEvent reply;
  // The call answers at once and leaves the press to the event loop, which is why the count is
  // checked after the timers have run.
  ASSERT_EQ(KRDiagnoseMenu(&menus, ask, &reply), kMsgOk);
  EXPECT_EQ(reply.param(kAlertPressedKeyword).toString(), "aboutAction");
  runZeroTimers();
  EXPECT_EQ(hub.aboutOpened, 1);

  // A job starts between the reply and the press: nothing opens.
  ASSERT_EQ(KRDiagnoseMenu(&menus, ask, &reply), kMsgOk);
  // The item was enabled when the reply was made, so the press has to look at the status again
  // when its turn comes.
  hub.m_MonitorStatus = EStatusScanning;
  runZeroTimers();
  EXPECT_EQ(hub.aboutOpened, 1);
  EXPECT_FALSE(item("aboutAction")->isEnabled());

  // Disabled when asked: refused, nothing pressed, the list still answered.
  KrAppleEvent refused;
  EXPECT_EQ(KRDiagnoseMenu(&menus, ask, &refused), kMsgBadParameter);
  EXPECT_FALSE(refused.hasParam(kAlertPressedKeyword));
  // The list of menu actions comes with a refusal as well, so the asker can see why the press was
  // turned down.
  EXPECT_FALSE(refused.param(kMenuActionsKeyword).toList().isEmpty());
  runZeroTimers();
  EXPECT_EQ(hub.aboutOpened, 1);
}

TEST_F(KRMenuControllerTest, TheDockDiagnosticWritesAPngOnlyToAPlainFile) {
  using namespace kr::messages;
  namespace fs = std::filesystem;
  const fs::path dir = kr::test::freshDir("dockdiag");
  KrAppleEvent reply;
  const auto ask = [&](const std::string& path) {
    KrAppleEvent question(kDiagnosticEventClass, kDockDiagEventId);
    question.setParam(kDirectObjectKeyword, QString::fromStdString(path));
    // A fresh reply for each question; otherwise a width left by an earlier success would satisfy
    // the hasParam check of a later refusal.
    reply = KrAppleEvent();
    return KRDiagnoseDockIcon(&hub, question, &reply);
  };
  EXPECT_EQ(ask((dir / "early.png").string()), kMsgNoSuchObject);  // no icon yet

  // Width and height differ, so a mix-up of the two in the reply would show.
  QImage icon(48, 32, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  hub.setDockImage(icon);
  hub.types[kDockIconType] = 3;
  // A new file, and an existing one replaced whole.
  const fs::path good = dir / "icon.png";
  // The old content is no picture, so reading the file back as a PNG shows that it was replaced
  // and not merely left there.
  kr::test::writeFile(dir / "old.png", "not a picture");
  for (const fs::path& path : {good, dir / "old.png"}) {
    SCOPED_TRACE(path.string());
    ASSERT_EQ(ask(path.string()), kMsgOk);
    const QImage back(QString::fromStdString(path.string()), "PNG");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.width(), reply.param(kDockWidthKeyword).toInt());
    EXPECT_EQ(back.height(), reply.param(kDockHeightKeyword).toInt());
    EXPECT_EQ(back.size(), icon.size());
    // The 3 comes from the map of the counting hub, set above.
    EXPECT_EQ(reply.param(kDockIconTypeKeyword).toInt(), 3);
  }

  // Refused without touching what is there: a FIFO (opening it would wait for
  // a reader), a folder, a link (even to a plain file), a relative path.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = dir / "link.png";
  fs::create_symlink(dir / "old.png", link);
  const fs::path linked = dir / "old.png";
  // Taken before the questions: a write through the link would change the size of the file it
  // points to.
  const auto linkedSize = fs::file_size(linked);
  for (const std::string& path : {fifo.string(), dir.string(), link.string(), std::string("icon.png")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ask(path), kMsgBadParameter);
    EXPECT_FALSE(reply.hasParam(kDockWidthKeyword));
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::file_size(linked), linkedSize);
  // The folder "no" does not exist, and the request is refused instead of creating it.
  EXPECT_EQ(ask((dir / "no/icon.png").string()), kMsgBadParameter);  // no such folder
}

// ----- actions ------------------------------------------------------------------------------

TEST_F(KRMenuControllerTest, ScanItemsSendTheirCodeOnlyWhileAScannerIsConnecting) {
  const struct {
    const char* name;
    uint32_t code;
  } scans[] = {{"duplexScanAction", kr::fourCC("Dusc")},
               {"simplexScanAction", kr::fourCC("Sisc")},
               {"LenkScanAction", kr::fourCC("V2sc")}};
  for (const auto& s : scans) {
    SCOPED_TRACE(s.name);
    // Drops the calls recorded for the previous item, so the counts below belong to this one.
    scan.clear();
    hub.dockRefreshes = 0;
    // The action itself checks the connection: the item is triggered while enabled and still must
    // do nothing.
    scan.m_IsDeviceConnected = false;
    item(s.name)->trigger();
    // Nothing at all: no call of the scan controller, not even the Dock refresh.
    EXPECT_TRUE(scan.calls().empty());
    EXPECT_EQ(hub.dockRefreshes, 0);

    scan.m_IsDeviceConnected = true;
    item(s.name)->trigger();
    const auto sent = scan.callsOf("sendCommondToMonitor");
    ASSERT_EQ(sent.size(), 1u);
    // The code travels as one 32-bit number, with the four letters packed by fourCC, so it is
    // compared as an unsigned integer.
    EXPECT_EQ(sent[0].args.value(0).toUInt(), s.code);
    EXPECT_EQ(hub.dockRefreshes, 1);
  }
}

TEST_F(KRMenuControllerTest, TheQuickLaunchItemTogglesTheFlagOnlyWhenIdle) {
  // The pair of flag and setting goes from (0, 0) to (1, 1) and then to (0, 1): switching on
  // replaces a setting of 0 by 1, and switching off leaves the setting alone.
  item("usePPAction")->trigger();
  EXPECT_EQ(hub.m_bPickPane, 1);
  EXPECT_EQ(hub.m_iPickPane, 1);
  item("usePPAction")->trigger();
  EXPECT_EQ(hub.m_bPickPane, 0);
  EXPECT_EQ(hub.m_iPickPane, 1);
  EXPECT_EQ(hub.dockRefreshes, 2);

  // A chosen quick-launch setting is kept.
  hub.m_iPickPane = 3;
  // Only the flag changes here, because 3 is already a setting and the default of 1 applies to 0
  // alone.
  item("usePPAction")->trigger();
  EXPECT_EQ(hub.m_bPickPane, 1);
  EXPECT_EQ(hub.m_iPickPane, 3);

  hub.m_MonitorStatus = EStatusScanning;
  // The validation table leaves this item enabled while scanning, so the refusal has to come from
  // the action.
  item("usePPAction")->trigger();
  EXPECT_EQ(hub.m_bPickPane, 1);
}

TEST_F(KRMenuControllerTest, WindowItemsForwardToTheHub) {
  item("aboutAction")->trigger();
  EXPECT_EQ(hub.aboutOpened, 1);
  EXPECT_EQ(hub.dockRefreshes, 1);

  item("openMainWindowSettingAction")->trigger();
  // The hub shows the request for the main window as a change of its monitor status, which is what
  // these checks read.
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusMainWindow});
  EXPECT_EQ(hub.dockRefreshes, 2);

  // The scanner-operation window needs a connecting scanner.
  hub.m_MonitorStatus = EStatusIdle;
  item("openMainpAction")->trigger();
  // With no scanner the status stays idle, though the Dock icon is still refreshed, as the total
  // further down shows.
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});
  scan.m_IsDeviceConnected = true;
  item("openMainpAction")->trigger();
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusManipulateWindow});

  item("preferencesAction")->trigger();
  // Five triggers so far: about, settings, scanner operation twice and preferences. The refused
  // one is among them.
  EXPECT_EQ(hub.dockRefreshes, 5);

  EXPECT_EQ(quits, 0);
  item("quitAction")->trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(KRMenuControllerTest, ThePCWifiWindowIsNotOpenedForAUSBScanner) {
  scan.setResult("getScannnerConnectStatusUSBorWIFI", 1);
  // The connection value 1 means USB, and the action then leaves the status untouched.
  item("openPCWifiWndAction")->trigger();
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});

  scan.setResult("getScannnerConnectStatusUSBorWIFI", 2);
  item("openPCWifiWndAction")->trigger();
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusPCWifiWindow});
  // Neither the refused nor the accepted trigger refreshes the Dock icon, unlike the window items
  // tested above.
  EXPECT_EQ(hub.dockRefreshes, 0);
}

TEST_F(KRMenuControllerTest, HelpItemsOpenTheirPagesAndTheFAQThroughTheOpener) {
  const struct {
    const char* name;
    const char* pageKey;
  } pages[] = {{"helpAction", "TopicSearchURL"},
               {"helpTroubleAction", "DlgTrbleHlpURL"},
               {"establishAction", "EstablishConnectionURL"}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    opened.clear();
    item(p.name)->trigger();
    ASSERT_EQ(opened.size(), 1u);
    // The slash before the page name makes sure the whole last part of the address matches, not
    // just its tail.
    EXPECT_TRUE(opened[0].toString().endsWith("/" + text(p.pageKey))) << opened[0].toString().toStdString();
  }

  opened.clear();
  item("clickFAQAction")->trigger();
  // Changed after the menus were built, so the action must read the flag at the moment of the
  // click.
  g_bIsEnglishLanguageVersion = false;
  item("clickFAQAction")->trigger();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl(text("FAQURLLink")));
  EXPECT_EQ(opened[1], QUrl(text("FAQURLLinkJP")));
}

TEST_F(KRMenuControllerTest, EstablishConnectionOpensNothingWithoutItsText) {
  // The menus already exist when the bundle is swapped, so the page text must be looked up when
  // the item is triggered.
  kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({"EstablishConnectionURL"}, false));
  item("establishAction")->trigger();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(hub.dockRefreshes, 1);
}

// ----- the online updater ---------------------------------------------------------------------

class KRMenuOnlineUpdate : public KRMenuControllerTest {
 protected:
  std::filesystem::path updater() const { return kr::folders::mapMacPath(kKROnlineUpdaterPath); }

  // An updater bundle whose Info.plist names `executable`; with `script` that
  // program is written (and made executable) too.
  void makeUpdater(const char* script) {
    // The usual layout of a macOS bundle: Info.plist in Contents, the program in Contents/MacOS.
    const std::filesystem::path contents = updater() / "Contents";
    std::filesystem::create_directories(contents / "MacOS");
    ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString((contents / "Info.plist").string()),
                                        QVariantMap{{"CFBundleExecutable", "Freshmate"},
                                                    {"CFBundleIdentifier", "com.korrivan.freshmate"}},
                                        kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
    // With no script the bundle is there but the program its Info.plist names is not, which gives
    // the failed launch.
    if (!script) return;
    const std::filesystem::path exe = contents / "MacOS/Freshmate";
    kr::test::writeFile(exe, script);
    // Includes the execute permission, without which the script could not be started.
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  }

  // Runs the online update item, answering the alerts it shows.
  std::vector<kr::test::KRAlertSeen> runOnlineUpdate() {
    // Set up before the trigger, so an alert that opens inside trigger() finds its "OK" waiting.
    kr::test::KRAlertAnswerer answerer({"OK"});
    item("onlineUpdateAction")->trigger();
    return answerer.seen();
  }
};

TEST_F(KRMenuOnlineUpdate, AMissingUpdaterAndAFailedLaunchAreReported) {
  // Nothing has been made at the updater's path yet, so this run meets the missing bundle.
  std::vector<kr::test::KRAlertSeen> seen = runOnlineUpdate();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, text("QorKrMon"));
  EXPECT_EQ(seen[0].informativeText, text("FreshmateNotExist"));

  // A bundle without its program cannot be launched.
  makeUpdater(nullptr);
  seen = runOnlineUpdate();
  ASSERT_EQ(seen.size(), 1u);
  // Same item, other text: the bundle is now found and it is the launch that fails.
  EXPECT_EQ(seen[0].informativeText, text("FreshmateErrOccur"));
  EXPECT_EQ(hub.dockRefreshes, 2);
}

TEST_F(KRMenuOnlineUpdate, TheTitleFallsBackWithoutItsText) {
  kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({"QorKrMon"}, false));
  const std::vector<kr::test::KRAlertSeen> seen = runOnlineUpdate();
  ASSERT_EQ(seen.size(), 1u);
  // With the title text left out of the copied bundle, a fixed name takes its place and the alert
  // still has a heading.
  EXPECT_EQ(seen[0].text, "Korrivan Manager");
}

TEST_F(KRMenuOnlineUpdate, ThePresentUpdaterIsLaunchedWithoutAnAlert) {
  const std::filesystem::path marker = kr::test::freshDir("updater") / "launched";
  // The script's one effect is to create the marker file, so that file proves the program ran. The
  // temporary string lives until the call ends, which is long enough for its c_str().
  makeUpdater(("#!/bin/sh\ntouch '" + marker.string() + "'\n").c_str());
  EXPECT_TRUE(runOnlineUpdate().empty());
  // The updater runs as a process of its own and may finish after the action returns, so the
  // marker is waited for.
  EXPECT_TRUE(kr::test::waitUntil([&] { return std::filesystem::exists(marker); }, 10s));
}

// ----- the Dock menu builder ------------------------------------------------------------------

TEST_F(KRMenuControllerTest, TheDockMenuIsBuiltFromTheTemplateForTheAttachedDevices) {
  // Builds the expected title by putting the model name of the device type into the localized
  // pattern.
  const auto format = [](const char* key, int type) {
    return kr::bundle::formatLocalized(text(key), {KRUIController::createDeviceName(type)});
  };
  const QString duplex = text("MenuDuplexScan");
  const struct {
    const char* what;
    int devices;
    // type0 is the type of the attached set as a whole, type2 the first device and type3 the
    // second, with -1 where there is none. For two devices type0 differs from both: 160 goes with
    // 14 and 40.
    int type0, type2, type3;
    QStringList names;
    // Maps an item's index to its expected title; indexes that are not listed go unchecked.
    std::map<int, QString> titles;
  } cases[] = {
      {"no device", 0, 16, 16, -1,
       {"dockDuplexScanAction", "dockSimplexScanAction", "-", "dockMainWindowSettingAction",
        "dockProfileManagerAction", "dockSelectProfileAction", "-", "dockPCWifiAction", "-", "dockMainpAction",
        "dockHelpMenu", "dockNetworkScannerAction"},
       {{0, duplex}}},
      {"an ordinary scanner", 1, 16, 16, -1,
       {"dockDuplexScanAction", "dockSimplexScanAction", "-", "dockMainWindowSettingAction",
        "dockProfileManagerAction", "dockSelectProfileAction", "-", "dockPCWifiAction", "-", "dockMainpAction",
        "dockHelpMenu"},
       {}},
      {"the sheet-fed class", 1, 40, 40, -1,
       {"dockLenkScanAction", "-", "dockMainWindowSettingAction", "dockProfileManagerAction",
        "dockSelectProfileAction", "-", "dockPCWifiAction", "-", "dockMainpAction", "dockHelpMenu"},
       {}},
      {"the overhead class", 1, 30, 30, -1,
       {"dockSimplexScanAction", "-", "dockMainWindowSettingAction", "dockProfileManagerAction",
        "dockSelectProfileAction", "-", "dockPCWifiAction", "-", "dockHelpMenu"},
       {{0, text("DockMenuScan")}}},
      {"two devices, a duplex model first", 2, 160, 14, 40,
       {"dockDuplexScanAction", "dockSimplexScanAction", "dockLenkScanAction", "-", "dockMainWindowSettingAction",
        "dockProfileManagerAction", "dockSelectProfileAction", "-", "dockPCWifiAction", "-", "dockMainpAction",
        "dockHelpMenu"},
       {{0, format("DockMenuDuplexScanFenx", 14)},
        {1, format("DockMenuSimplexScanFenx", 14)},
        {2, format("DockMenuScanLenk", 40)}}},
      {"two devices, the overhead model first", 2, 190, 30, 40,
       {"dockSimplexScanAction", "dockLenkScanAction", "-", "dockMainWindowSettingAction",
        "dockProfileManagerAction", "dockSelectProfileAction", "-", "dockPCWifiAction", "-", "dockMainpAction",
        "dockHelpMenu"},
       {{0, format("DockMenuScanLenk", 30)}, {1, format("DockMenuScanLenk", 40)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub.types = {{kDeviceType, c.type0}, {kFirstDeviceType, c.type2}, {kSecondDeviceType, c.type3}};
    // The list holds null pointers, so the builder has to work from its length and the types the
    // hub reports.
    menus.updateDockMenuItemsForDevices(std::vector<KRDevCtl*>(static_cast<size_t>(c.devices), nullptr));
    ASSERT_NE(menus.getDockMenu(), nullptr);
    EXPECT_EQ(dockNames(), c.names);
    for (const auto& [index, title] : c.titles) EXPECT_EQ(dockItem(index)->text(), title) << index;
    ASSERT_NE(menus.dockHelpMenu(), nullptr);
    EXPECT_EQ(menus.dockHelpMenu()->actions().value(2)->text(), text("FAQTitle"));
  }
  // The template itself is left as it was.
  EXPECT_EQ(menus.defaultDockMenu()->actions().size(), kKRDockTemplateItemCount);

  // The copies run their actions.
  scan.m_IsDeviceConnected = true;
  // Replaces the whole map, so the types left by the last case no longer apply.
  hub.types = {{kDeviceType, 16}};
  menus.updateDockMenuItemsForDevices({nullptr});
  dockItem(0)->trigger();
  ASSERT_EQ(scan.callsOf("sendCommondToMonitor").size(), 1u);
  EXPECT_EQ(scan.callsOf("sendCommondToMonitor")[0].args.value(0).toUInt(), kr::fourCC("Dusc"));

  // An index outside the menu is ignored.
  menus.setDockMenuItemAtIndex(-1, false);
  // The size is the first index past the end, the closest one that must be ignored.
  menus.setDockMenuItemAtIndex(static_cast<int>(menus.getDockMenu()->actions().size()), false);
  for (const QAction* a : menus.getDockMenu()->actions()) EXPECT_TRUE(a->isEnabled());

  // Japanese installations get the other FAQ title, in the menu bar's Help menu too.
  g_bIsEnglishLanguageVersion = false;
  // The FAQ title follows the language flag at the time of a rebuild, so the flag is changed
  // first.
  menus.updateDockMenuItemsForDevices({nullptr});
  EXPECT_EQ(menus.dockHelpMenu()->actions().value(2)->text(), text("FAQTitleJP"));
  EXPECT_EQ(menus.helpMenu()->actions().value(2)->text(), text("FAQTitleJP"));
}

TEST_F(KRMenuControllerTest, TheDockItemsAreEnabledByDeviceClassAndStatus) {
  // The console lines, for the settings failure.
  constexpr size_t npos = std::string::npos;
  // Static because the sink below is a lambda without captures, which cannot reach an ordinary
  // local variable.
  static std::vector<std::string> lines;
  // A static list would keep its lines if the test ran again in the same process.
  lines.clear();
  kr::log::setConsoleSink([](const std::string& t, void*) { lines.push_back(t); }, nullptr);

  const struct {
    const char* what;
    int type;
    int devices;
    uint32_t status;
    bool canScan;
    uint8_t pickPane;
    int connect;        // 1 USB
    int splitResult;    // readExtAppFileSplit's result
    int split;          // its "File Split" value
    std::string items;  // per Dock item: 'e' enabled, 'd' disabled, '-' separator
    std::string help;   // per Help item the same
    bool profileManager;
    int splitReads;
  } cases[] = {
      {"idle, one USB scanner, split 2", 16, 1, 0, true, 0, 1, 0, 2, "de-eee-d-ee", "eee-eee", true, 1},
      {"idle, split 0", 16, 1, 0, true, 0, 2, 0, 0, "ed-eee-e-ee", "eee-eee", true, 1},
      {"idle, no settings", 16, 1, 0, false, 1, 2, 4097, 0, "dd-edd-e-de", "eee-eee", false, 1},
      {"scanning", 16, 1, 6, true, 0, 2, 0, 2, "dd-ddd-d-de", "eee-dde", true, 1},
      {"ready (status 9) changes nothing but the split", 16, 1, 9, true, 0, 2, 0, 0, "ed-eee-e-ee", "eee-eee",
       true, 1},
      {"sheet-fed, idle, cannot scan, quick launch on", 40, 1, 0, false, 1, 2, 0, 2, "d-edd-e-de", "eee-eee", false,
       0},
      {"overhead, idle", 30, 1, 0, true, 0, 2, 0, 2, "e-eee-e-e", "eee-eee", true, 0},
      {"two devices, split 1", 160, 2, 0, true, 0, 2, 0, 1, "ede-eee-e-ee", "eee-eee", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 160 is the combined type of a pair, so its first device is given as 14; a single device is
    // its own first device.
    hub.types = {{kDeviceType, c.type}, {kFirstDeviceType, c.type == 160 ? 14 : c.type}, {kSecondDeviceType, 40}};
    // The menu is built while idle and the case's status is set afterwards, so each row starts
    // from the same enabled items. The row that changes nothing but the split relies on this.
    hub.m_MonitorStatus = 0;
    menus.updateDockMenuItemsForDevices(std::vector<KRDevCtl*>(static_cast<size_t>(c.devices), nullptr));
    // Kept from one case to the next otherwise, since this item belongs to the menu bar and is not
    // rebuilt with the Dock menu.
    item("openProfileManagerSettingAction")->setEnabled(true);
    hub.m_MonitorStatus = c.status;
    scan.m_IsDeviceConnected = c.canScan;
    hub.m_bPickPane = c.pickPane;
    scan.setResult("getScannnerConnectStatusUSBorWIFI", c.connect);
    menus.fileSplitResult = c.splitResult;
    menus.fileSplit = c.split;
    // Reset after the build, so that just the reads of the call under test are counted.
    menus.fileSplitReads = 0;
    lines.clear();
    menus.updateMenuItemsEnableForDevices();

    // In "de-eee-d-ee" the duplex item is off and the simplex item on, as split 2 asks, and the d
    // at index 7 is the PC Wi-Fi item, off for a USB scanner. Split 0 and split 1 turn the first
    // pair round to "ed".
    EXPECT_EQ(states(menus.getDockMenu()), c.items);
    EXPECT_EQ(states(menus.dockHelpMenu()), c.help);
    EXPECT_EQ(item("openProfileManagerSettingAction")->isEnabled(), c.profileManager);
    // The sheet-fed and overhead rows expect no read at all: their menus have no pair of duplex
    // and simplex items to choose between.
    EXPECT_EQ(menus.fileSplitReads, c.splitReads);
    bool logged = false;
    for (const std::string& l : lines)
      logged = logged || l.find("Open user config error in [-(void)updateMenuItemsEnableForDevices]") != npos;
    // The line must appear when the read fails and be absent when it succeeds, so both directions
    // are checked.
    EXPECT_EQ(logged, c.splitResult != 0);
  }
  // Takes the sink away, so later tests do not add to this list.
  kr::log::setConsoleSink(nullptr, nullptr);
}

}  // namespace
