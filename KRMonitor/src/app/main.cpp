// The manager's process entry.
//
// Order of start-up: the single-instance check under the creator code (a
// running manager is asked to come to the front and this process ends with 0,
// before the trace log is touched, so the running one's ring stays intact);
// the SSE2 probe; InitLog; the start-up switches; the application's event
// loop; TerminateLog.
// The loop ends on the standard quit event, SIGTERM or SIGINT.
#include <QApplication>
#include <QWidget>

#include <unistd.h>

#include "KRCpuFeatures.h"
#include "KRLog.h"
#include "KRSignalQuit.h"
#include "KRStartupGlobals.h"
#include "KRUIController.h"
#include "KrBundleQt.h"
#include "KrFolders.h"
#include "KrFourCC.h"
#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrProcessRegistry.h"

namespace {

constexpr uint32_t kManagerCreator = kr::fourCC(KR_MANAGER_CREATOR);

// Brings the manager to the front: raises its windows, if any are shown.
void bringToFront() {
  if (dwTrcOnOffFlg & 0x80000601) WriteLog(0, "bringToFront", 0, 0, "Activate requested");
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    w->raise();
    w->activateWindow();
  }
}

}  // namespace

int main(int argc, char** argv) {
  kr::folders::confineEnvironmentToRoot();

  // Without a working registry this process cannot tell whether a manager
  // runs; starting anyway could recreate the running one's trace ring.
  pid_t other = 0;
  if (int st = kr::process::findOtherOrRegister(kManagerCreator, KR_MANAGER_BUNDLE_ID, &other); st != 0) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st),
                    "Cannot check for a running manager; not starting");
    return 1;
  }
  if (other > 0) {
    kr::messages::sendActivate(other);
    return 0;
  }

  gHasSSE2 = kr::cpu::probeSSE2() ? 1 : 0;
  InitLog();

  int result = 0;
  {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // The main controller's construct step: the start-up switches of the
    // Info.plist, version.plist and the support-tool list, the locale and the
    // critical region handed to the image framework.
    if (int st = KRConstructStartupGlobals(kr::bundle::mainBundleQt()); st != 0) {
      ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st),
                      "Cannot create the critical region for the image framework");
    }

    // The user-interface hub: holds the window type that the alerts and the
    // command dispatcher read.
    KRUIController uiController;
    uiController.construct();

    // SIGTERM and SIGINT are caught before the event socket appears, so anyone
    // who sees the socket can stop the manager cleanly.
    KRSignalQuit signalQuit;
    QObject::connect(&signalQuit, &KRSignalQuit::signalled, &app, [] { QCoreApplication::quit(); });

    KrMessageServer messages;
    messages.handle(kr::messages::kCoreEventClass, kr::messages::kQuitEventId,
                    [](const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent*) {
                      QCoreApplication::quit();
                      return 0;
                    });
    messages.handle(kr::messages::kMiscEventClass, kr::messages::kActivateEventId,
                    [](const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent*) {
                      bringToFront();
                      return 0;
                    });
    if (int st = messages.listen(); st != 0) {
      ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st), "Failed to listen for events");
    }

    result = app.exec();
  }

  KRReleaseStartupGlobals();
  kr::process::unregisterProcess();
  TerminateLog();
  return result;
}
