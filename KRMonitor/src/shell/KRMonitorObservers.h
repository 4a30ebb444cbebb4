// Registers the main controller's receivers of the monitor notification
// bridge on the default notification centre, as its construct does, each
// from any object and in this order: 30 names of the monitor command dispatch
// table to QueueNotification; the three device error names
// ("MultiDeviceConnect", "DeviceTimeOut", "DeviceIsUsed") to handleErrorQueue;
// "Set Original Image Preview for Lenk" to setOriginalImagePreviewForLenk;
// 8 more names of the dispatch table to QueueNotification; the two
// settings-application names to handleApplicationSettingDidLaunch and
// handleApplicationSettingDidTermainal; "Device Change Occupy", the last of
// the 39 dispatched names, to QueueNotification. The bridge's
// "Open Preference Window Notification" and "CreateSearchablePDFThreadError"
// are not observed. The receiver must outlive the registration;
// KRRemoveMonitorObservers undoes it.
#pragma once

#include <vector>

#include "KRMainControllerIface.h"

std::vector<KRObserverToken> KRAddMonitorObservers(KRMainControllerIface* receiver);
void KRRemoveMonitorObservers(const std::vector<KRObserverToken>& tokens);
