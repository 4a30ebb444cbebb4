/*
 * Checks the notification centre, which calls matching observers directly, and the default queue
 * in front of it, which folds equal requests and posts them from the main loop. Main-thread
 * requests go straight into the queue; a worker's are handed over first, and a worker's post-now
 * blocks until the main thread has delivered it. Most tests therefore follow one pattern: queue,
 * turn the loop, compare the recorded order. Others open a nested loop inside an observer, as a
 * modal alert does, or destroy the application in a child process. Centre and queue are shared
 * between tests, so each observer on the default centre is removed again.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KRNotificationCenter.h"

namespace {

// At least two turns, then more while anything is pending or handed over, up to 100 so that a
// stuck queue cannot hang the test.
void pump() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Registers itself on the default centre for its lifetime. The callback keeps this pointer, so a
// Recorder has to stay where it was constructed.
struct Recorder {
  std::vector<KRNotification> seen;
  std::vector<QThread*> threads;
  KRObserverToken token = 0;
  Recorder(const QString& name, const void* object) {
    token = KRNotificationCenter::defaultCenter().addObserver(name, object, [this](const KRNotification& n) {
      seen.push_back(n);
      threads.push_back(QThread::currentThread());
    });
  }
  // Runs before the vectors are destroyed, so a later post cannot write to them.
  ~Recorder() { KRNotificationCenter::defaultCenter().removeObserver(token); }
  QStringList names() const {
    QStringList out;
    for (const auto& n : seen) out << n.name;
    return out;
  }
};

// Only the addresses of these two serve, as distinct sender identities; their values are not read.
const int kSenderA = 1;
const int kSenderB = 2;

// A notification reaches an observer when both filters match, and an empty name or a null object
// matches anything. "A" from kSenderA calls two observers, "B" from kSenderB only the unfiltered
// one, and "A" from kSenderB all three in the order they were added.
TEST(KRNotificationCenter, ObserversFilterByNameAndObjectAndCanBeRemoved) {
  KRNotificationCenter center;
  std::vector<QString> log;
  const auto any = center.addObserver(QString(), nullptr, [&](const KRNotification& n) { log.push_back("any:" + n.name); });
  const auto byName = center.addObserver("A", nullptr, [&](const KRNotification& n) { log.push_back("A:" + n.name); });
  center.addObserver("A", &kSenderB, [&](const KRNotification&) { log.push_back("A from B"); });
  center.postNotificationName("A", &kSenderA);
  center.postNotificationName("B", &kSenderB);
  center.postNotificationName("A", &kSenderB, QVariantMap{{"k", 1}});
  EXPECT_EQ(log, (std::vector<QString>{"any:A", "A:A", "any:B", "any:A", "A:A", "A from B"}));
  log.clear();
  center.removeObserver(any);
  center.removeObserver(byName);
  // The third observer is still registered but wants kSenderB, so nothing is logged.
  center.postNotificationName("A", &kSenderA);
  EXPECT_TRUE(log.empty());
}

TEST(KRNotificationCenter, AnObserverRemovedDuringAPostIsNotCalled) {
  KRNotificationCenter center;
  KRObserverToken second = 0;
  int secondCalls = 0;
  // Captures second by reference, because that token exists only after the next addObserver. This
  // observer was added earlier, so it runs first and removes the other in the middle of the post.
  center.addObserver("N", nullptr, [&](const KRNotification&) { center.removeObserver(second); });
  second = center.addObserver("N", nullptr, [&](const KRNotification&) { ++secondCalls; });
  center.postNotificationName("N", nullptr);
  EXPECT_EQ(secondCalls, 0);
}

// Seven requests leave four waiting. The second folds on name and sender, the fourth on the name X
// alone, and the fifth on kSenderA alone although its name is Y. The last two are equal but ask
// for no coalescing, so both stay.
TEST(KRNotificationQueue, MainThreadEnqueueWaitsForTheLoopAndCoalescesByMask) {
  Recorder rec(QString(), nullptr);
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  const unsigned both = KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender;
  q.enqueueNotification({"X", &kSenderA, QVariantMap{{"n", 1}}}, KRPostASAP, both);
  q.enqueueNotification({"X", &kSenderA, QVariantMap{{"n", 2}}}, KRPostASAP, both);  // folded into the first
  q.enqueueNotification({"X", &kSenderB, std::nullopt}, KRPostASAP, both);          // another sender
  q.enqueueNotification({"X", &kSenderB, std::nullopt}, KRPostASAP, KRNotificationCoalescingOnName);  // name only
  q.enqueueNotification({"Y", &kSenderA, std::nullopt}, KRPostASAP, KRNotificationCoalescingOnSender);  // sender only
  q.enqueueNotification({"Y", &kSenderB, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
  q.enqueueNotification({"Y", &kSenderB, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
  // Directly queued on the main thread: nothing handed over, nothing posted yet.
  EXPECT_EQ(q.pendingCount(), 4u);
  EXPECT_EQ(q.handedOverCount(), 0u);
  EXPECT_TRUE(rec.seen.empty());
  pump();
  ASSERT_EQ(rec.names(), (QStringList{"X", "X", "Y", "Y"}));
  // Folding keeps the request that waited and drops the newcomer, so n is 1 and not 2.
  EXPECT_EQ(rec.seen[0].userInfo->value("n").toInt(), 1);
  EXPECT_EQ(rec.seen[1].object, &kSenderB);
  EXPECT_FALSE(rec.seen[1].userInfo.has_value());
  // Once delivered, the same notification is queued anew.
  q.enqueueNotification({"X", &kSenderA, std::nullopt}, KRPostASAP, both);
  pump();
  // Four from before and the new one: folding looks only at what still waits, not at what was
  // delivered.
  EXPECT_EQ(rec.seen.size(), 5u);
}

TEST(KRNotificationQueue, PostNowOnTheMainThreadPostsAtOnceAndReplacesAWaitingMatch) {
  Recorder rec("Z", nullptr);
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  q.enqueueNotificationOnMainThread({"Z", &kSenderA, QVariantMap{{"n", 1}}}, KRPostASAP);
  // Unlike an ordinary request, which gives way to the waiting one, a post-now wins: n = 2 is
  // posted inside this call and the waiting n = 1 is dropped, so the later pump delivers nothing
  // more.
  q.enqueueNotificationOnMainThread({"Z", &kSenderA, QVariantMap{{"n", 2}}}, KRPostNow);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].userInfo->value("n").toInt(), 2);
  pump();
  EXPECT_EQ(rec.seen.size(), 1u);
}

TEST(KRNotificationQueue, WorkerPostNowWaitsUntilDeliveredOnTheMainThread) {
  Recorder rec("W", nullptr);
  std::atomic<bool> returned{false};
  // 99 cannot be mistaken for a real count, as two deliveries are expected.
  std::atomic<size_t> seenWhenReturned{99};
  std::thread worker([&] {
    KRNotificationQueue::defaultQueue().enqueueNotificationOnMainThread({"W", nullptr, std::nullopt}, KRPostASAP);
    // Another sender than the first request, so the two are not equal and both must arrive.
    KRNotificationQueue::defaultQueue().enqueueNotificationOnMainThread({"W", &kSenderB, std::nullopt}, KRPostNow);
    // Read on the worker, right after the post-now returns, to show that both deliveries were
    // complete by then.
    seenWhenReturned = rec.seen.size();
    returned = true;
  });
  // The worker cannot return before the main loop turns.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A post-now that did not wait would have had 50 ms to set the flag.
  EXPECT_FALSE(returned.load());
  while (!returned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Joined only after the loop above has seen the flag; joining earlier would block the very
  // thread the worker waits for.
  worker.join();
  // What arrived first was delivered first, and both before the worker went on.
  EXPECT_EQ(seenWhenReturned.load(), 2u);
  ASSERT_EQ(rec.seen.size(), 2u);
  EXPECT_EQ(rec.seen[0].object, nullptr);
  EXPECT_EQ(rec.seen[1].object, &kSenderB);
  for (QThread* t : rec.threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

// The late "status" is the last of 1502 requests and must still fold into the first, so the queue
// has to take in the whole flood before it delivers that first one. 1501 notifications remain.
TEST(KRNotificationQueue, AFloodLongerThanOneTurnStillFoldsWhatWaits) {
  Recorder rec(QString(), nullptr);
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  constexpr int kProgress = 1500;  // several turns' worth of requests
  std::thread worker([&] {
    q.enqueueNotificationOnMainThread({"status", &kSenderA, std::nullopt}, KRPostASAP);
    for (int i = 0; i < kProgress; ++i)
      q.enqueueNotificationOnMainThreadNoCoalescing({"progress", &kSenderA, QVariantMap{{"n", i}}}, KRPostASAP);
    q.enqueueNotificationOnMainThread({"status", &kSenderA, QVariantMap{{"late", 1}}}, KRPostASAP);
  });
  worker.join();
  pump();
  ASSERT_EQ(rec.seen.size(), static_cast<size_t>(kProgress) + 1);
  EXPECT_EQ(rec.seen[0].name, "status");
  EXPECT_FALSE(rec.seen[0].userInfo.has_value());
  // Index 0 is the status, so progress note i stands at i + 1.
  for (int i = 0; i < kProgress; ++i) EXPECT_EQ(rec.seen[static_cast<size_t>(i) + 1].userInfo->value("n").toInt(), i);
}

// The observer of "first" runs a nested loop while "second" still waits. That loop must deliver
// the rest in order of arrival, and the repeated "second" must fold into the waiting one, so four
// names are logged and not five.
TEST(KRNotificationQueue, AnObserverRunningANestedLoopLeavesTheRestWaitingInOrder) {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  std::vector<QString> log;
  bool nested = false;
  std::atomic<bool> postNowReturned{false};
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      QString(), &kSenderA, [&](const KRNotification& n) {
        log.push_back(n.name);
        // Only the first "first" opens the nested loop; the other notifications, delivered from
        // inside it, are just logged.
        if (n.name != "first" || nested) return;
        nested = true;
        // While "second" still waits, a worker sends it again, then "third",
        // then a post-now, which a nested loop (a modal alert) must deliver.
        std::thread worker([&] {
          q.enqueueNotificationOnMainThread({"second", &kSenderA, QVariantMap{{"copy", 1}}}, KRPostASAP);
          q.enqueueNotificationOnMainThread({"third", &kSenderA, std::nullopt}, KRPostASAP);
          // Blocks this worker until the nested loop has delivered it, and with it the two
          // requests sent before.
          q.enqueueNotificationOnMainThread({"now", &kSenderA, std::nullopt}, KRPostNow);
          postNowReturned = true;
        });
        while (q.handedOverCount() < 3) std::this_thread::yield();
        while (!postNowReturned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
      });
  std::thread first([&] {
    q.enqueueNotificationOnMainThread({"first", &kSenderA, std::nullopt}, KRPostASAP);
    q.enqueueNotificationOnMainThread({"second", &kSenderA, std::nullopt}, KRPostASAP);
  });
  // Both requests are handed over before the loop turns, so "second" is already waiting when
  // "first" is delivered.
  first.join();
  pump();
  KRNotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(log, (std::vector<QString>{"first", "second", "third", "now"}));
}

// No further request arrives during the alert, so the nested loop has to pick up "next" without a
// new enqueue to prompt it.
TEST(KRNotificationQueue, AnAlertPostsWhatStillWaitsWithNothingElseQueued) {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  std::vector<QString> log;
  std::vector<QString> seenInAlert;
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      QString(), &kSenderB, [&](const KRNotification& n) {
        log.push_back(n.name);
        if (n.name != "alert") return;
        pump();
        // Copied inside the observer, because the full log could not tell whether "next" came
        // during the alert or after it.
        seenInAlert = log;
      });
  q.enqueueNotification({"alert", &kSenderB, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
  q.enqueueNotification({"next", &kSenderB, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
  pump();
  KRNotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(seenInAlert, (std::vector<QString>{"alert", "next"}));
}

// The alert waits for the worker, and the worker waits in its post-now taken
// in the same turn as what opened the alert: the post-now must be delivered
// from the alert's loop.
TEST(KRNotificationQueue, APostNowTakenWithWhatOpensAnAlertIsDeliveredFromTheAlert) {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  std::vector<QString> log;
  std::vector<QString> seenInAlert;
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      QString(), &kSenderB, [&](const KRNotification& n) {
        log.push_back(n.name);
        if (n.name != "alert") return;
        // Also stops when the queue is empty, so a lost "now" fails the comparison below and does
        // not keep the alert open for good.
        while (log.back() != "now" && (q.pendingCount() || q.handedOverCount()))
          QCoreApplication::processEvents(QEventLoop::AllEvents);
        seenInAlert = log;
      });
  std::thread worker([&] {
    // Returns at once, so the worker goes on to the post-now and waits there.
    q.enqueueNotificationOnMainThread({"alert", &kSenderB, std::nullopt}, KRPostASAP);
    q.enqueueNotificationOnMainThread({"now", &kSenderB, std::nullopt}, KRPostNow);
  });
  while (q.handedOverCount() < 2) std::this_thread::yield();  // both handed over before the loop turns
  while (log.size() < 2) QCoreApplication::processEvents(QEventLoop::AllEvents);
  worker.join();
  KRNotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(seenInAlert, (std::vector<QString>{"alert", "now"}));
  // "now" appears once: delivery from the alert must not be repeated when the outer turn goes on.
  EXPECT_EQ(log, (std::vector<QString>{"alert", "now"}));
}

// The outer delivery is a worker's post-now, during which the main thread itself queues "inner".
// The nested pump must post it although the outer delivery has not finished.
TEST(KRNotificationQueue, WhatTheMainThreadQueuesInAnAlertOpenedByAWorkerPostNowIsPostedFromTheAlert) {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  std::vector<QString> log;
  bool innerSeenInAlert = false;
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      QString(), &kSenderB, [&](const KRNotification& n) {
        log.push_back(n.name);
        if (n.name != "now") return;
        q.enqueueNotification({"inner", &kSenderB, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
        pump();
        innerSeenInAlert = log.back() == "inner";
      });
  std::thread worker([&] { q.enqueueNotificationOnMainThread({"now", &kSenderB, std::nullopt}, KRPostNow); });
  while (log.empty()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  worker.join();
  // Another pump after the alert would bring out a second delivery of "inner", which the log
  // comparison would catch.
  pump();
  KRNotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_TRUE(innerSeenInAlert);
  EXPECT_EQ(log, (std::vector<QString>{"now", "inner"}));
}

// State letter of a thread of this process ('S': asleep, here in the post-now wait).
char threadState(long tid) {
  // A thread that has ended has no such file; the line then stays empty and the result is '?'.
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The thread name stands in brackets and may itself hold spaces or brackets, so the last ')' is
  // the reliable mark. In "123 (a b) S" it is at index 8 and the state letter at 10.
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

void newApplication() {
  // Qt keeps using argc and argv for as long as the application object lives, so they are static.
  // The object is not deleted; the child process ends through _Exit.
  static int argc = 1;
  static char arg0[] = "next";
  static char* argv[] = {arg0, nullptr};
  new QCoreApplication(argc, argv);
}

TEST(KRNotificationQueueDeathTest, APostNowWaitingWhenTheApplicationGoesReturnsAndANewApplicationGetsItsRequest) {
  // The body runs in a child process, so destroying the application does not touch the other
  // tests. _Exit ends the child without running destructors, so the application object destroyed
  // by hand is not destroyed a second time.
  EXPECT_EXIT(
      {
        alarm(5);  // a post-now that waits for a loop nobody turns ends the child by SIGALRM
        KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
        std::atomic<long> tid{0};
        std::thread worker([&] {
          // Stored before the post-now, because the main thread needs the id to see this thread
          // asleep before it destroys the application.
          tid = syscall(SYS_gettid);
          q.enqueueNotificationOnMainThread({"handed", nullptr, std::nullopt}, KRPostNow);
        });
        while (!tid || q.handedOverCount() == 0 || threadState(tid) != 'S') std::this_thread::yield();
        QCoreApplication::instance()->~QCoreApplication();  // as at the end of main; never returns there
        worker.join();
        // The request waits for the next application and is posted once something is queued on it
        // (a main-thread enqueue is queued directly, so it may come first).
        newApplication();
        Recorder rec(QString(), nullptr);
        q.enqueueNotification({"queued", nullptr, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
        pump();
        QStringList names = rec.names();
        names.sort();
        std::_Exit(names == (QStringList{"handed", "queued"}) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A post-now made after the application has gone has no loop to wait for and must return. The
// child reaches exit code 0 only if the join comes back before the alarm.
TEST(KRNotificationQueueDeathTest, AWorkerPostNowDoesNotWaitOnceTheApplicationIsGone) {
  EXPECT_EXIT(
      {
        alarm(5);  // a post-now that waits for a loop nobody turns ends the child by SIGALRM
        KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
        q.enqueueNotification({"made", nullptr, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
        QCoreApplication::instance()->~QCoreApplication();  // as at the end of main; never returns there
        std::thread worker([&] { q.enqueueNotificationOnMainThread({"late", nullptr, std::nullopt}, KRPostNow); });
        worker.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// "idle" is queued first but must arrive last, so the posting style outranks the order of arrival.
TEST(KRNotificationQueue, IdleNotificationsComeAfterTheReadyOnes) {
  Recorder rec(QString(), nullptr);
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  q.enqueueNotification({"idle", nullptr, std::nullopt}, KRPostWhenIdle, KRNotificationNoCoalescing);
  q.enqueueNotification({"asap", nullptr, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
  pump();
  EXPECT_EQ(rec.names(), (QStringList{"asap", "idle"}));
}

}  // namespace
