// The hub's device change: the partner device information the plug-in gets on
// USB and network changes, the reconciliation of the dialogs with a change,
// the device information lists and readers, the first connection of a model,
// the scanner-information refresh with its network search, and the trace line
// of every dictionary sent. Offscreen, over the recording scan controller,
// scripted device controllers, the recording plug-in and the recording keychain.
#include <gtest/gtest.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KRAboutWndController.h"
#include "KRAppGlobals.h"
#include "KRContinueScanWndControllerForMavlorin.h"
#include "KRDevCtlScriptedModel.h"
#include "KRKeychain.h"
#include "KRLocalizedString.h"
#include "KRMainConfig.h"
#include "KRMainControllerIface.h"
#include "KRPlugInSendTrace.h"
#include "KRTraceRing.h"
#include "KRUIController.h"
#include "KRUSBDriver.h"
#include "KRWindowTestBundle.h"
#include "KRWindowTestSupport.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrKeychainRecording.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

using kr::test::KRDevCtlScriptedModel;
using kr::test::PostedNames;
using kr::test::pumpNotifications;

// The failure answer as an unsigned value. deviceChangeForUSB returns a signed integer, which is
// negative for this bit pattern, so the tests cast its result to uint32_t before they compare.
constexpr uint32_t kFailure = 0xf0000001u;
// The text expected under "Scanner name" for type 16. That key differs from "Scanner Name", with a
// capital N, which carries the name from the scanner's own Wi-Fi information. Both can stand in
// one dictionary, so the case of the letter matters throughout these tests.
constexpr char kProduct[] = "Korrivan Mavlorin Edition";
constexpr char kScannerMacText[] = "02:4B:52:53:49:4D";

// The recording scan controller, with what it does inside the scanner
// information read and the network search: there a test can act as the
// search that ends at once or as a change that comes during the read.
class SearchingScanController : public kr::test::KrFakeScanController {
 public:
  // The hook runs on the calling thread before the record is filled. A hook that blocks therefore
  // holds the refresh inside the read, with nothing returned yet.
  int32_t getMavlorinScannerInfo(tag_mavlorin_scannerinfo_st* info, bool forEnableWIFIScanning) override {
    if (onRead) onRead();
    return KrFakeScanController::getMavlorinScannerInfo(info, forEnableWIFIScanning);
  }
  // The base call comes first, so the search is recorded and its answer is fixed before the hook
  // runs. The hook then acts while the hub is still waiting for the call to return, just as a
  // search would that ends before its start is reported.
  uint32_t doCheckSpecifyScannerExist(const KRAutoConnectInfo& info) override {
    const uint32_t result = KrFakeScanController::doCheckSpecifyScannerExist(info);
    if (onSearch) onSearch();
    return result;
  }
  std::function<void()> onRead;
  std::function<void()> onSearch;
};

class RecordingContinueDialog : public KRContinueScanWndControllerForMavlorin {
 public:
  void setOpen(bool open) { m_bIsWindowOpened = open; }
  // Counts the close and clears the open flag without calling the base, so no real window is
  // touched and a second reconciliation finds the dialog closed.
  int32_t closeWindow() override {
    ++closes;
    m_bIsWindowOpened = false;
    return 0;
  }
  int closes = 0;
};

class OpenableAboutWindow : public KRAboutWndController {
 public:
  explicit OpenableAboutWindow(KRUIController* hub) : KRAboutWndController(hub) {}
  void setOpen(bool open) { m_bIsWindowOpened = open; }
};

// The application delegate as far as the network change asks it.
class WizardDelegate : public KRMainControllerIface {
 public:
  void QueueNotification(const KRNotification&) override {}
  void handleErrorQueue(const KRNotification&) override {}
  void deleteWizardPlistKey() override { ++deletes; }
  int deletes = 0;
};

// The defaulted comparison lets a test compare a whole vector of opened errors at once, so number,
// detail, order and count are checked together.
struct Opened {
  int number;
  uint32_t detail;
  bool operator==(const Opened&) const = default;
};
// Used by the test framework to print a mismatch, for example {35, 0x10004}. The stream is set
// back to decimal at the end, since std::hex would otherwise stay in force for the numbers printed
// next.
std::ostream& operator<<(std::ostream& os, const Opened& o) {
  return os << "{" << o.number << ", 0x" << std::hex << o.detail << std::dec << "}";
}

// A hub whose error dialog and Dock refreshes are recorded and whose
// continue-scan dialog and About window the test hands in.
class DeviceHub : public KRUIController {
 public:
  int32_t openErrorWindow(int32_t number, uint32_t detail, bool) override {
    opened.push_back({number, detail});
    return 0;
  }
  void updateDockIcon() override { ++dockIcons; }
  void updateDockMenu() override { ++dockMenus; }
  // The hub takes ownership, and the returned pointer is valid until the next call replaces the
  // dialog or the hub ends. Each call makes a new dialog, so a table row starts again with closes
  // at 0.
  RecordingContinueDialog* useContinueDialog(bool open) {
    auto d = std::make_unique<RecordingContinueDialog>();
    d->setOpen(open);
    RecordingContinueDialog* raw = d.get();
    m_pContinueScanMsgWnd = std::move(d);
    return raw;
  }
  OpenableAboutWindow* useAboutWindow(bool open) {
    auto w = std::make_unique<OpenableAboutWindow>(this);
    w->setOpen(open);
    OpenableAboutWindow* raw = w.get();
    m_pAboutWindow = std::move(w);
    return raw;
  }
  void setWindowType(int type) { m_iWindowType = type; }

  std::vector<Opened> opened;
  int dockIcons = 0;
  int dockMenus = 0;
};

// One dictionary the plug-in was given.
struct Sent {
  QVariantMap info;
  bool connected;
  std::thread::id thread;
};

// The array size is deduced from the field. snprintf writes at most N - 1 characters and a
// terminator, so a text that is too long is cut and cannot run into the next field.
template <size_t N>
void put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// The scanner's Wi-Fi information as read over USB.
struct ScannerTexts {
  // The defaults describe a fully read scanner. A test blanks one member to get a record that
  // lacks just that text.
  const char* name = "Scanner-1";
  const char* ssid = "HomeNet";
  const char* auth = "WPA2";
  const char* ip = "192.168.1.20";
  const char* pcMac = "0011223344556677";
  const char* mac = kScannerMacText;
  const char* password = "S3cret-pw";
  bool wifiOn = true;
};
tag_mavlorin_scannerinfo_st scannerRecord(const ScannerTexts& t) {
  tag_mavlorin_scannerinfo_st r;
  // The record is a plain C structure. Clearing it first gives the fields that are not set below a
  // defined value of zero.
  std::memset(&r, 0, sizeof r);
  put(r.scannerWifiInfo.scan_name_cz, t.name);
  put(r.scannerWifiInfo.ap_essid_cz, t.ssid);
  put(r.scannerWifiInfo.ap_auth_cz, t.auth);
  put(r.scannerWifiInfo.addr_cz, t.ip);
  put(r.szPCMacAddr, t.pcMac);
  put(r.scannerWifiInfo.own_mac_addr_cz, t.mac);
  put(r.scannerConnectInfo.dec, t.password);
  r.bWifiSwithOn = t.wifiOn;
  return r;
}

// Builds the smallest USB change: type, connected as 1 or 0, and occupancy. Scanner keys are
// absent, so a test that needs them adds them to the result.
KRDevValueMap usbChange(int type, bool connected, int occupy = 0) {
  KRDevValueMap m;
  m.setInt(kKRUSBDeviceInfoHardwareType, type);
  m.setInt(kKRUSBDeviceInfoDeviceConnect, connected ? 1 : 0);
  m.setInt(kKRUSBDeviceInfoOccupyStatus, occupy);
  return m;
}

// Builds a network change for type 16. The status 4 is what the hub later shows in
// m_iOccupyStatus, and `mode` decides whether a connection removes the setup wizard's keys: 2
// does, 0 does not.
QVariantMap wifiChange(bool connected, const QVariantMap& scannerInfo, int mode = 0) {
  QVariantMap m{{"DeviceInfo_HardwareType", 16},
                {"DeviceInfo_DeviceConnect", connected},
                {"DeviceInfo_Status", 4},
                {"DeviceInfo_NetworkKorrivanName", "Office scanner"},
                {"Wifi_Auto_Connected_Mode", mode}};
  // With an empty map the key is left out altogether instead of being inserted empty. The case of
  // a connection without scanner information depends on this.
  if (!scannerInfo.isEmpty()) m.insert("DeviceInfo_ScannerInfo", scannerInfo);
  return m;
}

const QVariantMap kNetworkScanner{{"Name", "Office scanner"}, {"MacAddress", kScannerMacText}, {"Ip", "10.0.0.5"},
                                  {"PassWordExist", true}};

// Opens the configuration of type 16 anew and reads key 78, so the answer comes from the stored
// configuration and not from the hub's member. The model is fixed, so this helper suits tests that
// run with type 16.
int storedLastConnected() {
  KRMainConfig config;
  EXPECT_EQ(config.openConfig(16), 0u);
  return config.readIntValueForKey(78);
}

class KRUIControllerDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    savedDefaultType_ = DEFAULT_DEVICE_TYPE;
    DEFAULT_DEVICE_TYPE = 16;
    keychain = std::make_shared<kr::keychain::KrKeychainRecording>();
    // Replaces the process-wide keychain, so that passwords stored or looked up by the tests do
    // not reach the keychain of the user who runs them.
    kr::keychain::setDefaultKeychain(keychain);
    scan.install();
    scan.setHardwareType(16);
    hub.m_mavlorinBundle = &plugIn;
    g_pUIController = &hub;
    for (auto& m : models_) m.m_pobjKRUSBDriver = nullptr;
  }
  void TearDown() override {
    // A refresh thread uses the hub, the scan controller and the plug-in. It has to be joined
    // before the pointers below are cleared and the members destroyed.
    hub.waitForDeviceInfoRefresh();
    g_pobjActiveDeviceCtl = nullptr;
    g_pMainController = nullptr;
    // The slots point into models_, so they are emptied before those controllers end with the
    // fixture.
    scan.m_DeviceCtl = nullptr;
    scan.m_DeviceCtl2 = nullptr;
    kr::keychain::setDefaultKeychain(nullptr);
    DEFAULT_DEVICE_TYPE = savedDefaultType_;
    // A test may have switched to a copy of the bundle with a text taken out. The normal bundle is
    // set again for whatever runs next.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // Puts an opened controller of `type` in slot 1 or 2, on a transport with
  // that USB release number (0: no transport).
  KRDevCtlScriptedModel& putSlot(int slot, int type, uint16_t usbRelease = 0x200,
                                 int32_t connect = kDevConnectedStatusUSB) {
    // Slots count from 1 and the arrays from 0. Values other than 1 and 2 would index outside both
    // arrays. Filling a slot again reuses the same object, so settings made earlier, such as
    // firmware or counters, stay until they are overwritten.
    KRDevCtlScriptedModel& model = models_[slot - 1];
    model.SetDeviceType(static_cast<uint8_t>(type));
    model.m_bDeviceOpened.store(true);
    model.SetDevCtlConnectStatus(connect);
    usb_[slot - 1].m_usUSBReleaseNumber = usbRelease;
    // A release of 0 leaves the controller without a driver object, which is how the tests produce
    // a release number that cannot be read.
    model.m_pobjKRUSBDriver = usbRelease ? &usb_[slot - 1] : nullptr;
    (slot == 1 ? scan.m_DeviceCtl : scan.m_DeviceCtl2) = &model;
    return model;
  }
  // The firmware field is handled as five bytes without a terminator. It is cleared first, so a
  // shorter text does not keep the tail of the previous one: "1.05A" fills all five bytes, "00"
  // leaves three zero bytes, and "" leaves five.
  static void setFirmware(KRDevCtlScriptedModel& model, const char* text) {
    std::memset(model.GetScanSettings().FIRMWARE_REVISION, 0, 5);
    std::memcpy(model.GetScanSettings().FIRMWARE_REVISION, text, std::min<size_t>(std::strlen(text), 5));
  }

  // Picks out the updateDeviceInfo calls in the order they were made. Each call's argument is the
  // list [dictionary, connected].
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& c : plugIn.callsOf("updateDeviceInfo")) {
      const QVariantList args = c.arg.toList();
      out.push_back({args.value(0).toMap(), args.value(1).toBool(), c.thread});
    }
    return out;
  }
  // The answers given through deviceIsFoundInNet, in order. An empty result means the plug-in was
  // told nothing about the network, which is different from being told false.
  std::vector<bool> foundInNet() const {
    std::vector<bool> out;
    for (const auto& c : plugIn.callsOf("deviceIsFoundInNet")) out.push_back(c.arg.toBool());
    return out;
  }
  // Runs one refresh on its thread and waits for it.
  void refresh(std::optional<QVariantMap> request) {
    hub.updateWifiInfoWhenReceiveNotificationWithUserInfo(request);
    hub.waitForDeviceInfoRefresh();
  }
  // The device-list part of slot 1 as the fixture's arrival sets it up.
  static QVariantMap devicePart() {
    // These values mirror attachEditionScanner: page count 1234, roller count 77, and release
    // 0x200 shown as "USB 2.0". Change both together, since the tests compare whole dictionaries.
    return {{"Scanner name", kProduct},    {"Firmware version", "1.05A"}, {"Connection type", "USB 2.0"},
            {"Total Page Count", 1234},    {"Roller set count", qlonglong{77}}};
  }
  // Sets up slot 1 as a USB scanner of type 16 and makes the scan controller answer 1, the USB
  // value, for the connection. Tests about the network call this first and then override that
  // answer with 2.
  KRDevCtlScriptedModel& attachEditionScanner() {
    KRDevCtlScriptedModel& model = putSlot(1, 16);
    setFirmware(model, "1.05A");
    model.setCounters(1234, 0, 0);
    model.GetScanSettings().USBPower = 1;
    scan.setRollerCount(77);
    scan.setResult("getScannnerConnectStatusUSBorWIFI", 1);
    scan.m_IsDeviceConnected = true;
    return model;
  }

  // Members are destroyed in reverse order, so the hub goes first, then the plug-in and the scan
  // controller, and last the controllers and transports they point to. Keep the hub at the end and
  // these arrays at the start.
  KRUSBDriver usb_[2];
  KRDevCtlScriptedModel models_[2];
  SearchingScanController scan;
  kr::test::KRWindowTestPlugIn plugIn;
  std::shared_ptr<kr::keychain::KrKeychainRecording> keychain;
  DeviceHub hub;
  uint8_t savedDefaultType_ = 0;
};

}  // namespace

// ----- the USB change ---------------------------------------------------------------------------

TEST_F(KRUIControllerDevice, AUSBArrivalGivesThePlugInTheWholeDeviceDictionary) {
  attachEditionScanner();
  scan.setResult("isUpdateFirmVersion", 1);
  // Set before the arrival so that the false expected further down shows that the USB change
  // cleared it.
  hub.m_bDeviceWifiDisconnect = true;
  PostedNames posted;

  EXPECT_EQ(hub.deviceChangeForUSB(usbChange(16, true, 3)), 0);
  // Notifications are posted and arrive when the queue is pumped. Without this step the
  // "DevChange" count at the end would still be 0.
  pumpNotifications();

  // The expected dictionary is built in full and compared as a whole, so an additional key fails
  // the test just as a missing or wrong one does.
  QVariantMap expected = devicePart();
  // The change carries none of these scanner keys, yet the plug-in still gets each of them with an
  // empty string. They must be present and empty, not absent.
  for (const char* key : {"Scanner Name", "Scanner IP", "Wi-Fi ssid", "Scanner Password", "Wi-Fi Security",
                          "Computer Mac Address", "Scanner Mac Address"})
    expected.insert(key, QString());
  expected.insert("Connected Type", 1);
  expected.insert("Get Scanner info succeed", true);
  expected.insert("PortID", 54220);
  expected.insert("Should update firmware version", 1);
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].info, expected);
  EXPECT_TRUE(s[0].connected);
  EXPECT_TRUE(foundInNet().empty());

  EXPECT_FALSE(hub.m_bDeviceWifiDisconnect);
  EXPECT_TRUE(hub.m_bDeviceChange);
  EXPECT_EQ(hub.m_iOccupyStatus, 3);
  EXPECT_EQ(hub.m_iLastConnectedDeviceType, 16);
  // The last connected type is written to the configuration as well as kept in the hub, so both
  // are checked.
  EXPECT_EQ(storedLastConnected(), 16);
  ASSERT_EQ(hub.m_arrDeviceInfoList.size(), 1u);
  EXPECT_EQ(hub.m_arrDeviceInfoList[0], (QVariantMap{{"USB Type", 0x200}, {"Hardware Type", 16}, {"Power Type", 1}}));
  EXPECT_EQ(posted.names.count("DevChange"), 1);
}

TEST_F(KRUIControllerDevice, ScannerKeysOfTheChangeArePassedOnAndTheReleaseNamesTheConnection) {
  // The release number is turned into text: 0x200 gives "USB 2.0", 0x300 gives "USB 3.0" and 0x110
  // gives "USB 1.1". An unreadable release falls back to "USB 1.1" and does not leave the key out.
  const struct {
    uint16_t release;  // 0: no transport, the release cannot be read
    const char* text;
  } cases[] = {{0x200, "USB 2.0"}, {0x300, "USB 3.0"}, {0x110, "USB 1.1"}, {0, "USB 1.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    plugIn.clear();
    putSlot(1, 16, c.release);
    KRDevValueMap change = usbChange(16, true);
    change.setString("Scanner Name", "Scanner-1");
    change.setString("Scanner IP", "192.168.1.20");
    ASSERT_EQ(hub.deviceChangeForUSB(change), 0);
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].info.value("Connection type").toString(), c.text);
    EXPECT_EQ(s[0].info.value("Scanner Name").toString(), "Scanner-1");
    EXPECT_EQ(s[0].info.value("Scanner IP").toString(), "192.168.1.20");
    // Compared as a variant that holds an empty string. Going through toString() would give the
    // same result for a missing key and hide the difference.
    EXPECT_EQ(s[0].info.value("Wi-Fi ssid"), QVariant(QString()));
    // The keys that describe the change itself are used by the hub and not passed on. The scanner
    // keys of the same map are.
    for (const char* gone : {"HardWare Type", "Device Connect", "Occupy Status"}) EXPECT_FALSE(s[0].info.contains(gone));
  }
}

TEST_F(KRUIControllerDevice, AUSBRemovalTellsThePlugInTheScannerIsNotOnTheNetwork) {
  // A different model is set as the last connected one. The removal of type 16 must leave it at
  // 22, because a removal updates m_iDisconnectDeviceType instead.
  hub.m_iLastConnectedDeviceType = 22;
  PostedNames posted;
  EXPECT_EQ(hub.deviceChangeForUSB(usbChange(16, false, 1)), 0);
  pumpNotifications();

  EXPECT_EQ(foundInNet(), std::vector<bool>{false});
  // deviceIsFoundInNet comes before the dictionary.
  const std::vector<std::string> names = plugIn.names();
  // Exactly two calls, in a fixed order: the plug-in first hears that the scanner is not on the
  // network and then gets the dictionary.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "deviceIsFoundInNet");
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(s[0].connected);
  // No attached scanner: no device-list part.
  for (const char* key : {"Scanner name", "Firmware version", "Connection type", "Total Page Count"})
    EXPECT_FALSE(s[0].info.contains(key)) << key;
  EXPECT_EQ(s[0].info.value("Connected Type").toInt(), 0);
  // A USB change sends true here for a removal as well as for an arrival. In the refresh the flag
  // depends on the texts that were read.
  EXPECT_TRUE(s[0].info.value("Get Scanner info succeed").toBool());
  EXPECT_EQ(hub.m_iDisconnectDeviceType, 16);
  EXPECT_EQ(hub.m_iLastConnectedDeviceType, 22);
  EXPECT_TRUE(hub.m_arrDeviceInfoList.empty());
  EXPECT_EQ(posted.names.count("DevChange"), 1);
}

// ----- bad input -------------------------------------------------------------------------------

TEST_F(KRUIControllerDevice, ChangesWithoutTheirDictionaryChangeNothing) {
  // A recognisable entry that no device could produce. No slot is filled in this test, so a list
  // that was rebuilt by mistake would come out empty and differ from it.
  const std::vector<QVariantMap> sentinel{QVariantMap{{"Hardware Type", 99}}};
  const struct {
    const char* what;
    bool usb;
    QVariantMap wifi;
  } cases[] = {
      {"empty USB change", true, {}},
      {"empty network change", false, {}},
      {"network connection without scanner information", false, wifiChange(true, {})},
      {"network connection without the scanner's address", false,
       wifiChange(true, {{"Name", "Office scanner"}, {"MacAddress", kScannerMacText}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts from values the hub would not reach by itself here, such as 9 and 7. A
    // change that is turned down halfway, after a member has been written, would show up in the
    // checks below.
    hub.m_bDeviceWifiDisconnect = true;
    hub.m_iOccupyStatus = 9;
    hub.m_iDisconnectDeviceType = 7;
    hub.m_arrDeviceInfoList = sentinel;
    PostedNames posted;
    const uint32_t result =
        c.usb ? static_cast<uint32_t>(hub.deviceChangeForUSB(KRDevValueMap())) : hub.deviceChangeWifi(c.wifi);
    pumpNotifications();
    EXPECT_EQ(result, kFailure);
    EXPECT_TRUE(hub.m_bDeviceWifiDisconnect);
    EXPECT_EQ(hub.m_iOccupyStatus, 9);
    EXPECT_EQ(hub.m_iDisconnectDeviceType, 7);
    EXPECT_EQ(hub.m_arrDeviceInfoList, sentinel);
    EXPECT_FALSE(hub.m_bDeviceChange);
    EXPECT_TRUE(plugIn.calls().empty());
    EXPECT_EQ(posted.names.count("DevChange"), 0);
  }
}

// ----- the network change --------------------------------------------------------------------

TEST_F(KRUIControllerDevice, ANetworkConnectionSendsTheNetworkScannersDictionary) {
  WizardDelegate delegate;
  g_pMainController = &delegate;
  attachEditionScanner();
  // Fills slot 1 again with the same controller. The firmware and counters from
  // attachEditionScanner stay, and the connection status becomes Wi-Fi.
  putSlot(1, 16, 0x200, kDevConnectedStatusWIFI);
  scan.setResult("getScannnerConnectStatusUSBorWIFI", 2);

  EXPECT_EQ(hub.deviceChangeWifi(wifiChange(true, kNetworkScanner, 2)), 0u);

  QVariantMap expected = devicePart();
  // Replaces the "USB 2.0" that devicePart() supplies. Over the network the localized text is
  // sent, whatever release the transport has.
  expected.insert("Connection type", KRLocalizedString("NetworkType"));
  expected.insert("Scanner info dictionary", kNetworkScanner);
  expected.insert("Scanner IP", "10.0.0.5");
  expected.insert("Scanner Mac Address", kScannerMacText);
  for (const char* key : {"Wi-Fi ssid", "Scanner Password", "Wi-Fi Security", "Scanner Name"})
    expected.insert(key, QString());
  expected.insert("Scanner wifi enabled", 0);
  expected.insert("Connected Type", 2);
  expected.insert("Get Scanner info succeed", true);
  expected.insert("PortID", 54220);
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].info, expected);
  EXPECT_TRUE(s[0].connected);
  // The 4 comes from "DeviceInfo_Status" in the change.
  EXPECT_EQ(hub.m_iOccupyStatus, 4);
  EXPECT_FALSE(hub.m_bDeviceWifiDisconnect);
  // The connection the setup tool handed over: its wizard keys go.
  EXPECT_EQ(delegate.deletes, 1);
  // The same connection with mode 0. The count staying at 1 shows that the mode, and not the
  // connection alone, decides whether the wizard keys are deleted.
  hub.deviceChangeWifi(wifiChange(true, kNetworkScanner, 0));
  EXPECT_EQ(delegate.deletes, 1);
}

TEST_F(KRUIControllerDevice, ANetworkChangeWithoutAttachedControllersNamesTheNetworkScanner) {
  WizardDelegate delegate;
  g_pMainController = &delegate;
  // No slot is filled, so there is no controller to read a product name from and the name comes
  // from the change. The other device-list keys are left out instead of being sent empty.
  EXPECT_EQ(hub.deviceChangeWifi(wifiChange(true, kNetworkScanner)), 0u);
  std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].info.value("Scanner name").toString(), "Office scanner");
  for (const char* key : {"Firmware version", "Connection type", "Total Page Count", "Roller set count"})
    EXPECT_FALSE(s[0].info.contains(key)) << key;

  // A disconnection: the flag for the next click or reconciliation, no address.
  EXPECT_EQ(hub.deviceChangeWifi(wifiChange(false, kNetworkScanner, 2)), 0u);
  s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_FALSE(s[1].connected);
  EXPECT_FALSE(s[1].info.contains("Scanner IP"));
  EXPECT_FALSE(s[1].info.contains("Scanner info dictionary"));
  // The disconnection drops the IP address and the scanner dictionary but keeps the hardware
  // address, so the plug-in can still tell which scanner has left.
  EXPECT_EQ(s[1].info.value("Scanner Mac Address").toString(), kScannerMacText);
  EXPECT_TRUE(hub.m_bDeviceWifiDisconnect);
  EXPECT_EQ(hub.m_iDisconnectDeviceType, 16);
  EXPECT_EQ(delegate.deletes, 0);
  // A USB change clears the flag again.
  hub.deviceChangeForUSB(usbChange(16, false));
  EXPECT_FALSE(hub.m_bDeviceWifiDisconnect);
}

TEST_F(KRUIControllerDevice, WithoutTheNetworkTypeTextTheConnectionTypeIsLeftOut) {
  // Uses a bundle copy that lacks this one text. The hub then has nothing to show as connection
  // type and leaves the key out, while the rest of the device-list part is still sent.
  kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({"NetworkType"}, false));
  putSlot(1, 16, 0x200, kDevConnectedStatusWIFI);
  hub.deviceChangeWifi(wifiChange(true, kNetworkScanner));
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(s[0].info.contains("Connection type"));
  EXPECT_TRUE(s[0].info.contains("Firmware version"));
}

// ----- deviceChange, the exit error, the About window and the first connection ------------------

TEST_F(KRUIControllerDevice, DeviceChangeAnswersZeroAndOnlyTheExitErrorStopsIt) {
  attachEditionScanner();
  hub.m_bAppExitError = true;
  // Marks the index as untouched. Resetting the resolutions for type 16 would make it 2, so 0
  // after the change means that step was not reached.
  hub.m_iPickPane = 0;
  {
    PostedNames posted;
    EXPECT_EQ(static_cast<uint32_t>(hub.deviceChangeForUSB(usbChange(16, true))), kFailure);
    pumpNotifications();
    // The lists and the plug-in are still refreshed; no resolutions, no 'dvcg'.
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(hub.m_arrDeviceInfoList.size(), 1u);
    EXPECT_EQ(hub.m_iPickPane, 0);
    EXPECT_EQ(posted.names.count("DevChange"), 0);
    // Called directly, deviceChange fails in the same way. The failure of the USB change above is
    // its answer passed on, after the lists and the plug-in have been served.
    EXPECT_EQ(hub.deviceChange(16), kFailure);
  }
  hub.m_bAppExitError = false;
  PostedNames posted;
  EXPECT_EQ(hub.deviceChange(16), 0u);
  pumpNotifications();
  EXPECT_EQ(posted.names.count("DevChange"), 1);
  // With the flag cleared the same call runs to its end: the notification is posted and the index
  // becomes 2, the value for type 16.
  EXPECT_EQ(hub.m_iPickPane, 2);
}

TEST_F(KRUIControllerDevice, AnOpenAboutWindowLearnsTheActiveTypeOfAConnectedScanner) {
  OpenableAboutWindow* about = hub.useAboutWindow(true);
  scan.setHardwareType(22);
  // The window is open but no scanner counts as connected, so the type is not handed over and
  // stays 0 although the scan controller names 22.
  scan.m_IsDeviceConnected = false;
  hub.deviceChange(22);
  EXPECT_EQ(about->hardwareType(), 0);
  scan.m_IsDeviceConnected = true;
  hub.deviceChange(22);
  EXPECT_EQ(about->hardwareType(), 22);
  // Once closed, the window is not updated any more. It keeps 22 although the active type has
  // become 40.
  about->setOpen(false);
  scan.setHardwareType(40);
  hub.deviceChange(40);
  EXPECT_EQ(about->hardwareType(), 22);
}

TEST_F(KRUIControllerDevice, TheFirstConnectionChoosesTheQuickLaunchIndexByModel) {
  // The index depends on the model: for the types listed here it is 2 or 3. It is set to 0 before
  // each call, so a model that was skipped would be noticed.
  const struct {
    int type;
    int index;
  } cases[] = {{16, 2}, {14, 2}, {19, 2}, {30, 2}, {39, 2}, {40, 2}, {22, 3}, {20, 3}, {13, 3}};
  for (const auto& c : cases) {
    putSlot(1, c.type);
    hub.m_iPickPane = 0;
    hub.ResetResolutions();
    EXPECT_EQ(hub.m_iPickPane, c.index) << c.type;
    EXPECT_EQ(gPropertyList, nullptr) << "opened and closed again";
  }
  // An open configuration that knows the model stays as it is.
  putSlot(1, 16);
  // Here the test opens the configuration itself and stores 16 under key 49, which makes the model
  // a known one. The index then stays 0, and the property list stays open because ResetResolutions
  // did not open it.
  ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
  NConfigMethods::SetConfig(49, 16L);
  hub.m_iPickPane = 0;
  hub.ResetResolutions();
  EXPECT_EQ(hub.m_iPickPane, 0);
  EXPECT_NE(gPropertyList, nullptr);
  // Opened by this test, so closed by it. The loop above expects gPropertyList to be null, and a
  // list left open would carry over to later tests.
  NConfigMethods::CloseConfig();
}

// ----- the device-list part, the boot firmware and the readers ----------------------------------

TEST_F(KRUIControllerDevice, BootFirmwareSetsBitOneOfTheFirmwareFlag) {
  // Boot firmware is recognised by its first two characters both being '0'. "00" is enough and
  // "0112" is not. "0" fails because its second byte is zero and not the character '0'.
  const struct {
    const char* firmware;
    bool boot;
  } cases[] = {{"0012", true}, {"00", true}, {"0112", false}, {"0", false}, {"", false}, {"1.05A", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    plugIn.clear();
    setFirmware(putSlot(1, 16), c.firmware);
    EXPECT_EQ(hub.scannerIsBootStatus(), c.boot);
    // Bit 0 is the update answer and bit 1 the boot state, each independent of the other. "0012"
    // gives 2 without an update and 0 | 2 or 1 | 2, that is 3, with one; "1.05A" gives 0 or 1.
    for (int update : {0, 1}) {
      scan.setResult("isUpdateFirmVersion", update);
      hub.deviceChangeForUSB(usbChange(16, true));
      EXPECT_EQ(sent().back().info.value("Should update firmware version").toInt(), update | (c.boot ? 2 : 0));
    }
  }
  // With slot 1 empty there is no firmware to read, and the answer is false.
  scan.m_DeviceCtl = nullptr;
  EXPECT_FALSE(hub.scannerIsBootStatus());
}

TEST_F(KRUIControllerDevice, TheAboutWindowsListReadsEveryAttachedDevice) {
  KRDevCtlScriptedModel& first = putSlot(1, 16, 0x300);
  setFirmware(first, "1.05A");
  first.setCounters(55, 0, 0);
  first.GetScanSettings().USBPower = 1;
  putSlot(2, 40, 0);  // no transport: release and counter unreadable
  // Entries follow the slot order. A device without a transport is still listed, with 0 for the
  // release and the page count, so the number of entries equals the number of attached devices.
  const QVariantList expected{
      QVariantMap{{"Firmware Type", "1.05A"},
                  {"Vendor Name", "TARVANE"},
                  {"USB Type", 0x300},
                  {"Hardware Type", 16},
                  {"Power Type", 1},
                  {"Page Count", 55u}},
      QVariantMap{{"Firmware Type", ""},
                  {"Vendor Name", "TARVANE"},
                  {"USB Type", 0},
                  {"Hardware Type", 40},
                  {"Power Type", 0},
                  {"Page Count", 0u}},
  };
  EXPECT_EQ(hub.createDeviceInfoListForAboutWindow(), expected);
  hub.createDeviceInfoListWhenDeviceChange();
  ASSERT_EQ(hub.m_arrDeviceInfoList.size(), 2u);
  // The list kept on a device change holds three of the six values of the About window's list,
  // read from the same devices.
  EXPECT_EQ(hub.m_arrDeviceInfoList[1], (QVariantMap{{"USB Type", 0}, {"Hardware Type", 40}, {"Power Type", 0}}));
}

TEST_F(KRUIControllerDevice, ReadersWithoutAListOrAController) {
  scan.setHardwareType(22);
  // Without a list the type falls back to the scan controller's hardware type, here 22. The other
  // readers have neutral answers of their own: -1 for the power type, 0 for the counts and
  // release, and an empty text.
  EXPECT_EQ(hub.getScannerTypeFromDevices(nullptr, 0), 22);
  EXPECT_EQ(KRUIController::getPowerTypeFromDevices(nullptr, 0), -1);
  EXPECT_EQ(KRUIController::getScanNumberFromDevices(nullptr, 0), 0u);
  EXPECT_EQ(KRUIController::getUSBTypeFromDevices(nullptr, 0), 0);
  EXPECT_EQ(KRUIController::createFirmwareVerFromDevices(nullptr, 0), QString());
  KRDevCtlScriptedModel& model = putSlot(1, 30);
  const std::vector<KRDevCtl*> list{&model};
  // Index 1 is just past the end of a list with one entry. This case gives -1 and not the fallback
  // to 22 that a null list gets.
  EXPECT_EQ(hub.getScannerTypeFromDevices(&list, 1), -1);
  EXPECT_EQ(KRUIController::getPowerTypeFromDevices(&list, 1), -1);
  EXPECT_EQ(KRUIController::createVendorNameFromDevices(&list, 1), QString());
  EXPECT_EQ(KRUIController::createVendorNameFromDevices(&list, 0), "TARVANE");
  // The power byte counts for the models that have one; the mobile model is 1.
  const struct {
    int type;
    int power;
  } cases[] = {{30, 1}, {16, 2}, {20, 2}, {23, 2}, {22, 2}, {14, 0}, {40, 0}, {24, 0}};
  // The power byte is 2 in each row. Types 16, 20, 22 and 23 pass it through, type 30 answers 1
  // whatever the byte holds, and 14, 40 and 24 answer 0.
  for (const auto& c : cases) {
    model.SetDeviceType(static_cast<uint8_t>(c.type));
    model.GetScanSettings().USBPower = 2;
    EXPECT_EQ(KRUIController::getPowerTypeFromDevices(&list, 0), c.power) << c.type;
  }
  EXPECT_FALSE(hub.getConnectedScannerInfo({}).has_value());
}

// ----- reconciling the dialogs with a change ---------------------------------------------------

TEST_F(KRUIControllerDevice, AContinueDialogLeftWithoutItsScannerIsClosedIntoTheErrorPath) {
  // Each row changes one condition against "scanner gone". Three rows close the dialog and leave a
  // return value that names the reason: 54 for a scanner that is gone, 0x10004 for a lost network
  // scanner and 128 for sleep. The other three keep the dialog open and the return value at 0.
  const struct {
    const char* what;
    bool wifiLost, sleep, occupied, multiDevice;
    int windowType;
    bool closed;
    uint32_t lastReturn;
  } cases[] = {
      {"scanner gone", false, false, false, false, 0, true, 54},
      {"network scanner lost", true, false, false, false, 0, true, 0x10004},
      {"not connected because of sleep", false, true, false, false, 0, true, 128},
      {"network scanner occupied", false, false, true, false, 0, false, 0},
      {"several scanners attached", false, false, false, true, 0, false, 0},
      {"the crop tool's continue window", false, false, false, false, 15, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRDevCtlScriptedModel& model = putSlot(1, 16);
    // A slot whose controller is not open does not count as an attached scanner, although the
    // pointer is still there.
    model.m_bDeviceOpened = false;  // the scanner has gone
    g_pobjActiveDeviceCtl = &model;
    RecordingContinueDialog* dialog = hub.useContinueDialog(true);
    hub.m_bDeviceWifiDisconnect = c.wifiLost;
    scan.m_bDeviceNotConnectBySleep = c.sleep;
    scan.setResult("isMobileOccupy", c.occupied);
    scan.m_bIsMultiDevError = c.multiDevice ? 1 : 0;
    hub.setWindowType(c.windowType);
    // The scan controller is shared by all rows, so the return value is set to 0 each time.
    // Otherwise a row that closes nothing would see the value of the row before it.
    scan.m_lastKRReturn = 0;
    hub.dockIcons = 0;
    PostedNames posted;

    hub.doDeviceChange();
    pumpNotifications();

    // The status becomes an error in each row, including those where the dialog stays open.
    EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusError});
    EXPECT_EQ(dialog->closes, c.closed ? 1 : 0);
    EXPECT_EQ(scan.m_lastKRReturn.load(), c.lastReturn);
    EXPECT_EQ(posted.names.count("OcurError"), c.closed ? 1 : 0);
    // The flag is used up when the dialog is closed. For the lost network scanner that gives true
    // && !true, so false is expected.
    EXPECT_EQ(hub.m_bDeviceWifiDisconnect, c.wifiLost && !c.closed);
    // The dialog's way into the error path is the stored return value and the "OcurError"
    // notification. The hub must not open an error window directly as well.
    EXPECT_TRUE(hub.opened.empty());
    EXPECT_EQ(hub.dockIcons, 1);
  }
}

TEST_F(KRUIControllerDevice, AJobThatLosesItsScannerEndsInScanError35Or54) {
  // A running job opens the error itself: 54 when the scanner is gone, 35 with detail 0x10004 when
  // the network scanner is lost, 128 when it sleeps. With several scanners attached no error is
  // opened here, yet the job is still ended and cancelled.
  const struct {
    const char* what;
    bool wifiLost, asleep, multiDevice;
    std::vector<Opened> opened;
  } cases[] = {
      {"scanner gone", false, false, false, {{54, 0}}},
      {"network scanner lost", true, false, false, {{35, 0x10004}}},
      {"several scanners attached", false, false, true, {}},
      {"the scanner sleeps", false, true, false, {{128, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRDevCtlScriptedModel& model = putSlot(1, 16);
    model.m_bDeviceOpened = false;
    g_pobjActiveDeviceCtl = &model;
    hub.opened.clear();
    hub.m_bIsScanning = true;
    hub.m_bDeviceWifiDisconnect = c.wifiLost;
    scan.m_bIsDeviceSleep = c.asleep;
    scan.m_bIsMultiDevError = c.multiDevice ? 1 : 0;
    // Set back for each row, so that the true expected below comes from this row's reconciliation
    // and not from an earlier one.
    scan.m_bScanCanceled = false;
    scan.clear();

    hub.doDeviceChange();

    EXPECT_EQ(hub.opened, c.opened);
    EXPECT_FALSE(hub.m_bIsScanning);
    EXPECT_TRUE(scan.m_bScanCanceled.load());
    EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusError});
    // Cleared in each row here, including the one that starts with a lost network scanner.
    EXPECT_FALSE(hub.m_bDeviceWifiDisconnect);
    // The scanned page count is flushed once when a job ends this way, except when the scanner is
    // merely asleep.
    EXPECT_EQ(scan.callsOf("flushScanPapeNumber").size(), c.asleep ? 0u : 1u);
  }
}

TEST_F(KRUIControllerDevice, AContinueDialogTakesTheScannerThatIsThereNow) {
  KRDevCtlScriptedModel& model = putSlot(1, 16);
  g_pobjActiveDeviceCtl = &model;
  // The scan controller names 40 as active while slot 1 holds an open controller of type 16. This
  // mismatch makes the hub switch to 16 and keep the dialog open.
  scan.setHardwareType(40);  // the active scanner has left
  RecordingContinueDialog* dialog = hub.useContinueDialog(true);
  hub.doDeviceChange();
  const auto calls = scan.callsOf("changeActiveDevice");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args.value(0).toInt(), 16);
  EXPECT_EQ(dialog->closes, 0);
  EXPECT_EQ(hub.dockIcons, 1);

  // While the scan window waits for the mobile model, another model does not count.
  scan.clear();
  // Nothing about the slot has changed, but with this window status type 16 is no longer accepted.
  // The hub treats the scanner as missing, so it closes the dialog instead of switching.
  hub.setScanWindowStatus(1);
  PostedNames posted;
  hub.doDeviceChange();
  pumpNotifications();
  EXPECT_TRUE(scan.callsOf("changeActiveDevice").empty());
  EXPECT_EQ(dialog->closes, 1);
  EXPECT_EQ(posted.names.count("OcurError"), 1);
}

TEST_F(KRUIControllerDevice, WithoutAnActiveControllerNothingIsReconciled) {
  // Both an open dialog and a running job are set up, so either would react if the hub went on.
  // With no active controller it stops before the Dock refresh too.
  hub.useContinueDialog(true);
  hub.m_bIsScanning = true;
  hub.doDeviceChange();
  EXPECT_TRUE(hub.m_bIsScanning);
  EXPECT_TRUE(hub.opened.empty());
  EXPECT_EQ(hub.dockIcons, 0);
  EXPECT_EQ(hub.dockMenus, 0);
}

// ----- the scanner-information refresh ---------------------------------------------------------

TEST_F(KRUIControllerDevice, TheRefreshSendsTheScannersWifiInformationFromItsOwnThread) {
  attachEditionScanner();
  scan.setResult("getScannnerConnectStatusUSBorWIFI", 2);  // no network search over the network
  scan.setScannerInfo(scannerRecord({}));
  // A request without a dictionary counts as one without the button. The read at the end of the
  // test is therefore recorded with false.
  refresh(std::nullopt);

  // The texts come from the record read from the scanner. The connection type stays "USB 2.0"
  // because slot 1 still has the USB status, while "Connected Type" is 2 because that value is
  // asked from the scan controller.
  QVariantMap expected = devicePart();
  expected.insert("Scanner Name", "Scanner-1");
  expected.insert("Wi-Fi ssid", "HomeNet");
  expected.insert("Wi-Fi Security", "WPA2");
  expected.insert("Scanner IP", "192.168.1.20");
  expected.insert("Computer Mac Address", "0011223344556677");
  expected.insert("Scanner Mac Address", kScannerMacText);
  expected.insert("Scanner Password", "S3cret-pw");
  expected.insert("Scanner wifi enabled", true);
  expected.insert("Connected Type", 2);
  expected.insert("Get Scanner info succeed", true);
  expected.insert("PortID", 54220);
  expected.insert("Should update firmware version", 0);
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].info, expected);
  EXPECT_TRUE(s[0].connected);
  // The send comes from the refresh's own thread, so a plug-in call made there must not count on
  // running in the thread that asked for the refresh.
  EXPECT_NE(s[0].thread, std::this_thread::get_id());
  const auto reads = scan.callsOf("getMavlorinScannerInfo");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_FALSE(reads[0].args.value(0).toBool());
}

TEST_F(KRUIControllerDevice, TheSuccessFlagNeedsEveryTextButThePassword) {
  // Each variant lacks one text. An empty network name or scanner name makes the success flag
  // false, while an empty password does not, since a scanner may have none.
  ScannerTexts noSSID;
  noSSID.ssid = "";
  ScannerTexts noName;
  noName.name = "";
  ScannerTexts noPassword;
  noPassword.password = "";
  const struct {
    const char* what;
    ScannerTexts texts;
    int readResult;
    bool succeed;
    const char* ssid;
  } cases[] = {
      {"all read", {}, 0, true, "HomeNet"},
      {"no network name", noSSID, 0, false, ""},
      {"no scanner name", noName, 0, false, "HomeNet"},
      {"no password", noPassword, 0, true, "HomeNet"},
      {"the read failed", {}, static_cast<int>(0xd0010003u), false, ""},
  };
  // With connection value 0 the dictionary goes out as not connected in each row, even when the
  // read succeeded. The success flag and the connected argument are independent.
  scan.setResult("getScannnerConnectStatusUSBorWIFI", 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plugIn.clear();
    scan.setScannerInfo(scannerRecord(c.texts));
    scan.setResult("getMavlorinScannerInfo", c.readResult);
    refresh(QVariantMap{});
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].info.value("Get Scanner info succeed").toBool(), c.succeed);
    EXPECT_EQ(s[0].info.value("Wi-Fi ssid").toString(), c.ssid);
    EXPECT_FALSE(s[0].connected);  // "Connected Type" 0
    // The record still holds all texts in this row. Because the read reported a failure, none of
    // them may reach the plug-in, so the keys are sent with empty strings.
    if (c.readResult != 0) {
      for (const char* key : {"Scanner Name", "Scanner Mac Address", "Scanner Password"})
        EXPECT_EQ(s[0].info.value(key).toString(), QString()) << key;
      EXPECT_FALSE(s[0].info.value("Scanner wifi enabled").toBool());
    }
  }
}

TEST_F(KRUIControllerDevice, AUSBScannerIsLookedForOnTheNetworkBeforeThePlugInHearsOfIt) {
  // A search needs a USB connection, value 1, and either the button or a pending USB change
  // together with a stored password. When a search starts, the dictionary is kept back until it
  // ends. When none is wanted, or it cannot start, the dictionary is sent at once.
  const struct {
    const char* what;
    int connectedType;
    bool button, pending, keychainItem;
    uint32_t searchResult;
    bool searched, sentAtOnce;
  } cases[] = {
      {"the button, the search starts", 1, true, false, false, 0, true, false},
      {"the button, the search cannot start", 1, true, false, false, kFailure, true, true},
      {"a USB change and a stored password", 1, false, true, true, 0, true, false},
      {"a USB change without a stored password", 1, false, true, false, 0, false, true},
      {"a stored password without a USB change", 1, false, false, true, 0, false, true},
      {"over the network", 2, true, true, true, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plugIn.clear();
    scan.clear();
    // A new keychain for each row. A password stored in one row would otherwise make the row
    // "without a stored password" search as well.
    keychain = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain);
    if (c.keychainItem) {
      // Stored under the address that the scanner reports in its record, so the refresh can find
      // it by what it has just read.
      ASSERT_EQ(savePassword("pw", kScannerMacText, kScannerMacText), 0);
    }
    scan.setResult("getScannnerConnectStatusUSBorWIFI", c.connectedType);
    scan.setResult("doCheckSpecifyScannerExist", static_cast<int>(c.searchResult));
    scan.setScannerInfo(scannerRecord({}));
    hub.m_bDeviceChange = c.pending;

    refresh(QVariantMap{{"Enable WIFI Scanning Button", c.button}});

    const auto searches = scan.callsOf("doCheckSpecifyScannerExist");
    ASSERT_EQ(searches.size(), c.searched ? 1u : 0u);
    if (c.searched) {
      EXPECT_EQ(searches[0].args.value(0).toString(), "Scanner-1");
      EXPECT_EQ(searches[0].args.value(1).toString(), kScannerMacText);
    }
    EXPECT_EQ(scan.callsOf("getMavlorinScannerInfo").at(0).args.value(0).toBool(), c.button);
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), c.sentAtOnce ? 1u : 0u);
    if (c.sentAtOnce) {
      EXPECT_TRUE(s[0].connected);
    }
    // False is reported only when a search was wanted and could not start. A running search has no
    // answer yet, and without a search there is nothing to report.
    EXPECT_EQ(foundInNet(), c.searched && c.sentAtOnce ? std::vector<bool>{false} : std::vector<bool>{});
    // The refresh reads the pending change but leaves it set. It is cleared by
    // updateMavlorinBundle below.
    EXPECT_EQ(hub.m_bDeviceChange, c.pending);

    // The end of the search hands the kept dictionary over, once.
    hub.updateMavlorinBundle();
    hub.updateMavlorinBundle();
    const std::vector<Sent> after = sent();
    // One send in total for each row. Where a search ran, the count goes from 0 to 1 when the kept
    // dictionary is handed over. Where the dictionary was sent at once, nothing was kept and the
    // count stays at 1. The second call adds nothing in either case.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].connected);
    EXPECT_EQ(after[0].info.value("Scanner Name").toString(), "Scanner-1");
    EXPECT_FALSE(hub.m_bDeviceChange);
  }
}

TEST_F(KRUIControllerDevice, ASearchThatEndsAtOnceFindsTheDictionaryKept) {
  attachEditionScanner();
  scan.setScannerInfo(scannerRecord({}));
  // The end of the search arrives from inside the call that starts it. The hub must therefore keep
  // the dictionary before it starts the search. If it did so afterwards, this call would find
  // nothing and the plug-in would not hear of the scanner.
  scan.onSearch = [this] { hub.updateMavlorinBundle(); };
  refresh(QVariantMap{{"Enable WIFI Scanning Button", true}});

  ASSERT_EQ(scan.callsOf("doCheckSpecifyScannerExist").size(), 1u);
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(s[0].connected);
  EXPECT_EQ(s[0].info.value("Scanner Name").toString(), "Scanner-1");
  hub.updateMavlorinBundle();
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(KRUIControllerDevice, ADisconnectionDuringTheSearchIsNotOverwrittenByTheKeptDictionary) {
  const struct {
    const char* what;
    bool usb;
  } cases[] = {{"USB removal", true}, {"network disconnection", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plugIn.clear();
    attachEditionScanner();
    scan.setScannerInfo(scannerRecord({}));
    refresh(QVariantMap{{"Enable WIFI Scanning Button", true}});
    ASSERT_TRUE(sent().empty());  // kept while the search runs

    if (c.usb)
      hub.deviceChangeForUSB(usbChange(16, false));
    else
      hub.deviceChangeWifi(wifiChange(false, {}));
    // The search ends after the disconnection. The change has dropped the kept dictionary, so the
    // single send that remains is the disconnection, and the plug-in does not end up with a
    // scanner that has left.
    hub.updateMavlorinBundle();

    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_FALSE(s.back().connected);
  }
}

TEST_F(KRUIControllerDevice, AReadingTakenBeforeAChangeIsNotSentAfterIt) {
  attachEditionScanner();
  scan.setResult("getScannnerConnectStatusUSBorWIFI", 2);  // sent at once, no search
  scan.setScannerInfo(scannerRecord({}));
  // The two promises fix the order of the threads. `reading` tells the test that the refresh is
  // inside the read, and `changed` lets that read return. The USB removal thus falls between the
  // start of the reading and its send.
  std::promise<void> reading;
  std::promise<void> changed;
  std::shared_future<void> changedDone = changed.get_future().share();
  scan.onRead = [&] {
    reading.set_value();
    changedDone.wait();
  };
  hub.updateWifiInfoWhenReceiveNotificationWithUserInfo(std::nullopt);
  reading.get_future().wait();
  // Runs while the refresh is blocked in the read and waits for the line after this one. The
  // change must not wait for the refresh, or both would stand still.
  hub.deviceChangeForUSB(usbChange(16, false));
  changed.set_value();
  hub.waitForDeviceInfoRefresh();
  // The hook refers to local variables and fulfils a promise that can be set just once. It is
  // removed so that the second refresh does not call it again, which would throw.
  scan.onRead = nullptr;

  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(s[0].connected);
  // The one send came from this thread, so it is the removal itself. The reading that was
  // overtaken has sent nothing.
  EXPECT_EQ(s[0].thread, std::this_thread::get_id());

  // A reading that starts after the change is sent.
  refresh(std::nullopt);
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(KRUIControllerDevice, RefreshesAreAllJoinedAndNoneStartsOnceStopped) {
  scan.setScannerInfo(scannerRecord({}));
  // The requests are started without waiting in between. Each one does its own read and its own
  // send; they are not merged, and the join covers all five.
  for (int i = 0; i < 5; ++i) hub.updateWifiInfoWhenReceiveNotificationWithUserInfo(std::nullopt);
  hub.waitForDeviceInfoRefresh();
  EXPECT_EQ(sent().size(), 5u);
  EXPECT_EQ(scan.callsOf("getMavlorinScannerInfo").size(), 5u);

  // Stopping is lasting: a later start is refused with false and its function is not run. Waiting
  // afterwards returns with nothing to join.
  hub.stopDeviceInfoRefresh();
  scan.clear();
  plugIn.clear();
  bool ran = false;
  EXPECT_FALSE(hub.startRefreshThread([&ran] { ran = true; }));
  hub.updateWifiInfoWhenReceiveNotificationWithUserInfo(std::nullopt);
  hub.waitForDeviceInfoRefresh();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(scan.callsOf("getMavlorinScannerInfo").empty());
  EXPECT_TRUE(sent().empty());
}

// ----- the trace line ---------------------------------------------------------------------------

TEST_F(KRUIControllerDevice, EverySendIsTracedWithThePasswordRedacted) {
  InitLog();
  // The trace switch is a process-wide value. It is saved before the default is set and put back
  // as soon as the ring has been read.
  const uint32_t savedSwitch = dwTrcOnOffFlg;
  dwTrcOnOffFlg = kKRTraceSwitchDefault;

  // The dictionary covers the special forms of the trace line. Keys come out in sorted order, a
  // nested map is written as "outer.inner", a list is reduced to its number of items, and a line
  // break in a value becomes a blank so that one send stays one line.
  traceDeviceInfoSend(QVariantMap{{"PortID", 54220},
                                  {"Connected Type", 1},
                                  {"Get Scanner info succeed", true},
                                  {"Scanner Password", "S3cret-pw"},
                                  {"Scanner Name", "Line\nbreak"},
                                  {"Scanner info dictionary", QVariantMap{{"Ip", "10.0.0.5"}, {"PassWordExist", true}}},
                                  {"Files", QVariantList{1, 2}}},
                      true);
  // An empty password is written as empty and not as redacted, so the trace shows that there was
  // none. A non-empty value under the other password key is hidden as well.
  traceDeviceInfoSend(QVariantMap{{"Scanner Password", ""}, {"Wifi_Password", "other"}}, false);
  attachEditionScanner();
  scan.setScannerInfo(scannerRecord({}));
  refresh(std::nullopt);
  hub.deviceChangeForUSB(usbChange(16, true));

  // Read before TerminateLog, while the ring file still belongs to the running log.
  const std::string ring = kr::test::readFile(kr::log::ringFilePath());
  dwTrcOnOffFlg = savedSwitch;
  TerminateLog();

  EXPECT_NE(ring.find("\"Device info to plug-in connected=1: Connected Type=1; Files=[2 items]; "
                      "Get Scanner info succeed=1; PortID=54220; Scanner Name=Line break; "
                      "Scanner Password=<redacted>; Scanner info dictionary.Ip=10.0.0.5; "
                      "Scanner info dictionary.PassWordExist=1\"\n"),
            std::string::npos);
  EXPECT_NE(ring.find("\"Device info to plug-in connected=0: Scanner Password=; Wifi_Password=<redacted>\"\n"),
            std::string::npos);
  // The refresh and the USB change: each send has its line.
  size_t lines = 0;
  // Dictionaries from the hub begin with "Computer Mac Address", which sorts first among their
  // keys. The two lines written by hand above lack that key, so they are not counted, and the
  // refresh and the USB change give 2.
  for (size_t at = ring.find("Device info to plug-in connected=1: Computer Mac Address="); at != std::string::npos;
       at = ring.find("Device info to plug-in connected=1: Computer Mac Address=", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(ring.find("Device info to plug-in connected=1: Computer Mac Address=0011223344556677; Connected Type=1; "
                      "Connection type=USB 2.0; Firmware version=1.05A; Get Scanner info succeed=1; PortID=54220; "
                      "Roller set count=77; Scanner IP=192.168.1.20; Scanner Mac Address=02:4B:52:53:49:4D; "
                      "Scanner Name=Scanner-1; Scanner Password=<redacted>; Scanner name=Korrivan Mavlorin Edition; "
                      "Scanner wifi enabled=1; Should update firmware version=0; Total Page Count=1234; "
                      "Wi-Fi Security=WPA2; Wi-Fi ssid=HomeNet\"\n"),
            std::string::npos);
  // The passwords are searched for in the whole ring, not only in the lines checked above, so a
  // copy written by some other trace would be found too.
  EXPECT_EQ(ring.find("S3cret"), std::string::npos);
  EXPECT_EQ(ring.find("other"), std::string::npos);
}
