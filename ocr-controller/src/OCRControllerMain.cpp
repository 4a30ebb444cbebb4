// The OCR controller program: one instance per user (creator 'KROM' in the
// process registry; a second start brings the first to the front and ends
// with 0), its message server, the application delegate that serves the
// requesters, and SIGTERM as the system's "will power off" (the requesters
// of running servers get 'opoe', then the program quits).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include "KrBundleCore.h"
#include "KrFourCC.h"
#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRControllerEnv.h"
#include "KrProcessRegistry.h"
#include "OCRControllerProcessAppDelegate.h"

#ifndef KR_OCR_CONTROLLER_BUNDLE_ID
#define KR_OCR_CONTROLLER_BUNDLE_ID "com.korrivan.OCRControllerProcessForMavlorin"
#endif

namespace {

constexpr uint32_t kControllerCreator = kr::fourCC("KROM");

int g_termPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe.
void onTerm(int) {
  const int saved = errno;
  const char b = 1;
  [[maybe_unused]] ssize_t n = write(g_termPipe[1], &b, 1);
  errno = saved;
}

bool installTermHandler() {
  if (pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = onTerm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &sa, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bundleId = kr::bundle::mainBundleIdentifierOr(KR_OCR_CONTROLLER_BUNDLE_ID);
  pid_t other = 0;
  const int reg = kr::process::findOtherOrRegister(kControllerCreator, bundleId, &other);
  if (reg == 0 && other != 0) {
    kr::messages::sendActivate(other);
    return 0;
  }
  if (reg != 0) AlwaysNSLog("OCRController cannot use the process registry, err = %d", reg);

  QCoreApplication app(argc, argv);
  if (!installTermHandler()) AlwaysNSLog("OCRController cannot watch for power-off, err = %d", errno);

  KrMessageServer server;
  // The delegate's quit runs after the events already queued: a start handled
  // meanwhile made a server again, and the controller then stays for it.
  OCRControllerProcessAppDelegate* self = nullptr;
  OCRControllerProcessAppDelegate delegate(KrOCRControllerPaths::fromExecutable(), [&self, &app] {
    QMetaObject::invokeMethod(
        &app,
        [&self, &app] {
          if (self && self->servers().empty()) app.quit();
        },
        Qt::QueuedConnection);
  });
  self = &delegate;
  delegate.awakeFromNib(&server);
  if (const int rc = server.listen(); rc != 0) {
    AlwaysNSLog("OCRController cannot listen for events, err = %d", rc);
    delegate.applicationWillTerminate();
    if (reg == 0) kr::process::unregisterProcess();
    return 1;
  }

  QSocketNotifier* term = nullptr;
  if (g_termPipe[0] >= 0) {
    term = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(term, &QSocketNotifier::activated, &app, [&delegate, &app] {
      char buf[16];
      while (read(g_termPipe[0], buf, sizeof buf) > 0) {
      }
      delegate.handleSystemWillPowerOff();
      app.quit();
    });
  }

  // A requester that launched the controller and went away before its start
  // event would leave it running without a server for good.
  QTimer::singleShot(delegate.paths().firstStartLimitMs, &app, [&delegate, &app] {
    if (delegate.servers().empty()) {
      WriteNSLog("OCRController no start event arrived, Controller Exit");
      app.quit();
    }
  });

  const int rc = app.exec();
  delegate.applicationWillTerminate();
  if (reg == 0) kr::process::unregisterProcess();
  return rc;
}
