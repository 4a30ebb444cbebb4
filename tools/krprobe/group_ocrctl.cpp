// krprobe ocrctl: one job of the OCR controller process, with krprobe as its
// requester. The controller of the manager's bundle (KR_MANAGER_APP, else the
// staged one) is started from its Resources unless one of this root already
// runs; krprobe listens on its own message socket, sends the start, one page
// per PDF and the end, and prints every result the controller delivers, in
// the order it delivers them. krprobe is not the manager's program, so the
// controller serves it as a background requester (one client).
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <string>

#include "KROCRProcess.h"
#include "KrBundleCore.h"
#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrProbe.h"
#include "KrProbeManagerApp.h"
#include "KrProcInfo.h"
#include "KrSvcOCRFrmwkQt.h"
#include "OCRPDFPageObject.h"

namespace {

namespace proto = kr::ocrproto;
using kr::messages::KrAppleEvent;

// Runs one OCR job from the command line and reports it as text. cmdJob parses the options, opens
// the message server and registers its handlers, and only then finds or starts the controller and
// sends it the start, the pages and the end. Results come back inside the Qt event loop, where the
// handlers and a 100 ms watch timer share one Job record and decide when the loop quits. After the
// loop, cmdJob waits for the controller to end and turns the Job into one verdict and the exit
// status.
const char kUsage[] =
    "  ocrctl job [--clients N] [--lang L] [--marker] [--idle SECONDS] PDF...\n"
    "                                  one job of the OCR controller with krprobe as its (background)\n"
    "                                  requester: starts the controller of the manager's bundle unless\n"
    "                                  one of this root runs (\"controller PID started|running\"), sends\n"
    "                                  the start ('ocsc': N clients, default 2; language L, default 10),\n"
    "                                  page 1 of each PDF as a searchable job ('ocap'; --marker: marker\n"
    "                                  OCR as well) and the end ('ocec' 1); prints each result 'ocrp' in\n"
    "                                  the order it comes: \"page I marker-err 0x.. searchable-err 0x..\n"
    "                                  time MS max-clients M chars C\" with \"text T\" and \"marker T\"\n"
    "                                  lines, \"clients-failed V\" for 'opsf', \"power-off\" for 'opoe';\n"
    "                                  then \"controller ended yes|no\" (within 10 s of the last result)\n"
    "                                  and \"result ok|errors|clients-failed|timed out pages=N/M\n"
    "                                  seconds=S\" (timed out: nothing came for --idle s, default 120;\n"
    "                                  a controller that has ended is listened to for 2 s more);\n"
    "                                  status 0 only for ok\n";

// Limits in milliseconds for the two polling loops: the wait for a started controller to be found
// and the wait for it to end after the job.
constexpr int kControllerStartMs = 10000;
constexpr int kControllerEndMs = 10000;
// What a controller sent before it ended is read within this time after its end.
constexpr int kControllerGoneMs = 2000;

int usage(const std::string& message) { return krprobe::usageError("ocrctl", message); }

// The cast to unsigned prints a negative error code as its eight two's-complement digits: -1
// becomes 0xffffffff. The text needs 11 bytes with its terminator, so it fits the buffer.
std::string hex32(int32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", static_cast<uint32_t>(v));
  return b;
}

// The characters of a result list as text (one record per UTF-16 code unit).
QString resultText(const QByteArray& data, int* count) {
  *count = 0;
  // Empty data and data that cannot be decoded give the same outcome, an empty text with a count
  // of 0, so the caller prints "chars 0" and no text line.
  if (data.isEmpty()) return {};
  tagPAGEOCRWORDRESULT* list = nullptr;
  if (KrSvcOCRGreateResultFromData(data, &list) != 0) return {};
  QString text;
  // The count is one of code units, not of visible characters: a character outside the basic plane
  // adds two.
  for (const tagPAGEOCRWORDRESULT* r = list; r; r = r->pNext) {
    text.append(QChar(r->usChar));
    ++*count;
  }
  // The decoded list belongs to this function. The text holds its own copy of the characters, so
  // the list can go before the return.
  KrSvcOCRFreeResult(nullptr, &list);
  return text;
}

// State shared by cmdJob, its event handlers and the watch timer. The handlers compare each sender
// with controller, which stays 0 until startController has returned a pid. received counts
// readable results only, while errors and clientsFailed are set once and never cleared.
struct Job {
  int32_t controller = 0;
  int pages = 0;
  int received = 0;
  bool errors = false;
  bool clientsFailed = false;
  QElapsedTimer sinceLast;
};

// Takes one page result. An event from a process other than the job's controller is dropped
// without touching the job. An unreadable result marks the job as failed but is not counted, so
// the page total is then not reached and the loop ends by the watch timer or a clients-failed
// event instead.
int onResult(Job& job, const KrAppleEvent& e) {
  if (e.senderPid != job.controller) return 0;
  const QByteArray data = e.param(proto::kKeyPageArchive).toByteArray();
  const OCRPDFPageObject page = OCRPDFPageObject::initWithData(data);
  // Restarted before the archive is checked, so even an unreadable result counts as a sign of life
  // and puts off the idle timeout.
  job.sinceLast.restart();
  if (!page.bInitDataFlg()) {
    std::printf("unreadable result\n");
    job.errors = true;
    std::fflush(stdout);
    return 0;
  }
  ++job.received;
  // The page job reads no "MAXPROCESSNUM": the requester takes it from the archive.
  QVariantMap fields;
  kr::archive::unarchive(data, &fields);
  int chars = 0;
  const QString text = resultText(page.dataOCRResult(), &chars);
  std::printf("page %d marker-err %s searchable-err %s time %d max-clients %d chars %d\n", page.nFileIndex(),
              hex32(page.nMarkerErr()).c_str(), hex32(page.nSearchableErr()).c_str(), page.iOCRProcessTime(),
              proto::archivedInt32(fields, proto::kArchMaxProcessNum), chars);
  // simplified() turns line breaks and runs of blanks into single spaces, which keeps a page's
  // text on one output line for whoever parses it.
  if (!text.isEmpty()) std::printf("text %s\n", text.simplified().toUtf8().constData());
  QStringList markers;
  if (!page.dataOCRMarkerResult().isEmpty() &&
      proto::decodeMarkerResult(page.dataOCRMarkerResult(), &markers) == 0)
    for (const QString& m : markers) std::printf("marker %s\n", m.simplified().toUtf8().constData());
  // A page with an error still counts as received. The job goes on to the other pages and only the
  // final verdict changes.
  if (page.nMarkerErr() != 0 || page.nSearchableErr() != 0) job.errors = true;
  std::fflush(stdout);
  if (job.received >= job.pages) QCoreApplication::quit();
  return 0;
}

// A running controller of this root, or one started from the bundle: its pid, or 0.
int32_t startController(bool* started) {
  *started = false;
  // A controller that is already there is used as it is, and *started stays false so that the
  // caller prints "running".
  if (const int32_t running = KROCRProcess::findOCRController(); running != 0) return running;
  const QString exe = QString::fromStdString(kr::bundle::mainBundle().resourcesPath()) +
                      QString::fromLatin1(proto::kControllerBundlePath);
  if (!QFileInfo(exe).isFile()) {
    std::fprintf(stderr, "ocrctl: no controller at %s\n", exe.toUtf8().constData());
    return 0;
  }
  // A detached process outlives krprobe, and success here says only that it was launched. The pid
  // is therefore taken from the polling below.
  if (!QProcess::startDetached(exe, {})) {
    std::fprintf(stderr, "ocrctl: %s did not start\n", exe.toUtf8().constData());
    return 0;
  }
  QElapsedTimer t;
  t.start();
  // Looks about every 20 ms for up to 10 s, so a controller that comes up quickly costs little
  // waiting.
  while (t.elapsed() < kControllerStartMs) {
    if (const int32_t pid = KROCRProcess::findOCRController(); pid != 0) {
      *started = true;
      return pid;
    }
    usleep(20 * 1000);
  }
  std::fprintf(stderr, "ocrctl: the controller did not come up within %d ms\n", kControllerStartMs);
  return 0;
}

// Runs the job from the options to the verdict. Returns 0 only for "ok"; a failed listen or a
// controller that cannot be had returns 1 before anything is sent.
int cmdJob(const krprobe::Args& a) {
  int32_t clients = 2, language = 10;
  bool marker = false;
  uint64_t idleSeconds = 120;
  QStringList files;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& opt = a[i];
    // Guards the reads of a[i + 1] below. An option with a missing or unusable value matches none
    // of its branches and falls to the "--" test: "--idle 0" parses, fails the test for more than
    // 0 and is reported as a bad option.
    const bool hasValue = i + 1 < a.size();
    if (opt == "--marker") {
      marker = true;
    } else if (opt == "--clients" && hasValue && krprobe::parseInt32(a[i + 1], &clients)) {
      ++i;
    } else if (opt == "--lang" && hasValue && krprobe::parseInt32(a[i + 1], &language)) {
      ++i;
    } else if (opt == "--idle" && hasValue && krprobe::parseUnsigned(a[i + 1], 86400, &idleSeconds) &&
               idleSeconds > 0) {
      ++i;
    } else if (opt.rfind("--", 0) == 0) {
      return usage("bad option " + opt);
    } else {
      // The controller's clients open the file by the path they are given.
      files << QFileInfo(QString::fromStdString(opt)).absoluteFilePath();
    }
  }
  if (files.isEmpty()) return usage("job needs at least one PDF");

  // QCoreApplication keeps references to argc and argv, so both are locals declared before it and
  // outlive it.
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // Has to come before startController, which builds the controller's path from the main bundle.
  krprobe::useManagerBundle();
  KrMessageServer server;
  if (const int rc = server.listen(); rc != 0) {
    std::fprintf(stderr, "ocrctl: cannot listen: %d\n", rc);
    return 1;
  }

  Job job;
  job.pages = static_cast<int>(files.size());
  // All three handlers are in place before the controller is looked up, so no early answer meets a
  // server without a handler. They hold job by reference.
  server.handle(proto::kClassController, proto::kEventPageResult,
                [&job](const KrAppleEvent& e, KrAppleEvent*) { return onResult(job, e); });
  server.handle(proto::kClassController, proto::kEventClientsFailed, [&job](const KrAppleEvent& e, KrAppleEvent*) {
    if (e.senderPid != job.controller) return 0;
    std::printf("clients-failed %d\n", e.param(proto::kKeyCheck).toInt());
    std::fflush(stdout);
    // Ends the loop even with pages outstanding, and outranks every other verdict below.
    job.clientsFailed = true;
    QCoreApplication::quit();
    return 0;
  });
  server.handle(proto::kClassController, proto::kEventPowerOff, [&job](const KrAppleEvent& e, KrAppleEvent*) {
    // Only reported: this event neither ends the loop nor restarts the idle timer.
    if (e.senderPid == job.controller) std::printf("power-off\n");
    std::fflush(stdout);
    return 0;
  });

  bool started = false;
  job.controller = startController(&started);
  if (job.controller == 0) return 1;
  std::printf("controller %d %s\n", job.controller, started ? "started" : "running");
  std::fflush(stdout);

  // Measures from the first send to the end of the loop. The controller's start-up and the wait
  // for its end are not part of the printed seconds.
  QElapsedTimer whole;
  whole.start();
  // Started here so that the idle limit also applies when no result ever comes.
  job.sinceLast.start();
  QByteArray start;
  proto::encodeStartArchive({clients, 300, language}, &start);
  // The first send that fails leaves rc non-zero, which skips the remaining pages and the end
  // event.
  int rc = kr::messages::sendEvent(job.controller, proto::kClassController, proto::kEventStart,
                                   {{KrAppleEvent::keyword(proto::kKeyStartArchive), start}});
  for (int i = 0; rc == 0 && i < files.size(); ++i) {
    KROCRPageArchiveInfo page;
    page.markerFlag = marker ? 1 : 0;
    page.searchable = true;
    page.path = files[i];
    // Counted from 1 in command-line order, so the third PDF travels as index 3.
    page.fileIndex = i + 1;
    rc = kr::messages::sendEvent(job.controller, proto::kClassController, proto::kEventAddPage,
                                 {{KrAppleEvent::keyword(proto::kKeyPageArchive), KROCRProcess::encodeData(page)}});
  }
  if (rc == 0)
    rc = kr::messages::sendEvent(job.controller, proto::kClassController, proto::kEventEnd,
                                 {{KrAppleEvent::keyword(proto::kKeyEndMode), proto::kEndFinish}});
  // A controller that could start no client answers the start with 'opsf' and
  // ends, maybe before the pages reach it: its answer is still read below.
  if (rc != 0) std::fprintf(stderr, "ocrctl: sending to the controller failed: %d\n", rc);

  bool idle = false;
  QElapsedTimer sinceGone;
  QTimer watch;
  // Runs every 100 ms inside the event loop and covers the cases in which the last result never
  // arrives: silence for too long, or a controller that is gone.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (job.sinceLast.elapsed() > static_cast<qint64>(idleSeconds) * 1000) {
      idle = true;
      QCoreApplication::quit();
    }
    if (kr::process::isRunning(job.controller)) return;
    // The first tick that finds the controller gone only starts this timer. Later ticks quit once
    // 2 s have passed, which leaves the loop time to deliver events already sent.
    if (!sinceGone.isValid()) sinceGone.start();
    else if (sinceGone.elapsed() > kControllerGoneMs) QCoreApplication::quit();
  });
  watch.start(100);
  app.exec();
  watch.stop();
  const double seconds = whole.elapsed() / 1000.0;

  // The controller quits once its last server has gone.
  QElapsedTimer t;
  t.start();
  // The loop below tests the process before the clock, so a controller that has already gone gives
  // "yes" without a sleep.
  bool ended = false;
  while (!(ended = !kr::process::isRunning(job.controller)) && t.elapsed() < kControllerEndMs) usleep(20 * 1000);
  std::printf("controller ended %s\n", ended ? "yes" : "no");

  // The order sets the precedence. An idle timeout counts only while pages are missing, and a
  // controller that went away early gives "errors": 2 of 3 pages received without a page error is
  // still not "ok".
  const char* result = job.clientsFailed                     ? "clients-failed"
                       : idle && job.received < job.pages     ? "timed out"
                       : job.errors || job.received < job.pages ? "errors"
                                                              : "ok";
  std::printf("result %s pages=%d/%d seconds=%.2f\n", result, job.received, job.pages, seconds);
  std::fflush(stdout);
  return std::string(result) == "ok" ? 0 : 1;
}

int run(const krprobe::Args& a) {
  if (!a.empty() && a[0] == "job") return cmdJob(a);
  return usage("unknown or missing subcommand");
}

const krprobe::KrProbeGroup kGroup("ocrctl", kUsage, &run);

}  // namespace
