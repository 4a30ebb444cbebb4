// Judgements over reduced copies of a face (Leptonica PIX). Each stage is one
// small unit; the face layer (src/face/) runs them in order and applies their
// results to the full-resolution bitmap.
//
// Conventions: PIX arguments are never consumed; returned PIX are new
// references the caller destroys. Reduced copies carry their own resolution
// (pixGetXRes); coordinates in results are in the reduced copy's pixels unless a
// comment says otherwise. Nothing here throws.
#pragma once

#include <leptonica/allheaders.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace kr::img::analysis {

// ---- Sheet edges against the scanner's dark background ---------------------
struct Point2 {
  double x = 0;
  double y = 0;
};

struct SheetGeometry {
  bool found = false;          // a straight edge against a dark background was found
  double angleDeg = 0;         // the sheet's rotation, clockwise positive (y down)
  bool angleKnown = false;     // the angle comes from straight edges
  Point2 centre;               // centre of the sheet
  double width = 0;            // sheet size along its own axes
  double height = 0;
  // Corners: left upper, right upper, left bottom, right bottom.
  std::array<Point2, 4> corners{};
};

// Finds the sheet in an 8-bit grey copy: the background is taken from the
// image's border strips and must be darker than the paper. Sides without a dark
// background (the sheet touches the border) take the image border. Returns
// found false for an image whose borders are all bright or that holds no sheet.
SheetGeometry findSheet(PIX* grey);

// The same geometry in the coordinates of an image `factor` times larger.
SheetGeometry scaleGeometry(const SheetGeometry& g, double factor);

// ---- Skew from the content -------------------------------------------------
// Skew of the text lines in a 1-bit copy, in degrees clockwise positive, within
// +-7 degrees; false when no confident measure exists.
bool measureContentSkew(PIX* binary, double* angleDeg);

// ---- Paper and ink ---------------------------------------------------------
// Paper (background) level of an 8-bit grey copy: the 70th percentile of the
// pixels of `box` (null: the whole image).
int paperLevel(PIX* grey, BOX* box);
// Ink threshold below the paper level: pixels darker than it count as ink.
int inkThreshold(int paper);
// Levels of an 8-bit grey copy inside `box` (null: the whole image): the paper
// level as above, and the 5th and 95th percentiles, whose distance tells a page
// of tones (a photograph) from paper that only shades under the lamp.
struct GreyLevels {
  int paper = 255;
  int low = 255;
  int high = 255;
};
GreyLevels greyLevels(PIX* grey, BOX* box);

// ---- Blank judgement -------------------------------------------------------
struct BlankResult {
  bool blank = true;
  uint32_t inkPermyriad = 0;   // ink of the marks that count, per 10000 of the area
  int marks = 0;               // marks of character size or larger (not counted above 0.5 % ink)
  int toneSpread = 0;          // levels between the 5th and 95th percentiles
};
// Judges a grey copy (resolution from the PIX, 150 dpi when unset) inside
// `box` (null: the whole image) less a margin of 5 mm on each side. Dust: marks
// whose larger side is under 1.2 mm do not count, nor do punched holes (solid
// round marks of 4 to 9 mm within 25 mm of the page's edge, where the dark
// background shows through). The face is not blank with three or more marks of
// at least that size, one mark of 8 mm or more, more than 0.5 % of its area in
// ink, no light paper (the 95th percentile of its levels under 180), or a
// spread of its levels wider than paper shading under the lamp shows (more than
// 60 levels between the 5th and 95th percentiles): a photograph has tones
// everywhere and may have nothing dark enough for ink.
BlankResult judgeBlank(PIX* grey, BOX* box);

// ---- Orientation -----------------------------------------------------------
struct OrientationResult {
  bool ok = false;             // the detector ran
  bool confident = false;      // the answer is reliable enough to act on
  int turnsClockwise = 0;      // quarter turns clockwise that make the page upright
  float confidence = 0;
};
// Orientation detection with Tesseract's OSD on a 1-bit copy of the page
// (150 to 300 dpi): on the band along the copy's longer side that holds the
// 100 character marks about the middle of its text (the whole copy when it
// holds fewer). Every exception of the engine is caught here. The data folder
// is KR_TESSDATA when set, else Tesseract's default; without data ok is false.
OrientationResult detectOrientation(PIX* binary);
// Makes an OSD engine ahead of the first detection when none is idle (its start
// costs about 100 ms); engines are kept for the process and shared by threads,
// one detection at a time each.
void prepareOrientationEngine();

// ---- Colour kind -----------------------------------------------------------
enum class ColourKind : uint8_t { Colour = 0, Grey = 1, BlackWhite = 2 };
struct ColourResult {
  ColourKind kind = ColourKind::Colour;
  double colouredShare = 0;    // share of pixels with a clear hue
  double midtoneShare = 0;     // share of pixels of mid grey levels
};
// Chooses colour, grey or black-and-white for a reduced copy (32-bit RGB or
// 8-bit grey): colour when more than 0.3 % of the pixels are clearly coloured
// (chroma above 48 at a visible level), grey when more than 3 % are mid-tones
// (between 40 and 216, in flat areas of their own level: text edges do not
// count, nor does the tone of a tinted paper that covers most of the page), else
// black and white. A grey copy is never colour.
ColourResult chooseColourKind(PIX* reduced);

// Threshold for the black-and-white conversion: `monoLevel` when 1..255, else
// halfway between ink and paper of the grey copy.
int monoThreshold(PIX* grey, uint8_t monoLevel);

// ---- Bleed-through ---------------------------------------------------------
// A 256-entry tone curve that lifts faint show-through to white: levels at or
// above paper - 40 become 255, levels at or below paper - 90 stay, with a
// smooth ramp between. Identity for a paper level under 120.
std::array<uint8_t, 256> bleedThroughCurve(int paper);

// ---- Carrier sheet ---------------------------------------------------------
struct CarrierResult {
  bool carrier = false;
  int value = 0;               // 0..100: share of the sheet width that follows the bar pattern
  int bandBottom = -1;         // last row of the bar band (in the grey copy's rows), -1 none
  int bandTop = -1;
};
// Looks for the sleeve's band of regular black bars in the top 60 mm of a grey
// copy: bars at least 5 mm tall, 1 to 4 mm wide with gaps of 1 to 4 mm, over at
// least half the width. A carrier sheet is judged with value 50 or more.
CarrierResult judgeCarrierSheet(PIX* grey);

}  // namespace kr::img::analysis
