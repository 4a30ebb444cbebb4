// The client task against the fake client: the launch (argument and exact
// environment), the start check (ready, ended first, bound reached), jobs and
// end flags, reaping and the hang-up kill.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KrOCRControllerEnv.h"
#include "KrOCRProtocol.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "OCRPDFPageObject.h"
#include "OCRProcessTask.h"
#include "controller_test_support.h"

namespace fs = std::filesystem;
using kr::test::recordOf;
using kr::test::waitUntil;
using Job = OCRProcessTask::JobPtr;

namespace {

// Ceiling for each waitUntil poll in these tests; it equals the default start check limit of 20000
// ms set by stage().
constexpr auto kBound = std::chrono::seconds(20);

// Each test calls stage() first, since a task is built from the address of paths_. The tasks are
// locals of the test bodies, so they are destroyed before the fixture that owns paths_.
class OCRControllerTaskTest : public ::testing::Test {
 protected:
  // The ASSERT in here leaves only stage() itself: a failed staging is recorded as a failure, but
  // the calling test body still runs on.
  void stage(const std::string& script, int startLimitMs = 20000) {
    dir_ = kr::test::freshDir("task");
    record_ = dir_ / "record.txt";
    paths_.clientExecutable = (dir_ / "client/OCRClientProcessForMavlorin").string();
    paths_.engineFolder = (dir_ / "Lib").string();
    paths_.startCheckLimitMs = startLimitMs;
    // The script parser splits at blanks and commas, so the record path must contain neither. An
    // empty script merely leaves a leading blank, which the parser skips.
    ASSERT_TRUE(kr::test::stageOCRFakeClient(paths_.clientExecutable, script + " record=" + record_.string()));
  }

  // EXPECT is used because ASSERT needs a function returning void, so a task that failed to become
  // ready is still handed to the caller.
  std::unique_ptr<OCRProcessTask> readyTask(int32_t lang = 1) {
    auto task = std::make_unique<OCRProcessTask>(&paths_);
    task->runWithLangID(lang);
    task->checkLibraryLoad();
    EXPECT_EQ(task->state(), OCRProcessTask::kStateReady);
    return task;
  }

  std::vector<std::string> lines(pid_t pid) const { return recordOf(record_, pid); }
  // Compares whole lines, not prefixes, and reads the record file afresh on each call, which makes
  // it usable as a polling condition.
  bool hasLine(pid_t pid, const std::string& what) const {
    const std::vector<std::string> l = lines(pid);
    return std::find(l.begin(), l.end(), what) != l.end();
  }

  // The PDF path need not exist, as the fake client works from the job's indexes and flags and
  // never opens it.
  static Job job(int32_t fileIndex, int32_t state = 0) {
    auto j = std::make_shared<OCRPDFPageObject>();
    j->setNFileIndex(fileIndex);
    j->setNPageIndex(0);
    j->setPdfPath(QStringLiteral("/nowhere/%1.pdf").arg(fileIndex));
    j->setNOCRState(state);
    return j;
  }

  // The process has ended and been waited for (by the task), not a zombie.
  static bool reaped(pid_t pid) {
    // With WNOHANG, waitpid gives 0 for a running child and the pid for a zombie; only a child
    // already collected gives -1 with ECHILD. A call that meets a zombie collects it and returns
    // false, so a second call would then return true.
    errno = 0;
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }

  fs::path dir_, record_;
  KrOCRControllerPaths paths_;
};

}  // namespace

TEST_F(OCRControllerTaskTest, LaunchesWithTheLanguageAsOnlyArgumentAndTheExactEnvironment) {
  // Declared before the task so that it is destroyed after it: the variables stay set for the
  // task's whole life.
  kr::test::ScopedEnv env;
  env.set("KR_OCR_NOT_FOR_CLIENTS", "1");
  env.set("KR_TESSDATA", "/data/tess");
  stage("");
  OCRProcessTask task(&paths_);
  EXPECT_EQ(task.state(), OCRProcessTask::kStateCreated);
  task.runWithLangID(12);
  EXPECT_EQ(task.state(), OCRProcessTask::kStateLaunched);
  const pid_t pid = task.taskProcessID();
  ASSERT_GT(pid, 0);
  // Right after the start the child may not have reached exec yet: its
  // command line is the parent's or empty until then.
  const std::string expected = paths_.clientExecutable + std::string("\0" "12\0", 4);
  // The kernel ends each argument with a NUL, so the expected bytes are the path, NUL, "12", NUL.
  // The literal is split because "\012" would be read as one octal escape, and the length 4 keeps
  // the embedded NULs. Polling allows 500 looks 10 ms apart, about 5 seconds; after that the
  // EXPECT shows the last content read.
  std::string cmdline;
  for (int i = 0; i < 500; ++i) {
    cmdline = kr::test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmdline == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(cmdline, expected);

  task.checkLibraryLoad();
  EXPECT_EQ(task.state(), OCRProcessTask::kStateReady);
  // The fake adds a tab and the text for each argument, so this exact line rules out a second
  // argument.
  EXPECT_TRUE(hasLine(pid, "argv\t12"));
  // The fake writes its "env " lines before it starts to listen, so the list is complete once the
  // task is ready. Both lists are sorted because the order of variables does not matter here.
  std::vector<std::string> got;
  for (const std::string& l : lines(pid))
    if (l.rfind("env ", 0) == 0) got.push_back(l.substr(4));
  std::vector<std::string> want = clientEnvironment(paths_);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // The comparison above takes its expectation from clientEnvironment(), so an entry missing there
  // would be missing on both sides; these checks name the required entries independently.
  EXPECT_NE(std::find(got.begin(), got.end(), "LD_LIBRARY_PATH=" + paths_.engineFolder), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "IDR_DICT_DIR=" + paths_.engineFolder), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "KR_TESSDATA=/data/tess"), got.end());
  for (const std::string& e : got) EXPECT_EQ(e.rfind("KR_OCR_NOT_FOR_CLIENTS=", 0), std::string::npos);

  // Told to quit, the client ends and the task reaps it.
  task.sendEndFlagToTask(kr::ocrproto::kEndCancel);
  // The state changes as soon as the flag is sent, while the process may still be running; hence
  // the wait that follows.
  EXPECT_EQ(task.state(), OCRProcessTask::kStateGone);
  ASSERT_TRUE(waitUntil([&] { return !task.isProcessRunning(); }, kBound));
  EXPECT_TRUE(reaped(pid));
  EXPECT_TRUE(hasLine(pid, "event opek 2"));
}

TEST_F(OCRControllerTaskTest, StartCheckEndsReadyGoneOrAtItsBound) {
  struct Case {
    const char* script;
    int limitMs;
    int32_t state;
  };
  const Case cases[] = {
      {"ready-after=300", 20000, OCRProcessTask::kStateReady},   // asked again until it answers
      {"fail-start-from=1", 20000, OCRProcessTask::kStateGone},  // ended before answering
      {"never-ready", 600, OCRProcessTask::kStateGone},          // bound reached: killed
  };
  for (const Case& c : cases) {
    // Staging anew removes the start counter, so the client of each case is start number 1, and
    // fail-start-from=1 applies to it at once.
    stage(c.script, c.limitMs);
    OCRProcessTask task(&paths_);
    task.runWithLangID(1);
    const pid_t pid = task.taskProcessID();
    ASSERT_GT(pid, 0) << c.script;
    task.checkLibraryLoad();
    EXPECT_EQ(task.state(), c.state) << c.script;
    // The never-ready client keeps running without a handler for 'opcs', so it can only be gone
    // here because the task ended it at 600 ms.
    if (c.state == OCRProcessTask::kStateGone) {
      EXPECT_FALSE(task.isProcessRunning()) << c.script;
      EXPECT_TRUE(reaped(pid)) << c.script;
    } else {
      EXPECT_TRUE(task.isProcessRunning()) << c.script;
      // The handler that records 'opcs' is installed only after 300 ms, so this line stands for a
      // question that was answered, not for earlier attempts.
      EXPECT_TRUE(hasLine(pid, "event opcs")) << c.script;
      task.sendEndFlagToTask(kr::ocrproto::kEndCancel);
    }
  }
}

TEST_F(OCRControllerTaskTest, MissingExecutableIsGoneWithoutALaunch) {
  stage("");
  // Changed before the task is built, so the task never sees the staged client.
  paths_.clientExecutable = (dir_ / "no/such/client").string();
  OCRProcessTask task(&paths_);
  task.runWithLangID(1);
  EXPECT_EQ(task.state(), OCRProcessTask::kStateGone);
  EXPECT_EQ(task.taskProcessID(), 0);
  // A start check on a task without a process must leave it gone.
  task.checkLibraryLoad();
  EXPECT_EQ(task.state(), OCRProcessTask::kStateGone);
}

TEST_F(OCRControllerTaskTest, JobsListedOnceWithTheirSendTimes) {
  // Both jobs are held in the client's queue, so no result is sent back while the list and the
  // states are examined.
  stage("hold=1 hold=2");
  std::unique_ptr<OCRProcessTask> task = readyTask();
  const pid_t pid = task->taskProcessID();
  const Job a = job(1), b = job(2);
  task->sendPageObj2Task(a);
  EXPECT_EQ(task->state(), OCRProcessTask::kStateBusy);
  EXPECT_EQ(a->nOCRState(), kr::ocrproto::kPageStatusAtClient);
  EXPECT_EQ(task->arrPageObjs().size(), 1u);
  EXPECT_EQ(task->currentRunningIndex(), 0);
  const uint64_t first = a->nSendTime();
  EXPECT_GT(first, 0u);
  EXPECT_EQ(task->lastSendTime(), first);

  // Lets the clock move on, so that the second send time can be strictly greater than the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  task->setCurrentRunningIndex(5);  // the counter is reset only when the list first gets a job
  task->sendPageObj2Task(a);        // a resend after a relaunch
  EXPECT_EQ(task->arrPageObjs().size(), 1u);
  EXPECT_GT(a->nSendTime(), first);
  EXPECT_EQ(task->lastSendTime(), a->nSendTime());
  EXPECT_EQ(task->currentRunningIndex(), 5);
  task->sendPageObj2Task(b);
  ASSERT_EQ(task->arrPageObjs().size(), 2u);
  EXPECT_EQ(task->arrPageObjs()[1], b);

  // The fake records a job on arrival, before any hold applies, so held jobs show up too: job 1
  // twice for its two sends, job 2 once.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::vector<std::string> l = lines(pid);
        return std::count(l.begin(), l.end(), "event opap FILEINDEX=1 PAGEINDEX=0") == 2 &&
               std::count(l.begin(), l.end(), "event opap FILEINDEX=2 PAGEINDEX=0") == 1;
      },
      kBound));

  // Pending jobs: neither returned (2) nor delivered (3).
  a->setNOCRState(kr::ocrproto::kPageStatusReturned);
  // Added to the list directly, so these two jobs are never sent and keep the states given here.
  task->arrPageObjs().push_back(job(3, kr::ocrproto::kPageStatusQueued));
  task->arrPageObjs().push_back(job(4, kr::ocrproto::kPageStatusDelivered));
  EXPECT_EQ(task->restRunningCount(), 2);  // jobs 2 (at the client) and 3 (queued)
  task->removeAllPageObj();
  EXPECT_TRUE(task->arrPageObjs().empty());
  EXPECT_EQ(task->currentRunningIndex(), 0);
  EXPECT_EQ(task->restRunningCount(), 0);
  // Flag 2 makes the client quit with its jobs unfinished; flag 1 would free the held jobs and
  // have them returned first.
  task->sendEndFlagToTask(kr::ocrproto::kEndCancel);
}

TEST_F(OCRControllerTaskTest, EndFlagsAndNothingToAGoneTask) {
  stage("");
  std::unique_ptr<OCRProcessTask> finishing = readyTask();
  finishing->sendEndFlagToTask(kr::ocrproto::kEndFinish);
  EXPECT_EQ(finishing->state(), OCRProcessTask::kStateFinishing);
  ASSERT_TRUE(waitUntil([&] { return hasLine(finishing->taskProcessID(), "event opek 1"); }, kBound));
  // With nothing queued the client quits after end 1.
  ASSERT_TRUE(waitUntil([&] { return !finishing->isProcessRunning(); }, kBound));

  // A task in state 5 sends nothing: the flag 2 below never arrives, the
  // later flag 1 (sent once the state allows it) does, on the same channel.
  std::unique_ptr<OCRProcessTask> gone = readyTask();
  const pid_t pid = gone->taskProcessID();
  // Only the state is forced: the client is still running and listening, so a missing event is due
  // to the task not sending it.
  gone->setState(OCRProcessTask::kStateGone);
  gone->sendEndFlagToTask(kr::ocrproto::kEndCancel);
  EXPECT_EQ(gone->state(), OCRProcessTask::kStateGone);
  gone->setState(OCRProcessTask::kStateReady);
  gone->sendEndFlagToTask(kr::ocrproto::kEndFinish);
  ASSERT_TRUE(waitUntil([&] { return hasLine(pid, "event opek 1"); }, kBound));
  for (const std::string& l : lines(pid)) EXPECT_NE(l, "event opek 2");
  ASSERT_TRUE(waitUntil([&] { return !gone->isProcessRunning(); }, kBound));
}

TEST_F(OCRControllerTaskTest, RelaunchForgetsTheOldProcessButStillReapsIt) {
  stage("");
  OCRProcessTask task(&paths_);
  task.runWithLangID(1);
  const pid_t first = task.taskProcessID();
  // Put in the list without a send, as only its survival across the relaunch matters.
  task.arrPageObjs().push_back(job(1, kr::ocrproto::kPageStatusAtClient));
  task.runWithLangID(1);
  const pid_t second = task.taskProcessID();
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(task.arrPageObjs().size(), 1u);  // jobs stay with the relaunched task
  // Once killed, the first client stays a zombie, with its /proc entry, until its parent waits for
  // it.
  kill(first, SIGKILL);
  ASSERT_TRUE(waitUntil(
      [&] {
        task.isProcessRunning();  // any look of a task at its process reaps forgotten ones
        // The /proc entry is watched instead of calling reaped(), which would collect the zombie
        // itself and hide whether the task did.
        return !fs::exists("/proc/" + std::to_string(first));
      },
      kBound))
      << "the forgotten client stays a zombie";
  EXPECT_TRUE(task.isProcessRunning());
  kill(second, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !task.isProcessRunning(); }, kBound));
  EXPECT_TRUE(reaped(second));
}

TEST_F(OCRControllerTaskTest, HangupKillsTheClientAndAPendingWatchDoesNotHoldTheTask) {
  stage("hold=1");
  std::unique_ptr<OCRProcessTask> task = readyTask();
  // Called directly instead of waiting for the timer. No end flag was sent, so the client's end
  // comes from this call.
  task->handleHangupTimer();
  EXPECT_TRUE(task->bHangupFlag());
  ASSERT_TRUE(waitUntil([&] { return !task->isProcessRunning(); }, kBound));

  // A watch scheduled for pending jobs is dropped with the task at once.
  std::unique_ptr<OCRProcessTask> watched = readyTask();
  // Job 1 is held by the script, so it is still pending when the watch is set.
  watched->sendPageObj2Task(job(1));
  watched->setUpTimer();
  watched->setUpTimer();  // a second one replaces the first
  const auto start = std::chrono::steady_clock::now();
  watched->sendEndFlagToTask(kr::ocrproto::kEndCancel);
  watched.reset();
  // The measured time covers both the end flag and the destruction. A destructor that waited for
  // the watch to fire would take about the full timeout and exceed this half.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(OCRProcessTask::kHangupTimeoutMs / 2));
}
