// The stand-in OCR controller program (tests only): see OCRStandinController.h.
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRProtocol.h"
#include "KrProcInfo.h"
#include "OCRStandinController.h"

namespace {

// Another copy listening in this process's runtime folder (a copy started in
// another sandbox listens elsewhere and does not count).
bool anotherCopyListens() {
  // The search can find this process too, so its own pid is skipped. A copy counts only once its
  // socket file exists; one that is still starting up is passed over.
  for (const kr::process::KrProcInfo& p : kr::process::findByName(kr::ocrproto::kControllerProcessName)) {
    // With an error code, exists() reports a failure as false instead of throwing.
    std::error_code ec;
    if (p.pid != getpid() && std::filesystem::exists(kr::messages::socketPathFor(p.pid), ec)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  kr::ocrstandin::Script script;
  std::string bad;
  const char* fromEnv = std::getenv("KR_OCR_STANDIN_SCRIPT");
  bool ok = script.parse(fromEnv ? fromEnv : "", &bad);
  // Words add up over the environment and all arguments. The loop ends at the first failure, so
  // bad still names the word to report.
  for (int i = 1; ok && i < argc; ++i) ok = script.parse(argv[i], &bad);
  if (!ok) {
    std::fprintf(stderr, "OCRControllerProcessForMavlorin: unknown script word \"%s\"\n", bad.c_str());
    return 2;
  }
  // This must come before listen() and before the log is opened, so that a second copy leaves both
  // alone.
  if (anotherCopyListens()) return 0;

  QCoreApplication app(argc, argv);
  KrMessageServer server;
  if (server.listen() != 0) {
    std::fprintf(stderr, "OCRControllerProcessForMavlorin: cannot listen\n");
    return 3;
  }
  const char* logPath = std::getenv("KR_OCR_STANDIN_LOG");
  kr::ocrstandin::Controller controller(script, QString::fromLocal8Bit(logPath ? logPath : ""));
  if (!controller.install(&server)) {
    std::fprintf(stderr, "OCRControllerProcessForMavlorin: cannot open the log %s\n", logPath);
    return 3;
  }
  return app.exec();
}
