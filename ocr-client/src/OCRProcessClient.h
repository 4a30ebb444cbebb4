// The OCR client: the queue of page jobs its launcher (the OCR controller)
// sends, the worker thread that renders, recognises and returns them one at a
// time, the watch on the launcher, and the client's ending.
//
// Threads: the main thread (the message server's: events arrive and the queue
// grows there), the worker, the parent watch and the delegate's short-lived
// engine-init thread. The queue is guarded by a mutex; the flags are atomics
// set by one thread and polled by the others. The engine state record is
// used by the engine-init thread first and then only by the worker, which
// takes no job while the engine is still being initialised.
//
// Events are taken only from the process that launched this one, the
// terminal event only from this process itself; others are dropped. The
// launcher is gone, and the client ends, once this process's parent is no
// longer the launcher (or the launcher is no process, pid 0 or 1), or once the
// launcher's process no longer runs. Every job the worker takes is sent back to the parent with 'oprp',
// whatever failed.
//
// Create, use and destroy the client on the main thread. Construction
// installs the add-page, end and terminal handlers on `server` and starts the
// worker and the watch; destruction removes the handlers, waits for both
// threads and frees the engine if it is still held. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "KrAppleEvent.h"
#include "KrOCRControllerEnv.h"
#include "KrSvcOCRFrmwk.h"
#include "OCRPDFPageObject.h"

class KrMessageServer;

class OCRProcessClient {
 public:
  // `launcher`: the pid of the process that started this one, as noted when
  // the program began. `quit` ends the application; it is called on the main
  // thread.
  OCRProcessClient(KrMessageServer& server, pid_t launcher, std::function<void()> quit);
  ~OCRProcessClient();
  OCRProcessClient(const OCRProcessClient&) = delete;
  OCRProcessClient& operator=(const OCRProcessClient&) = delete;

  bool bQuitThread() const { return m_bQuitThread; }
  void setBQuitThread(bool v) { m_bQuitThread = v; }
  bool bInitOCREnd() const { return m_bInitOCREnd; }
  void setBInitOCREnd(bool v) { m_bInitOCREnd = v; }
  bool bCheckThreadEnd() const { return m_bCheckThreadEnd; }
  void setBCheckThreadEnd(bool v) { m_bCheckThreadEnd = v; }
  bool bThreadEnd() const { return m_bThreadEnd; }
  void setBThreadEnd(bool v) { m_bThreadEnd = v; }
  bool bOCREnd() const { return m_bOCREnd; }
  void setBOCREnd(bool v) { m_bOCREnd = v; }
  int32_t nLangID() const { return m_nLangID; }
  void setNLangID(int32_t v) { m_nLangID = v; }
  pid_t parentID() const { return m_pParentID; }

  // The scan type marker OCR is told, from the PDF's creator text: the text
  // from its last "#" looked up in the table of models (0 without a "#" or for
  // a text the table does not hold).
  static int32_t getScanTypeWithCreatorInfo(const QString& creator);

  // Loads and initialises the engine of nLangID (engine-init thread). False
  // on failure, with the failing call logged.
  bool initOCR();
  // Sends the job with its results to the parent ('oprp', no reply).
  void sendPageObjToLauncher(const OCRPDFPageObject& job);
  // Asks the main thread to end the client ('optl' to this process); when
  // that send fails, ends it from here. Not on the main thread.
  void endClient();

  // Whether an event comes from the parent.
  bool isFromParent(const kr::messages::KrAppleEvent& event) const { return event.senderPid == m_pParentID; }
  // Waits until the worker, the watch and the engine-init thread have ended
  // (100 ms steps, at most kEndWaitLimitMs; false when that passed).
  bool waitForThreadsEnd() const;
  // Frees and unloads the engine and drops the state record (once).
  void freeEngine();

  // The bound of every wait for the client's threads to end.
  static constexpr int kEndWaitLimitMs = 120000;

 private:
  int handleAddPageAppleEvent(const kr::messages::KrAppleEvent& event);
  int handleEndAppleEvent(const kr::messages::KrAppleEvent& event);
  int handleTerminalAppleEvent(const kr::messages::KrAppleEvent& event);

  void runOCRProcess();
  void checkParentExist();
  // Works one job (open, render, marker OCR, recognition, time, return,
  // frees) on `job`, a copy of the queue's head.
  void doOCRJob(OCRPDFPageObject& job, QStringList& markers);
  // Leaves the process when its threads do not end in time.
  [[noreturn]] void abandon();

  KrMessageServer& m_server;
  std::function<void()> m_quit;

  std::mutex m_queueMutex;
  std::deque<OCRPDFPageObject> m_arrPageObj;  // the head is the job being worked on
  int32_t m_nLangID = 0;
  pid_t m_pParentID = 0;
  std::atomic<bool> m_bOCREnd{false};
  std::atomic<bool> m_bThreadEnd{true};
  std::unique_ptr<_STRUCTOCRPARM> m_pStructOCRParam;
  std::mutex m_engineMutex;  // guards dropping the state record
  std::atomic<bool> m_bQuitThread{false};
  std::atomic<bool> m_bCheckThreadEnd{true};
  std::atomic<bool> m_bInitOCREnd{true};
  KrProcessSerial m_psnController;
  std::atomic<bool> m_terminating{false};

  std::thread m_worker;
  std::thread m_watch;
};
