/*
 * Runs a target function on randomly mutated copies of the given seeds until both a minimum number
 * of runs and a time limit are reached, or until the target records a gtest failure. One Rng,
 * started from the run's seed, chooses the seed input and drives each step of the mutation. The
 * input being run, its number and the seed are kept in file-wide variables, because a signal
 * handler or a sanitizer's death callback takes no argument through which to receive them. They
 * are set before the target is called, and the input pointer is cleared straight after it.
 */
#include "KrFuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

// Present when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace kr::test::fuzz {
namespace {

// The input being run, for the death callback.
const Bytes* g_current = nullptr;
uint64_t g_run = 0;
uint64_t g_seed = 0;

void printCurrent() {
  if (!g_current) return;
  std::fprintf(stderr, "fuzz input at run %llu of seed %llu (%zu bytes): %s\n", static_cast<unsigned long long>(g_run),
               static_cast<unsigned long long>(g_seed), g_current->size(), cArray(*g_current).c_str());
}

// A library's failed assertion (abort), or a fault where no sanitizer reports
// it: the input is printed, then the signal ends the process as it would have.
void onFatalSignal(int sig) {
  printCurrent();
  std::signal(sig, SIG_DFL);
  // sig is blocked while its own handler runs, so this one stays pending and ends the process once
  // the handler returns. The default action must be set first, or the handler would be entered
  // again.
  std::raise(sig);
}

// Installs onFatalSignal for the run and restores the earlier handlers after it.
class FatalSignals {
 public:
  FatalSignals() {
    // Under a sanitizer its own handlers report faults (and call printCurrent).
    if (__sanitizer_set_death_callback) {
      signals_ = {SIGABRT};
    } else {
      signals_ = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    }
    for (int sig : signals_) {
      struct sigaction sa {};
      sa.sa_handler = onFatalSignal;
      sigemptyset(&sa.sa_mask);
      struct sigaction old {};
      sigaction(sig, &sa, &old);
      // Stored in the order of signals_, so that the destructor can pair the two lists by index.
      old_.push_back(old);
    }
  }
  ~FatalSignals() {
    for (size_t i = 0; i < signals_.size(); ++i) sigaction(signals_[i], &old_[i], nullptr);
  }
  FatalSignals(const FatalSignals&) = delete;
  FatalSignals& operator=(const FatalSignals&) = delete;

 private:
  std::vector<int> signals_;
  std::vector<struct sigaction> old_;
};

// Failed parts of the running test so far.
int failureCount() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no result to read.
  if (!info) return 0;
  const ::testing::TestResult* result = info->result();
  int n = 0;
  for (int i = 0; i < result->total_part_count(); ++i) n += result->GetTestPartResult(i).failed() ? 1 : 0;
  return n;
}

// Overwrites up to width bytes at `at` with the low bytes of v and never lengthens m; what would
// pass the end is dropped. For 0x0102 and width 2, big-endian shifts by 8 then 0 and writes 01 02,
// little-endian writes 02 01.
void putInteger(Bytes* m, size_t at, uint64_t v, unsigned width, bool bigEndian) {
  for (unsigned i = 0; i < width && at + i < m->size(); ++i) {
    const unsigned shift = 8 * (bigEndian ? width - 1 - i : i);
    (*m)[at + i] = static_cast<uint8_t>(v >> shift);
  }
}

}  // namespace

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string cArray(const Bytes& b, size_t limit) {
  std::string s = "{";
  // Holds the longest piece, ", 0xff": six characters and the terminator.
  char hex[8];
  const size_t n = std::min(b.size(), limit);
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%s0x%02x", i ? ", " : "", b[i]);
    s += hex;
  }
  if (n < b.size()) s += ", ... (" + std::to_string(b.size() - n) + " more)";
  return s + "}";
}

Bytes Mutator::mutate(const Bytes& seed, const std::vector<Bytes>& corpus, Rng& rng) const {
  Bytes m = seed;
  // A maxRounds of 0 or less still gives one round.
  const int rounds = 1 + static_cast<int>(rng.below(static_cast<size_t>(std::max(1, maxRounds))));
  static const uint8_t kExtremes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
  static const uint64_t kIntegers[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0xFFFF, 0x7FFFFFFF,
                                       0x80000000ULL, 0xFFFFFFFFULL, 0x7FFFFFFFFFFFFFFFULL, ~0ULL};
  for (int r = 0; r < rounds; ++r) {
    // May equal the size, so that insertions can append; the cases that change a byte in place
    // then do nothing.
    const size_t at = rng.below(m.size() + 1);
    const auto pos = [&](size_t i) { return m.begin() + static_cast<std::ptrdiff_t>(i); };
    switch (rng.below(11)) {
      case 0:  // bit flip
        if (at < m.size()) m[at] ^= static_cast<uint8_t>(1u << rng.below(8));
        break;
      case 1:  // random byte
        if (at < m.size()) m[at] = static_cast<uint8_t>(rng.next());
        break;
      case 2:  // extreme byte
        if (at < m.size()) m[at] = kExtremes[rng.below(sizeof kExtremes)];
        break;
      case 3: {  // an integer field set to a boundary value (or its neighbour), either byte order
        static const unsigned kWidths[] = {2, 4, 8};
        uint64_t v = kIntegers[rng.below(sizeof kIntegers / sizeof kIntegers[0])];
        // Adds -1, 0 or 1: the subtraction wraps for a draw of 0, so with a 64-bit size_t 0x100
        // becomes 0xFF.
        if (rng.oneIn(3)) v += rng.below(3) - 1;
        putInteger(&m, at, v, kWidths[rng.below(3)], rng.oneIn(2));
        break;
      }
      case 4:  // truncate
        m.resize(at);
        break;
      case 5: {  // a run erased
        const size_t len = 1 + rng.below(32);
        if (at < m.size()) m.erase(pos(at), pos(std::min(m.size(), at + len)));
        break;
      }
      case 6: {  // a chunk copied elsewhere
        const size_t len = 1 + rng.below(64);
        if (at + len <= m.size()) {
          // Copied out first, since insert must not be given a range of the vector it changes.
          const Bytes chunk(pos(at), pos(at + len));
          m.insert(pos(rng.below(m.size() + 1)), chunk.begin(), chunk.end());
        }
        break;
      }
      case 7: {  // a short chunk repeated: deep nesting, long runs
        const size_t len = 1 + rng.below(16);
        if (at + len <= m.size()) {
          const Bytes chunk(pos(at), pos(at + len));
          // Usually up to 20 repeats, one time in four up to 400, so a run is at most 16 * 400 =
          // 6400 bytes.
          const size_t times = 1 + rng.below(rng.oneIn(4) ? 400 : 20);
          Bytes run;
          run.reserve(chunk.size() * times);
          for (size_t i = 0; i < times; ++i) run.insert(run.end(), chunk.begin(), chunk.end());
          m.insert(pos(at), run.begin(), run.end());
        }
        break;
      }
      case 8: {  // crossover: this input's head, another seed's tail
        if (corpus.empty()) break;
        const Bytes& other = corpus[rng.below(corpus.size())];
        const size_t from = rng.below(other.size() + 1);
        m.resize(at);
        m.insert(m.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
      default: {  // a token inserted, or written over the input
        if (tokens.empty()) {
          m.insert(pos(at), static_cast<uint8_t>(rng.next()));
          break;
        }
        const std::string& t = tokens[rng.below(tokens.size())];
        if (rng.oneIn(2)) {
          m.insert(pos(at), t.begin(), t.end());
        } else {
          for (size_t i = 0; i < t.size() && at + i < m.size(); ++i) m[at + i] = static_cast<uint8_t>(t[i]);
        }
        break;
      }
    }
    // Cut after each round, so that growth does not build up over the rounds.
    if (m.size() > maxSize) m.resize(maxSize);
  }
  return m;
}

double fuzzSeconds(double defaultSeconds) {
  const char* env = std::getenv("KR_FUZZ_SECONDS");
  if (!env || !*env) return defaultSeconds;
  const double s = std::atof(env);
  // 0 is accepted and leaves just the minimum number of runs; text that is no number also reads as
  // 0. A negative value gives the default.
  return s >= 0 ? s : defaultSeconds;
}

uint64_t fuzzSeed(uint64_t defaultSeed) {
  const char* env = std::getenv("KR_FUZZ_SEED");
  // Read as decimal, the form in which the failure messages print the seed.
  return env && *env ? std::strtoull(env, nullptr, 10) : defaultSeed;
}

FuzzStats runFuzz(const std::vector<Bytes>& seeds, const Mutator& mutator,
                  const std::function<bool(const Bytes&)>& target, const FuzzOptions& options) {
  FuzzStats stats;
  if (seeds.empty()) {
    ADD_FAILURE() << "a fuzz run needs seeds";
    return stats;
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(printCurrent);
  const FatalSignals fatal;
  const double seconds = fuzzSeconds(options.defaultSeconds);
  g_seed = fuzzSeed(options.seed);
  Rng rng(g_seed);
  // Failures recorded before the run must not stop it.
  const int failuresBefore = failureCount();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Both limits must be met: with 200 runs of 50 ms each, a 2 second limit still takes 10 seconds.
  while (stats.runs < options.minRuns || std::chrono::steady_clock::now() < end) {
    const Bytes input = mutator.mutate(seeds[rng.below(seeds.size())], seeds, rng);
    g_current = &input;
    g_run = stats.runs;
    const bool accepted = target(input);
    // input is destroyed at the end of this pass, so the pointer must not outlive it.
    g_current = nullptr;
    ++stats.runs;
    if (accepted) ++stats.accepted;
    if (failureCount() != failuresBefore) {
      // runs has already been incremented; less 1 it matches g_run, the number printed on a crash.
      ADD_FAILURE() << "fuzz input at run " << stats.runs - 1 << " of seed " << g_seed << " (" << input.size()
                    << " bytes): " << cArray(input);
      break;
    }
  }
  ::testing::Test::RecordProperty("runs", std::to_string(stats.runs));
  ::testing::Test::RecordProperty("accepted", std::to_string(stats.accepted));
  return stats;
}

}  // namespace kr::test::fuzz
