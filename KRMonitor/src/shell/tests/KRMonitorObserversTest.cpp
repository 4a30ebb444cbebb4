#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "KRMonitorBridge.h"
#include "KRMonitorObservers.h"
#include "KrFourCC.h"

namespace {

using kr::fourCC;

void pump() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A dispatcher that records the codes it is asked to run, as the main controller maps them.
class RecordingController : public KRMainControllerIface {
 public:
  void QueueNotification(const KRNotification& n) override { codes.push_back(GetCommandIDFromNotificationName(n.name)); }
  void handleErrorQueue(const KRNotification& n) override {
    errors.push_back(n.userInfo ? n.userInfo->value(kKRErrorCodeKeystring).toInt() : 0);
  }
  std::vector<uint32_t> codes;
  std::vector<int> errors;
};

TEST(KRMonitorObservers, TheDispatcherGetsCommandsAndTheErrorReceiverGetsErrors) {
  RecordingController controller;
  g_pMainController = &controller;
  const auto tokens = KRAddMonitorObservers(&controller);
  EXPECT_EQ(tokens.size(), 44u + 3u);

  const QVariantMap click{{"Device Pointer", 1}};
  SendNotificationQueueToMonitor(fourCC("scfn"), 2);
  SendNotificationQueueToMonitorToUSerInfo(fourCC("sclk"), 2, &click);
  SendNotificationErrorCodeToMonitor(static_cast<int>(0xD00400A3u), true);
  SendNotificationErrorCodeToMonitor(static_cast<int>(0xD0010002u), true);
  // "AddDeviceByController" is posted by name elsewhere and still reaches the dispatcher.
  KRNotificationCenter::defaultCenter().postNotificationName("AddDeviceByController", nullptr);
  KRNotificationCenter::defaultCenter().postNotificationName("Not a monitor name", nullptr);
  pump();
  EXPECT_EQ(controller.codes, (std::vector<uint32_t>{fourCC("Adbc"), fourCC("scfn"), fourCC("sclk")}));
  EXPECT_EQ(controller.errors,
            (std::vector<int>{static_cast<int>(0xD00400A3u), static_cast<int>(0xD0010002u)}));

  KRRemoveMonitorObservers(tokens);
  SendNotificationQueueToMonitor(fourCC("scfn"), 2);
  pump();
  EXPECT_EQ(controller.codes.size(), 3u);
  g_pMainController = nullptr;
}

}  // namespace
