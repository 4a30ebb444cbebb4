/*
 * Plays the OCR controller for tests: it takes the same events as the real one but makes up the
 * results itself, without client processes. A start event creates a Server for the requester, each
 * page event queues a job, and a job passes through dispatch(), complete() and deliverInOrder()
 * back to the requester. The Script decides which pages are held, lost or given up. endServer()
 * only marks a server; removeEnded() erases it later and quits the program once none is left.
 * Nothing here locks, so the handlers and the timer must share one thread.
 */
#include "OCRStandinController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrProcInfo.h"
#include "KrSvcOCRFrmwkQt.h"

namespace kr::ocrstandin {

using kr::messages::KrAppleEvent;
using namespace kr::ocrproto;

namespace {

constexpr pid_t kNoRequester = -9999;

// Accepts a number only when it fills the whole text: "12" and "-3" pass, "12x" and an empty text
// do not. The output is written on success only.
bool parseIndex(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The OCR words of `text`: one box per character, left to right on one line.
QByteArray wordsFor(const QString& text, int32_t* status) {
  // The vector gets its full size before any pointer is taken, because pNext links the boxes by
  // address and a later growth would leave those links dangling.
  std::vector<tagPAGEOCRWORDRESULT> boxes(static_cast<size_t>(text.size()));
  for (size_t i = 0; i < boxes.size(); ++i) {
    tagPAGEOCRWORDRESULT& b = boxes[i];
    b = {};
    // Boxes are 10 wide and start 12 apart: for "P12" they span 72 to 82, 84 to 94 and 96 to 106.
    b.lLeft = 72 + 12 * static_cast<int32_t>(i);
    b.lTop = 72;
    b.lRight = b.lLeft + 10;
    b.lBottom = 86;
    b.usChar = text.at(static_cast<qsizetype>(i)).unicode();
    b.dSize = 14.0;
    b.pNext = i + 1 < boxes.size() ? &boxes[i + 1] : nullptr;
  }
  QByteArray data;
  *status = KrSvcOCRGetDataFromResult(&data, boxes.empty() ? nullptr : boxes.data());
  return *status == 0 ? data : QByteArray();
}

}  // namespace

// Splits the text at commas and skips empty words: "hold=2,,idle=500" holds file 2 and sets idleMs
// to 500. The first word that does not fit stops the parse and is returned in bad; words before it
// have already taken effect. A switch given a value, such as "wait=1", is refused, and so is
// "idle=0".
bool Script::parse(const std::string& words, std::string* bad) {
  size_t from = 0;
  while (from <= words.size()) {
    size_t comma = words.find(',', from);
    if (comma == std::string::npos) comma = words.size();
    const std::string word = words.substr(from, comma - from);
    from = comma + 1;
    if (word.empty()) continue;
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    int32_t n = 0;
    bool ok = true;
    if (name == "wait" && eq == std::string::npos) {
      waitMode = true;
    } else if (name == "failstart" && eq == std::string::npos) {
      failStart = true;
    } else if (name == "hold" && parseIndex(value, &n)) {
      hold.insert(n);
    } else if (name == "skip" && parseIndex(value, &n)) {
      skip.insert(n);
    } else if (name == "giveup" && parseIndex(value, &n)) {
      giveUp.insert(n);
    } else if (name == "idle" && parseIndex(value, &n) && n > 0) {
      idleMs = n;
    } else {
      ok = false;
    }
    if (!ok) {
      if (bad) *bad = word;
      return false;
    }
  }
  return true;
}

Controller::Controller(Script script, const QString& logPath) : script_(std::move(script)), logPath_(logPath) {
  // Without KR_ROOT the path stays empty and watch() skips its check of the folder.
  if (const char* root = std::getenv("KR_ROOT")) root_ = root;
}

Controller::~Controller() {
  if (log_) std::fclose(log_);
}

bool Controller::install(KrMessageServer* server) {
  if (!logPath_.isEmpty()) {
    // Opened before any handler is registered, so a failure leaves the server untouched.
    log_ = std::fopen(logPath_.toLocal8Bit().constData(), "a");
    if (!log_) return false;
  }
  server->handle(kClassController, kEventStart, [this](const KrAppleEvent& ev, KrAppleEvent*) { return onStart(ev); });
  server->handle(kClassController, kEventAddPage,
                 [this](const KrAppleEvent& ev, KrAppleEvent*) { return onAddPage(ev); });
  server->handle(kClassController, kEventEnd, [this](const KrAppleEvent& ev, KrAppleEvent*) { return onEnd(ev); });
  server->handle(kClassController, kEventPageStatus,
                 [this](const KrAppleEvent& ev, KrAppleEvent* reply) { return onPageStatus(ev, reply); });
  // Events of background requesters: every requester here is served as the manager, which they ignore.
  for (uint32_t id : {kEventResetLanguage, kEventClearPages}) {
    server->handle(kClassController, id, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      idle_.restart();
      log("ignored %s requester=%d", kr::fourCCToString(ev.eventId).c_str(), static_cast<int>(ev.senderPid));
      return 0;
    });
  }
  idle_.start();
  watch_ = new QTimer(server);
  // The timer belongs to the server but the callback uses this object, so the Controller must
  // outlive the timer's last tick.
  QObject::connect(watch_, &QTimer::timeout, [this] { watch(); });
  watch_->start(kWatchIntervalMs);
  log("ready pid=%d", static_cast<int>(getpid()));
  return true;
}

// Finds the server that still accepts pages. One that has received an end flag no longer counts,
// so a new start from the same requester gets a server of its own.
Controller::Server* Controller::takingPages(pid_t requester) {
  for (auto& s : servers_) {
    if (!s->ended && s->requester == requester && s->endFlag == 0) return s.get();
  }
  return nullptr;
}

// Unlike takingPages(), this ignores the end flag, so page-status questions still find a server
// that was told to end but has not ended.
Controller::Server* Controller::firstOf(pid_t requester) {
  for (auto& s : servers_) {
    if (!s->ended && s->requester == requester) return s.get();
  }
  return nullptr;
}

int Controller::onStart(const KrAppleEvent& ev) {
  idle_.restart();
  const pid_t from = ev.senderPid;
  const QVariant data = ev.param(kKeyStartArchive);
  OCRStartArchive start;
  // The type is checked first because toByteArray() would also convert other types, such as a
  // string.
  if (data.metaType().id() != QMetaType::QByteArray || decodeStartArchive(data.toByteArray(), &start) != 0) {
    log("start dropped requester=%d", static_cast<int>(from));
    if (servers_.empty()) quit("start without a server");
    return 0;
  }
  log("start requester=%d SCANMODE=%d RESOLUTION=%d LANGID=%d", static_cast<int>(from), start.nScanMode,
      start.nResolution, start.nLangID);
  // The first start wins: its language and client count stay in force while that server takes
  // pages.
  if (takingPages(from)) {
    log("start ignored requester=%d", static_cast<int>(from));
    return 0;
  }
  if (script_.failStart || start.nScanMode <= 0) {
    QVariantMap params;
    params.insert(KrAppleEvent::keyword(kKeyCheck), int32_t{-1});
    const int rc = kr::messages::sendEvent(from, kClassController, kEventClientsFailed, params);
    log("clients failed requester=%d rc=%d", static_cast<int>(from), rc);
    if (servers_.empty()) quit("start without a server");
    return 0;
  }
  auto s = std::make_unique<Server>();
  s->requester = from;
  // The value is above 0 here, since smaller ones were answered as a client failure; only the
  // upper bound needs applying.
  s->clients = std::min(start.nScanMode, kMaxClients);
  s->langId = start.nLangID;
  servers_.push_back(std::move(s));
  return 0;
}

int Controller::onAddPage(const KrAppleEvent& ev) {
  idle_.restart();
  Server* s = takingPages(ev.senderPid);
  const QVariant data = ev.param(kKeyPageArchive);
  if (!s || data.metaType().id() != QMetaType::QByteArray) {
    log("page dropped requester=%d (%s)", static_cast<int>(ev.senderPid), s ? "no archive" : "no server");
    return 0;
  }
  OCRPDFPageObject job = OCRPDFPageObject::initWithData(data.toByteArray(), OCRPDFPageObject::Variant::Controller);
  if (!job.bInitDataFlg()) {
    log("page dropped requester=%d (not an archive)", static_cast<int>(ev.senderPid));
    return 0;
  }
  const int32_t file = job.nFileIndex();
  log("page FILEINDEX=%d PAGEINDEX=%d MARKERFLG=%d SEARCHABLEFLG=%d PDFPATH=%s", file, job.nPageIndex(),
      job.nMarkerOCR(), job.bSearchable() ? 1 : 0, job.pdfPath().toLocal8Bit().constData());
  // Only the first sending of a skipped file is lost. With "skip=4" page 4 vanishes once, and when
  // the requester sends it again it is queued as usual.
  if (script_.skip.count(file) && !skipped_.count(file)) {
    skipped_.insert(file);
    log("page lost FILEINDEX=%d", file);
    return 0;
  }
  // A repeated page is dropped whatever state the queued job is in, so resending a delivered page
  // brings no second result.
  for (const OCRPDFPageObject& queued : s->jobs) {
    if (queued.nFileIndex() == file && queued.nPageIndex() == job.nPageIndex()) {
      log("page duplicate FILEINDEX=%d", file);
      return 0;
    }
  }
  job.setIMAXProcessNum(kMaxClients);
  s->jobs.push_back(job);
  // In wait mode jobs stay in state 0 until the requester's finish event completes them.
  if (!script_.waitMode) dispatch(*s, s->jobs.size() - 1);
  return 0;
}

void Controller::dispatch(Server& s, size_t index) {
  OCRPDFPageObject& job = s.jobs[index];
  if (job.nOCRState() != 0) return;
  job.setNOCRState(1);
  // A held job stays in state 1 and blocks the delivery of later ones until the finish event
  // completes it.
  if (script_.hold.count(job.nFileIndex()) && s.endFlag == 0) return;
  complete(s, index);
}

void Controller::complete(Server& s, size_t index) {
  OCRPDFPageObject& job = s.jobs[index];
  const int32_t file = job.nFileIndex();
  job.setDataOCRResult({});
  job.setDataOCRMarkerResult({});
  job.setNMarkerErr(0);
  job.setNSearchableErr(0);
  if (script_.giveUp.count(file)) {
    // A given-up page still reaches state 2 below, so it is delivered in its turn with the error
    // code and empty results instead of blocking the queue.
    job.setNSearchableErr(kPageErrClientEnded);
  } else {
    if (job.nMarkerOCR() > 0) {
      QByteArray markers;
      // The texts carry the file index, so a test can match results to pages: file 7 gives marker
      // "M7" and words "P7".
      job.setNMarkerErr(encodeMarkerResult({QStringLiteral("M%1").arg(file)}, &markers));
      job.setDataOCRMarkerResult(markers);
    }
    if (job.bSearchable()) {
      int32_t status = 0;
      job.setDataOCRResult(wordsFor(QStringLiteral("P%1").arg(file), &status));
      job.setNSearchableErr(status);
    }
    job.setIOCRProcessTime(kPageTimeMs);
  }
  job.setNOCRState(2);
  deliverInOrder(s);
}

// Sends from the front and stops at the first job without a result: with states 2, 1, 2 only the
// first goes out, and the third waits for the second. A job counts as delivered whatever the send
// returned, so this loop sends it once.
void Controller::deliverInOrder(Server& s) {
  while (s.nextDelivery < s.jobs.size() && s.jobs[s.nextDelivery].nOCRState() == 2) {
    OCRPDFPageObject& job = s.jobs[s.nextDelivery];
    QVariantMap params;
    params.insert(KrAppleEvent::keyword(kKeyPageArchive), job.encodeData());
    const int rc = kr::messages::sendEvent(s.requester, kClassController, kEventPageResult, params);
    log("deliver FILEINDEX=%d rc=%d", job.nFileIndex(), rc);
    job.setNOCRState(3);
    ++s.nextDelivery;
  }
  // This also ends a server whose queue is empty.
  if (s.endFlag == 1 && s.nextDelivery == s.jobs.size()) endServer(s, "every job delivered");
}

int Controller::onEnd(const KrAppleEvent& ev) {
  idle_.restart();
  const int32_t flag = ev.hasParam(kKeyEndMode) ? archivedInt32(ev.params, kr::fourCCToString(kKeyEndMode).c_str()) : kEndFinish;
  log("end requester=%d flag=%d", static_cast<int>(ev.senderPid), flag);
  for (auto& owned : servers_) {
    Server& s = *owned;
    if (s.ended || s.requester != ev.senderPid) continue;
    // A repeated finish is ignored, while a cancel still gets through after a finish.
    if (s.endFlag == kEndFinish && flag == kEndFinish) continue;
    s.endFlag = flag;
    if (flag == kEndCancel) {
      endServer(s, "cancelled");
    } else if (flag == kEndFinish) {
      // The clients finish their queues: every job gets its result, in order.
      for (size_t i = s.nextDelivery; i < s.jobs.size() && !s.ended; ++i) {
        if (s.jobs[i].nOCRState() < 2) complete(s, i);
      }
      // Needed when the loop had nothing to complete, with an empty queue or every job already
      // delivered; otherwise the server would not end.
      deliverInOrder(s);
    }
  }
  // Erasing waits until the loop over servers_ is done, as it would invalidate the iteration.
  removeEnded();
  return 0;
}

int Controller::onPageStatus(const KrAppleEvent& ev, KrAppleEvent* reply) {
  idle_.restart();
  int32_t status = kPageStatusNoServer;
  QByteArray jobData;
  const QVariant data = ev.param(kKeyPageStatusRequest);
  OCRPageStatusArchive page;
  if (data.metaType().id() != QMetaType::QByteArray || decodePageStatusArchive(data.toByteArray(), &page) != 0) {
    status = kPageStatusNoRequest;
  } else if (Server* s = firstOf(ev.senderPid)) {
    status = kPageStatusUnknownPage;
    for (const OCRPDFPageObject& job : s->jobs) {
      if (job.nFileIndex() == page.nFileIndex && job.nPageIndex() == page.nPageIndex) {
        status = job.nOCRState();
        // The full job goes along only once it has a result. A job in state 2 can be fetched this
        // way while an earlier one still holds up its delivery.
        if (status == kPageStatusReturned || status == kPageStatusDelivered) jobData = job.encodeData();
        break;
      }
    }
  }
  log("status requester=%d FILEINDEX=%d PAGEINDEX=%d -> %d", static_cast<int>(ev.senderPid), page.nFileIndex,
      page.nPageIndex, status);
  if (reply) {
    QByteArray answer;
    encodePageStatusAnswer(status, &answer);
    reply->setParam(kKeyPageStatusAnswer, answer);
    if (!jobData.isEmpty()) reply->setParam(kKeyPageArchive, jobData);
  }
  return 0;
}

void Controller::endServer(Server& s, const char* why) {
  if (s.ended) return;
  log("server ended requester=%d (%s)", static_cast<int>(s.requester), why);
  s.ended = true;
  s.endFlag = kEndCancel;
  s.requester = kNoRequester;
  // Removed from the list on the main loop, as the controller's remove-server event does.
  QTimer::singleShot(0, watch_, [this] { removeEnded(); });
}

void Controller::removeEnded() {
  const size_t before = servers_.size();
  std::erase_if(servers_, [](const std::unique_ptr<Server>& s) { return s->ended; });
  // The check of before keeps a call that finds the list already empty from quitting, as when the
  // deferred removal follows a direct one.
  if (before && servers_.empty()) quit("no server left");
}

void Controller::watch() {
  struct stat st {};
  if (!root_.empty() && ::stat(root_.c_str(), &st) != 0) {
    quit("sandbox root gone");
    return;
  }
  // Any handled event restarts this clock; jobs still held do not keep the program alive.
  if (idle_.elapsed() > script_.idleMs) {
    quit("idle");
    return;
  }
  for (auto& s : servers_) {
    if (!s->ended && !kr::process::isRunning(s->requester)) endServer(*s, "requester gone");
  }
}

void Controller::quit(const char* why) {
  // The loop may run further callbacks before it exits, so only the first reason is logged.
  if (quitting_) return;
  quitting_ = true;
  log("quit (%s)", why);
  QCoreApplication::exit(0);
}

void Controller::log(const char* fmt, ...) {
  if (!log_) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(log_, fmt, ap);
  va_end(ap);
  std::fputc('\n', log_);
  // Flushed after each line, so a test can read the log while the program runs.
  std::fflush(log_);
}

}  // namespace kr::ocrstandin
