// The hub's network change and its scanner-information refresh with a real
// network scanner: the scan controller attaches and releases the simulated
// scanner's network personality on loopback (real framework and network
// controller) and the hub tells the plug-in. Offscreen, with the recording
// plug-in and the recording keychain.
#include <gtest/gtest.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRDevCtlYumboWifi.h"
#include "KRKeychain.h"
#include "KRLocalizedString.h"
#include "KRScanController.h"
#include "KRScanControllerValues.h"
#include "KRUIController.h"
#include "KRWindowTestSupport.h"
#include "KrBundleCore.h"
#include "KrFakeRunLoopTimers.h"
#include "KrKeychainRecording.h"
#include "KrNetSimSupport.h"
#include "KrTestSandbox.h"

namespace {

// A hub whose error dialog and Dock refreshes stay off the screen.
class NetworkHub : public KRUIController {
 public:
  int32_t openErrorWindow(int32_t, uint32_t, bool) override { return 0; }
  void updateDockIcon() override {}
  void updateDockMenu() override {}
};

// One recorded updateDeviceInfo call. The calling thread is kept so that a test can tell a send
// made by the refresh thread from one made by its own call.
struct Sent {
  QVariantMap info;
  bool connected;
  std::thread::id thread;
};

class KRUIControllerDeviceNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    // The default type is a process-wide global. It is saved here and put back in TearDown,
    // otherwise later tests in the same binary would run with 16.
    savedDefaultType_ = DEFAULT_DEVICE_TYPE;
    DEFAULT_DEVICE_TYPE = 16;
    keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain_);
    hub_.m_mavlorinBundle = &plugIn_;
    g_pUIController = &hub_;

    sc_ = std::make_unique<KRScanController>(&hub_);
    sc_->setRunLoopTimersForTest(std::make_unique<kr::test::KrFakeRunLoopTimers>());
    // The fixture lends its own mutex when none is installed yet. TearDown compares the pointer
    // with &ownLock_, so it withdraws this mutex and leaves one that was installed elsewhere.
    // Without that, the global would point to a mutex that ends with the fixture.
    if (!g_Lock) g_Lock = &ownLock_;
    g_pScanController = sc_.get();
    g_pScanControllerDevice = sc_.get();

    // The simulator and the finder have to use the same UDP port, so one number is picked here and
    // handed to both.
    const uint16_t searchPort = kr::test::freeUdpPort();
    ASSERT_NE(searchPort, 0);
    ASSERT_TRUE(kr::test::startNetSim(sim_, "hubnet", 0x14100000, searchPort));
    ASSERT_TRUE(sim_.control("set scanner-password " + password_));
    found_ = kr::test::findNetScanner(*sc_->m_pPCWifiDevFinder, searchPort);
    ASSERT_FALSE(found_.empty());
  }
  void TearDown() override {
    // The refresh thread works with the hub and the scan controller, so it is joined before the
    // controller is destroyed.
    hub_.waitForDeviceInfoRefresh();
    sc_->releaseScanObserver();
    sc_.reset();
    sim_.stop();
    if (g_Lock == &ownLock_) g_Lock = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
    g_pUIController = nullptr;
    kr::keychain::setDefaultKeychain(nullptr);
    DEFAULT_DEVICE_TYPE = savedDefaultType_;
  }

  // Each call carries the list [dictionary, connected]. QVariantList::value answers a missing
  // element with an invalid variant, so a shorter list gives an empty map or false and fails the
  // expectations instead of reading past the end.
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& c : plugIn_.callsOf("updateDeviceInfo")) {
      const QVariantList args = c.arg.toList();
      out.push_back({args.value(0).toMap(), args.value(1).toBool(), c.thread});
    }
    return out;
  }
  // Uses the entry the search in SetUp found and the password set in the simulator there, so the
  // real connection can be accepted.
  uint32_t attach() { return sc_->deviceChangeForWifi(true, &found_, &password_); }

  std::mutex ownLock_;
  kr::test::KRWindowTestPlugIn plugIn_;
  std::shared_ptr<kr::keychain::KrKeychainRecording> keychain_;
  NetworkHub hub_;
  std::unique_ptr<KRScanController> sc_;
  kr::test::KRUSBSim sim_;
  const std::string password_ = "Hub-Pw-5";
  KRDevValueMap found_;
  uint8_t savedDefaultType_ = 0;
};

}  // namespace

TEST_F(KRUIControllerDeviceNetwork, AttachAndReleaseOfTheNetworkScannerReachThePlugIn) {
  ASSERT_EQ(attach(), 0u);
  std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(s[0].connected);
  const QVariantMap& attached = s[0].info;
  // "Connected Type" is 2 while the network scanner is attached and 0 after its release.
  EXPECT_EQ(attached.value("Connected Type").toInt(), 2);
  EXPECT_EQ(attached.value("Connection type").toString(), KRLocalizedString("NetworkType"));
  EXPECT_EQ(attached.value("Scanner info dictionary").toMap(), KRVariantMapFromDevValueMap(found_));
  EXPECT_EQ(attached.value("Scanner IP").toString(), "127.0.0.1");
  EXPECT_EQ(attached.value("Scanner Mac Address").toString(),
            QString::fromStdString(found_.getString(kKRFoundScannerMacAddress)));
  // The device-list part of the attached network controller.
  for (const char* key : {"Scanner name", "Firmware version", "Total Page Count"})
    EXPECT_TRUE(attached.contains(key)) << key;
  EXPECT_FALSE(hub_.m_bDeviceWifiDisconnect);

  // The release takes the same found entry but no password. It adds a second dictionary to the
  // recording, so the first one stays at index 0.
  ASSERT_EQ(sc_->deviceChangeForWifi(false, &found_, nullptr), 0u);
  s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_FALSE(s[1].connected);
  const QVariantMap& released = s[1].info;
  EXPECT_EQ(released.value("Connected Type").toInt(), 0);
  EXPECT_FALSE(released.contains("Scanner IP"));
  EXPECT_FALSE(released.contains("Scanner info dictionary"));
  EXPECT_FALSE(released.contains("Firmware version"));
  EXPECT_TRUE(hub_.m_bDeviceWifiDisconnect);
  EXPECT_EQ(hub_.m_iDisconnectDeviceType, 16);
  EXPECT_EQ(hub_.m_iOccupyStatus, 1);
  // Waits for the field instead of reading it once, because the simulator notes the end of the
  // reservation on its own time. It is "1" while attached, as the refresh test below checks.
  EXPECT_TRUE(kr::test::waitNetField(sim_, "reserved", "0"));
}

TEST_F(KRUIControllerDeviceNetwork, TheRefreshOfANetworkScannerSearchesNothingAndSendsFromItsThread) {
  ASSERT_EQ(attach(), 0u);
  // The attach has already sent one dictionary and left its traffic in the simulator's log. Both
  // are cleared so that what follows counts the refresh alone.
  plugIn_.clear();
  ASSERT_TRUE(sim_.control("set net log clear"));
  hub_.updateWifiInfoWhenReceiveNotificationWithUserInfo(std::nullopt);
  // The send happens on the refresh thread. Joining it first makes the recording complete before
  // it is read.
  hub_.waitForDeviceInfoRefresh();
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(s[0].connected);
  EXPECT_NE(s[0].thread, std::this_thread::get_id());
  EXPECT_EQ(s[0].info.value("Connected Type").toInt(), 2);
  EXPECT_EQ(s[0].info.value("Connection type").toString(), KRLocalizedString("NetworkType"));
  // A network scanner is not looked for on the network.
  EXPECT_TRUE(plugIn_.callsOf("deviceIsFoundInNet").empty());
  EXPECT_EQ(sim_.ask("get net log").find("SEARCH"), std::string::npos) << sim_.ask("get net log");
  // The refresh must leave the connection as it was: the simulator still counts the scanner as
  // reserved.
  EXPECT_EQ(kr::test::netField(sim_, "reserved"), "1");
}
