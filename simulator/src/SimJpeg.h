// The simulator's JPEG coding: one byte per sample, grey or RGB, through the
// system's TurboJPEG library; baseline streams out.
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

// A decoded stream: grey when it was coded grey, else RGB.
struct DecodedJpeg {
  std::vector<uint8_t> px;
  uint32_t width = 0, height = 0;
  int components = 0;
  JpegChroma chroma = JpegChroma::Full;  // how its colour was subsampled (Full also for grey)
};

// False with `error` set when the stream does not decode whole.
bool decodeJpeg(const std::vector<uint8_t>& jpeg, DecodedJpeg& out, std::string& error);

// Writes the resolution into a JFIF APP0 header at the stream's start
// (dots per inch); a stream without one is left as it is.
void setJfifDensity(std::vector<uint8_t>& jpeg, uint16_t xres, uint16_t yres);
// Copies the density (units and both densities) of `from`'s JFIF APP0 header
// into `to`'s; either without such a header at its start leaves `to` alone.
void copyJfifDensity(const std::vector<uint8_t>& from, std::vector<uint8_t>& to);

}  // namespace krsim
