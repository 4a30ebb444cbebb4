// The simulator's JPEG writer: one byte per sample, grey or RGB, encoded as a
// baseline JPEG with the system's TurboJPEG library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krsim {

enum class JpegChroma { Full, Half };  // RGB kept at 4:4:4, or 4:2:0

// `px` holds `width` x `height` pixels of `components` (1 or 3) bytes each.
// The stream, or empty with `error` set when the encoder fails.
std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& px, uint32_t width, uint32_t height, int components,
                                JpegChroma chroma, int quality, std::string& error);

}  // namespace krsim
