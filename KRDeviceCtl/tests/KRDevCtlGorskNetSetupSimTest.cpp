// The edition's USB controller's network-setup operations against the
// simulated scanner (real transport): the manager's whole write session
// (host registration, access-point list, submission, port, configuration
// text) and its read-back, requests outside a session, the enterprise
// fallback, busy replies, a scanner without the 802.1X opcodes and a refused
// session.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KRDevCtlGorsk.h"
#include "KRDevCtlSimTestSupport.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevValueMap.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;

// The same location is written as text in the --location argument in start(), so the two must
// change together.
constexpr uint32_t kLocation = 0x14e00000;
constexpr char kScannerPassword[] = "Sim-Pass.7";

// A test calls start() itself, because the control lines it wants must be in the script file
// before the simulator runs.
class GorskNetSetupSim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kr::test::freshDir("gorsk-netsetup-sim");
    fake_.install();
    fake_.m_ucHardWareType = kKRHardwareTypeEdition;
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    usb_.m_ulLocationID = kLocation;
    usb_.m_usProductID = kKRProductIdYumboMV;
    // The interval is set through a free function and therefore outlives this fixture, which is
    // why TearDown sets it again.
    KRDevCtlSetNetSetupPollIntervalMsForTest(1);
  }
  // ctl_ is still null if start() stopped at an ASSERT before creating it, hence the check. The
  // device is released while usb_, whose address Initialize received, still exists.
  void TearDown() override {
    if (ctl_ && ctl_->GetDeviceConnectStatus()) ctl_->ReleaseDevice();
    ctl_.reset();
    KRDevCtlSetNetSetupPollIntervalMsForTest(0);
  }

  // Starts the simulator with these control lines and opens the controller on it.
  void start(const std::vector<std::string>& lines = {}) {
    std::string text;
    // The script takes one control line per text line. With no lines an empty file is still
    // written, since its path is passed in either case.
    for (const std::string& l : lines) text += l + "\n";
    const fs::path script = dir_ / "scanner.script";
    kr::test::writeFile(script, text);
    ASSERT_TRUE(sim_.start("gorsk-netsetup-sim", {"--location", "0x14e00000", "--script", script.string(),
                                                  "--scanner-password", kScannerPassword}));
    ctl_ = std::make_unique<KRDevCtlGorsk>();
    ctl_->SetDeviceType(kKRHardwareTypeEdition);
    ASSERT_EQ(ctl_->Initialize(&usb_), 0);
    ASSERT_EQ(ctl_->CreateDevice(), 0);
  }

  fs::path dir_;
  kr::test::KRUSBSim sim_;
  kr::test::KrFakeScanController fake_;
  KRUSBDriver usb_;
  // Declared last and therefore destroyed first, before the usb_ object it was given a pointer to.
  std::unique_ptr<KRDevCtlGorsk> ctl_;
};

// The manager's write session, then its read session, as the scan controller runs them.
TEST_F(GorskNetSetupSim, WriteSessionThenReadBack) {
  start();
  // No check in this test expects -1, so a later detail of 0 shows that the operation wrote it.
  int detail = -1;
  ASSERT_TRUE(ctl_->LockScanner(&detail));
  EXPECT_TRUE(ctl_->ClrHostIdAData(&detail));
  // The sixteen hex digits are eight bytes: the six of the address 00:1B:63:84:45:E6 and two of
  // zero padding. GetHostIDInfo below returns the address with colons.
  ASSERT_TRUE(ctl_->RegHostIDData("001B638445E60000", "0000000000000000", &detail));
  EXPECT_EQ(detail, 0);
  char version[17] = {};
  ASSERT_TRUE(ctl_->GetFunctionalVersion(version, &detail));
  EXPECT_STREQ(version, "01.03");
  tag_sys_aplist_st list{};
  ASSERT_TRUE(ctl_->GetWlanAPList_8021X(&list, &detail));
  ASSERT_EQ(list.count, 5u);
  EXPECT_STREQ(list.ap[0].ssid, "KR-Office");
  EXPECT_STREQ(list.ap[0].auth, "WPA2");
  EXPECT_STREQ(list.ap[0].cipher, "AES");
  EXPECT_EQ(list.ap[0].signalLevel, -48);

  KRDevValueMap request;
  request.setString("Wi-Fi ssid", "KR-Office");
  request.setString("Wi-Fi Password", "office-key-1");
  // The request carries only the name and the password. The WPA2 and AES in the simulator's answer
  // come from the list entry, so the list has to be read first.
  ASSERT_TRUE(ctl_->com_WLAN_SSID_Submit(request, &list.ap[0], &detail));
  EXPECT_EQ(sim_.ask("get netsetup wifi"), "ok ssid=KR-Office auth=WPA2 cipher=AES key=office-key-1");
  ASSERT_TRUE(ctl_->SetPortNumber(54321, &detail));
  EXPECT_EQ(sim_.ask("get netsetup port"), "ok 54321");
  int size = 0;
  // The size read here is the length GetConfigFile must be given. Both calls come after
  // SetPortNumber, so that the text already holds 54321.
  ASSERT_TRUE(ctl_->GetConfigFileSize(&size, &detail));
  tag_scanner_connectinfo_st connect{};
  ASSERT_TRUE(ctl_->GetConfigFile(size, &connect, &detail));
  EXPECT_EQ(connect.nPort, 54321);
  EXPECT_STREQ(connect.dec, kScannerPassword);
  ASSERT_TRUE(ctl_->UnlockScanner(&detail));

  // Read back in a new session: the joined access point and the registered computer.
  ASSERT_TRUE(ctl_->LockScanner(&detail));
  tag_scanner_wifiinfo_st info{};
  ASSERT_TRUE(ctl_->GetScannerInfo_8021X(&info, &detail));
  EXPECT_STREQ(info.ap_essid_cz, "KR-Office");
  EXPECT_STREQ(info.ap_auth_cz, "WPA2");
  EXPECT_STREQ(info.scan_name_cz, "KorrivanYumboMV");
  EXPECT_STREQ(info.own_mac_addr_cz, "02:4B:52:53:49:4D");
  EXPECT_STREQ(info.addr_cz, "192.168.77.20");
  EXPECT_STREQ(info.netmask_cz, "255.255.255.0");
  EXPECT_STREQ(info.gateway_cz, "192.168.77.1");
  tag_scanner_wifiinfo_st plain{};
  ASSERT_TRUE(ctl_->GetScannerInfo(&plain, &detail));
  EXPECT_STREQ(plain.ap_essid_cz, "KR-Office");
  EXPECT_STREQ(plain.addr_cz, "192.168.77.20");
  unsigned short len = 0;
  ASSERT_TRUE(ctl_->GetHostIDLen(&len, &detail));
  EXPECT_EQ(len, 504);
  // Six pairs of digits and five colons make 17 characters, plus the terminator.
  char mac[18] = {};
  ASSERT_TRUE(ctl_->GetHostIDInfo(len, mac, &detail));
  EXPECT_STREQ(mac, "00:1B:63:84:45:E6");
  ASSERT_TRUE(ctl_->UnlockScanner(&detail));
  // Asked after the second unlock, so the registration has outlasted both sessions. The single
  // entry shows the identifier and the additional data, sixteen digits each.
  EXPECT_EQ(sim_.ask("get netsetup hostids"), "ok 001b638445e60000:0000000000000000");
}

TEST_F(GorskNetSetupSim, SessionRulesAndScannerRefusals) {
  start();
  int detail = -1;
  // Outside a session the scanner does nothing and answers 0x83.
  EXPECT_FALSE(ctl_->SetPortNumber(50000, &detail));
  EXPECT_EQ(detail, 0x83);
  EXPECT_EQ(sim_.ask("get netsetup port"), "ok 54220");
  // Ending a session that was never begun gives 128, the session command's own answer, and not the
  // 0x83 of the port request above.
  EXPECT_FALSE(ctl_->UnlockScanner(&detail));
  EXPECT_EQ(detail, 128);

  ASSERT_TRUE(ctl_->LockScanner(&detail));
  EXPECT_FALSE(ctl_->LockScanner(&detail)) << "one session at a time";
  EXPECT_EQ(detail, 128);

  // Busy replies are polled again; the scanner's status and results become the detail.
  ASSERT_TRUE(sim_.control("set netsetup busy 3"));
  ASSERT_TRUE(ctl_->SetPortNumber(50000, &detail));
  // Three busy replies and the final one make four polls for a single request.
  EXPECT_EQ(sim_.ask("get netsetup polls"), "ok 4");
  ASSERT_TRUE(sim_.control("set netsetup busy off"));
  // 0xa is the opcode GetFunctionalVersion sends. This sets the reply's status, whereas the port 0
  // case below fails by its result code, 16, which is converted to 1.
  ASSERT_TRUE(sim_.control("set netsetup status 0xa 0x81 1"));
  char version[17] = {};
  EXPECT_FALSE(ctl_->GetFunctionalVersion(version, &detail));
  EXPECT_EQ(detail, 0x81);
  EXPECT_FALSE(ctl_->SetPortNumber(0, &detail)) << "the scanner refuses port 0 with 16";
  EXPECT_EQ(detail, 1);

  // The enterprise fallback: FAST after PEAP failed.
  ASSERT_TRUE(sim_.control("set netsetup result 0x100d 0x1001 1"));
  // The entry is built by hand because its auth and cipher steer the submission: the -E ending
  // with a cipher other than NONE selects the 802.1X request.
  tag_sys_apinfo_st corp{};
  std::strcpy(corp.ssid, "KR-Corp");
  std::strcpy(corp.auth, "WPA2-E");
  std::strcpy(corp.cipher, "AES");
  KRDevValueMap request;
  request.setString("Wi-Fi ssid", "KR-Corp");
  request.setString("Wi-Fi 8021X UserId", "carol");
  request.setString("Wi-Fi 8021X Password", "c4rol-pw");
  request.setInt("Wi-Fi 8021X check s32", 1);
  // Clears the opcodes recorded by the steps above, so that the history holds just the two
  // attempts of this submission.
  ASSERT_TRUE(sim_.control("set netsetup history clear"));
  ASSERT_TRUE(ctl_->com_WLAN_SSID_Submit(request, &corp, &detail));
  EXPECT_EQ(sim_.ask("get netsetup history"), "ok 0x100d 0x100d");
  // These are the values of the second attempt: FAST with an empty phase2, and no key, because an
  // enterprise network uses the user and password instead.
  EXPECT_EQ(sim_.ask("get netsetup wifi"),
            "ok ssid=KR-Corp auth=WPA2-E cipher=AES key= eap=FAST phase2= user=carol password=c4rol-pw anonymous= "
            "cacheck=1");
  ASSERT_TRUE(ctl_->UnlockScanner(&detail));

  // A scanner whose Wi-Fi is off refuses the session with 129.
  ASSERT_TRUE(sim_.control("set netsetup start refuse 129"));
  // The previous session has been ended first; with one still open the answer would be 128, as
  // above, and not 129.
  EXPECT_FALSE(ctl_->LockScanner(&detail));
  EXPECT_EQ(detail, 129);
}

TEST_F(GorskNetSetupSim, ScannerWithoutThe8021XOpcodes) {
  start({"set netsetup version fail", "set netsetup hostidlen 0"});
  int detail = -1;
  ASSERT_TRUE(ctl_->LockScanner(&detail));
  char version[17] = "unchanged";
  EXPECT_FALSE(ctl_->GetFunctionalVersion(version, &detail));
  EXPECT_EQ(detail, 1) << "result 16 of a read opcode";
  EXPECT_STREQ(version, "unchanged");
  tag_sys_aplist_st list{};
  EXPECT_FALSE(ctl_->GetWlanAPList_8021X(&list, &detail));
  // The plain list request still works after the 802.1X one was refused, and it fills the same
  // structure.
  ASSERT_TRUE(ctl_->GetWlanAPList(&list, &detail));
  EXPECT_EQ(list.count, 5u);
  // A WEP network of the plain kind is set as SHARED.
  KRDevValueMap request;
  request.setString("Wi-Fi ssid", "KR-Legacy");
  request.setString("Wi-Fi Password", "wep40");
  // Guards the index: the SHARED expectation below holds only if entry 2 is the WEP network.
  ASSERT_STREQ(list.ap[2].ssid, "KR-Legacy");
  ASSERT_TRUE(ctl_->com_WLAN_SSID_Submit(request, &list.ap[2], &detail));
  EXPECT_EQ(sim_.ask("get netsetup wifi"), "ok ssid=KR-Legacy auth=SHARED cipher=WEP key=wep40");
  // A host-identifier length of 0 is invalid.
  unsigned short len = 7;
  EXPECT_FALSE(ctl_->GetHostIDLen(&len, &detail));
  EXPECT_EQ(detail, 1);
  // The 7 set beforehand is still there, so a refused length does not reach the caller's variable.
  EXPECT_EQ(len, 7);
  ASSERT_TRUE(ctl_->UnlockScanner(&detail));
}

}  // namespace
