// The monitor bridge's senders that take no user information, declared
// without Qt so that the device layer's threads (plain C++) can post monitor
// command codes and device error notifications. They are defined in the
// bridge (KRMonitorBridge.h, library kr_monitor_bridge), which the manager
// links; see there for what each does. Callable from any thread; never block.
#pragma once

#include <cstdint>

// One of the plain codes: 0, or -50 (nothing queued). `ignored` is not read.
int SendNotificationQueueToMonitor(uint32_t code, int ignored);
// The error notification of a device error code that has one; always 0.
int SendNotificationErrorCodeToMonitor(int errorCode, bool post);
// Hands the preview image to the scan controller on the calling thread; always 0.
int SetPreview2Monitor(int handle, long size);
