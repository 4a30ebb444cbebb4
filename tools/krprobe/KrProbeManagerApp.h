// The manager's bundle and an offscreen widget application, for the groups
// that read the manager's string tables or drive its windows.
#pragma once

#include <QApplication>

#include <memory>

namespace krprobe {

// Makes the manager's bundle the main bundle (KR_MANAGER_APP, else the staged
// one) unless a main bundle is already set.
void useManagerBundle();

// The manager's bundle as above, then the application on the offscreen
// platform unless QT_QPA_PLATFORM names another.
std::unique_ptr<QApplication> makeOffscreenApp();

}  // namespace krprobe
