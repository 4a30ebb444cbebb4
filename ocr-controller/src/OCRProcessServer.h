// One requester's job inside the OCR controller: the requester's identity,
// the language and client count, the page queue in arrival order and the pool
// of client tasks. Jobs go to the least-loaded ready client; results come
// back and are delivered to the requester strictly in arrival order, each
// once; clients that end with work left are relaunched (one told to finish
// only when the watch finds that work still missing on its next pass, so that
// results sent just before its exit are taken first), a job that was twice
// the first in progress of a client that ended is given up; the server ends
// on the requester's end event, on its death or when no client can run.
//
// Locking: the page queue, the job states, the pool, the tasks' job lists and
// the counters are read and written only under lockPageObj (a recursive
// mutex), on every thread; the lock is never held across the dispatch's
// 100 ms waits, across a blocking start check or across a send that waits.
// Event sends that do not wait (results, end flags, 'opsf', 'ocrs') may run
// under it. The flags and counters named atomic below are read without it.
//
// Threads: the controller's main thread (the three event handlers), the watch
// (checkParentAndTaskExist, started by the delegate), the end-check thread
// after an end with 1, the background distribution thread of a background
// requester's server, one launch-check thread per extra client. The
// destructor sets the quit flag, which every thread of the server obeys at its
// next 100 ms step (a launch check under way stops its client), and waits in
// 100 ms steps until all have ended. The background thread asks the delegate
// (checkManagerServerExist), so a server is never destroyed while the caller
// holds the lock that question takes.
//
// A client that cannot be restarted gives up the jobs it holds that have no
// result yet (0x80000003); a result that already came back is delivered as it is.
//
// Memory over a long batch: a delivered job keeps its OCR and marker result
// blocks (which the page-status answer 3 repeats) only while it is one of the
// last kKeptDeliveredResults jobs delivered; an older one keeps its state,
// error codes and time, and its answer 3 carries no results. A job whose
// delivery could not be sent keeps its results: the answer is its only way
// back to the requester.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KrAppleEvent.h"
#include "KrOCRControllerEnv.h"
#include "OCRPDFPageObject.h"
#include "OCRProcessTask.h"

class OCRProcessServerDelegate {
 public:
  virtual ~OCRProcessServerDelegate() = default;
  // True when any server of the controller serves the manager.
  virtual bool checkManagerServerExist() = 0;
};

class OCRProcessServer {
 public:
  using JobPtr = OCRProcessTask::JobPtr;
  using TaskPtr = std::shared_ptr<OCRProcessTask>;

  static constexpr int32_t kEndedPID = -9999;
  static constexpr int32_t kNoTask = 2147483647;
  // How many delivered jobs keep their result blocks (see above).
  static constexpr size_t kKeptDeliveredResults = 8;

  // `paths` (not owned) outlives the server.
  OCRProcessServer(int32_t processNumber, pid_t requester, int32_t langId, KrProcessSerial requesterSerial,
                   const KrOCRControllerPaths* paths);
  ~OCRProcessServer();
  OCRProcessServer(const OCRProcessServer&) = delete;
  OCRProcessServer& operator=(const OCRProcessServer&) = delete;

  // ----- configuration (set by the delegate before the server runs) ----------------
  KrProcessSerial psnServer() const { return m_psnServer; }
  bool bRemoveFlag() const { return m_bRemoveFlag.load(); }
  void setBRemoveFlag(bool v) { m_bRemoveFlag.store(v); }
  int32_t nLangID() const { return m_nLangID.load(); }
  void setNLangID(int32_t v) { m_nLangID.store(v); }
  bool bManagerServer() const { return m_bManagerServer.load(); }
  void setBManagerServer(bool v) { m_bManagerServer.store(v); }
  bool bWaitUntilEnd() const { return m_bWaitUntilEnd.load(); }
  void setBWaitUntilEnd(bool v) { m_bWaitUntilEnd.store(v); }
  OCRProcessServerDelegate* delegate() const { return m_delegate.load(); }
  void setDelegate(OCRProcessServerDelegate* d) { m_delegate.store(d); }
  int32_t endFlag() const { return m_nEndFlag.load(); }
  void setEndFlag(int32_t v) { m_nEndFlag.store(v); }
  int32_t nProcessConfigNum() const { return m_nProcessConfigNum.load(); }
  void setNProcessConfigNum(int32_t v) { m_nProcessConfigNum.store(v); }
  int32_t maxProcessNum() const { return m_nMaxProcessNum.load(); }
  void setMaxProcessNum(int32_t v) { m_nMaxProcessNum.store(v); }
  int32_t managerPID() const { return m_nManagerPID.load(); }
  void setManagerPID(int32_t v) { m_nManagerPID.store(v); }
  // For a manager server: the folder its one-page PDFs must lie in (the
  // manager's temporary "ResultFiles"); a job outside it is given up (both
  // codes 0x80000001) and delivered in order without going to a client.
  // Paths are compared in canonical form; a path that cannot be resolved is
  // outside. Without a folder set, no job is refused.
  void setManagerResultFolder(const std::string& folder);

  // ----- clients ---------------------------------------------------------------------
  bool launchTaskProcess();
  int32_t availableTaskCount();
  int32_t canRunOCRTaskIndex();
  bool checkCPUAndProcessState();
  bool containTaskWithPID(pid_t pid);
  int32_t restUnSendPage();

  // ----- page status -------------------------------------------------------------------
  int32_t checkPageStatusForFileIndex(int32_t fileIndex, int32_t pageIndex);
  QByteArray getPageDataForFileIndex(int32_t fileIndex, int32_t pageIndex);  // empty: none

  void removeAllPageObj();
  void removeAllTask();

  // ----- jobs ----------------------------------------------------------------------------
  void distributePageObjToTask(const JobPtr& job);
  void distributePageObjToParent(const JobPtr& job);
  void sendPageObjToManager(const JobPtr& job);
  void sendStartClientFailToSS(int32_t pid);
  void endOCR();

  // ----- event handlers (main thread, called by the delegate) ------------------------------
  void handlePageObjAppleEvent(const kr::messages::KrAppleEvent& event);
  void handleReturnPageAppleEvent(const kr::messages::KrAppleEvent& event);
  void handleEndAppleEvent(const kr::messages::KrAppleEvent& event);

  // ----- threads -------------------------------------------------------------------------
  // Starts the watch on its own thread (the delegate calls it once).
  void startWatch();
  // Starts the background distribution thread (background requesters only).
  void startBackgroundDistribution();
  void checkParentAndTaskExist();
  void taskEnded();
  // Raises the launch counter, then waits for the task's start check: state 2
  // and added to the pool when it answers, state 5 when its process ends or
  // when it has not answered within the start-check bound (it is killed).
  void checkTaskLaunch(const TaskPtr& task);
  void checkTaskEnd();
  void checkManagerServerEndToDistributePageObj();

  // For tests and the page-status answer: a copy of the queue and the pool.
  std::vector<JobPtr> pageObjs();
  std::vector<TaskPtr> tasks();

 private:
  bool insideResultFolder(const QString& pdfPath);
  void spawn(std::function<void()> body);
  void endServer();  // nManagerPID -9999, nEndFlag 2
  void startAndCheck(int32_t count);
  JobPtr findJob(int32_t fileIndex, int32_t pageIndex);  // under lockPageObj
  void sendEndFlagToAll(int32_t flag);                   // the last task first
  void giveUpUndelivered(const TaskPtr& task);
  void resendAfterRelaunch(const TaskPtr& task);
  void runLaunchCheck(const TaskPtr& task);  // lowers the launch counter when done

  const KrOCRControllerPaths* m_paths;
  std::atomic<int32_t> m_nManagerPID;
  KrProcessSerial m_psnServer;
  std::atomic<int32_t> m_nLangID;
  std::vector<TaskPtr> m_arrOCRProcessTasks;
  std::vector<JobPtr> m_arrOCRPageObjs;
  std::deque<JobPtr> m_deliveredWithResults;  // oldest first, at most kKeptDeliveredResults
  std::atomic<int32_t> m_nMaxProcessNum{1};
  std::atomic<int32_t> m_nProcessConfigNum;
  int32_t m_nEventStartIndex = 0;
  std::atomic<OCRProcessServerDelegate*> m_delegate{nullptr};
  std::atomic<int32_t> m_nEndFlag{0};
  std::atomic<bool> m_bWaitUntilEnd{false};
  std::atomic<bool> m_bQuitCheckParentAndTaskExistThread{false};
  std::atomic<bool> m_bCheckParentAndTaskExistThreadEnd{true};
  std::atomic<bool> m_bCheckTaskThreadEnd{true};
  std::atomic<bool> m_bCheckManagerEndThreadEnd{true};
  std::atomic<int32_t> m_nCheckTaskLaunchThreadCount{0};
  std::atomic<bool> m_bManagerServer{false};
  std::atomic<bool> m_bRemoveFlag{false};
  std::atomic<bool> m_watchStarted{false};
  std::string m_managerResultFolder;
  std::recursive_mutex lockPageObj;  // "ServerPageObjLock"
  std::mutex m_threadsMutex;         // the server's threads, joined by the destructor
  std::vector<std::thread> m_threads;
};
