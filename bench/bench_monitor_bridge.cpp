// Monitor bridge under load: four worker threads post monitor codes while the
// main thread runs its event loop. Prints the longest time one sender call
// took, the delivery lag of the never-coalesced progress code, and the
// longest gap between ticks of a 1 ms timer on the main thread (starvation).
//
// usage: bench_monitor_bridge [total posts, default 100000]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "KRDevCtlMonitorCodes.h"
#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KrFourCC.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is shared by all threads, so a stamp taken in a worker can be subtracted from a
// time read on the main thread.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 100000;
  constexpr int kThreads = 4;
  QCoreApplication app(argc, argv);

  const uint32_t coalescing[] = {kr::fourCC("udss"), kr::devctl::kMonitorSheetCount, kr::devctl::kMonitorScanning,
                                 kr::devctl::kMonitorImageHandling};
  const uint32_t rspw = kr::fourCC("rspw");

  std::vector<int64_t> lags;
  lags.reserve(static_cast<size_t>(total));
  long delivered = 0;
  // Only progress posts are sent with a map, so userInfo separates them from the coalesced codes,
  // which just raise the count. lags and delivered have no lock: this must run on the main thread,
  // which also reads them in the wait loop.
  KRNotificationCenter::defaultCenter().addObserver(QString(), nullptr, [&](const KRNotification& n) {
    ++delivered;
    if (n.userInfo) lags.push_back(nowNs() - n.userInfo->value("t").toLongLong());
  });

  // Main-thread liveness: a 1 ms timer; the longest gap between its ticks.
  int64_t lastTick = nowNs();
  int64_t maxGap = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int64_t t = nowNs();
    maxGap = std::max(maxGap, t - lastTick);
    lastTick = t;
  });
  tick.start(1);

  std::atomic<int> running{kThreads};
  // Every sender call's duration, and the same measurement around no call at
  // all (what the scheduler alone costs on this machine).
  std::vector<std::vector<int64_t>> waits(kThreads), noise(kThreads);
  std::vector<long> rspwPosted(kThreads, 0);
  std::vector<std::thread> workers;
  // The division drops a remainder: 100003 asked for gives 25000 per thread and 100000 posts.
  const long perThread = total / kThreads;
  for (int w = 0; w < kThreads; ++w) {
    // Reserved up front because the empty interval below also spans the push into waits, where a
    // reallocation would show up as noise.
    waits[static_cast<size_t>(w)].reserve(static_cast<size_t>(perThread));
    noise[static_cast<size_t>(w)].reserve(static_cast<size_t>(perThread));
  }
  const int64_t start = nowNs();
  for (int w = 0; w < kThreads; ++w) {
    // w is captured by value since the loop goes on changing it; the rest is by reference and
    // outlives the threads, which are joined in main.
    workers.emplace_back([&, w] {
      for (long i = 0; i < perThread; ++i) {
        const bool progress = (i % 2) == 0;
        QVariantMap info;
        // Stamped before t0, so building the map counts towards the delivery lag but not the
        // sender's wait.
        if (progress) info.insert("t", static_cast<qlonglong>(nowNs()));
        const int64_t t0 = nowNs();
        if (progress)
          SendNotificationQueueToMonitorNoCoalescing(rspw, 2, &info);
        else
          SendNotificationQueueToMonitor(coalescing[i % 4], 2);
        const int64_t t1 = nowNs();
        waits[static_cast<size_t>(w)].push_back(t1 - t0);
        noise[static_cast<size_t>(w)].push_back(nowNs() - t1);
        if (progress) ++rspwPosted[static_cast<size_t>(w)];
      }
      --running;
    });
  }

  long expectedLags = 0;
  // Even values of i are progress posts, hence the rounding up: 5 posts per thread have i = 0, 2,
  // 4, which is 3.
  for (int w = 0; w < kThreads; ++w) expectedLags += (perThread + 1) / 2;
  // Finished workers may leave posts queued, so the loop also waits for every progress delivery.
  // Coalesced codes can't be waited for by number, as several posts may arrive as one.
  while (running > 0 || static_cast<long>(lags.size()) < expectedLags) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const int64_t end = nowNs();
  for (auto& t : workers) t.join();
  tick.stop();

  std::sort(lags.begin(), lags.end());
  const auto pct = [&](double p) {
    // For p = 1.0 the index equals the size, and the clamp brings it back to the last, largest
    // value. Dividing by 1e6 turns nanoseconds into milliseconds.
    return lags.empty() ? 0.0 : lags[std::min(lags.size() - 1, static_cast<size_t>(p * lags.size()))] / 1e6;
  };
  const auto summary = [](std::vector<std::vector<int64_t>>& per) {
    std::vector<int64_t> all;
    for (auto& v : per) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    const auto at = [&](double p) { return all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))] / 1e6; };
    // upper_bound skips values equal to the limit, so a call of exactly 1 ms is not counted as
    // above it.
    const long over = static_cast<long>(all.end() - std::upper_bound(all.begin(), all.end(), int64_t{1000000}));
    char buf[200];
    std::snprintf(buf, sizeof buf, "p50 %.4f ms, p99.9 %.4f ms, max %.3f ms, %ld of %zu above 1 ms", at(0.5),
                  at(0.999), at(1.0), over, all.size());
    return std::string(buf);
  };
  std::printf("posts %ld from %d threads in %.1f ms\n", perThread * kThreads, kThreads, (end - start) / 1e6);
  std::printf("deliveries %ld (progress %zu, the rest coalesced)\n", delivered, lags.size());
  std::printf("sender wait: %s\n", summary(waits).c_str());
  std::printf("empty interval (scheduler alone): %s\n", summary(noise).c_str());
  std::printf("delivery lag median %.3f ms, p99 %.3f ms, max %.3f ms\n", pct(0.5), pct(0.99), pct(1.0));
  std::printf("max gap between 1 ms main-thread ticks %.3f ms\n", maxGap / 1e6);
  return 0;
}
