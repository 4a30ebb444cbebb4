// The manager's process entry.
//
// Order of start-up: the single-instance check under the creator code (a
// running manager is asked to come to the front and this process ends with 0,
// before the trace log is touched, so the running one's ring stays intact);
// the SSE2 probe; InitLog; the start-up switches; the user-interface hub; the
// scan controller (USB arrivals, the button thread, the OCR client); the event
// socket with its handlers (quit, activate, the OCR controller's events); the
// application's event loop; the scan controller's release of its devices;
// TerminateLog. The loop ends on the standard quit event, SIGTERM or SIGINT.
//
// The manager does not start (exit 1, the reason on the console line) when its
// runtime folder is not a private folder of this user, when the process
// registry does not work (it could not tell whether another manager runs) or
// when its event socket cannot listen (nobody could reach or stop it).
#include <QApplication>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "KRCpuFeatures.h"
#include "KRLog.h"
#include "KRNotificationCenter.h"
#include "KROCRMainHandlers.h"
#include "KRScanController.h"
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

void startupFailure(uint16_t line, int code, const std::string& text) {
  ConsoleLogPrint(line, __FILE__, "main", static_cast<uint32_t>(code), text.c_str());
}

// Why ensure() refused the runtime folder at `path` (or its per-user parent
// below a shared /tmp): a link, not a folder, another user's; else the errno's text.
std::string runtimeFolderProblem(const std::string& path, int err) {
  for (const std::string& p : {path, path.substr(0, path.rfind('/'))}) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) return p + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return p + " is not a folder";
    if (st.st_uid != geteuid())
      return p + " belongs to user id " + std::to_string(st.st_uid) + ", not " + std::to_string(geteuid());
  }
  return path + ": " + std::strerror(err);
}

// Why KrMessageServer::listen() failed with `status`.
std::string listenProblem(int status) {
  const std::string socket = kr::messages::socketPathFor(getpid());
  if (socket.size() >= sizeof(sockaddr_un{}.sun_path))
    return "the socket path " + socket + " is longer than " + std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) +
           " bytes";
  std::string runtime;
  if (int err = kr::folders::ensure(kr::folders::Folder::Runtime, &runtime))
    return "the runtime folder cannot be used: " + runtimeFolderProblem(runtime, err);
  return "listening on " + socket + " failed with status " + std::to_string(status);
}

}  // namespace

int main(int argc, char** argv) {
  kr::folders::confineEnvironmentToRoot();

  // The registry, the event socket and the locks live in the runtime folder:
  // one that is a link or another user's would let that user see, hold or
  // fake them.
  std::string runtime;
  if (int err = kr::folders::ensure(kr::folders::Folder::Runtime, &runtime); err != 0) {
    startupFailure(__LINE__, err, "The runtime folder cannot be used: " + runtimeFolderProblem(runtime, err) +
                                      "; not starting");
    return 1;
  }

  // Without a working registry this process cannot tell whether a manager
  // runs; starting anyway could recreate the running one's trace ring.
  pid_t other = 0;
  if (int st = kr::process::findOtherOrRegister(kManagerCreator, KR_MANAGER_BUNDLE_ID, &other); st != 0) {
    startupFailure(__LINE__, st,
                   std::string("Cannot check for a running manager (") + std::strerror(st) + "); not starting");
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

    // The user-interface hub: the window type that the alerts and the command
    // dispatcher read, the device queries, and the crop message and alert
    // windows it creates.
    KRUIController uiController;
    uiController.construct();

    // SIGTERM and SIGINT are caught before the scan controller opens a scanner
    // and before the event socket appears, so the scanners are released and
    // anyone who sees the socket can stop the manager cleanly.
    KRSignalQuit signalQuit;
    QObject::connect(&signalQuit, &KRSignalQuit::signalled, &app, [] { QCoreApplication::quit(); });

    // The scan controller: reads the configured device type, takes the
    // scanners attached now and starts the button thread. Without it the
    // manager runs on without scanners.
    KRScanController scanController(&uiController);
    KRObserverToken addDeviceObserver = 0;
    if (int st = scanController.construct(); st != 0) {
      ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st),
                      "The scan controller could not start; no scanner will be used");
    } else {
      // A scanner to be added again once nothing stands in the way.
      addDeviceObserver = KRNotificationCenter::defaultCenter().addObserver(
          QStringLiteral("AddDeviceByController"), nullptr, [&scanController](const KRNotification&) {
            if (scanController.checkCanDeviceAdd()) scanController.needAddDeviceByController();
          });
    }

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
    // The OCR controller's page results and its clients-failed notice.
    KROCRMainHandlers ocrHandlers;
    ocrHandlers.install(&messages);
    // Without its event socket the manager could not be found, asked to come
    // to the front or quit by the other programs: end instead of running deaf.
    if (int st = messages.listen(); st != 0) {
      startupFailure(__LINE__, st, "Failed to listen for events: " + listenProblem(st) + "; not starting");
      result = 1;
    } else {
      result = app.exec();
    }

    // The button thread ends and every scanner is closed before the
    // controller and the application go.
    if (addDeviceObserver) KRNotificationCenter::defaultCenter().removeObserver(addDeviceObserver);
    ocrHandlers.remove();
    scanController.releaseScanObserver();
  }

  KRReleaseStartupGlobals();
  kr::process::unregisterProcess();
  TerminateLog();
  return result;
}
