// Pieces every test of a whole job shares: a main controller that lets the
// monitor bridge's notifications pass, the event-loop pump that delivers what
// the bridge still holds for the main thread, and the scan controller's
// starting settings of a job in the automatic scan mode.
#pragma once

#include <QCoreApplication>

#include "KRDevValueMap.h"
#include "KRMainControllerIface.h"
#include "KRNotificationCenter.h"
#include "KrFakeScanController.h"

namespace kr::test {

// The main controller of a test: it takes the notifications and keeps none.
class KRIdentityMainController : public KRMainControllerIface {
 public:
  void QueueNotification(const KRNotification&) override {}
  void handleErrorQueue(const KRNotification&) override {}
};

// Delivers what the monitor bridge still holds for the main thread.
inline void KRPumpNotifications() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The automatic scan mode (iScanType 0) with {"File Format" 2 (JPEG),
// "Button Defination" 3, "Skip Blank Page" 0}.
inline void KRUseJobScanSettings(KrFakeScanController& fake) {
  fake.m_ScanningSettingForKRCrop = {};
  KRDevValueMap settings;
  settings.setInt("File Format", 2);
  settings.setInt("Button Defination", 3);
  settings.setInt("Skip Blank Page", 0);
  fake.setScanProperty(settings);
}

}  // namespace kr::test
