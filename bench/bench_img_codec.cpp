// Image framework codec speed on an A4 300 dpi colour page (2480 x 3508):
// decode (whole page, band, to PIX), split of a two-face page, encode at the
// settings' rates. Prints the median of several runs per step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "KrImgInternal.h"
#include "KrSvcImgFrmwk.h"

namespace {

// A page with text-like strokes on a light, slightly noisy background.
KRIMG* makeDocumentPage(uint32_t w, uint32_t h) {
  KRIMG* img = kr::img::newKrimg(w, h, 24, 300, 300);
  // The fixed start value makes the noise, and so the page, the same in every run, which keeps
  // timings comparable.
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are reached through ulRowBytes, so the loop holds even if a row is longer than 3 * w
    // bytes.
    uint8_t* row = img->pucData + size_t{y} * img->ulRowBytes;
    // Strokes fill 28 rows out of every 50 (y % 50 from 12 to 39). The height must be at least
    // 300, because h - 300 is unsigned and would wrap; at 3508 rows the strokes lie between rows
    // 301 and 3207.
    const bool textLine = (y % 50) >= 12 && (y % 50) < 40 && y > 300 && y < h - 300;
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t noise = static_cast<uint8_t>((seed >> 16) & 7);
      const bool ink = textLine && x > 250 && x < w - 250 && ((x / 7 + y / 3) % 5 == 0 || (x % 31) < 3);
      // Noise is 0 to 7, so ink lies in 30..37 and background in 240..247, and neither overflows a
      // byte.
      const uint8_t v = ink ? static_cast<uint8_t>(30 + noise) : static_cast<uint8_t>(240 + noise);
      row[3 * x] = v;
      row[3 * x + 1] = v;
      // The third byte of a background pixel is 6 lower (234..241), so the page is not pure grey.
      row[3 * x + 2] = static_cast<uint8_t>(ink ? v : v - 6);
    }
  }
  return img;
}

// Runs fn one call at a time and returns the middle of the sorted times; for an even count this is
// the upper of the two middle ones, e.g. index 2 of 4. runs must be at least 1, or there is no
// element to return.
double medianMs(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and the clamp turns that into one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  KRIMG* page = makeDocumentPage(2480, 3508);
  ImageDescriptionHandle desc = kr::img::newDescription(*page);
  std::vector<uint8_t> jpeg;
  kr::img::encodeJpeg(*page, kr::img::jpegQualityFromRate(389), 300, 300, jpeg);
  std::printf("A4 300 dpi colour page, JPEG %zu bytes at rate 389, median of %d runs\n", jpeg.size(), runs);

  std::printf("decode page          %8.1f ms\n", medianMs(runs, [&] {
                ImageDescriptionHandle d = nullptr;
                KRIMG* img = nullptr;
                KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &d, &img, 300);
                KrSvcDisposeKRIMG(img);
                KrSvcDisposeHandle(d);
              }));
  std::printf("decode to PIX        %8.1f ms\n", medianMs(runs, [&] {
                PIX* pix = nullptr;
                kr::img::decodeJpegToPix(jpeg.data(), jpeg.size(), 300, &pix);
                pixDestroy(&pix);
              }));
  std::printf("decode band 200 rows %8.1f ms (bottom of the page)\n", medianMs(runs, [&] {
                ImageDescriptionHandle d = nullptr;
                KRIMG* img = nullptr;
                KrSvcReadJPEGForSubImage(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &d, &img, 200, 3300);
                KrSvcDisposeKRIMG(img);
                KrSvcDisposeHandle(d);
              }));
  for (uint32_t rate : {788u, 389u, 0u}) {
    std::printf("encode at rate %-4u   %8.1f ms\n", rate, medianMs(runs, [&] {
                  KrSvcHandle h = nullptr;
                  KrSvcCompressJPEG(page, desc, rate, 0, &h);
                  KrSvcDisposeHandle(h);
                }));
  }
  // Two faces side by side.
  KRIMG* both = kr::img::newKrimg(4960, 3508, 24, 300, 300);
  // The right half starts page->ulRowBytes into the row. That is pixel 2480 as long as a page row
  // is exactly 2480 * 3 = 7440 bytes.
  for (uint32_t y = 0; y < 3508; ++y) {
    std::memcpy(both->pucData + size_t{y} * both->ulRowBytes, page->pucData + size_t{y} * page->ulRowBytes,
                page->ulRowBytes);
    std::memcpy(both->pucData + size_t{y} * both->ulRowBytes + page->ulRowBytes,
                page->pucData + size_t{y} * page->ulRowBytes, page->ulRowBytes);
  }
  std::vector<uint8_t> twoFace;
  kr::img::encodeJpeg(*both, 58, 300, 300, twoFace);
  KrSvcDisposeKRIMG(both);
  std::printf("split two-face page  %8.1f ms (lossless)\n", medianMs(runs, [&] {
                // The split takes the buffer and its size by address, so each run hands it a fresh
                // malloc copy and twoFace stays intact; the copying counts in the time.
                char* d1 = static_cast<char*>(std::malloc(twoFace.size()));
                std::memcpy(d1, twoFace.data(), twoFace.size());
                char* d2 = nullptr;
                uint32_t s1 = static_cast<uint32_t>(twoFace.size()), s2 = 0;
                ImageDescriptionHandle d = nullptr;
                KrSvcSplitJPEG(&d1, &d2, &s1, &s2, &d);
                std::free(d1);
                std::free(d2);
                KrSvcDisposeHandle(d);
              }));
  KrSvcDisposeHandle(desc);
  KrSvcDisposeKRIMG(page);
  return 0;
}
