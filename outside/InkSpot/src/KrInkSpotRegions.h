// Highlighter marks on a page bitmap: the rectangles where marker ink
// (yellow, green, pink, blue: saturated, bright hues) lies over the paper.
//
// The page is looked at in cells of about a third of a millimetre: a cell is
// marker ink when a third of its pixels are bright and saturated. Closing the
// cell mask fills the text the ink lies under; opening it removes coloured
// strokes thinner than a stroke of marker (coloured text, rules); a short
// horizontal dilation joins the words of one marked phrase. A component is a
// mark when it is at least 2 mm tall and 3 mm wide, at most 25 mm tall (a
// tinted sheet is no mark), and ink covers at least 45 % of its box before
// the closing while bare paper covers at most 15 % (a highlighter fills its
// stroke; coloured type leaves the paper between its letters).
#pragma once

#include <cstdint>
#include <vector>

#include "KrSvcOCRRecords.h"

namespace kr::inkspot {

// Pixels of the bitmap, origin top-left; right and bottom exclusive.
struct MarkRegion {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// True for a pixel (0xAARRGGBB) of marker ink: bright and saturated.
bool isMarkerInk(uint32_t argb);

// The marks of a usable bitmap in reading order: rows from the top (marks
// whose middles lie within half a mark's height of each other share a row),
// left to right in a row. Empty when there are none or memory runs out.
std::vector<MarkRegion> findMarkedRegions(const KRSVC_PAGE_BITMAP& bitmap);

}  // namespace kr::inkspot
