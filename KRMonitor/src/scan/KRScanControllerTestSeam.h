// Test seam of the scan controller's button thread (tests only; the programs
// never call these).
//
// The lock counts observe the device lock of every slot poll: each attempt
// that took the lock, answered busy, or failed otherwise, and each release;
// and the thread's cycles. They are process-wide and counted from the last
// reset. The failure switch
// makes one step of CreateButtonDetectorThread fail as if the system had
// refused it, so that its console line and result can be seen.
#pragma once

#include <cstdint>

struct KRButtonPollLockCounts {
  uint64_t taken = 0;     // LockDevice answered 0
  uint64_t busy = 0;      // LockDevice answered busy (0xE0020002), retried
  uint64_t failed = 0;    // LockDevice answered anything else: polled, never released
  uint64_t released = 0;  // UnlockDevice calls
  uint64_t cycles = 0;    // cycles that released g_Lock (polled or not)
};

KRButtonPollLockCounts KRButtonPollLockCountsForTesting();
void KRResetButtonPollLockCountsForTesting();

// The step of CreateButtonDetectorThread that fails from now on: 1 the thread
// attributes, 2 the cancel type, 3 the thread creation; 0 none.
void KRSetButtonThreadFailureForTesting(int step);
