// Fuzzing of the JPEG entry points without libFuzzer: fuzzJpegEntryPoints is
// the target (any bytes in, no crash, no leak, codes only), and a small
// deterministic driver mutates valid fixtures made here for a bounded time.
// KR_IMG_FUZZ_SECONDS sets the time (default 4 s), KR_IMG_FUZZ_SEED the seed.
// The colour-profile reader gets a shorter run of its own.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ImgFixtures.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"

namespace {

using namespace kr::img::test;

// The target: every JPEG entry point on the same bytes. A result of 0 must
// come with valid outputs; every output is released. Returns whether the whole
// decode succeeded (the driver checks that mutants still reach the decoder).
bool fuzzJpegEntryPoints(const uint8_t* data, size_t size) {
  bool decoded = false;
  const auto n = static_cast<uint32_t>(size);
  {
    ImageDescriptionHandle desc = nullptr;
    KRIMG* img = nullptr;
    if (KrSvcReadJPEG(data, n, &desc, &img, 300) == 0) {
      decoded = true;
      EXPECT_TRUE(img && desc);
      if (!img || !desc) return decoded;
      EXPECT_EQ((*desc)->width, static_cast<int16_t>(img->ulWidth));
      EXPECT_EQ(img->ulDataSize, img->ulRowBytes * img->ulHeight);
      // Touch the last byte: the buffer must be as large as claimed.
      volatile uint8_t last = img->pucData[img->ulDataSize - 1];
      (void)last;
    } else {
      EXPECT_EQ(img, nullptr);
      EXPECT_EQ(desc, nullptr);
    }
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
  }
  {
    const uint32_t height = size > 0 ? 1 + data[size - 1] % 64 : 1;
    const uint32_t offset = size > 1 ? data[size - 2] % 32 : 0;
    ImageDescriptionHandle desc = nullptr;
    KRIMG* img = nullptr;
    if (KrSvcReadJPEGForSubImage(data, n, &desc, &img, height, offset) == 0) {
      EXPECT_TRUE(img && img->ulHeight == height);
    } else {
      EXPECT_EQ(img, nullptr);
    }
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
  }
  {
    auto desc = reinterpret_cast<ImageDescriptionHandle>(KrSvcNewHandle(sizeof(ImageDescription)));
    KRIMG* img = nullptr;
    KrSvcReadSplitedJPEG(data, n, desc, &img, 300);
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
  }
  if (size > 0) {
    std::vector<uint8_t> copy(data, data + size);
    KrSvcChangeJPEGHeight(copy.data(), n, static_cast<uint16_t>(1 + size % 500));
  }
  if (size > 0) {
    char* d1 = static_cast<char*>(std::malloc(size));
    std::memcpy(d1, data, size);
    char* d2 = nullptr;
    uint32_t s1 = n, s2 = 0;
    ImageDescriptionHandle desc = nullptr;
    if (KrSvcSplitJPEG(&d1, &d2, &s1, &s2, &desc) == 0) {
      EXPECT_TRUE(d2 && desc);
    }
    std::free(d1);
    std::free(d2);
    KrSvcDisposeHandle(desc);
  }
  return decoded;
}

// xorshift64*: the same sequence for the same seed.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
  }
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, Rng& rng) {
  std::vector<uint8_t> m = seed;
  const int rounds = 1 + static_cast<int>(rng.below(4));
  static const uint8_t kMarkers[] = {0xD8, 0xD9, 0xDA, 0xDB, 0xC0, 0xC2, 0xC4, 0xDD, 0xE0, 0xFE, 0xD0};
  for (int r = 0; r < rounds && !m.empty(); ++r) {
    const size_t at = rng.below(m.size());
    switch (rng.below(7)) {
      case 0:  // bit flip
        m[at] ^= static_cast<uint8_t>(1u << rng.below(8));
        break;
      case 1:  // random byte
        m[at] = static_cast<uint8_t>(rng.next());
        break;
      case 2:  // truncate
        m.resize(at);
        break;
      case 3:  // marker inserted
        m.insert(m.begin() + static_cast<long>(at), {0xFF, kMarkers[rng.below(sizeof kMarkers)]});
        break;
      case 4: {  // header field set to an extreme (sizes, lengths, table indices)
        const uint8_t extremes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
        m[at] = extremes[rng.below(sizeof extremes)];
        break;
      }
      case 5: {  // a chunk duplicated
        const size_t len = 1 + rng.below(64);
        if (at + len <= m.size()) {
          std::vector<uint8_t> chunk(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at + len));
          m.insert(m.begin() + static_cast<long>(rng.below(m.size())), chunk.begin(), chunk.end());
        }
        break;
      }
      default: {  // a run erased
        const size_t len = 1 + rng.below(32);
        m.erase(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(std::min(m.size(), at + len)));
        break;
      }
    }
  }
  return m;
}

std::vector<std::vector<uint8_t>> seeds() {
  std::vector<std::vector<uint8_t>> s;
  s.push_back(pageJpeg(64, 48));
  s.push_back(pageJpeg(48, 40, 8));
  s.push_back(pageJpeg(40, 33, 24, TJSAMP_444));
  s.push_back(pageJpeg(64, 32, 24, TJSAMP_422, TJFLAG_PROGRESSIVE));
  s.push_back(twoFaceJpeg(32, 40));
  s.push_back(twoFaceJpeg(20, 24));  // split through decoding and encoding
  std::vector<uint8_t> dense = pageJpeg(32, 32);
  kr::img::setJfifDensity(dense, 300, 300);
  s.push_back(dense);
  return s;
}

TEST(ImgJpegFuzz, SeedsPassTheTargetUnchanged) {
  for (const auto& seed : seeds()) {
    ImageDescriptionHandle desc = nullptr;
    KRIMG* img = nullptr;
    ASSERT_EQ(KrSvcReadJPEG(seed.data(), static_cast<uint32_t>(seed.size()), &desc, &img, 300), 0);
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
    EXPECT_TRUE(fuzzJpegEntryPoints(seed.data(), seed.size()));
  }
}

TEST(ImgJpegFuzz, MutatedFixturesNeverCrash) {
  const char* secs = std::getenv("KR_IMG_FUZZ_SECONDS");
  const char* seedEnv = std::getenv("KR_IMG_FUZZ_SEED");
  const double seconds = secs ? std::atof(secs) : 4.0;
  Rng rng{seedEnv ? std::strtoull(seedEnv, nullptr, 10) | 1 : 0x9E3779B97F4A7C15ULL};
  // Damaged headers may claim huge images: keep allocations small here.
  kr::img::setMaxImageBytes(4u << 20);
  const auto corpus = seeds();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0, decoded = 0;
  while (std::chrono::steady_clock::now() < end) {
    const auto m = mutate(corpus[rng.below(corpus.size())], rng);
    decoded += fuzzJpegEntryPoints(m.data(), m.size());
    ++runs;
    if (HasFailure()) {
      ADD_FAILURE() << "input of " << m.size() << " bytes at run " << runs;
      break;
    }
  }
  kr::img::setMaxImageBytes(0);
  RecordProperty("runs", std::to_string(runs));
  RecordProperty("decoded", std::to_string(decoded));
  EXPECT_GT(runs, 50u);
  EXPECT_GT(decoded, 0u);  // the mutants still reach the decoder
}

// Profiles are read from files: each mutant is written and read back.
TEST(ImgResourceFuzz, MutatedColourProfilesNeverCrash) {
  const char* secs = std::getenv("KR_IMG_FUZZ_SECONDS");
  const double seconds = (secs ? std::atof(secs) : 4.0) / 4;
  Rng rng{0xD1B54A32D192ED03ULL};
  const std::vector<std::vector<uint8_t>> corpus = [] {
    std::vector<std::vector<uint8_t>> c;
    for (double g : {1.0, 2.2}) {
      const std::string p = iccProfile(g);
      c.emplace_back(p.begin(), p.end());
    }
    return c;
  }();
  const std::string path = (kr::test::freshDir("iccfuzz") / "p.icc").string();
  const KrSvcURL url = path;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0, made = 0;
  while (std::chrono::steady_clock::now() < end) {
    const auto m = mutate(corpus[rng.below(corpus.size())], rng);
    kr::test::writeFile(path, std::string(m.begin(), m.end()));
    KRSVC_COLORWORLD* cw = nullptr;
    if (KrSvcCreateCWfromDevClrProfile(&cw, &url) == 0) {
      ASSERT_NE(cw, nullptr);
      PIX* pix = pixCreate(4, 1, 32);
      pixSetAllArbitrary(pix, 0x80406000);
      kr::img::applyColourWorld(pix, cw);
      pixDestroy(&pix);
      ++made;
    } else {
      ASSERT_EQ(cw, nullptr);
    }
    KrSvcDisposeCW(cw);
    ++runs;
  }
  RecordProperty("runs", std::to_string(runs));
  EXPECT_GT(runs, 20u);
  EXPECT_GT(made, 0u);
}

}  // namespace
