// Records and handles, the PIX bridge, per-thread state, gamma tables, colour
// worlds, crop, preview and distortion correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ImgFixtures.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"
#include "face/KrFaceRaster.h"

namespace {

using namespace kr::img::test;
namespace fs = std::filesystem;

// Owns one record and disposes of it when the scope ends, which also covers a test that an ASSERT
// leaves early. A null p is fine, as disposing of null is allowed. A test that disposes of the
// record by hand must set p to null, or the destructor disposes of it a second time.
struct Img {
  KRIMG* p = nullptr;
  ~Img() { KrSvcDisposeKRIMG(p); }
};

// Every SIMD path the processor offers, and the portable one; the limit is
// lifted again at the end of the scope.
using kr::img::Simd;
const Simd kSimdPaths[] = {Simd::Avx512, Simd::Avx2, Simd::Ssse3, Simd::Portable};
struct SimdLimit {
  explicit SimdLimit(Simd s) { kr::img::setSimdLimit(s); }
  ~SimdLimit() { kr::img::setSimdLimit(Simd::Avx512); }
  // A copy would have a destructor of its own and lift the limit while the first object's scope is
  // still running, so copying is ruled out.
  SimdLimit(const SimdLimit&) = delete;
  SimdLimit& operator=(const SimdLimit&) = delete;
};

TEST(ImgHandles, DescriptionCopiesAreIndependentEightySixByteBlocks) {
  KRIMG* page = makePage(64, 32);
  ImageDescriptionHandle d = kr::img::newDescription(*page);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(KrSvcGetHandleSize(reinterpret_cast<KrSvcHandle>(d)), 86u);
  KrSvcHLock(d);
  ImageDescriptionHandle copy = KrSvcCopyImageDescription(d);
  KrSvcHUnlock(d);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(*copy, *d, 86), 0);
  (*copy)->width = 7;
  EXPECT_EQ((*d)->width, 64);
  EXPECT_EQ(KrSvcCopyImageDescription(nullptr), nullptr);
  // This is a real handle of ours, but its 10 bytes cannot hold the 86-byte record, so the copy
  // must be refused on the size of the block.
  auto tiny = reinterpret_cast<ImageDescriptionHandle>(KrSvcNewHandle(10));
  EXPECT_EQ(KrSvcCopyImageDescription(tiny), nullptr);
  KrSvcDisposeHandle(tiny);
  // A pointer that is no handle of ours, and a handle disposed already, are refused
  // without being touched.
  ImageDescription local{};
  // &master has the shape of a handle, a pointer to a pointer, but both levels live on the stack.
  // The calls below must recognise that the framework did not allocate it; releasing it as heap
  // memory would break the test.
  ImageDescription* master = &local;
  EXPECT_EQ(KrSvcCopyImageDescription(&master), nullptr);
  KrSvcDisposeHandle(&master);
  KrSvcDisposeHandle(copy);
  // A disposed handle reports size 0, and the second disposal that follows must change nothing.
  // The variable itself still holds the old address, so this is a lookup of a dead handle and not
  // of null.
  EXPECT_EQ(KrSvcGetHandleSize(reinterpret_cast<KrSvcHandle>(copy)), 0u);
  KrSvcDisposeHandle(copy);
  KrSvcDisposeHandle(d);
  KrSvcDisposeHandle(static_cast<KrSvcHandle>(nullptr));
  KrSvcDisposeKRIMG(page);
  KrSvcDisposeKRIMG(nullptr);
}

TEST(ImgPixBridge, RoundTripKeepsPixelsForEachDepth) {
  for (uint16_t depth : {uint16_t{1}, uint16_t{8}, uint16_t{24}}) {
    // 301 is a multiple of neither 8 nor 4. One-bit rows therefore end in a byte with five used
    // bits, and 8-bit rows of 301 pixels take 304 bytes in a PIX, whose rows are padded to 32-bit
    // words. The bridge has to convert row by row.
    Img src{makePage(301, 77, depth, 200)};
    PIX* pix = kr::img::pixFromKrimg(src.p);
    ASSERT_NE(pix, nullptr) << depth;
    // Leptonica keeps colour in 32-bit pixels, so 24-bit input is widened here and has to be
    // packed again on the way back.
    EXPECT_EQ(pixGetDepth(pix), depth == 24 ? 32 : depth);
    EXPECT_EQ(pixGetXRes(pix), 200);
    Img back;
    ImageDescriptionHandle desc = nullptr;
    // The two numbers are the horizontal and vertical resolution. The 100 differs from the 200 the
    // page was made with, so vRes shows that the argument decides.
    ASSERT_EQ(kr::img::krimgFromPix(pix, 200, 100, &back.p, &desc), 0);
    pixDestroy(&pix);
    EXPECT_EQ(back.p->usDepth, depth);
    EXPECT_EQ(back.p->ulImageType, depth == 1 ? 1u : 0u);
    EXPECT_EQ((*desc)->vRes, 100);
    EXPECT_EQ((*desc)->depth, depth);
    ASSERT_EQ(back.p->ulDataSize, src.p->ulDataSize);
    // The whole block is compared, so any unused bits or bytes at the row ends have to come back
    // unchanged as well.
    EXPECT_EQ(std::memcmp(back.p->pucData, src.p->pucData, src.p->ulDataSize), 0) << depth;
    KrSvcDisposeHandle(desc);
  }
}

TEST(ImgThreadState, GlobalRecordIsKeptPerThread) {
  KRSVC_IMAGE_GLOBAL_PARAMS global{};
  global.ucHardwareType = 42;
  global.ulImageLogMode = 5;  // the last field: the whole record is kept
  EXPECT_EQ(KrSvcImgFrmwkInit(nullptr), kKrSvcErrParam);
  ASSERT_EQ(KrSvcImgFrmwkInit(&global), 0);
  global.ucHardwareType = 7;  // the framework keeps its own copy
  ASSERT_NE(kr::img::threadGlobalParams(), nullptr);
  EXPECT_EQ(kr::img::threadGlobalParams()->ucHardwareType, 42);
  EXPECT_EQ(kr::img::threadGlobalParams()->ulImageLogMode, 5u);
  // Starts as true so that the check below passes only if the other thread ran and found no
  // record. The join comes first, because the lambda writes to this local by reference.
  bool otherSees = true;
  std::thread([&] { otherSees = kr::img::threadGlobalParams() != nullptr; }).join();
  EXPECT_FALSE(otherSees);
  KrSvcImgFrmwkReset();
  EXPECT_EQ(kr::img::threadGlobalParams(), nullptr);
}

// ---- Gamma tables ---------------------------------------------------------------

fs::path shippedTable(const char* name) { return kr::test::managerApp() / "Contents" / "Resources" / name; }

TEST(ImgGamma, ShippedTablesLoadWithTheirReaders) {
  struct Case {
    const char* name;
    bool doc;
  } cases[] = {{"Docmode.gmm", true}, {"CSNmlMode.gmm", false}, {"CSDocMode.gmm", true}, {"Bizmode.gmm", false}};
  for (const Case& c : cases) {
    const KrSvcURL url = shippedTable(c.name).string();
    GAMMA_LUT* lut = nullptr;
    // The flag doc picks the reader that matches the kind of table, and further down the same flag
    // picks the other one, which has to refuse the file.
    ASSERT_EQ(c.doc ? KrSvcReadGammaLUTForDoc(&url, &lut) : KrSvcReadGammaLUT(&url, &lut), 0) << c.name;
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->ucKind, c.doc ? 1 : 0);
    EXPECT_EQ(lut->aucGray[0], 0);
    EXPECT_EQ(lut->aucGray[255], 255);
    // The white point is an input level at which the curve has reached 255, and the black point
    // one at which it still gives 0. The checks are spread over the curves: grey for the ends, red
    // for the black point, green for the midtones and blue for the order.
    EXPECT_EQ(lut->aucGray[lut->ucWhitePoint], 255);
    EXPECT_EQ(lut->aucRed[lut->ucBlackPoint], 0);
    // A real curve: midtones lifted, not the identity.
    EXPECT_GT(lut->aucGreen[128], 128) << c.name;
    // Equal neighbours are allowed, since a curve may stay flat at either end; only a fall is an
    // error.
    for (int i = 1; i < 256; ++i) ASSERT_GE(lut->aucBlue[i], lut->aucBlue[i - 1]);
    KrSvcReleaseGammaLUT(lut);
    // The other reader refuses the other kind.
    lut = nullptr;
    EXPECT_EQ(c.doc ? KrSvcReadGammaLUT(&url, &lut) : KrSvcReadGammaLUTForDoc(&url, &lut), kKrSvcErrBadResource);
    EXPECT_EQ(lut, nullptr);
  }
  KrSvcReleaseGammaLUT(nullptr);
}

TEST(ImgGamma, DamagedTableFilesGiveACodeAndNoTable) {
  const std::string good = kr::test::readFile(shippedTable("Bizmode.gmm"));
  // The cases below rely on this length: byte 1039 is the last one, 700 bytes are too few and one
  // added byte is too many. Another size would make them test something else, so the test stops
  // here.
  ASSERT_EQ(good.size(), 1040u);
  const fs::path dir = kr::test::freshDir("gamma");
  // Each case changes a copy of the good file in one way. A file that ends too early gives the
  // end-of-file code, while one that is long enough but wrong in content or length gives the
  // bad-resource code.
  struct Case {
    const char* what;
    std::string bytes;
    KrSvcErr want;
  } cases[] = {
      {"curve byte flipped", [&] { std::string s = good; s[500] ^= 0x10; return s; }(), kKrSvcErrBadResource},
      {"checksum damaged", [&] { std::string s = good; s[1039] ^= 1; return s; }(), kKrSvcErrBadResource},
      {"wrong magic", "XXXX" + good.substr(4), kKrSvcErrBadResource},
      {"truncated", good.substr(0, 700), kKrSvcErrEOF},
      {"empty", "", kKrSvcErrEOF},
      {"trailing bytes", good + "x", kKrSvcErrBadResource},
  };
  for (const Case& c : cases) {
    const fs::path p = dir / "t.gmm";
    kr::test::writeFile(p, c.bytes);
    const KrSvcURL url = p.string();
    // The pointer starts at a table on the stack, so the reader must overwrite it without trying
    // to release what it points to.
    GAMMA_LUT stale{};
    GAMMA_LUT* lut = &stale;  // must be cleared
    EXPECT_EQ(KrSvcReadGammaLUT(&url, &lut), c.want) << c.what;
    EXPECT_EQ(lut, nullptr) << c.what;
  }
  const KrSvcURL missing = (dir / "none.gmm").string();
  GAMMA_LUT* lut = nullptr;
  EXPECT_EQ(KrSvcReadGammaLUT(&missing, &lut), kKrSvcErrFileNotFound);
  EXPECT_EQ(KrSvcReadGammaLUT(nullptr, &lut), kKrSvcErrParam);
  // The file does not exist either, so getting the parameter code shows that the arguments are
  // checked before the file is looked for.
  EXPECT_EQ(KrSvcReadGammaLUT(&missing, nullptr), kKrSvcErrParam);
}

TEST(ImgGamma, ApplyMapsEachChannelThroughItsCurve) {
  const KrSvcURL url = shippedTable("Docmode.gmm").string();
  GAMMA_LUT* lut = nullptr;
  ASSERT_EQ(KrSvcReadGammaLUTForDoc(&url, &lut), 0);
  Img page{makePage(64, 64)};
  PIX* pix = kr::img::pixFromKrimg(page.p);
  kr::img::applyGamma(pix, lut);
  l_int32 r, g, b;
  // The column is 200 % 64 = 8. Its source value is read from the page after the curve was
  // applied, which works because the PIX holds its own 32-bit copy of the 24-bit page.
  pixGetRGBPixel(pix, 200 % 64, 10, &r, &g, &b);
  const int in = pixelAt(*page.p, 200 % 64, 10, 0);
  EXPECT_EQ(r, lut->aucRed[in]);
  pixDestroy(&pix);
  KrSvcReleaseGammaLUT(lut);
}

// ---- Colour worlds ---------------------------------------------------------------

TEST(ImgColourWorld, MatrixProfileConvertsToSrgb) {
  const fs::path dir = kr::test::freshDir("icc");
  kr::test::writeFile(dir / "linear.icc", iccProfile(1.0));
  const KrSvcURL url = (dir / "linear.icc").string();
  KRSVC_COLORWORLD* cw = nullptr;
  ASSERT_EQ(KrSvcCreateCWfromDevClrProfile(&cw, &url), 0);
  // With gamma 1.0 the input is linear light: 128 / 255 = 0.502, and the sRGB curve gives 1.055 *
  // 0.502^(1/2.4) - 0.055 = 0.737, which is 188 of 255. White and pure red follow as the second
  // and third pixels.
  uint8_t px[9] = {128, 128, 128,  // linear mid grey -> sRGB 188
                   255, 255, 255, 255, 0, 0};
  kr::img::ToneMap map;
  kr::img::buildToneMap(cw, nullptr, &map);
  // Source and destination are the same buffer; the count is in pixels, so 3 covers all nine
  // bytes.
  map.map24(px, px, 3);
  EXPECT_NEAR(px[0], 188, 2);
  EXPECT_NEAR(px[1], 188, 2);
  EXPECT_NEAR(px[2], 188, 2);
  EXPECT_GE(std::min({px[3], px[4], px[5]}), 253);
  EXPECT_GE(px[6], 250);
  EXPECT_LE(std::max(px[7], px[8]), 8);
  KrSvcDisposeCW(cw);
}

TEST(ImgColourWorld, MissingOrDamagedProfilesFail) {
  const fs::path dir = kr::test::freshDir("icc");
  std::string cut = iccProfile(2.2);
  // An ICC header takes 128 bytes, so the cut leaves the header readable and loses data behind it.
  // The other damaged file has no valid header at all.
  cut.resize(200);
  kr::test::writeFile(dir / "cut.icc", cut);
  kr::test::writeFile(dir / "noise.icc", std::string(300, 'x'));
  struct Case {
    const char* file;
    KrSvcErr want;
  } cases[] = {{"none.icc", kKrSvcErrFileNotFound}, {"cut.icc", kKrSvcErrBadResource}, {"noise.icc", kKrSvcErrBadResource}};
  for (const Case& c : cases) {
    const KrSvcURL url = (dir / c.file).string();
    KRSVC_COLORWORLD* cw = nullptr;
    EXPECT_EQ(KrSvcCreateCWfromDevClrProfile(&cw, &url), c.want) << c.file;
    EXPECT_EQ(cw, nullptr);
  }
  EXPECT_EQ(KrSvcCreateCWfromDevClrProfile(nullptr, nullptr), kKrSvcErrParam);
}

// The colour world and a gamma table as one tone map: long rows (the SIMD steps
// and the table of results) give each pixel what mapping it alone gives, in
// place or not, with the gamma curve applied after the colour world.
TEST(ImgToneMap, EveryPathGivesEachPixelItsOwnResult) {
  const fs::path dir = kr::test::freshDir("icc");
  kr::test::writeFile(dir / "d.icc", iccProfile(1.8));
  const KrSvcURL url = (dir / "d.icc").string();
  KRSVC_COLORWORLD* cw = nullptr;
  ASSERT_EQ(KrSvcCreateCWfromDevClrProfile(&cw, &url), 0);
  // Each channel gets a clearly different curve, so a swapped channel, or a curve applied before
  // the colour world, changes the result. For example, red takes 64 to 128 and green takes it to
  // 191.
  GAMMA_LUT lut{};
  for (int i = 0; i < 256; ++i) {
    lut.aucRed[i] = static_cast<uint8_t>(std::lround(255 * std::sqrt(i / 255.0)));
    lut.aucGreen[i] = static_cast<uint8_t>(255 - i);  // curves need not rise
    lut.aucBlue[i] = static_cast<uint8_t>(i / 2);
    lut.aucGray[i] = static_cast<uint8_t>(std::min(255, i + 40));
  }
  kr::img::ToneMap plain, curved;
  kr::img::buildToneMap(cw, nullptr, &plain);
  kr::img::buildToneMap(cw, &lut, &curved);
  // Few colours repeated (as on a page) and some arbitrary ones.
  std::vector<uint8_t> row(3 * 1003);
  uint32_t state = 12345;
  // The seed is fixed, so each run sees the same row. The pattern repeats every seven pixels: two
  // of them are exactly 200, 220, 240, one is arbitrary in all three bytes and the others are
  // mixed. Repeated colours and new ones thus stand side by side.
  for (size_t i = 0; i < row.size(); ++i) {
    state = state * 1103515245u + 12345u;
    row[i] = i % 7 < 4 ? static_cast<uint8_t>(200 + (i % 3) * 20) : static_cast<uint8_t>(state >> 24);
  }
  for (size_t n : {size_t{1}, size_t{7}, size_t{8}, size_t{11}, size_t{16}, size_t{22}, size_t{23}, size_t{1003}}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> alone(3 * n);
    // A new map for each single pixel means that no stored result and no neighbour can affect it.
    // This gives the reference for the long rows.
    for (size_t i = 0; i < n; ++i) {
      kr::img::ToneMap fresh;
      kr::img::buildToneMap(cw, &lut, &fresh);
      fresh.map24(&row[3 * i], &alone[3 * i], 1);
    }
    for (Simd simd : kSimdPaths) {
      SCOPED_TRACE(static_cast<int>(simd));
      SimdLimit limit(simd);
      kr::img::ToneMap map;  // a table of results of its own, filled on the way
      kr::img::buildToneMap(cw, &lut, &map);
      std::vector<uint8_t> out(3 * n), inPlace(row.begin(), row.begin() + 3 * static_cast<long>(n));
      map.map24(row.data(), out.data(), n);
      // The first call has already filled this map's table of results, so the second run checks
      // the stored results as well as mapping in place.
      map.map24(inPlace.data(), inPlace.data(), n);
      EXPECT_EQ(out, alone);
      EXPECT_EQ(inPlace, alone);
    }
    // The reference itself is checked here: the colour world alone gives base, and looking base up
    // in the curves must give the same bytes as the combined map. Since green falls, the two steps
    // cannot be exchanged.
    std::vector<uint8_t> base(3 * n);
    plain.map24(row.data(), base.data(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(alone[3 * i], lut.aucRed[base[3 * i]]) << i;
      ASSERT_EQ(alone[3 * i + 1], lut.aucGreen[base[3 * i + 1]]) << i;
      ASSERT_EQ(alone[3 * i + 2], lut.aucBlue[base[3 * i + 2]]) << i;
    }
  }
  // Grey images take the grey curve and no colour world.
  EXPECT_TRUE(curved.active(8));
  EXPECT_FALSE(plain.active(8));
  // The grey curve adds 40 and stops at 255: 100 becomes 140, and 250 would become 290 and is held
  // at 255.
  const uint8_t grey[3] = {0, 100, 250};
  uint8_t mapped[3];
  curved.map8(grey, mapped, 3);
  EXPECT_EQ(mapped[1], 140);
  EXPECT_EQ(mapped[2], 255);
  KrSvcDisposeCW(cw);
}

// Large pixel blocks go back to the framework for the next image of about their
// size; a much smaller image gets a block of its own.
TEST(ImgPixelPool, LargeBlocksAreReusedForImagesThatFillThem) {
  // Starts with an empty pool, so a block left by an earlier test cannot be handed out in place of
  // the one followed here.
  kr::img::releasePixelPool();
  Img first{kr::img::newKrimg(2000, 1000, 24, 300, 300)};  // 6 MB
  ASSERT_NE(first.p, nullptr);
  const uint8_t* block = first.p->pucData;
  KrSvcDisposeKRIMG(first.p);
  // The record is already disposed of, so the destructor of first must find null.
  first.p = nullptr;
  // This must come before the next allocation. While the 6 MB block is still in the pool, an image
  // that fills half of it is refused the block; the next one, which fills 70 percent, gets it.
  Img small{kr::img::newKrimg(1000, 1000, 24, 300, 300)};   // 3 MB: not from the pool
  Img fits{kr::img::newKrimgUnfilled(1400, 1000, 24, 300, 300)};  // 4.2 MB: the kept block
  ASSERT_NE(small.p, nullptr);
  ASSERT_NE(fits.p, nullptr);
  EXPECT_NE(small.p->pucData, block);
  EXPECT_EQ(fits.p->pucData, block);
  std::memset(fits.p->pucData, 7, fits.p->ulDataSize);  // all of it is the image's
  Img white{kr::img::newKrimg(2000, 1000, 24, 300, 300)};
  ASSERT_NE(white.p, nullptr);
  EXPECT_NE(white.p->pucData, block);  // in use
  // A block may hold old bytes, so newKrimg has to fill it with white. The step of 4099 leaves
  // remainder 1 when divided by 3, so the samples pass through all three channels.
  for (size_t i = 0; i < white.p->ulDataSize; i += 4099) ASSERT_EQ(white.p->pucData[i], 0xFF);
  kr::img::releasePixelPool();
}

// ---- Raster passes ---------------------------------------------------------------------
// Each pass is checked pixel by pixel against its definition on images of odd
// sizes (every SIMD step, tail and edge is met).

KRIMG* noise(uint32_t w, uint32_t h, uint16_t depth, uint32_t seed) {
  // The generator is seeded by the caller, so a failing pixel can be found again. The top byte of
  // the state is used because the low bits of such a generator repeat after a short period.
  KRIMG* img = kr::img::newKrimg(w, h, depth, 300, 300);
  uint32_t state = seed;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = img->pucData + size_t{y} * img->ulRowBytes;
    for (uint32_t i = 0; i < img->ulRowBytes; ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(state >> 24);
    }
    // Clears the bits behind the last pixel. For w = 13 the shift is 5, 0xFF00 >> 5 is 0x7F8 and
    // its low byte 0xF8 keeps the five used bits. This relies on the last byte of a 1-bit row
    // being the one that holds the last pixel.
    if (depth == 1 && w % 8) row[img->ulRowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
  }
  return img;
}

// The leftmost pixel is the top bit of its byte: x = 10 is in byte 1 and is shifted down by 7 - 2
// = 5.
int bitOf(const KRIMG& img, uint32_t x, uint32_t y) {
  return (img.pucData[size_t{y} * img.ulRowBytes + x / 8] >> (7 - x % 8)) & 1;
}

// For 1-bit images the result is the raw bit, 0 or 1, and the channel c is ignored. For 8-bit
// images c must be 0, as a larger value would read the neighbouring pixel.
int valueOf(const KRIMG& img, uint32_t x, uint32_t y, int c) {
  if (img.usDepth == 1) return bitOf(img, x, y);
  return img.pucData[size_t{y} * img.ulRowBytes + size_t{x} * (img.usDepth / 8) + c];
}

// The rotating crop's definition (KrFaceResample.cpp): 16.16 positions stepped
// along each row, interior positions blended in 1/64 steps, others from the
// clamped neighbours in 1/256 steps, white more than a pixel outside.
int cropReference(const KRIMG& img, double cx, double cy, double angleDeg, uint32_t outW, uint32_t outH, uint32_t u,
                  uint32_t v, int k) {
  const double rad = angleDeg * 3.14159265358979323846 / 180.0, c = std::cos(rad), s = std::sin(rad);
  // hw and hh are the centre of the output counted in pixel centres, so the output centre falls on
  // (cx, cy). For a width of 280 and cx = 150.2 without rotation, hw is 139.5 and column 0 lies at
  // 10.7.
  const double hw = (outW - 1) / 2.0, hh = (outH - 1) / 2.0, dv = v - hh;
  // The start of the row and the step are rounded separately and the step is then multiplied by u.
  // This equals adding the rounded step u times, its error included; rounding the exact position
  // of each pixel could give another fraction and so another weight.
  const int64_t fx = std::llround((cx - c * hw - s * dv) * 65536.0) + int64_t{u} * std::llround(c * 65536.0);
  const int64_t fy = std::llround((cy - s * hw + c * dv) * 65536.0) + int64_t{u} * std::llround(s * 65536.0);
  // The shift rounds down for negative positions too, so -0.5 gives -1 and not 0. The edge tests
  // below depend on that.
  const int64_t W = img.ulWidth, H = img.ulHeight, ix = fx >> 16, iy = fy >> 16;
  auto at = [&](int64_t x, int64_t y) { return valueOf(img, uint32_t(x), uint32_t(y), k); };
  // The blend reads ix + 1 and iy + 1 as well, so the last row and column do not count as
  // interior.
  if (ix >= 0 && iy >= 0 && ix <= W - 2 && iy <= H - 2) {
    const int wx = int((fx >> 10) & 63), wy = int((fy >> 10) & 63);
    // t and b are the upper and lower rows blended horizontally and still scaled by 64. Position
    // 10.7 has a fraction of 44.8 / 64, which is cut to the weight 44.
    const int t = at(ix, iy) * (64 - wx) + at(ix + 1, iy) * wx;
    const int b = at(ix, iy + 1) * (64 - wx) + at(ix + 1, iy + 1) * wx;
    // wy << 9 turns 64ths into 32768ths, so the product with its 16384 and shift by 15 is b - t
    // times wy / 64, rounded. With rows of 100 and 200 and wy = 16, t = 6400 and the step is 1600,
    // so (8000 + 32) >> 6 gives 125.
    return (t + (((b - t) * (wy << 9) + 16384) >> 15) + 32) >> 6;
  }
  // Positions less than one pixel outside still blend; the clamping below then repeats the edge
  // pixel. At ix = -1 both x0 and x1 are 0.
  if (ix < -1 || iy < -1 || ix >= W || iy >= H) return 255;
  const int64_t wx = (fx >> 8) & 0xff, wy = (fy >> 8) & 0xff;
  const int64_t x0 = std::max<int64_t>(ix, 0), x1 = std::min(ix + 1, W - 1), y0 = std::max<int64_t>(iy, 0),
                y1 = std::min(iy + 1, H - 1);
  // The four weights add up to 256 * 256 = 65536, so 32768 rounds to the nearest value and the
  // shift by 16 removes the scale.
  return int((at(x0, y0) * (256 - wx) * (256 - wy) + at(x1, y0) * wx * (256 - wy) + at(x0, y1) * (256 - wx) * wy +
              at(x1, y1) * wx * wy + 32768) >>
             16);
}

TEST(ImgRaster, RotatingCropFollowsItsDefinitionInsideAndAtTheEdges) {
  using kr::img::face::rotateCrop;
  for (Simd simd : kSimdPaths) {
    SimdLimit limit(simd);
    for (uint16_t depth : {uint16_t{24}, uint16_t{8}}) {
      Img src{noise(301, 211, depth, 7)};
      struct Case {
        double cx, cy, angle;
        uint32_t w, h;
      } cases[] = {{150.2, 105.0, 0.0, 280, 190},    // no rotation, half-pixel offsets
                   {150.0, 105.0, 0.8, 290, 200},    // small skews: the ten-pixel steps
                   {151.0, 104.0, -2.5, 300, 215},   // reaching past the image's edges
                   {140.0, 100.0, 5.0, 250, 180},
                   {150.0, 105.0, -9.0, 240, 170},   // steps that cross two or three rows
                   {150.0, 105.0, 14.0, 200, 150},   // three for colour, beyond the grey steps
                   {150.0, 105.0, -20.0, 180, 120},  // beyond the SIMD steps
                   {295.0, 5.0, 3.0, 40, 30}};       // a corner: mostly outside
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "simd " << static_cast<int>(simd) << " depth " << depth << " angle "
                                        << c.angle << " centre " << c.cx);
        // The samplers collect reduced copies by 2 and by 4 while rotateCrop produces its rows.
        // They are built anew for each case, because their shape follows the crop and release()
        // hands their PIX over to the test.
        kr::img::face::RowSampler grey(kr::img::face::rotateCropShape(*src.p, c.w, c.h), 2);
        kr::img::face::RowSampler colour(kr::img::face::rotateCropShape(*src.p, c.w, c.h), 4, true);
        Img out{rotateCrop(*src.p, c.cx, c.cy, c.angle, c.w, c.h, &grey, &colour)};
        ASSERT_NE(out.p, nullptr);
        // Counts mismatches only, and reports the first three, so one wrong path does not flood
        // the log with thousands of pixels.
        int bad = 0;
        for (uint32_t v = 0; v < c.h; ++v)
          for (uint32_t u = 0; u < c.w; ++u)
            for (int k = 0; k < depth / 8; ++k)
              if (valueOf(*out.p, u, v, k) != cropReference(*src.p, c.cx, c.cy, c.angle, c.w, c.h, u, v, k) &&
                  ++bad <= 3)
                ADD_FAILURE() << "pixel " << u << "," << v << " channel " << k;
        // The copies taken on the way are the copies of the result.
        PIX* g = grey.release();
        PIX* want = kr::img::face::sampledGrey(*out.p, 2);
        l_int32 same = 0;
        pixEqual(g, want, &same);
        EXPECT_TRUE(same);
        pixDestroy(&g);
        pixDestroy(&want);
        PIX* col = colour.release();
        want = kr::img::face::sampledColour(*out.p, 4);
        pixEqual(col, want, &same);
        EXPECT_TRUE(same);
        pixDestroy(&col);
        pixDestroy(&want);
      }
    }
  }
  // Whole-pixel offsets without rotation cut the rows out, white beyond the image.
  Img src{noise(50, 40, 24, 3)};
  // 29.5 and 14.5 are (60 - 1) / 2 and (30 - 1) / 2, so each output pixel falls exactly on the
  // source pixel with the same coordinates. The image has 50 columns; columns 50 to 59 are white.
  Img out{rotateCrop(*src.p, 29.5, 14.5, 0, 60, 30)};  // columns 0..59 from 0, rows 0..29
  ASSERT_NE(out.p, nullptr);
  // 150 bytes are the 50 source pixels of the first row, three bytes each.
  EXPECT_EQ(std::memcmp(out.p->pucData, src.p->pucData, 150), 0);
  EXPECT_EQ(valueOf(*out.p, 55, 10, 1), 255);
}

TEST(ImgRaster, QuarterTurnsMoveEveryPixelToItsPlace) {
  for (uint16_t depth : {uint16_t{1}, uint16_t{8}, uint16_t{24}}) {
    // The sizes cover widths that fill their last byte and widths that do not, a single column,
    // and one pair with width and height exchanged.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{13, 29}, {64, 8}, {67, 130}, {1, 9}, {130, 67}}) {
      Img src{noise(w, h, depth, w * h)};
      for (int turns = 1; turns <= 3; ++turns) {
        SCOPED_TRACE(testing::Message() << depth << " " << w << "x" << h << " turns " << turns);
        Img out{kr::img::face::quarterTurn(*src.p, turns)};
        ASSERT_NE(out.p, nullptr);
        ASSERT_EQ(out.p->ulWidth, turns == 2 ? w : h);
        ASSERT_EQ(out.p->ulHeight, turns == 2 ? h : w);
        int bad = 0;
        for (uint32_t y = 0; y < out.p->ulHeight; ++y) {
          for (uint32_t x = 0; x < out.p->ulWidth; ++x) {
            // One turn is clockwise: for a 13 x 29 source, output (0, 0) comes from (0, 28), the
            // bottom left corner. Three turns go the other way and take it from (12, 0), the top
            // right corner.
            const uint32_t sx = turns == 1 ? y : turns == 2 ? w - 1 - x : w - 1 - y;
            const uint32_t sy = turns == 1 ? h - 1 - x : turns == 2 ? h - 1 - y : x;
            // depth / 8 is 0 for 1-bit images, and without the max they would not be compared at
            // all.
            for (int k = 0; k < std::max(1, depth / 8); ++k)
              if (valueOf(*out.p, x, y, k) != valueOf(*src.p, sx, sy, k) && ++bad <= 3)
                ADD_FAILURE() << x << "," << y;
          }
          if (depth == 1 && out.p->ulWidth % 8) {  // spare bits stay clear
            EXPECT_EQ(out.p->pucData[size_t{y} * out.p->ulRowBytes + out.p->ulRowBytes - 1] &
                          (0xFF >> (out.p->ulWidth % 8)),
                      0);
          }
        }
      }
    }
  }
}

TEST(ImgRaster, ConversionsAndAveragesFollowTheirDefinitions) {
  using namespace kr::img::face;
  // The rising curve is the identity up to 150, then three times as steep, and reaches 255 at 185.
  // It keeps the order of levels, while the falling one reverses it: there, a result below 131
  // means a luminance above 124, so the comparison has to turn round.
  std::array<uint8_t, 256> rising{}, falling{};
  for (int i = 0; i < 256; ++i) {
    rising[i] = static_cast<uint8_t>(i < 150 ? i : std::min(255, 150 + 3 * (i - 150)));
    falling[i] = static_cast<uint8_t>(255 - i);
  }
  for (Simd simd : kSimdPaths) {
    SimdLimit limit(simd);
    for (uint16_t depth : {uint16_t{24}, uint16_t{8}}) {
      Img src{noise(203, 37, depth, 11)};
      auto lum = [&](uint32_t x, uint32_t y) {
        if (depth == 8) return valueOf(*src.p, x, y, 0);
        // The weights 77, 150 and 29 add up to 256, so white stays exactly 255. The shift cuts the
        // fraction off instead of rounding it, and the curve is applied to this result, not to the
        // channels.
        return (valueOf(*src.p, x, y, 0) * 77 + valueOf(*src.p, x, y, 1) * 150 + valueOf(*src.p, x, y, 2) * 29) >> 8;
      };
      const uint8_t* const curves[] = {nullptr, rising.data(), falling.data()};
      for (const uint8_t* curve : curves) {
        SCOPED_TRACE(testing::Message() << "simd " << static_cast<int>(simd) << " depth " << depth << " curve "
                                        << (curve == rising.data() ? "rising" : curve ? "falling" : "none"));
        Img grey{toGrey(*src.p, curve)};
        Img bits{toBinary(*src.p, 131, curve)};
        ASSERT_NE(grey.p, nullptr);
        ASSERT_NE(bits.p, nullptr);
        for (uint32_t y = 0; y < 37; ++y) {
          for (uint32_t x = 0; x < 203; ++x) {
            const int v = curve ? curve[lum(x, y)] : lum(x, y);
            ASSERT_EQ(valueOf(*grey.p, x, y, 0), v) << x << "," << y;
            // A set bit is dark, and the threshold itself counts as light: 130 gives 1 and 131
            // gives 0.
            ASSERT_EQ(bitOf(*bits.p, x, y), v < 131 ? 1 : 0) << x << "," << y;
          }
          // 203 pixels are 25 full bytes and three bits, so the low five bits of byte 25 are
          // unused and must be zero.
          EXPECT_EQ(bits.p->pucData[size_t{y} * bits.p->ulRowBytes + 25] & 0x1F, 0);  // spare bits
        }
      }
    }
  }
  for (uint16_t depth : {uint16_t{1}, uint16_t{8}, uint16_t{24}}) {
    Img src{noise(203, 37, depth, 5)};
    for (int f : {1, 3, 4}) {
      SCOPED_TRACE(testing::Message() << depth << " factor " << f);
      PIX* avg = averagedCopy(*src.p, f);
      ASSERT_NE(avg, nullptr);
      for (uint32_t y = 0; y < static_cast<uint32_t>(pixGetHeight(avg)); ++y)
        for (uint32_t x = 0; x < static_cast<uint32_t>(pixGetWidth(avg)); ++x) {
          // n counts the pixels that really lie in the block, since one at the edge may be cut
          // short: with factor 3, a block from column 201 has only two columns. One-bit pixels
          // enter as 0 when set and 255 when clear, and the quotient is cut, so 4 set pixels of 9
          // give 1275 / 9 = 141.
          uint32_t sum[3] = {0, 0, 0}, n = 0;
          for (uint32_t sy = y * f; sy < std::min(37u, (y + 1) * f); ++sy)
            for (uint32_t sx = x * f; sx < std::min(203u, (x + 1) * f); ++sx, ++n)
              for (int k = 0; k < 3; ++k)
                sum[k] += depth == 1 ? (bitOf(*src.p, sx, sy) ? 0 : 255) : valueOf(*src.p, sx, sy, depth == 24 ? k : 0);
          if (depth == 24) {
            l_int32 r, g, b;
            pixGetRGBPixel(avg, x, y, &r, &g, &b);
            ASSERT_EQ(r, static_cast<l_int32>(sum[0] / n));
            ASSERT_EQ(g, static_cast<l_int32>(sum[1] / n));
            ASSERT_EQ(b, static_cast<l_int32>(sum[2] / n));
          } else {
            l_uint32 v;
            pixGetPixel(avg, x, y, &v);
            ASSERT_EQ(v, sum[0] / n) << x << "," << y;
          }
        }
      pixDestroy(&avg);
    }
  }
}

// ---- Crop and preview ----------------------------------------------------------------

TEST(ImgAutoSize, CropsTheRectangleFillsOutsideWhiteAndUpdatesTheDescription) {
  Img page{makePage(400, 400)};
  ImageDescriptionHandle desc = kr::img::newDescription(*page.p);
  Img out;
  // Rows 50..449 (past the bottom by 50), columns 100..299.
  ASSERT_EQ(KrSvcAutoSize(page.p, desc, KrSvcRect{50, 100, 450, 300}, true, &out.p), 0);
  // The rectangle is given as top, left, bottom, right, with the last two not included: 300 - 100
  // columns and 450 - 50 rows. The part below the page still counts towards the height.
  EXPECT_EQ(out.p->ulWidth, 200u);
  EXPECT_EQ(out.p->ulHeight, 400u);
  EXPECT_EQ((*desc)->width, 200);
  EXPECT_EQ((*desc)->height, 400);
  EXPECT_EQ((*desc)->dataSize, 200 * 400 * 3);
  EXPECT_EQ(pixelAt(*out.p, 0, 50, 0), pixelAt(*page.p, 100, 100, 0));  // the square's corner
  EXPECT_EQ(pixelAt(*out.p, 10, 399, 1), 255);                          // below the page: white
  EXPECT_EQ(page.p->ulWidth, 400u);                                     // input untouched
  Img none;
  // Top equals bottom, so the rectangle is empty and is refused instead of giving an image of no
  // rows.
  EXPECT_EQ(KrSvcAutoSize(page.p, desc, KrSvcRect{10, 10, 10, 50}, true, &none.p), kKrSvcErrParam);
  EXPECT_EQ(KrSvcAutoSize(nullptr, desc, KrSvcRect{0, 0, 10, 10}, true, &none.p), kKrSvcErrParam);
  EXPECT_EQ(none.p, nullptr);
  KrSvcDisposeHandle(desc);

  Img bw{makePage(300, 300, 1)};
  Img bwOut;
  // The description is optional. The left edge at 5 is not on a byte boundary, so the 1-bit rows
  // have to be shifted and cannot be copied as whole bytes.
  ASSERT_EQ(KrSvcAutoSize(bw.p, nullptr, KrSvcRect{3, 5, 203, 205}, false, &bwOut.p), 0);
  for (uint32_t y = 0; y < 200; y += 7)
    for (uint32_t x = 0; x < 200; x += 3) ASSERT_EQ(pixelAt(*bwOut.p, x, y), pixelAt(*bw.p, x + 5, y + 3));
}

TEST(ImgPreview, ReducesToAboutSeventyFiveDpi) {
  Img page{makePage(2480, 3508, 24, 300)};
  ImageDescriptionHandle desc = kr::img::newDescription(*page.p);
  Img out;
  uint32_t res = 0;
  ASSERT_EQ(KrSvcQDPreviewZoomImg(page.p, desc, &out.p, &res), 0);
  // 300 dpi reduced by 4 gives 75, and with it 2480 / 4 = 620 and 3508 / 4 = 877.
  EXPECT_EQ(res, 75u);
  EXPECT_EQ(out.p->ulWidth, 620u);
  EXPECT_EQ(out.p->ulHeight, 877u);
  EXPECT_GT(pixelAt(*out.p, 50, 50, 0), 180);  // the red square, averaged
  EXPECT_LT(pixelAt(*out.p, 50, 50, 1), 60);
  KrSvcDisposeHandle(desc);
  Img bw{makePage(600, 600, 1, 300)};
  Img bwOut;
  ASSERT_EQ(KrSvcQDPreviewZoomImg(bw.p, nullptr, &bwOut.p, &res), 0);
  // Averaging black and white pixels gives levels in between, so a 1-bit page comes back as 8-bit
  // grey.
  EXPECT_EQ(bwOut.p->usDepth, 8);
  EXPECT_EQ(res, 75u);
  // 300 x 600 dpi: the caller labels the copy with `res` both ways, so the copy
  // has that resolution both ways (a 2 x 2 inch square stays square).
  for (uint16_t depth : {uint16_t{24}, uint16_t{1}}) {
    Img tall{makePage(600, 1200, depth, 300)};
    // Changes only the label: 600 x 1200 pixels are now 2 x 2 inches. The reduction has to be 4
    // across and 8 down to give 150 x 150.
    tall.p->ulYRes = 600;
    Img small;
    ASSERT_EQ(KrSvcQDPreviewZoomImg(tall.p, nullptr, &small.p, &res), 0) << depth;
    EXPECT_EQ(res, 75u);
    EXPECT_EQ(small.p->ulWidth, 150u) << depth;
    EXPECT_EQ(small.p->ulHeight, 150u) << depth;
    EXPECT_EQ(small.p->ulYRes, res);
  }
  Img none;
  EXPECT_EQ(KrSvcQDPreviewZoomImg(nullptr, nullptr, &none.p, &res), kKrSvcErrParam);
  EXPECT_EQ(none.p, nullptr);
}

// ---- Distortion correction --------------------------------------------------------------

TEST(ImgDistortion, ModelShiftsAndScalesTheFaceItIsAskedFor) {
  Img page{makePage(600, 400, 8, 300)};
  ImageDescriptionHandle desc = kr::img::newDescription(*page.p);
  KRHoda_HOSEI_PARAMS hosei{};
  KRHoda_OFFSET offset{};
  offset.scOffsetFront = 10;         // front: take from 10 dots to the right
  offset.uiPositionOffsetBack = 20;  // back: take from 20 dots lower
  uint32_t handle = 0;
  // Starts without correction state, so only the handle made by the next call can be in use.
  KrSvcQDDistClear();
  ASSERT_TRUE(KrSvcQDDistInit(desc, &hosei, 1, &offset, 1, &handle));
  EXPECT_NE(handle, 0u);
  Img front, back;
  // The flag chooses the face, false for the front and true for the back, so one handle serves
  // both sides with their separate offsets.
  ASSERT_EQ(KrSvcQDDistCorr(page.p, desc, &front.p, false, handle), 0);
  ASSERT_EQ(KrSvcQDDistCorr(page.p, desc, &back.p, true, handle), 0);
  EXPECT_EQ(pixelAt(*front.p, 95, 200), pixelAt(*page.p, 105, 200));
  // Column 595 would be taken from 605, beyond the 600 columns of the page.
  EXPECT_EQ(pixelAt(*front.p, 595, 200), 255);  // beyond the right edge: white
  EXPECT_EQ(pixelAt(*back.p, 120, 80), pixelAt(*page.p, 120, 100));

  // Magnification in the feed direction: 1% longer sampling.
  hosei = {};
  // The value counts in ten-thousandths, so 100 is 1 percent. The offsets are cleared as well, so
  // that only the scale moves the bar.
  hosei.slFrontB = 100;
  offset = {};
  ASSERT_TRUE(KrSvcQDDistInit(desc, &hosei, 1, &offset, 2, &handle));
  Img scaled;
  ASSERT_EQ(KrSvcQDDistCorr(page.p, desc, &scaled.p, false, handle), 0);
  // The bar at source rows 320..323 appears at rows 317..319 (x 1.01).
  EXPECT_GT(pixelAt(*page.p, 150, 318), 100);
  // Row 318 is taken from 318 * 1.01 = 321.2, inside the bar, while row 322 is taken from 325.2,
  // which is already past it.
  EXPECT_LT(pixelAt(*scaled.p, 150, 318), 30);
  EXPECT_GT(pixelAt(*scaled.p, 150, 322), 100);
  KrSvcDisposeHandle(desc);
}

TEST(ImgDistortion, IdentityCopiesAndStaleOrBadStateFails) {
  Img page{makePage(128, 64)};
  ImageDescriptionHandle desc = kr::img::newDescription(*page.p);
  KRHoda_HOSEI_PARAMS hosei{};
  KRHoda_OFFSET offset{};
  uint32_t handle = 0;
  ASSERT_TRUE(KrSvcQDDistInit(desc, &hosei, 1, &offset, 2, &handle));
  Img copy;
  ASSERT_EQ(KrSvcQDDistCorr(page.p, desc, &copy.p, false, handle), 0);
  // Even with nothing to correct, the result is a record of its own; handing back the input would
  // make both Img objects dispose of it.
  ASSERT_NE(copy.p, page.p);
  EXPECT_EQ(std::memcmp(copy.p->pucData, page.p->pucData, page.p->ulDataSize), 0);
  Img none;
  EXPECT_EQ(KrSvcQDDistCorr(page.p, desc, &none.p, false, handle + 1), kKrSvcErrParam);
  // Starts as true, so the check passes only if the other thread's call really failed. The handle
  // is the right one, so the refusal comes from the state being kept per thread.
  bool otherThread = true;
  std::thread([&] {
    KRIMG* o = nullptr;
    otherThread = KrSvcQDDistCorr(page.p, desc, &o, false, handle) == 0;
    KrSvcDisposeKRIMG(o);
  }).join();
  EXPECT_FALSE(otherThread);
  KrSvcQDDistClear();
  // The handle was good until the clear, so clearing has to make handles given out earlier
  // useless.
  EXPECT_EQ(KrSvcQDDistCorr(page.p, desc, &none.p, false, handle), kKrSvcErrParam);
  EXPECT_EQ(none.p, nullptr);

  hosei.slBackC = 5000;  // a shear of 0.5: not a plausible scanner
  EXPECT_FALSE(KrSvcQDDistInit(desc, &hosei, 1, &offset, 2, &handle));
  // Back to plausible values, so that each call below fails only because of its own bad argument.
  hosei = {};
  EXPECT_FALSE(KrSvcQDDistInit(desc, &hosei, 3, &offset, 2, &handle));
  EXPECT_FALSE(KrSvcQDDistInit(desc, &hosei, 1, &offset, 9, &handle));
  EXPECT_FALSE(KrSvcQDDistInit(nullptr, &hosei, 1, &offset, 2, &handle));
  EXPECT_FALSE(KrSvcQDDistInit(desc, nullptr, 1, &offset, 2, &handle));
  KrSvcDisposeHandle(desc);
}

}  // namespace

namespace {

// ---- Business-card text -----------------------------------------------------------------

TEST(ImgBizCard, ReadsTheCardThroughTheEngineAndChecksArguments) {
  char* text = nullptr;
  // The result is an unsigned 32-bit value, so the error code is cut to 16 bits on both sides
  // before the comparison.
  EXPECT_EQ(KrSvcDoBizConvertProcess(nullptr, nullptr, &text) & 0xFFFF, static_cast<uint16_t>(kKrSvcErrParam));
  Img card{kr::img::newKrimg(1050, 600, 8, 300, 300)};  // a blank white card
  EXPECT_EQ(KrSvcDoBizConvertProcess(card.p, nullptr, nullptr) & 0xFFFF, static_cast<uint16_t>(kKrSvcErrParam));
  // The same record may be passed for both images.
  const uint32_t rc = KrSvcDoBizConvertProcess(card.p, card.p, &text);
  // Without recognition data the engine cannot run, which says nothing about this code, so the
  // test is skipped and not failed.
  if (rc == static_cast<uint16_t>(kKrSvcErrUnsupported)) GTEST_SKIP() << "no English OCR data installed";
  ASSERT_EQ(rc, 0u);
  ASSERT_NE(text, nullptr);
  // A blank card may give an empty text or only white space. The cast is needed because isspace is
  // undefined for negative char values, which bytes of UTF-8 text can be.
  for (const char* c = text; *c; ++c) EXPECT_TRUE(std::isspace(static_cast<unsigned char>(*c))) << text;
  // The text belongs to the caller and is released with free, not with delete or a framework call.
  std::free(text);
}

}  // namespace
