/*
 * Makes the manager's bundle the main bundle and then builds the QApplication, in that order, so
 * the application starts with the bundle already in place.
 */
#include "KrProbeManagerApp.h"

#include <cstdlib>

#include "KrBundleCore.h"

namespace krprobe {

void useManagerBundle() {
  if (!kr::bundle::mainBundle().path().empty()) return;
  const char* app = std::getenv("KR_MANAGER_APP");
  kr::bundle::setMainBundlePath(app && *app ? app : KR_PROBE_STAGED_MANAGER_APP);
}

std::unique_ptr<QApplication> makeOffscreenApp() {
  useManagerBundle();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps argc and argv for its lifetime.
  static int argc = 1;
  // argv holds plain char pointers, so the name is a writable array and not a string literal.
  static char name[] = "krprobe";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace krprobe
