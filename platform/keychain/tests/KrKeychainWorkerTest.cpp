/*
 * Checks the worker's promises on threads, time-outs and shutdown with jobs that either return at
 * once or wait for their cancellable. Flags the jobs write are shared pointers wherever a job can
 * outlive its run() call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KrKeychainWorker.h"

using kr::keychain::KcStatus;
using kr::keychain::KrKeychainWorker;
using namespace std::chrono_literals;

namespace {

// Blocks until its cancellable fires (or 10 s pass, which fails the test).
KcStatus waitForCancel(GCancellable* c, std::atomic<bool>* sawCancel) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!g_cancellable_is_cancelled(c) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  // Records whether the loop ended by cancellation or by its own limit; the returned status is the
  // same either way.
  sawCancel->store(g_cancellable_is_cancelled(c));
  return KcStatus::Ok;
}

}  // namespace

TEST(KrKeychainWorker, RunsJobsOnItsOwnThreadAndPrivateContext) {
  KrKeychainWorker w;
  std::thread::id jobThread;
  GMainContext* jobContext = nullptr;
  EXPECT_EQ(w.run(
                [&](GCancellable* c) {
                  // Capturing locals by reference works here because the job returns at once, well
                  // within its 5 s.
                  jobThread = std::this_thread::get_id();
                  jobContext = g_main_context_get_thread_default();
                  // Locked is an unusual result for a job, so getting it back shows that run()
                  // passes on the job's own status.
                  return c && !g_cancellable_is_cancelled(c) ? KcStatus::Locked : KcStatus::Failed;
                },
                5s),
            KcStatus::Locked);
  EXPECT_NE(jobThread, std::this_thread::get_id());
  ASSERT_NE(jobContext, nullptr);
  EXPECT_NE(jobContext, g_main_context_default());
}

TEST(KrKeychainWorker, LateJobIsCancelledAndTimesOut) {
  KrKeychainWorker w;
  auto saw = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w.run([saw](GCancellable* c) { return waitForCancel(c, saw.get()); }, 100ms), KcStatus::TimedOut);
  // The job alone would last 10 s, so ending below 5 s means that run() did not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The worker is free again once the cancelled job noticed.
  EXPECT_EQ(w.run([](GCancellable*) { return KcStatus::Ok; }, 5s), KcStatus::Ok);
  EXPECT_TRUE(saw->load());
}

TEST(KrKeychainWorker, JobWaitingBehindALateOneTimesOutWithoutRunning) {
  KrKeychainWorker w;
  auto saw = std::make_shared<std::atomic<bool>>(false);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::thread first([&] { w.run([saw](GCancellable* c) { return waitForCancel(c, saw.get()); }, 2s); });
  // Gives the first job time to reach the worker, so that the second one has to queue behind it.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(w.run(
                [ran](GCancellable*) {
                  ran->store(true);
                  return KcStatus::Ok;
                },
                100ms),
            KcStatus::TimedOut);
  first.join();
  // Once this later job has finished, the queue has moved past the dropped one, so ran can be
  // judged.
  EXPECT_EQ(w.run([](GCancellable*) { return KcStatus::Ok; }, 5s), KcStatus::Ok);
  EXPECT_FALSE(ran->load());
}

TEST(KrKeychainWorker, DestructionCancelsTheRunningJob) {
  auto saw = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  {
    KrKeychainWorker w;
    std::thread caller([&] { w.run([saw](GCancellable* c) { return waitForCancel(c, saw.get()); }, 50ms); });
    // The caller is gone after its 50 ms time-out, so no thread is inside run() when the worker is
    // destroyed.
    caller.join();
  }
  EXPECT_TRUE(saw->load());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
