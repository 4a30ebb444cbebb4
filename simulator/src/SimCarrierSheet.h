// A face of the carrier sheet (front and back look alike) as the scanner's
// camera sees it: a white page with the sleeve's band of black bars (2 mm bars
// with 2 mm gaps, 10 mm tall, 12 mm below the top edge, over the middle 80 %
// of the width), encoded as a baseline JPEG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krsim {

struct CarrierSheetGeometry {
  double barMm = 2.0, gapMm = 2.0;  // along a line
  double topMm = 12.0, heightMm = 10.0;
  double spanFraction = 0.8;        // of the width, centred
};

// Grey (components 1) or RGB (components 3) samples of the face, one byte
// per sample, `width` x `height` pixels at the resolutions given (dpi).
std::vector<uint8_t> carrierSheetSamples(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres,
                                         int components, const CarrierSheetGeometry& g = {});

// The face as a JPEG stream; empty with `error` set when it cannot be made.
std::vector<uint8_t> carrierSheetJpeg(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres, int components,
                                      std::string& error);

}  // namespace krsim
