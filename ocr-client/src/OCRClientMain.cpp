// The OCR client program: a faceless application that the OCR controller
// starts with the OCR language as its only argument.
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KrMessageServer.h"
#include "OCRClientLog.h"
#include "OCRClientProcessAppDelegate.h"

namespace {

// Carries the launcher's pid across the re-exec below; only this program sets it.
constexpr const char* kLauncherVariable = "KR_OCR_CLIENT_LAUNCHER";

// The launcher as the first image saw it (handed over through
// kLauncherVariable), else this process's parent now. The variable is removed
// so that nothing this process starts inherits it.
pid_t launcherFromEnvironment() {
  pid_t launcher = getppid();
  if (const char* noted = std::getenv(kLauncherVariable)) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(noted, &end, 10);
    // A value that cannot be a pid names no launcher: the client sees its parent as gone.
    launcher = (errno == 0 && end != noted && *end == '\0' && value > 0 && value <= INT32_MAX)
                   ? static_cast<pid_t>(value)
                   : 0;
    unsetenv(kLauncherVariable);
  }
  return launcher;
}

}  // namespace

int main(int argc, char** argv) {
  // The recogniser runs on one thread per client (parallelism comes from
  // running several clients). OpenMP reads OMP_THREAD_LIMIT once, when its
  // library loads, and Qt's own libraries load it before main() runs: so the
  // program starts itself again with the limit in its environment before any
  // engine library is opened. The process id stays the same. The launcher is
  // noted first and handed to the new image: a launcher that ends during the
  // restart must still be seen as gone, not replaced by whoever adopts this
  // process.
  if (const char* limit = std::getenv("OMP_THREAD_LIMIT"); !limit || std::strcmp(limit, "1") != 0) {
    setenv(kLauncherVariable, std::to_string(getppid()).c_str(), 1);
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
  }
  const pid_t launcher = launcherFromEnvironment();

  QCoreApplication app(argc, argv);
  KrMessageServer server;
  if (server.listen() != kr::messages::kMsgOk) {
    kr::ocrclient::failureLog("OCRProcessClient cannot listen for events");
    return 1;
  }
  OCRClientProcessAppDelegate delegate(server, launcher, [] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QTimer::singleShot(0, &app, [&] { delegate.applicationDidFinishLaunching(arguments); });
  const int status = app.exec();
  delegate.applicationWillTerminate();
  return status;
}
