// Test seam of the quick-launch menu (KRUIControllerPickPane.cpp): the checks
// after its launch and the interval of its watch timer, so that tests need
// not wait seconds for a menu that ends by itself.
#pragma once

struct KRPickPaneTiming {
  int launchChecks = 5;               // checks whether the launched menu runs...
  int launchCheckIntervalMs = 1000;   // ...at most this far apart (each ends once it runs)
  int watchIntervalMs = 2000;         // the repeating watch of the running menu
};

// Replaces the timing; null restores the defaults above.
// Main thread, tests only; the value is copied.
void KRSetPickPaneTimingForTest(const KRPickPaneTiming* timing);
