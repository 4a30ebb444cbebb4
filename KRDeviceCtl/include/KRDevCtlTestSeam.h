// Test seam of the device controllers: shortens the bound of the device
// layer's waits (KRDevCtlWaitLimitMs, 120 s by default; the page waits of a job
// count it as time without page progress, which a test moves with
// KRDevCtl::NotePageProgress). Tests only; 0 restores the default. Callable
// from any thread.
#pragma once

#include <cstdint>

void KRDevCtlSetWaitLimitMsForTest(uint32_t limitMs);

// Makes the next Initialize fail at one mutex step: `which` 1 the page-queue
// mutex, 2 the scan mutex; `allocation` true fails its allocation, false its
// initialisation. Affects one Initialize; which 0 clears it.
void KRDevCtlFailMutexForTest(int which, bool allocation);

// Shortens the pause between two polls of a network-setup reply while the
// scanner answers busy (500 ms by default; KRDevCtlGorsk::SetupNetCmd). Tests
// only; 0 restores the default. Callable from any thread.
void KRDevCtlSetNetSetupPollIntervalMsForTest(uint32_t intervalMs);
