// Skew of the text lines, for pages whose sheet edges are not visible.
#include <cmath>

#include "KrAnalysis.h"

namespace kr::img::analysis {

bool measureContentSkew(PIX* binary, double* angleDeg) {
  if (!binary || !angleDeg || pixGetDepth(binary) != 1) return false;
  l_float32 angle = 0, conf = 0;
  if (pixFindSkew(binary, &angle, &conf) != 0) return false;
  // Leptonica's angle is the clockwise rotation that levels the lines; the
  // page's own skew is the opposite.
  if (conf < 3.0f) return false;
  *angleDeg = -static_cast<double>(angle);
  return std::fabs(*angleDeg) <= 7.0;
}

}  // namespace kr::img::analysis
