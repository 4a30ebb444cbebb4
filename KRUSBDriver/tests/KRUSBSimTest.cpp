// The transport and the arrival client against the real simulated scanner
// (kr-scanner-sim), through the default backends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <libusb-1.0/libusb.h>

#include "KRDevErrorCodes.h"
#include "KRIOServiceClient.h"
#include "KRUSBBackendLibusb.h"
#include "KRUSBDriver.h"
#include "KRUSBDriverTestSeam.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KRUSBTestSupport.h"
#include "KrFakeScanController.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kr::test::commandBlock;
using kr::test::KRUSBSim;

constexpr uint32_t kSimLocation = 0x14100000;  // the simulator's default location
const std::vector<uint8_t> kTestUnitReady = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The transfer length in bytes 7 and 8 is 0: how much data comes back is set by the simulator's
// --answer option, not by this block.
const std::vector<uint8_t> kRead10 = {0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Passes the client's reports to the scan controller, whose recorded deviceChange calls are what
// the tests count and compare.
void connectCallback(bool connected, void* transport) { g_pScanController->deviceChange(connected, transport); }

std::string hex(uint32_t v) {
  // Room enough for the longest result: "0x", 8 digits and the end mark take 11 bytes.
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// Joins the arrival client to a fake scan controller with two transports and a main loop run by
// the test. Tasks the client posts are queued on loop_, so a test waits for a change by running
// the loop, not by sleeping. Tests that are only about transfers skip the arrival: they set the
// location on t1_ themselves and open it.
class SimLink : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_.install();
    controller_.m_usbDriver = &t1_;
    controller_.m_usbDriver2 = &t2_;
    controller_.m_ucHardWareType = 16;
    KRIOServiceHooks hooks;
    hooks.postToMain = [this](std::function<void()> task) { loop_.post(std::move(task)); };
    hooks.postNotification = [this](const char* name) { notifications_.push_back(name); };
    client_ = std::make_unique<KRIOServiceClient>(&connectCallback, hooks);
    ASSERT_EQ(client_->Initialize(), 0);
  }
  void TearDown() override {
    // The client goes first, while the loop, the list and the controller that its hooks and
    // callback reach still exist.
    client_.reset();
    // Done after each test, so that the short time-outs one of them sets do not carry over to the
    // next.
    KRUSBSetTransferTimeoutsForTesting(0, 0);
  }

  size_t changeCount() const { return controller_.callsOf("deviceChange").size(); }
  bool waitForChanges(size_t n) {
    // Satisfied by n changes or more. A test that must rule out a surplus one runs the loop a
    // little longer and then compares the whole list.
    return loop_.runUntil([&] { return changeCount() >= n; }, 10s);
  }
  std::vector<std::pair<bool, KRUSBDriver*>> changes() const { return kr::test::deviceChanges(controller_); }

  // Acts as the scan controller: a connected scanner goes into slot 1 with a
  // controller on the first transport, which it opens.
  void connectIntoSlot1() {
    // Without this the scanner is in no slot, and its removal then gives no callback, as
    // StoppingAScannerInNoSlotOnlyPrunesTheLocationLists shows.
    controller_.onDeviceChange = [this](bool connected, void* transport) {
      auto* t = static_cast<KRUSBDriver*>(transport);
      if (connected) {
        controller_.m_uiConnectingDeviceLocationID = t->m_ulLocationID;
        controller_.setSlotControllerTransport(1, t);
        EXPECT_EQ(t->OpenDevice(), 0);
      } else {
        // Closed while the controller still has the transport in its slot; the location and the
        // slot are cleared afterwards.
        t->CloseDevice();
        controller_.m_uiConnectingDeviceLocationID = 0;
        controller_.setSlotControllerTransport(1, nullptr);
      }
    };
  }

  // One command exchange: command block, optional data-in, status block.
  int exchange(KRUSBDriver& t, const std::vector<uint8_t>& cdb, std::vector<uint8_t>* status,
               std::vector<uint8_t>* data = nullptr, size_t dataLength = 0) {
    // The steps must keep this order, since data and status come through the same IN pipe: a
    // status read made too early would take data bytes. The first failing step ends the exchange
    // and its code is returned.
    std::vector<uint8_t> block = commandBlock(cdb);
    int rc = t.RawWriteData(block.data(), block.size());
    if (rc) return rc;
    unsigned long got = 0;
    if (data) {
      data->assign(dataLength, 0);
      rc = t.RawReadData(data->data(), data->size(), &got);
      if (rc) return rc;
      // Cut to what one read delivered; there is no second read for the rest, so a test sees a
      // short transfer by the size.
      data->resize(got);
    }
    // Asks for 13 bytes and keeps what came, so a 12-byte status block shows up as size 12. After
    // a failed read the 13 zeros stay.
    status->assign(13, 0);
    rc = t.RawReadData(status->data(), status->size(), &got);
    if (rc == 0) status->resize(got);
    return rc;
  }

  kr::test::KrFakeScanController controller_;
  KRUSBDriver t1_, t2_;
  kr::test::KRUSBMainLoop loop_;
  std::vector<std::string> notifications_;
  std::unique_ptr<KRIOServiceClient> client_;
};

TEST_F(SimLink, StartingTheSimulatorIsOneArrivalAndACommandGoesThrough) {
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("arrival"));
  ASSERT_TRUE(waitForChanges(1));
  // A condition that is never true makes the loop run for the whole 200 ms, time for a second
  // report to show up in the comparison.
  loop_.runUntil([] { return false; }, 200ms);  // nothing more comes
  ASSERT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}}));
  EXPECT_EQ(t1_.m_ulLocationID, kSimLocation);
  EXPECT_EQ(t1_.m_usProductID, kKRProductIdYumboMV);

  ASSERT_EQ(t1_.OpenDevice(), 0);
  EXPECT_EQ(t1_.m_usUSBReleaseNumber, 0x0200);
  std::vector<uint8_t> status;
  ASSERT_EQ(exchange(t1_, kTestUnitReady, &status), 0);
  ASSERT_EQ(status.size(), 13u);
  EXPECT_EQ(status[0], 0x53);
  EXPECT_EQ(status[9], 0x00);
  // The CDB is all zeros, so the block on the wire is 0x43 and thirty zero bytes. The log is
  // written by another process, hence the wait.
  EXPECT_TRUE(sim.waitForLogLine({"rx ", "BULK_OUT", "ep=0x02", "len=31",
                                  "data=43000000000000000000000000000000000000000000000000000000000000"},
                                 2s));
  EXPECT_TRUE(sim.waitForLogLine({"ev ", "command op=0x00"}, 2s));
}

TEST_F(SimLink, StoppingTheConnectedScannerIsOneRemovalForItsSlot) {
  connectIntoSlot1();
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("connected"));
  ASSERT_TRUE(waitForChanges(1));
  // The arrival callback has already opened the transport, so the removal below meets an open
  // link.
  ASSERT_TRUE(t1_.IsVailid());
  sim.stop();
  ASSERT_TRUE(waitForChanges(2));
  loop_.runUntil([] { return false; }, 200ms);
  EXPECT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}, {false, &t1_}}));
  EXPECT_FALSE(t1_.IsVailid());
  EXPECT_FALSE(t1_.m_bDeviceRemoved);
}

TEST_F(SimLink, StoppingAScannerInNoSlotOnlyPrunesTheLocationLists) {
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("unused"));
  ASSERT_TRUE(waitForChanges(1));
  // Both lists and the alert flag are filled beforehand, so that the removal has something to
  // clear.
  controller_.m_arrLcocationIDError.add(kSimLocation);
  controller_.m_arrLcocationIDOtherUsedError.add(kSimLocation);
  controller_.m_bIsNeedShowDeviceSleepingAlert = true;
  sim.stop();
  // Waits on the list because no deviceChange call will come that could be counted.
  ASSERT_TRUE(loop_.runUntil([&] { return controller_.m_arrLcocationIDOtherUsedError.empty(); }, 10s));
  EXPECT_TRUE(controller_.m_arrLcocationIDError.empty());
  EXPECT_FALSE(controller_.m_bIsNeedShowDeviceSleepingAlert);
  EXPECT_EQ(changeCount(), 1u);
  EXPECT_TRUE(client_->m_arrNotification.empty());
}

TEST_F(SimLink, AnotherProductIdentifierGivesNoCallback) {
  KRUSBSim sibling, main;
  ASSERT_TRUE(sibling.start("sibling", {"--product", hex(kKRProductIdYumboMVSibling), "--location", "0x14200000"}));
  // Reports come in order: once the second device is in, the first was handled.
  ASSERT_TRUE(main.start("main", {"--location", "0x14300000"}));
  ASSERT_TRUE(waitForChanges(1));
  loop_.runUntil([] { return false; }, 200ms);
  ASSERT_EQ(changeCount(), 1u);
  // The one change has to be the second simulator's; a report for the sibling would have brought
  // 0x14200000.
  EXPECT_EQ(t1_.m_ulLocationID, 0x14300000u);
}

TEST_F(SimLink, AddDeviceForControllerReportsTheSimulatorAgain) {
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("again"));
  ASSERT_TRUE(waitForChanges(1));
  client_->AddDeviceForController();
  // Compared without running the loop in between: the call has to report before it returns.
  EXPECT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}, {true, &t1_}}));
}

TEST_F(SimLink, OpenWithAnUnknownLocationFails) {
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("elsewhere"));
  // The simulator is up, at its default location, so the open fails because of the location and
  // not for lack of a scanner.
  t1_.m_ulLocationID = 0x14900000;
  t1_.m_usProductID = kKRProductIdYumboMV;
  EXPECT_EQ(t1_.OpenDevice(), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(t1_.m_ulLastError, 0xE00002C0u);
}

TEST_F(SimLink, ADeviceWithOneEndpointIsRefused) {
  KRUSBSim sim;
  // Only the bulk IN pipe is offered. With nothing to write commands to, the open has to fail and
  // leave the transport not valid.
  ASSERT_TRUE(sim.start("oneendpoint", {"--endpoints", "0x81:bulk"}));
  t1_.m_ulLocationID = kSimLocation;
  t1_.m_usProductID = kKRProductIdYumboMV;
  EXPECT_EQ(t1_.OpenDevice(), static_cast<int>(kKRDevErrGeneral));
  EXPECT_FALSE(t1_.IsVailid());
}

TEST_F(SimLink, ASecondHostIsRefusedAsAClaimedInterfaceAndTheFirstTransferCompletes) {
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("claimed", {"--answer", "0x28 in=pattern:64K"}));
  t1_.m_ulLocationID = t2_.m_ulLocationID = kSimLocation;
  ASSERT_EQ(t1_.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), 0);
  // The first host is in the middle of a data phase.
  std::vector<uint8_t> block = commandBlock(kRead10);
  ASSERT_EQ(t1_.RawWriteData(block.data(), block.size()), 0);
  std::vector<uint8_t> data(64 << 10);
  unsigned long got = 0;
  // Takes 1000 of the 65536 bytes, so 64536 are still to come when the second host tries to open.
  ASSERT_EQ(t1_.RawReadData(data.data(), 1000, &got), 0);
  ASSERT_EQ(got, 1000u);

  // The second host gets what a real interface claimed by another program gives.
  EXPECT_EQ(t2_.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), static_cast<int>(kKRDevErrGeneral));
  EXPECT_FALSE(t2_.IsVailid());
  EXPECT_EQ(t2_.m_ulLastError, static_cast<uint32_t>(EBUSY));
  // The simulator's refusal and libusb's busy error end in the same code, so callers need not tell
  // a simulated claim from a real one.
  EXPECT_EQ(t2_.m_ulLastError, KRUSBErrorCode(KRUSBResultFromLibusb(LIBUSB_ERROR_BUSY)));

  size_t done = got;
  // A read may return less than was asked for, so the rest is collected in steps; the check for 0
  // bytes keeps the loop from running on forever.
  while (done < data.size()) {
    ASSERT_EQ(t1_.RawReadData(data.data() + done, data.size() - done, &got), 0);
    ASSERT_GT(got, 0u);
    done += got;
  }
  size_t wrong = 0;
  // The pattern repeats every 251 bytes, which does not divide the packet size: a lost 512-byte
  // packet would shift what follows by 10 and show up here.
  for (size_t i = 0; i < data.size(); ++i) wrong += data[i] != static_cast<uint8_t>(i % 251);
  EXPECT_EQ(wrong, 0u);
  uint8_t status[13] = {};
  // The status block comes after the last data byte, so a proper one here means that the second
  // host's attempt neither took nor added bytes.
  ASSERT_EQ(t1_.RawReadData(status, sizeof status, &got), 0);
  EXPECT_EQ(got, 13u);
  EXPECT_EQ(status[0], 0x53);
  EXPECT_TRUE(sim.waitForLogLine({"ev ", " busy seq=", "holder="}, 2s));

  // Once the first host has closed, the second one opens at once.
  t1_.CloseDevice();
  EXPECT_EQ(t2_.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), 0);
}

TEST_F(SimLink, WithheldDataTimesOutByHardwareType) {
  KRUSBSetTransferTimeoutsForTesting(300, 900);
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("withhold"));
  t1_.m_ulLocationID = kSimLocation;
  ASSERT_EQ(t1_.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), 0);
  ASSERT_TRUE(sim.control("withhold in"));
  for (const auto& [type, ms] : {std::pair<uint8_t, int>{16, 300}, {40, 900}}) {
    // Changed while the link stays open, so the time-out has to be chosen for each transfer and
    // not once at the open.
    controller_.m_ucHardWareType = type;
    uint8_t buf[13];
    unsigned long got = 0;
    const auto start = Clock::now();
    EXPECT_EQ(t1_.RawReadData(buf, sizeof buf, &got), static_cast<int>(kKRDevErrGeneral));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(t1_.m_ulLastError, kKRUSBErrTransactionTimeout);
    // The lower bound tells the types apart: with the 300 ms time-out, type 40 would come back
    // before its 900 ms. The upper one leaves 2 s for a slow machine.
    EXPECT_GE(took, ms);
    EXPECT_LT(took, ms + 2000);
  }
  // The link stays in step: the next command goes through.
  ASSERT_TRUE(sim.control("withhold off"));
  std::vector<uint8_t> status;
  ASSERT_EQ(exchange(t1_, kTestUnitReady, &status), 0);
  ASSERT_EQ(status.size(), 13u);
  EXPECT_EQ(status[0], 0x53);
}

TEST_F(SimLink, AStalledPipeFailsAtOnce) {
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("stall"));
  t1_.m_ulLocationID = kSimLocation;
  ASSERT_EQ(t1_.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), 0);
  // Unlike withheld data, a stall is an answer from the device, so the read has its own error code
  // and no time-out to sit through.
  ASSERT_TRUE(sim.control("stall in"));
  uint8_t buf[13];
  unsigned long got = 0;
  const auto start = Clock::now();
  EXPECT_EQ(t1_.RawReadData(buf, sizeof buf, &got), static_cast<int>(kKRDevErrGeneral));
  EXPECT_LT(Clock::now() - start, 2s);  // the time-out is 20 s
  EXPECT_EQ(t1_.m_ulLastError, kKRUSBErrPipeStalled);
  EXPECT_EQ(t1_.RawReadData(buf, sizeof buf, &got), static_cast<int>(kKRDevErrGeneral));  // still halted
  EXPECT_EQ(t1_.m_ulLastError, kKRUSBErrPipeStalled);
}

TEST_F(SimLink, VanishingInTheMiddleOfATransfer) {
  connectIntoSlot1();
  KRUSBSim sim;
  ASSERT_TRUE(sim.start("vanish", {"--answer", "0x28 in=pattern:1M fault=vanish"}));
  ASSERT_TRUE(waitForChanges(1));
  ASSERT_TRUE(t1_.IsVailid());
  std::vector<uint8_t> status, data;
  // The loop does not run during these reads, so a removal posted to it cannot close t1_ before
  // their errors are checked.
  const auto start = Clock::now();
  EXPECT_EQ(exchange(t1_, kRead10, &status, &data, 1 << 20), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(t1_.m_ulLastError, kKRUSBErrNoDevice);
  uint8_t buf[13];
  unsigned long got = 0;
  // A second read on the dead link must give the same error and not wait: the 5 s below cover both
  // calls.
  EXPECT_EQ(t1_.RawReadData(buf, sizeof buf, &got), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(t1_.m_ulLastError, kKRUSBErrNoDevice);
  EXPECT_LT(Clock::now() - start, 5s);
  // The device is gone: one removal for its slot.
  ASSERT_TRUE(waitForChanges(2));
  loop_.runUntil([] { return false; }, 200ms);
  EXPECT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}, {false, &t1_}}));
}

TEST_F(SimLink, LargeReadsArriveIntactAndStatusBlocksPassUnchanged) {
  KRUSBSim sim;
  // Each --answer is for one operation code: 0x28 gets 3 MiB of pattern, 0x00 the 12 status bytes
  // written out in hex.
  ASSERT_TRUE(sim.start("data", {"--answer", "0x28 in=pattern:3M", "--answer",
                                 "0x00 statusbytes=540000000000000000020000"}));
  t1_.m_ulLocationID = kSimLocation;
  ASSERT_EQ(t1_.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), 0);
  std::vector<uint8_t> status, data;
  ASSERT_EQ(exchange(t1_, kRead10, &status, &data, 3 << 20), 0);
  // exchange reads the data with a single call, so the transport itself has to put all 3145728
  // bytes together.
  ASSERT_EQ(data.size(), 3u << 20);
  size_t wrong = 0;
  for (size_t i = 0; i < data.size(); ++i) wrong += data[i] != static_cast<uint8_t>(i % 251);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(status.size(), 13u);
  // A 12-byte block with the wrong signature is the caller's to judge.
  ASSERT_EQ(exchange(t1_, kTestUnitReady, &status), 0);
  // The call succeeds although length and first byte are wrong: the transport reports what came
  // and leaves the content, such as the 0x02 in byte 9, to its caller.
  EXPECT_EQ(status, (std::vector<uint8_t>{0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0}));
}

}  // namespace
