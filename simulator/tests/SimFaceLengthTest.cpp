// Both faces of a sheet go out at one length: in a two-face scan the shorter
// of two JPEG pages arrives extended to the longer one's height, the new rows
// in the colour around the sheet, its own rows as they were; image information
// and paper length report that height for both faces. Frames are built here
// from the scanner's wire format.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>

#include "KrTestSandbox.h"
#include "SimTestSupport.h"

using namespace simtest;

namespace {

constexpr uint8_t F = 0x00, B = 0x80;
constexpr uint8_t kPlate = 24;  // the dark plate around the sheet
constexpr int kWidth = 120;

struct Image {
  int width = 0, height = 0;
  Bytes rgb;
};

// A white sheet with a dark frame of the plate around it, a grey band across
// its middle so that a copy's rows can be told from the frame's.
Bytes sheetJpeg(int height) {
  Bytes px(size_t(kWidth) * height * 3, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t v = 255;
      if (x < 6 || x >= kWidth - 6 || y < 6 || y >= height - 6) v = kPlate;
      else if (y >= height / 2 - 8 && y < height / 2 + 8) v = 128;
      std::fill_n(px.begin() + (long(y) * kWidth + x) * 3, 3, v);
    }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, px.data(), kWidth, kWidth * 3, height, TJPF_RGB, &out, &size, TJSAMP_420, 92, 0), 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  // 150 dpi in the JFIF header (units, X, Y), as a scanner's page carries it.
  if (jpeg.size() > 18) std::copy_n(Bytes{1, 0, 150, 0, 150}.begin(), 5, jpeg.begin() + 13);
  return jpeg;
}

Image decode(const Bytes& jpeg) {
  Image im;
  tjhandle tj = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &im.width, &im.height, &subsampling, &colourspace) == 0) {
    im.rgb.resize(size_t(im.width) * im.height * 3);
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), im.rgb.data(), im.width, 0, im.height, TJPF_RGB,
                      TJFLAG_STOPONWARNING) != 0)
      im = Image{};
  }
  tjDestroy(tj);
  return im;
}

// The mean difference of the samples of rows [from, to) of `a` from `b`'s same rows.
double rowsDiffer(const Image& a, const Image& b, int from, int to) {
  double sum = 0;
  const size_t first = size_t(from) * a.width * 3, end = size_t(to) * a.width * 3;
  for (size_t i = first; i < end; ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / double(end - first);
}

// The largest difference of rows [from, to) of `a` from the plate's colour.
int rowsOffPlate(const Image& a, int from, int to) {
  int most = 0;
  for (size_t i = size_t(from) * a.width * 3; i < size_t(to) * a.width * 3; ++i)
    most = std::max(most, std::abs(int(a.rgb[i]) - int(kPlate)));
  return most;
}

class Faces : public ScannerLink {
 public:
  // Windows for both faces, a sheet loaded and both faces scanned.
  void scanBoth() {
    Bytes list = {0, 0, 0, 0, 0, 0, 0, 0x40};
    for (uint8_t f : {F, B}) {
      const Bytes w = window(f, 150, 1200, 1200, 5);
      list.insert(list.end(), w.begin(), w.end());
    }
    ASSERT_EQ(run({0x24, 0, 0, 0, 0, 0, 0, 0, uint8_t(list.size()), 0}, list), 0);
    ASSERT_EQ(run({0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    ASSERT_EQ(run({0x1b, 0, 0, 0, 2, 0}, Bytes{F, B}), 0);
  }
  uint32_t infoLines(uint8_t face) {
    Bytes d;
    if (run({0x28, 0, 0x80, 0, 0, face, 0, 0, 0x18, 0}, {}, 24, &d) != 0 || d.size() != 24) return 0;
    return uint32_t(d[12]) << 24 | uint32_t(d[13]) << 16 | uint32_t(d[14]) << 8 | d[15];
  }
  uint32_t paperLines(uint8_t face) {
    Bytes d;
    if (run({0x28, 0, 0x81, 0, 0, face, 0, 0, 0x08, 0}, {}, 8, &d) != 0 || d.size() != 8) return 0;
    return uint32_t(d[4]) << 8 | d[5];
  }
  // The face's whole page: READs until one comes back short.
  Bytes page(uint8_t face) {
    Bytes all, d;
    constexpr uint32_t kRead = 1 << 16;
    for (int i = 0; i < 1000; ++i) {
      if (run({0x28, 0, 0, 0, 0, face, kRead >> 16, 0, 0, 0}, {}, kRead, &d) != 0) break;
      all.insert(all.end(), d.begin(), d.end());
      if (d.size() < kRead) break;
    }
    return all;
  }
};

TEST(SimFaceLength, TheShorterFaceOfASheetArrivesAtTheLongerOnesLengthOverThePlate) {
  struct Case {
    const char* what;
    int frontLines, backLines;
  } cases[] = {{"a back half as long as the front", 160, 80}, {"a back longer than the front", 100, 170}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Faces s;
    ASSERT_TRUE(s.ok());
    const fs::path dir = kr::test::freshDir("facelength");
    const Bytes front = sheetJpeg(c.frontLines), back = sheetJpeg(c.backLines);
    kr::test::writeFile(dir / "front.jpg", std::string(front.begin(), front.end()));
    kr::test::writeFile(dir / "back.jpg", std::string(back.begin(), back.end()));
    ASSERT_EQ(s.control("set face front jpeg " + (dir / "front.jpg").string()), "ok");
    ASSERT_EQ(s.control("set face back jpeg " + (dir / "back.jpg").string()), "ok");
    s.scanBoth();

    const int lines = std::max(c.frontLines, c.backLines);
    for (uint8_t face : {F, B}) {
      EXPECT_EQ(s.infoLines(face), uint32_t(lines)) << "face " << int(face);
      EXPECT_EQ(s.paperLines(face), uint32_t(lines)) << "face " << int(face);
    }
    const Bytes sentFront = s.page(F), sentBack = s.page(B);
    const bool backShorter = c.backLines < c.frontLines;
    // The longer face goes out as its file is.
    EXPECT_TRUE((backShorter ? sentFront : sentBack) == (backShorter ? front : back));
    const Bytes& extended = backShorter ? sentBack : sentFront;
    const Image got = decode(extended), own = decode(backShorter ? back : front);
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, lines);
    ASSERT_EQ(own.height, std::min(c.frontLines, c.backLines));
    // Its own rows as they were (JPEG's loss aside), the rows below them the plate.
    EXPECT_LE(rowsDiffer(got, own, 0, own.height - 8), 2.0);
    EXPECT_LE(rowsOffPlate(got, own.height + 8, lines), 12);
    ASSERT_GE(extended.size(), 18u);
    EXPECT_EQ(Bytes(extended.begin() + 13, extended.begin() + 18), (Bytes{1, 0, 150, 0, 150})) << "JFIF density kept";
  }
}

}  // namespace
