// The delegate's side of the wizard property list (the launch-time update,
// the scanner password moved into the keychain, the removal of the scanner's
// address), the automatic connection from the list or the partner settings,
// and the plug-in's Wi-Fi requests, over the recording hub, plug-in and scan
// controller, the test keyring and a manager bundle of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRConsoleLines.h"
#include "KRKeychain.h"
#include "KRMainController.h"
#include "KRNotificationCenter.h"
#include "KRRecordingHub.h"
#include "KRScramble.h"
#include "KRScrambler.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrKeychainRecording.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestKeyring.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using kr::keychain::KcAttributes;
using kr::keychain::KcItem;
using kr::keychain::KcSecret;
using kr::keychain::KcStatus;

constexpr int32_t kNoData = static_cast<int32_t>(0xd0000001u);
const QString kZeros = QStringLiteral("0000000000000000");

// The scrambled text the setup tool writes for `password` (three digits a byte).
std::string scramble(const std::string& password) {
  std::vector<char> out(password.size() * 3 + 1);
  EXPECT_EQ(Encription(password.c_str(), out.data(), out.size(), kr::scrambler::wizardKey(), kr::scrambler::kShift),
            password.size() * 3);
  return out.data();
}
QString scrambled(const std::string& password) { return QString::fromStdString(scramble(password)); }

// A keychain that stores like the recording one but reads every secret back as another.
class MisreadingKeychain final : public kr::keychain::KrKeychain {
 public:
  KcStatus search(const KcAttributes& q, std::vector<KcItem>* out) override { return inner_.search(q, out); }
  KcStatus create(const KcAttributes& a, const KcSecret& s) override { return inner_.create(a, s); }
  KcStatus update(const KcItem& i, const KcAttributes& a, const KcSecret& s) override { return inner_.update(i, a, s); }
  KcStatus read(const KcItem& item, KcSecret* out) override {
    const KcStatus st = inner_.read(item, out);
    if (st == KcStatus::Ok) out->assign("other", 5);
    return st;
  }
  KcStatus remove(const KcItem& item) override { return inner_.remove(item); }

 private:
  kr::keychain::KrKeychainRecording inner_;
};

class KRMainControllerWifi : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = kr::test::ensureTestKeyring();
    ASSERT_TRUE(reason.empty()) << reason;
    useInfo("");
    scan_.install();
    hub_.m_mavlorinBundle = &bundle_;
    mac_ = QString::fromStdString(kr::test::freshKeychainIdentity()).toUpper();
    QDir(QFileInfo(wizardPath()).path()).removeRecursively();
    defaults().remove();
  }
  void TearDown() override {
    // What the enable requests posted is dispatched before the delegate goes.
    KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
    EXPECT_TRUE(QTest::qWaitFor([&] { return q.pendingCount() == 0 && q.handedOverCount() == 0; }, 20000));
    delegate_.reset();
    hub_.m_mavlorinBundle = nullptr;
    kr::keychain::setDefaultKeychain(nullptr);
    kr::bundle::setMainBundlePath("");
    // A domain made unreadable by a test is a folder.
    fs::remove_all(defaults().filePath().toStdString());
  }

  // A fresh main bundle whose Info.plist holds the bundle identifier and `body`
  // (the bundle layer keeps what it read of a bundle: each call makes a new one).
  void useInfo(const std::string& body) {
    const fs::path app = kr::test::freshDir("wifi") / "Manager.app";
    kr::test::writeFile(app / "Contents/Info.plist",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                        "<key>CFBundleIdentifier</key><string>" KR_MANAGER_BUNDLE_ID "</string>" +
                            body + "</dict></plist>");
    kr::bundle::setMainBundlePath(app.string());
  }

  static kr::prefs::KrPrefsDomain defaults() { return kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID)); }
  // The user defaults made unreadable: a folder where the domain's file would be.
  static void makeDefaultsUnreadable() {
    defaults().remove();
    fs::create_directories(defaults().filePath().toStdString());
  }
  static void restoreDefaults() { fs::remove_all(defaults().filePath().toStdString()); }

  static QString wizardPath() { return KRMainController::getWizardPlistPath(); }
  static void makeWizardFolder() { ASSERT_TRUE(QDir().mkpath(QFileInfo(wizardPath()).path())); }
  static void writeList(const QVariantMap& list) {
    makeWizardFolder();
    ASSERT_EQ(kr::plist::writePlistFile(wizardPath(), list, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
  }
  static std::optional<QVariantMap> readList() {
    QVariantMap list;
    if (kr::plist::readPlistDictionary(wizardPath(), &list) != kr::plist::PlistStatus::Ok) return std::nullopt;
    return list;
  }
  static void removeList() { QFile::remove(wizardPath()); }

  // The list the setup tool leaves for a scanner it set up.
  QVariantMap toolList() const {
    return {{"Wifi_ManagerID", "0011223344556677"},
            {"Wifi_ManagerID_Additional", kZeros},
            {"Wifi_ScannerName", "Office scanner"},
            {"Wifi_MACaddr", mac_},
            {"Wifi_IPaddr", "192.168.10.7"},
            {"Wifi_InfoStatus", 0},
            {"WiFiTool", 1}};
  }

  QString keychainPassword() const {
    QString pw;
    return copyPassword(&pw, mac_, mac_) == 0 ? pw : QString();
  }

  // The recorded doTryAutoConnectWifiScanner calls: (has info, Name,
  // MacAddress, Ip, password, SpecifiedIP, AutoConnect, first, kind).
  std::vector<QVariantList> connectionAttempts() const {
    std::vector<QVariantList> out;
    for (const auto& c : scan_.callsOf("doTryAutoConnectWifiScanner")) out.push_back(c.args);
    return out;
  }
  std::vector<QVariantList> plugInResults() const {
    std::vector<QVariantList> out;
    for (const auto& c : bundle_.callsOf("wifiScanningIsSucceed")) out.push_back(c.arg.toList());
    return out;
  }

  kr::test::KrFakeScanController scan_;
  kr::test::KRRecordingHub hub_;
  kr::test::KRRecordingBundle bundle_;
  std::unique_ptr<KRMainController> delegate_ = std::make_unique<KRMainController>(&hub_, &scan_);
  QString mac_;
};

// ----- the launch-time update ------------------------------------------------------------------

// A list missing, damaged or without a host identifier key gets both; one
// with both keeps them; every other key stays.
TEST_F(KRMainControllerWifi, TheLaunchUpdateWritesBothHostIdentifiersWhereOneIsMissing) {
  const QString host = QStringLiteral("A0B1C2D3E4F50000");
  const QVariantMap twoKeys{{"Wifi_ManagerID", host}, {"Wifi_ManagerID_Additional", kZeros}};
  const struct {
    const char* name;
    std::function<void()> arrange;
    QVariantMap expected;
  } cases[] = {
      {"no list, no folder", [] {}, twoKeys},
      {"a damaged list", [] { kr::test::writeFile(wizardPath().toStdString(), "<plist><dict><key>"); }, twoKeys},
      {"a list that is not a dictionary",
       [] {
         makeWizardFolder();
         ASSERT_EQ(kr::plist::writePlistFile(wizardPath(), QVariantList{1, 2}), kr::plist::PlistStatus::Ok);
       },
       twoKeys},
      {"the first key without the second: both written, the first overwritten",
       [] { writeList({{"Wifi_ManagerID", "1111111111111111"}, {"WiFiTool", 3}}); },
       {{"Wifi_ManagerID", host}, {"Wifi_ManagerID_Additional", kZeros}, {"WiFiTool", 3}}},
      {"the second key without the first",
       [] { writeList({{"Wifi_ManagerID_Additional", "FFFFFFFFFFFFFFFF"}}); }, twoKeys},
      {"both keys: kept as they are",
       [] { writeList({{"Wifi_ManagerID", "1111111111111111"}, {"Wifi_ManagerID_Additional", "2"}}); },
       {{"Wifi_ManagerID", "1111111111111111"}, {"Wifi_ManagerID_Additional", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(QFileInfo(wizardPath()).path()).removeRecursively();
    c.arrange();
    EXPECT_FALSE(delegate_->updateWizardPlistAtLaunch(host));  // no scanner address
    const std::optional<QVariantMap> list = readList();
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, c.expected);
    // Written as XML, as the setup tool reads it.
    EXPECT_EQ(kr::test::readFile(wizardPath().toStdString()).rfind("<?xml", 0), 0u);
  }
}

// The launch itself: the host identifier text made from Info.plist "HostID"
// lands in the list, and the automatic connection starts from the tool's
// scanner even with a scanner on USB, else from the partner settings.
TEST_F(KRMainControllerWifi, TheLaunchWritesTheHostIDAndConnectsToTheToolsScanner) {
  KRAutoConnectInfo partner;
  KRDevValueMap partnerScanner;
  partnerScanner.setString("Name", "Partner scanner");
  partnerScanner.setString("MacAddress", "00:80:92:00:00:02");
  partnerScanner.setString("Ip", "10.0.0.2");
  partner.scannerInfo = partnerScanner;
  const struct {
    const char* name;
    bool toolsScanner;  // the list holds "Wifi_IPaddr"
    int connection;     // 0 none, 1 USB, 2 network
    bool disableWiFi;
    bool otherComputer;  // the scanner is held by another computer
    bool handedToHub;
    int kind;  // -1: no connection attempt
  } cases[] = {
      {"the tool's scanner", true, 0, false, false, true, 2},
      {"the tool's scanner with a scanner on USB", true, 1, false, false, true, -1},
      {"the tool's scanner, DisableWiFi", true, 0, true, false, false, -1},
      {"a scanner on USB", false, 1, false, false, false, -1},
      {"the partner settings' scanner", false, 0, false, false, false, 0},
      {"the scanner held by another computer: the list is left alone", true, 0, false, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useInfo(std::string("<key>HostID</key><string>1A2B</string>") +
            (c.disableWiFi ? "<key>DisableWiFi</key><integer>1</integer>" : ""));
    removeList();
    if (c.toolsScanner) writeList(QVariantMap{{"Wifi_ScannerName", "Office scanner"}, {"Wifi_MACaddr", mac_},
                                              {"Wifi_IPaddr", "192.168.10.7"}});
    scan_.clear();
    scan_.setResult("getScannnerConnectStatusUSBorWIFI", c.connection);
    scan_.setResult("getIsDevOtherUsedErrOccur", c.otherComputer);
    hub_.setWifiToolScannerInfo(std::nullopt);
    hub_.setDiagnosticAutoConnectTarget(partner);

    delegate_->applicationDidFinishLaunching();
    EXPECT_EQ(delegate_->hostIDText(), "1A2B");
    const std::optional<QVariantMap> list = readList();
    if (c.otherComputer) {
      ASSERT_TRUE(list);
      EXPECT_FALSE(list->contains("Wifi_ManagerID"));
    } else {
      ASSERT_TRUE(list);
      EXPECT_EQ(list->value("Wifi_ManagerID"), "1A2B");
      EXPECT_EQ(list->value("Wifi_ManagerID_Additional"), kZeros);
    }
    EXPECT_EQ(hub_.getWifiToolScannerInfo().has_value(), c.handedToHub);
    const auto attempts = connectionAttempts();
    if (c.kind < 0) {
      EXPECT_TRUE(attempts.empty());
    } else {
      ASSERT_EQ(attempts.size(), 1u);
      EXPECT_EQ(attempts[0][8].toInt(), c.kind);
      EXPECT_EQ(attempts[0][1], c.kind == 2 ? "Office scanner" : "Partner scanner");
    }
  }
  hub_.setDiagnosticAutoConnectTarget(std::nullopt);
}

// A folder that cannot be made is logged and the update goes on (its write fails too).
TEST_F(KRMainControllerWifi, AWizardFolderThatCannotBeMadeIsLogged) {
  const QString folder = QFileInfo(wizardPath()).path();
  QDir(folder).removeRecursively();
  kr::test::writeFile(folder.toStdString(), "a file where the folder goes");
  kr::test::KRConsoleLines console;
  EXPECT_FALSE(delegate_->updateWizardPlistAtLaunch(QStringLiteral("1A2B")));
  EXPECT_EQ(console.count("applicationDidFinishLaunching: Generate folder \"" + folder.toStdString() +
                          "\" failed, err=[4097]"),
            1);
  QFile::remove(folder);
}

// ----- the scanner password ------------------------------------------------------------------

// The tool's scrambled password goes into the scanner's keychain item, where
// the plug-in and the hub read it; only then does the list lose it.
TEST_F(KRMainControllerWifi, TheListsPasswordMovesIntoTheKeychainItemAndThenLeavesTheList) {
  const std::string password = "s3cret Pass!";
  QVariantMap list = toolList();
  list.insert("Wifi_Password", scrambled(password));
  writeList(list);
  kr::test::KRConsoleLines console;
  EXPECT_TRUE(delegate_->updateWizardPlistAtLaunch(QStringLiteral("0011223344556677")));

  EXPECT_EQ(keychainPassword(), QString::fromStdString(password));
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(mac_), 0);
  EXPECT_EQ(readList(), toolList());  // every other key kept

  // The automatic connection then takes the password from the keychain item.
  delegate_->autoConnect(true);
  const auto attempts = connectionAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0][4], QString::fromStdString(password));
  for (const std::string& line : console.lines()) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(line.find(scramble(password)), std::string::npos) << line;
  }
}

// A keychain that does not keep the password leaves it in the list, from
// which the automatic connection then takes it.
TEST_F(KRMainControllerWifi, APasswordTheKeychainDidNotKeepStaysInTheList) {
  const struct {
    const char* name;
    std::function<std::shared_ptr<kr::keychain::KrKeychain>()> keychain;
    const char* log;
  } cases[] = {
      {"no keychain service", [] { return kr::keychain::makeNullKeychain(); },
       "applicationDidFinishLauning: save password fail when dictWizardPlist is not nil"},
      {"the read-back fails",
       [] {
         auto k = std::make_shared<kr::keychain::KrKeychainRecording>();
         k->failWith("read", KcStatus::Locked);
         return k;
       },
       "did not read back as saved"},
      {"the read-back differs", [] { return std::make_shared<MisreadingKeychain>(); }, "did not read back as saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kr::keychain::setDefaultKeychain(c.keychain());
    QVariantMap list = toolList();
    list.insert("Wifi_Password", scrambled("list-pw"));
    writeList(list);
    scan_.clear();
    kr::test::KRConsoleLines console;
    EXPECT_TRUE(delegate_->updateWizardPlistAtLaunch(QStringLiteral("0011223344556677")));
    EXPECT_EQ(console.count(c.log), 1);
    EXPECT_EQ(readList(), list);
    delegate_->autoConnect(true);
    const auto attempts = connectionAttempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0][4], "list-pw");
  }
}

// The descrambler: complete triples only, at most 93 digits (checked before
// it runs), UTF-8 text.
TEST_F(KRMainControllerWifi, TheScrambledPasswordIsReadByCompleteTriplesUpTo93Digits) {
  const std::string longest(31, 'k');
  const struct {
    const char* name;
    std::optional<QString> text;
    std::optional<QString> expected;
    bool tooLong;
  } cases[] = {
      {"no text", std::nullopt, std::nullopt, false},
      {"empty", QStringLiteral(""), QStringLiteral(""), false},
      {"UTF-8 text", scrambled("\xc3\xa9t\xc3\xa9"), QStringLiteral("\u00e9t\u00e9"), false},
      {"31 bytes, 93 digits", scrambled(longest), QString::fromStdString(longest), false},
      {"one digit more", scrambled(longest) + "1", std::nullopt, true},
      {"32 bytes", scrambled(longest + "k"), std::nullopt, true},
      {"a trailing digit", scrambled("abc") + "4", QStringLiteral("abc"), false},
      {"two trailing digits", scrambled("abc") + "45", QStringLiteral("abc"), false},
      {"not UTF-8", scrambled("\xff"), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kr::test::KRConsoleLines console;
    EXPECT_EQ(KRMainController::getPSWDecryption(c.text), c.expected);
    EXPECT_EQ(console.count("getPSWDecryption: a scrambled password of"), c.tooLong ? 1 : 0);
    if (c.tooLong) {
      // The line says how long, never what.
      const std::string digits = c.text->left(9).toStdString();
      for (const std::string& line : console.lines()) EXPECT_EQ(line.find(digits), std::string::npos) << line;
    }
  }
}

// At launch, a password too long for the buffer is not stored (and stays
// where it is); a trailing partial group is dropped from the stored one.
TEST_F(KRMainControllerWifi, TheLaunchStoresTheCompleteGroupsAndNothingForAnOverlongPassword) {
  QVariantMap list = toolList();
  list.insert("Wifi_Password", scrambled(std::string(32, 'x')));
  writeList(list);
  kr::test::KRConsoleLines console;
  EXPECT_TRUE(delegate_->updateWizardPlistAtLaunch(QStringLiteral("0011223344556677")));
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(mac_), kr::keychain::kKcErrItemNotFound);
  EXPECT_EQ(readList(), list);
  EXPECT_EQ(console.count("getPSWDecryption: a scrambled password of 96 digits"), 1);

  list.insert("Wifi_Password", scrambled("grouped") + "12");
  writeList(list);
  EXPECT_TRUE(delegate_->updateWizardPlistAtLaunch(QStringLiteral("0011223344556677")));
  EXPECT_EQ(keychainPassword(), "grouped");
  EXPECT_EQ(readList(), toolList());
}

// ----- the automatic connection --------------------------------------------------------------

TEST_F(KRMainControllerWifi, TheToolsScannerIsHandedToTheHubAndTriedWithKind2) {
  const struct {
    const char* name;
    std::function<QVariantMap(QVariantMap)> list;  // from the tool's list; an empty map: no list
    const char* keychain;                          // the item's password; null: no item
    int connection;
    const char* log;
    bool handedToHub;
    bool attempt;
    const char* password;
  } cases[] = {
      {"the keychain item's password", [](QVariantMap l) { return l; }, "item-pw", 0, nullptr, true, true, "item-pw"},
      {"no password anywhere", [](QVariantMap l) { return l; }, nullptr, 0, nullptr, true, true, ""},
      {"a scanner on USB", [](QVariantMap l) { return l; }, "item-pw", 1, nullptr, true, false, ""},
      {"a network scanner connected", [](QVariantMap l) { return l; }, "item-pw", 2, nullptr, true, true, "item-pw"},
      {"an undescramblable password in the list",
       [](QVariantMap l) {
         l.insert("Wifi_Password", QString(120, u'1'));
         return l;
       },
       "item-pw", 0, "autoConnect_Failed to get strPSWDecryption", true, true, ""},
      {"no scanner name",
       [](QVariantMap l) {
         l.remove("Wifi_ScannerName");
         return l;
       },
       "item-pw", 0, "autoConnect_Failed to get scanner info", false, false, ""},
      {"no MAC address",
       [](QVariantMap l) {
         l.remove("Wifi_MACaddr");
         return l;
       },
       "item-pw", 0, "autoConnect_Failed to get scanner info", false, false, ""},
      {"no list", [](QVariantMap) { return QVariantMap(); }, "item-pw", 0, "autoConnect_Failed to get dictWizardPlist",
       false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mac_ = QString::fromStdString(kr::test::freshKeychainIdentity()).toUpper();
    const QVariantMap list = c.list(toolList());
    removeList();
    if (!list.isEmpty()) writeList(list);
    if (c.keychain) {
      ASSERT_EQ(savePassword(QString::fromLatin1(c.keychain), mac_, mac_), 0);
    }
    scan_.clear();
    scan_.setResult("getScannnerConnectStatusUSBorWIFI", c.connection);
    hub_.setWifiToolScannerInfo(std::nullopt);
    kr::test::KRConsoleLines console;

    delegate_->autoConnect(true);
    if (c.log) {
      EXPECT_EQ(console.count(c.log), 1);
    }
    const std::optional<KRAutoConnectInfo> handed = hub_.getWifiToolScannerInfo();
    ASSERT_EQ(handed.has_value(), c.handedToHub);
    if (handed) {
      ASSERT_TRUE(handed->scannerInfo);
      EXPECT_EQ(handed->scannerInfo->getString("Name"), "Office scanner");
      EXPECT_EQ(handed->scannerInfo->getString("MacAddress"), mac_.toStdString());
      EXPECT_EQ(handed->scannerInfo->getString("Ip"), "192.168.10.7");
      EXPECT_EQ(handed->scannerInfo->size(), 3u);
      EXPECT_EQ(handed->specifiedIP, 0);
      EXPECT_EQ(handed->autoConnect, 1);
      if (c.attempt) {
        EXPECT_EQ(handed->password, c.password);
      }
    }
    const auto attempts = connectionAttempts();
    if (!c.attempt) {
      EXPECT_TRUE(attempts.empty());
      continue;
    }
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0], (QVariantList{true, "Office scanner", mac_, "192.168.10.7", c.password, 0, 1, true, 2}));
  }
}

// The partner settings' scanner (here the hub's diagnostic target, which the
// hub answers ahead of the user defaults), tried with kind 0 while no scanner
// is connected.
TEST_F(KRMainControllerWifi, ThePartnerSettingsScannerIsTriedWithKind0WhenNothingIsConnected) {
  KRDevValueMap scanner;
  scanner.setString("Name", "Partner scanner");
  scanner.setString("MacAddress", "00:80:92:00:00:02");
  scanner.setString("Ip", "10.0.0.2");
  const struct {
    const char* name;
    int autoConnect;
    int connection;
    bool unreadableDefaults;
    bool attempt;
  } cases[] = {
      {"nothing connected", 1, 0, false, true},
      {"AutoConnect 0", 0, 0, false, false},
      {"a scanner on USB", 1, 1, false, false},
      {"a network scanner", 1, 2, false, false},
      {"the user defaults cannot be read", 1, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRAutoConnectInfo target;
    target.scannerInfo = scanner;
    target.password = "partner-pw";
    target.autoConnect = c.autoConnect;
    hub_.setDiagnosticAutoConnectTarget(target);
    if (c.unreadableDefaults) makeDefaultsUnreadable();
    scan_.clear();
    scan_.setResult("getScannnerConnectStatusUSBorWIFI", c.connection);
    kr::test::KRConsoleLines console;
    delegate_->autoConnect(false);
    restoreDefaults();
    EXPECT_EQ(console.count("auto connect_failed to get plist value"), c.unreadableDefaults ? 1 : 0);
    const auto attempts = connectionAttempts();
    if (!c.attempt) {
      EXPECT_TRUE(attempts.empty());
      continue;
    }
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0],
              (QVariantList{true, "Partner scanner", "00:80:92:00:00:02", "10.0.0.2", "partner-pw", 0, 1, true, 0}));
  }
  hub_.setDiagnosticAutoConnectTarget(std::nullopt);
}

// The same from the real sources: the user default "WiFi", the keychain item
// and Info.plist "DisableWiFi" (the hub's getAutoConnectInfo).
TEST_F(KRMainControllerWifi, ThePartnerSettingsScannerComesFromTheUserDefaults) {
  ASSERT_EQ(savePassword(QStringLiteral("partner-pw"), mac_, mac_), 0);
  const QVariantMap info{{"Name", "Partner scanner"}, {"MacAddress", mac_}, {"Ip", "10.0.0.2"}, {"PassWordExist", 1}};
  ASSERT_EQ(defaults().setValue("WiFi", QVariantMap{{"Scanner info dictionary", info}, {"Scanner Mac Address", mac_},
                                                   {"Scanner IP", "10.0.0.2"}}),
            kr::prefs::PrefsStatus::Ok);
  delegate_->autoConnect(false);
  auto attempts = connectionAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0], (QVariantList{true, "Partner scanner", mac_, "10.0.0.2", "partner-pw", 0, 1, true, 0}));

  useInfo("<key>DisableWiFi</key><integer>1</integer>");
  scan_.clear();
  delegate_->autoConnect(false);
  EXPECT_TRUE(connectionAttempts().empty());
}

// ----- the plug-in's Wi-Fi requests ---------------------------------------------------------

// An enable request runs the scanner's setup on a thread of its own; its
// result and the scanner password reach the plug-in on the main thread
// through 'Eass'. Without a request the plug-in hears 0xd0000001 at once.
TEST_F(KRMainControllerWifi, AnEnableRequestReachesThePlugInThroughEass) {
  delegate_->registerObservers();
  hub_.m_nPortNO = 54321;
  const QVariantMap request{{"Wi-Fi ssid", "office"}, {"Scanner Mac Address", "00:80:92:AB:CD:EF"}};
  const struct {
    int result;
    std::string password;  // what the scanner gives back
    QString expected;
  } cases[] = {
      {0, "scanner-pw", "scanner-pw"},
      {0x20004, "", ""},
      {0, std::string(16, 'p'), QString(16, u'p')},
      {0, "\xff\xfe", ""},  // not UTF-8
  };
  const std::thread::id mainThread = std::this_thread::get_id();
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    scan_.setResult("setWifiScanningInfo", c.result);
    scan_.setWifiScanningPassword(c.password);
    KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Enable WiFi Scanning"), nullptr,
                                                               request);
    ++n;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bundle_.countOf("wifiScanningIsSucceed") == n; }, 20000));
    const auto results = bundle_.callsOf("wifiScanningIsSucceed");
    EXPECT_EQ(results.back().arg.toList(), (QVariantList{c.result, c.expected}));
    EXPECT_EQ(results.back().thread, mainThread);
    const auto setups = scan_.callsOf("setWifiScanningInfo");
    ASSERT_EQ(setups.size(), n);
    EXPECT_EQ(setups.back().args, (QVariantList{request, 54321}));
    EXPECT_NE(setups.back().thread, mainThread);
  }

  KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Enable WiFi Scanning"), nullptr);
  const auto results = plugInResults();
  ASSERT_EQ(results.size(), n + 1);
  EXPECT_EQ(results.back(), (QVariantList{kNoData, QStringLiteral("")}));
  EXPECT_EQ(delegate_->m_nWifiSettingReturnCode, kNoData);
  EXPECT_EQ(scan_.callsOf("setWifiScanningInfo").size(), n);
}

namespace {

// A scan controller whose Wi-Fi scanning setup waits until the test lets it
// finish. It counts the setups entered, running at once and finished, and
// answers a request {"n": n} with the result 100 + n and the password "pw<n>".
class HeldScanController final : public kr::test::KrFakeScanController {
 public:
  int32_t setWifiScanningInfo(const QVariantMap& request, int32_t port, char* password) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++entered_;
      maxRunning_ = std::max(maxRunning_, ++running_);
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    int32_t result = KrFakeScanController::setWifiScanningInfo(request, port, password);
    if (request.contains("n")) {
      const int n = request.value("n").toInt();
      result = 100 + n;
      std::snprintf(password, 17, "pw%d", n);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    ++finished_;
    return result;
  }
  // What the scan controller had finished when the shutdown released it.
  void releaseScanObserver() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishedAtRelease_ = finished_;
    }
    KrFakeScanController::releaseScanObserver();
  }

  bool waitEntered(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_ >= count; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int entered() { return read(entered_); }
  int finished() { return read(finished_); }
  int maxRunning() { return read(maxRunning_); }
  int finishedAtRelease() { return read(finishedAtRelease_); }

 private:
  int read(const int& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return value;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int entered_ = 0, running_ = 0, maxRunning_ = 0, finished_ = 0, finishedAtRelease_ = -1;
};

KRNotification enableRequest(int n) {
  return KRNotification{QStringLiteral("Enable WiFi Scanning"), nullptr, QVariantMap{{"n", n}}};
}

}  // namespace

// Requests in a row: each one's setup starts only after the one before has
// ended, in their order. A plain 'Eass' is folded into one still waiting, so
// the plug-in may hear fewer answers than requests; each answer is one
// request's whole pair, and the last one is the last request's.
TEST_F(KRMainControllerWifi, EnableRequestsInARowRunOneAfterAnotherAndTheLastAnswerIsTheLastRequests) {
  HeldScanController held;
  auto delegate = std::make_unique<KRMainController>(&hub_, &held);
  delegate->registerObservers();
  delegate->clickEnableWifiButton(enableRequest(0));
  ASSERT_TRUE(held.waitEntered(1));
  // Requests 1 and 2 arrive while request 0 is held; they are made on a
  // thread of their own because each waits for the request before it.
  std::thread poster([&] {
    delegate->clickEnableWifiButton(enableRequest(1));
    delegate->clickEnableWifiButton(enableRequest(2));
  });
  // Time for a request that did not wait to enter the setup.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(held.entered(), 1);
  held.release();
  poster.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.finished() == 3; }, 20000));
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  ASSERT_TRUE(QTest::qWaitFor([&] { return q.pendingCount() == 0 && q.handedOverCount() == 0; }, 20000));

  EXPECT_EQ(held.maxRunning(), 1);
  const auto setups = held.callsOf("setWifiScanningInfo");
  ASSERT_EQ(setups.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(setups[static_cast<size_t>(i)].args[0].toMap().value("n"), i);
  const auto results = plugInResults();
  ASSERT_GE(results.size(), 1u);
  EXPECT_LE(results.size(), 3u);
  for (const auto& r : results) {
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[1].toString(), QStringLiteral("pw%1").arg(r[0].toInt() - 100));
  }
  EXPECT_EQ(results.back(), (QVariantList{102, QStringLiteral("pw2")}));
  delegate.reset();
}

// The delegate does not go while a request's thread still works on it.
TEST_F(KRMainControllerWifi, TheDelegateWaitsForAnEnableRequestStillRunning) {
  HeldScanController held;
  auto delegate = std::make_unique<KRMainController>(&hub_, &held);
  delegate->clickEnableWifiButton(enableRequest(1));
  ASSERT_TRUE(held.waitEntered(1));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.release();
  });
  delegate.reset();
  EXPECT_EQ(held.finished(), 1);
  releaser.join();
}

// The shutdown waits for a request still talking to the scanner: its setup
// has returned before the scan controller releases its observer and devices.
TEST_F(KRMainControllerWifi, TheShutdownWaitsForAnEnableRequestBeforeTheScanControllerIsReleased) {
  HeldScanController held;
  auto delegate = std::make_unique<KRMainController>(&hub_, &held);
  delegate->clickEnableWifiButton(enableRequest(1));
  ASSERT_TRUE(held.waitEntered(1));
  // Let go once the shutdown is under way (it has asked the plug-in to
  // close), with time for a shutdown that did not wait to reach the release.
  std::thread releaser([&] {
    bundle_.waitFor("closeMainWindow", 1, std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.release();
  });
  delegate->applicationWillTerminate();
  releaser.join();
  EXPECT_EQ(bundle_.countOf("closeMainWindow"), 1u);
  ASSERT_EQ(held.callsOf("releaseScanObserver").size(), 1u);
  EXPECT_EQ(held.finishedAtRelease(), 1);
  delegate.reset();
}

// The disable request: a network scanner released through the hub, the
// result to the plug-in, and the wizard list's address removed for the
// scanner the tool set up (MAC addresses compared without case).
TEST_F(KRMainControllerWifi, TheDisableRequestReleasesTheScannerAndForgetsTheToolsAddress) {
  const QVariantMap scanner{{"Name", "Office scanner"}, {"MacAddress", "00:80:92:AB:CD:EF"}, {"Ip", "192.168.10.7"}};
  const QVariantMap list{{"Wifi_ManagerID", "0011223344556677"}, {"Wifi_MACaddr", "00:80:92:AB:CD:EF"},
                         {"Wifi_IPaddr", "192.168.10.7"}, {"WiFiTool", 1}};
  const struct {
    const char* name;
    std::optional<QVariantMap> wifi;  // the user default "WiFi"
    bool unreadableDefaults;
    int connection;
    uint32_t disconnectResult;
    std::optional<QString> requestMac;
    bool hasList;
    int32_t code;
    bool disconnected;
    bool addressRemoved;
  } cases[] = {
      {"a network scanner, the tool's one", QVariantMap{{"Scanner info dictionary", scanner}}, false, 2, 0,
       QStringLiteral("00:80:92:ab:cd:ef"), true, 0, true, true},
      {"a release that fails", QVariantMap{{"Scanner info dictionary", scanner}}, false, 2, 0x20006,
       QStringLiteral("00:80:92:AB:CD:EF"), true, 0x20006, true, false},
      {"a network scanner without its dictionary", QVariantMap{{"Scanner Mac Address", "00:80:92:AB:CD:EF"}}, false, 2,
       0, QStringLiteral("00:80:92:AB:CD:EF"), true, kNoData, false, false},
      {"a network scanner without WiFi", std::nullopt, false, 2, 0, QStringLiteral("00:80:92:AB:CD:EF"), true, kNoData,
       false, false},
      {"the user defaults cannot be read", QVariantMap{{"Scanner info dictionary", scanner}}, true, 2, 0,
       QStringLiteral("00:80:92:AB:CD:EF"), true, kNoData, false, false},
      {"a scanner on USB, the tool's one", std::nullopt, false, 1, 0, QStringLiteral("00:80:92:AB:CD:EF"), true, 0,
       false, true},
      {"another scanner", std::nullopt, false, 0, 0, QStringLiteral("00:80:92:00:00:01"), true, 0, false, false},
      {"no MAC address in the request", std::nullopt, false, 0, 0, std::nullopt, true, 0, false, false},
      {"no wizard list", std::nullopt, false, 0, 0, QStringLiteral("00:80:92:AB:CD:EF"), false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    removeList();
    if (c.hasList) writeList(list);
    if (c.wifi) ASSERT_EQ(defaults().setValue("WiFi", *c.wifi), kr::prefs::PrefsStatus::Ok);
    else defaults().removeValue("WiFi");
    if (c.unreadableDefaults) makeDefaultsUnreadable();
    scan_.setResult("getScannnerConnectStatusUSBorWIFI", c.connection);
    hub_.disconnectResult = c.disconnectResult;
    hub_.clear();
    bundle_.clear();
    std::optional<QVariantMap> info;
    if (c.requestMac) info = QVariantMap{{"Scanner Mac Address", *c.requestMac}};

    delegate_->clickDisableWifiButton(KRNotification{QStringLiteral("Disable Wi-Fi Scanning"), nullptr, info});
    restoreDefaults();
    const auto results = plugInResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0][0].toInt(), c.code);
    EXPECT_TRUE(results[0][1].toString().isNull());
    EXPECT_EQ(delegate_->m_nWifiSettingReturnCode, c.code);
    const auto released = hub_.callsOf("disconnectWithSpecialDevice");
    ASSERT_EQ(released.size(), c.disconnected ? 1u : 0u);
    if (c.disconnected) {
      EXPECT_EQ(released[0].arg.toMap(), scanner);
    }
    if (!c.hasList) {
      EXPECT_FALSE(QFileInfo::exists(wizardPath()));
      continue;
    }
    QVariantMap expected = list;
    if (c.addressRemoved) expected.remove("Wifi_IPaddr");
    EXPECT_EQ(readList(), expected);
  }
}

TEST_F(KRMainControllerWifi, RemovingTheAddressNeedsAReadableList) {
  kr::test::KRConsoleLines console;
  delegate_->deleteWizardPlistKey();
  EXPECT_EQ(console.count("deleteWizardPlistKey_dictWizardPlist is nil"), 1);
  EXPECT_FALSE(QFileInfo::exists(wizardPath()));

  ASSERT_TRUE(QDir().mkpath(QFileInfo(wizardPath()).path()));
  kr::test::writeFile(wizardPath().toStdString(), "damaged");
  delegate_->deleteWizardPlistKey();
  EXPECT_EQ(console.count("deleteWizardPlistKey_dictWizardPlist is nil"), 2);
  EXPECT_EQ(kr::test::readFile(wizardPath().toStdString()), "damaged");
}

// The scan controller's answer whether the specified network scanner was found.
TEST_F(KRMainControllerWifi, TheSpecifiedScannersPresenceGoesToThePlugInThenTheHubRefreshesIt) {
  for (const bool found : {true, false}) {
    bundle_.clear();
    hub_.clear();
    std::vector<std::string> order;
    bundle_.onCall = [&](const std::string& m) { order.push_back("plugin:" + m); };
    hub_.onCall = [&](const std::string& m) { order.push_back("hub:" + m); };
    delegate_->getSpecifyScannerExist(KRNotification{
        found ? QStringLiteral("CheckSpecifyScannerExist_Yes") : QStringLiteral("CheckSpecifyScannerExist_No"), nullptr,
        std::nullopt});
    bundle_.onCall = nullptr;
    hub_.onCall = nullptr;
    EXPECT_EQ(order, (std::vector<std::string>{"plugin:deviceIsFoundInNet", "hub:updateMavlorinBundle"}));
    ASSERT_EQ(bundle_.countOf("deviceIsFoundInNet"), 1u);
    EXPECT_EQ(bundle_.callsOf("deviceIsFoundInNet")[0].arg.toBool(), found);
  }
}

}  // namespace
