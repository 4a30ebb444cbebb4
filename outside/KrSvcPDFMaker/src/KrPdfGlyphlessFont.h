// The text layer's font: a TrueType program of our own without outlines, and
// the /ToUnicode map that turns its character codes back into text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kr::pdf {

// The font's name in the PDF (/BaseFont, /FontName) and inside the program.
inline constexpr char kKrPdfTextFontName[] = "KrOCRGlyphless";
// Units per em of the program, and the advance of every glyph in them: one
// em, so that a glyph at font size s advances s points before scaling.
inline constexpr int kKrPdfTextGlyphAdvance = 1000;

// A complete TrueType program: glyph 0 (.notdef) and glyph 1, both empty and
// one em wide, with the tables a PDF reader or FreeType needs (head, hhea,
// maxp, hmtx, loca, glyf, cmap, name, post, OS/2), checksums set.
std::string glyphlessTrueType();

// The CIDToGIDMap stream's data: every CID 0 .. 65535 shown with glyph 1.
std::string cidToGlyphMap();

// A /ToUnicode CMap for two-byte codes: every code outside the surrogate
// range is its own UTF-16 code unit; each pair of `extra` maps a code inside
// the surrogate range (0xD800 .. 0xDFFF) to a character of the
// supplementary planes.
std::string toUnicodeCMap(const std::vector<std::pair<uint16_t, uint32_t>>& extra);

}  // namespace kr::pdf
