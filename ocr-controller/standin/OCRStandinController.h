// A stand-in OCR controller for tests of the protocol's requesters: it speaks
// the requester side of the OCR event protocol as the real controller does,
// but runs no OCR client; each page's result is made here, from a script.
//
// What it does, per requester process (every requester is served as the
// manager is):
// - 'ocsc' opens a server for the sender unless the sender has one that takes
//   pages (end flag 0); an archive that cannot be opened is dropped. The start
//   archive's values are recorded in the log.
// - 'ocap' queues the page job in the sender's server that takes pages; a job
//   whose file index and page index are queued already, a job that cannot be
//   opened, or a page without such a server is dropped. Outside wait mode the
//   job goes straight to a (virtual) client and its result is made at once.
// - Results are delivered with 'ocrp' strictly in arrival order, each once.
// - 'ocec' with 'oeok' 1 (or without it) finishes: queued and held jobs get
//   their results and are delivered, then the server ends; with 2 it cancels:
//   nothing more is delivered and the server ends at once. A second finish
//   changes nothing; a cancel after a finish cancels.
// - 'ocps' answers in 'opsk': -3 without a readable 'opic', -2 when the sender
//   has no server, -1 for a page the server does not hold, else the job's state
//   (0 queued, 1 at a client, 2 back and waiting for earlier jobs, 3 delivered),
//   with the job's archive in 'ocpo' for 2 and 3.
// - A server also ends when its requester's process is gone (checked every
//   100 ms). The program quits when its last server has ended (or after a start
//   that left it without one), when nothing arrived for the idle bound, or when
//   its sandbox root (KR_ROOT) has been removed. A second copy whose first one
//   listens in the same runtime folder ends at once.
//
// A result: OCRPROCESSTIME kPageTimeMs, MAXPROCESSNUM kMaxClients; with
// "SEARCHABLEFLG" the OCR words of the text "P<file index>" (one box per
// character, made with the OCR framework's KrSvcOCRGetDataFromResult; its
// non-zero result becomes SEARCHABLEERR and no OCRRESULT is written); with a
// "MARKERFLG" above 0 the marker result {"M<file index>"}.
//
// Script words (comma-separated, from KR_OCR_STANDIN_SCRIPT and then from the
// command-line arguments; an unknown word ends the program with status 2):
//   wait        wait mode: jobs stay queued (state 0) until the finish
//   hold=N      job N stays at its client (state 1) until the finish
//   skip=N      the first 'ocap' of job N is lost (status -1 until sent again)
//   giveup=N    job N comes back given up: SEARCHABLEERR 0x80000003, no results
//   failstart   no client can start: each 'ocsc' is answered with 'opsf'
//               ('opck' -1) and opens no server
//   idle=MS     the idle bound (default kDefaultIdleMs)
// KR_OCR_STANDIN_LOG names a file that gets one line per event and decision.
#pragma once

#include <sys/types.h>

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KrAppleEvent.h"
#include "OCRPDFPageObject.h"

class KrMessageServer;
class QTimer;

namespace kr::ocrstandin {

inline constexpr int32_t kPageTimeMs = 7;
inline constexpr int32_t kMaxClients = 2;
inline constexpr int kDefaultIdleMs = 20000;
inline constexpr int kWatchIntervalMs = 100;

struct Script {
  bool waitMode = false;
  bool failStart = false;
  std::set<int32_t> hold, skip, giveUp;
  int idleMs = kDefaultIdleMs;
  // Adds the words of a comma-separated list; false (and *bad the word) on an unknown one.
  bool parse(const std::string& words, std::string* bad);
};

class Controller {
 public:
  Controller(Script script, const QString& logPath);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Registers the handlers on `server` and starts the watch. False when the
  // log cannot be opened.
  bool install(KrMessageServer* server);

 private:
  struct Server {
    pid_t requester = 0;
    int32_t endFlag = 0;
    int32_t clients = 0;
    int32_t langId = 0;
    bool ended = false;
    std::vector<OCRPDFPageObject> jobs;
    size_t nextDelivery = 0;
  };

  int onStart(const kr::messages::KrAppleEvent& ev);
  int onAddPage(const kr::messages::KrAppleEvent& ev);
  int onEnd(const kr::messages::KrAppleEvent& ev);
  int onPageStatus(const kr::messages::KrAppleEvent& ev, kr::messages::KrAppleEvent* reply);

  Server* takingPages(pid_t requester);
  Server* firstOf(pid_t requester);
  void dispatch(Server& s, size_t index);
  void complete(Server& s, size_t index);
  void deliverInOrder(Server& s);
  void endServer(Server& s, const char* why);
  void removeEnded();
  void watch();
  void quit(const char* why);
  void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  Script script_;
  QString logPath_;
  std::FILE* log_ = nullptr;
  std::set<int32_t> skipped_;
  std::vector<std::unique_ptr<Server>> servers_;
  bool quitting_ = false;
  QTimer* watch_ = nullptr;
  QElapsedTimer idle_;
  std::string root_;
};

}  // namespace kr::ocrstandin
