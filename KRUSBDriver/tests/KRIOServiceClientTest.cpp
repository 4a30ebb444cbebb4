/*
 * Drives KRIOServiceClient with a fake USB bus and checks which connect callbacks reach a fake
 * scan controller. A device plugged in or pulled later travels from the bus through the postToMain
 * hook into loop_, and the controller hears of it when the test drains that loop. Devices already
 * on the bus when Initialize runs take a shorter path and are reported before it returns. Tests
 * preset the controller's location fields and error lists to steer the outcome, then read back its
 * recorded calls, the client's m_arrNotification records and the posted notification names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "KRDevErrorCodes.h"
#include "KRIOServiceClient.h"
#include "KRUSBDriver.h"
#include "KRUSBFakeBus.h"
#include "KRUSBProductIDs.h"
#include "KRUSBTestSupport.h"
#include "KrFakeScanController.h"

namespace {

using kr::test::FakeDevice;
using kr::test::KRUSBFakeBus;

// Both use the layout of KRUSBLocationFromPorts: bus 0x14 in the top byte, then port 2 or port 3
// in the next hex digit.
constexpr uint32_t kLoc = 0x14200000;
constexpr uint32_t kLoc2 = 0x14300000;

// The scan controller's connect callback, as the manager's forwards it.
void connectCallback(bool connected, void* transport) { g_pScanController->deviceChange(connected, transport); }

// The hooks capture the fixture, so the client must not outlive loop_ and notifications_. It is
// declared last and TearDown resets it first.
class Arrival : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_shared<KRUSBFakeBus>();
    KRUSBSetBackendsForTesting({bus_});
    controller_.install();
    // The controller points at the fixture's own transports, so a test can tell the slot from the
    // address in a recorded change.
    controller_.m_usbDriver = &t1_;
    controller_.m_usbDriver2 = &t2_;
    KRIOServiceHooks hooks;
    // Tasks are only stored here. They run on the thread that calls drain, which lets a test look
    // at the state between a bus event and its handling.
    hooks.postToMain = [this](std::function<void()> task) { loop_.post(std::move(task)); };
    hooks.postNotification = [this](const char* name) { notifications_.push_back(name); };
    client_ = std::make_unique<KRIOServiceClient>(&connectCallback, hooks);
  }
  void TearDown() override {
    client_.reset();
    KRUSBSetBackendsForTesting({});
  }

  static FakeDevice scanner(uint32_t location, uint16_t product = kKRProductIdYumboMV) {
    FakeDevice d;
    d.vendor = kKRUSBVendorID;
    d.product = product;
    d.location = location;
    return d;
  }

  // The device changes seen so far: (connected, transport).
  std::vector<std::pair<bool, KRUSBDriver*>> changes() const { return kr::test::deviceChanges(controller_); }

  // Acts as the scan controller: a connected scanner becomes slot 1's
  // connecting device with a controller on the first transport.
  void connectIntoSlot1() {
    // A test whose scanner is attached before Initialize has to install this handler first,
    // because Initialize already makes the callback. The handler copies the location out of the
    // transport on connect and goes back to 0 on removal.
    controller_.onDeviceChange = [this](bool connected, void* transport) {
      auto* t = static_cast<KRUSBDriver*>(transport);
      if (connected) {
        controller_.m_uiConnectingDeviceLocationID = t->m_ulLocationID;
        controller_.setSlotControllerTransport(1, t);
      } else {
        controller_.m_uiConnectingDeviceLocationID = 0;
        controller_.setSlotControllerTransport(1, nullptr);
      }
    };
  }

  std::shared_ptr<KRUSBFakeBus> bus_;
  kr::test::KrFakeScanController controller_;
  KRUSBDriver t1_, t2_;
  kr::test::KRUSBMainLoop loop_;
  std::vector<std::string> notifications_;
  std::unique_ptr<KRIOServiceClient> client_;
};

TEST_F(Arrival, AScannerAttachedBeforeStartIsReportedOnce) {
  bus_->attach(scanner(kLoc));
  // Same vendor but another product: it must add neither a change nor a record, so both counts
  // below stay at one.
  bus_->attach(scanner(kLoc2, kKRProductIdYumboMVSibling));
  ASSERT_EQ(client_->Initialize(), 0);
  loop_.drain();
  ASSERT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}}));
  EXPECT_EQ(t1_.m_ulLocationID, kLoc);
  EXPECT_EQ(t1_.m_usProductID, kKRProductIdYumboMV);
  ASSERT_EQ(client_->m_arrNotification.size(), 1u);
  EXPECT_EQ(client_->m_arrNotification[0]->location, kLoc);
}

TEST_F(Arrival, TheDirectReportAtStartDoesNotPruneTheErrorList) {
  // A location in the error list is held back on the direct path. A queued arrival behaves
  // differently: it takes its location off the list first and is then reported.
  controller_.m_arrLcocationIDError.add(kLoc);
  controller_.m_bIsNeedShowDeviceSleepingAlert = true;
  bus_->attach(scanner(kLoc));
  ASSERT_EQ(client_->Initialize(), 0);
  loop_.drain();
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(controller_.m_arrLcocationIDError.contains(kLoc));
  EXPECT_TRUE(controller_.m_bIsNeedShowDeviceSleepingAlert);
}

TEST_F(Arrival, ArrivalsRunOnTheMainLoopAndPruneTheErrorList) {
  ASSERT_EQ(client_->Initialize(), 0);
  // The same location goes in twice, so the arrival has to leave no copy of it behind.
  controller_.m_arrLcocationIDError.add(kLoc);
  controller_.m_arrLcocationIDError.add(kLoc);
  controller_.m_arrLcocationIDError.add(kLoc2);
  controller_.m_bIsNeedShowDeviceSleepingAlert = true;

  bus_->attach(scanner(kLoc));
  EXPECT_TRUE(changes().empty());  // nothing happens on the backend's thread
  EXPECT_EQ(loop_.drain(), 1u);
  const auto calls = controller_.callsOf("deviceChange");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].args.at(0).toBool());
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(controller_.m_arrLcocationIDError.snapshot(), std::vector<uint32_t>{kLoc2});
  EXPECT_TRUE(controller_.m_bIsNeedShowDeviceSleepingAlert);  // the list is not empty yet

  bus_->attach(scanner(kLoc2));
  loop_.drain();
  EXPECT_TRUE(controller_.m_arrLcocationIDError.empty());
  // The flag falls only when the list runs empty: after the first arrival kLoc2 was left and it
  // stayed true, after the second nothing is left.
  EXPECT_FALSE(controller_.m_bIsNeedShowDeviceSleepingAlert);
  EXPECT_EQ(changes().size(), 2u);
}

TEST_F(Arrival, OnlyTheEditionsMainIdentifierIsActedOn) {
  ASSERT_EQ(client_->Initialize(), 0);
  // The starting product depends on the default device type, so it is compared with itself and not
  // with a constant.
  const uint16_t before = t1_.m_usProductID;
  bus_->attach(scanner(kLoc, kKRProductIdYumboMVSibling));
  bus_->attach(scanner(kLoc2, kKRProductIdKiber));
  FakeDevice foreign = scanner(0x14400000);
  // The product is still the right one here, so only a check of the vendor can turn this device
  // away.
  foreign.vendor = static_cast<uint16_t>(kKRUSBVendorID + 1);
  bus_->attach(foreign);
  loop_.drain();
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(t1_.m_usProductID, before);
  EXPECT_TRUE(client_->m_arrNotification.empty());
}

TEST_F(Arrival, AConnectedLocationIsNotReportedAgain) {
  ASSERT_EQ(client_->Initialize(), 0);
  // Set for slot 2 while slot 1 stays free: a location connected in either slot has to hold the
  // report back.
  controller_.m_uiConnectingDeviceLocationID2 = kLoc;
  bus_->attach(scanner(kLoc));
  loop_.drain();
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(client_->m_arrNotification.size(), 1u);  // still watched for removal
}

TEST_F(Arrival, RemovalOfTheConnectedScannerReportsItsSlot) {
  connectIntoSlot1();
  bool removedFlag = false;
  uint32_t locationDuring = 0;
  // Copied before the assignment below replaces it; the new handler looks at the transport first
  // and then passes the call on.
  const auto previous = controller_.onDeviceChange;
  controller_.onDeviceChange = [&, previous](bool connected, void* transport) {
    auto* t = static_cast<KRUSBDriver*>(transport);
    if (!connected) {
      // The removed flag and the old location can be seen only during the callback. Once the
      // removal is handled they are back to false and 0, so a handler that needs them must read
      // them here.
      removedFlag = t->m_bDeviceRemoved;
      locationDuring = t->m_ulLocationID;
    }
    previous(connected, transport);
  };
  const std::string key = bus_->attach(scanner(kLoc));
  ASSERT_EQ(client_->Initialize(), 0);
  ASSERT_EQ(controller_.m_uiConnectingDeviceLocationID, kLoc);

  bus_->detach(key);
  loop_.drain();
  EXPECT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}, {false, &t1_}}));
  EXPECT_TRUE(removedFlag);
  EXPECT_EQ(locationDuring, kLoc);
  EXPECT_FALSE(t1_.m_bDeviceRemoved);
  EXPECT_EQ(t1_.m_ulLocationID, 0u);
  EXPECT_TRUE(client_->m_arrNotification.empty());
}

TEST_F(Arrival, RemovalFromSlot2ReportsTheSecondTransport) {
  ASSERT_EQ(client_->Initialize(), 0);
  const std::string key = bus_->attach(scanner(kLoc2));
  loop_.drain();
  controller_.m_uiConnectingDeviceLocationID2 = kLoc2;
  controller_.setSlotControllerTransport(2, &t2_);
  // Forgets the recorded arrival so that only the removal counts. The slot 2 values set above have
  // to survive this, or the removal would find no slot.
  controller_.clear();
  bus_->detach(key);
  loop_.drain();
  EXPECT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{false, &t2_}}));
}

TEST_F(Arrival, RemovalOfAScannerInNoSlotPrunesTheLists) {
  // Error states 1 and 2 set the need-change flag, 0 and 3 do not. The notification also needs
  // checkCanDeviceAdd to agree: {2, 0} sets the flag but posts nothing, {2, 1} does both.
  const struct {
    int32_t multiDevError;
    int canAdd;
    bool needChange;
    bool posted;
  } cases[] = {{0, 1, false, false}, {1, 1, true, true}, {2, 0, true, false}, {2, 1, true, true}, {3, 1, false, false}};
  ASSERT_EQ(client_->Initialize(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.multiDevError * 10 + c.canAdd);
    const std::string key = bus_->attach(scanner(kLoc));
    loop_.drain();
    controller_.clear();
    notifications_.clear();
    // Filled after the arrival was handled, because that arrival would itself have pruned kLoc
    // from the error list.
    controller_.m_arrLcocationIDError.add(kLoc);
    controller_.m_arrLcocationIDError.add(kLoc);
    controller_.m_arrLcocationIDOtherUsedError.add(kLoc);
    controller_.m_arrLcocationIDOtherUsedError.add(kLoc2);
    controller_.m_bIsNeedShowDeviceSleepingAlert = true;
    controller_.m_bIsNeedDoDeviceChangeByManyScanner = false;
    controller_.m_bIsMultiDevError = c.multiDevError;
    controller_.setResult("checkCanDeviceAdd", c.canAdd);

    bus_->detach(key);
    loop_.drain();
    EXPECT_TRUE(changes().empty());
    EXPECT_TRUE(controller_.m_arrLcocationIDError.empty());
    EXPECT_FALSE(controller_.m_bIsNeedShowDeviceSleepingAlert);
    EXPECT_EQ(controller_.m_arrLcocationIDOtherUsedError.snapshot(), std::vector<uint32_t>{kLoc2});
    EXPECT_EQ(controller_.m_bIsNeedDoDeviceChangeByManyScanner, c.needChange);
    EXPECT_EQ(notifications_, c.posted ? std::vector<std::string>{"AddDeviceByController"} : std::vector<std::string>{});
    // kLoc2 survives each removal, so it is taken out before the next pass compares the whole list
    // again.
    controller_.m_arrLcocationIDOtherUsedError.clear();
  }
}

TEST_F(Arrival, ReplugAtTheSameLocationDropsTheStaleDeviceFirst) {
  connectIntoSlot1();
  bus_->attach(scanner(kLoc));
  ASSERT_EQ(client_->Initialize(), 0);
  // The removal of the first one was never seen; a new device arrives at its place.
  bus_->attach(scanner(kLoc));
  loop_.drain();
  // The false in the middle matters: without it kLoc would still count as connected, and the new
  // device's arrival would be held back.
  EXPECT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}, {false, &t1_}, {true, &t1_}}));
  EXPECT_EQ(client_->m_arrNotification.size(), 1u);
  EXPECT_EQ(controller_.m_uiConnectingDeviceLocationID, kLoc);
}

TEST_F(Arrival, ReportsHandledInsideTheCallbackDoNotUpsetTheArrival) {
  connectIntoSlot1();
  controller_.m_arrLcocationIDError.add(kLoc2);  // watched, never connected
  const std::string other = bus_->attach(scanner(kLoc2));
  bus_->attach(scanner(kLoc));
  ASSERT_EQ(client_->Initialize(), 0);
  // kLoc2 is in the error list, so it is not reported, yet it gets a record like kLoc does.
  ASSERT_EQ(client_->m_arrNotification.size(), 2u);
  // The scan controller's handling may run a nested main loop (an alert):
  // a removal queued behind the arrival is handled inside its stale-drop callback.
  const auto slot1 = controller_.onDeviceChange;
  controller_.onDeviceChange = [&, slot1](bool connected, void* transport) {
    slot1(connected, transport);
    // The queue holds the arrival at kLoc and then the removal of kLoc2. Draining here runs that
    // removal while the arrival is half done, so m_arrNotification shrinks under it; a position in
    // the list kept across the callback would no longer fit.
    if (!connected) loop_.drain();
  };
  bus_->attach(scanner(kLoc));  // the connected scanner again, its old record still there
  bus_->detach(other);
  loop_.drain();
  EXPECT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}, {false, &t1_}, {true, &t1_}}));
  ASSERT_EQ(client_->m_arrNotification.size(), 1u);
  EXPECT_EQ(client_->m_arrNotification[0]->location, kLoc);
  EXPECT_TRUE(controller_.m_arrLcocationIDError.empty());  // the removal was handled
}

TEST_F(Arrival, AddDeviceForControllerLooksAgain) {
  bus_->attach(scanner(kLoc));
  bus_->attach(scanner(kLoc2, kKRProductIdYumboMVSibling));
  ASSERT_EQ(client_->Initialize(), 0);
  loop_.drain();
  ASSERT_EQ(changes().size(), 1u);
  const int32_t firstSerial = client_->m_arrNotification.at(0)->serial;
  // The report has to come from inside this call, as no drain follows. No handler marked kLoc as
  // connected, so the same scanner is reported a second time.
  client_->AddDeviceForController();
  EXPECT_EQ(changes(), (std::vector<std::pair<bool, KRUSBDriver*>>{{true, &t1_}, {true, &t1_}}));
  ASSERT_EQ(client_->m_arrNotification.size(), 1u);
  // The old record was replaced by a newer one with a higher serial, not joined by a second.
  EXPECT_GT(client_->m_arrNotification[0]->serial, firstSerial);
}

TEST_F(Arrival, InitializeNeedsTheLocksOfBothTransports) {
  t2_.m_bInterfaceSemValid = false;
  EXPECT_EQ(client_->Initialize(), static_cast<int>(kKRDevErrNoSemaphore));
  // Made valid again so that the silence below can come only from the failed Initialize.
  t2_.m_bInterfaceSemValid = true;
  bus_->attach(scanner(kLoc));
  EXPECT_EQ(loop_.drain(), 0u);  // nothing was installed
  EXPECT_TRUE(changes().empty());
}

TEST_F(Arrival, InitializeJudgesTheTransportsLastErrors) {
  // A missing or silent device is no reason to refuse the start. Another code, such as EACCES on
  // the second transport, is returned as it is.
  t1_.m_ulLastError = kKRUSBErrNoDevice;
  t2_.m_ulLastError = kKRUSBErrNotResponding;
  EXPECT_EQ(client_->Initialize(), 0);
  t2_.m_ulLastError = EACCES;
  EXPECT_EQ(client_->Initialize(), EACCES);
}

TEST_F(Arrival, ReportsQueuedWhenTheClientEndsAreDropped) {
  ASSERT_EQ(client_->Initialize(), 0);
  bus_->attach(scanner(kLoc));
  // The task is still in loop_ and outlives the client, so when it runs it must notice that the
  // client is gone.
  client_.reset();
  EXPECT_EQ(g_pIOServiceClient, nullptr);
  loop_.drain();
  EXPECT_TRUE(changes().empty());
  bus_->attach(scanner(kLoc2));  // the watcher was stopped
  EXPECT_EQ(loop_.drain(), 0u);
}

}  // namespace
