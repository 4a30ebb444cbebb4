// Orientation of a page of text in two passes: a fast pass over the text lines
// (the balance of ascenders and descenders of Latin text, in both directions
// of the page), and Tesseract's orientation and script detection where that
// pass is unsure (other scripts, sparse or no text). Conventions as in
// KrAnalysis.h: the 1-bit copy is never consumed; nothing throws.
#pragma once

#include "KrAnalysis.h"

namespace kr::img::analysis {

// The pass that answered; TooSmall: the face is smaller than the passes can
// judge (decided by the face layer, which then runs neither).
enum class OrientationSource : uint8_t { None = 0, TextLines = 1, Osd = 2, TooSmall = 3 };

struct TextOrientation {
  OrientationResult result;  // turns clockwise that make the page upright
  OrientationSource by = OrientationSource::None;  // the pass whose answer this is
};

// The fast pass alone on a deskewed 1-bit copy of 150 to 300 dpi: confident
// when both directions were measured (enough ascenders and descenders in each)
// and one direction's balance is at least 8 and 2.5 times the other's. The
// middle quarter of the page is read first and decides alone when its balance
// is twice that.
OrientationResult detectTextLineOrientation(PIX* binary);

// The fast pass, and the OSD engine (detectOrientation) where it is unsure. The
// engine reads at most the band of about 100 character marks across the middle
// of the text, which bounds its time whatever the page holds.
TextOrientation detectTextOrientation(PIX* binary);

}  // namespace kr::img::analysis
