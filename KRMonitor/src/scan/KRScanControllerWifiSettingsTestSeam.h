// Test seam of the scan controller's Wi-Fi settings over USB (tests only; the
// programs never call it).
//
// getMavlorinScannerInfo reads a scanner that has no address yet ("0.0.0.0")
// again after kKRScannerInfoRereadMs while Wi-Fi scanning is being enabled;
// this shortens that pause. 0 restores the default. Callable from any thread.
#pragma once

#include <cstdint>

// The pause between two reads of the scanner's Wi-Fi information.
inline constexpr uint32_t kKRScannerInfoRereadMs = 3000;

void KRScanControllerSetScannerInfoRereadMsForTest(uint32_t intervalMs);
