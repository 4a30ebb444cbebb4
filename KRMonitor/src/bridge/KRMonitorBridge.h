// The monitor notification bridge: worker threads name what the main thread
// is to do by a four-character monitor command code ('sclk' is 0x73636C6B),
// and the bridge turns it into a notification queued on the main thread's
// default queue (KRNotificationCenter.h), with `g_pMainController` as its
// object. The main controller's dispatcher maps the name back with
// GetCommandIDFromNotificationName.
//
// Every sender may be called from any thread and returns at once: posting
// style 2 (as soon as possible), delivery on the main thread in arrival order.
// The plain and info senders and the error sender coalesce on name and
// sender (a second notification of a name still waiting is dropped, the first
// kept); the no-coalescing sender delivers every one. The second argument of
// the senders is not read (callers pass 2). SetPreview2Monitor is the one
// call that reaches another subsystem off the main thread, synchronously.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <span>

#include "KRMonitorSend.h"

// Which senders accept a code (bit set). ByName: no bridge sender posts it;
// the name is posted elsewhere and the table still maps it.
enum KRMonitorSender : unsigned {
  KRMonitorByName = 0,
  KRMonitorPlain = 1u << 0,         // SendNotificationQueueToMonitor
  KRMonitorInfo = 1u << 1,          // SendNotificationQueueToMonitorToUSerInfo
  KRMonitorNoCoalescing = 1u << 2,  // SendNotificationQueueToMonitorNoCoalescing
};

struct KRMonitorCommand {
  uint32_t code;
  const char* name;
  unsigned senders;  // KRMonitorSender bits
};

struct KRMonitorErrorName {
  uint32_t errorCode;
  const char* name;
};

// The 44 codes with their notification names, sorted by code.
std::span<const KRMonitorCommand> KRMonitorCommandTable();
// The device error codes that have an error notification.
std::span<const KRMonitorErrorName> KRMonitorErrorTable();
// The table row of a code, or nullptr.
const KRMonitorCommand* KRMonitorFindCommand(uint32_t code);

// Key of the error notifications' user information: the code as a signed 32-bit integer.
inline constexpr const char* kKRErrorCodeKeystring = "Error Code Keystring";
// Keys of the preview image dictionary.
inline constexpr const char* kKRScanPreviewHandle = "ScanPreviewHandle";
inline constexpr const char* kKRScanPreviewHandleSize = "ScanPreviewHandleSize";

// The code of the row whose name equals `name` exactly (case-sensitive); 0 otherwise.
uint32_t GetCommandIDFromNotificationName(const QString& name);

// One of the 35 plain codes, without user information: 0, or -50 (nothing queued).
int SendNotificationQueueToMonitor(uint32_t code, int ignored);
// One of the 8 info codes with `userInfo` (passed through unchanged): 0, or
// -50 when `userInfo` is null or the code is not one of them.
int SendNotificationQueueToMonitorToUSerInfo(uint32_t code, int ignored, const QVariantMap* userInfo);
// 'rspw' only, with `userInfo`, never coalesced: 0, or -50.
int SendNotificationQueueToMonitorNoCoalescing(uint32_t code, int ignored, const QVariantMap* userInfo);
// Queues the error notification of a device error code that has one, with
// {"Error Code Keystring": code}; nothing when `post` is false or the code has
// none. Always 0.
int SendNotificationErrorCodeToMonitor(int errorCode, bool post);
// Hands {"ScanPreviewHandle": handle, "ScanPreviewHandleSize": size} at once,
// on the calling thread, to the scan controller's addScanPreviewImage (nothing
// when there is no scan controller yet). Nothing is queued. Always 0. The
// handle is a pointer carried as a 64-bit number.
int SetPreview2Monitor(intptr_t handle, long size);

// Posts a command event (KRCommandEvent) carrying `commandID` to the
// application object with the given priority (0 low, 1 standard, 2 high).
// 0 when posted; -50 for another priority; -4960 when there is no
// application to post to.
int SendCommondToMonitor(uint32_t commandID, uint16_t priority);
