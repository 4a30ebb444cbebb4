// Device threads read integer kinds while the main thread opens, closes and
// switches sets. Every read must give the caller's value (closed) or a value
// of the set its kind is served from, never another set's, and nothing may
// race (the test runs under AddressSanitizer, and once under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "KRConfigTestUtil.h"
#include "NConfigMethods.h"

using kr::test::NConfig;
using kr::test::storedDomain;
using kr::test::writeDomain;

TEST_F(NConfig, GettersOnDeviceThreadsWhileTheMainThreadOpensClosesAndSwitches) {
  // Ordinary set: Resolutions 3, "Compress Rate 1" 600. Overhead set: Resolutions 4.
  writeDomain(storedDomain({{"Resolutions", 3},
                            {"Compress Rate 1", 600},
                            {"CS Process Mode", 2},
                            {"Settings For Lenk", QVariantMap{{"Resolutions", 4}, {"CS Process Mode", 1}}}}));
  constexpr long kUnset = -777;
  constexpr int kReaders = 4;
  constexpr int kRounds = 300;
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        long res = kUnset, rate = kUnset, mode = kUnset, page = kUnset;
        NConfigMethods::GetConfig(7, &res);    // held in both sets
        NConfigMethods::GetConfig(53, &rate);  // held only in the ordinary set
        NConfigMethods::GetConfig(36, &mode);
        NConfigMethods::GetConfig(26, &page);
        if (res != kUnset && res != 3 && res != 4) ++wrong;
        if (rate != kUnset && rate != 600) ++wrong;
        if (mode != kUnset && mode != 1 && mode != 2) ++wrong;
        if (page != kUnset && page != 1) ++wrong;
        ++reads;
      }
    });
  }
  // A reader must never move the current set, not even for the length of its
  // call: the main thread keeps getting the chosen set's own "CS Process Mode"
  // and finds that set still current while the readers ask for kinds that are
  // held only in the ordinary set.
  constexpr int kMainReads = 20;
  int wrongOnMain = 0;
  int movedSet = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int rc = NConfigMethods::OpenConfig(round % 2 ? 40 : 16);
    EXPECT_EQ(rc, 0);
    if (rc != 0) break;  // the readers are stopped and joined below
    const bool overhead = round % 3 != 0;
    NConfigMethods::ChangeConfigWithDevice(overhead ? 40 : 16);
    QVariantMap* const chosen = overhead ? gPropertyListLenk : gPropertyListFenx;
    for (int i = 0; i < kMainReads; ++i) {
      long mode = kUnset;
      NConfigMethods::GetConfig(36, &mode);
      if (mode != (overhead ? 1 : 2)) ++wrongOnMain;
      if (gPropertyList != chosen) ++movedSet;
    }
    NConfigMethods::SetConfig(7, overhead ? 4 : 3);  // the value that set holds
    NConfigMethods::ChangeConfigWithDevice(16);
    NConfigMethods::CloseConfig();
  }
  // Every reader has run while the main thread was busy; let each read at least once more.
  const long before = reads.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reads.load() < before + kReaders && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(wrongOnMain, 0);
  EXPECT_EQ(movedSet, 0);
  EXPECT_GT(reads.load(), kReaders);
}
