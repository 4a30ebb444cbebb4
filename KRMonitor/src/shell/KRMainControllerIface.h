// What the rest of the manager needs of the application delegate before the
// application shell itself is built: the receiving side of the monitor
// notification bridge and the process-wide `g_pMainController`.
//
// `g_pMainController` is set once during start-up (the main controller's
// construct), before any worker thread posts, and read from any thread; every
// notification the bridge posts carries it as its object. The two receivers
// run on the main thread (the notification queue posts there).
#pragma once

#include "KRNotificationCenter.h"

class KRMainControllerIface {
 public:
  virtual ~KRMainControllerIface() = default;

  // The main-thread command dispatcher: observer of the monitor command names.
  virtual void QueueNotification(const KRNotification& notification) = 0;
  // Observer of "MultiDeviceConnect", "DeviceTimeOut" and "DeviceIsUsed".
  virtual void handleErrorQueue(const KRNotification& notification) = 0;
  // Observers of the two bridge names of the settings applications
  // ("AppSettingDidLaunchNotification", "AppSettingDidTerminalNotification")
  // and of "Set Original Image Preview for Lenk", which goes to the hub.
  virtual void handleApplicationSettingDidLaunch(const KRNotification&) {}
  virtual void handleApplicationSettingDidTermainal(const KRNotification&) {}
  virtual void setOriginalImagePreviewForLenk(const KRNotification&) {}
  // The manager in the user's login items (the hub's 'Lalo' handler asks).
  virtual void addLaunchWhenWindowStart() {}
  virtual void removeLaunchWhenWindowStart() {}
  // The Wi-Fi setup tool launched by the delegate still runs (the hub's monitor status asks).
  virtual bool isWizardTaskRunning() const { return false; }
  // Removes the setup tool's keys from the wizard property list once the
  // hub has taken over the connection the tool handed over.
  virtual void deleteWizardPlistKey() {}
};

extern KRMainControllerIface* g_pMainController;
