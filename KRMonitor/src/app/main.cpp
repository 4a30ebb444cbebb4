// The manager's process entry.
//
// Order of start-up: the single-instance check under the creator code (a
// running manager is handed the settings files named on the command line with
// an open-document event and a reopen event, which brings it to the front and
// shows the plug-in's popover, and this process ends with 0, before the trace
// log is touched, so the running one's ring stays intact); the SSE2 probe;
// InitLog; the user-interface hub, the scan controller and the application
// delegate (KRMainController); SIGTERM and SIGINT caught; the event socket
// with its handlers (quit, reopen, activate, open documents, the OCR
// controller's events once the delegate installs them, the alert, menu, Dock
// icon and network scanner diagnostics); then the delegate's stages:
// awakeFromNib (the partner plug-in and construct, which may already show an
// alert: the socket listens before it, so that alert can be answered from
// outside), the menu controller with its menu bar as the tray icon's menu
// (validated on every Dock menu refresh), the desktop presence (tray icons,
// or without a tray the popover as a window: KRDesktopPresence.h), and
// applicationDidFinishLaunching from the event loop, followed by the files of
// the command line. The application's event loop ends only through the
// delegate's terminate(), which SIGTERM, SIGINT and the standard quit event
// ask for; it refuses while a scan runs (the quit event is then answered with
// kMsgUserCanceled, -128). TerminateLog comes last.
//
// Losing its display (the X server ends) ends the manager with status 1, as Qt
// ends every program whose X11 connection broke, but at once, before the
// libraries' exit-time teardown runs over the application that is still
// alive (see endAtOnceWithoutTheDisplay).
//
// The manager does not start (exit 1, the reason on the console line) when its
// runtime folder is not a private folder of this user, when the process
// registry does not work (it could not tell whether another manager runs) or
// when its event socket cannot listen (nobody could reach or stop it).
#include <QApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KRAlertAnswer.h"
#include "KRCpuFeatures.h"
#include "KRDesktopPresence.h"
#include "KRLog.h"
#include "KRMainController.h"
#include "KRMenuController.h"
#include "KRScanController.h"
#include "KRShellDiag.h"
#include "KRSignalQuit.h"
#include "KRUIController.h"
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

// Qt calls exit(1) from inside its event processing when its X11 connection
// breaks: nothing of main() is destroyed, yet the static objects and the
// libraries' exit handlers would tear down under the live application (and
// the leak checker would report the buffers they drop). Registered with
// atexit once the application exists, this ends the process at once in
// that case only, with the same status; every other exit goes on as before.
void endAtOnceWithoutTheDisplay() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr || xcb_connection_has_error(x11->connection()) == 0) return;
  ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, "The display went away: the manager ends");
  std::fflush(nullptr);
  _exit(1);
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

// Qt's own options that take the next argument as their value.
bool isQtOptionWithValue(const std::string& arg) {
  static const char* const kOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                         "qwindowicon", "qwindowtitle", "style", "stylesheet", "session", "display",
                                         "geometry", "title", "name"};
  const size_t start = arg.find_first_not_of('-');
  if (start == std::string::npos) return false;
  const std::string name = arg.substr(start);
  for (const char* o : kOptions)
    if (name == o) return true;
  return false;
}

// The files named on the command line (every argument that is neither an
// option, such as the "-skip" of the Wi-Fi setup tool's relaunch, nor the
// value of one of Qt's options), made absolute, since a running manager that
// is handed them has another current folder.
QStringList documentPaths(int argc, char** argv) {
  QStringList paths;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i][0]) continue;
    if (argv[i][0] == '-') {
      if (isQtOptionWithValue(argv[i])) ++i;
      continue;
    }
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(argv[i], ec);
    paths << QString::fromStdString(ec ? std::string(argv[i]) : p.lexically_normal().string());
  }
  return paths;
}

// The paths of an open-document event: one string or a list of them.
QStringList pathsOfEvent(const kr::messages::KrAppleEvent& event) {
  const QVariant direct = event.param(kr::messages::kDirectObjectKeyword);
  if (direct.typeId() == QMetaType::QString) return {direct.toString()};
  QStringList paths;
  for (const QVariant& v : direct.toList())
    if (v.typeId() == QMetaType::QString) paths << v.toString();
  return paths;
}

}  // namespace

// A second start: hands its settings files to the running manager `other`
// and asks it to reopen (to the front, its popover shown); this process then ends.
int handOverToRunningManager(pid_t other, const QStringList& documents) {
  if (!documents.isEmpty()) {
    kr::messages::KrAppleEvent open(kr::messages::kCoreEventClass, kr::messages::kOpenDocumentsEventId);
    open.setParam(kr::messages::kDirectObjectKeyword, documents);
    if (int st = kr::messages::sendEvent(other, open); st != 0)
      startupFailure(__LINE__, st, "The files could not be handed to the running manager");
  }
  // A running manager older than the reopen event is at least brought to the front.
  if (kr::messages::sendEvent(other, kr::messages::kCoreEventClass, kr::messages::kReopenApplicationEventId) != 0)
    kr::messages::sendActivate(other);
  return 0;
}

// The events the manager answers on its socket: quit, reopen, activate, the
// settings files of a second start and the diagnostics. `menus` and
// `presence` are filled in once the start-up has made them.
void handleEvents(KrMessageServer& messages, KRMainController& delegate, KRUIController& uiController,
                  KRWifiDiag& wifiDiag, const std::unique_ptr<KRMenuController>& menus,
                  const std::unique_ptr<KRDesktopPresence>& presence) {
  messages.handle(kr::messages::kCoreEventClass, kr::messages::kQuitEventId,
                  [&delegate](const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent*) {
                    return delegate.terminate() ? kr::messages::kMsgOk : kr::messages::kMsgUserCanceled;
                  });
  // A second start: to the front, the Dock refreshed, and the popover shown.
  messages.handle(kr::messages::kCoreEventClass, kr::messages::kReopenApplicationEventId,
                  [&delegate, &presence](const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent*) {
                    bringToFront();
                    if (!presence) return kr::messages::kMsgOk;  // still starting
                    delegate.applicationShouldHandleReopen(false);
                    presence->reopen();
                    return kr::messages::kMsgOk;
                  });
  messages.handle(kr::messages::kMiscEventClass, kr::messages::kActivateEventId,
                  [](const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent*) {
                    bringToFront();
                    return 0;
                  });
  // Settings files handed over by a second start.
  messages.handle(kr::messages::kCoreEventClass, kr::messages::kOpenDocumentsEventId,
                  [&delegate](const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent*) {
                    const QStringList paths = pathsOfEvent(event);
                    if (paths.isEmpty()) return kr::messages::kMsgBadParameter;
                    bool all = true;
                    for (const QString& path : paths) all = delegate.application(path) && all;
                    return all ? kr::messages::kMsgOk : kr::messages::kMsgNoSuchObject;
                  });
  messages.handle(kr::messages::kDiagnosticEventClass, kr::messages::kAlertAnswerEventId, KRAnswerModalAlert);
  messages.handle(kr::messages::kDiagnosticEventClass, kPressWindowButtonEventId, KRPressWindowButton);
  messages.handle(kr::messages::kDiagnosticEventClass, kMenuDiagEventId,
                  [&menus](const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply) {
                    return KRDiagnoseMenu(menus.get(), event, reply);
                  });
  messages.handle(kr::messages::kDiagnosticEventClass, kDockDiagEventId,
                  [&uiController](const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply) {
                    return KRDiagnoseDockIcon(&uiController, event, reply);
                  });
  messages.handle(kr::messages::kDiagnosticEventClass, kWifiDiagEventId,
                  [&wifiDiag](const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply) {
                    return wifiDiag.handle(event, reply);
                  });
}

// The manager's life once its event socket listens: the delegate's start-up,
// the menus and the way the manager shows itself, the event loop and the
// shutdown. Returns the loop's status.
int runManager(QApplication& app, KRUIController& uiController, KRScanController& scanController,
               KRMainController& delegate, const QStringList& documents,
               std::unique_ptr<KRMenuController>& menus, std::unique_ptr<KRDesktopPresence>& presence) {
  int result = 0;
  delegate.awakeFromNib();
  if (!delegate.hasTerminated()) {
    menus = std::make_unique<KRMenuController>(&uiController, &scanController,
                                               [&delegate] { delegate.terminate(); });
    uiController.setDockTileMenu(menus->menuBar());
    // Every Dock menu refresh validates the menu bar's items too, so that
    // they are right even where the tray host never says a menu opens.
    uiController.setDockMenuRefresh([m = menus.get()] { m->validateMenuBar(); });
    presence = std::make_unique<KRDesktopPresence>(&uiController);
    presence->start(menus->menuBar());
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app,
                     [&delegate](Qt::ApplicationState state) {
                       if (state == Qt::ApplicationActive) delegate.applicationWillBecomeActive();
                       else if (state == Qt::ApplicationInactive) delegate.applicationWillResignActive();
                       else if (state == Qt::ApplicationHidden) delegate.applicationDidHide();
                     });
    QTimer::singleShot(0, &app, [&delegate, documents] {
      delegate.applicationDidFinishLaunching();
      for (const QString& path : documents) {
        if (delegate.hasTerminated()) break;
        delegate.application(path);
      }
    });
    result = app.exec();
    // The loop ended without the delegate (another part of the manager
    // asked the application to quit): the shutdown still runs.
    if (!delegate.hasTerminated()) delegate.applicationWillTerminate();
    // The hub outlives the menus: it stops calling them before they go.
    uiController.setDockMenuRefresh({});
    presence.reset();
    menus.reset();
  }
  return result;
}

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

  const QStringList documents = documentPaths(argc, argv);

  // Without a working registry this process cannot tell whether a manager
  // runs; starting anyway could recreate the running one's trace ring.
  pid_t other = 0;
  if (int st = kr::process::findOtherOrRegister(kManagerCreator, KR_MANAGER_BUNDLE_ID, &other); st != 0) {
    startupFailure(__LINE__, st,
                   std::string("Cannot check for a running manager (") + std::strerror(st) + "); not starting");
    return 1;
  }
  if (other > 0) return handOverToRunningManager(other, documents);

  gHasSSE2 = kr::cpu::probeSSE2() ? 1 : 0;
  InitLog();

  int result = 0;
  {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::atexit(endAtOnceWithoutTheDisplay);

    // The three objects of the main nib: the user-interface hub, the scan
    // controller and the application delegate (whose init makes the critical
    // region of the image framework). The hub and the scan controller are
    // constructed by the delegate's construct.
    KRUIController uiController;
    KRScanController scanController(&uiController);
    KRMainController delegate(&uiController, &scanController);

    // SIGTERM and SIGINT are caught before the scan controller opens a scanner
    // and before the event socket appears, so the scanners are released and
    // anyone who sees the socket can stop the manager cleanly.
    KRSignalQuit signalQuit;
    QObject::connect(&signalQuit, &KRSignalQuit::signalled, &app, [&delegate] { delegate.terminate(); });

    // The menus, made once construct has run (the diagnostics answer
    // kMsgNoSuchObject until then); they go before the hub does.
    std::unique_ptr<KRMenuController> menus;
    // How the manager shows itself, made with the menus.
    std::unique_ptr<KRDesktopPresence> presence;

    // The network scanner driven from outside (before the server: its handler uses it).
    KRWifiDiag wifiDiag(&uiController, &scanController);

    KrMessageServer messages;
    handleEvents(messages, delegate, uiController, wifiDiag, menus, presence);
    // construct installs the OCR controller's two events on this server.
    delegate.setMessageServer(&messages);

    // Without its event socket the manager could not be found, asked to come
    // to the front or quit by the other programs: end instead of running deaf.
    if (int st = messages.listen(); st != 0) {
      startupFailure(__LINE__, st, "Failed to listen for events: " + listenProblem(st) + "; not starting");
      result = 1;
    } else {
      result = runManager(app, uiController, scanController, delegate, documents, menus, presence);
    }
  }

  kr::process::unregisterProcess();
  TerminateLog();
  return result;
}
