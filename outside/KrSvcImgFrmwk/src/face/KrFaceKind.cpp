// Document kind of a cropped face: business card, receipt, photograph or document.
#include <algorithm>

#include "KrFaceRaster.h"
#include "KrFaceSteps.h"

namespace kr::img::face {
namespace {

constexpr uint32_t kColourDpi = 75;  // resolution of the copy for the photograph test

}  // namespace

uint64_t documentKind(const KRIMG& img, bool cropped) {
  if (!cropped || img.ulXRes == 0 || img.ulYRes == 0) return kKrSvcDocDocument;
  const double wmm = img.ulWidth * 25.4 / img.ulXRes, hmm = img.ulHeight * 25.4 / img.ulYRes;
  const double shortSide = std::min(wmm, hmm), longSide = std::max(wmm, hmm);
  if (shortSide <= 60 && longSide <= 95) return kKrSvcDocBusinessCard;
  if (shortSide <= 90 && longSide >= 1.4 * shortSide) return kKrSvcDocReceipt;
  if (shortSide <= 130 && longSide <= 185) {
    PixPtr small(sampledColour(img, reductionFor(img.ulXRes, kColourDpi)));
    if (small && analysis::chooseColourKind(small.get()).midtoneShare > 0.35) return kKrSvcDocPhotograph;
  }
  return kKrSvcDocDocument;
}

}  // namespace kr::img::face
