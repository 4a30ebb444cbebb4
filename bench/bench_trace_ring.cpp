// Trace ring under contention: N writer threads append M records each; prints
// the longest time one WriteTraceLog call took (the writer wait), the mean,
// the records dropped (lock busy for three tries) and whether the ring walks
// clean afterwards. Runs in KR_ROOT (writing into its ring when it has one),
// or in a temporary root it removes.
//
//   bench_trace_ring [threads=8] [records per thread=20000]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KRLog.h"
#include "KrBenchRoot.h"
#include "KrByteOrder.h"

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const long perThread = argc > 2 ? std::max(1L, std::atol(argv[2])) : 20000;

  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;

  // The root's ring as tools take it: made here when the root has none.
  const kr::log::ToolRing ring = kr::log::useRingForTool();
  if (!kr::log::ringBuffer()) return 1;

  std::atomic<long> dropped{0};
  std::vector<long long> maxNs(static_cast<size_t>(threads), 0), sumNs(static_cast<size_t>(threads), 0);
  std::vector<std::thread> pool;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      char line[96];
      for (long i = 0; i < perThread; ++i) {
        const int n = std::snprintf(line, sizeof line, "thread %d record %ld", t, i);
        const auto a = std::chrono::steady_clock::now();
        const int rc = WriteTraceLog(0x0601, n, line, nullptr);
        const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - a).count();
        if (rc != 0) dropped++;
        maxNs[static_cast<size_t>(t)] = std::max(maxNs[static_cast<size_t>(t)], ns);
        sumNs[static_cast<size_t>(t)] += ns;
      }
    });
  }
  for (auto& th : pool) th.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Walk newest first within one ring's worth of bytes.
  const uint8_t* base = kr::log::ringBuffer();
  const uint32_t self = static_cast<uint32_t>(getpid());
  size_t total = 0, walked = 0;
  bool clean = true;
  uint16_t part = 0;
  for (const uint8_t* r = kr::log::popRecord(base, nullptr, &part); r; r = kr::log::popRecord(base, r, &part)) {
    const uint16_t n = kr::log::recordLength(base, r);
    if (total + n > kKRRingCapacity) break;
    total += n;
    ++walked;
    const auto rec = kr::log::copyRecord(base, r);
    // Records of other processes (a manager sharing the ring) may be of any type.
    if (rec.size() < 24 || (kr::getLE32(rec.data() + 8) == self && kr::getLE16(rec.data() + 2) != 0x0601))
      clean = false;
  }

  const long long worst = *std::max_element(maxNs.begin(), maxNs.end());
  long long sum = 0;
  for (long long s : sumNs) sum += s;
  const long calls = threads * perThread;
  std::printf("threads %d, records per thread %ld, %.3f s\n", threads, perThread, seconds);
  std::printf("max writer wait %.3f ms\n", worst / 1e6);
  std::printf("mean write %.3f us\n", sum / 1e3 / static_cast<double>(calls));
  std::printf("dropped %ld of %ld\n", dropped.load(), calls);
  std::printf("walked %zu records (%zu bytes), %s\n", walked, total, clean ? "clean" : "DAMAGED");

  kr::log::releaseRingForTool(ring);
  if (!ownRoot.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(ownRoot, ec);
  }
  return clean ? 0 : 1;
}
