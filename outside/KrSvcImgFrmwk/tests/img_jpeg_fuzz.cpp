// Fuzzing of the JPEG entry points without libFuzzer: fuzzJpegEntryPoints is
// the target (any bytes in, no crash, no leak, codes only), and the shared
// driver (KrFuzz.h) mutates valid fixtures made here for a bounded time.
// KR_IMG_FUZZ_SECONDS sets the time (default 4 s), KR_IMG_FUZZ_SEED the seed;
// KR_FUZZ_SECONDS and KR_FUZZ_SEED go over them. The colour-profile reader
// gets a quarter of the time with a fixed seed of its own.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImgFixtures.h"
#include "KrFuzz.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"

namespace {

using namespace kr::img::test;
namespace fz = kr::test::fuzz;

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

// The shared mutator, with the JPEG markers as tokens (a marker inserted or
// written over a segment).
fz::Mutator jpegMutator() {
  fz::Mutator m;
  for (const uint8_t marker : {0xD8, 0xD9, 0xDA, 0xDB, 0xC0, 0xC2, 0xC4, 0xDD, 0xE0, 0xFE, 0xD0})
    m.tokens.push_back(std::string{'\xFF', static_cast<char>(marker)});
  return m;
}

// This file's run length: KR_IMG_FUZZ_SECONDS where set, else 4 s
// (KR_FUZZ_SECONDS, as for every fuzz test, goes over it: KrFuzz.h).
double imgFuzzSeconds() {
  const char* secs = std::getenv("KR_IMG_FUZZ_SECONDS");
  return secs && *secs ? std::atof(secs) : 4.0;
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
  // Damaged headers may claim huge images: keep allocations small here.
  kr::img::setMaxImageBytes(4u << 20);
  fz::FuzzOptions o;
  o.defaultSeconds = imgFuzzSeconds();
  const char* seed = std::getenv("KR_IMG_FUZZ_SEED");
  o.seed = seed && *seed ? std::strtoull(seed, nullptr, 10) : 0x9E3779B97F4A7C15ULL;
  const fz::FuzzStats st = fz::runFuzz(
      seeds(), jpegMutator(), [](const fz::Bytes& m) { return fuzzJpegEntryPoints(m.data(), m.size()); }, o);
  kr::img::setMaxImageBytes(0);
  EXPECT_GT(st.accepted, 0u);  // the mutants still reach the decoder
}

// Profiles are read from files: each mutant (of the same mutator) is written
// and read back.
TEST(ImgResourceFuzz, MutatedColourProfilesNeverCrash) {
  std::vector<fz::Bytes> corpus;
  for (double g : {1.0, 2.2}) corpus.push_back(fz::bytesOf(iccProfile(g)));
  const std::string path = (kr::test::freshDir("iccfuzz") / "p.icc").string();
  const KrSvcURL url = path;
  fz::FuzzOptions o;
  o.defaultSeconds = imgFuzzSeconds() / 4;
  o.seed = 0xD1B54A32D192ED03ULL;
  const fz::FuzzStats st = fz::runFuzz(corpus, jpegMutator(), [&](const fz::Bytes& m) {
    kr::test::writeFile(path, std::string(m.begin(), m.end()));
    KRSVC_COLORWORLD* cw = nullptr;
    const bool made = KrSvcCreateCWfromDevClrProfile(&cw, &url) == 0;
    if (made) {
      EXPECT_NE(cw, nullptr);
      if (cw) {
        uint8_t px[12] = {0x80, 0x40, 0x60, 0x80, 0x40, 0x60, 0x80, 0x40, 0x60, 0x80, 0x40, 0x60};
        kr::img::ToneMap map;
        kr::img::buildToneMap(cw, nullptr, &map);
        map.map24(px, px, 4);
      }
    } else {
      EXPECT_EQ(cw, nullptr);
    }
    KrSvcDisposeCW(cw);
    return made && cw != nullptr;
  }, o);
  EXPECT_GT(st.accepted, 0u);  // some mutants still read as profiles
}

}  // namespace
