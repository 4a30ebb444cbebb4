// The monitor bridge's senders for the device layer, declared without Qt so
// that its threads (plain C++) can post monitor command codes, device error
// notifications and the codes that carry a small settings dictionary. They
// are defined in the Qt-free library kr_monitor_send and forward to the
// bridge (KRMonitorBridge.h, library kr_monitor_bridge), which installs its
// senders there before main() runs in every program that links it; see there
// for what each does. Without the bridge nothing is posted: the plain and
// info senders return -50, the error sender 0, and SetPreview2Monitor drops
// the handle and returns 0 (as the bridge does without a scan controller).
// Callable from any thread; never block.
#pragma once

#include <cstdint>

class KRDevValueMap;

// One of the plain codes: 0, or -50 (nothing queued). `ignored` is not read.
int SendNotificationQueueToMonitor(uint32_t code, int ignored);
// The error notification of a device error code that has one; always 0.
int SendNotificationErrorCodeToMonitor(int errorCode, bool post);
// One of the info codes with `userInfo` converted to the notification's user
// information (integers, doubles and texts; a file URL travels as its path):
// 0, or -50 as the Qt form.
int SendNotificationQueueToMonitorToUSerInfoValues(uint32_t code, int ignored, const KRDevValueMap* userInfo);
// Hands the preview image to the scan controller on the calling thread, which
// takes the handle over; always 0. The handle is a pointer carried as a number.
int SetPreview2Monitor(intptr_t handle, long size);

// ----- the bridge's side ---------------------------------------------------------------
// The senders the functions above forward to; `senders` must outlive every
// call (null removes them).
struct KRMonitorSenders {
  int (*queue)(uint32_t code, int ignored);
  int (*errorCode)(int errorCode, bool post);
  int (*queueUserInfoValues)(uint32_t code, int ignored, const KRDevValueMap* userInfo);
  int (*preview)(intptr_t handle, long size);
};
void KRMonitorSetSenders(const KRMonitorSenders* senders);
