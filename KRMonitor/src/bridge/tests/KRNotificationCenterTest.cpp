#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "KRNotificationCenter.h"

namespace {

void pump() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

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
  ~Recorder() { KRNotificationCenter::defaultCenter().removeObserver(token); }
  QStringList names() const {
    QStringList out;
    for (const auto& n : seen) out << n.name;
    return out;
  }
};

const int kSenderA = 1;
const int kSenderB = 2;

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
  center.postNotificationName("A", &kSenderA);
  EXPECT_TRUE(log.empty());
}

TEST(KRNotificationCenter, AnObserverRemovedDuringAPostIsNotCalled) {
  KRNotificationCenter center;
  KRObserverToken second = 0;
  int secondCalls = 0;
  center.addObserver("N", nullptr, [&](const KRNotification&) { center.removeObserver(second); });
  second = center.addObserver("N", nullptr, [&](const KRNotification&) { ++secondCalls; });
  center.postNotificationName("N", nullptr);
  EXPECT_EQ(secondCalls, 0);
}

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
  EXPECT_EQ(rec.seen[0].userInfo->value("n").toInt(), 1);
  EXPECT_EQ(rec.seen[1].object, &kSenderB);
  EXPECT_FALSE(rec.seen[1].userInfo.has_value());
  // Once delivered, the same notification is queued anew.
  q.enqueueNotification({"X", &kSenderA, std::nullopt}, KRPostASAP, both);
  pump();
  EXPECT_EQ(rec.seen.size(), 5u);
}

TEST(KRNotificationQueue, PostNowOnTheMainThreadPostsAtOnceAndReplacesAWaitingMatch) {
  Recorder rec("Z", nullptr);
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  q.enqueueNotificationOnMainThread({"Z", &kSenderA, QVariantMap{{"n", 1}}}, KRPostASAP);
  q.enqueueNotificationOnMainThread({"Z", &kSenderA, QVariantMap{{"n", 2}}}, KRPostNow);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].userInfo->value("n").toInt(), 2);
  pump();
  EXPECT_EQ(rec.seen.size(), 1u);
}

TEST(KRNotificationQueue, WorkerPostNowWaitsUntilDeliveredOnTheMainThread) {
  Recorder rec("W", nullptr);
  std::atomic<bool> returned{false};
  std::atomic<size_t> seenWhenReturned{99};
  std::thread worker([&] {
    KRNotificationQueue::defaultQueue().enqueueNotificationOnMainThread({"W", nullptr, std::nullopt}, KRPostASAP);
    KRNotificationQueue::defaultQueue().enqueueNotificationOnMainThread({"W", &kSenderB, std::nullopt}, KRPostNow);
    seenWhenReturned = rec.seen.size();
    returned = true;
  });
  // The worker cannot return before the main loop turns.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  while (!returned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  // What arrived first was delivered first, and both before the worker went on.
  EXPECT_EQ(seenWhenReturned.load(), 2u);
  ASSERT_EQ(rec.seen.size(), 2u);
  EXPECT_EQ(rec.seen[0].object, nullptr);
  EXPECT_EQ(rec.seen[1].object, &kSenderB);
  for (QThread* t : rec.threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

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
  for (int i = 0; i < kProgress; ++i) EXPECT_EQ(rec.seen[static_cast<size_t>(i) + 1].userInfo->value("n").toInt(), i);
}

TEST(KRNotificationQueue, AnObserverRunningANestedLoopLeavesTheRestWaitingInOrder) {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  std::vector<QString> log;
  bool nested = false;
  std::atomic<bool> postNowReturned{false};
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      QString(), &kSenderA, [&](const KRNotification& n) {
        log.push_back(n.name);
        if (n.name != "first" || nested) return;
        nested = true;
        // While "second" still waits, a worker sends it again, then "third",
        // then a post-now, which a nested loop (a modal alert) must deliver.
        std::thread worker([&] {
          q.enqueueNotificationOnMainThread({"second", &kSenderA, QVariantMap{{"copy", 1}}}, KRPostASAP);
          q.enqueueNotificationOnMainThread({"third", &kSenderA, std::nullopt}, KRPostASAP);
          q.enqueueNotificationOnMainThread({"now", &kSenderA, std::nullopt}, KRPostNow);
          postNowReturned = true;
        });
        while (!postNowReturned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
      });
  std::thread first([&] {
    q.enqueueNotificationOnMainThread({"first", &kSenderA, std::nullopt}, KRPostASAP);
    q.enqueueNotificationOnMainThread({"second", &kSenderA, std::nullopt}, KRPostASAP);
  });
  first.join();
  pump();
  KRNotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(log, (std::vector<QString>{"first", "second", "third", "now"}));
}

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

TEST(KRNotificationQueue, IdleNotificationsComeAfterTheReadyOnes) {
  Recorder rec(QString(), nullptr);
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  q.enqueueNotification({"idle", nullptr, std::nullopt}, KRPostWhenIdle, KRNotificationNoCoalescing);
  q.enqueueNotification({"asap", nullptr, std::nullopt}, KRPostASAP, KRNotificationNoCoalescing);
  pump();
  EXPECT_EQ(rec.names(), (QStringList{"asap", "idle"}));
}

}  // namespace
