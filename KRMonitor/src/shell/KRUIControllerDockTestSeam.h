// Test seam of the Dock icon (KRUIControllerDock.cpp): whether the desktop
// offers a system tray, so that tests can make the tray appear after start.
#pragma once

#include <optional>

// Replaces QSystemTrayIcon::isSystemTrayAvailable() for the hub's tray icon;
// std::nullopt asks the desktop again. Main thread, tests only.
void KRSetTrayAvailableForTest(std::optional<bool> available);
