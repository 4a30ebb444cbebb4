// Records and handles, the PIX bridge, per-thread state, gamma tables, colour
// worlds, crop, preview and distortion correction.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ImgFixtures.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"

namespace {

using namespace kr::img::test;
namespace fs = std::filesystem;

struct Img {
  KRIMG* p = nullptr;
  ~Img() { KrSvcDisposeKRIMG(p); }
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
  auto tiny = reinterpret_cast<ImageDescriptionHandle>(KrSvcNewHandle(10));
  EXPECT_EQ(KrSvcCopyImageDescription(tiny), nullptr);
  KrSvcDisposeHandle(tiny);
  // A pointer that is no handle of ours, and a handle disposed already, are refused
  // without being touched.
  ImageDescription local{};
  ImageDescription* master = &local;
  EXPECT_EQ(KrSvcCopyImageDescription(&master), nullptr);
  KrSvcDisposeHandle(&master);
  KrSvcDisposeHandle(copy);
  EXPECT_EQ(KrSvcGetHandleSize(reinterpret_cast<KrSvcHandle>(copy)), 0u);
  KrSvcDisposeHandle(copy);
  KrSvcDisposeHandle(d);
  KrSvcDisposeHandle(static_cast<KrSvcHandle>(nullptr));
  KrSvcDisposeKRIMG(page);
  KrSvcDisposeKRIMG(nullptr);
}

TEST(ImgPixBridge, RoundTripKeepsPixelsForEachDepth) {
  for (uint16_t depth : {uint16_t{1}, uint16_t{8}, uint16_t{24}}) {
    Img src{makePage(301, 77, depth, 200)};
    PIX* pix = kr::img::pixFromKrimg(src.p);
    ASSERT_NE(pix, nullptr) << depth;
    EXPECT_EQ(pixGetDepth(pix), depth == 24 ? 32 : depth);
    EXPECT_EQ(pixGetXRes(pix), 200);
    Img back;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(kr::img::krimgFromPix(pix, 200, 100, &back.p, &desc), 0);
    pixDestroy(&pix);
    EXPECT_EQ(back.p->usDepth, depth);
    EXPECT_EQ(back.p->ulImageType, depth == 1 ? 1u : 0u);
    EXPECT_EQ((*desc)->vRes, 100);
    EXPECT_EQ((*desc)->depth, depth);
    ASSERT_EQ(back.p->ulDataSize, src.p->ulDataSize);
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
    ASSERT_EQ(c.doc ? KrSvcReadGammaLUTForDoc(&url, &lut) : KrSvcReadGammaLUT(&url, &lut), 0) << c.name;
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->ucKind, c.doc ? 1 : 0);
    EXPECT_EQ(lut->aucGray[0], 0);
    EXPECT_EQ(lut->aucGray[255], 255);
    EXPECT_EQ(lut->aucGray[lut->ucWhitePoint], 255);
    EXPECT_EQ(lut->aucRed[lut->ucBlackPoint], 0);
    // A real curve: midtones lifted, not the identity.
    EXPECT_GT(lut->aucGreen[128], 128) << c.name;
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
  ASSERT_EQ(good.size(), 1040u);
  const fs::path dir = kr::test::freshDir("gamma");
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
    GAMMA_LUT stale{};
    GAMMA_LUT* lut = &stale;  // must be cleared
    EXPECT_EQ(KrSvcReadGammaLUT(&url, &lut), c.want) << c.what;
    EXPECT_EQ(lut, nullptr) << c.what;
  }
  const KrSvcURL missing = (dir / "none.gmm").string();
  GAMMA_LUT* lut = nullptr;
  EXPECT_EQ(KrSvcReadGammaLUT(&missing, &lut), kKrSvcErrFileNotFound);
  EXPECT_EQ(KrSvcReadGammaLUT(nullptr, &lut), kKrSvcErrParam);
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
  PIX* pix = pixCreate(3, 1, 32);
  pixSetRGBPixel(pix, 0, 0, 128, 128, 128);  // linear mid grey -> sRGB 188
  pixSetRGBPixel(pix, 1, 0, 255, 255, 255);
  pixSetRGBPixel(pix, 2, 0, 255, 0, 0);
  kr::img::applyColourWorld(pix, cw);
  l_int32 r, g, b;
  pixGetRGBPixel(pix, 0, 0, &r, &g, &b);
  EXPECT_NEAR(r, 188, 2);
  EXPECT_NEAR(g, 188, 2);
  EXPECT_NEAR(b, 188, 2);
  pixGetRGBPixel(pix, 1, 0, &r, &g, &b);
  EXPECT_GE(std::min({r, g, b}), 253);
  pixGetRGBPixel(pix, 2, 0, &r, &g, &b);
  EXPECT_GE(r, 250);
  EXPECT_LE(std::max(g, b), 8);
  pixDestroy(&pix);
  KrSvcDisposeCW(cw);
}

TEST(ImgColourWorld, MissingOrDamagedProfilesFail) {
  const fs::path dir = kr::test::freshDir("icc");
  std::string cut = iccProfile(2.2);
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

// ---- Crop and preview ----------------------------------------------------------------

TEST(ImgAutoSize, CropsTheRectangleFillsOutsideWhiteAndUpdatesTheDescription) {
  Img page{makePage(400, 400)};
  ImageDescriptionHandle desc = kr::img::newDescription(*page.p);
  Img out;
  // Rows 50..449 (past the bottom by 50), columns 100..299.
  ASSERT_EQ(KrSvcAutoSize(page.p, desc, KrSvcRect{50, 100, 450, 300}, true, &out.p), 0);
  EXPECT_EQ(out.p->ulWidth, 200u);
  EXPECT_EQ(out.p->ulHeight, 400u);
  EXPECT_EQ((*desc)->width, 200);
  EXPECT_EQ((*desc)->height, 400);
  EXPECT_EQ((*desc)->dataSize, 200 * 400 * 3);
  EXPECT_EQ(pixelAt(*out.p, 0, 50, 0), pixelAt(*page.p, 100, 100, 0));  // the square's corner
  EXPECT_EQ(pixelAt(*out.p, 10, 399, 1), 255);                          // below the page: white
  EXPECT_EQ(page.p->ulWidth, 400u);                                     // input untouched
  Img none;
  EXPECT_EQ(KrSvcAutoSize(page.p, desc, KrSvcRect{10, 10, 10, 50}, true, &none.p), kKrSvcErrParam);
  EXPECT_EQ(KrSvcAutoSize(nullptr, desc, KrSvcRect{0, 0, 10, 10}, true, &none.p), kKrSvcErrParam);
  EXPECT_EQ(none.p, nullptr);
  KrSvcDisposeHandle(desc);

  Img bw{makePage(300, 300, 1)};
  Img bwOut;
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
  EXPECT_EQ(res, 75u);
  EXPECT_EQ(out.p->ulWidth, 620u);
  EXPECT_EQ(out.p->ulHeight, 877u);
  EXPECT_GT(pixelAt(*out.p, 50, 50, 0), 180);  // the red square, averaged
  EXPECT_LT(pixelAt(*out.p, 50, 50, 1), 60);
  KrSvcDisposeHandle(desc);
  Img bw{makePage(600, 600, 1, 300)};
  Img bwOut;
  ASSERT_EQ(KrSvcQDPreviewZoomImg(bw.p, nullptr, &bwOut.p, &res), 0);
  EXPECT_EQ(bwOut.p->usDepth, 8);
  EXPECT_EQ(res, 75u);
  // 300 x 600 dpi: the caller labels the copy with `res` both ways, so the copy
  // has that resolution both ways (a 2 x 2 inch square stays square).
  for (uint16_t depth : {uint16_t{24}, uint16_t{1}}) {
    Img tall{makePage(600, 1200, depth, 300)};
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
  KrSvcQDDistClear();
  ASSERT_TRUE(KrSvcQDDistInit(desc, &hosei, 1, &offset, 1, &handle));
  EXPECT_NE(handle, 0u);
  Img front, back;
  ASSERT_EQ(KrSvcQDDistCorr(page.p, desc, &front.p, false, handle), 0);
  ASSERT_EQ(KrSvcQDDistCorr(page.p, desc, &back.p, true, handle), 0);
  EXPECT_EQ(pixelAt(*front.p, 95, 200), pixelAt(*page.p, 105, 200));
  EXPECT_EQ(pixelAt(*front.p, 595, 200), 255);  // beyond the right edge: white
  EXPECT_EQ(pixelAt(*back.p, 120, 80), pixelAt(*page.p, 120, 100));

  // Magnification in the feed direction: 1% longer sampling.
  hosei = {};
  hosei.slFrontB = 100;
  offset = {};
  ASSERT_TRUE(KrSvcQDDistInit(desc, &hosei, 1, &offset, 2, &handle));
  Img scaled;
  ASSERT_EQ(KrSvcQDDistCorr(page.p, desc, &scaled.p, false, handle), 0);
  // The bar at source rows 320..323 appears at rows 317..319 (x 1.01).
  EXPECT_GT(pixelAt(*page.p, 150, 318), 100);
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
  ASSERT_NE(copy.p, page.p);
  EXPECT_EQ(std::memcmp(copy.p->pucData, page.p->pucData, page.p->ulDataSize), 0);
  Img none;
  EXPECT_EQ(KrSvcQDDistCorr(page.p, desc, &none.p, false, handle + 1), kKrSvcErrParam);
  bool otherThread = true;
  std::thread([&] {
    KRIMG* o = nullptr;
    otherThread = KrSvcQDDistCorr(page.p, desc, &o, false, handle) == 0;
    KrSvcDisposeKRIMG(o);
  }).join();
  EXPECT_FALSE(otherThread);
  KrSvcQDDistClear();
  EXPECT_EQ(KrSvcQDDistCorr(page.p, desc, &none.p, false, handle), kKrSvcErrParam);
  EXPECT_EQ(none.p, nullptr);

  hosei.slBackC = 5000;  // a shear of 0.5: not a plausible scanner
  EXPECT_FALSE(KrSvcQDDistInit(desc, &hosei, 1, &offset, 2, &handle));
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
  EXPECT_EQ(KrSvcDoBizConvertProcess(nullptr, nullptr, &text) & 0xFFFF, static_cast<uint16_t>(kKrSvcErrParam));
  Img card{kr::img::newKrimg(1050, 600, 8, 300, 300)};  // a blank white card
  EXPECT_EQ(KrSvcDoBizConvertProcess(card.p, nullptr, nullptr) & 0xFFFF, static_cast<uint16_t>(kKrSvcErrParam));
  const uint32_t rc = KrSvcDoBizConvertProcess(card.p, card.p, &text);
  if (rc == static_cast<uint16_t>(kKrSvcErrUnsupported)) GTEST_SKIP() << "no English OCR data installed";
  ASSERT_EQ(rc, 0u);
  ASSERT_NE(text, nullptr);
  for (const char* c = text; *c; ++c) EXPECT_TRUE(std::isspace(static_cast<unsigned char>(*c))) << text;
  std::free(text);
}

}  // namespace
