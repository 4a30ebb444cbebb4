// The scan controller's services of the network scanner on a QCoreApplication's
// event loop: the main-thread timer service (firing, invalidation from the
// callback and from other threads, work posted from other threads) and the
// reachability monitor's settable stand-in file. Also the virtual-time
// stand-in of the timer service that the network tests share.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KRNetworkReachability.h"
#include "KRRunLoopTimers.h"
#include "KRScanControllerTestSupport.h"
#include "KrClock.h"
#include "KrFakeRunLoopTimers.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
using kr::test::runUntil;

// ----- the virtual-time stand-in ----------------------------------------------------------------------------

TEST(FakeRunLoopTimers, FiresInTimeOrderAsOftenAsDueAndMovesTheClock) {
  kr::clock::KrFakeClock clock(1000, 5000000);
  kr::test::KrFakeRunLoopTimers timers(&clock);
  std::vector<std::string> fired;
  const auto at = [&](const char* what) { return [&, what] { fired.push_back(what + (" " + std::to_string(timers.now()))); }; };
  const KRRunLoopTimers::TimerId every2 = timers.schedule(2, true, at("every2"));
  timers.schedule(3, false, at("once3"));
  KRRunLoopTimers::TimerId self = 0;
  self = timers.schedule(1, true, [&] {
    fired.push_back("self " + std::to_string(timers.now()));
    timers.invalidate(self);
    // Work posted from a callback runs before the next timer.
    timers.post([&] { fired.push_back("posted " + std::to_string(timers.now())); });
  });
  timers.schedule(4, false, at("tie4"));  // due with every2's second firing, scheduled later
  EXPECT_TRUE(fired.empty()) << "nothing runs inside schedule";

  timers.advance(6.5);
  EXPECT_EQ(fired, (std::vector<std::string>{"self 1.000000", "posted 1.000000", "every2 2.000000", "once3 3.000000",
                                             "every2 4.000000", "tie4 4.000000", "every2 6.000000"}));
  EXPECT_DOUBLE_EQ(timers.now(), 6.5);
  EXPECT_EQ(clock.monotonicMicros(), 5000000u + 6500000u);
  EXPECT_EQ(clock.wallNow().tv_sec, 1006);
  EXPECT_TRUE(timers.isValid(every2));
  EXPECT_DOUBLE_EQ(timers.intervalOf(every2), 2.0);
  EXPECT_EQ(timers.validTimerCount(), 1u);
  timers.invalidate(every2);
  timers.advance(10);
  EXPECT_EQ(fired.size(), 7u);
}

// ----- the real timer service on the event loop ----------------------------------------------------------------

TEST(MainRunLoopTimers, TimersFireOnTheMainThreadAndEndWhenInvalidated) {
  std::unique_ptr<KRRunLoopTimers> timers = KRMakeMainRunLoopTimers();
  QThread* main = QCoreApplication::instance()->thread();

  int once = 0;
  bool onceOnMain = false;
  const KRRunLoopTimers::TimerId single = timers->schedule(0.01, false, [&] {
    ++once;
    onceOnMain = QThread::currentThread() == main;
  });
  EXPECT_NE(single, 0u);
  EXPECT_TRUE(timers->isValid(single));
  EXPECT_EQ(once, 0) << "nothing fires inside schedule";

  // A repeating timer that ends itself from its own callback at the third firing.
  int repeats = 0;
  KRRunLoopTimers::TimerId repeating = 0;
  repeating = timers->schedule(0.005, true, [&] {
    if (++repeats == 3) timers->invalidate(repeating);
  });
  // One invalidated before it ever fires.
  int never = 0;
  const KRRunLoopTimers::TimerId cancelled = timers->schedule(0.005, true, [&] { ++never; });
  timers->invalidate(cancelled);
  EXPECT_FALSE(timers->isValid(cancelled));

  ASSERT_TRUE(runUntil([&] { return once == 1 && repeats == 3; }, 20s));
  EXPECT_TRUE(onceOnMain);
  EXPECT_FALSE(timers->isValid(single));
  EXPECT_FALSE(timers->isValid(repeating));
  // A later turn of the loop: nothing more fires.
  int marker = 0;
  timers->schedule(0.05, false, [&] { marker = 1; });
  ASSERT_TRUE(runUntil([&] { return marker == 1; }, 20s));
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeats, 3);
  EXPECT_EQ(never, 0);
}

TEST(MainRunLoopTimers, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
  std::unique_ptr<KRRunLoopTimers> timers = KRMakeMainRunLoopTimers();
  QThread* main = QCoreApplication::instance()->thread();
  std::vector<int> order;
  std::atomic<bool> allOnMain{true};
  std::atomic<int> fired{0};
  KRRunLoopTimers::TimerId fromThread = 0;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      timers->post([&, i] {
        order.push_back(i);
        if (QThread::currentThread() != main) allOnMain = false;
      });
    fromThread = timers->schedule(0.01, false, [&] {
      if (QThread::currentThread() != main) allOnMain = false;
      ++fired;
    });
  });
  worker.join();
  EXPECT_NE(fromThread, 0u) << "an id at once, from any thread";
  EXPECT_TRUE(order.empty()) << "posted work waits for the main loop";
  ASSERT_TRUE(runUntil([&] { return order.size() == 5 && fired == 1; }, 20s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(allOnMain);

  // Invalidated from another thread before it fires: it never does.
  std::atomic<int> late{0};
  const KRRunLoopTimers::TimerId doomed = timers->schedule(0.02, false, [&] { ++late; });
  std::thread([&] { timers->invalidate(doomed); }).join();
  int marker = 0;
  timers->schedule(0.1, false, [&] { marker = 1; });
  ASSERT_TRUE(runUntil([&] { return marker == 1; }, 20s));
  EXPECT_EQ(late, 0);
}

// ----- the reachability stand-in file ----------------------------------------------------------------------------

TEST(NetworkReachabilityFile, FollowsTheFileWrittenAndReplaced) {
  const std::filesystem::path dir = kr::test::freshDir("reach");
  const std::filesystem::path file = dir / "reachable";
  kr::test::writeFile(file, "1\n");
  ASSERT_EQ(setenv("KR_REACHABILITY_FILE", file.c_str(), 1), 0);
  std::unique_ptr<KRNetworkReachability> monitor = KRMakeNetworkReachability();
  unsetenv("KR_REACHABILITY_FILE");
  EXPECT_EQ(monitor->currentReachabilityStatus(), KRNetworkReachability::ReachableViaWiFi);

  std::vector<KRNetworkReachability::Status> seen;
  ASSERT_TRUE(monitor->startNotifier([&](KRNetworkReachability* m) {
    EXPECT_EQ(m, monitor.get());
    seen.push_back(m->currentReachabilityStatus());
  }));
  // Written in place.
  kr::test::writeFile(file, "0");
  ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }, 20s));
  EXPECT_EQ(seen[0], KRNetworkReachability::NotReachable);
  // Replaced by a rename: still followed.
  kr::test::writeFile(dir / "next", "1");
  std::filesystem::rename(dir / "next", file);
  ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }, 20s));
  EXPECT_EQ(seen[1], KRNetworkReachability::ReachableViaWiFi);
  // Missing or empty, as in the middle of a rewrite: the last status stands.
  std::filesystem::remove(file);
  EXPECT_EQ(monitor->currentReachabilityStatus(), KRNetworkReachability::ReachableViaWiFi);
  kr::test::writeFile(file, "");
  EXPECT_EQ(monitor->currentReachabilityStatus(), KRNetworkReachability::ReachableViaWiFi);
  // Any other content: not reachable.
  kr::test::writeFile(file, "yes");
  ASSERT_TRUE(runUntil([&] { return seen.size() == 3; }, 20s));
  EXPECT_EQ(seen[2], KRNetworkReachability::NotReachable);

  monitor->stopNotifier();
  kr::test::writeFile(file, "1");
  int marker = 0;
  std::unique_ptr<KRRunLoopTimers> timers = KRMakeMainRunLoopTimers();
  timers->schedule(0.2, false, [&] { marker = 1; });
  ASSERT_TRUE(runUntil([&] { return marker == 1; }, 20s));
  EXPECT_EQ(seen.size(), 3u) << "a stopped monitor reports nothing";
}

}  // namespace
