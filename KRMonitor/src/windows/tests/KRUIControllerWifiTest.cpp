// The hub's connection data of the network scanner: the automatic
// connection's targets from the plug-in's Wi-Fi settings in the manager's
// user defaults, the Info.plist switch and the scanner's keychain item; the
// outcome of an automatic connection ('wiac'); the stored scanner (kinds 87
// and 90) and the connected scanner's information; the connect, disconnect,
// search and list requests to the scan controller; the PC Wi-Fi password
// sheet's end. The real hub over the recording scan controller, the sandbox's
// preferences and the test keyring (a counting wrapper tells whether the
// keychain was asked at all).
#include <gtest/gtest.h>

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KRConsoleLog.h"
#include "KRKeychain.h"
#include "KRMainConfig.h"
#include "KRMainControllerIface.h"
#include "KRScanControllerValues.h"
#include "KRUIController.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrKeychain.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestKeyring.h"
#include "KrTestSandbox.h"

namespace {

using kr::keychain::KcAttributes;
using kr::keychain::KcItem;
using kr::keychain::KcSecret;
using kr::keychain::KcStatus;

// The hub's requests return this value when g_pScanController is null, and the list test scripts
// the same value as the controller's own failure.
constexpr uint32_t kFailure = 0xf0000001u;
// Kind 87 is read and written as an object, the scanner's dictionary; kind 90 is read as an
// integer.
constexpr int kKindWifiInfo = 87;
constexpr int kKindSpecifiedIP = 90;
// This is the password of the keychain item that SetUp saves for macStored. The tests pass other
// texts as typed, diagnostic and result passwords, so an expectation of this one shows that the
// keychain supplied it.
constexpr char kStoredPassword[] = "Stored-pw-1";

// The real keychain, with a count of its searches and reads.
class CountingKeychain final : public kr::keychain::KrKeychain {
 public:
  explicit CountingKeychain(std::shared_ptr<kr::keychain::KrKeychain> inner) : inner_(std::move(inner)) {}
  KcStatus search(const KcAttributes& query, std::vector<KcItem>* out) override {
    // Search and read both count as asking; create, update and remove pass through uncounted.
    ++lookups;
    return inner_->search(query, out);
  }
  KcStatus create(const KcAttributes& attributes, const KcSecret& secret) override {
    return inner_->create(attributes, secret);
  }
  KcStatus update(const KcItem& item, const KcAttributes& attributes, const KcSecret& secret) override {
    return inner_->update(item, attributes, secret);
  }
  KcStatus read(const KcItem& item, KcSecret* out) override {
    ++lookups;
    return inner_->read(item, out);
  }
  KcStatus remove(const KcItem& item) override { return inner_->remove(item); }

  // A test sets this to 0 right before the call it measures, because the fixture's own keychain
  // work may already have moved it.
  std::atomic<int> lookups{0};

 private:
  std::shared_ptr<kr::keychain::KrKeychain> inner_;
};

// The recording scan controller; deviceChangeForWifi answers the scripted
// results in turn, then the result set for it.
class ScriptedScanController : public kr::test::KrFakeScanController {
 public:
  uint32_t deviceChangeForWifi(bool connect, const KRDevValueMap* scanner, const std::string* password) override {
    // The base class runs first even when a scripted answer follows, so each attempt is recorded
    // with its arguments. With a script of {0x30006, 0} the first call answers 0x30006, the second
    // 0, and a third gets the result set with setResult.
    const uint32_t recorded = KrFakeScanController::deviceChangeForWifi(connect, scanner, password);
    if (script.empty()) return recorded;
    const uint32_t next = script.front();
    script.erase(script.begin());
    return next;
  }
  std::vector<uint32_t> script;
};

// The application delegate as far as the outcome of a connection asks it.
class WizardDelegate : public KRMainControllerIface {
 public:
  void QueueNotification(const KRNotification&) override {}
  void handleErrorQueue(const KRNotification&) override {}
  // Counted instead of carried out, so a test can tell both that the hub asked for the removal and
  // that it asked just once.
  void deleteWizardPlistKey() override { ++deletes; }
  int deletes = 0;
};

// A hub whose Dock stays off the screen.
class WifiHub : public KRUIController {
 public:
  void updateDockIcon() override { ++dockIcons; }
  void updateDockMenu() override {}
  // Puts the hub into a window state without opening a window, so that a later reset to 0 can be
  // seen.
  void setWindowType(int type) { m_iWindowType = type; }
  int dockIcons = 0;
};

// Console lines written while it lives.
class ConsoleLines {
 public:
  // The sink is one global slot holding a pointer to this object. Two instances must not overlap,
  // since the destructor sets the slot to null and does not bring back an earlier sink. Copying is
  // deleted for the same reason: a copy's end would silence the original.
  ConsoleLines() { kr::log::setConsoleSink(&ConsoleLines::take, this); }
  ~ConsoleLines() { kr::log::setConsoleSink(nullptr, nullptr); }
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;
  int count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    for (const std::string& l : lines_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  bool mentions(const std::string& text) const { return count(text) > 0; }

 private:
  // Static, because the sink is called as a plain function with the object handed back through the
  // void pointer. It takes the same lock as count(), so lines may arrive from another thread while
  // a test reads.
  static void take(const std::string& text, void* self) {
    auto* me = static_cast<ConsoleLines*>(self);
    std::lock_guard<std::mutex> lock(me->mutex_);
    me->lines_.push_back(text);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Built anew on each call from the current main bundle's identifier. The copy made by
// useDisableWiFi keeps its identifier, so both bundles lead to the same domain.
kr::prefs::KrPrefsDomain userDefaults() {
  return kr::prefs::KrPrefsDomain(QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID)));
}

// Opens a config of its own, so the answer is what was really stored and not what the hub holds in
// memory. An invalid QVariant means that nothing is stored. The check is an EXPECT because ASSERT
// cannot be used in a function that returns a value.
QVariant storedObject(int kind) {
  KRMainConfig config;
  EXPECT_EQ(config.openConfig(16), 0u);
  return config.readObjectValueForKey(kind);
}

int storedInt(int kind) {
  KRMainConfig config;
  EXPECT_EQ(config.openConfig(16), 0u);
  return config.readIntValueForKey(kind);
}

// Gives nullopt both for a missing info and for an info without a scanner, so a test that must
// tell the two apart checks has_value() on the info first. A scanner with no keys gives an empty
// map, which is not equal to nullopt.
std::optional<QVariantMap> entryOf(const std::optional<KRAutoConnectInfo>& info) {
  if (!info || !info->scannerInfo) return std::nullopt;
  return KRVariantMapFromDevValueMap(*info->scannerInfo);
}

// The hub finds its collaborators through globals, which SetUp points at this fixture's members
// and the keychain wrapper. Each test therefore starts with empty user defaults, one stored
// password and two addresses not used before.
class KRUIControllerWifi : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty reason means that the keyring is ready. A fatal failure here keeps the test body
    // from running.
    const std::string reason = kr::test::ensureTestKeyring();
    ASSERT_TRUE(reason.empty()) << reason;
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    // The default is reset before it is wrapped, so the new counter does not go round one that an
    // earlier test left behind.
    kr::keychain::setDefaultKeychain(nullptr);
    keychain = std::make_shared<CountingKeychain>(kr::keychain::defaultKeychain());
    kr::keychain::setDefaultKeychain(keychain);
    macStored = QString::fromStdString(kr::test::freshKeychainIdentity());
    macNone = QString::fromStdString(kr::test::freshKeychainIdentity());
    ASSERT_EQ(savePassword(kStoredPassword, macStored, macStored), 0);
    userDefaults().remove();
    scan.install();
    scan.setHardwareType(16);
    g_pUIController = &hub;
    g_pMainController = &delegate;
  }
  void TearDown() override {
    // The globals are cleared while the members still live; otherwise they would point at
    // destroyed objects once the fixture is gone.
    g_pMainController = nullptr;
    g_pUIController = nullptr;
    // Both addresses are searched, so an item that a test created for macNone goes too. The
    // address is put in upper case for the search, and the matches are collected before the first
    // one is removed.
    for (const QString& mac : {macStored, macNone}) {
      std::vector<KcItem> items;
      keychain->search(KcAttributes{std::nullopt, mac.toUpper().toStdString(), std::nullopt}, &items);
      for (const KcItem& i : items) keychain->remove(i);
    }
    kr::keychain::setDefaultKeychain(nullptr);
    userDefaults().remove();
    // useDisableWiFi may have made a copied bundle the main one, so the staged one is put back.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // With nullopt the key itself is removed, which is a different case from an empty dictionary. A
  // failing ASSERT leaves only this helper; the calling test goes on.
  void setWiFi(const std::optional<QVariantMap>& wifi) {
    if (wifi)
      ASSERT_EQ(userDefaults().setValue("WiFi", *wifi), kr::prefs::PrefsStatus::Ok);
    else
      ASSERT_EQ(userDefaults().removeValue("WiFi"), kr::prefs::PrefsStatus::Ok);
  }
  // The manager's bundle with an Info.plist whose "DisableWiFi" is `value`
  // (none for an invalid QVariant) becomes the main bundle.
  void useDisableWiFi(const QVariant& value) {
    // No text is dropped and the pictures are left out, as only the Info.plist matters here. Each
    // call makes a fresh copy, so a value from one table row cannot reach the next.
    const std::string copy = kr::test::copyManagerBundle({}, false);
    const QString infoPath = QString::fromStdString(copy) + "/Contents/Info.plist";
    QVariantMap info;
    ASSERT_EQ(kr::plist::readPlistDictionary(infoPath, &info), kr::plist::PlistStatus::Ok);
    if (value.isValid()) info.insert("DisableWiFi", value);
    ASSERT_EQ(kr::plist::writePlistFile(infoPath, info, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
    kr::bundle::setMainBundlePath(copy);
  }
  // The user defaults' file made unreadable (a folder in its place) while it
  // lives; the domain is empty afterwards.
  struct UnreadableDefaults {
    UnreadableDefaults() : path(userDefaults().filePath().toStdString()) {
      // The file has to go first, because a folder cannot be created where a file stands.
      // create_directories also makes any parent folder that does not exist yet.
      std::filesystem::remove(path);
      std::filesystem::create_directories(path);
    }
    ~UnreadableDefaults() { std::filesystem::remove_all(path); }
    std::string path;
  };

  // Holds neither a password nor PassWordExist, so a password seen in a recorded call came from
  // the argument or the result, not from this entry.
  QVariantMap scannerEntry() const { return {{"Name", "Office"}, {"MacAddress", macStored}, {"Ip", "10.0.0.5"}}; }

  std::shared_ptr<CountingKeychain> keychain;
  QString macStored;  // has a Wi-Fi password item
  QString macNone;    // has none
  // Declared before the hub and therefore destroyed after it.
  ScriptedScanController scan;
  WifiHub hub;
  WizardDelegate delegate;
};

}  // namespace

// The "Scanner info dictionary" is taken when it has a MacAddress; otherwise the target is built
// from "Scanner Mac Address" and "Scanner IP", and both must be there. The password comes from the
// keychain item of the target's address, unless PassWordExist is 0.
TEST_F(KRUIControllerWifi, TheAutomaticConnectionTargetComesFromTheWiFiSettingsAndTheKeychain) {
  const QVariantMap withItem{
      {"Name", "Office"}, {"MacAddress", macStored}, {"Ip", "10.0.0.5"}, {"PassWordExist", true}};
  const QVariantMap withoutItem{{"Name", "Lab"}, {"MacAddress", macNone}, {"Ip", "10.0.0.6"}};
  // Differs from withItem in PassWordExist alone. macStored does have an item, so the empty
  // password expected for this row shows that the key stops the lookup.
  QVariantMap noPassword = withItem;
  noPassword.insert("PassWordExist", 0);
  const QVariantMap noAddress{{"Name", "Hall"}, {"Ip", "10.0.0.9"}};
  const struct {
    const char* what;
    std::optional<QVariantMap> wifi;
    std::optional<QVariantMap> entry;
    std::string password;
    bool asksKeychain;
  } cases[] = {
      {"the scanner info dictionary and its item", QVariantMap{{"Scanner info dictionary", withItem}},
       QVariantMap{{"Name", "Office"}, {"MacAddress", macStored}, {"Ip", "10.0.0.5"}, {"PassWordExist", 1}},
       kStoredPassword, true},
      {"the scanner info dictionary without an item", QVariantMap{{"Scanner info dictionary", withoutItem}},
       withoutItem, "", true},
      {"PassWordExist 0", QVariantMap{{"Scanner info dictionary", noPassword}},
       QVariantMap{{"Name", "Office"}, {"MacAddress", macStored}, {"Ip", "10.0.0.5"}, {"PassWordExist", 0}}, "",
       false},
      {"the address only", QVariantMap{{"Scanner Mac Address", macStored}, {"Scanner IP", "10.0.0.7"}},
       QVariantMap{{"MacAddress", macStored}, {"Ip", "10.0.0.7"}}, kStoredPassword, true},
      {"the address only, no item", QVariantMap{{"Scanner Mac Address", macNone}, {"Scanner IP", "10.0.0.8"}},
       QVariantMap{{"MacAddress", macNone}, {"Ip", "10.0.0.8"}}, "", true},
      {"a dictionary without MacAddress falls back to the address",
       QVariantMap{{"Scanner info dictionary", noAddress}, {"Scanner Mac Address", macStored},
                   {"Scanner IP", "10.0.0.7"}},
       QVariantMap{{"MacAddress", macStored}, {"Ip", "10.0.0.7"}}, kStoredPassword, true},
      {"only Scanner Mac Address", QVariantMap{{"Scanner Mac Address", macStored}}, std::nullopt, "", false},
      {"no WiFi settings", std::nullopt, std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setWiFi(c.wifi);
    keychain->lookups = 0;
    const std::optional<KRAutoConnectInfo> info = hub.getAutoConnectInfo();
    // Settings without a usable target still give an info, with scannerInfo unset and autoConnect
    // 1. Only user defaults that cannot be read give no info at all.
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(entryOf(info), c.entry);
    EXPECT_EQ(info->password, c.password);
    EXPECT_EQ(info->specifiedIP, 0);
    EXPECT_EQ(info->autoConnect, 1);
    // Compares asked with not asked; how many searches and reads one lookup takes is left open.
    EXPECT_EQ(keychain->lookups.load() > 0, c.asksKeychain);
  }
}

// Just the value 1, as a number or as text, turns autoConnect to 0; absent, 0 and 2 leave it at 1.
// The target is filled in either way, so a caller has to look at autoConnect and not at whether a
// scanner is present.
TEST_F(KRUIControllerWifi, InfoPlistDisableWiFiOneTurnsTheUsersAutoConnectOffButNotTheEnabledScanners) {
  const struct {
    const char* what;
    QVariant disable;
    int autoConnect;
  } cases[] = {
      {"absent", QVariant(), 1}, {"1", 1, 0}, {"text 1", QString("1"), 0}, {"0", 0, 1}, {"2", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    useDisableWiFi(c.disable);
    setWiFi(QVariantMap{{"Scanner Mac Address", macStored}, {"Scanner IP", "10.0.0.7"}});
    ASSERT_EQ(userDefaults().setValue("WiFi Enabled", QVariantList{QVariantMap{{"Scanner Mac Address", macStored}}}),
              kr::prefs::PrefsStatus::Ok);
    const std::optional<KRAutoConnectInfo> info = hub.getAutoConnectInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->autoConnect, c.autoConnect);
    EXPECT_TRUE(info->scannerInfo.has_value());
    const auto enabled = hub.getEnabledScannerList();
    ASSERT_TRUE(enabled.has_value());
    ASSERT_EQ(enabled->size(), 1u);
    // The entries of "WiFi Enabled" keep autoConnect 1 even in the rows where DisableWiFi is 1.
    EXPECT_EQ((*enabled)[0].autoConnect, 1);
  }
}

// While a diagnostic target is set, getAutoConnectInfo returns it without touching the user
// defaults or the keychain. Its address and password differ from the stored ones, so a mix of the
// two sources would show.
TEST_F(KRUIControllerWifi, TheDiagnosticTargetWinsOverTheSettingsUntilItIsCleared) {
  setWiFi(QVariantMap{{"Scanner Mac Address", macStored}, {"Scanner IP", "10.0.0.7"}});
  KRAutoConnectInfo diag;
  KRDevValueMap scanner;
  scanner.setString("MacAddress", "02:00:00:00:00:01");
  scanner.setString("Ip", "127.0.0.1");
  diag.scannerInfo = scanner;
  diag.password = "Diag-pw";
  diag.autoConnect = 1;
  hub.setDiagnosticAutoConnectTarget(diag);
  keychain->lookups = 0;
  std::optional<KRAutoConnectInfo> info = hub.getAutoConnectInfo();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->scannerInfo, scanner);
  EXPECT_EQ(info->password, "Diag-pw");
  EXPECT_EQ(keychain->lookups.load(), 0);
  {
    // Nor does an unreadable domain get in its way.
    UnreadableDefaults unreadable;
    EXPECT_EQ(hub.getAutoConnectInfo()->password, "Diag-pw");
  }

  hub.setDiagnosticAutoConnectTarget(std::nullopt);
  // UnreadableDefaults emptied the domain when it went out of scope, so the settings have to be
  // written again before the hub can read them.
  setWiFi(QVariantMap{{"Scanner Mac Address", macStored}, {"Scanner IP", "10.0.0.7"}});
  info = hub.getAutoConnectInfo();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(entryOf(info), (QVariantMap{{"MacAddress", macStored}, {"Ip", "10.0.0.7"}}));
  EXPECT_EQ(info->password, kStoredPassword);
}

// A missing key and a value that is not a list both give nullopt, while an empty list gives an
// empty result. A caller can thus tell "never set" from "none enabled".
TEST_F(KRUIControllerWifi, TheEnabledScannersSkipEntriesWithoutAnAddress) {
  EXPECT_FALSE(hub.getEnabledScannerList().has_value());
  ASSERT_EQ(userDefaults().setValue("WiFi Enabled", QString("not a list")), kr::prefs::PrefsStatus::Ok);
  EXPECT_FALSE(hub.getEnabledScannerList().has_value());

  const QVariantList list{QVariantMap{{"Scanner Mac Address", macStored}, {"Scanner IP", "10.0.0.7"}},
                          QVariantMap{{"Scanner IP", "10.0.0.8"}}, QVariantMap{{"Scanner Mac Address", macNone}},
                          QString("text")};
  ASSERT_EQ(userDefaults().setValue("WiFi Enabled", list), kr::prefs::PrefsStatus::Ok);
  const auto enabled = hub.getEnabledScannerList();
  ASSERT_TRUE(enabled.has_value());
  // Two of the four entries remain: the second has no address and the fourth is not a dictionary.
  // Their order is kept.
  ASSERT_EQ(enabled->size(), 2u);
  EXPECT_EQ(entryOf((*enabled)[0]), (QVariantMap{{"MacAddress", macStored}, {"Ip", "10.0.0.7"}}));
  EXPECT_EQ((*enabled)[0].password, kStoredPassword);
  EXPECT_EQ(entryOf((*enabled)[1]), (QVariantMap{{"MacAddress", macNone}, {"Ip", "0.0.0.0"}}));
  EXPECT_EQ((*enabled)[1].password, "");
  for (const KRAutoConnectInfo& e : *enabled) {
    EXPECT_EQ(e.autoConnect, 1);
    EXPECT_EQ(e.specifiedIP, 0);
  }

  ASSERT_EQ(userDefaults().setValue("WiFi Enabled", QVariantList{}), kr::prefs::PrefsStatus::Ok);
  const auto none = hub.getEnabledScannerList();
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(KRUIControllerWifi, UserDefaultsThatCannotBeReadGiveNoTargetAndNothingStored) {
  UnreadableDefaults unreadable;
  ConsoleLines console;
  EXPECT_FALSE(hub.getAutoConnectInfo().has_value());
  EXPECT_TRUE(console.mentions("getAutoConnectInfo_failed to get plist value"));
  EXPECT_FALSE(hub.getEnabledScannerList().has_value());
  // The method returns nothing, so its failure can be seen only on the console and in the folder
  // still standing in the file's place.
  hub.setAutoConnectScannerInfo(QVariantMap{{"DeviceInfo_ScannerInfo", scannerEntry()}});
  EXPECT_TRUE(console.mentions("setAutoConnectScannerInfo_Failed to open KRMainConfig."));
  EXPECT_TRUE(std::filesystem::is_directory(unreadable.path));
}

// The conversion works from the device's dictionary alone. "Scanner Name" is not carried over, and
// a missing "Scanner Password" gives an empty password even though macStored has a keychain item.
// An empty device gives a scanner without keys, not a missing scanner.
TEST_F(KRUIControllerWifi, TheTargetOfAScannerReadOverUSB) {
  const struct {
    const char* what;
    QVariantMap device;
    QVariantMap entry;
    std::string password;
  } cases[] = {
      {"every key",
       {{"Scanner Name", "Scanner-1"}, {"Scanner IP", "10.0.0.5"}, {"Scanner Mac Address", macStored},
        {"Scanner Password", "Usb-pw"}},
       {{"Ip", "10.0.0.5"}, {"MacAddress", macStored}},
       "Usb-pw"},
      {"the address only", {{"Scanner Mac Address", macStored}}, {{"MacAddress", macStored}}, ""},
      {"nothing", {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KRAutoConnectInfo info = KRUIController::convertUSBConnectingScannerWifiInfoWithDeviceInfo(c.device);
    EXPECT_EQ(entryOf(info), c.entry);
    EXPECT_EQ(info.password, c.password);
    EXPECT_EQ(info.specifiedIP, 0);
    EXPECT_EQ(info.autoConnect, 1);
  }
}

// Mode 2 is the setup tool's connection. Code 0x30006 connects again in both modes. 0x20004 and
// 0x20005 forget the scanner in mode 0, but in mode 2 they clear the tool's request and keep the
// scanner. In mode 2 the wizard keys are removed for each listed code except 0x20006.
TEST_F(KRUIControllerWifi, TheOutcomeOfAnAutomaticConnection) {
  const struct {
    const char* what;
    int mode;
    uint32_t code;
    bool connectsAgain, forgetsScanner, clearsToolRequest, removesWizardKeys;
  } cases[] = {
      {"connect again", 0, 0x30006, true, false, false, false},
      {"connect again, setup tool", 2, 0x30006, true, false, false, true},
      {"nothing to do", 0, 0x20006, false, false, false, false},
      {"nothing to do, setup tool", 2, 0x20006, false, false, false, false},
      {"wrong password", 0, 0x20004, false, true, false, false},
      {"wrong password, setup tool", 2, 0x20004, false, false, true, true},
      {"wrong password option", 0, 0x20005, false, true, false, false},
      {"wrong password option, setup tool", 2, 0x20005, false, false, true, true},
      {"another error", 0, 0x10001, false, false, false, false},
      {"another error, setup tool", 2, 0x10001, false, false, false, true},
  };
  KRAutoConnectInfo tool;
  KRDevValueMap toolScanner;
  // The tool's request names macNone while the result names macStored, so the recorded call shows
  // that the second connection goes to the scanner in the result.
  toolScanner.setString("MacAddress", macNone.toStdString());
  tool.scannerInfo = toolScanner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The block ends this config's life before the hub is called, so the hub works on what has
      // been stored.
      KRMainConfig config;
      ASSERT_EQ(config.openConfig(16), 0u);
      config.saveObjectConfigValue(scannerEntry(), kKindWifiInfo);
    }
    // The tool's request and the connected scanner are set again for each row, because an earlier
    // row may have cleared them and a later one would then pass for the wrong reason.
    hub.setWifiToolScannerInfo(tool);
    hub.setScannerInfo(scannerEntry());
    scan.clear();
    delegate.deletes = 0;

    hub.doWifiAutoConnected(QVariantMap{{"Wifi_Auto_Connected_Device_Info", scannerEntry()},
                                        {"Wifi_Auto_Connected_Error_Code", static_cast<qlonglong>(c.code)},
                                        {"Wifi_Auto_Connected_Mode", c.mode},
                                        {"Wifi_Auto_Connected_PassWord", "Result-pw"}});

    const auto connects = scan.callsOf("deviceChangeForWifi");
    ASSERT_EQ(connects.size(), c.connectsAgain ? 1u : 0u);
    if (c.connectsAgain) {
      // The recorded arguments are the connect flag, the address, the IP, whether a password was
      // handed over, and the password itself. The password is the one from the result, not the
      // keychain's.
      EXPECT_EQ(connects[0].args, (QVariantList{true, macStored, "10.0.0.5", true, "Result-pw"}));
    }
    EXPECT_EQ(storedObject(kKindWifiInfo).isValid(), !c.forgetsScanner);
    EXPECT_EQ(hub.getScannerInfo().isEmpty(), c.forgetsScanner);
    EXPECT_EQ(hub.getWifiToolScannerInfo().has_value(), !c.clearsToolRequest);
    EXPECT_EQ(delegate.deletes, c.removesWizardKeys ? 1 : 0);
    // An outcome leaves kind 90 alone in both modes; it is setAutoConnectScannerInfo that stores 1
    // there for mode 2.
    EXPECT_EQ(storedInt(kKindSpecifiedIP), -1);
  }

  // Without the device info, or without a result, nothing happens.
  for (const QVariantMap& result :
       {QVariantMap{{"Wifi_Auto_Connected_Error_Code", 0x20004}, {"Wifi_Auto_Connected_Mode", 2}}, QVariantMap{}}) {
    // Code 0x20004 in mode 2 would clear the tool's request and remove the wizard keys if the
    // device info were present, so the first result shows that the missing info alone stops the
    // handling.
    scan.clear();
    delegate.deletes = 0;
    hub.setWifiToolScannerInfo(tool);
    hub.setScannerInfo(scannerEntry());
    hub.doWifiAutoConnected(result);
    EXPECT_TRUE(scan.callsOf("deviceChangeForWifi").empty());
    EXPECT_TRUE(hub.getWifiToolScannerInfo().has_value());
    EXPECT_FALSE(hub.getScannerInfo().isEmpty());
    EXPECT_EQ(delegate.deletes, 0);
  }
}

// Mode 0 leaves kind 90 reading -1 and mode 2 makes it 1. The second scanner has no Name, so the
// comparison also shows that the stored dictionary is replaced and not merged.
TEST_F(KRUIControllerWifi, TheStoredScannerUnderKinds87And90) {
  hub.setAutoConnectScannerInfo(
      QVariantMap{{"DeviceInfo_ScannerInfo", scannerEntry()}, {"Wifi_Auto_Connected_Mode", 0}});
  EXPECT_EQ(storedObject(kKindWifiInfo).toMap(), scannerEntry());
  EXPECT_EQ(storedInt(kKindSpecifiedIP), -1);

  const QVariantMap other{{"MacAddress", macNone}, {"Ip", "10.0.0.6"}};
  hub.setAutoConnectScannerInfo(QVariantMap{{"DeviceInfo_ScannerInfo", other}, {"Wifi_Auto_Connected_Mode", 2}});
  EXPECT_EQ(storedObject(kKindWifiInfo).toMap(), other);
  EXPECT_EQ(storedInt(kKindSpecifiedIP), 1);

  // Passing no scanner removes kind 87 only; the 1 from the call before stays under kind 90.
  hub.setAutoConnectScannerInfo(std::nullopt);
  EXPECT_FALSE(storedObject(kKindWifiInfo).isValid());
  EXPECT_EQ(storedInt(kKindSpecifiedIP), 1);
}

TEST_F(KRUIControllerWifi, TheConnectedScannersInformationGetsItsStatusKeys) {
  hub.setScannerInfo(scannerEntry());
  QVariantMap expected = scannerEntry();
  expected.insert("ConnectStatus1", 1);
  expected.insert("DeviceStatus", 4);
  EXPECT_EQ(hub.getScannerInfo(), expected);
  // The type is checked apart, because QVariant compares numbers by value and the map comparison
  // would accept an int as well.
  EXPECT_EQ(hub.getScannerInfo().value("ConnectStatus1").typeId(), QMetaType::Short);

  // A new scanner replaces the old one whole.
  hub.setScannerInfo(QVariantMap{{"MacAddress", macNone}});
  EXPECT_EQ(hub.getScannerInfo(), (QVariantMap{{"MacAddress", macNone}, {"ConnectStatus1", 1}, {"DeviceStatus", 4}}));
  // Clearing leaves the map empty, without the two status keys, so isEmpty() tells whether a
  // scanner is set.
  hub.setScannerInfo(std::nullopt);
  EXPECT_TRUE(hub.getScannerInfo().isEmpty());
}

TEST_F(KRUIControllerWifi, ConnectDisconnectAndTheForwardsReachTheScanController) {
  // A result other than 0 shows that the hub hands the controller's answer back unchanged.
  scan.setResult("deviceChangeForWifi", 0x20004);
  EXPECT_EQ(hub.connectToSpecialDevice(scannerEntry(), "Typed-pw"), 0x20004u);
  EXPECT_EQ(hub.disconnectWithSpecialDevice(scannerEntry()), 0x20004u);
  const auto changes = scan.callsOf("deviceChangeForWifi");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].args, (QVariantList{true, macStored, "10.0.0.5", true, "Typed-pw"}));
  // A disconnect hands over no password: the fourth argument is false and the text is empty.
  EXPECT_EQ(changes[1].args, (QVariantList{false, macStored, "10.0.0.5", false, QString()}));

  scan.setResult("getWifiScannerIntensity", 3);
  scan.setResult("startSearchWifiScanner", 7);
  EXPECT_EQ(hub.getWifiScannerIntensity(), 3);
  EXPECT_EQ(hub.startSearchWifiScanner(1, "10.0.0.9", 0.5, 4, true), 7u);
  hub.doStopAutoConnectWifiScanner();
  const auto searches = scan.callsOf("startSearchWifiScanner");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].args, (QVariantList{1, "10.0.0.9", 0.5, 4, true}));
  EXPECT_EQ(scan.callsOf("doStopAutoConnectWifiScanner").size(), 1u);

  // Without a scan controller.
  g_pScanController = nullptr;
  EXPECT_EQ(hub.connectToSpecialDevice(scannerEntry(), "Typed-pw"), kFailure);
  EXPECT_EQ(hub.disconnectWithSpecialDevice(scannerEntry()), kFailure);
  // The intensity has its own answer for a missing controller, -1 and not kFailure. The stop
  // request returns nothing and only has to come back.
  EXPECT_EQ(hub.getWifiScannerIntensity(), -1);
  EXPECT_EQ(hub.startSearchWifiScanner(1, "10.0.0.9", 0.5, 4, true), kFailure);
  hub.doStopAutoConnectWifiScanner();
  scan.install();
}

TEST_F(KRUIControllerWifi, TheScannerListIsRefilledFromTheScanController) {
  KRDevValueMap a;
  a.setString("MacAddress", macStored.toStdString());
  a.setString("Ip", "10.0.0.5");
  a.setInt("DeviceStatus", 1);
  KRDevValueMap b;
  b.setString("MacAddress", macNone.toStdString());
  scan.setWifiScannerList({a, b});
  const QVariantList expected{KRVariantMapFromDevValueMap(a), KRVariantMapFromDevValueMap(b)};
  EXPECT_EQ(hub.getWifiScannerListByScanController(), expected);
  EXPECT_EQ(hub.getWifiScannerListByScanController(), expected);  // refilled, not appended
  EXPECT_EQ(hub.m_arrWifiScannerList, expected);

  ConsoleLines console;
  scan.setResult("getWifiScannerList", static_cast<int>(kFailure));
  // The scripted controller still holds the two scanners, so an empty list here means that the hub
  // drops its earlier content when the request fails.
  EXPECT_EQ(hub.getWifiScannerListByScanController(), QVariantList());
  EXPECT_TRUE(hub.m_arrWifiScannerList.isEmpty());
  EXPECT_TRUE(console.mentions("Failed to getWifiScannerList."));
}

// Return code 1 connects the scanner from the settings with the typed password, and 0x30006 causes
// one more attempt with the same arguments. An error line is written only when the last result is
// neither 0 nor a wrong password: 0x30006 twice logs 196614, its decimal form, and stops after two
// attempts.
TEST_F(KRUIControllerWifi, ThePasswordSheetsEndConnectsTheChosenScannerAndAsksOnceMore) {
  const struct {
    const char* what;
    int returnCode;
    bool withScanner;
    std::vector<uint32_t> results;
    size_t attempts;
    const char* logged;
  } cases[] = {
      {"connected", 1, true, {0}, 1, nullptr},
      {"wrong password", 1, true, {0x20004}, 1, nullptr},
      {"wrong password option", 1, true, {0x20005}, 1, nullptr},
      {"asked once more, then connected", 1, true, {0x30006, 0}, 2, nullptr},
      {"asked once more only", 1, true, {0x30006, 0x30006}, 2, "errCode = 196614."},
      {"another error", 1, true, {0x10001}, 1, "errCode = 65537."},
      {"cancelled", 0, true, {}, 0, nullptr},
      {"no scanner chosen", 1, false, {}, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without "Scanner IP" the settings give no target, so this row ends with no attempt although
    // the sheet was confirmed.
    setWiFi(c.withScanner ? QVariantMap{{"Scanner Mac Address", macStored}, {"Scanner IP", "10.0.0.7"}}
                          : QVariantMap{{"Scanner Mac Address", macStored}});
    scan.clear();
    scan.script = c.results;
    // Window type and status both start in the PC Wi-Fi state, so the resets checked below are
    // real changes, for the cancelled row as well.
    hub.setWindowType(kKRWindowTypePCWifi);
    hub.m_MonitorStatus = kKRMonitorStatusPCWifi;
    // The hub lives through all the rows, so the refreshes are counted from here and not from 0.
    const int icons = hub.dockIcons;
    ConsoleLines console;

    hub.wndPCWifiPSWDidEnd(c.returnCode, "Typed-pw");

    const auto attempts = scan.callsOf("deviceChangeForWifi");
    ASSERT_EQ(attempts.size(), c.attempts);
    for (const auto& a : attempts) EXPECT_EQ(a.args, (QVariantList{true, macStored, "10.0.0.7", true, "Typed-pw"}));
    EXPECT_EQ(console.count("wndPCWifiPSWDidEnd_connectToSpecialDevice_errCode"), c.logged ? 1 : 0);
    if (c.logged) {
      EXPECT_TRUE(console.mentions(c.logged));
    }
    // The typed password must not reach the console, not even in the rows that log an error.
    EXPECT_FALSE(console.mentions("Typed-pw"));
    EXPECT_EQ(hub.getScanIntValueWithType(kKRScanIntValueWindowType), 0);
    EXPECT_EQ(hub.m_MonitorStatus.load(), kKRMonitorStatusIdle);
    EXPECT_EQ(hub.dockIcons, icons + 1);
  }
}
