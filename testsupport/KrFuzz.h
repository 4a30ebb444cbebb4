// Mutation fuzzing inside ordinary tests, without libFuzzer.
//
// A fuzz test makes valid inputs itself (the seeds) and runFuzz() feeds
// mutants of them to a target for a bounded time: KR_FUZZ_SECONDS sets it
// (default: the test's own, a few seconds), KR_FUZZ_SEED the seed. The
// mutants depend only on the seed and the seeds, so a run is repeated by
// giving the same seed (and at least as many seconds).
//
// The target gets one mutant and returns whether it was accepted (decoded,
// parsed); the driver counts those so that a test can check that mutants
// still reach the code behind the first checks. A crash or a sanitizer
// report ends the process and so fails the test; the input at hand is then
// printed to standard error (through the sanitizer's death callback, or a
// handler of the fatal signals, abort included, that then ends the process).
// A gtest failure inside the target stops the run and reports the input as a
// C array, ready to be kept in the test as a regression fixture.
//
// No Qt: the scanner-side tests use this too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::test::fuzz {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text);
// `b` as a C initialiser ("{0x3c, 0x70, ...}"), cut after `limit` bytes.
std::string cArray(const Bytes& b, size_t limit = 4096);

// xorshift64*: the same sequence for the same seed.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ULL) {}
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
  }
  // 0 .. n-1 (0 for n 0).
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
  bool oneIn(size_t n) { return below(n) == 0; }
};

// Byte-level mutations: bit flips, random and extreme bytes, integers of
// 2, 4 and 8 bytes set to boundary values, truncation, erased runs,
// duplicated chunks, a short chunk repeated up to a few hundred times (deep
// nesting), crossover with another seed, and tokens of the format (tags,
// markers, keywords) inserted or written over the input.
struct Mutator {
  std::vector<std::string> tokens;
  size_t maxSize = size_t{1} << 20;  // mutants are cut to this size
  int maxRounds = 4;                 // mutations applied to one seed: 1 .. maxRounds

  Bytes mutate(const Bytes& seed, const std::vector<Bytes>& corpus, Rng& rng) const;
};

struct FuzzOptions {
  double defaultSeconds = 2.0;  // unless KR_FUZZ_SECONDS says otherwise
  uint64_t minRuns = 200;       // run at least this often, however long it takes
  uint64_t seed = 0x243F6A8885A308D3ULL;  // unless KR_FUZZ_SEED says otherwise
};

struct FuzzStats {
  uint64_t runs = 0;
  uint64_t accepted = 0;
};

// The seconds and seed a fuzz run uses (the environment over the defaults).
double fuzzSeconds(double defaultSeconds);
uint64_t fuzzSeed(uint64_t defaultSeed);

// Feeds mutants of `seeds` to `target` (see above). The seeds themselves are
// not run: a test checks them on their own. Records "runs" and "accepted"
// as test properties.
FuzzStats runFuzz(const std::vector<Bytes>& seeds, const Mutator& mutator,
                  const std::function<bool(const Bytes&)>& target, const FuzzOptions& options = {});

}  // namespace kr::test::fuzz
