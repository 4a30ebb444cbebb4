// The scan controller's Wi-Fi settings over USB against the simulated scanner
// of the edition's model, attached to slot 1 as the arrival does: the whole
// Wi-Fi scanning setup and the read of the scanner's settings, the frames the
// scanner took in their order (its frame log), the re-reads of a scanner
// without an address, an access point that is not listed, a refused session,
// failed steps, no scanner and a lock that stays busy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevErrorCodes.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRScanControllerWifiSettingsTestSeam.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"

namespace {

constexpr uint32_t kLoc = 0x14500000;
constexpr int32_t kNotOpened = static_cast<int32_t>(0xD0010003u);
constexpr char kScannerPassword[] = "Sim-Pass-42";
constexpr char kAccessPointKey[] = "office-key-1";

// The frames a step of the scanner's log shows, in order: the named
// diagnostic commands by name, "SETUP NET CMD   " requests as "CMD 0x<opcode>",
// and MODE SELECT of the batch-mode page as "BATCH mode=<n>".
std::vector<std::string> setupFrames(const std::vector<std::string>& log, size_t from) {
  std::vector<std::string> out;
  std::string pendingOp;  // the operation code of the command the scanner just took
  for (size_t i = from; i < log.size(); ++i) {
    const std::string& line = log[i];
    // "ev cN command op=0x1d name=..." comes after the command block, before its data-out.
    const size_t op = line.find(" command op=0x");
    if (line.rfind("ev ", 0) == 0 && op != std::string::npos) {
      pendingOp = line.substr(op + 14, 2);
      continue;
    }
    if (line.rfind("rx ", 0) != 0 || line.find(" BULK_OUT ") == std::string::npos || pendingOp.empty()) continue;
    const size_t at = line.find(" data=");
    if (at == std::string::npos) continue;
    const std::string data = line.substr(at + 6, line.find(' ', at + 6) - (at + 6));
    auto byteAt = [&data](size_t i) { return static_cast<uint8_t>(std::stoi(data.substr(2 * i, 2), nullptr, 16)); };
    if (pendingOp == "1d" && data.size() >= 32) {
      std::string name;
      for (size_t k = 0; k < 16; ++k) name.push_back(static_cast<char>(byteAt(k)));
      if (name == "SETUP NET CMD   " && data.size() >= 48) {
        const uint32_t opcode =
            byteAt(20) | byteAt(21) << 8 | byteAt(22) << 16 | static_cast<uint32_t>(byteAt(23)) << 24;
        char t[24];
        std::snprintf(t, sizeof t, "CMD 0x%x", opcode);
        name = t;
      }
      out.push_back(name);
    } else if (pendingOp == "15" && data.size() >= 14 && data.substr(8, 4) == "2c06") {
      out.push_back("BATCH mode=" + std::to_string(byteAt(6)));
    }
    pendingOp.clear();
  }
  return out;
}

size_t countOf(const std::vector<std::string>& frames, const std::string& frame) {
  size_t n = 0;
  for (const std::string& f : frames) n += f == frame;
  return n;
}

class ScanControllerWifiSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    savedLogMode_ = LOG_MODE;
    LOG_MODE = 1;
    if (!g_Lock) g_Lock = &ownLock_;
    hub_.construct();
    sc_ = std::make_unique<KRScanController>(&hub_);
    KRScanControllerSetScannerInfoRereadMsForTest(1);
  }

  void TearDown() override {
    // Controllers of the test's own are not the scan controller's to delete.
    if (ownSlot_) sc_->m_DeviceCtl = nullptr;
    sc_.reset();
    if (g_Lock == &ownLock_) g_Lock = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
    LOG_MODE = savedLogMode_;
    KRScanControllerSetScannerInfoRereadMsForTest(0);
    KRDevCtlSetWaitLimitMsForTest(0);
  }

  // Starts the edition's simulated scanner (its scanner password
  // kScannerPassword) and attaches it to slot 1 as the arrival does.
  void attach(const std::string& name) {
    ASSERT_TRUE(kr::test::startSimAt(sim_, name, kLoc, {"--scanner-password", kScannerPassword}));
    sc_->m_usbDriver->m_usProductID = kKRProductIdYumboMV;
    sc_->m_usbDriver->m_ulLocationID = kLoc;
    ASSERT_EQ(sc_->deviceChangeUSB(true, sc_->m_usbDriver), 0u);
    ASSERT_NE(sc_->m_DeviceCtl, nullptr);
    ASSERT_TRUE(sc_->m_DeviceCtl->GetDeviceConnectStatus());
  }

  // Marks where the next operation's frames begin.
  void mark() { mark_ = sim_.frameLog().size(); }
  std::vector<std::string> frames() const { return setupFrames(sim_.frameLog(), mark_); }

  void control(const std::string& line) { ASSERT_TRUE(sim_.control(line)) << line; }

  static QVariantMap requestFor(const QString& ssid) {
    return {{"Wi-Fi ssid", ssid},
            {"Computer Mac Address", "a1b2c3d4e5f60000"},
            {"Wi-Fi Password", kAccessPointKey},
            {"Wi-Fi Security", "WPA2"},
            {"Wi-Fi 8021X check s32", false}};
  }

  // Slot 1 holds a controller of the test's own.
  void ownSlot(KRDevCtl* ctl) {
    sc_->m_DeviceCtl = ctl;
    ownSlot_ = true;
  }

  int32_t savedLogMode_ = 0;
  std::mutex ownLock_;
  bool ownSlot_ = false;
  size_t mark_ = 0;
  kr::test::KRUSBSim sim_;
  kr::test::ConsoleLines console_;
  kr::test::KrRecordingUIController hub_;
  std::unique_ptr<KRScanController> sc_;
};

// ----- the whole setup, then the read ---------------------------------------------------------

TEST_F(ScanControllerWifiSettings, SetupRegistersJoinsSetsThePortAndReadsBackThePassword) {
  ASSERT_NO_FATAL_FAILURE(attach("wifi-setup"));
  mark();
  char password[17];
  std::memset(password, 'x', sizeof password);
  EXPECT_EQ(sc_->setWifiScanningInfo(requestFor("KR-Office"), 54321, password), 0);
  EXPECT_STREQ(password, kScannerPassword);
  EXPECT_EQ(sc_->m_stMavlorinScannerInfo.scannerConnectInfo.nPort, 54321);
  const std::vector<std::string> expected = {"SETUP NET START ", "CLR HOSTID ADATA", "REG HOSTID DATA ", "CMD 0xa",
                                             "CMD 0x6",          "CMD 0x1006",       "CMD 0x100a",       "CMD 0x1",
                                             "CMD 0x2",          "SETUP NET END   ", "BATCH mode=6"};
  EXPECT_EQ(frames(), expected);
  // What the scanner keeps: this computer, the access point with its key, the port.
  EXPECT_EQ(sim_.ask("get netsetup hostids"), "ok a1b2c3d4e5f60000:0000000000000000");
  EXPECT_EQ(sim_.ask("get netsetup wifi"),
            std::string("ok ssid=KR-Office auth=WPA2 cipher=AES key=") + kAccessPointKey);
  EXPECT_EQ(sim_.ask("get netsetup port"), "ok 54321");
  EXPECT_EQ(sim_.ask("get netsetup session"), "ok free");

  // The read finds this computer and the joined network (the 802.1X form:
  // the scanner has a functional version); the setup's results stay.
  tag_mavlorin_scannerinfo_st info;
  std::memset(&info, 0xA5, sizeof info);
  mark();
  EXPECT_EQ(sc_->getMavlorinScannerInfo(&info, false), 0);
  const std::vector<std::string> read = {"SETUP NET START ", "CMD 0xa",          "CMD 0x7",     "GET HOSTID LEN  ",
                                         "GET HOSTID DATA ", "SETUP NET END   ", "BATCH mode=6"};
  EXPECT_EQ(frames(), read);
  EXPECT_STREQ(info.szPCMacAddr, "A1:B2:C3:D4:E5:F6");
  EXPECT_STREQ(info.scannerWifiInfo.scan_name_cz, "KorrivanYumboMV");
  EXPECT_STREQ(info.scannerWifiInfo.ap_essid_cz, "KR-Office");
  EXPECT_STREQ(info.scannerWifiInfo.ap_auth_cz, "WPA2");
  EXPECT_STREQ(info.scannerWifiInfo.ap_ciphers_cz, "AES");
  EXPECT_STREQ(info.scannerWifiInfo.own_mac_addr_cz, "02:4B:52:53:49:4D");
  EXPECT_STREQ(info.scannerWifiInfo.addr_cz, "192.168.77.20");
  EXPECT_STREQ(info.scannerWifiInfo.netmask_cz, "255.255.255.0");
  EXPECT_STREQ(info.scannerWifiInfo.gateway_cz, "192.168.77.1");
  EXPECT_TRUE(info.bWifiSwithOn);
  EXPECT_STREQ(info.scannerConnectInfo.dec, kScannerPassword);
  EXPECT_EQ(info.scannerConnectInfo.nPort, 54321);
  EXPECT_EQ(std::memcmp(&info, &sc_->m_stMavlorinScannerInfo, sizeof info), 0);

  // Without a functional version the plain forms are used.
  control("set netsetup version fail");
  mark();
  EXPECT_EQ(sc_->getMavlorinScannerInfo(&info, false), 0);
  EXPECT_EQ(countOf(frames(), "CMD 0x4"), 1u);
  EXPECT_EQ(countOf(frames(), "CMD 0x7"), 0u);
  EXPECT_STREQ(info.scannerWifiInfo.ap_essid_cz, "KR-Office");
  mark();
  EXPECT_EQ(sc_->setWifiScanningInfo(requestFor("KR-Office"), 54220, password), 0);
  EXPECT_EQ(countOf(frames(), "CMD 0x3"), 1u);
  EXPECT_EQ(countOf(frames(), "CMD 0x6"), 0u);

  // The secrets reached no console line.
  EXPECT_FALSE(console_.contains(kScannerPassword)) << console_.text();
  EXPECT_FALSE(console_.contains(kAccessPointKey)) << console_.text();
}

// ----- a scanner still without an address -----------------------------------------------------

TEST_F(ScanControllerWifiSettings, AScannerWithoutAddressIsReadAgainOnlyWhileEnabling) {
  ASSERT_NO_FATAL_FAILURE(attach("wifi-unaddressed"));
  control(std::string("set netsetup wifi KR-Office WPA2 AES ") + kAccessPointKey);
  const struct Case {
    const char* name;
    int unaddressed;  // reads that still show no address
    bool enabling;
    size_t reads;
    const char* address;
  } cases[] = {
      {"enabling, never addressed: ten reads", 100, true, 10, "0.0.0.0"},
      {"not enabling: one read", 100, false, 1, "0.0.0.0"},
      {"enabling, addressed at the fourth read", 3, true, 4, "192.168.77.20"},
      {"enabling, addressed at once", 0, true, 1, "192.168.77.20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control("set netsetup unaddressed " + std::to_string(c.unaddressed));
    tag_mavlorin_scannerinfo_st info{};
    mark();
    EXPECT_EQ(sc_->getMavlorinScannerInfo(&info, c.enabling), 0);
    const std::vector<std::string> f = frames();
    EXPECT_EQ(countOf(f, "CMD 0x7"), c.reads);
    EXPECT_EQ(countOf(f, "GET HOSTID LEN  "), 1u);
    EXPECT_EQ(countOf(f, "SETUP NET END   "), 1u);
    EXPECT_STREQ(info.scannerWifiInfo.addr_cz, c.address);
  }
}

// ----- an access point that is not listed -----------------------------------------------------

TEST_F(ScanControllerWifiSettings, AnSSIDDifferingOnlyInCaseIsNotListedAndNothingIsWritten) {
  ASSERT_NO_FATAL_FAILURE(attach("wifi-case"));
  for (int logMode : {1, 0}) {
    SCOPED_TRACE(logMode);
    LOG_MODE = logMode;
    console_.clear();
    char password[17];
    std::memset(password, 'x', sizeof password);
    mark();
    EXPECT_EQ(sc_->setWifiScanningInfo(requestFor("kr-office"), 54321, password), 4097);
    const std::vector<std::string> expected = {"SETUP NET START ", "CLR HOSTID ADATA", "REG HOSTID DATA ",
                                               "CMD 0xa",          "CMD 0x6",          "SETUP NET END   ",
                                               "BATCH mode=6"};
    EXPECT_EQ(frames(), expected);
    EXPECT_TRUE(console_.has("Not find SSID from APlist\n")) << console_.text();
    // The simulator lists five access points; each is examined.
    EXPECT_EQ(console_.has("APList count = 5\n"), logMode == 1) << console_.text();
    EXPECT_EQ(console_.has("SSID from UI = kr-office\n"), logMode == 1) << console_.text();
    EXPECT_EQ(console_.has("stAPList index0: KR-Office\n"), logMode == 1) << console_.text();
    EXPECT_EQ(console_.has("stAPList index4: KR-Mixed\n"), logMode == 1) << console_.text();
    // The record's (empty) password is what the caller gets.
    EXPECT_STREQ(password, "");
  }
  EXPECT_EQ(sim_.ask("get netsetup wifi"), "ok none");
  EXPECT_EQ(sim_.ask("get netsetup port"), "ok 54220");
}

// ----- failures ---------------------------------------------------------------------------------

TEST_F(ScanControllerWifiSettings, ARefusedSessionStillSetsTheWifiFlagAndCopiesTheRecord) {
  ASSERT_NO_FATAL_FAILURE(attach("wifi-refused"));
  tag_mavlorin_scannerinfo_st before{};
  ASSERT_EQ(sc_->getMavlorinScannerInfo(&before, false), 0);
  ASSERT_TRUE(before.bWifiSwithOn);
  const struct Case {
    int refusal;
    bool wifiOn;
  } cases[] = {{129, false}, {128, true}, {132, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    control("set netsetup start refuse " + std::to_string(c.refusal));
    tag_mavlorin_scannerinfo_st info;
    std::memset(&info, 0xA5, sizeof info);
    mark();
    EXPECT_EQ(sc_->getMavlorinScannerInfo(&info, true), c.refusal);
    EXPECT_EQ(info.bWifiSwithOn, c.wifiOn);
    // The rest is the record as the read before left it.
    EXPECT_EQ(std::memcmp(&info.scannerWifiInfo, &before.scannerWifiInfo, sizeof info.scannerWifiInfo), 0);
    EXPECT_STREQ(info.szPCMacAddr, before.szPCMacAddr);
    // No session: nothing else is sent, not even its end.
    EXPECT_EQ(frames(), std::vector<std::string>{"SETUP NET START "});

    char password[17] = "untouched";
    EXPECT_EQ(sc_->setWifiScanningInfo(requestFor("KR-Office"), 54321, password), c.refusal);
    EXPECT_STREQ(password, "");  // the record's password, copied out
  }
  control("set netsetup start grant");
  tag_mavlorin_scannerinfo_st info{};
  EXPECT_EQ(sc_->getMavlorinScannerInfo(&info, false), 0);
  EXPECT_TRUE(info.bWifiSwithOn);
}

TEST_F(ScanControllerWifiSettings, AFailedStepEndsTheChainButTheSessionIsClosed) {
  ASSERT_NO_FATAL_FAILURE(attach("wifi-fail"));
  const struct Case {
    const char* name;
    const char* control;
    int32_t status;
    const char* lastFrame;  // the last request before the session's end
  } cases[] = {
      {"registration refused", "set netsetup reg refuse 255", 255, "REG HOSTID DATA "},
      {"the access-point list fails", "set netsetup result 6 16 1", 1, "CMD 0x6"},
      {"the setting is refused", "set netsetup result 0x1006 0x1003 1", 0x1003, "CMD 0x1006"},
      {"the port is refused", "set netsetup result 0x100a 7 1", 91, "CMD 0x100a"},
      {"the size read fails", "set netsetup status 1 0x82 1", 0x82, "CMD 0x1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control(c.control);
    char password[17] = "untouched";
    mark();
    EXPECT_EQ(sc_->setWifiScanningInfo(requestFor("KR-Office"), 54321, password), c.status);
    const std::vector<std::string> f = frames();
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(f[f.size() - 3], c.lastFrame);
    EXPECT_EQ(f[f.size() - 2], "SETUP NET END   ");
    EXPECT_EQ(f.back(), "BATCH mode=6");
    control("set netsetup reg accept");
  }
}

TEST_F(ScanControllerWifiSettings, WithoutAUSBScannerBothAnswerAtOnceAndLeaveTheBufferAlone) {
  KRDevCtlGorsk closed;  // never opened
  KRDevCtlGorsk network;  // a network controller: open, but not on USB
  network.m_pobjKRUSBDriver = sc_->m_usbDriver;
  network.m_bDeviceOpened.store(true);
  network.SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
  kr::test::KRDevCtlScriptedModel otherModel;  // open, but not the edition's USB controller
  otherModel.m_pobjKRUSBDriver = sc_->m_usbDriver;
  otherModel.m_bDeviceOpened.store(true);
  const struct Case {
    const char* name;
    KRDevCtl* slot;
  } cases[] = {{"empty slot", nullptr}, {"closed controller", &closed}, {"network controller", &network},
               {"another model's controller", &otherModel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ownSlot(c.slot);
    tag_mavlorin_scannerinfo_st info, copy;
    std::memset(&info, 0x5A, sizeof info);
    copy = info;
    char password[17] = "untouched";
    EXPECT_EQ(sc_->getMavlorinScannerInfo(&info, true), kNotOpened);
    EXPECT_EQ(sc_->setWifiScanningInfo(requestFor("KR-Office"), 54321, password), kNotOpened);
    EXPECT_EQ(std::memcmp(&info, &copy, sizeof info), 0);
    EXPECT_STREQ(password, "untouched");
  }
  network.m_bDeviceOpened.store(false);
  otherModel.m_bDeviceOpened.store(false);
}

TEST_F(ScanControllerWifiSettings, ABusyLockIsWaitedForUntilTheControllerClosesOrTheBoundPasses) {
  ASSERT_NO_FATAL_FAILURE(attach("wifi-busy"));
  KRUSBDriver* usb = sc_->m_usbDriver;
  ASSERT_EQ(usb->LockDevice(), 0);  // another command sequence holds the scanner
  tag_mavlorin_scannerinfo_st info, copy;
  std::memset(&info, 0x5A, sizeof info);
  copy = info;

  // Nothing moves on the controller: the device layer's bound ends the wait.
  KRDevCtlSetWaitLimitMsForTest(50);
  mark();
  EXPECT_EQ(static_cast<uint32_t>(sc_->getMavlorinScannerInfo(&info, false)), kKRDevErrLockBusy);
  KRDevCtlSetWaitLimitMsForTest(0);

  // The controller closes while the operation waits (or before it looks).
  std::atomic<int32_t> status{0};
  char password[17] = "untouched";
  std::thread worker([&] { status = sc_->setWifiScanningInfo(requestFor("KR-Office"), 54321, password); });
  EXPECT_EQ(sc_->m_DeviceCtl->ReleaseDevice(), 0);
  worker.join();
  EXPECT_EQ(status.load(), kNotOpened);
  EXPECT_STREQ(password, "untouched");
  EXPECT_EQ(std::memcmp(&info, &copy, sizeof info), 0);
  EXPECT_TRUE(frames().empty());
  usb->UnlockDevice();
}

}  // namespace
