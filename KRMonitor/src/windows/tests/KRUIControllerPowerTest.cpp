// The hub's automatic power-off (Info.plist switches, the user's "Common"
// choice, the main configuration's kinds 80 and 81) as the scan controller is
// asked for it, and the device, sleep and check-scan messages with the
// quick-launch menu's status asked of a peer on the message layer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRConsoleLines.h"
#include "KRDevCtlScriptedModel.h"
#include "KRLocalizedString.h"
#include "KRMainConfig.h"
#include "KRUIController.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFourCC.h"
#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrProcessRegistry.h"
#include "KrStringFormat.h"
#include "KrTestSandbox.h"

namespace {

using kr::test::KRConsoleLines;
using kr::test::KRDevCtlScriptedModel;
using kr::test::KrFakeScanController;

constexpr int kAbsent = INT_MIN;  // an Info.plist key or user default that is not there
constexpr qulonglong kMinusOne = static_cast<qulonglong>(-1LL);
constexpr uint32_t kPPClass = kr::fourCC("krcs");
constexpr uint32_t kPPId = kr::fourCC("ppcs");
constexpr uint32_t kPPKeyword = kr::fourCC("pppk");

QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }
QString filled(const char* key, const QVariantList& args) { return kr::bundle::formatLocalized(text(key), args); }

// A PNG carried in a message, as the image it holds.
QImage pictureOf(const QVariant& png) {
  return QImage::fromData(png.toByteArray(), "PNG").convertToFormat(QImage::Format_ARGB32);
}

class KRUIControllerPower : public ::testing::Test {
 protected:
  void SetUp() override {
    useBundle({});
    scan.install();
    scan.setHardwareType(16);
    putSlot(1, 16);
    scan.m_IsDeviceConnected = true;
  }
  void TearDown() override {
    scan.m_DeviceCtl = nullptr;
    scan.m_DeviceCtl2 = nullptr;
    kr::process::unregisterProcess();
    kr::messages::setDefaultTimeoutMs(0);
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // A bundle copy with the pictures, its string table without `dropped`.
  void useBundle(const QStringList& dropped) {
    app_ = kr::test::copyManagerBundle(dropped, true);
    kr::bundle::setMainBundlePath(app_);
  }
  // The copy's Info.plist with "PowerOff" and "AutoPowerOff" as given.
  void setInfo(int powerOff, int autoPowerOff) {
    const QString path = QString::fromStdString(app_ + "/Contents/Info.plist");
    QVariantMap info;
    ASSERT_EQ(kr::plist::readPlistDictionary(path, &info), kr::plist::PlistStatus::Ok);
    info.remove("PowerOff");
    info.remove("AutoPowerOff");
    if (powerOff != kAbsent) info.insert("PowerOff", powerOff);
    if (autoPowerOff != kAbsent) info.insert("AutoPowerOff", autoPowerOff);
    ASSERT_EQ(kr::plist::writePlistFile(path, info, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
  }
  // The user default "Common" with "PowerOff" (kAbsent: "Common" without it).
  static void setCommonPowerOff(const QVariant& choice) {
    QVariantMap common{{"Continue Scan", 0}, {"Page Size Code", 0}};
    if (choice.isValid()) common.insert("PowerOff", choice);
    ASSERT_EQ(domain().setValue("Common", common), kr::prefs::PrefsStatus::Ok);
  }
  static kr::prefs::KrPrefsDomain domain() {
    return kr::prefs::KrPrefsDomain(QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID)));
  }
  // Kinds 80 and 81 of the main configuration (kAbsent: removed).
  static void setKinds(int powerOff, int powerOffTime) {
    KRMainConfig config;
    for (const auto& [kind, value] : {std::pair{80, powerOff}, std::pair{81, powerOffTime}}) {
      if (value == kAbsent)
        config.removeObjectConfigValue(kind);
      else
        config.saveConfigValue(value, kind);
    }
  }

  // What the scan controller was asked, in order: "sleep <switch> <minutes>" and "reset".
  std::vector<std::string> powerCalls() const {
    std::vector<std::string> out;
    for (const KrFakeScanController::Call& c : scan.calls()) {
      if (c.method == "setDeviceShouldSleep")
        out.push_back("sleep " + std::to_string(c.args[0].toBool()) + " " + std::to_string(c.args[1].toULongLong()));
      else if (c.method == "ResetPowerOffTimer")
        out.push_back("reset");
    }
    return out;
  }
  static std::string sleep(bool on, qulonglong minutes) {
    return "sleep " + std::to_string(on) + " " + std::to_string(minutes);
  }

  void putSlot(int slot, int type) {
    KRDevCtl*& field = slot == 1 ? scan.m_DeviceCtl : scan.m_DeviceCtl2;
    if (type == kAbsent) {
      field = nullptr;
      return;
    }
    KRDevCtlScriptedModel& model = models_[slot - 1];
    model.SetDeviceType(static_cast<uint8_t>(type));
    model.m_bDeviceOpened.store(true);
    model.SetDevCtlConnectStatus(kDevConnectedStatusUSB);
    field = &model;
  }

  std::string app_;
  KRDevCtlScriptedModel models_[2];
  KrFakeScanController scan;
  KRUIController hub;
};

// ----- the automatic power-off -------------------------------------------------------

// A connection: the Info.plist switch wins (with its minutes and a log line),
// without it the user's choice; then the scanner's power-off timer restarts.
TEST_F(KRUIControllerPower, AConnectionSendsTheSettingOfTheFirstSourceThatHasOneThenResetsTheTimer) {
  const QVariant absent;
  const struct {
    const char* what;
    int infoPowerOff, infoAutoPowerOff;
    QVariant common;  // invalid: "Common" without "PowerOff"
    bool on;
    qulonglong minutes;
    const char* log;  // the Info.plist choice logged, or null
  } cases[] = {
      {"no Info.plist switch, choice 8", kAbsent, kAbsent, 8, true, 480, nullptr},
      {"choice 1", kAbsent, kAbsent, 1, true, 60, nullptr},
      {"choice 2", kAbsent, kAbsent, 2, true, 120, nullptr},
      {"choice 0 is off", kAbsent, kAbsent, 0, false, 0, nullptr},
      {"choice 5 is 240", kAbsent, kAbsent, 5, true, 240, nullptr},
      {"no choice is 240", kAbsent, kAbsent, absent, true, 240, nullptr},
      {"a choice written as text", kAbsent, kAbsent, "8", true, 480, nullptr},
      {"the minutes alone do not decide", kAbsent, 30, 0, false, 0, nullptr},
      {"switch 1 without minutes", 1, kAbsent, 0, true, kMinusOne, "Enable Auto Power Off.(ErP Lot6)"},
      {"switch 1 with minutes", 1, 30, 0, true, 30, "Enable Auto Power Off.(ErP Lot6) After 30 minutes."},
      {"switch 0 whatever the choice", 0, 15, 8, false, 15, "Disable Auto Power Off.(ErP Lot6)"},
      {"switch 0 without minutes", 0, kAbsent, 8, false, kMinusOne, "Disable Auto Power Off.(ErP Lot6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setInfo(c.infoPowerOff, c.infoAutoPowerOff);
    setCommonPowerOff(c.common);
    scan.clear();
    KRConsoleLines console;
    hub.setAutoSleepWhenDeviceConnectForMavlorin();
    EXPECT_EQ(powerCalls(), (std::vector<std::string>{sleep(c.on, c.minutes), "reset"}));
    EXPECT_EQ(console.count("(ErP Lot6)"), c.log ? 1 : 0);
    if (c.log) {
      EXPECT_EQ(console.count(c.log), 1);
      if (c.minutes == kMinusOne) {
        EXPECT_FALSE(console.contains("After"));
      }
    }
  }
  // The Info.plist readers answer -1 for an absent key.
  setInfo(kAbsent, kAbsent);
  EXPECT_EQ(hub.getSleepWaitFlagFromInfoPlist(), -1);
  EXPECT_EQ(hub.getSleepWaitTimeFromInfoPlist(), -1);
  setInfo(1, 45);
  EXPECT_EQ(hub.getSleepWaitFlagFromInfoPlist(), 1);
  EXPECT_EQ(hub.getSleepWaitTimeFromInfoPlist(), 45);
}

// 'Enps': the user's choice only, even where the Info.plist has a switch, and
// the timer is not restarted. Without a "Common" dictionary the default holds.
TEST_F(KRUIControllerPower, APowerSavingChangeSendsTheUsersChoiceOnlyAndKeepsTheTimer) {
  setInfo(0, 15);
  setCommonPowerOff(8);
  hub.resetMavlorinPowerSaving();
  EXPECT_EQ(powerCalls(), std::vector<std::string>{sleep(true, 480)});

  scan.clear();
  ASSERT_EQ(domain().removeValue("Common"), kr::prefs::PrefsStatus::Ok);
  hub.resetMavlorinPowerSaving();
  EXPECT_EQ(powerCalls(), std::vector<std::string>{sleep(true, 240)});

  // Without a scan controller nothing is sent and nothing breaks.
  g_pScanController = nullptr;
  hub.resetMavlorinPowerSaving();
  hub.setAutoSleepWhenDeviceConnectForMavlorin();
  scan.install();
  EXPECT_EQ(powerCalls(), std::vector<std::string>{sleep(true, 240)});
}

// The main configuration's form: kind 80 the switch, kind 81 the minutes (240
// when it holds none), the Info.plist's pair when it has a switch; nothing
// sent when the configuration cannot be opened.
TEST_F(KRUIControllerPower, TheConfigurationFormUsesKinds80And81UnlessTheInfoPlistHasASwitch) {
  const struct {
    const char* what;
    int kind80, kind81, infoPowerOff, infoAutoPowerOff;
    bool on;
    qulonglong minutes;
  } cases[] = {
      {"switch off, 30 minutes", 0, 30, kAbsent, kAbsent, false, 30},
      {"nothing stored: on, 240", kAbsent, kAbsent, kAbsent, kAbsent, true, 240},
      {"a switch that is not 0 or 1 reads as on", 7, 60, kAbsent, kAbsent, true, 60},
      {"the Info.plist pair", 0, 30, 1, 45, true, 45},
      {"the Info.plist switch without minutes", 1, 30, 0, kAbsent, false, kMinusOne},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setKinds(c.kind80, c.kind81);
    setInfo(c.infoPowerOff, c.infoAutoPowerOff);
    scan.clear();
    hub.setAutoSleepWhenDeviceConnect();
    EXPECT_EQ(powerCalls(), (std::vector<std::string>{sleep(c.on, c.minutes), "reset"}));
  }
  setKinds(1, 90);
  EXPECT_EQ(hub.getSleepWaitTimeFromV10L10Plist(), 90);
  setKinds(1, kAbsent);
  EXPECT_EQ(hub.getSleepWaitTimeFromV10L10Plist(), -1);

  // Without a bundle the configuration cannot be opened.
  kr::bundle::setMainBundlePath("");
  scan.clear();
  KRConsoleLines console;
  hub.setAutoSleepWhenDeviceConnect();
  EXPECT_TRUE(powerCalls().empty());
  EXPECT_TRUE(console.contains("setAutoSleepWhenDeviceConnect_Failed to open KRMainConfig."));
  EXPECT_EQ(hub.getSleepWaitTimeFromV10L10Plist(), 0);
}

// ----- the device and sleep messages -------------------------------------------------

TEST_F(KRUIControllerPower, TheDeviceChangeMessageNamesTheSituation) {
  const struct {
    const char* what;
    int slot1, slot2;
    bool connected, occupied, byPCWifi;
    int occupyStatus, mode;
    const char* name;  // null: the device list's
    const char* content;
    QVariantList args;
    const char* link;
  } cases[] = {
      {"one scanner", 16, kAbsent, true, false, false, 0, 0, nullptr, "device connect", {"Yumbo"},
       "LinkDeviceMessageContent"},
      {"two scanners", 22, 40, true, false, false, 0, 0, nullptr, "MultiDeviceConnect", {"Norla and Lenk"},
       "LinkDeviceMessageContent"},
      {"the connected flag alone", kAbsent, kAbsent, true, false, false, 0, 0, nullptr, "device connect", {"Yumbo"},
       "LinkDeviceMessageContent"},
      {"no scanner", kAbsent, kAbsent, false, false, false, 0, 0, nullptr, "device disconnect", {"Yumbo"},
       "LinkDisconnectDeviceMessageContent"},
      {"occupied over another computer's link", 16, kAbsent, true, true, true, 0, 0, nullptr, "occupy by PCWifi",
       {"Yumbo"}, "LinkOccupyDeviceMessageContent"},
      {"occupied, status 1", 16, kAbsent, true, true, false, 1, 0, nullptr, "occupy device", {"Yumbo"},
       "LinkOccupyDeviceMessageContent"},
      {"occupied, status 0", kAbsent, kAbsent, false, true, false, 0, 0, nullptr, "occupy device using", {"Yumbo"},
       "LinkOccupyDeviceMessageContent"},
      {"a name given", 16, kAbsent, true, false, false, 0, 3, "Front Desk", "device connect", {"Front Desk"},
       "LinkDeviceMessageContent"},
      {"mode 1: the password text as it stands", 16, kAbsent, true, true, true, 0, 1, nullptr, "PSWMessageContent", {},
       "LinkDeviceMessageContent"},
  };
  const QImage icon = hub.copyIconImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(icon.isNull());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    putSlot(1, c.slot1);
    putSlot(2, c.slot2);
    scan.m_IsDeviceConnected = c.connected;
    scan.setResult("isMobileOccupy", c.occupied);
    scan.setResult("isWIFIOccupy", c.byPCWifi);
    hub.m_iOccupyStatus = c.occupyStatus;
    const std::optional<QVariantMap> m = hub.createDeviceChangeMessage(c.name ? QString(c.name) : QString(), c.mode);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->value("content").toString(), c.mode == 1 ? text(c.content) : filled(c.content, c.args));
    EXPECT_EQ(m->value("linkContent").toString(), text(c.link));
    EXPECT_EQ(m->value("linkID"), QVariant(1001));
    EXPECT_EQ(m->value("bundleID"), QVariant(KR_MANAGER_BUNDLE_ID));
    EXPECT_EQ(m->value("title"), QVariant("Korrivan Manager Mavlorin Edition"));
    EXPECT_EQ(pictureOf(m->value("icon")), hub.copyIconImage().convertToFormat(QImage::Format_ARGB32));
  }
  // What the user reads.
  putSlot(1, 16);
  putSlot(2, kAbsent);
  scan.setResult("isMobileOccupy", 0);
  EXPECT_EQ(hub.createDeviceChangeMessage(QString(), 0)->value("content"), QVariant("The Yumbo is connected."));

  // While a job scans the link is not offered.
  hub.m_MonitorStatus = EStatusScanning;
  const std::optional<QVariantMap> scanning = hub.createDeviceChangeMessage(QString(), 0);
  ASSERT_TRUE(scanning.has_value());
  EXPECT_EQ(scanning->value("linkContent"), QVariant(QString()));
  EXPECT_EQ(scanning->value("linkID"), QVariant(0));
  EXPECT_EQ(scanning->value("content"), QVariant("The Yumbo is connected."));

  // No name for the device list's type: no message.
  putSlot(1, 99);
  EXPECT_EQ(hub.createDeviceChangeMessage(QString(), 0), std::nullopt);
}

TEST_F(KRUIControllerPower, AMessageWhoseTextIsMissingIsNotMade) {
  useBundle({"device connect", "LinkSleepDeviceMessageContent"});
  EXPECT_EQ(hub.createDeviceChangeMessage(QString(), 0), std::nullopt);
  EXPECT_EQ(hub.createDeviceSleepMessage(), std::nullopt);
  EXPECT_TRUE(hub.createDeviceChangeMessage(QString(), 1).has_value());  // texts of its own
}

// The sleep message names the first device and always offers its link (1002).
TEST_F(KRUIControllerPower, TheSleepMessageNamesTheFirstDevice) {
  putSlot(1, 22);
  putSlot(2, 40);
  hub.m_MonitorStatus = EStatusError;
  const std::optional<QVariantMap> m = hub.createDeviceSleepMessage();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->value("content"), QVariant("The Norla has gone to sleep."));
  EXPECT_EQ(m->value("linkContent").toString(), text("LinkSleepDeviceMessageContent"));
  EXPECT_EQ(m->value("linkID"), QVariant(1002));
  EXPECT_EQ(m->value("bundleID"), QVariant(KR_MANAGER_BUNDLE_ID));
  EXPECT_EQ(pictureOf(m->value("icon")), hub.copyIconImage().convertToFormat(QImage::Format_ARGB32));
  hub.openDeviceSleepMessage();  // no helper bridge made: nothing
}

// ----- the check-scan message and the quick-launch status ----------------------------

// A stand-in for the quick-launch menu: this process, registered under the
// menu's bundle identifier, answers 'krcs'/'ppcs' on the main thread while the
// hub asks from another thread.
class QuickLaunchPeer {
 public:
  using Answer = std::function<int(kr::messages::KrAppleEvent* reply)>;
  explicit QuickLaunchPeer(Answer answer) : answer_(std::move(answer)) {
    EXPECT_EQ(server_.listen(), kr::messages::kMsgOk);
    server_.handle(kPPClass, kPPId, [this](const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent* reply) {
      ++questions;
      return reply ? answer_(reply) : kr::messages::kMsgOk;
    });
    EXPECT_EQ(kr::process::registerProcess(0, KR_PICKPANE_BUNDLE_ID), 0);
  }
  ~QuickLaunchPeer() { kr::process::unregisterProcess(); }
  // A reply holding {"PickPaneStatus": status} as a keyed archive.
  static Answer status(const QVariantMap& status) {
    return [status](kr::messages::KrAppleEvent* reply) {
      QByteArray data;
      EXPECT_EQ(kr::archive::archive({{"PickPaneStatus", status}}, &data), kr::archive::kArchiveOk);
      reply->setParam(kPPKeyword, data);
      return kr::messages::kMsgOk;
    };
  }
  std::atomic<int> questions{0};

 private:
  Answer answer_;
  KrMessageServer server_;
};

// Runs `work` on another thread while this one serves the peer.
template <typename T>
T askedFromAnotherThread(const std::function<T()>& work) {
  T result{};
  std::atomic<bool> done{false};
  std::thread t([&] {
    result = work();
    kr::messages::closeThreadConnections();
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  t.join();
  return result;
}

TEST_F(KRUIControllerPower, TheQuickLaunchStatusIsTheReplysArchivedDictionary) {
  kr::messages::setDefaultTimeoutMs(3000);
  {
    QuickLaunchPeer peer(QuickLaunchPeer::status({{"PPStatus", 1}, {"Mode", "menu"}}));
    KRConsoleLines console;
    const auto got = askedFromAnotherThread<std::optional<QVariantMap>>([&] { return hub.getPPStatus(); });
    EXPECT_EQ(got, (QVariantMap{{"PPStatus", 1}, {"Mode", "menu"}}));
    EXPECT_EQ(peer.questions.load(), 1);
    EXPECT_FALSE(console.contains("getPPStatus"));
  }
  const struct {
    const char* what;
    QuickLaunchPeer::Answer answer;  // null: no peer registered
    const char* log;
  } failures[] = {
      {"no quick-launch menu runs", nullptr, "Failed to send apple event_getPPStatus."},
      {"the menu refuses", [](kr::messages::KrAppleEvent*) { return kr::messages::kMsgEventNotHandled; },
       "Failed to send apple event_getPPStatus."},
      {"a reply without the data", [](kr::messages::KrAppleEvent*) { return kr::messages::kMsgOk; },
       "Failed to get the data of reply apple event_getPPStatus."},
      {"data that is no archive",
       [](kr::messages::KrAppleEvent* reply) {
         reply->setParam(kPPKeyword, QByteArray("not an archive"));
         return kr::messages::kMsgOk;
       },
       "Failed to create decoder_getPPStatus."},
      {"an archive without the status dictionary",
       [](kr::messages::KrAppleEvent* reply) {
         QByteArray data;
         kr::archive::archive({{"PickPaneStatus", "busy"}}, &data);
         reply->setParam(kPPKeyword, data);
         return kr::messages::kMsgOk;
       },
       "Failed to create decoder_getPPStatus."},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    std::optional<QuickLaunchPeer> peer;
    if (f.answer) peer.emplace(f.answer);
    KRConsoleLines console;
    const auto got = askedFromAnotherThread<std::optional<QVariantMap>>([&] { return hub.getPPStatus(); });
    EXPECT_EQ(got, std::nullopt);
    EXPECT_EQ(console.count(f.log), 1);
  }
}

TEST_F(KRUIControllerPower, TheCheckScanMessageSaysWhetherTheScanGoesToAnApplicationBeingLaunched) {
  kr::messages::setDefaultTimeoutMs(3000);
  const QString setting = text("CheckScanMessageSetting");
  const auto launching = [](const char* name) { return filled("CheckScanMessageLaunching", {name, name}); };
  const auto message = [&](bool active) {
    return askedFromAnotherThread<std::optional<QVariantMap>>([&] { return hub.getCheckScanMessage(active); });
  };

  // Without the quick-launch menu: the extension application being launched,
  // unless a job scans or no application was launched.
  hub.m_strExtAppName = "Ledger";
  scan.m_strAppBundleID = "com.example.ledger";
  std::optional<QVariantMap> m = message(true);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->value("Message").toString(), launching("Ledger"));
  EXPECT_EQ(m->value("Message").toString(), "Ledger is starting. Wait until Ledger has opened, then scan.");
  EXPECT_EQ(m->value("Active"), QVariant(true));
  EXPECT_EQ(m->value("Title"), QVariant("Korrivan Manager Mavlorin Edition"));
  EXPECT_EQ(pictureOf(m->value("Icon")), hub.copyCheckScanMessageIcon().convertToFormat(QImage::Format_ARGB32));
  scan.m_bScanOrProcessing = true;
  EXPECT_EQ(message(false)->value("Message").toString(), setting);
  scan.m_bScanOrProcessing = false;
  scan.m_strAppBundleID.clear();
  EXPECT_EQ(message(false)->value("Active"), QVariant(false));
  EXPECT_EQ(message(false)->value("Message").toString(), setting);

  // With the quick-launch menu: its status and the chosen application's name.
  hub.m_bPPLaunched = true;
  hub.m_strApplicationName = "Viewer";
  scan.m_strAppBundleID = "com.example.ledger";
  const struct {
    const char* what;
    QVariant ppStatus;  // invalid: no peer
    const char* application;
    QString expected;
  } cases[] = {
      {"the menu launches", 1, "Viewer", launching("Viewer")},
      {"the menu is idle", 0, "Viewer", setting},
      {"no application chosen", 1, "", setting},
      {"no menu answers", QVariant(), "Viewer", setting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub.m_strApplicationName = c.application;
    std::optional<QuickLaunchPeer> peer;
    if (c.ppStatus.isValid()) peer.emplace(QuickLaunchPeer::status({{"PPStatus", c.ppStatus}}));
    EXPECT_EQ(message(true)->value("Message").toString(), c.expected);
    if (peer) {
      EXPECT_EQ(peer->questions.load(), 1);
    }
  }
}

}  // namespace
