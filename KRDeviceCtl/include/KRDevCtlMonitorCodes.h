// The monitor command codes the device layer posts (SendNotificationQueueToMonitor
// and its info form, KRMonitorSend.h), each defined here once. The manager's
// monitor bridge maps the same constants to their notification names, so a
// sender and the receiver's table cannot drift apart. Plain constants, no Qt.
#pragma once

#include <cstdint>

#include "KrFourCC.h"

namespace kr::devctl {

// The scan threads.
inline constexpr uint32_t kMonitorScanning = kr::fourCC("krsc");   // "StatusScanning"
inline constexpr uint32_t kMonitorLoadPaper = kr::fourCC("LoPa");  // "Scan Start and Load Paper"
inline constexpr uint32_t kMonitorScanOver = kr::fourCC("krso");   // "ScanPaperOver"

// The scan threads and the page pipeline.
inline constexpr uint32_t kMonitorImageHandling = kr::fourCC("krih");  // "StatusImageHandling"

// The page pipeline.
inline constexpr uint32_t kMonitorCarrierSheet = kr::fourCC("krcs");     // "StatusCarrierSheet"
inline constexpr uint32_t kMonitorSheetCount = kr::fourCC("ussc");       // "kUpdateScanSheetCount"
inline constexpr uint32_t kMonitorOriginalPreview = kr::fourCC("soip");  // "Set Original Image Preview for Lenk"

// The edition's button poll.
inline constexpr uint32_t kMonitorDeviceChangeOccupy = kr::fourCC("dcoc");  // "Device Change Occupy"
inline constexpr uint32_t kMonitorDevSleep = kr::fourCC("deas");            // "DevSleep"

}  // namespace kr::devctl
