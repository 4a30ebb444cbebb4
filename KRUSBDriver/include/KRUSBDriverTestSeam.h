// Test seam of the transport: shorter transfer time-outs for tests that do
// not measure them. Not for the programs.
#pragma once

#include <cstdint>

// Time-outs used below hardware type 20 and from 20 on; (0, 0) restores
// 20000 ms and 60000 ms. Takes effect for transfers started afterwards.
void KRUSBSetTransferTimeoutsForTesting(uint32_t belowType20Ms, uint32_t otherMs);

// The longest wait of a transfer for the interface lock; 0 restores
// kKRUSBInterfaceWaitLimitMs. Takes effect for waits started afterwards.
void KRUSBSetInterfaceWaitLimitForTesting(uint32_t ms);
