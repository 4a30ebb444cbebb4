// Orientation of a page of text in two passes: a fast pass over the text lines
// (the balance of ascenders and descenders of Latin text, in both directions
// of the page), and Tesseract's orientation and script detection where that
// pass is unsure (other scripts, sparse or no text). Conventions as in
// KrAnalysis.h: the 1-bit copy is never consumed; nothing throws.
#pragma once

#include "KrAnalysis.h"

namespace kr::img::analysis {

enum class OrientationSource : uint8_t { None = 0, TextLines = 1, Osd = 2 };

struct TextOrientation {
  OrientationResult result;  // turns clockwise that make the page upright
  OrientationSource by = OrientationSource::None;  // the pass whose answer this is
};

// The fast pass alone on a deskewed 1-bit copy of 150 to 300 dpi: confident
// when one direction's balance is at least 8 and 2.5 times the other's. The
// middle quarter of the page is read first and decides alone when its balance
// is twice that.
OrientationResult detectTextLineOrientation(PIX* binary);

// The fast pass, and the OSD engine (detectOrientation) where it is unsure.
TextOrientation detectTextOrientation(PIX* binary);

}  // namespace kr::img::analysis
