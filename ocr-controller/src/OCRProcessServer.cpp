/*
 * Runs the OCR work of one requester: keeps its pages in arrival order, spreads them over a pool
 * of client processes and hands the results back in that same order. The event handlers bring
 * pages and results in, while background threads watch the requester, relaunch ended clients and
 * notice when the work is done. lockPageObj guards the page list, the client pool and the delivery
 * cursor m_nEventStartIndex; the polling waits run without it so that other threads can make
 * progress. An end is announced through m_nEndFlag, which the threads poll, and finally through a
 * remove event the process sends to itself.
 */
#include "OCRProcessServer.h"

#include <unistd.h>

#include <QVariant>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "KrMessageClient.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"

using kr::messages::KrAppleEvent;
using namespace kr::ocrproto;

namespace {

// Step of the waiting loops here, so a change of a flag or state can go unnoticed for about this
// long.
constexpr int kPollMs = 100;
// Start value for the search for the least loaded client: it lies above a real load, so the first
// usable client replaces it.
constexpr int32_t kNoLoad = 99999;

void sleepPoll() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

// The canonical form of an existing path; empty when it cannot be resolved.
std::string canonicalOf(const std::string& path) {
  // The error_code overload reports a missing path through ec instead of throwing, and the caller
  // then gets an empty string.
  if (path.empty()) return {};
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical(path, ec);
  return ec ? std::string() : p.string();
}

// An 'ocpo' data block of an event, empty when there is none.
QByteArray pageArchiveOf(const KrAppleEvent& event) {
  // A parameter of another type counts as missing, so callers need only test for an empty array.
  const QVariant v = event.param(kKeyPageArchive);
  return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

}  // namespace

// Only stores its arguments: no client and no thread is started here. The pointer to the paths is
// kept and read again at launches, so the paths must outlive the server.
OCRProcessServer::OCRProcessServer(int32_t processNumber, pid_t requester, int32_t langId,
                                   KrProcessSerial requesterSerial, const KrOCRControllerPaths* paths)
    : m_paths(paths),
      m_nManagerPID(requester),
      m_psnServer(requesterSerial),
      m_nLangID(langId),
      m_nProcessConfigNum(processNumber) {}

// Blocks until the watch, end-check, background and launch-check threads have finished, because
// they use the members until their last step. It must not run on one of those threads, which would
// then wait for itself.
OCRProcessServer::~OCRProcessServer() {
  m_bQuitCheckParentAndTaskExistThread.store(true);
  while (!m_bCheckParentAndTaskExistThreadEnd.load() || !m_bCheckTaskThreadEnd.load() ||
         !m_bCheckManagerEndThreadEnd.load() || m_nCheckTaskLaunchThreadCount.load() > 0) {
    sleepPoll();
  }
  // The loops are over by now and start no further threads, so the swap takes the complete list.
  // The joins run without m_threadsMutex.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> g(m_threadsMutex);
    threads.swap(m_threads);
  }
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
}

void OCRProcessServer::setManagerResultFolder(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  m_managerResultFolder = folder;
}

// Tells whether a page's file lies below the result folder; with no folder set there is no
// restriction. Both paths are resolved first, so links and ".." cannot disguise the real place,
// and a path that does not resolve is refused.
bool OCRProcessServer::insideResultFolder(const QString& pdfPath) {
  std::string folder;
  {
    // Only the copy is made under the lock; the file system is asked after it is released.
    std::lock_guard<std::recursive_mutex> g(lockPageObj);
    folder = m_managerResultFolder;
  }
  if (folder.empty()) return true;
  const std::string base = canonicalOf(folder);
  const std::string file = canonicalOf(pdfPath.toStdString());
  if (base.empty() || file.empty()) return false;
  // The closing slash keeps a sibling with the same beginning out: for base "/data/job1" the
  // prefix is "/data/job1/", which "/data/job1/3.pdf" matches and "/data/job10/3.pdf" does not.
  // The root already ends in a slash and gets no second one.
  const std::string prefix = base == "/" ? base : base + "/";
  return file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0;
}

// Finished threads stay in m_threads too; they are joined only in the destructor.
void OCRProcessServer::spawn(std::function<void()> body) {
  std::lock_guard<std::mutex> g(m_threadsMutex);
  m_threads.emplace_back(std::move(body));
}

// Sends nothing itself: the polling loops see the flag and wind down. The pid is replaced first,
// so a thread that sees the cancel flag set here no longer finds the requester's pid, and later
// results go to no process.
void OCRProcessServer::endServer() {
  m_nManagerPID.store(kEndedPID);
  m_nEndFlag.store(kEndCancel);
}

// ----- clients ---------------------------------------------------------------------------

void OCRProcessServer::startAndCheck(int32_t count) {
  std::vector<TaskPtr> fresh;
  // All clients are started before the first is checked, so their start-up times overlap instead
  // of adding up.
  for (int32_t i = 0; i < count; ++i) {
    auto task = std::make_shared<OCRProcessTask>(m_paths);
    task->runWithLangID(m_nLangID.load());
    fresh.push_back(task);
  }
  for (const TaskPtr& task : fresh) {
    task->checkLibraryLoad();
    // Only a client found ready enters the pool; one that failed is simply dropped and shows up as
    // a shortfall in launchTaskProcess.
    if (task->state() == OCRProcessTask::kStateReady) {
      std::lock_guard<std::recursive_mutex> g(lockPageObj);
      m_arrOCRProcessTasks.push_back(task);
    }
  }
}

// Starts the configured number of clients and makes one further attempt for those missing: with 4
// wanted and 3 ready, 1 more is started. A single available client is enough for success; with
// none, the requester is told and the caller has to end the server.
bool OCRProcessServer::launchTaskProcess() {
  const int32_t wanted = m_nProcessConfigNum.load();
  startAndCheck(wanted);
  const int32_t shortfall = wanted - availableTaskCount();
  if (shortfall > 0) {
    WriteNSLog("OCRController OCRProcessServer retry launch Client count = %d", shortfall);
    startAndCheck(shortfall);
  }
  if (availableTaskCount() > 0) {
    WriteNSLog("OCRController OCRProcessServer launchTaskProcess success");
    return true;
  }
  sendStartClientFailToSS(m_nManagerPID.load());
  WriteNSLog("OCRController OCRProcessServer launchTaskProcess Failed");
  return false;
}

// Ended clients stay in the pool vector with state kStateGone, so its size says nothing about how
// many can work; they must be counted by state.
int32_t OCRProcessServer::availableTaskCount() {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  int32_t n = 0;
  for (const TaskPtr& t : m_arrOCRProcessTasks) {
    const int32_t s = t->state();
    if (s != OCRProcessTask::kStateFinishing && s != OCRProcessTask::kStateGone) ++n;
  }
  return n;
}

// Picks the ready or busy client with the lowest load and, among equal loads, the one that was
// sent a page longest ago. The result is an index into the pool, or kNoTask when no client can
// take a page, so the caller keeps lockPageObj until it has used it.
int32_t OCRProcessServer::canRunOCRTaskIndex() {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  int32_t bestLoad = kNoLoad;
  uint64_t bestTime = 0;
  int32_t choice = kNoTask;
  for (size_t i = 0; i < m_arrOCRProcessTasks.size(); ++i) {
    const TaskPtr& t = m_arrOCRProcessTasks[i];
    const int32_t s = t->state();
    if (s != OCRProcessTask::kStateReady && s != OCRProcessTask::kStateBusy) continue;
    const int32_t pending = t->restRunningCount();
    const uint64_t sent = t->lastSendTime();
    if (pending < bestLoad || (pending == bestLoad && sent < bestTime)) {
      choice = static_cast<int32_t>(i);
      bestTime = sent;
      bestLoad = static_cast<int32_t>(t->arrPageObjs().size()) - t->currentRunningIndex();
    }
  }
  return choice;
}

// Decides whether one more client is worthwhile. Clients still starting count against the maximum,
// otherwise several dispatches in a row could overshoot it. With a maximum of 8, 4 configured, 5
// available, 1 starting and 2 idle, the answer is yes (6 < 8 and 2 < 4); with 4 idle it is no.
bool OCRProcessServer::checkCPUAndProcessState() {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  int32_t available = 0;
  int32_t idle = 0;
  for (const TaskPtr& t : m_arrOCRProcessTasks) {
    const int32_t s = t->state();
    if (s == OCRProcessTask::kStateFinishing || s == OCRProcessTask::kStateGone) continue;
    ++available;
    if (t->restRunningCount() == 0) ++idle;
  }
  return available + m_nCheckTaskLaunchThreadCount.load() < m_nMaxProcessNum.load() &&
         idle < m_nProcessConfigNum.load();
}

bool OCRProcessServer::containTaskWithPID(pid_t pid) {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  return std::any_of(m_arrOCRProcessTasks.begin(), m_arrOCRProcessTasks.end(),
                     [pid](const TaskPtr& t) { return t->taskProcessID() == pid; });
}

// Counts returned pages as well, as long as they wait for an earlier page: zero means that the
// whole list was delivered.
int32_t OCRProcessServer::restUnSendPage() {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  return static_cast<int32_t>(std::count_if(m_arrOCRPageObjs.begin(), m_arrOCRPageObjs.end(),
                                            [](const JobPtr& j) { return j->nOCRState() != kPageStatusDelivered; }));
}

// ----- page status ------------------------------------------------------------------------

OCRProcessServer::JobPtr OCRProcessServer::findJob(int32_t fileIndex, int32_t pageIndex) {
  // Takes no lock itself, so callers must hold lockPageObj. File and page index together are
  // unique in the list, because handlePageObjAppleEvent drops repeats.
  for (const JobPtr& j : m_arrOCRPageObjs) {
    if (j->nFileIndex() == fileIndex && j->nPageIndex() == pageIndex) return j;
  }
  return nullptr;
}

int32_t OCRProcessServer::checkPageStatusForFileIndex(int32_t fileIndex, int32_t pageIndex) {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  const JobPtr j = findJob(fileIndex, pageIndex);
  return j ? j->nOCRState() : kPageStatusUnknownPage;
}

QByteArray OCRProcessServer::getPageDataForFileIndex(int32_t fileIndex, int32_t pageIndex) {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  const JobPtr j = findJob(fileIndex, pageIndex);
  return j ? j->encodeData() : QByteArray();
}

void OCRProcessServer::removeAllPageObj() {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  for (const TaskPtr& t : m_arrOCRProcessTasks) t->removeAllPageObj();
  m_arrOCRPageObjs.clear();
  m_deliveredWithResults.clear();
  // The cursor is an index into the list just cleared. Left at its old value, it would not match
  // the next page at index 0, and results would no longer be delivered.
  m_nEventStartIndex = 0;
}

void OCRProcessServer::sendEndFlagToAll(int32_t flag) {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  for (auto it = m_arrOCRProcessTasks.rbegin(); it != m_arrOCRProcessTasks.rend(); ++it) (*it)->sendEndFlagToTask(flag);
}

void OCRProcessServer::removeAllTask() { sendEndFlagToAll(kEndCancel); }

// ----- jobs -------------------------------------------------------------------------------

void OCRProcessServer::distributePageObjToTask(const JobPtr& job) {
  bool queued;
  {
    std::lock_guard<std::recursive_mutex> g(lockPageObj);
    queued = job->nOCRState() == kPageStatusQueued;
  }
  if (queued) {
    for (;;) {
      // The wait runs without the lock: a launch check must be able to add its task meanwhile.
      sleepPoll();
      // The launch count is read before the pool. A launch check adds its client first and lowers
      // the count afterwards, so a count of zero means that a client which started is already
      // visible in the pool.
      if (m_nCheckTaskLaunchThreadCount.load() == 0 && availableTaskCount() == 0) {
        WriteNSLog("OCRController OCRProcessServer distributePageObjToTask no avaliable Task");
        sendStartClientFailToSS(m_nManagerPID.load());
        endServer();
        return;
      }
      // Held from the state test through the choice to the sending, so neither the page nor the
      // pool changes in between. When no client can take the page, continue releases it before the
      // next wait.
      std::lock_guard<std::recursive_mutex> g(lockPageObj);
      // Given up or dropped meanwhile: nothing left to send.
      if (job->nOCRState() != kPageStatusQueued) break;
      const int32_t index = canRunOCRTaskIndex();
      if (index == kNoTask) continue;
      m_arrOCRProcessTasks[static_cast<size_t>(index)]->sendPageObj2Task(job);
      break;
    }
    if (m_nEndFlag.load() != kEndCancel && checkCPUAndProcessState()) {
      WriteNSLog("OCRController OCRProcessServer distributePageObjToTask Launch new Task");
      auto task = std::make_shared<OCRProcessTask>(m_paths);
      task->runWithLangID(m_nLangID.load());
      // When pages are held back until the end, the new client is waited for right here; otherwise
      // a thread checks it and the dispatch goes on.
      if (m_bWaitUntilEnd.load()) {
        checkTaskLaunch(task);
      } else {
        // Counted before the thread runs, so no dispatch sees "none available, none starting" meanwhile.
        m_nCheckTaskLaunchThreadCount.fetch_add(1);
        spawn([this, task] { runLaunchCheck(task); });
      }
    }
  }
  // A page given up during the wait is already marked returned and may be the one the cursor
  // stands on; for a page still at its client this does nothing.
  distributePageObjToParent(job);
}

// Keeps delivery in list order: only the page at the cursor sets it moving, and then the returned
// pages directly behind it go along. If pages 1 and 2 return before page 0, nothing is sent; when
// page 0 returns, all three go out and the cursor becomes 3. A page no longer in the list is
// ignored.
void OCRProcessServer::distributePageObjToParent(const JobPtr& job) {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  const auto it = std::find(m_arrOCRPageObjs.begin(), m_arrOCRPageObjs.end(), job);
  if (it == m_arrOCRPageObjs.end() || it - m_arrOCRPageObjs.begin() != m_nEventStartIndex) return;
  while (static_cast<size_t>(m_nEventStartIndex) < m_arrOCRPageObjs.size() &&
         m_arrOCRPageObjs[static_cast<size_t>(m_nEventStartIndex)]->nOCRState() == kPageStatusReturned) {
    sendPageObjToManager(m_arrOCRPageObjs[static_cast<size_t>(m_nEventStartIndex)]);
    ++m_nEventStartIndex;
  }
}

void OCRProcessServer::sendPageObjToManager(const JobPtr& job) {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  const pid_t to = m_nManagerPID.load();
  int rc = kr::messages::kMsgNoSuchProcess;
  // After the server ended the result goes to no process; the job still counts as delivered.
  if (to > 0) {
    QVariantMap params;
    params.insert(KrAppleEvent::keyword(kKeyPageArchive), job->encodeData());
    rc = kr::messages::sendEvent(to, kClassController, kEventPageResult, params);
  }
  WriteNSLog("OCRController OCRProcessServer sendPageObjToManager = %d, pageID = %d, maxClientNum = %d, ocrtime = %d",
             rc, job->nFileIndex(), job->iMAXProcessNum(), job->iOCRProcessTime());
  // Set even when sending failed, so that the cursor moves on and restUnSendPage can reach zero.
  job->setNOCRState(kPageStatusDelivered);
  if (rc != kr::messages::kMsgOk) return;  // its results stay for the page-status answer
  m_deliveredWithResults.push_back(job);
  // Limits memory: only the newest kKeptDeliveredResults successfully sent pages keep their result
  // data. Older ones stay in the list with their state and error codes.
  while (m_deliveredWithResults.size() > kKeptDeliveredResults) {
    const JobPtr& old = m_deliveredWithResults.front();
    old->setDataOCRResult({});
    old->setDataOCRMarkerResult({});
    m_deliveredWithResults.pop_front();
  }
}

void OCRProcessServer::sendStartClientFailToSS(int32_t pid) {
  // Covers a server that has already ended, whose pid is the negative kEndedPID.
  if (pid <= 0) return;
  QVariantMap params;
  params.insert(KrAppleEvent::keyword(kKeyCheck), int32_t{-1});
  kr::messages::sendEvent(pid, kClassController, kEventClientsFailed, params);
}

// Asks for the removal by an event to the own process instead of doing it here: the destructor
// waits for the watch thread, which is the one calling this. The flag is set before the event, so
// the receiver finds it.
void OCRProcessServer::endOCR() {
  m_bRemoveFlag.store(true);
  kr::messages::sendEvent(getpid(), kClassController, kEventRemoveServer);
}

// ----- event handlers ---------------------------------------------------------------------

void OCRProcessServer::handlePageObjAppleEvent(const KrAppleEvent& event) {
  const QByteArray data = pageArchiveOf(event);
  if (data.isEmpty()) return;
  auto job = std::make_shared<OCRPDFPageObject>(OCRPDFPageObject::initWithData(data));
  job->setIMAXProcessNum(m_nMaxProcessNum.load());
  if (!job->bInitDataFlg()) return;
  const bool manager = m_bManagerServer.load();
  // A manager's page must be one of its own one-page files: anything else never reaches a client.
  const bool refused = manager && !insideResultFolder(job->pdfPath());
  {
    std::lock_guard<std::recursive_mutex> g(lockPageObj);
    // A repeated page is dropped, whatever became of the first copy.
    if (findJob(job->nFileIndex(), job->nPageIndex())) return;
    m_arrOCRPageObjs.push_back(job);
    // A refused page still takes its place in the list, marked as returned with errors. It is thus
    // reported in its turn, and the pages behind it are not held up.
    if (refused) {
      job->setNMarkerErr(kPageErrOpenOrRender);
      job->setNSearchableErr(kPageErrOpenOrRender);
      job->setNOCRState(kPageStatusReturned);
    }
  }
  if (refused) {
    WriteNSLog("OCRController OCRProcessServer handlePageObjAppleEvent page outside the result folder, pageID = %d",
               job->nFileIndex());
    distributePageObjToParent(job);
  } else if (manager && !m_bWaitUntilEnd.load()) {
    distributePageObjToTask(job);
  }
}

// Copies the result into the server's own page object, delivers what is now due and then advances
// the sending client's running index.
void OCRProcessServer::handleReturnPageAppleEvent(const KrAppleEvent& event) {
  const pid_t sender = event.senderPid;
  const QByteArray data = pageArchiveOf(event);
  if (!data.isEmpty()) {
    const OCRPDFPageObject back = OCRPDFPageObject::initWithData(data);
    if (back.bInitDataFlg()) {
      JobPtr job;
      {
        std::lock_guard<std::recursive_mutex> g(lockPageObj);
        job = findJob(back.nFileIndex(), back.nPageIndex());
        // A late second copy of a result leaves a delivered job as it is.
        if (job && job->nOCRState() != kPageStatusDelivered) {
          job->setDataOCRResult(back.dataOCRResult());
          job->setDataOCRMarkerResult(back.dataOCRMarkerResult());
          job->setNMarkerErr(back.nMarkerErr());
          job->setNSearchableErr(back.nSearchableErr());
          job->setNOCRState(kPageStatusReturned);
          job->setIOCRProcessTime(back.iOCRProcessTime());
        }
      }
      // For a late copy of a delivered page this does nothing, since the cursor has already passed
      // it.
      if (job) distributePageObjToParent(job);
    }
  }
  // Reached even when the data was empty or unreadable: the client has answered for one page, and
  // without this step it would go on counting as busy with it.
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  for (const TaskPtr& t : m_arrOCRProcessTasks) {
    if (t->taskProcessID() == sender) {
      t->setCurrentRunningIndex(t->currentRunningIndex() + 1);
      break;
    }
  }
}

void OCRProcessServer::handleEndAppleEvent(const KrAppleEvent& event) {
  // An end event without a mode means finish.
  const int32_t flag = event.hasParam(kKeyEndMode) ? event.param(kKeyEndMode).toInt() : kEndFinish;
  WriteNSLog("OCRController OCRProcessServer handleEndAppleEvent, self endFlag = %d, inComing endFlag = %d",
             m_nEndFlag.load(), flag);
  // A repeated finish is ignored, but a cancel after a finish goes through.
  if (m_nEndFlag.load() == kEndFinish && flag == kEndFinish) return;
  m_nEndFlag.store(flag);
  if (flag == kEndCancel) m_nManagerPID.store(kEndedPID);
  // A background server needs no more than the flag; its distribution thread reads it and ends the
  // clients.
  if (!m_bManagerServer.load()) return;
  if (m_bWaitUntilEnd.load()) {
    // A cancel before the end: no client was ever started, the watch ends the server.
    if (flag == kEndCancel) return;
    if (!launchTaskProcess()) {
      endServer();
      return;
    }
    // Walks over a copy of the list, because each dispatch waits without the lock and results come
    // in meanwhile.
    for (const JobPtr& job : pageObjs()) distributePageObjToTask(job);
  }
  while (m_nCheckTaskLaunchThreadCount.load() > 0) sleepPoll();
  // The launch checks have finished, so a client that was still starting is in the pool by now and
  // gets the flag too.
  if (flag == kEndCancel) {
    sendEndFlagToAll(kEndCancel);
  } else if (flag == kEndFinish) {
    sendEndFlagToAll(kEndFinish);
    // The exchange yields true only while no end check is running, so a second one is not started
    // beside it.
    if (m_bCheckTaskThreadEnd.exchange(false)) spawn([this] { checkTaskEnd(); });
  }
}

// ----- threads ----------------------------------------------------------------------------

void OCRProcessServer::startWatch() {
  // The watch runs at most once in a server's life. Its end flag is cleared before the thread
  // exists, so the destructor cannot take a thread that has not begun for one that has finished.
  if (m_watchStarted.exchange(true)) return;
  m_bCheckParentAndTaskExistThreadEnd.store(false);
  spawn([this] { checkParentAndTaskExist(); });
}

void OCRProcessServer::startBackgroundDistribution() {
  // One step both tests for a running thread and marks the new one as running, so two callers
  // cannot both start it.
  if (!m_bCheckManagerEndThreadEnd.exchange(false)) return;
  spawn([this] { checkManagerServerEndToDistributePageObj(); });
}

// Watches the requester and the clients until the server is cancelled, then shuts the clients down
// and asks for removal. A requester that is gone leads to the same cancel through endServer.
void OCRProcessServer::checkParentAndTaskExist() {
  WriteNSLog("OCRController OCRProcessServer checkParentAndTaskExist Begin");
  m_bCheckParentAndTaskExistThreadEnd.store(false);
  while (!m_bQuitCheckParentAndTaskExistThread.load()) {
    if (!m_psnServer.stillRuns()) {
      endServer();
      WriteNSLog("OCRController OCRProcessServer checkParentAndTaskExist Server's Parent is not exist, err = %d,exit",
                 kr::messages::kMsgNoSuchProcess);
    } else {
      sleepPoll();
    }
    if (m_nEndFlag.load() == kEndCancel) break;
    taskEnded();
  }
  while (m_nCheckTaskLaunchThreadCount.load() > 0) sleepPoll();
  // Sent after the last launch check, so that clients which joined late are told to quit as well.
  sendEndFlagToAll(kEndCancel);
  WriteNSLog("OCRController OCRProcessServer checkParentAndTaskExist Server exit");
  endOCR();
  m_bCheckParentAndTaskExistThreadEnd.store(true);
}

// Used when a relaunch failed: the client's open pages are returned with an error, because one
// page left open would block delivery of those behind it.
void OCRProcessServer::giveUpUndelivered(const TaskPtr& task) {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  const std::vector<JobPtr> jobs = task->arrPageObjs();
  for (const JobPtr& j : jobs) {
    // Jobs whose result is already back keep it; only those without one are given up.
    const int32_t s = j->nOCRState();
    if (s == kPageStatusQueued || s == kPageStatusAtClient) {
      j->setNOCRState(kPageStatusReturned);
      j->setNSearchableErr(kPageErrClientEnded);
    }
  }
  for (const JobPtr& j : jobs) distributePageObjToParent(j);
}

void OCRProcessServer::resendAfterRelaunch(const TaskPtr& task) {
  {
    std::lock_guard<std::recursive_mutex> g(lockPageObj);
    const std::vector<JobPtr> jobs = task->arrPageObjs();
    for (const JobPtr& j : jobs) {
      if (j->nOCRState() != kPageStatusAtClient) continue;
      // The first job in progress is the one the client ended on.
      int32_t count;
      int32_t code;
      // Hangs and plain ends are counted apart, and the flag is cleared so that the next end is
      // not taken for a hang again.
      if (task->bHangupFlag()) {
        task->setBHangupFlag(false);
        j->setNHangupCounts(j->nHangupCounts() + 1);
        count = j->nHangupCounts();
        code = kPageErrClientHung;
      } else {
        j->setNRetryCounts(j->nRetryCounts() + 1);
        count = j->nRetryCounts();
        code = kPageErrClientEnded;
      }
      // A page gets one second chance: the first end gives count 1 and the page is sent again, the
      // second gives 2 and it is returned with the error. One hang and one plain end make 1 and 1,
      // so the page is still sent again.
      if (count >= 2) {
        j->setNOCRState(kPageStatusReturned);
        j->setNSearchableErr(code);
        WriteNSLog("OCRController OCRProcessTask sendPageObj2Task pageObj.nRetryCounts == %d", count);
      }
      break;
    }
    for (const JobPtr& j : jobs) {
      // A page just given up above is already marked returned and is left out here.
      if (j->nOCRState() == kPageStatusAtClient) task->sendPageObj2Task(j);
    }
    for (const JobPtr& j : jobs) distributePageObjToParent(j);
  }
  const int32_t endFlag = m_nEndFlag.load();
  // The new process has not heard of an end announced before its launch, so the flag is repeated,
  // after the pages it still has to do.
  if (endFlag != 0) task->sendEndFlagToTask(endFlag);
}

void OCRProcessServer::taskEnded() {
  try {
    // Works on a copy, because a relaunch can take long and must not hold the page lock.
    const std::vector<TaskPtr> pool = tasks();
    for (auto it = pool.rbegin(); it != pool.rend(); ++it) {
      const TaskPtr& task = *it;
      if (task->isProcessRunning()) continue;
      WriteNSLog("OCRProcessController taskEnded, OCRProcessTask count = %d", static_cast<int>(pool.size()));
      int32_t pending;
      {
        std::lock_guard<std::recursive_mutex> g(lockPageObj);
        pending = task->restRunningCount();
      }
      const int32_t state = task->state();
      // No relaunch for a client already gone, for a cancelled server, or for a finishing client
      // with nothing left to do.
      if (state == OCRProcessTask::kStateGone || m_nEndFlag.load() == kEndCancel ||
          (state == OCRProcessTask::kStateFinishing && pending == 0)) {
        WriteNSLog("OCRController OCRProcessServer taskEnded taskRemove because task's status = %d", state);
        task->setState(OCRProcessTask::kStateGone);
        continue;
      }
      // A client told to finish quits right after sending its last result,
      // which the main thread may not have handled yet: it gets one more pass
      // before the work it left counts as lost.
      if (state == OCRProcessTask::kStateFinishing && !task->bEndSeen()) {
        task->setBEndSeen(true);
        continue;
      }
      WriteNSLog("OCRController OCRProcessServer taskEnded TaskRelaunch");
      // The same task object is started again, so its page list survives and shows what the lost
      // process still owed.
      task->runWithLangID(m_nLangID.load());
      task->checkLibraryLoad();
      if (task->state() == OCRProcessTask::kStateGone) {
        giveUpUndelivered(task);
        WriteNSLog("OCRController OCRProcessServer taskEnded TaskRelaunch Failed remove task");
      } else {
        resendAfterRelaunch(task);
      }
    }
  } catch (const std::exception& e) {
    WriteNSLog("OCRController taskEnded Exception:[%s]", e.what());
  }
}

void OCRProcessServer::checkTaskLaunch(const TaskPtr& task) {
  m_nCheckTaskLaunchThreadCount.fetch_add(1);
  runLaunchCheck(task);
}

// Expects the launch already counted by the caller and lowers the count once at the end, whichever
// way the loop is left.
void OCRProcessServer::runLaunchCheck(const TaskPtr& task) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_paths->startCheckLimitMs);
  for (;;) {
    if (!task->isProcessRunning()) {
      task->setState(OCRProcessTask::kStateGone);
      break;
    }
    if (task->checkClientTaskStartStatus()) {
      task->setState(OCRProcessTask::kStateReady);
      std::lock_guard<std::recursive_mutex> g(lockPageObj);
      m_arrOCRProcessTasks.push_back(task);
      // A server that ended meanwhile has told its clients to quit: so is this one.
      if (m_nEndFlag.load() == kEndCancel) task->sendEndFlagToTask(kEndCancel);
      break;
    }
    // Bounded: a client that never answers (or a server going away) is stopped and left out.
    if (std::chrono::steady_clock::now() >= deadline || m_bQuitCheckParentAndTaskExistThread.load()) {
      // Gives the stopped process up to 50 x 10 ms, half a second, to disappear.
      KillProcessWithPID(task->taskProcessID());
      for (int i = 0; i < 50 && task->isProcessRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      task->setState(OCRProcessTask::kStateGone);
      break;
    }
    sleepPoll();
  }
  // Must stay behind the adding to the pool: in the opposite order a dispatch could see no client
  // and no launch, and end the server.
  m_nCheckTaskLaunchThreadCount.fetch_sub(1);
}

void OCRProcessServer::checkTaskEnd() {
  m_bCheckTaskThreadEnd.store(false);
  WriteNSLog("OCRController OCRProcessServer checkTaskEnd Begin");
  while (!m_bQuitCheckParentAndTaskExistThread.load()) {
    // Everything is delivered, so the server is ended; the watch thread sees that and does the
    // actual shutdown.
    if (restUnSendPage() <= 0) {
      endServer();
      break;
    }
    if (m_nEndFlag.load() == kEndCancel) break;
    sleepPoll();
  }
  WriteNSLog("OCRController OCRProcessServer checkTaskEnd Finish");
  m_bCheckTaskThreadEnd.store(true);
}

// Hands out a background server's pages only while no manager server exists. A finish lets the
// remaining pages go through first, a cancel stops at once.
void OCRProcessServer::checkManagerServerEndToDistributePageObj() {
  WriteNSLog("OCRController OCRProcessServer checkManagerServerEndToDistributePageObj Begin");
  m_bCheckManagerEndThreadEnd.store(false);
  while (!m_bQuitCheckParentAndTaskExistThread.load()) {
    sleepPoll();
    const int32_t endFlag = m_nEndFlag.load();
    if ((endFlag == kEndFinish && restUnSendPage() == 0) || endFlag == kEndCancel) break;
    // Asked without the page lock: the delegate takes its own list lock for it.
    OCRProcessServerDelegate* d = m_delegate.load();
    if (d && d->checkManagerServerExist()) continue;
    // Collected under the lock but sent without it, since a dispatch may wait for a client. The
    // whole batch goes out before the delegate is asked again.
    std::vector<JobPtr> waiting;
    {
      std::lock_guard<std::recursive_mutex> g(lockPageObj);
      for (const JobPtr& j : m_arrOCRPageObjs) {
        if (j->nOCRState() == kPageStatusQueued) waiting.push_back(j);
      }
    }
    for (const JobPtr& j : waiting) distributePageObjToTask(j);
  }
  WriteNSLog("OCRController OCRProcessServer checkManagerServerEndToDistributePageObj Server Exit");
  // Comes before endServer, which overwrites the flag with cancel: after a finish the clients are
  // thus told to finish first.
  sendEndFlagToAll(m_nEndFlag.load());
  endServer();
  m_bCheckManagerEndThreadEnd.store(true);
}

// Returns a snapshot: the shared pointers keep the pages alive for the caller, but later additions
// do not appear in it.
std::vector<OCRProcessServer::JobPtr> OCRProcessServer::pageObjs() {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  return m_arrOCRPageObjs;
}

std::vector<OCRProcessServer::TaskPtr> OCRProcessServer::tasks() {
  std::lock_guard<std::recursive_mutex> g(lockPageObj);
  return m_arrOCRProcessTasks;
}
