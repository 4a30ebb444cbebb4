// Recognised text as character-box records (tagPAGEOCRWORDRESULT): the
// recogniser's lines, words and symbols in pixels, turned into one record per
// UTF-16 code unit in page points, with U+0020 records for the gaps a reader
// of the text layer needs.
//
// Gaps: between two words of a line a U+0020 record covers the gap; in scripts
// written without blanks (KrOCREngineData.h) only a gap of at least the line's
// height (a full-width space) counts as one. After every line but the page's
// last, a U+0020 record just right of the line's end keeps the last word of a
// line apart from the first of the next when the text is copied (not in
// scripts written without blanks, whose lines run on).
//
// A symbol of several code points (a ligature read as its letters) shares its
// box out evenly among them; the two code units of a character outside the
// basic plane share their character's box.
//
// Symbol boxes: the recogniser's own are only near their characters (its line
// reader places a character a few pixels to half a character off). In scripts
// with blanks its word boxes are the words' ink, and fitSymbolsToInk gives the
// symbols of a word its glyphs (connected ink, pieces above one another
// joined, as the dot of an i). In scripts written without blanks its word
// boxes drift as well; their characters are set on a fixed pitch of about the
// line's height, so the pieces of a line's ink that fit in one pitch make a
// character (the two halves of a kanji), and the symbols of the whole line
// take these in order. Symbols take glyphs in order, each the one that keeps
// them nearest the recogniser's own boxes (a glyph the recogniser did not
// read is left over); with fewer glyphs than symbols the widest is split.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KrSvcOCRRecords.h"

struct Pix;
namespace tesseract {
class ResultIterator;
}

namespace kr::ocrengine {

// Pixels of the bitmap, origin top-left; right and bottom exclusive.
struct PixelBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct OcrSymbol {
  std::string utf8;
  PixelBox box;
};
struct OcrWord {
  PixelBox box;
  std::vector<OcrSymbol> symbols;
};
struct OcrLine {
  PixelBox box;
  std::vector<OcrWord> words;
};

// From pixels to page points: point = origin + pixel * scale. The page spans
// pageWidth x pageHeight points from the origin; no record leaves it.
struct PageScale {
  double originX = 0, originY = 0;
  double scaleX = 1, scaleY = 1;
  double pageWidth = 0, pageHeight = 0;
};

// The records of `lines` (malloc'd, chained by pNext) into *out; null when
// there is no text. 0, or kKrEngineNoMemory with *out null and nothing left
// allocated.
int16_t buildRecords(const std::vector<OcrLine>& lines, const PageScale& scale, bool writtenWithoutSpaces,
                     tagPAGEOCRWORDRESULT** out);

// Frees every record of the chain and clears the pointer.
void freeRecords(tagPAGEOCRWORDRESULT** list);

// The lines, words and symbols of a recognised page in reading order
// (blank symbols and empty words and lines left out).
std::vector<OcrLine> linesOf(tesseract::ResultIterator& it);

// Fits every word's symbol boxes to its ink in `binary` (1 bit per pixel,
// 1 = ink, the page's pixels; see above). Words without ink there keep theirs.
void fitSymbolsToInk(std::vector<OcrLine>& lines, Pix* binary, bool fixedPitch);

}  // namespace kr::ocrengine
