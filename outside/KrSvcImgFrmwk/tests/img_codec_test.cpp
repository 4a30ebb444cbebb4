// JPEG operations: decode, band decode, height patch, two-face split,
// compression with quality and density, and file writing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ImgFixtures.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"

namespace {

using namespace kr::img::test;

// Owns the description and the image that one read call hands out, and gives both back when the
// scope ends. A failed ASSERT returns early from the test, so the release has to sit in a
// destructor and not at the end of the test body.
struct Decoded {
  ImageDescriptionHandle desc = nullptr;
  KRIMG* img = nullptr;
  ~Decoded() {
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
  }
};

TEST(ImgReadJpeg, A4PageReadsBackWithItsSizeDepthAndDataSize) {
  const std::vector<uint8_t> j = pageJpeg(2480, 3508);
  Decoded d;
  ASSERT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &d.desc, &d.img, 512), 0);
  ASSERT_NE(d.desc, nullptr);
  const ImageDescription& desc = **d.desc;
  EXPECT_EQ(desc.idSize, 86);
  EXPECT_EQ(desc.width, 2480);
  EXPECT_EQ(desc.height, 3508);
  EXPECT_EQ(desc.depth, 24);
  // One row is 2480 * 3 = 7440 bytes, already a multiple of four, so rows padded to four bytes
  // would give the same 26,099,520 in total. With another width the plain product might not hold.
  EXPECT_EQ(desc.dataSize, 2480 * 3508 * 3);
  // No density in a plain TurboJPEG file: the given resolution.
  EXPECT_EQ(desc.hRes, 512);
  EXPECT_EQ(desc.vRes, 512);
  EXPECT_EQ(d.img->ulImageType, 0u);
  EXPECT_EQ(d.img->ulWidth, 2480u);
  EXPECT_EQ(d.img->ulHeight, 3508u);
  EXPECT_EQ(d.img->ulDataSize, 2480u * 3508u * 3u);
  // Content survives: the red square, a black bar, the light ramp's left end.
  EXPECT_GT(pixelAt(*d.img, 200, 200, 0), 180);
  EXPECT_LT(pixelAt(*d.img, 200, 200, 1), 60);
  EXPECT_LT(pixelAt(*d.img, 1000, 1, 1), 30);
  EXPECT_GT(pixelAt(*d.img, 5, 40, 1), 230);
}

TEST(ImgReadJpeg, GreyJpegGivesEightBitsAndJfifDensityWins) {
  KRIMG* page = makePage(320, 200, 8);
  std::vector<uint8_t> j = jpegOf(*page, 85);
  KrSvcDisposeKRIMG(page);
  // The two densities differ from each other and from the 512 passed to the read call, so a swap
  // of the axes or use of the fallback would show in the checks below.
  ASSERT_EQ(kr::img::setJfifDensity(j, 200, 150), 0);
  Decoded d;
  ASSERT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &d.desc, &d.img, 512), 0);
  EXPECT_EQ((*d.desc)->depth, 8);
  // Grey takes one byte a pixel, and the row of 320 bytes needs no padding to a multiple of four.
  EXPECT_EQ((*d.desc)->dataSize, 320 * 200);
  EXPECT_EQ((*d.desc)->hRes, 200);
  EXPECT_EQ((*d.desc)->vRes, 150);
}

TEST(ImgReadJpeg, DamagedInputGivesItsCodeAndNoOutput) {
  const std::vector<uint8_t> j = pageJpeg(256, 192);
  std::vector<uint8_t> corrupt = j;
  // In entropy-coded data the byte 0xFF introduces a marker, so a run of 64 of them breaks the bit
  // stream while the headers and the end marker stay intact. The loop needs a file longer than 128
  // bytes to stay inside the vector.
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] = 0xFF;
  const std::vector<uint8_t> noise(4096, 0x5A);
  struct Case {
    const char* what;
    const void* data;
    uint32_t size;
    // Calls that are wrong in themselves (no data, no size) give the parameter code, and bytes
    // that can't be decoded give the bad-data code. A file that lacks just its two-byte end marker
    // counts as bad data as well, even though its rows may all be there.
    KrSvcErr want;
  } cases[] = {
      {"null data", nullptr, 100, kKrSvcErrParam},
      {"zero size", j.data(), 0, kKrSvcErrParam},
      {"header only", j.data(), 20, kKrSvcErrBadData},
      {"cut in the middle", j.data(), static_cast<uint32_t>(j.size() / 2), kKrSvcErrBadData},
      {"last two bytes missing", j.data(), static_cast<uint32_t>(j.size() - 2), kKrSvcErrBadData},
      {"entropy data overwritten", corrupt.data(), static_cast<uint32_t>(corrupt.size()), kKrSvcErrBadData},
      {"not a JPEG", noise.data(), static_cast<uint32_t>(noise.size()), kKrSvcErrBadData},
  };
  for (const Case& c : cases) {
    ImageDescriptionHandle desc = nullptr;
    KRIMG* img = nullptr;
    EXPECT_EQ(KrSvcReadJPEG(c.data, c.size, &desc, &img, 512), c.want) << c.what;
    // Both outputs start as null and have to stay null, so a caller has nothing to release after a
    // failure.
    EXPECT_EQ(desc, nullptr) << c.what;
    EXPECT_EQ(img, nullptr) << c.what;
  }
  // CMYK is valid JPEG but no scanner page.
  {
    // Four bytes a pixel: 64 * 64 * 4 bytes in all and 256 a row, which is the pitch given to
    // tjCompress2.
    std::vector<uint8_t> cmyk(64 * 64 * 4, 0x40);
    tjhandle h = tjInitCompress();
    // A null buffer with no flags set lets TurboJPEG allocate the output itself, which is why it
    // goes back through tjFree and not free.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(h, cmyk.data(), 64, 256, 64, TJPF_CMYK, &buf, &size, TJSAMP_444, 80, 0), 0);
    tjDestroy(h);
    ImageDescriptionHandle desc = nullptr;
    KRIMG* img = nullptr;
    EXPECT_EQ(KrSvcReadJPEG(buf, static_cast<uint32_t>(size), &desc, &img, 512), kKrSvcErrUnsupported);
    EXPECT_EQ(img, nullptr);
    tjFree(buf);
  }
  // A failure leaves the thread's decoder fit for the next page.
  {
    Decoded d;
    EXPECT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &d.desc, &d.img, 512), 0);
  }
  ImageDescriptionHandle desc = nullptr;
  KRIMG* img = nullptr;
  // Good data, but one of the two output pointers is missing: either one alone is enough for a
  // refusal.
  EXPECT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), nullptr, &img, 512), kKrSvcErrParam);
  EXPECT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &desc, nullptr, 512), kKrSvcErrParam);
}

// Here the description is input as well as output. The caller's 300 and 600 win over the 512
// argument and reach the image, while the width, set to a wrong 1 beforehand, is replaced by the
// 400 found in the JPEG.
TEST(ImgReadJpeg, SplitFaceDecodeKeepsTheCallersResolutionsAndFixesGeometry) {
  const std::vector<uint8_t> j = pageJpeg(400, 240);
  auto desc = reinterpret_cast<ImageDescriptionHandle>(KrSvcNewHandle(sizeof(ImageDescription)));
  (*desc)->hRes = 300;
  (*desc)->vRes = 600;
  (*desc)->width = 1;
  KRIMG* img = nullptr;
  ASSERT_EQ(KrSvcReadSplitedJPEG(j.data(), static_cast<uint32_t>(j.size()), desc, &img, 512), 0);
  EXPECT_EQ((*desc)->width, 400);
  EXPECT_EQ((*desc)->height, 240);
  EXPECT_EQ((*desc)->hRes, 300);
  EXPECT_EQ((*desc)->vRes, 600);
  EXPECT_EQ(img->ulXRes, 300u);
  EXPECT_EQ(img->ulYRes, 600u);
  KrSvcDisposeKRIMG(img);
  img = nullptr;
  EXPECT_EQ(KrSvcReadSplitedJPEG(j.data(), static_cast<uint32_t>(j.size()), nullptr, &img, 512), kKrSvcErrParam);
  KrSvcDisposeHandle(desc);
}

TEST(ImgBandDecode, ReturnsExactlyTheAskedRowsWithTheWholeDecodesPixels) {
  // With 4:2:0 two pixel rows share one chroma row, so a band's edge rows depend on neighbours
  // outside the band. With 4:4:4 each row has its own chroma, which makes it the simpler case.
  for (int subsamp : {TJSAMP_420, TJSAMP_444}) {
    const std::vector<uint8_t> j = pageJpeg(640, 900, 24, subsamp);
    Decoded whole;
    ASSERT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &whole.desc, &whole.img, 300), 0);
    struct Band {
      // The bands probe the edges: 37 rows from 333 start on an odd row inside a 16-row block (333
      // = 20 * 16 + 13), 1 at 899 is the last row alone, 900 at 0 is the whole page, and 250 at
      // 650 ends exactly at row 900.
      uint32_t height, offset;
    } bands[] = {{100, 0}, {37, 333}, {1, 899}, {900, 0}, {250, 650}};
    for (const Band& b : bands) {
      Decoded band;
      ASSERT_EQ(KrSvcReadJPEGForSubImage(j.data(), static_cast<uint32_t>(j.size()), &band.desc, &band.img, b.height,
                                         b.offset),
                0)
          << b.height << "@" << b.offset;
      EXPECT_EQ(band.img->ulHeight, b.height);
      EXPECT_EQ((*band.desc)->height, static_cast<int16_t>(b.height));
      EXPECT_EQ((*band.desc)->width, 640);
      // Keeps the largest difference of a single byte between the band and the same rows of the
      // whole decode. Row y of the band is row y + offset of the page. A difference of 1 is
      // accepted as rounding; a band shifted by a row would go far beyond it at the bars.
      int worst = 0;
      for (uint32_t y = 0; y < b.height; ++y)
        for (uint32_t i = 0; i < band.img->ulRowBytes; ++i)
          worst = std::max(worst, std::abs(band.img->pucData[size_t{y} * band.img->ulRowBytes + i] -
                                           whole.img->pucData[size_t{y + b.offset} * whole.img->ulRowBytes + i]));
      EXPECT_LE(worst, 1) << "band " << b.height << "@" << b.offset;
    }
  }
}

TEST(ImgBandDecode, BandsOutsideThePageAndDamagedDataFail) {
  const std::vector<uint8_t> j = pageJpeg(320, 240);
  const auto n = static_cast<uint32_t>(j.size());
  struct Case {
    // The page has 240 rows, so 10 rows from 231 end at 241, one too many. One row at 0xFFFFFFFF
    // adds up to 0 in 32 bits, so a range check that simply adds the two would let it through.
    // Half the file with a valid band gives the bad-data code instead.
    uint32_t size, height, offset;
    KrSvcErr want;
  } cases[] = {
      {n, 0, 0, kKrSvcErrParam},       {n, 241, 0, kKrSvcErrParam},        {n, 10, 231, kKrSvcErrParam},
      {n, 1, 0xFFFFFFFFu, kKrSvcErrParam}, {n / 2, 240, 0, kKrSvcErrBadData}, {0, 10, 0, kKrSvcErrParam},
  };
  for (const Case& c : cases) {
    ImageDescriptionHandle desc = nullptr;
    KRIMG* img = nullptr;
    EXPECT_EQ(KrSvcReadJPEGForSubImage(j.data(), c.size, &desc, &img, c.height, c.offset), c.want)
        << c.size << " " << c.height << "@" << c.offset;
    EXPECT_EQ(img, nullptr);
    EXPECT_EQ(desc, nullptr);
  }
}

TEST(ImgChangeHeight, NewHeightStandsInTheFrameHeaderAndDecodes) {
  // A scanner announces the longest page and sends fewer rows: the header is
  // patched to the rows actually sent.
  std::vector<uint8_t> j = pageJpeg(256, 304);
  ASSERT_EQ(KrSvcChangeJPEGHeight(j.data(), static_cast<uint32_t>(j.size()), 4000), 0);
  kr::img::JpegInfo info;
  // Reading the header works with any announced height. It is the full decode further down that
  // fails, because the data holds 304 rows and not 4000.
  ASSERT_EQ(kr::img::readJpegInfo(j.data(), j.size(), info), 0);
  EXPECT_EQ(info.height, 4000u);
  EXPECT_EQ(info.width, 256u);
  {
    Decoded d;
    EXPECT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &d.desc, &d.img, 300), kKrSvcErrBadData);
  }
  // Putting the true height back makes the same bytes decode again, which shows that the first
  // patch harmed nothing else in the file.
  ASSERT_EQ(KrSvcChangeJPEGHeight(j.data(), static_cast<uint32_t>(j.size()), 304), 0);
  Decoded d;
  ASSERT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &d.desc, &d.img, 300), 0);
  EXPECT_EQ(d.img->ulHeight, 304u);
  EXPECT_EQ((*d.desc)->height, 304);

  // Progressive files carry the height in SOF2.
  std::vector<uint8_t> p = pageJpeg(128, 96, 24, TJSAMP_420, TJFLAG_PROGRESSIVE);
  ASSERT_EQ(KrSvcChangeJPEGHeight(p.data(), static_cast<uint32_t>(p.size()), 64), 0);
  ASSERT_EQ(kr::img::readJpegInfo(p.data(), p.size(), info), 0);
  EXPECT_EQ(info.height, 64u);
}

TEST(ImgChangeHeight, PageCutBelowTheRowsSentDecodesToTheNewHeight) {
  // The paper was shorter than the window the scanner sent: the rows beyond
  // the patched height are left over in the scan and the page keeps its top.
  struct Case {
    int flags;
    // Blocks at 4:2:0 are 16 rows high. 200 is 12 * 16 + 8 and 150 is 9 * 16 + 6, so both cuts
    // fall inside a block row, and a height of 1 is the smallest the patch accepts.
    uint16_t height;
  } cases[] = {{0, 200}, {0, 1}, {TJFLAG_PROGRESSIVE, 150}};
  for (const Case& c : cases) {
    std::vector<uint8_t> j = pageJpeg(256, 304, 24, TJSAMP_420, c.flags);
    Decoded whole;
    // This decode has to come before the patch, which changes the bytes of j in place. Afterwards
    // the full page can no longer be read from them.
    ASSERT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &whole.desc, &whole.img, 300), 0);
    ASSERT_EQ(KrSvcChangeJPEGHeight(j.data(), static_cast<uint32_t>(j.size()), c.height), 0);
    Decoded cut;
    ASSERT_EQ(KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &cut.desc, &cut.img, 300), 0) << c.height;
    EXPECT_EQ(cut.img->ulHeight, c.height);
    EXPECT_EQ((*cut.desc)->height, c.height);
    // The top rows are the page's (the last row may differ a little where the
    // chroma upsampling no longer sees the row below).
    const size_t rows = c.height > 1 ? c.height - 1u : 1u;
    // Compares all rows but the last one. For a height of 1 the only row is compared, since
    // nothing would be left otherwise.
    int worst = 0;
    for (size_t i = 0; i < rows * cut.img->ulRowBytes; ++i)
      worst = std::max(worst, std::abs(cut.img->pucData[i] - whole.img->pucData[i]));
    EXPECT_LE(worst, 2) << c.height;
  }
  // A two-face page cut the same way splits into faces of the new height.
  std::vector<uint8_t> both = twoFaceJpeg(512, 320);
  ASSERT_EQ(KrSvcChangeJPEGHeight(both.data(), static_cast<uint32_t>(both.size()), 240), 0);
  // The split receives the address of this pointer and may put another buffer there, so the input
  // is a malloc copy and not the vector's memory. Whatever both pointers hold afterwards is
  // released with free.
  char* data1 = static_cast<char*>(std::malloc(both.size()));
  std::memcpy(data1, both.data(), both.size());
  char* data2 = nullptr;
  uint32_t size1 = static_cast<uint32_t>(both.size()), size2 = 0;
  ImageDescriptionHandle desc = nullptr;
  ASSERT_EQ(KrSvcSplitJPEG(&data1, &data2, &size1, &size2, &desc), 0);
  EXPECT_EQ((*desc)->height, 240);
  Decoded back;
  ASSERT_EQ(KrSvcReadJPEG(data2, size2, &back.desc, &back.img, 300), 0);
  EXPECT_EQ(back.img->ulHeight, 240u);
  EXPECT_EQ(back.img->ulWidth, 512u);
  std::free(data1);
  std::free(data2);
  KrSvcDisposeHandle(desc);
}

TEST(ImgChangeHeight, NoFrameHeaderOrBadArgumentsFail) {
  std::vector<uint8_t> j = pageJpeg(64, 64);
  // A copy to compare with at the end: the refused calls must not have written a single byte into
  // the page.
  const std::vector<uint8_t> before = j;
  EXPECT_EQ(KrSvcChangeJPEGHeight(nullptr, 100, 10), kKrSvcErrParam);
  EXPECT_EQ(KrSvcChangeJPEGHeight(j.data(), 0, 10), kKrSvcErrParam);
  EXPECT_EQ(KrSvcChangeJPEGHeight(j.data(), static_cast<uint32_t>(j.size()), 0), kKrSvcErrParam);
  EXPECT_EQ(KrSvcChangeJPEGHeight(j.data(), 40, 10), kKrSvcErrBadData);  // cut before the frame header
  // Start of image, a scan header of length 2, end of image. The scan begins with no frame header
  // before it, so there is no height to patch.
  uint8_t noFrame[] = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
  EXPECT_EQ(KrSvcChangeJPEGHeight(noFrame, sizeof noFrame, 10), kKrSvcErrBadData);
  uint8_t notJpeg[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  EXPECT_EQ(KrSvcChangeJPEGHeight(notJpeg, sizeof notJpeg, 10), kKrSvcErrBadData);
  EXPECT_EQ(j, before);
}

// Splits a two-face JPEG and checks both faces' content and the description.
void expectSplit(uint32_t faceW, uint32_t h, int subsamp) {
  // The JPEG holds both faces side by side, so it is twice faceW wide, and each half must come out
  // with faceW columns. The one description made by the split serves both reads.
  const std::vector<uint8_t> both = twoFaceJpeg(faceW, h, subsamp);
  char* data1 = static_cast<char*>(std::malloc(both.size()));
  std::memcpy(data1, both.data(), both.size());
  char* data2 = nullptr;
  uint32_t size1 = static_cast<uint32_t>(both.size()), size2 = 0;
  ImageDescriptionHandle desc = nullptr;
  ASSERT_EQ(KrSvcSplitJPEG(&data1, &data2, &size1, &size2, &desc), 0) << faceW;
  ASSERT_NE(data2, nullptr);
  EXPECT_EQ((*desc)->width, static_cast<int16_t>(faceW));
  EXPECT_EQ((*desc)->height, static_cast<int16_t>(h));
  KRIMG* front = nullptr;
  KRIMG* back = nullptr;
  ASSERT_EQ(KrSvcReadSplitedJPEG(data1, size1, desc, &front, 300), 0);
  ASSERT_EQ(KrSvcReadSplitedJPEG(data2, size2, desc, &back, 300), 0);
  // The widths are asserted before any pixel is looked at, because the checks below read column
  // 200.
  ASSERT_EQ(front->ulWidth, faceW);
  ASSERT_EQ(back->ulWidth, faceW);
  // The front has the red square; the back is the inverse (cyan there).
  EXPECT_GT(pixelAt(*front, 200, 200, 0), 180);
  EXPECT_LT(pixelAt(*front, 200, 200, 1), 60);
  EXPECT_LT(pixelAt(*back, 200, 200, 0), 70);
  EXPECT_GT(pixelAt(*back, 200, 200, 1), 190);
  EXPECT_LT(pixelAt(*back, 5, 40, 1), 40);  // the light ramp's inverse is dark
  KrSvcDisposeKRIMG(front);
  KrSvcDisposeKRIMG(back);
  KrSvcDisposeHandle(desc);
  std::free(data1);
  std::free(data2);
}

TEST(ImgSplit, TwoFaceJpegSplitsIntoFrontAndBack) {
  // A failed ASSERT in the helper ends just that call, so the other sizes still run. The 504 case
  // uses 4:4:4, where blocks are 8 wide: 504 = 63 * 8 lies on a boundary, while at 4:2:0 it would
  // not (504 / 16 = 31.5).
  expectSplit(1024, 640, TJSAMP_420);  // lossless: half width on a block boundary
  expectSplit(1000, 400, TJSAMP_420);  // 1000 is no multiple of 16: decoded and encoded again
  expectSplit(504, 320, TJSAMP_444);
}

TEST(ImgSplit, FailureLeavesTheCallersBuffersAlone) {
  // Two different reasons to fail: 301 columns can't be halved evenly, and the second file has a
  // fitting width but only half its bytes. The loop therefore asks for some error and not for a
  // particular code.
  std::vector<uint8_t> odd = pageJpeg(301, 100);
  std::vector<uint8_t> cut = twoFaceJpeg(512, 300);
  cut.resize(cut.size() / 2);
  for (std::vector<uint8_t>* j : {&odd, &cut}) {
    char* data1 = static_cast<char*>(std::malloc(j->size()));
    std::memcpy(data1, j->data(), j->size());
    // After a failure the caller still owns this very buffer and frees it, so neither the pointer
    // nor its size may have changed.
    char* const original = data1;
    char* data2 = nullptr;
    uint32_t size1 = static_cast<uint32_t>(j->size()), size2 = 0;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_NE(KrSvcSplitJPEG(&data1, &data2, &size1, &size2, &desc), 0);
    EXPECT_EQ(data1, original);
    EXPECT_EQ(size1, j->size());
    EXPECT_EQ(data2, nullptr);
    EXPECT_EQ(desc, nullptr);
    std::free(data1);
  }
  // An empty buffer pointer with a non-zero size, then no pointer to a buffer at all: both are
  // parameter errors.
  char* none = nullptr;
  char* data2 = nullptr;
  uint32_t s1 = 10, s2 = 0;
  ImageDescriptionHandle desc = nullptr;
  EXPECT_EQ(KrSvcSplitJPEG(&none, &data2, &s1, &s2, &desc), kKrSvcErrParam);
  EXPECT_EQ(KrSvcSplitJPEG(nullptr, &data2, &s1, &s2, &desc), kKrSvcErrParam);
}

TEST(ImgQuality, TableMapsTheSettingsRatesOntoLibjpegQuality) {
  struct Case {
    uint32_t rate;
    // The table pins both ends: rate 0 still gives 10, and everything from 1024 up stays at 100.
    // Neighbouring rates may share a quality, as 286 and 287 do with 44.
    int quality;
  } cases[] = {{0, 10}, {256, 40}, {286, 44}, {287, 44}, {389, 58}, {450, 67},
               {512, 75}, {768, 90}, {788, 91}, {1023, 97}, {1024, 100}, {5000, 100}};
  for (const Case& c : cases) EXPECT_EQ(KrSvcJPEGQualityFromRate(c.rate), c.quality) << c.rate;
  int last = 0;
  for (uint32_t r = 0; r <= 1024; ++r) {
    const int q = KrSvcJPEGQualityFromRate(r);
    // Equal values are allowed, since 1025 rates fall onto at most 91 qualities (10 to 100). A
    // higher rate must just never give a lower quality.
    EXPECT_GE(q, last) << r;
    last = q;
  }
}

TEST(ImgCompress, JpegCarriesTheScanResolutionAndTheSizeReachesTheDescription) {
  // The page itself says 72 and the description 300, so the density in the file shows which of the
  // two was used.
  KRIMG* page = makePage(850, 1100, 24, 72);
  ImageDescriptionHandle desc = kr::img::newDescription(*page);
  (*desc)->hRes = 300;
  (*desc)->vRes = 300;
  KrSvcHandle small = nullptr, large = nullptr;
  ASSERT_EQ(KrSvcCompressJPEG(page, desc, 0, 0, &small), 0);
  // The larger one is compressed last on purpose: both calls write into the same description, and
  // the size checked next is the one the last call left there.
  ASSERT_EQ(KrSvcCompressJPEG(page, desc, 1024, 0, &large), 0);
  EXPECT_EQ((*desc)->dataSize, static_cast<int32_t>(KrSvcGetHandleSize(large)));
  EXPECT_EQ((*desc)->cType, kKrSvcCodecJPEG);
  EXPECT_LT(KrSvcGetHandleSize(small), KrSvcGetHandleSize(large));
  // Offsets in the file: 0 start of image, 2 the APP0 marker, 4 its length, 6 the name with its
  // closing zero (hence 5 bytes compared), 11 the version, 13 the unit, 14 and 16 the densities,
  // high byte first. 300 is stored as 1 and 44, as 1 * 256 + 44.
  const auto* j = reinterpret_cast<const uint8_t*>(*large);
  ASSERT_EQ(j[2], 0xFF);
  ASSERT_EQ(j[3], 0xE0);
  EXPECT_EQ(std::memcmp(j + 6, "JFIF", 5), 0);
  EXPECT_EQ(j[13], 1);  // dots per inch
  EXPECT_EQ(j[14] << 8 | j[15], 300);
  EXPECT_EQ(j[16] << 8 | j[17], 300);
  Decoded back;
  ASSERT_EQ(KrSvcReadJPEG(*large, KrSvcGetHandleSize(large), &back.desc, &back.img, 512), 0);
  EXPECT_EQ((*back.desc)->hRes, 300);
  EXPECT_EQ(back.img->ulWidth, 850u);
  EXPECT_EQ(KrSvcCompressJPEG(page, desc, 389, 0, nullptr), kKrSvcErrParam);
  EXPECT_EQ(KrSvcCompressJPEG(nullptr, desc, 389, 0, &small), kKrSvcErrParam);
  KrSvcDisposeHandle(small);
  KrSvcDisposeHandle(large);
  KrSvcDisposeHandle(desc);
  KrSvcDisposeKRIMG(page);
}

TEST(ImgCompress, BlackAndWhiteAndPngFaces) {
  // A width of 333 is no multiple of 8, so the last byte of each one-bit row is only partly used
  // (41 full bytes and 5 bits).
  KRIMG* bw = makePage(333, 200, 1, 300);
  EXPECT_EQ(bw->ulImageType, 1u);
  KrSvcHandle jpeg = nullptr, png = nullptr;
  // The fourth argument selects the format: 2 gives a JPEG here and 1, further down, a PNG. JPEG
  // has no one-bit form, so the page comes back as 8-bit grey.
  ASSERT_EQ(KrSvcCompressJPEG(bw, nullptr, 512, 2, &jpeg), 0);
  Decoded d;
  ASSERT_EQ(KrSvcReadJPEG(*jpeg, KrSvcGetHandleSize(jpeg), &d.desc, &d.img, 1), 0);
  EXPECT_EQ(d.img->usDepth, 8);
  EXPECT_LT(pixelAt(*d.img, 10, 1), 60);    // bar: black
  EXPECT_GT(pixelAt(*d.img, 10, 30), 200);  // paper: white
  ASSERT_EQ(KrSvcCompressJPEG(bw, nullptr, 512, 1, &png), 0);
  EXPECT_EQ(std::memcmp(*png, "\x89PNG", 4), 0);
  KrSvcDisposeHandle(jpeg);
  KrSvcDisposeHandle(png);
  KrSvcDisposeKRIMG(bw);
}

// Gives each test its own compressed page and its own folder. Tests count the entries of that
// folder, so it must hold nothing but what the test itself writes.
class ImgSave : public ::testing::Test {
 protected:
  void SetUp() override {
    KRIMG* page = makePage(200, 120);
    ASSERT_EQ(KrSvcCompressJPEG(page, nullptr, 389, 0, &jpeg_), 0);
    KrSvcDisposeKRIMG(page);
    dir_ = kr::test::freshDir("save");
  }
  void TearDown() override { KrSvcDisposeHandle(jpeg_); }
  KrSvcHandle jpeg_ = nullptr;
  std::filesystem::path dir_;
};

TEST_F(ImgSave, WritesTheJpegWithItsComment) {
  KrSvcURL url = (dir_ / "page.jpg").string();
  ASSERT_EQ(KrSvcSaveJPEGImgFile(&jpeg_, KrSvcGetHandleSize(jpeg_), 0, &url, "Korrivan Manager #YumboMV"), 0);
  const std::string file = kr::test::readFile(url);
  // The comment segment adds 4 bytes (marker and length field) and the 25 characters of text.
  // Nothing else may be added to the compressed data.
  ASSERT_EQ(file.size(), KrSvcGetHandleSize(jpeg_) + 4 + 25);
  const size_t com = file.find("\xFF\xFE");
  ASSERT_NE(com, std::string::npos);
  EXPECT_EQ(file.substr(com + 4, 25), "Korrivan Manager #YumboMV");
  Decoded d;
  EXPECT_EQ(KrSvcReadJPEG(file.data(), static_cast<uint32_t>(file.size()), &d.desc, &d.img, 1), 0);
  // Counts the folder's entries: the page alone may be there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
}

TEST_F(ImgSave, EveryImageTypeGivesAJpegFile) {
  // The saved ".jpg" is read as a JPEG by the PDF maker and the partner
  // application, whatever image type the face had.
  KRIMG* bw = makePage(333, 200, 1, 300);
  // For type 1 the handle holds a PNG, so the save has to turn it into a JPEG and can't just copy
  // the bytes out.
  for (uint16_t type : {uint16_t{0}, uint16_t{1}, uint16_t{2}}) {
    KrSvcHandle h = nullptr;
    ASSERT_EQ(KrSvcCompressJPEG(bw, nullptr, 512, type, &h), 0) << type;
    KrSvcURL url = (dir_ / ("face" + std::to_string(type) + ".jpg")).string();
    ASSERT_EQ(KrSvcSaveJPEGImgFile(&h, KrSvcGetHandleSize(h), type, &url, "Korrivan Manager"), 0) << type;
    KrSvcDisposeHandle(h);
    const std::string file = kr::test::readFile(url);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file.substr(0, 2), "\xFF\xD8") << type;
    // The length field counts itself: 2 + 16 characters = 18 = 0x12. The explicit 20 is needed
    // because the text contains a zero byte, at which a plain C string would end.
    EXPECT_NE(file.find(std::string("\xFF\xFE\x00\x12Korrivan Manager", 20)), std::string::npos) << type;
    Decoded d;
    // The fallback resolution is 1, so the 300 checked below can only come from the density stored
    // in the file.
    ASSERT_EQ(KrSvcReadJPEG(file.data(), static_cast<uint32_t>(file.size()), &d.desc, &d.img, 1), 0) << type;
    EXPECT_EQ(d.img->ulWidth, 333u);
    EXPECT_EQ((*d.desc)->hRes, 300) << type;  // the density survives
    EXPECT_LT(pixelAt(*d.img, 10, 1), 60);    // bar: black
    EXPECT_GT(pixelAt(*d.img, 10, 30), 200);  // paper: white
  }
  KrSvcDisposeKRIMG(bw);
  // A pointer that is no handle of ours is refused without being read.
  auto foreign = reinterpret_cast<KrSvcHandle>(uintptr_t{16});
  KrSvcURL url = (dir_ / "x.jpg").string();
  EXPECT_EQ(KrSvcSaveJPEGImgFile(&foreign, 10, 0, &url, nullptr), kKrSvcErrParam);
}

TEST_F(ImgSave, FailuresAreToldApartAndLeaveNoFile) {
  const uint32_t n = KrSvcGetHandleSize(jpeg_);
  KrSvcURL missing = (dir_ / "no-such-folder" / "page.jpg").string();
  EXPECT_EQ(KrSvcSaveJPEGImgFile(&jpeg_, n, 0, &missing, "c"), kKrSvcErrFileNotFound);
  // A plain file stands where a folder is expected. The system reports this differently from a
  // missing folder, but callers get the same code for both.
  kr::test::writeFile(dir_ / "plain-file", "x");
  KrSvcURL underFile = (dir_ / "plain-file" / "page.jpg").string();
  EXPECT_EQ(KrSvcSaveJPEGImgFile(&jpeg_, n, 0, &underFile, "c"), kKrSvcErrFileNotFound);
  KrSvcURL ok = (dir_ / "page.jpg").string();
  // One byte more than the handle holds: the size given is checked against the handle, so the
  // write can't run past its data.
  EXPECT_EQ(KrSvcSaveJPEGImgFile(&jpeg_, n + 1, 0, &ok, "c"), kKrSvcErrParam);
  EXPECT_EQ(KrSvcSaveJPEGImgFile(&jpeg_, 0, 0, &ok, "c"), kKrSvcErrParam);
  EXPECT_EQ(KrSvcSaveJPEGImgFile(nullptr, n, 0, &ok, "c"), kKrSvcErrParam);
  EXPECT_EQ(KrSvcSaveJPEGImgFile(&jpeg_, n, 0, nullptr, "c"), kKrSvcErrParam);
  // The four refused calls above must not have created the target, not even as an empty file.
  EXPECT_FALSE(std::filesystem::exists(ok));
}

// Runs `fn` in a child process and returns its exit status.
int inChild(const std::function<int()>& fn) {
  const pid_t pid = fork();
  // _exit skips the exit handlers and the buffered output that the child inherited from the test
  // program, which would otherwise run or appear twice.
  if (pid == 0) _exit(fn());
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

TEST_F(ImgSave, DiskFullAndAccessDeniedAreReportedAsSuch) {
  const uint32_t n = KrSvcGetHandleSize(jpeg_);
  // A file size limit below the JPEG's size fails the write as a full disk would.
  KrSvcURL full = (dir_ / "full.jpg").string();
  EXPECT_EQ(inChild([&] {
              // By default this signal kills a process that writes past its size limit. With it
              // ignored, the write call fails with an error that the save can report.
              signal(SIGXFSZ, SIG_IGN);
              rlimit lim{100, 100};
              setrlimit(RLIMIT_FSIZE, &lim);
              return KrSvcSaveJPEGImgFile(&jpeg_, n, 0, &full, "c") == kKrSvcErrDiskFull ? 0 : 1;
            }),
            0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 0);  // nothing left behind
  // A folder the writer may not write to (the child drops root first).
  const auto ro = kr::test::freshDir("readonly");
  ::chmod(ro.c_str(), 0500);
  // Mode 0500 lets the owner list and enter the folder but not create a file in it.
  KrSvcURL denied = (ro / "page.jpg").string();
  EXPECT_EQ(inChild([&] {
              // Root ignores folder permissions, so the child gives it up first. The group goes
              // before the user, because without root the group could no longer be changed. Status
              // 2 tells a failed change of user apart from a wrong result code.
              if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
              return KrSvcSaveJPEGImgFile(&jpeg_, n, 0, &denied, "c") == kKrSvcErrAccess ? 0 : 1;
            }),
            0);
  ::chmod(ro.c_str(), 0700);
}

TEST(ImgSaveStatus, ErrnoValuesMapOntoTheCodesCallersTellApart) {
  // The numbers are written out instead of the named constants, so a change to a constant's value
  // shows up here. Related errors share a code: a missing folder and a file in a folder's place
  // give -43, a full disk and a used-up quota -34, a forbidden folder and a read-only file system
  // -5000.
  EXPECT_EQ(kr::img::statusFromErrno(ENOENT), -43);
  EXPECT_EQ(kr::img::statusFromErrno(ENOTDIR), -43);
  EXPECT_EQ(kr::img::statusFromErrno(ENOSPC), -34);
  EXPECT_EQ(kr::img::statusFromErrno(EDQUOT), -34);
  EXPECT_EQ(kr::img::statusFromErrno(EMLINK), -33);
  EXPECT_EQ(kr::img::statusFromErrno(EACCES), -5000);
  EXPECT_EQ(kr::img::statusFromErrno(EROFS), -5000);
  EXPECT_EQ(kr::img::statusFromErrno(EIO), -36);
}

}  // namespace
