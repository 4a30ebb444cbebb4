/*
 * Takes one client process through its life: runWithLangID() spawns it, checkLibraryLoad() polls
 * it until it is ready or given up, and sendPageObj2Task() and sendEndFlagToTask() then reach it
 * by process id with events. The process id and m_reaped change under m_procMutex, which callers
 * of the methods ending in Locked must already hold. A child still running when its task lets go
 * of it moves to a list shared by all tasks, for a later call to reap.
 */
#include "OCRProcessTask.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "KrMessageClient.h"
#include "KrOCRControllerEnv.h"
#include "KrOCRProtocol.h"

namespace proto = kr::ocrproto;
using kr::messages::KrAppleEvent;

namespace {

constexpr auto kCheckPause = std::chrono::milliseconds(100);

// Client processes forgotten while they still ran; reaped when they end.
std::mutex g_forgottenMutex;
std::vector<pid_t> g_forgotten;

void reapForgotten() {
  std::lock_guard<std::mutex> lock(g_forgottenMutex);
  g_forgotten.erase(std::remove_if(g_forgotten.begin(), g_forgotten.end(),
                                   [](pid_t pid) {
                                     // A result of 0 means the child still runs and stays listed.
                                     // A reaped id must leave the list, because the system may
                                     // give the number to another process.
                                     const pid_t r = waitpid(pid, nullptr, WNOHANG);
                                     return r == pid || (r < 0 && errno == ECHILD);
                                   }),
                    g_forgotten.end());
}

}  // namespace

OCRProcessTask::OCRProcessTask(const KrOCRControllerPaths* paths) : m_paths(paths) {}

OCRProcessTask::~OCRProcessTask() {
  // The hang-up watch is joined before m_procMutex is taken: its handler takes the same mutex, so
  // joining under the lock could wait forever.
  m_timerHangup = std::jthread();
  std::lock_guard<std::mutex> lock(m_procMutex);
  forgetProcessLocked();
}

void OCRProcessTask::forgetProcessLocked() {
  const pid_t pid = m_pid.load();
  if (pid > 0 && !m_reaped) {
    // Reaps a child that has already ended; only one still running goes on the shared list. Lock
    // order is m_procMutex, then g_forgottenMutex.
    const pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == 0) {
      std::lock_guard<std::mutex> lock(g_forgottenMutex);
      g_forgotten.push_back(pid);
    }
  }
  m_reaped = true;
}

void OCRProcessTask::runWithLangID(int32_t langId) {
  reapForgotten();
  std::lock_guard<std::mutex> lock(m_procMutex);
  forgetProcessLocked();
  m_bEndSeen.store(false);
  const std::string& exe = m_paths->clientExecutable;
  if (exe.empty() || access(exe.c_str(), X_OK) != 0) {
    m_nState.store(kStateGone);
    return;
  }
  const std::string lang = std::to_string(langId);
  std::vector<std::string> envStrings = clientEnvironment(*m_paths);
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(lang.c_str()), nullptr};
  std::vector<char*> envp;
  // These pointers refer into envStrings, which must stay unchanged until posix_spawn() returns.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The client starts with default signal handling and an empty signal mask,
  // whatever this thread blocks or the controller catches.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    m_pid.store(0);
    m_nState.store(kStateGone);
    return;
  }
  m_pid.store(pid);
  m_reaped = false;
  m_nState.store(kStateLaunched);
}

bool OCRProcessTask::runningLocked() {
  const pid_t pid = m_pid.load();
  if (pid <= 0 || m_reaped) return false;
  const pid_t r = waitpid(pid, nullptr, WNOHANG);
  if (r == 0) return true;
  m_reaped = true;  // ended and reaped now (r == pid), or not ours to wait for
  return false;
}

bool OCRProcessTask::isProcessRunning() {
  reapForgotten();
  std::lock_guard<std::mutex> lock(m_procMutex);
  return runningLocked();
}

void OCRProcessTask::checkLibraryLoad() {
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(m_paths->startCheckLimitMs);
  for (;;) {
    if (!isProcessRunning()) {
      WriteNSLog("OCRController check client fail");
      m_nState.store(kStateGone);
      return;
    }
    const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start);
    if (left.count() > 0) {
      // The question waits no longer than what is left of the bound: with 250 ms left it gets at
      // most 250 ms, so a silent client cannot stretch the check by a whole default timeout.
      const int timeout = static_cast<int>(std::min<long long>(left.count(), kr::messages::defaultTimeoutMs()));
      if (askStartStatus(timeout)) {
        WriteNSLog("OCRController check client success");
        m_nState.store(kStateReady);
        return;
      }
    }
    if (std::chrono::steady_clock::now() - start >= limit) {
      // The client never became ready within the bound: it is not kept.
      {
        // The mutex is held from the running check to the blocking wait, so no other thread reaps
        // the child in between and the kill cannot reach a reused process id.
        std::lock_guard<std::mutex> lock(m_procMutex);
        const pid_t pid = m_pid.load();
        if (runningLocked()) {
          KillProcessWithPID(pid);
          waitpid(pid, nullptr, 0);
          m_reaped = true;
        }
      }
      AlwaysNSLog("OCRController check client fail: no answer within %d ms", m_paths->startCheckLimitMs);
      m_nState.store(kStateGone);
      return;
    }
    std::this_thread::sleep_for(kCheckPause);
  }
}

bool OCRProcessTask::checkClientTaskStartStatus() { return askStartStatus(kr::messages::kDefaultTimeout); }

bool OCRProcessTask::askStartStatus(int timeoutMs) {
  const pid_t pid = m_pid.load();
  if (pid <= 0) return false;
  KrAppleEvent question(proto::kClassClient, proto::kEventCheckStart);
  KrAppleEvent reply;
  if (kr::messages::sendQuestion(pid, question, &reply, timeoutMs) != kr::messages::kMsgOk) return false;
  const QVariant v = reply.param(proto::kKeyCheck);
  // A reply without the parameter leaves ok false and counts as not ready, like a failed send.
  bool ok = false;
  const int answer = v.toInt(&ok);
  return ok && answer == 1;
}

void OCRProcessTask::sendPageObj2Task(const JobPtr& job) {
  if (!job) return;
  WriteNSLog("OCRController OCRProcessTask sendPageObj2Task pageObj's nID = %d", job->nFileIndex());
  KrAppleEvent event(proto::kClassClient, proto::kEventClientAddPage);
  event.setParam(proto::kKeyPageArchive, job->encodeData());
  kr::messages::sendEvent(m_pid.load(), event);
  job->setNOCRState(proto::kPageStatusAtClient);
  // Jobs are compared by pointer, so sending a listed job again leaves the list and the
  // returned-job counter as they are.
  if (std::find(m_arrPageObjs.begin(), m_arrPageObjs.end(), job) == m_arrPageObjs.end()) {
    m_arrPageObjs.push_back(job);
    if (m_arrPageObjs.size() == 1) m_nCurrentRunningIndex = 0;
  }
  m_nState.store(kStateBusy);
  const uint64_t now = getCurrentTimes();
  m_u64LastSendTime.store(now);
  job->setNSendTime(now);
}

void OCRProcessTask::sendEndFlagToTask(int32_t flag) {
  WriteNSLog("OCRController OCRProcessTask sendEndFlagToTask nEndFlag = %d", flag);
  if (m_nState.load() == kStateGone) return;
  KrAppleEvent event(proto::kClassClient, proto::kEventClientEnd);
  event.setParam(proto::kKeyClientEnd, flag);
  kr::messages::sendEvent(m_pid.load(), event);
  // State 5 is set here while the process may still be running; isProcessRunning() tells whether
  // it has ended.
  m_nState.store(flag == proto::kEndCancel ? kStateGone : kStateFinishing);
}

int32_t OCRProcessTask::restRunningCount() const {
  // Job states 1, 2, 3 and 1 give a count of 2.
  return static_cast<int32_t>(std::count_if(m_arrPageObjs.begin(), m_arrPageObjs.end(), [](const JobPtr& j) {
    return j->nOCRState() != proto::kPageStatusReturned && j->nOCRState() != proto::kPageStatusDelivered;
  }));
}

void OCRProcessTask::removeAllPageObj() {
  m_arrPageObjs.clear();
  m_nCurrentRunningIndex = 0;
}

void OCRProcessTask::setUpTimer() {
  // The join means this must not be called from the watch's own thread.
  m_timerHangup = std::jthread();  // stops and joins a pending watch
  if (restRunningCount() <= 0) return;
  m_timerHangup = std::jthread([this](std::stop_token stop) {
    {
      std::unique_lock<std::mutex> lock(m_timerMutex);
      // The predicate is always false, so a spurious wake-up does not end the wait early; only the
      // timeout or a stop request does, and the check below tells them apart.
      m_timerWake.wait_for(lock, stop, std::chrono::milliseconds(kHangupTimeoutMs), [] { return false; });
    }
    if (!stop.stop_requested()) handleHangupTimer();
  });
}

void OCRProcessTask::handleHangupTimer() {
  // Raised before the kill, so whoever notices the ended process already finds the flag set.
  m_bHangupFlag.store(true);
  std::lock_guard<std::mutex> lock(m_procMutex);
  // Only a process of ours that still runs: a reaped pid may belong to another program now.
  if (runningLocked()) KillProcessWithPID(m_pid.load());
}
