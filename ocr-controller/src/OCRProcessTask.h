// The OCR controller's handle on one OCR client process: launches the client
// (the OCR language as its only argument, the engine folder and a named set
// of platform variables as its whole environment), asks it whether its
// engine is ready, sends it jobs and end flags, and keeps the list of the
// jobs sent to it with a counter of the returned ones. The same task is
// relaunched in place after its client ended.
//
// A client process is spawned with argv[0] the client executable, argv[1]
// the language in decimal, and exactly clientEnvironment(paths) as its
// environment. A process this task forgot while it still ran (a relaunch, the
// destructor) is reaped later by whichever task next looks at its own process,
// so no client outlives the controller as a zombie.
//
// Jobs are shared with the server's queue (shared_ptr). The job list and the
// counters are guarded by the owning server's lock (OCRProcessServer): the
// task takes no lock of its own for them. The state, the process id and the
// send time are atomic. The task is the client's parent: isProcessRunning()
// reaps the child once it has ended (waitpid without blocking), so an ended
// client never lingers as a zombie. The destructor neither stops nor waits for
// the client; a client whose parent goes quits by itself.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OCRPDFPageObject.h"

struct KrOCRControllerPaths;

class OCRProcessTask {
 public:
  using JobPtr = std::shared_ptr<OCRPDFPageObject>;

  // Task states (nState).
  static constexpr int32_t kStateCreated = 0;
  static constexpr int32_t kStateLaunched = 1;
  static constexpr int32_t kStateReady = 2;
  static constexpr int32_t kStateBusy = 3;
  static constexpr int32_t kStateFinishing = 4;
  static constexpr int32_t kStateGone = 5;

  // `paths` (not owned, outlives the task) names the client executable, the
  // engine folder and the start-check bound.
  explicit OCRProcessTask(const KrOCRControllerPaths* paths);
  ~OCRProcessTask();
  OCRProcessTask(const OCRProcessTask&) = delete;
  OCRProcessTask& operator=(const OCRProcessTask&) = delete;

  // Launches a new client process with `langId` ("%d"); state 1, or 5 when
  // the executable is missing or cannot be started. An earlier process of
  // this task is forgotten (reaped when it has ended). Jobs and counters stay.
  void runWithLangID(int32_t langId);
  pid_t taskProcessID() const { return m_pid.load(); }
  // True while the current client process runs (reaps it once it ended).
  bool isProcessRunning();

  // The start check, blocking: every 100 ms asks the client ('opcs'); state 2
  // when it answers 1, 5 when its process ended first or when it has not
  // answered within the start-check bound (the client is then killed).
  void checkLibraryLoad();
  // One 'opcs' question: true when the reply's 'opck' is 1.
  bool checkClientTaskStartStatus();

  // Sends 'opap' with the job's archive; job state 1; appended unless listed
  // already (the returned-job counter becomes 0 when the list then holds one
  // job); task state 3; the send time stamped on the task and the job.
  void sendPageObj2Task(const JobPtr& job);
  // Sends 'opek' with `flag` unless the task is gone; state 5 for flag 2, else 4.
  void sendEndFlagToTask(int32_t flag);
  // Jobs whose state is neither 2 nor 3.
  int32_t restRunningCount() const;
  void removeAllPageObj();

  // The hang-up watch (nothing in the system starts it): after 60 s with
  // pending jobs the client is killed and the next relaunch counts as a hang-up.
  // setUpTimer() drops a pending watch first; the destructor drops it too.
  static constexpr int kHangupTimeoutMs = 60000;
  void setUpTimer();
  void handleHangupTimer();

  int32_t state() const { return m_nState.load(); }
  void setState(int32_t s) { m_nState.store(s); }
  std::vector<JobPtr>& arrPageObjs() { return m_arrPageObjs; }
  const std::vector<JobPtr>& arrPageObjs() const { return m_arrPageObjs; }
  int32_t currentRunningIndex() const { return m_nCurrentRunningIndex; }
  void setCurrentRunningIndex(int32_t v) { m_nCurrentRunningIndex = v; }
  uint64_t lastSendTime() const { return m_u64LastSendTime.load(); }
  void setLastSendTime(uint64_t v) { m_u64LastSendTime.store(v); }
  bool bHangupFlag() const { return m_bHangupFlag.load(); }
  void setBHangupFlag(bool v) { m_bHangupFlag.store(v); }
  // The server's watch has seen the current process ended once with work
  // left; cleared by each launch.
  bool bEndSeen() const { return m_bEndSeen.load(); }
  void setBEndSeen(bool v) { m_bEndSeen.store(v); }

 private:
  // One 'opcs' question waiting at most `timeoutMs` (kDefaultTimeout: the default).
  bool askStartStatus(int timeoutMs);
  // Under m_procMutex: true while the current process runs; reaps it once ended.
  bool runningLocked();
  // Hands a still-running process to the forgotten-process list (under m_procMutex).
  void forgetProcessLocked();

  const KrOCRControllerPaths* m_paths;
  std::mutex m_procMutex;  // the process id and its reaping
  std::atomic<pid_t> m_pid{0};
  bool m_reaped = true;    // the current process (if any) has been waited for
  std::atomic<int32_t> m_nState{kStateCreated};
  std::vector<JobPtr> m_arrPageObjs;
  int32_t m_nCurrentRunningIndex = -1;
  std::atomic<uint64_t> m_u64LastSendTime{0};
  std::atomic<bool> m_bHangupFlag{false};
  std::atomic<bool> m_bEndSeen{false};
  std::mutex m_timerMutex;
  std::condition_variable_any m_timerWake;
  std::jthread m_timerHangup;  // the pending hang-up watch, if any
};
