// Scanned pages for the page pipeline's tests and benchmark (plain C++, no Qt):
// JPEG bytes as the scanner delivers a face, drawn with plain rectangles and
// encoded by the image framework (KrSvcCompressJPEG, density = dpi).
//
// Every page is a white sheet on the scanner's dark background (grey level 24,
// a margin of 4 mm on each side, at least 8 pixels), so that the framework's
// crop finds the sheet's edges. Sizes are the whole face's, in pixels. The
// same arguments give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace kr::test {

// A document: a heading bar and lines of dark "words" (bars 2.2 mm high, 5 mm
// apart, word lengths chosen by `seed`) inside 8 % margins of the sheet.
std::vector<uint8_t> KRDocumentPageJpeg(uint32_t width, uint32_t height, uint32_t dpi, uint32_t seed = 1);
// A blank sheet: no ink at all.
std::vector<uint8_t> KRBlankPageJpeg(uint32_t width, uint32_t height, uint32_t dpi);
// One JPEG with two faces side by side, each `faceWidth` x `height`: the front
// document (seed 1) in the left half and the back (seed 2) in the right half.
// Use a face width that is a multiple of 16 for a lossless split.
std::vector<uint8_t> KRTwoFacePageJpeg(uint32_t faceWidth, uint32_t height, uint32_t dpi);
// A carrier sheet: the sleeve's band of black bars (1.2 mm bars and gaps,
// 10 mm high, 12 mm below the sheet's top edge, across 80 % of the sheet's
// width) above a document, as the framework's carrier-sheet judgement looks
// for it. Needs a sheet at least 40 mm wide and 60 mm high.
std::vector<uint8_t> KRCarrierSheetJpeg(uint32_t width, uint32_t height, uint32_t dpi);

}  // namespace kr::test
