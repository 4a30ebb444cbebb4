// The page the network scanner sends for a face that has no JPEG file of its
// own: a white sheet with a dark border and rows of dark "words" (so that no
// blank-page check takes it for an empty sheet), encoded as a baseline JPEG
// of the window's size whose JFIF header carries the scan resolution.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krsim {

// Grey (components 1) or RGB (components 3) samples, one byte per sample.
std::vector<uint8_t> netPageSamples(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres, int components);

// The page as a JPEG stream; empty with `error` set when it cannot be made
// (no pixels, a side above 65500, a component count other than 1 or 3).
std::vector<uint8_t> netPageJpeg(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres, int components,
                                 std::string& error);

}  // namespace krsim
