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
  // Cards: 91 x 55, 90 x 54, 89 x 51, 85 x 55 and the 86 x 54 of bank cards, all
  // at least half again as long as wide; a short till slip of the same width is
  // squarer and goes on to the receipts.
  if (shortSide >= 45 && shortSide <= 60 && longSide >= 75 && longSide <= 95 && longSide >= 1.5 * shortSide)
    return kKrSvcDocBusinessCard;
  // Receipts: till rolls of 57 to 58 and 80 mm, and narrower tickets, long for
  // their width.
  if (shortSide <= 90 && longSide >= 1.4 * shortSide) return kKrSvcDocReceipt;
  // Photograph prints up to 5 x 7 inches (and 4 x 6, 3.5 x 5), by their tones.
  if (shortSide <= 130 && longSide <= 185) {
    PixPtr small(sampledColour(img, reductionFor(img.ulXRes, kColourDpi)));
    if (small && analysis::chooseColourKind(small.get()).midtoneShare > 0.35) return kKrSvcDocPhotograph;
  }
  return kKrSvcDocDocument;
}

}  // namespace kr::img::face
