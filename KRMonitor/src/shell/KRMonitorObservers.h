// Registers the main controller's receivers of the monitor notification
// bridge on the default notification centre, as its construct does: every
// name of the monitor command table to QueueNotification, the three device
// error names to handleErrorQueue, from any object. The receiver must outlive
// the registration; KRRemoveMonitorObservers undoes it.
#pragma once

#include <vector>

#include "KRMainControllerIface.h"

std::vector<KRObserverToken> KRAddMonitorObservers(KRMainControllerIface* receiver);
void KRRemoveMonitorObservers(const std::vector<KRObserverToken>& tokens);
