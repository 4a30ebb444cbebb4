// Test seams of the timer scan, the registration and the application look-up
// (KRUIControllerTimerScan.cpp) and of the crop tool (KRUIControllerCrop.cpp).
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "KrProcessRegistry.h"

// The running programs as isAppLaunched and doCropActive walk them: the
// process registry's entries, or what the test's walk gives.
std::vector<kr::process::KrRegistryEntry> KRRunningProcesses();

// Replaces the walk over the running programs (the process registry's
// registeredProcesses) of isAppLaunched and doCropActive; null restores it.
// Main thread, tests only.
void KRSetRunningProcessesForTest(std::function<std::vector<kr::process::KrRegistryEntry>()> walk);

// The crop tool's waits: the pause of setInfoToCrop when the tool is not
// running (5 s) and the interval of launchCrop's five checks that it runs
// (1 s). A zero or negative value restores the default. Tests only.
void KRSetCropWaitsForTest(std::chrono::milliseconds notRunningPause, std::chrono::milliseconds launchCheckInterval);
