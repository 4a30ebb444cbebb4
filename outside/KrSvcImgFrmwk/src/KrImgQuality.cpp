// Quality values (0 smallest file .. 1024 best, the classic codec scale where
// 256 is low, 512 normal, 768 high, 1023 maximum and 1024 lossless) onto
// libjpeg's quality 1..100. Between anchors the quality is interpolated
// linearly and rounded to nearest. The settings' compression rates land at:
//   788 -> 91, 450 -> 67, 389 -> 58, 287 -> 44, 286 -> 44, 0 -> 10.
// Quality above 90 also switches chroma subsampling from 4:2:0 to 4:4:4.
#include "KrImgInternal.h"

namespace {

struct Anchor {
  uint32_t rate;
  int quality;
};
constexpr Anchor kQualityTable[] = {
    {0, 10}, {256, 40}, {512, 75}, {768, 90}, {1023, 97}, {1024, 100},
};

}  // namespace

namespace kr::img {

int jpegQualityFromRate(uint32_t rate) {
  if (rate >= 1024) return 100;
  for (size_t i = 1; i < sizeof kQualityTable / sizeof kQualityTable[0]; ++i) {
    const Anchor& a = kQualityTable[i - 1];
    const Anchor& b = kQualityTable[i];
    if (rate <= b.rate) {
      const uint32_t span = b.rate - a.rate;
      const uint32_t num = (rate - a.rate) * static_cast<uint32_t>(b.quality - a.quality);
      return a.quality + static_cast<int>((2 * num + span) / (2 * span));
    }
  }
  return 100;
}

}  // namespace kr::img

int KrSvcJPEGQualityFromRate(uint32_t quality) { return kr::img::jpegQualityFromRate(quality); }
