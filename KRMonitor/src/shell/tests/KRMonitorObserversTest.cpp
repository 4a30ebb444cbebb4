/*
 * Checks which receiver method of the main controller each monitor notification ends up in. The
 * fixture installs a recording controller as g_pMainController and registers the observers on it
 * before a test, then takes both away afterwards. The first test posts names straight to the
 * notification center and reads the record at once. The second goes through the bridge's senders,
 * whose notifications wait in a queue, so it has to run the event loop before it looks.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "KRMonitorBridge.h"
#include "KRMonitorObservers.h"
#include "KrFourCC.h"

namespace {

using kr::fourCC;

// Runs at least two rounds of the event loop, then goes on while the queue still reports pending
// or handed-over notifications. The limit of 100 rounds turns a queue that does not drain into a
// failed expectation instead of a hang.
void pump() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A main controller that records which receiver got which notification name.
class RecordingController : public KRMainControllerIface {
 public:
  void QueueNotification(const KRNotification& n) override { got("QueueNotification", n); }
  void handleErrorQueue(const KRNotification& n) override {
    got("handleErrorQueue", n);
    // A notification without user info is recorded as 0, so errors gains one entry per call and
    // stays in step with the handleErrorQueue entries in received.
    errors.push_back(n.userInfo ? n.userInfo->value(kKRErrorCodeKeystring).toInt() : 0);
  }
  void handleApplicationSettingDidLaunch(const KRNotification& n) override {
    got("handleApplicationSettingDidLaunch", n);
  }
  void handleApplicationSettingDidTermainal(const KRNotification& n) override {
    got("handleApplicationSettingDidTermainal", n);
  }
  void setOriginalImagePreviewForLenk(const KRNotification& n) override { got("setOriginalImagePreviewForLenk", n); }

  void got(const char* receiver, const KRNotification& n) { received.push_back({receiver, n.name.toStdString()}); }
  std::vector<std::pair<std::string, std::string>> received;  // (receiver, name)
  std::vector<int> errors;
};

class KRMonitorObservers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pMainController = &controller;
    tokens = KRAddMonitorObservers(&controller);
  }
  void TearDown() override {
    // The observers must go while the controller still exists; as a fixture member it is destroyed
    // after TearDown. A test that has already removed them leaves an empty vector here.
    KRRemoveMonitorObservers(tokens);
    g_pMainController = nullptr;
  }
  RecordingController controller;
  std::vector<KRObserverToken> tokens;
};

TEST_F(KRMonitorObservers, EachBridgeNameReachesItsOneReceiverAndTwoNoneAtAll) {
  // 39 dispatched names, the three error names, the preview name, the two settings-application names.
  EXPECT_EQ(tokens.size(), 39u + 3u + 1u + 2u);
  const std::map<uint32_t, std::string> ownReceiver = {
      {fourCC("soip"), "setOriginalImagePreviewForLenk"},
      {fourCC("asdl"), "handleApplicationSettingDidLaunch"},
      {fourCC("asdt"), "handleApplicationSettingDidTermainal"},
  };
  // These two codes are in the command table but have no observer, so posting their names must
  // leave the record empty.
  const std::set<uint32_t> unobserved = {fourCC("dcms"), fourCC("ThEr")};

  size_t dispatched = 0;
  for (const KRMonitorCommand& c : KRMonitorCommandTable()) {
    SCOPED_TRACE(c.name);
    controller.received.clear();
    // Delivery happens inside this call, which is why the record can be read straight after it
    // without pump().
    KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(c.name), g_pMainController,
                                                               QVariantMap{{"Device type", 16}});
    if (unobserved.count(c.code)) {
      EXPECT_TRUE(controller.received.empty());
      continue;
    }
    const auto own = ownReceiver.find(c.code);
    // A code that is not in ownReceiver is expected at QueueNotification. Counting those ties the
    // table to the 39 in the token sum above.
    const std::string expected = own != ownReceiver.end() ? own->second : "QueueNotification";
    if (own == ownReceiver.end()) ++dispatched;
    ASSERT_EQ(controller.received.size(), 1u);
    EXPECT_EQ(controller.received[0].first, expected);
  }
  EXPECT_EQ(dispatched, 39u);

  for (const char* name : {"MultiDeviceConnect", "DeviceTimeOut", "DeviceIsUsed"}) {
    controller.received.clear();
    KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), nullptr);
    ASSERT_EQ(controller.received.size(), 1u) << name;
    EXPECT_EQ(controller.received[0].first, "handleErrorQueue");
  }
}

TEST_F(KRMonitorObservers, TheBridgesSendersArriveOnTheMainThreadUntilRemoved) {
  const QVariantMap click{{"Device Pointer", 1}};
  SendNotificationQueueToMonitor(fourCC("scfn"), 2);
  SendNotificationQueueToMonitorToUSerInfo(fourCC("sclk"), 2, &click);
  SendNotificationQueueToMonitor(fourCC("dcms"), 2);  // posted, observed by nobody
  SendNotificationErrorCodeToMonitor(static_cast<int>(0xD00400A3u), true);
  SendNotificationErrorCodeToMonitor(static_cast<int>(0xD0010002u), true);
  // "AddDeviceByController" is posted by name elsewhere and still reaches the dispatcher.
  KRNotificationCenter::defaultCenter().postNotificationName("AddDeviceByController", nullptr);
  KRNotificationCenter::defaultCenter().postNotificationName("Not a monitor name", nullptr);
  pump();
  using Got = std::vector<std::pair<std::string, std::string>>;
  // The name posted directly comes first although it was posted after the senders ran, because
  // their notifications arrive only once pump() runs. Within the scan pair and within the error
  // pair the order of sending is kept.
  EXPECT_EQ(controller.received, (Got{{"QueueNotification", "AddDeviceByController"},
                                      {"QueueNotification", "ScanFinish"},
                                      {"QueueNotification", "ScanClick"},
                                      {"handleErrorQueue", "DeviceIsUsed"},
                                      {"handleErrorQueue", "MultiDeviceConnect"}}));
  EXPECT_EQ(controller.errors, (std::vector<int>{static_cast<int>(0xD00400A3u), static_cast<int>(0xD0010002u)}));

  KRRemoveMonitorObservers(tokens);
  // Emptied so that TearDown does not hand the same tokens over for removal a second time.
  tokens.clear();
  SendNotificationQueueToMonitor(fourCC("scfn"), 2);
  pump();
  EXPECT_EQ(controller.received.size(), 5u);
}

}  // namespace
